/*
 * Blocks the caller in a polling loop that ends when psx_netplay_poll_admit grants the step or the
 * match is over. A pass reads the clock and pumps the engine, then looks for a reason to end the
 * match, and after that handles a desync, stages the local pad and asks for admission. Timeouts
 * are measured from entry or from the last gain in lead, both held in locals. s_barrier outlives
 * the call and keeps the stall limit and whether the current desync was reported.
 */
#include "netplay/netplay_barrier.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/env_registry.h"
#include "common/log.h"
#include "psx_exit_trace.h"
#include "psx_dispatch.h"
#include "psx_host_clock.h"
#include "psx_netplay.h"
#include "netplay/netplay_glue.h"
#include "netplay/netplay_pad.h"
#include "netplay/netplay_texts.h"
#include "psx_env_number.h"

namespace {

constexpr uint32_t kBootMismatchGraceMs = 3000;
// Bounds both the load barrier and a link that never comes up. It counts from entry to the
// barrier, so progress in between does not extend it.
constexpr uint64_t kLinkStallMs = 90000;
constexpr uint64_t kWaitLineMs = 2000;

struct BarrierStats {
    uint32_t stall_limit_ms = 0;  // 0 until read
    bool desync_told = false;     // once per desync episode
};
// Kept between calls, so a desync that spans several admits is still reported once.
BarrierStats s_barrier;

// Ends the wait softly; true when the caller should return (a return to the lobby is due).
bool soft_exit(const char* reason) {
    // For a match not started from the lobby this call ends the process, so the line below runs
    // only on the lobby path.
    netplay_soft_exit(reason);
    return psx_return_to_lobby_requested() != 0;
}

struct WaitInfo {
    char text[96];
    uint32_t sim = 0;
    int lead = 0;
};

// size must not exceed the 96 bytes of WaitInfo::text. A caller that wants only the lead can pass
// a small one.
WaitInfo wait_info(size_t size) {
    WaitInfo w;
    psx_netplay_admit_wait_info(w.text, size, &w.sim, &w.lead);
    return w;
}

const char* or_unknown(const char* s) { return s && *s ? s : "?"; }

}  // namespace

uint32_t netplay_admit_stall_limit_ms() {
    if (!s_barrier.stall_limit_ms) {
        const char* e = psx_env_get("PSX_NET_ADMIT_STALL_MS");
        // Outside 2 s .. 10 min the default holds.
        const long long v = psx_env_number_text("PSX_NET_ADMIT_STALL_MS", e, 0, 1ll << 40, 0);
        // Zero can mark "not read yet" because neither branch stores it: a setting of 1999 gives
        // 20000, and 2000 is kept.
        s_barrier.stall_limit_ms = v >= 2000 && v <= 600000 ? uint32_t(v) : 20000;
    }
    return s_barrier.stall_limit_ms;
}

void netplay_barrier_reset_for_test() { s_barrier = BarrierStats{}; }

