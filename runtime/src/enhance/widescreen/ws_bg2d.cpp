// 2D background column streaming in native-wide mode: a side-scroller keeps
// each background layer as a ring of tile columns and streams only what the
// 4:3 screen needs; these answers widen the streaming by the revealed
// columns, refill them from the tile map once a frame and give each layer a
// view clamped to its own extent.
#include <cstring>

#include "enhance/widescreen/ws_state.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"
#include "psx_memory.h"

using ws::st;

namespace {

// Widens the game's background streaming and rebuilds the tile ring that it draws from. The column
// questions share side_cols, so count, first column and start X agree on how many columns were
// added. The first count or start-column question of a frame samples the view and refills the
// ring. Begin and end calls bracket the building of each layer, and the view worked out at the end
// is found again by address through view_layer_at. While a host arena is set, the ring is left
// alone and only the views are computed.
constexpr int kViewLayers = 8;

struct Layout {
    uint32_t layer_base = 0x800971F8u;
    int32_t layer_stride = 84, layer_count = 3;
    uint32_t ring_base = 0x800A21B8u;
    int32_t ring_cols = 64;
    uint32_t map_size_addr = 0x800CD338u, layer_map_stride_addr = 0x8008EC10u;
    int32_t packet_cap = 1000, parent_links = 1, native_cols = 21;
};

// Half-open range of masked addresses with the view that applies to it. The five view values are
// the pixels revealed left and right, the shift of the picture, and the empty pixels left and
// right.
struct ViewLayer {
    uint32_t start, end, frame;
    int32_t view[5];
};

struct Stream {
    Layout cfg;
    ViewLayer layers[kViewLayers] = {};
    // The layer between its begin and end calls; -1 makes layer_view answer with the global view.
    int32_t current = -1;
    uint32_t independent = 0;
    int32_t refill_frame = -1, freshfix = 1, refill_cols = 0;
    uint32_t void_generation = 1;
    int32_t stage_frame = -1;
    int32_t clear_reveal = 0;
};
Stream s_bg;

uint32_t layer_addr(int32_t i) { return s_bg.cfg.layer_base + uint32_t(i * s_bg.cfg.layer_stride); }
int32_t scroll_x(int32_t i) { return int16_t(psx_read_half(layer_addr(i) + 10)); }
int32_t scroll_y(int32_t i) { return int16_t(psx_read_half(layer_addr(i) + 14)); }
int32_t first_page(int32_t i) { return int32_t(psx_read_byte(layer_addr(i) + 77)); }
int32_t last_page(int32_t i) { return int32_t(psx_read_byte(layer_addr(i) + 78)); }
uint32_t parent_of(int32_t i) { return psx_read_byte(layer_addr(i) + 82); }

bool host_arena() { return g_bg2d_host_size != 0; }
bool view_fresh() {
    const int32_t vf = st().view_frame;
    // A view sampled this frame or the one before still counts. The sign test comes first because
    // -1 means that nothing was sampled.
    return vf >= 0 && st().frame - uint32_t(vf) <= 1;
}

void start_view(int32_t out[5]) {
    if (ws_view_enabled() && view_fresh()) {
        std::memcpy(out, st().view, 5 * sizeof(int32_t));
        return;
    }
    const int32_t o = ws_native_wide_active() ? ws_nw_configured_offset() : 0;
    out[0] = out[1] = o;
    out[2] = out[3] = out[4] = 0;
}

// The view of one layer: the global one, clamped to the layer's own pages
// when the game asked for that.
void layer_view(int32_t layer, int32_t out[5]) {
    start_view(out);
    // A layer gets its own clamp only if its bit is set in the mask and bit 0x80 is set in its
    // parent byte; otherwise the global view stands.
    if (!ws_view_enabled() || layer < 0 || layer >= kViewLayers || !(s_bg.independent & (1u << layer)) ||
        !(parent_of(layer) & 0x80))
        return;
    const int32_t o = ws_native_wide_active() ? ws_nw_configured_offset() : 0, w = ws_disp_w();
    // Pages are 256 pixels wide and the last one is included, so pages 0 to 3 span 0 to 1024.
    const int32_t V = w + 2 * o, u = first_page(layer) * 256, t = (last_page(layer) + 1) * 256;
    const int32_t x = scroll_x(layer), d = x - u, e = x + w;
    // The layer cannot fill the wide view, or the 4:3 screen already reaches past its edge. Only
    // the host arena handles the narrow case, by splitting the empty width over both sides: a
    // layer of 256 in a view of 426 leaves 170, so 85 each.
    if (t - u < V || x < u || t < e) {
        if (!(host_arena() && t - u < V && last_page(layer) >= first_page(layer))) return;
        const int32_t slack = V + u - t;
        out[3] = slack / 2;
        out[4] = slack - out[3];
        out[2] = d + out[3] - o;
        out[0] = u < x ? d : 0;
        out[1] = e < t ? t - e : 0;
        return;
    }
    // The left reveal may not exceed the pixels the layer has left of its scroll position.
    const int32_t shifted = o + out[2] < d ? o + out[2] : d;
    // The second bound wins near the right end, where the right reveal would pass the layer's
    // edge. With offset 53, width 320, pages 0 to 3, scroll 20 and no global shift, the left side
    // gets 20, the right side 106 - 20 = 86, and the shift is -33.
    const int32_t L = V + x - t > shifted ? V + x - t : shifted;
    out[0] = L;
    out[1] = 2 * o - L;
    out[2] = L - o;
}

bool widening() {
    return !host_arena() && ws_native_wide_active() && !gpu_ws_present_native_43() && ws_disp_w() <= 384;
}

void side_cols(int32_t* left, int32_t* right) {
    *left = *right = 0;
    if (!widening()) return;
    int32_t v[5];
    // Partial columns are rounded up, as a tile column is 16 pixels wide: 53 revealed pixels need
    // 4 columns and 86 need 6.
    layer_view(s_bg.current, v);
    *left = v[0] > 0 ? (v[0] + 15) / 16 : 0;
    *right = (v[1] + 15) / 16;
}

void ring_write(int32_t layer, int32_t col, int32_t row, uint16_t v) {
    const uint32_t cols = uint32_t(s_bg.cfg.ring_cols);
    // Each layer owns 32 rows of ring_cols halfwords, hence the 64 bytes per column. With 64
    // columns, layer 1, column 2, row 3 lies 4096 + (2 + 192) * 2 = 4484 bytes in.
    const uint32_t a = s_bg.cfg.ring_base + uint32_t(layer) * cols * 64 + (uint32_t(col) + uint32_t(row) * cols) * 2;
    psx_host_write_half(a, v);
}

uint16_t ring_read(int32_t layer, int32_t col, int32_t row) {
    const uint32_t cols = uint32_t(s_bg.cfg.ring_cols);
    return uint16_t(
        psx_read_half(s_bg.cfg.ring_base + uint32_t(layer) * cols * 64 + (uint32_t(col) + uint32_t(row) * cols) * 2));
}

void layer_scroll(int32_t i, int32_t* x, int32_t* y) {
    *x = scroll_x(i);
    *y = scroll_y(i);
    const uint32_t p = parent_of(i);
    // The parent's scroll is added one level deep only. A parent byte at or beyond the layer
    // count, such as one with bit 0x80 set in a three-layer layout, adds nothing.
    if (s_bg.cfg.parent_links && p < uint32_t(s_bg.cfg.layer_count)) {
        *x += scroll_x(int32_t(p));
        *y += scroll_y(int32_t(p));
    }
}

void refill_once_a_frame() {
    if (s_bg.refill_frame == int32_t(st().frame)) return;
    // Several questions arrive in one frame, and the mark lets only the first do the work. The
    // view has to be sampled before the refill, which uses it to choose the columns.
    s_bg.refill_frame = int32_t(st().frame);
    ws_view_sample();
    psx_ws_vrl7_bg_refill_all();
}

}  // namespace

