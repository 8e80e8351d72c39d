// The present ring, written by the host frame on the emulation thread and
// read there by the debug server.
#include "present/frame/present_ring.h"

#include <algorithm>

#include "gpu/gpu_backend.h"
#include "psx_gpu.h"
#include "psx_widescreen.h"

// The host frames so far, kept with the run's notes.
extern "C" uint64_t s_frame_count;

namespace {

// A record's sequence number modulo this is its slot. s_total only grows, so it doubles as the
// next sequence number.
constexpr uint64_t kRing = 4096;
PresentRingRecord s_ring[kRing];
uint64_t s_total = 0;

uint16_t sat16(uint32_t v) { return uint16_t(std::min<uint32_t>(v, 65535)); }

}  // namespace

extern "C" {

// The returned pointer is into the ring itself, so amendments must be made before 4096 further
// commits reuse the slot.
PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t width, uint16_t height, uint16_t present_width) {
    GpuWsDebug ws{};
    gpu_ws_get_debug(&ws);
    PresentRingRecord& r = s_ring[s_total++ % kRing];
    r = PresentRingRecord{};
    r.frame = uint32_t(s_frame_count);
    r.width = width, r.height = height, r.present_width = present_width;
    r.nw_offset = ws.mode == 2 && !ws.present_native_43 ? uint16_t(std::max(0, 2 * ws_nw_configured_offset())) : 0;
    r.kind = kind;
    r.game_mode = uint8_t(ws.game_mode);
    r.native_43 = uint8_t(ws.present_native_43 != 0);
    // Signed, so a tag ahead of the current frame gives a negative count. Differences that do not
    // fit 32 bits become INT32_MAX.
    const int64_t since = int64_t(ws.cur_frame) - int64_t(ws.last_tag_frame);
    r.since_tag = since > INT32_MAX || since < INT32_MIN ? INT32_MAX : int32_t(since);
    r.gte_verts = sat16(ws.gte_verts);
    r.overhang_prims = sat16(ws.ovh_prims);
    // Fresh means evaluated at most 7 frames ago. The sign is tested before the unsigned cast, and
    // an evaluation frame ahead of the current one wraps to a huge difference and is not fresh.
    r.backdrop_fresh = ws.bd_rects > 0 && ws.bd_eval_frame >= 0 && ws.cur_frame - uint64_t(ws.bd_eval_frame) <= 7;
    return &r;
}

void present_ring_record_frame(void) {
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    const uint16_t w = uint16_t(std::max(0, di.width));
    if (di.disabled || di.width <= 0 || di.height <= 0) {
        present_ring_commit(0, w, uint16_t(std::max(0, di.height)), 0);
        return;
    }
    const int h = di.depth24 && di.full_height > 0 ? di.full_height : di.height;
    // A 24-bit display counts as native 4:3 whatever the layer says, which also rules out the wide
    // kind.
    const bool native_43 = di.depth24 || gpu_ws_present_native_43();
    const bool wide = !native_43 && ws_native_wide_active() && gr_wide_supported();
    const int pw = wide ? di.width + ws_nw_extra() : di.width;
    present_ring_commit(uint8_t(wide ? 2 : native_43 ? 1 : 3), w, uint16_t(h), uint16_t(std::max(0, pw)));
}

uint64_t present_ring_total(void) { return s_total; }

int present_ring_get(uint64_t seq, PresentRingRecord* out) {
    // With a total of 5000, sequences 904 to 4999 are held; 903 has been overwritten and 5000 is
    // not written yet.
    if (!out || seq >= s_total || s_total - seq > kRing) return 0;
    *out = s_ring[seq % kRing];
    return 1;
}

}  // extern "C"
