// GP0 environment, fill and transfer commands.
#include <algorithm>
#include <cstring>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_face.h"
#include "gpu/gpu_xfer_history.h"
#include "psx_device_observer.h"
#include "psx_gpu_timeline_kinds.h"
#include "psx_mdec.h"
#include "psx_ws_gpu.h"

namespace {

// Pixels of the CPU-to-VRAM transfer being committed, row after row.
uint16_t s_vram_write_pixels[kVramWidth * kVramHeight];

// Size fields of 0 stand for the whole VRAM width or height.
int size_w(uint32_t word) { return (word & 0x3FF) ? int(word & 0x3FF) : 1024; }
int size_h(uint32_t word) { return ((word >> 16) & 0x1FF) ? int((word >> 16) & 0x1FF) : 512; }

// Word 1 holds the source corner, word 2 the destination corner and word 3 the size, each with X
// or width in the low half and Y or height in the high half.
void exec_copy() {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    gr_copy_rect(int(w[1] & 0x3FF), int((w[1] >> 16) & 0x1FF), int(w[2] & 0x3FF), int((w[2] >> 16) & 0x1FF),
                 size_w(w[3]), size_h(w[3]));
}

// Only opens the transfer: the rectangle is latched and the pixel words follow as later GP0 data.
// gp0_commit_cpu_to_vram reads these same fields when it finishes the transfer, so they must stay
// unchanged until then.
void open_cpu_to_vram() {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    g_gpu.vram_write_x = uint16_t(w[1] & 0x3FF);
    g_gpu.vram_write_y = uint16_t((w[1] >> 16) & 0x1FF);
    g_gpu.vram_write_w = uint16_t(size_w(w[2]));
    g_gpu.vram_write_h = uint16_t(size_h(w[2]));
    gr_vram_upload_begin(g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h);
    // Forget the source addresses of an earlier transfer, or the commit could take this one for
    // movie output.
    g_gpu.a0_src_first = g_gpu.a0_src_last = kNoSource;
    g_gpu.vram_write_col = g_gpu.vram_write_row = 0;
    // Each data word carries two pixels, so an odd count rounds up: 3 x 3 is 9 pixels and takes 5
    // words.
    g_gpu.vram_write_remaining = (int(g_gpu.vram_write_w) * g_gpu.vram_write_h + 1) / 2;
    g_gpu.gp0_state = GP0_CPU_TO_VRAM;
    gpu_xfer_a0_open(g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h);
}

// Unlike an upload, a read leaves gp0_state alone and is marked by vram_read_active instead.
void open_vram_to_cpu() {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    g_gpu.vram_read_x = uint16_t(w[1] & 0x3FF);
    g_gpu.vram_read_y = uint16_t((w[1] >> 16) & 0x1FF);
    g_gpu.vram_read_w = uint16_t(size_w(w[2]));
    g_gpu.vram_read_h = uint16_t(size_h(w[2]));
    g_gpu.vram_read_col = g_gpu.vram_read_row = 0;
    g_gpu.vram_read_active = 1;
    gpu_xfer_c0_open(g_gpu.vram_read_x, g_gpu.vram_read_y, g_gpu.vram_read_w, g_gpu.vram_read_h);
}

int sext11(uint32_t v) { return gpu_sext11(v); }

// A game clearing its frame buffer with a fill clears the native-wide margins
// of those rows too: nothing drawn into them in an earlier frame survives.
// Only a fill that spans the displayed width from a buffer's left edge counts,
// so a small box at the left edge never wipes the picture's wide rows.
void wide_fill_margins(int x, int y, int w, int h, uint16_t colour) {
    // Runs only in widescreen mode 2, when the picture is not being presented as native 4:3, and
    // for a fill that has rows.
    if (g_gpu_ws_face.gpu_ws_mode() != 2 || g_gpu_ws_face.gpu_ws_present_native_43() || h <= 0) return;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int shown = d.width > 0 ? int(d.width) : 320;
    int32_t fb[4];
    const int32_t n = gpu_ws_fb_bases(fb);
    // The first buffer base equal to x settles the matter: a fill too narrow for the screen
    // returns here and never reaches the viewport test below.
    for (int32_t i = 0; i < n; ++i)
        if (fb[i] == x) {
            if (w >= shown) gr_wide_clear(x, y, h, colour);
            return;
        }
    // With no matching base, a fill still counts if it starts at the viewport's left edge, spans
    // its width, and the drawing area overlaps that viewport horizontally and is not upside down.
    int32_t vx = 0, vw = 0;
    if (g_gpu_ws_face.ws_local_viewport_layout(&vx, &vw, nullptr, nullptr) && vw > 0 && x == vx && w >= vw &&
        d.height > 0 && g_gpu.draw_area_right >= vx && g_gpu.draw_area_left < vx + vw &&
        g_gpu.draw_area_bottom >= g_gpu.draw_area_top)
        gr_wide_clear(x, y, h, colour);
}

constinit GpuVramUploadHook s_upload_hook = nullptr;

}  // namespace

