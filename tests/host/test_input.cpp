// Host input: input.ini, keybinds.ini, the stick conversion, and a virtual
// SDL game controller sampled into SIO0 with its rumble routed back.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "host/input/debug_input.h"
#include "host/input/input_config.h"
#include "launcher/input/keybinds_store.h"
#include "host/input/pad_sampler.h"
#include "host/input/psx_keybinds.h"
#include "host/input/vi_haptics.h"
#include "host/startup/runtime_paths.h"
#include "host_test_util.h"
#include "virtual_pad_util.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_sio.h"

using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

namespace {

// input.ini lives beside the executable: point that folder at the scratch one.
std::string argv0_in(const ScratchDir& d) {
    // The folder is process-wide state, so it also applies to later calls that are not given this
    // path. The returned file is only a name; nothing creates it.
    runtime_paths_set_exe_dir_for_testing(d.path());
    return d.file("psxvantro");
}

// Clears the executable folder after each test, so that a test never inherits a scratch folder
// that belonged to an earlier one.
class ExeDirReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { runtime_paths_set_exe_dir_for_testing({}); }
};
// The initializer of this constant runs before main, which registers the listener without any call
// from main. Append hands ownership of the listener to gtest, so nothing here deletes it.
const bool s_reset_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ExeDirReset);
    return true;
}();

TEST(InputIni, MissingFileIsWrittenAsTheDefaultText) {
    ScratchDir dir;
    load_input_config(argv0_in(dir).c_str());
    const std::string text = read_file(dir.file("input.ini"));
    EXPECT_EQ(text, kInputIniDefault);
    // Pins the default text to its exact size in bytes; changing the text means changing this
    // number too.
    EXPECT_EQ(text.size(), 872u);
    // The three escaped bytes are the UTF-8 form of the minus sign U+2212, so the file has to be
    // written byte for byte.
    EXPECT_NE(text.find("+/\xE2\x88\x92;"), std::string::npos);
    ASSERT_EQ(controller_map[4].sources.size(), 1u);
    EXPECT_EQ(controller_map[4].sources[0].kind, 1u);
    EXPECT_EQ(controller_map[4].sources[0].index, 0u) << "cross is the south button";
    EXPECT_TRUE(std::filesystem::exists(dir.file("keybinds.ini"))) << "the keyboard binds are loaded beside it";
}

