#include "host/startup/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/startup/runtime_paths.h"
#include "state/capture_cli.h"

namespace {

void note(StartupOptions& o, bool echo, const std::string& line) {
    o.diagnostics += line;
    if (echo) std::fputs(line.c_str(), stderr);
}

}  // namespace

std::string fetch_path_arg(int argc, char** argv, int* index) {
    int first = *index;
    std::string best = argv[first];
    int best_end = first;
    std::string candidate;
    for (int i = first; i < argc; ++i) {
        if (i > first && !std::strncmp(argv[i], "--", 2)) break;
        if (i > first) candidate += ' ';
        candidate += argv[i];
        if (path_entry_exists(candidate)) {
            best = candidate;
            best_end = i;
        }
    }
    *index = best_end;
    return best;
}

void parse_command_line(int argc, char** argv, StartupOptions& o, bool echo) {
    auto has_value = [&](int i) { return i + 1 < argc; };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto is = [&](const char* name) { return !std::strcmp(a, name); };
        auto keep = [&](const char* v) { return o.kept.emplace_back(v).c_str(); };

        if (is("--replay") && has_value(i)) {
            g_replay_cli_path = keep(argv[++i]);
        } else if (is("--replay-verdict") && has_value(i)) {
            g_replay_cli_verdict = keep(argv[++i]);
        } else if (is("--replay-fast")) {
            g_replay_cli_fast = 1;
        } else if (is("--bios") && has_value(i)) {
            ++i;
            o.bios_path = fetch_path_arg(argc, argv, &i);
            o.bios_from_cli = true;
        } else if (is("--game") && has_value(i)) {
            ++i;
            o.game_config_path = fetch_path_arg(argc, argv, &i);
        } else if (is("--disc") && has_value(i)) {
            ++i;
            o.disc_path = fetch_path_arg(argc, argv, &i);
        } else if (is("--debug-port") && has_value(i)) {
            int port = std::atoi(argv[++i]);
            if (port >= 0) o.debug_port = port;
        } else if (is("--memcard-dir") && has_value(i)) {
            ++i;
            o.memcard_dir = fetch_path_arg(argc, argv, &i);
        } else if (is("--renderer") && has_value(i)) {
            const char* v = argv[++i];
            if (!std::strcmp(v, "software")) o.renderer = 0;
            else if (!std::strcmp(v, "opengl")) o.renderer = 1;
            else if (!std::strcmp(v, "vulkan")) o.renderer = 2;
        } else if (is("--window-title") && has_value(i)) {
            o.window_title = argv[++i];
        } else if (is("--netplay-query") && has_value(i)) {
            ++i;
            o.launcher_wanted = true;
        } else if (is("--launcher-disc-check")) {
            o.disc_check = true;
        } else if (is("--launcher")) {
            o.launcher_wanted = true;
            // Read by the launcher's own code in this process.
            setenv("VANTRO_LAUNCHER_PREGAME", "1", 1);
        } else if (is("--no-launcher")) {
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
        } else if (psx_capture_parse_arg(argc, argv, &i)) {
        } else if (is("--netplay")) {
            o.netplay.enabled = 1;
        } else if (is("--net-slot") && has_value(i)) {
            o.netplay.enabled = 1;
            o.netplay.local_slot = std::atoi(argv[++i]);
        } else if (is("--net-input-player") && has_value(i)) {
            o.netplay.enabled = 1;
            o.netplay.input_player = std::atoi(argv[++i]);
        } else if (is("--net-bind") && has_value(i)) {
            o.netplay.enabled = 1;
            psx_netplay_copy_address(o.netplay.bind, argv[++i]);
        } else if (is("--net-peer") && has_value(i)) {
            o.netplay.enabled = 1;
            psx_netplay_copy_address(o.netplay.peer, argv[++i]);
        } else if (is("--net-delay") && has_value(i)) {
            o.netplay.enabled = 1;
            o.netplay.input_delay = std::atoi(argv[++i]);
        } else if (is("--net-session-id") && has_value(i)) {
            o.netplay.enabled = 1;
            o.netplay.session_id = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a[0] == '-') {
            // Unknown options are ignored without a message.
        } else if (o.bios_from_cli) {
            note(o, echo, std::string("psxvantro: ignoring unexpected positional argument after BIOS selection: ") + a + "\n");
        } else {
            o.bios_path = a;
            o.bios_from_cli = true;
        }
    }
}
