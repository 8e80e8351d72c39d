/*
 * Runs one ImGui context on a window and GL context that the platform already owns. Init comes
 * first, then each frame is a begin, the caller's widgets and an end, and shutdown comes last.
 * Begin refreshes the window's metrics, which end reuses for the viewport; showing the finished
 * frame is left to the caller.
 */
#include "launcher/look/launcher_small_window.h"

#include <SDL.h>
#include <imgui/imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/backends/imgui_impl_sdl.h>

#include "launcher/platform/launcher_gl.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/look/launcher_theme.h"
#include "launcher/look/launcher_assets.h"

void small_window_init(SmallWindow* w, LauncherPlatform* p) {
    w->platform = p;
    // No real scale is negative, so the first frame is sure to apply the theme's scale.
    w->scale = -1.0f;
    w->ui = ImGui::CreateContext();
    ImGui::SetCurrentContext(w->ui);
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from saving window positions to an ini file.
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
}

void small_window_begin_frame(SmallWindow* w, const LauncherTheme* theme) {
    LauncherPlatform& p = *w->platform;
    launcher_platform_refresh_metrics(&p);
    if (p.content_scale != w->scale) {
        w->scale = p.content_scale > 0 ? p.content_scale : 1.0f;
        launcher_ui_apply_scale(theme, w->scale);
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // Set after the SDL backend, which writes its own sizes, and before NewFrame, which reads
    // them. A window 1280 wide with 2560 pixels gets a framebuffer scale of 2.
    io.DisplaySize = ImVec2(float(p.logical_width), float(p.logical_height));
    if (p.logical_width > 0)
        io.DisplayFramebufferScale =
            ImVec2(float(p.pixel_width) / p.logical_width, float(p.pixel_height) / p.logical_height);
    ImGui::NewFrame();
}

void small_window_end_frame(SmallWindow* w, const LauncherTheme* theme) {
    const LauncherPlatform& p = *w->platform;
    ImGui::Render();
    glViewport(0, 0, p.pixel_width, p.pixel_height);
    glClearColor(theme->background.r, theme->background.g, theme->background.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void small_window_shutdown(SmallWindow* w) {
    // The backends find their data through the current context, so they must go before it is
    // destroyed.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(w->ui);
    w->ui = nullptr;
}
