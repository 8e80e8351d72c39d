// The autocompile, the code provider of this build: runs the compile command
// as a child while the game plays, so that captured guest code becomes units
// the loader takes in without a restart. One run at a time: the child (in its
// own process group, killed with the group at shutdown), its output watcher
// and its publish-prepare thread. Keeps the process-wide health record: runs,
// failures, the retry back-off and one degraded reason.
//
// The built command runs from an argument vector; only a user-supplied
// command line goes through /bin/sh -c. The child's environment is an
// explicit vector: the runtime never changes its own environment.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "cpu_state.h"
#include "overlay/autocompile_internal.h"
#include "psx_clock.h"
#include "overlay/overlay_debug_face.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"
#include "platform/plat_file.h"

// Takes one compile request at a time through a forked child and two threads, while the
// main-thread poll commits the prepared units and closes the run. S.state carries the control: 0
// is idle, a request sets 1 once the child exists, and the poll waits for 2 before it joins the
// threads and returns to 0. Queues, captured output and per-run counters are shared with the
// threads under s_out_lock. A command has to be configured before a request does anything, and the
// poll has to be called repeatedly for a run to end. Failed starts and failed runs both feed one
// back-off that later requests obey.
extern char** environ;

namespace ovac {

// Static storage zeroes the members that have no initialiser, so before configuration the strings
// are empty, argv is null and the queues are empty.
AutocompileState S;
std::mutex s_out_lock;
std::condition_variable s_publish_cv;

// The steady clock keeps the back-off and the finish wait unaffected by changes to the wall clock.
uint64_t tick_ms() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

namespace {

// Relies on the vector's null terminator. Clearing the pointer makes a second call harmless and
// sends the next request through the shell branch.
void free_argv() {
    if (!S.argv) return;
    for (char** a = S.argv; *a; a++) std::free(*a);
    std::free(S.argv);
    S.argv = nullptr;
}

// The executable a command's first word names: itself when it holds a slash, else the PATH match.
std::string resolve_executable(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = psx_env_get("PATH");
    if (!path || !path[0]) return {};
    std::string p = path;
    size_t at = 0;
    while (at <= p.size()) {
        // The last entry has no colon, so npos is cut to the string's end. With "/a:/b" the first
        // pass takes 0 to 2, the second 3 to 5, and at becomes 6, which ends the loop.
        const size_t end = std::min(p.find(':', at), p.size());
        const std::string dir = p.substr(at, end - at);
        at = end + 1;
        // Empty PATH entries are skipped, not taken as the current directory.
        if (dir.empty() || dir.size() > 479) continue;
        const std::string cand = dir + "/" + name;
        struct stat st;
        // Directories usually carry execute permission too, so access alone would accept one;
        // hence the regular-file test.
        if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0) return cand;
    }
    return {};
}

// This reports and does not refuse: the command stays configured and requests still start it.
void check_interpreter(const std::string& token) {
    if (token.empty()) return;
    const std::string found = resolve_executable(token);
    if (found.empty()) {
        autocompile_set_degraded(
            "overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run "
            "will fail and overlay execution will stay in the interpreter.",
            token.c_str());
        PSX_W(MAIN,
              "overlay autocompile interpreter '%s' does not resolve on PATH — every compile run will "
              "fail.\n",
              token.c_str());
    } else {
        PSX_I(MAIN, "overlay autocompile interpreter: %s\n", found.c_str());
    }
}

// Relative values are resolved against S.cwd, where the child will run, so configure_common must
// have stored it first. With cwd "/g", the value "tools/r" is looked up as "/g/tools/r". An absent
// option arrives as an empty value and passes.
void check_option_path(const char* option, const std::string& value) {
    if (value.empty()) return;
    std::string resolved = value;
    if (value[0] != '/' && S.cwd[0]) resolved = std::string(S.cwd) + "/" + value;
    struct stat st;
    if (::stat(resolved.c_str(), &st) == 0) return;
    autocompile_set_degraded(
        "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every "
        "compile will fail and overlay execution will stay in the interpreter. Fix the path in "
        "[runtime] overlay_autocompile_cmd, or build the recompiler where it points.",
        option, value.c_str(), resolved.c_str());
    PSX_W(MAIN,
          "WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n  Every "
          "overlay compile will fail and execution will stay in the interpreter.\n  Query the debug server's "
          "autocompile_status (\"degraded_reason\") to see this without a console.\n",
          option, value.c_str(), resolved.c_str());
}

// The value after an option in a command line: quoted or up to the next space.
std::string option_value(const char* cmd, const char* option) {
    const char* at = std::strstr(cmd, option);
    if (!at) return {};
    at += std::strlen(option);
    while (*at == '=' || *at == ' ') at++;
    // Both --recompiler=tools/r and --recompiler "my tools/r" are understood; the second keeps its
    // space. Collection stops at 259 characters.
    std::string v;
    if (*at == '"') {
        for (at++; *at && *at != '"' && v.size() < 259; at++) v += *at;
    } else {
        for (; *at && *at != ' ' && v.size() < 259; at++) v += *at;
    }
    return v;
}

// A leading quote keeps spaces in the word: "/opt/my cc" -c gives /opt/my cc.
std::string first_token(const char* cmd) {
    std::string t;
    if (cmd[0] == '"') {
        for (const char* p = cmd + 1; *p && *p != '"' && t.size() < 259; p++) t += *p;
    } else {
        for (const char* p = cmd; *p && *p != ' ' && t.size() < 259; p++) t += *p;
    }
    return t;
}

// True means a non-empty command was stored; both configure functions stop on false, so their path
// checks always have a command to look at.
bool configure_common(const char* cmd, const char* cwd) {
    if (S.session_interpreted) return false;
    const size_t n = cmd ? std::strlen(cmd) : 0;
    // The limit leaves room for the terminator: 8191 characters fit, 8192 are refused. A refused
    // command also clears the previous one, so autocompile_configured then answers 0.
    if (n >= size_t(CMD_CAP)) {
        PSX_W(MAIN,
              "overlay autocompile command is %zu chars, over the %zu-char limit; "
              "autocompile DISABLED. Shorten the command (an @file for long --force-interior lists) "
              "instead of relying on truncation.\n",
              n, size_t(CMD_CAP - 1));
        S.cmd[0] = 0;
        free_argv();
        std::snprintf(S.cwd, sizeof S.cwd, "%s", cwd ? cwd : "");
        return false;
    }
    // n + 1 copies the terminator as well; a null command copies just the terminator and so clears
    // the field.
    std::memcpy(S.cmd, cmd ? cmd : "", n + 1);
    std::snprintf(S.cwd, sizeof S.cwd, "%s", cwd ? cwd : "");
    // The mutex itself needs no set-up. This flag records that configuration took place, and poll,
    // finish and shutdown return at once without it.
    S.out_lock_init = true;
    return n > 0;
}

// The child's environment: the runtime's, the overlay variables, and with a
// cache folder TMPDIR, TEMP and TMP naming its tmp folder.
bool child_environment(std::vector<std::string>& env) {
    std::string tmp;
    // Cleared first, so that a failure further down cannot make remove_run_tmp act on an older
    // run's path.
    S.run_tmp[0] = 0;
    if (S.cache_dir[0]) {
        // One folder a run: what a run that was killed leaves is removed whole.
        const std::string scratch = std::string(S.cache_dir) + "/tmp";
        // With process 4242 and six runs started, the folder is run-4242-7. S.runs grows after a
        // successful spawn, so a failed start uses the same name again, which is why EEXIST is
        // accepted below.
        tmp = scratch + "/run-" + std::to_string(::getpid()) + "-" + std::to_string(S.runs + 1);
        if (tmp.size() >= sizeof S.run_tmp) return false;
        ::mkdir(S.cache_dir, 0700);
        // The result of creating the cache folder itself is not looked at; if it is missing, this
        // call fails and ends the attempt.
        if (::mkdir(scratch.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (::mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st;
        // lstat does not follow links, so a link or plain file found under this name fails the
        // start.
        if (::lstat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        // The path is recorded after the checks have passed, because remove_run_tmp deletes
        // whatever it names recursively.
        std::memcpy(S.run_tmp, tmp.c_str(), tmp.size() + 1);
    }
    static const char* const k_set[] = {
        "PSX_OVERLAY_CACHE_DIR=", "PSX_OVERLAY_CAPTURES=", "PSX_OVERLAY_LIVE_AUTOCOMPILE=", "PSX_OVERLAY_FLAVOR=",
        "PSX_OVERLAY_ARCH_ABI="};
    for (char** e = environ; e && *e; e++) {
        const char* v = *e;
        bool drop = false;
        // The equals sign is part of each prefix, so a longer variable name that merely begins the
        // same is kept. Dropping inherited entries avoids duplicates beside the values appended
        // below.
        for (const char* k : k_set) drop |= !std::strncmp(v, k, std::strlen(k));
        if (!tmp.empty())
            drop |= !strncasecmp(v, "TEMP=", 5) || !strncasecmp(v, "TMP=", 4) || !std::strncmp(v, "TMPDIR=", 7);
        if (!drop) env.emplace_back(v);
    }
    // With no cache folder set the variable is absent from the child, even if the runtime
    // inherited one.
    if (S.cache_dir[0]) env.push_back(std::string("PSX_OVERLAY_CACHE_DIR=") + S.cache_dir);
    if (S.captures[0]) env.push_back(std::string("PSX_OVERLAY_CAPTURES=") + S.captures);
    env.emplace_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    env.emplace_back("PSX_OVERLAY_FLAVOR=2");
    env.push_back(std::string("PSX_OVERLAY_ARCH_ABI=") + PSX_OVERLAY_ARCH_ABI);
    if (!tmp.empty()) {
        env.push_back("TMPDIR=" + tmp);
        env.push_back("TEMP=" + tmp);
        env.push_back("TMP=" + tmp);
    }
    return true;
}

void note_failure() {
    S.fails++;
    // The counter stops at 31, so a long session of failures cannot wrap it back to zero.
    if (S.consecutive_fails <= 30) S.consecutive_fails++;
    // The delay doubles from one second: failure 1 waits 1000 ms, failure 2 waits 2000, failure 9
    // waits 256000, and failure 10 would wait 512000 but is held to 300000. Bounding the shift at
    // 18 keeps the product far from overflow.
    const uint32_t k = S.consecutive_fails - 1 < 18 ? S.consecutive_fails - 1 : 18;
    uint64_t delay = 1000ull << k;
    if (delay > 300000) delay = 300000;
    S.retry_not_before_ms = tick_ms() + delay;
    // The third failure in a row reports once. A later good run resets the count but not this
    // flag, so another streak stays quiet.
    if (S.consecutive_fails >= 3 && !S.reported_broken) {
        S.reported_broken = true;
        autocompile_set_degraded(
            "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being "
            "compiled to native code, so overlay execution stays in the interpreter. Check "
            "[runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from "
            "the process working directory.",
            S.consecutive_fails, S.exit_code.load());
        // The output is copied under the lock and logged after its release, so the logging does
        // not hold up threads that need the lock.
        std::string tail;
        {
            std::lock_guard<std::mutex> lock(s_out_lock);
            // Takes at most the last 8191 bytes by length, so the buffer needs no terminator. With
            // 300 bytes held, n is 300 and the copy starts at offset 0.
            const int n = S.out_len < OUT_CAP - 1 ? S.out_len : OUT_CAP - 1;
            tail.assign(S.out + (S.out_len - n), size_t(n));
        }
        PSX_W(MAIN,
              "WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n  Nothing "
              "is being compiled to native code, so overlay execution stays in the interpreter and\n  frame "
              "times will be far worse than this build is capable of.\n  Check [runtime] "
              "overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n  process working "
              "directory, and the recompiler and the compile driver it names must exist.\n  Last compiler "
              "output:\n%s%s",
              S.consecutive_fails, S.exit_code.load(), tail.empty() ? "    (no output captured)\n" : tail.c_str(),
              !tail.empty() && tail.back() != '\n' ? "\n" : "");
    }
}

// Must run once per run, or the totals count it twice. The poll calls it before setting state 0,
// and shutdown folds only when it found a state other than 0.
void fold_result() {
    if (S.shard_fail) S.shard_fail_total += S.shard_fail;
    S.units_ok_total += S.shard_ok;
    S.units_skipped_total += S.shard_skipped;
    S.runs_with_result++;
}

// Both threads must be joined before the next request, since assigning a std::thread over a
// joinable one terminates the process. The joinable tests let poll and shutdown both call this.
void join_run_threads() {
    if (S.prepare_thread.joinable()) S.prepare_thread.join();
    if (S.watch_thread.joinable()) S.watch_thread.join();
}

// The run's scratch folder, once its child is gone.
void remove_run_tmp() {
    if (!S.run_tmp[0]) return;
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing; the path is forgotten
    // either way.
    std::filesystem::remove_all(S.run_tmp, ec);
    S.run_tmp[0] = 0;
}

}  // namespace

// The failure classes are left alone here, so they accumulate over runs; the test reset clears
// them separately.
void reset_run_output_locked() {
    S.publish_drops_run = S.publish_parse_fail_run = S.publish_load_fail_run = 0;
    S.ready_highwater = 0;
    S.prepare_total_us = S.prepare_max_us = S.prepare_last_us = 0;
    S.prepare_count = S.prepare_fail = S.prepare_retry = S.prepare_giveup = 0;
    S.commit_active = 0;
    S.input_done = false;
    // Shutdown leaves publish_stop set, so a new run has to clear it before its threads start.
    S.publish_stop = false;
    S.child_line_len = 0;
    S.child_line_overflow = false;
    S.out_len = 0;
    // Starting at -1 keeps a run whose exit status was never stored from passing the poll's test
    // for 0.
    S.exit_code = -1;
    S.shard_skipped = S.shard_fail = S.shard_ok = 0;
    S.shard_result_seen = false;
    S.pending_error[0] = 0;
    S.after_compile_error = false;
}

}  // namespace ovac

using namespace ovac;

namespace {
constexpr uint64_t FINISH_WAIT_MS = 30000;
// The initialiser is positional, so the entries must keep the member order of OverlayCodeProvider.
const OverlayCodeProvider s_gcc = {"gcc",
                                   &autocompile_configured,
                                   &autocompile_request,
                                   &autocompile_busy,
                                   &autocompile_poll_main,
                                   &autocompile_failure_count};
}

extern "C" {

// The first reason wins: one found while configuring is not replaced by the later report of
// repeated failures. Text beyond the buffer is cut.
void autocompile_set_degraded(const char* fmt, ...) {
    if (S.degraded[0]) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(S.degraded, sizeof S.degraded, fmt, ap);
    va_end(ap);
}

const char* autocompile_degraded_reason(void) { return S.degraded[0] ? S.degraded : nullptr; }

void autocompile_configure(const char* cmd, const char* cwd) {
    if (S.session_interpreted) return;
    // Dropping an earlier vector is what makes a request run this string through the shell.
    free_argv();
    if (!configure_common(cmd, cwd)) return;
    check_interpreter(first_token(S.cmd));
    check_option_path("--recompiler", option_value(S.cmd, "--recompiler"));
    check_option_path("--runtime-include", option_value(S.cmd, "--runtime-include"));
}

// The joined line exists for the length limit and for the non-empty test on S.cmd; the run itself
// uses the copied vector. {"py", "a b"} is stored as "py" "a b".
void autocompile_configure_argv(const char* const* argv, const char* cwd) {
    if (S.session_interpreted) return;
    free_argv();
    std::string line;
    size_t n = 0;
    for (; argv && argv[n]; n++) {
        if (n) line += ' ';
        line += std::string("\"") + argv[n] + "\"";
    }
    // A null or empty vector gives an empty line and returns here, so argv[0] below is never null.
    if (!configure_common(line.c_str(), cwd)) return;
    // calloc with one extra slot supplies the null terminator that free_argv and the request loop
    // depend on.
    S.argv = static_cast<char**>(std::calloc(n + 1, sizeof(char*)));
    for (size_t i = 0; S.argv && i < n; i++) S.argv[i] = ::strdup(argv[i]);
    check_interpreter(argv[0]);
    // Stopping one short of the end guarantees that an option has a following element to check.
    for (size_t i = 0; i + 1 < n; i++)
        if (!std::strcmp(argv[i], "--recompiler") || !std::strcmp(argv[i], "--runtime-include") ||
            !std::strcmp(argv[i], "--psxv-dev"))
            check_option_path(argv[i], argv[i + 1]);
}

// Null becomes empty, which means no scratch folder and no variable for the child. The values are
// read at each request, so a change affects the next run.
void autocompile_set_cache_paths(const char* cache_dir, const char* captures) {
    if (S.session_interpreted) return;
    std::snprintf(S.cache_dir, sizeof S.cache_dir, "%s", cache_dir ? cache_dir : "");
    std::snprintf(S.captures, sizeof S.captures, "%s", captures ? captures : "");
}

// A session sealed as interpreted reads as unconfigured while its command stays stored.
int autocompile_configured(void) { return S.cmd[0] && !S.session_interpreted; }
// The flag carries no run number: the next run the poll closes takes it and clears it.
void autocompile_mark_earlier_run(void) { S.run_is_earlier = true; }
// State 2 counts as busy too: units may still be waiting for a commit.
int autocompile_busy(void) { return S.state.load() != 0; }
unsigned autocompile_failure_count(void) { return S.fails; }
uint32_t autocompile_consecutive_fails(void) { return S.consecutive_fails; }

uint64_t autocompile_retry_ms(void) {
    const uint64_t now = tick_ms();
    // The comparison comes first because the subtraction is unsigned and would wrap once the time
    // has passed.
    return S.retry_not_before_ms > now ? S.retry_not_before_ms - now : 0;
}

int autocompile_toolchain_available(void) {
    // The search happens once per process, so a later change of PATH goes unnoticed.
    static int cached = -1;
    if (cached >= 0) return cached;
    int found = 0;
    for (const char* c : {"gcc", "cc", "clang"})
        if (!found && !resolve_executable(c).empty()) found = 1;
    cached = found;
    return cached;
}

// Answers 0 only for a number that was read and differs. A missing file, name or value, or a zero
// runtime hash, answers 1.
int autocompile_check_toolchain_hash(const char* include_dir, uint32_t runtime_hash) {
    if (!include_dir || !include_dir[0] || !runtime_hash) return 1;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/overlay_codegen_hash.h", include_dir);
    std::FILE* f = plat_file_fopen_read(path);
    if (!f) return 1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* at = std::strstr(buf, "PSX_OVERLAY_CODEGEN_HASH");
    if (!at) return 1;
    char* end = nullptr;
    // 24 is the length of the macro name, so parsing starts just behind it. Base 0 accepts
    // hexadecimal or decimal, and an unmoved end pointer means no number was found.
    const unsigned long v = std::strtoul(at + 24, &end, 0);
    if (end != at + 24 && v != runtime_hash) {
        autocompile_set_degraded(
            "stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built "
            "with 0x%08x, so compiled shards would land in a cache directory the runtime never "
            "reads and every overlay would stay interpreted. Restage overlay_toolchain/ from the "
            "build this runtime came from.",
            path, v, runtime_hash);
        return 0;
    }
    return 1;
}

int autocompile_request(void) {
    // Registered at the first request, so an ordinary exit still kills the child and joins the
    // threads; destroying a joinable std::thread would terminate the process.
    static const bool at_exit = std::atexit([] { autocompile_shutdown(); }) == 0;
    (void)at_exit;
    // Refusals here and in the back-off test return 0 without counting a failure.
    if (S.session_interpreted || !S.cmd[0] || S.state.load() != 0) return 0;
    if (S.retry_not_before_ms && tick_ms() < S.retry_not_before_ms) return 0;
    if (!publish_discard_all()) return 0;
    OverlaySpanScope span(kSpanAcRequest);
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        reset_run_output_locked();
    }
    std::vector<std::string> env;
    int fds[2];
    // Close-on-exec removes the original pipe ends from the command, while its dup2 copies on 1
    // and 2 stay open. A failed environment skips creating the pipe.
    if (!child_environment(env) || ::pipe2(fds, O_CLOEXEC) != 0) {
        remove_run_tmp();
        note_failure();
        return 0;
    }
    std::vector<char*> envp;
    // These are pointers into env's strings, so env must stay unchanged until the child has been
    // forked.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args;
    if (S.argv) {
        for (char** a = S.argv; *a; a++) args.emplace_back(*a);
        // execve does not search PATH, so the lookup happens here. An unresolved name is passed on
        // as it is and shows up as a failed run.
        const std::string exe = resolve_executable(args[0]);
        if (!exe.empty()) args[0] = exe;
    } else {
        args = {"/bin/sh", "-c", S.cmd};
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The parent closes its write end right after this; otherwise the reader would never see end
    // of file.
    const pid_t pid = spawn_compile_child(argv.data(), envp.data(), fds[1], S.cwd);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        remove_run_tmp();
        note_failure();
        return 0;
    }
    // Taken at the start, so a finished run marks the store as recorded here, not as later
    // captures have changed it.
    if (!store_identity(S.run_store, sizeof S.run_store)) S.run_store[0] = 0;
    S.pid = pid;
    // Set before the threads start, so that a state change made by one of them cannot be
    // overwritten with 1.
    S.state = 1;
    S.runs++;
    try {
        // Thread creation can throw with the child already running, so the handler kills the
        // group, reaps the keeper and counts a failure.
        S.prepare_thread = std::thread(publish_prepare_thread_main);
    } catch (...) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(fds[0]);
        S.pid = 0;
        S.state = 0;
        remove_run_tmp();
        note_failure();
        return 0;
    }
    try {
        // Here the prepare thread already exists as well. The handler sets the stop flag under the
        // lock and notifies before joining, so that a waiting thread can wake.
        S.watch_thread = std::thread(watch_thread, fds[0], pid);
    } catch (...) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(fds[0]);
        {
            std::lock_guard<std::mutex> lock(s_out_lock);
            S.publish_stop = true;
        }
        s_publish_cv.notify_all();
        S.prepare_thread.join();
        S.pid = 0;
        S.state = 0;
        remove_run_tmp();
        note_failure();
        return 0;
    }
    return 1;
}

// Each call commits at most one unit, which bounds the work per call. Three ready units need three
// calls, and the third may also close the run.
void autocompile_poll_main(void) {
    if (S.session_interpreted || !S.out_lock_init) return;
    PublishItem* item = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        if ((item = S.ready_head) != nullptr) {
            S.ready_head = item->next;
            if (!S.ready_head) S.ready_tail = nullptr;
            S.ready_count--;
            // Counted under the same lock as the removal, so the unit is always visible either in
            // the queue or as an active commit.
            S.commit_active++;
        }
    }
    if (item) {
        const int r = overlay_loader_commit_published(item->unit);
        {
            std::lock_guard<std::mutex> lock(s_out_lock);
            // A result of -2 is not counted as a load failure; 0 and the other negative results
            // are.
            if (r <= 0 && r != -2) S.publish_load_fail_run++;
            if (S.commit_active > 0) S.commit_active--;
        }
        // Frees the queue node, not the unit it pointed to.
        std::free(item);
        s_publish_cv.notify_all();
        S.rescans++;
    }
    if (S.state.load() != 2) return;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // The child's end is not the run's end: closing waits until nothing is queued, in
        // preparation or being committed.
        if (S.raw_head || S.ready_head || S.preparing || S.commit_active) return;
    }
    {
        OverlaySpanScope span(kSpanAcDoneJoin);
        // The joins come before the counters are read below without the lock.
        join_run_threads();
    }
    remove_run_tmp();
    if (!S.shard_result_seen) S.shard_result_seen = parse_shard_result() != 0;
    if (S.shard_result_seen) fold_result();
    S.state = 0;
    overlay_loader_rescan();
    S.rescans++;
    // Good and finished differ in refused units. Exit 0 with five units made and one refused is
    // finished, so the store is marked compiled, but not good, so the back-off still grows.
    const bool good = S.exit_code.load() == 0 && S.shard_result_seen && S.shard_fail == 0 && !S.publish_drops_run &&
        !S.publish_load_fail_run && !S.publish_parse_fail_run;
    // A unit the command refuses is refused again by the next run: a run
    // that ended and published all it made leaves nothing to redo.
    const bool finished = S.exit_code.load() == 0 && S.shard_result_seen && !S.publish_drops_run &&
        !S.publish_load_fail_run && !S.publish_parse_fail_run;
    if (finished) note_store_compiled(S.run_store);
    if (S.run_is_earlier) {
        S.run_is_earlier = false;
        PSX_I(MAIN,
              finished ? "overlay autocompile: the earlier capture is compiled\n"
                       : "overlay autocompile: the compile of the earlier capture failed\n");
    }
    if (good) {
        // Success ends the back-off but leaves any degraded reason in place.
        S.consecutive_fails = 0;
        S.retry_not_before_ms = 0;
    } else {
        note_failure();
    }
}

