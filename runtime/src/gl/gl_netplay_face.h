// What the renderer asks of a netplay session above it, through slots the
// netplay layer fills in before main: whether a session runs or is being
// resimulated, whether the session's mod profile draws from texture banks,
// and that a local view of it was drawn. Empty, no session runs.
#pragma once

struct GlNetplayFace {
    int (*active)(void);
    int (*resimulating)(void);
    int (*mod_profile_active)(void);
    int (*mod_profile_requires_texture_banks)(void);
    void (*local_view_clear)(void);
};

extern GlNetplayFace g_gl_netplay_face;
// Takes the filler's slots in place of the ones before (null: none).
void gl_netplay_face_set(const GlNetplayFace* face);

// The renderer's side: each answers as the filled slot, or as no session.
namespace gl_netplay {

inline int active() { return g_gl_netplay_face.active ? g_gl_netplay_face.active() : 0; }
inline int resimulating() { return g_gl_netplay_face.resimulating ? g_gl_netplay_face.resimulating() : 0; }
inline int mod_profile_active() {
    return g_gl_netplay_face.mod_profile_active ? g_gl_netplay_face.mod_profile_active() : 0;
}
inline int mod_profile_requires_texture_banks() {
    const auto f = g_gl_netplay_face.mod_profile_requires_texture_banks;
    return f ? f() : 0;
}
inline void local_view_clear() {
    if (g_gl_netplay_face.local_view_clear) g_gl_netplay_face.local_view_clear();
}

}  // namespace gl_netplay
