// The coherence journal: the last 65536 moves of VRAM between the CPU copy
// and the GPU surfaces (flushes, fills, copies, packs, read-backs, uploads,
// peeks, comparisons), each with its inclusive rectangle and the host frame,
// for the debug server. Written on whichever thread owns the context; each
// slot is published by its sequence word, so a reader on the emulation
// thread skips a slot that is being rewritten.
#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_renderer.h"
#include "gl/gl_surfaces.h"

extern "C" uint64_t s_frame_count;

namespace {

constexpr uint64_t kRing = 65536;

struct Slot {
    std::atomic<uint64_t> seq{~0ull}, head{0}, rect{0};
};
struct Journal {
    Slot slots[kRing];
    std::atomic<uint64_t> total{0};
};
Journal s_coh;

uint64_t u16(int v) { return uint64_t(uint16_t(int16_t(v))); }

}  // namespace

namespace gl {

void coh_note(int kind, int x0, int y0, int x1, int y1) {
    const uint64_t seq = s_coh.total.fetch_add(1, std::memory_order_relaxed);
    Slot& s = s_coh.slots[seq & (kRing - 1)];
    s.seq.store(~0ull, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s.head.store(uint64_t(uint32_t(s_frame_count)) << 8 | uint8_t(kind), std::memory_order_relaxed);
    s.rect.store(u16(x0) | u16(y0) << 16 | u16(x1) << 32 | u16(y1) << 48, std::memory_order_relaxed);
    s.seq.store(seq, std::memory_order_release);
}

}  // namespace gl

extern "C" {

uint64_t gl_renderer_coh_total(void) { return s_coh.total.load(); }

int gl_renderer_coh_get(uint64_t index, GlCohEvent* out) {
    const uint64_t total = s_coh.total.load();
    if (!out || index >= total || total - index > kRing) return 0;
    const Slot& s = s_coh.slots[index & (kRing - 1)];
    if (s.seq.load(std::memory_order_acquire) != index) return 0;
    const uint64_t head = s.head.load(std::memory_order_relaxed), rect = s.rect.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.seq.load(std::memory_order_relaxed) != index) return 0;
    out->frame = uint32_t(head >> 8);
    out->kind = uint8_t(head);
    out->x0 = int16_t(rect), out->y0 = int16_t(rect >> 16), out->x1 = int16_t(rect >> 32),
    out->y1 = int16_t(rect >> 48);
    return 1;
}

}  // extern "C"

using gl::coh_state;
using gl::context;
using gl::surf;

extern "C" {

int gl_renderer_vram_diff(GlVramDiff* out) {
    if (!out || !context().raster_ok || !coh_state.vram) return 0;
    std::vector<uint16_t> fb;
    try {
        fb.resize(size_t(1024) * 512);
    } catch (const std::bad_alloc&) { return 0; }
    *out = GlVramDiff{};
    out->bbox[0] = 1024, out->bbox[1] = 512, out->bbox[2] = -1, out->bbox[3] = -1;
    gl::flush_cpu_upload();
    gl::pack_dirty_now();
    gl::coh_note(gl::kCohDiff, 0, 0, 1023, 511);
    p_glBindFramebuffer(GL_FRAMEBUFFER, surf().raw_fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    p_glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, fb.data());
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++) {
            const uint16_t a = fb[size_t(y) * 1024 + x], c = coh_state.vram[(y << 10) + x];
            if (a == c) continue;
            if (out->mismatches % 977 == 0 && out->samples < 8) {
                const uint32_t i = out->samples++;
                out->x[i] = uint16_t(x), out->y[i] = uint16_t(y), out->fbo[i] = a, out->cpu[i] = c;
            }
            out->mismatches++;
            out->bbox[0] = std::min(out->bbox[0], x), out->bbox[1] = std::min(out->bbox[1], y);
            out->bbox[2] = std::max(out->bbox[2], x), out->bbox[3] = std::max(out->bbox[3], y);
        }
    return int(out->samples) + 1;
}

int gl_renderer_gpu_dirty(void) { return coh_state.cpu_dirty.any() ? 1 : 0; }

}  // extern "C"
