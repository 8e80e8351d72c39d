// Presentation maths and the presentation GPU. The GPU half draws a whole
// frame described by someone else (triangles over a table of render states,
// textured from reference-counted VRAM snapshots) into a surface of its own;
// the smooth-motion module uses it for generated and re-posed frames, and
// the present paths then show its picture. The numeric half places extra
// presents inside a guest frame, records posed meshes per frame, blends two
// frames and clips them into the GPU's triangle records, and turns
// head-mounted-display poses into geometry-coprocessor views.
// Every function returns 1 (or a pointer) on success, 0 (or null) otherwise.
#pragma once
#include <cstdint>

#include "enhance/pgpu_frame.h"

extern "C" {

// ---- Presentation GPU -------------------------------------------------

typedef void (*PgpuHistoryShutdownFn)(void);
// Prepares the in-between picture at a phase of the guest frame (0.5 at
// its start, 1 at the next); the output to show, 0 for none.
typedef uint64_t (*PgpuDisplayPrepareFn)(void* user, double phase);

void psx_presentation_gpu_set_provider(PgpuProvider provider, void* user);
// Called by the present paths: 1 with the output's framebuffer, colour
// texture and scale when this present shows the presentation GPU's picture.
int presentation_gpu_source(int display_x, int display_y, int display_w, int display_h, int wide_w, int wide_off,
                            int repeat, int32_t* rect, uint32_t* fbo, uint32_t* texture, int* scale);
int psx_presentation_gpu_wide_layout(int* width, int* offset);
int psx_presentation_gpu_render(const PgpuTriangle* triangles, uint32_t triangle_count, const PgpuState* states,
                                uint32_t state_count);
// The validation step alone (no GL): 1 when render would accept the frame.
int presentation_gpu_validate(const PgpuTriangle* triangles, uint32_t triangle_count, const PgpuState* states,
                              uint32_t state_count);
uint64_t psx_presentation_gpu_snapshot(void);
int psx_presentation_gpu_snapshot_async(PgpuSnapshotFn callback, void* user);
int psx_presentation_gpu_history_replace_async(uint64_t old_id, PgpuSnapshotFn callback, void* user);
void psx_presentation_gpu_history_set_shutdown(PgpuHistoryShutdownFn callback);
int psx_presentation_gpu_retain(uint64_t id);
void psx_presentation_gpu_release(uint64_t id);
int psx_presentation_gpu_snapshot_read_vram(uint64_t id, uint16_t* buffer);
uint64_t psx_presentation_gpu_output_version(void);
int psx_presentation_gpu_output_ready(uint64_t version);
void psx_presentation_gpu_set_display_rate(PgpuDisplayPrepareFn callback);
// The display-rate side: the prepare hook with the provider's user, and the
// output's colour texture (0 without an output) with its scale.
PgpuDisplayPrepareFn presentation_gpu_display_hook(void** user);
int presentation_gpu_display_surface(uint32_t* texture);
void psx_presentation_gpu_acquire(void);
void psx_presentation_gpu_stats(uint64_t* out7);
int psx_presentation_gpu_read_rgba(uint8_t* buffer, uint64_t size, int x, int y, int w, int h);
int psx_presentation_gpu_write_png(const char* path, int x, int y, int w, int h);
int psx_presentation_gpu_test_versions(void);
// The render thread's side of an asynchronous snapshot request.
void presentation_gpu_capture_record(const void* payload);
// Renderer shutdown: the history callback, then every GL object of the unit.
void presentation_gpu_shutdown(void);

// ---- Timing -------------------------------------------------------------

struct PresentationSlot {
    uint64_t time, deadline;
    double phase;
};
int psx_presentation_phase(uint64_t start, uint64_t end, uint64_t earliest, uint64_t now, double* phase);
int psx_presentation_extra_slot(uint64_t start, uint64_t end, uint64_t period, uint32_t index, PresentationSlot* out);

// ---- Scenes -------------------------------------------------------------

struct PresentationPose {
    double tx, ty, tz;
    double qw, qx, qy, qz;
    double sx, sy, sz;
};

struct PresentationView {
    PresentationPose camera;  // scale exactly 1
    double fx, fy, cx, cy, near_z;
    double m[9];          // row-major view matrix
    uint32_t has_matrix;  // 0: identity
};

struct PresentationVertex {
    double x, y, z;
    float u, v;
    uint32_t colour;  // red in bits 0-7 ... alpha 24-31
    uint32_t unused;
};

enum : uint32_t { kItemNoInterpFrom = 0x01, kItemNoInterp = 0x02, kItemAffine = 0x04 };

struct PresentationItem {
    uint64_t key;
    uint64_t mesh_a, mesh_b;
    PresentationPose pose;
    const PresentationVertex* vertices;
    uint32_t vertex_count;
    uint32_t resource;
    uint32_t flags;
};

struct PresentationSample {
    uint64_t key;
    uint32_t vertex, resource;
    double x, y, z;
    float u, v;
    uint32_t colour, flags;
    uint8_t interpolated;
};

struct PresentationScene;
struct PresentationDraw;

PresentationScene* psx_presentation_scene_create(uint32_t items, uint32_t vertices, uint32_t resources, uint64_t bytes);
void psx_presentation_scene_destroy(PresentationScene* scene);
int psx_presentation_scene_begin(PresentationScene* scene, uint64_t key, uint64_t time, const PresentationView* view);
int psx_presentation_scene_resource(PresentationScene* scene, const void* bytes, uint64_t size, uint32_t* index);
int psx_presentation_scene_append(PresentationScene* scene, const PresentationItem* item);
int psx_presentation_scene_seal(PresentationScene* scene);
const void* psx_presentation_scene_resource_data(const PresentationScene* scene, uint32_t index, uint64_t* size);
uint32_t psx_presentation_scene_vertices(const PresentationScene* scene);
int psx_presentation_scene_sample(const PresentationScene* previous, const PresentationScene* current, double phase,
                                  PresentationView* view, PresentationSample* samples, uint32_t capacity);
int psx_presentation_pose_from_matrix(PresentationPose* out, const double m[9], const double t[3], int unit);
int psx_presentation_pose_point(const PresentationPose* pose, const double p[3], int inverse, double out[3]);

PresentationDraw* psx_presentation_draw_create(uint32_t samples, uint32_t triangles);
void psx_presentation_draw_destroy(PresentationDraw* draw);
int psx_presentation_draw_build(PresentationDraw* draw, const PresentationScene* previous,
                                const PresentationScene* current, double phase, const double viewport[4]);
int psx_presentation_draw_samples(PresentationDraw* draw, const PresentationSample* samples, uint32_t count,
                                  const PresentationView* view, const double viewport[4]);
const PgpuTriangle* psx_presentation_draw_triangles(const PresentationDraw* draw, uint32_t* count);

// ---- Head-mounted-display views ----------------------------------------

struct VrGteView {
    uint32_t size;   // 176
    int32_t rot[9];  // 4.12
    int32_t tr[3];
    int32_t one, zero;
    int32_t focal_x, focal_y, offset_x, offset_y;  // 16.16
    int32_t one_b;
    double rot_d[9];
    double tr_d[3];
};

// Quaternions x, y, z, w; fov left, right, up, down in radians.
int vr_pose_to_view(const double ref_q[4], const double ref_p[3], const double eye_q[4], const double eye_p[3],
                    const double fov[4], double scale, int width, int height, VrGteView* out);
int vr_pose_to_transform(const double qa[4], const double pa[3], const double qb[4], const double pb[3], double scale,
                         double m[9], double t[3]);
int psx_vr_inverse3x3(const double m[9], const double limits[3], double out[9]);
int finite9(const double m[9]);
int psx_vr_box_visible(const int16_t box[6], const double r1[9], const double t1[3], const double r2[9],
                       const double t2[3], double fx, double fy, double ox, double oy, double width, double height);
int psx_vr_ray_box(const double origin[3], const double dir[3], const int16_t box[6], double near_d, double far_d,
                   double* distance);
}
