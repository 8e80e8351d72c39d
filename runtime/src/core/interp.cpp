// The MIPS R3000A interpreter's step loop over predecoded pages
// (interp_decode.cpp). Blocks (a run up to a branch and its delay slot) are
// charged like translated code, by where they are fetched from (ROM 5 cycles
// per instruction, RAM 1, plus 4 per load, 2 in the BIOS's own code;
// psx_code_charge), at block entry, so interpreted and translated runs of one
// routine cost the same. Interrupts are taken at control transfers, as
// translated code does.
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/interp_access.h"
#include "core/interp_ops.h"
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_core_observer.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_hook_links.h"
#include "psx_unit_links.h"
#include "psx_ws_interp.h"

namespace {

constexpr uint32_t SR_IEC = 1u << 0;
constexpr uint32_t SR_IM_SW = 0x300u;
constexpr uint32_t SR_IM2 = 1u << 10;
constexpr uint32_t SR_CU2 = 1u << 30;
constexpr uint32_t SR_KUC = 1u << 1;  // user mode
constexpr uint32_t CAUSE_CE_SHIFT = 28;

uint64_t s_interp_insns = 0;
constexpr uint32_t SLOW_DELAY_SLOT = 0x100;  // above any register number
const uint32_t k_rom_page_gen = 0;           // ROM pages are never written: decoded at generation 0
// A run starts on no page: this one's generation never matches, so the first
// lookup is taken without a test of its own.
InterpPage s_no_page{};
const uint32_t k_no_page_gen = 1;

using namespace interp_access;

// The devices come up to a block's start, where the one before it ended: a
// deadline of 0 (at once) is below every count.
inline void interp_service_due() {
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}

// The block charge: unscaled with nothing batched and no slow mode it is an
// addition, and the devices it reaches wait for the next block's start (an
// access in the block brings the ones it reads or writes itself), so that
// no service comes between a block's start and its accesses; everything
// else goes through the clock.
inline void interp_charge(uint32_t n) {
    if (((g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) |
         uint32_t(g_event_step_conservative)) != 0) [[unlikely]] {
        psx_cyc_charge(n);
        return;
    }
    interp_service_due();
    psx_cycle_count += n;
}

// The same where the caller already knows whether the count plus n reaches
// the next service: below it, the count alone cannot, so the service test
// is left out.
inline void interp_charge_reach(uint32_t n, bool reaches) {
    if (((g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) |
         uint32_t(g_event_step_conservative)) != 0) [[unlikely]] {
        psx_cyc_charge(n);
        return;
    }
    if (reaches) [[unlikely]]
        interp_service_due();
    psx_cycle_count += n;
}

}  // namespace

const void* const* g_interp_quick_handlers = nullptr;

