// The VR layer's face. This build carries no headset runtime: the operations
// that would reach one are fixed answers (no session ever starts, stage
// "not_compiled"), while the parts mods and tests use without a headset work
// as they would with one: injected input and hand snapshots, the head-pose
// adjustment, the flat surfaces a mod places in the room, the desktop
// mirror setting and the mod entry points with their refusals.
#pragma once
#include <cstdint>

#include "present/scene/presentation.h"

extern "C" {

struct OpenXrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    const char* last_failure;
    uint64_t view_flags;
    const char* stage;
    uint64_t waits, submitted, empty, failures, predicted_time, session_generation, submitted_session_generation;
    float ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    char runtime[128];
    struct {
        float position_m[3];
        float orientation_xyzw[4];
    } eye_pose[2];
    float fov_lrud[2][4];
    VrGteView eye_view[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame, losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
};

struct OpenXrInput {
    uint32_t size;  // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];
    uint64_t sequence;
    float trigger[2], squeeze[2];
    uint32_t trigger_active[2], squeeze_active[2];
    uint32_t buttons[2], buttons_active[2];
};

struct OpenXrHandPose {
    uint32_t active, flags;
    float position_m[3];
    float orientation_xyzw[4];
};

struct OpenXrHands {
    uint32_t size;  // 240
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence, predicted_time;
    int32_t age_ms;
    double origin_position_m[3];
    double origin_orientation_xyzw[4];
    OpenXrHandPose pose[2][2];
};

struct OpenXrSurface {
    uint32_t size;  // 64
    uint32_t index, width, height, flags;
    float position[3];
    float orientation[4];
    float width_m, height_m;
    const uint8_t* pixels;
};

typedef int (*OpenXrCopyFn)(int eye, uint32_t texture, int width, int height);

// Runtime side (fixed answers in this build).
int psx_openxr_enable(int flag);
uint64_t psx_openxr_shutdown(void);
int psx_openxr_begin(uint32_t width, uint32_t height, double units_per_meter);
int psx_openxr_view(int eye, void* out);
int psx_openxr_quad(double distance, double width, double height);
int psx_openxr_end(int submit, OpenXrCopyFn copy);
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t guest_cycle);
void psx_openxr_native_metadata(uint64_t frame_count);
int psx_openxr_session_active(void);
void psx_openxr_stats(OpenXrStats* out);

// Without a runtime.
int psx_openxr_pose_override(double x, double y, double z);
int psx_openxr_pose_pitch_override(double degrees);
void psx_openxr_pose_clear(void);
void psx_openxr_pose_bob(double orientations[2][4], double positions[2][3]);
int psx_openxr_interp_gate(int a, int b, int c, int d);
int psx_openxr_input_override(const OpenXrInput* in);
int psx_openxr_input(OpenXrInput* out);
void psx_openxr_input_snapshot(OpenXrInput* out);
int psx_openxr_hands_override(const OpenXrHands* in);
int psx_openxr_hands(OpenXrHands* out);
uint64_t psx_openxr_recenter(void);
int psx_openxr_surface_valid(const OpenXrSurface* s);
int psx_openxr_surface(const OpenXrSurface* s);
int psx_openxr_surface_get(uint32_t index, OpenXrSurface* out);
// 0 no mirror, 1 left eye, 2 both side by side, 3 right eye.
int xr_mirror_mode(void);
int xr_mirror_active(void);

// Mod entry points.
int psx_mod_openxr_enable(int flag);
uint64_t psx_mod_openxr_recenter(void);
int psx_mod_openxr_quad(double distance, double width, double height);
int psx_mod_openxr_surface(const OpenXrSurface* s);
int psx_mod_openxr_native_surface(double distance, double width, double units);
int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units);
int psx_mod_openxr_view(int eye, void* out);
int psx_mod_openxr_input(OpenXrInput* out);
int psx_mod_openxr_hands(OpenXrHands* out);
int psx_mod_openxr_end(int submit);

// Tests: the mirror setting is read again from the environment.
void xr_mirror_reread_for_test(void);
// Tests stand in for a runtime that has opened a frame with tracking.
void openxr_set_frame_for_test(int frame_open, int tracking);
// Tests: what a runtime would report of the eyes and its swapchain format.
void openxr_set_view_for_test(const float position_m[2][3], const float orientation_xyzw[2][4],
                              const float fov_lrud[2][4], int64_t swapchain_format);
}
