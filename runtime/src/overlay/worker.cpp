// The overlay worker: the capture store and its history, the loader's cache
// folder and blocklist, the shipped toolchain, the compiler, the backend tier
// and the compile command, all set up on one thread before the game runs.
#include "overlay/worker.h"

#include <atomic>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "common/env_registry.h"
#include "common/log.h"
#include "common/text.h"
#include "config/toml_util.h"
#include "platform/plat_text_file.h"
#include "platform/plat_file.h"
#include "overlay/cache_prune.h"
#include "overlay/codegen_host.h"
#include "psx_dispatch.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"
#include "platform/plat_file_stream.h"

namespace fs = std::filesystem;

namespace ovworker {
namespace {

// State shared between the worker thread and the thread that starts it. Only s_done is atomic.
// s_error and s_earlier_run are plain variables written by the worker, so they may be read only
// after overlay_worker_join, or after overlay_worker_done has returned true for a started worker.
std::thread s_thread;
std::exception_ptr s_error;
bool s_started = false;
std::atomic<bool> s_done{false};
bool s_earlier_run = false;

// An unset variable and an empty one both give "", so callers test only empty().
std::string env(const char* name) {
    const char* v = psx_env_get(name);
    return v && v[0] ? v : "";
}

// Reads PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CAPTURE_ROOT from one environment
// file; true when it set either key.
bool read_env_file(const fs::path& file, std::string& captures, std::string& root) {
    const char* refusal = nullptr;
    // A file that cannot be opened counts as setting nothing, and the log speaks only when the
    // open gave a reason for refusing.
    std::FILE* f = plat_file_fopen_read(file.c_str(), &refusal);
    if (!f) {
        if (refusal) PSX_I(MAIN, "%s; the defaults are used\n", plat_file_refusal_line(file.c_str(), refusal).c_str());
        return false;
    }
    bool set = false;
    for (std::string line; psx_input::read_line(f, &line, file.c_str());) {
        line = text_trim(line);
        // A # starts a comment only at the head of a line; after a value it stays part of the
        // value.
        if (line.empty() || line[0] == '#') continue;
        // The split is at the first =, so a value may hold more of them: PSX_OVERLAY_CAPTURES =
        // "a=b.json" gives a=b.json. The key must match exactly, so a line beginning with "export
        // " is passed over.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = text_trim(line.substr(0, eq));
        std::string value = text_trim(line.substr(eq + 1));
        // One matching pair of quotes is removed. The size test keeps a lone quote from being
        // taken for both ends of a pair.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        // A later line for the same key replaces the earlier one. An empty value also counts as
        // set, so a true result does not promise that either string holds text.
        if (key == "PSX_OVERLAY_CAPTURES") captures = value, set = true;
        else if (key == "PSX_OVERLAY_CAPTURE_ROOT") root = value, set = true;
    }
    std::fclose(f);
    return set;
}

}  // namespace

fs::path resolve_overlay_capture_path(const fs::path& base, const std::string& text) {
    const fs::path p(text);
    return PSXVantroV4::host_path_is_absolute(p) ? p : base / p;
}

// Settings in the environment win as a pair: if either variable is set there, no file is read.
// PSX_OVERLAY_CAPTURES names the store itself and beats PSX_OVERLAY_CAPTURE_ROOT, which names a
// folder above the title's. Relative values are taken from project_root when they come from the
// environment, and from the file's own folder when they come from a file. from receives that file,
// and is left empty for the environment and the default.
fs::path overlay_capture_store(const OverlayWorkerInputs& in, fs::path* from) {
    std::string captures = env("PSX_OVERLAY_CAPTURES"), root = env("PSX_OVERLAY_CAPTURE_ROOT");
    fs::path base = in.project_root;
    if (from) from->clear();
    if (captures.empty() && root.empty()) {
        // The project's own files and the one beside the executable: a folder
        // above it may belong to anybody, so none of those is read.
        std::vector<fs::path> files;
        // Order is precedence here: .psxvantro.env is asked before .env, and the file beside the
        // executable last.
        if (!in.project_root.empty()) files = {in.project_root / ".psxvantro.env", in.project_root / ".env"};
        // The program in its project's own folder has one such file, read (and named) once.
        if (!in.exe_dir.empty() &&
            (in.project_root.empty() || in.exe_dir.lexically_normal() != in.project_root.lexically_normal()))
            files.push_back(in.exe_dir / ".psxvantro.env");
        for (const fs::path& f : files) {
            if (read_env_file(f, captures, root)) {
                base = f.parent_path();
                if (from) *from = f;
            }
            // The values decide and not the result of read_env_file, so a file that sets a key to
            // nothing does not keep the next one from being read.
            if (!captures.empty() || !root.empty()) break;
        }
    }
    if (!captures.empty()) return resolve_overlay_capture_path(base, captures);
    // With PSX_OVERLAY_CAPTURE_ROOT=caps in /proj/.env, the store is /proj/caps, then the title's
    // folder, then overlay_captures.json.
    if (!root.empty())
        return resolve_overlay_capture_path(base, root) / overlay_cache_title_folder(in.serial.c_str()) /
            "overlay_captures.json";
    // A file that set its keys to empty values may have been noted in from, but the default path
    // does not come from it.
    if (from) from->clear();
    return in.exe_dir / "overlay_captures.json";
}

bool capture_store_replaceable(const fs::path& store) {
    std::error_code ec;
    // The status is that of the entry itself, so a symbolic link is refused as not regular,
    // whatever it points to.
    const fs::file_status st = fs::symlink_status(store, ec);
    if (ec || st.type() == fs::file_type::not_found) return true;
    if (st.type() != fs::file_type::regular) return false;
    // What the capture writer leaves: a JSON array of capture objects.
    std::ifstream f = plat_file_ifstream(store, std::ios::binary);
    char head[4096];
    f.read(head, sizeof head);
    // A file shorter than the buffer ends the read early; gcount keeps the unread rest of head out
    // of the text. An empty file yields no bracket and is refused.
    const std::string text(head, size_t(f.gcount()));
    const size_t open = text.find_first_not_of(" \t\r\n");
    if (open == std::string::npos || text[open] != '[') return false;
    const size_t next = text.find_first_not_of(" \t\r\n", open + 1);
    if (next == std::string::npos) return false;
    // An empty array passes, and otherwise the schema text must occur within the first 4096 bytes:
    // "[ ]" is accepted, "[1, 2]" is not.
    return text[next] == ']' || text.find("\"schema\": \"psxvantro overlay capture", next) != std::string::npos;
}

// Runs on the worker thread. The steps build on each other: the store path must be final before
// the compile command is built, since it is passed there as --captures, and the loader is started
// before its codegen hash is compared with the toolchain's.
void overlay_worker_run(const OverlayWorkerInputs& in) {
    const fs::path cache = in.exe_dir / "cache";
    const std::string title = overlay_cache_title_folder(in.serial.c_str());
    const fs::path toolchain = in.exe_dir / "overlay_toolchain";
    fs::path from;
    fs::path store = overlay_capture_store(in, &from);
    std::error_code ec;
    // The default store beside the executable is exempt from this check.
    if (store != in.exe_dir / "overlay_captures.json" && !capture_store_replaceable(store)) {
        // Every write renames a new capture over the store: never over a user's file.
        PSX_I(MAIN, "overlay capture store %s (set by %s) is not a capture file; using %s\n", store.c_str(),
              from.empty() ? "the environment" : from.c_str(), (in.exe_dir / "overlay_captures.json").c_str());
        store = in.exe_dir / "overlay_captures.json";
        from.clear();
    }
    fs::create_directories(store.parent_path(), ec);
    if (ec) {
        PSX_E(MAIN, "cannot create overlay capture store %s: %s\n", store.parent_path().c_str(), ec.message().c_str());
        store = in.exe_dir / "overlay_captures.json";
        from.clear();
    } else {
        store = store.lexically_normal();
    }
    // A path the capture code does not accept is replaced by the default one. If that is refused
    // too, the exception ends the setup and reaches the caller through overlay_worker_join.
    if (!overlay_capture_set_path(store.c_str())) {
        store = in.exe_dir / "overlay_captures.json";
        from.clear();
        if (!overlay_capture_set_path(store.c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    if (from.empty()) PSX_I(MAIN, "additive overlay capture store = %s (+ .d history)\n", store.c_str());
    else PSX_I(MAIN, "additive overlay capture store = %s (+ .d history), set by %s\n", store.c_str(), from.c_str());
    std::string persist;
    // The history folder is optional: when it cannot be made, persist stays empty and a null
    // pointer is passed on, while the session continues. An absolute capture_persist_dir replaces
    // project_root in the join.
    if (in.capture_history && !in.capture_persist_dir.empty()) {
        const fs::path dir = in.project_root / in.capture_persist_dir;
        fs::create_directories(dir, ec);
        if (ec) PSX_E(MAIN, "cannot create overlay capture history %s: %s\n", dir.c_str(), ec.message().c_str());
        else persist = dir.string();
    }
    overlay_capture_configure_history(in.capture_history ? 1 : 0, persist.empty() ? nullptr : persist.c_str(),
                                      title.c_str());
    // The cache is cleaned before the loader is pointed at it.
    overlay_cache_sweep_scratch(cache);
    overlay_cache_prune(cache / title, overlay_cache_bound());
    overlay_loader_init(cache.c_str(), title.c_str(), in.config_hash);
    for (uint32_t a : in.native_block) overlay_loader_native_block_add(a);
    if (!in.native_block.empty())
        PSX_I(MAIN, "overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
              in.native_block.size() == 1 ? "y" : "ies");
    // Autocapture stays off until a compile command has been configured below, so a session
    // without one never turns it on here.
    overlay_autocapture_set_enabled(0);

    // The shipped toolchain: the compile driver and the unit headers beside the executable.
    const fs::path driver = toolchain / "compile_overlays.py";
    const bool has_driver = fs::exists(fs::symlink_status(driver, ec));
    // The hash comparison is skipped when the driver is absent or when the environment allows a
    // stale toolchain.
    bool usable = has_driver &&
        (psx_env_on("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN") ||
         autocompile_check_toolchain_hash((toolchain / "include").c_str(), overlay_loader_codegen_hash()));
    const std::string compiler = resolve_overlay_compiler_path(toolchain);
    // A configured command can stand in for the bundled toolchain but not for a compiler: with
    // autocompile_cmd set and no compiler found, this is still false.
    const bool available =
        (!in.autocompile_cmd.empty() || usable) && (autocompile_toolchain_available() || !compiler.empty());
    const int tier = overlay_backend_resolve(in.backend.empty() ? nullptr : in.backend.c_str(), available ? 1 : 0);

    std::string user_cmd, tcc;
    std::vector<std::string> built;
    // Captures by reference, so tcc has to be filled in before build("tcc") is called. The --cps
    // flag goes in two places before the end, ahead of --compiler, so that option keeps its value
    // next to it.
    auto build = [&](const char* name) {
        built = {"python3",           driver.string(),
                 "--captures",        store.string(),
                 "--game-toml",       in.game_toml.empty() ? std::string("game.toml") : in.game_toml,
                 "--psxv-dev",        (in.exe_dir / "psxv-dev").string(),
                 "--runtime-include", (toolchain / "include").string(),
                 "--out-dir",         cache.string(),
                 "--game-id",         title,
                 "--compiler",        name};
        // The translated BIOS resumes by continuation entries: the compile command is told so.
        if (g_psx_cps_mode) built.insert(built.end() - 2, "--cps");
        if (std::strcmp(name, "tcc") == 0) built.insert(built.end(), {"--tcc", tcc});
        else if (!compiler.empty()) built.insert(built.end(), {"--gcc", compiler});
    };
    // The tcc tier ignores autocompile_cmd and takes only autocompile_cmd_tcc or the bundled
    // driver. Each warning branch leaves both user_cmd and built empty, so autocompile stays off
    // unless the environment supplies a command.
    if (tier == 3) {
        // The toolchain's own tcc, else the system's.
        if (tcc.empty() && fs::exists(toolchain / "tcc", ec)) tcc = (toolchain / "tcc").string();
        if (tcc.empty()) tcc = cghost::host_path_lookup("tcc");
        if (!in.autocompile_cmd_tcc.empty()) {
            user_cmd = in.autocompile_cmd_tcc;
        } else if (usable && !tcc.empty()) {
            PSX_I(MAIN, "tcc tier using bundled toolchain (%s) with %s\n", toolchain.c_str(), tcc.c_str());
            build("tcc");
        } else if (usable) {
            PSX_W(MAIN,
                  "tcc tier active but no tcc found (neither %s nor one on PATH) (overlay gaps -> "
                  "interpreter)\n",
                  (toolchain / "tcc").c_str());
        } else if (has_driver) {
            PSX_W(MAIN,
                  "tcc tier active but the bundled toolchain at %s is another build's (its codegen "
                  "hash differs) (overlay gaps -> interpreter)\n",
                  toolchain.c_str());
        } else {
            PSX_W(MAIN,
                  "tcc tier active but no bundled toolchain at %s (no %s) (overlay gaps -> "
                  "interpreter)\n",
                  toolchain.c_str(), driver.filename().c_str());
        }
    } else if (!in.autocompile_cmd.empty()) {
        user_cmd = in.autocompile_cmd;
    } else if (usable) {
        PSX_I(MAIN, "gcc tier using bundled toolchain (%s) with %s\n", toolchain.c_str(),
              compiler.empty() ? "gcc from PATH" : compiler.c_str());
        build("g++");
    }
    if (const std::string e = env("PSX_OVERLAY_AUTOCOMPILE_CMD"); !e.empty()) {
        user_cmd = e;
        // The argument list is preferred over user_cmd further down, so it must be emptied for the
        // override to take effect.
        built.clear();
        PSX_I(MAIN, "overlay autocompile command overridden by environment\n");
    }
    if (psx_env_on("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        PSX_I(MAIN, "overlay autocompile disabled by environment\n");
    } else if (!user_cmd.empty() || !built.empty()) {
        autocompile_set_cache_paths(cache.c_str(), store.c_str());
        const std::string cwd =
            env("PSX_OVERLAY_AUTOCOMPILE_CWD").empty() ? in.project_root.string() : env("PSX_OVERLAY_AUTOCOMPILE_CWD");
        // The built command is passed as separate arguments, which keeps a path with spaces in one
        // piece; a user's command is passed as one string. The pointers in argv belong to the
        // strings in built and are valid only until this function returns.
        if (!built.empty()) {
            std::vector<const char*> argv;
            for (const std::string& a : built) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            autocompile_configure_argv(argv.data(), cwd.c_str());
        } else {
            autocompile_configure(user_cmd.c_str(), cwd.c_str());
        }
        overlay_autocapture_set_enabled(1);
        PSX_I(MAIN, "overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(tier),
              cache.c_str(), store.c_str());
    }
    code_provider_init(in.backend.empty() ? nullptr : in.backend.c_str(), available ? 1 : 0);
    // Nothing of this session is written yet: a capture in the store is an
    // earlier session's, whose compile may have ended with it.
    s_earlier_run = false;
    if (in.compile_earlier_capture && autocompile_configured()) {
        // A missing store sets ec and counts as no capture.
        const uintmax_t size = fs::file_size(store, ec);
        s_earlier_run = !ec && size > 0;
    }
}

// The earlier session's capture is compiled while this session plays: the
// loader takes each unit as it is published (one a frame), and the compile
// command skips the units it published before. Nothing new in the store since
// the last compile that finished: no compile at all. The child is started
// here, on the main thread: it dies with the thread that started it.
void overlay_worker_compile_earlier_capture() {
    if (!s_earlier_run) return;
    // Cleared before anything is tried, so the attempt is made once per worker run, even when the
    // provider turns the request down.
    s_earlier_run = false;
    if (autocompile_store_compiled()) {
        PSX_I(MAIN, "overlay autocompile: nothing new in the capture store since its last compile\n");
        return;
    }
    const OverlayCodeProvider* p = code_provider_active();
    if (!p->request()) return;
    autocompile_mark_earlier_run();
    PSX_I(MAIN,
          "overlay autocompile: compiling the capture an earlier session left while the game "
          "plays\n");
}

// An earlier worker must have been joined before this is called again, because assigning to a
// joinable std::thread terminates the program.
void overlay_worker_start(const OverlayWorkerInputs& in) {
    // Registered once, on the first start. An exit without overlay_worker_join would otherwise
    // destroy a joinable thread, which also terminates.
    static const bool at_exit = std::atexit([] {
                                    if (s_thread.joinable()) s_thread.join();
                                }) == 0;
    (void)at_exit;
    s_error = nullptr;
    s_started = true;
    // Relaxed is enough, as creating the thread orders this store before everything the worker
    // does.
    s_done.store(false, std::memory_order_relaxed);
    // The inputs are copied into the thread, so the caller's object need not outlive this call.
    s_thread = std::thread([in] {
        try {
            // An exception leaving a thread's function would terminate the program, so it is kept
            // for overlay_worker_join to throw on the caller's thread.
            overlay_worker_run(in);
        } catch (...) { s_error = std::current_exception(); }
        // Set after failure as well as success. The release pairs with the acquire in
        // overlay_worker_done, making all the worker wrote visible to whoever sees true.
        s_done.store(true, std::memory_order_release);
    });
}

void overlay_worker_join() {
    if (s_thread.joinable()) s_thread.join();
    if (s_error) {
        std::exception_ptr e = s_error;
        // Cleared before the throw, so a second join does not report the same error again. Without
        // a started worker the function does nothing.
        s_error = nullptr;
        std::rethrow_exception(e);
    }
}

bool overlay_worker_started() { return s_started; }

// A worker that was never started counts as done, so a caller polling this does not wait forever.
// True does not mean success: the error appears only on joining.
bool overlay_worker_done() { return !s_started || s_done.load(std::memory_order_acquire); }

}  // namespace ovworker