bool ws::view_layer_at(uint32_t addr, int32_t out[5]) {
    const uint32_t a = addr & 0x1FFFFFFFu;
    for (const ViewLayer& v : s_bg.layers) {
        // A layer that was begun but not ended has equal start and end and matches no address.
        if (st().frame - v.frame > 1 || a < v.start || a >= v.end) continue;
        std::memcpy(out, v.view, sizeof v.view);
        return true;
    }
    return false;
}

extern "C" {

uint32_t g_bg2d_host_generation = 0;

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           int32_t ring_cols, int32_t layer_count, int32_t record_stride, int32_t packet_cap) {
    Layout& c = s_bg.cfg;
    c.layer_base = layer_base;
    c.ring_base = ring_base;
    c.map_size_addr = map_size_addr;
    c.layer_map_stride_addr = layer_stride_addr;
    c.ring_cols = ring_cols;
    c.layer_count = layer_count;
    c.layer_stride = record_stride;
    c.packet_cap = packet_cap;
}

void gpu_ws_bg2d_layout(uint32_t* layer_base, uint32_t* ring_base, uint32_t* map_size_addr,
                        uint32_t* layer_stride_addr) {
    const Layout& c = s_bg.cfg;
    if (layer_base) *layer_base = c.layer_base;
    if (ring_base) *ring_base = c.ring_base;
    if (map_size_addr) *map_size_addr = c.map_size_addr;
    if (layer_stride_addr) *layer_stride_addr = c.layer_map_stride_addr;
}

