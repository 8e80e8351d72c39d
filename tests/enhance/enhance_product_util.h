// Fixture of the enhancement tests that run the product: a scratch folder
// with the program, its built-in BIOS, a disc booting one guest program and
// a mods root; and captured frames read back as RGB.
#pragma once
#include <stb/stb_image.h>

#include "tests/mods/mods_runtime_util.h"

namespace enhance_test {

using namespace mods_test;

// A captured PNG as RGB, with a pixel reader (0xRRGGBB); empty when unreadable.
struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    uint32_t at(int x, int y) const {
        const unsigned char* p = px.data() + (size_t(y) * w + x) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

inline Image load_png(const fs::path& p) {
    Image im;
    int n = 0;
    unsigned char* d = stbi_load(p.string().c_str(), &im.w, &im.h, &n, 3);
    if (!d) return Image{};
    im.px.assign(d, d + size_t(im.w) * im.h * 3);
    stbi_image_free(d);
    return im;
}

struct ProductDir : RuntimeDir {
    fs::path builtin = fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin";
    // The disc boots the guest program as SLUS_000.01; false when the build has no built-in BIOS.
    bool set_up_disc(const std::string& disc, const std::string& exe, const std::string& name) {
        if (!fs::exists(builtin)) return false;
        fs::create_directories(dir / "bios");
        fs::copy_file(PSXV_MAIN_BIN, dir / "psxvantro");
        fs::copy_file(builtin, dir / "bios" / "diraruvo.bin");
        make_iso(disc, {{"SLUS_000.01", slurp(fs::path(PSXV_GUEST_DIR) / exe)},
                        {"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"}});
        write_file(dir / "game.toml", "[game]\nname = \"" + name + "\"\nserial = \"SLUS_000.01\"\n");
        return true;
    }
};

}  // namespace enhance_test
