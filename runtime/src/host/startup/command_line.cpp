/*
 * Turns argv into StartupOptions in one pass from left to right, where the branch for an option
 * moves the shared index over its value. Values go through small checkers (whole numbers, paths,
 * capture options), and the first failure puts a sentence in the error field, which also ends the
 * loop. Replay and capture options reach globals or another module instead of option fields; their
 * text is stored in the options' kept list, so the StartupOptions object has to outlive the use of
 * those pointers. Path words that were split at spaces are rejoined by testing which joins exist
 * on disk.
 */
#include "host/startup/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/renderer_choice.h"
#include "host/startup/runtime_paths.h"
#include "state/capture_cli.h"
#include "common/log.h"

namespace {

// The line is recorded whether or not it is echoed. It is logged through "%s" because it can
// contain text typed by the player, where a percent sign must not act as a format.
void note(StartupOptions& o, bool echo, const std::string& line) {
    o.diagnostics += line;
    if (echo) psx_log(PSX_LOG_INFO, "%s", line.c_str());
}

// A whole decimal number within lo..hi; nothing else (no sign games, no trailing text).
bool decimal_in(const char* text, unsigned long long lo, unsigned long long hi, unsigned long long* out) {
    // The first character has to be a digit because strtoull itself skips blanks and accepts a
    // sign: "-1" would otherwise come back as a huge positive number.
    if (!text || *text < '0' || *text > '9') return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // make a good number fail the test below.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // A character left at end means trailing text, as in "12x". On any failure out is not written,
    // so callers keep the value they started with.
    if (errno || !end || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Options that take a path and hand it on as text: anchored like every other path.
bool is_path_capture_option(const std::string& a) {
    return a == "--capture-out" || a == "--capture-wav" || a == "--input-script" || a == "--load-state";
}

// Values of these options must pass decimal_in before the capture module sees them.
bool is_frame_capture_option(const std::string& a) {
    return a == "--capture-from" || a == "--capture-to" || a == "--capture-every" || a == "--exit-at-frame";
}

// Decides which words go to take_capture_option. A capture option missing from this group is
// reported by parse_command_line as unknown.
bool is_capture_option(const std::string& a) {
    return is_path_capture_option(a) || is_frame_capture_option(a) || a == "--capture-size" || a == "--capture-format";
}

// Options read before this pass by the regional start and the product forwarding step.
bool handled_elsewhere(const std::string& a) {
    // The main loop accepts these words and steps over them without taking a value, so they are
    // not reported as unknown options.
    return a == "--regional-probe" || a == "--regional-select-only" || a == "--regional-exec-probe" ||
        a == "--regional-ui-route-probe" || a == "--setup-selfcheck";
}

// The capture option at argv[i] checked and handed to the capture module with its value
// (a path anchored on the executable's folder); returns the error sentence or "".
std::string take_capture_option(int argc, char** argv, int* i, StartupOptions& o) {
    const std::string a = argv[*i];
    // Checked here because the capture options are not in the value_option list of
    // parse_command_line. An error return leaves the index on the option; success leaves it on the
    // value.
    if (*i + 1 >= argc) return a + " needs a value";
    std::string v = argv[*i + 1];
    unsigned long long n = 0;
    if (is_frame_capture_option(a) && !decimal_in(v.c_str(), 0, ~0ull, &n))
        return a + " " + v + ": not a frame number (a whole number, 0 or more)";
    if (a == "--capture-size") {
        int w = 0, h = 0;
        char tail = 0;
        // The extra %c detects trailing text: "1280x960" converts two items and passes,
        // "1280x960p" converts three and "1280" one, so both are refused.
        if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &tail) != 2)
            return a + " " + v + ": give the size as WIDTHxHEIGHT, for example 1280x960";
        if (w < 64 || w > 16384 || h < 64 || h > 16384)
            return a + " " + v + ": width and height must each be 64 to 16384";
    }
    if (a == "--capture-format" && v != "png" && v != "ppm") return a + " " + v + ": the format is png or ppm";
    if (is_path_capture_option(a)) {
        if (v.empty()) return a + " needs a path";
        // Anchoring replaces the typed text before the hand-over, so the capture module receives
        // the path as read from the executable's folder.
        v = anchor_on_exe_dir(argv[0], v).string();
    }
    // The option and its value are passed as a two-entry argv of their own. The value lives in
    // o.kept, a deque, because adding to its end does not move the strings already there; in a
    // vector, growth could leave earlier pointers dangling.
    char* pair[2] = {argv[*i], o.kept.emplace_back(v).data()};
    int at = 0;
    if (!psx_capture_parse_arg(2, pair, &at)) return a + " " + v + ": not taken";
    ++*i;
    return {};
}

}  // namespace

