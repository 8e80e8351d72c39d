#include "host/startup/launcher_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "common/renderer_choice.h"
#include "config/player_settings_baseline.h"
#include "config/game_options.h"
#include "host/input/host_keymap.h"
#include "host/input/pad_devices.h"
#include "mods/runtime/mod_runtime.h"
#include "host/startup/bios_choice.h"
#include "host/startup/disc_choice.h"
#include "host/startup/player_overrides.h"
#include "host/startup/runtime_paths.h"
#include "vantro_atomic_file.h"
#include "host/startup/launcher_settings_provider.h"
#include "launcher/cards/card_service.h"
#include "present/dynres/dynres_feed.h"
#include "present/frame/video_resolution.h"
#include "launcher/launcher.h"
#include "overlay/codegen_host.h"
#include "psx_bios.h"
#include "psx_sio.h"
#include "state/rewind.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

constexpr long kBiosBytes = 512 * 1024;

int card_inspect(void*, const char* path, uint16_t* flags, int32_t* valid) {
    MemcardSummary s;
    if (memcard_summary_path(path, &s) != 0 || !s.exists) return -1;
    uint16_t f = 0;
    for (int i = 0; i < 15; ++i)
        if (s.in_use[i]) f = uint16_t(f | (1u << i));
    *flags = f;
    *valid = s.valid;
    return 0;
}

int card_create(void*, const char* path) {
    std::error_code ec;
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    return vantroui_memcard_format_file(path);
}

// The start's own acceptance: what the launcher shows is what Play will meet.
struct BiosJobHost {
    std::string bios_dir;
    std::string argv0;
};
BiosJobHost s_bios_host;

// 1 the start takes it, 2 a generate and rebuild can add it to the game, 0 refused.
int bios_verify(void* user, const char* path, char* message, int size) {
    const BiosJobHost* host = static_cast<const BiosJobHost*>(user ? user : &s_bios_host);
    const BiosAcceptance a = bios_acceptance(path ? fs::path(path) : fs::path(), host->argv0.c_str());
    if (!a.accepted && path && *path) {
        VantroLauncherCBiosVerify v{};
        if (ae_bios_verify(path, &v) && !v.ok && v.can_prepare) {
            std::snprintf(message, size_t(size), "%s", v.message);
            return 2;
        }
    }
    std::snprintf(message, size_t(size), "%s", a.reason.c_str());
    return a.accepted ? 1 : 0;
}

// Copies the chosen BIOS into the program's bios folder; the copy goes to a
// ".part" file that is renamed only when whole and accepted, and a cancel removes it.

int bios_prepare(void* user, const char* input, char* message, int size, VantroLauncherProgressFn progress, void* job,
                 const volatile int32_t* cancel) {
    const BiosJobHost* host = static_cast<const BiosJobHost*>(user);
    // A regular file, or a pipe streamed in: opened without blocking, and a pipe is
    // read as its data comes, so neither the open nor a silent writer holds the job
    // past a cancel. Devices and folders are refused by name.
    const int in = input ? ::open(input, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        if (in >= 0) {
            PSX_I(MAIN, "%s\n", plat_file_refusal_line(input, plat_file_kind_text(st.st_mode)).c_str());
            ::close(in);
        }
        std::snprintf(message, size_t(size), "The BIOS file cannot be opened.");
        return 0;
    }
    const bool pipe = S_ISFIFO(st.st_mode);
    if (!pipe) ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    std::error_code ec;
    fs::create_directories(host->bios_dir, ec);
    const char* name = std::strrchr(input, '/');
    const std::string out = host->bios_dir + "/" + (name ? name + 1 : input);
    const std::string part = out + ".part";
    std::FILE* f = plat_file_fopen_log(part.c_str(), false);  // a new file, never through a link
    if (!f) {
        ::close(in);
        std::snprintf(message, size_t(size), "The bios folder cannot be written.");
        return 0;
    }
    char buf[16384];
    long total = 0;
    bool ok = true, stopped = false;
    for (;;) {
        if (__atomic_load_n(cancel, __ATOMIC_ACQUIRE)) {
            stopped = true;
            break;
        }
        if (pipe) {
            pollfd pfd{in, POLLIN, 0};
            if (::poll(&pfd, 1, 100) == 0) continue;
        }
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        const size_t got = size_t(n);
        total += long(got);
        if (total > kBiosBytes || std::fwrite(buf, 1, got, f) != got) {
            ok = false;
            break;
        }
        progress(job, float(total) / float(kBiosBytes), "Copying the BIOS…");
    }
    ::close(in);
    if (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) ok = false;
    if (std::fclose(f) != 0) ok = false;
    // The copy is judged as the start will judge it, before it is published.
    std::string refusal = stopped    ? "The BIOS set-up was stopped."
        : !ok || total != kBiosBytes ? "This file is not a 512 KiB BIOS image."
                                     : "";
    if (refusal.empty()) {
        std::error_code ec;
        const BiosAcceptance a =
            bios_acceptance(fs::is_regular_file(input, ec) ? fs::path(input) : fs::path(part), host->argv0.c_str());
        if (!a.accepted) refusal = a.reason;
    }
    if (!refusal.empty() || std::rename(part.c_str(), out.c_str()) != 0) {
        std::remove(part.c_str());
        std::snprintf(message, size_t(size), "%s",
                      refusal.empty() ? "The bios folder cannot be written." : refusal.c_str());
        return 0;
    }
    std::snprintf(message, size_t(size), "%s", out.c_str());
    return 1;
}

