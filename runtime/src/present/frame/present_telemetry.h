// Present telemetry: what the window last showed (the composition) and how
// regularly frames reached it (a ring of 4096 intervals between successful
// presents). Lock-free: presenters on any one thread write, readers on any
// thread read through sequence counters and retry or give up, never block.
#pragma once
#include <cstdint>

extern "C" {

struct PsxVideoCadence {
    int32_t valid;
    uint32_t swaps, mean_us, p50_us, p95_us, p99_us, max_us, hitches;
    double span_ms, fps;
};

struct PsxVideoTelemetry {
    uint64_t presents, errors;
    int32_t composition_valid, path, scale, status_available, source_w, source_h, output_w, output_h, view_w, view_h;
};

// path 1 software presenter, 2 OpenGL presenter.
void psx_video_telemetry_compose(int32_t path, int32_t scale, int32_t source_w, int32_t source_h, int32_t output_w,
                                 int32_t output_h, int32_t view_w, int32_t view_h);
void psx_video_telemetry_present(int32_t ok);
void psx_video_telemetry_present_at(int32_t ok, uint64_t now_us);
// Statistics over the newest intervals adding up to window_ms (all below 1 ms).
void psx_video_telemetry_cadence(int32_t window_ms, int32_t reset, PsxVideoCadence* out);
void psx_video_telemetry_snapshot(PsxVideoTelemetry* out);
}

class JsonWriter;
// The cadence statistics as members of w's open object.
void psx_video_telemetry_cadence_json(int32_t window_ms, int32_t reset, JsonWriter& w);