extern "C" {

PsxInterpSpan g_psx_interp_span = {};
const PsxWsInterpSeam* g_psx_ws_interp = nullptr;

uint64_t psx_interp_instructions(void) { return s_interp_insns; }

void psx_interp_flush_all(void) {
    interp_pages_flush();
    interp_poll_forget();
}

void psx_interp_forget_marks(uint32_t ram_off, uint32_t len) { interp_pages_forget_marks(ram_off, len); }

// Each handler keeps its own dispatch jump: merged tails cost a jump more
// per instruction and share one indirect branch among them all.
[[gnu::optimize("no-crossjumping")]] int psx_interp_run(CPUState* cpu, uint32_t pc, uint32_t stop) {
#include "core/interp_dispatch.h"
    if (!cpu) [[unlikely]] {  // only the quick copies wanted
        g_interp_quick_handlers = k_fast;
        return 0;
    }
    if (!g_psx_ram) return 0;
    // The entry's page serves the first block's lookup too.
    InterpPage* const entry_pg = (pc & 3) ? nullptr : interp_page_for(pc);
    if (!(pc & 3) && !entry_pg) return 0;

    uint32_t* const r = cpu->gpr;
    InterpMem mem{
        cpu->read_word == psx_read_word && cpu->read_half == psx_read_half && cpu->read_byte == psx_read_byte,
        cpu->write_word == psx_write_word && cpu->write_half == psx_write_half && cpu->write_byte == psx_write_byte
            ? &g_psx_store_watch
            : &k_store_gate_shut};
    // Instruction fetches below this go through the cache (0: it is off).
    uint32_t icache_below = psx_icache_active() ? 0xA0000000u : 0;

    // Pending delayed load (from the previous instruction) and the one this
    // instruction starts.
    uint32_t ld_r = 0, ld_v = 0, nld_r = 0, nld_v = 0;
    PsxLoadDelayState lds;
    dirty_ram_ld_delay_save(&lds);
    if (lds.armed) {
        if (lds.next_pc == pc && lds.target > 0 && lds.target < 32) {
            ld_r = lds.target;
            ld_v = lds.value;
        } else if (lds.target > 0 && lds.target < 32) r[lds.target] = lds.value;
        lds.armed = 0;
        dirty_ram_ld_delay_restore(&lds);
    }

    uint32_t br = 0, br_target = 0;  // br: 2 = branch just decided, 1 = in its delay slot
    uint32_t chain_pc = 0;           // a branch in a delay slot whose own delay slot runs now
    // A confined run stops at its stop address even in the middle of a block,
    // so every instruction takes the slow tail then.
    // Precision tracking takes the slow tail too: its hooks run there.
    const uint32_t span_only = g_psx_interp_span.active ? 1u : 0u;
    const bool pgxp_mode = g_pgxp_active != 0;
    // So do the widescreen layer's widened comparisons, which need the operands before the instruction.
    const PsxWsInterpSeam* const ws_seam = g_psx_ws_interp;
    const bool operand_mode = pgxp_mode || ws_seam;
    // Mod instruction and memory-address hooks run per instruction, the slow
    // tail as well, but only in a page holding one that may fire (asked as
    // the run enters a page; a page without one runs as if there were none).
    const bool any_mod_hooks = g_psx_mod_instruction_hooks != 0;
    bool mod_hooks = false;
    bool before_mode = operand_mode;
    const uint32_t span_base = span_only | (operand_mode ? 1u : 0u);
    uint32_t span_mode = span_base;
    uint32_t pa = 0, pb = 0;  // operand values of the instruction about to run (precision tracking)
    uint32_t slow = ld_r | span_mode;
    bool jumped = false;     // a J-class transfer happened since entry
    uint32_t reg_call = 1;   // target of the last register call linking ra (never a real pc)
    bool unit_look = false;  // the devices ran: a unit published meanwhile may serve this pc
    bool rfe_exit = false;
    uint64_t insns = 0, blocks = 0;
    uint64_t told_insns = 0;  // what the instruction count already holds of this run
    InterpOp* op = nullptr;
    const bool other_roads = psx_dispatch_other_roads_active() != 0;
    const bool claim_roads = g_psx_mod_guest_functions || g_psx_bios_hle_hook || g_psx_func_override_hook ||
        g_psx_mod_function_entry_hooks || g_psx_mod_function_replacements;
    InterpPage* pg = &s_no_page;
    uint32_t pg_vpage = 0;                    // the page of pc that pg was looked up for
    const uint32_t* pg_gen = &k_no_page_gen;  // the store-watch generation pg was decoded at
    uint32_t loop_pc = 1;                     // start of the block charged last (never a real pc)

#include "core/interp_run_macros.h"

    // The entry block takes no stop tests.
    g_psx_last_block = pc;
    if (entry_pg) {
        pg = entry_pg;
        PAGE_ENTERED();
    }
    goto lookup;
block:
    // A control transfer: the devices up to here, stop tests, interrupts,
    // then the block charge.
    chain_pc = 0;
    interp_service_due();
    {
        if (g_psx_stop_request | (psx_cycle_count >= g_psx_cycle_limit) | rfe_exit) goto leave;
        if (pc == 0 || pc == stop) goto leave;  // stop 0 is no stop: pc 0 leaves anyway
        // Another road may want the target, or an overlay unit's entry is
        // offered to the loader by the trampoline. The interrupt this block
        // start takes comes first: the loader may hand the entry straight back,
        // and a loop whose head is an entry would never take one.
        if (jumped | unit_look) {
            // A register call whose target a unit serves goes into the unit from
            // here, after the interrupt this block start takes (roads that may
            // claim any pc, and a mod's entry hook or replacement, are the
            // trampoline's to ask first); the run goes on from where the unit
            // left, through the trampoline. With no unit entry live only the
            // other roads' test is left.
            if (psx_unit_entries_live()) [[unlikely]] {
                const bool reg_into = reg_call == pc && !claim_roads;
                if (jumped && other_roads && !reg_into) goto leave;
                if (g_psx_unit_links.is_candidate(pc)) {
                    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
                    if ((sr & SR_IEC) &&
                        (((i_stat & i_mask) && (sr & SR_IM2)) || (sr & cpu->cop0[PSX_COP0_CAUSE] & SR_IM_SW))) {
                        if (ld_r) {
                            LAND_EARLY(0);
                            r[ld_r] = ld_v;
                            ld_r = 0;
                            slow = span_mode;
                        }
                        if (psx_interrupt_deliver_pending(cpu, pc)) {
                            pc = cpu->pc;
                            goto block;
                        }
                    }
                    if (reg_into) {
                        reg_call = 1;
                        // A load still in flight reaches the unit as the trampoline hands it over.
                        if (ld_r) {
                            LAND_EARLY(0);
                            dirty_ram_ld_delay_stage(cpu, ld_r, ld_v, pc);
                            ld_r = 0;
                            slow = span_mode;
                        }
                        cpu->pc = pc;
                        if (g_psx_unit_links.call_native(cpu, pc)) pc = cpu->pc;
                    }
                    goto leave;
                }
            }
            if (jumped && other_roads) goto leave;
            unit_look = false;
        }
        if (g_psx_interp_span.active) [[unlikely]] {
            const PsxInterpSpan& sp = g_psx_interp_span;
            if (pc != stop && (pc < sp.lo || pc >= sp.hi)) goto leave;
            if (sp.budget && sp.used + insns >= sp.budget) goto leave;
        }
        const uint32_t sr = cpu->cop0[PSX_COP0_SR];
        if ((sr & SR_IEC) && (((i_stat & i_mask) && (sr & SR_IM2)) || (sr & cpu->cop0[PSX_COP0_CAUSE] & SR_IM_SW))) {
            if (ld_r) {
                LAND_EARLY(0);
                r[ld_r] = ld_v;
                ld_r = 0;
                slow = span_mode;
            }
            if (psx_interrupt_deliver_pending(cpu, pc)) pc = cpu->pc;
        }
        // The entry was the dispatcher's, which saw it already.
        if (g_psx_debug_block_interest & 6u) [[unlikely]]
            g_psx_core_observer.dispatch_watch(cpu, pc);
    }
    g_psx_last_block = pc;  // where the guest profile finds interpreted code
lookup:                     // with no delay slot pending (the branch state is clear at every block)
    LOOKUP();
    assert(op->quick == k_fast[op->kind]);
    {
        uint32_t cost = op->cost;
        const uint32_t run = op->run & OP_RUN_MASK;
        if (pc < icache_below) {
            if (op->ic_epoch != uint32_t(g_psx_icache_epoch)) {
                // One probe per line the block touches; a miss refills out of line.
                // Until the cache changes again the block needs no probe, but for
                // one whose accesses read what came in after its first line: its
                // next run probes again, which clears that.
                const uint32_t phys = pc & INTERP_SEG_MASK, end = phys + run * 4u;
                g_psx_unit_clock.tail = 0;
                for (uint32_t a = phys; a < end; a = (a | 15u) + 1) {
                    if (g_psx_icache_tv[(a >> 2) & 1023] != ((a & 0xFFFFF000u) | 1u)) [[unlikely]] {
                        cost += psx_icache_fetch_block(pc, run);  // from the block's first line: its tail's base
                        break;
                    }
                }
                if (!g_psx_unit_clock.tail) op->ic_epoch = uint32_t(g_psx_icache_epoch);
            }
        } else {
            g_psx_unit_clock.tail = 0;  // an uncached block fetched nothing
        }
        if (cpu->read_absorb[interp_absorb_slot(cpu)] | (cpu->ld_which ^ PSX_NO_REG)) [[unlikely]]
            cost = interp_absorb_read_timing(cpu, cost, run);
        if (pc == loop_pc && !(op->run & OP_RUN_NOT_POLL) && cost == op->cost && !ld_r && !span_only) [[unlikely]] {
            const uint64_t turns = interp_poll_skip(cpu, pg, op, pc, run, cost, mem.direct);
            insns += turns * run;
            blocks += turns;
        }
        loop_pc = pc;
        const bool reaches = psx_cycle_count + cost >= psx_next_service_cycle;
        if (reaches) [[unlikely]] {
            // The devices run next, and with them the frame's end: what ran so far
            // is counted now, not when a long run returns, and a unit that became
            // available meanwhile is looked for at the next block. (The dirty-RAM
            // counters still move only at the return: the freeze watch reads a
            // still counter as one long run.)
            s_interp_insns += insns - told_insns;
            told_insns = insns;
            unit_look = true;
        }
        interp_charge_reach(cost, reaches);
        insns += run;
        blocks++;
        if (!(op->run & OP_RUN_MARKED)) {
            op->run |= OP_RUN_MARKED;
            if (!(pg->key & 0x80000000u)) dirty_ram_mark_executed_words(pg->base + (pc & (INTERP_PAGE_BYTES - 1)), run);
        }
    }

    // Where an access stands in its block (see AtPlace).
#define PLACE pg, op, br != 0
#define NEXT                   \
    do {                       \
        if (slow) [[unlikely]] \
            goto tail;         \
        op++;                  \
        pc += 4;               \
        goto * op->quick;      \
    } while (0)
    // Into the instruction at op: the quick copies only with nothing pending.
#define DISPATCH()                 \
    do {                           \
        if (slow) [[unlikely]]     \
            goto* k_ops[op->kind]; \
        goto * op->quick;          \
    } while (0)
    // A branch decided now is taken after its delay slot. With nothing else
    // pending the delay slot runs at once: a register-only one through its
    // third copy, which ends the block; any other marks the quick end of its
    // block (SLOW_DELAY_SLOT: only the delay slot to finish; other slow values
    // are a pending load's register, the branch phase and the per-instruction
    // modes).
    // A load's value goes in flight. With nothing else pending the next
    // instruction runs through the load-delay copies (a load into r0 leaves
    // nothing in flight); otherwise the slow tail moves it.
#define LOAD_DONE(value)                           \
    do {                                           \
        if (!slow) {                               \
            ld_v = (value);                        \
            ld_r = op->d;                          \
            slow = ld_r;                           \
            op++;                                  \
            pc += 4;                               \
            goto*(slow ? k_ld : k_fast)[op->kind]; \
        }                                          \
        nld_v = (value);                           \
        nld_r = op->d;                             \
        slow = 1;                                  \
        goto tail_load;                            \
    } while (0)
    // A load in the delay slot of one made with nothing else pending: the
    // first lands unless this one loads the same register.
#define LOAD_CHAIN(value)                      \
    do {                                       \
        if (op->d != ld_r) r[ld_r] = ld_v;     \
        ld_v = (value);                        \
        ld_r = op->d;                          \
        slow = ld_r;                           \
        op++;                                  \
        pc += 4;                               \
        goto*(slow ? k_ld : k_fast)[op->kind]; \
    } while (0)
#define BRANCH_DECIDED()      \
    do {                      \
        if (slow) {           \
            br = 2;           \
            slow = 1;         \
            goto tail;        \
        }                     \
        op++;                 \
        goto* k_ds[op->kind]; \
    } while (0)
    {
        BEFORE_OP();
        DISPATCH();
#define ALU_SLOW(k, body) \
    L_OP_##k : body;      \
    goto tail;
#define ALU_FAST(k, body) \
    F_OP_##k : body;      \
    op++;                 \
    pc += 4;              \
    goto * op->quick;
#define ALU_DS(k, body) \
    D_OP_##k : body;    \
    pc = br_target;     \
    goto block;
        // In a load's delay slot the load lands after the instruction,
        // unless the instruction wrote the same register.
#define ALU_LD(k, body)                \
    K_OP_##k : body;                   \
    if (op->d != ld_r) r[ld_r] = ld_v; \
    ld_r = 0;                          \
    slow = 0;                          \
    op++;                              \
    pc += 4;                           \
    goto * op->quick;
        ALU_OPS(ALU_SLOW)
        ALU_OPS(ALU_FAST)
        ALU_OPS(ALU_DS)
        ALU_OPS(ALU_LD)
#undef ALU_SLOW
#undef ALU_FAST
#undef ALU_DS
#undef ALU_LD
    L_DS_OTHER:
        br = 1;
        slow = SLOW_DELAY_SLOT;
        pc += 4;
        goto* k_ops[op->kind];
    L_OP_ADD : {
        int32_t v;
        if (__builtin_add_overflow(int32_t(r[op->s]), int32_t(r[op->t]), &v)) RAISE(PSX_EXC_OVF, 0);
        if (op->d) r[op->d] = uint32_t(v);
        NEXT;
    }
    L_OP_SUB : {
        int32_t v;
        if (__builtin_sub_overflow(int32_t(r[op->s]), int32_t(r[op->t]), &v)) RAISE(PSX_EXC_OVF, 0);
        if (op->d) r[op->d] = uint32_t(v);
        NEXT;
    }
    L_OP_ADDI : {
        int32_t v;
        if (__builtin_add_overflow(int32_t(r[op->s]), int32_t(op->imm), &v)) RAISE(PSX_EXC_OVF, 0);
        if (op->d) r[op->d] = uint32_t(v);
        NEXT;
    }
    L_OP_MFHI:
        muldiv_stall_at(cpu, PLACE);
        r[op->d] = cpu->hi;
        NEXT;
    L_OP_MFLO:
        muldiv_stall_at(cpu, PLACE);
        r[op->d] = cpu->lo;
        NEXT;
    L_OP_MTHI:
        cpu->hi = r[op->s];
        NEXT;
    L_OP_MTLO:
        cpu->lo = r[op->s];
        NEXT;
    L_OP_MULT : {
        const int64_t p = int64_t(int32_t(r[op->s])) * int64_t(int32_t(r[op->t]));
        muldiv_set_at(cpu, psx_mult_latency_s(int32_t(r[op->s])), PLACE);
        cpu->lo = uint32_t(uint64_t(p));
        cpu->hi = uint32_t(uint64_t(p) >> 32);
        NEXT;
    }
    L_OP_MULTU : {
        const uint64_t p = uint64_t(r[op->s]) * uint64_t(r[op->t]);
        muldiv_set_at(cpu, mult_latency_u(r[op->s]), PLACE);
        cpu->lo = uint32_t(p);
        cpu->hi = uint32_t(p >> 32);
        NEXT;
    }
    L_OP_DIV : {
        const int32_t n = int32_t(r[op->s]), d = int32_t(r[op->t]);
        muldiv_set_at(cpu, PSX_DIV_LATENCY, PLACE);
        if (d == 0) {
            // The divider's result for a zero divisor: quotient -1 or +1, remainder n.
            cpu->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
            cpu->hi = uint32_t(n);
        } else if (uint32_t(n) == 0x80000000u && d == -1) {
            cpu->lo = 0x80000000u;
            cpu->hi = 0;
        } else {
            cpu->lo = uint32_t(n / d);
            cpu->hi = uint32_t(n % d);
        }
        NEXT;
    }
    L_OP_DIVU : {
        const uint32_t n = r[op->s], d = r[op->t];
        muldiv_set_at(cpu, PSX_DIV_LATENCY, PLACE);
        if (d == 0) {
            cpu->lo = 0xFFFFFFFFu;
            cpu->hi = n;
        } else {
            cpu->lo = n / d;
            cpu->hi = n % d;
        }
        NEXT;
    }

    // ---- Loads (delayed: the next instruction still sees the old value) ----
#define LOAD_SLOW(k, ...) \
    L_OP_##k : {          \
        __VA_ARGS__       \
        LOAD_DONE(v);     \
    }
#define LOAD_CHAINED(k, ...) \
    C_OP_##k : {             \
        __VA_ARGS__          \
        LOAD_CHAIN(v);       \
    }
#define LOAD_QUICK(k, ...)                     \
    F_OP_##k : {                               \
        __VA_ARGS__                            \
        ld_v = v;                              \
        ld_r = op->d;                          \
        slow = ld_r;                           \
        op++;                                  \
        pc += 4;                               \
        goto*(slow ? k_ld : k_fast)[op->kind]; \
    }
        LOAD_OPS(LOAD_SLOW)
        // With nothing pending, or only the load of the one before it, no
        // mod hook redirects the address and no branch waits on the access.
