// The dispatch trampoline, its roads in order, the scheduler loop and the
// escape points. Each pass takes the pc a road left in CPUState::pc and picks
// the road for it: mod guest-function hooks, the HLE hook, the kernel-call
// vectors, guest function overrides, the active backend's table (inside the
// backend's own trampoline), dirty-RAM dispatch, and last the unknown road.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "common/env_registry.h"
#include "cpu_state.h"
#include "psx_bios.h"
#include "psx_clock.h"
#include "psx_core_observer.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dispatch_bound.h"
#include "psx_fntrace_pass.h"
#include "psx_idle_skip.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_hook_links.h"
#include "psx_thread_fibers.h"
#include "psx_unit_links.h"
#pragma GCC visibility pop

// Last: the views it hands between translated routines.
#include "core/bios_native.h"
#include "dispatch_rows.h"

using namespace dispatch_rows;

namespace {

constexpr uint32_t REG_T0 = 8, REG_SP = 29, REG_RA = 31;
constexpr uint32_t KEY_QUIET_END = 0xE10u;
constexpr uint32_t MAX_STUB_FOLLOWS = 64;  // unknown-road stubs in a row before it counts as a loop
constexpr uint32_t MAX_EXC_NEST = 64;

struct SegmentMiss {
    uint64_t seq;
    uint32_t pc, home, ra, sp, frame, kind;
};

// One nested exception dispatch in progress: its escape point, the
// exception depth its handler runs at, and what to restore when the
// handler's rfe leaves through it (the dispatch depth, the crossings', the
// execution phase and the units' calls the jump goes past).
struct ExcLevel {
    std::jmp_buf jmp;
    int32_t depth;
    int32_t exc_depth;
    int32_t cross_depth;
    int32_t phase;
    uint32_t cross_ret;
    uint32_t stop;
    const PsxBiosModuleTables* tables;
    PsxUnitNesting units;
};

// g_psx_call_bail's value for calls that an exception handler's rfe left:
// they unwind to the dispatch the exception was taken in, not to the top.
constexpr int32_t BAIL_HANDLER_LEFT = 2;

struct DispatchState {
    CPUState* cpu = nullptr;  // context of the running scheduler
    std::jmp_buf sched_jmp;
    bool sched_armed = false;
    uint32_t resume_pc = 0;
    bool keep_exceptions = false;  // the escape goes on inside the guest's handler
    ExcLevel exc_levels[MAX_EXC_NEST];
    int lobby = 0;
    SegmentMiss seg_ring[4096] = {};
    uint64_t seg_total = 0;
    uint32_t seg_unique_pc[1024] = {};
    uint32_t seg_unique = 0;
    // A backend's guest call seen to run the trampoline with its module
    // tables, for the same pc and stop: the tables a bound call's pass takes.
    // call_probe: the backend whose call is being made.
    const PsxBiosBackend* call_probe = nullptr;
    const PsxBiosBackend* call_backend = nullptr;
    const PsxBiosModuleTables* call_tables = nullptr;
    uint32_t call_pc = 0, call_stop = 0;
};
DispatchState s_disp;

constexpr uintptr_t CROSS_STACK_BUDGET = 128 * 1024;  // host stack the crossings of one dispatch may take

using psx_bound::returned_to;

inline bool stop_now() {
    if (psx_cycle_count >= g_psx_cycle_limit && !g_psx_stop_request) g_psx_stop_request = PSX_STOP_CYCLE_LIMIT;
    return g_psx_stop_request != 0;
}

// A charge of one cycle: the clock's plain road in line, as psx_cyc_charge takes it.
[[gnu::always_inline]] inline void charge_one() {
    if (bx_long_road()) [[unlikely]] {
        psx_cyc_charge(1);
        return;
    }
    ++psx_cycle_count;
    psx_service_if_due();
}

// One stub instruction's cycle (a load-use stall's absorbed cycle instead
// while one is owed) and the load delay it moves on.
[[gnu::always_inline]] inline void cyc_step(CPUState* cpu, uint32_t reg_mask) {
    uint32_t w = cpu->read_absorb_which;
    if (w > PSX_NO_REG) w = PSX_NO_REG;
    if (cpu->read_absorb[w]) cpu->read_absorb[w]--;
    else charge_one();
    for (uint32_t m = reg_mask & ~1u; m; m &= m - 1) cpu->read_absorb[__builtin_ctz(m)] = 0;
    const uint32_t lw = cpu->ld_which > PSX_NO_REG ? PSX_NO_REG : cpu->ld_which;
    cpu->read_absorb[lw] = uint8_t(cpu->ld_absorb);
    cpu->read_fudge = uint8_t(lw);
    cpu->read_absorb_which = uint8_t(cpu->read_absorb_which | (lw & 31));
    cpu->ld_which = PSX_NO_REG;
}
// The same for a stub's instruction, its registers known.
template <uint32_t MASK>
[[gnu::always_inline]] inline void cyc_step(CPUState* cpu) {
    cyc_step(cpu, MASK);
}

// The stub's four words: straight from RAM while a read there is the bus's
// plain one (nothing observes or counts it), else through the accessor.
[[gnu::always_inline]] inline void stub_words(const CPUState* cpu, uint32_t phys, uint32_t w[4]) {
    if (cpu->read_word == psx_read_word && bx_ram_unobserved()) [[likely]] {
        std::memcpy(w, g_psx_ram + (phys & g_psx_ram_mask), 16);
        return;
    }
    for (uint32_t i = 0; i < 4; i++) w[i] = cpu->read_word(phys + i * 4);
}

// The stub's instructions (their registers MASKS), each fetched through
// the instruction cache and stepped. Words the cache holds already would
// charge nothing on their fetch: with all of them held (the usual case) no
// fetch is made.
template <uint32_t... MASKS>
[[gnu::always_inline]] inline void stub_run(CPUState* cpu, uint32_t pc) {
    constexpr uint32_t N = sizeof...(MASKS);
    const uint32_t phys = pc & SEG_MASK, tag = (phys & 0xFFFFF000u) | 1u;
    const uint32_t* const tv = g_psx_icache_tv + ((phys >> 2) & 1023u);
    bool held = true;
    for (uint32_t i = 0; i < N; i++) held &= tv[i] == tag;
    if (held) [[likely]] {
        (cyc_step<MASKS>(cpu), ...);
        return;
    }
    uint32_t i = 0;
    ((psx_icache_fetch(cpu, pc | (i++ * 4)), cyc_step<MASKS>(cpu)), ...);
}

// The two kernel-call vector stub shapes, emulated in place. 1 when served.
bool vector_road(CPUState* cpu, uint32_t pc, uint32_t phys) {
    uint32_t w[4];
    stub_words(cpu, phys, w);
    uint32_t target;
    if ((w[0] & 0xFFFF0000u) == 0x3C080000u && (w[1] & 0xFFFF0000u) == 0x25080000u && w[2] == 0x01000008u &&
        w[3] == 0) {
        target = (w[0] << 16) + uint32_t(int32_t(int16_t(w[1] & 0xFFFF)));
        stub_run<0x100, 0x100, 0x101, 0x001>(cpu, pc);
    } else if ((w[0] & 0xFFFF0000u) == 0x24080000u && w[1] == 0x01000008u && w[2] == 0 && w[3] == 0) {
        target = uint32_t(int32_t(int16_t(w[0] & 0xFFFF)));
        stub_run<0x101, 0x101, 0x001>(cpu, pc);
    } else {
        return false;
    }
    cpu->gpr[REG_T0] = target;
    cpu->pc = target;
    return true;
}

// Follows one simple jump stub at pc: up to three register loads (lui, addiu,
// ori, lw from the address just formed) ending in j or jr, and the delay slot
// of that jump when it is such a load too. 1 with the target in *out.
bool follow_stub(CPUState* cpu, uint32_t pc, uint32_t* out) {
    uint32_t reg[32];
    std::memcpy(reg, cpu->gpr, sizeof reg);
    auto step = [&](uint32_t w) -> int {  // 1 load done, 0 not a stub instruction
        const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
        const uint32_t imm = w & 0xFFFF, simm = uint32_t(int32_t(int16_t(imm)));
        switch (op) {
        case 0x0F: reg[rt] = imm << 16; break;
        case 0x09: reg[rt] = reg[rs] + simm; break;
        case 0x0D: reg[rt] = reg[rs] | imm; break;
        case 0x23: {
            const uint32_t a = reg[rs] + simm;
            if (a & 3) return 0;
            reg[rt] = cpu->read_word(a);
            break;
        }
        default: return 0;
        }
        reg[0] = 0;
        return 1;
    };
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t w = cpu->read_word(pc + i * 4);
        uint32_t target;
        if ((w >> 26) == 0x02) target = ((pc + i * 4 + 4) & 0xF0000000u) | ((w & 0x3FFFFFFu) << 2);
        else if ((w & 0xFC1FFFFFu) == 0x00000008u) target = reg[(w >> 21) & 31];
        else if (step(w)) continue;
        else return false;
        const uint32_t ds = cpu->read_word(pc + i * 4 + 4);
        if (ds != 0 && !step(ds)) return false;
        std::memcpy(cpu->gpr + 1, reg + 1, sizeof(uint32_t) * 31);
        *out = target;
        return true;
    }
    return false;
}

