// A small window of ours that tells why a start without the launcher ended:
// the title, the reason and Close (Esc and Enter close it too). The
// automation script drives it, and PSX_MESSAGE_TIMEOUT (seconds) closes it
// by itself, so a test is never held by it.
#include <SDL.h>
#include <imgui/imgui.h>
#include <imgui/backends/imgui_impl_sdl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/env_registry.h"
#include "launcher/launcher.h"
#include "launcher/platform/launcher_gl.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/look/launcher_small_window.h"
#include "launcher/app/launcher_script.h"
#include "launcher/look/launcher_theme.h"
#include "launcher/look/launcher_assets.h"

// Blocks until the window is closed and returns 1; returns 0 when video, the window or the GL
// functions could not be set up, so nothing was shown. A null or empty title falls back to a fixed
// name, and a null text shows as empty.
extern "C" int vantro_launcher_show_message(const char* title, const char* text, const char* assets_dir) {
    // Remembered so that each way out shuts video down only if this call started it; a caller
    // already using SDL video keeps it.
    const bool had_video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!had_video && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    LauncherPlatform p{};
    const char* shown = title && *title ? title : "psxvantro";
    if (!launcher_platform_open(&p, shown, 620, 300)) {
        if (!had_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    const char* missing = nullptr;
    // Runs after the window is opened, because GL functions are looked up against a live context.
    if (!launcher_gl_load(&missing)) {
        launcher_platform_close(&p);
        if (!had_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    launcher_backend_set_assets_directory(assets_dir);
    LauncherTheme theme;
    launcher_theme_for_game(&theme, nullptr);
    SmallWindow sw{};
    small_window_init(&sw, &p);
    launcher_debug_init_script(psx_env_get("TVR_SCRIPT"));
    const char* limit = psx_env_get("PSX_MESSAGE_TIMEOUT");
    // Unset or empty gives -1, which never closes the window. Text that is no number reads as 0
    // and ends the loop after one drawn frame.
    const double timeout_s = limit && *limit ? std::atof(limit) : -1.0;
    // The steady clock keeps the wait right when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    while (!done) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                done = true;
            const SDL_Keycode k = e.type == SDL_KEYDOWN ? e.key.keysym.sym : SDLK_UNKNOWN;
            if (k == SDLK_ESCAPE || k == SDLK_RETURN || k == SDLK_KP_ENTER) done = true;
        }
        if (p.quit_requested) done = true;
        if (timeout_s >= 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= timeout_s)
            done = true;
        small_window_begin_frame(&sw, &theme);
        const ImGuiIO& io = ImGui::GetIO();
        const float scale = sw.scale;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##start_message", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::TextColored(ImVec4(theme.warn.r, theme.warn.g, theme.warn.b, 1.0f), "%s", shown);
        ImGui::Separator();
        ImGui::Spacing();
        const float button_h = 34.0f * scale;
        // The text takes what is left above the button: with 250 pixels free at scale 1 it gets
        // 250 - 34 - 12 = 204. Longer text scrolls inside, so Close stays in view.
        ImGui::BeginChild("##message_text", ImVec2(0, ImGui::GetContentRegionAvail().y - button_h - 12.0f * scale));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text ? text : "");
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        // Starting 130 from the right edge with a width of 110 leaves a margin of 20, all scaled.
        ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 130.0f * scale);
        if (ImGui::Button("Close", ImVec2(110.0f * scale, button_h))) done = true;
        ImGui::End();
        small_window_end_frame(&sw, &theme);
        if (launcher_debug_active() && launcher_debug_step_pending(&p)) done = true;
        launcher_platform_present(&p);
        // Holds the loop to roughly 60 frames a second at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    // The small window was set up on the platform window, so it goes first and video last.
    small_window_shutdown(&sw);
    launcher_backend_set_assets_directory(nullptr);
    launcher_platform_close(&p);
    if (!had_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 1;
}
