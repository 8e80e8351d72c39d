// The launcher with files from outside beside it: a hand-edited settings.toml
// keeps what the launcher does not own through its save, a profile renamed to
// another's case twin leaves that profile alone, and a texture pack whose
// manifest the TOML reader refuses is checked without ending the launcher.
#include <sys/stat.h>

#include <chrono>

#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

struct LauncherOutside : LauncherWindow {};

constexpr const char* kGameWindowThenStop =
    "for i in $(seq 450); do grep -q \"game window\" run.log && break; sleep 0.2; done; sleep 1; kill $p;";

TEST_F(LauncherOutside, SettingsSaveKeepsCommentsUnknownTablesAndKeysItDoesNotOwn) {
    const std::string mine =
        "# my settings: do not lose this line\n"
        "settings_format = 2\n"
        "\n"
        "[video]\n"
        "# the picture\n"
        "vsync = \"on\"\n"
        "auto_skip_fmv = true      # skip the movies\n"
        "turbo_loads = true\n"
        "my_own_key = [\n"
        "  1, 2,  # kept whole\n"
        "  3,\n"
        "]\n"
        "\n"
        "[notes]\n"
        "text = \"\"\"\n"
        "[video]\n"
        "vsync = \"this is no key\"\n"
        "\"\"\"\n";
    write("settings.toml", mine);
    int status = -1;
    const std::string log = run("wait:3;rom:" + (dir / "x.iso").string() +
                                    ";view:settings;settings-tab:1;wait:2;display-set:vsync:Off;wait:2;play",
                                "", &status, kGameWindowThenStop);
    EXPECT_TRUE(has(log, "[dbg] Play requested through the normal button action")) << log;
    const std::string after = slurp(dir / "settings.toml");
    // The launcher's own value changed in place; everything else as it was.
    for (const char* kept : {"# my settings: do not lose this line\nsettings_format = 2\n\n[video]\n# the picture\n"
                             "vsync = \"immediate\"\nauto_skip_fmv = true      # skip the movies\nmy_own_key",
                             "my_own_key = [\n  1, 2,  # kept whole\n  3,\n]\n",
                             "[notes]\ntext = \"\"\"\n[video]\nvsync = \"this is no key\"\n\"\"\"\n"})
        EXPECT_TRUE(has(after, kept)) << after;
    EXPECT_EQ(after.find("vsync = \"on\""), std::string::npos) << after;
    // The one key the program says it drops: deprecated, ignored, gone on the next save.
    EXPECT_EQ(after.find("turbo_loads"), std::string::npos) << after;
}

TEST_F(LauncherOutside, RenameToACaseTwinOfAnotherProfileKeepsIt) {
    setenv("PSXVANTRO_KEYBOARD_PROFILES_DIR", (dir / "profiles").c_str(), 1);
    write("profiles/Race.ini", "[player1]\ncross = K\n");
    write("profiles/race.ini", "[player1]\ncross = L\n");
    write("profiles/Solo.ini", "[player1]\ncross = M\n");
    int status = -1;
    const std::string log =
        run("wait:3;view:controller;wait:2;kb-profile:rename:Race:race;kb-profile:rename:Solo:RACE;"
            "kb-profile:rename:Solo:SOLO;wait:2;quit",
            "", &status);
    unsetenv("PSXVANTRO_KEYBOARD_PROFILES_DIR");
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] kb profile rename:Race:race: 3")) << log;
    EXPECT_TRUE(has(log, "[dbg] kb profile rename:Solo:RACE: 3")) << log;
    EXPECT_TRUE(has(log, "[dbg] kb profile rename:Solo:SOLO: 0")) << "a change of case of its own name\n" << log;
    EXPECT_EQ(slurp(dir / "profiles/Race.ini"), "[player1]\ncross = K\n");
    EXPECT_EQ(slurp(dir / "profiles/race.ini"), "[player1]\ncross = L\n");
    EXPECT_EQ(slurp(dir / "profiles/SOLO.ini"), "[player1]\ncross = M\n");
    EXPECT_FALSE(fs::exists(dir / "profiles/Solo.ini"));
}

// The Mods page shows the pack's verdict; the deep manifest is refused by the
// reader, not met by the parser's recursion.
TEST_F(LauncherOutside, PackCheckOfADeepManifestIsARefusal) {
    write("mods/installed/hd/1.0.0/manifest.toml",
          "format_version = 14\nid = \"hd\"\nversion = \"1.0.0\"\nname = \"HD\"\n[[target]]\ngame_id = \"*\"\n"
          "[[feature]]\nid = \"main\"\nname = \"HD textures\"\ndefault_enabled = true\n"
          "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
          "texture_game_id = \"SLUS_123.45\"\n[[plugin]]\nfeature = \"main\"\nid = \"psx.hd-textures\"\n");
    write("mods/texture-packs/SLUS_123_45/replacements/.keep", "");
    write("mods/texture-packs/SLUS_123_45/texture-pack.toml",
          "game_ids = " + std::string(100000, '[') + std::string(100000, ']') + "\n");
    int status = -1;
    const std::string log = run("wait:3;size:1280x800;rom:" + (dir / "x.iso").string() +
                                    ";view:mods;wait:3;click:200,340;wait:3;shot:mods.png;quit",
                                "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(fs::exists(dir / "mods.png")) << log;
}

// A link planted at the window-size file is replaced when the launcher closes, its
// target kept; a FIFO picked as the disc is refused by name and the launcher goes on.
TEST_F(LauncherOutside, PlantedWindowFileLinkAndAFifoDiscNeitherHarmNorBlock) {
    write("victim.txt", "the user's own notes\n");
    fs::create_symlink(dir / "victim.txt", dir / "launcher-window.ini");
    ASSERT_EQ(::mkfifo((dir / "x.img").c_str(), 0644), 0);
    int status = -1;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string log = run(
        "wait:3;rom:" + (dir / "x.img").string() + ";wait:2;dump;rom:" + (dir / "x.iso").string() + ";wait:2;dump;quit",
        "", &status, "", 40);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(status, 0) << log;
    EXPECT_LT(seconds, 30) << log;
    EXPECT_TRUE(has(log, "psxvantro: " + (dir / "x.img").string() + " not read: it is a FIFO, not a regular file\n"))
        << log;
    EXPECT_TRUE(has(log, "serial=SLUS-12345 verdict=1")) << "the next disc is taken as before\n" << log;
    EXPECT_EQ(slurp(dir / "victim.txt"), "the user's own notes\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "launcher-window.ini")));
    EXPECT_TRUE(has(slurp(dir / "launcher-window.ini"), "logical_width=")) << slurp(dir / "launcher-window.ini");
}

}  // namespace
