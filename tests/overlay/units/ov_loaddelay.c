/* Unit of ov_loaddelay's f. WRONG lets the instruction after the first load
 * see the loaded value. The load in the return's delay slot is handed to the
 * interpreter still in flight. */
#include "unit_rt.h"

UNIT_EXPORT void func_800A0100(CPUState* c) {
    if (unit_refuses_resume(c, 0x800A0100u)) return;
    uint32_t* r = c->gpr;
    const uint32_t a0 = r[R_A0];
    unit_block(c, 0x800A0100u, 18, 8);
    uint32_t t0 = rd32(a0);
#ifdef WRONG
    r[R_V0] = t0;
#else
    r[R_V0] = r[R_T0];
#endif
    r[R_T0] = t0;
    uint32_t t1 = rd32(a0 + 4);
    r[R_V0] += r[R_T0];
    r[R_T1] = t1;
    t1 = rd32(a0 + 8);
    r[R_T1] = t1;
    r[R_V1] = r[R_T1];
    const uint32_t t2 = (uint32_t)(int32_t)(int8_t)rd8(a0 + 12);
    r[R_V0] += r[R_T2];
    r[R_T2] = t2;
    const uint32_t t3 = rd8(a0 + 13);
    r[R_T3] = t3;
    const uint32_t t4 = (uint32_t)(int32_t)(int16_t)rd16(a0 + 14);
    r[R_T4] = t4;
    const uint32_t t5 = rd16(a0 + 14);
    r[R_V1] += r[R_T2];
    r[R_T5] = t5;
    r[R_V1] += r[R_T3];
    r[R_V1] += r[R_T4];
    r[R_V1] += r[R_T5];
    CB(PSX_SLOT_LD_DELAY_STAGE, PsxCbLdDelayStage)(c, R_A3, rd32(a0 + 16), r[R_RA]);
    c->pc = r[R_RA];
}
