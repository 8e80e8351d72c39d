// What the enhancements ask of the OpenGL renderer above them, through slots
// it fills in before main: its HD texture cache and mode, the hand-back of
// the render thread, and two of its settings. An empty slot answers as a
// build without that renderer (no cache, depth off, nothing set), so the
// layer links and is tested without it.
#pragma once
#include <cstdint>

struct GpuHdTextureImage;

// The HD texture session as the renderer sees it: it asks for a replacement
// image on every textured draw while the HD mode is on. The session registers
// itself, so the renderer needs nothing of it at link time.
struct GlHdTextureHooks {
    int (*acquire)(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int32_t* bounds, uint32_t window, int semi,
                   GpuHdTextureImage* out);
    void (*release)(GpuHdTextureImage* image);
    void (*note_applied)(void);
    void (*note_gl_cache)(int evicted);
    void (*bind_vram)(uint16_t* vram);
    // The loaded VRAM makes the session's upload tracking stale.
    void (*restage)(void);
};

struct EnhanceGlFace {
    void (*register_hd_texture_hooks)(const GlHdTextureHooks* hooks);
    // Deletes every GL texture of the HD texture cache.
    void (*clear_hd_texture_cache)(void);
    // 1 with the size when the HD cache holds exactly this key and generation.
    int (*hd_texture_cached)(uint64_t key, uint64_t generation, int32_t* width, int32_t* height);
    // HD native authority on (1) or off (0).
    void (*set_hd_texture_mode)(int mode);
    // Takes the render thread out of play for the caller (tag: why) and points
    // the HD session at the VRAM copy that is now in use.
    void (*render_thread_sync)(const char* tag);
    // Whether the renderer's PGXP depth buffer is on.
    int (*pgxp_depth)(void);
    // The native-wide fast path on or off; answers the value kept.
    int (*set_wide_fast)(int on);
};

extern EnhanceGlFace g_enhance_gl_face;
// Takes the filler's slots in place of the ones before (null: none).
void enhance_gl_face_set(const EnhanceGlFace* face);

// The enhancements' side: each answers as the filled slot, or as no renderer.
namespace enhance_gl {

inline void register_hd_texture_hooks(const GlHdTextureHooks* hooks) {
    if (g_enhance_gl_face.register_hd_texture_hooks) g_enhance_gl_face.register_hd_texture_hooks(hooks);
}
inline void clear_hd_texture_cache() {
    if (g_enhance_gl_face.clear_hd_texture_cache) g_enhance_gl_face.clear_hd_texture_cache();
}
inline int hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height) {
    return g_enhance_gl_face.hd_texture_cached ? g_enhance_gl_face.hd_texture_cached(key, generation, width, height)
                                               : 0;
}
inline void set_hd_texture_mode(int mode) {
    if (g_enhance_gl_face.set_hd_texture_mode) g_enhance_gl_face.set_hd_texture_mode(mode);
}
inline void render_thread_sync(const char* tag) {
    if (g_enhance_gl_face.render_thread_sync) g_enhance_gl_face.render_thread_sync(tag);
}
inline int pgxp_depth() { return g_enhance_gl_face.pgxp_depth ? g_enhance_gl_face.pgxp_depth() : 0; }
inline int set_wide_fast(int on) { return g_enhance_gl_face.set_wide_fast ? g_enhance_gl_face.set_wide_fast(on) : 0; }

}  // namespace enhance_gl
