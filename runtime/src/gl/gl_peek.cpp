// The deferred framebuffer peek. While the render thread records, a peek is
// a record in the render ring; the render thread reads the GPU words into a
// buffer the renderer owns and marks the peek's ticket done. The caller
// collects the words by ticket whenever it likes, so no caller buffer has to
// outlive the request and nothing is reported read before it was.
#include <atomic>
#include <cstring>
#include <vector>

#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_renderer.h"
#include "gpu/render_ring.h"

namespace gl {

namespace {

constexpr uint16_t kOpPeek = 34;
constexpr int kSlots = 8;

struct PeekSlot {
    std::atomic<int> state{0};  // 0 free, 1 waiting for the render thread, 2 words ready
    uint32_t ticket = 0;
    int w = 0, h = 0;
    std::vector<uint16_t> words;
};

struct PeekRecord {
    uint32_t ticket;
    int32_t slot, x, y, w, h;
};

PeekSlot s_slots[kSlots];
uint32_t s_next_ticket = 0;

bool bounds_ok(int x, int y, int w, int h) {
    return w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= 1024 && y + h <= 512;
}

}  // namespace

// On the render thread: the recorded peek.
void peek_exec(const void* payload) {
    PeekRecord r;
    std::memcpy(&r, payload, sizeof r);
    if (r.slot < 0 || r.slot >= kSlots) return;
    PeekSlot& s = s_slots[r.slot];
    if (s.ticket != r.ticket) return;
    if (!gl_renderer_fbo_peek(r.x, r.y, r.w, r.h, s.words.data())) std::fill(s.words.begin(), s.words.end(), 0);
    s.state.store(2, std::memory_order_release);
}

}  // namespace gl

extern "C" {

uint32_t gl_renderer_fbo_peek_deferred(int x, int y, int w, int h) {
    using namespace gl;
    if (!context().ctx || !context().raster_ok || !bounds_ok(x, y, w, h)) return 0;
    // A free slot, or the one whose words were read longest ago.
    int pick = -1;
    for (int i = 0; i < kSlots && pick < 0; i++)
        if (s_slots[i].state.load(std::memory_order_acquire) == 0) pick = i;
    for (int i = 0; i < kSlots && pick < 0; i++)
        if (s_slots[i].state.load(std::memory_order_acquire) == 2) pick = i;
    if (pick < 0) return 0;
    PeekSlot& s = s_slots[pick];
    if (++s_next_ticket == 0) ++s_next_ticket;
    s.ticket = s_next_ticket;
    s.w = w;
    s.h = h;
    s.words.assign(size_t(w) * size_t(h), 0);
    s.state.store(1, std::memory_order_release);
    const PeekRecord r{s.ticket, pick, x, y, w, h};
    if (rt_running() && !rt_held() && !rt_on_render_thread()) {
        if (void* p = rt_cmd_begin(kOpPeek, 0, sizeof r)) {
            std::memcpy(p, &r, sizeof r);
            rt_cmd_commit();
            rt_kick();
            return s.ticket;
        }
        // The ring refused it: nothing was queued, so nothing is promised.
        s.state.store(0, std::memory_order_release);
        return 0;
    }
    peek_exec(&r);
    return s.ticket;
}

int gl_renderer_fbo_peek_result(uint32_t ticket, uint16_t* out, int capacity_words) {
    using namespace gl;
    if (!ticket) return -1;
    for (PeekSlot& s : s_slots) {
        if (s.ticket != ticket || s.state.load(std::memory_order_acquire) == 0) continue;
        if (s.state.load(std::memory_order_acquire) != 2) return 0;
        const int n = s.w * s.h;
        if (!out || capacity_words < n) return -1;
        std::memcpy(out, s.words.data(), size_t(n) * 2);
        s.state.store(0, std::memory_order_release);
        return 1;
    }
    return -1;
}

}  // extern "C"
