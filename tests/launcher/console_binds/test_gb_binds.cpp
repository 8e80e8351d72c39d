// The Game Boy keys in runtime_prefs.ini: one slot per key, repaired on load,
// and only the sixteen key lines touched on a save.
#include "launcher/console_binds/gb_binds.h"

#include <cstring>

#include "console_files.h"

using namespace console_test;

namespace {

// Lines run in button order, two slots each, so button 0 is up, 3 is right, 5 is b, 6 is start and
// 7 is select in the calls below. The text must match a full save exactly, order included; a slot
// written as none reads back as 0.
const char kAllDefaults[] =
    "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
    "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
    "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
    "keyboard.start.0=key:40\nkeyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n";

// Works on its own copy and changes the first match only. The text in from must occur in s, or
// replace throws std::out_of_range.
std::string swap(std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
}

using GbBinds = Files;

TEST_F(GbBinds, SavesRoundTripByteForByte) {
    struct Case {
        const char* what;
        std::string before;
        int button, slot, key;  // the change made before the save
        std::string after;
    };
    const std::string hand =
        "# runner prefs, edited by hand\r\n[video]\r\nscale=3\r\nkeyboard.up.0=key:82\r\n"
        "; the runner's own note\r\nunknown.thing=yes\r\n";
    // The hand-edited file already holds the first default line, 21 characters with its newline,
    // so the loop starts after it. The other fifteen lines are expected at the end with CRLF,
    // matching that file's own line ends.
    std::string hand_rest;
    for (const char* p = kAllDefaults + std::strlen("keyboard.up.0=key:82\n"); *p; ++p)
        hand_rest += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    const Case cases[] = {
        {"complete file, same key again", kAllDefaults, 0, 0, 82, kAllDefaults},
        {"hand-edited CRLF file keeps its other lines and line ends", hand, 0, 0, 82, hand + hand_rest},
        {"changed key is replaced in place", "x=1\n" + std::string(kAllDefaults) + "y=2\n", 5, 1, 5,
         "x=1\n" + swap(kAllDefaults, "keyboard.b.1=key:14", "keyboard.b.1=key:5") + "y=2\n"},
        {"a key line written with blanks is rewritten in the runner's form",
         "  keyboard.up.0 = key:82  \n" + std::string(kAllDefaults).substr(21), 0, 0, 82, kAllDefaults},
        {"missing key lines are appended at the end", "[a]\nk=v\n", 0, 0, 82, "[a]\nk=v\n" + std::string(kAllDefaults)},
        {"last line without a line end", std::string(kAllDefaults) + "tail=1", 3, 0, 79,
         std::string(kAllDefaults) + "tail=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same file name, so exactly one directory entry is expected
        // after each save.
        const std::string p = file("runtime_prefs.ini", c.before);
        // Bindings live in memory between calls, so each case must load its own file first.
        // Otherwise key 5, set on b's alternate by the third case, could show up in a later one.
        vui_gb_binds_init(p.c_str());
        vui_gb_binds_set_slot(p.c_str(), c.button, c.slot, c.key);
        EXPECT_EQ(slurp(p), c.after);
        EXPECT_EQ(entries(), 1);
    }
}

TEST_F(GbBinds, KeyTakenFromItsOtherSlotAndDuplicatesRepaired) {
    struct Case {
        const char* what;
        const char* text;
        int button, slot, expect;
    };
    // A key read from the file beats the same key held as a default. Key 26 is the default of up's
    // alternate; once the file gives it to a's primary, up's alternate reads 0 and a's primary
    // reads 26.
    const Case cases[] = {
        {"W on up's alternate (default) and a's primary: a keeps it", "keyboard.a.0=key:26\n", 0, 1, 0},
        {"... and a holds it", "keyboard.a.0=key:26\n", 4, 0, 26},
        {"Z on a (default) and b's alternate: b keeps it", "keyboard.b.1=key:29\n", 4, 0, 0},
        {"... and b's alternate holds it", "keyboard.b.1=key:29\n", 5, 1, 29},
        {"garbage value leaves the default", "keyboard.up.0=key:zz\nkeyboard.up.1 =nonsense\n", 0, 0, 82},
        {"comment lines are not read", "#keyboard.up.0=key:5\n", 0, 0, 82},
        {"none unbinds", "keyboard.select.1=none\n", 7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = file("prefs.ini", c.text);
        vui_gb_binds_init(p.c_str());
        EXPECT_EQ(vui_gb_binds_get_slot(p.c_str(), c.button, c.slot), c.expect);
    }
    const std::string p = file("prefs.ini", "");
    vui_gb_binds_init(p.c_str());
    vui_gb_binds_set(p.c_str(), 7, 40);  // Return moves from start to select
    EXPECT_EQ(vui_gb_binds_get(p.c_str(), 6), 0);
    EXPECT_EQ(vui_gb_binds_get(p.c_str(), 7), 40);
    EXPECT_NE(slurp(p).find("keyboard.start.0=none\n"), std::string::npos);
    // Key 512 and button 8 are both out of range; up's primary must still read 82 afterwards.
    vui_gb_binds_set_slot(p.c_str(), 0, 0, 512);  // refused
    vui_gb_binds_set_slot(p.c_str(), 8, 0, 5);
    EXPECT_EQ(vui_gb_binds_get(p.c_str(), 0), 82);
    vui_gb_binds_reset(p.c_str());
    // The file began empty, so after the reset it holds the sixteen default lines and nothing
    // else.
    EXPECT_EQ(slurp(p), kAllDefaults);
}

TEST_F(GbBinds, UnreadableFileIsNotReplaced) {
    // A folder where the file should be cannot be read: it must stay.
    fs::create_directories(dir / "prefs.ini");
    const std::string p = path("prefs.ini");
    vui_gb_binds_init(p.c_str());
    vui_gb_binds_set(p.c_str(), 0, 5);
    EXPECT_TRUE(fs::is_directory(p));
    // The failed save does not undo the change, and a null path still reads the binding held in
    // memory.
    EXPECT_EQ(vui_gb_binds_get(nullptr, 0), 5);  // kept in memory
}

}  // namespace
