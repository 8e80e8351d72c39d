// The VR layer without a headset runtime: what would reach one answers
// "no", everything a mod can use or inject without one is checked and kept.
#include "present/frame/plat_openxr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "gl/gl_render_pass.h"
#include "gpu/gpu_backend.h"
#include "present/opengl/gl_present.h"
#include "common/log.h"

namespace {

// All state of the layer lives in the one instance below. Injected input and hands are kept apart
// from what was last handed out, and hands_sequence stands outside hands so that a reset does not
// restart the numbering. A mirror of -2 means the environment was not read yet.
struct Layer {
    OpenXrStats stats{};
    OpenXrInput input{}, injected{};
    bool input_override = false;
    OpenXrHands hands{}, injected_hands{};
    bool hands_override = false;
    uint64_t hands_sequence = 0;
    OpenXrSurface surfaces[2]{};
    std::vector<uint8_t> surface_pixels[2];
    uint32_t surface_mask = 0;
    bool bob_armed = false;
    double bob_m[3] = {};
    double bob_pitch_deg = 0;
    bool native_enabled = false, native_pending = false;
    double native_distance = 0, native_width = 0, native_units = 0;
    uint64_t begin_pair = 0;
    int mirror = -2;
    bool told = false;
};
Layer s;

bool fin(double v) { return std::isfinite(v); }

bool pass_open(void) { return gl_renderer_pass_active() != 0; }

// The published stereo pair's id, 0 when none.
uint64_t published_pair(uint64_t* guest_cycle) {
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    if (guest_cycle) *guest_cycle = d.guest_cycle;
    return d.valid ? d.pair_id : 0;
}

// Each reset takes a new sequence number, which lets a reader tell cleared hands from the earlier
// ones.
void hands_reset(void) {
    s.hands = OpenXrHands{};
    s.hands.size = sizeof(OpenXrHands);
    s.hands.sequence = ++s.hands_sequence;
    s.hands.age_ms = -1;
}

// Drops surfaces, input and hands, but keeps the pose offset and the native surface settings.
void reset_layer(void) {
    for (int i = 0; i < 2; i++) {
        s.surface_pixels[i].clear();
        // clear alone would keep the memory allocated.
        s.surface_pixels[i].shrink_to_fit();
        s.surfaces[i] = OpenXrSurface{};
    }
    s.surface_mask = 0;
    s.input = OpenXrInput{};
    hands_reset();
    s.input_override = false;
    s.hands_override = false;
    s.injected_hands = OpenXrHands{};
}

bool unit01(uint32_t v) { return v <= 1; }

// The squared length of the rotation may lie between 0.5 and 1.5, so a slightly uneven quaternion
// passes: (0,0,0,1) gives 1, while (1,1,0,0) gives 2 and an all-zero one gives 0, and both are
// refused. Each coordinate is limited to 100 either way.
bool valid_pose_numbers(const double q[4], const double p[3]) {
    double n2 = 0;
    for (int i = 0; i < 4; i++) {
        if (!fin(q[i])) return false;
        n2 += q[i] * q[i];
    }
    for (int i = 0; i < 3; i++)
        if (!fin(p[i]) || std::fabs(p[i]) > 100) return false;
    return n2 >= 0.5 && n2 <= 1.5;
}

// Checks the whole record before any of it is stored. The size must match exactly, flags are 0 or
// 1, sticks run from -1 to 1, triggers and squeezes from 0 to 1, and button masks have four bits.
bool input_ok(const OpenXrInput& in) {
    if (in.size != sizeof(OpenXrInput) || !unit01(in.focused) || !unit01(in.active[0]) || !unit01(in.active[1]))
        return false;
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 2; k++)
            if (!fin(in.stick[i][k]) || std::fabs(in.stick[i][k]) > 1) return false;
    for (int i = 0; i < 2; i++) {
        if (!fin(in.trigger[i]) || in.trigger[i] < 0 || in.trigger[i] > 1) return false;
        if (!fin(in.squeeze[i]) || in.squeeze[i] < 0 || in.squeeze[i] > 1) return false;
    }
    for (int i = 0; i < 2; i++)
        if (!unit01(in.trigger_active[i]) || !unit01(in.squeeze_active[i])) return false;
    for (int i = 0; i < 2; i++)
        if (in.buttons[i] > 15 || in.buttons_active[i] > 15) return false;
    return true;
}

