// Texture packs the validator refuses, under the real program: the start is
// refused with the reason and the player's selection in mods/state.toml stays
// as it was, so a pack that is missing for one start loads again at the next;
// and the folder the program makes for a pack is the one it accepts, also with
// the shipped game.toml that names no serial.
#include <sys/wait.h>

#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

struct HdPackOutside : ProductDir {
    fs::path pack;
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("quad.iso", "hdtex_quad.exe", "quad"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        pack = mods / "texture-packs" / "SLUS_000_01";
        hd_package(true, false);
    }
    // The package whose pack names the disc's serial; the two switches are its options' defaults.
    void hd_package(bool replacements, bool dump) {
        auto option = [](const char* id, bool on) {
            return std::string("[[option]]\nfeature = \"main\"\nid = \"") + id +
                "\"\nlabel = \"L\"\ntype = \"boolean\"\ndefault = \"" + (on ? "true" : "false") + "\"\n";
        };
        package("hd",
                "format_version = 14\nid = \"hd\"\nversion = \"1.0.0\"\nname = \"HD\"\n[[target]]\ngame_id = \"*\"\n"
                "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n" +
                    option("replacements", replacements) + option("dump", dump) +
                    "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                    "texture_game_id = \"SLUS_000.01\"\n"
                    "[[plugin]]\nfeature = \"main\"\nid = \"psx.hd-textures\"\n");
    }
    // A headless start on OpenGL to frame 500 (the program draws its quad by then);
    // its wait status, its output in log.
    int start(const std::string& log) const {
        const std::string cmd = "cd " + quote(dir) +
            " && exec env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_RENDERER=opengl "
            "timeout -k 5 120 ./psxvantro --disc quad.iso --headless --exit-at-frame 500 > " +
            log + " 2>&1";
        return std::system(cmd.c_str());
    }
    static bool exited(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    // A dump run into the folder the program makes, then the dump painted green
    // as the one replacement there; the folder the dump went to.
    fs::path dump_and_paint() {
        hd_package(false, true);
        const int st = start("dump.log");
        const std::string log = slurp(dir / "dump.log");
        EXPECT_TRUE(exited(st, 0)) << log;
        fs::path folder, dump;
        for (const auto& e : fs::recursive_directory_iterator(mods / "texture-packs"))
            if (e.is_regular_file() && e.path().parent_path().filename() == "dumps") dump = e.path();
        if (dump.empty()) return ADD_FAILURE() << "nothing dumped\n" << log, fs::path();
        folder = dump.parent_path().parent_path();
        const RunResult painted = run("convert " + quote(dump) + " -fill '#00ff00' -colorize 100% " +
                                      quote(folder / "replacements" / dump.filename()));
        EXPECT_EQ(painted.status, 0) << painted.out;
        hd_package(true, false);
        return folder;
    }
};

TEST_F(HdPackOutside, ARefusedPackRefusesTheStartAndLeavesTheSelection) {
    struct Case {
        const char* name;
        std::string toml, why;
    };
    std::string parts = "[t";
    for (int i = 0; i < 100000; i++) parts += ".p";
    std::string many_ids;
    for (int i = 0; i < 81000; i++) many_ids += "\"SLUS_0.01\", ";
    const Case cases[] = {
        {"deep", "game_ids = " + std::string(100000, '[') + std::string(100000, ']') + "\n",
         "nesting deeper than 32 levels at byte 43"},
        {"not UTF-8", "game_ids = [\"SLUS_000.01\"]\nname = \"\xC3\x28\"\n", "invalid UTF-8 at byte 35"},
        {"huge table name", parts + "]\n", "dotted key of more than 16 parts at byte 33"},
        {"a megabyte on one line", "name = \"x\"\ngame_ids = [" + many_ids + "]\n",
         "line 2 holds 81002 values in 1053013 bytes, more than one line may (values times bytes up to 4194304); put "
         "them on "
         "lines of their own"},
    };
    // The player's own selection file, with a comment the program must not lose.
    const std::string selection =
        "# mine\nformat_version = 1\n[[feature]]\npackage_id = \"hd\"\nid = \"main\"\nenabled = true\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(pack / "replacements");
        write_file(pack / "texture-pack.toml", c.toml);
        write_file(mods / "state.toml", selection);
        for (const char* log : {"first.log", "second.log"}) {
            const int st = start(log);
            const std::string text = slurp(dir / log);
            EXPECT_TRUE(exited(st, 1)) << "status " << st << "\n" << text;
            EXPECT_NE(text.find("psxvantro: cannot launch with selected mods: Not installed - " +
                                (pack / "texture-pack.toml").string() + ": " + c.why + "\n"),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("switched off"), std::string::npos) << text;
            EXPECT_EQ(slurp(mods / "state.toml"), selection);
        }
    }
}

TEST_F(HdPackOutside, APackMissingForOneStartLoadsAgainWhenItIsBack) {
    const fs::path folder = dump_and_paint();
    ASSERT_EQ(folder, pack);
    const std::string loaded = "psxvantro: texture pack '" + pack.string() + "': 1 replacements";
    int st = start("loads.log");
    std::string log = slurp(dir / "loads.log");
    ASSERT_TRUE(exited(st, 0)) << log;
    ASSERT_NE(log.find(loaded), std::string::npos) << log;
    const std::string selection = slurp(mods / "state.toml");

    fs::rename(pack, dir / "away");
    st = start("missing.log");
    log = slurp(dir / "missing.log");
    EXPECT_TRUE(exited(st, 1)) << log;
    EXPECT_NE(log.find("psxvantro: cannot launch with selected mods: No texture pack installed"), std::string::npos)
        << log;
    EXPECT_EQ(slurp(mods / "state.toml"), selection);

    // The refused start made no empty pack in its place: the folder moves back as it is.
    EXPECT_FALSE(fs::exists(pack));
    fs::rename(dir / "away", pack);
    st = start("back.log");
    log = slurp(dir / "back.log");
    EXPECT_TRUE(exited(st, 0)) << log;
    EXPECT_NE(log.find(loaded), std::string::npos) << log;
}

// The shipped game.toml names no serial: the pack folder is still named for
// the game its pack is checked against, and a replacement put there loads.
TEST_F(HdPackOutside, TheFolderMadeForAPackIsTheOneAcceptedWithTheShippedTitle) {
    write_file(dir / "game.toml", "[game]\nname = \"psxvantro\"\n");
    const fs::path folder = dump_and_paint();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder, pack);
    const int st = start("replace.log");
    const std::string log = slurp(dir / "replace.log");
    EXPECT_TRUE(exited(st, 0)) << log;
    EXPECT_NE(log.find("psxvantro: texture pack '" + folder.string() + "': 1 replacements"), std::string::npos) << log;
}

}  // namespace
