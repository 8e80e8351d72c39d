// The GPU's diagnostic counters: ignored commands, and read-only views of the
// counters and drawing state for diagnostics.
#include <algorithm>
#include <cstdio>

#include "common/log.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "psx_gpu_precision.h"

namespace {
// Only the first s_quad_count entries belong to the current capture. Arming again resets the count
// but leaves the older entries in place, so nothing beyond the count may be read.
GpuShadedQuad s_quads[GPU_SHADED_QUAD_MAX];
int s_quad_count = 0;
}  // namespace

extern "C" {

// Set to 1 by arming and back to 0 when the capture is fetched. It stays 1 when the buffer fills
// up; the count check in gpu_shaded_quad_note is what stops further storing.
int g_gpu_shaded_quad_armed = 0;

// Starts a new capture and discards the one before it, so results have to be fetched before arming
// again.
void gpu_arm_shaded_quad_capture(void) {
    s_quad_count = 0;
    g_gpu_shaded_quad_armed = 1;
}

// Reads four entries from each of the three arrays, one per corner, and keeps them in the order
// given. Does nothing unless a capture is armed.
void gpu_shaded_quad_note(const int* xs, const int* ys, const uint32_t* colours) {
    // Once the buffer is full, later quads are dropped, so a capture holds the earliest ones noted
    // after arming, not the latest. The check also keeps the index below inside s_quads.
    if (!g_gpu_shaded_quad_armed || s_quad_count >= GPU_SHADED_QUAD_MAX) return;
    GpuShadedQuad& q = s_quads[s_quad_count++];
    // The mask keeps the 24 colour bits and drops bits 24-31, where a raw GP0 colour word carries
    // its opcode: 0x38FF8040 is stored as 0xFF8040.
    for (int i = 0; i < 4; i++) q.x[i] = xs[i], q.y[i] = ys[i], q.c[i] = colours[i] & 0xFFFFFF;
}

// Ends the capture and copies out up to max quads. The stored quads and their count stay until the
// next arming, so a second call returns the same data. A null out copies nothing but still returns
// the number that would have been copied.
int gpu_get_shaded_quad_capture(GpuShadedQuad* out, int max) {
    g_gpu_shaded_quad_armed = 0;
    // A negative max counts as 0, so the result is never negative. With 5 quads stored, a max of 3
    // gives 3 and a max of 10 gives 5.
    const int n = std::min(s_quad_count, std::max(max, 0));
    for (int i = 0; out && i < n; i++) out[i] = s_quads[i];
    return n;
}

// The mask keeps the index within 0-255, so a larger argument wraps instead of reading past that
// range: 0x120 returns the count of opcode 0x20.
uint32_t gpu_get_opcode_count(uint32_t op) { return g_gpu.gp0_opcode_count[op & 0xFF]; }
uint64_t gpu_get_gp0_count(void) { return g_gpu.gp0_write_count; }

// Each pointer may be null on its own, so a caller can ask for just the counters it wants.
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
    if (nop) *nop = g_gpu.gp0_nop_count;
    if (fill) *fill = g_gpu.gp0_fill_count;
    if (draw) *draw = g_gpu.gp0_draw_count;
    if (env) *env = g_gpu.gp0_env_count;
    if (copy) *copy = g_gpu.gp0_copy_count;
}

// Fills six words: left, top, right and bottom of the drawing area, then the x and y drawing
// offset. A null out is ignored.
void gpu_get_draw_area(uint32_t out[6]) {
    if (!out) return;
    const GpuState& g = g_gpu;
    // The values pass through int so that a negative offset is widened with its sign: -8 is
    // returned as 0xFFFFFFF8, and the reader has to cast it back to a signed type.
    const int v[6] = {g.draw_area_left,   g.draw_area_top, g.draw_area_right,
                      g.draw_area_bottom, g.draw_offset_x, g.draw_offset_y};
    for (int i = 0; i < 6; ++i) out[i] = uint32_t(v[i]);
}

// Needs room for eight words: the six of gpu_get_draw_area first, then the packed drawing mode and
// the texture window.
void gpu_get_drawing_environment(uint32_t out[8]) {
    if (!out) return;
    gpu_get_draw_area(out);
    const GpuState& g = g_gpu;
    // Packs the fields at the bit positions they have in the console's GPUSTAT register; the bits
    // not named here stay 0. Page x 5, page y 1, semi-transparency 2, colours 1 and dithering on
    // give 0x2D5. Nothing is masked, so a value wider than its field would spill into the next
    // one.
    out[6] = uint32_t(g.texpage_x | (g.texpage_y << 4) | (g.semi_transparency << 5) | (g.texpage_colors << 7) |
                      (g.dither_enabled << 9) | (g.set_mask_bit << 11) | (g.check_mask_bit << 12) |
                      (g.texture_disable << 15));
    out[7] = g.texture_window_value;
}

// The bounds test comes before the conversion to int, and a negative coordinate passed in is a
// huge unsigned number that fails it. Outside VRAM the result is 0, which cannot be told from a
// black pixel. Inside, vram_read is a HOLD row, so with the render thread running a peek takes
// that thread first and is not free of cost.
uint32_t gpu_vram_peek(uint32_t x, uint32_t y) { return (x < 1024 && y < 512) ? gr_vram_read(int(x), int(y)) : 0; }

// This build keeps no ring of raw GP0 words.
void gpu_gp0_ring_set_frozen(int) {}
// The total, the capacity and the dump all answer 0, which a caller sees as an empty ring.
uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
int gpu_gp0_ring_dump_frame(uint32_t, void*) { return 0; }
// Both ends are still written, so a caller's variables are not left unset; 0 to 0 does not mean
// that a frame was recorded.
void gpu_gp0_ring_frame_span(int* first, int* last) {
    if (first) *first = 0;
    if (last) *last = 0;
}
// Not zero although the ring is empty, so it must not be taken as a sign that words are held.
int gpu_gp0_ring_max_words(void) { return 12; }

}  // extern "C"

// Counts each call but logs only the first, with the opcode and the whole command word.
void gpu_note_ignored_gp0(uint32_t opcode, uint32_t word) {
    // The unsized opcodes come from guest code: count and ignore them.
    g_gpu.ignored_gp0++;
    // The flag is set before logging and not cleared here, so a game that sends unknown commands
    // every frame does not flood the log; ignored_gp0 still shows how many there were.
    if (!g_gpu.ignored_gp0_logged) {
        g_gpu.ignored_gp0_logged = true;
        PSX_W(MAIN, "ignoring GPU GP0 unknown command 0x%02X (word 0x%08X)\n", opcode, word);
    }
}