#undef EFFECTIVE_ADDRESS
#define EFFECTIVE_ADDRESS() (r[op->s] + op->imm)
#undef PLACE
#define PLACE pg, op, false
        LOAD_OPS(LOAD_QUICK)
        LOAD_OPS(LOAD_CHAINED)
        // A load and the NOP after it: the value lands as the NOP ends, and
        // in a load's delay slot the first load lands before it (unless both
        // load one register: the second wins).
#define LOAD_NOP_QUICK(k, ...) \
    N_OP_##k : {               \
        __VA_ARGS__            \
        r[op->d] = v;          \
        op += 2;               \
        pc += 8;               \
        goto * op->quick;      \
    }
#define LOAD_NOP_CHAINED(k, ...) \
    CN_OP_##k : {                \
        __VA_ARGS__              \
        r[ld_r] = ld_v;          \
        r[op->d] = v;            \
        ld_r = 0;                \
        slow = 0;                \
        op += 2;                 \
        pc += 8;                 \
        goto * op->quick;        \
    }
        PLAIN_LOAD_OPS(LOAD_NOP_QUICK)
        PLAIN_LOAD_OPS(LOAD_NOP_CHAINED)
#undef LOAD_NOP_QUICK
#undef LOAD_NOP_CHAINED
#define STORE_QUICK(k, ...) \
    F_OP_##k : {            \
        __VA_ARGS__         \
        op++;               \
        pc += 4;            \
        goto * op->quick;   \
    }
        STORE_OPS(STORE_QUICK)