// A BIOS this build can compile into a module: the job builds it from the player's
// own image and the launcher then uses that same file.
int bios_prepare_module(void*, const char* input, char* message, int size, VantroLauncherProgressFn progress, void* job,
                        const volatile int32_t*) {
    if (!ae_bios_prepare(input, message, size, progress, job)) return 0;
    std::snprintf(message, size_t(size), "%s", input);
    return 1;
}

void key_usage(const char* config_path, const char** names, int count) {
    host_keymap_shortcut_names(config_path, names, size_t(count));
}

// disc.cfg and bios.cfg beside the program, as start-up reads them.
struct PersistHost {
    std::string argv0;
    fs::path command_line_disc;
};
PersistHost s_persist;

bool same_file(const fs::path& a, const char* b) {
    std::error_code ec;
    return !a.empty() && b && *b && (a == fs::path(b) || fs::equivalent(a, b, ec));
}

void persist_setup_discs(void* user, const char* const* paths, int count, const char* bios_path) {
    const PersistHost* host = static_cast<const PersistHost*>(user);
    // Only a BIOS the start accepts is remembered; the built-in one needs no file.
    char why[512];
    if (bios_path && *bios_path) {
        if (bios_verify(&s_bios_host, bios_path, why, sizeof why) == 1)
            write_cached_path(host->argv0.c_str(), "bios.cfg", bios_path);
    } else {
        std::error_code ec;
        fs::remove(sidecar_cfg_path(host->argv0.c_str(), "bios.cfg"), ec);
    }
    std::string joined;
    for (int i = 0; i < count && i < 8; ++i) {
        if (!paths[i] || !*paths[i]) continue;
        if (!joined.empty()) joined += '\n';
        joined += paths[i];
    }
    if (joined.empty() || joined.size() > 8237) return;
    if (count > 0 && same_file(host->command_line_disc, paths[0])) return;
    // The first line is the disc start-up opens; the others keep the rest of a set.
    const size_t nl = joined.find('\n');
    if (nl == std::string::npos) {
        write_cached_path(host->argv0.c_str(), "disc.cfg", joined);
        return;
    }
    std::string text;
    for (size_t at = 0; at <= joined.size();) {
        size_t end = joined.find('\n', at);
        if (end == std::string::npos) end = joined.size();
        text += PSXVantroV4::relative_to_folder(joined.substr(at, end - at),
                                                sidecar_cfg_path(host->argv0.c_str(), "").parent_path(), {})
                    .generic_string();
        text += '\n';
        at = end + 1;
    }
    psx::atomic_write_file(sidecar_cfg_path(host->argv0.c_str(), "disc.cfg").string(), text, nullptr);
}

