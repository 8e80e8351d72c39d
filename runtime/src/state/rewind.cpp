#include "state/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu_state.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_state.h"
#include "state/savestate_slots.h"
#include "state/snapshot_ring.h"

namespace {

constexpr int kThumbPixels = 128 * 96;

struct Entry {
    uint32_t tick;
    std::vector<uint32_t> pixels;
};

struct Rewind {
    int enabled_pref = -1, depth_pref = -1, interval_pref = -1;
    int enabled = -1;  // resolved
    uint32_t depth = 50, interval = 15;
    uint32_t bios = 0, entry = 0;
    bool configured = false, open = false, title_blocked = false;
    SnapshotRing* ring = nullptr;
    std::vector<Entry> entries;  // oldest first, the same ticks as the ring
    int sel = 0;
    uint32_t frame = 0;
    int64_t last_capture = -1;
    bool capture_due = false, load_pending = false;
    uint32_t load_tick = 0;
    int (*can_resume)(void) = nullptr;
} R;

uint32_t snap(uint32_t v, std::initializer_list<uint32_t> steps) {
    uint32_t best = *steps.begin();
    for (uint32_t s : steps) {
        const uint32_t d = v > s ? v - s : s - v, bd = v > best ? v - best : best - v;
        if (d < bd) best = s;
    }
    return best;
}

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

void resolve() {
    if (R.enabled >= 0) return;
    const char* e = env("PSX_REWIND");
    R.enabled = e ? e[0] != '0' : R.enabled_pref > 0;
    uint32_t iv = R.interval_pref > 0 ? uint32_t(R.interval_pref) : 15;
    if (const char* v = env("PSX_REWIND_INTERVAL")) {
        iv = uint32_t(std::strtoul(v, nullptr, 10));
        iv = iv == 0 ? 1 : iv > 60 ? 60 : iv;
    }
    R.interval = snap(iv, {1, 4, 8, 12, 15});
    uint32_t d = R.depth_pref > 0 ? uint32_t(R.depth_pref) : 50;
    if (const char* v = env("PSX_REWIND_DEPTH")) {
        d = uint32_t(std::strtoul(v, nullptr, 10));
        d = d < 5 ? 4 : d > 200 ? 200 : d;
    }
    R.depth = snap(d, {50, 100, 150, 200});
}

bool on() { return R.enabled > 0 && R.configured && R.ring; }

void drop_oldest() {
    if (R.entries.empty()) return;
    rbe_snap_ring_drop_tick(R.ring, R.entries.front().tick);
    R.entries.erase(R.entries.begin());
    if (R.sel > 0) --R.sel;
}

void thumbnail(std::vector<uint32_t>& px) {
    px.assign(kThumbPixels, 0);
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled) return;
    const int w = di.width ? di.width : 320, h = di.height ? di.height : 240;
    for (int r = 0; r < 96; ++r)
        for (int c = 0; c < 128; ++c) px[r * 128 + c] = gpu_display_pixel_argb(&di, c * w / 128, r * h / 96) | 0xFF000000u;
}

void close_browser() { R.open = false; }

void serve_load(CPUState* ctx, uint32_t hint) {
    if (!savestate_resume_pc_ok(savestate_resolve_resume_pc(ctx, hint))) return;  // wait for a safe point
    const uint32_t tick = R.load_tick;
    R.load_pending = false;
    close_browser();
    size_t n = 0;
    const uint8_t* img = rbe_snap_ring_peek(R.ring, tick, &n);
    if (!img) return;
    // The checked load validates the whole image first; a refusal changes nothing.
    if (!boot_state_load_buffer_checked(img, n, R.bios, R.entry, ctx, savestate_resume_pc_ok)) return;
    rbe_snap_ring_drop_after(R.ring, tick);
    while (!R.entries.empty() && R.entries.back().tick > tick) R.entries.pop_back();
    if (R.sel >= int(R.entries.size())) R.sel = R.entries.empty() ? 0 : int(R.entries.size()) - 1;
    R.frame = tick;
    R.last_capture = tick;
    boot_state_resync_after_load(ctx);
    if (R.can_resume && R.can_resume()) psx_scheduler_resume_at(ctx->pc);
}

