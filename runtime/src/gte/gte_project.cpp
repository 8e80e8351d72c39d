// Perspective transformation (RTPS/RTPT) with the console's divide, the
// projection hooks it honours, normal clipping and depth averaging.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "common/log.h"
#include "cpu_state.h"
#include "gte/gte_internal.h"
#include "psx_ram.h"

namespace PSXVantro::GTE {
namespace {

// The divider's reciprocal table: three Newton-Raphson steps of 2^18 / (0x100 + i)
// from 0x300 - i land exactly on the console's values.
constexpr std::array<uint8_t, 257> gte_make_div_table() {
    std::array<uint8_t, 257> t{};
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t d = 0x100 + i;
        int32_t y = 0x300 - i;
        // For i = 0, d is 256 and y goes 768, 960, 1020, 1023; the next line then gives (1024 >>
        // 1) - 0x101 = 255.
        for (int k = 0; k < 3; ++k) y = int32_t((int64_t(y) * (0x80000 - d * y)) >> 18);
        const int32_t e = ((y + 1) >> 1) - 0x101;
        t[size_t(i)] = uint8_t(e < 0 ? 0 : e);
    }
    // The divider rounds its index up, so a divisor of 0xFFC0 or more reaches entry 256: (0x7FC0 +
    // 0x40) >> 7.
    t[256] = t[255];
    return t;
}
constexpr std::array<uint8_t, 257> s_gte_div_table = gte_make_div_table();

// The cast truncates towards zero, so half a unit is added away from zero first: 2.5 gives 3 and
// -2.5 gives -3.
inline int64_t round_half_away(double v) { return int64_t(v < 0 ? v - 0.5 : v + 0.5); }

bool s_fov_netplay_warned = false;

}  // namespace

const uint8_t* gte_divide_table() { return s_gte_div_table.data(); }

// Unsigned Newton-Raphson division of the console: h / sz3 in 1.16.
static inline uint32_t gte_divide_core(uint32_t h, uint32_t sz3, uint32_t& flag) {
    // The quotient must stay below 2. With sz3 = 100, h = 199 passes and h = 200 overflows. A zero
    // sz3 always ends here, which the leading-zero count below depends on.
    if (!(h < 2 * sz3)) {
        flag |= GTE_FLAG_DIVIDE;
        return GTE_DIV_OVERFLOW;
    }
    // Shifts sz3 up until bit 15 is set and h by the same amount, which leaves the ratio unchanged
    // and brings the divisor into the range of the table.
    const uint32_t z = uint32_t(__builtin_clz(sz3)) - 16;  // sz3 is 16-bit and not 0 here
    const uint64_t n = uint64_t(h) << z;
    int64_t d = int64_t(sz3 << z);
    // Table guess for the reciprocal, refined by the two lines below. For h = 512 and sz3 = 1024,
    // z is 5, d is 0x8000 and u is 512; d then becomes 0x10000 and 0x20000, and q is 0x8000, which
    // is 0.5 in 1.16.
    const int64_t u = int64_t(s_gte_div_table[((d & 0x7FC0) + 0x40) >> 7]) + 0x101;
    d = (0x2000080 - d * u) >> 8;
    d = (0x80 + d * u) >> 8;
    const uint64_t q = (n * uint64_t(d) + 0x8000) >> 16;
    // Rounding can push a valid quotient past the limit; it is capped here without raising the
    // divide flag.
    return q > GTE_DIV_OVERFLOW ? GTE_DIV_OVERFLOW : uint32_t(q);
}

uint32_t gte_divide(uint32_t h, uint32_t sz3, bool* overflow) {
    uint32_t flag = 0;
    const uint32_t q = gte_divide_core(h, sz3, flag);
    *overflow = flag != 0;
    return q;
}

}  // namespace PSXVantro::GTE

namespace PSXVantro::GTE {
static uint32_t gte_h_scaled_slow(uint32_t h) {
    const GteProjection& p = g_gte.proj;
    // A zero h stays zero, so the floor of 1 further down applies to nonzero values only.
    if (h == 0) return 0;
    // The scale is ignored while netplay is active, and the warning is printed once per process
    // run.
    if (gte_seam_netplay_active()) {
        if (!s_fov_netplay_warned) {
            s_fov_netplay_warned = true;
            PSX_W(MAIN, "fov_scale ignored while netplay is active\n");
        }
        return h;
    }
    const uint64_t num = uint64_t(h) * uint64_t(p.h_scale_num);
    const uint64_t den = uint64_t(p.h_scale_den);
    // A nonzero h never scales down to 0: h = 1 at a ratio of 1/2 gives 1, while h = 320 gives
    // 160.
    if (num < den) return 1;
    const uint64_t v = num / den;
    // The result is held to 16 bits, the width of the register it stands in for.
    return v > 0xFFFF ? 0xFFFFu : uint32_t(v);
}

static inline uint32_t gte_h_scaled_fast(uint32_t h) {
    const GteProjection& p = g_gte.proj;
    // An equal numerator and denominator means no scaling, which spares the division and the
    // netplay test.
    return p.h_scale_num == p.h_scale_den ? h : gte_h_scaled_slow(h);
}
}  // namespace PSXVantro::GTE

extern "C" uint32_t gte_h_scaled(uint32_t h) { return PSXVantro::GTE::gte_h_scaled_fast(h); }

