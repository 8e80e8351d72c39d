// A folder laid out as a player's: the program, psxv-dev, the built-in BIOS
// and the staged toolchain in bin/, a disc of one program with its
// SYSTEM.CNF, and a game.toml (overlay cache on) beside plain.toml (off).
#pragma once
#include <fstream>

#include "overlay_fixture.h"

namespace ovtest {

// The staged folder of stage_product(dir, exe, serial) with the serial
// SLUS_000.01, plain.toml, game.toml and the disc made at iso. false without
// the build's BIOS image or when the disc was not made.
inline bool stage_product(const fs::path& dir, const fs::path& program, const std::string& name, const fs::path& iso) {
    if (!stage_product(dir, program, "SLUS_000.01")) return false;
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
