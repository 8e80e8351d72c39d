// The pieces of the smooth-motion in-between frame that its files share:
// correspondence between the two frames, clipping and texel limits, the
// reprojection fit and the rigid rotation groups. All run on the presenting
// thread while both frame slots are claimed.
#pragma once
#include <cstdint>

#include "enhance/sm_state.h"

namespace sm {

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
void candidates_build(const SceneFrame& prev);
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