namespace PSXVantro::GTE {

void gte_note_sz(int32_t sz3) {
    GteProjection& p = g_gte.proj;
    if (sz3 < p.ws_sz_min) p.ws_sz_min = sz3;
    if (sz3 > p.ws_sz_max) p.ws_sz_max = sz3;
    ++p.ws_sz_n;
}

// Widescreen and sky-dome scaling of the projected X (before OFX). Returns the
// ratio applied through num/den.
static int64_t gte_ws_scale_x(int64_t x, int32_t sz3, int32_t* num, int32_t* den) {
    GteProjection& p = g_gte.proj;
    const bool sandbox = g_gte.replay_sandbox;
    *num = *den = 1;
    const bool native43 = gte_seam_ws_present_native_43();
    const bool wide = p.ws_xnum != p.ws_xden && !native43;
    bool dome_site = false;
    // If the dome key is among the listed sites, the widescreen branch is skipped and only the
    // dome rule can change X.
    for (int32_t i = 0; i < p.ws_dome_sites_n; ++i)
        if (p.ws_dome_sites[i] == GTE_DOME_CALLER_KEY) dome_site = true;
    if (!dome_site && wide) {
        // Without suppression the ratio applies at every depth. With it, only vertices nearer than
        // the threshold are scaled, and far ones go on to the dome rule. At a ratio of 3/4 an X of
        // 400 becomes 300, and the division truncates towards zero.
        if (!p.ws_suppress) {
            *num = p.ws_xnum;
            *den = p.ws_xden;
            return x * p.ws_xnum / p.ws_xden;
        }
        if (!sandbox) gte_note_sz(sz3);
        if (sz3 < p.ws_far_threshold) {
            *num = p.ws_xnum;
            *den = p.ws_xden;
            return x * p.ws_xnum / p.ws_xden;
        }
        // The statistics skip the replay sandbox, while the scaling itself still applies there.
        if (!sandbox) ++p.ws_sz_far;
    }
    // Dome rule.
    if (p.ws_dome_on && p.ws_dome_num != p.ws_dome_den && !native43) {
        if (!sandbox) gte_note_sz(sz3);
        // The dome ratio affects far vertices alone; nearer ones leave with X unchanged and a
        // ratio of 1/1.
        if (sz3 >= p.ws_far_threshold) {
            if (!sandbox) ++p.ws_sz_far;
            *num = p.ws_dome_num;
            *den = p.ws_dome_den;
            return x * p.ws_dome_num / p.ws_dome_den;
        }
    }
    return x;
}

static void gte_dome_probe_note(uint32_t key, uint32_t sz3) {
    GteProjection& p = g_gte.proj;
    GteDomeProbe* slot = nullptr;
    // The first free slot is remembered but the search goes on, because the key may already own a
    // later slot.
    for (GteDomeProbe& r : p.dome_probe) {
        if (r.count != 0 && r.site == key) {
            slot = &r;
            break;
        }
        if (!slot && r.count == 0) slot = &r;
    }
    // With no matching and no free slot the vertex goes uncounted.
    if (!slot) return;
    slot->site = key;
    ++slot->count;
    if (sz3 > slot->max_sz) slot->max_sz = sz3;
}

void gte_postfx_publish(uint32_t h, int32_t ofx, int32_t ofy) {
    GtePostfxRecord& r = g_gte.proj.postfx;
    const uint32_t en = r.enable.load(std::memory_order_acquire);
    if (!(en & 1)) return;
    // The last_ fields hold the values published before, so unchanged values cost no atomic
    // writes. The published flag forces the first publish, when there is nothing to compare with.
    if (r.published && en == r.last_enable && h == r.last_h && ofx == r.last_ofx && ofy == r.last_ofy) return;
    // The counter moves once before and once after the fields, so a reader that compares it around
    // its own reads can tell when it overlapped a publish. Moving the fields outside this pair
    // would let a mix of old and new values pass unnoticed.
    r.seq.fetch_add(1, std::memory_order_acq_rel);
    r.pub_enable.exchange(en, std::memory_order_acq_rel);
    r.h.exchange(h, std::memory_order_acq_rel);
    r.ofx.exchange(ofx, std::memory_order_acq_rel);
    r.ofy.exchange(ofy, std::memory_order_acq_rel);
    r.seq.fetch_add(1, std::memory_order_acq_rel);
    r.last_enable = en;
    r.last_h = h;
    r.last_ofx = ofx;
    r.last_ofy = ofy;
    r.published = true;
}

// SX2/SY2 of a 16.16 screen position, saturated, packed as a FIFO word.
static inline uint32_t gte_screen_word(uint32_t& f, int64_t x, int64_t y, int32_t& sx2, int32_t& sy2) {
    // Both overflow tests need the full 64-bit values, before the shift and the narrowing.
    gte_check_mac0(f, x);
    gte_check_mac0(f, y);
    // The arithmetic shift rounds down, so -1.5, held as -0x18000, becomes -2.
    sx2 = int32_t(x >> 16);
    sy2 = int32_t(y >> 16);
    if (sx2 < GTE_SXY_MIN) {
        sx2 = GTE_SXY_MIN;
        f |= GTE_FLAG_SX2;
    } else if (sx2 > GTE_SXY_MAX) {
        sx2 = GTE_SXY_MAX;
        f |= GTE_FLAG_SX2;
    }
    if (sy2 < GTE_SXY_MIN) {
        sy2 = GTE_SXY_MIN;
        f |= GTE_FLAG_SY2;
    } else if (sy2 > GTE_SXY_MAX) {
        sy2 = GTE_SXY_MAX;
        f |= GTE_FLAG_SY2;
    }
    // The uint16_t casts keep the sign bits of a negative X out of the Y half.
    return uint32_t(uint16_t(sx2)) | (uint32_t(uint16_t(sy2)) << 16);
}

static inline void gte_push_sxy(GTEState* s, uint32_t word) {
    s->sxy[0] = s->sxy[1];
    s->sxy[1] = s->sxy[2];
    // Entry 3 mirrors the newest entry, so both get the word.
    s->sxy[2] = s->sxy[3] = word;
}

// What precision geometry needs of one projected vertex.
struct GteProjected {
    // Points at an array local to the caller, so it is valid only during the call.
    const int64_t* sum;  // S'1..S'3, unshifted
    int shift;
    int32_t ir1, ir2, mac1, mac2, sz3;
    uint32_t hs;
    // The last two fields are the horizontal ratio already applied to X, as numerator and
    // denominator.
    int32_t ofx, ofy, rnum, rden;
    bool lm, pose_path;
};

// PGXP's precise screen position and the geometry-correction cell of one
// vertex: out of line, entered only while either is on.
[[gnu::noinline]] static void gte_precise_projected(const GteProjected& v, int64_t x, int64_t y, int32_t sx2,
                                                    int32_t sy2, uint32_t word) {
    const auto clamp28 = [](int64_t c) -> int32_t {
        // Holds the 16.16 position to -4096 up to just under 4096 pixels, which also makes the
        // narrowing to 32 bits lossless.
        return int32_t(c < -0x10000000 ? -0x10000000 : (c > 0x0FFFFFFF ? 0x0FFFFFFF : c));
    };
    const int32_t cx = clamp28(x), cy = clamp28(y);
    if (g_pgxp_active) {
        // X and Y of a posed vertex come from the pose formula, so they are passed on as they are
        // and not projected again.
        if (v.pose_path) {
            pgxp_gte_push_sxy(cx, cy, int16_t(v.sz3), word);
        } else {
            int32_t px = 0, py = 0;
            int r = 0;
            // When the projection is not preserved, r stays 0 and the clamped position of this
            // transform is used.
            if (pgxp_preserve_projection())
                r = pgxp_project_precise(v.sum[0], v.sum[1], v.sum[2], v.shift, v.ir1, v.ir2, v.sz3, v.hs, v.ofx, v.ofy,
                                         v.rnum, v.rden, &px, &py);
            // Result 2 is taken as it comes and marked unclamped; result 1 must first be accepted
            // against the native word; anything else falls back to the clamped position.
            if (r == 2) {
                pgxp_gte_push_sxy(px, py, int16_t(v.sz3), word);
                pgxp_gte_mark_unclamped(uint32_t(v.sum[2] >> 12));
            } else if (r == 1 && pgxp_ppp_accept(px, py, word)) {
                pgxp_gte_push_sxy(px, py, int16_t(v.sz3), word);
            } else {
                pgxp_gte_push_sxy(cx, cy, int16_t(v.sz3), word);
            }
            // Keeps the position before the perspective divide: proj_a / proj_depth is the screen
            // X in pixels, hence the offsets divided by 65536 and multiplied by the depth. Shift
            // 12 is required so that MAC1 and MAC2 have the same scale as dz.
            if (!v.lm && v.shift == 12 && pgxp_projection_tracking()) {
                const double dz = double(v.sum[2] >> 12), ratio = double(v.rnum) / double(v.rden);
                const PGXPProjection p{float(dz * v.ofx / 65536.0 + double(v.mac1) * v.hs * ratio),
                                       float(dz * v.ofy / 65536.0 + double(v.hs) * v.mac2), float(dz),
                                       float(v.hs / 2.0)};
                pgxp_gte_set_projection(&p);
            }
        }
    }
    if (g_gte.prec.geom_enabled && pgxp_position_fallback()) gte_geom_record(sx2, sy2, cx, cy);
}

// The new screen position as the widescreen layer and precision geometry see it.
static inline void gte_note_projected(const GteProjected& v, int64_t x, int64_t y, int32_t sx2, int32_t sy2,
                                      uint32_t word) {
    gte_seam_ws_note_sxy(sx2, sy2);
    // The widescreen note above also happens during a sandbox replay, but the precision records
    // stay untouched.
    if (g_gte.replay_sandbox) return;
    if ((g_pgxp_active | g_gte.prec.geom_enabled) != 0) [[unlikely]]
        gte_precise_projected(v, x, y, sx2, sy2, word);
}

// MAC0 and IR0 of the last vector: the depth-cue factor.
static inline void gte_depth_cue_factor(GTEState* s, uint32_t q, int64_t dqa, int64_t dqb, uint32_t& f) {
    // The factor is q * DQA + DQB with 12 fraction bits dropped: q = 0x8000, DQA = 0x100 and DQB =
    // 0 give 0x800000 and IR0 = 0x800, halfway to the far colour.
    const int64_t m0 = int64_t(q) * dqa + dqb;
    gte_check_mac0(f, m0);
    s->mac[0] = int32_t(m0);
    // IR0 is taken from the full sum and not from the 32-bit MAC0, so an overflowing sum saturates
    // in its true direction.
    const int64_t i0 = m0 >> 12;
    if (i0 < 0) {
        s->ir[0] = 0;
        f |= GTE_FLAG_IR0;
    } else if (i0 > 0x1000) {
        s->ir[0] = 0x1000;
        f |= GTE_FLAG_IR0;
    } else s->ir[0] = int16_t(i0);
}

// One vector through the transform. Without Hooks the projection hooks are
// known to be off (no pose, fov scale, widescreen, capture or publishing), so
// their tests drop out of the common path.
template <bool Hooks>
static inline void gte_rtps_vertex(GTEState* s, const GTEState::Vec& v, bool last, uint32_t cmd) {
    GteProjection& p = g_gte.proj;
    const bool sandbox = g_gte.replay_sandbox;
    const int shift = gte_shift(cmd);
    const bool lm = gte_lm(cmd);
    const GteRenderPose& pose = p.render_pose;
    const bool projective = Hooks && pose.projective != 0 && gte_seam_gpu_render_projective();
    const bool use_matrix = projective && pose.use_double != 0;
    const bool rotate = Hooks && p.render_rotate != 0;
    uint32_t f = s->flag;

    // Camera-space sums with the console's 44-bit wrap after each partial sum.
    // Overflow is rare, so it is detected in one test and flagged on a cold path.
    const auto outside44 = [](int64_t a) { return uint64_t(a + (int64_t(1) << 43)) >> 44; };
    int64_t sum[3], part1[3], part2[3];
    uint64_t outside = 0;
    for (int r = 0; r < 3; ++r) {
        int64_t t = s->tr[r];
        // The plain view offset is added only here; the matrix and rotation branches below bring
        // their own translation.
        if (Hooks && !use_matrix && !rotate) t += p.render_view[r];
        part1[r] = t * 0x1000 + int64_t(s->rt[r][0]) * v.x;
        part2[r] = gte_wrap44(part1[r]) + int64_t(s->rt[r][1]) * v.y;
        sum[r] = gte_wrap44(part2[r]) + int64_t(s->rt[r][2]) * v.z;
        // The third sum is left out because a pose may still replace it; it is tested after that,
        // just before MAC is stored.
        outside |= outside44(part1[r]) | outside44(part2[r]);
    }
    if (outside) [[unlikely]] {
        // Repeats the tests on the kept partial sums to set the flag of the right axis; the quick
        // test only knew that some sum left the range.
        for (int r = 0; r < 3; ++r) {
            gte_check_mac(f, r + 1, part1[r]);
            gte_check_mac(f, r + 1, part2[r]);
        }
    }
    if (Hooks && use_matrix) {
        // Results go to a separate array because each row reads the three original sums.
        int64_t out[3];
        for (int r = 0; r < 3; ++r)
            out[r] = round_half_away(pose.dmatrix[r][0] * double(sum[0]) + pose.dmatrix[r][1] * double(sum[1]) +
                                     pose.dmatrix[r][2] * double(sum[2]) + pose.dtrans[r] * 4096.0);
        for (int r = 0; r < 3; ++r) sum[r] = out[r];
    } else if (Hooks && rotate) {
        // The integer matrix has 12 fraction bits, removed by the shift, and the view offset is
        // scaled by 0x1000 to match the sums.
        int64_t out[3];
        for (int r = 0; r < 3; ++r)
            out[r] = ((sum[0] * pose.matrix[r][0] + sum[1] * pose.matrix[r][1] + sum[2] * pose.matrix[r][2]) >> 12) +
                int64_t(pose.view[r]) * 0x1000;
        for (int r = 0; r < 3; ++r) sum[r] = out[r];
    }

    for (int r = 0; r < 3; ++r) {
        if (outside44(sum[r])) [[unlikely]]
            gte_check_mac(f, r + 1, sum[r]);
        s->mac[r + 1] = int32_t(sum[r] >> shift);
    }
    s->ir[1] = gte_sat_ir(f, 1, s->mac[1], lm);
    s->ir[2] = gte_sat_ir(f, 2, s->mac[2], lm);
    // IR3 saturates silently; its flag follows the unshifted depth instead.
    const int64_t z12 = gte_wrap44(sum[2]) >> 12;
    {
        const int32_t lo = lm ? 0 : -0x8000;
        const int32_t m3 = s->mac[3];
        s->ir[3] = int16_t(m3 < lo ? lo : (m3 > 0x7FFF ? 0x7FFF : m3));
        // Value and flag can differ: with shift 0 and a sum of 0x10000, MAC3 is 65536 and IR3
        // saturates to 0x7FFF, but the depth is 16 and no flag is set.
        if (z12 < -0x8000 || z12 > 0x7FFF) f |= GTE_FLAG_IR3;
    }

    // Z FIFO.
    s->sz[0] = s->sz[1];
    s->sz[1] = s->sz[2];
    s->sz[2] = s->sz[3];
    // A depth behind the viewer is stored as 0, which the divider then treats as overflow.
    if (z12 < 0) {
        s->sz[3] = 0;
        f |= GTE_FLAG_SZ3_OTZ;
    } else if (z12 > 0xFFFF) {
        s->sz[3] = 0xFFFF;
        f |= GTE_FLAG_SZ3_OTZ;
    } else s->sz[3] = uint16_t(z12);
    const int32_t sz3 = s->sz[3];

    const uint32_t hs = Hooks ? gte_h_scaled_fast(s->h) : s->h;
    const uint32_t q = gte_divide_core(hs, uint32_t(sz3), f);

    int64_t x = int64_t(s->ir[1]) * q;
    int32_t rnum = 1, rden = 1;
    // Scaling comes after the divide and before OFX is added, so the picture is squeezed around
    // its centre and not around column 0.
    if (Hooks && (p.ws_xnum != p.ws_xden || p.ws_dome_on)) x = gte_ws_scale_x(x, sz3, &rnum, &rden);

    if (Hooks && !sandbox) {
        if (p.dome_probe_on && sz3 >= p.dome_probe_thr) gte_dome_probe_note(0, uint32_t(sz3));
        if (p.postfx.enable.load(std::memory_order_relaxed) & 1) gte_postfx_publish(s->h, s->ofx, s->ofy);
    }

    int64_t y;
    // The pose formulas divide by sz3, so a zero depth has to take the ordinary path.
    const bool pose_path = Hooks && pose.projective != 0 && sz3 != 0;
    if (!pose_path) {
        x += s->ofx;
        y = int64_t(s->ir[2]) * q + s->ofy;
    } else {
        const int64_t sx = pose.scale_x, sy = pose.scale_y;
        const int64_t ox = pose.offset_x, oy = pose.offset_y;
        // With a reference H of 0 the pose scale is used alone; otherwise the result is multiplied
        // by hs / ref_h, so changes of the game's H still zoom the picture.
        if (pose.ref_h == 0) {
            x = int64_t(s->ir[1]) * sx / sz3 + s->ofx + ox;
            y = int64_t(s->ir[2]) * sy / sz3 + s->ofy + oy;
        } else {
            x = int64_t(hs) * (int64_t(s->ir[1]) * sx / sz3) / int64_t(pose.ref_h) + s->ofx + ox;
            y = int64_t(hs) * (int64_t(s->ir[2]) * sy / sz3) / int64_t(pose.ref_h) + s->ofy + oy;
        }
        // X was computed afresh from IR1, so a widescreen ratio applied earlier is gone and must
        // not be reported.
        rnum = rden = 1;
        // Recomputes from the unshifted sums to keep the fractions that IR and sz3 drop. A sum
        // above 4095 means a depth of at least 1, which keeps the divisor positive.
        if (!lm && shift == 12 && projective && sum[2] > 4095) {
            const double m = pose.ref_h ? double(hs) / double(pose.ref_h) : 1.0;
            x = round_half_away(double(sx) * double(sum[0]) / double(sum[2]) * m) + s->ofx + ox;
            y = round_half_away(double(sy) * double(sum[1]) / double(sum[2]) * m) + s->ofy + oy;
        }
    }

    int32_t sx2, sy2;
    const uint32_t word = gte_screen_word(f, x, y, sx2, sy2);
    gte_push_sxy(s, word);

    if (Hooks && p.presentation_capture && !sandbox) {
        GtePresentationEntry* e = p.presentation;
        // The capture moves along with the three-entry screen FIFO, so each entry keeps describing
        // the word in the same position.
        e[0] = e[1];
        e[1] = e[2];
        const double fy = double(hs);
        e[2] = {double(rnum) / double(rden) * fy, fy,   s->ofx / 65536.0, s->ofy / 65536.0,
                std::max(0.5 * fy, 1.0),          word, uint32_t(sz3),    uint8_t(!lm && !pose_path && shift == 12)};
    }
    gte_note_projected(GteProjected{sum, shift, s->ir[1], s->ir[2], s->mac[1], s->mac[2], sz3, hs, s->ofx, s->ofy, rnum,
                                    rden, lm, pose_path},
                       x, y, sx2, sy2, word);

    // Only the last vector of a command sets MAC0 and IR0.
    if (last) gte_depth_cue_factor(s, q, s->dqa, s->dqb, f);
    // FLAG was copied to f on entry, so bits of earlier vectors in the same command are kept.
    s->flag = f;
}

// The inputs of the transform that stay fixed across the vectors of one
// command, held apart from the record so that the stores into MAC/IR/FIFO do
// not force them to be reloaded.
struct GteRtpConsts {
    int64_t rt[3][3];
    int64_t tr[3];  // already x 0x1000
    int64_t ofx, ofy, dqa, dqb;
    uint32_t h;
    // Taken from the command word, like ir_lo, and fixed for the whole command.
    int shift;
    // Lower limit of IR1..3: 0 with lm set, else -0x8000. The vertex code also derives lm from it.
    int64_t ir_lo;
};

static inline GteRtpConsts gte_rtp_consts(const GTEState* s, uint32_t cmd) {
    GteRtpConsts k;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) k.rt[r][c] = s->rt[r][c];
        k.tr[r] = int64_t(s->tr[r]) * 0x1000;
    }
    k.ofx = s->ofx;
    k.ofy = s->ofy;
    k.dqa = s->dqa;
    k.dqb = s->dqb;
    k.h = s->h;
    k.shift = gte_shift(cmd);
    k.ir_lo = gte_lm(cmd) ? 0 : -0x8000;
    return k;
}