std::string number_word(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The values the game starts with for rows the player has not set: the title's and the runtime's own.
std::map<std::string, std::string> unset_row_values(const PSXVantroV4::RuntimeConfig& rc, const TitleValues& t) {
    static const char* const kAa[] = {"off", "fxaa", "fxaa_hq", "smaa"};
    static const char* const kTexture[] = {"nearest", "bilinear", "stable", "xbr"};
    static const char* const kFmv[] = {"nearest", "bilinear", "sharp", "bicubic", "enhanced"};
    static const char* const kScreen[] = {"raw", "crt", "composite", "trinitron"};
    const auto pick = [](const char* const* words, int n, int i) {
        return std::string(i >= 0 && i < n ? words[i] : "");
    };
    const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    std::map<std::string, std::string> v;
    v["video.dynamic_resolution"] = flag(g_video_dynres != 0);
    if (const char* w = psx_ir_id_for(g_video_dynres_min)) v["video.dynamic_resolution_min"] = w;
    v["video.supersample"] = number_word(g_video_ss_milli / 1000.0);
    v["video.match_display_max_lines"] = std::to_string(g_video_match_max_lines);
    v["video.supersample_disable_at_lines"] = std::to_string(g_video_ss_disable_at_lines);
    v["video.antialiasing_mode"] = pick(kAa, 4, rc.antialiasing_mode);
    v["video.bloom"] = number_word(rc.bloom);
    v["video.texture_filtering"] = pick(kTexture, 4, t.texture_filter);
    v["video.fmv_filter"] = pick(kFmv, 5, t.fmv_filter);
    v["video.dithering"] = t.dithering == 0 ? "off" : t.dithering == 2 ? "fine" : "on";
    v["video.texture_lod"] = t.texture_lod ? "mipmap" : "off";
    v["video.anisotropic_filtering"] = std::to_string(t.anisotropy);
    v["video.crt_filter"] = pick(kScreen, 4, t.screen_kind);
    v["video.scanlines"] = flag(rc.scanlines);
    v["video.scanline_strength"] = number_word(rc.scanline_strength);
    v["video.texture_window_batching"] = flag(rc.texture_window_batching);
    v["audio.buffer_ms"] = std::to_string(rc.buffer_ms);
    v["controller.anti_deadzone"] = std::to_string(t.pads.anti_deadzone);
    v["controller.experimental_jogcon_force_feedback_invert"] = flag(t.pads.jogcon_ffb_invert);
    return v;
}

}  // namespace

void launcher_host_set_command_line_disc(const fs::path& disc) { s_persist.command_line_disc = disc; }

