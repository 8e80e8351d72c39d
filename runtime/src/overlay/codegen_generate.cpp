// The generate step: the player's disc and BIOS choices stored where the
// host, the generator and the product read them, the generator's "generate"
// run with its JSON progress, and the note that stops a generate loop.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/log.h"
#include "overlay/codegen_host.h"
#include "psx_digest.h"
#include "platform/plat_file_stream.h"

namespace fs = std::filesystem;

namespace cghost {

namespace {

// Size and checksum together identify the image; a matching file name alone is not enough. 524288
// is 512 * 1024, the 512 KB that the loop note tells the player.
constexpr uint32_t kRetailBiosCrc = 0x37157331u;
constexpr uint64_t kRetailBiosSize = 524288;
// Written after a successful generate, read by host_loop_breaker_note and removed by
// host_clear_generate_stamp, all in the project folder.
constexpr const char* kStampName = ".psxvantro_last_generate";

std::string in_dir(const std::string& dir, const std::string& name, size_t cap = 1100) {
    std::string p;
    return join_path(&p, cap, dir, name) ? p : std::string();
}

std::string cwd_path() {
    std::error_code ec;
    return fs::current_path(ec).string();
}

void report(CodegenProgressFn progress, void* user, float at, const char* text) {
    if (progress) progress(user, at, text);
}

// Returns 0 so that a failing step can store its message and leave in one statement.
int fail(char* err, int err_size, const std::string& text) {
    copy_out(err, err_size, text);
    return 0;
}

// A path given relative to nothing in particular belongs to the project.
bool is_absolute_text(const std::string& p) {
    // Accepts a leading slash or backslash and a drive letter form such as "C:\x", whatever
    // platform the configuration was written on.
    return !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() > 1 && p[1] == ':'));
}

// The "key":"text" value of a compact JSON line; a backslash takes the next character.
bool json_text(const std::string& line, const char* key, size_t max, std::string* out) {
    // The quote must follow the colon directly, so a value written with a space after the colon is
    // not found. The first match in the line wins.
    const std::string pat = std::string("\"") + key + "\":\"";
    size_t at = line.find(pat);
    if (at == std::string::npos) return false;
    out->clear();
    for (at += pat.size(); at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        // Text beyond max is dropped but the scan still runs to the closing quote; an overlong
        // value is cut, not refused.
        if (out->size() < max) *out += line[at];
    }
    return true;
}

// Gives -1 both for a missing key and for a value that is not a number. That is the same value
// handle_progress_line reports for a message without a position.
double json_number(const std::string& line, const char* key) {
    const std::string pat = std::string("\"") + key + "\":";
    size_t at = line.find(pat);
    if (at == std::string::npos) return -1;
    at += pat.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    char* end = nullptr;
    const double v = std::strtod(line.c_str() + at, &end);
    return end == line.c_str() + at ? -1 : v;
}

