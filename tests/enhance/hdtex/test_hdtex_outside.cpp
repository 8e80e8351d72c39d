// A texture pack whose texture-pack.toml the one TOML reader refuses, under
// the real program: the start goes on without the pack, says which pack and
// why, switches it off in mods/state.toml so later starts go on too, and no
// run ends by a signal.
#include <sys/wait.h>

#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

struct HdPackOutside : ProductDir {
    fs::path pack;
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("quad.iso", "hdtex_quad.exe", "quad")) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        pack = mods / "texture-packs" / "SLUS_000_01";
        package("hd", "format_version = 14\nid = \"hd\"\nversion = \"1.0.0\"\nname = \"HD\"\n[[target]]\ngame_id = \"*\"\n"
                      "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                      "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                      "texture_game_id = \"SLUS_000.01\"\n"
                      "[[plugin]]\nfeature = \"main\"\nid = \"psx.hd-textures\"\n");
    }
    // A headless start to frame 30; its wait status, its output in log.
    int start(const std::string& log) const {
        const std::string cmd = "cd " + quote(dir) + " && exec env -u DISPLAY SDL_AUDIODRIVER=dummy timeout -k 5 120 "
                                "./psxvantro --disc quad.iso --headless --exit-at-frame 30 > " + log + " 2>&1";
        return std::system(cmd.c_str());
    }
};

TEST_F(HdPackOutside, RefusedManifestSwitchesThePackOffAndEveryStartGoesOn) {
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
         "line 2 holds 81002 values in 1053013 bytes, more than one line may (values times bytes up to 4194304); put them on "
         "lines of their own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(pack / "replacements");
        write_file(pack / "texture-pack.toml", c.toml);
        fs::remove(mods / "state.toml");
        const int first = start("first.log");
        const std::string log = slurp(dir / "first.log");
        ASSERT_TRUE(WIFEXITED(first) && WEXITSTATUS(first) == 0) << "status " << first << "\n" << log;
        EXPECT_NE(log.find("psxvantro: texture pack of hd/main switched off: Not installed - " +
                           (pack / "texture-pack.toml").string() + ": " + c.why + "\n"),
                  std::string::npos)
            << log;
        const std::string state = slurp(mods / "state.toml");
        EXPECT_NE(state.find("package_id = \"hd\"\nid = \"main\"\nenabled = false\n"), std::string::npos) << state;

        const int second = start("second.log");
        const std::string again = slurp(dir / "second.log");
        EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0) << "status " << second << "\n" << again;
        EXPECT_EQ(again.find("switched off"), std::string::npos) << "the pack stays off\n" << again;
    }
}

}  // namespace