int32_t gpu_ws_bg2d_set_parent_links(int32_t on) { return s_bg.cfg.parent_links = on != 0; }

void gpu_ws_bg2d_host_arena(uint32_t* base, uint32_t* size) {
    if (base) *base = g_bg2d_host_base;
    if (size) *size = g_bg2d_host_size;
}

int32_t gpu_ws_bg2d_set_host_arena(uint32_t addr, uint32_t size) {
    g_bg2d_host_base = addr & 0x1FFFFFFFu;
    // A base not aligned to 32 bytes, or a size under 32, turns the arena off, since a size of 0
    // is what host_arena() tests.
    g_bg2d_host_size = (addr & 31) || size < 32 ? 0 : size;
    return 0;
}

void gpu_ws_set_clear_reveal(int32_t on) { s_bg.clear_reveal = on != 0; }

void gpu_ws_bg2d_begin_view_layer(int32_t layer, uint32_t start, uint32_t mask) {
    if (host_arena()) {
        ws_view_sample();
        // Layer 0 marks the start of a new pass over the layers, so the generation moves once per
        // pass.
        if (layer == 0) ++g_bg2d_host_generation;
    }
    if (layer < 0 || layer >= kViewLayers || !ws_view_enabled()) return;
    s_bg.independent = mask;
    s_bg.current = layer;
    ViewLayer& v = s_bg.layers[layer];
    v.start = v.end = start & 0x1FFFFFFFu;
    v.frame = st().frame;
}

int32_t gpu_ws_bg2d_end_view_layer(int32_t layer, uint32_t end) {
    if (layer < 0 || layer >= kViewLayers || !ws_view_enabled()) return 0;
    ViewLayer& v = s_bg.layers[layer];
    v.end = end & 0x1FFFFFFFu;
    // Worked out here and stored, so that a later lookup by address sees the view that belonged to
    // this build of the layer.
    layer_view(layer, v.view);
    s_bg.current = -1;
    return v.view[4];
}

int32_t gpu_ws_bg2d_get_view(int32_t layer, int32_t out[5]) {
    if (!out || !ws_native_wide_active() || ws_disp_w() > 384) return 0;
    layer_view(layer, out);
    return ws_disp_w();
}