bool looks_like_error(const std::string& s) {
    // The first letter is left off some words so that both "Error" and "error", "Failed" and
    // "failed" match.
    for (const char* w : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
        if (s.find(w) != std::string::npos) return true;
    return false;
}

bool file_crc_is_retail(const std::string& path) {
    std::error_code ec;
    // The size is checked first, so files of another length are turned down without being read.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != kRetailBiosSize) return false;
    std::ifstream in = plat_file_ifstream(path, std::ios::binary);
    std::vector<char> buf(kRetailBiosSize);
    in.read(buf.data(), std::streamsize(buf.size()));
    return size_t(in.gcount()) == buf.size() && crc32_compute(buf.data(), buf.size()) == kRetailBiosCrc;
}

// The search of the project and the product's folder (and their parents) for the retail BIOS.
std::string search_retail_bios() {
    const HostState& h = host_state();
    std::vector<std::string> starts;
    if (!h.project_root.empty()) starts.push_back(h.project_root);
    if (!h.exe_path.empty()) starts.push_back(dirname_copy(h.exe_path));
    for (const auto& start : starts) {
        std::string d = start;
        // Looks in the start folder and up to five parents. Each level has six folders with four
        // names, so one start costs at most 6 * 6 * 4 = 144 candidates. The order decides when
        // several copies exist: the nearest level wins, and "bios" comes before the folder itself.
        for (int level = 0; level <= 5; ++level) {
            for (const char* sub : {"bios", "", "system", "firmware", "psxvantro/bios", "psxvantro-v4/bios"}) {
                const std::string folder = *sub ? in_dir(d, sub) : d;
                if (folder.empty()) continue;
                for (const char* name : {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"}) {
                    const std::string cand = in_dir(folder, name);
                    if (!cand.empty() && file_crc_is_retail(cand)) return full_path(cand);
                }
            }
            const std::string up = dirname_copy(d);
            // At the top the parent of a folder is the folder itself; without this stop the same
            // place would be searched again for the remaining levels.
            if (up == d) break;
            d = up;
        }
    }
    return {};
}

// Writes one text to each place that may later be read: the project, the current folder, the
// product's folder and the build folder. Places not yet known are skipped.
void store_everywhere(const char* name, const std::string& text) {
    const HostState& h = host_state();
    if (!h.project_root.empty()) write_line_file(in_dir(h.project_root, name), text);
    write_line_file(in_dir(cwd_path(), name), text);
    if (!h.exe_path.empty()) write_sidecar_near_exe(h.exe_path, name, text);
    if (!h.build_dir.empty() && h.cfg) write_sidecar_near_exe(in_dir(h.build_dir, h.cfg->exe_basename), name, text);
}

// Records that the player has spoken, even when the answer is "none". An empty path, or one that
// does not resolve, leaves wizard_bios empty with the explicit flag set, and that flag keeps
// resolve_bios_arg from searching for a BIOS on its own.
void state_bios_choice(const char* bios) {
    HostState& h = host_state();
    h.wizard_bios_explicit = true;
    std::string full;
    h.wizard_bios = bios && *bios && absolutize_existing_file(&full, bios) ? full : std::string();
    store_everywhere("bios.cfg", h.wizard_bios);
}

// Runs the generator's disc-set helper when more than one disc is staged.
void host_update_disc_set(CodegenProgressFn progress, void* user) {
    const HostState& h = host_state();
    if (h.wizard_discs.size() < 2 || h.python.empty() || h.cli_path.empty() || h.game_toml.empty()) return;
    const std::string script = in_dir(dirname_copy(h.cli_path), "tools/new_project_layout/update_disc_set.py", 1200);
    if (script.empty() || !is_file(script)) return;
    std::vector<std::string> argv = {h.python, script, "--game-toml", h.game_toml};
    for (const auto& d : h.wizard_discs) {
        // An empty slot between discs gives up the whole call, since leaving the slot out would
        // move the later discs to a lower position.
        if (d.empty()) return;
        argv.push_back(d);
    }
    report(progress, user, 0.03f, "Recording the disc set…");
    int code = 0;
    // Not fatal: the generator is given the boot disc separately through --disc, so the run goes
    // on with that one.
    if (!run_argv_wait(argv, &code, h.project_root) || code != 0)
        report(progress, user, 0.03f, "Could not record every disc — continuing with the boot disc.");
}

}  // namespace

// Reads only the discs array of the [game] table, line by line, not TOML in general. The result is
// either empty or holds two to eight paths in file order. With discs = ["a.cue", "b.cue"], both
// names come back joined to the project folder.
std::vector<std::string> read_disc_set(const std::string& game_toml) {
    std::vector<std::string> out;
    std::ifstream in = plat_file_ifstream(game_toml, std::ios::binary);
    std::string line;
    // Both flags outlive a line, so the array may be spread over several lines.
    bool in_game = false, in_list = false;
    while (std::getline(in, line)) {
        if (line.size() > 1599) line.resize(1599);
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos) continue;
        if (!in_list) {
            // Section headers are only looked for outside the array. Another header, such as
            // [game.x], ends the section because the closing bracket is part of the comparison.
            if (line[i] == '[') {
                in_game = line.compare(i, 6, "[game]") == 0;
                continue;
            }
            if (!in_game || line.compare(i, 5, "discs") != 0) continue;
            // The next character after blanks must be the equals sign, which rules out longer keys
            // that merely begin with "discs".
            size_t j = line.find_first_not_of(" \t", i + 5);
            if (j == std::string::npos || line[j] != '=') continue;
            in_list = true;
            i = j + 1;
        }
        for (; i < line.size(); ++i) {
            // Quoted text is jumped over as a whole below, so a '#' or ']' inside a path neither
            // starts a comment nor ends the list.
            if (line[i] == '#') break;
            if (line[i] == ']') goto done;
            if (line[i] != '"') continue;
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) break;
            std::string text = line.substr(i + 1, close - i - 1);
            i = close;
            // Entries that are too long or come after the eighth are skipped, but the scan goes on
            // to the closing bracket.
            if (text.size() > 1023 || out.size() >= 8) continue;
            std::string joined;
            if (!is_absolute_text(text) && join_path(&joined, 1024, host_state().project_root, text)) text = joined;
            out.push_back(text);
        }
    }
