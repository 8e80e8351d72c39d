// Cull-site tables (sorted physical guest addresses, one table per kind of
// screen-space test), the widened X margin and the widened comparisons the
// interpreter and native code ask at those sites.
#include <algorithm>
#include <cstdio>

#include "enhance/widescreen/ws_state.h"
#include "common/log.h"

using ws::st;

namespace {

// Indexed by the WS_SITE_* value, so the order must follow that enumeration. The names are used in
// the log line about the cap.
const char* const k_table_names[WS_SITE_KINDS] = {
    "screen_x_sites",   "bias_sites",   "slti_sites",    "range_sites",       "bias_lower_sites",
    "slti_lower_sites", "negsub_sites", "vxrange_sites", "depth_sites",       "plane_nx_sites",
    "xclip_load_sites", "bltz_sites",   "bgez_sites",    "branch_keep_sites", "clip_edge_x_load_sites",
};

// Replaces the table of one kind. A null array or a negative count leaves it empty.
void ws_explicit_store(int kind, const uint32_t* sites, int32_t count) {
    ws::SiteTable& t = st().tables[kind];
    int32_t n = (!sites || count < 0) ? 0 : count;
    // The cut is made before sorting, so the sites lost are the last ones in the caller's order,
    // not the highest addresses.
    if (n > ws::kSiteCap) {
        PSX_I(WIDESCREEN,
              "%s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
              "interpreted code\n",
              k_table_names[kind], n, ws::kSiteCap);
        n = ws::kSiteCap;
    }
    // Masking comes before the sort so that mirrored forms of one address become equal.
    // std::unique removes only neighbouring duplicates and therefore needs the sorted order, as
    // does the binary search in table_has.
    for (int32_t i = 0; i < n; ++i) t.sites[i] = sites[i] & 0x1FFFFFFFu;
    std::sort(t.sites, t.sites + n);
    t.count = int32_t(std::unique(t.sites, t.sites + n) - t.sites);
    ws::interp_seam_refresh();
}

bool table_has(int kind, uint32_t pc) {
    const ws::SiteTable& t = st().tables[kind];
    const uint32_t key = pc & 0x1FFFFFFFu;
    int32_t lo = 0, hi = t.count;
    // Finds the first entry not below key. When every entry is smaller, or the table is empty, lo
    // ends at t.count, which is why the return line checks the bound before reading.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (t.sites[mid] < key) lo = mid + 1;
        else hi = mid;
    }
    return lo < t.count && t.sites[lo] == key;
}

// Sign-extends the low halfword: 0xFFF0 becomes -16.
int32_t s16(uint32_t v) { return int16_t(v & 0xFFFF); }

// The width the margin follows: the local viewport's half, else the displayed width.
int32_t margin_width() {
    int32_t half;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
    return ws::displayed_width();
}

bool anchoring_configured() { return st().view_manual || st().view_camera_addr; }

}  // namespace

