// What the built-in modules ask of the session above them: the displayed
// aspect (set fixed or adaptive, and read back), the side fill, a pause, the
// local mouse and a place in the machine state. The presentation, the host
// and the states fill their own slots before main; an empty slot refuses (0)
// and the aspect reads as the console's 4:3.
#pragma once
#include <cstdint>

struct DEREviSnapshotProvider;

// The local mouse a module plays with: its events, its stick sample and the
// policy it installs.
extern "C" {
typedef struct DEREviMouseEvent {
    uint32_t struct_size;  // 32
    uint32_t kind;         // 0 reset, 1 capture started, 2 motion, 3 hold pressed, 4 hold released, 5 wheel
    uint64_t time_ns;
    double x, y;
} DEREviMouseEvent;

typedef struct DEREviMouseSample {
    uint32_t struct_size;  // 16
    uint32_t active;
    uint32_t x, y;
} DEREviMouseSample;

typedef struct DEREviMousePolicy {
    uint32_t struct_size;  // 32
    uint32_t hold_mode;    // 0 none, 1 right button, 2 left Alt
    int (*allowed)(uint32_t pad_buttons);
    void (*on_event)(const DEREviMouseEvent* event);
    void (*sample)(uint64_t now_ns, DEREviMouseSample* io);
} DEREviMousePolicy;

typedef void (*DEREviRelativeReceiver)(int dx, int dy, uint16_t buttons);
}

struct EnhanceSessionFace {
    // The presentation's.
    int (*set_fixed_display_aspect)(uint32_t num, uint32_t den);
    int (*set_adaptive_display_aspect)(uint32_t max_num, uint32_t max_den);
    void (*display_aspect)(uint32_t* num, uint32_t* den);
    // The host's.
    int (*set_side_fill)(uint32_t mode);
    int (*pause_push)(const char* reason);
    int (*set_local_mouse_policy)(const DEREviMousePolicy* policy);
    int (*set_local_mouse_persistent_capture)(uint32_t on);
    int (*set_local_mouse_capture_across_transitions)(uint32_t on);
    int (*set_local_mouse_relative_input)(void (*receiver)(int dx, int dy, uint16_t buttons));
    // The states': a section of the module's own, and whether it is already there.
    int (*register_optional_snapshot_provider)(const char* id, const DEREviSnapshotProvider* provider);
    int (*snapshot_provider_registered)(const char* id, const DEREviSnapshotProvider* provider);
};

// Each filler sets its own slots in place.
extern EnhanceSessionFace g_enhance_session_face;

namespace enhance_session {

inline int set_fixed_display_aspect(uint32_t num, uint32_t den) {
    const auto f = g_enhance_session_face.set_fixed_display_aspect;
    return f ? f(num, den) : 0;
}
inline int set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den) {
    const auto f = g_enhance_session_face.set_adaptive_display_aspect;
    return f ? f(max_num, max_den) : 0;
}
inline void display_aspect(uint32_t* num, uint32_t* den) {
    if (g_enhance_session_face.display_aspect) return g_enhance_session_face.display_aspect(num, den);
    *num = 4, *den = 3;
}
inline int set_side_fill(uint32_t mode) {
    return g_enhance_session_face.set_side_fill ? g_enhance_session_face.set_side_fill(mode) : 0;
}
inline int pause_push(const char* reason) {
    return g_enhance_session_face.pause_push ? g_enhance_session_face.pause_push(reason) : 0;
}
inline int set_local_mouse_policy(const DEREviMousePolicy* policy) {
    const auto f = g_enhance_session_face.set_local_mouse_policy;
    return f ? f(policy) : 0;
}
inline int set_local_mouse_persistent_capture(uint32_t on) {
    const auto f = g_enhance_session_face.set_local_mouse_persistent_capture;
    return f ? f(on) : 0;
}
inline int set_local_mouse_capture_across_transitions(uint32_t on) {
    const auto f = g_enhance_session_face.set_local_mouse_capture_across_transitions;
    return f ? f(on) : 0;
}
inline int set_local_mouse_relative_input(void (*receiver)(int dx, int dy, uint16_t buttons)) {
    const auto f = g_enhance_session_face.set_local_mouse_relative_input;
    return f ? f(receiver) : 0;
}

inline int register_optional_snapshot_provider(const char* id, const DEREviSnapshotProvider* provider) {
    const auto f = g_enhance_session_face.register_optional_snapshot_provider;
    return f ? f(id, provider) : 0;
}
inline int snapshot_provider_registered(const char* id, const DEREviSnapshotProvider* provider) {
    const auto f = g_enhance_session_face.snapshot_provider_registered;
    return f ? f(id, provider) : 0;
}

}  // namespace enhance_session
