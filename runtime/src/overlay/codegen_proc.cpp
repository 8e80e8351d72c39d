// The host's environment, its children and its small file helpers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/env_registry.h"
#include "overlay/codegen_host.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file_stream.h"

extern char** environ;

namespace fs = std::filesystem;

namespace cghost {

namespace {

// Set values; an empty value stands for "unset".
std::map<std::string, std::string> g_env;
// Guards g_env and is not recursive: code holding it must read the map directly, as
// host_environment does, since a call to host_getenv would lock it again.
std::mutex g_env_lock;

}  // namespace

// An entry in g_env wins even when its value is empty, so a variable removed by the host comes
// back as "" and not as null. Callers test for both.
const char* host_getenv(const char* name) {
    if (!name || !*name) return nullptr;
    std::lock_guard<std::mutex> lock(g_env_lock);
    if (auto it = g_env.find(name); it != g_env.end()) return it->second.c_str();
    return psx_env_get(name);
}

void host_setenv(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(g_env_lock);
    g_env[name] = value;
}

void host_env_clear() {
    std::lock_guard<std::mutex> lock(g_env_lock);
    g_env.clear();
}

bool host_env_on(const char* name) {
    const char* v = host_getenv(name);
    return v && *v && *v != '0';
}

// Inherited entries whose name the host has changed are left out before the host's own are added,
// so a child sees one PATH and not two. A name with an empty value is left out of both parts and
// is thereby unset for the child.
std::vector<std::string> host_environment() {
    std::lock_guard<std::mutex> lock(g_env_lock);
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        if (g_env.count(std::string(*e, size_t(eq - *e)))) continue;
        out.emplace_back(*e);
    }
    for (const auto& [k, v] : g_env)
        if (!v.empty()) out.push_back(k + "=" + v);
    return out;
}

std::string host_path_lookup(const std::string& name) {
    if (name.empty()) return {};
    // A name with a slash is not searched for; it is returned unchanged if it may be executed.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    // The host's own PATH is used, so folders added through host_setenv count here without
    // touching the process environment.
    const char* path = host_getenv("PATH");
    if (!path) return {};
    const std::string p = path;
    size_t at = 0;
    while (at <= p.size()) {
        // After the last entry find gives npos, which min turns into the text's end; at then
        // passes the size and the loop stops.
        const size_t end = std::min(p.find(':', at), p.size());
        const std::string dir = p.substr(at, end - at);
        at = end + 1;
        // Relative entries would make the lookup depend on the current folder.
        if (dir.empty() || dir[0] != '/') continue;
        const std::string cand = dir + "/" + name;
        struct stat st;
        // Folders usually carry the execute permission too, so the regular-file test is what keeps
        // them out.
        if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0) return cand;
    }
    return {};
}

// On success *err is 0 and the caller owns the pid, which it has to collect with host_wait or the
// ended child stays a zombie.
pid_t host_spawn(const std::vector<std::string>& argv, const HostSpawn& how, int* err) {
    *err = 0;
    if (argv.empty()) {
        *err = EINVAL;
        return -1;
    }
    // The lookup happens in this process's folder, but the child starts in how.cwd. A relative
    // path with a slash could therefore name two different files, which is why the program should
    // be absolute.
    const std::string program = host_path_lookup(argv[0]);
    if (program.empty()) {
        *err = ENOENT;
        return -1;
    }
    std::vector<char*> cargv;
    // posix_spawn takes pointers to writable characters. cargv and cenv point into args and env,
    // so neither vector may change before the call.
    std::vector<std::string> args = argv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env = host_environment();
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    // File actions run in the child in the order added. The output descriptor must be copied to 1
    // and 2 before everything from 3 up is closed, or there would be nothing left to copy.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (how.null_stdin) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (how.out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, how.out_fd, 1);
        posix_spawn_file_actions_adddup2(&fa, how.out_fd, 2);
    }
    if (!how.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, how.cwd.c_str());
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals survive an exec. An empty mask and default handling keep the
    // host's own settings from leaving a child deaf to, say, SIGTERM.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A session of its own detaches the child from the terminal, whose interrupt and hangup
    // signals then do not reach it.
    if (how.new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, cargv.data(), cenv.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns its error as the result and does not report it through errno.
    if (rc != 0) {
        *err = rc;
        return -1;
    }
    return pid;
}