// Replaces any earlier hook; a null pointer turns the call off.
void gpu_set_vram_upload_hook(GpuVramUploadHook hook) { s_upload_hook = hook; }

void gp0_exec_fill_rect(void) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    uint16_t colour = gpu_color15(w[0]);
    // Fills work in 16-pixel columns, so X drops to a multiple of 16.
    int x = int(w[1] & 0x3F0);
    int y = int((w[1] >> 16) & 0x1FF);
    // Width rounds up to a multiple of 16: 17 becomes 32 and 1023 becomes 1024. A size of 0 stays
    // 0 here, unlike in copies and transfers, where it means the full extent.
    int width = int(((w[2] & 0x3FF) + 15) & ~15u);
    int height = int((w[2] >> 16) & 0x1FF);
    psx_device_gpu_timeline(PSX_GTL_FILL, y << 16 | x, height << 16 | width);
    gr_fill_rect(x, y, width, height, colour);
    wide_fill_margins(x, y, width, height, colour);
}

void gp0_exec_draw_mode(void) {
    uint32_t w = g_gpu.gp0_cmd_buf[0];
    g_gpu.texpage_x = w & 0xF;
    g_gpu.texpage_y = (w >> 4) & 1;
    g_gpu.semi_transparency = (w >> 5) & 3;
    g_gpu.texpage_colors = (w >> 7) & 3;
    g_gpu.dither_enabled = (w >> 9) & 1;
    gr_set_dither(g_gpu.dither_enabled);
    g_gpu.draw_to_display = (w >> 10) & 1;
    // The bit counts only while texture disabling is allowed; otherwise the flag is forced to 0.
    g_gpu.texture_disable = g_gpu.texture_disable_allowed ? (w >> 11) & 1 : 0;
    g_gpu.rect_flip_x = (w >> 12) & 1;
    g_gpu.rect_flip_y = (w >> 13) & 1;
    gpu_status_fields_changed();
}

// The two corners arrive in separate commands, so each handler stores its own and sends all four
// edges; until the other command comes, its old corner stays in force.
void gp0_exec_draw_area_tl(void) {
    uint32_t w = g_gpu.gp0_cmd_buf[0];
    g_gpu.draw_area_left = w & 0x3FF;
    g_gpu.draw_area_top = (w >> 10) & 0x3FF;
    psx_device_gpu_timeline(PSX_GTL_DRAW_AREA, g_gpu.draw_area_left, g_gpu.draw_area_top);
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    g_gpu_ws_face.ws_nw_sync_target();
}

void gp0_exec_draw_area_br(void) {
    uint32_t w = g_gpu.gp0_cmd_buf[0];
    g_gpu.draw_area_right = w & 0x3FF;
    g_gpu.draw_area_bottom = (w >> 10) & 0x3FF;
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    g_gpu_ws_face.ws_nw_sync_target();
}

void gp0_exec_draw_offset(void) {
    uint32_t w = g_gpu.gp0_cmd_buf[0];
    // X sits in bits 0-10 and Y in bits 11-21, both signed, so a field of 0x7FF means -1.
    g_gpu.draw_offset_x = sext11(w);
    g_gpu.draw_offset_y = sext11(w >> 11);
    if (g_gpu.draw_offset_y < g_gpu.g_doff_min_this) g_gpu.g_doff_min_this = g_gpu.draw_offset_y;
    if (g_gpu.draw_offset_y > g_gpu.g_doff_max_this) g_gpu.g_doff_max_this = g_gpu.draw_offset_y;
    g_gpu.g_doff_cnt_this++;
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
}

