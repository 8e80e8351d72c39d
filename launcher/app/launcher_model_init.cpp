// The model built from the host's game information and the settings: the first disc set, the cards and the
// BIOS looked at, the set-up host's steps, the cover found.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "launcher/app/launcher_model.h"
#include "launcher/look/launcher_cover.h"

// The set-up host's state from the game's description: which steps it offers and where the wizard opens.
void launcher_codegen_init(LauncherModel* m) {
    LauncherCodegenState& c = m->codegen;
    std::memset(&c, 0, sizeof c);
    const VantroLauncherCGameInfo& g = m->game;
    if (!g.codegen_host_present) return;
    c.setup_host = 1;
    c.setup_required = g.codegen_setup_required || g.codegen_required_before_play;
    c.toolchain_mode = g.toolchain_step_offered;
    c.restart_after_build = g.rebuild_exits_for_relaunch;
    c.setup_page = c.toolchain_mode ? 0 : 1;
    if (c.toolchain_mode) {
        c.toolchain_present = g.toolchain_ready && g.toolchain_ready();
        if (c.toolchain_present && g.toolchain_update_available)
            c.toolchain_has_update = g.toolchain_update_available(c.installed_version, sizeof c.installed_version,
                                                                  c.latest_version, sizeof c.latest_version) > 0;
        // Tools that are in place and current need no page of their own.
        if (c.toolchain_present && !c.toolchain_has_update) c.setup_page = 1;
    }
    if (c.setup_required) m->setup_wizard_open = 1;
}