namespace {

std::string s_start_refusal;
// The mods' settings table with the player settings of settings.toml joined to it.
LauncherSettingsProvider s_settings_provider;

// What the launcher window is shown of the game, with the storage its pointers point into.
struct LauncherGame {
    std::vector<std::string> paths;
    std::vector<VantroLauncherCDisc> roster;
    std::string config_path, keybinds_path, patch_cache, presets_dir;
    int32_t pad_defaults[4] = {};
    std::vector<const char*> language_labels;
    VantroLauncherCGameInfo game{};
};

// The host's own settings as the launcher's pages show them, the card files
// they name, and player 1's pad as the game would start with it.
struct LauncherPages {
    VantroLauncherCSettings s{};
    fs::path card[2];
    LauncherPad pad_before;
};

// The title, its discs, the host's shortcuts and the BIOS and card services.
void describe_game(LauncherGame& lg, const PSXVantroV4::GameConfig& cfg, const fs::path& settings_path,
                   const fs::path& exe_dir, const TitleValues& tv) {
    VantroLauncherCGameInfo& game = lg.game;
    for (const auto& d : cfg.discs) lg.paths.push_back(d.path.string());
    for (size_t i = 0; i < lg.paths.size(); ++i) lg.roster.push_back({int32_t(i + 1), nullptr, lg.paths[i].c_str()});

    // config.ini and the binding files live beside the program, where the session reads them.
    lg.config_path = (settings_path.parent_path() / "config.ini").string();
    lg.keybinds_path = (exe_dir / "keybinds.ini").string();
    s_bios_host.bios_dir = (exe_dir / "bios").string();
    s_bios_host.argv0 = (exe_dir / "psxvantro").string();
    game.title = cfg.name.empty() ? "psxvantro" : cfg.name.c_str();
    game.console_name = "PLAYSTATION";
    game.serial = cfg.serial.c_str();
    game.config_path = lg.config_path.c_str();
    game.keybinds_path = lg.keybinds_path.c_str();
    game.host_shortcuts = 1;
    game.host_shortcut_count = 4;
    game.key_usage = key_usage;
    // Fast-forward in tenths from 1.0x to 5.0x; the shortcuts' pad defaults are the title's.
    game.fast_forward_scale = 10;
    game.fast_forward_min = 10;
    game.fast_forward_max = 50;
    for (int k = 0; k < 4; ++k)
        lg.pad_defaults[k] = player_hotkey_default(k, tv.direct_shortcut, tv.direct_button, tv.select_shortcuts);
    game.host_shortcut_pad_defaults = lg.pad_defaults;
    game.direct_shortcut = tv.direct_shortcut >= 0 && tv.direct_shortcut < 4 ? tv.direct_shortcut + 1 : 0;
    game.discs = lg.roster.empty() ? nullptr : lg.roster.data();
    game.disc_count = int32_t(lg.roster.size());
    game.max_players = 2;
    game.memcard_slot_count = 2;
    game.disc_verify = ae_disc_verify;
    game.memcard.inspect = card_inspect;
    game.memcard.create = card_create;
    game.bios_user = &s_bios_host;
    game.bios_verify = bios_verify;
    if (psx_bios_module_supported(exe_dir.string().c_str()) || g_lnch_can_regen) {
        game.bios_prepare = bios_prepare_module;
        game.bios_prepare_title = "Prepare this BIOS";
        game.bios_prepare_status = "Compiling your BIOS for this build…";
    } else {
        game.bios_prepare = bios_prepare;
        game.bios_prepare_title = "Set up BIOS";
        game.bios_prepare_status = "Copying the BIOS…";
    }
    game.bios_selectable = 1;
    s_persist.argv0 = (exe_dir / "psxvantro").string();
    game.persist_user = &s_persist;
    game.persist_setup_discs = persist_setup_discs;
}

// What the launcher offers for this build and title: patches, presets,
// resolutions, the mods' and the player's settings, languages.
void describe_offers(LauncherGame& lg, const PSXVantroV4::GameConfig& cfg, PSXVantroV4::UserSettings& settings,
                     const fs::path& exe_dir, const TitleValues& tv) {
    VantroLauncherCGameInfo& game = lg.game;
    // Patched discs live in the program's own cache folder, never beside the player's files.
    lg.patch_cache = (exe_dir / "cache" / "patched").string();
    game.rom_patch_offered = 1;
    game.rom_patch_cache_dir = lg.patch_cache.c_str();
    // The multitap is not emulated here: the box is greyed with the reason, and the game
    // takes player 1's pad only, so the second tab says so.
    game.multitap_offered = 0;
    game.multitap_refusal = "This build emulates no multitap: two controller ports only.";
    game.local_players = 1;
    game.pointer_devices_offered = 1;
    game.frame_interpolation_offered = cfg.runtime.offer_frame_interpolation ? 1 : 0;
    game.render_pipeline_offered = cfg.runtime.offer_render_pipeline ? 1 : 0;
    // The shader row lists the post-processing presets of the presets folder beside the program.
    lg.presets_dir = (exe_dir / "presets").string();
    game.shader_choice = 1;
    game.shader_dir = lg.presets_dir.c_str();
    game.shader_extension = ".pfx";
    game.rewind_supported = 1;
    game.renderer_choice = 1;
    game.vsync_choice = 1;
    game.vsync_extended = 1;
    game.window_width_choice = 1;
    // Internal resolutions by the runtime's codes: native, scales, and line counts.
    static const int32_t kIrValues[] = {1, -102, -103, -104, 720, 1080, 1440, 2160};
    static const char* const kIrLabels[] = {"Native", "2x", "3x", "4x", "720p", "1080p", "1440p", "4K"};
    game.internal_resolution_supported = 1;
    game.internal_resolution_values = kIrValues;
    game.internal_resolution_labels = kIrLabels;
    game.internal_resolution_count = 8;
    // Play commits the player's mod selection for the chosen disc through the mod runtime.
    // The player settings of settings.toml join the mods' table as the runtime's own settings.
    launcher_settings_provider_init(&s_settings_provider, PSXVantroV4::mod_runtime_launcher_provider(), &settings);
    s_settings_provider.game_values = unset_row_values(cfg.runtime, tv);
    game.mod_provider = &s_settings_provider.table;
    game.card_service = vantro_card_service_api();
    // The title's languages for the Language row; the player's choice is kept by its code.
    const auto& languages = cfg.runtime.languages;
    for (const auto& o : languages) lg.language_labels.push_back(o.label.c_str());
    game.language_labels = lg.language_labels.empty() ? nullptr : lg.language_labels.data();
    game.language_count = int32_t(lg.language_labels.size());
    game.start_refusal = s_start_refusal.empty() ? nullptr : s_start_refusal.c_str();
    // A project folder with the generator adds the generate, rebuild and build-tools steps.
    psx_game_codegen_setup_apply(&game);
    // With the generator at hand a retail BIOS this build lacks can be added by a rebuild.
    g_lnch_can_regen = game.prepare_generate != nullptr;
}

// The pages' starting values: the host's settings, the BIOS the start would take, player 1's pad.
void fill_pages(LauncherPages& p, const PSXVantroV4::GameConfig& cfg, const PSXVantroV4::UserSettings& settings,
                const fs::path& memcard_dir, const fs::path& exe_dir, const TitleValues& tv,
                const int32_t* pad_defaults) {
    VantroLauncherCSettings& s = p.s;
    fs::path(&card)[2] = p.card;
    card[0] = settings.has_memcard_card1 ? settings.memcard_card1 : memcard_dir / "card1.mcd";
    card[1] = settings.has_memcard_card2 ? settings.memcard_card2 : memcard_dir / "card2.mcd";
    for (int i = 0; i < 2; ++i) std::snprintf(s.MemcardPath[i], sizeof s.MemcardPath[i], "%s", card[i].c_str());
    // The BIOS the start would take: the settings' own, else the one remembered beside the program.
    fs::path remembered = read_cached_path(s_persist.argv0.c_str(), "bios.cfg");
    std::error_code ec;
    if (!fs::exists(sidecar_cfg_path(s_persist.argv0.c_str(), "bios.cfg"), ec)) {
        // A retail dump the player put beside the program is taken up once and remembered.
        if (fs::path found = discover_retail_bios_near(s_persist.argv0.c_str()); !found.empty()) {
            write_cached_path(s_persist.argv0.c_str(), "bios.cfg", found);
            PSX_I(MAIN, "setup adopted retail BIOS %s\n", found.c_str());
            remembered = found;
        }
    }
    if (settings.has_bios_path) std::snprintf(s.BiosPath, sizeof s.BiosPath, "%s", settings.bios_path.c_str());
    else if (!remembered.empty()) std::snprintf(s.BiosPath, sizeof s.BiosPath, "%s", remembered.c_str());
    // The host's own settings the launcher's pages change; written back only when changed.
    s.MemcardEnabled[0] = settings.memcard_enable1;
    s.MemcardEnabled[1] = settings.memcard_enable2;
    s.WindowWidth = settings.window_width;
    s.Fullscreen = settings.fullscreen;
    s.VSync = settings.vsync == 0 ? 2 : settings.vsync < 0 ? 3 : settings.vsync == 2 ? 4 : 1;
    s.Volume = settings.volume;
    // The renderer the game will use by the start's rule, from the sources the page edits; Vulkan runs on OpenGL.
    RendererAsks asks;
    if (settings.has_renderer) asks.settings = settings.renderer;
    asks.game = tv.renderer;
    s.RendererKind = renderer_pick(asks, kRendererSoftware) == kRendererSoftware ? 0 : 1;
    s.FrameInterpolation = settings.frame_interpolation;
    s.RenderThread = settings.render_thread;
    s.PresentThread = settings.present_thread;
    s.SmoothMotion = settings.frame_generation;
    s.InterpolationFps = settings.frame_interpolation_fps;
    s.SkipFmv = settings.auto_skip_fmv;
    s.TurboLoads = settings.turbo_loads;
    s.Multitap = 0;
    s.MultitapAnalog = tv.pads.multitap_analog ? 1 : 0;
    s.SkipLauncher = settings.skip_launcher;
    // The disc of a set chosen last, by its number, and the patch chosen last for the disc.
    s.DiscIndex = settings.has_disc_selected ? settings.disc_selected : 0;
    if (settings.has_disc_patch) {
        const fs::path& patch = settings.disc_patch;
        std::snprintf(s.RomPatchPath, sizeof s.RomPatchPath, "%s",
                      (patch.is_absolute() ? patch : exe_dir / patch).lexically_normal().c_str());
        s.RomPatchEnabled = 1;
    }
    s.EnableAudio = 1;
    s.AudioFreq = 44100;
    s.WindowScale = 2;
    s.RewindDepth = kRewindDefaultDepth;
    s.RewindInterval = kRewindDefaultInterval;
    // Rewind and sound quality live among the player settings of settings.toml.
    const auto extra = [&](const char* id, int32_t* field, bool flag) {
        std::string v;
        if (!PSXVantroV4::player_setting_typed_get(settings, id, v)) return;
        *field = flag ? (v == "true") : std::atoi(v.c_str());
    };
    extra("runtime.rewind", &s.RewindEnabled, true);
    extra("runtime.rewind_depth", &s.RewindDepth, false);
    extra("runtime.rewind_interval", &s.RewindInterval, false);
    extra("audio.spu_hq", &s.SpuHighQuality, true);
    extra("audio.sample_rate", &s.AudioFreq, false);
    // The picture's smoothing as the game would start with it: the title's, or the player's over it.
    s.LinearFiltering = tv.smooth_scaling ? 1 : 0;
    s.FastForwardSpeed = int32_t(std::lround(tv.fast_forward_speed * 10));
    s.FastForwardMode = settings.has_fast_forward_mode && settings.fast_forward_toggle;
    const bool has_pad[4] = {settings.has_rewind_pad, settings.has_save_state_menu_pad, settings.has_fast_forward_pad,
                             settings.has_fast_forward_toggle_pad};
    const int32_t* const saved_pad[4] = {&settings.rewind_pad, &settings.save_state_menu_pad,
                                         &settings.fast_forward_pad, &settings.fast_forward_toggle_pad};
    for (int k = 0; k < 4; ++k) s.AssistPads[k] = has_pad[k] ? *saved_pad[k] : pad_defaults[k];
    s.Language = title_language_index(settings, cfg.runtime);
    s.InternalResolution = 1;
    std::string ir_word;
    if (PSXVantroV4::player_setting_typed_get(settings, "video.internal_resolution", ir_word))
        psx_ir_parse(ir_word.c_str(), &s.InternalResolution);
    // The post-processing preset as the game reads it: a relative path from the program's folder.
    std::string shader_word;
    if (PSXVantroV4::player_setting_typed_get(settings, "video.post_shader", shader_word) && !shader_word.empty()) {
        const fs::path shader(shader_word);
        std::snprintf(s.Shader, sizeof s.Shader, "%s",
                      (shader.is_absolute() ? shader : exe_dir / shader).lexically_normal().c_str());
    }
    // Player 1's pad: the title's set-up with the player's settings over it.
    p.pad_before = launcher_pad_of(tv.pads);
    const LauncherPad& pad_before = p.pad_before;
    s.Source[0] = pad_before.source;
    std::snprintf(s.Guid[0], sizeof s.Guid[0], "%s", pad_before.guid.c_str());
    // The second of two identical pads is kept as "guid#2": the launcher shows which one is chosen.
    if (const int nth = pad_device_split_ordinal(s.Guid[0]); nth > 1)
        if (const int32_t instance = pad_device_instance_of(s.Guid[0], nth); instance >= 0)
            s.PadInstance[0] = instance + 1;
    s.PadType[0] = pad_before.type;
    s.Deadzone[0] = pad_before.deadzone_pct;
}

// The host rows the pages changed, into the player's settings; true when any did.
// A row changed back to what a fresh folder's pages show is dropped, so the game follows its own value again.
bool take_host_rows(const VantroLauncherCSettings& s, const VantroLauncherCSettings& before,
                    const VantroLauncherCSettings& fresh, PSXVantroV4::UserSettings& settings, size_t disc_count) {
    bool changed = false;
#define TAKE(field, name, expr)                       \
    if (s.field != before.field) {                    \
        settings.name = expr;                         \
        settings.has_##name = s.field != fresh.field; \
        changed = true;                               \
    }
    TAKE(WindowWidth, window_width, s.WindowWidth)
    TAKE(Fullscreen, fullscreen, s.Fullscreen)
    TAKE(VSync, vsync, s.VSync == 2 ? 0 : s.VSync == 3 ? -1 : s.VSync == 4 ? 2 : 1)
    TAKE(Volume, volume, s.Volume)
    TAKE(RendererKind, renderer, s.RendererKind)
    TAKE(FrameInterpolation, frame_interpolation, s.FrameInterpolation != 0)
    TAKE(RenderThread, render_thread, s.RenderThread != 0)
    TAKE(PresentThread, present_thread, s.PresentThread != 0)
    TAKE(SmoothMotion, frame_generation, s.SmoothMotion != 0)
    TAKE(InterpolationFps, frame_interpolation_fps, s.InterpolationFps)
    TAKE(SkipFmv, auto_skip_fmv, s.SkipFmv != 0)
    TAKE(TurboLoads, turbo_loads, s.TurboLoads != 0)
    TAKE(Multitap, multitap, s.Multitap != 0)
    TAKE(SkipLauncher, skip_launcher, s.SkipLauncher != 0)
    if (s.DiscIndex != before.DiscIndex && disc_count > 1 && (s.DiscIndex > 1 || settings.has_disc_selected)) {
        settings.disc_selected = s.DiscIndex;
        settings.has_disc_selected = changed = true;
    }
    if (std::strcmp(s.RomPatchPath, before.RomPatchPath) || s.RomPatchEnabled != before.RomPatchEnabled) {
        settings.disc_patch = s.RomPatchEnabled ? s.RomPatchPath : "";
        settings.has_disc_patch = !settings.disc_patch.empty();
        changed = true;
    }
    TAKE(MemcardEnabled[0], memcard_enable1, s.MemcardEnabled[0] != 0)
    TAKE(MemcardEnabled[1], memcard_enable2, s.MemcardEnabled[1] != 0)
    TAKE(FastForwardSpeed, fast_forward_speed, player_fast_forward_speed(s.FastForwardSpeed / 10.0))
    if (s.FastForwardMode != before.FastForwardMode) {
        settings.fast_forward_toggle = s.FastForwardMode != 0;
        settings.has_fast_forward_mode = s.FastForwardMode != fresh.FastForwardMode;
        changed = true;
    }
    int32_t* const saved_pad[4] = {&settings.rewind_pad, &settings.save_state_menu_pad, &settings.fast_forward_pad,
                                   &settings.fast_forward_toggle_pad};
    bool* const pad_known[4] = {&settings.has_rewind_pad, &settings.has_save_state_menu_pad,
                                &settings.has_fast_forward_pad, &settings.has_fast_forward_toggle_pad};
    for (int k = 0; k < 4; ++k)
        if (s.AssistPads[k] != before.AssistPads[k] && player_hotkey_valid(s.AssistPads[k])) {
            *saved_pad[k] = s.AssistPads[k];
            *pad_known[k] = s.AssistPads[k] != fresh.AssistPads[k];
            changed = true;
        }
#undef TAKE
    return changed;
}

// The player-setting rows, the language, preset, resolution and pad the pages
// changed; true when any did.
bool take_player_rows(const VantroLauncherCSettings& s, const VantroLauncherCSettings& before,
                      const LauncherPages& fresh, PSXVantroV4::UserSettings& settings,
                      const PSXVantroV4::RuntimeConfig& rc, const fs::path& exe_dir, const LauncherPad& pad_before,
                      const TitlePads& pads) {
    bool changed = false;
    const auto put = [&](const char* id, int32_t now, int32_t was, int32_t first, bool flag) {
        if (now == was) return;
        if (now == first) settings.extra_settings.erase(id);
        else PSXVantroV4::player_setting_typed_set(settings, id, flag ? (now ? "true" : "false") : std::to_string(now));
        changed = true;
    };
    const VantroLauncherCSettings& f = fresh.s;
    put("runtime.rewind", s.RewindEnabled, before.RewindEnabled, f.RewindEnabled, true);
    put("runtime.rewind_depth", s.RewindDepth, before.RewindDepth, f.RewindDepth, false);
    put("runtime.rewind_interval", s.RewindInterval, before.RewindInterval, f.RewindInterval, false);
    put("audio.spu_hq", s.SpuHighQuality, before.SpuHighQuality, f.SpuHighQuality, true);
    put("audio.sample_rate", s.AudioFreq, before.AudioFreq, f.AudioFreq, false);
    put("video.antialiasing", s.LinearFiltering, before.LinearFiltering, f.LinearFiltering, true);
    if (s.Language != before.Language && s.Language >= 0 && size_t(s.Language) < rc.languages.size()) {
        settings.language = rc.languages[size_t(s.Language)].code;
        settings.has_language = s.Language != f.Language;
        changed = true;
    }
    if (std::strcmp(s.Shader, before.Shader)) {
        // Kept relative to the program's folder when it lies there, so the folder can move.
        fs::path shader(s.Shader);
        if (shader.is_relative()) shader = fs::path("presets") / shader;
        const fs::path rel = shader.lexically_relative(exe_dir);
        if (shader.is_absolute() && !rel.empty() && *rel.begin() != "..") shader = rel;
        if (!s.Shader[0]) settings.extra_settings.erase("video.post_shader");
        else PSXVantroV4::player_setting_typed_set(settings, "video.post_shader", shader.generic_string());
        changed = true;
    }
    if (s.InternalResolution != before.InternalResolution) {
        const char* word = psx_ir_id_for(s.InternalResolution);
        if (s.InternalResolution == f.InternalResolution) settings.extra_settings.erase("video.internal_resolution");
        else
            PSXVantroV4::player_setting_typed_set(settings, "video.internal_resolution",
                                                  word ? word : std::to_string(s.InternalResolution));
        changed = true;
    }
    LauncherPad pad_now;
    pad_now.source = s.Source[0];
    pad_now.guid.assign(s.Guid[0], strnlen(s.Guid[0], sizeof s.Guid[0]));
    if (pad_now.source == 2 && !pad_now.guid.empty() && s.PadInstance[0] > 0)
        if (const int nth = pad_device_ordinal_of(pad_now.guid.c_str(), s.PadInstance[0] - 1); nth > 1)
            pad_now.guid += "#" + std::to_string(nth);
    pad_now.type = s.PadType[0];
    pad_now.deadzone_pct = s.Deadzone[0];
    if (take_launcher_pad(pad_before, pad_now, pads, settings)) {
        changed = true;
        const LauncherPad& first = fresh.pad_before;
        if (pad_now.source == first.source && pad_now.guid == first.guid) settings.has_port_device[0] = false;
        if (pad_now.type == first.type) settings.has_port_mode[0] = false;
        if (pad_now.deadzone_pct == first.deadzone_pct) settings.has_port_deadzone[0] = false;
    }
    return changed;
}

// The changes written back: settings.toml when it loaded, game.toml's multitap flag.
void save_page_changes(bool changed, const VantroLauncherCSettings& s, const VantroLauncherCSettings& before,
                       const PSXVantroV4::UserSettings& settings, const fs::path& settings_path,
                       const PSXVantroV4::GameConfig& cfg) {
    // Never over a settings file that did not load: the player's own values are in it.
    const bool writable = settings.load_status == PSXVantroV4::UserSettingsLoad::loaded ||
        settings.load_status == PSXVantroV4::UserSettingsLoad::defaults;
    if (changed && writable) {
        if (!PSXVantroV4::save_user_settings(settings_path, settings))
            PSX_E(MAIN, "the launcher's settings could not be saved to %s\n", settings_path.c_str());
        else player_settings_baseline(settings_path);  // a launcher opened again judges against this file
    }
    // The multitap-analog choice is the title's own flag: kept in game.toml, the rest of the file as written.
    // Written only when the player changed it: a Play that changed nothing leaves the file alone.
    const bool analog = s.MultitapAnalog != 0;
    const bool file_says = cfg.runtime.has_multitap_analog && cfg.runtime.multitap_analog == analog;
    if (s.MultitapAnalog != before.MultitapAnalog && !cfg.path.empty() && !file_says &&
        !PSXVantroV4::upsert_game_toml_controller_bool(cfg.path, "multitap_analog", analog))
        PSX_E(MAIN, "the multitap-analog choice could not be saved to %s\n", cfg.path.c_str());
}

}  // namespace
void launcher_host_set_start_refusal(const std::string& why) { s_start_refusal = why; }

