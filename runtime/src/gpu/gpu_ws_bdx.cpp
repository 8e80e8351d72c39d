// The backdrop coverage grid: the textured rectangles of a native-wide frame
// are marked on a grid of 8-pixel columns over the widened picture; a tiled
// background that covers the 4:3 picture but leaves the margins empty in
// consecutive frames makes the layer fall back to 4:3 for such frames.
#include <algorithm>
#include <cstring>

#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_face.h"
#include "psx_ws_gpu.h"

namespace {

// Marks textured rectangles as bits in a grid, one word per 8-pixel column and one bit per row
// band, and judges once per frame whether they fill the picture but not the margins.
// ws_bdx_note_command drives it: the frame's first draw command opens the grid, untagged textured
// rectangles mark it, and the first polygon or line closes and evaluates it. Two shortfalls close
// together start a veto that gpu_ws_backdrop_veto reports for a few frames. The state sits in s_g,
// where active means a grid exists and pending means it still accepts rectangles.
constexpr int kColumns = 1024;

struct Grid {
    uint32_t frame;
    int32_t active, pending;
    int32_t width, height, margin, origin, columns, row_h, rows;
    int32_t min_x, max_x, rects;
    uint32_t bits[kColumns];
    // The last evaluation.
    uint32_t r_frame;
    int32_t r_rects, r_min_x, r_max_x, r_margin;
    int32_t covered, unfilled, coverage, left_fill, right_fill;
    // The verdict history.
    int32_t has_prev, streak;
    uint32_t prev_frame, streak_frame;
    uint64_t evaluations, verdicts;
};
Grid s_g;

// The nearest 8-pixel column boundary of screen x, halves down.
int32_t column_edge(int32_t x) {
    // With origin -53, x 0 gives d = 53 and (53 + 3) >> 3 = 7. Negative distances are negated
    // first so that halves still go down: d = -4 gives -1, d = -3 gives 0.
    const int32_t d = x - s_g.origin;
    return d >= -3 ? (d + 3) >> 3 : -((4 - d) >> 3);
}

int32_t row_edge(int32_t y) {
    // For 8-line rows, y 4 maps to edge 0 and y 5 to edge 1, so halves go down as they do for
    // columns.
    const int32_t h = s_g.row_h / 2, v = y - h;
    // Ceiling of v / row height for either sign.
    return v >= 0 ? (v + s_g.row_h - 1) / s_g.row_h : -((-v) / s_g.row_h);
}

// Clears the last evaluation only; the verdict history that feeds the veto stays.
void clear_results() {
    s_g.r_frame = 0;
    s_g.r_rects = s_g.r_min_x = s_g.r_max_x = s_g.r_margin = 0;
    s_g.covered = s_g.unfilled = s_g.coverage = s_g.left_fill = s_g.right_fill = 0;
}

}  // namespace

