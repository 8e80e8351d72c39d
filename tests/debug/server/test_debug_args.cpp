// Request scanning, ids, the JSON escaper and the diagnostics folder.
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"

namespace fs = std::filesystem;

namespace {
std::string get(const char* text, const char* key) {
    char buf[64];
    const char* r = json_get_str(text, key, buf, sizeof buf);
    return r ? std::string(r) : std::string("<absent>");
}
}  // namespace

TEST(DebugArgs, JsonGetStrCases) {
    struct Case {
        const char* text;
        const char* key;
        const char* want;
    } cases[] = {
        {R"({"addr":1234})", "addr", "0x4D2"},
        {R"({"addr":"1234"})", "addr", "1234"},
        {R"({"p":"x\"y"})", "p", "x\\"},
        {R"({"note":"len","len":5})", "len", ""},
        {R"({"a":-3})", "a", "-3"},
        {R"({"a" : : 7 })", "a", "0x7"},
        {R"({"b":1})", "a", "<absent>"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.text, c.key), c.want) << c.text;
}

TEST(DebugArgs, RequestIdsAndUnknownCommands) {
    struct Case {
        const char* line;
        const char* want;
    } cases[] = {
        {R"({"cmd":"nope","id":"7"})", R"({"id":7,"ok":false,"error":"unknown command"})"},
        {R"({"cmd":"nope","id":-3})", R"({"id":-3,"ok":false,"error":"unknown command"})"},
        {R"({"cmd":"nope","id":0x10})", R"({"id":16,"ok":false,"error":"unknown command"})"},
        {R"({"cmd":"Ping","id":5})", R"({"id":5,"ok":false,"error":"unknown command"})"},
        {"frame x", R"({"id":0,"ok":false,"error":"unknown command"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_server_run_line(c.line), std::string(c.want) + "\n") << c.line;
    EXPECT_EQ(debug_server_run_line(""), "");
    // A bare name works like a request with that cmd; trailing blanks are dropped.
    EXPECT_EQ(debug_server_run_line("frame  \r").rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u);
    // Outside a request nothing is sent.
    EXPECT_EQ(debug_server_send_line("y"), 0);
}

// Every family answers the id it was given, a negative one included, and a
// piece of text a reply is built from is never cut.
TEST(DebugArgs, RepliesKeepTheIdAndLongText) {
    const char* lines[] = {
        R"({"cmd":"ws_aspect","id":-3,"num":16,"den":9})",
        R"({"cmd":"ws_dome","id":-3,"on":0})",
        R"({"cmd":"ws_hud_mode","id":-3,"tag_rects":0})",
        R"({"cmd":"turbo_state","id":-3})",
        R"({"cmd":"fn_stats","id":-3})",
        R"({"cmd":"history","id":-3})",
    };
    for (const char* line : lines)
        EXPECT_EQ(debug_server_run_line(line).rfind("{\"id\":-3,\"ok\":true,", 0), 0u) << line;
    // A watch list far longer than any old piece buffer comes back whole.
    std::string targets;
    for (int i = 0; i < 32; i++) targets += "0x8001" + std::to_string(1000 + i) + ",";
    const std::string watch =
        debug_server_run_line((R"({"cmd":"xprobe_watch","id":2,"targets":")" + targets + "\"}").c_str());
    EXPECT_EQ(watch.rfind("{\"id\":2,\"ok\":true,\"count\":32,\"watching\":[\"0x00011000\",", 0), 0u) << watch;
    EXPECT_NE(watch.find("\"0x00011031\"]}"), std::string::npos) << watch;
}

TEST(DebugArgs, CommandTableHasEveryNameOnce) {
    // The server's table, then the host's commands, added before main.
    EXPECT_EQ(debug_command_count(), 399);
    EXPECT_STREQ(s_commands[0].name, "phase_profile");
    EXPECT_STREQ(s_commands[10].name, "ping");
    EXPECT_STREQ(s_commands[326].name, "quit");
    EXPECT_STREQ(s_commands[377].name, "overlay_rescan");
    EXPECT_STREQ(s_commands[381].name, "post_gamma");
    EXPECT_EQ(s_commands[382].name, nullptr);
    EXPECT_EQ(debug_command_at(381), &s_commands[381]);
    const char* host[] = {
        "xlate",       "game_options", "stack_profile", "debug_key",        "host_pause",      "host_key",
        "host_button", "menu_host",    "host_mouse",    "audio_stats",      "runtime_menu",    "disc_tray_log",
        "disc_select", "cd_reinsert",  "turbo_loads",   "turbo_audio_sink", "load_transitions"};
    for (int i = 0; i < 17; i++) {
        ASSERT_NE(debug_command_at(382 + i), nullptr) << host[i];
        EXPECT_STREQ(debug_command_at(382 + i)->name, host[i]);
        EXPECT_EQ(debug_command_find(host[i]), debug_command_at(382 + i)->handler) << host[i];
    }
    EXPECT_EQ(debug_command_at(399), nullptr);
    EXPECT_EQ(debug_command_at(-1), nullptr);
    for (int i = 0; i < 399; i++)
        for (int j = i + 1; j < 399; j++) ASSERT_STRNE(debug_command_at(i)->name, debug_command_at(j)->name);
    EXPECT_EQ(debug_command_find("dump_ram"), debug_command_find("read_ram"));
    EXPECT_EQ(debug_command_find("wtrace_arm"), debug_command_find("wtrace_add"));
    EXPECT_EQ(debug_command_find("wtrace_reset"), debug_command_find("wtrace_clear"));
    // A checker this build lacks still answers its (empty) report.
    EXPECT_EQ(debug_server_run_line(R"({"cmd":"lockstep","id":4})")
                  .rfind("{\"id\":4,\"ok\":true,\"lockstep\":{\"found\":false,", 0),
              0u);
}

TEST(DebugArgs, EscaperCoversQuotesControlsAndBadUtf8) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"a\"b\\c", "a\\\"b\\\\c"},     {std::string("x\n\t\x01y", 5), "x\\n\\t\\u0001y"},
        {"caf\xC3\xA9", "caf\xC3\xA9"}, {"bad\xC3", "bad\\u00c3"},
        {"\xFFz", "\\u00ffz"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_escape(c.in), c.want);
}