[[noreturn]] void dispatch_fatal(const char* text) { psx_fatal_halt(text); }

}  // namespace

extern "C" {

int32_t g_psx_mod_guest_functions = 0;
int32_t g_psx_mod_function_entry_hooks = 0;
int32_t g_psx_mod_instruction_hooks = 0;
uint32_t g_psx_mod_hook_epoch = 1;
int32_t g_psx_mod_function_replacements = 0;
PsxHookFn g_psx_bios_hle_hook = nullptr;
PsxHookFn g_psx_func_override_hook = nullptr;
int32_t g_psx_dispatch_depth = 0;
int32_t g_psx_call_bail = 0;
uint32_t g_psx_cross_watch = 0;
PsxCrossGate g_psx_cross_gate = {};
PsxCallSite* g_psx_call_site = nullptr;
uint64_t g_psx_bail_first = 0, g_psx_bail_flattened = 0, g_psx_bail_resolved = 0, g_psx_bail_anomaly = 0;
uint64_t g_psx_bail_handler_left = 0;
uint64_t g_dispatch_static_hits = 0;
int32_t g_psx_cps_mode = 0;
PsxSampledWord<uint32_t> g_psx_last_fn_entry{0};
uint32_t g_psx_last_block = 0;
uint32_t g_psx_recursion_func = 0;
volatile int32_t g_psx_stop_request = 0;
uint64_t g_psx_cycle_limit = ~uint64_t(0);

uint32_t psx_exec_phase(void) { return uint32_t(g_exec_phase); }
void psx_exec_phase_watch(void) { g_exec_phase_read = 1; }

uint32_t psx_dispatch_key(uint32_t phys) { return key_of(phys); }

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != 0x80000048u; }

