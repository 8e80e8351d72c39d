// Display-rate presentation: on a panel faster than the guest, the render
// thread shows in-between pictures of the presentation GPU between two real
// frames, one panel period apart, handed to the present thread. The host
// frame gives the window of the guest frame; a present arms a sample from
// it; the render ring's tick draws the pictures while the render thread
// idles. Nothing runs unless a module registers the prepare hook.
#pragma once
#include <cstdint>

#include "present/scene/presentation.h"

namespace glp {

// The display-rate window of a guest frame as it rides with a recorded
// present: its start, its end (next frame), the panel period (ns) and the
// display-rate epoch it was taken in.
struct DisplayTiming {
    uint64_t frame_ns = 0, next_ns = 0, period_ns = 0, epoch = 0;
};
static_assert(sizeof(DisplayTiming) == 32, "the timing block is 32 bytes");

struct DisplaySample {
    DisplayTiming timing;  // next_ns non-zero while armed
    PresentationSlot slot{};
    uint64_t output = 0;  // the prepared picture, 0 none
    int32_t counter = 0;
    int32_t src[5] = {};  // x, y, width, height, linear
    int32_t force_4_3 = 0, win_w = 0, win_h = 0;
};

// What the arm and the tick ask of the rest of the system; the tests put
// their own in place.
struct DisplayEnv {
    uint64_t (*now)(void);
    int (*present_thread)(void);
    int (*on_render_thread)(void);
    int (*ui_capture)(void);
    int (*pending_records)(void);
    int (*room)(void);
    uint64_t (*epoch)(void);
    // The registered prepare hook with its user (0: none), and the
    // presentation GPU's scale against the renderer's output scale.
    PgpuDisplayPrepareFn (*prepare_hook)(void** user);
    int (*output_ready)(uint64_t output);
    void (*window)(int* w, int* h);
    int (*pgpu_scale)(void);
    int (*out_scale)(void);
    // Draws the sample's picture into the window, and swaps.
    void (*draw)(const DisplaySample& s, int w, int h);
    void (*swap)(void);
    void (*tick_at)(uint64_t ns);
};

// The system's own, and the one in force (null restores the system's).
const DisplayEnv& display_env_system(void);
void display_env_set(const DisplayEnv* env);

// The recorder's side: the window the host frame set, taken (and cleared)
// for the present being recorded. The replay's side: the window of the
// present being replayed (null: none).
void display_timing_take(DisplayTiming* out);
void display_replay_timing(const DisplayTiming* t);
// A real frame cancels the in-between pictures still pending.
void display_cancel(void);

const DisplaySample& display_sample(void);
uint64_t display_prepare_ns(void);
uint64_t display_rate_armed(void);
uint64_t display_rate_submitted(void);

// The ring's tick: the next deadline, 0 for none.
uint64_t presentation_display_tick(void* user, uint64_t now_ns);

// The host frame's part, before the VRAM present of a guest frame: with
// the render and present threads on and PSX_GEOMETRY_DISPLAY_RATE=1, the
// window of this guest frame from the pacer's deadline and the panel rate.
void display_rate_timing_feed(uint64_t deadline_ticks, double period_ms, double panel_hz, bool native_4_3);

}  // namespace glp

extern "C" {
// After a present shown from the presentation GPU, on the render thread:
// arms the sample for the in-between pictures of this frame. src is the
// source position in the presentation GPU's surface.
void presentation_display_arm(int w, int h, int linear, int force_4_3, const int* src);
}
