// GPU device: registers, GPUSTAT and GPUREAD, GP1 commands, reset and video mode.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_face.h"
#include "gpu/gpu_xfer_history.h"
#include "psx_clock.h"
#include "psx_device_observer.h"
#include "psx_gpu_timeline_kinds.h"
#include "psx_env_flag.h"
#include "psx_irq_lines.h"
#include "psx_ws_gpu.h"
#pragma GCC visibility pop

// Keeps the GPU's registers in one global state and answers the guest's control port and status
// reads from it. GP1 writes store fields; those that show in the status word also mark its cached
// part stale. A status read rebuilds that part if needed, then adds the bits that depend on time,
// the FIFO and running transfers. Code that changes a field used by status_fields must therefore
// call gpu_status_fields_changed, or the guest keeps reading the old value. GPUREAD returns either
// transfer pixels or the latch that GP1 queries fill.
GpuState g_gpu;

namespace {

// Widths and dot-clock dividers of hres1 0..3; hres2 selects 368 / 7.
constexpr int kHresWidth[4] = {256, 320, 512, 640};
constexpr uint32_t kHresDivider[4] = {10, 8, 5, 4};
constexpr int kPollHackReads = 1000;
constexpr uint32_t kFifoWords = 16;

// GPUSTAT bit positions.
enum GpustatBit : uint32_t {
    STAT_DISPLAY_DISABLED = 23,
    STAT_IRQ1 = 24,
    STAT_DMA_REQUEST = 25,
    STAT_READY_CMD = 26,
    STAT_READY_VRAM_SEND = 27,
    STAT_READY_DMA_BLOCK = 28,
    STAT_DMA_DIR = 29,
    STAT_LCF = 31,
};

// Up to four display X positions the guest flips between (frame buffers).
struct FbBases {
    uint32_t base[4];
    int n;
};
FbBases s_fb;

// Keeps distinct values, oldest first. A fifth one pushes out the first: 0, 256, 320, 512 plus 640
// becomes 256, 320, 512, 640. Noting a known value does not move it, and gpu_reset_state leaves
// the list alone.
void fb_base_note(uint32_t x) {
    for (int i = 0; i < s_fb.n; i++)
        if (s_fb.base[i] == x) return;
    if (s_fb.n < 4) {
        s_fb.base[s_fb.n++] = x;
        return;
    }
    std::memmove(s_fb.base, s_fb.base + 1, 3 * sizeof(uint32_t));
    s_fb.base[3] = x;
}

bool pollhack_on() {
    // A negative value means the variable has not been read yet; gpu_init sets it so, and the
    // first call here stores the answer.
    if (g_gpu.pollhack_env < 0) { g_gpu.pollhack_env = psx_env_flag("PSX_POLLHACK_VBLANK"); }
    return g_gpu.pollhack_env == 1;
}

// Bit 31 in 480-line interlaced mode reads 0 during the vertical blanking part
// of the frame.
uint32_t lcf_bit() {
    uint32_t lcf = g_gpu.lcf & 1;
    if (!(g_gpu.vertical_interlace && g_gpu.vres)) return lcf;
    uint64_t L = g_gpu.video_mode == 1 ? 314 : 263;
    uint64_t a = std::min<uint64_t>(uint64_t(g_gpu.v_display_y1), L);
    uint64_t b = std::min<uint64_t>(uint64_t(g_gpu.v_display_y2), L);
    // Lines outside the display range: 16 to 256 of 263 leaves 23. An empty or reversed range
    // makes the whole frame blank.
    uint64_t blank = uint64_t(g_gpu.v_display_y1) < b ? L - (b - a) : L;
    uint64_t c = interrupts_peek_cycles_since_vblank();
    uint64_t F = g_psx_vblank_cycles;
    // Compares c / F with blank / L by cross-multiplying, so no precision is lost to division.
    // With 23 blank lines of 263, the bit reads 0 for about the first 8.7 percent of the frame.
    return (L * c < F * blank) ? 0u : lcf;
}

// GPUSTAT's bits that only the registers' writers change.
uint32_t status_fields() {
    // Bits 25 to 28 and 31 stay 0 here, because gpu_read_gpustat ORs them in on each read. Bit 13
    // reads 1 whenever interlace is off.
    uint32_t s = uint32_t(g_gpu.texpage_x & 0xF) | uint32_t(g_gpu.texpage_y & 1) << 4 |
        uint32_t(g_gpu.semi_transparency & 3) << 5 | uint32_t(g_gpu.texpage_colors & 3) << 7 |
        uint32_t(g_gpu.dither_enabled & 1) << 9 | uint32_t(g_gpu.draw_to_display & 1) << 10 |
        uint32_t(g_gpu.set_mask_bit & 1) << 11 | uint32_t(g_gpu.check_mask_bit & 1) << 12 |
        uint32_t(g_gpu.vertical_interlace ? g_gpu.interlace_field & 1 : 1) << 13 |
        uint32_t(g_gpu.reverse_flag & 1) << 14 | uint32_t(g_gpu.texture_disable & 1) << 15 |
        uint32_t(g_gpu.hres2 & 1) << 16 | uint32_t(g_gpu.hres1 & 3) << 17 | uint32_t(g_gpu.vres & 1) << 19 |
        uint32_t(g_gpu.video_mode & 1) << 20 | uint32_t(g_gpu.display_depth & 1) << 21 |
        uint32_t(g_gpu.vertical_interlace & 1) << 22;
    s |= uint32_t(g_gpu.display_disabled & 1) << STAT_DISPLAY_DISABLED;
    s |= uint32_t(g_gpu.irq1_flag & 1) << STAT_IRQ1;
    s |= uint32_t(g_gpu.dma_direction & 3) << STAT_DMA_DIR;
    return s;
}

void clear_d24_staging() {
    g_gpu.s_d24_upload_x1 = 0;
    std::memset(g_gpu.s_d24_rows, 0, sizeof g_gpu.s_d24_rows);
    g_gpu.s_d24_streaming = 0;
}

void gp1_info(uint32_t word) {
    // Answers narrower than 32 bits keep the upper bits of the last word read out, whether that
    // came from a query or a VRAM transfer. An unlisted index leaves the latch as it was.
    uint32_t old = g_gpu.gpuread_data_last;
    uint32_t v;
    switch (word & 0xF) {
    case 2: v = (g_gpu.texture_window_value & 0xFFFFF) | (old & 0xFFF00000u); break;
    case 3: v = uint32_t(g_gpu.draw_area_left | (g_gpu.draw_area_top << 10)) | (old & 0xFFF00000u); break;
    case 4: v = uint32_t(g_gpu.draw_area_right | (g_gpu.draw_area_bottom << 10)) | (old & 0xFFF00000u); break;
    case 5:
        // Each offset is packed as 11 bits, so negatives lose their upper sign bits: x -1 is
        // returned as 0x7FF.
        v = (uint32_t(g_gpu.draw_offset_x) & 0x7FF) | ((uint32_t(g_gpu.draw_offset_y) << 11) & 0x3FF800) |
            (old & 0xFFC00000u);
        break;
    case 7: v = 2; break;
    case 8: v = 0; break;
    default: return;
    }
    g_gpu.gpuread_latch = v;
    g_gpu.gpuread_data_last = v;
}

// Unpacks the mode word: low bits 0x27 give 640 dots, 480 interlaced lines, NTSC and 15-bit
// colour. The change notices come last, once every field is stored.
void gp1_display_mode(uint32_t word) {
    g_gpu.hres1 = word & 3;
    g_gpu.vres = (word >> 2) & 1;
    g_gpu.video_mode = (word >> 3) & 1;
    gpu_timing_set_pal(&g_gpu.s_gpu_timing, g_gpu.video_mode);
    psx_video_timing_set_pal(g_gpu.video_mode);
    int depth = (word >> 4) & 1;
    // Must run before display_depth is overwritten, or the change could not be seen.
    if (depth != g_gpu.display_depth) clear_d24_staging();
    g_gpu.display_depth = depth;
    g_gpu.vertical_interlace = (word >> 5) & 1;
    if (!g_gpu.vertical_interlace) g_gpu.interlace_field = 0;
    g_gpu.hres2 = (word >> 6) & 1;
    g_gpu.reverse_flag = (word >> 7) & 1;
    gpu_status_fields_changed();
    gr_display_mode_changed();
}

}  // namespace