TEST(DebugArgs, OutputFilesStayInTheDiagnosticsFolder) {
    const fs::path dir = fs::temp_directory_path() / ("psxv_debug_diag_test_" + std::to_string(getpid()));
    fs::remove_all(dir);
    setenv("PSX_DIAG_DIR", dir.c_str(), 1);
    const char* why = nullptr;
    std::string full;
    for (const char* bad : {"/tmp/x.png", "../x.png", "a/../../x.png", "a\\b.png", "", "sub/"}) {
        EXPECT_EQ(dbg_open_output(bad, &full, &why), nullptr) << bad;
        EXPECT_NE(why, nullptr);
    }
    std::FILE* f = dbg_open_output("sub/ok.png", &full, &why);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(full, (dir / "sub/ok.png").string());
    // Never overwrites: a name that exists is refused.
    EXPECT_EQ(dbg_open_output("sub/ok.png", &full, &why), nullptr);
    EXPECT_STREQ(why, "file exists");
    unsetenv("PSX_DIAG_DIR");
    fs::remove_all(dir);
}

TEST(DebugArgs, TraceRangeLists) {
    TraceRange r[4];
    struct Case {
        const char* text;
        uint32_t cap;
        int32_t want;
    } cases[] = {
        {"0x100,0x200", 4, 1},
        {"0x80000100,0xA0000200", 4, 1},
        {" 0x10 , 0x20 ; 0x30 ,0x40 ", 4, 2},
        {"0x200,0x100", 4, -1},
        {"0x100,0x20000100", 4, -1},
        {"0x10,0x20;", 4, -1},
        {"0x10 0x20", 4, -1},
        {"-1,0x20", 4, -1},
        {"0x10,0x100000000", 4, -1},
        {"1,2;3,4;5,6", 2, -2},
        {"   ", 4, 0},
        {"1,2", 0x80000000u, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, r, c.cap), c.want) << c.text;
    ASSERT_EQ(psx_debug_parse_trace_ranges("0x80000100,0xA0000200", r, 4), 1);
    EXPECT_EQ(r[0].lo, 0x100u);
    EXPECT_EQ(r[0].hi, 0x200u);
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, r, 4), -1);
}
