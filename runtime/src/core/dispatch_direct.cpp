// Direct crossings between translated routines: a guest call's passes run
// in the caller's frame, a routine's jump to another leaves for it at once,
// and a call to a row it knows calls the callee directly; each pass checked
// and recorded as the trampoline's own. With the switches and the watch
// that shut them.
#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "common/env_registry.h"
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_fntrace_pass.h"
#include "psx_idle_skip.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_hook_links.h"
#pragma GCC visibility pop
#include "dispatch_rows.h"

using namespace dispatch_rows;

namespace {

// Direct crossings, tails and calls on or off; what a direct pass reads and
// records is g_psx_cross_gate.
struct CrossState {
    int enabled = 1;
    int tails = 1;
    int calls = 1;
    CrossState() {
        // PSX_DIRECT_CROSSINGS=0: every crossing through the trampoline (to compare the two);
        // PSX_DIRECT_TAILS=0: only the tails; PSX_DIRECT_CALLS=0: only the calls.
        const char* e = psx_env_get("PSX_DIRECT_CROSSINGS");
        enabled = !(e && e[0] == '0');
        const char* t = psx_env_get("PSX_DIRECT_TAILS");
        tails = !(t && t[0] == '0');
        const char* c = psx_env_get("PSX_DIRECT_CALLS");
        calls = !(c && c[0] == '0');
    }
};
CrossState s_cross;
// The watch holds the switches from the start (the other terms start at 0).
struct CrossWatchStart {
    CrossWatchStart() { psx_dispatch_watch_refresh(); }
} s_cross_watch_start;

// The module tables trampolines ran with (the translated BIOS's), each
// with its routines as seen then, their bodies copied, and the answer at a
// hook epoch (0: not asked): no instruction hook's page touches any of those
// bodies. Past a few tables every hook shuts the direct roads.
constexpr size_t SEEN_TABLES_MAX = 64;
struct SeenTables {
    std::vector<std::tuple<const PsxBiosModuleTables*, const PsxBiosRoutineInfo*, uint32_t>> seen;
    std::vector<std::pair<uint32_t, uint32_t>> bodies;
    bool too_many;
    uint32_t epoch;
    bool clear;
};
SeenTables s_seen = {};

// A row's body is asked as the trampoline asks it (row_body_hooked): a body
// no hook's page touches is clear whatever the hooks' predicates say.
bool bodies_clear() {
    if (s_seen.too_many) return false;
    if (s_seen.epoch == g_psx_mod_hook_epoch) return s_seen.clear;
    bool clear = true;
    for (const auto& [lo, hi] : s_seen.bodies)
        if (!g_psx_mod_hook_links.instruction_range_clear(lo, hi)) {
            clear = false;
            break;
        }
    s_seen.epoch = g_psx_mod_hook_epoch;
    s_seen.clear = clear;
    return clear;
}

// The passes of a crossing whose routine is suspended at depth suspended,
// from cpu->pc on; v is the view as it stands, the machine's when fresh.
int cross_passes(CPUState* cpu, uint32_t ret, int32_t suspended, BxSnap v, bool fresh, BxSnap* view) {
    const PsxBiosModuleTables* const t = g_psx_cross_gate.tables;
    // The innermost trampoline's stop: a trampoline nested in a callee restores it.
    const uint32_t stop = g_psx_cross_gate.stop;
    int back = 0;
    for (;;) {
        const uint32_t pc = cpu->pc;
        if (pc == 0 || pc == stop || ((g_psx_cross_watch & PSX_CROSS_WATCH_CROSSINGS) | uint32_t(g_psx_call_bail)))
            break;
        if (g_psx_stop_request || psx_cycle_count >= g_psx_cycle_limit) break;
        if (g_psx_cross_gate.exc_nest > 0 && psx_rfe_escape_pending()) break;
        const uint32_t phys = pc & SEG_MASK;
        // The pcs the function trace always records, and the vector stubs.
        if (phys < 0x40u || phys - g_fntrace_game_lo < g_fntrace_game_len || (pc & 0x1FFFFFEFu) == 0xA0u ||
            phys == 0xC0u)
            break;
        const uint32_t k = key_of(phys);
        uint32_t expected;
        const PsxDispatchEntry* row = row_to_run(t, phys, k, &expected);
        if (!row) {
            // Code without a runnable row (a guest handler in RAM, a patched
            // kernel routine): its pass is the trampoline's last roads, run
            // here, and the crossing goes on wherever it leaves the guest.
            fntrace_direct_pass(cpu, pc);
            cpu->pc = 0;
            if (!untranslated_road(cpu, pc, stop, k)) g_psx_cross_gate.stub_follows = 0;
            fresh = false;
            continue;
        }
        if (expected && (expected ^ pc) >= 0x20000000u) break;
        // A callee with a mod-hooked instruction is the interpreter's.
        if (rows_may_be_hooked() && pc != ret && row_body_hooked(t, phys)) [[unlikely]]
            break;
        ++g_psx_cross_gate.passes;
        fntrace_direct_pass(cpu, pc);
        g_psx_cross_gate.stub_follows = 0;
        g_debug_current_func_addr = k;
        if (pc == ret) {
            ++g_dispatch_static_hits;
            back = fresh ? 2 : 1;
            if (fresh) *view = v;
            break;
        }
        cpu->pc = 0;
        g_bx_handoff = v;
        g_bx_handoff_ok = fresh;
        g_bx_exit_view_ok = 0;
        g_psx_cross_gate.tail_chain = 0;
        row->fn(cpu);
        g_bx_handoff_ok = 0;
        fresh = g_bx_exit_view_ok != 0;
        v = g_bx_exit_view;
        ++g_dispatch_static_hits;
        // A view that holds no batch says there is nothing to flush.
        if ((!fresh || (v.attn & BX_FLUSH)) && flush_as_outermost(suspended)) fresh = false;
    }
    return back;
}

}  // namespace

