// Function trace: the dispatch observer at the top of every trampoline pass
// and the game-start marking. It only records; nothing it writes is read by
// the trampoline. The trampoline calls it only while something watches the
// passes (fntrace_wanted): the rings, an armed trace, the cycle watch, the
// game's code not reached yet.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/env_registry.h"
#include "cpu_state.h"
#include "psx_ram.h"
#include "psx_clock.h"
#include "psx_core_observer.h"
#include "psx_devices.h"
#include "psx_dispatch.h"
#include "psx_fntrace_pass.h"
#include "psx_memory.h"
#include "psx_state_links.h"

namespace {

constexpr uint32_t MAX_ARMED = 32;
constexpr uint32_t REG_A0 = 4, REG_S3 = 19, REG_SP = 29, REG_RA = 31;

struct FnTraceState {
    uint32_t armed[MAX_ARMED] = {};
    uint32_t armed_count = 0;
    int record_all = 0;
    int env_all = -1;
    uint32_t game_lo = 0, game_hi = 0;
    int game_started = 0;
    int entry_hook_called = 0;
    uint64_t last_flattened = 0;
    std::unique_ptr<PsxFnTraceRecord[]> ring;
};
FnTraceState s_ft;
PsxDispatchXlateFn s_xlate_hook = nullptr;

bool record_target(uint32_t pc) {
    if (s_ft.record_all || s_ft.env_all > 0) return true;
    for (uint32_t i = 0; i < s_ft.armed_count; i++)
        if (s_ft.armed[i] == pc) return true;
    return false;
}

}  // namespace

extern "C" {

PsxFnTraceRecord* g_fntrace_ring = nullptr;
uint64_t g_fntrace_seq = 0;
PsxFnTraceHook g_fntrace_game_entry_hook = nullptr;
PsxFnTraceHook g_fntrace_game_load_hook = nullptr;
PsxFnTraceHook g_fntrace_game_phase_hook = nullptr;
uint32_t g_insn_freeze_addr = 0, g_insn_freeze_nth = 0, g_insn_freeze_count = 0, g_insn_log_frozen = 0;
uint32_t g_psx_debug_block_interest = 0;
PsxDispTail g_disp_tail[128];
uint64_t g_disp_tail_seq = 0;
PsxSpDomRecord g_spdom_ring[512];
uint64_t g_spdom_seq = 0;
uint32_t g_fntrace_watch = 0;
PsxDispatchWatchFn g_fntrace_dispatch_watch = nullptr;
uint32_t g_fntrace_game_lo = 0, g_fntrace_game_len = 0;
uint32_t g_fntrace_last_sp = 0;

}  // extern "C"

namespace {

// The armed-trace bit follows what is armed; the environment is read once.
void update_trace_bit() {
    if (s_ft.env_all < 0) s_ft.env_all = psx_env_get("PSX_FNTRACE_ALL") ? 1 : 0;
    const bool on = s_ft.armed_count || s_ft.record_all || s_ft.env_all > 0;
    g_fntrace_watch = (g_fntrace_watch & ~PSX_FNTRACE_WATCH_TRACE) | (on ? PSX_FNTRACE_WATCH_TRACE : 0u);
    psx_dispatch_watch_refresh();
}

// The game's range is watched until its code is first reached.
void update_game_watch() {
    const bool watch = !s_ft.game_started && s_ft.game_hi > s_ft.game_lo;
    g_fntrace_game_lo = s_ft.game_lo;
    g_fntrace_game_len = watch ? s_ft.game_hi - s_ft.game_lo : 0;
}

struct WatchFromEnv {
    WatchFromEnv() {
        update_trace_bit();
        if (psx_env_on("PSX_DISPATCH_RINGS")) g_fntrace_watch |= PSX_FNTRACE_WATCH_RINGS;
    }
} s_watch_from_env;

}  // namespace

