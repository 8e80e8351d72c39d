// The whole road with the real program: reset, the built-in BIOS, the disc's
// SYSTEM.CNF, its PS-X EXE drawing through the GPU, and the capture of that
// picture, headless.
#include <nlohmann/json.hpp>
#include <stb/stb_image.h>
#include <unistd.h>

#include "session_test_util.h"

using namespace session_test;

namespace {

struct Removed {
    fs::path p;
    ~Removed() {
        std::error_code ec;
        fs::remove_all(p, ec);
    }
};

// The real program, the built-in BIOS beside it and a disc whose SYSTEM.CNF
// boots the picture program, in a folder of its own.
void stage(const fs::path& dir, const fs::path& main_bin, const fs::path& builtin,
           const char* program = "session_picture.exe") {
    fs::remove_all(dir);
    fs::create_directories(dir / "bios");
    fs::create_directories(dir / "disc");
    fs::copy_file(main_bin, dir / "psxvantro");
    fs::copy_file(builtin, dir / "bios" / "diraruvo.bin");
    fs::copy_file(fs::path(PSXV_GUEST_DIR) / program, dir / "disc" / "SLUS_123.45");
    std::ofstream(dir / "disc" / "SYSTEM.CNF")
        << "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::string mk = "xorriso -as mkisofs -quiet -o '" + (dir / "x.iso").string() + "' '" +
        (dir / "disc").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0);
}

TEST(WholeRoad, BuiltInBiosBootsTheDiscAndTheCaptureHoldsItsPicture) {
    const fs::path main_bin = PSXV_MAIN_BIN;
    const fs::path builtin = main_bin.parent_path() / "bios" / "diraruvo.bin";
    if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build (" << builtin << ")";
    const fs::path dir = fs::temp_directory_path() / ("psxv-whole-road-" + std::to_string(getpid()));
    Removed removed{dir};  // on every way out, the skip and failed assertions included
    stage(dir, main_bin, builtin);

    const std::string cmd = "cd '" + dir.string() +
        "' && env -u DISPLAY SDL_AUDIODRIVER=dummy timeout -k 5 480 ./psxvantro --disc x.iso "
        "--headless --capture-out D --capture-from 900 --capture-to 900 --exit-at-frame 900 > run.log 2>&1";
    const int st = std::system(cmd.c_str());
    const std::string log = read_file(dir / "run.log"), rep = read_file(dir / "psx_last_run_report.json");
    ASSERT_TRUE(WIFEXITED(st)) << log;
    ASSERT_EQ(WEXITSTATUS(st), 0) << log;
    EXPECT_TRUE(has(rep, "\"exit_origin\": \"capture-complete\"")) << rep;

    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load((dir / "D" / "frame_000900.png").string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << log;
    // The picture program's quadrants: red, green / blue, white.
    auto at = [&](int x, int y) {
        const unsigned char* p = px + (size_t(y) * w + x) * 3;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    // The boot screen counts down before the BIOS hands over, so the picture is looked at well after it.
    const bool sized = w == 320 && h == 240;
    const uint32_t q[4] = {sized ? at(80, 60) : 0, sized ? at(240, 60) : 0, sized ? at(80, 180) : 0,
                           sized ? at(240, 180) : 0};
    stbi_image_free(px);
    ASSERT_TRUE(sized) << w << "x" << h << "\n" << log;
    EXPECT_EQ(q[0], 0xFF0000u) << log;
    EXPECT_EQ(q[1], 0x00FF00u);
    EXPECT_EQ(q[2], 0x0000FFu);
    EXPECT_EQ(q[3], 0xFFFFFFu);
}

// The determinism self-check waits for the game's start, which a plain run
// sees when the disc's program first runs: its windows open and pass.
TEST(WholeRoad, SelfCheckOpensItsWindowsInAPlainRun) {
    const fs::path main_bin = PSXV_MAIN_BIN;
    const fs::path builtin = main_bin.parent_path() / "bios" / "diraruvo.bin";
    if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build (" << builtin << ")";
    const fs::path dir = fs::temp_directory_path() / ("psxv-whole-road-sc-" + std::to_string(getpid()));
    Removed removed{dir};
    stage(dir, main_bin, builtin);
    const std::string cmd = "cd '" + dir.string() +
        "' && env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_RB_SELFCHECK=1 "
        "PSX_RB_SELFCHECK_INTERVAL=120 timeout -k 5 480 ./psxvantro --disc x.iso --headless "
        "--exit-at-frame 1200 > run.log 2>&1";
    const int st = std::system(cmd.c_str());
    const std::string log = read_file(dir / "run.log");
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << log;
    EXPECT_TRUE(has(log, "psxvantro: bios phase: end=game_entry frame=")) << log;
    EXPECT_TRUE(has(log, "selfcheck win#1 snap boundary=")) << log;
    EXPECT_TRUE(has(log, "selfcheck win#1 PASS")) << log;
    EXPECT_FALSE(has(log, " FAIL")) << log;
}

// Repeated state captures (here the self-check's) copy only the VRAM rows drawn since the last
// one: a game that draws every frame shows its rows dirty, and not all 512, through the GPU
// reply, and the self-check's images still agree.
TEST(WholeRoad, VramRowsDrawnSinceTheLastSnapshotAreSeenDirty) {
    const fs::path main_bin = PSXV_MAIN_BIN;
    const fs::path builtin = main_bin.parent_path() / "bios" / "diraruvo.bin";
    if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build (" << builtin << ")";
    const fs::path dir = fs::temp_directory_path() / ("psxv-vram-dirty-" + std::to_string(getpid()));
    Removed removed{dir};
    stage(dir, main_bin, builtin, "state_play.exe");
    std::ofstream(dir / "ask.py") << kDebugAskPrelude << R"PY(
wait_listening(45)
end = time.time() + 120
while time.time() < end:
    frame = json.loads(ask('{"cmd":"frame"}')).get("frame", 0)
    g = json.loads(ask('{"cmd":"gpu_state"}'))["vram_dirty"]
    passed = "selfcheck win#1 PASS" in open(log, errors="replace").read()
    if frame > 600 and passed and g["state_incremental"] == 1 and 0 < g["rows"] < 512:
        break
    time.sleep(0.05)
print(json.dumps(g))
ask('{"cmd":"quit"}')
)PY";
    const std::string cmd = "cd '" + dir.string() +
        "' && for try in 1 2 3; do port=$(python3 -c \"import socket; s=socket.socket(); "
        "s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])\"); env -u DISPLAY SDL_AUDIODRIVER=dummy "
        "PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_INTERVAL=120 timeout -k 5 480 ./psxvantro --disc x.iso --headless "
        "--no-launcher "
        "--debug-port $port > run.log 2>&1 & p=$!; python3 ask.py $port run.log > seen.json; st=$?; wait $p; "
        "[ $st -eq 75 ] || break; done";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "run.log");
    const auto seen = nlohmann::json::parse(read_file(dir / "seen.json"), nullptr, false);
    ASSERT_TRUE(seen.is_object()) << read_file(dir / "seen.json") << read_file(dir / "run.log");
    EXPECT_EQ(seen["tracking"], 1);
    EXPECT_GT(seen["rows"], 0);
    EXPECT_LT(seen["rows"], 512);
    EXPECT_EQ(seen["state_incremental"], 1) << "the last snapshot copied only the dirty rows";
    const std::string log = read_file(dir / "run.log");
    EXPECT_TRUE(has(log, "selfcheck win#1 PASS")) << log;
    EXPECT_FALSE(has(log, " FAIL ")) << log;
}

}  // namespace