void psx_scheduler_request_stop(int reason) { g_psx_stop_request = reason ? reason : PSX_STOP_REQUESTED; }
int psx_scheduler_stop_requested(void) { return g_psx_stop_request; }
void psx_scheduler_clear_stop(void) { g_psx_stop_request = 0; }
void psx_scheduler_set_cycle_limit(uint64_t cycle) { g_psx_cycle_limit = cycle ? cycle : ~uint64_t(0); }

void psx_request_return_to_lobby(void) {
    s_disp.lobby = 1;
    psx_scheduler_request_stop(PSX_STOP_LOBBY);
}
int psx_return_to_lobby_requested(void) { return s_disp.lobby; }
void psx_clear_return_to_lobby(void) { s_disp.lobby = 0; }

int psx_dispatch_exception_nesting(void) { return g_psx_cross_gate.exc_nest; }

void (*g_psx_dispatch_chain_fill)(void) = nullptr;

int psx_dispatch_chain_level(int32_t depth, PsxDispatchLevel* out) {
    if (depth < 0 || depth >= PSX_DISPATCH_CHAIN_LEVELS || depth >= g_psx_dispatch_depth) return 0;
    if (g_psx_dispatch_chain_fill) g_psx_dispatch_chain_fill();
    *out = g_psx_dispatch_chain[depth];
    return 1;
}

// After every trampoline pass (the core's and a backend's): once the running
// exception handler's rfe has happened, the nested dispatch is left at once,
// however deep the handler's own calls went, with pc the resume point. An
// rfe that left only an exception entered inside the handler (a system
// call's) leaves nothing: the handler goes on.
void psx_rfe_escape_check(CPUState* cpu) {
    if (g_psx_cross_gate.exc_nest > 0 && psx_rfe_escape_take()) {
        ExcLevel& level = s_disp.exc_levels[g_psx_cross_gate.exc_nest - 1];
        if (psx_exception_depth() >= level.exc_depth) return;
        // The escape's epoch: the nesting its handler level made.
        g_psx_unit_links.shadow_escape_fixup(uintptr_t(g_psx_cross_gate.exc_nest));
        g_psx_core_observer.restore_event(2, cpu->pc, uint32_t(g_psx_cross_gate.exc_nest));
        std::longjmp(level.jmp, 1);
    }
}

void psx_cyc_step(CPUState* cpu, uint32_t reg_mask) { cyc_step(cpu, reg_mask); }

void psx_segment_miss_record_kind(uint32_t pc, uint32_t expected, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind) {
    SegmentMiss& m = s_disp.seg_ring[s_disp.seg_total & 4095];
    m = SegmentMiss{s_disp.seg_total, pc, expected, ra, sp, frame, kind};
    s_disp.seg_total++;
    for (uint32_t i = 0; i < s_disp.seg_unique; i++)
        if (s_disp.seg_unique_pc[i] == pc) return;
    if (s_disp.seg_unique < 1024) s_disp.seg_unique_pc[s_disp.seg_unique++] = pc;
}
uint64_t psx_segment_miss_total(void) { return s_disp.seg_total; }
uint32_t psx_segment_miss_unique(void) { return s_disp.seg_unique; }
const char* psx_segment_miss_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }
void psx_segment_miss_get(PsxSegmentMiss* out, uint64_t n) {
    const SegmentMiss& m = s_disp.seg_ring[n & 4095];
    if (out) *out = PsxSegmentMiss{m.seq, m.pc, m.home, m.ra, m.sp, m.frame, m.kind};
}