#undef STORE_QUICK
#undef PLACE
#define PLACE pg, op, br != 0
#undef EFFECTIVE_ADDRESS
#define EFFECTIVE_ADDRESS() HOOKED_ADDRESS()
#undef LOAD_SLOW
#undef LOAD_QUICK
#undef LOAD_CHAINED

        // ---- Stores ----
#define STORE_SLOW(k, ...) \
    L_OP_##k : {           \
        __VA_ARGS__        \
        NEXT;              \
    }
        STORE_OPS(STORE_SLOW)
#undef STORE_SLOW
    L_OP_SWL : {
        const uint32_t a = EFFECTIVE_ADDRESS(), al = a & ~3u, sh = (a & 3) * 8;
        const uint32_t m = rd32(cpu, mem, al, PLACE);
        STORE_PREP(al);
        wr<4>(mem, cpu->write_word, al, (m & ~(0xFFFFFFFFu >> (24 - sh))) | (r[op->t] >> (24 - sh)), PLACE);
        AFTER_STORE(al);
        NEXT;
    }
    L_OP_SWR : {
        const uint32_t a = EFFECTIVE_ADDRESS(), al = a & ~3u, sh = (a & 3) * 8;
        const uint32_t m = rd32(cpu, mem, al, PLACE);
        STORE_PREP(al);
        wr<4>(mem, cpu->write_word, al, (m & ~(0xFFFFFFFFu << sh)) | (r[op->t] << sh), PLACE);
        AFTER_STORE(al);
        NEXT;
    }

    // ---- Branches and jumps: decided now, taken after the delay slot ----
