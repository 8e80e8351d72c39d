// The software rasteriser's state image "PSXSWS1": its settings, the 1 MiB
// VRAM and the high-resolution copy when one exists. The backend-call
// recorder frames a recording with it.
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "gpu/sw_raster_internal.h"
#include "gpu/sw_state_image.h"

namespace {

// Turns the rasteriser's state into one flat block of bytes and back. The image is a header of
// magic, version and field count, then 40 words of settings, native VRAM and, when present, the
// high-resolution copy. Save and load agree on the settings by position alone, so a change to the
// order in one must be made in the other. Load tests the header and exact length, lets
// sw_renderer_set_scale allocate the copy, and then fills in settings and pixels.
constexpr char kMagic[8] = {'P', 'S', 'X', 'S', 'W', 'S', '1', 0};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kFields = 40;
// Comes to 8 + 4 + 4 + 160 = 176 bytes, so VRAM starts at offset 176.
constexpr uint32_t kHead = 8 + 4 + 4 + kFields * 4;
constexpr uint32_t kVramBytes = 1024 * 512 * 2;

// Takes the cursor by reference and moves it on, so the order of calls is the layout of the image.
void put_next(uint8_t*& p, uint32_t v) {
    put32(p, v);
    p += 4;
}
uint32_t get_next(const uint8_t*& p) {
    const uint32_t v = le32(p);
    p += 4;
    return v;
}
// Copies the bits rather than converting the value, so a float comes back exactly as saved.
uint32_t fbits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float bitsf(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Zero without a high-resolution copy; at scale 2 it is 2048 * 1024 * 2 = 4194304 bytes.
uint32_t hr_bytes() { return g_sw.hr ? uint32_t(g_sw.hr_w) * uint32_t(g_sw.hr_h) * 2u : 0u; }

}  // namespace

extern "C" {

// Changes with the scale: 1048752 bytes without a high-resolution copy, 5243056 at scale 2. A
// buffer has to be sized after the scale is set.
uint32_t sw_state_size(void) { return kHead + kVramBytes + hr_bytes(); }

int sw_state_save(uint8_t* dst, uint32_t cap) {
    // The image holds no wide surface: it cannot stand for a native-wide picture.
    if (!dst || !g_sw.vram || cap < sw_state_size() || g_sw_wide.w != 0) return 0;
    uint8_t* p = dst;
    std::memcpy(p, kMagic, 8);
    p += 8;
    put_next(p, kVersion);
    put_next(p, kFields);
    const SwState& s = g_sw;
    // The position here is the index sw_state_load reads. Signed values travel as two's
    // complement, so an offset of -8 is stored as 0xFFFFFFF8 and comes back as -8. The closing 0
    // fills the 40th slot, which load does not use.
    const uint32_t f[kFields] = {uint32_t(s.clip_x1),
                                 uint32_t(s.clip_y1),
                                 uint32_t(s.clip_x2),
                                 uint32_t(s.clip_y2),
                                 uint32_t(s.offset_x),
                                 uint32_t(s.offset_y),
                                 uint32_t(s.semi_trans_enabled),
                                 uint32_t(s.semi_trans_mode),
                                 uint32_t(s.mask_set_bit),
                                 uint32_t(s.mask_check_bit),
                                 s.tw_mask_x,
                                 s.tw_mask_y,
                                 s.tw_off_x,
                                 s.tw_off_y,
                                 s.mod_r,
                                 s.mod_g,
                                 s.mod_b,
                                 uint32_t(s.raw_texture),
                                 uint32_t(s.texture_filter_req),
                                 uint32_t(s.texture_filter),
                                 uint32_t(s.faithful_authority),
                                 uint32_t(s.precise_valid),
                                 uint32_t(s.precise_x16[0]),
                                 uint32_t(s.precise_x16[1]),
                                 uint32_t(s.precise_x16[2]),
                                 uint32_t(s.precise_y16[0]),
                                 uint32_t(s.precise_y16[1]),
                                 uint32_t(s.precise_y16[2]),
                                 uint32_t(s.perspective_valid),
                                 fbits(s.perspective_q[0]),
                                 fbits(s.perspective_q[1]),
                                 fbits(s.perspective_q[2]),
                                 uint32_t(s.uv_lim[0]),
                                 uint32_t(s.uv_lim[1]),
                                 uint32_t(s.uv_lim[2]),
                                 uint32_t(s.uv_lim[3]),
                                 uint32_t(s.scale),
                                 uint32_t(s.hr ? s.hr_w : 0),
                                 uint32_t(s.hr ? s.hr_h : 0),
                                 0};
    for (uint32_t v : f) put_next(p, v);
    std::memcpy(p, s.vram, kVramBytes);
    p += kVramBytes;
    // Pixels are copied in the host's own byte order, unlike the header words, which go through
    // put_next.
    if (s.hr) std::memcpy(p, s.hr, hr_bytes());
    return 1;
}

int sw_state_load(const uint8_t* src, uint32_t len) {
    // The length is tested first, so the magic, the fields and VRAM can then be read without
    // running past src.
    if (!src || len < kHead + kVramBytes || std::memcmp(src, kMagic, 8) || !g_sw.vram) return 0;
    // The cache is keyed by palette position and not by content, so entries from the old VRAM
    // would otherwise still match after the load.
    g_sw.clut_key = -1;
    const uint8_t* p = src + 8;
    // Evaluation runs left to right and each call moves the cursor, so the version is read before
    // the field count.
    if (get_next(p) != kVersion || get_next(p) != kFields) return 0;
    uint32_t f[kFields];
    for (uint32_t& v : f) v = get_next(p);
    const int32_t scale = int32_t(f[36]), hr_w = int32_t(f[37]), hr_h = int32_t(f[38]);
    if (scale < 1 || scale > 4) return 0;
    const uint32_t hr = (hr_w && hr_h) ? uint32_t(hr_w) * uint32_t(hr_h) * 2u : 0u;
    // A high-resolution copy must have exactly the size its scale implies, 2048 x 1024 at scale 2,
    // and the total length must match to the byte.
    if ((hr && (hr_w != 1024 * scale || hr_h != 512 * scale)) || len != kHead + kVramBytes + hr) return 0;
    // Everything is checked; now apply.
    sw_renderer_set_scale(scale);
    // sw_renderer_set_scale leaves hr null when it cannot allocate, and the last copy would then
    // have nowhere to go.
    if (hr && !g_sw.hr) return 0;
    SwState& s = g_sw;
    s.clip_x1 = int32_t(f[0]);
    s.clip_y1 = int32_t(f[1]);
    s.clip_x2 = int32_t(f[2]);
    s.clip_y2 = int32_t(f[3]);
    s.offset_x = int32_t(f[4]);
    s.offset_y = int32_t(f[5]);
    s.semi_trans_enabled = int32_t(f[6]);
    s.semi_trans_mode = int32_t(f[7]);
    s.mask_set_bit = int32_t(f[8]);
    s.mask_check_bit = int32_t(f[9]);
    s.tw_mask_x = uint8_t(f[10]);
    s.tw_mask_y = uint8_t(f[11]);
    s.tw_off_x = uint8_t(f[12]);
    s.tw_off_y = uint8_t(f[13]);
    s.mod_r = uint8_t(f[14]);
    s.mod_g = uint8_t(f[15]);
    s.mod_b = uint8_t(f[16]);
    s.raw_texture = int32_t(f[17]);
    s.texture_filter_req = int32_t(f[18]);
    // The effective filter is restored directly, next to the request and the authority flag,
    // without going through the setters.
    s.texture_filter = int32_t(f[19]);
    s.faithful_authority = int32_t(f[20]);
    s.precise_valid = int32_t(f[21]);
    for (int i = 0; i < 3; ++i) {
        // The three arrays are stored one after another, from 22, 25 and 29; slot 28 between them
        // is perspective_valid.
        s.precise_x16[i] = int32_t(f[22 + i]);
        s.precise_y16[i] = int32_t(f[25 + i]);
        s.perspective_q[i] = bitsf(f[29 + i]);
    }
    s.perspective_valid = int32_t(f[28]);
    for (int i = 0; i < 4; ++i) s.uv_lim[i] = int32_t(f[32 + i]);
    std::memcpy(s.vram, p, kVramBytes);
    p += kVramBytes;
    if (hr) std::memcpy(s.hr, p, hr);
    return 1;
}

}  // extern "C"
