// The deferred rebuild helper. Every value the script holds is one
// single-quoted word set at the top; the body only ever expands those
// variables inside double quotes and prints them through printf '%s', so no
// path can change what a command does.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "overlay/codegen_host.h"
#include "vantro_atomic_file.h"

namespace fs = std::filesystem;

namespace cghost {

// Inside single quotes the shell expands nothing, so $, backticks, spaces and line breaks stay
// literal. A single quote cannot be escaped there, so each one ends the word, adds an escaped
// quote and opens a new word: it's becomes 'it'\''s'. An empty value gives '', which still assigns
// an empty string.
std::string sh_quote(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

namespace {

// Only value is quoted. name goes into the script as it is, so it must be a valid shell variable
// name; the callers pass literals.
void var(std::string* s, const char* name, const std::string& value) {
    *s += name;
    *s += '=';
    *s += sh_quote(value);
    *s += '\n';
}

// An exited game that nobody has reaped yet still answers kill -0, so its
// state in /proc ends the wait too; one that truly stays is given up on.
const char* const kWaitAndToolchain = R"SH(printf 'Waiting for %s to exit...\n' "$GAME_DISPLAY"
waited=0
while kill -0 "$PARENT_PID" 2>/dev/null; do
  stat=
  { IFS= read -r stat <"/proc/$PARENT_PID/stat"; } 2>/dev/null
  state=${stat##*') '}
  case ${state%% *} in Z|X) break ;; esac
  if [ "$waited" -ge "$WAIT_LIMIT" ]; then
    printf '\n%s is still running after %s seconds. Close it, then rebuild again.\n' "$GAME_DISPLAY" "$WAIT_LIMIT"
    exit 1
  fi
  sleep 1
  waited=$((waited + 1))
done
printf 'Ensuring toolchain...\n'
cd "$ROOT" || exit 1
if [ -n "${TC_BIN:-}" ]; then
  PATH="$TC_BIN:$PATH"
  export PATH
fi
if ! "$PYTHON" "$CLI" ensure-toolchain --project-root "$ROOT"; then
  printf '\nToolchain missing. Install cmake and a C compiler, or set\n'
  printf 'MORVANE_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.\n'
  exit 1
fi
)SH";

// Expects $status from the line placed just before it. A name read from
// psxvantro_exe_name-$TARGET.txt replaces $EXE only if that file exists in $BUILD_DIR, so a stale
// name falls back to $EXE. The GEN_MARKER test must come before the start, because a game started
// without its generated code would open setup again. exec replaces the shell, so nothing placed
// after it would run on success.
const char* const kCheckAndStart = R"SH(if [ "$status" -ne 0 ]; then
  printf '\nBuild failed. Fix the errors above, then rebuild manually.\n'
  exit 1
fi
EXE_FINAL=$EXE
PUBLISHED=
if [ -f "$BUILD_DIR/psxvantro_exe_name-$TARGET.txt" ]; then
  IFS= read -r PUBLISHED <"$BUILD_DIR/psxvantro_exe_name-$TARGET.txt" || true
  PUBLISHED=${PUBLISHED%"$(printf '\r')"}
fi
if [ -n "$PUBLISHED" ] && [ -f "$BUILD_DIR/$PUBLISHED" ]; then
  EXE_FINAL=$BUILD_DIR/$PUBLISHED
fi
if [ -n "${GEN_MARKER:-}" ] && [ ! -e "$GEN_MARKER" ]; then
  printf '\nBuild finished but the generated game code is missing:\n  %s\n' "$GEN_MARKER"
  printf 'Launching now would reopen setup in a loop. Please report\n'
  printf 'this to the port maintainer: the boot-EXE name in\n'
  printf 'game.toml disagrees with GEN_MARKER in CMakeLists.txt.\n'
  exit 1
fi
if [ ! -f "$EXE_FINAL" ]; then
  printf '\nBuild finished but the game executable is missing:\n  %s\n' "$EXE_FINAL"
  exit 1
fi
printf '\nThe game is built. It is in:\n  %s\n' "$EXE_FINAL"
printf 'Starting %s...\n' "$GAME_DISPLAY"
cd "$ROOT" || exit 1
exec "$EXE_FINAL" --launcher
)SH";

}  // namespace

