// The GPU's register state as one flat 772-byte section of the machine state
// image (VRAM travels in a section of its own), and the render-pass
// checkpoint the renderer rolls a pass back with.
//
// One field list is walked both ways. A load walks the payload into a
// scratch device and checks it whole (the timing queue's head and count
// included) before any field of the device changes, so a refused section
// leaves the GPU as it was.
#include <cstring>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_face.h"
#include "psx_clock.h"
#include "psx_gpu.h"
#include "psx_state_walk.h"
#include "psx_ws_gpu.h"

namespace {

constexpr uint32_t kSnapBytes = 772;

uint32_t u(int v) { return static_cast<uint32_t>(v); }
int i(uint32_t v) { return static_cast<int>(v); }

// An int of the device stored as a 32-bit word, with bounds on loading.
template <class V>
void word(V& v, int& x) {
    v.template as<uint32_t>(x, u, i);
}
template <class V>
void word(V& v, int& x, uint32_t lo, uint32_t hi) {
    v.template as<uint32_t>(x, u, i, lo, hi);
}

// Every saved field, in payload order, with what the device's own code
// relies on: anything else would index past its buffers on the next GP0 word.
template <class V>
void walk(V& v, GpuState& g) {
    word(v, g.texpage_x), word(v, g.texpage_y), word(v, g.semi_transparency), word(v, g.texpage_colors);
    word(v, g.dither_enabled), word(v, g.draw_to_display), word(v, g.texture_disable);
    v.f(g.texture_window_value);
    word(v, g.set_mask_bit), word(v, g.check_mask_bit), word(v, g.interlace_field), word(v, g.reverse_flag);
    word(v, g.draw_area_left), word(v, g.draw_area_top), word(v, g.draw_area_right), word(v, g.draw_area_bottom);
    word(v, g.draw_offset_x), word(v, g.draw_offset_y);
    word(v, g.hres1), word(v, g.hres2), word(v, g.vres), word(v, g.video_mode), word(v, g.display_depth);
    word(v, g.vertical_interlace), word(v, g.display_disabled), word(v, g.irq1_flag), word(v, g.dma_direction);
    word(v, g.lcf);
    word(v, g.display_area_x), word(v, g.display_area_y), word(v, g.h_display_x1), word(v, g.h_display_x2);
    word(v, g.v_display_y1), word(v, g.v_display_y2);
    v.f(g.gpuread_latch);
    word(v, g.gp0_state, 0u, uint32_t(GP0_POLYLINE_SHADED));
    v.f(g.gp0_cmd_buf);
    word(v, g.gp0_words_collected, 0u, 16u), word(v, g.gp0_words_needed, 0u, 16u);
    v.f(g.gp0_next_source_addr), v.f(g.gp0_cmd_source_addr);
    v.f(g.polyline_color), word(v, g.polyline_prev_x), word(v, g.polyline_prev_y), v.f(g.polyline_prev_c);
    word(v, g.polyline_semi_trans), word(v, g.polyline_has_prev);
    const uint16_t w = uint16_t(kVramWidth - 1), h = uint16_t(kVramHeight - 1);
    v.f(g.vram_write_x, uint16_t(0), w), v.f(g.vram_write_y, uint16_t(0), h);
    v.f(g.vram_write_w), v.f(g.vram_write_h);
    v.f(g.vram_write_col, uint16_t(0), uint16_t(1024)), v.f(g.vram_write_row, uint16_t(0), uint16_t(512));
    word(v, g.vram_write_remaining), word(v, g.vram_read_active);
    v.f(g.vram_read_x, uint16_t(0), w), v.f(g.vram_read_y, uint16_t(0), h);
    v.f(g.vram_read_w), v.f(g.vram_read_h);
    v.f(g.vram_read_col, uint16_t(0), uint16_t(1024)), v.f(g.vram_read_row, uint16_t(0), uint16_t(512));
    v.f(g.s_d24_upload_x1);
    // The hold count and the skip flag share a word; bit 9 marks the flag as
    // stored (older images held only a count, any count meaning skip).
    v.template as<uint32_t>(
        g.s_d24_present_hold,
        [&](int hold) { return (u(hold) & 0xFFu) | (g.s_d24_present_skip ? 0x100u : 0u) | 0x200u; },
        [&](uint32_t p) {
            g.s_d24_present_skip = (p & 0x200u) ? i((p >> 8) & 1u) : ((p & 0x1FFu) ? 1 : 0);
            return i(p & 0xFFu);
        });
    word(v, g.s_d24_prev_disp_h);
    v.f(g.gpuread_data_last);
    v.template as<uint32_t>(g.s_d24_streaming, u, [](uint32_t x) { return x ? 1 : 0; });
    // The 24-bit rows, one bit each.
    for (int k = 0; k < 16; ++k) {
        uint32_t bits = 0;
        for (int r = 0; r < 32; ++r)
            if (g.s_d24_rows[32 * k + r]) bits |= 1u << r;
        v.f(bits);
        if constexpr (V::loading)
            for (int r = 0; r < 32; ++r) g.s_d24_rows[32 * k + r] = (bits >> r) & 1u;
    }
    GpuTiming& t = g.s_gpu_timing;
    v.f(t.busy_until), v.f(t.head, 0u, 31u), v.f(t.count, 0u, 32u);
    for (int k = 0; k < 32; ++k) {
        v.f(t.entry_time[k]);
        v.template as<uint32_t>(
            t.entry_words[k], [](uint8_t n) { return uint32_t(n); }, [](uint32_t n) { return uint8_t(n); }, 0u, 255u);
    }
    v.f(t.remainder), v.f(t.pal);
}

// A payload walked into a scratch device: whole and holdable, or refused.
int payload_ok(const uint8_t* data, uint32_t size) {
    static GpuState s_scratch;  // its VRAM is never touched
    psx_state::Loader ld(data, size);
    walk(ld, s_scratch);
    return ld.ok() && ld.pos() == kSnapBytes;
}

// A checked payload into the device; the timing's counters start again.
void apply(const uint8_t* data, uint32_t size) {
    GpuState& g = g_gpu;
    g.s_gpu_timing = GpuTiming{};
    psx_state::Loader ld(data, size);
    walk(ld, g);
    gpu_timing_recount(&g.s_gpu_timing);
    g.polyline_word = g.polyline_color;
    g.polyline_prev_word = g.polyline_prev_c;
    gpu_status_fields_changed();
}

void post_load(void) {
    psx_video_timing_set_pal(g_gpu.video_mode);
    // What the layer learnt of the frames before the load describes another picture.
    g_gpu_ws_face.ws_frame_bookkeeping_reset();
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_dither(g_gpu.dither_enabled);
    gr_vram_upload_set_open(g_gpu.gp0_state == GP0_CPU_TO_VRAM);
    g_gpu_ws_face.ws_nw_sync_target();
}

void backend_environment(void) {
    gr_set_texture_window(g_gpu.texture_window_value);
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
    gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
    gr_set_dither(g_gpu.dither_enabled);
}

struct PassCheckpoint {
    uint8_t regs[kSnapBytes];
    uint32_t len;
    int poll_count, doff_min, doff_max, doff_cnt;
} s_pass;

}  // namespace

