// The host frame: everything the host does once per guest vertical blank,
// in one fixed order, on the emulation thread.
#pragma once
#include <cstdint>

#include "debug/debug_host_face.h"  // PsxHostFrameRate

union SDL_Event;

extern "C" {

// The host frame number (owned by the debug server), incremented once per host frame.
extern uint64_t s_frame_count;
// Counter ticks the host frame has waited on its pacer, for the frame report.
extern uint64_t g_frame_report_wait_ticks;

struct HostFrameResult {
    uint8_t netplay_active;
    uint32_t presentation_skipped;
    int32_t p1_override;  // -1: none
};

// Whether swaps can follow the guest's field rate: OpenGL active, vsync on,
// and a panel at least 98 % of the guest's rate (PAL or NTSC).
int host_frame_swaps_synchronised(int gl_active, int swap_interval, double refresh_hz, int pal);

// The vertical-blank callback start-up registers with gpu_set_vblank_callback.
void sdl_vblank_present(void);
HostFrameResult sdl_vblank_present_body(void);

// The frame's audio pump, replaceable: the session installs one that feeds
// the SPU's output to the device and the capture WAV.
struct PsxHostSeams {
    // Hands this frame's audio to the host device; sink: discard it (fast forward).
    void (*audio_pump)(int sink);
};
PsxHostSeams* psx_host_seams(void);

// The frame rate as the run report gives it (its record is the diagnostics').
void psx_host_frame_rate(PsxHostFrameRate* out);

// Fast forward held (Tab) or toggled.
int psx_fast_forward_active(void);
void host_frame_session_reset(void);
// A restored machine: present once more even on a blank display, and re-time
// the pacer and the late clock from now.
void host_frame_after_state_load(void);
// The capture waits for a staged state load: it begins once the load is in,
// and a failed load ends the run with status 2.
void host_frame_capture_after_load(void);

// Host pause loop: holds the guest while the pause stack is not empty.
void host_pause_loop(void);
// Leaving a pause: the pacer and the late clock restart, the picture is shown again.
void host_frame_after_pause(void);
// Drains host events; false when the frame must not present: the session's end was asked for.
bool drain_host_events(void);

}  // extern "C"

// The session's exit road used by the frame: teardown in order, then exit(status).
using PsxSessionExitFn = void (*)(int status);
void host_frame_set_exit(PsxSessionExitFn fn);
// Ends the process through that road.
[[noreturn]] void host_frame_end_process(int status);
// The session's end asked for from inside a frame: the session stops the guest
// and ends through its teardown once the guest is back in its frame loop.
using PsxSessionEndRequestFn = void (*)(int status);
void host_frame_set_end_request(PsxSessionEndRequestFn fn);
// Asks for that end; the caller returns at once, drawing and waiting no more.
// Without a session that takes requests the process ends as host_frame_end_process.
void host_frame_request_end(int status);