// One vector with every projection hook off: the console's arithmetic alone.
// Near: every translation is within 2^30, so no partial sum can leave 44 bits
// and the wraps and overflow tests drop out.
template <bool Near = false>
[[gnu::always_inline]] static inline void gte_rtps_plain(GTEState* s, const GteRtpConsts& k, const GTEState::Vec v,
                                                         bool last, uint32_t& f) {
    int64_t sum[3];
    if constexpr (Near) {
        // The largest sum is 2^42 from the translation plus three products of at most 2^30, which
        // stays below 2^43.
        for (int r = 0; r < 3; ++r) sum[r] = k.tr[r] + k.rt[r][0] * v.x + k.rt[r][1] * v.y + k.rt[r][2] * v.z;
    } else {
        const auto outside44 = [](int64_t a) { return uint64_t(a + (int64_t(1) << 43)) >> 44; };
        int64_t part1[3], part2[3];
        uint64_t outside = 0;
        for (int r = 0; r < 3; ++r) {
            part1[r] = k.tr[r] + k.rt[r][0] * v.x;
            part2[r] = gte_wrap44(part1[r]) + k.rt[r][1] * v.y;
            sum[r] = gte_wrap44(part2[r]) + k.rt[r][2] * v.z;
            // No hook changes the sums on this path, so the third one can be tested together with
            // the partial ones.
            outside |= outside44(part1[r]) | outside44(part2[r]) | outside44(sum[r]);
        }
        if (outside) [[unlikely]] {
            for (int r = 0; r < 3; ++r) {
                gte_check_mac(f, r + 1, part1[r]);
                gte_check_mac(f, r + 1, part2[r]);
                gte_check_mac(f, r + 1, sum[r]);
            }
        }
    }
    const int32_t mac1 = int32_t(sum[0] >> k.shift), mac2 = int32_t(sum[1] >> k.shift),
                  mac3 = int32_t(sum[2] >> k.shift);
    const bool lm = k.ir_lo == 0;
    const int16_t ir1 = gte_sat_ir(f, 1, mac1, lm), ir2 = gte_sat_ir(f, 2, mac2, lm);
    const int64_t z12 = (Near ? sum[2] : gte_wrap44(sum[2])) >> 12;
    const int16_t ir3 = int16_t(mac3 < k.ir_lo ? k.ir_lo : (mac3 > 0x7FFF ? 0x7FFF : mac3));
    // Adding 0x8000 and comparing unsigned covers both ends of the signed 16-bit range in one
    // test.
    if (uint64_t(z12 + 0x8000) > 0xFFFF) f |= GTE_FLAG_IR3;
    uint32_t sz3;
    // A negative depth becomes a huge unsigned value, so one comparison also catches it; the
    // branch below then tells the two cases apart.
    if (uint64_t(z12) <= 0xFFFF) sz3 = uint32_t(z12);
    else {
        f |= GTE_FLAG_SZ3_OTZ;
        sz3 = z12 < 0 ? 0 : 0xFFFF;
    }
    const uint32_t q = gte_divide_core(k.h, sz3, f);
    const int64_t x = int64_t(ir1) * q + k.ofx, y = int64_t(ir2) * q + k.ofy;
    int32_t sx2, sy2;
    const uint32_t word = gte_screen_word(f, x, y, sx2, sy2);

    s->mac[1] = mac1;
    s->mac[2] = mac2;
    s->mac[3] = mac3;
    s->ir[1] = ir1;
    s->ir[2] = ir2;
    s->ir[3] = ir3;
    s->sz[0] = s->sz[1];
    s->sz[1] = s->sz[2];
    s->sz[2] = s->sz[3];
    s->sz[3] = uint16_t(sz3);
    gte_push_sxy(s, word);
    // No widescreen ratio and no pose exist on this path, hence 1/1 and false.
    gte_note_projected(GteProjected{sum, k.shift, ir1, ir2, mac1, mac2, int32_t(sz3), k.h, int32_t(k.ofx),
                                    int32_t(k.ofy), 1, 1, lm, false},
                       x, y, sx2, sy2, word);
    if (last) gte_depth_cue_factor(s, q, k.dqa, k.dqb, f);
}

