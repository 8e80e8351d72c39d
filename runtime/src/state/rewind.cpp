/*
 * Keeps a bounded history of machine snapshots taken every few frames, shows them as a strip of
 * thumbnails, and puts the machine back to a chosen one. The per-frame call only counts and marks
 * a snapshot as due, and a choice in the browser only marks a load as pending; psx_rewind_poll
 * does both jobs later, once the CPU state resolves to an acceptable resume point. All state sits
 * in the single R, where the entry list and the ring must hold the same ticks, so what is dropped
 * from one is dropped from the other. Nothing is counted or captured until psx_rewind_configure
 * has created the ring.
 */
#include "state/rewind.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "cpu_state.h"
#include "psx_cdrom_loads.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_hd_textures.h"
#include "psx_host_notices.h"
#include "psx_mdec.h"
#include "psx_render_pass.h"
#include "psx_state.h"
#include "gl/gl_renderer.h"
#include "netplay/netplay.h"
#include "state/overlay_draw.h"
#include "state/savestate_slots.h"
#include "state/snapshot_ring.h"

namespace {

constexpr int kThumbPixels = 128 * 96;
constexpr int kPanelW = 640, kPanelH = 176;
constexpr int kRewindAction = 5;  // the keymap's rewind shortcut
constexpr uint32_t kPanelBg = 0xE0101218u, kGold = 0xFFFFD24Du;
constexpr uint32_t kRepeatFirstMs = 280, kRepeatMs = 70;
constexpr double kSlideMs = 180.0;
constexpr uint64_t kHdBudgetBytes = 32ull << 20;

// What the browser needs of one snapshot; the machine image itself stays in the ring under the
// same tick.
struct Entry {
    uint32_t tick;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> hd_residency;  // empty: none when taken
};

struct Rewind {
    // -1 means never set, so resolve() falls back to off and to the default depth and interval.
    int enabled_pref = -1, depth_pref = -1, interval_pref = -1;
    int enabled = -1;  // resolved
    uint32_t depth = kRewindDefaultDepth, interval = kRewindDefaultInterval, fmv_interval = 4;
    uint32_t bios = 0, entry = 0;
    bool configured = false, open = false, title_blocked = false;
    SnapshotRing* ring = nullptr;
    std::vector<Entry> entries;  // oldest first, the same ticks as the ring
    int sel = 0;
    uint32_t frame = 0;
    // Signed so that -1 can mean no capture yet, which makes the next counted frame due at once.
    int64_t last_capture = -1;
    bool capture_due = false, load_pending = false;
    uint32_t load_tick = 0;
    int (*can_resume)(void) = nullptr;
    uint64_t hd_budget = kHdBudgetBytes;
    // The browser's slide and held-key repeat.
    float slide = 0;
    int anim_dir = 0;
    uint64_t anim_t0 = 0;
    bool left_was = false, right_was = false, acc_was = false, can_was = false;
    int rep_dir = 0;
    uint64_t rep_next = 0;
    // False means the panel's pixels are stale; they are redrawn only when the overlay is next
    // asked for while visible.
    bool panel_drawn = false;
    uint32_t panel[kPanelW * kPanelH];
} R;

// On the on-screen display, and in the log (the window's messages are not in any capture).
void osd(const char* text, int ms) {
    psx_notice_osd(text, ms);
    PSX_I(MAIN, "%s\n", text);
}
void redraw_panel() { R.panel_drawn = false; }

// Nearest allowed step, with the distance taken larger minus smaller so the unsigned values cannot
// wrap. A tie keeps the earlier step: 6 lies 2 from both 4 and 8 and gives 4.
uint32_t snap(uint32_t v, std::initializer_list<uint32_t> steps) {
    uint32_t best = *steps.begin();
    for (uint32_t s : steps) {
        const uint32_t d = v > s ? v - s : s - v, bd = v > best ? v - best : best - v;
        if (d < bd) best = s;
    }
    return best;
}

// A variable set to an empty string counts as not set.
const char* env(const char* name) {
    const char* v = psx_env_get(name);
    return v && *v ? v : nullptr;
}

// Runs once until psx_rewind_configure sets R.enabled back to -1. The environment wins over the
// stored preferences, and its numbers are clamped first and then snapped: an interval of 100
// becomes 60 and then 15.
void resolve() {
    if (R.enabled >= 0) return;
    const char* e = env("PSX_REWIND");
    R.enabled = e ? e[0] != '0' : R.enabled_pref > 0;
    uint32_t iv = R.interval_pref > 0 ? uint32_t(R.interval_pref) : kRewindDefaultInterval;
    if (const char* v = env("PSX_REWIND_INTERVAL")) {
        iv = uint32_t(std::strtoul(v, nullptr, 10));
        iv = iv == 0 ? 1 : iv > 60 ? 60 : iv;
    }
    R.interval = snap(iv, {1, 4, 8, 12, 15});
    uint32_t d = R.depth_pref > 0 ? uint32_t(R.depth_pref) : kRewindDefaultDepth;
    if (const char* v = env("PSX_REWIND_DEPTH")) {
        d = uint32_t(std::strtoul(v, nullptr, 10));
        d = d < 5 ? 4 : d > 200 ? 200 : d;
    }
    R.depth = snap(d, {50, 100, 150, 200});
    R.fmv_interval = 4;
    if (const char* v = env("PSX_REWIND_FMV_INTERVAL")) {
        const uint32_t f = uint32_t(std::strtoul(v, nullptr, 10));
        R.fmv_interval = f == 0 ? 1 : f > 16 ? 16 : f;
    }
}

// The preference alone is not enough: switching rewind on after a start with it off has no effect
// until the next configure creates a ring.
bool on() { return R.enabled > 0 && R.configured && R.ring; }

void drop_oldest() {
    if (R.entries.empty()) return;
    rbe_snap_ring_drop_tick(R.ring, R.entries.front().tick);
    R.entries.erase(R.entries.begin());
    // Indices shift down by one, so this keeps the same card selected; if the oldest was selected,
    // the next one takes its place.
    if (R.sel > 0) --R.sel;
    redraw_panel();
}

// Nearest-pixel reduction to 128 by 96: with a width of 320, column 127 reads source column 317. A
// disabled display leaves the pixels all zero, and a zero width or height is taken as 320 or 240.
void thumbnail(std::vector<uint32_t>& px) {
    px.assign(kThumbPixels, 0);
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled) return;
    const int w = di.width ? di.width : 320, h = di.height ? di.height : 240;
    for (int r = 0; r < 96; ++r)
        for (int c = 0; c < 128; ++c)
            px[r * 128 + c] = gpu_display_pixel_argb(&di, c * w / 128, r * h / 96) | 0xFF000000u;
}