extern "C" {

int gpu_snap_emit(uint8_t* pos, const uint8_t* end, uint32_t* count) {
    if (pos && (!end || end < pos || size_t(end - pos) < kSnapBytes)) return 0;
    psx_state::Saver w(pos);
    walk(w, g_gpu);
    if (count) *count += w.size();
    return 1;
}

uint32_t gpu_snapshot_bytes(void) { return kSnapBytes; }

void gpu_snapshot_write(uint8_t* buffer) {
    if (buffer) gpu_snap_emit(buffer, buffer + kSnapBytes, nullptr);
}

int gpu_snapshot_validate(const uint8_t* data, uint32_t size) { return size == kSnapBytes && payload_ok(data, size); }

int gpu_snapshot_read(const uint8_t* data, uint32_t size) {
    if (size != kSnapBytes || !payload_ok(data, size)) return 0;
    apply(data, size);
    post_load();
    return 1;
}

int gpu_pass_checkpoint_save(void) {
    uint8_t tmp[kSnapBytes];
    if (!gpu_snap_emit(tmp, tmp + sizeof tmp, nullptr) || !g_gpu_ws_face.ws_pass_checkpoint_save()) return 0;
    std::memcpy(s_pass.regs, tmp, sizeof tmp);
    s_pass.len = kSnapBytes;
    s_pass.poll_count = g_gpu.gpustat_poll_count;
    s_pass.doff_min = g_gpu.g_doff_min_this, s_pass.doff_max = g_gpu.g_doff_max_this;
    s_pass.doff_cnt = g_gpu.g_doff_cnt_this;
    return 1;
}

void gpu_pass_checkpoint_restore(void) {
    if (!s_pass.len) return;
    if (payload_ok(s_pass.regs, s_pass.len)) apply(s_pass.regs, s_pass.len);
    g_gpu.gpustat_poll_count = s_pass.poll_count;
    g_gpu.g_doff_min_this = s_pass.doff_min, g_gpu.g_doff_max_this = s_pass.doff_max;
    g_gpu.g_doff_cnt_this = s_pass.doff_cnt;
    backend_environment();
    g_gpu_ws_face.ws_pass_checkpoint_restore();
    s_pass.len = 0;  // a checkpoint is restored at most once
}

uint64_t gpu_pass_state_hash(void) {
    uint8_t img[kSnapBytes];
    if (!gpu_snap_emit(img, img + sizeof img, nullptr)) return 0;
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint8_t b : img) h = (h ^ b) * 0x100000001B3ull;
    return (h ^ static_cast<uint32_t>(g_gpu.gpustat_poll_count)) * 0x100000001B3ull;
}

}  // extern "C"