bool launcher_host_display_present() {
    const char* driver = psx_env_get("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) return false;
    const char* x = psx_env_get("DISPLAY");
    const char* w = psx_env_get("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

int launcher_host_run(const PSXVantroV4::GameConfig& cfg, PSXVantroV4::UserSettings& settings,
                      const fs::path& settings_path, const fs::path& memcard_dir, const fs::path& initial_disc,
                      const fs::path& exe_dir, LauncherHostChoice* choice, const TitleValues* title) {
    const TitleValues plain;
    const TitleValues& tv = title ? *title : plain;
    LauncherGame lg;
    describe_game(lg, cfg, settings_path, exe_dir, tv);
    describe_offers(lg, cfg, settings, exe_dir, tv);
    LauncherPages pages;
    fill_pages(pages, cfg, settings, memcard_dir, exe_dir, tv, lg.pad_defaults);
    VantroLauncherCSettings& s = pages.s;
    const VantroLauncherCSettings before = s;
    // What a fresh folder's pages show: the title's values alone. Restore Defaults gives them.
    TitleValues title_only = tv;
    title_only.renderer = cfg.runtime.has_renderer ? cfg.runtime.renderer : -1;
    title_only.smooth_scaling = cfg.runtime.antialiasing;
    title_only.fast_forward_speed = TitleValues{}.fast_forward_speed;
    title_only.pads = title_pads_of(cfg.runtime);
    static LauncherPages fresh;
    fresh = LauncherPages{};
    fill_pages(fresh, cfg, PSXVantroV4::UserSettings{}, memcard_dir, exe_dir, title_only, lg.pad_defaults);
    lg.game.settings_defaults = &fresh.s;

    char out[1024] = "";
    const std::string initial = initial_disc.string();
    int r = vantro_launcher_run_window(lg.game.title, &s, &lg.game, (exe_dir / "assets").c_str(), initial.c_str(), out,
                                       sizeof out);
    if (r == VANTRO_LAUNCHER_RELAUNCH && choice) choice->disc = out;
    if (r != VANTRO_LAUNCHER_PLAY && r != VANTRO_LAUNCHER_CLOSED) return r;
    // What the pages changed is the player's, kept whether the game starts or not.
    bool changed = take_host_rows(s, before, fresh.s, settings, lg.roster.size());
    if (take_player_rows(s, before, fresh, settings, cfg.runtime, exe_dir, pages.pad_before, tv.pads)) changed = true;
    // A runtime row set and set back again is no change: the rows are judged against the file.
    changed = changed || player_settings_differ_from_baseline(settings);
    save_page_changes(changed, s, before, settings, settings_path, cfg);
    if (r != VANTRO_LAUNCHER_PLAY || !choice) return r;
    choice->disc = out;
    // A BIOS the player set up in this run; the built-in one otherwise.
    if (s.BiosPath[0] && bios_verify(&s_bios_host, s.BiosPath, out, sizeof out) == 1) choice->bios = s.BiosPath;
    for (int i = 0; i < 2; ++i) {
        if (fs::path(s.MemcardPath[i]) == pages.card[i]) continue;
        (i ? settings.memcard_card2 : settings.memcard_card1) = s.MemcardPath[i];
        (i ? settings.has_memcard_card2 : settings.has_memcard_card1) = true;
    }
    return r;
}
