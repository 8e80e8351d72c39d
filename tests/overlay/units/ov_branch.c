/* Unit of ov_branch's f, block by block as the interpreter charges them.
 * WRONG takes the sign test of 0x120 as "less or equal" instead of "less". */
#include "unit_rt.h"

#define F 0x800A0000u

UNIT_EXPORT void func_800A0100(CPUState* c) {
    if (unit_refuses_resume(c, 0x800A0100u)) return;
    uint32_t* r = c->gpr;
    int take;
    unit_block(c, F + 0x100, 4, 0);
    r[R_V0] = 0;
    r[R_T0] = r[R_A0];
    take = (int32_t)r[R_T0] <= 0;
    r[R_T1] = r[R_T0] & 1;
    if (take) goto l138;
l110:
    unit_block(c, F + 0x110, 2, 0);
    take = r[R_T1] == 0;
    r[R_V0] += 3;
    if (take) {
        unit_block(c, F + 0x11C, 3, 0);
    } else {
        unit_block(c, F + 0x118, 4, 0);
        r[R_V0] += 5;
    }
    r[R_T2] = r[R_T0] - 6;
#ifdef WRONG
    take = (int32_t)r[R_T2] <= 0;
#else
    take = (int32_t)r[R_T2] < 0;
#endif
    r[R_T3] = r[R_V0] << 1;
    if (take) {
        unit_block(c, F + 0x12C, 3, 0);
    } else {
        unit_block(c, F + 0x128, 4, 0);
        r[R_V0] ^= r[R_T3];
    }
    r[R_T0] -= 1;
    if (r[R_T0] != 0) {
        unit_block(c, F + 0x108, 2, 0);
        take = (int32_t)r[R_T0] <= 0;
        r[R_T1] = r[R_T0] & 1;
        if (take) goto l138;
        goto l110;
    }
l138:
    unit_block(c, F + 0x138, 2, 0);
    if ((int32_t)r[R_V0] >= 0) {
        unit_block(c, F + 0x144, 2, 0);
    } else {
        unit_block(c, F + 0x140, 3, 0);
        r[R_V0] = 0 - r[R_V0];
    }
    c->pc = r[R_RA];
}