extern "C" {

void ws_bdx_begin_frame(void) {
    const uint32_t f = g_gpu_ws_face.gpu_ws_frame();
    if (s_g.active && s_g.frame == f) return;
    // A frame that held nothing but rectangles was not evaluated yet, so it is judged here. The
    // signed difference survives counter wrap; a frame count that went backwards discards the
    // results instead.
    if (s_g.active && s_g.pending) {
        if (int32_t(f - s_g.frame) > 0) ws_bdx_evaluate();
        else clear_results();
    }
    const int32_t m = g_gpu_ws_face.ws_nw_configured_offset();
    if (g_gpu_ws_face.gpu_ws_mode() != 2 || m <= 0) {
        s_g.active = 0;
        return;
    }
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    s_g.frame = f;
    s_g.width = W;
    s_g.height = H;
    s_g.margin = m;
    // The grid spans at most 1024 * 8 = 8192 pixels; a wider picture is covered only in its
    // centre. Normally width 320 with margin 53 gives (320 + 106 + 7) / 8 = 54 columns starting at
    // -53.
    const bool huge = W + 2 * m > 8192;
    s_g.origin = huge ? (W - 8192) / 2 : -m;
    s_g.columns = huge ? kColumns : std::max(0, (W + 2 * m + 7) / 8);
    // Rounding the row height up keeps the rows at 32 or fewer, so a column fits one word: height
    // 240 gives 8-line rows and 30 of them.
    s_g.row_h = H > 0 ? (H + 31) / 32 : 1;
    s_g.rows = H > 0 ? (H + s_g.row_h - 1) / s_g.row_h : 0;
    s_g.rects = 0;
    s_g.min_x = 0x7FFFFFFF;
    s_g.max_x = int32_t(0x80000000u);
    std::memset(s_g.bits, 0, sizeof s_g.bits);
    s_g.active = s_g.pending = 1;
}

void ws_bdx_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (y1 <= y0 || x1 <= x0 || !s_g.active || !s_g.pending) return;
    ++s_g.rects;
    // The extents are taken before clipping, because the evaluation needs to know how far
    // rectangles reach beyond a clamped grid.
    s_g.min_x = std::min(s_g.min_x, x0);
    s_g.max_x = std::max(s_g.max_x, x1);
    const int32_t c0 = std::max(0, column_edge(x0)), c1 = std::min(s_g.columns, column_edge(x1));
    const int32_t r0 = std::max(0, row_edge(y0)), r1 = std::min(s_g.rows, row_edge(y1));
    if (c0 >= c1 || r0 >= r1) return;
    uint32_t mask = 0;
    for (int32_t r = r0; r < r1; ++r) mask |= 1u << r;
    for (int32_t c = c0; c < c1; ++c) s_g.bits[c] |= mask;
}

void ws_bdx_evaluate(void) {
    if (!s_g.active) return;
    s_g.pending = 0;
    if (s_g.rects <= 0 || s_g.margin < 1 || s_g.width < 1 || s_g.height < 1) return;
    const int32_t g = column_edge(0), h = column_edge(s_g.width);
    const int32_t v0 = std::max(g, 0), v1 = std::min(h, s_g.columns);
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full set of rows.
    const uint32_t row_mask = s_g.rows >= 32 ? 0xFFFFFFFFu : (1u << s_g.rows) - 1;
    const int32_t visible = std::max(0, v1 - v0);
    int64_t covered = 0;
    int32_t per_row[32] = {};
    for (int32_t c = v0; c < v1; ++c) {
        const uint32_t b = s_g.bits[c] & row_mask;
        covered += __builtin_popcount(b);
        for (int32_t r = 0; r < s_g.rows; ++r) per_row[r] += (b >> r) & 1;
    }
    const int64_t cells = int64_t(s_g.rows) * visible;
    ++s_g.evaluations;
    s_g.r_frame = s_g.frame;
    s_g.r_rects = s_g.rects;
    s_g.r_min_x = s_g.min_x;
    s_g.r_max_x = s_g.max_x;
    s_g.r_margin = s_g.margin;
    s_g.unfilled = s_g.left_fill = s_g.right_fill = 0;
    if (cells == 0) {
        s_g.covered = s_g.coverage = 0;
        return;
    }
    s_g.coverage = int32_t(100 * covered / cells);
    // With 40 visible columns and 30 rows, 1080 of the 1200 cells must be marked.
    s_g.covered = 100 * covered >= 90 * cells;
    if (!s_g.covered) return;
    uint32_t full = 0;
    int32_t full_rows = 0;
    for (int32_t r = 0; r < s_g.rows; ++r)
        if (100 * per_row[r] >= 90 * visible) full |= 1u << r, ++full_rows;
    int64_t left = 0, right = 0, left_possible = 0, right_possible = 0;
    for (int32_t c = 0; c < s_g.columns; ++c) {
        if (c >= v0 && c < v1) continue;
        // Margins are judged only on rows that are themselves 90% filled across the picture, so a
        // band the background leaves open does not count as a margin gap.
        const int n = __builtin_popcount(s_g.bits[c] & full);
        if (c < g) left += n, left_possible += full_rows;
        else right += n, right_possible += full_rows;
    }
    s_g.left_fill = left_possible ? int32_t(100 * left / left_possible) : 100;
    s_g.right_fill = right_possible ? int32_t(100 * right / right_possible) : 100;
    const int32_t m = s_g.margin;
    // An unclamped grid starts at -margin and reaches the far margin, so both tests pass at once;
    // the raw extents decide only for a clamped grid.
    const bool reach_left = s_g.origin <= -m || s_g.min_x <= -m;
    const bool reach_right = s_g.origin + 8 * s_g.columns >= m + s_g.width || s_g.max_x >= m + s_g.width;
    if (left < left_possible || right < right_possible) s_g.unfilled = 1;
    else if (!(reach_left && reach_right)) s_g.unfilled = 1;
    if (!s_g.unfilled) return;
    ++s_g.verdicts;
    // Verdicts at frames 100 and 106 form a streak, at 100 and 107 they do not. has_prev keeps a
    // zeroed prev_frame from counting as a verdict.
    if (s_g.has_prev && s_g.frame - s_g.prev_frame <= 6) {
        s_g.streak = 1;
        s_g.streak_frame = s_g.frame;
    }
    s_g.prev_frame = s_g.frame;
    s_g.has_prev = 1;
}