void psx_unknown_dispatch(CPUState* cpu, uint32_t pc, uint32_t key) {
    if (pc == 0) return;
    if (key == KEY_QUIET_END) {
        cpu->pc = 0;
        return;
    }
    char msg[192];
    if (pc & 3) {
        std::snprintf(msg, sizeof msg, "DISPATCH FATAL: misaligned target pc=0x%08X ra=0x%08X", pc, cpu->gpr[REG_RA]);
        dispatch_fatal(msg);
    }
    // The scratchpad, the I/O ports and unmapped space serve no fetch: the
    // guest's handler takes the bus error, as on the console.
    if (!psx_fetch_answers(pc)) {
        psx_bus_error(cpu, pc, 0);
        return;
    }
    uint32_t target;
    if (g_psx_cross_gate.stub_follows < MAX_STUB_FOLLOWS && follow_stub(cpu, pc, &target)) {
        g_psx_cross_gate.stub_follows++;
        cpu->pc = target;
        return;
    }
    g_psx_core_observer.unknown_dispatch(pc, pc & SEG_MASK, cpu->gpr[REG_RA], cpu->gpr[4], cpu->gpr[5]);
    const char* ff = psx_env_get("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    if (ff && !std::strcmp(ff, "0")) {
        cpu->pc = 0;
        return;
    }
    std::snprintf(msg, sizeof msg, "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X",
                  pc, pc & SEG_MASK, cpu->gpr[REG_RA], cpu->gpr[4], cpu->gpr[5]);
    dispatch_fatal(msg);
}

void psx_dispatch_check_return_boundary(CPUState* cpu, uint32_t stop) {
    if (stop == 0) {
        psx_check_interrupts(cpu);
        return;
    }
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, stop);
    if (cpu->pc == stop) cpu->pc = 0;
}

}  // extern "C"

