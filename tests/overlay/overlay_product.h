// A folder laid out as a player's: the program, psxv-dev, the built-in BIOS
// and the staged toolchain in bin/, a disc of one program with its
// SYSTEM.CNF, and a game.toml (overlay cache on) beside plain.toml (off).
#pragma once
#include <fstream>

#include "overlay_cache_util.h"

namespace ovtest {

// The build's BIOS image must be there (callers skip without it); false when the disc was not made.
inline bool stage_product(const fs::path& dir, const fs::path& program, const std::string& name, const fs::path& iso) {
    const fs::path main_bin = PSXV_MAIN_BIN;
    const fs::path build = main_bin.parent_path();
    fs::remove_all(dir);
    fs::create_directories(dir / "bin" / "bios");
    fs::create_directories(dir / "disc");
    fs::copy_file(main_bin, dir / "bin" / "psxvantro");
    fs::copy_file(PSXV_DEV_BIN, dir / "bin" / "psxv-dev");
    fs::copy_file(build / "bios" / "diraruvo.bin", dir / "bin" / "bios" / "diraruvo.bin");
    fs::copy(build / "overlay_toolchain", dir / "bin" / "overlay_toolchain", fs::copy_options::recursive);
    fs::copy_file(program, dir / "disc" / "SLUS_000.01");
    std::ofstream(dir / "disc" / "SYSTEM.CNF")
        << "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    const std::string game = "[game]\nname = \"" + name + "\"\nserial = \"SLUS_000.01\"\n";
    std::ofstream(dir / "plain.toml") << game;
    std::ofstream(dir / "game.toml") << game << "[runtime]\noverlay_cache = true\n";
    const std::string mk = "xorriso -as mkisofs -quiet -V PSXV_DISC -o '" + iso.string() + "' '" +
        (dir / "disc").string() + "' 2>/dev/null";
    return std::system(mk.c_str()) == 0;
}

// The compile command as the program builds it, over the capture store into bin/cache.
inline std::string compile_command(const fs::path& dir, const fs::path& store) {
    const std::string tc = (dir / "bin" / "overlay_toolchain").string();
    return "cd '" + dir.string() + "' && python3 " + tc + "/compile_overlays.py --captures '" + store.string() +
        "' --game-toml '" + (dir / "game.toml").string() + "' --psxv-dev bin/psxv-dev --runtime-include " + tc +
        "/include --out-dir bin/cache --game-id SLUS_000.01 --compiler g++";
}

}  // namespace ovtest