void take_snapshot(CPUState* ctx, uint32_t hint) {
    const uint32_t pc = savestate_resolve_resume_pc(ctx, hint);
    if (!savestate_resume_pc_ok(pc)) return;  // still due
    CPUState copy = *ctx;
    copy.pc = pc;
    const uint32_t tick = R.frame;
    if (!psx_capture_ring_save(R.ring, tick, &copy, R.bios, R.entry)) return;
    Entry* e = nullptr;
    for (Entry& x : R.entries)
        if (x.tick == tick) e = &x;
    if (!e) {
        if (R.entries.size() >= R.depth) drop_oldest();
        R.entries.push_back({tick, {}});
        e = &R.entries.back();
        R.sel = int(R.entries.size()) - 1;
    }
    thumbnail(e->pixels);
    R.last_capture = R.frame;
    R.capture_due = false;
}

}  // namespace

extern "C" {

void psx_rewind_set_enabled(int flag) {
    R.enabled_pref = flag ? 1 : 0;
    if (!env("PSX_REWIND") && R.enabled >= 0) R.enabled = R.enabled_pref;
}
void psx_rewind_set_depth(int depth) { R.depth_pref = int(snap(uint32_t(depth < 0 ? 0 : depth), {50, 100, 150, 200})); }
void psx_rewind_set_interval(int frames) { R.interval_pref = int(snap(uint32_t(frames < 0 ? 0 : frames), {1, 4, 8, 12, 15})); }

void psx_rewind_configure(uint32_t bios, uint32_t entry) {
    R.enabled = -1;
    resolve();
    if (R.enabled <= 0) return;
    psx_rewind_shutdown();
    R.enabled = 1;
    R.bios = bios;
    R.entry = entry;
    R.ring = rbe_snap_ring_create(R.depth);
    if (!R.ring) {
        std::fprintf(stderr, "psxvantro: rewind alloc failed — disabled\n");
        R.enabled = 0;
        return;
    }
    R.configured = true;
    R.frame = 0;
    R.last_capture = -1;
    R.sel = 0;
    std::fprintf(stderr, "psxvantro: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n", R.interval,
                 4u, R.depth, R.depth * R.interval / 60.0);
}

void psx_rewind_shutdown(void) {
    rbe_snap_ring_destroy(R.ring);
    R.ring = nullptr;
    R.entries.clear();
    R.configured = R.open = R.capture_due = R.load_pending = false;
    R.sel = 0;
}

int psx_rewind_discard_history(void) {
    if (!R.configured) return 0;
    const int n = int(R.entries.size());
    rbe_snap_ring_clear(R.ring);
    R.entries.clear();
    R.sel = 0;
    R.load_pending = false;
    R.last_capture = -1;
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

void psx_rewind_note_frame(void) {
    if (!on() || R.open || R.title_blocked) return;
    ++R.frame;
    if (R.last_capture < 0 || int64_t(R.frame) - R.last_capture >= int64_t(R.interval)) R.capture_due = true;
}

void psx_rewind_poll(CPUState* ctx, uint32_t hint) {
    if (!on() || !ctx || !psx_mod_snapshot_ready()) return;
    if (R.load_pending) {
        serve_load(ctx, hint);
        return;
    }
    if (R.capture_due && !R.open && !R.title_blocked) take_snapshot(ctx, hint);
}

int psx_rewind_toggle(void) {
    if (!on()) return 0;
    if (R.open) {
        close_browser();
        return 1;
    }
    if (R.title_blocked) return 0;
    R.open = true;
    if (!R.entries.empty()) R.sel = int(R.entries.size()) - 1;
    return 1;
}

void psx_rewind_move(int delta) {
    if (!R.open || R.entries.empty() || !delta) return;
    const int n = int(R.entries.size());
    R.sel = R.sel + delta < 0 ? 0 : R.sel + delta >= n ? n - 1 : R.sel + delta;
}

int psx_rewind_accept(void) {
    if (!R.open || R.entries.empty()) return 0;
    R.load_tick = R.entries[size_t(R.sel)].tick;
    R.load_pending = true;
    close_browser();
    return 1;
}

int psx_rewind_cancel(void) {
    if (!R.open) return 0;
    close_browser();
    return 1;
}

int psx_rewind_ticks(uint32_t* out, int max) {
    int n = 0;
    for (const Entry& e : R.entries)
        if (n < max && out) out[n++] = e.tick;
    return int(R.entries.size());
}

int psx_rewind_choose_tick(uint32_t tick) {
    if (!on() || !rbe_snap_ring_has(R.ring, tick)) return 0;
    R.load_tick = tick;
    R.load_pending = true;
    return 1;
}

uint32_t psx_rewind_frame(void) { return R.frame; }

const uint32_t* psx_rewind_thumb(int index) {
    return index >= 0 && index < int(R.entries.size()) ? R.entries[size_t(index)].pixels.data() : nullptr;
}

void psx_rewind_set_resume_hook(int (*can_resume)(void)) { R.can_resume = can_resume; }

}  // extern "C"
