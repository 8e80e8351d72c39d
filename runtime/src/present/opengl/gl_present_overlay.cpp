// The overlay's images for the drawer: the live sources on the emulation
// thread; on the render thread copies taken when the present was recorded,
// since the emulation thread changes (and reallocates) the sources while the
// render thread runs behind it.
#include <atomic>
#include <vector>

#include "gpu/render_ring.h"
#include "present/frame/present_host_face.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_internal.h"
#include "state/rewind.h"

namespace glp {

namespace {

// Copies of the images of recorded presents not yet replayed. A slot is
// written only when free and freed by the replay that read it, so the two
// threads never touch one slot at once; with every slot waiting (the render
// thread that far behind) a present goes without its images.
constexpr int kSlots = 32;
struct Copies {
    std::atomic<int> state{0};  // 0 free, 1 written
    std::vector<uint32_t> px[4];
    int w[4] = {}, h[4] = {};
};
Copies s_copies[kSlots];
uint32_t s_next = 0;

// The snapshot of the present being replayed, and its copies; null off the replay.
const OverlaySnapshot* s_replayed = nullptr;
const Copies* s_replayed_copies = nullptr;

int live_image(int index, const uint32_t** px, int* w, int* h) {
    switch (index) {
    case 0: return present_host::osd_image(px, w, h);
    case 1: return present_host::osd_volume_image(px, w, h);
    case 2: return psx_rewind_overlay_image(px, w, h);
    case 3: return present_host::menu_image(px, w, h);
    default: return 0;
    }
}

const OverlaySnapshot* replayed(void) { return rt_on_render_thread() ? s_replayed : nullptr; }

}  // namespace

void overlay_snapshot_take(OverlaySnapshot* s) {
    *s = OverlaySnapshot{};
    s->slot = -1;
    s->slide = psx_rewind_slide();
    s->needs = overlay_needs_present_live() ? 1 : 0;
    s->valid = 1;
    // Nothing waits in the ring: every copy was replayed or dropped.
    if (!rt_has_pending_records())
        for (Copies& c : s_copies) c.state.store(0, std::memory_order_release);
    bool any = false;
    const uint32_t* px[4] = {};
    int w[4] = {}, h[4] = {};
    for (int i = 0; i < 4; i++) any |= live_image(i, &px[i], &w[i], &h[i]) && px[i] && w[i] > 0 && h[i] > 0;
    if (!any) return;
    const int slot = int(s_next++ % kSlots);
    Copies& c = s_copies[slot];
    if (c.state.load(std::memory_order_acquire) != 0) return;
    for (int i = 0; i < 4; i++) {
        const bool shown = px[i] && w[i] > 0 && h[i] > 0;
        c.w[i] = shown ? w[i] : 0, c.h[i] = shown ? h[i] : 0;
        if (shown) c.px[i].assign(px[i], px[i] + size_t(w[i]) * size_t(h[i]));
    }
    c.state.store(1, std::memory_order_release);
    s->slot = slot;
}

void overlay_snapshot_drop(const OverlaySnapshot* s) {
    if (s->slot >= 0 && s->slot < kSlots) s_copies[s->slot].state.store(0, std::memory_order_release);
}

void overlay_snapshot_use(const OverlaySnapshot* s) {
    if (!s) {
        if (s_replayed) overlay_snapshot_drop(s_replayed);
        s_replayed = nullptr, s_replayed_copies = nullptr;
        return;
    }
    s_replayed = s->valid ? s : nullptr;
    s_replayed_copies = nullptr;
    if (s_replayed && s->slot >= 0 && s->slot < kSlots && s_copies[s->slot].state.load(std::memory_order_acquire) == 1)
        s_replayed_copies = &s_copies[s->slot];
}

bool overlay_snapshot_has_image(void) {
    if (!replayed() || !s_replayed_copies) return false;
    for (int w : s_replayed_copies->w)
        if (w > 0) return true;
    return false;
}

bool overlay_needs_present_flag(void) {
    if (const OverlaySnapshot* s = replayed()) return s->needs != 0;
    return overlay_needs_present_live();
}

}  // namespace glp

extern "C" {

int gl_present_overlay_image(int index, const uint32_t** pixels, int* width, int* height) {
    if (index < 0 || index > 3 || !pixels || !width || !height) return 0;
    if (glp::replayed()) {
        const glp::Copies* c = glp::s_replayed_copies;
        if (!c || c->w[index] <= 0) return 0;
        *pixels = c->px[index].data(), *width = c->w[index], *height = c->h[index];
        return 1;
    }
    return glp::live_image(index, pixels, width, height);
}

float gl_present_overlay_slide(void) {
    if (const glp::OverlaySnapshot* s = glp::replayed()) return s->slide;
    return psx_rewind_slide();
}

void gl_present_overlay_presented(void) {
    // The display's timers belong to the emulation thread.
    if (!rt_on_render_thread()) present_host::osd_present_done();
}

}  // extern "C"
