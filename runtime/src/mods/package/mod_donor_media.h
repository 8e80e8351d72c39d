// Donor media a mod names by size and digest: loaded, verified and shared
// read-only; a Mode 2 donor's files looked up in its sector bodies.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "mods/package/mod_package.h"

namespace vantro_image {
class ImageReader;
}

namespace PSXVantroV4 {

// Formats "file", "n64-rom" (kept big-endian), "psx-disc" (2048-byte user
// data of the first data track) and "psx-mode2" (its 2336-byte bodies).
bool load_mod_media(const std::filesystem::path& path, const std::string& format, uint64_t size,
                    const std::string& digest, std::shared_ptr<const ModBytes>& out, std::string* error);
// The user data of one donor sector; throws with the message on failure.
void read_disc_sector(vantro_image::ImageReader& reader, uint32_t lba, uint8_t* out);

struct ModMode2Disc {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    bool find(std::string_view path, uint32_t& lba, uint32_t& size) const;
    bool read(std::string_view path, ModBytes& out) const;
};

}  // namespace PSXVantroV4