extern "C" {

void gpu_ws_set_cull_screen_x_sites(const uint32_t* s, int32_t n) { ws_explicit_store(WS_SITE_SCREEN_X, s, n); }
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int32_t nbias, const uint32_t* slti, int32_t nslti,
                                    const uint32_t* range, int32_t nrange) {
    ws_explicit_store(WS_SITE_BIAS, bias, nbias);
    ws_explicit_store(WS_SITE_SLTI, slti, nslti);
    ws_explicit_store(WS_SITE_RANGE, range, nrange);
}
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* s, int32_t n) { ws_explicit_store(WS_SITE_BIAS_LOWER, s, n); }
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* s, int32_t n) { ws_explicit_store(WS_SITE_SLTI_LOWER, s, n); }
void gpu_ws_set_negsub_cull_sites(const uint32_t* s, int32_t n) { ws_explicit_store(WS_SITE_NEGSUB, s, n); }
void gpu_ws_set_vxrange_cull_sites(const uint32_t* s, int32_t n) { ws_explicit_store(WS_SITE_VXRANGE, s, n); }
void gpu_ws_set_depth_cull_sites(const uint32_t* s, int32_t n) { ws_explicit_store(WS_SITE_DEPTH, s, n); }
void gpu_ws_set_plane_nx_sites(const uint32_t* s, int32_t n) { ws_explicit_store(WS_SITE_PLANE_NX, s, n); }
void gpu_ws_set_xclip_load_sites(const uint32_t* s, int32_t n) { ws_explicit_store(WS_SITE_XCLIP_LOAD, s, n); }
void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int32_t nbltz, const uint32_t* bgez, int32_t nbgez,
                                  const uint32_t* keep, int32_t nkeep) {
    ws_explicit_store(WS_SITE_BLTZ, bltz, nbltz);
    ws_explicit_store(WS_SITE_BGEZ, bgez, nbgez);
    ws_explicit_store(WS_SITE_BRANCH_KEEP, keep, nkeep);
}
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* s, int32_t n, int32_t edge_width) {
    ws_explicit_store(WS_SITE_CLIP_EDGE_X_LOAD, s, n);
    // An edge width of 0 selects the default of 320.
    st().clip_edge_width = edge_width == 0 ? 320 : edge_width;
}

// kind is range-checked here because it indexes the tables directly. The generated lookups below
// pass constants and skip the check.
int32_t psx_ws_site_is(int32_t kind, uint32_t pc) {
    return kind >= 0 && kind < WS_SITE_KINDS && table_has(kind, pc) ? 1 : 0;
}
int32_t psx_ws_site_count(int32_t kind) { return kind >= 0 && kind < WS_SITE_KINDS ? st().tables[kind].count : 0; }

#define PSXV_WS_LOOKUP(fn, kind) \
    int32_t fn(uint32_t pc) { return table_has(kind, pc) ? 1 : 0; }
PSXV_WS_LOOKUP(psx_ws_is_cull_screen_x_site, WS_SITE_SCREEN_X)
PSXV_WS_LOOKUP(psx_ws_is_cull_bias_site, WS_SITE_BIAS)
PSXV_WS_LOOKUP(psx_ws_is_cull_slti_site, WS_SITE_SLTI)
PSXV_WS_LOOKUP(psx_ws_is_cull_range_site, WS_SITE_RANGE)
PSXV_WS_LOOKUP(psx_ws_is_cull_bias_lower_site, WS_SITE_BIAS_LOWER)
PSXV_WS_LOOKUP(psx_ws_is_cull_slti_lower_site, WS_SITE_SLTI_LOWER)
PSXV_WS_LOOKUP(psx_ws_is_cull_negsub_site, WS_SITE_NEGSUB)
PSXV_WS_LOOKUP(psx_ws_is_cull_vxrange_site, WS_SITE_VXRANGE)
PSXV_WS_LOOKUP(psx_ws_is_cull_depth_site, WS_SITE_DEPTH)
PSXV_WS_LOOKUP(psx_ws_is_cull_plane_nx_site, WS_SITE_PLANE_NX)
PSXV_WS_LOOKUP(psx_ws_is_cull_xclip_load_site, WS_SITE_XCLIP_LOAD)
PSXV_WS_LOOKUP(psx_ws_is_cull_bltz_site, WS_SITE_BLTZ)
PSXV_WS_LOOKUP(psx_ws_is_cull_bgez_site, WS_SITE_BGEZ)
PSXV_WS_LOOKUP(psx_ws_is_cull_branch_keep_site, WS_SITE_BRANCH_KEEP)
PSXV_WS_LOOKUP(psx_ws_is_cull_clip_edge_x_load_site, WS_SITE_CLIP_EDGE_X_LOAD)
#undef PSXV_WS_LOOKUP

