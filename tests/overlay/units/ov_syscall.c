/* Unit of ov_syscall's f: up to the SYSCALL, which the guest's handler takes
 * through the vector; the rest of f runs after the handler returns past it.
 * WRONG adds one too many before the trap. */
#include "unit_rt.h"

UNIT_EXPORT void func_800A0100(CPUState* c) {
    if (unit_refuses_resume(c, 0x800A0100u)) return;
    uint32_t* r = c->gpr;
    unit_block(c, 0x800A0100u, 6, 0);
    r[R_A0] = 0x10;
    r[R_V0] = r[R_A1] + r[R_A1];
#ifdef WRONG
    r[R_V0] += 1;
#endif
    c->pc = 0x800A0108u;
    if (CB(PSX_SLOT_SYSCALL, PsxCbSyscall)(c, r[R_V0])) return; /* pc is the vector */
    r[R_V0] += 1;
    c->pc = r[R_RA];
}
