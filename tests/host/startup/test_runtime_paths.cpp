// Sidecar files and executable-relative paths.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/startup/runtime_paths.h"

namespace {

// Runs the path functions inside the test process against a temporary tree whose exe folder stands
// for the program's own. The fixture overrides the executable folder and moves the current
// directory to a sibling, so a path resolved against the wrong base gives a different result. Both
// settings belong to the whole process, so TearDown has to put them back before the next test.
struct SidecarFixture : ::testing::Test {
    fs::path dir;
    fs::path old_cwd;

    void SetUp() override {
        dir = fs::temp_directory_path() /
            ("psxv-sidecar-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "exe" / "bios");
        fs::create_directories(dir / "elsewhere");
        runtime_paths_set_exe_dir_for_testing(dir / "exe");
        old_cwd = fs::current_path();
        // Relative paths must never be taken against the current directory.
        fs::current_path(dir / "elsewhere");
    }
    void TearDown() override {
        // Leaves the temporary tree before deleting it; otherwise the process would stand in a
        // folder that no longer exists.
        fs::current_path(old_cwd);
        runtime_paths_set_exe_dir_for_testing({});
        fs::remove_all(dir);
    }
    std::string file_text(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Creates no parent folders, so they must exist already. The stream closes at the end of the
    // statement, and the text is on disk for the next call.
    void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

TEST_F(SidecarFixture, ReadTrimsLineEndsAndAnchorsOnTheExecutableFolder) {
    // Only the first line counts, and it loses all its trailing carriage returns. An empty first
    // line means no path, even when a later line holds one.
    struct Case {
        const char* content;
        fs::path expect;
    } cases[] = {
        {"bios/SCPH1001.BIN\r\n", dir / "exe" / "bios/SCPH1001.BIN"},
        {"game.cue\n\nsecond line\n", dir / "exe" / "game.cue"},
        {"/abs/disc.chd\r\r\n", "/abs/disc.chd"},
        {"\nbios/x.bin\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        write_file(dir / "exe" / "disc.cfg", c.content);
        EXPECT_EQ(read_cached_path(nullptr, "disc.cfg"), c.expect) << c.content;
    }
    EXPECT_TRUE(read_cached_path(nullptr, "missing.cfg").empty());
}

TEST_F(SidecarFixture, WriteStoresInsidePathsRelativeAndReadsBack) {
    write_cached_path(nullptr, "bios.cfg", dir / "exe" / "bios" / "SCPH1001.BIN");
    EXPECT_EQ(file_text(dir / "exe" / "bios.cfg"), "bios/SCPH1001.BIN\n");
    EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), dir / "exe" / "bios/SCPH1001.BIN");

    // A path outside the executable's folder is stored in full, not as ../elsewhere/game.cue.
    fs::path outside = dir / "elsewhere" / "game.cue";
    write_cached_path(nullptr, "disc.cfg", outside);
    EXPECT_EQ(file_text(dir / "exe" / "disc.cfg"), outside.generic_string() + "\n");
    EXPECT_EQ(read_cached_path(nullptr, "disc.cfg"), outside);
}

TEST_F(SidecarFixture, WriteReplacesTheFileWholeInsteadOfTruncatingIt) {
    fs::path cfg = dir / "exe" / "disc.cfg";
    write_file(cfg, "old/disc.cue\n");
    // The inode number tells a replaced file from one rewritten in place, which would keep its
    // number.
    struct stat before {};
    ASSERT_EQ(::stat(cfg.c_str(), &before), 0);
    write_cached_path(nullptr, "disc.cfg", dir / "exe" / "new.cue");
    struct stat after {};
    ASSERT_EQ(::stat(cfg.c_str(), &after), 0);
    // A new file renamed over the old one: a crash mid-write leaves the old path readable.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(file_text(cfg), "new.cue\n");
    // Only the sidecar and the bios folder may remain, so a temporary file left by the write fails
    // here.
    for (const auto& e : fs::directory_iterator(dir / "exe"))
        EXPECT_TRUE(e.path().filename() == "disc.cfg" || e.path().filename() == "bios") << e.path();
}

TEST_F(SidecarFixture, AnchoringAndUpwardSearch) {
    // The saves folder does not exist, so ".." has to be resolved on the text of the path alone.
    EXPECT_EQ(anchor_card_path(nullptr, "saves/../cards"), dir / "exe" / "cards");
    EXPECT_EQ(anchor_card_path(nullptr, "/abs/cards"), "/abs/cards");
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "disc.cue"), dir / "exe" / "disc.cue");
    // An empty path stays empty and does not turn into the executable's folder itself.
    EXPECT_TRUE(anchor_on_exe_dir(nullptr, "").empty());

    // Lies beside exe, not in it, so a search from exe/bios must climb two levels.
    fs::create_directories(dir / "tools");
    write_file(dir / "tools" / "prepare_disc.py", "");
    write_file(dir / "exe" / "bios" / "f.bin", "");
    // Started from a file, the search begins at the file's folder.
    EXPECT_EQ(find_upward(dir / "exe" / "bios" / "f.bin", "tools/prepare_disc.py"), dir);
    EXPECT_TRUE(find_upward(dir / "exe", "no/such/thing").empty());
    // Gives the full path of the file found, where find_upward gives the folder the relative path
    // starts from.
    EXPECT_EQ(resolve_existing_runtime_path("tools/prepare_disc.py", nullptr), dir / "tools/prepare_disc.py");
    EXPECT_TRUE(resolve_existing_runtime_path("", nullptr).empty());
}

}  // namespace