done:
    // A single entry is not a set; the caller then keeps to the ordinary one-disc set-up.
    if (out.size() < 2) out.clear();
    return out;
}

// Rebuilds the host state from nothing. On a false return project_root can still be set, when only
// the generator or the configuration is absent, and psxvantro_codegen_host_apply uses that to
// decide whether set-up must be required.
bool codegen_host_prepare_state(const PsxCodegenConfig* cfg) {
    if (!host_usable(cfg)) return false;
    host_reset(cfg);
    HostState& h = host_state();
    if (!discover_project_root()) return false;
    std::string cli;
    // The configured script is tried first and the default one second, so a configured name that
    // does not exist does not by itself rule out generating.
    if (!(join_path(&cli, 1100, h.project_root,
                    cfg->cli_script && *cfg->cli_script ? cfg->cli_script : kDefaultCliScript) &&
          is_file(cli)) &&
        !(join_path(&cli, 1100, h.project_root, kDefaultCliScript) && is_file(cli)))
        return false;
    h.cli_path = cli;
    if (!join_path(&h.game_toml, 1100, h.project_root,
                   cfg->game_config && *cfg->game_config ? cfg->game_config : "game.toml") ||
        !is_file(h.game_toml)) {
        // Cleared so that later readers do not take a path to a file that is not there.
        h.game_toml.clear();
        return false;
    }
    // Ready means project, generator and configuration were found. Python is not part of it,
    // because host_prepare_generate can install the toolchain when it is missing.
    h.ready = true;
    activate_toolchain_path();
    find_python();
    // The result is not checked here: without a build folder the launcher still offers the
    // generate step, but no rebuild.
    resolve_build_paths();
    return true;
}

// A null bios leaves the remembered choice alone, while an empty string is an explicit "none". For
// the disc, null and empty both mean no change.
void host_persist_setup(const char* disc, const char* bios) {
    if (bios) state_bios_choice(bios);
    if (disc && *disc) store_everywhere("disc.cfg", disc);
}

void host_persist_setup_discs(const char* const* paths, int count, const char* bios) {
    if (bios) state_bios_choice(bios);
    HostState& h = host_state();
    h.wizard_discs.clear();
    // Index of the last filled slot. For "a", "", "c", "" it ends at 2, so three slots are kept:
    // the trailing blank goes, while the gap in the middle stays and holds the position of "c".
    int last = -1;
    std::vector<std::string> staged;
    for (int i = 0; i < count && i < 8; ++i) {
        staged.emplace_back(paths && paths[i] ? paths[i] : "");
        if (!staged.back().empty()) last = i;
    }
    staged.resize(size_t(last + 1));
    h.wizard_discs = staged;
    // With no disc staged, the stored disc.cfg is left as it was.
    if (staged.empty()) return;
    std::string joined;
    for (size_t i = 0; i < staged.size(); ++i) joined += (i ? "\n" : "") + staged[i];
    // A list over the limit is not written at all, because cutting it could leave a broken path at
    // the end.
    if (joined.size() <= 8237) store_everywhere("disc.cfg", joined);
}