// In the expected pairs, kind 1 is a button, 2 an axis pushed positive and 3 an axis pushed
// negative; the index is SDL's button or axis number. A stick axis without a sign yields nothing
// because its direction is unknown, while the RT trigger needs none. A sign after a button is
// ignored, and unknown words are dropped without spoiling the rest of the list.
TEST(InputIni, SourceListsParseNamesSignsAndSdlNames) {
    struct Case {
        const char* value;
        std::vector<std::pair<uint32_t, uint32_t>> want;  // kind, index
    } cases[] = {
        {"a, b", {{1, 0}, {1, 1}}},       {"lefty", {}},        {"lefty-", {{3, 1}}},
        {"lefttrigger-", {{3, 4}}},       {"RT", {{2, 5}}},     {"lsleft, rsdown", {{3, 0}, {2, 3}}},
        {"none, disabled, nonsense", {}}, {"misc1", {{1, 15}}}, {"a+", {{1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const PsxSource& s : parse_source_list(c.value)) got.emplace_back(s.kind, s.index);
        EXPECT_EQ(got, c.want);
    }
}

TEST(InputIni, SectionsDeadzoneAndTheEnabledSwitch) {
    ScratchDir dir;
    write_file(dir.file("input.ini"),
               "[mapping.ABCDEF]\ncross = b\n"
               "[controller]\ndeadzone = 40000\n"
               "[mapping]\ncross = a, x ; comment\ncircle =\n"
               "[mapping.123456]\nsquare = y\n");
    load_input_config(argv0_in(dir).c_str());
    // Values outside the range of a stick axis are clamped: 40000 becomes 32767, and -5 becomes 0
    // in the second file below.
    EXPECT_EQ(controller_deadzone, 32767);
    // Two sources, a and x: the text from the semicolon on is not parsed as part of the list.
    EXPECT_EQ(controller_map[4].sources.size(), 2u);
    EXPECT_TRUE(controller_map[5].sources.empty()) << "an empty value leaves circle without sources";
    PlayerInput before, after;
    std::strcpy(before.guid, "ABCDEF");
    std::strcpy(after.guid, "123456");
    // The order of sections matters, since a per-GUID section copies the map as it stands when the
    // section is met.
    EXPECT_EQ(controller_map_for(before)[4].sources.size(), 1u)
        << "a section before [mapping] starts from the defaults";
    EXPECT_EQ(controller_map_for(before)[4].sources[0].index, 1u);
    EXPECT_EQ(controller_map_for(after)[4].sources.size(), 2u) << "one after it starts from the edited map";

    write_file(dir.file("input.ini"), "[controller]\nenabled = off\ndeadzone = -5\n[mapping.abc]\ncross = a\n");
    load_input_config(argv0_in(dir).c_str());
    EXPECT_EQ(controller_deadzone, 0);
    // The switch wins over the mappings: the section that binds cross to a comes later in the file
    // and still ends up empty.
    for (const auto& e : controller_map) EXPECT_TRUE(e.sources.empty());
    for (const auto& [g, m] : controller_maps_by_guid)
        for (const auto& e : m) EXPECT_TRUE(e.sources.empty());
    // controller_deadzone is a global that outlives the test, and the second file left it at 0.
    controller_deadzone = 3277;
}

// The dead zone is tested on the length of the vector, not per axis: (2000, 2000) is about 2828
// long, below 3277, and gives the centre. Past it the curve is steeper than a plain rescale: 20000
// would give (20000 - 3277) / (32767 - 3277) x 127, about 72 steps, but 0xE4 is 100 steps from
// 0x80. A dead zone of 32767 leaves no range above it, and even full deflection stays centred.
TEST(StickConversion, RadialDeadzoneKeepsDirection) {
    struct Case {
        int x, y, dz;
        uint8_t ox, oy;
    } cases[] = {{0, 0, 3277, 0x80, 0x80},     {2000, 2000, 3277, 0x80, 0x80},   {32767, 0, 3277, 0xFF, 0x80},
                 {20000, 0, 3277, 0xE4, 0x80}, {32767, 32767, 3277, 0xFD, 0xFD}, {-32768, 0, 3277, 0x00, 0x80},
                 {32767, 0, 32767, 0x80, 0x80}};
    for (const Case& c : cases) {
        uint8_t x = 0, y = 0;
        psx_stick_to_dualshock(c.x, c.y, c.dz, 0, &x, &y);
        EXPECT_EQ(x, c.ox) << c.x << "," << c.y;
        EXPECT_EQ(y, c.oy) << c.x << "," << c.y;
    }
}

TEST(Keybinds, WriteReadWriteGivesIdenticalBytes) {
    ScratchDir dir;
    ASSERT_EQ(psx_keybinds_init(dir.path().c_str()), 1);
    const std::string first = read_file(dir.file("keybinds.ini"));
    EXPECT_EQ(first.rfind("# PSXVantro Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(first.find("cross     = X\n"), std::string::npos);
    EXPECT_NE(first.find("a              = Mouse3, A\n"), std::string::npos);
    // Players count from 1 here, and button 4 is cross. Code 513 is Mouse1, lying above SDL's 512
    // keyboard scancodes.
    psx_keybinds_set_button_alt(2, 4, 513);
    psx_keybinds_set_button(3, 0, 0);
    // A code without a name cannot be written as text, so it is saved as None. That is why the
    // byte comparison starts from the edited file and not from the binds in memory.
    psx_keybinds_set_button(4, 1, 300);  // a scancode SDL has no name for
    ASSERT_EQ(psx_keybinds_save(), 1);
    const std::string edited = read_file(dir.file("keybinds.ini"));
    EXPECT_NE(edited.find("cross     = X, Mouse1\n"), std::string::npos);
    EXPECT_NE(edited.find("down      = None\n"), std::string::npos);
    ASSERT_EQ(psx_keybinds_init(dir.path().c_str()), 1);
    ASSERT_EQ(psx_keybinds_save(), 1);
    EXPECT_EQ(read_file(dir.file("keybinds.ini")), edited);
    // The binds are process-wide, so the five players go back to their defaults for the tests that
    // follow.
    for (int p = 1; p <= 5; ++p) psx_keybinds_reset_player(p);
}

TEST(Keybinds, FileRulesAndTheHeldTest) {
    ScratchDir dir;
    write_file(dir.file("keybinds.ini"),
               "[player1]\ncross = X, Mouse1\nup = None\n"
               "[Player1]\ncircle = Q\n"
               "[player6]\nsquare = Q\n");
    // Given the path of a neighbouring file, init still reads keybinds.ini from the same folder.
    ASSERT_EQ(psx_keybinds_init(dir.file("input.ini").c_str()), 1);
    uint8_t keys[512] = {};
    // The pad word is active low: 0xFFFF means nothing held. Cross is bit 14, so holding it gives
    // 0xBFFF; circle is bit 13 and gives 0xDFFF.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
    psx_keybinds_set_mouse_state_override(SDL_BUTTON(1));
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xBFFF) << "the alternate Mouse1 holds cross";
    psx_keybinds_set_mouse_state_override(0);
    keys[SDL_SCANCODE_UP] = 1;
    keys[SDL_SCANCODE_S] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xDFFF) << "up unbound; circle stays S (capital P ignored)";
    // The stick bytes start centred, so st[1] reaching 0 can only come from the Up key. Stick
    // binds are separate from button binds, which is why up = None does not disable it.
    uint8_t st[4] = {0x80, 0x80, 0x80, 0x80};
    psx_keybinds_sticks(keys, 1, st);
    EXPECT_EQ(st[1], 0) << "Up still drives ls_up";
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 29) << "square untouched by the player6 section";
    psx_keybinds_suppress_control(1, SDL_SCANCODE_S);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF) << "suppressed while held";
    keys[SDL_SCANCODE_S] = 0;
    // The result is dropped, but the call is needed: suppression ends when a poll sees the key
    // released. Without it the key would go from held to held and stay suppressed.
    psx_keybinds_pad_word(keys, 1);
    keys[SDL_SCANCODE_S] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xDFFF) << "held again once seen released";
    // Zero is itself an override, meaning no mouse button held, so the cleanup passes -1 instead.
    psx_keybinds_set_mouse_state_override(-1);
    for (int p = 1; p <= 5; ++p) psx_keybinds_reset_player(p);
}

