// The line-preserving INI writer, the KeyMap hotkeys and shortcut keys written
// through it, and the binding files the launcher writes, read back by Python.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "launcher/input/keybinds_store.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/settings/launcher_ini.h"
#include "launcher/app/launcher_model.h"
#include "launcher/jobs/launcher_jobs.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so CR and LF bytes reach the comparisons unchanged. A file that cannot be opened
// gives an empty string, so a missing output shows up as a mismatch and not as an error here.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Ini : ::testing::Test {
    // Process id plus test name keeps parallel runs and neighbouring tests out of each other's
    // folder.
    fs::path dir = fs::temp_directory_path() /
        ("psxv-ini-" + std::to_string(getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // path is returned. An existing file of that name is replaced.
    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
};

// Compares the whole file after each write, so a change to an unrelated line fails too. An
// existing key is rewritten in place with the caller's spelling and spacing: REWIND=F1 becomes
// "Rewind = F8". An absent key goes after the section's last non-blank line, and an absent section
// is appended at the end.
TEST_F(Ini, EditsOneKeyAndKeepsEveryOtherLine) {
    struct Case {
        const char* what;
        const char* before;  // null: no file
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"missing file", nullptr, "KeyMap", "Rewind", "F8", "[KeyMap]\nRewind = F8\n"},
        {"no section, last line without LF", "# top\nA = 1", "KeyMap", "Rewind", "F8",
         "# top\nA = 1\n\n[KeyMap]\nRewind = F8\n"},
        {"section in other case, indented", "  [keymap]\nPause = P\n", "KeyMap", "Rewind", "F8",
         "  [keymap]\nPause = P\nRewind = F8\n"},
        {"key in other case, no blanks", "[KeyMap]\nREWIND=F1\nPause = P\n", "KeyMap", "Rewind", "F8",
         "[KeyMap]\nRewind = F8\nPause = P\n"},
        {"commented assignment is revived", "[KeyMap]\n# Rewind = F1\n", "KeyMap", "Rewind", "F8",
         "[KeyMap]\nRewind = F8\n"},
        {"doubly commented is not", "[KeyMap]\n## Rewind = F1\n", "KeyMap", "Rewind", "F8",
         "[KeyMap]\n## Rewind = F1\nRewind = F8\n"},
        {"a longer key is not the key", "[KeyMap]\nTurboToggle = F9\n", "KeyMap", "Turbo", "Tab",
         "[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n"},
        {"blank lines stay before the next header", "[KeyMap]\nPause = P\n\n\n[Other]\nX = 1\n", "KeyMap", "Rewind",
         "F8", "[KeyMap]\nPause = P\nRewind = F8\n\n\n[Other]\nX = 1\n"},
        {"CRLF comes back LF", "[KeyMap]\r\nPause = P\r\n[Other]\r\nX = 1\r\n", "Other", "X", "2",
         "[KeyMap]\nPause = P\n[Other]\nX = 2\n"},
        {"header without bracket", "[KeyMap\nPause = P\n", "KeyMap", "Rewind", "F8",
         "[KeyMap\nPause = P\nRewind = F8\n"},
        {"only the first section of a name", "[A]\nk = 1\n[A]\nk = 2\n", "A", "k", "3", "[A]\nk = 3\n[A]\nk = 2\n"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / "config.ini";
        // The cases share one path, so the previous result must go first; otherwise the null case
        // would find a file.
        fs::remove(path);
        if (c.before) file("config.ini", c.before);
        EXPECT_EQ(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value), 1) << c.what;
        EXPECT_EQ(slurp(path), c.after) << c.what;
    }
}

TEST_F(Ini, LongLinesSurviveAndAnUnreadableFileIsLeftAlone) {
    const std::string long_value(5000, 'v');
    const std::string path = file("config.ini", "[Big]\nKey = " + long_value + "\n[KeyMap]\nPause = P\n");
    ASSERT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Rewind", "F8"), 1);
    EXPECT_EQ(slurp(path), "[Big]\nKey = " + long_value + "\n[KeyMap]\nPause = P\nRewind = F8\n");
    // Something at the path that cannot be read as a file: nothing is written over it.
    const fs::path odd = dir / "odd.ini";
    // The child makes the directory non-empty, so a plain remove or a rename over it would fail as
    // well, and its survival can be checked below.
    fs::create_directories(odd / "inside");
    EXPECT_EQ(launcher_ini_kv_write(odd.c_str(), "KeyMap", "Rewind", "F8"), 0);
    EXPECT_TRUE(fs::is_directory(odd / "inside"));
    EXPECT_FALSE(fs::exists(dir / "odd.ini.tmp"));
    // Root reads files whatever their permission bits say, so this part would not fail to open the
    // file.
    if (geteuid() != 0) {
        const std::string locked = file("locked.ini", "[KeyMap]\nPause = P\n");
        // Writable but not readable: a writer that took the failed read for an empty file could
        // still overwrite it. Read permission must return before slurp can compare.
        fs::permissions(locked, fs::perms::owner_write);
        EXPECT_EQ(launcher_ini_kv_write(locked.c_str(), "KeyMap", "Rewind", "F8"), 0);
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_EQ(slurp(locked), "[KeyMap]\nPause = P\n");
    }
}