// Takes the JSON lines of the generator and ignores other output, which cli_tail_note still sees.
// Unknown events pass without effect.
void handle_progress_line(const std::string& line, CodegenProgressFn progress, void* user) {
    if (line.empty() || line[0] != '{') return;
    std::string event, message, phase;
    json_text(line, "event", 63, &event);
    if (event == "result") {
        std::string bin;
        if (json_text(line, "toolchain_bin", 1399, &bin) && !bin.empty() && is_dir(bin)) {
            host_state().cli_toolchain_bin = bin;
            // The variable names the toolchain folder, one level above the reported one: /t/bin
            // gives /t.
            host_setenv("PSXVANTRO_TOOLCHAIN_DIR", dirname_copy(bin));
        }
    } else if (event == "phase") {
        json_text(line, "message", 239, &message);
        json_text(line, "phase", 63, &phase);
        // A phase without a message is shown by its short name; with neither, the callback gets a
        // null text and only the position.
        const std::string& text = message.empty() ? phase : message;
        report(progress, user, float(json_number(line, "pct")), text.empty() ? nullptr : text.c_str());
    } else if (event == "log" || event == "error") {
        if (json_text(line, "message", 239, &message) && !message.empty())
            report(progress, user, -1.0f, message.c_str());
    }
}

// Keeps two candidates for the failure message: the latest text of any kind, and the latest that
// is an error event or reads like one. host_prepare_generate prefers the second, so closing
// chatter after an error does not hide the cause.
void cli_tail_note(CliTail* tail, const std::string& line) {
    if (line.empty()) return;
    std::string taken;
    if (line[0] == '{') {
        // JSON lines without a message, such as a bare result, leave both candidates untouched.
        if (!json_text(line, "message", 479, &taken)) return;
        tail->last = taken;
        if (line.find("\"event\":\"error\"") != std::string::npos) {
            tail->error = taken;
            return;
        }
    } else {
        taken = line.substr(0, 479);
        tail->last = taken;
    }
    if (looks_like_error(taken)) tail->error = taken;
}

// Order of preference: the choice held in memory, then the first bios.cfg whose path still exists
// (project, product folder, current folder), and last a search on disk. False means there is no
// BIOS to use.
bool resolve_bios_arg(std::string* out) {
    out->clear();
    HostState& h = host_state();
    std::string full;
    if (absolutize_existing_file(&full, h.wizard_bios)) {
        h.wizard_bios = *out = full;
        return true;
    }
    std::vector<std::string> cfgs;
    if (!h.project_root.empty()) cfgs.push_back(in_dir(h.project_root, "bios.cfg"));
    if (!h.exe_path.empty()) cfgs.push_back(in_dir(dirname_copy(h.exe_path), "bios.cfg"));
    const std::string here = in_dir(cwd_path(), "bios.cfg");
    cfgs.push_back(here);
    for (const auto& c : cfgs) {
        const std::string line = read_first_line(c, 1099);
        if (!line.empty() && absolutize_existing_file(&full, line)) {
            *out = full;
            return true;
        }
    }
    // From here on nothing remembered could be used. An explicit choice ends it, so that a BIOS
    // the player declined is not brought back by the search.
    if (h.wizard_bios_explicit) return false;
    // The last entry is the current folder, which is tested separately below. A bios.cfg that
    // exists but does not resolve also blocks the search.
    for (size_t i = 0; i + 1 < cfgs.size(); ++i)
        if (is_file(cfgs[i])) return false;
    // A bios.cfg in the current folder, even one that does not resolve, is the player's word.
    if (is_file(here)) return false;
    const std::string found = search_retail_bios();
    if (found.empty()) return false;
    *out = h.wizard_bios = found;
    // The find is saved so that later runs read it from bios.cfg instead of searching again.
    if (!h.project_root.empty()) write_line_file(in_dir(h.project_root, "bios.cfg"), found);
    write_line_file(here, found);
    if (!h.exe_path.empty()) write_sidecar_near_exe(h.exe_path, "bios.cfg", found);
    PSX_I(CODEGEN, "setup adopted retail BIOS %s\n", found.c_str());
    return true;
}