namespace {

// Road 5: a translated module's row for key k. 1 when it ran.
bool table_road(CPUState* cpu, uint32_t pc, uint32_t phys, uint32_t k, const PsxBiosModuleTables* t) {
    uint32_t expected;
    const PsxDispatchEntry* row = row_to_run(t, phys, k, &expected);
    if (!row) return false;
    if (rows_may_be_hooked() && row_body_hooked(t, phys)) [[unlikely]]
        return false;
    g_debug_current_func_addr = k;
    if (expected && (expected ^ pc) >= 0x20000000u)
        psx_segment_miss_record_kind(pc, expected, cpu->gpr[REG_RA], cpu->gpr[REG_SP], 0, 1);
    g_psx_cross_gate.tail_chain = 0;
    row->fn(cpu);
    ++g_dispatch_static_hits;
    return true;
}

// A trampoline's level as its passes see it.
struct Level {
    int32_t depth_at_entry;
    uint32_t entry_sp;
    int32_t exc_at_entry;
};

Level level_open(const CPUState* cpu, uint32_t pc, uint32_t stop) {
    const Level f{g_psx_dispatch_depth++, cpu->gpr[REG_SP], psx_exception_depth()};
    if (uint32_t(f.depth_at_entry) < uint32_t(PSX_DISPATCH_CHAIN_LEVELS))
        g_psx_dispatch_chain[f.depth_at_entry] = PsxDispatchLevel{pc, stop, cpu->gpr[REG_SP]};
    return f;
}

// The passes of level f from pc on; ran: the first one has run (a bound
// call's), its pass is taken from its outcome in cpu->pc.
void passes(CPUState* cpu, uint32_t pc, uint32_t stop, const PsxBiosModuleTables* tables, const Level& f,
            PsxCallSite* site, bool ran) {
    const int32_t depth_at_entry = f.depth_at_entry;
    const uint32_t entry_sp = f.entry_sp;
    const int32_t exc_at_entry = f.exc_at_entry;
    for (;; ran = false) {
        if (!ran) {
            const uint32_t phys = pc & SEG_MASK;
            // Most passes: nothing traces or watches, no site list, no hook,
            // no stop, and a pc the trace records only when asked. The watch
            // holds the sites and hooks as their setters left them.
            const bool calm =
                (((g_psx_cross_watch & (PSX_CROSS_WATCH_TRACE | PSX_CROSS_WATCH_SITES | PSX_CROSS_WATCH_HOOKS)) |
                  uint32_t(g_psx_stop_request)) == 0) &
                (psx_cycle_count < g_psx_cycle_limit);
            bool quiet = calm & !fntrace_wanted(phys);
            // A listening run's pass that only the rings want: their entries are all the slow block would make.
            if (!quiet && calm && !fntrace_wanted_past_rings(phys)) [[unlikely]] {
                fntrace_ring_note(cpu, pc);
                quiet = true;
            }
            if (!quiet) [[unlikely]] {
                // The setters keep the watch; only the trace bits may be set directly
                // (from another thread too), so a change of those is taken in here.
                if (uint32_t(((g_fntrace_watch & ~uint32_t(PSX_FNTRACE_WATCH_RINGS)) |
                              (g_psx_debug_block_interest & 7u)) != 0) !=
                    ((g_psx_cross_watch / PSX_CROSS_WATCH_TRACE) & 1u)) [[unlikely]]
                    psx_dispatch_watch_refresh();
                if (stop_now()) {
                    cpu->pc = pc;
                    g_psx_dispatch_depth--;
                    return;
                }
                fntrace_pass(cpu, pc);
                // Audited wait sites: the clock jumps to the awaited event instead of the guest spinning.
                if (g_idle_skip_enabled && g_idle_skip_armed) [[unlikely]]
                    psx_idle_skip_at(pc);
                if (g_vsync_query_armed) [[unlikely]]
                    psx_vsync_query_hle_at(pc);
            }
            cpu->pc = 0;
            bool handled = false;
            bool by_stub = false;

            // The watch as the setters left it, also those a trace or site callback above called.
            const bool hooks = !quiet && (g_psx_cross_watch & PSX_CROSS_WATCH_HOOKS) != 0;
            const bool vector = (pc & 0x1FFFFFEFu) == 0xA0u || phys == 0xC0u;
            if (hooks || vector) dirty_ram_ld_delay_begin(cpu);  // native roads see the load landed
            if (hooks && g_psx_mod_guest_functions && g_psx_mod_hook_links.dispatch_guest_function(cpu, pc))
                handled = true;
            if (hooks && !handled && g_psx_bios_hle_hook && g_psx_bios_hle_hook(cpu, phys)) {
                cpu->pc = cpu->gpr[REG_RA];
                handled = true;
            }
            if (!handled && vector) handled = vector_road(cpu, pc, phys);
            if (hooks && !handled && g_psx_func_override_hook && g_psx_func_override_hook(cpu, phys)) {
                cpu->pc = cpu->gpr[REG_RA];
                handled = true;
            }
            const uint32_t k = key_of(phys);
            if (!handled && tables) handled = table_road(cpu, pc, phys, k, tables);
            if (!handled) by_stub = untranslated_road(cpu, pc, stop, k, site);
            site = nullptr;
            if (!by_stub) g_psx_cross_gate.stub_follows = 0;
            if (g_psx_cross_gate.exc_nest > 0) psx_rfe_escape_check(cpu);  // nothing to leave outside a handler
        }
        pc = cpu->pc;
        if (g_psx_stop_request) {
            g_psx_dispatch_depth--;
            return;
        }

        // A call made inside an exception handler that its rfe has left (the
        // handler resumed the code it interrupted, or another thread) never
        // comes back to its return address: every dispatch opened inside the
        // handler unwinds, and the one the exception was taken in goes on
        // from the resume point, as the interpreter would.
        if ((stop || g_psx_call_bail == BAIL_HANDLER_LEFT) && psx_exception_depth() < exc_at_entry) [[unlikely]] {
            if (!g_psx_call_bail) {
                g_psx_call_bail = BAIL_HANDLER_LEFT;
                ++g_psx_bail_handler_left;
            }
            g_psx_dispatch_depth--;
            return;
        }
        const uint32_t sp = cpu->gpr[REG_SP], ra = cpu->gpr[REG_RA];
        if (g_psx_call_bail == BAIL_HANDLER_LEFT) [[unlikely]]
            g_psx_call_bail = 0;
        if (g_psx_call_bail) {
            if (stop && pc == stop && sp == entry_sp) {
                g_psx_call_bail = 0;
                g_psx_bail_resolved++;
                cpu->pc = 0;
                break;
            }
            if (depth_at_entry != 0) {
                g_psx_dispatch_depth--;
                return;
            }
            g_psx_call_bail = 0;
            g_psx_bail_flattened++;
            continue;
        }
        if (pc == 0) {
            if (stop == 0 || (sp == entry_sp && ra == stop)) break;
            g_psx_bail_first++;
            g_psx_call_bail = 1;
            cpu->pc = pc = ra;
            if (depth_at_entry != 0) {
                g_psx_dispatch_depth--;
                return;
            }
            g_psx_call_bail = 0;
            g_psx_bail_flattened++;
            continue;
        }
        if (pc != stop) continue;
        if (returned_to(stop, sp, ra, entry_sp)) {
            cpu->pc = 0;
            break;
        }
    }
    // The guest is left for native code: a load still in its delay slot (the
    // return's) has landed by the time the caller reads the registers.
    dirty_ram_ld_delay_begin(cpu);
    g_psx_dispatch_depth--;
    if (depth_at_entry == 0) psx_dispatch_check_return_boundary(cpu, stop);
}

void trampoline_passes(CPUState* cpu, uint32_t pc, uint32_t stop, const PsxBiosModuleTables* tables) {
    const Level f = level_open(cpu, pc, stop);
    PsxCallSite* const site = g_psx_call_site;  // a unit's call: its first pass may run the bound callee
    g_psx_call_site = nullptr;
    if (f.depth_at_entry == 0) {
        g_psx_cross_gate.depth = 0;
        g_psx_cross_gate.floor = uintptr_t(__builtin_frame_address(0)) - CROSS_STACK_BUDGET;
    }
    passes(cpu, pc, stop, tables, f, site, false);
}

// The innermost trampoline's stop and tables are kept for direct crossings
// (an exception level that is left by a long jump restores them itself).
void trampoline(CPUState* cpu, uint32_t pc, uint32_t stop, const PsxBiosModuleTables* tables) {
    const uint32_t outer_stop = g_psx_cross_gate.stop;
    const PsxBiosModuleTables* const outer_tables = g_psx_cross_gate.tables;
    g_psx_cross_gate.stop = stop;
    g_psx_cross_gate.tables = tables;
    trampoline_passes(cpu, pc, stop, tables);
    g_psx_cross_gate.stop = outer_stop;
    g_psx_cross_gate.tables = outer_tables;
}

}  // namespace

