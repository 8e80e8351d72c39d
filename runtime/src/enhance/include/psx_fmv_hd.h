// HD movie frames: the presentation hands each displayed picture and its
// movie timeline to the lookup, which recognises the movie frame on screen by
// its fingerprint and returns the high-resolution frame once a worker decoded it.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct GpuFmvHdTimeline {
    uint64_t guest_cycle;
    uint64_t frame_count;
    uint64_t epoch;
    uint64_t stream_generation;
    int32_t stream_lba;
    int32_t delivered_lba;
    uint32_t decode_serial;
    uint32_t reserved;
};

struct GpuFmvHdFrame {
    const uint8_t* pixels;  // RGBA8 rows, top first; valid until the next lookup or shutdown
    int32_t width;
    int32_t height;
    uint64_t serial;  // equal serials, equal pixels
};

// picture: 4 bytes a pixel (blue, green, red, unused); column_limit 0 means the whole width.
int gpu_fmv_hd_lookup(const uint8_t* picture, int width, int height, int column_limit, const GpuFmvHdTimeline* timeline,
                      GpuFmvHdFrame* out);
void gpu_fmv_hd_reset_tracking(void);
void gpu_fmv_hd_shutdown(void);
void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses);
// The diagnostic JSON members (no braces), cut to the buffer; the full text's length.
size_t gpu_fmv_hd_debug_json(char* text, size_t size);

}  // extern "C"