// Cleared first, so a failed save leaves the vector empty, which the load path reads as nothing to
// restore. The bytes are copied because the saved image has to go back to its own free function.
void keep_hd_residency(std::vector<uint8_t>& out) {
    out.clear();
    uint8_t* image = nullptr;
    size_t size = 0;
    if (!gpu_hd_textures_residency_save(&image, &size)) return;
    out.assign(image, image + size);
    gpu_hd_textures_residency_free(image);
}

// Only starts the slide out; zero as the start time lets the next psx_rewind_present_tick set it.
void close_browser() {
    R.open = false;
    R.anim_dir = -1;
    R.anim_t0 = 0;
}

// Needs a non-empty list, which its callers check. The tick is kept rather than the index, since
// indices shift when old entries are dropped.
void choose_selected() {
    R.load_tick = R.entries[size_t(R.sel)].tick;
    R.load_pending = true;
    close_browser();
}

// Stops at the ends instead of wrapping: with 10 entries, a move of 3 from index 8 ends at 9.
void move_sel(int delta) {
    const int n = int(R.entries.size());
    const int s = R.sel + delta < 0 ? 0 : R.sel + delta >= n ? n - 1 : R.sel + delta;
    if (s != R.sel) redraw_panel();
    R.sel = s;
}

// The film strip: the selected card large and framed in gold, the others
// smaller, every pixel clipped to the panel.
void draw_card(const OverlayImage& img, const Entry& e, int x, int y, int w, int h, int frame, uint32_t frame_c) {
    // x, y, w and h describe the picture; the frame is drawn outside them.
    if (x >= kPanelW || x + w <= 0) return;
    overlay_fill(img, x - frame, y - frame, w + 2 * frame, frame, frame_c);
    overlay_fill(img, x - frame, y + h, w + 2 * frame, frame, frame_c);
    overlay_fill(img, x - frame, y, frame, h, frame_c);
    overlay_fill(img, x + w, y, frame, h, frame_c);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) img.put(x + c, y + r, e.pixels[size_t(r * 96 / h) * 128 + size_t(c * 128 / w)]);
}