int32_t psx_ws_bg2d_cols(int32_t n) {
    // Must be stored before the refill, which derives the right end of its column range from it.
    s_bg.cfg.native_cols = n;
    refill_once_a_frame();
    int32_t l, r;
    side_cols(&l, &r);
    return n + l + r;
}

int32_t psx_ws_bg2d_startcol(int32_t start, int32_t mask) {
    refill_once_a_frame();
    int32_t l, r;
    side_cols(&l, &r);
    // The mask must be a power of two minus one for the wrap to hold: starting at column 2 with 4
    // columns added on the left and mask 63 gives 62.
    return (start - l) & mask;
}

int32_t psx_ws_bg2d_startx(int32_t x) {
    int32_t l, r;
    side_cols(&l, &r);
    // Has to move by the same number of columns as the start column, or the tiles would be drawn
    // shifted against the ring.
    return x - 16 * l;
}
int32_t psx_ws_bg2d_stream_left(int32_t x) { return psx_ws_bg2d_startx(x); }

int32_t psx_ws_bg2d_stream_right(int32_t x) {
    int32_t l, r;
    side_cols(&l, &r);
    return x + 16 * r;
}

int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap) {
    int32_t l, r;
    side_cols(&l, &r);
    // Without added columns the game's own cap applies. The wider strip needs more packets, so it
    // is measured against the configured cap instead.
    return l + r <= 0 ? count < cap : count < s_bg.cfg.packet_cap;
}