// Tries each join in turn and remembers the last one that exists. For the words "My" and
// "Game.cue", "My" is tested first, then "My Game.cue"; if the second exists it is returned and
// the index moves to "Game.cue". The caller must pass an index below argc. The result is the typed
// text, not the anchored path used for the test.
std::string fetch_path_arg(int argc, char** argv, int* index) {
    int first = *index;
    std::string best = argv[first];
    int best_end = first;
    std::string candidate;
    for (int i = first; i < argc; ++i) {
        // The first word is exempt from this stop, so a value that itself begins with "--" is
        // still taken. A word with a single dash does not end the join.
        if (i > first && !std::strncmp(argv[i], "--", 2)) break;
        if (i > first) candidate += ' ';
        candidate += argv[i];
        // The search goes on after a hit, so a longer existing name wins over a shorter one, such
        // as a folder "My" beside a file "My Game.cue".
        if (path_entry_exists(anchor_on_exe_dir(argv[0], candidate))) {
            best = candidate;
            best_end = i;
        }
    }
    *index = best_end;
    // The index rests on the last word used, and the caller's loop increment then moves past it.
    // When no join exists it stays on the first word, and the following words are read as separate
    // arguments.
    return best;
}

bool command_line_wants_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
    return false;
}

// The folder and the configuration file name are worked out from argv0, so the text shows the
// values for this executable. The option list is written by hand and has to be kept in step with
// parse_command_line.
std::string command_line_usage(const char* argv0) {
    const std::string exe_dir = exe_dir_from_argv(argv0).string();
    const std::string own = game_config_stem(argv0) + ".game.toml";
    return "Usage: psxvantro --disc IMAGE [options]\n"
           "\n"
           "Runs a PlayStation disc image (.cue with its .bin tracks, .bin, .img, .iso, .car or .chd) in the game\n"
           "window. game.toml (the title's configuration: a [game] table with name and serial, the boot serial of\n"
           "the disc, for example serial = \"SLUS_000.01\") is looked for as " +
        own +
        ", then game.toml,\n"
        "beside the executable and then in each folder above it; --game names another one.\n"
        "\n"
        "Relative paths on the command line are taken from the executable's folder (" +
        exe_dir +
        "),\n"
        "not from the working folder.\n"
        "\n"
        "Options:\n"
        "  --disc PATH              the disc image to run (checked before the start)\n"
        "  --bios PATH              a BIOS image this build accepts (the built-in one otherwise)\n"
        "  --game PATH              another game.toml\n"
        "  --memcard-dir DIR        where the memory cards card1.mcd and card2.mcd live\n"
        "  --window-title TEXT      the window's title\n"
        "  --headless               no window and no pacing: the guest runs as fast as it can\n"
        "  --headless-opengl        --headless with the OpenGL renderer\n"
        "  --hidden-window          a window that is never shown\n"
        "  --launcher               open the launcher window first, even where settings skip it\n"
        "  --no-launcher            start the game straight away\n"
        "  --game-mode, --no-game-mode\n"
        "                           a fullscreen window without the launcher once a disc is set up, or never\n"
        "                           (else PSX_GAME_MODE; else on in a fullscreen gaming session)\n"
        "  --debug-port N           the loopback debug server on port N (1 to 65535)\n"
        "  --capture-out DIR        offline capture: frames written as DIR/frame_NNNNNN.png\n"
        "  --capture-from N, --capture-to N, --capture-every N\n"
        "                           which frames are written (from, to, every n-th)\n"
        "  --capture-size WxH       frame size, 64 to 16384 each: the picture a window of that size shows\n"
        "                           (a capture run's window is hidden)\n"
        "  --capture-format FORMAT  png (the default) or ppm\n"
        "  --capture-wav PATH       the audio of the captured span as a 16-bit stereo 44.1 kHz WAV\n"
        "  --input-script PATH      pad input from a text file: lines FRAME [2:]BUTTON+BUTTON\n"
        "  --exit-at-frame N        end the run after frame N; a capture option: the run opens no audio\n"
        "                           device and is not paced, even in a window\n"
        "  --load-state PATH        start the capture from a saved machine state\n"
        "  --replay PATH, --replay-verdict OUT, --replay-fast\n"
        "                           play a recorded replay, write its verdict JSON, fast-forward while it plays\n"
        "  --renderer NAME          software (the default) or opengl; vulkan is taken as opengl\n"
        "  --setup-selfcheck        the set-up host's check of the project tree as JSON\n"
        "                           (status 0, 2 when the generated sources are missing, 1 no project)\n"
        "  BIOS                     a path after no option: the same as --bios\n"
        "  --help, -h               this text\n"
        "\n"
        "This build has no netplay: a start with --netplay or a --net-* option is refused.\n"
        "\n"
        "A wrong option or value ends the start with status 2. Hotkeys, files and the run report: README.md.\n";
}