namespace {

// The untranslated road past the units: dirty-RAM dispatch, else the unknown road. True when a stub served pc.
bool interpreted_road(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t k) {
    if (dirty_ram_dispatch(cpu, pc, stop)) return false;
    cpu->pc = 0;
    psx_unknown_dispatch(cpu, pc, k);
    return cpu->pc != 0;
}

}  // namespace

bool dispatch_rows::untranslated_road(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t k, PsxCallSite* site) {
    if (psx_unit_entries_live() && g_psx_unit_links.dispatch_site(cpu, pc, site)) return false;
    return interpreted_road(cpu, pc, stop, k);
}

extern "C" {

void psx_dispatch_impl(CPUState* cpu, uint32_t pc, uint32_t stop) { trampoline(cpu, pc, stop, nullptr); }

namespace {

// The tables psx_dispatch_call's trampoline runs with, in *t; false when its
// road is not known to be the trampoline's.
bool call_tables(const PsxBiosModuleTables** t) {
    const PsxBiosBackend* const b = psx_bios_active();
    if (b && b->dispatch_call) {
        *t = s_disp.call_tables;
        return b == s_disp.call_backend;
    }
    *t = nullptr;
    return true;
}

}  // namespace

// The tables as the last open road found them: the backend changes only in the runtime.
const PsxBiosModuleTables* g_psx_bound_tables = nullptr;
PsxDispatchLevel g_psx_dispatch_chain[PSX_DISPATCH_CHAIN_LEVELS];

uint32_t g_psx_bound_rows_key = 1;

int psx_dispatch_bound_road_open(void) {
    static const PsxBiosModuleTables* s_rows_tables;
    static uint32_t s_rows_gen;
    const bool open = call_tables(&g_psx_bound_tables);
    if (g_psx_bound_tables != s_rows_tables || g_psx_row_cache_gen != s_rows_gen) {
        s_rows_tables = g_psx_bound_tables;
        s_rows_gen = g_psx_row_cache_gen;
        if (++g_psx_bound_rows_key == 0) g_psx_bound_rows_key = 1;
        ++g_dirty_ram_code_key;  // a bound view stands with its callee's row absence
    }
    return open &&
        !((g_idle_skip_enabled && g_idle_skip_armed) || g_vsync_query_armed ||
          (g_psx_cross_watch & (PSX_CROSS_WATCH_HOOKS | PSX_CROSS_WATCH_TRACE)) || g_psx_mod_guest_functions ||
          g_psx_bios_hle_hook || g_psx_func_override_hook);
}

int psx_dispatch_bound_row(uint32_t pc, PsxRowAbsence* rows) {
    const PsxBiosModuleTables* const tables = g_psx_bound_tables;
    const uint32_t phys = pc & SEG_MASK, k = key_of(phys);
    uint32_t expected;
    if (row_to_run(tables, phys, k, &expected)) return 1;
    // Only the table's own answer is kept: a row whose RAM check failed may pass it later.
    const RowCacheLine& l = row_line(k);
    if (in_row_gap(tables, k) || (l.key == k && l.tables == tables && l.gen == g_psx_row_cache_gen && !l.row))
        *rows = PsxRowAbsence{g_psx_bound_rows_key, pc};
    return 0;
}

void psx_dispatch_bound_outermost(void) {
    g_psx_cross_gate.depth = 0;
    g_psx_cross_gate.floor = uintptr_t(__builtin_frame_address(0)) - CROSS_STACK_BUDGET;
}

int psx_dispatch_bound_finish(CPUState* cpu, const PsxBoundPass* p, int declined, int made) {
    const Level f{p->depth_at_entry, p->entry_sp, p->exc_at_entry};
    // The level's stop and tables for what runs at it from here (the open left the caller's).
    const uint32_t outer_stop = g_psx_cross_gate.stop;
    const PsxBiosModuleTables* const outer_tables = g_psx_cross_gate.tables;
    g_psx_cross_gate.stop = p->stop;
    g_psx_cross_gate.tables = p->tables;
    if (!made) {
        bool by_stub = false;
        if (declined) by_stub = interpreted_road(cpu, p->pc, p->stop, key_of(p->pc & SEG_MASK));
        if (!by_stub) g_psx_cross_gate.stub_follows = 0;
        if (g_psx_cross_gate.exc_nest > 0) psx_rfe_escape_check(cpu);
    }
    // The callee back at the return address with its stack unwound, nothing
    // asked of the pass: the trampoline's loop would end here.
    const uint32_t pc = cpu->pc, sp = cpu->gpr[REG_SP], ra = cpu->gpr[REG_RA];
    bool plain = !declined && pc == p->stop && !g_psx_stop_request && !g_psx_call_bail &&
        psx_exception_depth() >= f.exc_at_entry && returned_to(p->stop, sp, ra, f.entry_sp);
    if (plain) {
        cpu->pc = 0;
        dirty_ram_ld_delay_begin(cpu);
        g_psx_dispatch_depth--;
        // Outermost, the trampoline checks interrupts at its end: the runtime has its turn.
        if (f.depth_at_entry == 0) {
            psx_dispatch_check_return_boundary(cpu, p->stop);
            plain = false;
        }
    } else {
        passes(cpu, pc, p->stop, p->tables, f, nullptr, true);
    }
    g_psx_cross_gate.stop = outer_stop;
    g_psx_cross_gate.tables = outer_tables;
    return plain;
}

void psx_dispatch_table_run(CPUState* cpu, uint32_t pc, uint32_t stop, const PsxBiosModuleTables* tables) {
    const PsxBiosModuleTables* const t = tables && tables->dispatch && tables->dispatch_count ? tables : nullptr;
    if (t && t != s_tables_last) [[unlikely]]
        note_tables(t);
    if (s_disp.call_probe) [[unlikely]] {
        // Learned once: the backend's call runs this road first.
        const bool same = pc == s_disp.call_pc && stop == s_disp.call_stop;
        s_disp.call_backend = same ? s_disp.call_probe : nullptr;
        s_disp.call_tables = t;
        s_disp.call_probe = nullptr;
    }
    trampoline(cpu, pc, stop, t);
}

void psx_restore_state_escape(void) {
    // Only a nested exception delivery leaves native frames behind that the
    // restored context must not return into. The guest's handler itself goes
    // on (the kernel's jump into its exception buffer is still inside it):
    // its exceptions stay entered until its rfe.
    if (g_psx_cross_gate.exc_nest > 0 && s_disp.sched_armed && s_disp.cpu) {
        s_disp.keep_exceptions = true;
        psx_scheduler_resume_at(s_disp.cpu->pc);
    }
}

void psx_dispatch(CPUState* cpu, uint32_t pc) {
    PsxBiosBackend* b = psx_bios_active();
    if (b && b->dispatch) b->dispatch(cpu, pc);
    else psx_dispatch_impl(cpu, pc, 0);
}

void psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop) {
    PsxBiosBackend* b = psx_bios_active();
    if (b && b->dispatch_call) {
        if (b != s_disp.call_backend) [[unlikely]] {
            s_disp.call_probe = b;
            s_disp.call_pc = pc;
            s_disp.call_stop = stop;
        }
        b->dispatch_call(cpu, pc, stop);
        s_disp.call_probe = nullptr;
    } else {
        psx_dispatch_impl(cpu, pc, stop);
    }
}

