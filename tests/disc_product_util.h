// A folder holding the shipped program as a player's would, with a disc
// that boots one guest program: for the tests that run psxvantro on it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace disc_product {

namespace fs = std::filesystem;

inline fs::path bios() { return fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin"; }

// Whether this build has the built-in BIOS image the staged program boots.
inline bool bios_built() { return fs::exists(bios()); }

// psxvantro with the built-in BIOS in dir/bin, the executable exe as serial
// on dir/iso (SYSTEM.CNF boots it) and dir/game.toml naming the title; false
// when the disc could not be made.
inline bool stage(const fs::path& dir, const fs::path& exe, const std::string& serial, const std::string& title,
                  const std::string& iso) {
    const fs::path main_bin = PSXV_MAIN_BIN;
    fs::remove_all(dir);
    fs::create_directories(dir / "bin" / "bios");
    fs::create_directories(dir / "disc");
    fs::copy_file(main_bin, dir / "bin" / "psxvantro");
    fs::copy_file(bios(), dir / "bin" / "bios" / "diraruvo.bin");
    fs::copy_file(exe, dir / "disc" / serial);
    std::ofstream(dir / "disc" / "SYSTEM.CNF")
        << "BOOT = cdrom:\\" << serial << ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    std::ofstream(dir / "game.toml") << "[game]\nname = \"" << title << "\"\nserial = \"" << serial << "\"\n";
    const std::string mk = "xorriso -as mkisofs -quiet -V PSXV_DISC -o '" + (dir / iso).string() + "' '" +
        (dir / "disc").string() + "' 2>/dev/null";
    return std::system(mk.c_str()) == 0;
}

}  // namespace disc_product