// Tells whether the hook-aware transform is needed. A new hook in gte_rtps_vertex has to be added
// to this test as well, or the plain paths would silently skip it.
static inline bool gte_projection_hooks_active() {
    const GteProjection& p = g_gte.proj;
    return p.ws_xnum != p.ws_xden || p.ws_dome_on || p.h_scale_num != p.h_scale_den || p.render_pose.projective ||
        p.render_rotate || (p.render_view[0] | p.render_view[1] | p.render_view[2]) || p.presentation_capture ||
        p.dome_probe_on || (p.postfx.enable.load(std::memory_order_relaxed) & 1);
}

// Adds to FLAG without clearing or summarising it, so the caller must do both, as gte_rtps does.
void gte_rtps_internal(GTEState* s, const GTEState::Vec& v, bool last, uint32_t cmd) {
    if (gte_projection_hooks_active()) {
        gte_rtps_vertex<true>(s, v, last, cmd);
        return;
    }
    const GteRtpConsts k = gte_rtp_consts(s, cmd);
    gte_rtps_plain(s, k, v, last, s->flag);
}

void gte_rtps(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    gte_rtps_internal(s, s->v[0], true, cmd);
    gte_flag_summary(s);
}

void gte_rtpt(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    // The hooks are tested once, so the three vectors take the same path.
    if (gte_projection_hooks_active()) {
        gte_rtps_vertex<true>(s, s->v[0], false, cmd);
        gte_rtps_vertex<true>(s, s->v[1], false, cmd);
        gte_rtps_vertex<true>(s, s->v[2], true, cmd);
    } else {
        const GteRtpConsts k = gte_rtp_consts(s, cmd);
        const GTEState::Vec v0 = s->v[0], v1 = s->v[1], v2 = s->v[2];
        // Flags are gathered in a local and stored once, after the third vector.
        uint32_t f = 0;
        gte_rtps_plain(s, k, v0, false, f);
        gte_rtps_plain(s, k, v1, false, f);
        gte_rtps_plain(s, k, v2, true, f);
        s->flag = f;
    }
    gte_flag_summary(s);
}

