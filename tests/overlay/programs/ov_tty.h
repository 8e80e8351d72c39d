/* The console lines of the C test programs: the kernel's putchar (B0:3D)
 * through a stub as the console's libraries have it, and a string, hex and
 * decimal printer over it. */
#ifndef OV_TTY_H
#define OV_TTY_H
#include "psx.h"

__asm__(
    ".set push\n.set noreorder\n.text\n.globl PutChar\nPutChar:\n  addiu $t2, $zero, 0xB0\n  jr $t2\n"
    "  addiu $t1, $zero, 0x3D\n.set pop\n");
void PutChar(int c);

static void put_str(const char* s) {
    while (*s) PutChar(*s++);
}
static void put_hex(u32 v) {
    int i;
    for (i = 28; i >= 0; i -= 4) PutChar("0123456789ABCDEF"[(v >> i) & 15]);
}
static void put_dec(u32 v) {
    char b[12];
    int n = 0;
    do {
        b[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) PutChar(b[--n]);
}
#endif
