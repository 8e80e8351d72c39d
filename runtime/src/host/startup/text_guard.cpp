/*
 * Picks the executable bytes that dirty-RAM dispatch compares guest RAM against, and registers
 * them once with their physical address. The disc's boot image is read first, since it serves both
 * as the fallback and as the noted source image. A local executable longer than its header wins,
 * then the disc's image, and with neither the function warns and returns false.
 */
#include "host/startup/text_guard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc_access.h"
#include "psx_dirty_ram.h"
#include "platform/plat_file_read.h"
#include "common/log.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kExeHeader = 2048;

// The text address a PS-X EXE header names; 0 when the bytes are no such header.
uint32_t header_text_address(const std::vector<uint8_t>& b) {
    // The size test comes first: it covers the eight magic bytes and the address bytes up to
    // offset 0x1B.
    if (b.size() < 0x20 || std::memcmp(b.data(), "PS-X EXE", 8) != 0) return 0;
    // Little-endian: bytes 00 00 01 80 give 0x80010000.
    return uint32_t(b[0x18]) | uint32_t(b[0x19]) << 8 | uint32_t(b[0x1A]) << 16 | uint32_t(b[0x1B]) << 24;
}

}  // namespace

bool arm_text_image_guard(const fs::path& exe, uint32_t load_address, const fs::path& disc) {
    size_t disc_size = 0;
    std::string found;
    const std::string disc_text = disc.string(), hint = exe.filename().string();
    std::unique_ptr<uint8_t, decltype(&std::free)> disc_body(
        disc_text.empty() ? nullptr : psx_read_disc_boot_image(hint.c_str(), disc_text.c_str(), &disc_size, &found),
        &std::free);

    if (!exe.empty()) {
        std::vector<uint8_t> bytes;
        plat_file_read_all(exe.c_str(), &bytes, {.report_refusal = true});
        // A file no longer than its header holds no code: the disc's is taken instead.
        if (bytes.size() > kExeHeader) {
            // An explicit load address beats the header's. The mask drops the segment bits, so
            // 0x80010000 becomes 0x00010000.
            const uint32_t at = (load_address ? load_address : header_text_address(bytes)) & 0x1FFFFFFFu;
            const uint32_t len = uint32_t(bytes.size() - kExeHeader);
            dirty_ram_register_text_image(at, bytes.data() + kExeHeader, len);
            PSX_I(MAIN, "text image guard armed (0x%08X..0x%08X, local EXE)\n", at, at + len);
            // The disc's image is preferred as the noted source even though the local bytes were
            // registered, and it is noted at the local address.
            if (disc_body)
                note_text_source_image(disc_body.get(), at, uint32_t(disc_size), "mounted disc's boot executable");
            else note_text_source_image(bytes.data() + kExeHeader, at, len, "local boot executable");
            return true;
        }
    }
    if (disc_body) {
        const uint32_t at = load_address & 0x1FFFFFFFu, len = uint32_t(disc_size);
        dirty_ram_register_text_image(at, disc_body.get(), len);
        PSX_I(MAIN, "text image guard armed (0x%08X..0x%08X, disc %s)\n", at, at + len, found.c_str());
        note_text_source_image(disc_body.get(), at, len, "mounted disc's boot executable");
        return true;
    }
    PSX_W(MAIN,
          "WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 no statically "
          "compiled game function will run; the game's own code is interpreted\n");
    return false;
}
