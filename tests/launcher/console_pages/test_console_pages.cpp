// The other consoles' controller pages, reached through a model whose game
// information selects the console's profile.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "launcher/app/launcher_model.h"
#include "launcher/console_binds/n64_binds.h"
#include "launcher/console_binds/nes_binds.h"
#include "launcher/console_pages/console_pages.h"
#include "launcher/console_pages/snes_pages.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/jobs/launcher_jobs.h"

namespace fs = std::filesystem;

namespace {

// Reads the file byte for byte, in binary so that line ends compare exactly. A file that can't be
// opened reads as an empty string, so a missing file shows up as a failed find and not as an error
// here.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct ConsolePage : ::testing::Test {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    fs::path dir = fs::temp_directory_path() /
        ("psxv-page-" + std::to_string(getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    // These are members because open() hands out their c_str() pointers. They must stay alive and
    // unchanged while the model and the binds may still use the paths.
    std::string cfg, binds;
    void SetUp() override { fs::create_directories(dir); }
    // The binds layer has calls that take no model, so it is loaded with nulls here, before the
    // path strings go away with the fixture. The folder goes last, once nothing uses its files.
    void TearDown() override {
        launcher_model_release(m.get());
        launcher_binds_load(nullptr, nullptr, nullptr);
        fs::remove_all(dir);
    }
    // Sets up one console. The model comes first, since its game information picks the profile,
    // and the binds load then works on that model. The binds file is only named here, not created.
    void open(const char* console, const std::string& config_text, const char* binds_name) {
        cfg = (dir / "config.ini").string();
        binds = (dir / binds_name).string();
        // An empty text means that no config.ini exists at all. The stream is a temporary, so the
        // file is flushed and closed before the load below reads it.
        if (!config_text.empty()) std::ofstream(cfg, std::ios::binary) << config_text;
        VantroLauncherCGameInfo g{};
        g.title = "t";
        g.console_name = console;
        g.config_path = cfg.c_str();
        g.keybinds_path = binds.c_str();
        g.max_players = 2;
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        launcher_binds_load(m.get(), cfg.c_str(), binds.c_str());
    }
};

TEST_F(ConsolePage, SnesProfileAndControlOrderInConfigIni) {
    const std::string hand =
        "; launcher settings\n[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back  # five\n"
        "ControlsP2 = DpadUp,,DpadLeft\n\n[controller.ABCD]\n; Controls = X\nCONTROLS = A, B\nname = Pad One\n"
        "Other = kept\n";
    open("SUPER NINTENDO", hand, "keybinds.ini");
    ASSERT_STREQ(m->profile->key, "snes");
    char order[12][48];
    snes_gamepad_read_config_order(0, order);
    EXPECT_STREQ(order[4], "Back");
    EXPECT_STREQ(order[5], "Start");  // beyond the five items: defaults
    EXPECT_STREQ(order[11], "Rb");
    // Player 2's list has an empty second item. It counts as a choice and stays empty, unlike
    // items past the end of the list, which take defaults.
    snes_gamepad_read_config_order(1, order);
    EXPECT_STREQ(order[1], "");
    char label[256];
    snes_gamepad_label(order[1], label, sizeof label);
    EXPECT_STREQ(label, "(unbound)");

    char v[64];
    // Section and key are both found without regard to case: "abcd" matches [controller.ABCD] and
    // "controls" matches CONTROLS. The commented-out line above it is not taken as the value.
    EXPECT_EQ(snes_profile_get("abcd", "controls", v, sizeof v), 1);
    EXPECT_STREQ(v, "A, B");

    lm_copy(m->settings.Guid[0], sizeof m->settings.Guid[0], "ABCD");
    // Source 2 makes the player a gamepad player; 1 is the keyboard.
    m->settings.Source[0] = 2;
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 1);
    // The launcher_binds calls count players from 1, while the settings arrays and the
    // snes_gamepad calls count from 0. The profile has no dead zone, so 10 is used.
    launcher_binds_apply_snes_pad_profile(m.get(), 1);
    EXPECT_EQ(m->settings.Deadzone[0], 10);
    EXPECT_STREQ(m->pad_names[0], "Pad One");
    EXPECT_NE(slurp(cfg).find("[GamepadMap]\nControls = A, B\n"), std::string::npos);

    // UI start and select go to controls 5 and 4; a negative trigger is refused.
    snes_gamepad_set_button(m.get(), 0, 10, 1, 6, 0);
    // The last three arguments are kind, index and direction. Kind 1 is a button and kind 2 an
    // axis; axis 4 is SDL's left trigger, stored as L2.
    snes_gamepad_set_button(m.get(), 0, 11, 2, 4, 0);
    snes_gamepad_set_button(m.get(), 0, 0, 2, 4, -1);
    snes_gamepad_read_config_order(0, order);
    EXPECT_STREQ(order[5], "Start");
    EXPECT_STREQ(order[4], "L2");
    EXPECT_STREQ(order[0], "A");
    EXPECT_STREQ(m->pad_labels[0][11], "L2");

    launcher_binds_delete_snes_gamepad(m.get(), 1);
    const std::string after = slurp(cfg);
    // Deleting empties the known keys and adds those that were missing. The section itself, its
    // comment and the unknown key "Other" stay.
    EXPECT_NE(after.find("[controller.ABCD]\n; Controls = X\nControls = \nName = \nOther = kept\nNameCustom = 0\n"
                         "Deadzone = \n"),
              std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // file still begins with these lines.
    EXPECT_EQ(after.rfind("; launcher settings\n[GamepadMap]\n", 0), 0u);
    EXPECT_STREQ(m->pad_names[0], "Pad One");  // the player keeps its pad and name
}

TEST_F(ConsolePage, SnesPadsAreTiedToConnectedControllers) {
    open("SUPER NINTENDO", "[Controller.G2]\nName = Saved Name\nControls = Y, Y\n", "keybinds.ini");
    m->settings.Source[0] = m->settings.Source[1] = 2;
    lm_copy(m->settings.Guid[0], 40, "G2");
    // Player 1 must get the second pad, because the GUID decides and not the position in the list.
    const LauncherGamepadInfo pads[2] = {{4, "Pad A", "G1", ""}, {7, "Pad B", "G2", ""}};
    launcher_binds_hydrate_snes_pad_names(m.get(), pads, 2);
    // The settings keep the instance id plus one, so 7 becomes 8, while pad_ids keeps the plain
    // id.
    EXPECT_EQ(m->settings.PadInstance[0], 8);
    // The name saved in the profile wins over "Pad B", the name the device reports.
    EXPECT_STREQ(m->pad_names[0], "Saved Name");
    // Player 2 had no pad: it takes the one left and becomes its player.
    EXPECT_STREQ(m->settings.Guid[1], "G1");
    EXPECT_EQ(m->pad_ids[1], 4);
}

TEST_F(ConsolePage, N64FieldsGoToInputCfgByTheSource) {
    open("NINTENDO 64", "", "input.cfg");
    ASSERT_STREQ(m->profile->key, "n64");
    vui_n64_binds_init(binds.c_str());
    // The arguments after the player are button, slot, kind and code. The player's source picks
    // the device, so the same call writes a kb line here and a pad line once Source is 2.
    launcher_binds_set_field(m.get(), 1, 0, 0, 1, 30);  // a key: keyboard device
    m->settings.Source[0] = 2;
    launcher_binds_set_field(m.get(), 1, 1, 0, 2, 3);  // a button of a gamepad player
    // Here kind 2 means an axis, unlike in the call above, where it is a button. Axis 3 with
    // direction -1 is written as "axis-:3".
    n64_mirror_pad_bind_to_cfg(10, 2, 3, -1);
    int kind, code;
    vui_n64_binds_get(binds.c_str(), 0, 0, 0, &kind, &code);
    // Kind and code are packed into one number so that one check covers both: kind 1 and code 30
    // give 130.
    EXPECT_EQ(kind * 100 + code, 130);
    vui_n64_binds_get(binds.c_str(), 1, 1, 0, &kind, &code);
    EXPECT_EQ(kind * 100 + code, 203);
    const std::string text = slurp(binds);
    EXPECT_NE(text.find("kb.A.0=key:30\n"), std::string::npos);
    EXPECT_NE(text.find("pad.B.0=button:3\n"), std::string::npos);
    EXPECT_NE(text.find("pad.C_UP.0=axis-:3\n"), std::string::npos);

    lm_copy(m->settings.Guid[0], 40, "0300aaaabbbbcccc");
    lm_copy(m->pad_names[0], 64, "Gamepad");
    m->settings.Source[1] = 2;
    // Both players share one pad, which matters for the delete below.
    lm_copy(m->settings.Guid[1], 40, "0300aaaabbbbcccc");
    launcher_binds_save_n64_gamepad(m.get(), 1);
    // The plain name "Gamepad" is replaced by one built from the last eight characters of the
    // GUID. The literal is split after the UTF-8 ellipsis because the b's that follow are hex
    // digits and would be read as part of the escape.
    EXPECT_STREQ(m->pad_names[0],
                 "Controller \xE2\x80\xA6"
                 "bbbbcccc");
    // The pad's own profile goes to input.ini beside config.ini, not to the console's input.cfg.
    EXPECT_NE(slurp(dir / "input.ini").find("0300aaaabbbbcccc"), std::string::npos);
    // The call names player 1 only, but each player on that GUID falls back to the keyboard.
    launcher_binds_delete_n64_gamepad(m.get(), 1);
    EXPECT_EQ(m->settings.Source[0], 1);
    EXPECT_EQ(m->settings.Source[1], 1);
}

TEST_F(ConsolePage, NesZapperAndCameraThroughTheFrontEnd) {
    open("NINTENDO ENTERTAINMENT SYSTEM", "", "keybinds.ini");
    ASSERT_STREQ(m->profile->key, "nes");
    vui_nes_binds_init(binds.c_str());  // writes the template
    // No path or model is passed: the call works on the file given to the last
    // launcher_binds_load.
    launcher_binds_set_zapper(0, 1);
    int mouse, cross;
    vui_nes_zapper_get(binds.c_str(), &mouse, &cross);
    EXPECT_EQ(mouse * 10 + cross, 1);
    // The template's comment still follows the changed line, so the edit is made in place.
    EXPECT_NE(slurp(binds).find("mouse = false\n# Show a crosshair"), std::string::npos);
    // Field 2 is look_left, and scancode 4 is SDL's A.
    launcher_binds_set_camera(m.get(), 2, 4);
    EXPECT_STREQ(launcher_binds_camera_label(2), scancode_label(4));
    EXPECT_NE(slurp(binds).find("look_left = A\n"), std::string::npos);
    launcher_binds_reset_camera(m.get());
    EXPECT_STREQ(launcher_binds_camera_label(2), scancode_label(92));
}

// The front-end's key, label and reset operations reach each console's store.
TEST_F(ConsolePage, KeysLabelsAndResetGoToTheConsolesStore) {
    const struct {
        const char* console;
        const char* file;
        // The row in the launcher's table, which is not the same for each console: the A button is
        // row 0 on the N64 and row 4 on the NES.
        int button;
        int default_key;
    } cases[] = {
        {"NINTENDO 64", "input.cfg", 0, SDL_SCANCODE_X},
        {"NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini", 4, SDL_SCANCODE_Z},
        {"SEGA GENESIS", "settings.ini", 4, SDL_SCANCODE_Z},
        {"GAME BOY", "runtime_prefs.ini", 4, SDL_SCANCODE_Z},
        {"SUPER NINTENDO", "keybinds.ini", 4, SDL_SCANCODE_X},
    };
    for (const auto& c : cases) {
        // Some cases use the same file name, so without an empty folder the SNES would start from
        // the keybinds.ini the NES left.
        fs::remove_all(dir);
        fs::create_directories(dir);
        open(c.console, "", c.file);
        const std::string before = slurp(binds);
        launcher_binds_set_button(m.get(), 1, c.button, SDL_SCANCODE_K);
        EXPECT_STREQ(m->key_labels[0][c.button], "K") << c.console;
        EXPECT_NE(slurp(binds), before) << c.console;
        EXPECT_STREQ(launcher_binds_save_failure(), "") << c.console;
        launcher_binds_reset_player(m.get(), 1);
        EXPECT_STREQ(m->key_labels[0][c.button], scancode_label(c.default_key)) << c.console;
        // Loaded again from the file, the default is what the file holds.
        launcher_binds_load(m.get(), cfg.c_str(), binds.c_str());
        EXPECT_STREQ(m->key_labels[0][c.button], scancode_label(c.default_key)) << c.console;
        // Released here because the next open() initialises the same model again. After the last
        // case TearDown releases it once more.
        launcher_model_release(m.get());
    }
}

TEST(GenesisPadLabel, NamesButtonsAndAxes) {
    char out[256];
    genesis_pad_label(2, 1, -1, out);
    EXPECT_EQ(std::string(out), std::string(SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(1))) + "-");
    // Only a negative direction gives "-"; 0 counts as positive.
    genesis_pad_label(2, 0, 0, out);
    EXPECT_EQ(std::string(out).back(), '+');
    genesis_pad_label(1, 0, 0, out);
    EXPECT_STREQ(out, SDL_GameControllerGetStringForButton(SDL_CONTROLLER_BUTTON_A));
    genesis_pad_label(0, 0, 0, out);
    EXPECT_STREQ(out, "(unbound)");
}

}  // namespace