void autocompile_finish_earlier_capture(void) {
    if (!S.out_lock_init || !S.run_is_earlier || S.state.load() == 0) return;
    PSX_I(MAIN,
          "overlay autocompile: the game ended; finishing the compile of the earlier capture (at most "
          "%u s)\n",
          unsigned(FINISH_WAIT_MS / 1000));
    const uint64_t until = tick_ms() + FINISH_WAIT_MS;
    // The loop drives the poll itself because commits and the closing step happen there. It ends
    // when the poll closes the run or after 30 seconds, and a run still going is left running.
    while (S.run_is_earlier && S.state.load() != 0 && tick_ms() < until) {
        autocompile_poll_main();
        ::usleep(5000);
    }
    if (S.run_is_earlier && S.state.load() != 0)
        PSX_I(MAIN,
              "overlay autocompile: the earlier capture is still compiling; the next start goes on with "
              "it\n");
}

void autocompile_shutdown(void) {
    if (!S.out_lock_init) return;
    // Read before the kill, since the child's end can change the state; the old value tells
    // whether quitting cut the run short.
    const int32_t st = S.state.load();
    pid_t pid;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        S.publish_stop = true;
        pid = S.pid;
    }
    s_publish_cv.notify_all();
    // The negative id addresses the whole group. The test matters because kill with 0 would signal
    // the runtime's own group.
    if (pid > 0) ::kill(-pid, SIGKILL);
    // Joining precedes the discard, so no thread can queue another unit after the queues are
    // emptied.
    join_run_threads();
    remove_run_tmp();
    publish_discard_all();
    if (st != 0) {
        if (st == 1) S.runs_stopped_at_quit++;
        if (S.shard_result_seen) fold_result();
        S.shard_result_seen = false;
    }
    S.state = 0;
}