// RTPS/RTPT on the context words with nothing listening to projected
// vertices and every translation within 2^30: each value lives in a register
// and only the last vector's MAC/IR are written, so a vertex costs its
// arithmetic and not its trips through a record.
struct GteLeanK {
    int64_t r00, r01, r02, r10, r11, r12, r20, r21, r22;
    int64_t t0, t1, t2, ofx, ofy;
    uint32_t h;
    int shift;
    // Lower limit for IR1..3, 0 or -0x8000, as in GteRtpConsts::ir_lo.
    int32_t lo;
};
struct GteLeanVertex {
    int32_t mac1, mac2, mac3, ir1, ir2, ir3;
    // The caller needs q of the last vertex for the depth cue, and sz and word of each vertex for
    // the FIFOs.
    uint32_t q, sz, word;
};

// Clamps to lo..0x7FFF and raises the given flag bit if the value had to change; a value equal to
// a limit raises nothing.
[[gnu::always_inline]] static inline int32_t gte_lean_sat(uint32_t& f, int32_t m, int32_t lo, uint32_t bit) {
    if (m < lo) {
        f |= bit;
        return lo;
    }
    if (m > 0x7FFF) {
        f |= bit;
        return 0x7FFF;
    }
    return m;
}

[[gnu::always_inline]] static inline void gte_lean_vertex(const GteLeanK& k, uint32_t xy, uint32_t zw, uint32_t& f,
                                                          GteLeanVertex& o) {
    // The first word packs X low and Y high, and the second has Z in its low half; the casts
    // restore the signs.
    const int64_t vx = int16_t(xy), vy = int16_t(xy >> 16), vz = int16_t(zw);
    // No wrap or overflow test follows, which holds only while gte_lean_fits has accepted the
    // translations.
    const int64_t s0 = k.t0 + k.r00 * vx + k.r01 * vy + k.r02 * vz;
    const int64_t s1 = k.t1 + k.r10 * vx + k.r11 * vy + k.r12 * vz;
    const int64_t s2 = k.t2 + k.r20 * vx + k.r21 * vy + k.r22 * vz;
    o.mac1 = int32_t(s0 >> k.shift);
    o.mac2 = int32_t(s1 >> k.shift);
    o.mac3 = int32_t(s2 >> k.shift);
    o.ir1 = gte_lean_sat(f, o.mac1, k.lo, GTE_FLAG_IR1);
    o.ir2 = gte_lean_sat(f, o.mac2, k.lo, GTE_FLAG_IR2);
    // IR3 saturates from MAC3 but flags from the unshifted depth.
    o.ir3 = o.mac3 < k.lo ? k.lo : (o.mac3 > 0x7FFF ? 0x7FFF : o.mac3);
    const int64_t z12 = s2 >> 12;
    if (uint64_t(z12 + 0x8000) > 0xFFFF) f |= GTE_FLAG_IR3;
    if (uint64_t(z12) <= 0xFFFF) o.sz = uint32_t(z12);
    else {
        f |= GTE_FLAG_SZ3_OTZ;
        o.sz = z12 < 0 ? 0 : 0xFFFF;
    }
    o.q = gte_divide_core(k.h, o.sz, f);
    int32_t sx2, sy2;
    // The separate coordinates are dropped, because this path runs only while nobody listens for
    // projected vertices.
    o.word = gte_screen_word(f, int64_t(o.ir1) * o.q + k.ofx, int64_t(o.ir2) * o.q + k.ofy, sx2, sy2);
}

