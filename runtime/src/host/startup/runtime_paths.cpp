/*
 * Finds the runtime's files from the executable's folder, so that the working folder matters only
 * as a last resort. exe_dir_from_argv gives that folder and most functions here build on it: some
 * only join a name to it, while resolve_existing_runtime_path also checks that the file exists and
 * searches the folders above. write_cached_path and read_cached_path are a pair that keeps one
 * path in a small file there.
 */
#include "host/startup/runtime_paths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/env_registry.h"
#include "config/user_settings.h"
#include "platform/plat_text_file.h"
#include "platform/plat_path.h"
#include "vantro_atomic_file.h"

namespace {
// Empty means no override; when set it comes before every other source.
fs::path s_exe_dir_override;

// Works on the text of the path, so the file need not exist; on an error the path comes back
// unchanged.
fs::path absolute_or_same(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a.lexically_normal();
}
}  // namespace

std::string running_executable_path() { return plat_path_executable(); }

void runtime_paths_set_exe_dir_for_testing(const fs::path& dir) { s_exe_dir_override = dir; }

// The first source that gives a non-empty folder wins: the override, the running executable,
// APPIMAGE, then argv[0]. The last resort is ".", the working folder.
fs::path exe_dir_from_argv(const char* argv0) {
    if (!s_exe_dir_override.empty()) return s_exe_dir_override;
    std::string exe = running_executable_path();
    if (!exe.empty()) {
        fs::path dir = fs::path(exe).parent_path();
        if (!dir.empty()) return dir;
    }
    if (const char* app = psx_env_get("APPIMAGE"); app && *app) {
        fs::path dir = absolute_or_same(app).parent_path();
        if (!dir.empty()) return dir;
    }
    if (argv0 && *argv0) {
        fs::path dir = absolute_or_same(argv0).parent_path();
        if (!dir.empty()) return dir;
    }
    return ".";
}

bool path_entry_exists(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// Returns the folder that holds rel, not the joined path, and an empty path when no folder up to
// the root has it.
fs::path find_upward(const fs::path& start, const fs::path& rel) {
    std::error_code ec;
    fs::path dir = fs::absolute(start, ec);
    if (ec) dir = fs::current_path(ec);
    // When start is a file or does not exist, the search begins at its parent.
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    for (;;) {
        if (fs::exists(dir / rel, ec)) return dir;
        fs::path parent = dir.parent_path();
        // The root is its own parent, so without this test the loop would not end.
        if (parent.empty() || parent == dir) return {};
        dir = parent;
    }
}

fs::path resolve_existing_runtime_path(const std::string& name, const char* argv0) {
    if (name.empty()) return {};
    std::error_code ec;
    fs::path p(name);
    // An absolute name is only checked for existence; it is never searched for elsewhere.
    if (p.is_absolute()) return fs::exists(p, ec) ? absolute_or_same(p) : fs::path();
    fs::path dir = exe_dir_from_argv(argv0);
    if (fs::exists(dir / p, ec)) return absolute_or_same(dir / p);
    fs::path up = find_upward(dir, p);
    return up.empty() ? fs::path() : absolute_or_same(up / p);
}

fs::path sidecar_cfg_path(const char* argv0, const std::string& name) { return exe_dir_from_argv(argv0) / name; }

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
    if (path.empty()) return {};
    if (path.is_absolute()) return path;
    return absolute_or_same(exe_dir_from_argv(argv0) / path);
}

// Unlike anchor_on_exe_dir this does not make the result absolute, so it stays relative when the
// executable's folder is only known as ".".
fs::path anchor_card_path(const char* argv0, const fs::path& path) {
    if (path.empty() || path.is_absolute()) return path;
    return (exe_dir_from_argv(argv0) / path).lexically_normal();
}

std::string game_config_stem(const char* argv0) {
    std::string exe = running_executable_path();
    std::string stem = fs::path(exe.empty() ? (argv0 ? argv0 : "") : exe).filename().string();
    // Only ".exe" is cut: "Game.exe" gives "Game", while "game.v4" stays whole. The size test
    // keeps a file named just ".exe" from becoming empty.
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".exe") == 0) stem.resize(stem.size() - 4);
    return stem;
}

std::string relative_path_note(const char* argv0, const fs::path& typed) {
    if (typed.empty() || typed.is_absolute()) return {};
    std::string note = "relative paths are taken from the executable's folder, " + exe_dir_from_argv(argv0).string();
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    // The extra hint appears only when the typed path does exist from the working folder, the
    // likely mix-up.
    if (!ec && path_entry_exists(here / typed))
        note += "; the working folder has " + (here / typed).lexically_normal().string() +
            ": give that path, or one from the executable's folder";
    return note;
}

fs::path read_cached_path(const char* argv0, const std::string& name) {
    // One line is all it holds: a huge file is refused, a huge line skipped.
    const std::string path = sidecar_cfg_path(argv0, name).string();
    std::FILE* f = psx_input::open_text(path.c_str());
    if (!f) return {};
    std::string line;
    psx_input::read_line(f, &line, path.c_str());
    std::fclose(f);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    // Undoes the shortening in write_cached_path: a relative line is taken from the executable's
    // folder, an absolute one is kept.
    return anchor_on_exe_dir(argv0, line);
}

void write_cached_path(const char* argv0, const std::string& name, const fs::path& path) {
    std::string text = PSXVantroV4::relative_to_folder(path, exe_dir_from_argv(argv0), {}).generic_string();
    // On POSIX generic_string leaves backslashes as they are, so they are turned here.
    for (char& c : text)
        if (c == '\\') c = '/';
    text += '\n';
    // Replaced whole through a temporary file, so a crash mid-write keeps the old path.
    psx::atomic_write_file(sidecar_cfg_path(argv0, name).string(), text, nullptr);
}
