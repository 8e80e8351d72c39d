// The native 4:3 fallback: whether this frame is presented at 4:3 (menus,
// 2D screens, movies) or widened, from what the title configured, the
// predicates its modules installed and the evidence the frame leaves: GTE
// projections, primitives drawn past the 4:3 edges, tagged HUD sprites.
#include <cstdlib>
#include <initializer_list>

#include "enhance/widescreen/ws_state.h"
#include "psx_gpu.h"
#include "psx_env_flag.h"
#include "psx_mdec.h"
#include "psx_memory.h"

using ws::st;

namespace {

// At frame 0 such a stamp is already 1000 frames old, past the longest age limit used below, which
// is 46.
constexpr int32_t kStale = -1000;
// One PAL frame of CPU cycles: a colour decode this recent belongs to the frame.
constexpr int64_t kFrameCycles = 677376;

// What the frames have shown so far. evidence_bytes hands it out as raw memory, so it must stay
// plain data without pointers; the predicates live in Config for that reason.
struct Evidence {
    int32_t gte_count = 0, gte_prev = 0, gte_frame = -1;
    int32_t last_gte = kStale, last_world3d = kStale, sust_world3d = kStale;
    int32_t world_scale[2] = {kStale, kStale};
    int32_t last_ovh = kStale, sust_ovh = kStale, ovh_count = 0, ovh_prev = 0, ovh_frame = -1;
    int32_t last_tag = kStale, last_fmv = kStale;
    struct {
        // While active, widening outlives a short gap in the evidence; since is the last frame
        // that renewed it.
        int32_t last_frame = 0, since = 0, seen = 0, active = 0;
    } latch;
    struct {
        // The answer kept during a retained scene. armed means display_key was recorded while the
        // predicate returned 1.
        int32_t decided = 0, native = 0, armed = 0, display_key = 0;
    } hold;
    // The frame movie() last worked out its answer for, and that answer.
    int32_t fmv_cache = -1, fmv_cached = 0;
};

// The title's choices. evidence_reset leaves them alone, while fallback_reset clears them.
struct Config {
    int32_t full_2d = 0, gte_game_mode = 0, configured = 0;
    uint32_t gate_addr = 0, gate_values[ws::kGateValues] = {};
    int32_t gate_count = 0;
    int (*native_scene)(void) = nullptr;
    int (*world_scene)(void) = nullptr;
    int (*retained_scene)(void) = nullptr;
};

Evidence s_ev;
Config s_cfg;

int32_t now() { return int32_t(st().frame); }
// The subtraction is unsigned, so a stamp ahead of the current frame gives a huge age and counts
// as stale.
uint32_t age(int32_t stamp) { return uint32_t(now()) - uint32_t(stamp); }

bool force_2d() {
    // Read once, on the first call; later changes to the environment have no effect.
    static const int cached = psx_env_flag("PSX_WS_FORCE_2D");
    return cached != 0;
}

// A title that says nothing about its scenes is widened throughout, as a
// full-2D title is: the evidence rules need at least one of its choices. A
// predicate cleared to none is no choice, so a session reset keeps this.
bool configured() { return s_cfg.configured || s_cfg.world_scene || s_cfg.retained_scene; }
bool full_2d() { return s_cfg.full_2d || force_2d() || !configured(); }

bool world_scene() { return st().mode == 2 && s_cfg.world_scene && s_cfg.world_scene(); }

bool local_native_view() { return st().local_cfg && st().local_native && ws::split_recent(); }

// Returns whether a gate is set at all, and writes *answer only then.
bool gameplay_gate(bool* answer) {
    if (s_cfg.gate_addr == 0 || s_cfg.gate_count == 0) return false;
    const uint32_t v = psx_read_word(s_cfg.gate_addr);
    *answer = false;
    for (int32_t i = 0; i < s_cfg.gate_count; ++i)
        if (s_cfg.gate_values[i] == v) *answer = true;
    return true;
}

bool movie() {
    // Worked out once per frame, so repeated questions within a frame agree. A decode stamped
    // after that shows from the next frame on.
    if (s_ev.fmv_cache != now()) {
        s_ev.fmv_cache = now();
        GpuDisplayInfo di;
        gpu_get_display_info(&di);
        // A 24-bit display counts at once; a colour decode counts for 30 frames, which bridges
        // gaps between movie frames.
        s_ev.fmv_cached = di.depth24 || age(s_ev.last_fmv) < 30;
    }
    return s_ev.fmv_cached != 0;
}

void forget_scene() {
    // Ages the stamps and drops the latch, so that widening has to be earned again. The GTE game
    // mode and HUD tag stamps are left as they are.
    const int32_t old = now() - 1000;
    s_ev.latch.active = 0;
    s_ev.world_scale[0] = s_ev.world_scale[1] = old;
    s_ev.last_ovh = s_ev.sust_ovh = old;
    s_ev.last_world3d = s_ev.sust_world3d = old;
    s_ev.ovh_count = 0;
}

// The evidence of the frame: 0 widened, 1 native.
int32_t from_evidence() {
    const int32_t f = now();
    const uint32_t ovh = age(s_ev.sust_ovh);
    auto& l = s_ev.latch;
    // A background that leaves the margins empty outweighs weak widening evidence.
    if (gpu_ws_backdrop_veto(uint32_t(f)) && (ovh > 6 || age(s_ev.world_scale[1]) > 2)) {
        // The veto yields only when sustained overhang and sustained heavy projection are both
        // recent. Dropping the latch makes fresh overhang necessary before widening resumes.
        l.active = 0;
        return 1;
    }
    // A frame number that moved backwards, as after restoring a state, makes the latch's times
    // meaningless. The signed difference still works across a wrap.
    if (l.seen && int32_t(uint32_t(f) - uint32_t(l.last_frame)) < 0) l.active = 0;
    l.seen = 1;
    l.last_frame = f;
    // Only sustained overhang can set the latch. If it last occurred at frame 100, this branch
    // renews the latch up to 106, the grace below lasts up to 112, and 113 is native.
    if (ovh <= 6) {
        l.active = 1;
        l.since = f;
        return 0;
    }
    // 3D projection alone can prolong an active latch but cannot start one.
    if (age(s_ev.last_world3d) < 3 && l.active) {
        l.since = f;
        return 0;
    }
    if (!l.active) return 1;
    if (age(l.since) >= 7) {
        l.active = 0;
        return 1;
    }
    return 0;
}

// Stamps f in *last, and in *sust when it directly follows the previous one.
void stamp(int32_t* last, int32_t* sust, int32_t f) {
    // A repeat within the same frame must not disturb *sust. Stamps at 10 and 11 set *sust to 11;
    // stamps at 10 and 12 leave it unchanged.
    if (f == *last) return;
    if (f == *last + 1) *sust = f;
    *last = f;
}

}  // namespace

