/*
 * Keeps one constant table of panels, pages and views, and finds rows in it by key. Finding a row
 * does not mean it may be shown: availability is asked separately, against the current model. Also
 * holds the host's control table and frame hook in process-wide variables, which are set without a
 * lock and read back by the backend.
 */
#include "launcher/app/launcher_panels.h"

#include <cstring>

namespace {

// Rows hold key, section, column, availability test and draw function. A null test means
// available. The last row's null key ends the search, so new rows go above it.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const void* s_host_controls = nullptr;
VantroLauncherFrameHook s_frame_hook = nullptr;
void* s_frame_ctx = nullptr;

}  // namespace

const LauncherPanel* launcher_panels_all(void) { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* key) {
    if (!key) return nullptr;
    for (const LauncherPanel* p = kPanelRegistry; p->key; ++p)
        if (!std::strcmp(p->key, key)) return p;
    return nullptr;
}

int launcher_panel_available(const LauncherPanel* row, const LauncherModel* m) {
    if (!row) return 0;
    if (!row->available) return 1;
    return row->available(m) ? 1 : 0;
}

const char* launcher_backend_name(void) { return "Dear ImGui"; }

extern "C" void vantro_launcher_set_host_controls(const void* table) { s_host_controls = table; }
// Hook and context are stored as given, so the context must outlive its use. A null hook stops the
// calls.
extern "C" void vantro_launcher_set_host_frame_hook(VantroLauncherFrameHook hook, void* ctx) {
    s_frame_hook = hook;
    s_frame_ctx = ctx;
}
const void* launcher_backend_host_controls(void) { return s_host_controls; }
void launcher_backend_call_frame_hook(LauncherModel* m, LauncherPlatform* p, int phase) {
    if (s_frame_hook) s_frame_hook(s_frame_ctx, m, p, phase);
}
