// What the presentation draws over the picture from the host above it,
// through slots the host fills in before main: the OSD's text and volume
// pictures, the host menus' picture, and the software path's drawing of the
// OSD. Empty, there is nothing to draw over the picture.
#pragma once
#include <cstdint>

struct SDL_Renderer;

struct PresentHostFace {
    // 1 with an ARGB picture of width x height pixels.
    int (*osd_image)(const uint32_t** pixels, int* width, int* height);
    int (*osd_volume_image)(const uint32_t** pixels, int* width, int* height);
    int (*menu_image)(const uint32_t** pixels, int* width, int* height);
    // The OSD's pictures were shown; its timers run from here.
    void (*osd_present_done)(void);
    // 1 while the OSD changed since it was last shown.
    int (*osd_needs_present)(void);
    void (*osd_draw_sdl)(SDL_Renderer* renderer);
};

extern PresentHostFace g_present_host_face;

// The presentation's side: each answers as the filled slot, or as no host.
namespace present_host {

inline int osd_image(const uint32_t** pixels, int* width, int* height) {
    return g_present_host_face.osd_image ? g_present_host_face.osd_image(pixels, width, height) : 0;
}
inline int osd_volume_image(const uint32_t** pixels, int* width, int* height) {
    return g_present_host_face.osd_volume_image ? g_present_host_face.osd_volume_image(pixels, width, height) : 0;
}
inline int menu_image(const uint32_t** pixels, int* width, int* height) {
    return g_present_host_face.menu_image ? g_present_host_face.menu_image(pixels, width, height) : 0;
}
inline void osd_present_done() {
    if (g_present_host_face.osd_present_done) g_present_host_face.osd_present_done();
}
inline int osd_needs_present() {
    return g_present_host_face.osd_needs_present ? g_present_host_face.osd_needs_present() : 0;
}
inline void osd_draw_sdl(SDL_Renderer* renderer) {
    if (g_present_host_face.osd_draw_sdl) g_present_host_face.osd_draw_sdl(renderer);
}

}  // namespace present_host