const PsxBiosModuleTables* dispatch_rows::s_tables_last = nullptr;

void dispatch_rows::note_tables(const PsxBiosModuleTables* t) {
    s_tables_last = t;
    const auto key = std::make_tuple(t, t->routines, t->routine_count);
    for (const auto& k : s_seen.seen)
        if (k == key) return;
    if (s_seen.seen.size() < SEEN_TABLES_MAX) {
        s_seen.seen.push_back(key);
        for (uint32_t i = 0; i < t->routine_count; i++)
            if (t->routines[i].body != t->routines[i].body_end)
                s_seen.bodies.emplace_back(t->routines[i].body, t->routines[i].body_end);
    } else {
        s_seen.too_many = true;
    }
    s_seen.epoch = 0;
    psx_dispatch_watch_refresh();
}

namespace {

// The tests of a direct tail's pass to pc, row key k, made out of line: the
// kept row with its RAM check, or null when the loop must make the pass.
const RowCacheLine* tail_row(uint32_t pc, uint32_t k, const PsxBiosModuleTables* t, BxSnap view) {
    const PsxCrossGate& g = g_psx_cross_gate;
    if (t != g.tables || (view.attn & BX_FLUSH) || g.tail_chain >= PSX_TAIL_CHAIN_MAX) return nullptr;
    if (pc == g.stop || pc == g.ret || ((g_psx_cross_watch & ~PSX_CROSS_WATCH_CALLS_OFF) | uint32_t(g_psx_call_bail)))
        return nullptr;
    if (g_psx_stop_request || psx_cycle_count >= g_psx_cycle_limit) return nullptr;
    if (g_psx_cross_gate.exc_nest > 0 && psx_rfe_escape_pending()) return nullptr;
    if ((pc & SEG_MASK) - g_fntrace_game_lo < g_fntrace_game_len) return nullptr;
    const RowCacheLine* l = kept_row(t, k);
    if (!l || (l->expected && (l->expected ^ pc) >= 0x20000000u)) return nullptr;
    if (l->kernel) ++g_psx_kernel_bless_kept_hits;
    bx_tail_pass(nullptr, pc, k, view);
    return l;
}

}  // namespace

extern "C" {

// The passes a translated routine's guest call makes, run in the caller's
// frame while they are table rows nothing else watches; each is checked and
// recorded as the trampoline would (the row's RAM check, the segment, the
// current function, the hit count, the batch flush of the outermost way
// out). 1 when the guest is back at ret, which is then a pass of its own.
int psx_bx_cross(CPUState* cpu, uint32_t ret, BxSnap* view) {
    PsxCrossGate& g = g_psx_cross_gate;
    if (!g.tables || uintptr_t(__builtin_frame_address(0)) < g.floor) return 0;
    const int32_t suspended = ++g.depth;
    const uint32_t outer_ret = g.ret;
    g.ret = ret;                                        // a direct tail there is this loop's way back
    const bool fresh = !flush_as_outermost(suspended);  // the caller's own way out
    const int back = cross_passes(cpu, ret, suspended, *view, fresh, view);
    --g.depth;
    g.ret = outer_ret;
    return back;
}

// The out-of-line form of bx_tail, for every row.
int psx_bx_tail(uint32_t pc, uint32_t key, const PsxBiosModuleTables* t, BxSnap view) {
    return key_of(pc & SEG_MASK) == key && tail_row(pc, key, t, view);
}

PsxNativeFn psx_bx_tail_to(uint32_t pc, const PsxBiosModuleTables* t, BxSnap view) {
    const uint32_t phys = pc & SEG_MASK;
    // The pcs the function trace always records, and the vector stubs.
    if (phys < 0x40u || (pc & 0x1FFFFFEFu) == 0xA0u || phys == 0xC0u) return nullptr;
    const RowCacheLine* l = tail_row(pc, key_of(phys), t, view);
    return l ? l->row->fn : nullptr;
}

}  // extern "C"