void psx_dispatch_exception_nested(CPUState* cpu) {
    if (g_psx_cross_gate.exc_nest >= int(MAX_EXC_NEST)) psx_fatal_halt("exception handlers nested too deeply");
    psx_rfe_escape_take();  // an rfe before this delivery is not this handler's
    ExcLevel& level = s_disp.exc_levels[g_psx_cross_gate.exc_nest];
    level.depth = g_psx_dispatch_depth;
    level.exc_depth = psx_exception_depth();
    level.cross_depth = g_psx_cross_gate.depth;
    level.phase = g_exec_phase;
    level.cross_ret = g_psx_cross_gate.ret;
    level.stop = g_psx_cross_gate.stop;
    level.tables = g_psx_cross_gate.tables;
    g_psx_unit_links.nesting_save(&level.units);
    g_psx_cross_gate.exc_nest++;
    if (setjmp(level.jmp) == 0) {
        // Never the outermost level: the caller checks interrupts itself once
        // the handler has returned. The handler's code is the dispatch's own,
        // whatever delivered it (a unit's check among them): the kernel's
        // routines keep their fixed charges, as on the interpreter's road.
        g_psx_dispatch_depth++;
        g_exec_phase = 0;
        psx_dispatch(cpu, cpu->pc);
    } else {
        g_psx_unit_links.nesting_restore(&level.units);
    }
    g_exec_phase = level.phase;
    g_psx_dispatch_depth = level.depth;
    g_psx_cross_gate.depth = level.cross_depth;
    g_psx_cross_gate.ret = level.cross_ret;
    g_psx_cross_gate.stop = level.stop;
    g_psx_cross_gate.tables = level.tables;
    g_psx_cross_gate.exc_nest--;
}