void* ws::evidence_bytes(size_t* size) {
    *size = sizeof s_ev;
    // This is the live object, so writing through the pointer changes the evidence directly.
    return &s_ev;
}

void ws::evidence_reset() {
    // The movie cache is carried over, so a reset in mid-frame does not change that frame's
    // answer.
    const int32_t cache = s_ev.fmv_cache, cached = s_ev.fmv_cached;
    s_ev = Evidence{};
    s_ev.fmv_cache = cache, s_ev.fmv_cached = cached;
    const int32_t old = now() - 1000;
    for (int32_t* p : {&s_ev.last_gte, &s_ev.last_world3d, &s_ev.sust_world3d, &s_ev.world_scale[0],
                       &s_ev.world_scale[1], &s_ev.last_ovh, &s_ev.sust_ovh, &s_ev.last_tag, &s_ev.last_fmv})
        *p = old;
}

void ws::fallback_reset() {
    evidence_reset();
    // A cache frame of -1 makes the next movie() ask the display again.
    s_ev.fmv_cache = -1, s_ev.fmv_cached = 0;
    s_cfg = Config{};
}

void ws::fallback_on_vblank() {
    const int64_t a = mdec_color_age_cycles();
    if (a >= 0 && a <= kFrameCycles) s_ev.last_fmv = now();
}

extern "C" {

void gpu_ws_set_native_scene_predicate(int (*fn)(void)) { s_cfg.native_scene = fn; }

void psx_mod_set_world_scene_predicate(int (*fn)(void)) { s_cfg.world_scene = fn; }

void psx_mod_set_retained_scene_predicate(int (*fn)(void)) {
    s_cfg.retained_scene = fn;
    // An answer held for the previous predicate means nothing to the new one.
    s_ev.hold = {};
    s_ev.world_scale[0] = s_ev.world_scale[1] = now() - 1000;
}

void gpu_ws_set_full_2d(int32_t on) {
    s_cfg.full_2d = on != 0;
    // Calling this is a choice in itself, even with 0: it lets the evidence rules take over from
    // widening throughout.
    s_cfg.configured = 1;
}

void gpu_ws_set_gte_game_mode(int32_t on) {
    s_cfg.gte_game_mode = on != 0;
    s_cfg.configured = 1;
}

void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int32_t count) {
    s_cfg.gate_addr = addr;
    // A null list or a negative count gives 0, which switches the gate off; values beyond
    // kGateValues are dropped.
    s_cfg.gate_count = !values || count < 0 ? 0 : count > ws::kGateValues ? ws::kGateValues : count;
    for (int32_t i = 0; i < s_cfg.gate_count; ++i) s_cfg.gate_values[i] = values[i];
    s_cfg.configured = 1;
}

