// The program with a mod: the demo disc booted by the built-in BIOS, with a
// package whose guarded main-executable write turns one triangle's colours
// magenta at the first dispatch of the entry point; a guard changed by one
// byte refuses the whole plan and the picture stays stock.
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>

#include "mods_runtime_util.h"

using namespace mods_test;

namespace {

struct DemoRun : RuntimeDir {
    std::string green_address;
    fs::path builtin = fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin";

    void SetUp() override {
        RuntimeDir::SetUp();
        if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        const std::string exe = slurp(fs::path(PSXV_GUEST_DIR) / "demo.exe");
        // The green triangle's three vertex colours in the program's data.
        const std::string green("\x00\xFF\x00\x00\x80\xFF\x80\x00\x00\x40\x00\x00", 12);
        const size_t at = exe.find(green);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(exe.find(green, at + 1), std::string::npos);
        uint32_t t_addr = 0;
        std::memcpy(&t_addr, exe.data() + 0x18, 4);
        green_address = std::to_string(t_addr + uint32_t(at) - 0x800);

        fs::create_directories(dir / "bios");
        fs::copy_file(PSXV_MAIN_BIN, dir / "psxvantro");
        fs::copy_file(builtin, dir / "bios" / "diraruvo.bin");
        make_iso("demo.iso", {{"SLUS_000.01", exe},
                              {"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"}});
        write_file(dir / "game.toml", "[game]\nname = \"demo\"\nserial = \"SLUS_000.01\"\n");
    }
    void colour_mod(const std::string& expected) {
        package("magenta", "format_version = 14\nid = \"magenta\"\nversion = \"1.0.0\"\nname = \"Magenta\"\n"
                           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                           "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " + green_address +
                               "\nexpected = \"" + expected + "\"\nreplace = \"ff00ff00ff00ff00ff00ff00\"\n");
    }
    // A short run with the environment given; its log.
    std::string run_briefly(const std::string& env) {
        const std::string cmd = "cd " + quote(dir) + " && env -u DISPLAY -u PSX_DEBUG_SERVER SDL_AUDIODRIVER=dummy " +
                                env + " timeout -k 5 100 ./psxvantro --disc demo.iso --headless --exit-at-frame 30 "
                                "> run.log 2>&1";
        const int st = std::system(cmd.c_str());
        const std::string log = slurp(dir / "run.log");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << log;
        return log;
    }
    // The green triangle's middle in the frame 420 capture.
    uint32_t run_demo(std::string& log) {
        const std::string cmd = "cd " + quote(dir) + " && env -u DISPLAY SDL_AUDIODRIVER=dummy timeout -k 5 200 ./psxvantro "
                                "--disc demo.iso --headless --capture-out D --capture-from 420 --capture-to 420 "
                                "--exit-at-frame 420 > run.log 2>&1";
        const int st = std::system(cmd.c_str());
        log = slurp(dir / "run.log");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << log;
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load((dir / "D" / "frame_000420.png").string().c_str(), &w, &h, &n, 3);
        if (!px) return 0xFFFFFFFFu;
        const unsigned char* p = px + (size_t(80) * w + 235) * 3;
        const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        stbi_image_free(px);
        return rgb;
    }
};

bool magenta(uint32_t rgb) { return (rgb >> 16) > 0xE0 && ((rgb >> 8) & 0xFF) < 0x20 && (rgb & 0xFF) > 0xE0; }
bool greenish(uint32_t rgb) { return ((rgb >> 8) & 0xFF) > (rgb >> 16) + 0x40 && ((rgb >> 8) & 0xFF) > (rgb & 0xFF) + 0x40; }

TEST_F(DemoRun, TheEntryPointAppliesThePlanAndTheCaptureShowsThePatchedColour) {
    colour_mod("00ff000080ff800000400000");
    std::string log;
    const uint32_t rgb = run_demo(log);
    EXPECT_NE(log.find("psxvantro: applied mod plan "), std::string::npos) << log;
    EXPECT_TRUE(magenta(rgb)) << std::hex << rgb << "\n" << log;
}

TEST_F(DemoRun, AGuardOneByteOffRejectsThePlanAndRamStaysStock) {
    colour_mod("01ff000080ff800000400000");
    std::string log;
    const uint32_t rgb = run_demo(log);
    EXPECT_NE(log.find("psxvantro: guarded mod transaction rejected: Expected-byte guard failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("applied mod plan"), std::string::npos) << log;
    EXPECT_TRUE(greenish(rgb)) << std::hex << rgb << "\n" << log;
}

TEST_F(DemoRun, AModsPluginStartsTheDebugServerUnlessTheUserSwitchesItOff) {
    // The user's switch starts it on the default port (which a parallel run may hold).
    std::string log = run_briefly("PSX_DEBUG_SERVER=1");
    EXPECT_TRUE(log.find("debug server LISTENING on 127.0.0.1:") != std::string::npos ||
                log.find("debug server bind(") != std::string::npos)
        << log;
    EXPECT_EQ(log.find("psx.debug-server plugin"), std::string::npos) << log;
    // A mod's plugin starts it too, on the loopback address as always.
    package("dbg", "format_version = 14\nid = \"dbg\"\nversion = \"1.0.0\"\nname = \"Dbg\"\n"
                   "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                   "[[plugin]]\nfeature = \"main\"\nid = \"psx.debug-server\"\n");
    // The title's port, one nothing holds at this moment.
    FILE* pick = popen("python3 -c \"import socket; s=socket.socket(); s.bind(('127.0.0.1', 0)); "
                       "print(s.getsockname()[1])\"", "r");
    char port[16] = "";
    ASSERT_TRUE(pick && std::fgets(port, sizeof port, pick));
    pclose(pick);
    port[std::strcspn(port, "\n")] = 0;
    write_file(dir / "game.toml", "[game]\nname = \"demo\"\nserial = \"SLUS_000.01\"\n[runtime]\ndebug_port = " +
                                      std::string(port) + "\n");
    log = run_briefly("");
    EXPECT_NE(log.find("psxvantro: a mod's psx.debug-server plugin starts the debug server"), std::string::npos) << log;
    EXPECT_NE(log.find("debug server LISTENING on 127.0.0.1:" + std::string(port) + "\n"), std::string::npos) << log;
    // The user's switch off wins over the plan.
    log = run_briefly("PSX_DEBUG_SERVER=0");
    EXPECT_EQ(log.find("psx.debug-server plugin"), std::string::npos) << log;
    EXPECT_EQ(log.find("debug server LISTENING"), std::string::npos) << log;
    EXPECT_EQ(log.find("debug server bind("), std::string::npos) << log;
}

}  // namespace