#define BRANCH_SLOW(k, body)    \
    L_OP_##k : {                \
        if (br) goto ds_branch; \
        body BRANCH_DECIDED();  \
    }
#define BRANCH_FAST(k, body)  \
    F_OP_##k : {              \
        body op++;            \
        goto* k_ds[op->kind]; \
    }
// With a NOP in the delay slot the target follows at once.
#define BRANCH_NOP_FAST(k, body) \
    N_OP_##k : {                 \
        body pc = br_target;     \
        goto block;              \
    }
        BRANCH_OPS(BRANCH_SLOW)
        BRANCH_OPS(BRANCH_FAST)
        BRANCH_OPS(BRANCH_NOP_FAST)
#undef BRANCH_SLOW
#undef BRANCH_FAST
#undef BRANCH_NOP_FAST

    // ---- Traps ----
    L_OP_SYSCALL:
        RAISE(PSX_EXC_SYSCALL, 0);
    L_OP_BREAK:
        RAISE(PSX_EXC_BREAK, 0);
    L_OP_RESERVED:
        g_dirty_ram_unsupported_midblock++;
        g_dirty_ram_last_unsupported_pc = pc;
        g_dirty_ram_last_unsupported_insn = op->imm;
        g_dirty_ram_last_unsupported_reason = "reserved instruction";
        RAISE(PSX_EXC_RI, 0);
    L_OP_COP_UNUSABLE : {
        // COP1, COP3, the COP0 forms beyond the moves and rfe, and the
        // other coprocessors' loads and stores: no effect while that
        // coprocessor is usable (COP0 always is in kernel mode).
        const uint32_t ce = op->imm & 3, sr = cpu->cop0[PSX_COP0_SR];
        if (((sr >> CAUSE_CE_SHIFT) >> ce) & 1u || (op->imm == 0 && !(sr & SR_KUC))) NEXT;
        const int in_ds = (br == 1);
        if (ld_r) {
            LAND_EARLY(0);
            if (op->d != ld_r) r[ld_r] = ld_v;
            ld_r = 0;
        }
        interp_exception(cpu, PSX_EXC_CPU, pc, in_ds, BRANCH_PC, 0, 0);
        cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~(3u << CAUSE_CE_SHIFT)) | (ce << CAUSE_CE_SHIFT);
        br = 0;
        pc = cpu->pc;
        slow = span_mode;
        goto block;
    }

    // ---- COP0 ----
    L_OP_MFC0:
        nld_v = cpu->cop0[op->imm];
        nld_r = op->d;
        slow = 1;
        cpu->ld_which = op->d;  // as translated code: a delayed load with nothing to absorb
        cpu->ld_absorb = 0;
        goto tail_load;
    L_OP_MTC0 : {
        const uint32_t v = r[op->t];
        const uint32_t n = op->imm;
        if (n == PSX_COP0_BPC || n == PSX_COP0_BDA || n == PSX_COP0_JUMPDEST || n == PSX_COP0_DCIC ||
            n == PSX_COP0_BDAM || n == PSX_COP0_BPCM || n == PSX_COP0_SR)
            cpu->cop0[n] = v;
        else if (n == PSX_COP0_CAUSE)  // only the two software interrupt bits are writable
            cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~SR_IM_SW) | (v & SR_IM_SW);
        NEXT;
    }
    L_OP_RFE : {
        psx_rfe(cpu);                                           // pops the mode stack and marks the escape
        if (psx_dispatch_exception_nesting()) rfe_exit = true;  // hand back to the nested dispatch
        NEXT;
    }

    // ---- COP2 ----
    L_OP_COP2_CMD:
        if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
        gte_command_at(cpu, op->imm, PLACE);
        NEXT;
    L_OP_MFC2 : {
        if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
        gte_read_at(cpu, op->d, PLACE);
        const uint32_t v = gte_read_data(cpu, op->imm);
        LOAD_DONE(v);
    }
    L_OP_CFC2 : {
        if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
        gte_read_at(cpu, op->d, PLACE);
        const uint32_t v = gte_read_ctrl(cpu, op->imm);
        LOAD_DONE(v);
    }
    L_OP_MTC2:
        if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
        gte_stall_at(cpu, PLACE);
        gte_write_data(cpu, op->imm, r[op->t]);
        NEXT;
    L_OP_CTC2:
        if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
        gte_stall_at(cpu, PLACE);
        gte_write_ctrl(cpu, op->imm, r[op->t]);
        NEXT;
    L_OP_LWC2 : {
        if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
        const uint32_t a = EFFECTIVE_ADDRESS();
        if (a & 3) RAISE(PSX_EXC_ADEL, a);
        const uint32_t v = rd32(cpu, mem, a, PLACE);
        gte_stall_at(cpu, PLACE);
        gte_write_data(cpu, op->t, v);
        if (pgxp_mode) [[unlikely]]
            psx_pgxp_cop2(cpu, pg->words[op - pg->ops], v, a);
        NEXT;
    }
    L_OP_SWC2 : {
        if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
        const uint32_t a = EFFECTIVE_ADDRESS();
        if (a & 3) RAISE(PSX_EXC_ADES, a);
        gte_stall_at(cpu, PLACE);
        const uint32_t v = gte_read_data(cpu, op->t);
        STORE_PREP(a);
        wr<4>(mem, cpu->write_word, a, v, PLACE);
        AFTER_STORE(a);
        if (pgxp_mode) [[unlikely]] {
            psx_pgxp_cop2(cpu, pg->words[op - pg->ops], v, a);
            gte_precision_store_word(a, op->t);
        }
        NEXT;
    }

    L_OP_PAGE_END:
        // Not an instruction: pc is already on the next page. Straight-line
        // code crossing pages is a block boundary too, except in a delay slot.
        if (br) goto lookup_ds;
        goto block;
    tail_load:
        // An instruction that put a load in flight (nld_r, nld_v: only set on
        // the way here, so they are no state the other handlers carry).
        if (ws_seam && interp_op_base(op->kind) == OP_LW && nld_r && psx_ws_may_be_site(ws_seam, pc)) [[unlikely]]
            nld_v = ws_seam->load_word(pc, pg->words[op - pg->ops], nld_v);
        if (pgxp_mode) [[unlikely]]
            interp_pgxp_after(cpu, op, pg->words[op - pg->ops], pa, pb, ld_r, nld_r, nld_v);
        // The load of the previous instruction lands now, unless this one
        // loads the same register (a second load wins).
        if (ld_r) {
            if (op->d != ld_r) r[ld_r] = ld_v;
            ld_r = 0;
        }
        ld_r = nld_r;
        ld_v = nld_v;
        goto tail_on;
    tail:
        if (slow == SLOW_DELAY_SLOT) {
            // The delay slot of a quickly decided branch, which set nothing pending.
            pc = br_target;
            br = 0;
            slow = 0;
            goto block;
        }
        if (ws_seam &&
            (psx_ws_may_be_site(ws_seam, pc) ||
             (*ws_seam->auto_hooks &&
              (op->kind == OP_SLTI || op->kind == OP_SLTIU || interp_op_base(op->kind) == OP_BLTZ)))) [[unlikely]] {
            const uint8_t k = interp_op_base(op->kind);
            if ((k == OP_SLTI || k == OP_SLTIU || k == OP_SLT || k == OP_SLTU || k == OP_ADDI || k == OP_ADDIU ||
                 k == OP_ORI || k == OP_LUI || k == OP_SUB || k == OP_SUBU || k == OP_AND) &&
                op->d) {
                uint32_t v;
                if (ws_seam->result(r, pc, pg->words[op - pg->ops], pa, pb, r[op->d], &v)) r[op->d] = v;
            } else if (k >= OP_BEQ && k <= OP_BGEZAL && br == 2) {
                // Decided just now (a branch in a delay slot never gets here).
                const uint32_t taken_pc = pc + 4 + op->imm;
                const int t = ws_seam->branch(pc, pg->words[op - pg->ops], pa, br_target == taken_pc);
                br_target = t ? taken_pc : pc + 8;
            }
        }
        if (pgxp_mode) [[unlikely]]
            interp_pgxp_after(cpu, op, pg->words[op - pg->ops], pa, pb, ld_r, 0, 0);
        // The load of the previous instruction lands now, unless this one
        // wrote the same register (its write wins).
        if (ld_r) {
            if (op->d != ld_r) r[ld_r] = ld_v;
            ld_r = 0;
        }
    tail_on:
        if (br && --br == 0) {
            pc = br_target;
            slow = ld_r | span_mode;
            goto block;
        }
        slow = ld_r | br | span_mode;
        op++;
        pc += 4;
        if (span_only && !br && pc == stop) goto leave;
        BEFORE_OP();
        DISPATCH();
    }

