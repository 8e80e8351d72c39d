// Projection hooks: the settings through which widescreen, the field-of-view
// option and render passes steer RTPS/RTPT, and the read-outs they observe.
// They only store values; the perspective transform reads them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <toml.hpp>

#include "common/log.h"
#include "config/toml_front.h"
#include "gte/gte_internal.h"
#include "platform/plat_file_read.h"

using namespace PSXVantro::GTE;

namespace {

GteProjection& proj() { return g_gte.proj; }

// Returns the neutral scale along with the warning, so a caller can reject a setting in one return
// statement.
double fov_scale_ignored(const std::string& reason) {
    PSX_W(MAIN, "[video] fov_scale ignored (%s); using 1.0 (faithful)\n", reason.c_str());
    return 1.0;
}

// A missing table or key is a normal configuration and gives 1.0 silently. A value that is present
// but unusable gives 1.0 with a warning.
double fov_scale_from(const toml::value& root) {
    if (!root.is_table() || !root.contains("video")) return 1.0;
    const toml::value& video = root.at("video");
    if (!video.is_table()) return fov_scale_ignored("[video] is not a table");
    if (!video.contains("fov_scale")) return 1.0;
    const toml::value& v = video.at("fov_scale");
    double x;
    if (v.is_integer()) x = double(v.as_integer());
    else if (v.is_floating()) x = v.as_floating();
    else return fov_scale_ignored("must be a number");
    // Written as !(x > 0.0) beside the finiteness test, so zero, negatives, infinities and NaN are
    // all refused; 8.0 itself is accepted.
    if (!std::isfinite(x) || !(x > 0.0) || x > 8.0) return fov_scale_ignored("must be > 0 and <= 8");
    return x;
}

// The matrix is fixed point with 4096 as 1.0, and only an exact match counts as identity.
bool pose_is_identity(const int32_t m[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (m[r][c] != (r == c ? 4096 : 0)) return false;
    return true;
}

int write_empty(char* buf, int cap) {
    if (buf && cap != 0) buf[0] = '\0';
    return 0;
}

}  // namespace

extern "C" {

// Stores the horizontal squeeze relative to 4:3, that is 4h:3w in lowest terms. 16:9 gives 36:48
// and so 3/4, while 4:3 gives 1/1. A size that is not positive resets the ratio to 1/1, so the
// denominator is never zero.
void gte_set_display_aspect(int w, int h) {
    GteProjection& p = proj();
    if (w > 0 && h > 0) {
        const int64_t a = 4 * int64_t(h), b = 3 * int64_t(w);
        const int64_t g = std::gcd(a, b);
        p.ws_xnum = int32_t(a / g);
        p.ws_xden = int32_t(b / g);
    } else {
        p.ws_xnum = p.ws_xden = 1;
    }
}

void gte_get_ws_ratio(int32_t* num, int32_t* den) {
    if (num) *num = proj().ws_xnum;
    if (den) *den = proj().ws_xden;
}

// Any nonzero argument is stored as 1, and that stored value is returned.
int gte_ws_set_suppress(int on) { return proj().ws_suppress = on != 0; }
void gte_ws_set_far_threshold(int threshold) { proj().ws_far_threshold = threshold; }
int gte_ws_get_far_threshold(void) { return proj().ws_far_threshold; }

// Reading also starts a new measuring interval: the statistics are reset even when some or all of
// the pointers are null.
void gte_ws_get_sz_stats(uint32_t* min, int32_t* max, int32_t* count, int32_t* far_count) {
    GteProjection& p = proj();
    // With no samples the minimum still holds its 0x7FFFFFFF start value, so 0 is reported
    // instead.
    if (min) *min = p.ws_sz_n == 0 ? 0u : uint32_t(p.ws_sz_min);
    if (max) *max = p.ws_sz_max;
    if (count) *count = p.ws_sz_n;
    if (far_count) *far_count = p.ws_sz_far;
    p.ws_sz_min = 0x7FFFFFFF;
    p.ws_sz_max = p.ws_sz_n = p.ws_sz_far = 0;
}

// The switch and the ratio are stored independently. Only a shape wider than 4:3 gets a ratio:
// 16:9 gives 48:36, the inverse direction of ws_xnum:ws_xden, while 4:3 or narrower gives 1:1. The
// numerator is returned.
int gte_ws_set_dome_expand(int on, int w, int h) {
    GteProjection& p = proj();
    p.ws_dome_on = on != 0;
    // Unreduced on purpose: the ratio is 3w:4h as the projection refresh states it.
    if (w > 0 && h > 0 && 4 * int64_t(h) < 3 * int64_t(w)) {
        p.ws_dome_num = 3 * w;
        p.ws_dome_den = 4 * h;
    } else {
        p.ws_dome_num = p.ws_dome_den = 1;
    }
    return p.ws_dome_num;
}

void gte_ws_get_dome_ratio(int32_t* num, int32_t* den) {
    if (num) *num = proj().ws_dome_num;
    if (den) *den = proj().ws_dome_den;
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int n) {
    GteProjection& p = proj();
    if (!sites) n = 0;
    n = std::clamp(n, 0, GTE_DOME_SITES);
    // Dropping the top three bits makes the segment mirrors of one address equal: 0x80012340 and
    // 0xA0012340 both become 0x00012340.
    for (int i = 0; i < n; ++i) p.ws_dome_sites[i] = sites[i] & 0x1FFFFFFFu;
    // The count bounds the valid entries. Older entries past it stay in the array, and input
    // beyond GTE_DOME_SITES is ignored.
    p.ws_dome_sites_n = n;
}

int gte_ws_dome_site_count(void) { return proj().ws_dome_sites_n; }

// Switching on clears the records, even if the probe was already on; switching off keeps them for
// a later dump. A threshold of zero or less leaves the previous one in force.
void gte_dome_probe(int on, int threshold) {
    GteProjection& p = proj();
    p.dome_probe_on = on != 0;
    if (threshold > 0) p.dome_probe_thr = threshold;
    if (p.dome_probe_on) std::memset(p.dome_probe, 0, sizeof p.dome_probe);
}

// Packs the used slots to the front of the output arrays, so an output index is not a slot number.
// Null arrays are skipped, but their entries still count in the result.
int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int capacity) {
    int n = 0;
    for (const GteDomeProbe& r : proj().dome_probe) {
        if (n >= capacity) break;
        if (r.count == 0) continue;
        if (sites) sites[n] = r.site;
        if (counts) counts[n] = r.count;
        if (max_sz) max_sz[n] = r.max_sz;
        ++n;
    }
    return n;
}

int gte_set_fov_scale(int num, int den) {
    GteProjection& p = proj();
    if (num > 0 && den > 0) {
        p.h_scale_num = num;
        p.h_scale_den = den;
    } else {
        p.h_scale_num = p.h_scale_den = 1;
    }
    return 1;
}

// Stores the reciprocal of the scale as a ratio over thousandths: 1.5 becomes 1000/1500, so a
// larger scale shrinks the projection factor. Exactly 1.0 and unusable values go to 1/1.
void gte_apply_fov_setting(double scale) {
    if (!(scale > 0.0) || scale == 1.0 || !std::isfinite(scale)) {
        gte_set_fov_scale(1, 1);
        return;
    }
    const double k = std::floor(scale * 1000.0 + 0.5);
    // The lower bound keeps the denominator positive when a tiny scale rounds to 0, and the upper
    // one keeps the conversion within int.
    gte_set_fov_scale(1000, k < 2.0 ? 1 : int(std::min(k, 1e9)));
}

void gte_get_fov_scale(int32_t* num, int32_t* den) {
    if (num) *num = proj().h_scale_num;
    if (den) *den = proj().h_scale_den;
}

// Parse errors end here as a warning and 1.0, so they do not escape through the C interface.
double psx_projection_scale_from_toml(const char* toml_text, const char* source) {
    try {
        return fov_scale_from(PSXVantroV4::toml_parse_text(toml_text ? toml_text : "", source ? source : "game.toml"));
    } catch (const std::exception& e) { return fov_scale_ignored(e.what()); }
}

double psx_projection_scale_load_config(const char* path) {
    if (!path || !*path) return fov_scale_ignored("no configuration path");
    std::string text;
    if (!plat_file_read_all(path, &text, {.report_refusal = true}))
        return fov_scale_ignored(std::string("cannot open ") + path);
    return psx_projection_scale_from_toml(text.c_str(), path);
}

// Replaces the whole pose, including the view position, which is copied even when the pose is
// disabled.
void gte_render_pose_set(const GteRenderPose* pose) {
    if (!pose) return;
    GteProjection& p = proj();
    p.render_pose = *pose;
    // An enabled pose with an identity matrix does not count as a rotation; this flag must be
    // recomputed whenever the matrix or the enable field changes.
    p.render_rotate = pose->enabled != 0 && !pose_is_identity(pose->matrix);
    std::memcpy(p.render_view, pose->view, sizeof p.render_view);
}

void gte_render_pose_get(GteRenderPose* pose) {
    if (pose) *pose = proj().render_pose;
}

// Moves the view without touching the matrix. The position is held twice, so both copies are
// written and gte_render_pose_get returns the new one.
void gte_render_view_set(const int32_t xyz[3]) {
    if (!xyz) return;
    GteProjection& p = proj();
    std::memcpy(p.render_view, xyz, sizeof p.render_view);
    std::memcpy(p.render_pose.view, xyz, sizeof p.render_pose.view);
}

void gte_render_view_get(int32_t xyz[3]) {
    if (xyz) std::memcpy(xyz, proj().render_view, sizeof proj().render_view);
}

void gte_presentation_capture(int on) {
    GteProjection& p = proj();
    p.presentation_capture = on != 0;
    // Cleared when switching either way, so entries from an earlier capture cannot match later.
    for (GtePresentationEntry& e : p.presentation) e = GtePresentationEntry{};
}

int gte_presentation_projection(uint32_t index, uint32_t sxy, uint32_t sz, GtePresentationProjection* out) {
    const GteProjection& p = proj();
    if (!p.presentation_capture || index >= uint32_t(GTE_PRESENTATION_ENTRIES)) return 0;
    const GtePresentationEntry& e = p.presentation[index];
    // The slot index alone is not enough: the caller's screen position and depth must equal the
    // recorded ones, or the slot belongs to another vertex.
    if (!e.valid || e.sxy != sxy || e.sz != sz) return 0;
    if (out) *out = {e.fx, e.fy, e.cx, e.cy, e.near_z};
    return 1;
}

// Returns the word as it was before the call. From 0, switching on stores 3, switching off stores
// 4 and switching on again stores 7; repeating the current state changes nothing.
uint32_t gte_postfx_projection_enable(int on) {
    std::atomic<uint32_t>& word = proj().postfx.enable;
    uint32_t old = word.load(std::memory_order_acquire);
    const uint32_t bit = on ? 1u : 0u;
    while ((old & 1u) != bit) {
        // Every change of state also moves the epoch, so values published
        // before it are never taken for current ones.
        const uint32_t next = ((old & ~1u) | bit) + 2u;
        // A failed exchange reloads old, so the loop tests the state again and builds next from
        // the current word.
        if (word.compare_exchange_weak(old, next, std::memory_order_acq_rel)) break;
    }
    return old;
}

// Tries three times at most and never waits for the writer. On 0, out is left untouched and the
// caller has no current projection.
int gte_postfx_projection_read(GtePostfxProjection* out) {
    if (!out) return 0;
    GtePostfxRecord& r = proj().postfx;
    const uint32_t en = r.enable.load(std::memory_order_acquire);
    if (!(en & 1u)) return 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t s0 = r.seq.load(std::memory_order_acquire);
        if (s0 & 1u) continue;
        // The enable word the values were published under. It has to be read between the two
        // sequence reads, like the values themselves.
        const uint32_t pe = r.pub_enable.load(std::memory_order_acquire);
        const GtePostfxProjection v{r.h.load(std::memory_order_acquire), r.ofx.load(std::memory_order_acquire),
                                    r.ofy.load(std::memory_order_acquire)};
        const uint32_t s1 = r.seq.load(std::memory_order_acquire);
        // An unchanged even sequence rules out a mix of two publications: 4 before and 6 after is
        // rejected. The epoch comparison also refuses values from before an off and on switch.
        if (pe == r.enable.load(std::memory_order_acquire) && s0 == s1) {
            *out = v;
            return 1;
        }
    }
    return 0;
}

uint32_t gte_rtp_ring_total(void) { return 0; }
uint32_t gte_latch_total(void) { return 0; }
uint32_t gte_intpl_ring_total(void) { return 0; }
int gte_rtp_ring_dump_json(char* buf, int cap) { return write_empty(buf, cap); }
int gte_intpl_ring_dump_json(char* buf, int cap) { return write_empty(buf, cap); }
int gte_fstat_dump_json(char* buf, int cap) { return write_empty(buf, cap); }
int gte_latch_dump_json(char* buf, int cap) { return write_empty(buf, cap); }

}  // extern "C"
