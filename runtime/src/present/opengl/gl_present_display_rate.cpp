// Display-rate presentation: the sample a present arms, the render ring's
// tick that prepares and shows the in-between pictures, and the host
// frame's window of the guest frame they fall in.
#include "present/opengl/gl_present_display_rate.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "common/env_registry.h"
#include "gl/gl_renderer.h"
#include "gpu/present_thread.h"
#include "gpu/render_ring.h"
#include "present/frame/session_services.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_internal.h"

namespace glp {

namespace {

// Real frames go first: the tick looks again this much later.
constexpr uint64_t kRetryNs = 250000, kMinBudgetNs = 2000000;

struct DisplayRate {
    DisplaySample sample;
    // Set through display_replay_timing and copied into the sample by presentation_display_arm.
    // All zero when null was passed.
    DisplayTiming replay;  // of the present being replayed
    // Running estimate of what one prepare costs. The tick uses it to judge whether a slot is
    // still worth starting.
    uint64_t prepare_ns = 0;
    std::atomic<uint64_t> armed{0}, submitted{0};
    const DisplayEnv* env = nullptr;
};
DisplayRate s_dr;

const DisplayEnv& env(void) { return s_dr.env ? *s_dr.env : display_env_system(); }

// Returns 0, the tick's "no next deadline", so a caller can disarm and leave in one statement. A
// zero next_ns is what armed() tests.
uint64_t cancel(void) {
    s_dr.sample.timing.next_ns = 0;
    s_dr.sample.output = 0;
    return 0;
}

bool armed(void) { return s_dr.sample.timing.next_ns != 0; }

void draw_sample(const DisplaySample& s, int w, int h) {
    uint32_t tex = 0;
    const int scale = presentation_gpu_display_surface(&tex);
    const Rect v = fit(w, h, s.force_4_3 != 0);
    window_begin(w, h, v);
    const float sx = float(s.src[0]), sy = float(s.src[1]), sw = float(s.src[2]), sh = float(s.src[3]);
    present_bezel(w, h, v.x, v.y, v.w, v.h);
    present_target_quad(tex, 1024.0f, 512.0f, sx, sy, sw, sh, s.src[4], v.x, v.y, v.w, v.h, 1, 1, float(scale));
    // Side fill needs bars of at least 2 pixels in total, a forced 4:3 picture and no bezel;
    // otherwise mode 0 is passed.
    const int mode = w - v.w >= 2 && s.force_4_3 && !p.bezel ? p.side_fill.load() : 0;
    present_side_fill_quad(mode, tex, 1024.0f, 512.0f, sx, sy, sw, sh, w, v.x, v.y, v.w, v.h, float(scale));
    psx_host_hud_draw(w, h);
    psx_host_overlay_draw(w, h);
    restore_renderer_state();
}

uint64_t sys_now(void) { return rt_now_ns(); }
int sys_present_thread(void) { return gl_renderer_present_thread_active(); }
uint64_t sys_epoch(void) { return gl_renderer_display_rate_epoch(); }
void sys_window(int* w, int* h) { window_size(w, h); }
int sys_out_scale(void) { return gl::out_scale(); }
int sys_pgpu_scale(void) { return presentation_gpu_display_surface(nullptr); }

// The initialisers are positional and must follow the field order of DisplayEnv. Several
// neighbours share a signature, such as the two scale functions, so a swapped pair would still
// compile.
const DisplayEnv kSystem{sys_now,
                         sys_present_thread,
                         rt_on_render_thread,
                         psx_host_ui_capture_active,
                         rt_has_pending_records,
                         pt_optional_room,
                         sys_epoch,
                         presentation_gpu_display_hook,
                         psx_presentation_gpu_output_ready,
                         sys_window,
                         sys_pgpu_scale,
                         sys_out_scale,
                         draw_sample,
                         gl_present_swap,
                         rt_tick_at};

}  // namespace

const DisplayEnv& display_env_system(void) { return kSystem; }
void display_env_set(const DisplayEnv* e) { s_dr.env = e; }

void display_timing_take(DisplayTiming* out) {
    uint64_t t[3];
    gl::take_display_rate_timing(t);
    *out = DisplayTiming{t[0], t[1], t[2], gl_renderer_display_rate_epoch()};
}

void display_replay_timing(const DisplayTiming* t) { s_dr.replay = t ? *t : DisplayTiming{}; }

void display_cancel(void) { cancel(); }

const DisplaySample& display_sample(void) { return s_dr.sample; }
uint64_t display_prepare_ns(void) { return s_dr.prepare_ns; }
uint64_t display_rate_armed(void) { return s_dr.armed.load(); }
uint64_t display_rate_submitted(void) { return s_dr.submitted.load(); }

// Each slot takes two stages over several calls: with no output the picture is prepared, and with
// one it waits for slot.time, then is drawn and swapped. The result is the time to call again, and
// 0 once the sample is disarmed.
uint64_t presentation_display_tick(void*, uint64_t now) {
    const DisplayEnv& e = env();
    DisplaySample& s = s_dr.sample;
    if (!armed()) return 0;
    if (!e.present_thread() || e.ui_capture() || now >= s.slot.deadline || s.timing.epoch != e.epoch()) return cancel();
    // Records waiting only delay the sample, which stays armed until the deadline test above drops
    // it.
    if (e.pending_records()) return now + kRetryNs;
    if (!s.output) {
        const uint64_t budget = std::max(s_dr.prepare_ns, kMinBudgetNs);
        if (s.slot.time <= now || s.slot.time - now < budget) {
            // A refused slot shrinks the estimate, so one slow prepare cannot block later ones for
            // good. With slots 3 ms ahead, 4 ms is refused and becomes 3.5, then 3.06, then 2.68
            // ms, which fits.
            s_dr.prepare_ns = s_dr.prepare_ns * 7 / 8;
            return cancel();
        }
        void* user = nullptr;
        const PgpuDisplayPrepareFn hook = e.prepare_hook(&user);
        const uint64_t t0 = e.now();
        s.output = hook ? hook(user, s.slot.phase) : 0;
        // Submits the queued commands now, since the thread may go idle before output_ready is
        // asked about this picture.
        if (s.output && gl::context().ctx) p_glFlush();
        const uint64_t took = e.now() - t0;
        // The estimate rises at once and falls slowly. With a 4 ms budget, a 6 ms prepare gives 6
        // ms, while a 2 ms one gives (2 + 28) / 8 = 3.75 ms.
        s_dr.prepare_ns = std::max(took, (took + 7 * budget) / 8);
        return s.output ? s.slot.time : cancel();
    }
    if (s.slot.time > now) return s.slot.time;
    if (!e.room() || !e.output_ready(s.output)) return now + kRetryNs;
    int w = 0, h = 0;
    e.window(&w, &h);
    // The sample belongs to the window size seen when it was armed, and both scales must agree;
    // after a resize or scale change it is dropped.
    if (w <= 0 || h <= 0 || w != s.win_w || h != s.win_h || e.pgpu_scale() != e.out_scale()) return cancel();
    e.draw(s, w, h);
    // Drawing takes time, so the conditions are asked again before the swap. On a cancel here the
    // drawn picture is not swapped.
    if (e.now() >= s.slot.deadline || e.pending_records() || e.ui_capture() || s.timing.epoch != e.epoch())
        return cancel();
    e.swap();
    s_dr.submitted++;
    // With the output cleared but the sample still armed, the next tick prepares the following
    // slot. Returning the current time asks for that tick at once.
    s.output = 0;
    s.counter++;
    PresentationSlot next{};
    if (!psx_presentation_extra_slot(s.timing.frame_ns, s.timing.next_ns, s.timing.period_ns, uint32_t(s.counter),
                                     &next))
        return cancel();
    s.slot = next;
    return e.now();
}

void display_rate_timing_feed(uint64_t deadline, double period_ms, double panel_hz, bool native_4_3) {
    // The variable is read once, on the first call, and only the exact value "1" turns the feature
    // on.
    static const bool wanted = [] {
        const char* v = psx_env_get("PSX_GEOMETRY_DISPLAY_RATE");
        return v && v[0] == '1' && !v[1];
    }();
    // The product is a thousand times the panel refreshes per guest frame, so it must exceed 1000.
    // A 20 ms frame gives 1000 at 50 Hz, refused, and 2400 at 120 Hz, accepted.
    if (!wanted || !rt_running() || !gl_renderer_present_thread_active() || native_4_3 || !(period_ms > 0) ||
        !(panel_hz > 0) || period_ms * panel_hz <= 1000)
        return;
    const uint64_t now = SDL_GetPerformanceCounter(), freq = SDL_GetPerformanceFrequency();
    // Both values are unsigned, so a deadline already past would wrap in the subtraction below.
    if (deadline <= now || !freq) return;
    const uint64_t remaining = uint64_t(double(deadline - now) * 1e9 / double(freq));
    const uint64_t period_ns = uint64_t(period_ms * 1e6), clock = rt_now_ns();
    // Keeps the window's start at or before the current time, and keeps target - period_ns from
    // wrapping below zero.
    if (remaining > period_ns || clock < period_ns) return;
    const uint64_t target = clock + remaining;
    gl_renderer_set_display_rate_timing(target - period_ns, target, uint64_t(1e9 / panel_hz));
}

}  // namespace glp

using glp::s_dr;

extern "C" void presentation_display_arm(int w, int h, int linear, int force_4_3, const int* src) {
    const glp::DisplayEnv& e = glp::env();
    void* user = nullptr;
    if (!src || !e.prepare_hook(&user) || !e.present_thread() || !e.on_render_thread()) return;
    const glp::DisplayTiming& t = s_dr.replay;
    PresentationSlot slot{};
    // Slot 1 is the first in-between picture. Without one the function returns before it touches
    // the sample.
    if (!psx_presentation_extra_slot(t.frame_ns, t.next_ns, t.period_ns, 1, &slot)) return;
    glp::DisplaySample& s = s_dr.sample;
    s = glp::DisplaySample{};
    s.timing = t;
    s.slot = slot;
    s.counter = 1;
    s.src[0] = src[0], s.src[1] = src[1], s.src[2] = w, s.src[3] = h, s.src[4] = linear;
    s.force_4_3 = force_4_3;
    e.window(&s.win_w, &s.win_h);
    s_dr.armed++;
    // Nothing is prepared here; the tick requested for now does that.
    e.tick_at(e.now());
}
