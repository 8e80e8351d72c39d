/* Unit of ov_muldiv's f: the products and quotients, their latencies and the
 * waits of mfhi and mflo through the runtime. WRONG reads lo for the first mfhi.
 * The block is charged whole at its start, so each operation gives its place:
 * the cycles from it to the block's end (a multiply or divide starts once its
 * own cycle is over, a move waits from its own cycle). */
#include "unit_rt.h"

static void muldiv_set(CPUState* c, uint32_t latency, uint32_t after) {
    const uint64_t ready = CB(PSX_SLOT_MULDIV_SET, PsxCbMuldivSet)(c, latency), early = after - 1;
    c->muldiv_ready = ready > early ? ready - early : 0;
}

static void mult_s(CPUState* c, uint32_t a, uint32_t b, uint32_t after) {
    const int64_t p = (int64_t)(int32_t)a * (int64_t)(int32_t)b;
    muldiv_set(c, CB(PSX_SLOT_MULT_LATENCY_S, PsxCbMultLatencyS)((int32_t)a), after);
    c->lo = (uint32_t)(uint64_t)p;
    c->hi = (uint32_t)((uint64_t)p >> 32);
}

static void mult_u(CPUState* c, uint32_t a, uint32_t b, uint32_t after) {
    const uint64_t p = (uint64_t)a * b;
    muldiv_set(c, CB(PSX_SLOT_MULT_LATENCY_U, PsxCbMultLatencyU)(a), after);
    c->lo = (uint32_t)p;
    c->hi = (uint32_t)(p >> 32);
}

#define DIV_LATENCY 37

static void div_s(CPUState* c, uint32_t a, uint32_t b, uint32_t after) {
    const int32_t n = (int32_t)a, d = (int32_t)b;
    muldiv_set(c, DIV_LATENCY, after);
    if (d == 0) {
        c->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
        c->hi = (uint32_t)n;
    } else if ((uint32_t)n == 0x80000000u && d == -1) {
        c->lo = 0x80000000u;
        c->hi = 0;
    } else {
        c->lo = (uint32_t)(n / d);
        c->hi = (uint32_t)(n % d);
    }
}

static void div_u(CPUState* c, uint32_t n, uint32_t d, uint32_t after) {
    muldiv_set(c, DIV_LATENCY, after);
    if (d == 0) {
        c->lo = 0xFFFFFFFFu;
        c->hi = n;
    } else {
        c->lo = n / d;
        c->hi = n % d;
    }
}

static void muldiv_stall(CPUState* c, uint32_t after) {
    c->muldiv_ready += after;
    CB(PSX_SLOT_MULDIV_STALL, PsxCbCpu)(c);
    c->muldiv_ready -= after;
}
static uint32_t mflo(CPUState* c, uint32_t after) {
    muldiv_stall(c, after);
    return c->lo;
}
static uint32_t mfhi(CPUState* c, uint32_t after) {
    muldiv_stall(c, after);
    return c->hi;
}

UNIT_EXPORT void func_800A0100(CPUState* c) {
    if (unit_refuses_resume(c, 0x800A0100u)) return;
    uint32_t* r = c->gpr;
    unit_block(c, 0x800A0100u, 17, 0);
    mult_s(c, r[R_A0], r[R_A1], 17);
    r[R_V0] = mflo(c, 16);
#ifdef WRONG
    r[R_V1] = mflo(c, 15);
#else
    r[R_V1] = mfhi(c, 15);
#endif
    div_s(c, r[R_A0], r[R_A2], 14);
    r[R_T0] = mflo(c, 13);
    r[R_T1] = mfhi(c, 12);
    mult_u(c, r[R_A1], r[R_A2], 11);
    r[R_V0] += r[R_T0];
    r[R_T2] = mflo(c, 9);
    div_u(c, r[R_A1], 0, 8);
    r[R_V1] ^= r[R_T1];
    r[R_T3] = mfhi(c, 6);
    r[R_T4] = mflo(c, 5);
    r[R_V0] += r[R_T2];
    r[R_V1] += r[R_T3];
    r[R_V0] += r[R_T4];
    c->pc = r[R_RA];
}