int32_t psx_ws_vrl7_bg_cols(int32_t n) { return psx_ws_bg2d_cols(n); }
int32_t psx_ws_vrl7_bg_stream_right(int32_t x) { return psx_ws_bg2d_stream_right(x); }
int32_t psx_ws_vrl7_bg_startcol(int32_t start) { return psx_ws_bg2d_startcol(start, 0x3F); }
int32_t psx_ws_vrl7_bg_startx(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_vrl7_bg_stream_left(int32_t x) { return psx_ws_bg2d_startx(x); }
uint32_t psx_ws_vrl7_bg_bufbase(uint32_t addr) { return addr; }
int32_t psx_ws_vrl7_bg_undercap(int32_t count) { return psx_ws_bg2d_undercap(count, 1000); }

void psx_ws_vrl7_bg_stage_init(void) {
    // At most once per frame, however often the set-up function is entered.
    if (!s_bg.clear_reveal || st().mode != 2 || s_bg.stage_frame == int32_t(st().frame)) return;
    s_bg.stage_frame = int32_t(st().frame);
    ++s_bg.void_generation;
    if (host_arena()) return;
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    gr_wide_clear_margins(di.x, 0, 512, 0, 3);
}

// Copies one column of map tiles into the ring, or with write at 0 only compares them when
// counters are passed. Returns 1 for a processed column, 2 for one outside the layer's pages, and
// 0 when X is negative or the map is not available.
int bg2d_fill_column(int32_t layer, int32_t x, int32_t top, int32_t layer_x, int write, uint32_t* checked,
                     uint32_t* mismatches) {
    if (x < 0) return 0;
    const int32_t first = first_page(layer), last = last_page(layer);
    if (x < first * 256) return 2;
    int32_t p = x / 256;
    if (p > last) {
        if (layer_x >= (last + 1) * 256) return 2;
        // Past the last page the layer repeats from its first, as long as its own scroll position
        // is still inside. With pages 0 to 3, X 1030 falls on page 4 and reads page 0.
        p -= last - first + 1;
    }
    const uint32_t stride = psx_read_byte(s_bg.cfg.map_size_addr);
    const uint32_t map = psx_read_word(0x1F800004u), tiles = psx_read_word(0x1F800008u);
    if (!stride || !map || !tiles) return 0;
    const uint32_t cells = map + uint32_t(p) + uint32_t(layer) * psx_read_half(s_bg.cfg.layer_map_stride_addr);
    const int32_t y0 = top > 0 ? top : 0;
    int32_t map_row = y0 / 256, tile_row = (y0 / 16) & 15, ring_row = (y0 / 16) & 31;
    const int32_t tile_col = (x % (s_bg.cfg.ring_cols * 16)) / 16;
    // A strip that starts above the map begins at row 0 and is one row shorter.
    const int rows = top < 0 ? 17 : 18;
    for (int i = 0; i < rows; ++i) {
        const uint32_t metatile = psx_read_byte(cells + uint32_t(map_row) * stride);
        // A metatile is 16 by 16 halfword entries, so 512 bytes in all and 32 per row.
        const uint16_t entry =
            uint16_t(psx_read_half(tiles + metatile * 512 + uint32_t(tile_row) * 32 + uint32_t(tile_col & 15) * 2));
        const int32_t col = tile_col & (s_bg.cfg.ring_cols - 1);
        if (write) ring_write(layer, col, ring_row, entry);
        if (checked) {
            ++*checked;
            if (mismatches && ring_read(layer, col, ring_row) != entry) ++*mismatches;
        }
        // The map row advances every 16 tile rows, while the ring row wraps on its own at 32.
        if (++tile_row == 16) {
            tile_row = 0;
            ++map_row;
        }
        ring_row = (ring_row + 1) & 31;
    }
    return 1;
}

void psx_ws_vrl7_bg_refill_all(void) {
    if (!s_bg.freshfix || !widening() || ws_nw_configured_offset() <= 0) return;
    s_bg.refill_cols = 0;
    for (int32_t i = 0; i < s_bg.cfg.layer_count; ++i) {
        int32_t x, y, v[5];
        layer_scroll(i, &x, &y);
        layer_view(i, v);
        // Matches what psx_ws_bg2d_cols reports: 53 pixels revealed on each side and 21 native
        // columns give -4 up to but excluding 25, which is 29 columns.
        const int32_t from = -((v[0] + 15) / 16), to = (v[1] + 15) / 16 + s_bg.cfg.native_cols;
        for (int32_t j = from; j < to; ++j) {
            // Left of the map there is nothing to copy and bg2d_fill_column would leave the old
            // ring entries standing, so the column is blanked here with the same row start and row
            // count.
            if (x + 16 * j < 0) {
                const int32_t col = ((x / 16) + j) & (s_bg.cfg.ring_cols - 1);
                int32_t row = ((y > 16 ? y - 16 : 0) / 16) & 31;
                for (int k = 0; k < (y < 16 ? 17 : 18); ++k, row = (row + 1) & 31) ring_write(i, col, row, 0);
                continue;
            }
            if (bg2d_fill_column(i, x + 16 * j, y - 16, x, 1, nullptr, nullptr)) ++s_bg.refill_cols;
        }
    }
}

void gpu_ws_vrl7_set_freshfix(int32_t on) { s_bg.freshfix = on != 0; }
int32_t gpu_ws_vrl7_freshfix_get(void) { return s_bg.freshfix; }
int32_t gpu_ws_vrl7_refill_cols(void) { return s_bg.refill_cols; }

// Compares the native columns of each layer with the tile map without writing to the ring. The
// result is the number of entries compared, and bad receives how many differed.
uint32_t gpu_ws_vrl7_validate(uint32_t* bad) {
    uint32_t checked = 0, mismatches = 0;
    for (int32_t i = 0; i < s_bg.cfg.layer_count; ++i) {
        int32_t x, y;
        layer_scroll(i, &x, &y);
        for (int32_t j = 0; j < s_bg.cfg.native_cols; ++j)
            bg2d_fill_column(i, x + 16 * j, y - 16, x, 0, &checked, &mismatches);
    }
    if (bad) *bad = mismatches;
    return checked;
}

void gpu_ws_bg2d_reset_for_tests(void) {
    s_bg = Stream{};
    g_bg2d_host_base = g_bg2d_host_size = 0;
}

}  // extern "C"
