// The HD texture session's face: configuration by the mod runtime and the
// debug server, VRAM hooks for the GPU's forwarders, draw acquisition for the
// OpenGL renderer, residency beside machine states.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// One textured draw as the packs see it.
struct HdTextureDrawQuery {
    uint16_t page_x;
    uint16_t page_y;
    uint8_t mode;  // 0 4-bit, 1 8-bit, 2 15-bit
    uint8_t u_min, u_max, v_min, v_max;
    uint16_t clut_x;
    uint16_t clut_y;
    const uint16_t* vram;
    uint64_t vram_words;
};

// The replacement image for one draw; kind picks the alpha rule (1 Hashes.ini,
// 2 replacements, 3 replacements drawn semi-transparent, 4 composed, 5 indexed).
struct GpuHdTextureImage {
    const uint8_t* pixels;  // null when the renderer's cache already holds key and generation
    int32_t width, height, stride;
    uint64_t key;
    uint64_t generation;
    int32_t u_origin, v_origin;
    int32_t span_u, span_v;
    uint32_t kind;
    void* lease;
};

struct TexturePreloadStats {
    int32_t images;
    int32_t preloaded;
    int32_t over_cap;
    int32_t failed;
    int32_t worker_errors;
    uint64_t bytes;
};

struct HdTextureDiag {
    const char* root;
    int32_t active;
    int32_t replacements;
    int32_t dump;
    int32_t format;
    uint64_t draw_queries, matched_draws, ready_draws, applied_draws;
    uint64_t dumped_textures;
    uint64_t replacement_count;
    const char* diagnostic;
    uint64_t pending_dump_sources;
    uint64_t composition_hits, composition_builds, composition_pixels, gl_uploads, gl_evictions;
    uint64_t decoded_images, decode_evictions, decoded_bytes;
};

int gpu_hd_textures_configure(const char* root, int replacements, int dump, char* err, size_t err_size);
int gpu_hd_textures_reload(char* err, size_t err_size);
void gpu_hd_textures_shutdown(void);
void gpu_hd_textures_set_dump_enabled(int enable);
int gpu_hd_textures_replacements_enabled(void);
int gpu_hd_textures_dump_enabled(void);
int gpu_hd_textures_active(void);
void gpu_hd_textures_reset_tracking(void);
void gpu_hd_textures_get_diag(HdTextureDiag* out);
// The Hashes.ini uploads at a VRAM point as JSON objects; how many were written.
int gpu_hd_textures_debug_uploads_at(int x, int y, char* out, size_t out_size);
void gpu_hd_textures_suppress_dumps(int flag);
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int evicted);

void gpu_hd_textures_set_vram(uint16_t* vram);
void gpu_hd_textures_bind_vram(uint16_t* vram);
void gpu_hd_textures_begin_upload(int x, int y, int width, int height);
void gpu_hd_textures_invalidate(int x, int y, int width, int height);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int width, int height);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_track_upload(int x, int y, int width, int height);
void gpu_hd_textures_restage(void);
int gpu_hd_textures_residency_save(uint8_t** out, size_t* out_size);
int gpu_hd_textures_residency_load(const uint8_t* image, uint64_t size);
void gpu_hd_textures_residency_free(uint8_t* image);

int gpu_hd_textures_acquire_gl_draw(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int32_t* bounds,
                                    uint32_t texture_window, int semi_transparent, GpuHdTextureImage* out);
int gpu_hd_textures_acquire_draw(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int32_t* bounds,
                                 uint32_t texture_window, int semi_transparent, GpuHdTextureImage* out);
void gpu_hd_textures_release_image(GpuHdTextureImage* image);
void gpu_hd_textures_observe_draw(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int32_t* bounds,
                                  uint32_t texture_window, int semi_transparent);

}  // extern "C"
