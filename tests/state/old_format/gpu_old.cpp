// The GPU's register section as the previous format's code wrote and read
// it, frozen here unchanged but for its names (see cdrom_old.cpp).
#include <cstring>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "old_format.h"
#include "psx_clock.h"
#include "psx_gpu.h"
#include "psx_widescreen.h"

namespace {

// Copies the GPU's registers, transfer progress and command timing between the device and a
// 772-byte payload. GpuSnapRecord is the stage between them: record_from_device and
// record_to_device deal with the live state, while walk moves the record through a Cursor in
// either direction. A load parses and validates the full record first, then applies it, and
// post_load last passes the new values to the video timing, renderer and widescreen code that
// depend on them.
constexpr uint32_t kSnapBytes = 772;

// Every saved field, in payload order of width.
struct GpuSnapRecord {
    uint32_t env[12];   // texpage_x .. reverse_flag
    uint32_t area[6];   // draw area edges, draw offset
    uint32_t disp[10];  // hres1 .. lcf
    uint32_t disp2[8];  // display_area_x .. gp0_state
    uint32_t cmd[16];
    uint32_t collected, needed, next_src, cmd_src;
    // Only the 16-bit polyline colours are in the payload; record_to_device fills the device's
    // wider polyline words from them.
    uint16_t poly_color;
    uint32_t poly_prev_x, poly_prev_y;
    uint16_t poly_prev_c;
    uint32_t poly_semi, poly_has_prev;
    uint16_t vw[6];
    uint32_t vw_remaining, vr_active;
    uint16_t vr[6];
    uint32_t d24_x1, d24_present, d24_prev_h, read_last, d24_streaming;
    uint32_t d24_rows[16];
    GpuTiming timing;
};

// The pointer that is set picks the direction: w writes, r reads. Once ok turns false every later
// item does nothing, so walk needs no error checks of its own.
struct Cursor {
    uint8_t* w;
    const uint8_t* r;
    const uint8_t* end;
    uint32_t count;
    bool ok;
    template <typename T>
    void item(T& v) {
        if (!ok) return;
        if (w) {
            // Room is checked before the copy, so a short buffer is never overrun.
            if (static_cast<size_t>(end - w) < sizeof v) {
                ok = false;
                return;
            }
            std::memcpy(w, &v, sizeof v);
            w += sizeof v;
        } else if (r) {
            if (static_cast<size_t>(end - r) < sizeof v) {
                ok = false;
                return;
            }
            std::memcpy(&v, r, sizeof v);
            r += sizeof v;
        }
        count += sizeof v;
    }
    template <typename T, size_t N>
    void items(T (&a)[N]) {
        for (auto& v : a) item(v);
    }
};

// The call order here is the payload layout for both directions. The fields ahead of the timing
// block take 360 bytes and the timing the other 412.
void walk(Cursor& c, GpuSnapRecord& s) {
    c.items(s.env);
    c.items(s.area);
    c.items(s.disp);
    c.items(s.disp2);
    c.items(s.cmd);
    c.item(s.collected), c.item(s.needed), c.item(s.next_src), c.item(s.cmd_src);
    c.item(s.poly_color), c.item(s.poly_prev_x), c.item(s.poly_prev_y), c.item(s.poly_prev_c);
    c.item(s.poly_semi), c.item(s.poly_has_prev);
    c.items(s.vw);
    c.item(s.vw_remaining), c.item(s.vr_active);
    c.items(s.vr);
    c.item(s.d24_x1), c.item(s.d24_present), c.item(s.d24_prev_h), c.item(s.read_last), c.item(s.d24_streaming);
    c.items(s.d24_rows);
    GpuTiming& t = s.timing;
    c.item(t.busy_until), c.item(t.head), c.item(t.count);
    for (int k = 0; k < 32; ++k) {
        // Word counts are one byte in memory but four in the payload, hence the temporary. When
        // reading, a value such as 256 would be cut to 0 by the cast, so anything over 255 fails
        // the parse. When writing, the same value is stored back unchanged.
        uint32_t words = t.entry_words[k];
        c.item(t.entry_time[k]);
        c.item(words);
        t.entry_words[k] = static_cast<uint8_t>(words);
        if (c.r && words > 255) c.ok = false;
    }
    c.item(t.remainder), c.item(t.pal);
}

// The pair carries signed device fields through unsigned record words. A draw offset of -5 is
// stored as 0xFFFFFFFB and comes back as -5.
uint32_t u(int v) { return static_cast<uint32_t>(v); }
int i(uint32_t v) { return static_cast<int>(v); }

// Each array position filled here is read by the same index in record_to_device, so an entry must
// be moved in both functions together.
void record_from_device(GpuSnapRecord& s) {
    const GpuState& g = g_gpu;
    std::memset(&s, 0, sizeof s);
    const uint32_t env[12] = {u(g.texpage_x),      u(g.texpage_y),       u(g.semi_transparency), u(g.texpage_colors),
                              u(g.dither_enabled), u(g.draw_to_display), u(g.texture_disable),   g.texture_window_value,
                              u(g.set_mask_bit),   u(g.check_mask_bit),  u(g.interlace_field),   u(g.reverse_flag)};
    std::memcpy(s.env, env, sizeof env);
    const uint32_t area[6] = {u(g.draw_area_left),   u(g.draw_area_top), u(g.draw_area_right),
                              u(g.draw_area_bottom), u(g.draw_offset_x), u(g.draw_offset_y)};
    std::memcpy(s.area, area, sizeof area);
    const uint32_t disp[10] = {u(g.hres1),
                               u(g.hres2),
                               u(g.vres),
                               u(g.video_mode),
                               u(g.display_depth),
                               u(g.vertical_interlace),
                               u(g.display_disabled),
                               u(g.irq1_flag),
                               u(g.dma_direction),
                               u(g.lcf)};
    std::memcpy(s.disp, disp, sizeof disp);
    const uint32_t disp2[8] = {u(g.display_area_x), u(g.display_area_y), u(g.h_display_x1), u(g.h_display_x2),
                               u(g.v_display_y1),   u(g.v_display_y2),   g.gpuread_latch,   u(g.gp0_state)};
    std::memcpy(s.disp2, disp2, sizeof disp2);
    std::memcpy(s.cmd, g.gp0_cmd_buf, sizeof s.cmd);
    s.collected = u(g.gp0_words_collected), s.needed = u(g.gp0_words_needed);
    s.next_src = g.gp0_next_source_addr, s.cmd_src = g.gp0_cmd_source_addr;
    s.poly_color = g.polyline_color, s.poly_prev_x = u(g.polyline_prev_x), s.poly_prev_y = u(g.polyline_prev_y);
    s.poly_prev_c = g.polyline_prev_c, s.poly_semi = u(g.polyline_semi_trans), s.poly_has_prev = u(g.polyline_has_prev);
    const uint16_t vw[6] = {g.vram_write_x, g.vram_write_y,   g.vram_write_w,
                            g.vram_write_h, g.vram_write_col, g.vram_write_row};
    std::memcpy(s.vw, vw, sizeof vw);
    s.vw_remaining = u(g.vram_write_remaining), s.vr_active = u(g.vram_read_active);
    const uint16_t vr[6] = {g.vram_read_x, g.vram_read_y,   g.vram_read_w,
                            g.vram_read_h, g.vram_read_col, g.vram_read_row};
    std::memcpy(s.vr, vr, sizeof vr);
    s.d24_x1 = g.s_d24_upload_x1;
    // Bits 0 to 7 hold the present-hold count, bit 8 the skip flag, and bit 9 says that bit 8 is
    // meaningful. A hold of 3 with skip set gives 0x303.
    s.d24_present = (u(g.s_d24_present_hold) & 0xFFu) | (g.s_d24_present_skip ? 0x100u : 0u) | 0x200u;
    s.d24_prev_h = u(g.s_d24_prev_disp_h), s.read_last = g.gpuread_data_last, s.d24_streaming = u(g.s_d24_streaming);
    for (int row = 0; row < 512; ++row)
        if (g.s_d24_rows[row]) s.d24_rows[row / 32] |= 1u << (row % 32);
    s.timing = g.s_gpu_timing;
}

void record_to_device(const GpuSnapRecord& s) {
    GpuState& g = g_gpu;
    g.texpage_x = i(s.env[0]), g.texpage_y = i(s.env[1]), g.semi_transparency = i(s.env[2]);
    g.texpage_colors = i(s.env[3]), g.dither_enabled = i(s.env[4]), g.draw_to_display = i(s.env[5]);
    g.texture_disable = i(s.env[6]), g.texture_window_value = s.env[7], g.set_mask_bit = i(s.env[8]);
    g.check_mask_bit = i(s.env[9]), g.interlace_field = i(s.env[10]), g.reverse_flag = i(s.env[11]);
    g.draw_area_left = i(s.area[0]), g.draw_area_top = i(s.area[1]), g.draw_area_right = i(s.area[2]);
    g.draw_area_bottom = i(s.area[3]), g.draw_offset_x = i(s.area[4]), g.draw_offset_y = i(s.area[5]);
    g.hres1 = i(s.disp[0]), g.hres2 = i(s.disp[1]), g.vres = i(s.disp[2]), g.video_mode = i(s.disp[3]);
    g.display_depth = i(s.disp[4]), g.vertical_interlace = i(s.disp[5]), g.display_disabled = i(s.disp[6]);
    g.irq1_flag = i(s.disp[7]), g.dma_direction = i(s.disp[8]), g.lcf = i(s.disp[9]);
    g.display_area_x = i(s.disp2[0]), g.display_area_y = i(s.disp2[1]), g.h_display_x1 = i(s.disp2[2]);
    g.h_display_x2 = i(s.disp2[3]), g.v_display_y1 = i(s.disp2[4]), g.v_display_y2 = i(s.disp2[5]);
    g.gpuread_latch = s.disp2[6], g.gp0_state = i(s.disp2[7]);
    std::memcpy(g.gp0_cmd_buf, s.cmd, sizeof s.cmd);
    g.gp0_words_collected = i(s.collected), g.gp0_words_needed = i(s.needed);
    g.gp0_next_source_addr = s.next_src, g.gp0_cmd_source_addr = s.cmd_src;
    g.polyline_color = s.poly_color, g.polyline_prev_x = i(s.poly_prev_x), g.polyline_prev_y = i(s.poly_prev_y);
    // The payload has just the 16-bit colours, so both word fields are refilled from those.
    g.polyline_word = s.poly_color, g.polyline_prev_word = s.poly_prev_c;
    g.polyline_prev_c = s.poly_prev_c, g.polyline_semi_trans = i(s.poly_semi), g.polyline_has_prev = i(s.poly_has_prev);
    g.vram_write_x = s.vw[0], g.vram_write_y = s.vw[1], g.vram_write_w = s.vw[2];
    g.vram_write_h = s.vw[3], g.vram_write_col = s.vw[4], g.vram_write_row = s.vw[5];
    g.vram_write_remaining = i(s.vw_remaining), g.vram_read_active = i(s.vr_active);
    g.vram_read_x = s.vr[0], g.vram_read_y = s.vr[1], g.vram_read_w = s.vr[2];
    g.vram_read_h = s.vr[3], g.vram_read_col = s.vr[4], g.vram_read_row = s.vr[5];
    g.s_d24_upload_x1 = s.d24_x1;
    g.s_d24_present_hold = i(s.d24_present & 0xFFu);
    // With bit 9 set, bit 8 is the answer: 0x303 gives skip 1 and 0x203 gives 0. Without it the
    // flag was not stored and is inferred from any bit in the low nine, so 0x003 gives skip 1.
    g.s_d24_present_skip = (s.d24_present & 0x200u) ? i((s.d24_present >> 8) & 1u) : ((s.d24_present & 0x1FFu) ? 1 : 0);
    g.s_d24_prev_disp_h = i(s.d24_prev_h), g.gpuread_data_last = s.read_last;
    g.s_d24_streaming = s.d24_streaming ? 1 : 0;
    for (int row = 0; row < 512; ++row) g.s_d24_rows[row] = (s.d24_rows[row / 32] >> (row % 32)) & 1u;
    GpuTiming t = s.timing;
    // These counters are not in the payload, so they begin again at 0 after a load.
    t.commands = t.gpu_cycles = t.room_waits = t.room_wait_cycles = 0;
    g.s_gpu_timing = t;
}

// What the device's own code relies on; anything else would index past its
// buffers on the next GP0 word.
bool record_valid(const GpuSnapRecord& s) {
    // The head indexes 32 entries and must stay below 32, while the count may reach 32 when all
    // are in use.
    if (s.timing.head >= 32 || s.timing.count > 32) return false;
    // The field is gp0_state. It is compared unsigned, so a negative state is refused too.
    if (s.disp2[7] > GP0_POLYLINE_SHADED) return false;
    // The command buffer has 16 words, so neither the words collected nor the words needed may
    // exceed that.
    if (s.collected > 16 || s.needed > 16) return false;
    // Entries 0 and 1 are the transfer's origin and must lie inside VRAM. Entries 4 and 5 are the
    // current column and row, which may equal 1024 and 512. The next line holds VRAM reads to the
    // same limits.
    if (s.vw[0] >= kVramWidth || s.vw[1] >= kVramHeight || s.vw[4] > 1024 || s.vw[5] > 512) return false;
    if (s.vr[0] >= kVramWidth || s.vr[1] >= kVramHeight || s.vr[4] > 1024 || s.vr[5] > 512) return false;
    return true;
}

// Parses a whole payload into s; 0 on a short input or a record the device cannot hold.
int parse(const uint8_t* data, uint32_t size, GpuSnapRecord& s) {
    std::memset(&s, 0, sizeof s);
    // Null data starts the cursor as failed, so walk reads nothing and the parse returns 0.
    Cursor c{nullptr, data, data + size, 0, data != nullptr};
    walk(c, s);
    // The count must come to exactly 772, which also catches a walk that no longer matches the
    // layout.
    return c.ok && c.count == kSnapBytes && record_valid(s);
}

void post_load(void) {
    // Values worked out from the registers are not part of the payload, so they have to be
    // refreshed after record_to_device has filled g_gpu.
    gpu_status_fields_changed();
    psx_video_timing_set_pal(g_gpu.video_mode);
    // What the layer learnt of the frames before the load describes another picture.
    ws_frame_bookkeeping_reset();
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_dither(g_gpu.dither_enabled);
    // A load can land in the middle of a CPU-to-VRAM transfer, so the renderer is told whether an
    // upload is open.
    gr_vram_upload_set_open(g_gpu.gp0_state == GP0_CPU_TO_VRAM);
    ws_nw_sync_target();
}

}  // namespace

namespace old_format {

// The buffer must have room for kSnapBytes bytes; the cursor's end is set from that constant, not
// from a length the caller passes.
void gpu_write(uint8_t* buffer) {
    GpuSnapRecord s;
    record_from_device(s);
    Cursor c{buffer, nullptr, buffer + kSnapBytes, 0, true};
    walk(c, s);
}

// Parses into a local record that is then dropped, so the device is not touched.
int gpu_validate(const uint8_t* data, uint32_t size) {
    GpuSnapRecord s;
    return size == kSnapBytes && parse(data, size, s);
}

int gpu_read(const uint8_t* data, uint32_t size) {
    GpuSnapRecord s;
    // The device is changed only after the length, the parse and the range checks have all passed.
    if (size != kSnapBytes || !parse(data, size, s)) return 0;
    record_to_device(s);
    post_load();
    return 1;
}

}  // namespace old_format