extern "C" {

// The stack moved to another domain (another thread's stack, the exception stack).
void fntrace_sp_domain(uint32_t pc, uint32_t sp, uint32_t ra, uint32_t prev_sp, uint64_t now) {
    uint32_t tcb = 0, p = 0;
    if (psx_peek_word(0x108, &p) && p) psx_peek_word(p, &tcb);
    g_spdom_ring[g_spdom_seq & 511] = PsxSpDomRecord{g_spdom_seq, now, prev_sp, sp, pc, ra, tcb, 0};
    g_spdom_seq++;
}

// A direct road's pass while only the rings watch, for a road that may have
// no CPU at hand: the published CPU's registers, or none.
void fntrace_ring_pass(const CPUState* cpu, uint32_t pc) {
    if (!cpu) cpu = debug_cpu_ptr;
    if (cpu) {
        fntrace_ring_note(cpu, pc);
        return;
    }
    const uint64_t now = psx_cycle_count;
    fntrace_tail_note(pc, 0, 0, now);
    if (fntrace_sp_moved(g_fntrace_last_sp, 0)) [[unlikely]]
        fntrace_sp_domain(pc, 0, 0, g_fntrace_last_sp, now);
    g_fntrace_last_sp = 0;
}

// What a pass records only when something asks for it: the cycle watch, a
// stack-domain change, an armed trace, a low target that freezes the log and
// the game's first entry.
static void record_rare(CPUState* cpu, uint32_t pc, uint32_t sp, uint32_t ra, uint64_t now) {
    if (g_psx_debug_block_interest & 1u) g_psx_core_observer.cyc_watch_dispatch(pc);
    if (g_psx_debug_block_interest & 6u) g_psx_core_observer.dispatch_watch(cpu, pc);
    if ((g_fntrace_watch & PSX_FNTRACE_WATCH_RINGS) && fntrace_sp_moved(g_fntrace_last_sp, sp))
        fntrace_sp_domain(pc, sp, ra, g_fntrace_last_sp, now);
    g_fntrace_last_sp = sp;
    const bool frozen = g_insn_log_frozen != 0;
    if (!frozen && (s_ft.armed_count || s_ft.record_all || s_ft.env_all != 0) && record_target(pc)) {
        if (!g_fntrace_ring) {
            s_ft.ring.reset(new (std::nothrow) PsxFnTraceRecord[PSX_FNTRACE_RING]);
            g_fntrace_ring = s_ft.ring.get();
        }
        if (g_fntrace_ring) {
            const uint32_t* r = cpu->gpr;
            g_fntrace_ring[g_fntrace_seq % PSX_FNTRACE_RING] =
                PsxFnTraceRecord{0, pc, ra, r[REG_A0], r[REG_A0 + 1], r[REG_A0 + 2], r[REG_A0 + 3], r[REG_S3], sp};
            g_fntrace_seq++;
        }
    }
    if ((pc & 0x1FFFFFFFu) < FNTRACE_LOW_TARGET_FREEZE) g_insn_log_frozen = 1;
    s_ft.last_flattened = g_psx_bail_flattened;
    fntrace_maybe_mark_game_started(pc);
}

void fntrace_record(CPUState* cpu, uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if ((g_fntrace_watch & PSX_FNTRACE_WATCH_ENTRY) && g_fntrace_dispatch_watch) [[unlikely]]
        g_fntrace_dispatch_watch(pc);
    const uint32_t sp = cpu->gpr[REG_SP], ra = cpu->gpr[REG_RA];
    const uint64_t now = psx_cycle_count;
    const bool rings = (g_fntrace_watch & PSX_FNTRACE_WATCH_RINGS) != 0;
    if (rings) fntrace_tail_note(pc, sp, ra, now);
    if (g_fntrace_watch & PSX_FNTRACE_WATCH_XLATE) __atomic_load_n(&s_xlate_hook, __ATOMIC_ACQUIRE)(cpu, pc);
    const bool rare = (g_psx_debug_block_interest & 7u) || (rings && fntrace_sp_moved(g_fntrace_last_sp, sp)) ||
        (g_insn_log_frozen == 0 && (s_ft.armed_count || s_ft.record_all || s_ft.env_all != 0)) ||
        phys < FNTRACE_LOW_TARGET_FREEZE || (!s_ft.game_started && phys >= s_ft.game_lo && phys < s_ft.game_hi);
    if (rare) [[unlikely]] {
        record_rare(cpu, pc, sp, ra, now);
        return;
    }
    g_fntrace_last_sp = sp;
    s_ft.last_flattened = g_psx_bail_flattened;
}

void fntrace_set_game_range(uint32_t start, uint32_t end) {
    s_ft.game_lo = start & 0x1FFFFFFFu;
    s_ft.game_hi = end & 0x1FFFFFFFu;
    update_game_watch();
}

void fntrace_set_xlate(PsxDispatchXlateFn hook) {
    // Another thread may call this: the crossings see an arm at once, and a
    // disarm at the next trampoline pass (a slow pass too many is still exact).
    // The hook is kept after a disarm, so a pass that saw the bit still has it.
    if (hook) {
        __atomic_store_n(&s_xlate_hook, hook, __ATOMIC_RELEASE);
        __atomic_fetch_or(&g_fntrace_watch, PSX_FNTRACE_WATCH_XLATE, __ATOMIC_RELAXED);
        __atomic_fetch_or(&g_psx_cross_watch, PSX_CROSS_WATCH_TRACE, __ATOMIC_RELAXED);
    } else {
        __atomic_fetch_and(&g_fntrace_watch, ~PSX_FNTRACE_WATCH_XLATE, __ATOMIC_RELAXED);
    }
}

void fntrace_set_rings(int on) {
    // Armed afresh, the rings compare no stack with one from before they recorded.
    if (on && !(g_fntrace_watch & PSX_FNTRACE_WATCH_RINGS)) g_fntrace_last_sp = 0;
    g_fntrace_watch = (g_fntrace_watch & ~PSX_FNTRACE_WATCH_RINGS) | (on ? PSX_FNTRACE_WATCH_RINGS : 0u);
    psx_dispatch_watch_refresh();
}

int fntrace_is_game_started(void) { return s_ft.game_started; }

void fntrace_mark_game_started(void) {
    if (s_ft.game_started) return;
    s_ft.game_started = 1;
    update_game_watch();
    if (g_fntrace_game_phase_hook) g_fntrace_game_phase_hook();
    // A state armed for the game's start is taken now, once.
    if (debug_cpu_ptr) g_psx_state_links.boot_capture(debug_cpu_ptr);
}

void fntrace_maybe_mark_game_started(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (s_ft.game_started || s_ft.game_hi <= s_ft.game_lo || phys < s_ft.game_lo || phys >= s_ft.game_hi) return;
    if (!s_ft.entry_hook_called) {
        s_ft.entry_hook_called = 1;
        if (g_fntrace_game_load_hook) g_fntrace_game_load_hook();
        if (g_fntrace_game_entry_hook) g_fntrace_game_entry_hook();
    }
    fntrace_mark_game_started();
}

void fntrace_restore_game_started(uint32_t flag, uint32_t length, int run_hooks) {
    (void)length;
    const int was = s_ft.game_started;
    s_ft.game_started = flag ? 1 : 0;
    update_game_watch();
    if (s_ft.game_started && !was && run_hooks && g_fntrace_game_phase_hook) g_fntrace_game_phase_hook();
}

void fntrace_arm(uint32_t target) {
    if (target == 0xFFFFFFFFu) {
        s_ft.record_all = 1;
    } else if (target == 0) {
        fntrace_arm_clear();
    } else {
        for (uint32_t i = 0; i < s_ft.armed_count; i++)
            if (s_ft.armed[i] == target) return;
        if (s_ft.armed_count < MAX_ARMED) s_ft.armed[s_ft.armed_count++] = target;
    }
    update_trace_bit();
}

void fntrace_arm_clear(void) {
    std::memset(s_ft.armed, 0, sizeof s_ft.armed);
    s_ft.armed_count = 0;
    s_ft.record_all = 0;
    update_trace_bit();
}

uint32_t fntrace_arm_count(void) { return s_ft.armed_count; }
uint32_t fntrace_arm_get(uint32_t index) { return index < s_ft.armed_count ? s_ft.armed[index] : 0; }

void fntrace_arm_from_env(const char* name) {
    const char* e = psx_env_get(name ? name : "PSX_FNTRACE_ARM");
    if (!e) return;
    const char* p = e;
    while (*p) {
        while (*p && std::strchr(" \t\r\n,;", *p)) p++;
        if (!*p) break;
        const char* start = p;
        while (*p && !std::strchr(" \t\r\n,;", *p)) p++;
        const size_t n = size_t(p - start);
        if (n == 3 && std::tolower(start[0]) == 'a' && std::tolower(start[1]) == 'l' && std::tolower(start[2]) == 'l') {
            fntrace_arm(0xFFFFFFFFu);
            continue;
        }
        char tok[24];
        if (n >= sizeof tok) continue;
        std::memcpy(tok, start, n);
        tok[n] = 0;
        char* end = nullptr;
        const long long v = std::strtoll(tok, &end, 0);
        if (!end || *end) continue;
        fntrace_arm(v == -1 ? 0xFFFFFFFFu : uint32_t(v));
    }
}

void fntrace_clear(void) { g_fntrace_seq = 0; }

}  // extern "C"