// Runs the whole generate step and blocks until the generator has ended. Returns 1 with the disc
// path in out, or 0 with a message in err. The cheap checks come first, so an unsuitable folder is
// reported before any tool is installed or started.
int host_prepare_generate(const char* disc, char* out, int out_size, char* err, int err_size,
                          CodegenProgressFn progress, void* user) {
    HostState& h = host_state();
    if (!h.ready) return fail(err, err_size, "Local codegen tools are not available.");
    if (!disc || !*disc) return fail(err, err_size, "No disc selected.");
    const std::string tmp = host_temp_dir();
    // The test for an empty folder name matters: comparing zero characters would match, and each
    // project would be taken for a temporary one.
    if (!tmp.empty() && h.project_root.compare(0, tmp.size(), tmp) == 0)
        return fail(err, err_size,
                    "This game is running from a temporary folder (" + h.project_root +
                        "), usually because the downloaded ZIP was opened without extracting it. Extract the whole ZIP "
                        "to a normal folder, then run the game from there.");
    // Creating a real file answers whether the folder can be written to, which permission bits
    // alone may not show, for example on a read-only mount.
    const std::string probe = in_dir(h.project_root, ".psxvantro_write_probe");
    if (!probe.empty()) ::unlink(probe.c_str());  // a new file of our own, never one behind a link
    const int pfd =
        probe.empty() ? -1 : ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (pfd < 0)
        return fail(
            err, err_size,
            "The install folder is not writable: " + h.project_root +
                ". Move the game folder somewhere writable (e.g. your user folder) or fix its permissions, then "
                "retry.");
    ::close(pfd);
    ::unlink(probe.c_str());
    activate_toolchain_path();
    // The toolchain is installed only when no Python is found. The path is then activated a second
    // time, because the tools did not exist at the first attempt.
    if (!find_python()) {
        char msg[640] = "";
        if (!host_ensure_toolchain_with_progress(1, nullptr, msg, sizeof msg, progress, user))
            return fail(err, err_size, msg);
        activate_toolchain_path();
        if (!find_python())
            return fail(
                err, err_size,
                "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
                "MORVANE_PYTHON.");
    }
    report(progress, user, 0.02f, "Starting psxvantro generate…");
    // Runs ahead of the generator because both are given the same game_toml.
    host_update_disc_set(progress, user);
    std::string bios;
    if (h.wizard_bios.empty() && !h.wizard_bios_explicit) resolve_bios_arg(&bios);
    if (!h.wizard_bios.empty()) {
        std::string full;
        if (!absolutize_existing_file(&full, h.wizard_bios))
            return fail(err, err_size, "Staged BIOS not found: " + h.wizard_bios);
        h.wizard_bios = full;
    }
    const std::string staged_bios = h.wizard_bios;
    host_persist_setup(disc, staged_bios.c_str());
    bios = h.wizard_bios;
    PSX_I(CODEGEN, "generate disc=%s bios=%s\n", disc, bios.empty() ? "(DiraRUVO)" : bios.c_str());
    const std::string dispatch = host_game_dispatch();
    // Only the file name is passed as marker: a dispatch path "generated/x_dispatch.c" becomes
    // "x_dispatch.c".
    const size_t cut = dispatch.find_last_of("/\\");
    const std::string marker = cut == std::string::npos ? dispatch : dispatch.substr(cut + 1);
    std::vector<std::string> argv = {h.python,    h.cli_path, "generate", "--project-root", h.project_root, "--config",
                                     h.game_toml, "--disc",   disc};
    if (!bios.empty()) argv.insert(argv.end(), {"--bios", bios});
    argv.insert(argv.end(), {"--gen-marker", marker, "--json-progress"});

    int fds[2];
    // Both ends are close-on-exec, so other programs started meanwhile do not inherit them. The
    // parent's write end is closed right after the spawn; while it stayed open, the reader would
    // not see the end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(err, err_size, "CreatePipe failed.");
    HostSpawn how;
    how.cwd = h.project_root;
    how.out_fd = fds[1];
    int spawn_err;
    const pid_t pid = host_spawn(argv, how, &spawn_err);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return fail(err, err_size, "Failed to spawn psxvantro generate.");
    }
    CliTail tail;
    // The output is drained before waiting. In the other order a generator that fills the pipe
    // would block on writing while this side waits for it to exit.
    read_output_lines(fds[0], 16383, [&](const std::string& line) {
        handle_progress_line(line, progress, user);
        cli_tail_note(&tail, line);
        return true;
    });
    ::close(fds[0]);
    const int code = host_wait(pid);
    if (code != 0) {
        const std::string& note = tail.error.empty() ? tail.last : tail.error;
        // Exit code 3 is the generator's answer for a disc that failed verification, and it gets
        // its own wording.
        if (code == 3)
            return fail(err, err_size,
                        note.empty() ? "Disc verification failed (wrong dump)." : "Disc verification failed: " + note);
        const std::string head = "psxvantro generate failed (exit " + std::to_string(code) + ")";
        return fail(err, err_size, note.empty() ? head + "." : head + ": " + note);
    }
    // Written only after success, as decimal seconds. A failed run leaves no new stamp, so it does
    // not set off the loop note.
    write_line_file(in_dir(h.project_root, kStampName), std::to_string((long long)std::time(nullptr)));
    copy_out(out, out_size, disc);
    report(progress, user, 1.0f, "Generate complete");
    return 1;
}