int autocompile_session_set_interpreted(int on) {
    const int32_t want = on ? 1 : 0;
    if (S.session_interpreted == want) return 1;
    // The mode cannot change while any part of a run remains, including a finished thread not yet
    // joined.
    if (S.state.load() != 0 || S.prepare_thread.joinable() || S.watch_thread.joinable() || S.pid) return 0;
    if (!S.out_lock_init) {
        S.session_interpreted = want;
        return 1;
    }
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (S.raw_head || S.ready_head || S.preparing || S.commit_active) return 0;
    S.session_interpreted = want;
    return 1;
}

int autocompile_session_interpreted_sealed(void) { return S.session_interpreted; }

const OverlayCodeProvider* code_provider_active(void) { return &s_gcc; }

int code_provider_init(const char* backend, int toolchain_available) {
    // A sealed session answers 1 here without looking at the backend or the toolchain.
    if (code_provider_session_interpreted_sealed()) return S.session_interpreted;
    return overlay_backend_resolve(backend, toolchain_available);
}

int code_provider_session_interpreted_sealed(void) {
    // Both sides must agree; a session sealed on one side alone does not count as sealed.
    return overlay_loader_session_interpreted_sealed() && S.session_interpreted;
}

int code_provider_session_seal_interpreted(void) {
    if (code_provider_session_interpreted_sealed()) return 1;
    // Sealing is possible only while the guest cycle count is still zero.
    if (psx_get_cycle_count() != 0 || !overlay_loader_session_can_seal_interpreted()) return 0;
    if (!autocompile_session_set_interpreted(1)) return 0;
    if (!overlay_loader_session_set_interpreted(1)) {
        // Undoes the first half when the loader refuses, so the two sides do not end up in
        // different modes.
        autocompile_session_set_interpreted(0);
        return 0;
    }
    return 1;
}

