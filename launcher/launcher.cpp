// The launcher's front door: loads what the launcher needs in a fixed order,
// runs the user interface, saves the window size, and turns the outcome into
// one result code.
#include "launcher/launcher.h"

#include <SDL.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/app/launcher_job_outcomes.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/app/launcher_model.h"
#include "launcher/platform/launcher_picker.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/settings/launcher_settings.h"
#include "launcher/look/launcher_theme.h"
#include "launcher/app/launcher_ui.h"
#include "launcher/look/launcher_assets.h"
#include "netplay/moderation.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file.h"

namespace {

// Runs one launcher session and reports its outcome as a number: 0 to start the game, 1 for no
// start, 2 when the file picker self-test ends the run or the platform cannot open, 3 to relaunch
// and 4 for a regional hand-off. When the environment names a netplay record, the session goes to
// netplay_handoff and no window opens. Otherwise settings, model, bindings and theme are prepared
// in that order, the back end runs, and its result decides what is handed back. This buffer
// carries the executable's path from a run that returned 3 to vantro_launcher_relaunch_exe, so it
// must be fetched before the next run clears it.
char s_relaunch_path[512];

// Inclusive bounds for both sides, applied on load and on save.
constexpr int kWindowMin = 200, kWindowMax = 16384;

// Directory of config_path with its separator, or "" for the working folder; false: no size file.
bool window_ini_path(const VantroLauncherCGameInfo* game, char* out, size_t size) {
    if (!game || !game->config_path || !*game->config_path) return false;
    const char* cfg = game->config_path;
    const char* slash = nullptr;
    for (const char* p = cfg; *p; ++p)
        if (*p == '/' || *p == '\\') slash = p;
    // Counts the separator itself: "cfg/game.ini" gives 4 and so "cfg/launcher-window.ini".
    // Without a separator it is 0 and the name stands alone.
    size_t dir = slash ? size_t(slash - cfg + 1) : 0;
    // 1,004 characters plus the 19 of the file name and the terminator make 1,024, which fits the
    // caller's 1,100-byte buffer without cutting the path.
    if (dir > 1004) return false;
    std::snprintf(out, size, "%.*slauncher-window.ini", int(dir), cfg);
    return true;
}

bool parse_dimension(const char* text, int* out) {
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Text without digits, an overflow or a value outside the bounds is refused, and out is left
    // alone. The loop below allows only blanks and line ends after the number, so "1100\n" passes
    // and "1100px" does not.
    if (end == text || errno == ERANGE || v < kWindowMin || v > kWindowMax) return false;
    for (; *end; ++end)
        if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') return false;
    *out = int(v);
    return true;
}

// The netplay road: a launch record negotiated elsewhere, settled by the
// host's netplay operations; the outcome goes to "<record>.status".
int netplay_handoff(const char* record_path, VantroLauncherCSettings* settings, const VantroLauncherCGameInfo* game,
                    const char* initial_path, char* out_path, int out_size) {
    // Logs the reason, writes it to the status file and yields 1, which becomes the launcher's own
    // result code.
    auto fail = [&](const std::string& why) {
        const char* text = why.c_str();
        PSX_I(NONE, "netplay handoff: %s\n", text);
        handoff_status(record_path, 0, text);
        return 1;
    };
    const VantroLauncherCNetplayTable* t = game ? game->netplay : nullptr;
    // These three callbacks are required; finish and the mod provider are optional and are tested
    // where they are used.
    if (!t || !t->accept_record || !t->settle || !t->last_error)
        return fail("this build of the game cannot start a match it did not negotiate itself; update the game");
    std::FILE* f = plat_file_fopen_read(record_path);
    // Stays -1 unless both the seek and the tell succeed, so one test below covers a failed open
    // and a failed measurement.
    long size = -1;
    if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (!f || size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        if (f) std::fclose(f);
        return fail(std::string("cannot read the launch record ") + record_path);
    }
    // The size is bounded to 4 MiB before the string is allocated from it.
    if (size == 0 || size > 4194304) {
        std::fclose(f);
        return fail(std::string("the launch record ") + record_path + " is empty or too large");
    }
    std::string record(size_t(size), '\0');
    const bool whole = std::fread(record.data(), 1, record.size(), f) == record.size();
    std::fclose(f);
    if (!whole) { return fail(std::string("cannot read the launch record ") + record_path); }
    char reason[512] = "";
    if (!t->accept_record(t->user, record.c_str(), record.size(), reason, sizeof reason))
        return fail(reason[0] ? reason : "the game refused the launch record");
    VantroLauncherCNetplayLaunch launch{};
    if (!t->settle(t->user, &launch) || launch.active == 0) {
        const char* err = t->last_error(t->user);
        return fail(std::string("the game could not settle the match") + (err && *err ? ": " : "") +
                    (err && *err ? err : ""));
    }
    const VantroLauncherCModProvider* mods = game->mod_provider;
    // Done before finish and before any result is stored, so a refusal here leaves the caller's
    // settings and out_path unchanged.
    if (mods && mods->commit_netplay && !mods->commit_netplay(mods->context, initial_path ? initial_path : ""))
        return fail("the game's mods could not be cleared for the match");
    if (t->finish) t->finish(t->user);
    if (settings) settings->NetplayLaunch = launch;
    if (out_path && out_size > 0) lm_copy(out_path, size_t(out_size), initial_path ? initial_path : "");
    PSX_I(NONE, "netplay handoff: %s -> session %u, slot %d\n", record_path, launch.session, launch.local_slot);
    // Written last, so a reader that finds ok true knows that the match was settled and the mods
    // committed.
    handoff_status(record_path, 1, nullptr);
    return 0;
}

}  // namespace