bool hands_ok(const OpenXrHands& h) {
    if (h.size != sizeof(OpenXrHands) || !unit01(h.focused) || !unit01(h.origin_valid)) return false;
    for (double v : h.origin_orientation_xyzw)
        if (!fin(v)) return false;
    for (double v : h.origin_position_m)
        if (!fin(v) || std::fabs(v) > 100) return false;
    // The rotation's length matters only when the origin is declared valid; otherwise finite
    // numbers within range are enough.
    if (h.origin_valid && !valid_pose_numbers(h.origin_orientation_xyzw, h.origin_position_m)) return false;
    for (const auto& hand : h.pose)
        for (const auto& p : hand) {
            if (p.active > 1 || p.flags > 15) return false;
            double q[4], pos[3];
            for (int i = 0; i < 4; i++) {
                q[i] = p.orientation_xyzw[i];
                if (!fin(q[i])) return false;
            }
            for (int i = 0; i < 3; i++) {
                pos[i] = p.position_m[i];
                if (!fin(pos[i]) || std::fabs(pos[i]) > 100) return false;
            }
            // A pose with neither of the two low flag bits set may carry a rotation of any length,
            // as long as its numbers are finite.
            if ((p.flags & 3) && !valid_pose_numbers(q, pos)) return false;
        }
    return true;
}

}  // namespace

extern "C" {

// Switching off answers 1 and switching on answers 0, as there is no runtime to start. Both calls
// clear the layer and its counters, while the refusal is logged once per run.
int psx_openxr_enable(int flag) {
    reset_layer();
    s.stats = OpenXrStats{};
    s.stats.stage = "not_compiled";
    if (flag && !s.told) {
        s.told = true;
        PSX_E(MAIN, "VR refused: this build has no OpenXR runtime\n");
    }
    return flag ? 0 : 1;
}

// Answers the sequence number of the hands reset just made. Apart from enabled, the counters keep
// their values.
uint64_t psx_openxr_shutdown(void) {
    reset_layer();
    s.stats.enabled = 0;
    return s.hands_sequence;
}

// The frame calls that need a headset answer 0 and leave their output arguments untouched.
int psx_openxr_begin(uint32_t, uint32_t, double) { return 0; }
int psx_openxr_view(int, void*) { return 0; }
int psx_openxr_quad(double, double, double) { return 0; }
int psx_openxr_end(int, OpenXrCopyFn) { return 0; }
void psx_openxr_pair_metadata(uint64_t, uint64_t) {}
void psx_openxr_native_metadata(uint64_t) {}

int psx_openxr_session_active(void) {
    const OpenXrStats& t = s.stats;
    return t.compiled || t.enabled || t.initialized || t.running ? 1 : 0;
}

void psx_openxr_stats(OpenXrStats* out) {
    if (out) *out = s.stats;
}

// A refused value leaves the earlier offset in force. An accepted one replaces it and keeps the
// pitch set separately.
int psx_openxr_pose_override(double x, double y, double z) {
    const double v[3] = {x, y, z};
    for (double d : v)
        if (!fin(d) || std::fabs(d) > 10) return 0;
    std::memcpy(s.bob_m, v, sizeof v);
    s.bob_armed = true;
    return 1;
}

// Any accepted angle arms the override, even 0, so only psx_openxr_pose_clear disarms it.
int psx_openxr_pose_pitch_override(double degrees) {
    if (!fin(degrees) || std::fabs(degrees) > 90) return 0;
    s.bob_pitch_deg = degrees;
    s.bob_armed = true;
    return 1;
}

void psx_openxr_pose_clear(void) {
    s.bob_m[0] = s.bob_m[1] = s.bob_m[2] = 0;
    s.bob_pitch_deg = 0;
    s.bob_armed = false;
}

// Changes the caller's poses in place, with the same offset and pitch for both eyes.
void psx_openxr_pose_bob(double q[2][4], double p[2][3]) {
    if (!s.bob_armed || !q || !p) return;
    for (int e = 0; e < 2; e++)
        for (int i = 0; i < 3; i++) p[e][i] += s.bob_m[i];
    if (s.bob_pitch_deg == 0) return;
    // A quaternion holds half the angle: 90 degrees gives pi/4, so sn and c are both about 0.7071.
    const double h = s.bob_pitch_deg * 3.14159265358979323846 / 180.0 * 0.5;
    const double sn = std::sin(h), c = std::cos(h);
    for (int e = 0; e < 2; e++) {
        // Copied first because the lines below overwrite q while still needing the old values.
        // They multiply the x-axis rotation (sn,0,0,c) from the left, so (0,0,0,1) pitched by 90
        // degrees becomes about (0.7071,0,0,0.7071).
        const double x = q[e][0], y = q[e][1], z = q[e][2], w = q[e][3];
        q[e][0] = c * x + sn * w;
        q[e][1] = c * y - sn * z;
        q[e][2] = c * z + sn * y;
        q[e][3] = c * w - sn * x;
    }
}

int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d ? 1 : 0; }

