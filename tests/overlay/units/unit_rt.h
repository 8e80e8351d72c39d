/* What the hand-written test units share: the exports every unit carries and
 * the block charge of the interpreter (instruction-cache fetches, the
 * load-use absorb, one cycle an instruction and four more a load), so that a
 * unit's run costs what the interpreter's run of the same code costs.
 * UNIT_ABI_TAG may be set on the command line to build a stale unit, and
 * UNIT_PAIR_ID to give the unit a pair identity. */
#ifndef PSXV_TEST_UNIT_RT_H
#define PSXV_TEST_UNIT_RT_H
#include "psx_overlay_abi.h"

#ifndef UNIT_ABI_TAG
#define UNIT_ABI_TAG PSX_OVERLAY_ABI_TAG
#endif
#define UNIT_EXPORT __attribute__((visibility("default")))
#define CB(slot, type) ((type)unit_cb[slot])

static void* const* unit_cb;

UNIT_EXPORT uint32_t overlay_abi(void) { return UNIT_ABI_TAG; }
UNIT_EXPORT void overlay_init(void* const* callbacks) { unit_cb = callbacks; }
UNIT_EXPORT void overlay_flush_cycles(void) {}
#ifdef UNIT_PAIR_ID
UNIT_EXPORT uint64_t overlay_pair_id(void) { return UNIT_PAIR_ID; }
#endif

static inline void unit_block(CPUState* c, uint32_t pc, uint32_t run, uint32_t loads) {
    for (uint32_t i = 0; i < run; i++) CB(PSX_SLOT_ICACHE_FETCH, PsxCbCpuPc)(c, pc + 4 * i);
    uint32_t cost = run + 4 * loads; /* a program load: five cycles of main RAM */
    const uint32_t which = c->read_absorb_which > 32 ? 32 : c->read_absorb_which;
    if (c->read_absorb[which] | (c->ld_which ^ 32)) {
        uint8_t* n = &c->read_absorb[which];
        uint32_t a = *n < run ? *n : run;
        if (a > cost) a = cost;
        *n = (uint8_t)(*n - a);
        cost -= a;
        if (c->ld_which != 32) {
            const uint32_t w = c->ld_which > 32 ? 32 : c->ld_which;
            c->read_absorb[w] = (uint8_t)c->ld_absorb;
            c->read_fudge = (uint8_t)w;
            c->read_absorb_which = (uint8_t)(c->read_absorb_which | (w & 31));
            c->ld_which = 32;
        }
    }
    CB(PSX_SLOT_CHARGE, PsxCbCharge)(cost);
}

/* Entered inside its range (continuation mode), a unit that cannot resume
 * there says so and leaves the guest state as it was. */
static inline int unit_refuses_resume(CPUState* c, uint32_t entry) {
    if (c->pc == 0 || c->pc == entry) return 0;
    CB(PSX_SLOT_BAD_ENTRY, PsxCbBadEntry)((void*)&unit_cb, 0, (int32_t)c->pc);
    return 1;
}

static inline uint32_t rd32(uint32_t a) { return CB(PSX_SLOT_READ_WORD, PsxReadFn)(a); }
static inline uint32_t rd16(uint32_t a) { return CB(PSX_SLOT_READ_HALF, PsxReadFn)(a); }
static inline uint32_t rd8(uint32_t a) { return CB(PSX_SLOT_READ_BYTE, PsxReadFn)(a); }

enum {
    R_AT = 1,
    R_V0 = 2,
    R_V1 = 3,
    R_A0 = 4,
    R_A1 = 5,
    R_A2 = 6,
    R_A3 = 7,
    R_T0 = 8,
    R_T1,
    R_T2,
    R_T3,
    R_T4,
    R_T5,
    R_T6,
    R_T7,
    R_RA = 31
};
#endif