// A child ended by signal 9 gives 137. An interrupted wait is repeated; -1 means that no status
// could be had.
int host_wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// True says only that the child started; whether it succeeded is in *exit_code, which may be null
// if the caller does not care.
bool run_argv_wait(const std::vector<std::string>& argv, int* exit_code, const std::string& cwd, bool quiet) {
    HostSpawn how;
    how.cwd = cwd;
    // If /dev/null cannot be opened the descriptor stays -1 and the child simply inherits the
    // output.
    const int null_fd = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    how.out_fd = null_fd;
    int err;
    const pid_t pid = host_spawn(argv, how, &err);
    // The child holds its own copies by now, so closing this one does not affect it.
    if (null_fd >= 0) ::close(null_fd);
    if (pid < 0) return false;
    const int code = host_wait(pid);
    if (exit_code) *exit_code = code;
    return true;
}

// A line may span several blocks, so line and partial live outside the read loop. With max 4,
// "abcdef" arrives as "abcd". A read error ends the reading like a normal end, and fd stays open
// for the caller to close.
void read_output_lines(int fd, size_t max, const std::function<bool(const std::string&)>& on_line) {
    std::string line;
    bool partial = false;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\r') continue;
            if (buf[i] != '\n') {
                partial = true;
                if (line.size() < max) line += buf[i];
                continue;
            }
            // Stopping here also discards what is left of the block already read.
            if (!on_line(line)) return;
            line.clear();
            partial = false;
        }
    }
    if (partial) on_line(line);
}

// Anything that exists and is no folder counts, devices and pipes included.
bool is_file(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec) && !fs::is_directory(p, ec);
}

bool is_dir(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

std::string read_first_line(const std::string& path, size_t max) {
    std::ifstream in = plat_file_ifstream(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    // The cut comes before the trimming, so the result can be shorter than max. Leading blanks
    // stay.
    if (line.size() > max) line.resize(max);
    while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
    return line;
}

bool write_line_file(const std::string& path, const std::string& text) {
    std::error_code ec;
    if (text.empty()) {
        fs::remove(path, ec);
        // Removing a file that is not there is no error, so clearing twice also answers true.
        return !ec;
    }
    const std::string body = text + "\n";
    return vantro_atomic_file_store(path.c_str(), body.data(), body.size()) != 0;
}

// Best effort: neither a path that does not fit nor a failed write is reported to the caller.
void write_sidecar_near_exe(const std::string& exe, const char* name, const std::string& text) {
    std::string p;
    if (!exe.empty() && join_path(&p, 1100, dirname_copy(exe), name)) write_line_file(p, text);
}

// Dots are resolved in the text only, without following symbolic links: "/a/../b" becomes "/b".
std::string full_path(const std::string& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) return p;
    return a.lexically_normal().string();
}

// Tried in order: the path as given, then, for a relative one, below the project root and beside
// the product. *out changes only when a file is found.
bool absolutize_existing_file(std::string* out, const std::string& path) {
    if (path.empty()) return false;
    std::vector<std::string> cands = {path};
    if (path[0] != '/' && path[0] != '\\' && !(path.size() > 1 && path[1] == ':')) {
        std::string p;
        const HostState& h = host_state();
        if (!h.project_root.empty() && join_path(&p, 1100, h.project_root, path)) cands.push_back(p);
        if (!h.exe_path.empty() && join_path(&p, 1100, dirname_copy(h.exe_path), path)) cands.push_back(p);
    }
    for (const auto& c : cands)
        if (is_file(c)) {
            *out = full_path(c);
            return true;
        }
    return false;
}

// Paths on this system are case-sensitive; the same file is the same inode.
bool host_paths_same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Reached when either path cannot be examined, for example because it does not exist yet; then
    // the normalised texts decide.
    return full_path(a) == full_path(b);
}

bool mkdir_p(const std::string& path) {
    if (path.empty() || path.size() > 1399) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // The final state decides and not the error code, so a folder that was already there counts as
    // success.
    return is_dir(path);
}

std::string host_temp_dir() {
    const char* t = host_getenv("TMPDIR");
    // A relative TMPDIR is ignored in favour of /tmp, but an absolute one that is no folder gives
    // "" without falling back. The result ends with a slash, so a file name can be appended
    // directly.
    std::string d = t && *t == '/' ? t : "/tmp";
    if (!is_dir(d)) return {};
    if (d.back() != '/') d += '/';
    return d;
}

void copy_out(char* out, int size, const std::string& text) {
    if (!out || size <= 0) return;
    // One byte is kept for the terminator: size 4 turns "abcdef" into "abc", and size 1 gives an
    // empty string.
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace cghost