void draw_panel() {
    const OverlayImage img{R.panel, kPanelW, kPanelH};
    overlay_fill(img, 0, 0, kPanelW, kPanelH, kPanelBg);
    overlay_text(img, 12, 8, "REWIND", kGold, 1);
    char text[96];
    if (!R.entries.empty()) {
        std::snprintf(text, sizeof text, "%d / %u   F%u", R.sel + 1, unsigned(R.entries.size()),
                      R.entries[size_t(R.sel)].tick);
        overlay_text(img, 120, 8, text, 0xFFE8E8E8u, 1);
    } else {
        overlay_text(img, 120, 8, "NO SNAPSHOTS YET", 0xFF888888u, 1);
    }
    overlay_button(img, 12, 163, 'd', kPanelBg);
    overlay_text(img, 36, 159, "SEEK", 0xFFE2E5EBu, 1);
    overlay_button(img, 116, 163, 'x', kPanelBg);
    overlay_text(img, 140, 159, "LOAD", 0xFFE2E5EBu, 1);
    overlay_button(img, 216, 163, 'o', kPanelBg);
    overlay_text(img, 240, 159, "CLOSE", 0xFFE2E5EBu, 1);
    char key[64];
    psx_notice_key_label(kRewindAction, key, sizeof key);
    std::snprintf(text, sizeof text, "%s MENU", key[0] ? key : "F8");
    overlay_text(img, 512, 159, text, 0xFFAAAAAAu, 1);
    for (int i = 0; i < int(R.entries.size()); ++i) {
        // The selected card covers x 260 to 379, centred in the 640 wide panel. The 24 added to
        // its right is the extra width of that card (120 against 96), so both neighbours sit 10
        // pixels away: the left one ends at 249, the right one starts at 390.
        int x = (i - R.sel) * 106 + 260;
        if (i > R.sel) x += 24;
        if (i == R.sel) draw_card(img, R.entries[size_t(i)], x, 20, 120, 90, 3, kGold);
        else draw_card(img, R.entries[size_t(i)], x, 28, 96, 72, 1, 0xFF3A3A3Au);
    }
    R.panel_drawn = true;
}

// The pending mark is cleared only once a resume point is accepted, so until then each poll tries
// again. From there on the request is used up, whether the load works or not.
void serve_load(CPUState* ctx, uint32_t hint) {
    if (!savestate_resume_pc_ok(savestate_resolve_resume_pc(ctx, hint))) return;  // wait for a safe point
    const uint32_t tick = R.load_tick;
    R.load_pending = false;
    close_browser();
    size_t n = 0;
    const uint8_t* img = rbe_snap_ring_peek(R.ring, tick, &n);
    // The tick may have left the ring since it was chosen; nothing has been changed yet.
    if (!img) return;
    // A snapshot that fails after it changed the machine (a resume point this
    // build cannot run) leaves the game as it was: the running machine and its
    // texture residency are kept aside first.
    uint8_t* rollback = nullptr;
    size_t rollback_len = 0;
    // Without a way back the load is not attempted.
    if (!boot_state_save_buffer_raw(ctx, R.bios, R.entry, &rollback, &rollback_len)) return;
    std::vector<uint8_t> residency;
    keep_hd_residency(residency);
    if (!boot_state_load_buffer_checked(img, n, R.bios, R.entry, ctx, savestate_resume_pc_ok)) {
        // The rollback is resynced only if it loaded, and the residency goes back after it because
        // loading a state changes what the textures are tracked against.
        if (boot_state_load_buffer_quiet(rollback, rollback_len, R.bios, R.entry, ctx))
            boot_state_resync_after_load(ctx);
        if (!residency.empty()) gpu_hd_textures_residency_load(residency.data(), residency.size());
        std::free(rollback);
        return;
    }
    std::free(rollback);
    // Later snapshots belong to a run that is now abandoned. The frame counter goes back to this
    // tick, so keeping them would let new entries land behind higher ticks and break the
    // oldest-first order.
    rbe_snap_ring_drop_after(R.ring, tick);
    while (!R.entries.empty() && R.entries.back().tick > tick) R.entries.pop_back();
    if (R.sel >= int(R.entries.size())) R.sel = R.entries.empty() ? 0 : int(R.entries.size()) - 1;
    redraw_panel();
    R.frame = tick;
    R.last_capture = tick;
    boot_state_resync_after_load(ctx);
    cdrom_accelerate_after_savestate();
    // Tracking is rebuilt for the restored VRAM, then the snapshot's residency goes over it.
    gl_renderer_restage_vram_after_savestate();
    // After the trimming above, the loaded snapshot can only be the last entry.
    if (!R.entries.empty() && R.entries.back().tick == tick && !R.entries.back().hd_residency.empty()) {
        const std::vector<uint8_t>& r = R.entries.back().hd_residency;
        if (!gpu_hd_textures_residency_load(r.data(), r.size()))
            PSX_I(MAIN,
                  "rewind HD texture residency not restored (different pack or VRAM); "
                  "replacements resume on new uploads\n");
    }
    osd("Rewind loaded", 1200);
    // Comes last, when the machine, the list and the textures are settled. Without a hook, or when
    // it returns 0, the function just returns with the loaded state in ctx.
    if (R.can_resume && R.can_resume()) psx_scheduler_resume_at(ctx->pc);
}

