// Run control: the vertical-blank pause gate, frame stepping and the
// one-shot address break of the dirty-RAM dispatcher.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"
#include "platform/plat_time.h"
#include "psx_env_flag.h"

namespace {

// -1 means the environment flag has not been read yet. pause_enabled replaces it with the flag's
// value on first use, so changing the variable later in the run has no effect.
int32_t s_pause_enabled = -1;
int32_t s_paused = 0;
// Matters while s_paused is set: a positive value is the number of frames still to let through, 0
// holds the machine at the gate, and a negative value passes without counting.
int32_t s_step_count = 0;

// Holds the armed range, lo included and hi excluded, and the registers captured at the last hit.
struct DirtyBreak {
    int32_t active = 0;
    uint32_t lo = 0, hi = 0;
    uint64_t hits = 0;
    uint32_t target = 0, ra = 0, a0 = 0, a1 = 0, a2 = 0, a3 = 0, sp = 0, frame = 0;
} s_dirty_break;

bool pause_enabled() {
    if (s_pause_enabled < 0) {
        s_pause_enabled = psx_env_flag("PSX_X_DEBUG_PAUSE");
        PSX_I(NONE, "[debug] pause/step commands %s (PSX_X_DEBUG_PAUSE)\n", s_pause_enabled ? "ON" : "OFF");
    }
    return s_pause_enabled == 1;
}

}  // namespace

int32_t debug_run_paused() { return s_paused; }
int32_t debug_run_step_count() { return s_step_count; }

extern "C" {

void debug_server_pause_gate_vblank(void) {
    // Called for its side effect: the first vertical blank reads the flag and logs its state even
    // if no pause command arrives.
    pause_enabled();
    if (!s_paused) return;
    // With the machine running, a step of 3 lets three gate calls through, 3 to 2, 2 to 1 and 1 to
    // 0, and the fourth call holds.
    if (s_step_count > 0) {
        s_step_count--;
        return;
    }
    if (s_step_count < 0) return;
    // Held: only debug requests are served, and a held machine is no freeze.
    freeze_heartbeat_set_paused(1);
    // The handlers run inside debug_server_poll and change the two variables tested here, so
    // polling is what lets a continue or step end the hold. The sleep of 1 ms per round keeps the
    // wait from spinning.
    while (s_paused && s_step_count == 0) {
        debug_server_poll();
        plat_time_sleep_until_ns(plat_time_mono_ns() + 1000000u);
    }
    freeze_heartbeat_set_paused(0);
    // The frame being released counts as the first step. A step of 3 received while held leaves 2
    // here, so two more gate calls pass before the next hold.
    if (s_step_count > 0) s_step_count--;
}

int debug_server_dirty_break_maybe_pause(uint32_t addr, const CPUState* cpu) {
    DirtyBreak& b = s_dirty_break;
    if (!b.active || addr < b.lo || addr >= b.hi) return 0;
    // Disarmed on the first match, so later dispatches inside the range do not overwrite the
    // captured values until the range is armed again.
    b.active = 0;
    b.hits++;
    b.target = addr;
    // The indices follow the MIPS calling convention: 31 is ra, 4 to 7 are a0 to a3, 29 is sp.
    // Without a CPU state the registers read 0, but the hit and its target are still recorded.
    b.ra = cpu ? cpu->gpr[31] : 0;
    b.a0 = cpu ? cpu->gpr[4] : 0;
    b.a1 = cpu ? cpu->gpr[5] : 0;
    b.a2 = cpu ? cpu->gpr[6] : 0;
    b.a3 = cpu ? cpu->gpr[7] : 0;
    b.sp = cpu ? cpu->gpr[29] : 0;
    b.frame = uint32_t(s_frame_count);
    return 1;
}

int32_t debug_server_check_watchpoints(void) { return s_fmv_quiet ? 1 : 0; }

}  // extern "C"

void handle_pause(uint32_t id, const char*) {
    if (!pause_enabled()) {
        dbg_error(id,
                  "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
                  "synthesizing a snapshot");
        return;
    }
    // Sets state and returns; the hold itself begins at the next gate call. Clearing the step
    // count drops frames left over from an earlier step, which would otherwise delay it.
    s_paused = 1;
    s_step_count = 0;
    dbg_send_line(dbg_reply(id).member("paused", true).member("frame", s_frame_count).end_object().text());
}

void handle_continue(uint32_t id, const char*) {
    if (!pause_enabled()) {
        dbg_error(id, "continue is removed (pause is removed; nothing to resume)");
        return;
    }
    s_paused = 0;
    s_step_count = 0;
    dbg_ok(id);
}

void handle_step(uint32_t id, const char* line) {
    if (!pause_enabled()) {
        dbg_error(id,
                  "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
                  "synchronously");
        return;
    }
    int32_t frames;
    if (!dbg_int_in(line, "frames", 1, 1, 100000, &frames)) return;
    // Setting the pause as well lets a step work from a running machine: it runs the given frames
    // and then holds. The "frame" in the reply is the count at the time of the request, before any
    // of them ran.
    s_step_count = frames;
    s_paused = 1;
    dbg_send_line(dbg_reply(id).member("frames", frames).member("frame", s_frame_count).end_object().text());
}

void handle_run_to_frame(uint32_t id, const char*) {
    dbg_error(id,
              "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

void handle_dirty_break_range(uint32_t id, const char* line) {
    uint32_t lo, hi;
    if (!dbg_hex_arg(line, "lo", &lo)) return dbg_error(id, "missing lo");
    if (!dbg_hex_arg(line, "hi", &hi)) return dbg_error(id, "missing hi");
    // An empty or reversed range could match no address, so it is refused before the current break
    // is touched.
    if (lo >= hi) return dbg_error(id, "invalid range");
    // The fresh DirtyBreak wipes the previous capture, so the hit total is saved first and put
    // back; it counts across re-arming.
    const uint64_t hits = s_dirty_break.hits;
    s_dirty_break = DirtyBreak{};
    s_dirty_break.hits = hits;
    s_dirty_break.lo = lo;
    s_dirty_break.hi = hi;
    s_dirty_break.active = 1;
    JsonWriter w = dbg_reply(id);
    w.member("active", true).key("lo").hex(lo).key("hi").hex(hi);
    dbg_send_line(w.end_object().text());
}

void handle_dirty_break_clear(uint32_t id, const char*) {
    // Just disarms: the range, the hit total and the last capture stay readable through
    // handle_dirty_break_state.
    s_dirty_break.active = 0;
    dbg_ok(id);
}

void handle_dirty_break_state(uint32_t id, const char*) {
    const DirtyBreak& b = s_dirty_break;
    JsonWriter w = dbg_reply(id);
    w.member("active", b.active != 0).key("lo").hex(b.lo).key("hi").hex(b.hi).member("hits", b.hits);
    const char* names[] = {"target", "ra", "a0", "a1", "a2", "a3", "sp"};
    const uint32_t words[] = {b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.sp};
    for (int i = 0; i < 7; i++) w.key(names[i]).hex(words[i]);
    // A constant: a hit records registers and returns 1 to its caller but does not set s_paused.
    w.member("frame", b.frame).member("paused", false);
    dbg_send_line(w.end_object().text());
}
