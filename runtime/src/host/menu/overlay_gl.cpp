// The OpenGL presenter's overlay: the OSD, the rewind strip and the host
// menus' images drawn over the presented picture with an ImGui context of
// their own, then the attached in-game menu. The presenter calls it with the
// window's framebuffer bound, just before the swap.
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdint>

#include "host/menu/disc_tray.h"
#include "host/menu/menu_host.h"
#include "host/menu/osd.h"
#include "present/opengl/gl_present.h"
#include "state/savestate_menu.h"
#include "present/frame/session_services.h"
#include "launcher/platform/launcher_gl.h"
#include "state/rewind.h"

namespace {

struct OverlayGl {
    ImGuiContext* imgui = nullptr;
    bool ready = false, failed = false;
    GLuint tex[4] = {};
};
OverlayGl s_gl;

ImTextureID upload(int slot, const uint32_t* px, int w, int h) {
    GLuint& t = s_gl.tex[slot];
    if (!t) {
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, px);
    return ImTextureID(intptr_t(t));
}

bool ensure_context() {
    if (s_gl.ready) return true;
    if (s_gl.failed) return false;
    ImGuiContext* prev = ImGui::GetCurrentContext();
    const char* missing = nullptr;
    s_gl.imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(s_gl.imgui);
    ImGui::GetIO().IniFilename = nullptr;
    if (!launcher_gl_load(&missing) || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
        ImGui::DestroyContext(s_gl.imgui);
        s_gl.imgui = nullptr;
        s_gl.failed = true;
        ImGui::SetCurrentContext(prev);
        return false;
    }
    ImGui::SetCurrentContext(prev);
    s_gl.ready = true;
    return true;
}

// The images as they were when the present being drawn was made.
bool anything_to_draw() {
    const uint32_t* px;
    int w, h;
    for (int i = 0; i < 4; i++)
        if (gl_present_overlay_image(i, &px, &w, &h)) return true;
    return false;
}

void draw_overlay(void*, int width, int height) {
    if (width > 0 && height > 0 && anything_to_draw() && ensure_context()) {
        ImGuiContext* prev = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(s_gl.imgui);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(float(width), float(height));
        io.DeltaTime = 1.0f / 60.0f;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        const int s = height / 480 < 1 ? 1 : height / 480 > 8 ? 8 : height / 480, m = 8 * s;
        const uint32_t* px;
        int w, h;
        if (gl_present_overlay_image(2, &px, &w, &h) && h > 0) {
            const int t = int64_t(height) * h < 3840 ? h : int(int64_t(height) * h / 480);
            const float y = float(height) - float(int(gl_present_overlay_slide() * float(t) + 0.5f));
            dl->AddImage(upload(2, px, w, h), ImVec2(0, y), ImVec2(float(width), y + float(t)));
        }
        if (gl_present_overlay_image(0, &px, &w, &h))
            dl->AddImage(upload(0, px, w, h), ImVec2(float(m), float(m)), ImVec2(float(m + s * w), float(m + s * h)));
        if (gl_present_overlay_image(1, &px, &w, &h)) {
            const int x = m + s * w < width ? width - m - s * w : m, y = s * h < height ? (height - s * h) / 2 : m;
            dl->AddImage(upload(1, px, w, h), ImVec2(float(x), float(y)), ImVec2(float(x + s * w), float(y + s * h)));
        }
        // The game menu last, over the status lines, as the software presenter has it.
        if (gl_present_overlay_image(3, &px, &w, &h))
            dl->AddImage(upload(3, px, w, h), ImVec2(0, 0), ImVec2(float(width), float(height)));
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        ImGui::SetCurrentContext(prev);
    }
    psx_host_overlay_draw(width, height);
    gl_present_overlay_presented();
}

// The OSD's timers and an open menu change the picture while the game's does not.
int overlay_needs_present(void*) {
    return host_osd_needs_present() || psx_runtime_menu_is_open() || psx_savestate_menu_needs_present() ||
        vantro_overlay_provider_open();
}

}  // namespace

extern "C" void host_overlay_gl_install(void) { gl_present_set_overlay(draw_overlay, overlay_needs_present, nullptr); }
