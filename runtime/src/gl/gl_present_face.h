// What the renderer tells the presentation above it and asks of it, through
// slots the presentation fills in before main: that a drawn band made the
// presented picture stale, the latest GPU timings of a frame, and whether
// the session runs fast-forward. Empty, nothing is invalidated, no timing
// is known and the session runs at its own speed.
#pragma once
#include <cstdint>

struct GlPresentFace {
    void (*invalidate_present)(void);
    // 1 with the scene's and the present's GPU milliseconds and their age in frames.
    int (*latest_gpu)(double* scene_ms, double* present_gpu_ms, uint32_t* age);
    int (*fast_forward)(void);
};

extern GlPresentFace g_gl_present_face;
// Takes the filler's slots in place of the ones before (null: none).
void gl_present_face_set(const GlPresentFace* face);

// The renderer's side: each answers as the filled slot, or as no presentation.
namespace gl_present {

inline void invalidate_present() {
    if (g_gl_present_face.invalidate_present) g_gl_present_face.invalidate_present();
}
inline int latest_gpu(double* scene_ms, double* present_gpu_ms, uint32_t* age) {
    return g_gl_present_face.latest_gpu ? g_gl_present_face.latest_gpu(scene_ms, present_gpu_ms, age) : 0;
}
inline int fast_forward() { return g_gl_present_face.fast_forward ? g_gl_present_face.fast_forward() : 0; }

}  // namespace gl_present
