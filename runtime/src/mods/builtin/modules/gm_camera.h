// The camera collision module's state: the faces learned from what the title
// draws (cache, capture of the view matrix, gathered faces) and the camera
// logic that eases the boom against them. One static instance; everything
// runs on the emulation thread.
#pragma once
#include <cstdint>

struct CPUState;

namespace gm {

constexpr uint32_t kCacheSlots = 4096;
constexpr uint32_t kProbes = 32;
constexpr uint32_t kMaxFaces = 1536;
constexpr uint32_t kMaxNear = 1024;
constexpr uint32_t kTraceSlots = 16;
constexpr uint32_t kMaxPlans = 32;
constexpr double kNoLimit = 9999.0;

struct Face {
    double v[4][3];
    uint32_t count;
};

struct CacheSlot {
    uint32_t key[3];
    uint32_t stamp;  // `updates` when stored; 0 empty
    uint32_t kind;   // 0 level face, 1 object face
    Face face;
};

struct NearTri {
    double a[3], b[3], c[3], n[3];
    double lo[3], hi[3];  // bounding box: never nearer than the triangle itself
    double clear;         // allowed squared distance
};

struct Geometry {
    CacheSlot cache[kCacheSlots];
    uint32_t drawn_words[8];
    double cam_m[9], cam_inv[9], cam_t[3], drawn_eye[3];
    uint32_t drawn_count;
    int32_t cam_valid;
    uint32_t snap_words[8];
    uint32_t world_faces, bad_records, objects_seen, holder_s1, holder_s4, object_faces;
    int32_t attached_object;
    int32_t holder_reg = 17;
    Face faces[kMaxFaces];
    uint32_t face_count;
    NearTri near[kMaxNear];
};

struct Plan {
    double value;
    uint32_t due;
};

struct Camera {
    // settings
    int32_t enabled = 0, smoothing = 1, steady = 0;
    double min_dist = 48.0, pace_rate = 40.0, force_fraction = 0.0;
    // state
    double fraction = 1.0, shown = -1.0, prev_len = -1.0;
    uint32_t updates = 1, since_pull = 9999;
    int32_t settle = 0;
    double follow_pivot[3] = {}, last_pivot[3] = {}, prev_pivot[3] = {}, prev_eye[3] = {};
    int32_t have_prev = 0;
    double box_lo[3] = {}, box_hi[3] = {};
    int32_t box_valid = 0, clear_request = 0;
    Plan plans[kMaxPlans] = {};
    uint32_t plan_count = 0, plan_misses = 0;
    uint32_t calls = 0, runs = 0, hits = 0, last_ctl = 0, ctl_gp_view = 0;
    int32_t snap_request = 0;
    Face snap_faces[kMaxFaces];
    uint32_t snap_count = 0;
    double snap_pivot[3] = {}, snap_eye[3] = {};
    int32_t trace[kTraceSlots][21] = {};
};

struct CameraModule {
    Geometry g;
    Camera c;
};

CameraModule& cam();

// Geometry: the learned faces and the one question asked of them.
double crossing(const double p[3], const double d[3], const double a[3], const double b[3], const double c[3],
                double best);
double face_dist2(const double p[3], const double a[3], const double b[3], const double c[3], const double n[3]);
double clear_limit(const double p[3], const double d[3]);
void gather_faces();
bool cache_add(const Face& f, uint32_t k0, uint32_t k1, uint32_t k2, uint32_t kind);
void cache_clear();
uint32_t vertex_key(const double v[3]);
void read_pos(double out[3], uint32_t address);

// Instruction hooks that learn the faces.
void world_matrix(CPUState* cpu, uint32_t pc);
void render_face(CPUState* cpu, uint32_t pc);
void object_begin(CPUState* cpu, uint32_t pc);
void object_face(CPUState* cpu, uint32_t pc);

// The camera update at the call that applies the camera record.
void apply_camera(CPUState* cpu, uint32_t pc);

}  // namespace gm