namespace {

// The loop's tests of a direct call's pass to pc (key k) or of its way back,
// after those of the pc itself (not one the trace always records, nor a vector
// stub): the watch bits that shut it (mask), the trampoline's stop, a stop or
// the cycle limit, an exception return to leave for, the game's range, then
// the row cache's kept line in pc's segment, counted as the loop counts it.
[[gnu::always_inline]] inline const RowCacheLine* direct_row(const PsxBiosModuleTables* t, uint32_t pc, uint32_t k,
                                                             uint32_t mask) {
    const PsxCrossGate& g = g_psx_cross_gate;
    const bool quiet = t == g.tables && pc != g.stop &&
        ((g_psx_cross_watch & mask) | uint32_t(g_psx_call_bail) | uint32_t(g_psx_stop_request)) == 0 &&
        psx_cycle_count < g_psx_cycle_limit && !(g.exc_nest > 0 && psx_rfe_escape_pending()) &&
        (pc & SEG_MASK) - g_fntrace_game_lo >= g_fntrace_game_len;
    const RowCacheLine* l = quiet ? kept_row(t, k) : nullptr;
    if (!l || (l->expected && (l->expected ^ pc) >= 0x20000000u)) [[unlikely]]
        return nullptr;
    if (l->kernel) ++g_psx_kernel_bless_kept_hits;
    return l;
}

[[gnu::always_inline]] inline bool row_pc(uint32_t pc) {
    const uint32_t phys = pc & SEG_MASK;
    return phys >= 0x40u && (pc & 0x1FFFFFEFu) != 0xA0u && phys != 0xC0u;
}

// Once the callee's pass was made and it ran: its hit, the outermost way
// out's flush, then the return pass to ret (key rk) or the loop from where
// the callee left the guest.
[[gnu::always_inline]] inline int call_back(CPUState* cpu, uint32_t ret, uint32_t rk, bool ret_row,
                                            const PsxBiosModuleTables* t, BxSnap* view) {
    PsxCrossGate& g = g_psx_cross_gate;
    const int32_t suspended = g.depth;
    g_bx_handoff_ok = 0;
    bool fresh = g_bx_exit_view_ok != 0;
    const BxSnap v = g_bx_exit_view;
    ++g_dispatch_static_hits;
    if ((!fresh || (v.attn & BX_FLUSH)) && flush_as_outermost(suspended)) fresh = false;
    const RowCacheLine* rl = ret_row && cpu->pc == ret ? direct_row(t, ret, rk, PSX_CROSS_WATCH_CROSSINGS) : nullptr;
    if (!rl) [[unlikely]]
        return cross_passes(cpu, ret, suspended, v, fresh, view);
    ++g.passes;
    fntrace_direct_pass(cpu, ret);
    g.stub_follows = 0;
    g_debug_current_func_addr = rk;
    ++g_dispatch_static_hits;
    if (fresh) *view = v;
    return fresh ? 2 : 1;
}

// A crossing to pc (key k) that comes back to ret (key rk), its first pass
// made here when the row cache keeps the callee's row runnable and nothing
// else needs the loop, its return pass likewise. The records are the
// crossing loop's, in its order.
[[gnu::always_inline]] inline int direct_call(CPUState* cpu, uint32_t pc, uint32_t k, uint32_t ret, uint32_t rk,
                                              const PsxBiosModuleTables* t, BxSnap* view) {
    PsxCrossGate& g = g_psx_cross_gate;
    const BxSnap caller = *view;
    // With no batch in the caller's view the crossing's own flush has nothing to do.
    const RowCacheLine* l =
        t && !(caller.attn & BX_FLUSH) && uintptr_t(__builtin_frame_address(0)) >= g.floor && pc != ret
        ? direct_row(t, pc, k, ~uint32_t(PSX_CROSS_WATCH_TAILS_OFF))
        : nullptr;
    if (!l) [[unlikely]]
        return psx_bx_cross(cpu, ret, view);
    const uint32_t outer_ret = g.ret;
    bx_call_pass(cpu, pc, k, ret, caller);
    l->row->fn(cpu);
    const int back = call_back(cpu, ret, rk, true, t, view);
    --g.depth;
    g.ret = outer_ret;
    return back;
}

}  // namespace