int32_t psx_ws_x_margin(void) {
    const ws::WsState& s = st();
    // When widening is limited to local views, everything outside such a scope sees no margin,
    // even if an override is set.
    if (s.local_view_only && !s.local_view_scope) return 0;
    // An override of 0 or more is final and gets no cull_guard. A negative value means there is
    // none.
    if (s.margin_override >= 0) return s.margin_override;
    // Cross-multiplied test for an aspect wider than 4:3, free of division: 16:9 gives 48 > 36.
    if (s.mode == 2 && 3ll * s.cfg_num > 4ll * s.cfg_den) {
        const int32_t off = ws_nw_configured_offset();
        return (anchoring_configured() ? 2 * off : off) + s.cull_guard;
    }
    if (s.xnum == s.xden || gpu_ws_present_native_43()) return 0;
    const int32_t w = margin_width();
    const int32_t half = w >= 64 ? w / 2 : 160;
    // Extra width on each side, rounded to nearest. With xnum = 3, xden = 4 and a half of 160 it
    // is (160 + 1) / 3 = 53, plus the guard.
    return ((s.xden - s.xnum) * half + s.xnum / 2) / s.xnum + s.cull_guard;
}

int32_t psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }

uint32_t psx_ws_activation_margin(void) {
    const int32_t m = psx_ws_x_margin();
    // The activation guard is added only to a real margin, so an unwidened view keeps 0.
    return m <= 0 ? 0 : uint32_t(m + st().activation_guard);
}

int32_t psx_ws_x_margin_320(void) {
    const int32_t m = psx_ws_x_margin();
    const int32_t w = margin_width();
    if (w < 64 || w / 2 == 160) return m;
    // Rescales from the current width to a 320-wide one, rounded to nearest: w = 512 and m = 85
    // give (13600 + 128) / 256 = 53.
    return int32_t((int64_t(m) * 160 + w / 4) / (w / 2));
}

int32_t psx_ws_clip_edge_width(void) { return st().clip_edge_width; }

