// game_options.toml and the in-place [controller] edit of game.toml.
#include "config/game_options.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

using namespace PSXVantroV4;
using config_test::read_file;
using config_test::TempDir;
using config_test::write_file;

namespace {

struct OptionsFile {
    TempDir dir{"options"};
    std::filesystem::path path = dir / "game_options.toml";
    GameOptions load(const std::string& text) {
        write_file(path, text);
        return load_game_options(path);
    }
    std::string error(const std::string& text) {
        try {
            load(text);
        } catch (const std::exception& e) { return e.what(); }
        return "(accepted)";
    }
};

TEST(GameOptions, EntriesAreReadInFileOrder) {
    OptionsFile f;
    EXPECT_TRUE(load_game_options(f.dir / "absent.toml").options.empty());
    EXPECT_TRUE(f.load("title = 'x'\n").options.empty());
    const GameOptions o = f.load(
        "[[option]]\nname = 'lives'\naddr = '0x800A0000'\nsize = 1\nmax = 9\nmin = 1\n"
        "[[option]]\nname = 'lives'\naddr = '800A0000 # same'\nsize = 2\ninit_store_pc = '80012345'\nmin = 5\n"
        "[[option]]\nname = 'neg'\naddr = '-1'\nsize = 2\nmax = -2\nmin = -3\n");
    ASSERT_EQ(o.options.size(), 3u);
    EXPECT_EQ(o.options[0].addr, 0x800A0000u);
    EXPECT_TRUE(o.options[0].has_range);
    EXPECT_EQ(o.options[0].min, 1);
    EXPECT_EQ(o.options[0].max, 9);
    EXPECT_EQ(o.options[1].addr, 0x800A0000u);
    EXPECT_EQ(o.options[1].init_store_pc, 0x80012345u);
    EXPECT_FALSE(o.options[1].has_range);
    EXPECT_EQ(o.options[1].min, 0);
    EXPECT_EQ(o.options[1].max, 0);
    EXPECT_EQ(o.options[2].addr, 0xFFFFFFFFu);
    EXPECT_EQ(o.options[2].size, 2);
}

TEST(GameOptions, AnyBadEntryFailsTheWholeFile) {
    OptionsFile f;
    struct {
        const char* toml;
        const char* message;  // null: the TOML library's own error
    } cases[] = {
        {"[[option]]\nname = 'lives'\naddr = '1'\nsize = 4", "game_options [[option]] 'lives' size must be 1 or 2: 4"},
        // the size is tested whole, not by its low 32 bits
        {"[[option]]\nname = 'lives'\naddr = '1'\nsize = 4294967297",
         "game_options [[option]] 'lives' size must be 1 or 2: 4294967297"},
        {"[[option]]\nname = 'lives'\naddr = '1'\nsize = 4294967298",
         "game_options [[option]] 'lives' size must be 1 or 2: 4294967298"},
        {"[[option]]\nname = 'lives'\naddr = '1'\nsize = -4294967294",
         "game_options [[option]] 'lives' size must be 1 or 2: -4294967294"},
        {"[[option]]\nname = 'lives'\naddr = '1'\nsize = 1\nmax = 3\nmin = 5",
         "game_options 'lives' max (3) < min (5)"},
        {"[[option]]\nname = 'a'\naddr = 'zz'\nsize = 1",
         "config field 'game_options [[option]] 'a' addr': expected hex string, got 'zz' (no hexadecimal digits)"},
        {"[[option]]\nname = 'a'\naddr = '1'\nsize = 1\ninit_store_pc = 'q'",
         "config field 'game_options 'a' init_store_pc': expected hex string, got 'q' (no hexadecimal digits)"},
        {"[[option]]\nname = 'ok'\naddr = '1'\nsize = 1\n[[option]]\naddr = '1'\nsize = 1", nullptr},
        {"[[option]]\nname = 'a'\naddr = 0x800A0000\nsize = 1", nullptr},
        {"[[option]]\nname = 'a'\nsize = 1", nullptr},
        {"[[option]]\nname = 'a'\naddr = '1'\nsize = '1'", nullptr},
        {"option = 3", nullptr},
        {"option = [1]", nullptr},
        {"[[option]\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toml);
        const std::string e = f.error(c.toml);
        EXPECT_NE(e, "(accepted)");
        EXPECT_EQ(e.find('\n'), std::string::npos) << e;
        if (c.message) { EXPECT_EQ(e, c.message); }
    }
}

struct EditCase {
    const char* before;
    const char* key;
    bool value;
    const char* after;
};

const EditCase kEdits[] = {
    // the key's line is replaced whole; everything else stays byte for byte
    {"# title\n[controller]\n# analog sticks\nmultitap_analog = false # old\nmultitap = true\n\n[video]\nx = 1\n",
     "multitap_analog", true,
     "# title\n[controller]\n# analog sticks\nmultitap_analog = true\nmultitap = true\n\n[video]\nx = 1\n"},
    {"[controller]\n  multitap_analog    = false\n", "multitap_analog", true, "[controller]\nmultitap_analog = true\n"},
    {"[controller]\nmultitap_analog=false", "multitap_analog", true, "[controller]\nmultitap_analog = true"},
    {"[controller]\n\"multitap_analog\" = true\n", "multitap_analog", false, "[controller]\nmultitap_analog = false\n"},
    // a commented-out line is left alone; the new line goes after the last non-blank line
    {"[controller]\n#multitap_analog = false\nx = 1\n\n\n[audio]\n", "multitap_analog", true,
     "[controller]\n#multitap_analog = false\nx = 1\nmultitap_analog = true\n\n\n[audio]\n"},
    {"[controller]\nmultitap = false\n", "multitap_analog", true,
     "[controller]\nmultitap = false\nmultitap_analog = true\n"},
    {"[controller]\nmultitap_analog = false\n", "multitap", true,
     "[controller]\nmultitap_analog = false\nmultitap = true\n"},
    {"[controller]\n[video]\n", "multitap_analog", true, "[controller]\nmultitap_analog = true\n[video]\n"},
    {"[controller] # pads\n[[controller.extra]]\n", "k", false,
     "[controller] # pads\nk = false\n[[controller.extra]]\n"},
    {"[ controller ]\nk = true\n", "k", false, "[ controller ]\nk = false\n"},
    // a key of another table is not the controller's
    {"[video]\nmultitap_analog = false", "multitap_analog", true,
     "[video]\nmultitap_analog = false\n\n[controller]\nmultitap_analog = true\n"},
    {"", "multitap_analog", true, "\n[controller]\nmultitap_analog = true\n"},
    // controller keys written as dotted root keys stay in that form
    {"title = 1\ncontroller.multitap_analog = false\n[video]\n", "multitap_analog", true,
     "title = 1\ncontroller.multitap_analog = true\n[video]\n"},
    {"controller.multitap = false\nx = 1\n", "multitap_analog", true,
     "controller.multitap = false\ncontroller.multitap_analog = true\nx = 1\n"},
    // a key outside the bare-key alphabet is written quoted, and found again
    {"[controller]\n", "pad 1", true, "[controller]\n\"pad 1\" = true\n"},
    {"[controller]\n\"pad 1\" = true\n", "pad 1", false, "[controller]\n\"pad 1\" = false\n"},
    // a byte order mark before the first header stays where it is
    {"\xEF\xBB\xBF[controller]\r\nmultitap_analog = false\r\n", "multitap_analog", true,
     "\xEF\xBB\xBF[controller]\nmultitap_analog = true\n"},
    // CR LF line ends come back as LF; comments and other lines survive
    {"# made on Windows\r\n[controller]\r\nmultitap_analog = false\r\n# keep\r\n", "multitap_analog", true,
     "# made on Windows\n[controller]\nmultitap_analog = true\n# keep\n"},
};

TEST(ControllerEdit, EditsOneLineAndKeepsTheRest) {
    TempDir dir("edit");
    const auto path = dir / "game.toml";
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(c.before);
        write_file(path, c.before);
        ASSERT_TRUE(upsert_game_toml_controller_bool(path, c.key, c.value));
        EXPECT_EQ(read_file(path), c.after);
    }
}

TEST(ControllerEdit, RefusalsTouchNothing) {
    TempDir dir("edit_refuse");
    const auto path = dir / "game.toml";
    write_file(path, "[controller]\nk = true\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, nullptr, true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "", true));
    EXPECT_EQ(read_file(path), "[controller]\nk = true\n");
    // A game.toml that exists but cannot be read is never replaced.
    const auto folder = dir / "folder.toml";
    std::filesystem::create_directory(folder);
    write_file(folder / "inside", "x");
    EXPECT_FALSE(upsert_game_toml_controller_bool(folder, "k", true));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(read_file(folder / "inside"), "x");
    // A missing file becomes a new one holding the table.
    const auto fresh = dir / "fresh.toml";
    EXPECT_TRUE(upsert_game_toml_controller_bool(fresh, "multitap_analog", false));
    EXPECT_EQ(read_file(fresh), "\n[controller]\nmultitap_analog = false\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "no/such/dir/game.toml", "k", true));
    // A line inside a multi-line value looks like a header to a line-by-line
    // edit; an edit that would leave a valid file unreadable is not written.
    write_file(path, "[controller]\npairs = [\n  [1, 2],\n]\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "multitap_analog", true));
    EXPECT_EQ(read_file(path), "[controller]\npairs = [\n  [1, 2],\n]\n");
    // A key-like line inside a multi-line string is text, not the key.
    write_file(path, "[controller]\nnotes = \"\"\"\nmultitap_analog = false\n\"\"\"\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "multitap_analog", true));
    EXPECT_EQ(read_file(path), "[controller]\nnotes = \"\"\"\nmultitap_analog = false\n\"\"\"\n");
    // controller as an array of tables takes no [controller] table after it.
    write_file(path, "[[controller]]\nk = 1\n[controller.sub]\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "k", true));
    EXPECT_EQ(read_file(path), "[[controller]]\nk = 1\n[controller.sub]\n");
    // An inline [controller] table cannot take a line; the file is left alone.
    write_file(path, "controller = { multitap = true }\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "multitap_analog", true));
    EXPECT_EQ(read_file(path), "controller = { multitap = true }\n");
}

}  // namespace