// Adds a launcher model to the temporary folder. The model is released before it is deleted, and
// the folder is removed last.
struct Binds : Ini {
    LauncherModel* m = new LauncherModel();
    VantroLauncherCGameInfo game{};
    void TearDown() override {
        launcher_model_release(m);
        delete m;
        Ini::TearDown();
    }
    // Empty text means no config.ini at all, so the load starts from defaults. The model is
    // initialised before the bindings are loaded into it.
    void open(const std::string& config_text) {
        if (!config_text.empty()) file("config.ini", config_text);
        game.console_name = "PLAYSTATION";
        game.host_shortcut_count = 4;
        launcher_model_init(m, nullptr, &game, nullptr);
        vui_psx_binds_forget();
        launcher_binds_load(m, (dir / "config.ini").c_str(), (dir / "keybinds.ini").c_str());
    }
};

TEST_F(Binds, KeyMapLabelsAndShortcutKeysComeFromConfig) {
    // The one text covers a section and key in other case, a chord, an unbound key and a trailing
    // comment, which must not end up in Turbo's label. Turbo fills both a hotkey label and a
    // shortcut key, while Rewind's chord fills only the label.
    open("[keymap]\nREWIND = Ctrl+F8\nPause = none\nTurbo = Q # fast\nQuickSave = F6\n");
    EXPECT_STREQ(m->hotkey_labels[14], "Ctrl+F8");
    EXPECT_EQ(m->settings.AssistKeys[0], 0) << "a chord is no shortcut key";
    EXPECT_STREQ(m->hotkey_labels[2], "(unbound)");
    EXPECT_STREQ(m->hotkey_labels[4], "Q");
    EXPECT_EQ(m->settings.AssistKeys[2], 20) << "Q's scancode";
    EXPECT_EQ(m->settings.AssistKeys[1], 64) << "untouched shortcuts keep their defaults";
    EXPECT_STREQ(m->hotkey_labels[18], "F6");
    EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
}

TEST_F(Binds, CapturedHotkeysAndShortcutsAreWrittenToKeyMap) {
    open("");
    // The key is an SDL keycode, a scancode with bit 30 set: 0x4000003E is scancode 62, F5. The
    // modifiers are SDL bits, 0x0040 left Ctrl and 0x0001 left Shift. The next call uses right
    // Shift, 0x0002, and both sides are written as plain Shift.
    launcher_binds_set_hotkey(m, 18, 0x4000003E /* F5 */, 0x0040 | 0x0001);
    launcher_binds_set_hotkey(m, 19, 0x4000003E, 0x0040 | 0x0100 | 0x0002);
    // Key 0 unbinds: the file gets None while the label reads "(unbound)".
    launcher_binds_set_hotkey(m, 2, 0, 0);
    launcher_binds_set_assist_key(m, 0, 0);
    launcher_binds_set_assist_key(m, 2, 20);
    // Lines stand in the order of the calls because each new key is added at the end of the
    // section.
    EXPECT_EQ(
        slurp(dir / "config.ini"),
        "[KeyMap]\nQuickSave = Ctrl+Shift+F5\nQuickLoad = Ctrl+Alt+Shift+F5\nPause = None\nRewind = None\nTurbo = Q\n");
    EXPECT_STREQ(m->hotkey_labels[2], "(unbound)");
    EXPECT_EQ(m->settings.AssistKeys[2], 20);
}

TEST_F(Binds, BindingFilesReadBackWithPython) {
    if (std::system("python3 -c 'import configparser' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    open("");
    m->settings.Source[0] = 2;
    LauncherGamepadInfo pad{7, "Test Pad", "03000000de2800000112000001000000"};
    // Scancode 20 is Q, which the script expects back as player1's up.
    launcher_binds_set_button(m, 1, 0, 20);
    launcher_binds_prepare_psx_launch(m, &pad, 1);
    // configparser skips files it cannot open, but looking up a missing section or key raises, so
    // an unwritten file still ends in a non-zero exit status.
    const std::string script =
        "import configparser,sys\n"
        "k=configparser.ConfigParser(); k.read(sys.argv[1]); print(k['player1']['up'])\n"
        "i=configparser.ConfigParser(); i.read(sys.argv[2]); "
        "print(i['gamepads']['03000000de2800000112000001000000'], "
        "i['mapping.03000000de2800000112000001000000']['cross'])\n";
    std::ofstream(dir / "read.py") << script;
    // Errors go to the same file as the output, so a failed run prints Python's traceback in the
    // assertion message.
    const std::string cmd = "python3 '" + (dir / "read.py").string() + "' '" + (dir / "keybinds.ini").string() + "' '" +
        (dir / "input.ini").string() + "' > '" + (dir / "out.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(dir / "out.txt");
    EXPECT_EQ(slurp(dir / "out.txt"), "Q\nTest Pad a\n");
}

}  // namespace
