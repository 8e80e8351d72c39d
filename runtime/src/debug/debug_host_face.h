// What the diagnostics ask of the host: the run report's frame rate and
// stack profile, and whether a module supplies port 1 (the headset input's
// reply). The host fills the slots before main; empty, the rate is zero, the
// profile an empty object and no module supplies the port.
#pragma once
#include <cstdint>
#include <string>

extern "C" {

// Frames and wall time since the first host frame, and the frames counted in
// the last ten whole seconds of wall time (0 until ten seconds have passed);
// the frames run with a load accelerated, and the pacer's target on the last
// accelerated and the last plain frame it paced (ms, 0 none).
struct PsxHostFrameRate {
    uint64_t frames;
    double wall_seconds;
    double fps_last_10s;
    double fps_overall;
    uint64_t load_frames;
    double load_target_ms;
    double plain_target_ms;
};

}  // extern "C"

struct DebugHostFace {
    void (*frame_rate)(PsxHostFrameRate* out);
    std::string (*stack_profile_json)();
    bool (*controller_source_present)(int player);
};
extern DebugHostFace g_debug_host_face;
