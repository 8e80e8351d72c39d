// The GPU's precision switches (projective passes, native-wide correction,
// near clipping, texture perspective correction, precise expansion,
// selective depth, vertex welding), their counters, the widescreen census
// dump and the backend-call recorder. Built in runtime/src/gpu. Emulation
// thread only.
#pragma once
#include <cstdint>

extern "C" {

// One prepared triangle as the PGXP triangle ring keeps it (80 bytes).
#pragma pack(push, 1)
struct GpuTriangleDetail {
    uint64_t seq;            // filled by the ring
    uint32_t frame, source;  // frame number, guest address of the command word
    uint8_t opcode, ring_flag;
    uint8_t answer[3];      // pgxp_get_precise_vertex per vertex
    uint8_t word_index[3];  // vertex words in the command
    int16_t dx[3], dy[3];   // decoded coordinates
    uint32_t words[3];
    int32_t fx[3], fy[3];  // final 16.16 positions, after welding
    uint16_t depth[3];
    uint8_t pad[2];
};
#pragma pack(pop)
static_assert(sizeof(GpuTriangleDetail) == 80);

void psx_mod_set_render_projective(int on);
void psx_mod_set_native_wide_projection_correction(int on);
void psx_mod_set_near_clip(int on);
void gpu_texture_correction_set(int on);
int psx_mod_near_clip_enabled(void);
int gpu_texture_correction_enabled(void);
uint64_t gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t* calls, uint64_t* weighted, uint64_t* off, uint64_t* no_address,
                                  uint64_t* no_depth);
int gpu_ws_native_wide_projection_correction(uint64_t* vertices);
void psx_mod_set_native_wide_near_clip(void);
int psx_mod_pgxp_wide_projection_marked(uint32_t a, uint32_t b);
void psx_mod_set_precise_expand(float f);
float psx_mod_precise_expand(void);
void psx_mod_set_selective_depth(int on);
int psx_mod_selective_depth_enabled(void);
int gpu_pgxp_weld_set(int on);
int gpu_pgxp_weld_enabled(uint64_t* hits);
int psx_mod_texture_banks_supported(void);
int gpu_render_projective_enabled(void);
int gpu_render_projective_begin(void);
void gpu_render_projective_end(void);
// The PGXP enable rule: tracking runs while any GPU precision consumer needs it.
void gpu_pgxp_rederive_enable(void);

// Debug views: GP0 counts, the drawing area and environment (the six area
// words, then the draw-mode word and the texture window), one VRAM pixel.
uint32_t gpu_get_opcode_count(uint32_t op);
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);
void gpu_get_draw_area(uint32_t out[6]);
void gpu_get_drawing_environment(uint32_t out[8]);
uint32_t gpu_vram_peek(uint32_t x, uint32_t y);
// Shaded-quad capture: while armed, every Gouraud-shaded quad drawn inside
// the drawing area is kept (at most 32: corners after the drawing offset,
// 24-bit colours). Arming empties it; taking it disarms and returns the count.
struct GpuShadedQuad {
    int32_t x[4], y[4];
    uint32_t c[4];
};
enum { GPU_SHADED_QUAD_MAX = 32 };
extern int g_gpu_shaded_quad_armed;
void gpu_arm_shaded_quad_capture(void);
void gpu_shaded_quad_note(const int* xs, const int* ys, const uint32_t* colours);
int gpu_get_shaded_quad_capture(GpuShadedQuad* out, int max);
// No raw GP0 word ring is kept: these answer empty (largest command 12 words).
void gpu_gp0_ring_set_frozen(int frozen);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
int gpu_gp0_ring_dump_frame(uint32_t frame, void* out);
void gpu_gp0_ring_frame_span(int* first, int* last);
int gpu_gp0_ring_max_words(void);

// Widescreen census: a ring the GP0 front end fills while it is on.
struct GpuWsCensusRecord {
    uint32_t frame, src_addr;
    int16_t cam_x, cam_y, x, y, xmin, xmax, base_x;
    uint8_t opcode, tagged;
};
static_assert(sizeof(GpuWsCensusRecord) == 24);
void gpu_ws_census_set(int on);
uint64_t gpu_ws_census_seq(void);
void gpu_ws_census_note(const GpuWsCensusRecord* r);
// CSV of the census records of frames first..last into the diagnostics
// folder: lines written, 0 without a census, -1 when the name is refused or
// the file cannot be created.
int64_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* name);

// Backend-call recorder: every call that reaches the software renderer, with
// the rasteriser's state at the start and at the end. The file is created new
// inside the diagnostics folder; name is relative to it.
int gr_record_start(const char* name);
int gr_record_stop(void);
int gr_record_active(void);
uint64_t gr_record_count(uint32_t opcode);

}  // extern "C"