[[noreturn]] void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc) || !s_disp.sched_armed) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        psx_fatal_halt(msg);
    }
    s_disp.resume_pc = pc;
    g_psx_core_observer.restore_event(4, pc, 0);
    // The escape point lives on the scheduler's own fiber: go back to it first.
    if (psx_thread_fibers_on_guest()) psx_thread_fibers_escape();
    std::longjmp(s_disp.sched_jmp, 1);
}

void psx_scheduler_top_level_resume_clear(void) { s_disp.resume_pc = 0; }

}  // extern "C"

namespace {

// Back at the top from a deep guest call chain: every nesting is gone.
void scheduler_escaped(CPUState* cpu) {
    g_psx_unit_links.shadow_scheduler_escape_fixup();
    const PsxUnitNesting none{};
    g_psx_unit_links.nesting_restore(&none);
    g_exec_phase = 0;
    g_psx_dispatch_depth = 0;
    psx_in_device_service = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_bb_defer = 0;
    g_psx_call_bail = 0;
    g_psx_cross_gate.exc_nest = 0;
    g_psx_cross_gate.stop = 0;
    g_psx_cross_gate.tables = nullptr;
    g_psx_cross_gate.depth = 0;
    g_psx_cross_gate.ret = 0;
    if (s_disp.keep_exceptions) psx_rfe_escape_take();
    else psx_exceptions_leave_all();
    s_disp.keep_exceptions = false;
    if (s_disp.resume_pc) {
        cpu->pc = s_disp.resume_pc;
        s_disp.resume_pc = 0;
    }
}

// One pass of the scheduler's loop: the stop reason, or PSX_STOP_NONE after
// a dispatch.
int scheduler_top_pass(CPUState* cpu) {
    if (stop_now()) return g_psx_stop_request;
    if (s_disp.lobby) return PSX_STOP_LOBBY;
    const uint32_t pc = cpu->pc;
    if (pc == 0) return PSX_STOP_PC_ZERO;
    psx_dispatch(cpu, pc);
    return PSX_STOP_NONE;
}

// The same loop with every guest thread on its own fiber.
int scheduler_run_on_fibers(CPUState* cpu) {
    s_disp.sched_armed = true;
    int reason;
    while ((reason = psx_thread_fibers_run(cpu, scheduler_top_pass)) == PSX_THREAD_FIBERS_ESCAPE)
        scheduler_escaped(cpu);
    s_disp.sched_armed = false;
    return reason;
}

}  // namespace

extern "C" {

int psx_scheduler_run(CPUState* cpu) {
    s_disp.cpu = cpu;
    if (psx_thread_fibers_active()) {
        const int reason = scheduler_run_on_fibers(cpu);
        g_psx_stop_request = 0;
        if (reason != PSX_THREAD_FIBERS_UNAVAILABLE) return reason;
    }
    if (setjmp(s_disp.sched_jmp)) scheduler_escaped(cpu);
    s_disp.sched_armed = true;
    int reason = PSX_STOP_NONE;
    while ((reason = scheduler_top_pass(cpu)) == PSX_STOP_NONE) {}
    s_disp.sched_armed = false;
    g_psx_stop_request = 0;  // the request is answered by this return
    return reason;
}

}  // extern "C"
