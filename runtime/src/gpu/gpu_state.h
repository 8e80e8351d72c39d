// The GPU device's one state record, shared by the device's files (registers,
// GP0 port, decoder, vertical blank, display readout). Private to runtime/src/gpu.
#pragma once
#include <cstdint>

#include "gpu/gpu_decode_ws.h"
#include "gpu/gpu_timing.h"
#include "psx_gpu.h"

extern "C" uint32_t g_bg2d_host_size;  // the host 2D block (psx_ws_gpu.h)

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr uint32_t kVramBytes = kVramWidth * kVramHeight * 2;
constexpr uint32_t kNoSource = 0xFFFFFFFFu;

// GP0 port states.
enum Gp0State : int {
    GP0_IDLE = 0,
    GP0_PARAMS = 1,
    GP0_CPU_TO_VRAM = 2,
    GP0_POLYLINE_FLAT = 3,
    GP0_POLYLINE_SHADED = 4,
};

struct GpuState {
    alignas(64) uint16_t vram[kVramWidth * kVramHeight];

    // Drawing environment.
    int texpage_x, texpage_y, semi_transparency, texpage_colors;
    int dither_enabled, draw_to_display, set_mask_bit, check_mask_bit, texture_disable;
    int texture_disable_allowed;   // GP1 0x09 bit 0: lets GP0 0xE1 bit 11 disable textures
    int rect_flip_x, rect_flip_y;  // GP0 0xE1 bits 12 and 13: textured rectangles mirrored
    int draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int draw_offset_x, draw_offset_y;
    uint32_t texture_window_value;
    int g_doff_min_this, g_doff_max_this, g_doff_cnt_this;
    int g_doff_min_last, g_doff_max_last, g_doff_cnt_last;

    // Display registers.
    int display_area_x, display_area_y;
    int h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    int hres1, hres2, vres, vertical_interlace, reverse_flag;
    int video_mode, display_depth, display_disabled, dma_direction;
    int irq1_flag, interlace_field, lcf;
    int s_power_on_video_mode;

    // GPUREAD path.
    uint32_t gpuread_latch, gpuread_data_last;
    int vram_read_active;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

    // GP0 port.
    int gp0_state;
    uint32_t gp0_cmd_buf[16];
    int gp0_words_needed, gp0_words_collected;
    uint32_t gp0_cmd_source_addr, gp0_next_source_addr;
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    int vram_write_remaining;
    uint16_t polyline_color, polyline_prev_c;
    // The same as colour words of the backend (24-bit for shaded lines); a
    // loaded state, which keeps only the 15-bit pair, has the 15-bit ones.
    uint32_t polyline_word, polyline_prev_word;
    int polyline_prev_x, polyline_prev_y, polyline_semi_trans, polyline_has_prev;
    uint64_t gp0_write_count;
    uint32_t gp0_opcode_count[256];
    uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
    int16_t gp0_ot_rank;
    uint64_t s_gp0_word_cycle;
    bool s_gp0_word_cycle_set;
    GpuTiming s_gpu_timing;
    uint32_t a0_src_first, a0_src_last;

    // Guest-code faults that are ignored rather than fatal.
    uint64_t ignored_gp1, ignored_gp0;
    bool ignored_gp1_logged, ignored_gp0_logged;

    // Status polling and vertical blank.
    // GPUSTAT's bits 0-24 and 29-30 as last packed; every writer of the
    // fields behind them marks them stale (gpu_status_fields_changed).
    uint32_t stat_fields;
    bool stat_fields_stale = true;
    int gpustat_poll_count;
    uint64_t g_pollhack_vblank_count;
    int pollhack_env;  // -1 not read yet
    GpuVblankCallback vblank_callback;
    uint8_t s_present_pending, s_flushing_present;

    // 24-bit display staging.
    uint32_t s_d24_upload_x1;
    uint8_t s_d24_rows[512];
    int s_d24_streaming, s_d24_prev_disp_h, s_d24_present_hold, s_d24_present_skip;
};

extern GpuState g_gpu;

// A field GPUSTAT shows was written: the next read packs them again.
inline void gpu_status_fields_changed(void) { g_gpu.stat_fields_stale = true; }

// The current cycle for timing decisions: the DMA-paced word cycle when set.
uint64_t gpu_now(void);
// Words already collected for the command being assembled (FIFO occupancy).
uint32_t gpu_fifo_base(void);

// GP0 port and decoder (gpu_fifo.cpp, gpu_decode_*.cpp).
void gp0_execute_command(void);
void gp0_dispatch_command(uint32_t opcode);
void gp0_commit_cpu_to_vram(void);
void gp0_exec_fill_rect(void);
void gp0_exec_draw_mode(void);
void gp0_exec_draw_area_tl(void);
void gp0_exec_draw_area_br(void);
void gp0_exec_draw_offset(void);
void gp0_exec_env_or_transfer(uint32_t opcode);
// 1 when the current packet's vertex X is 16-bit (ws_wide_x_packet). Without
// a host block no packet is wide: one test on the common road.
inline int gpu_wide_x_packet(void) { return __builtin_expect(g_bg2d_host_size != 0, 0) && ws_wide_x_packet(); }
// One vertex word under the current packet's X rule.
void parse_vertex(uint32_t word, int* x, int* y);
// The smallest and largest decoded X of the current command's vertices,
// before any transform or offset; for other than polygons, word 1's X.
void prim_sx_extent(uint32_t op, int* min_x, int* max_x);
// Set while the widescreen census records each draw command.
extern "C" int g_gpu_ws_census_on;
// A flat line in the 24-bit colour c24 (kGrColour24 set), dithered when the
// draw mode asks, as a shaded one of one colour.
void gpu_draw_flat_line(int x0, int y0, int x1, int y1, uint32_t c24);
void gpu_note_ignored_gp0(uint32_t opcode, uint32_t word);

// 15-bit colour of a 24-bit GP0 colour.
inline uint16_t gpu_color15(uint32_t c) {
    return static_cast<uint16_t>(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00));
}
inline int gpu_sext11(uint32_t v) { return static_cast<int>(static_cast<int32_t>(v << 21) >> 21); }
// A vertex word's X: 11 bits, or all 16 in a packet the widescreen layer writes wide.
inline int gpu_vertex_x(uint32_t word, bool wide) { return wide ? int(int16_t(word & 0xFFFF)) : gpu_sext11(word); }
// A command's several vertex words: the rule asked once (gpu_wide_x_packet).
inline void parse_vertex(uint32_t word, bool wide_x, int* x, int* y) {
    *x = gpu_vertex_x(word, wide_x);
    *y = gpu_sext11(word >> 16);
}
