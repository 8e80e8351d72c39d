// Host shortcut keymap (config.ini's KeyMap section) and the launcher
// library's sixteen-button keybinds.ini.
#include <gtest/gtest.h>

#include <SDL.h>

#include "host/input/host_keymap.h"
#include "launcher/input/vantroui_keybinds.h"
#include "host_test_util.h"

using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

namespace {

// Copies the label out of the local buffer, so the checks below compare text rather than pointers.
// An action outside the table, such as 99, gives an empty string.
std::string label(int action) {
    char buf[64];
    return host_keymap_label(action, buf, sizeof buf);
}

TEST(HostKeymap, DefaultsLabelsAndTheExactModifierRule) {
    // The keymap is one table for the whole process. Loading null puts the built-in chords in
    // place, so the result does not depend on which test ran before.
    host_keymap_load(nullptr);
    EXPECT_EQ(label(12), "Shift+F5");
    EXPECT_EQ(label(0), "Alt+RETURN");
    EXPECT_EQ(label(2), "KEYPAD +");
    EXPECT_EQ(label(99), "");
    EXPECT_TRUE(host_keymap_match_event(0, SDLK_f, SDL_SCANCODE_F, KMOD_RCTRL)) << "right Ctrl counts as Ctrl";
    EXPECT_FALSE(host_keymap_match_event(0, SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_FALSE(host_keymap_match(4, SDLK_f, KMOD_LCTRL)) << "plain F does not fire on Ctrl+F";
    EXPECT_TRUE(host_keymap_match(4, SDLK_f, KMOD_NUM | KMOD_CAPS)) << "lock keys are ignored";
    uint8_t keys[512] = {};
    keys[SDL_SCANCODE_TAB] = 1;
    EXPECT_TRUE(host_keymap_down(1, keys, 0));
    // A held key follows the same exact rule as a key event: plain Tab no longer counts as down
    // once Alt is held.
    EXPECT_FALSE(host_keymap_down(1, keys, KMOD_LALT));
}

TEST(HostKeymap, KeyMapSectionReplacesUnbindsAndCaps) {
    ScratchDir dir;
    // The Fullscreen line under [Video] is a decoy: action 0 must end up with two chords, F11 and
    // Alt+Return. The lower-case header still has to be recognised.
    write_file(dir.file("config.ini"),
               "[Video]\nFullscreen = F2\n"
               "[keymap]\n"
               "  QuickSave = None\n"
               "Fullscreen = F11, Alt+Return\n"
               "Turbo = A, B, C, D, E\n"
               "Rewind = NoSuchKey, F4\n");
    host_keymap_load(dir.file("config.ini").c_str());
    EXPECT_EQ(label(11), "") << "unbound, no default";
    EXPECT_FALSE(host_keymap_match(11, SDLK_F5, 0));
    EXPECT_EQ(host_keymap_actions()[0].count, 2);
    EXPECT_TRUE(host_keymap_match(0, SDLK_F11, 0));
    EXPECT_FALSE(host_keymap_match(0, SDLK_f, KMOD_CTRL)) << "the defaults were replaced";
    EXPECT_EQ(host_keymap_actions()[1].count, 4) << "five chords keep the first four";
    EXPECT_EQ(label(5), "F4") << "an unknown name is skipped, the rest counts";
    // The table is indexed by scancode and starts out null, so a key without a plain shortcut can
    // be told apart afterwards.
    const char* names[512] = {};
    host_keymap_shortcut_names(dir.file("config.ini").c_str(), names, 512);
    EXPECT_STREQ(names[SDL_SCANCODE_F11], "Fullscreen");
    EXPECT_STREQ(names[SDL_SCANCODE_A], "Fast-forward");
    EXPECT_EQ(names[SDL_SCANCODE_F5], nullptr) << "Shift+F5 is not a plain key";
    // Puts the defaults back, since the table outlives the test and the scratch directory.
    host_keymap_load(nullptr);
}

TEST(VantrouiKeybinds, NoAlternatesExtraPlayersAndTheRefusedPath) {
    ScratchDir dir;
    const std::string path = dir.file("keybinds.ini");
    write_file(path, "[player1]\na = X, Mouse1\nb = Mouse2\n[player5]\n");
    ASSERT_EQ(vantroui_keybinds_init_path(path.c_str()), 1);
    EXPECT_EQ(vantroui_keybinds_get_button(1, 0), 0) << "no alternates in this format";
    // Mouse2 reads as 514, above the 0..511 range of the key array, so a mouse button cannot be
    // mistaken for a scancode.
    EXPECT_EQ(vantroui_keybinds_get_button(1, 1), 514);
    vantroui_keybinds_set_button(2, 2, SDL_SCANCODE_X);
    ASSERT_EQ(vantroui_keybinds_save(), 1);
    const std::string text = read_file(path);
    EXPECT_NE(text.find("[player5]\n"), std::string::npos) << "a named section is written back";
    EXPECT_EQ(text.find("[player6]"), std::string::npos);
    EXPECT_NE(text.find("a       = None\n"), std::string::npos);
    uint8_t keys[512] = {};
    keys[SDL_SCANCODE_X] = 1;
    // One held key sets two bits: this test put X on button 2, and player 2 already had X on
    // another button.
    EXPECT_EQ(vantroui_keybinds_read_player(keys, 2), 0x004u | 0x008u) << "x and a both on X";

    const std::string longp(5000, 'p');
    EXPECT_EQ(vantroui_keybinds_init_path(longp.c_str()), 0);
    EXPECT_EQ(vantroui_keybinds_save(), 0) << "a refused path is never written";
    // The bindings are shared by the process, so both players changed here go back to their
    // defaults.
    vantroui_keybinds_reset_player(1);
    vantroui_keybinds_reset_player(2);
}

}  // namespace
