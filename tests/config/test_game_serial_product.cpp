// A title serial that is not a plain name (it names the saved game options
// beside the cards) refuses the start with the reason, before any file is
// placed by it; a plain one arms the options file inside the card folder.
#include <gtest/gtest.h>

#include "config_test_util.h"

using config_test::read_file;
using config_test::TempDir;
using config_test::write_file;
namespace fs = std::filesystem;

namespace {

// The program in a folder of its own, started headless with only its title
// files (no disc: a plain serial gets as far as the disc choice).
int start(const TempDir& dir, const std::string& serial, std::string& log) {
    write_file(dir / "game.toml", "[game]\nname = \"t\"\nserial = \"" + serial + "\"\n");
    write_file(dir / "game_options.toml", "[[option]]\nname = 'lives'\naddr = '0x800A0000'\nsize = 1\n");
    const std::string cmd = "cd '" + dir.path.string() +
        "' && env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_NO_LAUNCHER=1 "
        "timeout -k 5 60 ./psxvantro --headless --disc absent.iso > run.log 2>&1";
    const int st = std::system(cmd.c_str());
    log = read_file(dir / "run.log");
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(GameSerial, ASerialThatIsNotAPlainNameRefusesTheStart) {
    TempDir inner("serial");
    fs::copy_file(PSXV_MAIN_BIN, inner / "psxvantro");
    for (const char* serial : {"../../ESC_OPT", "a/b", "..", "x\\\\y"}) {
        SCOPED_TRACE(serial);
        std::string log;
        EXPECT_EQ(start(inner, serial, log), 1) << log;
        EXPECT_NE(log.find("is not a plain name"), std::string::npos) << log;
        EXPECT_EQ(log.find("game options persistence armed"), std::string::npos) << log;
    }
    EXPECT_FALSE(fs::exists(inner.path.parent_path().parent_path() / "ESC_OPT.options"));
    std::string log;
    start(inner, "SLUS_000.01", log);
    const size_t at = log.find("psxvantro: game options persistence armed (1 field(s)) -> ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string target = log.substr(at + 58, log.find('\n', at) - at - 58);
    EXPECT_EQ(fs::path(target).filename(), "SLUS_000.01.options") << log;
    EXPECT_EQ(target.find(".."), std::string::npos) << log;
}

}  // namespace