// The order of the parts is fixed: assignments, wait and toolchain, build command, status, check
// and start. Each part expands variables set before it. GEN_MARKER and TC_BIN may be left out,
// because the fragments read them as ${NAME:-} and skip their step when they are empty.
std::string rebuild_helper_text(const RebuildHelperInputs& in) {
    std::string s = "#!/bin/sh\n";
    // Only fixed text may go into this script comment: a line break in an inserted value would end
    // the comment and the rest would run as a command.
    s += "# " + std::string(in.pgo ? "PGO optimize" : "rebuilding") + " - written by the set-up host\n";
    var(&s, "PARENT_PID", std::to_string(in.parent_pid));
    var(&s, "WAIT_LIMIT", std::to_string(in.wait_limit_s));
    var(&s, "PYTHON", in.python);
    var(&s, "CLI", in.cli);
    var(&s, "ROOT", in.root);
    var(&s, "CONFIG", in.config);
    var(&s, "BUILD_DIR", in.build_dir);
    var(&s, "TARGET", in.target);
    var(&s, "EXE_BASE", in.exe_base);
    var(&s, "EXE", in.exe);
    // Not DISPLAY: the product started at the end needs the X display.
    var(&s, "GAME_DISPLAY", in.display.empty() ? "Game" : in.display);
    // A marker path of 1200 characters or more is treated like an empty one: the variable is left
    // out and the script makes no check for the generated code.
    if (!in.gen_marker.empty() && in.gen_marker.size() < 1200) var(&s, "GEN_MARKER", in.gen_marker);
    // Only the PGO command line expands $DISC. host_rebuild_game_ex refuses a PGO request without
    // a disc, so the variable is set whenever that path is taken.
    if (in.pgo && !in.disc.empty()) var(&s, "DISC", in.disc);
    if (!in.tc_bin.empty()) var(&s, "TC_BIN", in.tc_bin);
    s += kWaitAndToolchain;
    // Has no line break at the end, so both branches and the cmake-extra loop can go on adding
    // options to the same command. Whatever is added must begin with a space.
    const char* common =
        R"("$PYTHON" "$CLI" rebuild --project-root "$ROOT" --config "$CONFIG" --build-dir "$BUILD_DIR" --target "$TARGET" --exe-basename "$EXE_BASE")";
    if (in.pgo) {
        // The doubled backslash leaves \n as two characters in the script, and the shell's printf
        // turns them into a line break.
        s += "printf 'PGO optimize (instrument + train + rebuild)...\\n'\n";
        s += common;
        s += R"( --disc "$DISC" --force-pgo --pgo-video)";
    } else {
        s += "printf 'Building...\\n'\n";
        s += common;
        s += " --no-pgo --prune-after build-intermediates";
    }
    // Prefix and value are quoted together, so an extra such as -DX=a b reaches the command as the
    // one argument '--cmake-extra=-DX=a b'. Entries after the sixteenth are dropped.
    for (size_t i = 0; i < in.cmake_extra.size() && i < 16; ++i)
        s += " " + sh_quote("--cmake-extra=" + in.cmake_extra[i]);
    // The first line break ends the build command. $? has to be read by the very next command,
    // since a printf in between would replace it with its own result.
    s += "\nstatus=$?\n";
    s += kCheckAndStart;
    return s;
}

// Returns the script's path, or an empty string with the reason in *err. err is written without a
// test, so it must not be null.
std::string write_rebuild_helper(const RebuildHelperInputs& in, std::string* err) {
    std::string path;
    if (!join_path(&path, 1100, in.build_dir, kRebuildHelperName)) {
        *err = "Failed to form helper path.";
        return {};
    }
    std::error_code ec;
    // The result is not read from ec here; the is_directory test below decides. A folder that
    // already exists therefore passes, and a failed creation is still caught.
    fs::create_directories(in.build_dir, ec);
    if (!fs::is_directory(in.build_dir, ec)) {
        *err = "Failed to create build dir: " + in.build_dir;
        return {};
    }
    // Crash-safe: a half-written helper is never left where the relaunch would run it.
    if (!psx::atomic_write_file(path, rebuild_helper_text(in), nullptr)) {
        *err = "Failed to write rebuild helper: " + path;
        return {};
    }
    return path;
}

