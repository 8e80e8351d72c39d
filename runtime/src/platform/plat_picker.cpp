/*
 * Runs zenity or kdialog as a child process and turns its exit status and single line of output
 * into a PlatPickerResult. The three public pickers differ only in the mode they pass to
 * run_picker, which asks plat_picker_program for the program, builds the arguments in that
 * program's own style and hands them to run_capture. The call blocks until the dialog closes. *out
 * is written only when a path was chosen.
 */
#include "platform/plat_picker.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common/env_registry.h"

extern char** environ;

namespace {

std::string find_on_path(const char* name) {
    const char* path = psx_env_get("PATH");
    if (!path) return {};
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        // An empty PATH entry means the current folder, and relative ones depend on it too;
        // skipping both keeps the result absolute.
        if (dir.empty() || dir[0] != '/') continue;
        std::string full = dir + "/" + name;
        if (access(full.c_str(), X_OK) == 0) return full;
    }
    return {};
}

// Both cases, since the picker may match patterns case-sensitively.
std::string both_cases(const std::string& patterns) {
    std::string out;
    std::stringstream ss(patterns);
    std::string p;
    while (std::getline(ss, p, ';')) {
        if (p.empty()) continue;
        std::string up = p;
        for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // "*.cue;*.bin" becomes "*.cue *.CUE *.bin *.BIN"; a pattern without lower-case letters,
        // such as "*.001", is added once.
        out += (out.empty() ? "" : " ") + p;
        if (up != p) out += " " + up;
    }
    return out;
}

// Runs argv, reading standard output to the end; returns the exit status or -1.
int run_capture(const std::vector<std::string>& args, std::string* output) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy made on descriptor 1
    // below does not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn
    // returns.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so args[0] has to be a full path.
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end must be closed before reading: while it stays open, the loop below
    // would never see end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) output->append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained; a child blocked on a full pipe would otherwise
    // never exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child killed by signal 15 gives 143, which run_picker cannot mistake for the cancel status
    // 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

bool plat_display_present() {
    const char* x = psx_env_get("DISPLAY");
    const char* w = psx_env_get("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

std::string plat_picker_program() {
    if (!plat_display_present()) return {};
    // PATH is searched once, on the first call that finds a display, and the answer is kept even
    // when empty. The display is checked on each call.
    static const std::string resolved = [] {
        std::string z = find_on_path("zenity");
        return z.empty() ? find_on_path("kdialog") : z;
    }();
    return resolved;
}

namespace {

enum class PickMode { open, save, folder };

PlatPickerResult run_picker(PickMode mode, const std::string& title, const PlatPickerFilters& filters,
                            const std::string& start_folder, size_t max_len, std::string* out) {
    std::string prog = plat_picker_program();
    if (prog.empty()) return PLAT_PICK_NONE;
    std::vector<std::string> args{prog};
    // The program is told apart by the end of its path; anything else gets kdialog arguments.
    bool zenity = prog.size() >= 6 && prog.compare(prog.size() - 6, 6, "zenity") == 0;
    if (zenity) {
        args.push_back("--file-selection");
        if (mode == PickMode::save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
        if (mode == PickMode::folder) args.push_back("--directory");
        args.push_back("--title=" + title);
        // The trailing "/" makes zenity open inside the folder instead of preselecting it as an
        // entry.
        if (!start_folder.empty()) args.push_back("--filename=" + start_folder + "/");
        for (const auto& [label, pats] : filters) args.push_back("--file-filter=" + label + " | " + both_cases(pats));
    } else {
        std::string filter;
        // kdialog gets the first filter only, patterns before the label: "*.cue *.CUE|label".
        if (!filters.empty()) filter = both_cases(filters[0].second) + "|" + filters[0].first;
        const char* op = mode == PickMode::save ? "--getsavefilename"
            : mode == PickMode::folder          ? "--getexistingdirectory"
                                                : "--getopenfilename";
        // kdialog takes the start folder by position, ahead of the filter, so "." fills the place
        // when none was given.
        args.insert(args.end(), {"--title", title, op, start_folder.empty() ? "." : start_folder});
        if (mode != PickMode::folder) args.push_back(filter);
    }
    std::string text;
    int status = run_capture(args, &text);
    // Both programs exit with 1 when the user cancels. Other non-zero statuses count as no picker,
    // so the caller can fall back.
    if (status == 1) return PLAT_PICK_CANCELLED;
    if (status != 0) return PLAT_PICK_NONE;
    // Just the newline printed after the path is removed; a name that itself ends in one still
    // holds it and is refused below.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // One line only, and never cut to fit.
    if (text.empty() || text.find('\n') != std::string::npos || text.size() > max_len) return PLAT_PICK_NONE;
    *out = text;
    return PLAT_PICK_CHOSEN;
}

}  // namespace

PlatPickerResult plat_picker_open_file(const std::string& title, const PlatPickerFilters& filters,
                                       const std::string& start_folder, size_t max_len, std::string* out) {
    return run_picker(PickMode::open, title, filters, start_folder, max_len, out);
}

PlatPickerResult plat_picker_save_file(const std::string& title, const PlatPickerFilters& filters,
                                       const std::string& start_folder, size_t max_len, std::string* out) {
    return run_picker(PickMode::save, title, filters, start_folder, max_len, out);
}

PlatPickerResult plat_picker_folder(const std::string& title, const std::string& start_folder, size_t max_len,
                                    std::string* out) {
    return run_picker(PickMode::folder, title, {}, start_folder, max_len, out);
}
