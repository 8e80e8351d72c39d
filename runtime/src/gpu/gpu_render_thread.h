// What the render thread's recording table and its replay share: the
// operation numbers of the ring's records, the thread's state and the
// mirrors the emulation thread answers from while it records.
#pragma once
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_backend_ops.h"

namespace rth {

// The ring record numbers of the table's slots (0: the slot is not
// recorded), from the ring column of GR_BACKEND_OPS.
struct Rec {
#define RTH_REC(name, R, need, gr, rt, ring, ...) static constexpr uint16_t name = ring;
    GR_BACKEND_OPS(RTH_REC)
#undef RTH_REC
};

// Records that are not table slots. 29 (a native-wide triangle recovery),
// 31 and 32 (presents), 34 (deferred peek), 36 (scale step) and 43
// (presentation capture) are the renderer's own and replay through its hook.
enum Op : uint16_t {
    kProjectedTri = 28,
    kWideRecovery = 29,
    kWideContext = 33,
    // The frame boundary as the frame-cost measurement sees it.
    kFrameCost = 61,
};

// Every number is one record's only.
constexpr bool record_numbers_unique() {
    const uint16_t n[] = {
#define RTH_NUMBER(name, ...) Rec::name,
        GR_BACKEND_OPS(RTH_NUMBER)
#undef RTH_NUMBER
            kProjectedTri,
        kWideRecovery,
        31,
        32,
        kWideContext,
        34,
        36,
        43,
        kFrameCost};
    for (size_t i = 0; i < std::size(n); i++)
        for (size_t j = i + 1; j < std::size(n); j++)
            if (n[i] != 0 && n[i] == n[j]) return false;
    return true;
}
static_assert(record_numbers_unique(), "two records share an operation number");

// A triangle in homogeneous form with its arguments.
struct ProjectedRecord {
    double v[24];
    uint32_t page, clut_x, clut_y;
    int32_t raw, semi, perspective;
};
static_assert(sizeof(ProjectedRecord) == 216);

// The renderer's state as the render thread will have it once it reaches
// what is recorded now: set from the renderer at every start and resume,
// then kept by the recording table.
struct Mirror {
    int scale = 1;
    int area[4] = {0, 0, 1023, 511};
    GrWideState wide{};
};

struct Hold {
    const char* label;
    uint64_t count;
};

struct RenderThread {
    GrGlHooks hooks{};
    // The software rasteriser runs on the thread: its private copy is the
    // only one drawn into, so a hold copies it back to the public buffer.
    bool sw = false;
    GrGlHooks gl_hooks{};  // the OpenGL renderer's, put back when the software thread stops
    // The arguments last recorded for a state setter a repeat may skip.
    struct LastState {
        bool valid;
        int v[4];
    };
    LastState last[2] = {};
    bool requested = false, tried = false;
    int frames_ahead = 2;
    std::vector<uint16_t> priv;
    uint16_t* pub = nullptr;
    // Blocks (16x16) the render thread may have drawn since the CPU copy last
    // caught up; a transfer opening over a clean area needs no hold.
    uint64_t maybe_drawn[32] = {};
    // A 24-bit display was met since the renderer's 24-bit mode was last
    // updated: leaving that mode needs the thread too.
    bool d24_seen = false;
    Mirror m;
    // The widescreen context last recorded (flat backdrop, full composite);
    // -1 before the first record of a start.
    int ws_sent[2] = {-1, -1};
    Hold holds[24] = {};
    FILE* hash_log = nullptr;
    int hash_log_read = 0;
    uint64_t frame = 0;
};
extern RenderThread s_rt;

const GpuRendererBackend* T();
// Takes the render thread: the renderer runs on this thread, on the public
// buffer, until the next frame boundary.
void take(const char* label);
// Software: the emulation thread reads or writes the public buffer itself.
void take_for_vram(const char* label);
// The render thread runs and this thread records (it neither is it nor
// holds it).
bool threaded();
// Whether this call is recorded (else it runs here).
bool recording();
void mark(int x0, int y0, int x1, int y1);
void caught_up(int x, int y, int w, int h);
// The mirrors from the renderer (the render thread is parked or not running).
void mirror_from_renderer();
// The widescreen verdicts a drawing record carries in its flags.
uint16_t prim_tags(bool textured);

}  // namespace rth
