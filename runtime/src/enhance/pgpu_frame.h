// The frame the presentation GPU draws: triangles over a table of render
// states, and the calls that hand it a picture or a snapshot. The
// smooth-motion module builds these frames and the presentation above it
// draws them, so the records sit below both.
#pragma once
#include <cstdint>

extern "C" {

struct PgpuVertex {
    double x, y;    // native VRAM pixels
    double q;       // perspective weight, 0 affine
    float u, v;     // texels within the texture page
    float r, g, b;  // 1.0 full, 128/255 the unmodulated texture
    float unused;
    float z;  // precision screen depth, read with flag 0x08 or 0x20
};

enum : uint32_t {
    kPgpuAffine = 0x04,
    kPgpuDepthReset = 0x08,
    kPgpuDepthBreak = 0x10,
    kPgpuDepth = 0x20,
    kPgpu3d = 0x40,
    kPgpuUnmarked = 0x80,
};

struct PgpuTriangle {
    uint64_t reserved;
    uint32_t state;
    uint32_t flags;
    PgpuVertex v[3];
};

// kPgpuDither marks what the draw mode dithers: shaded or modulated textured
// polygons while its dither bit is set (never flat ones nor sprites).
enum : uint32_t {
    kPgpuTextured = 0x01,
    kPgpuRaw = 0x02,
    kPgpuSetMask = 0x04,
    kPgpuCheckMask = 0x08,
    kPgpuDither = 0x10,
};

struct PgpuState {
    uint64_t snapshot;
    uint32_t mode;
    uint32_t texture_window;  // the E2h word, bits 0-19
    uint16_t texture_page;    // x in 64s (0-3), y in 256s (4), depth (7-8)
    uint16_t palette_x, palette_y;
    int16_t semi;                                // -1 opaque, 0-3 the blend modes
    int16_t area_x0, area_y0, area_x1, area_y1;  // inclusive
    uint16_t u_min, v_min, u_max, v_max;
    uint8_t filter;
};

typedef int (*PgpuProvider)(void* user, int display_x, int display_y, int display_w, int display_h, int late,
                            int32_t* rect);
typedef void (*PgpuSnapshotFn)(void* user, uint64_t id);
}