void take_snapshot(CPUState* ctx, uint32_t hint) {
    const uint32_t pc = savestate_resolve_resume_pc(ctx, hint);
    if (!savestate_resume_pc_ok(pc)) return;  // still due
    // The resolved resume point goes into a copy, so the running CPU state keeps its own pc.
    CPUState copy = *ctx;
    copy.pc = pc;
    const uint32_t tick = R.frame;
    if (!psx_capture_ring_save(R.ring, tick, &copy, R.bios, R.entry)) return;
    Entry* e = nullptr;
    // A snapshot still due from before a load can fall on the tick just loaded. That entry is then
    // refreshed in place instead of being added twice.
    for (Entry& x : R.entries)
        if (x.tick == tick) e = &x;
    const bool appended = !e;
    if (!e) {
        // The ring was sized by the depth at configuration: a deeper history waits for the next one,
        // a shallower one drops its oldest entries now, so the list and the ring keep the same ticks.
        const size_t limit = std::min<size_t>(R.depth, rbe_snap_ring_depth(R.ring));
        while (!R.entries.empty() && R.entries.size() >= limit) drop_oldest();
        R.entries.push_back({tick, {}, {}});
        e = &R.entries.back();
    }
    thumbnail(e->pixels);
    // Last use of e: the dropping below erases from the front of the vector and moves the entries.
    keep_hd_residency(e->hd_residency);
    // The residencies together stay within their budget, the oldest going first (the newest too
    // when its own is larger).
    while (!R.entries.empty() && psx_rewind_hd_residency_bytes() > R.hd_budget) drop_oldest();
    if (appended) R.sel = R.entries.empty() ? 0 : int(R.entries.size()) - 1;
    redraw_panel();
    R.last_capture = R.frame;
    // Cleared only after a successful save; the early returns above leave the snapshot due for the
    // next poll.
    R.capture_due = false;
}

}  // namespace

