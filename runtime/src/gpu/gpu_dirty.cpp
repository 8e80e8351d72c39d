// VRAM dirty-row tracking: a 512-bit map of the rows written since the last
// clear, so a VRAM mirror copies only what changed, and one per quarter of
// the row's width since the display ring's last take (a game drawing 320
// pixels wide leaves most of each row as it was). Beside the latter, the
// quarters a fill left all one colour and nothing wrote since, which the
// ring keeps as that colour rather than as a copy (a game clears its screen
// every frame). Off at start; while off every query answers "everything is
// dirty".
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "psx_gpu.h"

int g_psx_vram_dirty_tracking = 0;

namespace {

struct DirtyState {
    uint64_t mask[8] = {};
    uint64_t since[8][4] = {};  // per 64 rows and quarter, written since the last take, which the clears leave
    uint64_t solid[4][8] = {};  // per quarter and 64 rows, one colour since a fill: any other mark clears it
    uint16_t colour[4][512] = {};
    bool since_on = false;  // kept once something took them: till then the first take answers all
    bool all = false;       // true when the map is exact
    int verify = -1;
};

DirtyState s_dirty;

void set_everything() {
    std::memset(s_dirty.mask, 0xFF, sizeof s_dirty.mask);
    std::memset(s_dirty.since, 0xFF, sizeof s_dirty.since);
    std::memset(s_dirty.solid, 0, sizeof s_dirty.solid);
    s_dirty.all = false;
}

constexpr unsigned ALL_QUARTERS = 0xF;

// Each set of quarters as four masks, so a mark is one masked OR per quarter.
struct QuarterMasks {
    uint64_t of[16][4];
    constexpr QuarterMasks() : of{} {
        for (unsigned m = 0; m < 16; m++)
            for (unsigned q = 0; q < 4; q++) of[m][q] = m >> q & 1 ? ~uint64_t(0) : 0;
    }
};
constexpr QuarterMasks QUARTER_MASKS;

[[gnu::always_inline]] inline void mark_since(unsigned word, uint64_t bits, unsigned quarters) {
    if (!s_dirty.since_on) return;
    const uint64_t* const m = QUARTER_MASKS.of[quarters & ALL_QUARTERS];
    for (unsigned q = 0; q < 4; q++) {
        s_dirty.since[word][q] |= bits & m[q];
        s_dirty.solid[q][word] &= ~(bits & m[q]);
    }
}

// The quarters columns x0 .. x1 (within one row) cover wholly.
unsigned whole_quarters(int x0, int x1) {
    unsigned m = 0;
    for (int q = 0; q < 4; q++)
        if (x0 <= q * 256 && x1 >= q * 256 + 255) m |= 1u << q;
    return m;
}

// Rows first .. first + count - 1 (modulo 512, count at most 512), a word
// of the maps at a time: each(word, bits, first row, rows).
template <class Each>
void for_row_words(unsigned first, unsigned count, Each each) {
    while (count) {
        first &= 511;
        const unsigned bit = first & 63, n = count < 64 - bit ? count : 64 - bit;
        each(first >> 6, (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1) << bit, first, n);
        first += n;
        count -= n;
    }
}

void mark_range(unsigned first, unsigned count, unsigned quarters) {
    for_row_words(first, count, [quarters](unsigned word, uint64_t bits, unsigned, unsigned) {
        s_dirty.mask[word] |= bits;
        mark_since(word, bits, quarters);
    });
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

unsigned gpu_vram_quarters(int x0, int x1) {
    if (x1 < x0) return 0;
    if (x0 < 0 || x1 > 1023) return ALL_QUARTERS;
    return (2u << (unsigned(x1) >> 8)) - (1u << (unsigned(x0) >> 8));
}

void gpu_vram_dirty_mark_row_impl(unsigned row) { gpu_vram_dirty_mark_row_in(row, ALL_QUARTERS); }

void gpu_vram_dirty_mark_row_in(unsigned row, unsigned quarters) {
    row &= 511;
    s_dirty.mask[row >> 6] |= uint64_t(1) << (row & 63);
    mark_since(row >> 6, uint64_t(1) << (row & 63), quarters);
}

void gpu_vram_dirty_mark_rows_in(unsigned first, unsigned count, unsigned quarters) {
    if (count == 0 || !g_psx_vram_dirty_tracking) return;
    if (count >= 512) {
        set_everything();
        return;
    }
    mark_range(first, count, quarters);
}

void gpu_vram_dirty_mark_rows(unsigned first, unsigned count) {
    gpu_vram_dirty_mark_rows_in(first, count, ALL_QUARTERS);
}

// Columns x .. x + w - 1 wrap at the row's end, as the transfers write them.
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || !g_psx_vram_dirty_tracking) return;
    if (h >= 512) {
        set_everything();
        return;
    }
    const int x0 = x & 1023, x1 = x0 + w - 1;
    const unsigned q = w >= 1024 ? ALL_QUARTERS
        : x1 > 1023              ? gpu_vram_quarters(x0, 1023) | gpu_vram_quarters(0, x1 - 1024)
                                 : gpu_vram_quarters(x0, x1);
    mark_range(unsigned(y), unsigned(h), q);
}

void gpu_vram_dirty_mark_solid(int x, int y, int w, int h, uint16_t colour) {
    if (w <= 0 || h <= 0 || !g_psx_vram_dirty_tracking || !s_dirty.since_on) return;
    const int x0 = x & 1023, x1 = x0 + std::min(w, 1024) - 1;
    const unsigned quarters = w >= 1024 ? ALL_QUARTERS
        : x1 > 1023                     ? whole_quarters(x0, 1023) | whole_quarters(0, x1 - 1024)
                                        : whole_quarters(x0, x1);
    if (!quarters) return;
    for_row_words(unsigned(y), unsigned(std::min(h, 512)),
                  [quarters, colour](unsigned word, uint64_t bits, unsigned row, unsigned n) {
                      for (unsigned q = 0; q < 4; q++)
                          if (quarters >> q & 1) {
                              s_dirty.solid[q][word] |= bits;
                              std::fill_n(&s_dirty.colour[q][row], n, colour);
                          }
                  });
}

void gpu_vram_solid_quarters(uint64_t solid[4][8], const uint16_t** colours) {
    std::memcpy(solid, s_dirty.solid, sizeof s_dirty.solid);
    *colours = &s_dirty.colour[0][0];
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
    uint64_t quarters[4][8];
    if (!gpu_vram_dirty_take_quarters(quarters)) return 0;
    for (int i = 0; i < 8; i++) rows[i] = quarters[0][i] | quarters[1][i] | quarters[2][i] | quarters[3][i];
    return 1;
}

int gpu_vram_dirty_take_quarters(uint64_t quarters[4][8]) {
    if (!g_psx_vram_dirty_tracking) return 0;
    // The marks before the first take were not kept: every row may have changed.
    if (!s_dirty.since_on) std::memset(s_dirty.since, 0xFF, sizeof s_dirty.since);
    s_dirty.since_on = true;
    for (int w = 0; w < 8; w++)
        for (int q = 0; q < 4; q++) quarters[q][w] = s_dirty.since[w][q];
    std::memset(s_dirty.since, 0, sizeof s_dirty.since);
    return 1;
}

int gpu_vram_dirty_verify_enabled(void) {
    if (s_dirty.verify < 0) { s_dirty.verify = psx_env_on("PSX_NET_VRAM_DIRTY_VERIFY") ? 1 : 0; }
    return s_dirty.verify;
}

}  // extern "C"