int code_provider_session_end_interpreted(void) {
    if (!overlay_loader_session_interpreted_sealed() && !S.session_interpreted) return 1;
    const int32_t before = S.session_interpreted;
    if (!autocompile_session_set_interpreted(0)) return 0;
    if (!overlay_loader_session_set_interpreted(0)) {
        // Restores the field directly, because the setter could refuse.
        S.session_interpreted = before;
        return 0;
    }
    return 1;
}

void autocompile_reset_for_tests(void) {
    autocompile_shutdown();
    free_argv();
    S.cmd[0] = S.cwd[0] = S.cache_dir[0] = S.captures[0] = S.degraded[0] = 0;
    S.session_interpreted = 0;
    S.runs = S.fails = S.consecutive_fails = 0;
    S.retry_not_before_ms = 0;
    S.reported_broken = false;
    S.rescans = S.runs_with_result = S.units_ok_total = S.shard_fail_total = S.units_skipped_total = 0;
    S.runs_stopped_at_quit = 0;
    // Locked after shutdown has returned: shutdown takes the same non-recursive mutex, and holding
    // it across that call would deadlock.
    std::lock_guard<std::mutex> lock(s_out_lock);
    reset_run_output_locked();
    S.fail_class_count = S.fail_lines = S.fail_lines_unclassed = 0;
    S.classes_full_printed = false;
}

}  // extern "C"
