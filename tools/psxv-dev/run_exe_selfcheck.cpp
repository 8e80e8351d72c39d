/*
 * Connects run-exe's loop to the determinism self-check. Once begin has installed the host and
 * found the check enabled, each vertical blank hands it the frame's pad, and a requested scheduler
 * stop leads to serve, which polls it at cpu.pc. While inactive, the later calls do nothing or
 * return false.
 */
#include "run_exe_selfcheck.h"

#include "cpu_state.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_sio.h"
#include "present/opengl/gl_present.h"
#include "state/selfcheck.h"

namespace {

bool s_active = false;

void request_poll() { psx_scheduler_request_stop(PSX_STOP_REQUESTED); }

const SelfcheckHost kHost = {
    nullptr,  // loads return: the run's loop goes on from the loaded pc
    request_poll, nullptr, nullptr, nullptr, nullptr, gl_renderer_invalidate_present,
};

}  // namespace

bool run_exe_selfcheck_begin(CPUState& cpu, uint32_t entry) {
    psx_selfcheck_set_host(&kHost);
    psx_selfcheck_init(&cpu, memory_get_bios_checksum(), entry);
    s_active = psx_selfcheck_enabled() != 0;
    if (s_active) fntrace_mark_game_started();
    return s_active;
}

bool run_exe_selfcheck_active(void) { return s_active; }

bool run_exe_selfcheck_holds_input(void) { return s_active && psx_selfcheck_replay_input(); }

void run_exe_selfcheck_vblank(void) {
    if (!s_active) return;
    if (!psx_selfcheck_replay_input()) {
        uint16_t word = sio_get_pad_buttons_slot(0);
        // An override goes back to the pad before the word is noted, so the check is given the
        // same buttons the pad now holds.
        if (psx_selfcheck_mash_override(&word)) sio_set_pad_state(word);
        uint8_t sticks[4];
        sio_get_pad_sticks(0, sticks);
        psx_selfcheck_note_pad(0, word, sticks[0], sticks[1], sticks[2], sticks[3], 0);
    }
    psx_selfcheck_finish_frame(0);
    psx_selfcheck_flush_load();
}

bool run_exe_selfcheck_serve(CPUState& cpu, int stop_reason) {
    if (!s_active || stop_reason != PSX_STOP_REQUESTED || !psx_selfcheck_wants_poll()) return false;
    psx_selfcheck_poll(&cpu, cpu.pc);
    return true;
}
