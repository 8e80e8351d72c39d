// The session tests' program: the real start-up and session with one extra
// BIOS backend, the stand-in ROM in bios/session_rom.bin beside the
// executable. Its backend has no translated code, so every ROM instruction
// runs through the interpreter.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "psx_bios.h"

namespace {

PsxBiosImage s_image{};
PsxBiosBackend s_backend{};

struct Seed {
    Seed() {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return;
        std::ifstream f(exe.parent_path() / "bios" / "session_rom.bin", std::ios::binary);
        std::vector<unsigned char> rom((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (rom.empty()) return;
        s_image.size = uint32_t(rom.size());
        s_image.crc32 = uint32_t(crc32(0, rom.data(), uInt(rom.size())));
        s_image.image_id = "SESSION-TEST-ROM";
        s_image.bundled = 0;
        s_backend.image = &s_image;
        psx_bios_register(&s_backend);
    }
};
Seed s_seed;

}  // namespace
