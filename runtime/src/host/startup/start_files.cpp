// Where start-up finds the title's and the player's files, and what it tells
// the player when one is missing or broken.
#include "host/startup/start_files.h"

#include <string>
#include <system_error>

#include "host/startup/command_line.h"
#include "host/startup/disc_choice.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/start_refusal_path.h"
#include "launcher/launcher.h"

namespace fs = std::filesystem;

namespace {

// The first free name of settings.toml.bad, .bad.2, .bad.3 ...: a file set
// aside earlier is kept, it may be the one the player wants back.
fs::path free_set_aside_name(const fs::path& path) {
    for (int n = 1; n <= 999; n++) {
        fs::path bad = path;
        bad += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
        std::error_code ec;
        if (fs::symlink_status(bad, ec).type() == fs::file_type::not_found) return bad;
    }
    return {};
}

}  // namespace

GameConfigPlace locate_game_config(const StartupOptions& o, const char* argv0) {
    GameConfigPlace place;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (!o.game_config_path.empty()) {
        fs::path p(o.game_config_path);
        if (p.is_absolute()) {
            place.path = p;
        } else {
            fs::path r = resolve_existing_runtime_path(o.game_config_path, argv0);
            place.path = r.empty() ? anchor_on_exe_dir(argv0, p) : r;
        }
        place.searched = place.path.string();
        return place;
    }
    const std::string stem = game_config_stem(argv0);
    std::error_code ec;
    fs::path own = exe_dir / (stem + ".game.toml");
    if (!stem.empty() && fs::is_regular_file(own, ec)) {
        place.path = own;
        return place;
    }
    place.path = resolve_existing_runtime_path("game.toml", argv0);
    place.from_above = !place.path.empty() && place.path.parent_path() != fs::absolute(exe_dir, ec).lexically_normal();
    place.searched = (stem.empty() ? std::string() : own.string() + ", then ") + "game.toml in " + exe_dir.string() +
        " and in each folder above it";
    return place;
}

// No game.toml: where it was looked for and what it must hold.
std::string missing_game_config_text(const GameConfigPlace& place, const StartupOptions& o, const char* argv0) {
    std::string text;
    if (!o.game_config_path.empty()) {
        text = "The file that --game names does not exist: " + place.searched + ".";
        if (std::string note = relative_path_note(argv0, o.game_config_path); !note.empty()) text += "\n(" + note + ")";
    } else {
        text = "No game.toml was found. Looked for " + place.searched + ".";
    }
    text +=
        "\n\ngame.toml is the title's configuration. The smallest one is:\n\n"
        "    [game]\n    name = \"My game\"\n    serial = \"SLUS_000.01\"\n\n"
        "where serial is the disc's boot serial, as its SYSTEM.CNF names it (leave it out to take any disc). "
        "Put it beside the executable, or name it with --game PATH.";
    return text;
}

// Moves a settings file with a TOML syntax error aside and tells the player.
void set_aside_broken_settings(const fs::path& path) {
    const fs::path bad = free_set_aside_name(path);
    std::error_code ec = std::make_error_code(std::errc::file_exists);
    if (!bad.empty()) {
        ec.clear();
        fs::rename(path, bad, ec);
    }
    std::string text =
        "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, BIOS/disc "
        "paths, everything).\n\n";
    text +=
        ec ? "The broken file was left at:\n" + path.string() : "The broken file was preserved as:\n" + bad.string();
    text +=
        "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a fresh "
        "settings.toml will be written).";
    launcher_warning("Settings file ignored", text);
}

// The settings' remembered disc, else the first disc of the set that this program boots.
fs::path default_disc_path(const PSXVantroV4::UserSettings& settings, const char* argv0) {
    fs::path def = settings.disc_path;
    if (def.empty()) def = program_first_disc();
    if (!def.empty() && def.is_relative()) def = resolve_existing_runtime_path(def.string(), argv0);
    return def;
}

// Why the memory-card folder cannot hold the cards, after making it; empty when it can.
std::string memcard_folder_fault(const fs::path& folder) {
    // The system would take the text only up to a NUL: the cards would land somewhere else.
    if (folder.native().find('\0') != std::string::npos) return "the path holds a NUL character";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec.message();
    if (!fs::is_directory(folder, ec)) return "not a folder";
    return {};
}

// The disc a start without --disc comes back to: the player's, else the one last
// played (disc.cfg), preferring one that is still there; empty when none is set.
fs::path remembered_disc(const PSXVantroV4::UserSettings& settings, const char* argv0) {
    const fs::path def = default_disc_path(settings, argv0);
    if (!def.empty() && path_entry_exists(def)) return def;
    fs::path cached = read_cached_path(argv0, "disc.cfg");
    if (!cached.empty() && path_entry_exists(cached) && !disc_belongs_to_other_program(cached)) return cached;
    return def.empty() ? cached : def;
}

bool try_disc(const fs::path& path, const std::string& expected) {
    return path_entry_exists(path) && validate_disc_for_launch(path, expected);
}