// The lean road's conditions past the projection hooks: nothing hears of
// projected vertices and every translation is within 2^30.
static inline bool gte_lean_fits(const CPUState* cpu) {
    if ((g_ws_sxy_tracking | g_pgxp_active | g_gte.prec.geom_enabled) != 0) return false;
    const uint32_t* c = cpu->gte_ctrl;
    // Accepts -2^30 to 2^30 with one unsigned test: 0xC0000000 wraps to 0, 0x40000000 gives
    // exactly 0x80000000, and 0x40000001 fails.
    const auto near = [](uint32_t t) { return t + 0x40000000u <= 0x80000000u; };
    return near(c[5]) && near(c[6]) && near(c[7]);
}

[[gnu::noinline]] static bool gte_rtp_lean(CPUState* cpu, uint32_t cmd) {
    // Refusal comes before any register is written, so the caller can still run the other path
    // from the same state.
    if (!gte_lean_fits(cpu)) return false;
    const uint32_t* c = cpu->gte_ctrl;
    GteLeanK k;
    k.t0 = int64_t(int32_t(c[5])) * 0x1000;
    k.t1 = int64_t(int32_t(c[6])) * 0x1000;
    k.t2 = int64_t(int32_t(c[7])) * 0x1000;
    // The matrix is packed two elements to a word, low half first, running on across rows; the
    // ninth element has word 4 to itself.
    k.r00 = int16_t(c[0]);
    k.r01 = int16_t(c[0] >> 16);
    k.r02 = int16_t(c[1]);
    k.r10 = int16_t(c[1] >> 16);
    k.r11 = int16_t(c[2]);
    k.r12 = int16_t(c[2] >> 16);
    k.r20 = int16_t(c[3]);
    k.r21 = int16_t(c[3] >> 16);
    k.r22 = int16_t(c[4]);
    k.ofx = int32_t(c[24]);
    k.ofy = int32_t(c[25]);
    k.h = uint16_t(c[26]);
    k.shift = gte_shift(cmd);
    k.lo = gte_lm(cmd) ? 0 : -0x8000;
    uint32_t* d = cpu->gte_data;
    uint32_t f = 0;
    GteLeanVertex o;
    // Saved now because d[19] is overwritten below, and both commands move this depth further down
    // the FIFO.
    const uint32_t old_sz3 = uint16_t(d[19]);
    uint32_t w0, w1, z0, z1;
    if ((cmd & 0x3F) == GTE_CMD_RTPT) {
        // The same output record is reused, so each word and depth is saved before the next call
        // and the record ends with the last vertex.
        gte_lean_vertex(k, d[0], d[1], f, o);
        w0 = o.word;
        z0 = o.sz;
        gte_lean_vertex(k, d[2], d[3], f, o);
        w1 = o.word;
        z1 = o.sz;
        gte_lean_vertex(k, d[4], d[5], f, o);
        // Three new depths push out all but the newest old one, which ends up in the oldest slot.
        d[16] = old_sz3;
    } else {
        // One new vertex moves the FIFOs by a single step, so the older entries are picked up
        // before the stores below overwrite them.
        w0 = d[13];
        w1 = d[14];
        z0 = uint16_t(d[18]);
        z1 = old_sz3;
        gte_lean_vertex(k, d[0], d[1], f, o);
        d[16] = uint16_t(d[17]);
    }
    // The same depth-cue sum as in gte_depth_cue_factor, using the quotient of the last vertex.
    const int64_t m0 = int64_t(o.q) * int16_t(c[27]) + int32_t(c[28]);
    gte_check_mac0(f, m0);
    const int64_t i0 = m0 >> 12;
    int32_t ir0 = int32_t(i0);
    if (i0 < 0 || i0 > 0x1000) {
        f |= GTE_FLAG_IR0;
        ir0 = i0 < 0 ? 0 : 0x1000;
    }
    d[8] = uint32_t(ir0);
    // The IR values are written as sign-extended 32-bit words.
    d[9] = uint32_t(o.ir1);
    d[10] = uint32_t(o.ir2);
    d[11] = uint32_t(o.ir3);
    d[12] = w0;
    d[13] = w1;
    d[14] = d[15] = o.word;
    d[17] = z0;
    d[18] = z1;
    d[19] = o.sz;
    d[24] = uint32_t(int32_t(m0));
    d[25] = uint32_t(o.mac1);
    d[26] = uint32_t(o.mac2);
    d[27] = uint32_t(o.mac3);
    d[28] = d[29] = gte_pack_irgb(o.ir1, o.ir2, o.ir3);
    // The mask goes first so that the summary bit reflects only bits that remain in the register.
    f &= GTE_FLAG_WRITABLE;
    if (f & GTE_FLAG_ERROR_MASK) f |= GTE_FLAG_SUMMARY;
    cpu->gte_ctrl[31] = f;
    return true;
}

