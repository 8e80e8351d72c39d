// Filters over a finished 32-bit output frame, in place (bytes 0-2 colour,
// byte 3 carried along): the frame blender averages each frame with the one
// before; the flash guard limits how fast the picture's mean brightness may
// change and spots alternating flashes. Also the retired frame-generation
// entry points, which answer "off".
#pragma once
#include <cstdint>

extern "C" {

struct FrameBlendState;
struct FlashGuardState;

struct FlashGuardStats {
    uint64_t frames, limited, flashes;
    int32_t largest_change;
    int32_t cooldown;
};

FrameBlendState* vantro_frame_blend_create(void);
void vantro_frame_blend_destroy(FrameBlendState* state);
void vantro_frame_blend_reset(FrameBlendState* state);
int32_t vantro_frame_blend_apply(FrameBlendState* state, uint32_t* pixels, int32_t width, int32_t height,
                                 int32_t stride);
int32_t vantro_frame_blend_apply_holding(FrameBlendState* state, uint32_t* pixels, int32_t width, int32_t height,
                                         int32_t stride);

FlashGuardState* vantro_flash_guard_create(void);
void vantro_flash_guard_destroy(FlashGuardState* guard);
void vantro_flash_guard_set_limit(FlashGuardState* guard, int32_t limit);
int32_t vantro_flash_guard_get_limit(const FlashGuardState* guard);
void vantro_flash_guard_reset(FlashGuardState* guard);
int32_t vantro_flash_guard_apply(FlashGuardState* guard, uint32_t* pixels, int32_t width, int32_t height,
                                 int32_t stride);
void vantro_flash_guard_get_stats(const FlashGuardState* guard, FlashGuardStats* out);

void gl_renderer_set_frame_generation(int mode);
int gl_renderer_frame_generation(void);
void gl_renderer_set_frame_generation_method(int method);
int gl_renderer_frame_generation_method(void);
void gl_renderer_frame_gen_configure(int value);
double gl_renderer_frame_gen_real_share(void);
void gl_renderer_frame_gen_hold(void);
void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real);
void gl_renderer_frame_gen_costs(double* cost_s, uint64_t* a, uint64_t* b);
}

class JsonWriter;
// Frame generation's members (retired: always off) in w's open object.
void gl_renderer_frame_gen_json(JsonWriter& w);