void launcher_model_init(LauncherModel* m, const VantroLauncherCSettings* settings, const VantroLauncherCGameInfo* game,
                         const char* initial_path) {
    if (!m) return;
    std::memset(m, 0, sizeof *m);
    if (game) {
        m->game = *game;
        m->has_game = 1;
        // A language list is a non-null table with a count above 0, or none at all.
        if (!m->game.language_labels || m->game.language_count <= 0) {
            m->game.language_labels = nullptr;
            m->game.language_count = 0;
        }
    }
    if (game && game->start_refusal) lm_copy(m->play_refusal, sizeof m->play_refusal, game->start_refusal);
    lm_copy(m->title, sizeof m->title, game && game->title && *game->title ? game->title : "Unknown Game");
    const char* cfg = game ? game->config_path : nullptr;
    if (cfg && *cfg) {
        const char* slash = nullptr;
        for (const char* p = cfg; *p; ++p)
            if (*p == '/' || *p == '\\') slash = p;
        if (slash && size_t(slash - cfg + 1) <= 511) {
            std::memcpy(m->user_dir, cfg, size_t(slash - cfg + 1));
        } else if (!slash) {
            char cwd[512];
            if (getcwd(cwd, sizeof cwd) && std::strlen(cwd) <= 510) {
                size_t n = std::strlen(cwd);
                if (n && cwd[n - 1] != '/') cwd[n++] = '/', cwd[n] = '\0';
                lm_copy(m->user_dir, sizeof m->user_dir, cwd);
            }
        }
    }
    m->discs = game ? game->discs : nullptr;
    if (m->discs) {
        int limit = game->disc_count < LM_MAX_DISCS ? game->disc_count : LM_MAX_DISCS;
        while (m->disc_count < limit && m->discs[m->disc_count].path && m->discs[m->disc_count].path[0])
            ++m->disc_count;
    }
    if (m->disc_count == 0) m->discs = nullptr;
    if (settings) m->settings = *settings;
    VantroLauncherCSettings& s = m->settings;
    lm_terminate_texts(&s);
    std::memset(&s.NetplayLaunch, 0, sizeof s.NetplayLaunch);
    if (m->disc_count == 0) m->disc_selected = -1;
    else
        m->disc_selected =
            s.DiscIndex <= 0 ? 0 : (s.DiscIndex - 1 < m->disc_count ? s.DiscIndex - 1 : m->disc_count - 1);
    if (s.RewindDepth != 50 && s.RewindDepth != 100 && s.RewindDepth != 150 && s.RewindDepth != 200) s.RewindDepth = 50;
    // 30 is one of the intervals the cycle offers, so a saved 30 must come back as 30.
    if (!lm_rewind_interval_known(s.RewindInterval)) s.RewindInterval = 15;
    s.RomPatchEnabled = s.RomPatchEnabled && s.RomPatchPath[0] ? 1 : 0;
    s.RomPatchOutput[0] = s.RomPatchIdentity[0] = s.RomPatchCrc[0] = '\0';
    for (int i = 0; i < 2; ++i) s.HostCard[i] = s.HostCard[i] >= 0 ? 1 : 0;
    for (int i = 0; i < 2; ++i) {
        int d = s.Deadzone[i] / 5 * 5;
        s.Deadzone[i] = d < 0 ? 0 : (d > 50 ? 50 : d);
    }
    s.Deadzone[1] = s.Deadzone[0];
    if (m->game.language_count > 0)
        s.Language =
            s.Language < 0 ? 0 : (s.Language >= m->game.language_count ? m->game.language_count - 1 : s.Language);
    m->profile = launcher_profile_select(game);
    m->max_players = game && game->max_players > 0 ? (game->max_players > 8 ? 8 : game->max_players) : 2;
    if (m->profile->max_players > 0 && m->profile->max_players < m->max_players)
        m->max_players = m->profile->max_players;
    for (int p = 0; p < LM_MAX_PLAYERS; ++p) {
        if (s.PadType[p] < 1 || s.PadType[p] > 3) s.PadType[p] = 1;
        // The mouse (3) and the light gun (4) plug into port 1 only.
        const int most = p == 0 && game && game->pointer_devices_offered ? 4 : 2;
        if (s.Source[p] < 0 || s.Source[p] > most) s.Source[p] = 0;
    }
    if (s.Source[0] == 0) s.Source[0] = 1;
    m->memcard_slot_count = game && game->memcard_slot_count > 0 ? game->memcard_slot_count : 2;
    // The host names no display refresh, so the count is a 240 Hz display's.
    m->interp_choice_count = launcher_interp_choice_count(0);
    if (m->game.frame_interpolation_offered) {
        bool known = false;
        for (int i = 0; i < m->interp_choice_count; ++i) known = known || s.InterpolationFps == launcher_interp_rate(i);
        if (!known) s.InterpolationFps = 0;
    }
    // A stored renderer index the game does not offer becomes one it does.
    launcher_model_apply_renderer_settings(m);
    m->disc_selection_locked = game ? game->disc_selection_locked : 0;
    const char* first = initial_path;
    if (m->disc_count > 0 && (!first || !*first)) first = launcher_model_disc_effective_path(m, m->disc_selected);
    // The lock admits only the path already set; set the first one before it holds.
    int locked = m->disc_selection_locked;
    m->disc_selection_locked = 0;
    // The image that opens is the set's first (as disc.cfg lists it); the disc chosen last follows.
    const int wanted = m->disc_selected;
    if (m->disc_count > 1 && first && *first && first != launcher_model_disc_effective_path(m, wanted))
        m->disc_selected = 0;
    launcher_model_set_rom(m, first ? first : "");
    // The disc of a set chosen last time comes back, found beside the one that opened.
    if (m->disc_count > 1 && wanted > 0 && wanted != m->disc_selected && m->rom_state) {
        launcher_model_autofill_sibling_discs(m);
        if (lm_file_opens(launcher_model_disc_effective_path(m, wanted))) launcher_model_select_disc(m, wanted);
    }
    m->disc_selection_locked = locked;
    launcher_model_password_reload(m);
    for (int slot = 0; slot < 2; ++slot) lm_inspect_memcard(m, slot);
    m->job_progress = -1.0f;
    launcher_model_refresh_bios_status(m);
    launcher_codegen_init(m);
    if (m->user_dir[0]) {
        std::snprintf(m->cover_path, sizeof m->cover_path, "%slauncher-cover.jpg", m->user_dir);
        m->have_cover = launcher_cover_check_file(m->cover_path, nullptr, nullptr);
    }
}