// RTPS/RTPT on the context words while a listener hears of projected
// vertices or a translation is far: the record holds only what the transform
// reads, and only the registers it writes go back.
[[gnu::noinline]] static void gte_rtp_direct_noted(CPUState* cpu, uint32_t cmd) {
    const uint32_t* d = cpu->gte_data;
    const uint32_t* c = cpu->gte_ctrl;
    // Only the two FIFOs are loaded. MAC and IR need no old values, because the final vector, run
    // with last set, writes the four entries of each before they are copied back.
    GTEState s;
    for (int i = 0; i < 3; ++i) s.sxy[i] = d[12 + i];
    s.sxy[3] = d[14];
    for (int i = 0; i < 4; ++i) s.sz[i] = uint16_t(d[16 + i]);
    GteRtpConsts k;
    for (int r = 0; r < 3; ++r) { k.tr[r] = int64_t(int32_t(c[5 + r])) * 0x1000; }
    k.rt[0][0] = int16_t(c[0]);
    k.rt[0][1] = int16_t(c[0] >> 16);
    k.rt[0][2] = int16_t(c[1]);
    k.rt[1][0] = int16_t(c[1] >> 16);
    k.rt[1][1] = int16_t(c[2]);
    k.rt[1][2] = int16_t(c[2] >> 16);
    k.rt[2][0] = int16_t(c[3]);
    k.rt[2][1] = int16_t(c[3] >> 16);
    k.rt[2][2] = int16_t(c[4]);
    k.ofx = int32_t(c[24]);
    k.ofy = int32_t(c[25]);
    k.h = uint16_t(c[26]);
    k.dqa = int16_t(c[27]);
    k.dqb = int32_t(c[28]);
    k.shift = gte_shift(cmd);
    k.ir_lo = gte_lm(cmd) ? 0 : -0x8000;
    const auto vec = [d](int n) {
        return GTEState::Vec{int16_t(d[2 * n]), int16_t(d[2 * n] >> 16), int16_t(d[2 * n + 1])};
    };
    uint32_t f = 0;
    const bool rtpt = (cmd & 0x3F) == GTE_CMD_RTPT;
    // The translations are already multiplied by 0x1000, so the limit of 2^30 reads 2^42 here.
    const auto near = [](int64_t t) { return uint64_t(t + (int64_t(1) << 42)) <= (uint64_t(1) << 43); };
    if (near(k.tr[0]) && near(k.tr[1]) && near(k.tr[2])) {
        if (rtpt) {
            gte_rtps_plain<true>(&s, k, vec(0), false, f);
            gte_rtps_plain<true>(&s, k, vec(1), false, f);
        }
        // RTPS uses V0 as its single and last vector, RTPT ends with V2.
        gte_rtps_plain<true>(&s, k, vec(rtpt ? 2 : 0), true, f);
    } else {
        if (rtpt) {
            gte_rtps_plain(&s, k, vec(0), false, f);
            gte_rtps_plain(&s, k, vec(1), false, f);
        }
        gte_rtps_plain(&s, k, vec(rtpt ? 2 : 0), true, f);
    }
    s.flag = f;
    // The summary must precede the copy of FLAG into the control register below.
    gte_flag_summary(&s);

    uint32_t* dw = cpu->gte_data;
    for (int i = 0; i < 4; ++i) dw[8 + i] = uint32_t(int32_t(s.ir[i]));
    for (int i = 0; i < 4; ++i) dw[12 + i] = s.sxy[i];
    for (int i = 0; i < 4; ++i) dw[16 + i] = s.sz[i];
    for (int i = 0; i < 4; ++i) dw[24 + i] = uint32_t(s.mac[i]);
    dw[28] = dw[29] = gte_pack_irgb(s.ir[1], s.ir[2], s.ir[3]);
    cpu->gte_ctrl[31] = s.flag;
}

bool gte_rtp_direct(CPUState* cpu, uint32_t cmd) {
    // Returns false with nothing computed when a hook is on; the caller then has to use the
    // transform that knows the hooks.
    if (gte_projection_hooks_active()) return false;
    // Tries the quickest path first: the wide routine if one is set and the lean conditions hold,
    // then the lean one, and last the one that reports vertices and copes with far translations.
    if ((cmd & 0x3F) == GTE_CMD_RTPT && g_gte_rtpt_wide && gte_lean_fits(cpu)) gte_rtpt_wide(cpu, cmd);
    else if (!gte_rtp_lean(cpu, cmd)) gte_rtp_direct_noted(cpu, cmd);
    return true;
}

