/* kcall(a0, a1, vector, number): a kernel call through the A0/B0/C0 vector,
 * returning straight to the caller. */
#ifndef GUEST_KCALL_H
#define GUEST_KCALL_H
#include "psx.h"

__asm__(
    ".set push\n.set noreorder\n.text\n.globl kcall\nkcall:\n"
    "  jr $a2\n  or $t1, $a3, $zero\n.set pop\n");
extern u32 kcall(u32 a0, u32 a1, u32 vector, u32 number);

#endif