// Null ends the override. A record that fails the check changes nothing, so an earlier override
// stays in force.
int psx_openxr_input_override(const OpenXrInput* in) {
    if (!in) {
        s.input_override = false;
        s.injected = OpenXrInput{};
        return 1;
    }
    if (!input_ok(*in)) return 0;
    s.injected = *in;
    s.input_override = true;
    return 1;
}

// The caller must fill in size beforehand. Each successful call builds a new record with the next
// sequence number, from the injected input if there is one and neutral otherwise.
int psx_openxr_input(OpenXrInput* out) {
    if (!out || out->size != sizeof(OpenXrInput)) return 0;
    const uint64_t n = s.input.sequence;
    s.input = OpenXrInput{};
    s.input.size = sizeof(OpenXrInput);
    s.input.sequence = n + 1;
    if (s.input_override) {
        s.input = s.injected;
        // The copy above brought the injected record's own sequence with it, so the running number
        // is put back.
        s.input.sequence = n + 1;
        s.input.synthetic = 1;
        OpenXrInput& in = s.input;
        // With focus, controls marked inactive read as zero and the rest pass through: buttons 15
        // with active mask 3 come out as 3.
        if (in.focused) {
            for (int i = 0; i < 2; i++) {
                if (!in.active[i]) in.stick[i][0] = in.stick[i][1] = 0;
                if (!in.trigger_active[i]) in.trigger[i] = 0;
                if (!in.squeeze_active[i]) in.squeeze[i] = 0;
                in.buttons[i] &= in.buttons_active[i];
            }
            *out = in;
            return 1;
        }
        // Without focus all control values are zeroed, but the active flags stay as injected.
        for (int i = 0; i < 2; i++) {
            in.stick[i][0] = in.stick[i][1] = 0;
            in.buttons[i] = 0;
            in.trigger[i] = in.squeeze[i] = 0;
        }
    }
    // Reached when there is no focused injected input. Injected hands are stored separately and
    // survive this reset.
    hands_reset();
    *out = s.input;
    return 1;
}

// Reads the last record again without advancing its sequence or resetting the hands.
void psx_openxr_input_snapshot(OpenXrInput* out) {
    if (out) *out = s.input;
}

int psx_openxr_hands_override(const OpenXrHands* in) {
    if (!in) {
        s.hands_override = false;
        hands_reset();
        return 1;
    }
    if (!hands_ok(*in)) return 0;
    OpenXrHands h = *in;
    h.synthetic = 1;
    // The number is given at injection, so repeated reads of the same injected hands show the same
    // sequence.
    h.sequence = ++s.hands_sequence;
    // Without focus and a valid origin all poses are blanked; with both, only the inactive ones
    // are.
    const bool keep_active = h.focused && h.origin_valid;
    for (auto& hand : h.pose)
        for (auto& p : hand)
            if (!keep_active || !p.active) p = OpenXrHandPose{};
    s.injected_hands = h;
    s.hands_override = true;
    return 1;
}