TEST(Keybinds, OverLongPathAndFailedWriteAreReported) {
    ScratchDir dir;
    // The 1100-character folder name makes the path too long for init, which has to return 0
    // rather than use a truncated path.
    const std::string deep = dir.path() + "/" + std::string(1100, 'd') + "/";
    EXPECT_EQ(psx_keybinds_init(deep.c_str()), 0);
    const std::string ro = dir.file("ro");
    std::filesystem::create_directory(ro);
    ::chmod(ro.c_str(), 0500);
    // Root ignores the mode bits, so the read-only folder would not make the write fail for it.
    if (::access((ro + "/x").c_str(), F_OK) == 0 || ::geteuid() == 0) {
        // A root test runner writes anywhere: use a path under a plain file instead.
        write_file(dir.file("plain"), "x");
        // No file can be created below a regular file, whatever the user's rights.
        EXPECT_EQ(psx_keybinds_init((dir.file("plain") + "/sub/").c_str()), 0);
    } else {
        EXPECT_EQ(psx_keybinds_init((ro + "/").c_str()), 0);
    }
    ::chmod(ro.c_str(), 0700);
}

TEST(Haptics, SourcesExpireAndSilenceSendsOneStop) {
    // The second argument, 100, comes back as the duration of the rumble call below; zero is
    // refused with a null handle.
    ViHaptics* h = vi_haptics_create(2, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(vi_haptics_create(1, 0), nullptr);
    std::vector<std::array<uint32_t, 4>> calls;
    // The lambda captures nothing so that it can convert to a plain function pointer; the vector
    // travels through the user pointer.
    auto fn = [](void* u, uint32_t d, uint16_t lo, uint16_t hi, uint32_t dur) {
        static_cast<std::vector<std::array<uint32_t, 4>>*>(u)->push_back({d, lo, hi, dur});
    };
    vi_haptics_set(h, 0, 1, 0x1000, 0xFFFF, 1, 100, 8);
    // Set with zeros in its last two arguments, this source does not run out: it still counts at
    // frame 107 and must be silenced by a later set.
    vi_haptics_set(h, 1, 0, 0x2000, 0, 0, 0, 0);
    vi_haptics_route(h, 0, 7);
    vi_haptics_route(h, 1, 7);
    // Frame 107 is the last live frame of the source set at 100 for 8 frames. Both ports are
    // routed to device 7, so they merge into one call: the larger of 0x1000 and 0x2000, and the
    // larger of 0xFFFF and 0.
    vi_haptics_tick(h, 107, 0, fn, &calls);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::array<uint32_t, 4>{7, 0x2000, 0xFFFF, 100})) << "per-motor maximum over both ports";
    vi_haptics_set(h, 1, 0, 0, 0, 0, 0, 0);
    vi_haptics_tick(h, 108, 0, fn, &calls);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (std::array<uint32_t, 4>{7, 0, 0, 0})) << "frame 108 is past the 8-frame source";
    vi_haptics_tick(h, 109, 0, fn, &calls);
    EXPECT_EQ(calls.size(), 2u) << "one stop only";
    ViDeviceState st{};
    st.buttons = 1u;
    st.axes[0] = -9000;
    // Code 1001 is a chord of the one button that is down, while 1000 is not held. Codes 100 and
    // 101 are axis 0 negative and positive, so -9000 passes the 8000 threshold for the first
    // alone.
    EXPECT_EQ(vi_binding_held(&st, 1001, 0), 1);
    EXPECT_EQ(vi_binding_held(&st, 1000, 0), 0);
    EXPECT_EQ(vi_binding_held(&st, 100, 8000), 1);
    EXPECT_EQ(vi_binding_held(&st, 101, 8000), 0);
    vi_haptics_destroy(h);
}

