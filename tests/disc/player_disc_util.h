// A folder for the player's binary to boot a test program from a disc:
// psxvantro and the built-in BIOS beside it, the program under a serial with
// its SYSTEM.CNF, any more files on the disc, game.toml, and the image x.iso.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "disc_test_util.h"

namespace disc_test {

inline bool have_builtin_bios() { return fs::exists(fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin"); }

// `tcb` thread blocks (hexadecimal); `game_toml_tail` follows the [game] table.
inline bool make_player_disc(const fs::path& dir, const std::string& exe, const std::string& serial,
                             const std::string& game_toml_tail = {},
                             const std::vector<std::pair<std::string, std::string>>& files = {},
                             const char* tcb = "4") {
    const fs::path main_bin = PSXV_MAIN_BIN;
    fs::create_directories(dir / "bios");
    fs::create_directories(dir / "disc");
    fs::copy_file(main_bin, dir / "psxvantro", fs::copy_options::overwrite_existing);
    fs::copy_file(main_bin.parent_path() / "bios" / "diraruvo.bin", dir / "bios" / "diraruvo.bin",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(PSXV_GUEST_DIR) / exe, dir / "disc" / serial, fs::copy_options::overwrite_existing);
    write_text(dir / "disc" / "SYSTEM.CNF",
               "BOOT = cdrom:\\" + serial + ";1\r\nTCB = " + tcb + "\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
    for (const auto& [name, bytes] : files) write_text(dir / "disc" / name, bytes);
    write_text(dir / "game.toml", "[game]\nname = \"Test\"\nserial = \"" + serial + "\"\n" + game_toml_tail);
    const std::string mk = "xorriso -as mkisofs -quiet -o " + q(dir / "x.iso") + " " + q(dir / "disc") + " 2>/dev/null";
    return std::system(mk.c_str()) == 0;
}

}  // namespace disc_test