int psx_openxr_hands(OpenXrHands* out) {
    if (!out || out->size != sizeof(OpenXrHands)) return 0;
    if (s.hands_override) {
        *out = s.injected_hands;
    } else {
        *out = s.hands;
        // Size and age are set here too, so the answer holds them even if hands_reset has not run
        // yet.
        out->size = sizeof(OpenXrHands);
        out->age_ms = -1;
    }
    return 1;
}

uint64_t psx_openxr_recenter(void) {
    hands_reset();
    return s.hands.sequence;
}

// Tests the record alone, not whether a frame is open, and reads no pixels.
int psx_openxr_surface_valid(const OpenXrSurface* v) {
    if (!v || v->size != sizeof(OpenXrSurface) || v->index > 1 || v->width < 1 || v->width > 1024 || v->height < 1 ||
        v->height > 1024 || v->flags > 1 || !v->pixels)
        return 0;
    for (float f : v->position)
        if (!fin(f) || std::fabs(f) > 100) return 0;
    double n2 = 0;
    for (float f : v->orientation) {
        if (!fin(f)) return 0;
        n2 += double(f) * f;
    }
    // Stricter than the hand poses: the squared length must be within 0.01 of 1.
    if (std::fabs(n2 - 1) > 0.01) return 0;
    for (float f : {v->width_m, v->height_m})
        if (!fin(f) || f < 0.001f || f > 2.0f) return 0;
    return 1;
}

int psx_openxr_surface(const OpenXrSurface* v) {
    if (!psx_openxr_surface_valid(v) || !s.stats.frame_open || !s.stats.tracking) return 0;
    // Four bytes per pixel; the largest surface, 1024x1024, takes 4194304 bytes.
    const size_t bytes = size_t(v->width) * v->height * 4;
    std::vector<uint8_t>& buf = s.surface_pixels[v->index];
    // The buffer grows but does not shrink here, so a smaller surface reuses the space it has.
    if (buf.size() < bytes) {
        // A failed allocation must not throw through the C interface. As the swap comes after the
        // allocation, the previous surface stays intact.
        try {
            std::vector<uint8_t> grown(bytes);
            buf.swap(grown);
        } catch (...) {
            s.stats.surface_failures++;
            return 0;
        }
    }
    std::memcpy(buf.data(), v->pixels, bytes);
    s.surfaces[v->index] = *v;
    // The stored record points at the layer's copy, so the caller may release its pixels after the
    // call.
    s.surfaces[v->index].pixels = buf.data();
    s.surface_mask |= 1u << v->index;
    s.stats.surface_uploads++;
    return 1;
}

// The pixels handed out belong to the layer: a later upload to the same index overwrites them or
// moves the buffer, and reset_layer frees it.
int psx_openxr_surface_get(uint32_t index, OpenXrSurface* out) {
    if (index >= 2 || !out || !(s.surface_mask & (1u << index)) || !s.stats.frame_open) return 0;
    *out = s.surfaces[index];
    return 1;
}

// The environment is read on the first call and the result kept. An unset, empty or unknown value
// gives 1, and "both" gives 2.
int xr_mirror_mode(void) {
    if (s.mirror == -2) {
        const char* e = psx_env_get("PSX_VR_DESKTOP_MIRROR");
        int m = 1;
        if (e && *e) {
            // Only the first character is tested here, so any value starting with 0 selects mode
            // 0.
            if (e[0] == '0') m = 0;
            else if (!std::strcmp(e, "sbs") || !std::strcmp(e, "both") || !std::strcmp(e, "2")) m = 2;
            else if (!std::strcmp(e, "right") || !std::strcmp(e, "3") || !std::strcmp(e, "r")) m = 3;
        }
        s.mirror = m;
    }
    return s.mirror;
}

int xr_mirror_active(void) { return xr_mirror_mode() != 0 && s.stats.running ? 1 : 0; }

int psx_mod_openxr_enable(int flag) {
    // In each of these mod entry points this call comes first, before pass or frame state is read.
    gr_render_thread_take("openxr_enable");
    if (pass_open() || s.stats.frame_open) return 0;
    return psx_openxr_enable(flag);
}

uint64_t psx_mod_openxr_recenter(void) {
    gr_render_thread_take("openxr_recenter");
    return psx_openxr_recenter();
}

