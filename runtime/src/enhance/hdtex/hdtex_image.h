// Replacement image probe and decode: the one gate through which pack images
// (PNG, JPEG, WebP) become RGBA8, whatever size their files claim.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TextureImageProbe {
    uint32_t width;
    uint32_t height;
    uint32_t image_format;  // 0 PNG, 1 JPEG, 2 WebP
};

struct DecodedTextureImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top first
};

constexpr uint64_t kTextureImageMaxEncoded = 64ull << 20;
constexpr uint32_t kTextureImageMaxSide = 8192;
constexpr uint64_t kTextureImageMaxPixels = 4096ull * 4096ull;

bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe* out,
                         std::string* error);
bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t budget, DecodedTextureImage* out,
                          std::string* error);

// False for a JPEG with a Huffman table of more than 256 codes, or a scan
// through a table not defined before it, which the decoder cannot be given
// (not even to probe); true for anything else.
bool texture_jpeg_tables_usable(const uint8_t* data, uint64_t size);

// Reads a whole file of 1 .. 64 MiB; false for anything else.
bool hdtex_read_file(const std::string& path, std::vector<uint8_t>* out);

namespace hdtex {

// A decoded replacement as the packs hold it, shared with the leases handed out.
struct Image {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};
using ImageRef = std::shared_ptr<const Image>;

std::shared_ptr<Image> make_image(DecodedTextureImage&& decoded);
// Reads and decodes a pack file within the budget; null for anything that fails.
std::shared_ptr<Image> load_image_file(const std::string& path, uint64_t budget);

}  // namespace hdtex
