// The NES keybinds.ini: template for a missing file, single-key writes that
// keep everything else, the Zapper switches and the camera keys.
#include "launcher/console_binds/nes_binds.h"

#include "console_files.h"

using namespace console_test;

namespace {

using NesBinds = Files;

// The complete camera section in the order it is written, which is also the camera index: look_up
// is 0 and toggle is 11. A load adds this block to a file that lacks it, so a text meant to stay
// unchanged has to contain it already.
const char kCamera[] =
    "[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";

TEST_F(NesBinds, SavesRoundTripByteForByte) {
    const std::string hand = std::string(
                                 "# my keys\n[player1]\nup = W\n; note\nturbo = T\n\n[zapper]\nmouse = true\n"
                                 "crosshair = false\n\n[runner]\nfps = 60\n\n") +
        kCamera;
    struct Case {
        const char* what;
        std::string before;
        int player, button, key;
        std::string after;
    };
    // Button 0 is up and button 6 is start; key 26 is written as "W", 82 as "Up" and 40 as
    // "Return". The last case shows the order of the two writes: init adds the camera section
    // first, then the set call adds [player2] after it, holding only the key that was set.
    const Case cases[] = {
        {"hand-edited file: same key again changes nothing", hand, 0, 0, 26, hand},
        {"a changed key replaces its line only", hand, 0, 0, 82,
         [&] {
             std::string s = hand;
             return s.replace(s.find("up = W"), 6, "up = Up");
         }()},
        {"a new key goes after the section's last line", hand, 0, 6, 40,
         [&] {
             std::string s = hand;
             // "turbo = T\n" is 10 characters long, so the new line lands directly after it and
             // before the blank line that ends the section.
             return s.insert(s.find("turbo = T\n") + 10, "start = Return\n");
         }()},
        {"an old file without camera keys gains them on load", "[player1]\nup = W\n", 1, 0, 26,
         std::string("[player1]\nup = W\n\n") + kCamera + "\n[player2]\nup = W\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = file("keybinds.ini", c.before);
        vui_nes_binds_init(p.c_str());
        vui_nes_binds_set(p.c_str(), c.player, c.button, c.key);
        EXPECT_EQ(slurp(p), c.after);
        EXPECT_EQ(entries(), 1);
    }
}

TEST_F(NesBinds, MissingFileGetsTheTemplateThatReadsBackAsDefaults) {
    const std::string p = path("keybinds.ini");
    vui_nes_binds_init(p.c_str());
    const std::string t = slurp(p);
    EXPECT_EQ(t.rfind("# NES Controller Keybinds\n", 0), 0u);
    EXPECT_NE(t.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos);
    EXPECT_NE(t.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\n"), std::string::npos);
    EXPECT_NE(t.find("mouse = true\n# Show a crosshair"), std::string::npos);
    EXPECT_NE(t.find("[gamepad2]\na = a,b\n"), std::string::npos);
    // The template names two players only, yet the loop below still finds defaults for players 3
    // and 4, so those do not depend on the file.
    EXPECT_EQ(t.find("[player3]"), std::string::npos);
    EXPECT_EQ(t.substr(t.size() - 2), "\n\n");
    vui_nes_binds_init(p.c_str());
    // A second load must not write again, or each start of the launcher would make the file grow.
    EXPECT_EQ(slurp(p), t);  // read back, nothing to add
    for (int pl = 0; pl < 4; ++pl)
        for (int b = 0; b < 8; ++b) EXPECT_EQ(vui_nes_binds_get(p.c_str(), pl, b), vui_nes_binds_default(pl, b));
    // Index 11 is the toggle key, which the template writes as "Keypad 0".
    EXPECT_EQ(vui_nes_camera_bind_get(p.c_str(), 11), 98);
}

TEST_F(NesBinds, ReadsSectionsFlagsAndKeyNames) {
    struct Case {
        const char* what;
        const char* text;
        int player, button, expect;
    };
    // Section names are matched with their case, while "UP" and "lshift" show that key lines are
    // not. An ignored section leaves the default 82, but an unknown key name in a valid section
    // gives 0, so a misspelt name unbinds the button.
    const Case cases[] = {
        {"capital P is not a player section", "[Player1]\nup = W\n", 0, 0, 82},
        {"key names: SDL's", "[player1]\nup = Left Shift\n", 0, 0, 225},
        {"key names: alias", "[player1]\nUP = lshift\n", 0, 0, 225},
        {"unknown name unbinds", "[player1]\nup = lalt\n", 0, 0, 0},
        {"player 3 from the file", "[player3]\nstart = Space\n", 2, 6, 44},
        {"other sections ignored", "[gamepad1]\nup = W\n", 0, 0, 82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = file("keybinds.ini", c.text);
        vui_nes_binds_init(p.c_str());
        EXPECT_EQ(vui_nes_binds_get(p.c_str(), c.player, c.button), c.expect);
    }
    const std::string p = file("keybinds.ini", "[zapper]\nmouse = YES\ncrosshair = on\n");
    vui_nes_binds_init(p.c_str());
    int mouse = -1, cross = -1;
    vui_nes_zapper_get(p.c_str(), &mouse, &cross);
    // The sum is 10 only for mouse 1 and crosshair 0, so "YES" counts as true and "on" does not.
    EXPECT_EQ(mouse * 10 + cross, 10);
    // Any nonzero flag is written as true, here 7 for the crosshair.
    vui_nes_zapper_set(p.c_str(), 0, 7);
    EXPECT_NE(slurp(p).find("[zapper]\nmouse = false\ncrosshair = true\n"), std::string::npos);
    // Key 0 is stored as "None", and the missing [player3] section is created to hold it.
    vui_nes_binds_set(p.c_str(), 2, 6, 0);
    EXPECT_NE(slurp(p).find("[player3]\nstart = None\n"), std::string::npos);
    vui_nes_camera_bind_set(p.c_str(), 0, 4);
    EXPECT_NE(slurp(p).find("look_up = A\n"), std::string::npos);
    vui_nes_camera_bind_reset(p.c_str());
    EXPECT_NE(slurp(p).find("look_up = Keypad 8\n"), std::string::npos);
    // A reset writes the buttons in index order, from up to select, unlike the template, which
    // starts each player with a and b.
    vui_nes_binds_reset(p.c_str(), 0);
    EXPECT_NE(slurp(p).find("[player1]\nup = Up\ndown = Down\nleft = Left\nright = Right\na = Z\nb = X\n"
                            "start = Return\nselect = \\\n"),
              std::string::npos);
}

}  // namespace