lookup_ds : {
    // A delay slot outside its branch's block (on the next page): it runs and
    // is charged alone, not as the start of the straight run that follows it.
    LOOKUP();
    uint32_t cost = psx_code_charge(pc, 1, interp_op_is_load(op->kind) ? 1 : 0);
    if (icache_below) cost += psx_icache_fetch_block(pc, 1);
    if (cpu->read_absorb[interp_absorb_slot(cpu)] | (cpu->ld_which ^ PSX_NO_REG))
        cost = interp_absorb_read_timing(cpu, cost, 1);
    interp_charge(cost);
    insns++;
    if (!(pg->key & 0x80000000u)) dirty_ram_mark_executed_words(pg->base + (pc & (INTERP_PAGE_BYTES - 1)), 1);
    BEFORE_OP();
    DISPATCH();
}

ds_branch : {
    // A branch in a delay slot, as the R3000A runs it: it links past itself;
    // taken, the first branch's target runs as its delay slot and then its own
    // target follows; not taken, the run goes on at the first target.
    const int32_t sv = int32_t(r[op->s]);
    bool taken = true;
    uint32_t t = pc + 4 + op->imm;
    const uint8_t kind = interp_op_base(op->kind);
    switch (kind) {
    case OP_BEQ: taken = r[op->s] == r[op->t]; break;
    case OP_BNE: taken = r[op->s] != r[op->t]; break;
    case OP_BLEZ: taken = sv <= 0; break;
    case OP_BGTZ: taken = sv > 0; break;
    case OP_BLTZ:
    case OP_BLTZAL: taken = sv < 0; break;
    case OP_BGEZ:
    case OP_BGEZAL: taken = sv >= 0; break;
    case OP_J:
    case OP_JAL:
        t = ((pc + 4) & 0xF0000000u) | op->imm;
        jumped = true;
        break;
    default:
        t = r[op->s];
        jumped = true;
        break;  // JR, JALR
    }
    if (kind == OP_JAL || kind == OP_BLTZAL || kind == OP_BGEZAL) r[31] = pc + 8;
    else if (kind == OP_JALR && op->d) r[op->d] = pc + 8;
    if (ld_r) {
        LAND_EARLY(op->d == ld_r);
        if (op->d != ld_r) r[ld_r] = ld_v;
        ld_r = 0;
    }
    if (!taken) {
        pc = br_target;
        br = 0;
        slow = span_mode;
        goto block;
    }
    chain_pc = pc;
    pc = br_target;
    br_target = t;
    br = 1;
    slow = 1;
    goto lookup_ds;
}