extern "C" {

// One copy of the body for both: the calls of a routine stay in the first-level cache.
[[gnu::noinline]] int psx_bx_call_key(CPUState* cpu, uint32_t pc, uint32_t key, uint32_t ret, uint32_t ret_key,
                                      const PsxBiosModuleTables* t, BxSnap* view) {
    return direct_call(cpu, pc, key, ret, ret_key, t, view);
}

int psx_bx_call(CPUState* cpu, uint32_t pc, uint32_t ret, uint32_t ret_key, const PsxBiosModuleTables* t,
                BxSnap* view) {
    if (!row_pc(pc)) return psx_bx_cross(cpu, ret, view);
    return psx_bx_call_key(cpu, pc, key_of(pc & SEG_MASK), ret, ret_key, t, view);
}

int psx_bx_call_back(CPUState* cpu, uint32_t ret, const PsxBiosModuleTables* t, BxSnap* view) {
    return call_back(cpu, ret, key_of(ret & SEG_MASK), row_pc(ret), t, view);
}

// Every term without a branch.
uint32_t psx_dispatch_watch_refresh(void) {
    const uint32_t hooks = uint32_t(g_psx_mod_guest_functions != 0) | uint32_t(g_psx_bios_hle_hook != nullptr) |
        uint32_t(g_psx_func_override_hook != nullptr);
    const uint32_t sites =
        (uint32_t(g_idle_skip_enabled != 0) & uint32_t(g_idle_skip_armed != 0)) | uint32_t(g_vsync_query_armed != 0);
    // The rings alone leave the roads open: those make the rings' entries themselves.
    const uint32_t traces =
        uint32_t(((g_fntrace_watch & ~uint32_t(PSX_FNTRACE_WATCH_RINGS)) | (g_psx_debug_block_interest & 7u)) != 0);
    g_psx_cross_watch = uint32_t(s_cross.enabled == 0) * PSX_CROSS_WATCH_OFF | hooks * PSX_CROSS_WATCH_HOOKS |
        sites * PSX_CROSS_WATCH_SITES | traces * PSX_CROSS_WATCH_TRACE |
        uint32_t(s_cross.tails == 0) * PSX_CROSS_WATCH_TAILS_OFF |
        uint32_t(s_cross.calls == 0) * PSX_CROSS_WATCH_CALLS_OFF |
        uint32_t(g_psx_mod_instruction_hooks != 0 && !bodies_clear()) * PSX_CROSS_WATCH_INSN_HOOKS;
    return g_psx_cross_watch;
}

void psx_dispatch_set_direct_crossings(int on) {
    s_cross.enabled = on != 0;
    psx_dispatch_watch_refresh();
}
void psx_dispatch_set_bios_hle_hook(PsxHookFn fn) {
    g_psx_bios_hle_hook = fn;
    psx_dispatch_watch_refresh();
}
void psx_dispatch_set_func_override_hook(PsxHookFn fn) {
    g_psx_func_override_hook = fn;
    psx_dispatch_watch_refresh();
}
void psx_dispatch_set_idle_skip(int on) {
    g_idle_skip_enabled = on != 0;
    psx_dispatch_watch_refresh();
}
void psx_dispatch_set_direct_tails(int on) {
    s_cross.tails = on != 0;
    psx_dispatch_watch_refresh();
}
int psx_dispatch_direct_tails(void) { return s_cross.tails; }
void psx_dispatch_set_direct_calls(int on) {
    s_cross.calls = on != 0;
    psx_dispatch_watch_refresh();
}
int psx_dispatch_direct_calls(void) { return s_cross.calls; }
uint64_t psx_dispatch_direct_calls_taken(void) { return g_psx_cross_gate.calls; }
int psx_dispatch_direct_crossings(void) { return s_cross.enabled; }
uint64_t psx_dispatch_direct_passes(void) { return g_psx_cross_gate.passes; }
uint64_t psx_dispatch_direct_tails_taken(void) { return g_psx_cross_gate.tails; }
void psx_dispatch_count_passes(uint64_t n) { g_psx_cross_gate.passes += n; }

}  // extern "C"
