// The title's 2D background sites for interpreted code: the game computes the
// column count, the first column, the strip's left and right ends and its
// packet cap at fixed instructions, and the value each produces is widened by
// the streaming question of its kind; the stage's set-up function clears the
// revealed columns when it is entered.
#include "enhance/widescreen/ws_state.h"
#include "psx_widescreen.h"

namespace {

enum Kind { kCount, kStartCol, kStartX, kStreamLeft, kStreamRight, kBufBase, kCap, kInit, kKinds };

struct Sites {
    uint32_t addr[kKinds] = {};
    int32_t col_mask = 63;
};
Sites s_sites;

constexpr uint32_t kOpSlti = 10, kOpSltiu = 11;

}  // namespace

extern "C" void gpu_ws_set_bg2d_sites(const uint32_t* sites, int32_t ring_cols) {
    for (int i = 0; i < kKinds; ++i) s_sites.addr[i] = sites ? sites[i] & 0x1FFFFFFFu : 0;
    s_sites.col_mask = ring_cols > 0 ? ring_cols - 1 : 63;
    ws::interp_seam_refresh();
}

namespace ws {

bool bg2d_sites_present() {
    for (uint32_t a : s_sites.addr)
        if (a) return true;
    return false;
}

void mark_bg2d_sites() {
    for (uint32_t a : s_sites.addr)
        if (a) filter_mark(a);
}

int bg2d_site_result(uint32_t pc, uint32_t word, uint32_t rs, uint32_t value, uint32_t* out) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    int kind = -1;
    for (int i = 0; i < kKinds && kind < 0; ++i)
        if (s_sites.addr[i] && s_sites.addr[i] == p) kind = i;
    if (kind < 0) return 0;
    const int32_t v = int32_t(value);
    switch (kind) {
    case kCount: *out = uint32_t(psx_ws_bg2d_cols(v)); return 1;
    case kStartCol: *out = uint32_t(psx_ws_bg2d_startcol(v, s_sites.col_mask)); return 1;
    case kStartX: *out = uint32_t(psx_ws_bg2d_startx(v)); return 1;
    case kStreamLeft: *out = uint32_t(psx_ws_bg2d_stream_left(v)); return 1;
    case kStreamRight: *out = uint32_t(psx_ws_bg2d_stream_right(v)); return 1;
    case kBufBase: *out = psx_ws_vrl7_bg_bufbase(value); return 1;
    case kCap: {
        const uint32_t op = word >> 26;
        if (op != kOpSlti && op != kOpSltiu) return 0;
        *out = uint32_t(psx_ws_bg2d_undercap(int32_t(rs), int32_t(int16_t(word & 0xFFFF))));
        return 1;
    }
    default: psx_ws_vrl7_bg_stage_init(); return 0;
    }
}

}  // namespace ws