void psx_ws_note_gte_project(uint32_t n) {
    const int32_t f = now();
    if (f != s_ev.gte_frame) {
        // The previous count is kept only if its frame directly precedes this one. A count of 60
        // at frame 10 is carried to 11, but a next note at 13 finds 0.
        s_ev.gte_prev = f == s_ev.gte_frame + 1 ? s_ev.gte_count : 0;
        s_ev.gte_frame = f;
        s_ev.gte_count = 0;
    }
    s_ev.gte_count += int32_t(n);
    if (s_ev.gte_count >= 512) stamp(&s_ev.world_scale[0], &s_ev.world_scale[1], f);
    if (s_ev.gte_count > 2 && s_cfg.gte_game_mode) s_ev.last_gte = f;
    if (s_ev.gte_count >= 48) stamp(&s_ev.last_world3d, &s_ev.sust_world3d, f);
}

void psx_ws_note_overhang_prim(void) {
    const int32_t f = now();
    if (f != s_ev.ovh_frame) {
        s_ev.ovh_prev = f == s_ev.ovh_frame + 1 ? s_ev.ovh_count : 0;
        s_ev.ovh_frame = f;
        s_ev.ovh_count = 0;
    }
    // Equality makes the fourth primitive stamp the frame once; later ones only raise the count.
    if (++s_ev.ovh_count == 4) stamp(&s_ev.last_ovh, &s_ev.sust_ovh, f);
}

void psx_ws_note_hud_tag(void) { s_ev.last_tag = now(); }

int32_t gpu_ws_gte_game_mode_configured(void) { return s_cfg.gte_game_mode; }

int32_t ws_game_mode(void) {
    if (world_scene()) return 1;
    if (local_native_view() && ws::local_gate_passes()) return 1;
    bool gate;
    // A gate settles the matter both ways: a word that matches none of its values gives 0,
    // whatever the evidence says.
    if (gameplay_gate(&gate)) return gate;
    if (full_2d()) return 1;
    if (s_cfg.gte_game_mode && age(s_ev.last_gte) < 46) return 1;
    return age(s_ev.last_tag) < 3;
}

int32_t gpu_ws_present_native_43(void) {
    const ws::WsState& s = st();
    if (s.mode == 0) return 0;
    if (s_cfg.native_scene && s_cfg.native_scene()) return 1;
    const bool held = s.mode == 2 && s_cfg.retained_scene;
    int r = 0;
    int32_t key = 0;
    auto& h = s_ev.hold;
    if (held) {
        r = s_cfg.retained_scene();
        GpuDisplayInfo di;
        gpu_get_display_info(&di);
        key = di.y * 1024 + di.x;
        // A held native answer is ending: the predicate returns neither 1 nor 2 with the recorded
        // display origin. The evidence gathered before it is dropped, so it cannot widen the next
        // scene.
        if (h.decided && h.native && h.armed && r != 1 && !(r == 2 && key == h.display_key)) forget_scene();
    }
    int32_t c;
    if (!ws_game_mode()) {
        s_ev.latch.active = 0;
        c = 1;
    } else if (world_scene() || (local_native_view() && ws::local_gate_passes()) || full_2d() || s_cfg.gte_game_mode) {
        // These choices widen without consulting the latch.
        c = 0;
    } else {
        c = from_evidence();
    }
    if (!held) return c == 1 ? 1 : movie();
    // The first answer of a retained scene sticks, so evidence that fades while it is shown does
    // not flip the picture.
    const auto held_answer = [&] {
        if (h.decided) return h.native;
        h.decided = 1;
        h.native = c;
        return c;
    };
    if (movie()) {
        // A movie leaves a decided native answer behind. If the predicate then returns 1, that
        // answer is held; a 2 is not enough, because the hold is no longer armed.
        h = {1, 1, 0, h.display_key};
        return 1;
    }
    if (r == 1) {
        h.display_key = key;
        h.armed = 1;
        return held_answer();
    }
    if (r == 2 && h.armed && key == h.display_key) return held_answer();
    h.armed = 0;
    h.decided = 1;
    h.native = c;
    return c;
}

void gpu_ws_fallback_debug(uint32_t* last_tag, uint32_t* gte_verts, uint32_t* last_world3d, uint32_t* ovh_prims,
                           uint32_t* last_ovh) {
    if (last_tag) *last_tag = uint32_t(s_ev.last_tag);
    if (gte_verts) *gte_verts = uint32_t(s_ev.gte_prev);
    if (last_world3d) *last_world3d = uint32_t(s_ev.sust_world3d);
    if (ovh_prims) *ovh_prims = uint32_t(s_ev.ovh_prev);
    if (last_ovh) *last_ovh = uint32_t(s_ev.sust_ovh);
}

}  // extern "C"
