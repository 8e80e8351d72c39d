// The right-stick camera: the stick's axes with their dead zone, the eased
// orbit of the camera record's eye and view direction around the followed
// character, and the checks that hand the camera back to the title.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "cpu_state.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/runtime/mod_plugins.h"
#include "host/input/input_config.h"
#include "host/input/pad_sampler.h"
#include "host/startup/runtime_paths.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_sio.h"
#include "gm_plan_util.h"
#include "tests/host/virtual_pad_util.h"

extern "C" void psx_machine_power_on(void);

namespace {

constexpr uint32_t kT = 0x80170000u, kK = 0x80171000u, kGp = 0x80172000u, kP1 = 0x80173000u, kP2 = 0x80173100u;
constexpr uint32_t kSp = 0x801F0000u;

TEST(RightStickAxis, DeadZoneAndFullDeflection) {
    struct Case {
        uint32_t raw;
        int32_t zone;
        double want;
    } cases[] = {{128, 24, 0},         {152, 24, 0},         {104, 24, 0}, {255, 24, 1.0},     {0, 24, -1.0},
                 {153, 24, 1.0 / 103}, {141, 12, 1.0 / 115}, {166, 38, 0}, {167, 38, 1.0 / 89}};
    for (const Case& c : cases) EXPECT_NEAR(kw1_stick_axis(c.raw, c.zone), c.want, 1e-12) << c.raw << "/" << c.zone;
}

// The guest records one orbit update reads: the followed character, the
// camera record, the title's pointer chain to it and the pad buffer.
struct StickRig {
    CPUState cpu{};
    PSXVantroV4::ModInstructionCallback orbit = nullptr;
    void lay() {
        psx_machine_power_on();
        kw1_register_right_stick_camera();
        for (const auto& h : PSXVantroV4::mod_instruction_hooks("kw1.right-stick-camera")) orbit = h.instruction;
        ASSERT_NE(orbit, nullptr);
        const ws::Kw1SiteEntry& site = ws::k_kw1_sites[ws::KW1_RS_ORBIT];
        psx_write_word(site.pc, site.word);
        cpu.gpr[16] = kT, cpu.gpr[17] = kK, cpu.gpr[28] = kGp, cpu.gpr[29] = kSp, cpu.gpr[6] = kSp + 80;
        psx_write_word(kGp + 284, kP1);
        psx_write_word(kP1, kP2);
        psx_write_word(kP2, kK);
        psx_write_word(kK + 32, 0);
        psx_write_word(0x80115C78u, 0);
        psx_write_word(0x8011BC98u, 0);
        for (uint32_t i = 0; i < 3; ++i) psx_write_word(kT + 156 + 4 * i, 0);
        pad(0xFFFF, 128, 128);
    }
    // Status, analog identifier, buttons (active low), right stick.
    static void pad(uint16_t buttons, uint8_t rx, uint8_t ry, uint8_t id = 0x73) {
        psx_write_word(0x80122658u, uint32_t(id) << 8 | uint32_t(buttons) << 16);
        psx_write_word(0x8012265Cu, uint32_t(rx) | uint32_t(ry) << 8);
    }
    // The title's eye 300 behind on z, its view along +z; one update.
    void update() {
        psx_write_word(kK + 20, 0);
        psx_write_word(kK + 24, 0);
        psx_write_word(kK + 28, uint32_t(-300));
        psx_write_word(kSp + 80, 0);
        psx_write_word(kSp + 84, 0);
        cpu.gpr[3] = 4096;
        orbit(&cpu, ws::k_kw1_sites[ws::KW1_RS_ORBIT].pc);
    }
    static int32_t word(uint32_t a) { return int32_t(psx_read_word(a)); }
    static std::string status() {
        char out[256];
        kw1_right_stick_camera_command("", out, sizeof out);
        return out;
    }
};

struct RightStick : ::testing::Test, StickRig {
    void SetUp() override {
        lay();
        PSXVantroV4::mod_reset_plugin_sessions();
        char out[256];
        kw1_right_stick_camera_command("1", out, sizeof out);
    }
    void TearDown() override {
        char out[256];
        kw1_right_stick_camera_command("0", out, sizeof out);
    }
};

TEST_F(RightStick, FullRightStickEasesTheYawAndOrbitsEyeAndDirectionTogether) {
    pad(0xFFFF, 255, 128);
    double yaw = 0;
    for (int i = 0; i < 5; ++i) {
        update();
        const double want = std::fmin(yaw + 0.12, yaw + 0.4 * (2.85 - yaw));
        yaw = want;
        // The eye keeps its distance and turns by the yaw around the pivot.
        const double a = std::atan2(0.0, -300.0) + yaw;
        EXPECT_EQ(word(kK + 20), int32_t(std::lround(std::sin(a) * 300))) << i;
        EXPECT_EQ(word(kK + 28), int32_t(std::lround(std::cos(a) * 300))) << i;
        EXPECT_EQ(word(kK + 24), 0);
        // The view direction (toward the pivot) turns with it.
        EXPECT_EQ(word(kSp + 80), int32_t(std::lround(std::sin(yaw) * 4096))) << i;
        EXPECT_EQ(int32_t(cpu.gpr[3]), int32_t(std::lround(std::cos(yaw) * 4096))) << i;
    }
    EXPECT_NE(status().find("orbits=5"), std::string::npos) << status();
    EXPECT_NE(status().find("yaw=0.600"), std::string::npos) << status();
}

TEST_F(RightStick, PitchClampsAtTheVertical) {
    pad(0xFFFF, 128, 255);
    for (int i = 0; i < 40; ++i) update();  // pitch reaches 0.49; elevation from 0 stays inside
    EXPECT_EQ(word(kK + 24), int32_t(std::lround(-300 * std::sin(0.49))));
    // A boom already steep: the pitch would carry it past the top.
    psx_write_word(kK + 20, 0);
    psx_write_word(kK + 24, uint32_t(-1000));
    psx_write_word(kK + 28, uint32_t(-20));
    orbit(&cpu, 0);
    EXPECT_EQ(word(kK + 24), -int32_t(std::lround(std::hypot(20.0, 1000.0))));
}

TEST_F(RightStick, ReleasedStickOrFailedChecksHandTheCameraBack) {
    // At rest nothing is written.
    update();
    EXPECT_EQ(word(kK + 28), -300);
    EXPECT_NE(status().find("orbits=0"), std::string::npos);
    struct Case {
        const char* what;
        void (*spoil)(CPUState&);
    } cases[] = {
        {"Start held", [](CPUState&) { pad(0xFFF7, 255, 128); }},
        {"L1 held", [](CPUState&) { pad(0xFBFF, 255, 128); }},
        {"digital pad", [](CPUState&) { pad(0xFFFF, 255, 128, 0x41); }},
        {"a menu is up", [](CPUState&) { psx_write_word(0x80115C78u, 1); }},
        {"direction not in the caller's frame", [](CPUState& c) { c.gpr[6] = kSp + 84; }},
        {"another camera active", [](CPUState&) { psx_write_word(kP2, kK + 64); }},
        {"hook word replaced", [](CPUState&) { psx_write_word(ws::k_kw1_sites[ws::KW1_RS_ORBIT].pc, 0); }},
    };
    for (const Case& c : cases) {
        SetUp();
        pad(0xFFFF, 255, 128);
        update();
        ASSERT_NE(word(kK + 28), -300) << c.what;
        c.spoil(cpu);
        update();
        EXPECT_EQ(word(kK + 28), -300) << c.what;
        EXPECT_EQ(kw1_right_stick_camera_handoff(), 1u) << c.what;  // each case a new session
        EXPECT_NE(status().find("yaw=0.000"), std::string::npos) << c.what;
    }
    // A boom too short horizontally drops the offsets too.
    SetUp();
    pad(0xFFFF, 255, 128);
    update();
    psx_write_word(kK + 20, 0);
    psx_write_word(kK + 28, uint32_t(-10));
    orbit(&cpu, 0);
    EXPECT_EQ(word(kK + 28), -10);
    EXPECT_EQ(kw1_right_stick_camera_handoff(), 1u);
}

// A virtual game controller's right stick through the host input, the pad
// port and the title's pad buffer into the orbit.
struct RightStickController : RightStick {
    int index = -1;
    SDL_Joystick* joy = nullptr;
    std::filesystem::path dir;
    void SetUp() override {
        RightStick::SetUp();
        dir = std::filesystem::temp_directory_path() / ("psxv_gm_stick_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        index = host_test::attach_virtual_controller("Virtual Stick Pad");
        ASSERT_GE(index, 0) << SDL_GetError();
        joy = SDL_JoystickOpen(index);
        ASSERT_NE(joy, nullptr);
        interrupts_init();
        sio_init();
        runtime_paths_set_exe_dir_for_testing(dir);
        load_input_config((dir / "psxvantro").c_str());
        set_player_device(g_players[0], "gamepad", 1);
        refresh_player_devices();
        ASSERT_NE(g_players[0].gamepad, nullptr);
        sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);  // the title runs the pad in analog mode
    }
    void TearDown() override {
        pad_input_shutdown();
        if (joy) SDL_JoystickClose(joy);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        SDL_Quit();
        runtime_paths_set_exe_dir_for_testing({});
        std::filesystem::remove_all(dir);
        RightStick::TearDown();
    }
    // One poll of port 1, its reply laid out as the title keeps it.
    static void poll_into_pad_buffer() {
        const uint8_t cmd[9] = {0x01, 0x42, 0x00, 0, 0, 0, 0, 0, 0};
        uint8_t reply[9] = {};
        sio_write(0x1F80104A, 0x1003, 2);
        for (int i = 0; i < 9; ++i) {
            sio_write(0x1F801040, cmd[i], 1);
            sio_advance(SIO_BYTE_CYCLES + SIO_ACK_DELAY);
            reply[i] = uint8_t(sio_read(0x1F801040, 1));
        }
        sio_write(0x1F80104A, 0, 2);
        psx_write_word(0x80122658u, uint32_t(reply[1]) << 8 | uint32_t(reply[3]) << 16 | uint32_t(reply[4]) << 24);
        psx_write_word(
            0x8012265Cu,
            uint32_t(reply[5]) | uint32_t(reply[6]) << 8 | uint32_t(reply[7]) << 16 | uint32_t(reply[8]) << 24);
    }
};

TEST_F(RightStickController, TheControllersRightStickTurnsTheCamera) {
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_GameControllerUpdate();
    pad_input_host_frame({});
    poll_into_pad_buffer();
    ASSERT_EQ(psx_read_word(0x80122658u) & 0xFFFFu, 0x7300u) << "an analog pad's reply";
    ASSERT_GE(psx_read_word(0x8012265Cu) & 0xFFu, 0xF0u);
    update();
    EXPECT_NE(status().find("yaw=0.120"), std::string::npos) << status();
    EXPECT_LT(word(kK + 20), 0);  // swung toward the stick
    // Back at rest the offset eases home.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_RIGHTX, 0);
    SDL_GameControllerUpdate();
    pad_input_host_frame({});
    poll_into_pad_buffer();
    update();
    EXPECT_NE(status().find("yaw=0.072"), std::string::npos) << status();
}

// The module's options as a session's plan gives them.
struct RightStickPlan : gm_test::ModulePlan, StickRig {
    void SetUp() override {
        ModulePlan::SetUp();
        unsetenv("KW1_RIGHT_STICK_CAMERA");
        lay();
        declare("kw1.right-stick-camera",
                {{"orbit", {"on", "off"}},
                 {"sensitivity", {"normal", "slow", "fast"}},
                 {"invert_y", {"false", "true"}},
                 {"deadzone", {"normal", "small", "large"}}});
    }
};

TEST_F(RightStickPlan, SensitivityInversionAndDeadZoneFromTheOptions) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> options;
        uint8_t rx, ry;
        const char* after_one;  // yaw and pitch after one update
    } cases[] = {
        {{{"sensitivity", "normal"}}, 255, 128, "yaw=0.120 pitch=0.000"},
        {{{"sensitivity", "fast"}}, 255, 128, "yaw=0.156 pitch=0.000"},  // 0.12 x 1.3
        {{{"sensitivity", "slow"}}, 255, 128, "yaw=0.090 pitch=0.000"},
        {{{"sensitivity", "fast"}, {"invert_y", "false"}}, 128, 255, "yaw=0.000 pitch=0.082"},
        {{{"sensitivity", "normal"}, {"invert_y", "true"}}, 128, 255, "yaw=0.000 pitch=-0.063"},
        // 22 past the centre: inside the normal zone of 24, outside the small one of 12.
        {{{"invert_y", "false"}, {"deadzone", "small"}}, 150, 128, "yaw=0.099 pitch=0.000"},
        {{{"deadzone", "normal"}}, 150, 128, "yaw=0.000 pitch=0.000"},
        // 37 past: outside the normal zone, inside the large one of 38.
        {{{"deadzone", "normal"}}, 165, 128, "yaw=0.120 pitch=0.000"},
        {{{"deadzone", "large"}}, 165, 128, "yaw=0.000 pitch=0.000"},
        {{{"deadzone", "normal"}, {"orbit", "off"}}, 255, 128, "yaw=0.000 pitch=0.000"},
    };
    for (const auto& c : cases) {
        activate(c.options);
        pad(0xFFFF, c.rx, c.ry);
        update();
        EXPECT_NE(status().find(c.after_one), std::string::npos)
            << c.options.back().first << "=" << c.options.back().second << ": " << status();
    }
    // The orbit switched back on while the game runs.
    EXPECT_EQ(change("orbit", "on"), 1);
    update();
    EXPECT_NE(status().find("enabled=1"), std::string::npos) << status();
    EXPECT_NE(status().find("yaw=0.120"), std::string::npos) << status();
}

}  // namespace
