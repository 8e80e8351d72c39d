// VRAM dirty-row tracking: a 512-bit map of the rows written since the last
// clear, so a VRAM mirror copies only what changed, and a second one since
// the display ring's last take. Off at start; while off
// every query answers "everything is dirty".
#include <bit>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "psx_gpu.h"

int g_psx_vram_dirty_tracking = 0;

namespace {

struct DirtyState {
    uint64_t mask[8] = {};
    uint64_t since[8] = {};  // rows written since the last take, which the clears leave
    bool all = false;        // true when the map is exact
    int verify = -1;
};

DirtyState s_dirty;

void set_everything() {
    std::memset(s_dirty.mask, 0xFF, sizeof s_dirty.mask);
    std::memset(s_dirty.since, 0xFF, sizeof s_dirty.since);
    s_dirty.all = false;
}

// Rows first .. first + count - 1 (modulo 512, count below 512), a word of
// the maps at a time.
void mark_range(unsigned first, unsigned count) {
    while (count) {
        first &= 511;
        const unsigned bit = first & 63, n = count < 64 - bit ? count : 64 - bit;
        const uint64_t bits = (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1) << bit;
        s_dirty.mask[first >> 6] |= bits;
        s_dirty.since[first >> 6] |= bits;
        first += n;
        count -= n;
    }
}

}  // namespace

extern "C" {

int gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        set_everything();
        return 1;
    }
    g_psx_vram_dirty_tracking = 0;
    std::memset(s_dirty.mask, 0, sizeof s_dirty.mask);
    s_dirty.all = true;
    return 0;
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking; }

void gpu_vram_dirty_mark_row_impl(unsigned row) {
    row &= 511;
    s_dirty.mask[row >> 6] |= uint64_t(1) << (row & 63);
    s_dirty.since[row >> 6] |= uint64_t(1) << (row & 63);
}

void gpu_vram_dirty_mark_rows(unsigned first, unsigned count) {
    if (count == 0 || !g_psx_vram_dirty_tracking) return;
    if (count >= 512) {
        set_everything();
        return;
    }
    mark_range(first, count);
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h) {
    if (w <= 0 || h <= 0 || !g_psx_vram_dirty_tracking) return;
    if (h >= 512) {
        set_everything();
        return;
    }
    mark_range(unsigned(y), unsigned(h));
}

void gpu_vram_dirty_mark_all(void) {
    if (g_psx_vram_dirty_tracking) set_everything();
}

void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    std::memset(s_dirty.mask, 0, sizeof s_dirty.mask);
    s_dirty.all = true;
}

int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || !s_dirty.all) return 1;
    for (uint64_t w : s_dirty.mask)
        if (w) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || !s_dirty.all) return 512;
    int n = 0;
    for (uint64_t w : s_dirty.mask) n += std::popcount(w);
    return n;
}

const uint64_t* gpu_vram_dirty_mask(void) { return s_dirty.mask; }

int gpu_vram_dirty_take_since(uint64_t rows[8]) {
    if (!g_psx_vram_dirty_tracking) return 0;
    for (int i = 0; i < 8; i++) {
        rows[i] = s_dirty.since[i];
        s_dirty.since[i] = 0;
    }
    return 1;
}

int gpu_vram_dirty_verify_enabled(void) {
    if (s_dirty.verify < 0) { s_dirty.verify = psx_env_on("PSX_NET_VRAM_DIRTY_VERIFY") ? 1 : 0; }
    return s_dirty.verify;
}

}  // extern "C"