// With a margin of 53, v = -40 no longer counts as negative, while v = -60 still does.
uint32_t psx_ws_cull_bltz(uint32_t v) { return int32_t(v) < -psx_ws_x_margin(); }
uint32_t psx_ws_cull_bgez(uint32_t v) { return int32_t(v) >= -std::max(psx_ws_x_margin(), 0); }
// For values with X in the upper halfword, so the margin is multiplied by 65536. That is done in
// 64 bits because a margin of 32768 or more would overflow 32.
uint32_t psx_ws_cull_bltz_hi(uint32_t v) {
    return int64_t(int32_t(v)) < -(int64_t(std::max(psx_ws_x_margin(), 0)) * 65536);
}
uint32_t psx_ws_cull_bgez_hi(uint32_t v) {
    return int64_t(int32_t(v)) >= -(int64_t(std::max(psx_ws_x_margin(), 0)) * 65536);
}
// imm must arrive already sign-extended, unlike in psx_ws_cull_slti_lower, which takes the
// instruction word and extracts the immediate itself.
uint32_t psx_ws_cull_slti(uint32_t v, uint32_t imm) {
    return int64_t(int32_t(v)) < int64_t(int32_t(imm)) + psx_ws_x_margin();
}
uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t word) {
    return int64_t(int32_t(v)) < int64_t(s16(word)) - psx_ws_x_margin();
}
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t imm) {
    const uint32_t m = uint32_t(psx_ws_x_margin());
    // One unsigned comparison checks both sides, -m <= x < imm + m. With m = 53 and imm = 320, x =
    // -40 gives 13 < 426 and passes, while x = 400 gives 453 and fails.
    return uint32_t(s16(v)) + m < imm + 2 * m;
}
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t word) {
    const uint32_t m = uint32_t(psx_ws_x_margin());
    // The sum is cut to 16 bits, so whatever the upper halfword of v holds has no influence.
    return ((v + m) & 0xFFFFu) < uint32_t(s16(word)) + 2 * m;
}
uint32_t psx_ws_cull_sltu_band(uint32_t v, uint32_t bound) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return v < bound;
    // The unsigned test turns negative values away. The widened one is signed, reads the low
    // halfword of v and admits values down to four margins below zero, -212 for a margin of 53.
    return s16(v) >= -4 * m && int64_t(s16(v)) < int64_t(int32_t(bound));
}
uint32_t psx_ws_cull_lui_hi(uint32_t imm) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return imm << 16;
    const int32_t i = s16(imm);
    if (i == 0) return 0;
    // Moves the bound away from zero; a zero bound has no side and was returned above. For imm =
    // 0x0140 and m = 53 the result is 0x01750000. The shift discards the upper half, so a
    // zero-extended negative imm works too.
    return uint32_t(i < 0 ? int32_t(imm) - m : int32_t(imm) + m) << 16;
}
int32_t psx_ws_screen_x_bound(int32_t b) {
    const int32_t m = psx_ws_x_margin();
    return b == 0 ? 0 : b < 0 ? b - m : b + m;
}
// The largest signed value serves as a bound that no signed X can exceed.
uint32_t psx_ws_xclip_bound(uint32_t c) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFFu : c; }
uint32_t psx_ws_clip_edge_x(uint32_t x, int32_t edge) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return x;
    // Only the two exact edge values move, 0 to the left and edge to the right. Every other
    // coordinate passes unchanged.
    if (x == 0) return uint32_t(-m);
    if (int32_t(x) == edge) return uint32_t(edge + m);
    return x;
}
int32_t psx_ws_depth_bound(int32_t z) {
    const ws::WsState& s = st();
    if (psx_ws_x_margin() <= 0 || s.cfg_den <= 0) return z;
    // Stretches the depth by the aspect relative to 4:3. For 16:9 the factor is 48 / 36, so 3000
    // becomes 4000.
    return ws::div_round_half_away(int64_t(z) * 3 * s.cfg_num, 4ll * s.cfg_den);
}
int32_t psx_ws_plane_nx(int32_t n) {
    const ws::WsState& s = st();
    if (psx_ws_x_margin() <= 0) return n;
    int32_t half, pw;
    if (ws_local_viewport_layout(nullptr, &half, &pw, nullptr))
        return pw > 0 ? ws::div_round_half_away(int64_t(n) * half, pw) : n;
    // The inverse ratio of psx_ws_depth_bound: for 16:9 it is 36 / 48, so 4096 becomes 3072. A
    // local viewport uses its own half and pw instead.
    const int64_t d = 3ll * s.cfg_num;
    return d > 0 ? ws::div_round_half_away(int64_t(n) * 4 * s.cfg_den, d) : n;
}
int32_t psx_ws_player_x_bound(int32_t x) {
    const int32_t d = psx_ws_x_margin_320();
    if (d <= 0) return x;
    // Scales in proportion to the widened 320 screen: d = 53 and x = 160 give 426 * 160 / 320 =
    // 213.
    return int32_t((2ll * d + 320) * x / 320);
}
uint32_t psx_ws_cull_sxy_and(uint32_t a, uint32_t b) {
    const uint32_t r = a & b;
    const int32_t m = psx_ws_x_margin();
    // Bit 15 of the AND is the sign of X shared by both operands. It is cleared when the X in b is
    // still inside the margin: with m = 53, -40 loses the bit and -64 keeps it. Only b is
    // examined, so the vertex belongs there. The Y half is left alone.
    if (s16(r) >= 0 || m <= 0 || s16(b) < -m) return r;
    return r & ~0x8000u;
}
int32_t psx_ws_masked_reject(int32_t taken, uint32_t mask) {
    if (psx_ws_x_margin() <= 0) return taken != 0;
    // Here taken carries the raw bits to be masked, not just a yes or no. Without a margin it is
    // merely reduced to 0 or 1.
    return (uint32_t(taken) & mask) != 0;
}
int32_t psx_ws_cull_keep_result(int32_t vanilla, int32_t keep) {
    if (psx_ws_x_margin() <= 0) return vanilla;
    return keep != 0;
}

}  // extern "C"
