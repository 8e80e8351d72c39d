// The pieces of the smooth-motion in-between frame that its files share:
// correspondence between the two frames, clipping and texel limits, the
// reprojection fit and the rigid rotation groups. All run on the presenting
// thread while both frame slots are claimed.
#pragma once
#include <cstdint>

#include "mods/builtin/smooth/sm_state.h"

namespace sm {

// ---- Output of the in-between frame (sm_render.cpp) ----
// Where the picture goes: the output x origin and range, the rows, the
// guest width and height, the wide layout, and the two frames.
struct OutGeo {
    const SceneFrame* od;
    const SceneFrame* nw;
    double alpha;
    int32_t x_origin, row, x_lo, x_hi, y_lo, y_hi, height, width, wide_w, wide_off;
};
// A record's material: its leading fields, the newer frame's snapshot and texel limits.
PgpuState out_material(const ScenePrim& p, const SceneFrame& nw, int exact, float uv[6]);
// A record's clip rectangle in output coordinates, with its wide edge code; false when empty.
bool out_clip(const OutGeo& g, const ScenePrim& p, int32_t row, uint8_t* edge, PgpuState& m);
void out_emit(uint32_t n, uint64_t source, const PgpuState& m, uint32_t mark, const double x[3], const double y[3],
              const double q[3], const float w[3], const float uv[6], const float rgb[3][3], uint8_t fix);

// Where one record's three vertices land, with the means of each (tag).
struct Placed {
    double x[3], y[3], q[3];
    float w[3];
    char tag[3];
    bool near_fallback;
    uint32_t verts, lerped;  // keyed 3D vertices placed, and those tracked
};

// ---- Special placements (sm_paths.cpp) ----
struct ClipVertex;
void paths_begin();
// Smooth fades: the debug override, else the option, else the GTE's geometry correction.
bool smooth_fades_on();
// A fan of a clipped polygon from the output index n; the next free index.
uint32_t fan_emit(uint32_t n, const ClipVertex* poly, int count, double ox, double oy, uint64_t source,
                  const PgpuState& m, uint32_t mark, uint8_t depth_mode, bool fixes);
// A turning prim at alpha along its group's screw motion, clipped and fanned
// from index n; a textured prim samples the given snapshot. The next free index.
uint32_t spin_emit(const SpinGroup& g, const ScenePrim& p, const PgpuState& m, uint64_t snapshot, double alpha,
                   int32_t ox, int32_t oy, uint64_t source, uint32_t n);
// A turning object's subdivided source drawn once, whole; *drawn when the piece needs no drawing of its own.
uint32_t rebuild_source(const SpinGroup& g, const SceneFrame& nw, const ScenePrim& p, const PgpuState& m, double alpha,
                        int32_t ox, int32_t oy, uint32_t index, uint32_t n, bool* drawn);
// Vertices 1 and 2 solved on the group's plane and the triangle turned; 0 when the path does not apply.
int word_path(const SpinGroup& g, const ScenePrim& p, const PgpuState& m, double alpha, int32_t ox, int32_t oy,
              uint64_t source, uint32_t* n);
void place_near_screen(const OutGeo& g, const ScenePrim& p, double alpha, int32_t row, Placed& out);
// The in-between triangle clipped to the material's box; false when it lies inside (draw it as it is).
bool clip_placed(const OutGeo& g, const ScenePrim& p, int32_t row, const float ip[3][3], const Placed& pl,
                 const float uv[6], const float rgb[3][3], ClipVertex* poly, int* count, const PgpuState& m);
int fade_same(const ScenePrim& a, const ScenePrim& b);
// A screen fade of the newer frame coloured from the older fade of the same rank; true when blended.
bool fade_blend(const OutGeo& g, uint32_t i, double alpha, float rgb[3][3]);
// Vertex colours from the older counterpart's colours of the same keys; false without a counterpart.
bool colour_from_counterpart(const SceneFrame& od, const ScenePrim& p, double alpha, float rgb[3][3]);
void note_probe(const ScenePrim& p, const PgpuTriangle& t, const char tags[3], int32_t oy, int32_t ox);

// ---- Vanished, late and dying primitives, held fades (sm_vanish.cpp) ----
struct Anchored {
    uint32_t old_index, anchor;
};
bool gone_cmp(const Anchored& a, const Anchored& b);
// The lists for this frame pair (kept while the newer frame stays) and the dying sprites (every call).
void vanish_prepare(const SceneFrame& od, const SceneFrame& nw);
// Draws what is anchored at or before record i; late entries only once `late_open`. Returns the output count.
uint32_t vanish_before(const OutGeo& g, uint32_t i, bool late_open, uint32_t n);
// What is left after the walk: dying sprites, then late entries.
uint32_t vanish_rest(const OutGeo& g, uint32_t n);
uint32_t underlay(const OutGeo& g, uint32_t n, int32_t record);
uint32_t held_fades(const OutGeo& g, uint32_t n);
int late_points(const float tri[3][3], float samples[16]);
int late_covers(const float tri[3][3], const float samples[16]);
bool fade_overlay(const SceneFrame& f, const ScenePrim& p);
// The dying sprites of the last in-between frame.
uint32_t dying_list(const Anchored** out);

// ---- Correspondence (sm_history.cpp) ----
uint64_t tri_key(const ScenePrim& p);
void otri_build(const SceneFrame& prev);
const ScenePrim* otri_find(const SceneFrame& prev, const ScenePrim& p);
void triset_build(const SceneFrame& cur);
bool triset_has(uint64_t key, uint32_t* index);
// Source tag of a vertex's previous position: 'L', 'D', 'R' written; 'A', 'T' not.
char old_vertex(const SceneFrame& prev, const SceneFrame& cur, const ScenePrim& p, uint64_t key, const float cur_pos[3],
                int reproject, float out[3]);
int old_derived(const SceneFrame& prev, const SceneFrame& cur, uint64_t key, int depth, float out[3]);
int old_drawn_derived(const SceneFrame& prev, const SceneFrame& cur, uint64_t key, int depth, float* x, float* y);
const ScenePrim* pair_old(const SceneFrame& prev, const ScenePrim& p);
// Debug: how a record reaches past the guest width (0 to 3, as the wide edge codes).
int widened(const ScenePrim& p, int32_t width, int32_t height);
void candidates_build(const SceneFrame& prev);
// Pairs runs of lines of the newer frame with equal runs of the older one; a line's partner or null.
void line_runs_build(const SceneFrame& prev, const SceneFrame& cur);
const ScenePrim* line_partner(const SceneFrame& prev, const SceneFrame& cur, const ScenePrim& p);
void history_reset();

// ---- Clipping and limits (sm_clip.cpp) ----
struct ClipVertex {
    float x, y, w, u, v, r, g, b, dz;
    uint8_t tag;
};
int clip_near(const ClipVertex tri[3], float near_w, ClipVertex* out);
int clip_box(ClipVertex* poly, int n, double ox, double oy, double x_lo, double x_hi, double y_lo, double y_hi);
int tri_limits(const ScenePrim& p, int exact, PgpuState* mat, float uv[6]);
uint32_t presentation_mark(const ScenePrim& p);
void wide_clip_x(int16_t clip_x0, int16_t clip_x1, int32_t base, int32_t lo, int32_t hi, int32_t* out_lo,
                 int32_t* out_hi);

// ---- Reprojection fit (sm_repfit.cpp) ----
struct Rep {
    uint64_t old_seq, new_seq;
    int32_t valid, inverse_valid;
    double fwd[12], inv[12];
    uint32_t count;
    float median;
};
extern Rep s_rep;
int rep_solve(uint32_t n, double out[12]);
float rep_errors(const double m[12], uint32_t n);
int cmp_float(const void* a, const void* b);
// The work arrays the solve reads: current and previous positions, use flags.
float (*rep_pairs_a())[3];
float (*rep_pairs_b())[3];
uint8_t* rep_use();
void rep_fit(const SceneFrame& older, const SceneFrame& newer);
void rep_map(const double m[12], const float in[3], float out[3]);

// ---- Rigid rotation groups (sm_spin.cpp) ----
// Best rotation (unit quaternion w, x, y, z) taking the centred points a to b,
// from their cross-covariance; 0 when the fit is degenerate.
int horn_rotation(const double s[9], double q[4]);
void quat_to_matrix(const double q[4], double rot[9]);
void spin_build(const SceneFrame& older, const SceneFrame& newer);
SpinGroup* spin_of(uint32_t id);
float spin_turn(const SpinGroup& g, const float pos[3], double alpha, float out[3]);
int spin_point(const SpinGroup& g, const SceneFrame& cur, uint64_t key, int depth, double alpha, float out[3]);
void lerp_p(const SceneFrame& cur, const ScenePrim& p, int k, const float prev[3], const float curp[3], double alpha,
            float out[3]);
int spin_pair(const SceneFrame& prev, const ScenePrim& p, int k, double prev_out[3], double cur_out[3]);
uint32_t spin_groups(const SpinGroup** out);
void spin_reset();

}  // namespace sm
