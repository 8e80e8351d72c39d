// Private building blocks of the coprocessor: fixed-point helpers shared by
// the command files, the module state the projection hooks steer, and the
// seams towards the widescreen layer and precision geometry.
#pragma once
#include <atomic>
#include <cstdint>

#include "psx_gte.h"
#include "psx_pgxp.h"
#include "psx_gte_faces.h"

namespace PSXVantro::GTE {

constexpr int64_t GTE_MAC_MAX = (int64_t(1) << 43) - 1;
constexpr int64_t GTE_MAC_MIN = -(int64_t(1) << 43);
constexpr int32_t GTE_SXY_MIN = -0x400, GTE_SXY_MAX = 0x3FF;
constexpr uint32_t GTE_DIV_OVERFLOW = 0x1FFFF;
constexpr int GTE_PRESENTATION_ENTRIES = 3;
constexpr int GTE_DOME_SITES = 32;
constexpr int GTE_DOME_PROBES = 48;
constexpr int GTE_NCLIP_SLOTS = 256;
// No per-call key reaches the coprocessor, so every transform files under this one.
constexpr uint32_t GTE_DOME_CALLER_KEY = 0x1FFFFFF8u;

inline int gte_shift(uint32_t cmd) { return (cmd & GTE_CMD_SF) ? 12 : 0; }
inline bool gte_lm(uint32_t cmd) { return (cmd & GTE_CMD_LM) != 0; }
inline int64_t gte_wrap44(int64_t x) { return int64_t(uint64_t(x) << 20) >> 20; }

inline void gte_flag_summary(GTEState* s) {
    s->flag &= GTE_FLAG_WRITABLE;
    if (s->flag & GTE_FLAG_ERROR_MASK) s->flag |= GTE_FLAG_SUMMARY;
}

// 44-bit overflow test of MAC1..3 (index 1..3).
inline void gte_check_mac(uint32_t& flag, int i, int64_t v) {
    if (v > GTE_MAC_MAX) flag |= 1u << (31 - i);
    else if (v < GTE_MAC_MIN) flag |= 1u << (28 - i);
}
inline void gte_check_mac(GTEState* s, int i, int64_t v) { gte_check_mac(s->flag, i, v); }

inline void gte_check_mac0(uint32_t& flag, int64_t v) {
    if (v > INT32_MAX) flag |= GTE_FLAG_MAC0_POS;
    else if (v < INT32_MIN) flag |= GTE_FLAG_MAC0_NEG;
}
inline void gte_check_mac0(GTEState* s, int64_t v) { gte_check_mac0(s->flag, v); }

// IR_i = v saturated to [lm ? 0 : -0x8000, 0x7FFF].
inline int16_t gte_sat_ir(uint32_t& flag, int i, int64_t v, bool lm) {
    const int64_t lo = lm ? 0 : -0x8000;
    if (v < lo) {
        flag |= 1u << (25 - i);
        return int16_t(lo);
    }
    if (v > 0x7FFF) {
        flag |= 1u << (25 - i);
        return 0x7FFF;
    }
    return int16_t(v);
}
inline int16_t gte_sat_ir(GTEState* s, int i, int64_t v, bool lm) { return gte_sat_ir(s->flag, i, v, lm); }

inline void gte_store_mac_ir(GTEState* s, int i, int64_t v, int shift, bool lm) {
    gte_check_mac(s, i, v);
    s->mac[i] = int32_t(gte_wrap44(v) >> shift);
    s->ir[i] = gte_sat_ir(s, i, s->mac[i], lm);
}

inline uint32_t gte_sat_color(GTEState* s, int32_t mac, uint32_t bit) {
    int32_t c = mac >> 4;
    if (c < 0) {
        s->flag |= bit;
        return 0;
    }
    if (c > 255) {
        s->flag |= bit;
        return 255;
    }
    return uint32_t(c);
}

inline void gte_push_color(GTEState* s) {
    const uint32_t r = gte_sat_color(s, s->mac[1], GTE_FLAG_COLOR_R);
    const uint32_t g = gte_sat_color(s, s->mac[2], GTE_FLAG_COLOR_G);
    const uint32_t b = gte_sat_color(s, s->mac[3], GTE_FLAG_COLOR_B);
    s->rgb[0] = s->rgb[1];
    s->rgb[1] = s->rgb[2];
    s->rgb[2] = r | (g << 8) | (b << 16) | (uint32_t(s->rgbc[3]) << 24);
}

// The building blocks of the lighting commands, also used by MVMVA's neighbours.
void gte_light_transform(GTEState* s, const GTEState::Vec& v, uint32_t cmd);
void gte_light_color(GTEState* s, uint32_t cmd);
void gte_color_output(GTEState* s, uint32_t cmd);
void gte_depth_cue(GTEState* s, int64_t a1, int64_t a2, int64_t a3, uint32_t cmd);
void gte_rtps_internal(GTEState* s, const GTEState::Vec& v, bool last, uint32_t cmd);

struct GteDomeProbe {
    uint32_t site, count, max_sz;
};
struct GtePresentationEntry {
    double fx, fy, cx, cy, near_z;
    uint32_t sxy, sz;
    uint8_t valid;
};

// The post-processing projection record: the one piece of coprocessor state
// another thread reads, so it is published under a sequence counter.
struct GtePostfxRecord {
    std::atomic<uint32_t> enable{0};  // bit 0 on, the rest counts changes
    std::atomic<uint32_t> seq{0};     // odd while the writer is inside
    std::atomic<uint32_t> pub_enable{0};
    std::atomic<uint32_t> h{0};
    std::atomic<int32_t> ofx{0};
    std::atomic<int32_t> ofy{0};
    // Writer side only.
    uint32_t last_enable = 0, last_h = 0;
    int32_t last_ofx = 0, last_ofy = 0;
    bool published = false;
};

// What the projection hooks store and RTPS/RTPT read.
struct GteProjection {
    int32_t ws_xnum = 1, ws_xden = 1;
    int32_t ws_suppress = 0;
    int32_t ws_far_threshold = 900;
    int32_t ws_sz_min = 0x7FFFFFFF, ws_sz_max = 0, ws_sz_n = 0, ws_sz_far = 0;
    int32_t ws_dome_on = 0, ws_dome_num = 1, ws_dome_den = 1;
    uint32_t ws_dome_sites[GTE_DOME_SITES] = {};
    int32_t ws_dome_sites_n = 0;
    GteDomeProbe dome_probe[GTE_DOME_PROBES] = {};
    int32_t dome_probe_on = 0;
    int32_t dome_probe_thr = 4000;
    int32_t h_scale_num = 1, h_scale_den = 1;
    GteRenderPose render_pose = {};
    uint8_t render_rotate = 0;
    int32_t render_view[3] = {};
    uint8_t presentation_capture = 0;
    GtePresentationEntry presentation[GTE_PRESENTATION_ENTRIES] = {};
    GtePostfxRecord postfx;
};

// Last and previous normal-clip verdicts and their statistics.
struct GteNclipRecord {
    int32_t native = 0;
    uint8_t precise_valid = 0;
    int8_t precise_sign = 0;
    uint8_t horizontal_saturated = 0;
    uint32_t generation = 0;
};
struct GteNclipState {
    int32_t exact_enabled = 1;
    uint64_t precise_hits = 0, fallbacks = 0, disagreements = 0;
    GteNclipRecord last, previous;
    uint8_t last_zero_safe = 0;
    // The widescreen layer wants precise verdicts (set by it once it exists).
    uint8_t ws_precise = 0;
    GteNclipStat site[GTE_NCLIP_SLOTS] = {};
    GteNclipStat func[GTE_NCLIP_SLOTS] = {};
    uint32_t site_dropped = 0, func_dropped = 0;
};

// One geometry-correction cell: the sub-pixel screen position that last
// produced a native position in the current generation.
struct GteGeomCell {
    int32_t x, y;
    uint32_t generation;
    uint32_t ambiguous;
};
static_assert(sizeof(GteGeomCell) == 16);
struct GteGeomUndo {
    GteGeomCell* cell;
    GteGeomCell old;
};

// The precision timeline and the geometry-correction cache.
struct GtePrecision {
    uint32_t generation = 1;
    int32_t speculative_depth = 0;
    uint32_t speculative_invalidated = 0;
    int32_t geom_enabled = 0;
    GteGeomCell* cache = nullptr;
    uint32_t lookups = 0, hits = 0, miss_unrec = 0, miss_ambig = 0;
    int32_t ck_depth = 0;
    uint8_t* ck_bits = nullptr;
    GteGeomUndo* ck_log = nullptr;
    uint64_t ck_n = 0, ck_cap = 0;
    uint32_t ck_generation = 0;
    GteGeomCell* ck_cache = nullptr;
    int32_t ck_spec_depth = 0;
    uint32_t ck_spec_invalidated = 0;
    uint8_t ck_lossy = 0;
};
constexpr int GTE_GEOM_SIDE = 2048;
constexpr uint32_t GTE_GEOM_CELLS = GTE_GEOM_SIDE * GTE_GEOM_SIDE;

struct GteModule {
    uint8_t replay_sandbox = 0;
    uint64_t unknown_commands = 0;
    GteProjection proj;
    GteNclipState nclip;
    GtePrecision prec;
};
extern GteModule g_gte;

// RTPS/RTPT on the context words when no projection hook is on; false otherwise.
bool gte_rtp_direct(CPUState* cpu, uint32_t cmd);
// The lean RTPT with its vectors in the lanes of one register, taken while
// g_gte_rtpt_wide is set (where the host has AVX2).
extern bool g_gte_rtpt_wide;
void gte_rtpt_wide(CPUState* cpu, uint32_t cmd);
// Writes back only the registers a command can change (the command path).
void gte_export_results(CPUState* cpu, const GTEState* s);
void gte_postfx_publish(uint32_t h, int32_t ofx, int32_t ofy);
void gte_note_sz(int32_t sz3);

// The statistics slot of key in a 256-slot table (none when it is full).
GteNclipStat* gte_nclip_stat_slot(GteNclipStat* table, uint32_t* dropped, uint32_t key);
// Records a projected vertex in the geometry-correction cache (RTPS/RTPT).
void gte_geom_record(int32_t sx2, int32_t sy2, int32_t x, int32_t y);
// Starts a new precision generation (NCLIP verdicts and cells go stale).
void gte_precision_new_generation();
inline bool gte_speculative() { return g_gte.prec.speculative_depth > 0; }
// An NCLIP's verdict n into the records: the last one becomes the previous.
inline void gte_nclip_record(int32_t n, bool outside) {
    GteNclipState& st = g_gte.nclip;
    st.previous = st.last;
    st.previous.precise_valid = st.last.precise_valid && !outside;
    st.last = GteNclipRecord{};
    st.last.native = n;
    st.last_zero_safe = 0;
}

// ---- Seams. The widescreen layer hears of every projection and says when a
// frame stays 4:3; the renderer says when a projective render pass runs.
inline void gte_seam_ws_note_project(uint32_t vertices) { g_psx_gte_faces.ws_note_project(vertices); }
inline bool gte_seam_ws_present_native_43() { return g_psx_gte_faces.ws_present_native_43() != 0; }
inline void gte_seam_ws_note_sxy(int32_t sx, int32_t sy) {
    if (g_ws_sxy_tracking) [[unlikely]]
        g_psx_gte_faces.ws_note_sxy(sx, sy);
}
// Precise back-face verdicts are kept while the widescreen layer asks for them
// (or a test forces them).
inline bool gte_seam_ws_precise_nclip() {
    return g_gte.nclip.ws_precise != 0 || g_psx_gte_faces.ws_precise_nclip() != 0;
}
inline bool gte_seam_gpu_render_projective() { return g_psx_gte_faces.render_projective() != 0; }
inline bool gte_seam_netplay_active() { return g_psx_gte_faces.netplay_active() != 0; }
// While a unit's run is compared with the interpreter's, NCLIP answers as the console does.
inline bool gte_seam_overlay_shadow_diff() { return g_psx_gte_faces.shadow_diff_active() != 0; }
inline void gte_seam_counter_add(const char* name) { g_psx_gte_faces.counter_add(name, 1); }
inline void gte_seam_pgxp_op_end(uint32_t cmd) {
    if (g_pgxp_active) [[unlikely]]
        pgxp_gte_op_end(cmd);
}
inline void gte_seam_pgxp_reg_written(uint32_t reg, uint32_t value) {
    if (g_pgxp_active) [[unlikely]]
        pgxp_gte_reg_written(reg, value);
}
void gte_seam_pgxp_mvmva(const GTEState* s, uint32_t cmd);
inline void gte_seam_pgxp_suppress_begin() { pgxp_suppress_begin(); }
inline void gte_seam_pgxp_suppress_end() { pgxp_suppress_end(); }
inline void gte_seam_precision_invalidate() { gte_precision_timeline_invalidate(); }
inline uint32_t gte_seam_geometry_generation() { return g_gte.prec.generation; }
inline uint32_t gte_seam_frame_count() { return 0; }

}  // namespace PSXVantro::GTE
