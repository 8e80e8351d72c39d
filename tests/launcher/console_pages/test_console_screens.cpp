// The controller screen of the shipped launcher on the other consoles'
// profiles: a script switches the console, captures a key (and a pad button
// where the console maps pads), and the console's own runner file takes it,
// keeping the lines a person wrote, while the PlayStation's keybinds.ini is
// left alone. A file that cannot be written is named on the screen.
#include <filesystem>

#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

struct Console {
    const char* select;             // the script's console command argument
    const char* file;               // where its binds go
    const char* hand;               // the file as a person left it ("" for none)
    const char* capture;            // script commands run on the controller view
    std::vector<std::string> want;  // lines the file holds afterwards
};

const Console kConsoles[] = {
    {"n64",
     "input.cfg",
     "# my pad notes\nkb.A.0=key:4\nkb.A.1=key:5\nplugin=rsp-hle\n",
     "capbtn:0;key:K;wait:1;capbtn:1;key:Backspace",
     {"# my pad notes\nkb.A.0=key:14\nkb.A.1=key:5\nplugin=rsp-hle\n", "kb.B.0=none\n"}},
    {"nes|nes/keybinds.ini",
     "nes/keybinds.ini",
     "[player1]\n; arrows on the left\na = Z\n\n[extras]\nturbo = yes\n",
     "capbtn:4;key:J",
     {"[player1]\n; arrows on the left\na = J\n", "[extras]\nturbo = yes\n"}},
    {"genesis",
     "settings.ini",
     "[video]\nscale = 3\n",
     "capbtn:4;key:M;cappad:5;padbutton:3",
     {"[video]\nscale = 3\n\n[input.p1]\n", "key.A = 16\n", "pad.B = button:3\n"}},
    {"gb",
     "runtime_prefs.ini",
     "volume=7\nkeyboard.a.0=key:29\n",
     "capbtn:4;key:P",
     {"volume=7\nkeyboard.a.0=key:19\n"}},
    {"snes|snes/keybinds.ini",
     "snes/keybinds.ini",
     "",
     "capbtn:4;key:U;cappad:10;padbutton:0",
     {"[player1]\n", "a       = U\n"}},
};

std::string script_for(const std::string& each) {
    std::string s = "wait:3;view:controller;wait:2";
    for (const Console& c : kConsoles)
        s += ";console:" + std::string(c.select) + ";wait:1;" + c.capture + ";wait:2" + each;
    return s + ";quit";
}

TEST_F(LauncherWindow, EachConsoleProfileRebindsIntoItsOwnRunnerFile) {
    for (const Console& c : kConsoles)
        if (*c.hand) write(c.file, c.hand);
    fs::create_directories(dir / "snes");
    int status = -1;
    const std::string log = run(script_for(";status"), "", &status);
    ASSERT_EQ(status, 0) << log;
    for (const Console& c : kConsoles) {
        const std::string text = slurp(dir / c.file);
        for (const std::string& line : c.want)
            EXPECT_TRUE(has(text, line)) << c.file << " lacks\n" << line << "\n---\n" << text;
    }
    EXPECT_FALSE(has(log, "could not be saved")) << log;
    // The SNES pad's Start row is the sixth control of player 1's list in the launcher's config.ini.
    const std::string config = slurp(dir / "config.ini");
    EXPECT_TRUE(
        has(config, "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, A, B, A, Y, X, Lb, Rb\n"))
        << config;
    // The PlayStation's file is the one the launcher wrote at start, not touched by the others.
    const std::string psx = slurp(dir / "keybinds.ini");
    EXPECT_TRUE(has(psx, "[player1]\nup        = Up\n")) << psx;
    EXPECT_FALSE(has(psx, "[camera]")) << psx;
    EXPECT_FALSE(has(psx, "\na       =")) << psx;
}

TEST_F(LauncherWindow, AConsoleFileThatCannotBeWrittenIsNamedOnTheScreen) {
    // Folders where the files should be: every store's write fails.
    for (const Console& c : kConsoles) fs::create_directories(dir / c.file);
    int status = -1;
    const std::string log = run(script_for(";status"), "", &status);
    ASSERT_EQ(status, 0) << log;
    for (const Console& c : kConsoles) {
        EXPECT_TRUE(has(log, std::string("message=The key bindings could not be saved to ") + c.file + "."))
            << c.file << "\n"
            << log;
        EXPECT_TRUE(fs::is_directory(dir / c.file));
    }
}

// Restore Defaults puts each console's own defaults back into its file.
TEST_F(LauncherWindow, RestoreDefaultsResetsEachConsolesFile) {
    const struct {
        const char* id;
        const char* file;
        const char* hand;
        const char* want;
    } cases[] = {
        {"n64", "input.cfg", "kb.A.0=key:14\n", "kb.A.0=key:27\n"},
        {"nes|nes/keybinds.ini", "nes/keybinds.ini", "[player1]\na = J\n", "[player1]\na = Z\n"},
        {"genesis", "settings.ini", "[input.p1]\nkey.A = 16\n", "[input.p1]\nkey.A = 29\n"},
        {"gb", "runtime_prefs.ini", "keyboard.a.0=key:19\n", "keyboard.a.0=key:29\n"},
    };
    std::string script = "wait:3";
    for (const auto& c : cases) {
        write(c.file, c.hand);
        script += std::string(";console:") + c.id + ";wait:1;restore-confirm;wait:1";
    }
    int status = -1;
    const std::string log = run(script + ";quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    for (const auto& c : cases) {
        const std::string text = slurp(dir / c.file);
        EXPECT_TRUE(has(text, c.want)) << c.file << "\n" << text;
    }
}

}  // namespace
