// Offline capture's script and WAV, the host video settings save, and the
// signal-safe run report, in process.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "debug/commands/debug_probes.h"
#include "debug/reports/exit_report.h"
#include "psx_exit_trace.h"
#include "host/input/debug_input.h"
#include "present/frame/present.h"
#include "state/capture_cli.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The capture options and state belong to the process, not to this object, so they are reset both
// before and after each test. Without that, options parsed by one test would still be set when the
// next one begins.
struct CaptureInProcess : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // The test name and the process id together keep folders apart when tests run in parallel
        // processes; remove_all then clears what an earlier run with the same id may have left.
        dir = fs::temp_directory_path() /
            ("psxv-capture-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        psx_capture_cli_reset();
    }
    void TearDown() override {
        psx_capture_cli_reset();
        fs::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string slurp(const std::string& name) {
        std::ifstream f(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // Feeds the options to the parser as main would. args is taken by value because the parser
    // wants writable char pointers, and argv points into those copies, so it is valid only during
    // this call. The parser moves i past a value it consumes, so each pass of the loop starts at
    // an option name.
    void parse(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        for (int i = 0; i < int(argv.size()); i++)
            ASSERT_EQ(psx_capture_parse_arg(int(argv.size()), argv.data(), &i), 1) << args[i];
    }
};

// Each script line replaces the whole set of buttons held on one port from that frame on, and the
// other port keeps its own. Lines without a prefix go to port 1, "2:" names port 2, and names are
// accepted in either case, joined by "+" or ",".
TEST_F(CaptureInProcess, ScriptDrivesBothPortsFrameByFrame) {
    write("pad.txt",
          "# opening\n"
          "0 START\n"
          "\n"
          "5 2:cross+Circle   # port 2\n"
          "7 L1,r2 tri\n"
          "10 NONE\n"
          "12 2:-\n");
    parse({"--input-script", (dir / "pad.txt").string()});
    psx_capture_begin();
    ASSERT_EQ(psx_capture_failed(), 0);
    struct Want {
        int frame, p1, p2;
    };
    // The pad words are active low, so 0xFFFF is nothing held. START is bit 3, giving 0xFFF7;
    // cross and circle are 0x4000 and 0x2000, giving 0x9FFF; L1, R2 and triangle are 0x0400,
    // 0x0200 and 0x1000, giving 0xE9FF. Frame 7 no longer has START, and frame 4 shows that a line
    // holds until the next one.
    const Want wants[] = {{0, 0xFFF7, 0xFFFF}, {4, 0xFFF7, 0xFFFF},  {5, 0xFFF7, 0x9FFF},
                          {7, 0xE9FF, 0x9FFF}, {10, 0xFFFF, 0x9FFF}, {12, 0xFFFF, 0xFFFF}};
    // Rows must stay in rising frame order and end by frame 12: next only moves on when its row's
    // frame comes up, so a row out of order would leave itself and those after it unchecked.
    size_t next = 0;
    for (int frame = 0; frame <= 12; frame++) {
        // The blank comes before the input is read, and the first blank is frame 0.
        psx_capture_vblank();
        // No expected word is -2, so an output the call left unwritten fails the comparison.
        int p1 = -2, p2 = -2;
        ASSERT_EQ(psx_capture_input(&p1, &p2), 1);
        if (next < std::size(wants) && wants[next].frame == frame) {
            EXPECT_EQ(p1, wants[next].p1) << "frame " << frame;
            EXPECT_EQ(p2, wants[next].p2) << "frame " << frame;
            next++;
        }
    }
}

// The script is read by psx_capture_begin, not while parsing: parse succeeds even for a bad
// script, and the message with its line number, counted from 1, appears on stderr during begin.
TEST_F(CaptureInProcess, ScriptErrorsFailTheCapture) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {{"x START\n", ":1: expected frame number"},
                          {"0 START\n3 JUMP\n", ":2: unknown button 'JUMP'"}};
    for (const Case& c : cases) {
        psx_capture_cli_reset();
        write("bad.txt", c.text);
        parse({"--input-script", (dir / "bad.txt").string()});
        testing::internal::CaptureStderr();
        psx_capture_begin();
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(psx_capture_failed(), 1) << c.text;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // A failed capture asks for the end of the run at the very first blank.
        EXPECT_EQ(psx_capture_vblank(), 1);
    }
}

// The audio of a frame arrives after the blank that opens it. Frames 0 and 1 fall before the span;
// the blank of frame 4 returns nonzero, and the block still handed over in that pass must not
// reach the file.
TEST_F(CaptureInProcess, WavCoversTheCaptureSpan) {
    parse({"--capture-wav", (dir / "a.wav").string(), "--capture-from", "2", "--capture-to", "3"});
    psx_capture_begin();
    const short block[8] = {1, -1, 2, -2, 3, -3, 4, -4};
    int ended_at = -1;
    for (int frame = 0; frame < 10 && ended_at < 0; frame++) {
        if (psx_capture_vblank()) ended_at = frame;
        psx_capture_audio(block, 4);  // four stereo frames per vertical blank
    }
    psx_capture_finish();
    EXPECT_EQ(ended_at, 4);  // the run ends once frame 3 is past
    const std::string wav = slurp("a.wav");
    // An assertion, not an expectation, since the copies below read at fixed offsets up to byte
    // 44. The size is 44 + 32 = 76 bytes, with 4 bytes to a stereo sample frame.
    ASSERT_EQ(wav.size(), 44u + 2 * 4 * 4);  // frames 2 and 3, four sample frames each
    uint32_t riff, data;
    std::memcpy(&riff, wav.data() + 4, 4);
    std::memcpy(&data, wav.data() + 40, 4);
    // The RIFF size leaves out its own 8-byte header: 76 - 8 = 68.
    EXPECT_EQ(riff, 36u + 32u);
    EXPECT_EQ(data, 32u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
}

// A refused option returns 0, names itself on stderr and must not leave a capture requested.
// "63x480" is well formed but still refused, with the same message as a malformed size.
TEST_F(CaptureInProcess, OptionsRefusedWithTheirMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {{{"--capture-size", "63x480"}, "bad --capture-size '63x480' (want WxH)"},
                          {{"--capture-size", "640"}, "bad --capture-size '640' (want WxH)"},
                          {{"--capture-bogus", "1"}, "unknown option --capture-bogus"},
                          {{"--exit-at-frame"}, "--exit-at-frame needs a value"}};
    // Copied per case because argv needs writable strings. The parse helper cannot serve here, as
    // it asserts that every option is accepted.
    for (Case c : cases) {
        psx_capture_cli_reset();
        std::vector<char*> argv;
        for (auto& a : c.args) argv.push_back(a.data());
        int i = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_capture_parse_arg(int(argv.size()), argv.data(), &i), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.message;
        EXPECT_EQ(psx_capture_requested(), 0);
    }
}

// A settings file that failed to load is never written over with defaults.
TEST_F(CaptureInProcess, VideoSettingsSaveOnlyOverAFileThatLoaded) {
    const fs::path settings = dir / "settings.toml";
    const std::string broken = "[video\nwindow_width = 999\n";
    write("settings.toml", broken);
    // The second argument says whether the file loaded. With false and the file still present, the
    // save is refused and the text stays byte for byte.
    host_video_settings_bind(settings, false);
    EXPECT_FALSE(host_video_settings_save());
    EXPECT_EQ(slurp("settings.toml"), broken);

    fs::remove(settings);
    host_video_settings_bind(settings, false);  // the broken file was moved aside: nothing to lose
    g_window_width = 1024;
    EXPECT_TRUE(host_video_settings_save());
    EXPECT_NE(slurp("settings.toml").find("1024"), std::string::npos);

    write("settings.toml", "[audio]\nvolume = 40\n");
    host_video_settings_bind(settings, true);
    g_window_width = 800;
    EXPECT_TRUE(host_video_settings_save());
    const std::string kept = slurp("settings.toml");
    EXPECT_NE(kept.find("800"), std::string::npos) << kept;
    EXPECT_NE(kept.find("volume = 40"), std::string::npos) << kept;  // the player's other values stay
    // Nothing has changed since the save just above, so there is nothing to write.
    EXPECT_FALSE(host_video_settings_save_if_changed());
    // The binding and the width are global; they are put back so that later tests do not save into
    // the removed folder.
    host_video_settings_bind({}, true);
    g_window_width = 1280;
}

// Quotes and backslashes are escaped and the newline is dropped, hence "andnewline". The result is
// the length without the terminator: a 40-byte buffer gets 39 characters and a null, and a null
// buffer gives 0.
TEST(RunReport, SignalSafeBodyEscapesAndFitsItsBuffer) {
    psx_crash_trace_set_exit_origin("sdl_window_close");
    char buf[4096];
    const size_t n = psx_run_report_format_signal_safe(buf, sizeof buf, "bad \"quote\" \\ and\nnewline");
    ASSERT_EQ(n, std::strlen(buf));
    const std::string body(buf, n);
    EXPECT_NE(body.find("\"reason\": \"bad \\\"quote\\\" \\\\ andnewline\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"exit_origin\": \"sdl_window_close\""), std::string::npos) << body;
    EXPECT_EQ(body.back(), '\n');
    char small[40];
    const size_t m = psx_run_report_format_signal_safe(small, sizeof small, "x");
    EXPECT_EQ(m, sizeof small - 1);
    EXPECT_EQ(small[m], '\0');
    EXPECT_EQ(psx_run_report_format_signal_safe(nullptr, 10, "x"), 0u);
}

}  // namespace

#include "psx_memory.h"

namespace {

// The counts of unknown targets are kept for the whole process and expected here from zero, so a
// test that records one earlier in the same process would break this one.
TEST(RunReport, FullReportOfANormalEnd) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-report-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "r.json").string();
    psx_run_report_set_path(path.c_str());
    const std::string long_reason(400, 'r');
    psx_unknown_dispatch_record(0x80123456u, 0x00123456u, 0x80010000u, 1, 2);
    psx_crash_trace_dump(long_reason.c_str(), nullptr);
    std::ifstream f(path);
    const std::string rep((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The 400-character reason is cut to 382, with the closing quote still in place.
    EXPECT_NE(rep.find("\"reason\": \"" + std::string(382, 'r') + "\""), std::string::npos);
    EXPECT_EQ(rep.find(std::string(383, 'r')), std::string::npos);
    EXPECT_EQ(rep.find("\"seh\""), std::string::npos);
    EXPECT_NE(rep.find("\"dispatch_tail\": {\"total\": 0, \"count\": 0, \"addrs\": []}"), std::string::npos);
    EXPECT_NE(rep.find("\"addr\": \"0x80123456\", \"phys\": \"0x00123456\""), std::string::npos) << rep;
    EXPECT_NE(rep.find("\"kbless\": {"), std::string::npos);
    EXPECT_NE(rep.find("\"ram_peeks\": {"), std::string::npos);
    EXPECT_EQ(crash_trace_unknown_unique_count(), 1);
    // Same target, other remaining arguments: the unique count stays at 1 while the sequence count
    // goes to 2.
    psx_unknown_dispatch_record(0x80123456u, 0x00123456u, 0, 0, 0);
    EXPECT_EQ(crash_trace_unknown_unique_count(), 1);  // the same target counts once
    EXPECT_EQ(crash_trace_unknown_seq_get(), 2u);
    psx_run_report_set_path(nullptr);
    fs::remove_all(dir);
}

// The report carries the stack profile, the cross-call probe and the ce
// profile as their debug commands answer them.
TEST(RunReport, ProbeProfilesAreEmbeddedAsTheirCommandsAnswer) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-report-probes-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "r.json").string();
    psx_run_report_set_path(path.c_str());
    dirty_ram_xprobe_watch_set("0x80010000, 0x80020000");
    stack_profile_sample(256, 40);
    stack_profile_sample(257, 44);
    psx_crash_trace_dump("probes", nullptr);
    std::ifstream f(path);
    const json rep =
        json::parse(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), nullptr, false);
    ASSERT_FALSE(rep.is_discarded()) << "the report is one JSON object";
    // Runs a debug command in process and picks the profile out of its reply. The key can differ
    // from the report's, as "sp" does for stack_profile. Nothing is sampled between the dump and
    // these calls, so both describe the same state.
    const auto answer = [](const char* line, const char* key) { return json::parse(debug_server_run_line(line))[key]; };
    EXPECT_EQ(rep["xprobe"], answer(R"({"cmd":"xprobe"})", "xprobe"));
    // The addresses were given as 0x8001.... and 0x8002...., but are listed as physical ones.
    EXPECT_EQ(rep["xprobe"]["watched"], json::parse(R"(["0x00010000","0x00020000"])"));
    EXPECT_EQ(rep["stack_profile"], answer(R"({"cmd":"stack_profile"})", "sp"));
    EXPECT_EQ(rep["stack_profile"]["max_kb"], 44);
    EXPECT_EQ(rep["ce_profile"], answer(R"({"cmd":"ce_profile"})", "ce"));
    EXPECT_EQ(rep["ce_profile"]["cur_frame"], 4294967295u);
    dirty_ram_xprobe_watch_set("");
    psx_run_report_set_path(nullptr);
    fs::remove_all(dir);
}

