// The product presenting through OpenGL in a hidden window: the demo disc
// with bloom on runs to its end under the wall-clock pacer, and the run
// report carries what the window showed and how regularly.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so a run that wrote nothing fails in the
// checks below with a message.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(PresentProduct, TheDemoInAWindowWithBloomReportsItsPresents) {
    const fs::path main_bin = PSXV_MAIN_BIN;
    const fs::path bios = main_bin.parent_path() / "bios" / "diraruvo.bin";
    if (!fs::exists(bios)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    // The process id keeps simultaneous test runs apart, and remove_all clears what an earlier
    // process with the same id left behind.
    const fs::path dir = fs::temp_directory_path() / ("psxv-present-demo-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin" / "bios");
    fs::create_directories(dir / "disc");
    fs::copy_file(main_bin, dir / "bin" / "psxvantro");
    // The copy keeps the layout of the build, with bios beside the binary.
    fs::copy_file(bios, dir / "bin" / "bios" / "diraruvo.bin");
    fs::copy_file(fs::path(PSXV_GUEST_DIR) / "demo.exe", dir / "disc" / "SLUS_000.01");
    std::ofstream(dir / "disc" / "SYSTEM.CNF")
        << "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    // Bloom is turned on by the game's settings here; the command below sets no variable for it.
    std::ofstream(dir / "game.toml") << "[game]\nname = \"psxvantro demo\"\nserial = \"SLUS_000.01\"\n"
                                        "[video]\nbloom = 1.0\n";
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -V PSXV_DEMO -o '" + (dir / "demo.iso").string() + "' '" +
                           (dir / "disc").string() + "' 2>/dev/null")
                              .c_str()),
              0);
    // The script stores the exit status in a file after the log is closed. Nothing sets a last
    // frame, so the guest has to end by itself; when timeout cuts it off after 150 seconds, the
    // status isn't 0.
    std::ofstream(dir / "win.sh")
        << "cd '" << dir.string()
        << "'\n"
           "env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy PSX_RENDERER=opengl "
           "PSX_INTERNAL_RESOLUTION=240 timeout -k 5 150 ./bin/psxvantro --game '"
        << (dir / "game.toml").string() << "' --disc '" << (dir / "demo.iso").string() << "' --memcard-dir '"
        << (dir / "cards").string() << "' --no-launcher --hidden-window > win.log 2>&1\necho status=$? > status.txt\n";
    std::system(("sh '" + (dir / "win.sh").string() + "' > /dev/null 2>&1").c_str());
    const std::string log = read_file(dir / "win.log");
    EXPECT_EQ(read_file(dir / "status.txt"), "status=0\n") << log;
    // An internal resolution of 240 lines is a scale of 1, which the telemetry has to repeat
    // below.
    EXPECT_NE(log.find("internal scale 1x"), std::string::npos) << log;
    EXPECT_EQ(log.find("did not compile"), std::string::npos) << log;
    EXPECT_EQ(log.find("not loaded"), std::string::npos) << log;
    // With exceptions off, a missing or broken report becomes a discarded value, and the ASSERT
    // stops the test before anything is looked up in it.
    const auto report = nlohmann::json::parse(read_file(dir / "psx_last_run_report.json"), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << read_file(dir / "psx_last_run_report.json");
    // The wall-clock pacer never runs ahead of the guest's field rate; how
    // close to it a loaded machine's software GL gets is recorded, not judged.
    const double fps = report["host_frames"]["fps_overall"].get<double>();
    // The margin above 60 allows for rounding and for the short span measured.
    EXPECT_LE(fps, 61.0) << report["host_frames"].dump();
    EXPECT_GT(fps, 0.0) << report["host_frames"].dump();
    RecordProperty("fps_overall", std::to_string(fps));
    std::printf("host frames per wall second: %.2f\n", fps);
    const auto& t = report["present_telemetry"];
    // More than 60 presents is over a second of pictures at 60 a second, enough to rule out a
    // window that showed only its first frames.
    EXPECT_GT(t["presents"].get<uint64_t>(), 60u) << t.dump();
    EXPECT_EQ(t["path"], 2) << t.dump();
    EXPECT_EQ(t["scale"], 1) << t.dump();
    EXPECT_EQ(t["cadence"]["valid"], true) << t.dump();
    // After a failure the directory stays, with the log, script and report in it.
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
