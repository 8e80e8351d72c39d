// run-exe as a replay host: the identity is the program file (and the disc
// and BIOS when given), boundaries are the run's vertical blanks, and a
// recording or playback ends the run at its last frame.
#include "run_exe_replay.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "psx_digest.h"
#include "cpu_state.h"
#include "host/session_replay.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_sio.h"
#include "psx_state.h"
#include "state/replay_identity.h"
#include "state/replay_session.h"
#include "state/savestate_slots.h"

namespace {

RunExeReplay s_cfg;
bool s_active = false;
uint64_t s_boundary = 0;  // frame boundaries seen: 0 is the program's start
bool s_recording = false;

int host_at_power_on() { return s_boundary == 0 && !s_cfg.loaded_state; }

int host_identity(ReplayIdentity* out, char* msg, size_t size) { return replay_identity_current(out, 0, 1, msg, size); }

void host_product(char* out, size_t size) {
    replay_identity_product_text(s_cfg.bios.empty() ? nullptr : s_cfg.bios.c_str(), out, size);
}

int host_cards_capture(uint8_t* images, uint32_t* mask) {
    *mask = 0;
    for (int i = 0; i < 2; ++i)
        if (memcard_is_present(i) && memcard_export_raw(i, images + size_t(i) * REPLAY_CARD_BYTES) == 0)
            *mask |= 1u << i;
    return 1;
}

// The run's card files are the user's: a replay's images are never written
// into them, so only a recording without cards plays on a run without cards.
int host_cards_install(const uint8_t*, uint32_t mask) {
    return mask == 0 && !memcard_is_present(0) && !memcard_is_present(1);
}

int host_input_contract(uint64_t* profile, char* msg, size_t size) {
    if (sio_get_multitap() || sio_get_pads_swapped()) {
        std::snprintf(msg, size, "this controller layout is not supported");
        return 0;
    }
    *profile = 1;
    return 1;
}

ReplayHost s_host;

}  // namespace

bool run_exe_replay_active(void) { return s_active; }

int run_exe_replay_begin(const RunExeReplay& r) {
    s_cfg = r;
    s_boundary = 0;
    s_recording = !r.record.empty();
    // The machine's RAM, clock and digests come from the built-in host.
    s_host = *replay_session_builtin_host();
    s_host.at_power_on = host_at_power_on;
    s_host.identity = host_identity;
    s_host.product = host_product;
    s_host.cards_capture = host_cards_capture;
    s_host.cards_install = host_cards_install;
    s_host.input_contract = host_input_contract;
    // Anchors are save-state requests served between two dispatches.
    s_host.request_anchor = replay_host_request_anchor;
    s_host.take_anchor = replay_host_take_anchor;
    s_host.load_anchor = replay_host_load_anchor;
    s_host.take_load_result = replay_host_take_load_result;
    replay_session_set_host(&s_host);
    const std::string folder = std::filesystem::path(r.record.empty() ? r.play : r.record).parent_path().string();
    savestate_configure(folder.empty() ? "." : folder.c_str(), memory_get_bios_checksum(), r.entry, "runexe", 0);
    const std::string exe_name = std::filesystem::path(r.exe).stem().string();
    replay_identity_set_product(exe_name.c_str(), r.disc.empty() ? r.exe.c_str() : r.disc.c_str(),
                                r.bios.empty() ? "none" : r.bios.c_str());
    replay_session_set_verdict_path(r.verdict.empty() ? nullptr : r.verdict.c_str());
    s_active = true;
    if (s_recording) {
        if (r.record_at < 0 && !replay_session_record_power_on(r.record.c_str())) return 1;
    } else {
        if (!replay_session_play_file(r.play.c_str())) return 1;
    }
    run_exe_replay_boundary();
    return 0;
}

void run_exe_replay_boundary(void) {
    if (!s_active) return;
    uint16_t buttons = sio_get_pad_buttons_slot(0);
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    if (s_recording && s_cfg.record_at >= 0 && s_boundary == uint64_t(s_cfg.record_at) &&
        replay_session_state() == REPLAY_IDLE && !replay_session_record_to(s_cfg.record.c_str())) {
        psx_scheduler_request_stop(PSX_STOP_REQUESTED);
        ++s_boundary;
        return;
    }
    const uint32_t st = replay_session_state();
    if (st == REPLAY_ARMING || st == REPLAY_RECORDING) {
        replay_session_prepare_record_boundary();
        // The last boundary of a recording ends the run where its END checkpoint is.
        if (s_cfg.stop_at_frame && s_boundary >= s_cfg.stop_at_frame) {
            psx_scheduler_request_stop(PSX_STOP_REQUESTED);
        } else {
            replay_session_boundary(buttons, sticks, nullptr, nullptr, nullptr);
        }
    } else if (st == REPLAY_LOADING_ANCHOR || st == REPLAY_PLAYING) {
        uint16_t out = 0xFFFF;
        uint8_t out_sticks[4] = {128, 128, 128, 128};
        // The local pad is idle: the run has no player to take over.
        const uint8_t idle[4] = {128, 128, 128, 128};
        if (replay_session_boundary(0xFFFF, idle, &out, out_sticks, nullptr)) {
            sio_set_pad_state(out);
            sio_set_pad_sticks(0, out_sticks[0], out_sticks[1], out_sticks[2], out_sticks[3]);
        }
        if (replay_session_state() == REPLAY_IDLE) psx_scheduler_request_stop(PSX_STOP_REQUESTED);
    }
    if (savestate_pending()) psx_scheduler_request_stop(PSX_STOP_REQUESTED);
    ++s_boundary;
}

bool run_exe_replay_serve(CPUState& cpu, int stop_reason) {
    if (!s_active || stop_reason != PSX_STOP_REQUESTED || !savestate_pending()) return false;
    savestate_poll(&cpu, cpu.pc);
    return true;
}

int run_exe_replay_end(bool at_boundary) {
    if (!s_active) return 0;
    if (at_boundary) replay_session_checkpoint_at_boundary();
    replay_session_shutdown();
    s_active = false;
    replay_session_set_host(nullptr);
    if (s_recording) {
        std::error_code ec;
        // A folder of that name is no replay saved.
        return std::filesystem::is_regular_file(s_cfg.record, ec) ? 0 : 5;
    }
    switch (replay_session_last_result()) {
    case REPLAY_IN_SYNC: return 0;
    case REPLAY_DIVERGED: return 3;
    default: return 4;
    }
}