void parse_command_line(int argc, char** argv, StartupOptions& o, bool echo) {
    auto has_value = [&](int i) { return i + 1 < argc; };
    // Keeps the first sentence, so a later failure while handling the same argument cannot replace
    // the original cause.
    auto fail = [&](const std::string& why) {
        if (o.error.empty()) o.error = why;
    };
    // argc can be 0, in which case there is no argv[0] to read.
    const char* argv0 = argc > 0 ? argv[0] : "";
    // The first wrong argument ends the pass: what follows it may be its value.
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        const char* a = argv[i];
        const std::string arg = a;
        auto is = [&](const char* name) { return !std::strcmp(a, name); };
        // Gives back a pointer into o.kept, valid as long as the options object and that list are
        // left in place.
        auto keep = [&](const std::string& v) { return o.kept.emplace_back(v).c_str(); };
        // Moves the index to the value and reads it, so the option must have passed the has_value
        // test first. A bad number returns 0, which the caller stores, but the error set here
        // marks the options as unusable.
        auto number = [&](unsigned long long lo, unsigned long long hi, const char* what) -> unsigned long long {
            unsigned long long v = 0;
            const char* text = argv[++i];
            if (!decimal_in(text, lo, hi, &v)) fail(arg + " " + text + ": " + what);
            return v;
        };
        // A relative path of a person is read from the executable's folder.
        auto path_value = [&](bool split_join) {
            // With split_join the value may span several words; the replay options pass false and
            // take exactly one.
            ++i;
            std::string v = split_join ? fetch_path_arg(argc, argv, &i) : std::string(argv[i]);
            if (v.empty()) fail(arg + " needs a path");
            return v.empty() ? v : anchor_on_exe_dir(argv0, v).string();
        };
        // Options whose branch reads the next word without a check of its own belong in this list.
        // One left out would read argv[argc], the null pointer that ends argv, when it comes last
        // on the line.
        const bool value_option = is("--replay") || is("--replay-verdict") || is("--bios") || is("--game") ||
            is("--disc") || is("--debug-port") || is("--memcard-dir") || is("--renderer") || is("--window-title") ||
            is("--netplay-query") || is("--net-slot") || is("--net-input-player") || is("--net-bind") ||
            is("--net-peer") || is("--net-delay") || is("--net-session-id");
        if (value_option && !has_value(i)) {
            fail(arg + " needs a value");
            continue;
        }

        if (is("--replay")) {
            // The replay settings are globals holding plain pointers, hence the copy in o.kept
            // rather than a temporary string.
            g_replay_cli_path = keep(path_value(false));
        } else if (is("--replay-verdict")) {
            g_replay_cli_verdict = keep(path_value(false));
        } else if (is("--replay-fast")) {
            g_replay_cli_fast = 1;
        } else if (is("--bios")) {
            o.bios_path = path_value(true);
            // Besides recording the source, this flag makes a later bare path a note instead of a
            // BIOS choice. A later --bios still replaces the path.
            o.bios_from_cli = true;
        } else if (is("--game")) {
            // Kept as typed: the configuration is also searched for above the executable's folder.
            ++i;
            o.game_config_path = fetch_path_arg(argc, argv, &i);
            if (o.game_config_path.empty()) fail("--game needs a path");
        } else if (is("--disc")) {
            // Kept as typed: start-up anchors it and names both forms when it is missing.
            ++i;
            o.disc_path = fetch_path_arg(argc, argv, &i);
            if (o.disc_path.empty()) fail("--disc needs a path");
        } else if (is("--debug-port")) {
            o.debug_port = int(number(1, 65535, "the port is a number from 1 to 65535"));
        } else if (is("--memcard-dir")) {
            ++i;
            o.memcard_dir = fetch_path_arg(argc, argv, &i);
            if (o.memcard_dir.empty()) fail("--memcard-dir needs a path");
        } else if (is("--renderer")) {
            const char* v = argv[++i];
            if (!renderer_code(v, o.renderer))
                fail(std::string("--renderer ") + v + ": the renderer is software, opengl or vulkan");
        } else if (is("--window-title")) {
            o.window_title = argv[++i];
        } else if (is("--netplay-query")) {
            // The query text is skipped; the option's effect in this pass is to ask for the
            // launcher.
            ++i;
            o.launcher_wanted = true;
        } else if (is("--launcher-disc-check")) {
            o.disc_check = true;
        } else if (is("--launcher")) {
            o.launcher_wanted = true;
            // Read by the launcher's own code in this process.
            setenv("VANTRO_LAUNCHER_PREGAME", "1", 1);
        } else if (is("--no-launcher")) {
            // Two flags are set: launcher_refused is shared with the headless and hidden-window
            // options, while no_launcher records that this option was given.
            o.no_launcher = true;
            o.launcher_refused = true;
        } else if (is("--game-mode")) {
            o.game_mode = 1;
        } else if (is("--no-game-mode")) {
            o.game_mode = 0;
        } else if (is("--headless-opengl")) {
            o.headless = o.headless_opengl = true;
            o.launcher_refused = true;
        } else if (is("--headless")) {
            o.headless = true;
            o.launcher_refused = true;
        } else if (is("--hidden-window")) {
            o.hidden_window = true;
            o.launcher_refused = true;
        } else if (is_capture_option(arg)) {
            if (std::string why = take_capture_option(argc, argv, &i, o); !why.empty()) {
                fail(why);
                if (has_value(i)) ++i;
            }
        } else if (is("--netplay")) {
            // The --net-* options below set enabled too, so one of them alone is enough to mark
            // the start as netplay.
            o.netplay.enabled = 1;
        } else if (is("--net-slot")) {
            o.netplay.enabled = 1;
            o.netplay.slot = int(number(0, 255, "the slot is a whole number, 0 or more"));
        } else if (is("--net-input-player")) {
            o.netplay.enabled = 1;
            o.netplay.input_player = int(number(0, 255, "the player is a whole number, 0 or more"));
        } else if (is("--net-bind")) {
            o.netplay.enabled = 1;
            psx_netplay_copy_address(o.netplay.bind, argv[++i]);
        } else if (is("--net-peer")) {
            o.netplay.enabled = 1;
            psx_netplay_copy_address(o.netplay.peer, argv[++i]);
        } else if (is("--net-delay")) {
            o.netplay.enabled = 1;
            o.netplay.delay = int(number(0, 255, "the delay is a whole number of frames, 0 or more"));
        } else if (is("--net-session-id")) {
            o.netplay.enabled = 1;
            // The upper limit is the largest 32-bit value, so 4294967296 is refused instead of
            // wrapping to 0 in the cast.
            o.netplay.session_id =
                uint32_t(number(0, 0xFFFFFFFFull, "the session id is a whole number, 0 to 4294967295"));
        } else if (is("--help") || is("-h") || handled_elsewhere(arg)) {
        } else if (a[0] == '-') {
            // Stands after the known options, so what arrives here with a leading dash was matched
            // by none of them. The rfind at position 0 is a prefix test: "--capture-foo" is called
            // an unknown capture option, "--foo" an unknown option.
            fail(arg.rfind("--capture-", 0) == 0 ? "unknown capture option " + arg : "unknown option " + arg);
        } else if (o.bios_from_cli) {
            // Not an error, so parsing continues: with two bare paths the first becomes the BIOS
            // and the second is noted here.
            note(o, echo,
                 std::string("psxvantro: ignoring unexpected positional argument after BIOS selection: ") + a + "\n");
        } else {
            // A bare path is one word; unlike the value of --bios it is not rejoined at spaces.
            o.bios_path = anchor_on_exe_dir(argv0, a).string();
            o.bios_from_cli = true;
        }
    }
    // A headless OpenGL run draws with OpenGL whatever --renderer said.
    if (o.headless_opengl) o.renderer = 1;
}