TEST(RunReport, RamPeeksStayInsideRamAndScratchpad) {
    memory_init();
    uint8_t* ram = memory_get_ram_ptr();
    for (int i = 0; i < 64; i++) ram[0x1000 + i] = uint8_t(i);
    char buf[512];
    psx_run_report_ram_peek(buf, sizeof buf, "ra", 0x80001000u, 4, 0);
    EXPECT_STREQ(buf, "\"ra\": {\"addr\": \"0x80001000\", \"len\": 4, \"hex\": \"00010203\"}");
    // 0x801FFFF8 lies 8 bytes below 0x80200000, so 64 becomes 8. The last argument of 1 puts ", "
    // before the entry, for joining it to an earlier one.
    psx_run_report_ram_peek(buf, sizeof buf, "end", 0x801FFFF8u, 64, 1);  // cut at the end of 2 MiB
    EXPECT_NE(std::string(buf).find("\"len\": 8,"), std::string::npos) << buf;
    EXPECT_EQ(std::string(buf).substr(0, 2), ", ");
    // The 1 KiB scratchpad ends at 0x1F800400, which leaves 16 bytes.
    psx_run_report_ram_peek(buf, sizeof buf, "sp", 0x1F8003F0u, 64, 0);  // cut at the end of the scratchpad
    EXPECT_NE(std::string(buf).find("\"len\": 16,"), std::string::npos) << buf;
    psx_run_report_ram_peek(buf, sizeof buf, "io", 0x1F801070u, 16, 0);  // not memory
    EXPECT_NE(std::string(buf).find("\"len\": 0,"), std::string::npos) << buf;
}

}  // namespace