// Writes one line of JSON beside the record; a null or empty path makes it do nothing. why is used
// only on failure, and null gives an empty reason.
void handoff_status(const char* record_path, int ok, const char* why) {
    if (!record_path || !*record_path) return;
    std::string text = ok ? "{\"ok\":true}\n" : "{\"ok\":false,\"why\":\"";
    if (!ok) {
        for (const char* p = why ? why : ""; *p; ++p) {
            // Taken as unsigned because UTF-8 bytes from 0x80 up would be negative in a signed
            // char and turn into spaces below.
            const unsigned char c = static_cast<unsigned char>(*p);
            // Quotes and backslashes are escaped, and control characters such as a newline become
            // spaces, since a JSON string may not hold them raw.
            if (c == '\\' || c == '"') text += '\\', text += char(c);
            else if (c < 0x21) text += ' ';
            else text += char(c);
        }
        text += "\"}\n";
    }
    const std::string path = std::string(record_path) + ".status";
    psx::atomic_write_file(path, text, nullptr);
}

void launcher_window_size_load(const char* path, int* width, int* height) {
    *width = 1100;
    *height = 880;
    std::FILE* f = path ? plat_file_fopen_read(path) : nullptr;
    if (!f) return;
    int w = 0, h = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (!std::strncmp(line, "logical_width=", 14)) {
            // A bad value resets the side to 0, and a repeated key overrides the earlier one, so
            // the last line for each side decides.
            if (!parse_dimension(line + 14, &w)) w = 0;
        } else if (!std::strncmp(line, "logical_height=", 15)) {
            if (!parse_dimension(line + 15, &h)) h = 0;
        }
    }
    std::fclose(f);
    // Both sides or neither: a file with only a valid width keeps the full 1100 by 880 default.
    if (w && h) *width = w, *height = h;
}

void launcher_window_size_save(const char* path, int width, int height) {
    if (!path || width < kWindowMin || width > kWindowMax || height < kWindowMin || height > kWindowMax) return;
    char text[128];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                width, height);
    // Replaced whole, never truncated in place or written through a link.
    if (n > 0 && size_t(n) < sizeof text) vantro_atomic_file_store(path, text, size_t(n));
}

extern "C" {

// The flag is inverted here: a nonzero preserve means that SDL is not shut down with the platform.
void vantro_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }
void vantro_launcher_set_window_hidden(int hidden) { launcher_platform_set_hidden_window(hidden); }

// Returns 1 only when the latest run stored a path; otherwise out is left untouched.
int vantro_launcher_relaunch_exe(char* out, int size) {
    if (!out || size <= 0 || !s_relaunch_path[0]) return 0;
    lm_copy(out, size_t(size), s_relaunch_path);
    return 1;
}