void ws_bdx_note_command(uint32_t op) {
    if (op < 0x20 || op > 0x7F) return;
    ws_bdx_begin_frame();
    if (!s_g.active || !s_g.pending) return;
    // Polygons and lines end the collection, so rectangles drawn after them no longer enter this
    // frame's grid.
    if (op < 0x60) {
        ws_bdx_evaluate();
        return;
    }
    if (!(op & 0x04) || g_gpu_ws_face.psx_ws_prim_is_tagged() || g_gpu_ws_face.psx_ws_prim_in_backdrop() ||
        ws_bg2d_host_packet())
        return;
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    int x, y;
    parse_vertex(w[1], &x, &y);
    int32_t cw, ch;
    switch ((op >> 3) & 3) {
    case 0: cw = int32_t(w[3] & 0x3FF), ch = int32_t((w[3] >> 16) & 0x1FF); break;
    case 1: cw = ch = 1; break;
    case 2: cw = ch = 8; break;
    default: cw = ch = 16; break;
    }
    ws_bdx_rect(x, y, x + cw, y + ch);
}

int gpu_ws_backdrop_veto(uint32_t f) {
    // A later isolated verdict moves prev_frame away from streak_frame and ends the veto;
    // otherwise a streak at frame 106 holds through frame 112.
    return s_g.streak && s_g.streak_frame == s_g.prev_frame && f - s_g.streak_frame < 7;
}

void gpu_ws_bdx_get(WsBdxResult* out) {
    out->eval_frame = s_g.r_frame;
    out->rects = s_g.r_rects;
    out->last_short = s_g.prev_frame;
    out->full = s_g.covered;
    out->short_ = s_g.unfilled;
    out->min_x = s_g.r_min_x;
    out->max_x = s_g.r_max_x;
    out->coverage = s_g.coverage;
    out->left_fill = s_g.left_fill;
    out->right_fill = s_g.right_fill;
    out->evaluations = s_g.evaluations;
    out->verdicts = s_g.verdicts;
    out->veto = gpu_ws_backdrop_veto(g_gpu_ws_face.gpu_ws_frame());
}

void gpu_ws_bdx_reset(void) { std::memset(&s_g, 0, sizeof s_g); }

void* ws_bdx_state(size_t* size) {
    *size = sizeof s_g;
    // This is the live object, so writing the bytes back restores an open grid together with its
    // history.
    return &s_g;
}

}  // extern "C"
