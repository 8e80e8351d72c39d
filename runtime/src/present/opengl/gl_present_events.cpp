// The present journal: one record per drawn present in a ring of 4096 for
// the diagnostics, with the centre pixels and the GL error when probing
// (PSX_GL_PRESENT_PROBE=1), and the probe counters the post-load check takes.
#include <SDL.h>

#include <atomic>
#include <cstdlib>

#include "gpu/gpu_backend.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_internal.h"
#include "psx_gpu_timeline.h"
#include "psx_env_flag.h"

// The host frames so far, kept with the run's notes.
extern "C" uint64_t s_frame_count;

namespace glp {

namespace {

// Must stay a power of two, because sequence numbers are turned into slots with kRing - 1 as a
// mask.
constexpr uint64_t kRing = 4096;

struct Journal {
    GlPresentEvent ring[kRing];
    std::atomic<uint64_t> total{0};
    // -1 means the environment has not been read yet; probing() settles it on first use.
    int probe = -1;
    // Counter values at the last reset or take, subtracted to report only what happened since.
    uint64_t swaps_base = 0, skips_base = 0, marks_base = 0;
};
Journal s_j;

bool probing(void) {
    if (s_j.probe < 0) { s_j.probe = psx_env_flag("PSX_GL_PRESENT_PROBE"); }
    return s_j.probe == 1;
}

int16_t i16(int v) { return int16_t(v); }

}  // namespace

void present_event(int kind, const Rect& src, const Rect& view) {
    const uint64_t seq = s_j.total.load();
    // The oldest record is overwritten once the ring is full: sequence 4097 lands in slot 1.
    GlPresentEvent& e = s_j.ring[seq & (kRing - 1)];
    e = GlPresentEvent{};
    e.frame = uint32_t(s_frame_count);
    e.ms = SDL_GetTicks();
    e.kind = uint8_t(kind);
    e.src[0] = i16(src.x), e.src[1] = i16(src.y), e.src[2] = i16(src.w), e.src[3] = i16(src.h);
    e.view[0] = i16(view.x), e.view[1] = i16(view.y), e.view[2] = i16(view.w), e.view[3] = i16(view.h);
    if (probing()) {
        // Read before the probe's own GL calls, so that their errors are not put down to this
        // present.
        e.gl_error = uint16_t(p_glGetError());
        uint8_t px[4] = {};
        p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        bind_window_fb(GL_READ_FRAMEBUFFER);
        p_glReadPixels(view.x + view.w / 2, view.y + view.h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        e.r = px[0], e.g = px[1], e.b = px[2];
        if (kind == kPresentVram && gl::surf().hr_fbo) {
            // The scaled surface holds s pixels per VRAM pixel. A 320 x 240 source at 0, 0 with
            // scale 4 is read at 640, 480.
            const int s = gl::context().scale;
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, gl::surf().hr_fbo);
            p_glReadPixels((src.x + src.w / 2) * s, (src.y + src.h / 2) * s, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            e.hr_r = px[0], e.hr_g = px[1], e.hr_b = px[2];
            e.hr_valid = 1;
        }
        p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // The reads above moved the read binding, so the window is bound again for what follows.
        bind_window_fb(GL_FRAMEBUFFER);
    }
    // Published after the record is filled, so a reader that sees the new total finds the entry
    // written. Load and store are separate steps, which relies on one writer at a time.
    s_j.total.store(seq + 1);
    gl::coh_note(gl::kCohPresent, src.x, src.y, src.x + src.w - 1, src.y + src.h - 1);
    static const int kTimelineCode[] = {PSX_GTL_PRESENT_VRAM,    PSX_GTL_PRESENT_WIDE,   PSX_GTL_PRESENT_CPU,
                                        PSX_GTL_PRESENT_BLANK,   PSX_GTL_PRESENT_INTERP, PSX_GTL_PRESENT_STEREO,
                                        PSX_GTL_PRESENT_GEOMETRY};
    // The table is indexed by kind, so its order must match the kind values. The size is packed
    // with the height in the upper 16 bits.
    if (kind >= 0 && kind <= 6) gpu_timeline_note(PSX_GTL_PRESENT, kTimelineCode[kind], src.w | src.h << 16);
}

}  // namespace glp

using glp::s_j;

extern "C" {

uint64_t gl_renderer_pres_total(void) { return s_j.total.load(); }

// The index counts from the first present, not from a ring slot. With a total of 5000, index 904
// is the oldest still held and 903 returns 0.
int gl_renderer_pres_get(uint64_t index, GlPresentEvent* out) {
    const uint64_t total = s_j.total.load();
    if (!out || index >= total || total - index > glp::kRing) return 0;
    *out = s_j.ring[index & (glp::kRing - 1)];
    return 1;
}

void gl_renderer_present_probe_reset(void) {
    gr_render_thread_take("present_probe_reset");
    GlPresentCounters c{};
    gl_present_counters(&c);
    s_j.swaps_base = c.swapped, s_j.skips_base = c.skipped, s_j.marks_base = c.dirty_marks;
}

// A null pointer leaves that counter's base alone, so its count carries over to the next take. The
// forced value is the current one, not a difference.
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* forced) {
    gr_render_thread_take("present_probe_take");
    GlPresentCounters c{};
    gl_present_counters(&c);
    if (skips) *skips = c.skipped - s_j.skips_base, s_j.skips_base = c.skipped;
    if (swaps) *swaps = c.swapped - s_j.swaps_base, s_j.swaps_base = c.swapped;
    if (dirty_marks) *dirty_marks = c.dirty_marks - s_j.marks_base, s_j.marks_base = c.dirty_marks;
    if (forced) *forced = glp::p.force_remaining;
}

}  // extern "C"