// A virtual game controller under SDL's dummy drivers.
struct VirtualPad {
    int index = -1;
    SDL_Joystick* joy = nullptr;
    // Static because the callback makes no use of its user pointer. The values carry over from one
    // test to the next.
    static inline uint16_t rumble_low = 0, rumble_high = 0;
    static inline int rumble_calls = 0;
    static int SDLCALL rumble(void*, Uint16 lo, Uint16 hi) {
        rumble_low = lo;
        rumble_high = hi;
        ++rumble_calls;
        // Zero tells SDL that the rumble request succeeded.
        return 0;
    }
};

class VirtualControllerTest : public ::testing::Test {
  protected:
    VirtualPad pad;
    ScratchDir dir;
    // The virtual pad has to be attached before refresh_player_devices, which is what fills
    // g_players[0].gamepad. A failed ASSERT here skips the test body but not TearDown.
    void SetUp() override {
        pad.index = host_test::attach_virtual_controller("Virtual Test Pad", VirtualPad::rumble);
        ASSERT_GE(pad.index, 0) << SDL_GetError();
        pad.joy = SDL_JoystickOpen(pad.index);
        ASSERT_NE(pad.joy, nullptr);
        ASSERT_TRUE(SDL_IsGameController(pad.index));
        memory_init();
        interrupts_init();
        sio_init();
        load_input_config(argv0_in(dir).c_str());
        set_player_device(g_players[0], "gamepad", 1);
        refresh_player_devices();
        ASSERT_NE(g_players[0].gamepad, nullptr);
    }
    void TearDown() override {
        // The host lets go of its controller first, while the device and SDL still exist. The
        // checks below cover a SetUp that stopped halfway.
        pad_input_shutdown();
        if (pad.joy) SDL_JoystickClose(pad.joy);
        if (pad.index >= 0) SDL_JoystickDetachVirtual(pad.index);
        SDL_Quit();
    }
    // The virtual state is only stored by the two setters; the update call is what makes SDL
    // deliver it to readers of the controller.
    void hold(int button, int16_t lx) {
        SDL_JoystickSetVirtualButton(pad.joy, button, 1);
        SDL_JoystickSetVirtualAxis(pad.joy, SDL_CONTROLLER_AXIS_LEFTX, lx);
        SDL_GameControllerUpdate();
    }
    // The guest's side: one poll through the port, motor bytes a and b.
    static void guest_poll(uint8_t a, uint8_t b) {
        // Pad address 0x01, then poll command 0x42, then the two motor bytes in the fourth and
        // fifth places.
        const uint8_t bytes[9] = {0x01, 0x42, 0x00, a, b, 0, 0, 0, 0};
        sio_write(0x1F80104A, 0x1003, 2);
        for (uint8_t x : bytes) {
            sio_write(0x1F801040, x, 1);
            // Time must pass for the byte and its acknowledge before the next byte is written; the
            // read then takes the reply out of the port.
            sio_advance(SIO_BYTE_CYCLES + SIO_ACK_DELAY);
            sio_read(0x1F801040, 1);
        }
        sio_write(0x1F80104A, 0, 2);
    }
    // Sends a command of any length in the same way as guest_poll, but leaves the replies unread.
    // The final zero in the control register ends the exchange, so each call is a separate
    // command.
    static void guest_config(std::initializer_list<uint8_t> bytes) {
        sio_write(0x1F80104A, 0x1003, 2);
        for (uint8_t x : bytes) {
            sio_write(0x1F801040, x, 1);
            sio_advance(SIO_BYTE_CYCLES + SIO_ACK_DELAY);
        }
        sio_write(0x1F80104A, 0, 2);
    }
};

