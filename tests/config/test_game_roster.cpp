/*
 * Feeds small TOML texts to load_game_config through a temporary file and checks the disc list,
 * the program disc numbers and the refusal texts. Every load in one process reuses the same path,
 * so each text must be loaded before the next is written.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/game_config.h"

namespace fs = std::filesystem;

namespace {

fs::path write_toml(const std::string& text) {
    fs::path p = fs::temp_directory_path() / ("psxv-roster-game-" + std::to_string(getpid()) + ".toml");
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

std::string load_error(const std::string& text) {
    try {
        PSXVantroV4::load_game_config(write_toml(text));
    } catch (const std::exception& e) { return e.what(); }
    // An empty string means the load was accepted; searching it for a message gives npos, which
    // fails the caller's check.
    return {};
}

TEST(GameRoster, DiscsAndProgramDiscs) {
    auto cfg =
        PSXVantroV4::load_game_config(write_toml("[game]\nserial = \"SLUS_000.01\"\nprogram_discs = [2]\n"
                                                 "[[game.discs]]\npath = \"discs/one.cue\"\nserial = \"SLUS_000.01\"\n"
                                                 "[[game.discs]]\npath = \"/abs/two.cue\"\n"));
    ASSERT_EQ(cfg.discs.size(), 2u);
    EXPECT_TRUE(cfg.discs[0].path.is_absolute());
    EXPECT_EQ(cfg.discs[0].path.filename(), "one.cue");
    EXPECT_EQ(cfg.discs[0].serial, "SLUS_000.01");
    EXPECT_EQ(cfg.discs[1].path, "/abs/two.cue");
    EXPECT_TRUE(cfg.discs[1].serial.empty());
    EXPECT_EQ(cfg.program_discs, std::vector<int>{2});

    struct Bad {
        const char* toml;
        const char* message;
    } bad[] = {
        {"[game]\n[[game.discs]]\nserial = \"X\"\n", "[[game.discs]] entry 1 needs a path"},
        {"[game]\nprogram_discs = [1]\n", "game.program_discs entries must be set disc numbers from 1 to 0"},
        {"[game]\nprogram_discs = [0]\n[[game.discs]]\npath = \"a.cue\"\n", "from 1 to 1"},
    };
    for (const auto& b : bad) EXPECT_NE(load_error(b.toml).find(b.message), std::string::npos) << b.toml;
}

}  // namespace
