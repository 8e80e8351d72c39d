// Private state of the OpenGL renderer, shared by the files of runtime/src/gl.
// The renderer is one flat module over this record; whichever thread holds the
// GL context owns it.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "gl/gl_api.h"

struct SDL_Window;

namespace gl {

// One vertex of the primitive batch: position in native VRAM pixels, texel
// coordinates, 5-bit colour channels, and four packed integers as floats
// (flags, texture page word, CLUT y*1024+x, texture window word).
struct PrimVertex {
    float x, y, u, v, r, g, b;
    float flags, page, clut, twin;
};

enum PrimFlag : int {
    kFlagTextured = 1,
    kFlagSemi = 2,      // semi-transparent primitive (per texel STP when textured)
    kFlagModeShift = 2, // bits 2-3: blend mode
    kFlagMaskSet = 16,
    kFlagRaw = 32,
};

// What must be equal for two primitives to share one draw.
struct BatchKey {
    int clip[4] = {0, 0, -1, -1};
    int kind = 0;  // 0 one pass adding, 1 one pass subtracting, 2/3 per-texel passes adding/subtracting
    int check = 0, mask_set = 0;
    GLuint texels = 0, palette = 0;  // texture bank and palette source; 0: the raw VRAM texture
    bool operator==(const BatchKey& o) const {
        return clip[0] == o.clip[0] && clip[1] == o.clip[1] && clip[2] == o.clip[2] && clip[3] == o.clip[3] &&
               kind == o.kind && check == o.check && mask_set == o.mask_set && texels == o.texels &&
               palette == o.palette;
    }
};

// 16x16-pixel blocks of VRAM: one 64-bit word per 16-row band.
struct BlockGrid {
    uint64_t band[32] = {};
    void clear() { for (auto& b : band) b = 0; }
    bool any() const { for (auto b : band) if (b) return true; return false; }
    // Marks the blocks of an inclusive native rectangle already inside VRAM.
    void mark(int x0, int y0, int x1, int y1);
    bool hits(int x0, int y0, int x1, int y1) const;
};

struct Counters {
    std::atomic<uint64_t> draws{0}, prims{0}, flushes{0}, packs{0}, readbacks{0}, uploads{0}, fills{0},
        copies{0}, stencil_rebuilds{0};
};

struct State {
    SDL_Window* win = nullptr;
    void* ctx = nullptr;
    bool own_window = false;
    bool raster_ok = false;
    int req_scale = 1, scale = 1, max_dim = 0, clamp_reason = 0, alloc_retries = 0;
    uint64_t budget = 0;

    GLuint raw_tex = 0, raw_fbo = 0, hr_tex = 0, hr_rb = 0, hr_fbo = 0, scratch_tex = 0, scratch_fbo = 0;
    GLuint prim_prog = 0, upload_prog = 0, pack_prog = 0, copy_prog = 0, stencil_prog = 0;
    GLint prim_uShift = -1, prim_uStpPass = -1, prim_uVram = -1, prim_uPalette = -1;
    GLint upload_uScale = -1, upload_uRaw = -1;
    GLint pack_uScale = -1, pack_uHr = -1;
    GLint copy_uOff = -1, copy_uMaskset = -1, copy_uSrc = -1;
    GLint stencil_uSrc = -1;
    GLuint prim_vao = 0, prim_vbo = 0, empty_vao = 0;

    uint16_t* vram = nullptr;

    // Drawing state as the GPU last set it.
    int clip_x1 = 0, clip_y1 = 0, clip_x2 = 1023, clip_y2 = 511;
    int semi_on = 0, semi_mode = 0, mask_set = 0, mask_check = 0;
    uint32_t twin = 0;
    int mod_r = 16, mod_g = 16, mod_b = 16, raw = 0;
    int filter = 0;
    GLuint sel_bank_tex = 0;  // selected texture bank
    bool sel_live_clut = false;

    BlockGrid pack_dirty;  // drawn in the scaled surface, not yet packed into the raw texture
    BlockGrid cpu_dirty;   // drawn on the GPU, not yet read back into the CPU copy
    BlockGrid present_dirty;  // changed since it was last presented (the present's skip rule)
    bool stencil_valid = true;

    std::vector<PrimVertex> verts;
    BatchKey key;

    std::vector<uint16_t> readback;  // staging for read-back rectangles
    Counters stats;
};

extern State g;

// The present's replay of its recorded operations (set by the present code).
extern void (*present_replay)(uint16_t op, const void* payload);
// Ends what the present code runs on the context (its thread) before it goes.
extern void (*present_shutdown)(void);

// gl_shaders.cpp
GLuint build_program_ex(const char* vs, const char* fs, int dual_source);
bool build_programs(void);

// gl_coherence.cpp
void coh_reset(void);
void pack_dirty_now(void);
void ensure_cpu(int x0, int y0, int x1, int y1);  // inclusive, inside VRAM
void ensure_cpu_all(void);
void upload_rect(int x, int y, int w, int h);     // CPU copy -> raw texture and scaled surface, wraps
void stencil_rebuild(void);
void bind_target(void);

// gl_report.cpp: a triangle draw checked by the sampler audit when it is armed;
// units is a bit set of the texture units the program samples.
void audited_draw(const char* site, GLuint program, int units, GLsizei count);

// gl_banks.cpp
void banks_reset(void);

// gl_peek.cpp: a recorded peek, run on the render thread.
void peek_exec(const void* payload);
void audit_note_for_test(const char* site, int unit, const char* reason);

// gl_batch.cpp
void batch_flush(void);
void batch_prepare(const BatchKey& key, bool textured, const int* tex_area);
void batch_push(const PrimVertex* v, int n, int bx0, int by0, int bx1, int by1);
bool batch_key_for(bool textured, bool semi, BatchKey* key);

}  // namespace gl