static int32_t sign64(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// In a projective render pass the screen triangle is the pose's view of the
// vertices: the sign of their projected volume decides the facing.
static int32_t gte_nclip_render_pass(const GTEState* s, int32_t n) {
    gte_seam_counter_add("vr.nclip.render.total");
    PGXPProjection p[3];
    bool all = true;
    // Stops at the first vertex without a stored projection, since the volume needs all three.
    for (uint32_t i = 0; i < 3 && all; ++i) all = pgxp_get_gte_projection(i, s->sxy[i], &p[i]) != 0;
    if (all) {
        gte_seam_counter_add("vr.nclip.render.precise");
        const double ax = p[0].proj_a, ay = p[0].proj_b, az = p[0].proj_depth;
        const double bx = p[1].proj_a, by = p[1].proj_b, bz = p[1].proj_depth;
        const double cx = p[2].proj_a, cy = p[2].proj_b, cz = p[2].proj_depth;
        // The triple product a · (b × c) over the undivided positions, so the facing does not
        // depend on a perspective divide.
        const double d = ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
        const int32_t sd = d > 0 ? 1 : (d < 0 ? -1 : 0);
        // Only the sign is replaced, so the result becomes 1 or -1 and its size is lost; a zero
        // volume leaves the native value as it is.
        if (sd != 0 && sd != sign64(n)) {
            gte_seam_counter_add("vr.nclip.render.corrected");
            n = sd;
        }
    } else {
        gte_seam_counter_add("vr.nclip.render.miss");
    }
    gte_seam_counter_add(n > 0       ? "vr.nclip.render.positive"
                             : n < 0 ? "vr.nclip.render.negative"
                                     : "vr.nclip.render.zero");
    return n;
}

// The precise verdict of the NCLIP just taken, from the FIFO's shadows.
[[gnu::noinline]] static void gte_nclip_precise_verdict(const GTEState* s, int32_t n) {
    GteNclipState& st = g_gte.nclip;
    int32_t x[3], y[3];
    for (uint32_t i = 0; i < 3; ++i)
        if (!pgxp_get_gte_sxy_checked(i, s->sxy[i], 1, &x[i], &y[i])) {
            ++st.fallbacks;
            return;
        }
    ++st.precise_hits;
    // The same cross product as the native formula, taken from vertex 0. Values are widened before
    // the subtraction because the difference of two 32-bit positions may not fit in 32 bits.
    const int64_t u = (int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[0]) - (int64_t(x[2]) - x[0]) * (int64_t(y[1]) - y[0]);
    st.last.precise_sign = int8_t(sign64(u));
    st.last.precise_valid = 1;
    st.last.generation = g_gte.prec.generation;
    const int64_t hs = gte_h_scaled(s->h);
    bool agree = true, interior = true, saturated = false;
    for (int i = 0; i < 3; ++i) {
        const int32_t sx = int16_t(s->sxy[i]), sy = int16_t(s->sxy[i] >> 16);
        // The depth FIFO has four entries and the screen FIFO three, so depth i + 1 belongs to
        // screen entry i.
        const int64_t z = s->sz[i + 1];
        const int32_t px = x[i] >> 16, py = y[i] >> 16;
        // A vertex is comparable if it has depth, is no nearer than half of H, lies on the same
        // pixel row in both versions and stays within 4095 columns.
        const bool ok = z > 0 && z >= hs / 2 && py == sy && px >= -4095 && px <= 4095;
        if (sx < -1023 || sx > 1022) {
            interior = false;
            // The native X sits on an edge while the precise one lies beyond it: 1023 against 1200
            // counts as clipped, so a difference in X is expected here.
            if ((sx == 1023 && px >= 1024) || (sx == -1024 && px < -1024)) {
                saturated = true;
                agree = agree && ok;
            } else {
                agree = agree && ok && px == sx;
            }
        } else {
            if (sy < -1023 || sy > 1022) interior = false;
            else if (!(2 * z > hs)) interior = false;
            agree = agree && ok && px == sx;
        }
    }
    st.last.horizontal_saturated = agree && saturated;
    // A zero counts as reliable when the three vertices lie inside the edges, agree with their
    // precise pixels and are deep enough not to overflow the divide.
    st.last_zero_safe = interior && agree && !saturated && n == 0;
    // A precise area of exactly 0 never counts as a disagreement.
    const bool disagree = (u < 0 && n >= 0) || (u > 0 && n <= 0);
    if (disagree) ++st.disagreements;
    if (GteNclipStat* r = gte_nclip_stat_slot(st.func, &st.func_dropped, g_debug_last_store_pc)) {
        ++r->total;
        if (disagree) ++r->third;
        bool edge = false;
        for (int i = 0; i < 3; ++i) {
            const int32_t sx = int16_t(s->sxy[i]), sy = int16_t(s->sxy[i] >> 16);
            // Counts the triangle once if any of its vertices touches a limit value.
            edge |= sx == -1024 || sx == 1023 || sy == -1024 || sy == 1023;
        }
        if (edge) ++r->fourth;
        r->frame = gte_seam_frame_count();
    }
}

void gte_nclip(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    auto sx = [s](int i) { return int64_t(int16_t(s->sxy[i])); };
    auto sy = [s](int i) { return int64_t(int16_t(s->sxy[i] >> 16)); };
    // Twice the signed area of the triangle: (0,0), (10,0), (0,10) gives 10 * (10 - 0) = 100, and
    // swapping two vertices gives -100.
    const int64_t a = sx(0) * (sy(1) - sy(2)) + sx(1) * (sy(2) - sy(0)) + sx(2) * (sy(0) - sy(1));
    gte_check_mac0(s, a);
    int32_t n = int32_t(a);

    const bool outside = g_gte.replay_sandbox || gte_speculative();
    if (g_gte.prec.geom_enabled && !outside && !gte_seam_overlay_shadow_diff()) {
        // Geometry correction knows the sub-pixel triangle: a native sign that
        // rounding flipped is replaced when culling follows the precise one.
        int64_t p = 0;
        if (pgxp_gte_nclip_precise(s->sxy, &p) && p != 0 && sign64(p) != sign64(n)) {
            const bool cull = pgxp_culling() != 0;
            if (cull) {
                // Adding 1 before negating avoids overflow for the most negative 64-bit value.
                const uint64_t mag = p < 0 ? uint64_t(-(p + 1)) + 1 : uint64_t(p);
                // The area of 16.16 positions has 32 fraction bits, so this rounds to the nearest
                // integer: -1.5 has magnitude 0x180000000, gives 2 and is stored as -2.
                uint64_t v = (mag + 0x80000000u) >> 32;
                // A tiny area must not round to 0, because the sign is what culling needs.
                if (v < 1) v = 1;
                if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
                n = int32_t(p < 0 ? -int64_t(v) : int64_t(v));
            }
            pgxp_note_nclip(1, cull ? 1 : 0);
        }
    }
    // The record takes the value after geometry correction but before the render pass may replace
    // it.
    gte_nclip_record(n, outside);
    if (!outside && gte_seam_ws_precise_nclip()) gte_nclip_precise_verdict(s, n);
    if (g_gte.proj.render_pose.projective != 0 && gte_seam_gpu_render_projective()) [[unlikely]]
        n = gte_nclip_render_pass(s, n);

    s->mac[0] = n;
    gte_flag_summary(s);
}

static void gte_avsz(GTEState* s, int64_t sum, int16_t zsf) {
    s->flag = 0;
    const int64_t a = sum * zsf;
    gte_check_mac0(s, a);
    s->mac[0] = int32_t(a);
    // OTZ comes from the full product and not from the 32-bit MAC0. Three depths of 1000 with a
    // factor of 1365 give 4095000, and the shift leaves 999.
    const int64_t o = a >> 12;
    if (o < 0) {
        s->otz = 0;
        s->flag |= GTE_FLAG_SZ3_OTZ;
    } else if (o > 0xFFFF) {
        s->otz = 0xFFFF;
        s->flag |= GTE_FLAG_SZ3_OTZ;
    } else s->otz = uint16_t(o);
    gte_flag_summary(s);
}

// Averages the three newest depths; entry 0 is the oldest and is left out.
void gte_avsz3(GTEState* s, uint32_t) { gte_avsz(s, int64_t(s->sz[1]) + s->sz[2] + s->sz[3], s->zsf3); }

void gte_avsz4(GTEState* s, uint32_t) { gte_avsz(s, int64_t(s->sz[0]) + s->sz[1] + s->sz[2] + s->sz[3], s->zsf4); }

}  // namespace PSXVantro::GTE
