// The records the renderer's files pass each other: batch vertices and keys,
// the VRAM block grids, the upload queue.
#pragma once
#include <algorithm>
#include <cstdint>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "gl/gl_api.h"

namespace gl {

#if defined(__cpp_lib_source_location)
using SourceSite = std::source_location;
#else
// A compiler whose standard library has no source_location: its builtins
// give the two facts the flush statistics use.
struct SourceSite {
    const char* file = "";
    unsigned ln = 0;
    static constexpr SourceSite current(const char* f = __builtin_FILE(), unsigned l = __builtin_LINE()) {
        return {f, l};
    }
    constexpr const char* file_name() const { return file; }
    constexpr unsigned line() const { return ln; }
};
#endif

// One vertex of the primitive batch: position in native VRAM pixels, texel
// coordinates, 5-bit colour channels, and four packed integers as floats
// (flags, texture page word, CLUT y*1024+x, texture window word).
// q is the perspective weight of the texel coordinates (1: affine) and z the
// depth in GTE SZ units (0: none). lim: the texel limits sampled without a
// texture window, bytes lowest u, lowest v, highest u, highest v; an axis
// whose lowest lies above its highest has none.
// With kFlagPlanes, org and plane hold the triangle's colour and texel
// coordinate planes as the console steps them (sw_attr_plane, native
// vertex 0 at org; r, g, b in 8 bits, u, v): base, dx and dy each, the
// gradients modulo 2^32. The program evaluates them exactly per pixel.
constexpr uint32_t kNoTexelLimits = 0x0101;
enum PlaneSlot { kPlaneU, kPlaneV, kPlaneR, kPlaneG, kPlaneB, kPlaneSlots };
struct PrimVertex {
    float x, y, u, v, r, g, b;
    float flags, page, clut, twin;
    float q = 1.0f, z = 0.0f;
    uint32_t lim = kNoTexelLimits;
    int32_t org[2] = {0, 0};
    int32_t plane[kPlaneSlots][3] = {};
};

enum PrimFlag : int {
    kFlagTextured = 1,
    kFlagSemi = 2,       // semi-transparent primitive (per texel STP when textured)
    kFlagModeShift = 2,  // bits 2-3: blend mode
    kFlagMaskSet = 16,
    kFlagRaw = 32,
    kFlagDither = 64,   // dithered while the dithering setting is on
    kFlagLod = 128,     // a minified texture averages the texels under the pixel
    kFlagPlanes = 256,  // colours and texel coordinates from the vertex planes
    kFlag3d = 512,      // a triangle with precise positions and depth: glows, and is 3D to post-processing
};

// What must be equal for two primitives to share one draw.
struct BatchKey {
    int clip[4] = {0, 0, -1, -1};
    int kind = 0;  // 0 one pass adding, 1 one pass subtracting, 2/3 per-texel passes adding/subtracting
    int check = 0, mask_set = 0;
    GLuint texels = 0, palette = 0;  // texture bank and palette source; 0: the raw VRAM texture
    int depth = 0;  // 0 none, 1 depth written after the tested colour pass, 3 depth pre-pass (selected)
    int gate = 0;   // backdrop: 0 no, 1 stretched across a native-wide target, 2 edges stretched
    // The batching policy's blend class and draw-alone flag (reported, not compared).
    int cls = 0, alone = 0;
    bool operator==(const BatchKey& o) const {
        return clip[0] == o.clip[0] && clip[1] == o.clip[1] && clip[2] == o.clip[2] && clip[3] == o.clip[3] &&
            kind == o.kind && check == o.check && mask_set == o.mask_set && texels == o.texels &&
            palette == o.palette && depth == o.depth && gate == o.gate;
    }
};

// 16x16-pixel blocks of VRAM: one 64-bit word per 16-row band.
struct BlockGrid {
    uint64_t band[32] = {};
    void clear() {
        for (auto& b : band) b = 0;
    }
    bool any() const {
        for (auto b : band)
            if (b) return true;
        return false;
    }
    // Marks the blocks of an inclusive native rectangle already inside VRAM.
    void mark(int x0, int y0, int x1, int y1);
    bool hits(int x0, int y0, int x1, int y1) const;
    // Clears the blocks lying wholly inside an inclusive native rectangle.
    void clear_inside(int x0, int y0, int x1, int y1);
};

// The up to four pieces inside VRAM of a rectangle that wraps at column
// 1023 and row 511 (x, y inside VRAM, w and h at most its size).
template <typename F>
void for_wrapped_pieces(int x, int y, int w, int h, F&& f) {
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    f(x, y, w0, h0);
    if (w0 < w) f(0, y, w - w0, h0);
    if (h0 < h) f(x, 0, w0, h - h0);
    if (w0 < w && h0 < h) f(0, 0, w - w0, h - h0);
}

// The CPU-side writes waiting for the GPU surfaces: inclusive rectangles
// inside VRAM.
struct UpRect {
    int x0, y0, x1, y1;
};
constexpr int kUploadQueueMax = 16;
constexpr int kUploadUnit = 3;  // the staged colours, bound while they are blitted
struct UploadQueue {
    UpRect r[kUploadQueueMax];
    int n = 0;
};

}  // namespace gl
