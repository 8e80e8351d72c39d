/*
 * Turns the outcome of saves, loads and refusals into a short note, and brings input, audio and
 * presentation in step with a restored machine. Each note passes through one helper to the log,
 * the on-screen display and, when there is a window, its title. The note's text, duration and
 * title state live in one shared record, and a per-frame tick puts the plain title back when the
 * time is up.
 */
#include "host/frame/savestate_notes.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/input/local_mouse.h"
#include "host/input/pad_sampler.h"
#include "host/menu/osd.h"
#include "host/session_replay.h"
#include "present/frame/session_services.h"
#include "host/frame/host_frame.h"
#include "present/frame/present.h"
#include "present/frame/post_load_probe.h"
#include "psx_audio.h"
#include "psx_gpu.h"
#include "psx_env_flag.h"
#include "state/savestate_menu.h"
#include "common/log.h"

namespace {

struct Notes {
    char text[256] = {};
    uint32_t duration = 0;
    int probe_enabled = -1;  // PSX_POST_LOAD_PROBE, read on the first load
    // The window title carries the note while it lasts.
    std::string base_title;
    uint32_t title_until = 0;
    bool title_on = false;
};
Notes s_notes;

void show(const char* text, uint32_t ms) {
    std::snprintf(s_notes.text, sizeof s_notes.text, "%s", text ? text : "");
    s_notes.duration = ms;
    // On the picture, in the log and in the window title.
    PSX_I(MAIN, "%s\n", s_notes.text);
    host_osd_push(s_notes.text, int(ms));
    if (!sdl_window) return;
    // Taken only while no note is up. A second note inside the first one's time would otherwise
    // save the title with the first note in it as the base, and the tick would restore that.
    if (!s_notes.title_on) s_notes.base_title = SDL_GetWindowTitle(sdl_window);
    SDL_SetWindowTitle(sdl_window, (s_notes.base_title + " - " + s_notes.text).c_str());
    s_notes.title_on = true;
    s_notes.title_until = SDL_GetTicks() + ms;
}

}  // namespace

extern "C" {

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    char text[64];
    psx_savestate_note_text(is_load, slot, ok, text, sizeof text);
    show(text, 2000);
    if (!is_load && ok) psx_savestate_menu_note_slots_changed();
    if (is_load && ok) {
        psx_local_mouse_reset();
        savestate_input_guard_arm();
    }
}

void psx_frontend_on_savestate_refused(int, int, const char* text) { show(text, 3000); }

void psx_frontend_on_savestate_loaded(void) {
    session_replay_note_state_loaded();
    psx_local_mouse_reset();
    host_frame_after_state_load();
    present_session_reset();
    gpu_depth24_on_savestate_loaded();
    psx_audio_request_flush();  // the restored SPU's output starts afresh
    if (s_notes.probe_enabled < 0) { s_notes.probe_enabled = psx_env_flag("PSX_POST_LOAD_PROBE"); }
    if (s_notes.probe_enabled) {
        post_load_probe_arm();
        PSX_I(NONE, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
    }
}

void psx_frontend_notes_tick(void) {
    // SDL_TICKS_PASSED compares by signed difference, so the deadline still works when the
    // millisecond counter wraps past zero.
    if (!s_notes.title_on || !SDL_TICKS_PASSED(SDL_GetTicks(), s_notes.title_until)) return;
    s_notes.title_on = false;
    if (sdl_window) SDL_SetWindowTitle(sdl_window, s_notes.base_title.c_str());
}

// The pointer is to the shared buffer, so the next note overwrites it. The text outlasts the
// title's note; before any note it is empty, with duration 0.
const char* psx_frontend_last_note(uint32_t* duration_ms) {
    if (duration_ms) *duration_ms = s_notes.duration;
    return s_notes.text;
}

}  // extern "C"