// The script is an argument to /bin/sh, so the file needs no execute permission.
std::vector<std::string> rebuild_helper_argv(const std::string& helper) { return {"/bin/sh", helper}; }

// Builds nothing itself. It checks that a build could run, writes the helper script and records it
// in the host state for the relaunch. Returns 1 with the script's path in out, or 0 with the
// reason in err. disc may be null.
int host_rebuild_game_ex(const char* disc, int pgo, char* out, int out_size, char* err, int err_size,
                         CodegenProgressFn progress, void* user) {
    HostState& h = host_state();
    // Cleared before the first check, so a call that fails cannot leave the flag of an earlier
    // successful call in force.
    h.relaunch_is_helper = false;
    auto fail = [&](const std::string& text) {
        copy_out(err, err_size, text);
        return 0;
    };
    if (!h.ready || h.build_dir.empty()) return fail("CMake build environment is not available.");
    const std::string d = disc ? disc : "";
    // Only a PGO run needs generated game code and a disc file that exists; for a plain rebuild
    // the disc argument is ignored.
    if (pgo) {
        if (psxvantro_codegen_host_sources_missing(h.cfg))
            return fail("Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
        if (d.empty() || !is_file(d)) return fail("Select a playable disc image before optimizing FMV.");
    }
    char msg[640] = "";
    // Mode 1 without a zip accepts a toolchain that is ready, tries repair next and a download
    // last. The reason for a failure comes back in msg and is passed on unchanged.
    if (!host_ensure_toolchain_with_progress(1, nullptr, msg, sizeof msg, progress, user)) return fail(msg);
    activate_toolchain_path();
    if (!find_python())
        return fail(
            "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
            "MORVANE_PYTHON.");
    if (progress) progress(user, 0.40f, pgo ? "Scheduling PGO optimize after exit…" : "Scheduling rebuild after exit…");
    RebuildHelperInputs in;
    // This process is the game that the script waits for, so its own process id is the one to
    // poll.
    in.parent_pid = static_cast<unsigned long>(::getpid());
    in.python = h.python;
    in.cli = h.cli_path;
    in.root = h.project_root;
    in.config = h.game_toml;
    in.build_dir = h.build_dir;
    in.target = h.cfg->cmake_target;
    in.exe_base = h.cfg->exe_basename;
    in.exe = h.exe_path;
    in.display = h.cfg->display_name ? h.cfg->display_name : "";
    join_path(&in.gen_marker, 1200, h.project_root, host_game_dispatch());
    if (pgo) in.disc = d;
    in.tc_bin = h.toolchain_bin;
    in.pgo = pgo != 0;
    // The list ends with a null pointer, and the list itself may be null. The limit of 16 is the
    // one rebuild_helper_text uses, so that function drops nothing collected here.
    for (const char* const* e = h.cfg->cmake_extra; e && *e && in.cmake_extra.size() < 16; ++e)
        in.cmake_extra.emplace_back(*e);
    std::string why;
    const std::string path = write_rebuild_helper(in, &why);
    if (path.empty()) return fail(why);
    // Set only after the script was written, so a true relaunch_is_helper goes with the path of a
    // complete helper.
    h.helper_path = path;
    h.relaunch_is_helper = true;
    copy_out(out, out_size, path);
    if (progress)
        progress(user, 1.0f,
                 pgo ? "Exiting so the PGO train + rebuild can run…" : "Exiting so the rebuild can run safely…");
    return 1;
}

int host_rebuild_game(const char* disc, char* out, int out_size, char* err, int err_size, CodegenProgressFn progress,
                      void* user) {
    return host_rebuild_game_ex(disc, 0, out, out_size, err, err_size, progress, user);
}

int host_pgo_optimize(const char* disc, char* out, int out_size, char* err, int err_size, CodegenProgressFn progress,
                      void* user) {
    return host_rebuild_game_ex(disc, 1, out, out_size, err, err_size, progress, user);
}

}  // namespace cghost