// While a GP0 word carries its own cycle stamp, timing uses that stamp and not the running
// counter.
uint64_t gpu_now(void) { return g_gpu.s_gp0_word_cycle_set ? g_gpu.s_gp0_word_cycle : psx_cycle_count; }

uint32_t gpu_fifo_base(void) {
    return (g_gpu.gp0_state == GP0_PARAMS && g_gpu.gp0_words_collected > 0) ? uint32_t(g_gpu.gp0_words_collected) : 0u;
}

extern "C" {

void gpu_reset_state(int clear_vram) {
    if (clear_vram) {
        // The render thread's drawing has to be taken in before the clear, so that it cannot land
        // on top of the zeros. A GP1 reset passes 0 and keeps the picture.
        gr_render_thread_take_vram("reset");
        std::memset(g_gpu.vram, 0, sizeof g_gpu.vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(g_gpu.vram);

    g_gpu.gp0_state = GP0_IDLE;
    g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 0;
    std::memset(g_gpu.gp0_cmd_buf, 0, sizeof g_gpu.gp0_cmd_buf);
    g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr = kNoSource;
    g_gpu.polyline_color = g_gpu.polyline_prev_c = 0;
    g_gpu.polyline_word = g_gpu.polyline_prev_word = 0;
    g_gpu.polyline_prev_x = g_gpu.polyline_prev_y = 0;
    g_gpu.polyline_semi_trans = g_gpu.polyline_has_prev = 0;
    g_gpu.vram_write_x = g_gpu.vram_write_y = g_gpu.vram_write_w = g_gpu.vram_write_h = 0;
    g_gpu.vram_write_col = g_gpu.vram_write_row = 0;
    g_gpu.vram_write_remaining = 0;
    g_gpu.vram_read_x = g_gpu.vram_read_y = g_gpu.vram_read_w = g_gpu.vram_read_h = 0;
    g_gpu.vram_read_col = g_gpu.vram_read_row = 0;
    g_gpu.vram_read_active = 0;
    g_gpu.a0_src_first = g_gpu.a0_src_last = kNoSource;
    g_gpu_ws_face.ws_frame_bookkeeping_reset();

    g_gpu.texpage_x = g_gpu.texpage_y = g_gpu.semi_transparency = g_gpu.texpage_colors = 0;
    g_gpu.dither_enabled = 0;
    gr_set_dither(0);
    g_gpu.draw_to_display = g_gpu.set_mask_bit = g_gpu.check_mask_bit = g_gpu.texture_disable = 0;
    g_gpu.texture_disable_allowed = g_gpu.rect_flip_x = g_gpu.rect_flip_y = 0;
    g_gpu.draw_area_left = g_gpu.draw_area_top = g_gpu.draw_area_right = g_gpu.draw_area_bottom = 0;
    // The backend's own reset clips to all of VRAM; it must clip where GP0 culls.
    gr_set_draw_area(0, 0, 0, 0);
    g_gpu.draw_offset_x = g_gpu.draw_offset_y = 0;
    g_gpu.texture_window_value = 0;
    g_gpu.hres2 = g_gpu.hres1 = g_gpu.vres = g_gpu.video_mode = 0;

    gpu_timing_reset(&g_gpu.s_gpu_timing, gpu_now());
    gpu_timing_set_pal(&g_gpu.s_gpu_timing, 0);
    psx_video_timing_set_pal(0);

    g_gpu.display_depth = g_gpu.vertical_interlace = 0;
    g_gpu.display_disabled = 1;
    g_gpu.irq1_flag = g_gpu.dma_direction = g_gpu.lcf = 0;
    g_gpu.interlace_field = g_gpu.reverse_flag = 0;
    g_gpu.display_area_x = g_gpu.display_area_y = 0;
    // The default range is 2560 clocks wide, which is 320 dots at divider 8 or 256 at divider 10.
    g_gpu.h_display_x1 = 512;
    g_gpu.h_display_x2 = 3072;
    g_gpu.v_display_y1 = 16;
    g_gpu.v_display_y2 = 256;
    g_gpu.gpuread_latch = g_gpu.gpuread_data_last = 0;
    g_gpu.gpustat_poll_count = 0;
    // Called after the registers are stored, so that the next status read rebuilds from the reset
    // values.
    gpu_status_fields_changed();

    clear_d24_staging();
    g_gpu.s_d24_present_hold = g_gpu.s_d24_present_skip = g_gpu.s_d24_prev_disp_h = 0;
    gr_display_mode_changed();
}

int gpu_init(void) {
    static bool first = true;
    if (first) {
        first = false;
        g_gpu.pollhack_env = -1;
        g_gpu.s_gpu_timing.pal = 0;
        // The minimum starts high and the maximum low, so that the first real offset replaces
        // both.
        g_gpu.g_doff_min_this = 0x7FFFFFFF;
        g_gpu.g_doff_max_this = -0x7FFFFFFF;
        g_gpu.gp0_ot_rank = -1;
    }
    gpu_reset_state(1);
    // The reset has just set the mode to 0, so the power-on choice must be applied after it.
    g_gpu.video_mode = g_gpu.s_power_on_video_mode;
    gpu_status_fields_changed();
    psx_video_timing_set_pal(g_gpu.video_mode);
    return 1;
}

void gpu_set_power_on_video_mode(int pal) {
    // Any nonzero argument counts as PAL. The choice is kept outside the reset's reach, so
    // gpu_init can apply it again.
    g_gpu.s_power_on_video_mode = pal ? 1 : 0;
    g_gpu.video_mode = g_gpu.s_power_on_video_mode;
    gpu_status_fields_changed();
    psx_video_timing_set_pal(g_gpu.video_mode);
}

uint32_t gpu_read_gpustat(void) {
    // The 1000th read restarts the count whether or not the hack is on. Only with it on does that
    // read flip the field bit and raise a vertical blank.
    if (++g_gpu.gpustat_poll_count >= kPollHackReads) [[unlikely]] {
        g_gpu.gpustat_poll_count = 0;
        if (pollhack_on()) {
            g_gpu.g_pollhack_vblank_count++;
            g_gpu.lcf ^= 1;
            psx_irq_raise(PSX_IRQ_VBLANK, 0);
        }
    }
    // A guest's busy-wait reads the status far more often than anything
    // writes the fields behind it.
    if (g_gpu.stat_fields_stale) [[unlikely]] {
        g_gpu.stat_fields = status_fields();
        g_gpu.stat_fields_stale = false;
    }
    const uint64_t now = gpu_now();
    GpuTiming* const t = &g_gpu.s_gpu_timing;
    const int state = g_gpu.gp0_state;
    // A command still taking words (parameters, upload data, polyline
    // vertices) keeps the GPU from taking the next command word.
    const bool taking_words = state >= GP0_PARAMS && state <= GP0_POLYLINE_SHADED;
    const uint32_t base =
        state == GP0_PARAMS && g_gpu.gp0_words_collected > 0 ? uint32_t(g_gpu.gp0_words_collected) : 0u;
    uint32_t idle, fifo_words;
    if (t->count == 0) [[likely]] {
        // Nothing queued: the FIFO holds only the command being collected.
        fifo_words = base;
        idle = !taking_words && t->busy_until <= now ? 1u : 0u;
    } else {
        fifo_words = gpu_timing_fifo_words(t, now, base);
        idle = !taking_words && gpu_timing_idle(t, now) ? 1u : 0u;
    }
    const uint32_t fifo_ready = fifo_words < kFifoWords ? 1u : 0u;
    const uint32_t read_ready = g_gpu.vram_read_active ? 1u : 0u;
    // A DMA block is taken once the FIFO is empty, even while the GPU still
    // draws: words waiting behind a drawing command hold the next block back.
    // Upload data and polyline vertices keep streaming in.
    const bool streaming = state >= GP0_CPU_TO_VRAM && state <= GP0_POLYLINE_SHADED;
    // Three collected parameter words hold a block back while the GPU is busy, and let it in once
    // busy_until has passed. A full FIFO refuses in every state.
    const uint32_t block_ready = fifo_ready && (streaming || fifo_words == 0 || t->busy_until <= now) ? 1u : 0u;
    uint32_t s = g_gpu.stat_fields;
    uint32_t request = 0;
    switch ((s >> STAT_DMA_DIR) & 3) {
    case 1: request = fifo_ready; break;
    case 2: request = block_ready; break;
    case 3: request = read_ready; break;
    default: break;
    }
    // The live bits go into the local copy; stored in stat_fields they would stick until the next
    // rebuild.
    s |= request << STAT_DMA_REQUEST;
    s |= idle << STAT_READY_CMD;
    s |= read_ready << STAT_READY_VRAM_SEND;
    s |= block_ready << STAT_READY_DMA_BLOCK;
    s |= lcf_bit() << STAT_LCF;
    return s;
}

// Gives the cycle up to which repeated status reads return the same word, provided nothing is
// written meanwhile. 0 promises nothing; kNever means that neither the drawing time nor the field
// bit sets a limit.
uint64_t gpu_gpustat_stable_before(void) {
    constexpr uint64_t kNever = ~uint64_t(0);
    // With the hack on, reads themselves can change the status. With a word stamp set, gpu_now
    // does not follow psx_cycle_count, which the sums below use.
    if (pollhack_on() || g_gpu.s_gp0_word_cycle_set) return 0;
    const uint64_t now = psx_cycle_count;
    uint64_t until = kNever;
    const GpuTiming* const t = &g_gpu.s_gpu_timing;
    if (t->count != 0) return 0;  // queued words leave the FIFO as time goes
    if (t->busy_until > now) until = t->busy_until;
    if (g_gpu.vertical_interlace && g_gpu.vres) {
        // The field bit comes up once the blanking lines are past.
        const uint64_t L = g_gpu.video_mode == 1 ? 314 : 263;
        const uint64_t a = std::min<uint64_t>(uint64_t(g_gpu.v_display_y1), L);
        const uint64_t b = std::min<uint64_t>(uint64_t(g_gpu.v_display_y2), L);
        const uint64_t blank = uint64_t(g_gpu.v_display_y1) < b ? L - (b - a) : L;
        const uint64_t c = interrupts_peek_cycles_since_vblank();
        // Rounds up to the first cycle at which lcf_bit's test fails. With F 1000, blank 23 and L
        // 263 that is 88: 263 * 87 is below 23000, 263 * 88 is not.
        const uint64_t up = (g_psx_vblank_cycles * blank + L - 1) / L;
        if (c < up) until = std::min(until, now + (up - c));
    }
    return until;
}

// Accounts for n reads at once: 995 plus 10 leaves 5. A wrap here raises no vertical blank.
void gpu_gpustat_polls(uint64_t n) {
    // The count runs from 0 to the hack's period and starts again.
    g_gpu.gpustat_poll_count = int((uint64_t(g_gpu.gpustat_poll_count) + n) % kPollHackReads);
}

uint32_t gpu_read_gpuread(void) {
    if (!g_gpu.vram_read_active) return g_gpu.gpuread_latch;
    uint32_t word = 0;
    // The second pixel is read even when the first ended the transfer, so an
    // odd-sized transfer ends with the pixel one column right of the rectangle.
    for (int half = 0; half < 2; half++) {
        int x = (g_gpu.vram_read_x + g_gpu.vram_read_col) & 0x3FF;
        int y = (g_gpu.vram_read_y + g_gpu.vram_read_row) & 0x1FF;
        word |= uint32_t(gr_vram_read(x, y)) << (16 * half);
        g_gpu.vram_read_col++;
        if (g_gpu.vram_read_col == g_gpu.vram_read_w) {
            // On the last pixel the column is left at the width, not reset, so a second half still
            // to be read takes the next column. A 3 by 1 transfer returns columns 0 to 3.
            if (g_gpu.vram_read_row + 1 >= g_gpu.vram_read_h) {
                g_gpu.vram_read_active = 0;
            } else {
                g_gpu.vram_read_row++;
                g_gpu.vram_read_col = 0;
            }
        }
    }
    // The latch is not touched, so reads after the transfer return the last GP1 answer again.
    g_gpu.gpuread_data_last = word;
    gpu_xfer_c0_word(word);
    return word;
}

void gpu_write_gp1(uint32_t word) {
    // The top two bits of the command byte are ignored, so 0x45 acts as 0x05.
    uint32_t cmd = (word >> 24) & 0x3F;
    switch (cmd) {
    case 0x00: gpu_reset_state(0); return;
    case 0x01:
        // The open upload must be closed while gp0_state still shows it; the next line erases
        // that.
        if (g_gpu.gp0_state == GP0_CPU_TO_VRAM) gr_vram_upload_set_open(0);
        g_gpu.gp0_state = GP0_IDLE;
        g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 0;
        g_gpu.vram_write_remaining = 0;
        gpu_timing_abort(&g_gpu.s_gpu_timing, gpu_now());
        return;
    case 0x02: g_gpu.irq1_flag = 0; return gpu_status_fields_changed();
    case 0x03: g_gpu.display_disabled = word & 1; return gpu_status_fields_changed();
    case 0x04: g_gpu.dma_direction = word & 3; return gpu_status_fields_changed();
    case 0x05:
        g_gpu.display_area_x = word & 0x3FF;
        g_gpu.display_area_y = (word >> 10) & 0x1FF;
        psx_device_gpu_timeline(PSX_GTL_DISP_START, g_gpu.display_area_x, g_gpu.display_area_y);
        // Feeds the base list that gpu_ws_fb_bases hands to the feedback rectangles.
        fb_base_note(uint32_t(g_gpu.display_area_x));
        return;
    case 0x06:
        g_gpu.h_display_x1 = word & 0xFFF;
        g_gpu.h_display_x2 = (word >> 12) & 0xFFF;
        return;
    case 0x07: {
        int y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
        int height = y2 > y1 ? y2 - y1 : 0;
        // Compares with the last non-empty height before that is updated below. Going from 240 to
        // 224 lines in 24-bit mode drops the upload extent and sets the hold to 3; so does an
        // empty range, which is not remembered.
        if (g_gpu.display_depth == 1 && g_gpu.s_d24_prev_disp_h != 0 && g_gpu.s_d24_prev_disp_h != height) {
            g_gpu.s_d24_upload_x1 = 0;
            g_gpu.s_d24_present_hold = 3;
        }
        g_gpu.v_display_y1 = y1;
        g_gpu.v_display_y2 = y2;
        if (y1 < y2) g_gpu.s_d24_prev_disp_h = height;
        return;
    }
    case 0x08: gp1_display_mode(word); return;
    case 0x09: g_gpu.texture_disable_allowed = word & 1; return;
    default: break;
    }
    if (cmd >= 0x10 && cmd <= 0x1F) {
        gp1_info(word);
        return;
    }
    // Undefined GP1 commands come from guest code: count and ignore them.
    g_gpu.ignored_gp1++;
    // Every unknown command is counted, but only the first is logged, so a guest repeating it
    // cannot flood the log.
    if (!g_gpu.ignored_gp1_logged) {
        g_gpu.ignored_gp1_logged = true;
        PSX_W(MAIN, "ignoring GPU GP1 unknown command 0x%02X (word 0x%08X)\n", cmd, word);
    }
}

void gpu_get_display_info(GpuDisplayInfo* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->x = g_gpu.display_area_x;
    out->y = g_gpu.display_area_y;
    out->width = g_gpu.hres2 ? 368 : kHresWidth[g_gpu.hres1 & 3];
    bool pal = g_gpu.video_mode == 1;
    bool lines480 = g_gpu.vres && g_gpu.vertical_interlace;
    int full = (pal ? 288 : 240) * (lines480 ? 2 : 1);
    int h = g_gpu.v_display_y2 > g_gpu.v_display_y1 ? g_gpu.v_display_y2 - g_gpu.v_display_y1 : 0;
    if (lines480) h *= 2;
    if (h <= 0 || h > full) h = full;
    out->height = h;
    out->full_height = full;
    out->depth24 = g_gpu.display_depth & 1;
    out->disabled = g_gpu.display_disabled & 1;
    if (out->depth24) {
        // Picture placement inside the output frame, from the first display line.
        int base = pal ? 19 : 16;
        // Counts output lines from the first visible one. On NTSC, y1 24 gives crop_y 8 and cuts a
        // height of 240 to 232; y1 10 gives blank_top 6.
        int start = (g_gpu.v_display_y1 - base) * (lines480 ? 2 : 1);
        if (start >= 0) out->crop_y = std::min(start, full);
        else out->blank_top = std::min(-start, h);
        if (out->crop_y + out->height > full) out->height = full - out->crop_y;
    }
}

uint32_t gpu_dot_clock_divider(void) { return g_gpu.hres2 ? 7u : kHresDivider[g_gpu.hres1 & 3]; }

// The buffer as drawn: the software rasteriser on the render thread has
// its drawing copied in first.
const uint16_t* gpu_get_vram(void) {
    gr_render_thread_take_vram("vram");
    return g_gpu.vram;
}
// The pointer is writable, but nothing here marks VRAM dirty; a caller that writes through it has
// to see to that.
uint16_t* gpu_get_vram_ptr(void) {
    gr_render_thread_take_vram("vram");
    return g_gpu.vram;
}
uint32_t gpu_get_vram_bytes(void) { return kVramBytes; }

uint64_t gpu_ignored_gp1_count(void) { return g_gpu.ignored_gp1; }
uint64_t gpu_ignored_gp0_count(void) { return g_gpu.ignored_gp0; }

}  // extern "C"

// out4 needs room for four entries. Only the returned count is written, oldest first.
int32_t gpu_ws_fb_bases(int32_t* out4) {
    for (int i = 0; i < s_fb.n; i++) out4[i] = int32_t(s_fb.base[i]);
    return s_fb.n;
}
