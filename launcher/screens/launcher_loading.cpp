// The loading screen a host may show while it starts a game: box art, the
// title, the host's status line, an endless progress bar and Cancel.
#include <SDL.h>
#include <imgui/imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/backends/imgui_impl_sdl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/env_registry.h"
#include "common/log.h"
#include "launcher/launcher.h"
#include "launcher/platform/launcher_gl.h"
#include "launcher/look/launcher_images.h"
#include "launcher/app/launcher_panels.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/app/launcher_profiles.h"
#include "launcher/look/launcher_small_window.h"
#include "launcher/app/launcher_script.h"
#include "launcher/look/launcher_theme.h"
#include "launcher/look/launcher_assets.h"

namespace {

// Runs a blocking loop that shows a loading window until the host's poll callback returns
// non-zero, and hands that value back. Each pass gathers window events, calls poll with the cancel
// word and an emptied status buffer, then draws and presents one frame. Cancelling is only a
// request: a window close, the Cancel button or a script step sets cancel to 1, and the loop goes
// on until poll answers. When the window or OpenGL cannot be set up, cancel is set at once and
// poll is still called, with a 16 ms sleep between calls, until it lets go.
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

extern "C" int vantro_launcher_run_loading(const char* title, const VantroLauncherCGameInfo* game,
                                           const char* assets_dir, VantroLauncherLoadingPoll poll, void* ctx) {
    // Without poll nothing could ever end the loop, so this returns before a window is opened.
    if (!poll) return -1;
    volatile int32_t cancel = 0;
    char status[256];
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, title && *title ? title : "Launcher", 760, 540)) {
        // No window: the start is cancelled, and the host is polled until it has let go.
        cancel = 1;
        for (;;) {
            status[0] = '\0';
            // With no window the result is -1 whatever poll returned; the path for a missing
            // OpenGL entry point returns poll's own value instead.
            if (poll(ctx, &cancel, status, sizeof status)) return -1;
            sleep_ms(16);
        }
    }
    launcher_platform_set_icon(&p, game ? game->window_icon_path : nullptr);
    launcher_backend_set_assets_directory(assets_dir);
    LauncherTheme theme;
    launcher_theme_for_game(&theme, game ? launcher_profile_select(game)->key : nullptr);
    const char* missing = nullptr;
    int result = 0;
    if (!launcher_gl_load(&missing)) {
        PSX_E(LAUNCHER, "OpenGL entry point %s is missing\n", missing ? missing : "?");
        cancel = 1;
        while (!(result = poll(ctx, &cancel, status, sizeof status))) sleep_ms(16);
        launcher_backend_set_assets_directory(nullptr);
        launcher_platform_close(&p);
        return result;
    }
    SmallWindow sw{};
    small_window_init(&sw, &p);
    ImGuiIO& io = ImGui::GetIO();
    std::string art = game && game->boxart_path && *game->boxart_path ? game->boxart_path : "assets/img/boxart.tga";
    // A relative path is taken from assets_dir: "/opt/game" with the default picture gives
    // "/opt/game/assets/img/boxart.tga". A path that starts with '/' is used as it is.
    if (art[0] != '/' && assets_dir && *assets_dir) art = std::string(assets_dir) + "/" + art;
    LauncherImage img{};
    LauncherTexture tex{};
    // The pixels are freed once the texture is made. If loading fails, tex.id stays 0 and the
    // picture is left out.
    if (launcher_image_load_rgba(art.c_str(), &img)) {
        launcher_texture_from_image(&img, &tex);
        launcher_image_free(&img);
    }
    if (const char* script = psx_env_get("TVR_LOADING_SCRIPT"); script && *script) launcher_debug_init_script(script);
    const char* shown = title && *title ? title : "psxvantro";
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                cancel = 1;
        }
        if (p.quit_requested) cancel = 1;
        // Emptied before each poll, so a host that writes nothing gets the default "Starting game"
        // text and not its previous line.
        status[0] = '\0';
        // Polling comes before small_window_begin_frame, so leaving the loop here never abandons a
        // half-built frame.
        if ((result = poll(ctx, &cancel, status, sizeof status)) != 0) break;
        small_window_begin_frame(&sw, &theme);
        launcher_ui_draw_background(&theme, io.DisplaySize.x, io.DisplaySize.y);
        const float width = std::fmin(io.DisplaySize.x - 32.0f, 560.0f);
        ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(width, 0));
        ImGui::Begin("##loading", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        if (tex.id) {
            // The smaller ratio fits the art into 220 by 240 without distortion. 440 by 480 is
            // halved to 220 by 240; 110 by 100 is doubled to 220 by 200.
            const float k = std::fmin(220.0f / float(tex.width), 240.0f / float(tex.height));
            ImGui::Image(reinterpret_cast<ImTextureID>(uintptr_t(tex.id)), ImVec2(tex.width * k, tex.height * k));
        }
        ImGui::TextUnformatted(shown);
        ImGui::Spacing();
        ImGui::TextUnformatted(status[0] ? status : "Starting game\xE2\x80\xA6");
        // An endless bar: a block sliding across the track.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float track = ImGui::GetContentRegionAvail().x;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(at, ImVec2(at.x + track, at.y + 12), ImGui::GetColorU32(ImGuiCol_FrameBg), 6.0f);
        // phase runs from 0 to 1 every 1400 ms. The block is 30% of the track and travels 130% of
        // it, so it enters from beyond the left end and leaves past the right. On a track of 500
        // at phase 0.5 it starts at 650 * 0.5 - 150 = 175 and ends at 325; the fmax and fmin below
        // cut off what lies outside the track.
        const float phase = float(SDL_GetTicks() % 1400) / 1400.0f;
        const float x0 = at.x + (track * 1.3f) * phase - track * 0.3f;
        dl->AddRectFilled(ImVec2(std::fmax(at.x, x0), at.y),
                          ImVec2(std::fmin(at.x + track, x0 + track * 0.3f), at.y + 12),
                          ImGui::GetColorU32(ImGuiCol_PlotHistogram), 6.0f);
        ImGui::Dummy(ImVec2(track, 12));
        if (cancel) ImGui::TextUnformatted("Canceling startup\xE2\x80\xA6");
        else if (ImGui::Button("Cancel")) cancel = 1;
        ImGui::End();
        small_window_end_frame(&sw, &theme);
        launcher_backend_call_frame_hook(nullptr, &p, 1);
        if (launcher_debug_active() && launcher_debug_step_pending(&p)) cancel = 1;
        launcher_platform_present(&p);
        sleep_ms(16);
    }
    // The texture has to be freed while the window's OpenGL context still exists, so the platform
    // closes last.
    launcher_texture_free(&tex);
    small_window_shutdown(&sw);
    launcher_backend_set_assets_directory(nullptr);
    launcher_platform_close(&p);
    return result;
}
