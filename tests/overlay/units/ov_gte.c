/* Unit of ov_gte's f: GTE register moves with the read timing and the load
 * delay of mfc2 and cfc2. WRONG reads control register 1 for the cfc2. */
#include "unit_rt.h"

/* The stall callback comes first, so the register changes only after it has returned. */
static void to_data(CPUState* c, uint32_t reg, uint32_t v) {
    CB(PSX_SLOT_GTE_STALL, PsxCbCpu)(c);
    CB(PSX_SLOT_GTE_WRITE_DATA, PsxCbGteWrite)(c, reg, v);
}

static void to_ctrl(CPUState* c, uint32_t reg, uint32_t v) {
    CB(PSX_SLOT_GTE_STALL, PsxCbCpu)(c);
    CB(PSX_SLOT_GTE_WRITE_CTRL, PsxCbGteWrite)(c, reg, v);
}

/* Returns the value without touching the GPR: rt goes only to the timing callback, and the caller
   stores the result one instruction later to keep the load delay. */
static uint32_t from_data(CPUState* c, uint32_t rt, uint32_t reg) {
    CB(PSX_SLOT_GTE_READ, PsxCbGteReadTiming)(c, rt);
    return CB(PSX_SLOT_GTE_READ_DATA, PsxCbGteRead)(c, reg);
}

static uint32_t from_ctrl(CPUState* c, uint32_t rt, uint32_t reg) {
    CB(PSX_SLOT_GTE_READ, PsxCbGteReadTiming)(c, rt);
    return CB(PSX_SLOT_GTE_READ_CTRL, PsxCbGteRead)(c, reg);
}

UNIT_EXPORT void func_800A0100(CPUState* c) {
    if (unit_refuses_resume(c, 0x800A0100u)) return;
    uint32_t* r = c->gpr;
    /* Four moves in, four moves out, three adds and the return make 12; the moves out are not
       counted as loads. */
    unit_block(c, 0x800A0100u, 12, 0);
    to_data(c, 0, r[R_A0]);
    to_data(c, 1, r[R_A1]);
    to_ctrl(c, 0, r[R_A2]);
    to_data(c, 9, r[R_A1]);
    const uint32_t v0 = from_data(c, R_V0, 0);
#ifdef WRONG
    const uint32_t v1 = from_ctrl(c, R_V1, 1);
#else
    const uint32_t v1 = from_ctrl(c, R_V1, 0);
#endif
    /* V0 lands only now, after the next instruction's read has been made. */
    r[R_V0] = v0;
    const uint32_t t0 = from_data(c, R_T0, 1);
    r[R_V1] = v1;
    r[R_V1] += r[R_V0];
    /* T0 lands after the add that fills its delay slot, in time for the add into V0 below. */
    r[R_T0] = t0;
    const uint32_t t1 = from_data(c, R_T1, 9);
    r[R_V0] += r[R_T0];
    r[R_T1] = t1;
    r[R_V1] += r[R_T1];
    c->pc = r[R_RA];
}