int psx_mod_openxr_quad(double distance, double width, double height) {
    gr_render_thread_take("openxr_quad");
    if (pass_open()) return 0;
    return psx_openxr_quad(distance, width, height);
}

int psx_mod_openxr_surface(const OpenXrSurface* v) {
    gr_render_thread_take("openxr_surface");
    if (pass_open()) return 0;
    return psx_openxr_surface(v);
}

// A distance of 0 switches the native surface off, but width and units must still be finite.
// Otherwise distance lies in 0.25 to 20, width above 0 up to 10, and units in 1 to 65536.
int psx_mod_openxr_native_surface(double distance, double width, double units) {
    gr_render_thread_take("openxr_native_surface");
    if (pass_open() || s.stats.frame_open || !s.stats.compiled) return 0;
    if (!fin(distance) || !fin(width) || !fin(units)) return 0;
    if (distance != 0 && (units < 1 || units > 65536 || !(width > 0) || width > 10 || distance < 0.25 || distance > 20))
        return 0;
    s.native_enabled = distance != 0;
    s.native_pending = false;
    s.native_distance = distance, s.native_width = width, s.native_units = units;
    return 1;
}

int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units) {
    gr_render_thread_take("openxr_begin");
    // A frame driven by the mod and the native surface exclude each other, so begin is refused
    // while the latter is enabled.
    if (s.native_enabled || pass_open() || gl_renderer_stereo_unavailable() || width == 0 || width > 1024 ||
        height == 0 || height > 512)
        return 0;
    // Notes the pair that is already published, so that psx_mod_openxr_end can tell a new one from
    // it.
    s.begin_pair = published_pair(nullptr);
    return psx_openxr_begin(width, height, units);
}

int psx_mod_openxr_view(int eye, void* out) {
    gr_render_thread_take("openxr_view");
    return psx_openxr_view(eye, out);
}

int psx_mod_openxr_input(OpenXrInput* out) {
    gr_render_thread_take("openxr_input");
    if (pass_open()) return 0;
    return psx_openxr_input(out);
}

int psx_mod_openxr_hands(OpenXrHands* out) {
    gr_render_thread_take("openxr_hands");
    return psx_openxr_hands(out);
}

int psx_mod_openxr_end(int submit) {
    gr_render_thread_take("openxr_end");
    // Only a pair made during this VR frame is submitted.
    uint64_t cycle = 0;
    const uint64_t pair = published_pair(&cycle);
    // If begin noted pair 7, a 7 here means that nothing new was drawn and the flag is 0, while 8
    // is submitted. An id of 0 means no pair at all.
    const int flag = submit && pair && !pass_open() && pair != s.begin_pair ? 1 : 0;
    if (flag) psx_openxr_pair_metadata(pair, cycle);
    // Called even when nothing is submitted, with the flag at 0.
    return psx_openxr_end(flag, openxr_copy_eye);
}

// Back to the unread mark, so the next xr_mirror_mode call looks at the environment again.
void xr_mirror_reread_for_test(void) { s.mirror = -2; }

void openxr_set_view_for_test(const float position_m[2][3], const float orientation_xyzw[2][4],
                              const float fov_lrud[2][4], int64_t swapchain_format) {
    for (int e = 0; e < 2; e++) {
        // The copy sizes come from the destination fields, so each source row must be at least
        // that large.
        std::memcpy(s.stats.eye_pose[e].position_m, position_m[e], sizeof s.stats.eye_pose[e].position_m);
        std::memcpy(s.stats.eye_pose[e].orientation_xyzw, orientation_xyzw[e],
                    sizeof s.stats.eye_pose[e].orientation_xyzw);
        std::memcpy(s.stats.fov_lrud[e], fov_lrud[e], sizeof s.stats.fov_lrud[e]);
    }
    s.stats.swapchain_format = swapchain_format;
}

// psx_openxr_surface needs both flags and psx_openxr_surface_get needs an open frame.
// psx_openxr_enable clears them again, whereas psx_openxr_shutdown does not.
void openxr_set_frame_for_test(int frame_open, int tracking) {
    s.stats.frame_open = frame_open ? 1 : 0;
    s.stats.tracking = tracking ? 1 : 0;
}

}  // extern "C"