int vantro_launcher_run_window(const char* title, VantroLauncherCSettings* settings, VantroLauncherCGameInfo* game,
                               const char* assets_dir, const char* initial_path, char* out_path, int out_size) {
    s_relaunch_path[0] = '\0';
    if (launcher_file_picker_selftest()) return 2;
    if (const char* rec = psx_env_get("VANTRO_NETPLAY_LAUNCH"); rec && *rec) {
        char record[1024];
        // Copied before the variable is removed, so the path does not depend on storage that
        // unsetenv may change.
        lm_copy(record, sizeof record, rec);
        // A relaunched process must not repeat the hand-off.
        unsetenv("VANTRO_NETPLAY_LAUNCH");
        return netplay_handoff(record, settings, game, initial_path, out_path, out_size);
    }
    launcher_boot_timing_mark("vui:run_window:enter");
    char ini[1100];
    const bool has_ini = window_ini_path(game, ini, sizeof ini);
    int width = 1100, height = 880;
    if (has_ini) launcher_window_size_load(ini, &width, &height);
    LauncherPlatform platform{};
    // Leaves before settings are loaded, so a failed open neither changes nor saves them.
    if (!launcher_platform_open(&platform, title && *title ? title : "Launcher", width, height)) return 2;
    launcher_platform_set_icon(&platform, game ? game->window_icon_path : nullptr);
    if (!game || !game->settings_preloaded) launcher_settings_load(settings, game);
    static LauncherModel model;  // large; one launcher runs at a time
    launcher_model_init(&model, settings, game, initial_path);
    model.config_ini_supported = launcher_settings_supported(game);
    launcher_binds_load(&model, game ? game->config_path : nullptr, game ? game->keybinds_path : nullptr);
    static VantroLauncherCSettings loaded;
    // Snapshot taken once the model is complete and before the user can change anything. The save
    // at the end receives it together with the final settings.
    loaded = model.settings;
    launcher_boot_timing_mark("vui:model+binds_ready");
    if (!launcher_theme_game_overrides_loaded() && assets_dir && *assets_dir) {
        char dir[4096], file[4200];
        // At most 4,179 characters plus the 15 of "/theme_game.ini" and the terminator fit into
        // file.
        if (launcher_assets_dir_resolve(assets_dir, dir, sizeof dir) && std::strlen(dir) < 4180) {
            std::snprintf(file, sizeof file, "%s/theme_game.ini", dir);
            launcher_theme_load_game_overrides(file);
        }
    }
    LauncherTheme theme;
    launcher_theme_for_game(&theme, model.profile->key);
    launcher_backend_set_assets_directory(assets_dir);
    {
        // The player's moderation list, beside the asset files, is loaded as the back end starts.
        char dir[4096];
        // If the directory cannot be resolved, the caller's own string is passed on instead of the
        // unfilled buffer.
        const bool found = assets_dir && *assets_dir && launcher_assets_dir_resolve(assets_dir, dir, sizeof dir);
        vantro_moderation_load(found ? dir : assets_dir);
    }
    const int backend = launcher_backend_run(&platform, &model, &theme);
    launcher_backend_set_assets_directory(nullptr);
    // The interface has ended, so nothing else polls the disc preparation; this loop does so every
    // 10 ms until the busy flag drops. It must finish before the model is released.
    while (model.dlc_busy) {
        launcher_model_poll_prepare_disc(&model);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joins a running setup job before anything it might touch goes away.
    launcher_model_release(&model);
    // Read from the platform before it is closed, and saved whatever the outcome was.
    if (has_ini) launcher_window_size_save(ini, platform.logical_width, platform.logical_height);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("vui:platform_closed");
    // Returns ahead of the commit and the save, so changes made in this session reach neither the
    // caller's settings nor the disk, and out_path is not filled.
    if (model.regional_handoff) return 4;
    launcher_model_commit(&model, settings);
    launcher_settings_save(&model.settings, &loaded, game);
    // Any outcome that does not start or relaunch clears the launch data, so the caller cannot
    // pick up a match from a session that was closed.
    if (backend != 1 && backend != 3 && settings)
        std::memset(&settings->NetplayLaunch, 0, sizeof settings->NetplayLaunch);
    if (backend == 1 || backend == 3) {
        if (out_path && out_size > 0) {
            // The model's path comes first, then the path the launcher was started with, then an
            // empty string.
            const char* eff = launcher_model_effective_rom_path(&model);
            lm_copy(out_path, size_t(out_size), eff[0] ? eff : (initial_path ? initial_path : ""));
        }
        if (backend == 1) return 0;
        // Code 3 is returned even without a built executable; vantro_launcher_relaunch_exe then
        // returns 0, which the caller has to handle.
        if (model.built_exe_path[0]) lm_copy(s_relaunch_path, sizeof s_relaunch_path, model.built_exe_path);
        return 3;
    }
    return 1;
}

}  // extern "C"