void host_clear_generate_stamp() {
    const std::string p = in_dir(host_state().project_root, kStampName);
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing; a stamp that is already gone
    // is not an error either.
    if (!p.empty()) fs::remove(p, ec);
}

// Returns a text only when a recent generate succeeded and the needed sources are still missing,
// which is the case where running it again would probably change nothing. An empty string means
// there is nothing to warn about.
std::string host_loop_breaker_note() {
    HostState& h = host_state();
    h.loop_breaker_note.clear();
    const std::string stamp = read_first_line(in_dir(h.project_root, kStampName), 63);
    char* end = nullptr;
    const long long when = std::strtoll(stamp.c_str(), &end, 10);
    const long long now = (long long)std::time(nullptr);
    // Accepts a stamp up to 21600 seconds old, which is six hours: one from 7200 seconds ago
    // counts, one from 21601 does not. Trailing text, zero and times in the future are refused.
    if (stamp.empty() || *end || when <= 0 || when > now || now - when > 21600) return {};
    std::string dispatch_path;
    const bool dispatch_missing =
        !join_path(&dispatch_path, 1100, h.project_root, host_game_dispatch()) || !is_file(dispatch_path);
    const bool bios_missing = bios_backends_missing();
    if (!dispatch_missing && !bios_missing) return {};
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code overload, a generated folder that does not exist gives an empty listing
    // instead of an exception.
    for (const auto& e : fs::directory_iterator(in_dir(h.project_root, "generated"), ec)) {
        const std::string n = e.path().filename().string();
        // 11 is the length of "_dispatch.c"; the greater-than test also leaves out a file with
        // nothing before that ending.
        if (n.size() > 11 && n.compare(n.size() - 11, 11, "_dispatch.c") == 0) names.push_back(n);
    }
    // Directory order is unspecified; sorting makes the note the same from run to run.
    std::sort(names.begin(), names.end());
    std::string listed;
    for (const auto& n : names) {
        const std::string next = listed.empty() ? n : listed + ", " + n;
        // Stops before the name that would pass 511 characters, so the list ends on a whole name.
        if (next.size() > 511) break;
        listed = next;
    }
    if (listed.empty()) listed = "no *_dispatch.c at all";
    std::string note = "A Generate completed here recently, yet the launcher still cannot find ";
    note += dispatch_missing ? host_game_dispatch() : "";
    note += dispatch_missing && bios_missing ? " and " : "";
    note += bios_missing ? "the BIOS backends under psxvantro/generated/" : "";
    note += ". generated/ contains: " + listed + ". Running Generate again will very likely loop — ";
    // When both parts are missing, the advice about the dispatch name wins, since choosing a BIOS
    // would not cure a name that does not match.
    note += dispatch_missing
        ? "please report this to the port maintainer: the project's boot-EXE names disagree"
        : "Generate produced the game code but no BIOS backend, which normally means it had no "
          "retail BIOS to work from. Select the PlayStation BIOS dump this port requires (named in "
          "the README; it must be exactly 512 KB) in the launcher, then run Generate again";
    note += ".";
    if (note.size() > 1023) note.resize(1023);
    h.loop_breaker_note = note;
    PSX_I(CODEGEN, "%s\n", note.c_str());
    return note;
}

}  // namespace cghost
