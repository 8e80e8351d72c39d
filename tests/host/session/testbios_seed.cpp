// The session tests' program: the real start-up and session with extra BIOS
// backends for the stand-in ROMs in bios/ beside the executable. They have no
// translated code, so every ROM instruction runs through the interpreter.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "psx_bios.h"

namespace {

constexpr const char* kRoms[] = {"session_rom.bin", "demo_rom.bin", "pad_rom.bin"};
constexpr int kRomCount = sizeof kRoms / sizeof kRoms[0];
PsxBiosImage s_image[kRomCount]{};
PsxBiosBackend s_backend[kRomCount]{};

struct Seed {
    Seed() {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return;
        for (int i = 0; i < kRomCount; i++) {
            std::ifstream f(exe.parent_path() / "bios" / kRoms[i], std::ios::binary);
            std::vector<unsigned char> rom((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (rom.empty()) continue;
            s_image[i].size = uint32_t(rom.size());
            s_image[i].crc32 = uint32_t(crc32(0, rom.data(), uInt(rom.size())));
            s_image[i].image_id = kRoms[i];
            s_backend[i].image = &s_image[i];
            psx_bios_register(&s_backend[i]);
        }
    }
};
Seed s_seed;

}  // namespace