// The controller the host opens is taken for a steering wheel by its name alone.
TEST(ControllerOpen, AWheelIsKnownByItsNameWhenTheHostOpensIt) {
    // The name is the one thing that differs between the two devices. The capitals in the first
    // show that an upper-case WHEEL is recognised.
    const struct {
        const char* name;
        bool wheel;
    } cases[] = {{"USB Racing WHEEL", true}, {"Virtual Test Pad", false}};
    for (const auto& c : cases) {
        ScratchDir dir;
        const int index = host_test::attach_virtual_controller(c.name);
        ASSERT_GE(index, 0) << SDL_GetError();
        memory_init();
        interrupts_init();
        sio_init();
        load_input_config(argv0_in(dir).c_str());
        set_player_device(g_players[0], "gamepad", 1);
        refresh_player_devices();
        EXPECT_NE(g_players[0].gamepad, nullptr) << c.name;
        EXPECT_EQ(g_players[0].wheel, c.wheel) << c.name;
        pad_input_shutdown();
        SDL_JoystickDetachVirtual(index);
        // SDL is shut down inside the loop so that the second device starts from a fresh set of
        // joysticks.
        SDL_Quit();
    }
}

TEST_F(VirtualControllerTest, SouthAndLeftStickReachThePadAfterOneFrame) {
    hold(SDL_CONTROLLER_BUTTON_A, 20000);
    pad_input_host_frame({});
    // 0xFFFF with bit 14 (cross) and bit 5 (right) cleared is 0xBFDF.
    EXPECT_EQ(sio_get_pad_buttons(), 0xBFDF) << "digital: cross, and the stick presses right";
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);  // the guest switched to analog
    pad_input_host_frame({});
    EXPECT_EQ(sio_get_pad_buttons(), 0xBFFF) << "analog: the stick feeds the stick bytes";
    uint8_t st[4];
    sio_get_pad_sticks(0, st);
    // The same value as the 20000 row in the stick conversion table.
    EXPECT_EQ(st[0], 0xE4);
    EXPECT_EQ(st[1], 0x80);
}

