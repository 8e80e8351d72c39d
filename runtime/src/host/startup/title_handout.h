// The title's game.toml values handed to the subsystems that use them, and
// the player's settings.toml values laid over them.
#pragma once
#include <cstdint>
#include <string>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "host/startup/pad_handout.h"

// The values of both hand-overs that start-up itself keeps.
struct TitleValues {
    int32_t vsync = 1;
    int32_t fullscreen = 0;
    int32_t window_width = 1280;
    int32_t aspect_num = 4;
    int32_t aspect_den = 3;
    double fov_scale = 1.0;
    double fast_forward_speed = 4.0;
    int32_t hotkeys[4] = {1272, 2040, 1528, 0};
    bool select_shortcuts = true;
    int direct_shortcut = -1;
    int direct_button = -1;
    bool low_latency_input = true;
    uint32_t overlay_region_floor = 0;
    int game_option_count = 0;
    // The picture's look for the OpenGL renderer: dithering 0 off, 1 on, 2 fine;
    // texture level of detail 0 off, 1 mipmap; anisotropy 1..16.
    int32_t dithering = 1;
    int32_t texture_lod = 0;
    int32_t anisotropy = 1;
    // Smooth scaling of the picture; texture filter 0 nearest, 1 bilinear, 2 stable, 3 xbr;
    // movie filter 0 nearest .. 4 enhanced; chroma smoothing of 24-bit movie frames.
    bool smooth_scaling = true;
    int32_t texture_filter = 0;
    int32_t fmv_filter = 0;
    bool fmv_chroma_smoothing = false;
    bool accurate_blending = true;
    // [runtime] turbo_audio_sink: audio is discarded while a load runs faster than real time.
    bool turbo_audio_sink = false;
    // [video] auto_skip_fmv: movies are ended for the player (a mod may switch it for a session).
    bool auto_skip_fmv = false;
    // [widescreen] auto_ui_proportional: each session starts from the title's choice.
    bool auto_ui_proportional = false;
    // The renderer the title names (-1: none; weighed with the other sources by renderer_pick),
    // the present thread, and the screen kind: 0 raw, 1 crt, 2 composite, 3 trinitron.
    int32_t renderer = -1;
    bool present_thread = false;
    int32_t screen_kind = 0;
    // Player 1's pad: the title's set-up with the player's choices over it.
    TitlePads pads;
};

struct TitleSiteTables;
// sites: the title's site lists read beside the record (none: empty lists).
TitleValues handout_title_values(const PSXVantroV4::GameConfig& cfg, const TitleSiteTables* sites = nullptr);
// Lays the player's values over the title's; paths in settings are anchored on the executable's folder.
// The window and picture values of the player's settings: at start-up and again after the launcher.
void apply_player_video(const PSXVantroV4::UserSettings& settings, TitleValues& title);
// The player's picture and sound rows of settings.toml over game.toml's; a relative shader path
// is read from the executable's folder.
void apply_extra_player_settings(const PSXVantroV4::UserSettings& settings, PSXVantroV4::RuntimeConfig& rc,
                                 const std::filesystem::path& exe_dir);
// The fast-forward speed and the host shortcuts' pad codes.
void apply_player_shortcuts(const PSXVantroV4::UserSettings& settings, TitleValues& title);
void apply_player_values(PSXVantroV4::UserSettings& settings, const PSXVantroV4::GameConfig& cfg, TitleValues& title,
                         const char* argv0);
// The language of text translation: the player's when the title offers it, else the title's
// (PSX_LANG is laid over it by the translation itself).
std::string session_language(const PSXVantroV4::UserSettings& settings, const PSXVantroV4::RuntimeConfig& rc);
// Where the session's language stands among the title's languages (0 when it is none of them).
int title_language_index(const PSXVantroV4::UserSettings& settings, const PSXVantroV4::RuntimeConfig& rc);
// The debug server's port from the title, 0 for the server's own default.
int title_debug_port(const PSXVantroV4::RuntimeConfig& rc);
// The title's warm CD routes, registered with the drive once its disc is in.
void handout_warm_cd_routes(const PSXVantroV4::RuntimeConfig& rc);