cop2_unusable : {
    const int in_ds = (br == 1);
    if (ld_r) {
        LAND_EARLY(0);
        r[ld_r] = ld_v;
        ld_r = 0;
    }
    interp_exception(cpu, PSX_EXC_CPU, pc, in_ds, BRANCH_PC, 0, 0);
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~(3u << CAUSE_CE_SHIFT)) | (2u << CAUSE_CE_SHIFT);
    br = 0;
    pc = cpu->pc;
    slow = span_mode;
    goto block;
}

leave:
    cpu->pc = pc;
    if (g_psx_interp_span.active) g_psx_interp_span.used += insns;
    if (ld_r) {
        // Keep the load in flight for the next interpreted instruction at pc;
        // any other road completes it first.
        LAND_EARLY(0);
        dirty_ram_ld_delay_stage(cpu, ld_r, ld_v, pc);
    }
    s_interp_insns += insns - told_insns;
    g_dirty_ram_insns_run += insns;
    g_dirty_ram_blocks_run += blocks;
    return 1;

leave_fail:
    s_interp_insns += insns - told_insns;
    g_dirty_ram_insns_run += insns;
    g_dirty_ram_blocks_run += blocks;
    return 1;
#undef RAISE
#undef BRANCH_PC
#undef STORE_PREP
#undef LAND_EARLY
#undef AFTER_STORE
#undef EFFECTIVE_ADDRESS
#undef HOOKED_ADDRESS
#undef BEFORE_OP
#undef NEXT
#undef LOOKUP
#undef PAGE_ENTERED
#undef DISPATCH
#undef ALU_OPS
#undef BRANCH_OPS
#undef BRANCH_DECIDED
#undef LOAD_OPS
#undef STORE_OPS
#undef LOAD_DONE
#undef LOAD_CHAIN
#undef PLACE
}

}  // extern "C"

namespace {
// The decoder fills each op's quick copy from the start on.
[[maybe_unused]] const bool s_quick_published = (psx_interp_run(nullptr, 0, 0), true);
}  // namespace
