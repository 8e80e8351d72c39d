/* Unit of ov_alu's f. WRONG shifts right logically where f shifts arithmetically. */
#include "unit_rt.h"

UNIT_EXPORT void func_800A0100(CPUState* c) {
    if (unit_refuses_resume(c, 0x800A0100u)) return;
    uint32_t* r = c->gpr;
    /* 17 is the sixteen register writes below plus the return jump. */
    unit_block(c, 0x800A0100u, 17, 0);
    r[R_V0] = r[R_A0] + r[R_A1];
    r[R_T0] = r[R_A0] - r[R_A1];
    r[R_V0] ^= r[R_T0];
    r[R_T1] = r[R_A0] << 3;
#ifdef WRONG
    r[R_T2] = r[R_A1] >> 2;
#else
    /* The cast keeps the sign: 0xFFFFFFF8 gives 0xFFFFFFFE here, but 0x3FFFFFFE with a logical
       shift. */
    r[R_T2] = (uint32_t)((int32_t)r[R_A1] >> 2);
#endif
    r[R_V0] |= r[R_T1];
    r[R_T3] = r[R_V0] & r[R_T2];
    r[R_T4] = ~(r[R_T3] | r[R_A0]);
    r[R_T5] = (int32_t)r[R_A0] < (int32_t)r[R_A1];
    /* Unsigned with operands swapped, so A0 = 0xFFFFFFFF and A1 = 1 set both T5 and T6. */
    r[R_T6] = r[R_A1] < r[R_A0];
    r[R_V0] += r[R_T4];
    r[R_V0] += r[R_T5];
    r[R_V0] += r[R_T6];
    r[R_T7] = 0x12340000u;
    r[R_T7] |= 0x5678u;
    r[R_V0] ^= r[R_T7];
    c->pc = r[R_RA];
}
