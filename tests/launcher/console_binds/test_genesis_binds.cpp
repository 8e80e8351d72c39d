// The Genesis settings.ini: a rewrite touches only the changed player's
// section and keeps the runner's lines and the user's comments.
#include "launcher/console_binds/genesis_binds.h"

#include "console_files.h"

using namespace console_test;

namespace {

// Builds a section in the order a save is expected to write it: the 12 key lines first, then the
// 12 pad lines, both following kNames. The position in kNames is also the button index the tests
// pass, so 0 is Up, 4 is A, 7 is Start and 11 is Mode. The player number is 1-based here, while
// the binds functions take 0 for [input.p1].
std::string section(int player, const int* keys, const char* const* pads) {
    static const char* const kNames[12] = {"Up", "Down",  "Left", "Right", "A", "B",
                                           "C",  "Start", "X",    "Y",     "Z", "Mode"};
    std::string s = "[input.p" + std::to_string(player) + "]\n";
    for (int b = 0; b < 12; ++b) s += std::string("key.") + kNames[b] + " = " + std::to_string(keys[b]) + "\n";
    for (int b = 0; b < 12; ++b) s += std::string("pad.") + kNames[b] + " = " + pads[b] + "\n";
    return s;
}

// Default keys by button index for the first two players. Changing a default in the launcher means
// changing it here too, since added lines are compared with these values.
const int kP1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int kP2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const char* const kPads[12] = {"button:11", "button:12", "button:13", "button:14", "button:1",  "button:0",
                               "button:2",  "button:6",  "button:3",  "button:9",  "button:10", "button:4"};

using GenesisBinds = Files;

TEST_F(GenesisBinds, SavesRoundTripByteForByte) {
    int p2a[12];
    std::copy(kP2, kP2 + 12, p2a);
    // Player 2's A is 17 by default. Saving 5 must alter this entry alone, so the other 23 lines
    // of the new section still hold defaults.
    p2a[4] = 5;
    const std::string runner = "[video]\nscale = 2\n; runner note\n";
    std::string p1_hand = section(1, kP1, kPads);
    // Placed straight under the header, so the section holds a comment and a key that is not one
    // of the 24 binding lines. Both have to survive a save.
    p1_hand.insert(p1_hand.find('\n') + 1, "# my own comment\nturbo.A = 1\n");
    const char* const axis_pads[12] = {"axis:1:-", "button:12", "button:13", "button:14", "button:1",  "button:0",
                                       "button:2", "button:6",  "button:3",  "button:9",  "button:10", "button:4"};
    struct Case {
        const char* what;
        std::string before;
        int player, button, key;
        std::string after;
    };
    const Case cases[] = {
        {"runner's own section only: player 2 appended after a blank line", runner, 1, 4, 5,
         runner + "\n" + section(2, p2a, kPads)},
        {"missing file gets just the section", "", 1, 4, 5, section(2, p2a, kPads)},
        {"same key again changes no byte of a hand-edited file", runner + "\n" + p1_hand + "\n[tail]\nx=1\n", 0, 0, 82,
         runner + "\n" + p1_hand + "\n[tail]\nx=1\n"},
        {"axis value with its sign stays", section(1, kP1, axis_pads), 0, 7, 40, section(1, kP1, axis_pads)},
        {"CRLF file keeps CRLF", "[input.p1]\r\nkey.Up = 82\r\n", 0, 0, 82,
         [] {
             // The input has one of the 24 lines, so the save must add the other 23 and end each
             // of them with CRLF as well.
             std::string s = section(1, kP1, kPads), o;
             for (char c : s) o += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return o;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = path("settings.ini");
        // The cases share one file name. Without the removal, the case with empty text would find
        // the previous case's file instead of a missing one.
        std::filesystem::remove(p);
        if (!c.before.empty()) p = file("settings.ini", c.before);
        vui_genesis_binds_init(p.c_str());
        vui_genesis_binds_set_key(p.c_str(), c.player, c.button, c.key);
        EXPECT_EQ(slurp(p), c.after);
        EXPECT_EQ(entries(), 1);
    }
}

TEST_F(GenesisBinds, ReadsValuesAndPlacesMissingLines) {
    const std::string p =
        file("settings.ini",
             "[input.p1]\n# keep me\nkey.Start = 40\nkey.start = 9\npad.Up = axis:1\n"
             "pad.Down = axis:1:-\npad.Left = bogus\n\n[input.p6]\nkey.A = 30\n[input.p7]\nkey.A = 31\n");
    vui_genesis_binds_init(p.c_str());
    int kind, code, dir;
    vui_genesis_binds_get_pad(p.c_str(), 0, 0, &kind, &code, &dir);
    // Packs three results into one check: kind 2, code 1 and direction 1 give 2*100 + 1*10 + 1 =
    // 211. An axis written without a sign therefore reads as positive.
    EXPECT_EQ(kind * 100 + code * 10 + dir, 211);
    EXPECT_EQ(vui_genesis_binds_get_pad(p.c_str(), 0, 1, &kind, &code, &dir), -1);
    vui_genesis_binds_get_pad(p.c_str(), 0, 2, &kind, &code, &dir);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(vui_genesis_binds_get_key(p.c_str(), 0, 7), 40);
    EXPECT_EQ(vui_genesis_binds_get_key(p.c_str(), 5, 4), 30);
    // Player indexes run from 0 to 5, so [input.p7] is not read even though it has a key.A line.
    EXPECT_EQ(vui_genesis_binds_get_key(p.c_str(), 6, 4), 0);
    EXPECT_EQ(vui_genesis_binds_get_key(p.c_str(), 2, 0), 0);  // no default keys past player 2

    // One key change normalises the whole section: "axis:1" gains its "+", the unreadable "bogus"
    // becomes "none", and absent bindings are filled in with defaults.
    vui_genesis_binds_set_key(p.c_str(), 0, 7, 41);
    const std::string out = slurp(p);
    // The comment and the lower-case line stay; Start is replaced in place,
    // the other lines follow the last non-blank line of the section.
    EXPECT_EQ(out.rfind("[input.p1]\n# keep me\nkey.Start = 41\nkey.start = 9\npad.Up = axis:1:+\n"
                        "pad.Down = axis:1:-\npad.Left = none\nkey.Up = 82\n",
                        0),
              0u);
    EXPECT_NE(out.find("pad.Mode = button:4\n\n[input.p6]\nkey.A = 30\n[input.p7]\nkey.A = 31\n"), std::string::npos);

    // Only the sign of the direction counts: -7 is stored as "-" and reads back as -1.
    vui_genesis_binds_set_pad(p.c_str(), 5, 11, 2, 3, -7);
    EXPECT_EQ(vui_genesis_binds_get_pad(p.c_str(), 5, 11, &kind, &code, &dir), -1);
    EXPECT_NE(slurp(p).find("pad.Mode = axis:3:-\n[input.p7]"), std::string::npos);
    vui_genesis_binds_reset(p.c_str(), 5);
    EXPECT_EQ(vui_genesis_binds_get_key(p.c_str(), 5, 4), 0);
    EXPECT_EQ(vui_genesis_binds_default_key(1, 7), 229);
    EXPECT_EQ(vui_genesis_binds_default_key(2, 7), 0);
    vui_genesis_binds_set_key(p.c_str(), 6, 0, 5);  // bad player: nothing
    // The searched text is 22 characters long, so its position plus 22 equals the file size only
    // if nothing was added after it.
    EXPECT_EQ(slurp(p).find("[input.p7]\nkey.A = 31\n") + 22, slurp(p).size());
}

}  // namespace
