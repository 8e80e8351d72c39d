// The step loop's memory accesses and unit waits, each at its place in its
// block; included by the interpreter's step loop only.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/interp_ops.h"
#include "core/write_log.h"
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_gte.h"
#include "psx_interp.h"
#include "psx_memory.h"

// Hidden names of the bus's globals (aliases defined with them): the step
// loop's accesses reach them without the GOT.
extern "C" {
#pragma GCC visibility push(hidden)
extern uint32_t l_ram_mask;
extern uint64_t l_guest_store_count;
extern uint32_t* l_memory_sr_ptr;
#pragma GCC visibility pop
}

namespace interp_access {

// ---- Memory ----

struct InterpMem {
    bool direct;  // default read accessors: main RAM is read straight from the buffer
    // With the default store accessors the stores' watch word, else a word
    // that is never 0: a plain store to main RAM is made in line while it is
    // 0, and with its record while only the write hook listens.
    const uint32_t* store_gate;
};
inline constexpr uint32_t k_store_gate_shut = ~0u;

inline bool ram_addr(uint32_t a, uint32_t& off) {
    off = a & l_ram_mask;  // 2 or 8 MiB less one: below the segment bits
    return (a & INTERP_SEG_MASK) < PSX_RAM_8MB && a < 0xC0000000u;
}

// A device sees an access off main RAM at its place in the block: the
// charge from the access to the block's end (after, the op's run cost) is
// off the clock while it answers, as translated code takes it off.
struct Place {
    const InterpPage* pg;
    const InterpOp* op;
    bool slot;
};
// A delay slot ends its branch's block: only its own charge follows it.
inline uint32_t place_after(const Place& p) {
    if (!p.slot) return p.op->cost;
    const uint32_t at = p.pg->base + 4u * uint32_t(p.op - p.pg->ops);
    return psx_insn_cycles(at) + (interp_op_is_load(p.op->kind) ? psx_load_cycles(at) : 0);
}
// The clock taken back to the access, less too the refills of the block's
// lines after the access's own that its start fetched: the fetch has not
// reached them yet. Out of line: the accesses to main RAM beside it stay
// small enough to be made in the step loop.
[[gnu::noinline]] inline uint64_t place_at(const Place& p) {
    uint32_t after = place_after(p);
    if (!p.slot && g_psx_unit_clock.tail) {
        const uint32_t at = p.pg->base + 4u * uint32_t(p.op - p.pg->ops);
        const uint32_t last = at + 4u * ((p.op->run & OP_RUN_MASK) - 1u);
        after += psx_icache_tail_cycles(at >> 4, (last >> 4) - (at >> 4));
    }
    return psx_clock_place(after);
}
struct AtPlace {
    uint64_t back;
    explicit AtPlace(const Place& p) : back(place_at(p)) {}
    ~AtPlace() { psx_clock_unplace(back); }
    AtPlace(const AtPlace&) = delete;
    AtPlace& operator=(const AtPlace&) = delete;
};

// A wait of the GTE or the multiply unit at its place in its block: the
// cycles before it are all the unit has had to compute in. Only the unit's
// stamp moves (by the charge from the wait on); no device sees the unit.
template <class Wait>
inline void wait_at(uint64_t& ready, const Place& p, Wait wait) {
    const uint32_t after = place_after(p);
    ready += after;
    wait();
    ready -= after;
}
// A command starts once its own cycle is over: the work after it in its
// block, which comes off the stamp it leaves, runs while the unit computes.
inline uint32_t place_early(const Place& p) {
    const uint32_t at = p.pg->base + 4u * uint32_t(p.op - p.pg->ops);
    const uint32_t after = place_after(p), own = psx_insn_cycles(at);
    return after > own ? after - own : 0;
}
inline uint64_t less_early(uint64_t ready, uint32_t early) { return ready > early ? ready - early : 0; }

// The step loop hands a place over as its parts (PLACE), so that an access
// to main RAM builds none.
#define PLACE_PARAMS const InterpPage *place_pg, const InterpOp *place_op, bool place_slot
#define PLACE_OF (Place{place_pg, place_op, place_slot})

inline void gte_stall_at(CPUState* cpu, PLACE_PARAMS) {
    wait_at(cpu->gte_ready, PLACE_OF, [cpu] { psx_gte_stall(cpu); });
}
inline void gte_read_at(CPUState* cpu, uint32_t reg, PLACE_PARAMS) {
    wait_at(cpu->gte_ready, PLACE_OF, [cpu, reg] { psx_gte_read(cpu, reg); });
}
// The command stamps its ready cycle itself.
inline void gte_command_at(CPUState* cpu, uint32_t command, PLACE_PARAMS) {
    const uint32_t early = place_early(PLACE_OF);
    cpu->gte_ready += early;
    psx_gte_stall(cpu);
    cpu->gte_ready -= early;
    gte_execute(cpu, command);
    cpu->gte_ready = less_early(cpu->gte_ready, early);
}
inline void muldiv_set_at(CPUState* cpu, uint32_t latency, PLACE_PARAMS) {
    const uint32_t early = place_early(PLACE_OF);
    cpu->muldiv_ready = less_early(psx_muldiv_set(cpu, latency), early);
}
inline void muldiv_stall_at(CPUState* cpu, PLACE_PARAMS) {
    wait_at(cpu->muldiv_ready, PLACE_OF, [cpu] { psx_muldiv_stall(cpu); });
}

// The reads off the straight road to main RAM (another accessor, or a device
// at its place) are out of line: each load's copies in the step loop keep
// only main RAM's road, which the compiler then lays out straight.
[[gnu::noinline, gnu::cold]] inline uint32_t rd_other(PsxReadFn read, uint32_t a, PLACE_PARAMS) {
    uint32_t off;
    if (ram_addr(a, off)) return read(a);
    const AtPlace at(PLACE_OF);
    return read(a);
}
[[gnu::always_inline]] inline uint32_t rd32(CPUState* c, const InterpMem& m, uint32_t a, PLACE_PARAMS) {
    uint32_t off, v;
    if (m.direct && ram_addr(a, off)) [[likely]] {
        std::memcpy(&v, g_psx_ram + off, 4);
        return v;
    }
    return rd_other(c->read_word, a, place_pg, place_op, place_slot);
}
// The word of a partial-word load, which off main RAM reads only the bytes in lanes.
inline uint32_t rd32_lanes(CPUState* c, const InterpMem& m, uint32_t a, uint32_t lanes, PLACE_PARAMS) {
    uint32_t off;
    if (ram_addr(a, off)) [[likely]]
        return rd32(c, m, a, place_pg, place_op, place_slot);
    const AtPlace at(PLACE_OF);
    g_psx_load_lanes = uint8_t(lanes);
    const uint32_t v = c->read_word(a);
    g_psx_load_lanes = 0;
    return v;
}
[[gnu::always_inline]] inline uint32_t rd16(CPUState* c, const InterpMem& m, uint32_t a, PLACE_PARAMS) {
    uint32_t off;
    if (m.direct && ram_addr(a, off)) [[likely]] {
        uint16_t v;
        std::memcpy(&v, g_psx_ram + off, 2);
        return v;
    }
    return rd_other(c->read_half, a, place_pg, place_op, place_slot) & 0xFFFF;
}
[[gnu::always_inline]] inline uint32_t rd8(CPUState* c, const InterpMem& m, uint32_t a, PLACE_PARAMS) {
    uint32_t off;
    if (m.direct && ram_addr(a, off)) [[likely]]
        return g_psx_ram[off];
    return rd_other(c->read_byte, a, place_pg, place_op, place_slot) & 0xFF;
}
// Stores through the CPU's accessors; off main RAM at their place. With the
// default accessors and nothing watching stores, a store to main RAM is the
// bus's own, made here.
// A store off main RAM, at its place, out of line as the reads are.
template <typename W>
[[gnu::noinline, gnu::cold]] void wr_other(W write, uint32_t a, uint32_t v, PLACE_PARAMS) {
    const AtPlace at(PLACE_OF);
    write(a, v);
}
template <int BYTES, typename W>
[[gnu::always_inline]] inline void wr(const InterpMem& m, W write, uint32_t a, uint32_t v, PLACE_PARAMS) {
    uint32_t off;
    if (ram_addr(a, off)) [[likely]] {
        const uint32_t gate = *m.store_gate | (*l_memory_sr_ptr & PSX_SR_ISC);
        off &= ~uint32_t(BYTES - 1);
        if (gate == 0) [[likely]] {
            ++l_guest_store_count;
            psx_ram_store<BYTES, false>(g_psx_ram, off, v);
            return;
        }
        // The debug server listening costs the game a record in the hook's
        // ring, not the bus's whole store road: the accessor sees the store
        // only where the hook wants more of it. In line: a call here cost
        // twice the record.
        constexpr uint32_t ones = BYTES == 4 ? 0xFFFFFFFFu : BYTES == 2 ? 0xFFFFu : 0xFFu;
        if (gate == PSX_STORE_WATCH_HOOK && psx_write_log_append<BYTES>(off, off >> 12, v & ones)) {
            ++l_guest_store_count;
            psx_ram_store<BYTES, false>(g_psx_ram, off, v);
            return;
        }
        write(a, v);
        return;
    }
    wr_other(write, a, v, place_pg, place_op, place_slot);
}

inline uint32_t mult_latency_u(uint32_t v) { return psx_mult_latency_u(v); }

#undef PLACE_PARAMS
#undef PLACE_OF

}  // namespace interp_access