extern "C" {

void psx_rewind_set_enabled(int flag) {
    R.enabled_pref = flag ? 1 : 0;
    // Before the settings are resolved only the preference is stored. A non-empty PSX_REWIND keeps
    // overriding it afterwards.
    if (!env("PSX_REWIND") && R.enabled >= 0) R.enabled = R.enabled_pref;
}
// Once resolved, a new depth or interval counts at once; the environment's is only read when resolving.
void psx_rewind_set_depth(int depth) {
    // Negative depths count as 0 and give 50; 125 is a tie and gives 100.
    R.depth_pref = int(snap(uint32_t(depth < 0 ? 0 : depth), {50, 100, 150, 200}));
    if (R.enabled >= 0) R.depth = uint32_t(R.depth_pref);
}
// Compared as unsigned: a negative count is a very large one and takes the longest interval.
void psx_rewind_set_interval(int frames) {
    R.interval_pref = int(snap(uint32_t(frames), {1, 4, 8, 12, 15}));
    if (R.enabled >= 0) R.interval = uint32_t(R.interval_pref);
}

void psx_rewind_configure(uint32_t bios, uint32_t entry) {
    // Forces preferences and environment to be read again, even if an earlier call resolved them.
    R.enabled = -1;
    resolve();
    if (R.enabled <= 0) return;
    // Releases the ring and list of an earlier configuration before the new ring replaces the
    // pointer.
    psx_rewind_shutdown();
    R.enabled = 1;
    R.bios = bios;
    R.entry = entry;
    R.ring = rbe_snap_ring_create(R.depth);
    if (!R.ring) {
        PSX_E(MAIN, "rewind alloc failed — disabled\n");
        R.enabled = 0;
        return;
    }
    R.configured = true;
    R.frame = 0;
    R.last_capture = -1;
    R.sel = 0;
    PSX_D(MAIN, "rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n", R.interval, R.fmv_interval,
          R.depth, R.depth * R.interval / 60.0);
}

// Leaves the frame counter and the preferences alone; psx_rewind_configure resets the counter.
void psx_rewind_shutdown(void) {
    rbe_snap_ring_destroy(R.ring);
    R.ring = nullptr;
    R.entries.clear();
    R.configured = R.open = R.capture_due = R.load_pending = false;
    R.sel = 0;
    R.slide = 0;
    R.anim_dir = 0;
    R.anim_t0 = 0;
    R.rep_dir = 0;
    redraw_panel();
}

// Empties the history but keeps the ring, and returns how many entries were dropped. The frame
// counter runs on, so new ticks stay above the old ones, and a pending load is cancelled because
// its tick is gone.
int psx_rewind_discard_history(void) {
    if (!R.configured) return 0;
    const int n = int(R.entries.size());
    rbe_snap_ring_clear(R.ring);
    R.entries.clear();
    R.sel = 0;
    R.load_pending = false;
    R.last_capture = -1;
    redraw_panel();
    return n;
}

int psx_rewind_enabled(void) { return on(); }
int psx_rewind_is_open(void) { return R.open; }
int psx_rewind_snap_count(void) { return int(R.entries.size()); }
uint32_t psx_rewind_interval(void) { return R.interval; }
uint32_t psx_rewind_depth(void) { return R.depth; }
int psx_rewind_title_blocked(void) { return R.title_blocked; }

void psx_rewind_set_title_blocked(int flag) {
    R.title_blocked = flag != 0;
    if (flag) {
        R.capture_due = false;
        close_browser();
    }
}

// Frames are not counted while the browser is open, so ticks measure counted frames and not time.
void psx_rewind_note_frame(void) {
    if (!on() || R.open || R.title_blocked || psx_netplay_active()) return;
    ++R.frame;
    // Movies change every frame: snapshots come closer while one plays.
    const bool movie = gpu_display_is_depth24() || mdec_recently_active(8);
    // The movie interval can only shorten the wait. With a last capture at 24, an interval of 12
    // makes frame 36 due, and a movie interval of 4 makes it frame 28.
    const uint32_t iv = movie && R.fmv_interval < R.interval ? R.fmv_interval : R.interval;
    if (R.last_capture < 0 || int64_t(R.frame) - R.last_capture >= int64_t(iv)) R.capture_due = true;
}

void psx_rewind_poll(CPUState* ctx, uint32_t hint) {
    if (!on() || !ctx || !psx_mod_snapshot_ready()) return;
    // Inside a host call into guest code the snapshot would miss its host frame: later.
    if (psx_snapshot_host_calls() > 0 || psx_mod_function_entry_active()) return;
    // A load goes before a capture, and nothing else is done in that poll.
    if (R.load_pending) {
        serve_load(ctx, hint);
        return;
    }
    if (R.capture_due && !R.open && !R.title_blocked && !psx_netplay_active()) take_snapshot(ctx, hint);
}

// Repeats the tests psx_rewind_poll makes on R's marks; a change to one has to be made in the
// other.
int psx_rewind_poll_wanted(void) {
    return on() && (R.load_pending || (R.capture_due && !R.open && !R.title_blocked && !psx_netplay_active()));
}

// Returns 1 when the browser was opened or closed, 0 when it was refused. Opening selects the
// newest snapshot.
int psx_rewind_toggle(void) {
    if (!on()) {
        osd("Rewind is off \xE2\x80\x94 enable it in Settings", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        osd("Rewind off during netplay", 1500);
        return 0;
    }
    if (R.open) {
        close_browser();
        return 1;
    }
    if (R.title_blocked) {
        osd("Rewind is off in this mode", 1500);
        return 0;
    }
    R.open = true;
    R.anim_dir = 1;
    R.anim_t0 = 0;
    // Inputs already held when the browser opens act only once released and pressed again.
    R.left_was = R.right_was = R.acc_was = R.can_was = true;
    R.rep_dir = 0;
    if (!R.entries.empty()) R.sel = int(R.entries.size()) - 1;
    redraw_panel();
    osd(R.entries.empty() ? "Rewind (no snaps yet)" : "Rewind", 1200);
    return 1;
}

int psx_rewind_selection(void) { return R.sel; }

// Takes held states and finds new presses by comparing with the previous call. Cancel beats
// accept, and accept beats a direction. A key held from time 1000 steps at 1000, then at 1280,
// 1350 and so on, given calls at those times.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint64_t now) {
    if (!R.open) return;
    const bool l = left != 0, r = right != 0, a = accept != 0, c = cancel != 0;
    const bool l_new = l && !R.left_was, r_new = r && !R.right_was, a_new = a && !R.acc_was, c_new = c && !R.can_was;
    R.left_was = l, R.right_was = r, R.acc_was = a, R.can_was = c;
    if (c_new) {
        close_browser();
    } else if (a_new) {
        if (!R.entries.empty()) choose_selected();
    } else if (l_new || r_new) {
        R.rep_dir = l_new ? -1 : 1;
        move_sel(R.rep_dir);
        R.rep_next = now + kRepeatFirstMs;
    } else if (l || r) {
        const int dir = l ? -1 : 1;
        // Left wins when both are held, so pressing right while left is down gives one step right
        // and no repeat until left is released.
        if (dir == R.rep_dir && now >= R.rep_next) {
            move_sel(dir);
            R.rep_next = now + kRepeatMs;
        }
    } else {
        R.rep_dir = 0;
    }
}

void psx_rewind_move(int delta) {
    if (!R.open || R.entries.empty() || !delta) return;
    move_sel(delta);
}

int psx_rewind_accept(void) {
    if (!R.open || R.entries.empty()) return 0;
    choose_selected();
    return 1;
}

void psx_rewind_present_tick(uint64_t now) {
    if (R.anim_dir == 0) return;
    if (R.anim_t0 == 0) R.anim_t0 = now ? now : 1;
    double p = double(now - R.anim_t0) / kSlideMs;
    if (p > 1) p = 1;
    if (p < 0) p = 0;
    // Both directions start fast and slow down: halfway, at 90 ms, opening has reached 0.75 and
    // closing 0.25. Near the end the value is set exactly and the animation stops.
    if (R.anim_dir > 0) {
        R.slide = float(1 - (1 - p) * (1 - p));
        if (R.slide >= 0.999f) R.slide = 1, R.anim_dir = 0, R.anim_t0 = 0;
    } else {
        R.slide = float((1 - p) * (1 - p));
        if (R.slide <= 0.001f) R.slide = 0, R.anim_dir = 0, R.anim_t0 = 0;
    }
}

float psx_rewind_slide(void) { return R.slide; }

int psx_rewind_needs_present(void) { return R.slide > 0.01f || R.open || R.anim_dir != 0; }

// Draws at most once per change, however often it is called, and hands out no pixels while the
// panel is slid away.
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
    const bool shown = R.slide > 0.01f;
    if (shown && !R.panel_drawn) draw_panel();
    return overlay_hand_out(shown ? R.panel : nullptr, kPanelW, kPanelH, pixels, width, height);
}

