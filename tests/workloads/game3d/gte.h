/* GTE access for the workload, as a game's C library wraps it: registers by
 * number, commands by their encoded word. The nops cover the coprocessor
 * moves' load delay. */
#ifndef GAME3D_GTE_H
#define GAME3D_GTE_H
#include "psx.h"

#define GTE_STR(x) #x
#define GTE_XSTR(x) GTE_STR(x)
#define gte_ctc(reg, v) __asm__ volatile("ctc2 %0, $" GTE_XSTR(reg) "\n\tnop" : : "r"(v))
#define gte_mtc(reg, v) __asm__ volatile("mtc2 %0, $" GTE_XSTR(reg) "\n\tnop" : : "r"(v))
#define gte_mfc(reg, out) __asm__ volatile("mfc2 %0, $" GTE_XSTR(reg) "\n\tnop" : "=r"(out))
#define gte_cmd(word) __asm__ volatile("nop\n\tnop\n\tcop2 " GTE_XSTR(word) "\n\tnop\n\tnop" : : : "memory")
/* Stores straight from a GTE register to memory, as compiled game code does. */
#define gte_swc(reg, ptr) __asm__ volatile("swc2 $" GTE_XSTR(reg) ", 0(%0)" : : "r"(ptr) : "memory")
#define gte_lwc(reg, ptr) __asm__ volatile("lwc2 $" GTE_XSTR(reg) ", 0(%0)\n\tnop" : : "r"(ptr) : "memory")

#define GTE_RTPT 0x0280030
#define GTE_RTPS 0x0180001
#define GTE_NCLIP 0x1400006
#define GTE_AVSZ3 0x158002D

typedef struct {
    short m[3][3];
    int t[3];
} Matrix;
typedef struct {
    short x, y, z, pad;
} Vertex;

static inline void gte_set_matrix(const Matrix* mt) {
    gte_ctc(0, ((u32)(u16)mt->m[0][1] << 16) | (u16)mt->m[0][0]);
    gte_ctc(1, ((u32)(u16)mt->m[1][0] << 16) | (u16)mt->m[0][2]);
    gte_ctc(2, ((u32)(u16)mt->m[1][2] << 16) | (u16)mt->m[1][1]);
    gte_ctc(3, ((u32)(u16)mt->m[2][1] << 16) | (u16)mt->m[2][0]);
    gte_ctc(4, (u32)(u16)mt->m[2][2]);
    gte_ctc(5, mt->t[0]);
    gte_ctc(6, mt->t[1]);
    gte_ctc(7, mt->t[2]);
}
#endif
