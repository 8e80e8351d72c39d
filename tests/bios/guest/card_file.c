/* A save file on the card in port 1 through the kernel calls a program built
 * with the console's libraries makes: InitCARD and StartCARD (B0:4A,
 * B0:4B), the card file system's start (A0:55), then open "bu00:PSXVSAVE"
 * to create it with one block, write 128 bytes and close (B0:32, B0:35,
 * B0:36). Results at 0x80100000: the answers of each call in order, then
 * 0x600D once the program is through. */
#include "psx.h"

static volatile u32* const out = (volatile u32*)0x80100000;

/* kcall(vector << 8 | number, a0, a1, a2): the kernel call, returning straight here. */
__asm__(
    ".set push\n.set noreorder\n.text\n.globl kcall\nkcall:\n"
    "  andi $t1, $a0, 0xFF\n  srl $t2, $a0, 8\n  or $a0, $a1, $zero\n  or $a1, $a2, $zero\n"
    "  jr $t2\n  or $a2, $a3, $zero\n.set pop\n");
extern u32 kcall(u32 fn, u32 a0, u32 a1, u32 a2);

enum { MODE_WRITE = 0x2, MODE_CREATE = 0x200 };
static u8 data[128];

int main(void) {
    for (u32 i = 0; i < 8; i++) out[i] = 0xFFFFFFFF;
    for (u32 i = 0; i < sizeof data; i++) data[i] = (u8)(i * 7 + 1);

    out[0] = kcall(0xB04A, 1, 0, 0); /* InitCARD, pads too */
    out[1] = kcall(0xB04B, 0, 0, 0); /* StartCARD */
    out[2] = kcall(0xA055, 0, 0, 0); /* the card file system */
    const u32 fd = kcall(0xB032, (u32) "bu00:PSXVSAVE", MODE_CREATE | MODE_WRITE | (1u << 16), 0);
    out[3] = fd;
    out[7] = kcall(0xB054, 0, 0, 0); /* why, should the open fail */
    out[4] = kcall(0xB035, fd, (u32)data, sizeof data);
    out[5] = kcall(0xB036, fd, 0, 0);
    out[6] = 0x600D;
    for (;;) {}
}