// The pixels are already in g_gpu.vram; this packs the rectangle into a buffer with a stride of w
// for the renderer, then updates the movie bookkeeping and returns GP0 to idle.
void gp0_commit_cpu_to_vram(void) {
    int x = g_gpu.vram_write_x, y = g_gpu.vram_write_y, w = g_gpu.vram_write_w, h = g_gpu.vram_write_h;
    for (int row = 0; row < h; row++) {
        // Rows wrap at the bottom of VRAM: y 510 with h 4 reads rows 510, 511, 0 and 1.
        const uint16_t* src = g_gpu.vram + (((y + row) & 0x1FF) << 10);
        uint16_t* dst = s_vram_write_pixels + row * w;
        // A row that passes the right edge wraps to column 0 of the same row, so it is copied
        // pixel by pixel.
        if (x + w <= kVramWidth) std::memcpy(dst, src + x, size_t(w) * 2);
        else
            for (int col = 0; col < w; col++) dst[col] = src[(x + col) & 0x3FF];
    }
    // Words that came from where the movie decoder just wrote its 15-bit
    // pixels make a movie frame, which the renderer may filter.
    if (g_gpu.a0_src_first != kNoSource && mdec_frame_out15_contains(g_gpu.a0_src_first) &&
        mdec_frame_out15_contains(g_gpu.a0_src_last))
        gr_vram_upload_source(1);
    g_gpu.a0_src_first = g_gpu.a0_src_last = kNoSource;
    gr_vram_upload_commit(x, y, w, h, s_vram_write_pixels);
    // The hook runs after the renderer has the pixels and gets the unwrapped rectangle, so x + w
    // may exceed the VRAM width.
    if (s_upload_hook) s_upload_hook(x, y, w, h);
    if (g_gpu.display_depth & 1) {
        // Rows a streaming movie wrote; a new stream starts with none marked.
        const int streaming = mdec_recently_active(10);
        if (!streaming) {
            g_gpu.s_d24_streaming = 0;
        } else {
            // Old row marks are cleared only when a stream starts, so marks from successive
            // uploads add up while it lasts.
            if (!g_gpu.s_d24_streaming) std::memset(g_gpu.s_d24_rows, 0, sizeof g_gpu.s_d24_rows);
            g_gpu.s_d24_streaming = streaming;
            for (int row = 0; row < h; row++) g_gpu.s_d24_rows[(y + row) & 0x1FF] = 1;
        }
        // The right edge only grows here, is capped at the VRAM width, and stays untouched while
        // the hold count is positive.
        if (w > 0 && g_gpu.s_d24_present_hold <= 0) {
            uint32_t right = uint32_t(std::min(x + w, kVramWidth));
            if (right > g_gpu.s_d24_upload_x1) g_gpu.s_d24_upload_x1 = right;
        }
    }
    g_gpu.gp0_state = GP0_IDLE;
    g_gpu.vram_write_remaining = 0;
}

// Copies and transfers each answer to a whole block of 32 opcodes. An opcode that matches no
// branch, such as 0xE0, does nothing.
void gp0_exec_env_or_transfer(uint32_t op) {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    if (op == 0x02) gp0_exec_fill_rect();
    else if (op >= 0x80 && op <= 0x9F) exec_copy();
    else if (op >= 0xA0 && op <= 0xBF) open_cpu_to_vram();
    else if (op >= 0xC0 && op <= 0xDF) open_vram_to_cpu();
    else if (op == 0xE1) gp0_exec_draw_mode();
    else if (op == 0xE2) {
        g_gpu.texture_window_value = w0 & 0xFFFFF;
        gr_set_texture_window(g_gpu.texture_window_value);
    } else if (op == 0xE3) gp0_exec_draw_area_tl();
    else if (op == 0xE4) gp0_exec_draw_area_br();
    else if (op == 0xE5) gp0_exec_draw_offset();
    else if (op == 0xE6) {
        // Bit 0 sets the mask bit on drawn pixels; bit 1 protects pixels that already have it.
        g_gpu.set_mask_bit = w0 & 1;
        g_gpu.check_mask_bit = (w0 >> 1) & 1;
        gpu_status_fields_changed();
        gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
    }
}