TEST_F(VirtualControllerTest, GuestMotorsReachTheControllerAndStop) {
    // The motors respond only after being mapped: 0x43 with 1 enters configuration mode, 0x4D
    // assigns the small motor to the first motor byte and the large one to the second, and 0x43
    // with 0 leaves the mode.
    guest_config({0x01, 0x43, 0x00, 0x01, 0x00});
    guest_config({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    guest_config({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    guest_poll(0x01, 0x80);
    pad_input_host_frame({});
    // The 8-bit strength is widened by repeating the byte: 0x80 x 0x101 = 0x8080, so 0xFF would
    // reach full scale.
    EXPECT_EQ(VirtualPad::rumble_low, 0x8080) << "the large motor";
    EXPECT_EQ(VirtualPad::rumble_high, 0xFFFF) << "the small motor is on or off";
    guest_poll(0x00, 0x00);
    pad_input_host_frame({});
    EXPECT_EQ(VirtualPad::rumble_low, 0);
    EXPECT_EQ(VirtualPad::rumble_high, 0);
}

}  // namespace

namespace {

TEST(LauncherBinds, FileOfUncountedKeysIsKeptAsBackupBeforeTheDefaults) {
    ScratchDir dir;
    const std::string path = dir.file("keybinds.ini");
    const std::string mine = "[player1]\nup = I\ndown = K\nstart = Space\n";
    write_file(path, mine);
    // Drops the store held in memory; otherwise init could keep binds from an earlier path instead
    // of reading this file.
    vui_psx_binds_forget();
    vui_psx_binds_init(path.c_str());
    EXPECT_EQ(read_file(path + ".bak"), mine) << "the user's file survives";
    EXPECT_EQ(vui_psx_binds_get_slot(path.c_str(), 0, 0, 0), 82) << "the store went back to the defaults";
    EXPECT_NE(read_file(path).find("[player5]\n"), std::string::npos);

    write_file(path, "[player1]\ncross = I\n");
    vui_psx_binds_forget();
    vui_psx_binds_init(path.c_str());
    // This interface numbers things differently from psx_keybinds: players count from 0, and
    // control 6 is cross, which is button 4 there.
    EXPECT_EQ(vui_psx_binds_get_slot(path.c_str(), 0, 6, 0), SDL_SCANCODE_I) << "a counted key is taken as is";
    EXPECT_EQ(read_file(path), "[player1]\ncross = I\n") << "and the file is not rewritten";
}

TEST(LauncherBinds, SlotsProfilesAndTheAdapter) {
    ScratchDir dir;
    const std::string path = dir.file("keybinds.ini"), prof = dir.file("mine.ini");
    vui_psx_binds_forget();
    vui_psx_binds_init(path.c_str());
    // The same code goes into the primary slot and then the alternate one. The later assignment
    // wins, so one control never holds the same key twice.
    vui_psx_binds_set_slot(path.c_str(), 0, 6, 0, 513);
    vui_psx_binds_set_slot(path.c_str(), 0, 6, 1, 513);
    EXPECT_EQ(vui_psx_binds_get_slot(path.c_str(), 0, 6, 0), 0) << "the equal primary is unbound";
    // An unknown name gives 0, the same value as an unbound slot.
    EXPECT_EQ(psx_kb_name_to_scancode("mouse left"), 0);
    EXPECT_EQ(psx_kb_name_to_scancode("lmb"), 513);
    write_file(path, read_file(path) + "[guncon]\ntrigger = Q\n");
    vui_psx_binds_set_slot(path.c_str(), 2, 4, 0, SDL_SCANCODE_P);
    EXPECT_EQ(read_file(path).find("[guncon]"), std::string::npos) << "a save rewrites the whole file";
    ASSERT_EQ(vui_psx_binds_save_profile(path.c_str(), 2, prof.c_str()), 1);
    ASSERT_EQ(vui_psx_binds_load_profile(path.c_str(), 1, prof.c_str()), 1) << "player 3's profile into player 2";
    EXPECT_EQ(vui_psx_binds_get_slot(path.c_str(), 1, 4, 0), SDL_SCANCODE_P);
    EXPECT_EQ(vui_psx_binds_matches_profile(path.c_str(), 1, prof.c_str()), 1);
    // The profile's folder is not created on demand, so the save fails.
    EXPECT_EQ(vui_psx_binds_save_profile(path.c_str(), 1, dir.file("missing/dir/p.ini").c_str()), 0)
        << "a profile that cannot be written is reported";
    // The adapter id is matched with case, so "PSX" finds nothing.
    EXPECT_EQ(vui_psx_kb_adapter("PSX"), nullptr);
    const VuiKbAdapter* a = vui_psx_kb_adapter("psx");
    ASSERT_NE(a, nullptr);
    a->reset(a, path.c_str(), 1);
    EXPECT_EQ(a->is_default(a, path.c_str(), 1), 1);
    // The store outlives the scratch folder, so it is dropped here before another test uses it.
    vui_psx_binds_forget();
}

}  // namespace

namespace {

// Strength runs from 0 to 15 and scales to 32767, rounded down: 1 gives 32767 / 15 = 2184, and 8
// gives a spring of 17475. Commands 1 and 2 push in opposite directions, and invert swaps the
// sign. Command 3 sets the spring and leaves the level at 0; command 0 gives no force at any
// strength.
TEST(JogconForce, CommandsAndStrengthsGiveTheForce) {
    struct Case {
        uint8_t cmd, strength;
        bool invert;
        int16_t level;
        uint16_t spring;
    } cases[] = {{1, 15, false, 32767, 0}, {1, 1, false, 2184, 0}, {2, 15, false, -32767, 0}, {2, 15, true, 32767, 0},
                 {3, 8, false, 0, 17475},  {1, 0, false, 0, 0},    {0, 9, false, 0, 0}};
    for (const Case& c : cases) {
        const PsxJogconFfb f = jogcon_force(c.cmd, c.strength, c.invert);
        EXPECT_EQ(f.level, c.level) << int(c.cmd) << "/" << int(c.strength);
        EXPECT_EQ(f.spring, c.spring) << int(c.cmd) << "/" << int(c.strength);
    }
}

}  // namespace

namespace {

TEST(GunconAim, PointerMapsOntoTheDisplayRange) {
    uint16_t x = 0, y = 0;
    guncon_map_pointer(0.0, 0.5, 608, 3168, 16, 256, 0, &x, &y);
    EXPECT_EQ(x, 80) << "lround(608 x 8 / 53.693175) - 11";
    // Half of the 240 lines between 16 and 256 is 120, counted from the first line.
    EXPECT_EQ(y, 16 + 120);
    // A pointer off to one side reports the fixed pair 1, 10 even though its vertical position is
    // valid.
    guncon_map_pointer(1.2, 0.5, 608, 3168, 16, 256, 0, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 10) << "outside the picture: no light";
    guncon_map_pointer(0.5, 1.0, 0, 0, 0, 0, 1, &x, &y);
    EXPECT_EQ(y, 20 + 287) << "PAL defaults, the last line";
}

}  // namespace

namespace {

TEST(DebugInput, PushesTravelAsSdlEventsInOrder) {
    // Must be set before SDL_Init, which picks the driver, so that no display is needed.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    // Clears events left from start-up, which would otherwise disturb the order checked below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_EQ(psx_debug_push_host_key("NoSuchKey", 1, 0), 0);
    EXPECT_EQ(psx_debug_push_host_button("nosuchbutton", 1), 0);
    EXPECT_EQ(psx_debug_push_host_key("F5", 1, KMOD_LSHIFT), 1);
    // One call produces three events: a motion to the point, then button down and button up.
    EXPECT_EQ(psx_debug_push_host_mouse(10, 20, 0), 1);
    std::vector<uint32_t> types;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_KEYDOWN || e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN ||
            e.type == SDL_MOUSEBUTTONUP) {
            types.push_back(e.type);
            if (e.type == SDL_KEYDOWN) {
                EXPECT_EQ(e.key.keysym.scancode, SDL_SCANCODE_F5);
                EXPECT_EQ(e.key.keysym.mod, KMOD_LSHIFT);
            }
        }
    EXPECT_EQ(types, (std::vector<uint32_t>{SDL_KEYDOWN, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}));
    SDL_Quit();
}

TEST(DebugInput, StackProfileListsEverySampleAndRingsPageBySequence) {
    // The depth climbs to 9 over frames 1 to 9 and then stays flat, so later samples can come only
    // from the 128-frame stride: 9 + 2 = 11. Frame 300 is not a sample but still appears as the
    // current value.
    for (uint32_t f = 1; f <= 300; ++f) stack_profile_sample(f, f < 10 ? f : 9);
    const std::string json = stack_profile_json();
    EXPECT_EQ(json.rfind("{\"now\":{\"f\":300,\"kb\":9},\"max_kb\":9,\"stride\":128,\"count\":11,\"samples\":[", 0), 0u)
        << json;
    // Each new peak and every 128th frame: frames 1..9, 128 and 256, in order, and the list closed.
    EXPECT_NE(json.find("{\"f\":9,\"kb\":9},{\"f\":128,\"kb\":9},{\"f\":256,\"kb\":9}]}"), std::string::npos) << json;
    for (uint32_t i = 0; i < 600; ++i) load_transition_note({i, i, 1, 0, 1, 0});
    LoadTransition t;
    // Positions are counted back from the total, so notes made earlier in the process do not
    // matter. An entry 513 back has been overwritten, and the total itself is a slot not yet
    // written; both return 0.
    EXPECT_EQ(load_transition_get(load_transition_total() - 513, &t), 0) << "overwritten";
    ASSERT_EQ(load_transition_get(load_transition_total() - 1, &t), 1);
    EXPECT_EQ(t.frame, 599u);
    EXPECT_EQ(load_transition_get(load_transition_total(), &t), 0);
}

}  // namespace

namespace {

ViDeviceState device(int32_t id, const char* name, const char* identity) {
    ViDeviceState d{};
    d.id = id;
    // snprintf cuts a long text to the field and still terminates it.
    std::snprintf(d.name, sizeof d.name, "%s", name);
    std::snprintf(d.identity, sizeof d.identity, "%s", identity);
    return d;
}

TEST(InputRegistry, LabelsReconnectionSamplingAndCapture) {
    EXPECT_EQ(vi_create(0, 4, nullptr, nullptr), nullptr);
    vi_registry* r = vi_create(2, 4, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    // Equal names with different identities: the label needs the (2) to tell them apart, and
    // reconnection relies on the identity.
    ViDeviceState devs[2] = {device(11, "Pad", "guid-a"), device(12, "Pad", "guid-b")};
    vi_update(r, devs, 2, nullptr, 0);
    char label[64];
    ASSERT_EQ(vi_device_label(r, 12, label, sizeof label), 1);
    EXPECT_STREQ(label, "Pad (2)");
    EXPECT_EQ(vi_device_label(r, 99, label, sizeof label), 0);
    ASSERT_EQ(vi_assign(r, 0, 2, 12), 1);
    EXPECT_EQ(vi_connected(r, 0), 1);
    vi_update(r, devs, 1, nullptr, 0);  // guid-b unplugged
    EXPECT_EQ(vi_connected(r, 0), 0);
    EXPECT_STREQ(vi_player_label(r, 0), "Disconnected gamepad");
    devs[1].id = 13;  // back under a new id: found again by its identity
    vi_update(r, devs, 2, nullptr, 0);
    EXPECT_EQ(vi_connected(r, 0), 1);
    EXPECT_STREQ(vi_player_label(r, 0), "Pad") << "reconnection labels it with the device's name";

    vi_player_config c{};
    ASSERT_EQ(vi_get_player(r, 0, &c), 1);
    c.pad_codes[0] = 1001;  // a chord of button 1
    c.pad_codes[1] = 101;   // axis 0 positive
    c.dead_zone = 25;
    ASSERT_EQ(vi_configure(r, 0, &c), 1);
    // Code 50 lies outside the axis and chord codes used above. The whole configuration is
    // refused, so the earlier codes stay in force for the samples below.
    c.pad_codes[2] = 50;
    EXPECT_EQ(vi_configure(r, 0, &c), 0) << "an invalid code is refused";
    devs[1].buttons = 1;
    devs[1].axes[0] = 9000;
    vi_update(r, devs, 2, nullptr, 0);
    // Bit n stands for pad_codes[n]: the button sets bit 0 and the axis bit 1. A quarter of 32767
    // is about 8191, which 9000 exceeds.
    EXPECT_EQ(vi_sample(r, 0), 0x3u) << "the threshold is 25% of full scale";
    EXPECT_EQ(vi_at_rest(r, 0), 0);
    vi_gameplay_blocked(r, 1);
    EXPECT_EQ(vi_sample(r, 0), 0u);
    vi_gameplay_blocked(r, 0);
    ASSERT_EQ(vi_capture_begin(r, 0), 1);
    // Capture begins with the button still down. Reporting it now would bind the press that opened
    // the capture, so nothing counts until a poll has seen the pad at rest.
    EXPECT_EQ(vi_capture_poll(r, 0), 0u) << "waits until the pad is at rest";
    devs[1].buttons = 0;
    devs[1].axes[0] = 0;
    vi_update(r, devs, 2, nullptr, 0);
    EXPECT_EQ(vi_capture_poll(r, 0), 0u);
    devs[1].axes[3] = -30000;
    vi_update(r, devs, 2, nullptr, 0);
    // Axis codes are 100 + 2 x axis, plus 1 for the positive direction: axis 3 negative is 106.
    EXPECT_EQ(vi_capture_poll(r, 0), 106u) << "axis 3 negative";
    vi_destroy(r);

    EXPECT_EQ(vi_axis_u8(0, 25, 0), 128);
    EXPECT_EQ(vi_axis_u8(32767, 25, 0), 255);
    EXPECT_EQ(vi_axis_u8(-32768, 25, 0), 0);
    // Without a dead zone 256 raw units make one step: 12800 / 256 = 50, and 128 + 50 = 178.
    EXPECT_EQ(vi_axis_u8(256 * 50, 0, 1), 178);
    EXPECT_EQ(vi_axis_half(32767, 0), 32767u);
    // Ten percent of full scale is about 3277, so 1000 falls inside the dead zone.
    EXPECT_EQ(vi_axis_half(1000, 10), 0u);
}

}  // namespace

namespace {

TEST(HostLayerPad, DigitalPadTakesTheDpadFromTheStickAndClaimedButtonsReadReleased) {
    g_players[0] = PlayerInput{};
    g_players[0].mode = 2;
    g_players[0].wheel = true;  // keeps the pad out of live mode
    const uint8_t sticks[4] = {200, 100, 0x80, 0x80};
    PsxNetPad f{};
    g_p1_claimed_buttons = 1u << 0;  // the south button belongs to a shortcut
    // 0xBFFF arrives with cross held, and claiming the south button releases it. The stick bytes
    // 200 and 100 lie right of and above the centre 128, so they clear the right and up bits:
    // 0xFFCF.
    capture_host_layer_pad(&f, 0xBFFF, sticks, false, false);
    EXPECT_EQ(f.buttons, 0xFFFF & ~0x0020 & ~0x0010) << "right and up from the stick, cross claimed";
    EXPECT_EQ(f.lx, 0x80);
    EXPECT_EQ(f.type, 0);
    capture_host_layer_pad(&f, 0xBFFF, sticks, false, true);
    EXPECT_EQ(f.lx, 200) << "keep_sticks copies them";
    // 0x0000 would mean every button held; neutral overrides it.
    capture_host_layer_pad(&f, 0x0000, sticks, true, false);
    EXPECT_EQ(f.buttons, 0xFFFF) << "neutral";
    // Both globals are shared with the other tests, and a leftover claim would hide the south
    // button from them.
    g_p1_claimed_buttons = 0;
    g_players[0] = PlayerInput{};
}

}  // namespace