void netplay_barrier_admit(int buttons) {
    if (!psx_netplay_active()) return;
    const uint64_t start = psx_host_mono_ms();
    // Zero means "not yet" for both: progress until the session is first seen running, last_line
    // until a waiting line is printed.
    uint64_t progress = 0, last_line = 0;
    int best_lead = 0;
    bool first = true;
    // The loop is left by break, not return, so that the matching call after it lifts the pause
    // again.
    freeze_heartbeat_set_paused(1);
    for (;;) {
        const uint64_t now = psx_host_mono_ms();
        const bool running = psx_netplay_is_running() != 0;
        const bool loading = psx_netplay_in_load_barrier() != 0;
        if (running) {
            const WaitInfo w = wait_info(8);
            // The stall timer restarts only when the lead beats its best so far. With leads of 2
            // at 1000 ms, 3 at 5000 ms, then 1 and 3 again, progress stays at 5000, and the
            // default limit ends the match at 25000 ms.
            if (!progress) progress = now, best_lead = w.lead;
            else if (w.lead > best_lead) best_lead = w.lead, progress = now;
        }
        psx_netplay_pump();
        if (first) psx_netplay_touch_peer_liveness();
        // While linking or loading the timeout passed is 0, and the 90-second limits below cover
        // those phases.
        const uint32_t timeout =
            running && !loading ? static_cast<uint32_t>(psx_netplay_running_liveness_timeout_ms()) : 0;
        const char* exit_reason = nullptr;
        // The first test that matches wins, so a pass yields at most one reason, and the waiting
        // line is printed only when there is none.
        if (psx_netplay_peer_disconnected(timeout)) {
            exit_reason = "netplay_peer_disconnect";
        } else if (netplay_boot_mismatch_final(static_cast<uint32_t>(psx_netplay_rb_boot_dig0_mismatch_since_ms()),
                                               static_cast<uint32_t>(now), kBootMismatchGraceMs)) {
            PSX_E(MAIN, "netplay boot digest mismatch held %u ms \xE2\x80\x94 returning to lobby\n",
                  kBootMismatchGraceMs);
            exit_reason = "netplay_boot_mismatch";
        } else if (psx_netplay_consume_load_apply_failed()) {
            exit_reason = "netplay_load_failed";
        } else if (loading && now - start >= kLinkStallMs) {
            const WaitInfo w = wait_info(96);
            PSX_D(MAIN, "netplay state barrier timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                  w.sim, or_unknown(w.text), w.lead);
            exit_reason = "netplay_load_stall";
        } else if (!running && !loading && now - start >= kLinkStallMs) {
            const WaitInfo w = wait_info(64);
            PSX_D(MAIN, "netplay link stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n", w.sim,
                  or_unknown(w.text), w.lead);
            exit_reason = "netplay_link_stall";
        } else if (running && !loading && progress && now - progress >= netplay_admit_stall_limit_ms()) {
            const WaitInfo w = wait_info(64);
            PSX_D(MAIN, "netplay admit stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n", w.sim,
                  or_unknown(w.text), w.lead);
            exit_reason = "netplay_admit_stall";
        } else if (now - (last_line ? last_line : start) >= kWaitLineMs) {
            last_line = now;
            const WaitInfo w = wait_info(96);
            // The time shown is the one being counted: since the last gain in lead when running,
            // since entry when still linking.
            const uint64_t since = running && progress ? now - progress : now - start;
            PSX_D(MAIN, "netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", w.sim, or_unknown(w.text), w.lead,
                  static_cast<unsigned long long>(since), running ? "" : ", linking");
            if (!running) {
                char link[320];
                psx_netplay_link_diag(link, sizeof link);
                PSX_I(MAIN, "netplay link not up: %s\n", link);
            }
        }
        first = false;
        // If the soft exit did not lead to a lobby request, the loop carries on and tests again on
        // the next pass.
        if (exit_reason && soft_exit(exit_reason)) break;
        psx_lobby_pump();
        uint32_t tick = 0, local = 0, remote = 0;
        if (psx_netplay_input_desync(&tick, &local, &remote)) {
            if (!s_barrier.desync_told) {
                s_barrier.desync_told = true;
                PSX_I(MAIN, "netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n", tick, local,
                      remote);
                std::fflush(stdout);
            }
            // The continue skips staging and polling, so no step is admitted while inputs
            // disagree. The end-of-match tests above still run on each pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            continue;
        }
        // Rearms the message for the next desync.
        s_barrier.desync_told = false;
        if (psx_netplay_needs_local_sample() ||
            (psx_netplay_rb_tip_holding() && !psx_start_bisect_no_tiphold_capture())) {
            // The caller's word when it gave one; otherwise every button released.
            PsxNetPad pad{static_cast<uint16_t>(buttons >= 0 ? buttons : 0xFFFF), 0x80, 0x80, 0x80, 0x80, 1, 1};
            psx_netplay_normalize_pad(&pad);
            psx_netplay_stage_local(&pad);
        }
        if (psx_netplay_poll_admit()) break;
        // The heartbeat is unpaused just for the flush and paused again before the loop goes on
        // waiting.
        freeze_heartbeat_set_paused(0);
        psx_netplay_rb_flush_resume();
        freeze_heartbeat_set_paused(1);
        if (psx_return_to_lobby_requested()) break;
        // Waits briefly between polls instead of spinning.
        psx_netplay_wait_recv(1);
    }
    freeze_heartbeat_set_paused(0);
}
