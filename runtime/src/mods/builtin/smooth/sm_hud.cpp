// Smooth motion capture of a HUD the title draws after its end of frame: a
// walk after the seal that holds only unposed 2D primitives in the sealed
// frame's area belongs to that frame. Its primitives are appended to the
// sealed slot (when the presenting side does not hold it) and carried into
// the next frame, so both frames of a pair show the same HUD.
#include <cstring>

#include "mods/builtin/smooth/sm_state.h"

using namespace sm;

namespace {

ScenePrim s_hud[kHud], s_hud_next[kHud];
uint32_t s_nhud = 0, s_nhud_next = 0, s_appended = 0;
uint8_t s_hud_lists = 0, s_hud_next_lists = 0, s_hud_rel = 0, s_post_swapped = 0;
uint32_t s_post_base = 0;

void append_to_sealed() {
    SceneModule& s = sc();
    SceneFrame& f = *s.post;
    uint32_t expect = kFree;
    if (!f.busy.compare_exchange_strong(expect, kAppending, std::memory_order_acq_rel)) {
        s.postc[2].add();
        return;
    }
    const uint32_t from = s_post_swapped ? s_appended : 0;
    const uint32_t base = s_post_swapped ? f.prim_count : s_post_base;
    if (base + (s_nhud_next - from) > kMaxPrims) {
        s.postc[4].add();
        s.postc[2].add();
    } else {
        for (uint32_t i = from; i < s_nhud_next; ++i) {
            ScenePrim& p = f.prims[base + (i - from)];
            p = s_hud_next[i];
            p.list = uint8_t(p.list + s.post_list);
        }
        f.prim_count = base + (s_nhud_next - from);
        s_appended = s_nhud_next;
        if (!s_post_swapped) s.postc[6].add();
        s_post_swapped = 1;
    }
    f.busy.store(kFree, std::memory_order_release);
}

}  // namespace

namespace sm {

bool hud_after_walk(uint32_t walk_start) {
    SceneModule& s = sc();
    if (!s.post || !s.fill) return false;
    SceneFrame& f = *s.fill;
    const SceneFrame& sealed = *s.post;
    for (uint32_t i = walk_start; i < f.prim_count; ++i) {
        const ScenePrim& p = f.prims[i];
        if (p.area_x != sealed.area_x || p.area_y != sealed.area_y || p.posed_mask || p.vertex_key[0] ||
            p.vertex_key[1] || p.vertex_key[2]) {
            std::memcpy(s_hud, s_hud_next, sizeof(ScenePrim) * s_nhud_next);
            s_nhud = s_nhud_next, s_hud_lists = s_hud_next_lists;
            s.post = nullptr;
            s.postc[3].add();
            return false;
        }
    }
    const uint8_t rel = s_hud_rel;
    if (s_hud_rel < 255) ++s_hud_rel;
    const uint32_t n = f.prim_count - walk_start;
    if (!n) return true;
    const uint32_t room = kHud - s_nhud_next;
    if (n > room) s.postc[4].add();
    const uint32_t take = n < room ? n : room;
    for (uint32_t i = 0; i < take; ++i) {
        s_hud_next[s_nhud_next + i] = f.prims[walk_start + i];
        s_hud_next[s_nhud_next + i].list = rel;
    }
    s_nhud_next += take;
    f.prim_count = walk_start;
    ++s_hud_next_lists;
    s.postc[0].add();
    s.postc[1].add(take);
    if (s_post_swapped || s_hud_lists <= s_hud_next_lists) append_to_sealed();
    return true;
}

void hud_seal_begin() {
    SceneModule& s = sc();
    if (!s.post) return;
    std::memcpy(s_hud, s_hud_next, sizeof(ScenePrim) * s_nhud_next);
    s_nhud = s_nhud_next, s_hud_lists = s_hud_next_lists;
    s.post = nullptr;
}

void hud_carry_in(SceneFrame& f) {
    SceneModule& s = sc();
    s_post_base = f.prim_count;
    if (f.prim_count + s_nhud > kMaxPrims) {
        s.postc[4].add();
    } else if (s_nhud) {
        for (uint32_t i = 0; i < s_nhud; ++i) {
            ScenePrim& p = f.prims[f.prim_count++];
            p = s_hud[i];
            p.area_x = f.area_x, p.area_y = f.area_y;
            p.list = uint8_t(s.post_list + p.list);
        }
        s.postc[5].add();
    }
    s_post_swapped = 0, s_nhud_next = 0, s_hud_rel = 0, s_hud_next_lists = 0, s_appended = 0;
}

}  // namespace sm