uint64_t psx_rewind_hd_residency_bytes(void) {
    uint64_t n = 0;
    for (const Entry& e : R.entries) n += e.hd_residency.size();
    return n;
}

int psx_rewind_cancel(void) {
    if (!R.open) return 0;
    close_browser();
    return 1;
}

// Writes the oldest ticks first, up to max, but returns the full count: with 10 entries and max 3,
// it writes 3 and returns 10. A null out only counts.
int psx_rewind_ticks(uint32_t* out, int max) {
    int n = 0;
    for (const Entry& e : R.entries)
        if (n < max && out) out[n++] = e.tick;
    return int(R.entries.size());
}

// Works without the browser and replaces a choice still pending; the load itself waits for
// psx_rewind_poll.
int psx_rewind_choose_tick(uint32_t tick) {
    if (!on() || !rbe_snap_ring_has(R.ring, tick)) return 0;
    R.load_tick = tick;
    R.load_pending = true;
    return 1;
}

uint32_t psx_rewind_frame(void) { return R.frame; }

// The pointer leads into the entry's own storage, so it must not be kept once the history can
// change.
const uint32_t* psx_rewind_thumb(int index) {
    return index >= 0 && index < int(R.entries.size()) ? R.entries[size_t(index)].pixels.data() : nullptr;
}

void psx_rewind_set_resume_hook(int (*can_resume)(void)) { R.can_resume = can_resume; }

// 0 brings back the default of 32 MiB. A smaller budget takes effect with the next snapshot.
void psx_rewind_set_hd_budget(uint64_t bytes) { R.hd_budget = bytes ? bytes : kHdBudgetBytes; }

}  // extern "C"
