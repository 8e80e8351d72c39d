// Probe and decode of replacement images. Every limit is tested on the header
// before any pixel memory is taken, so a hostile file costs at most its read.
#include "enhance/hdtex/hdtex_image.h"
#include "platform/plat_file_read.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <stb/stb_image.h>
#include <webp/decode.h>

// The decoder writes past its table of 256 codes when a Huffman table's
// counts add up to more, and reads such tables while only probing; a scan
// that decodes through a table never defined runs it over memory it never
// set. So every table a JPEG defines, before its first scan or between scans,
// is counted here first, and every scan's tables must be defined before it.
// The walk goes by each segment's length and byte by byte through the scans'
// coded data, whose 0xFF bytes are stuffed or markers; past the file's end
// the decoder reads zeros, and so does the walk.
bool texture_jpeg_tables_usable(const uint8_t* data, uint64_t size) {
    const auto at = [&](uint64_t i) -> unsigned { return i < size ? data[i] : 0; };
    bool defined[2][4] = {};  // DC and AC tables 0..3
    bool progressive = false;
    uint64_t pos = 2;  // after the start of image
    while (pos + 1 < size) {
        const uint8_t m = data[pos + 1];
        if (data[pos] != 0xFF || m == 0xFF) {
            pos++;
            continue;
        }
        if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;  // a stuffed byte, a restart or a marker of no length
            continue;
        }
        if (m == 0xD9 || pos + 4 > size) break;
        const uint64_t len = (at(pos + 2) << 8) | at(pos + 3);
        if (m == 0xC2) {
            progressive = true;
        } else if (m == 0xC4) {
            for (uint64_t t = pos + 4; t < pos + 2 + len && t < size;) {
                uint64_t codes = 0;
                for (uint64_t i = t + 1; i <= t + 16; i++) codes += at(i);
                if (codes > 256) return false;
                if ((at(t) >> 4) <= 1 && (at(t) & 15) <= 3) defined[at(t) >> 4][at(t) & 15] = true;
                t += 17 + codes;
            }
        } else if (m == 0xDA) {
            const unsigned parts = at(pos + 4);
            const uint64_t spectrum = pos + 5 + 2 * uint64_t(parts);
            // Only a progressive scan decodes part of the spectrum: the
            // decoder takes any other as the whole block, DC and AC.
            const bool dc = !progressive || at(spectrum) == 0, ac = !progressive || at(spectrum + 1) != 0;
            for (unsigned i = 0; i < parts; i++) {
                const unsigned tables = at(pos + 6 + 2 * uint64_t(i));
                if (dc && ((tables >> 4) > 3 || !defined[0][tables >> 4])) return false;
                if (ac && ((tables & 15) > 3 || !defined[1][tables & 15])) return false;
            }
        }
        pos += 2 + (len < 2 ? 2 : len);
    }
    return true;
}

namespace {

void set_error(std::string* error, const char* text) {
    if (error) *error = text;
}

bool probe_header(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe* out, std::string* error) {
    static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || size == 0) return set_error(error, "texture image is empty"), false;
    if (size > kTextureImageMaxEncoded) return set_error(error, "texture image exceeds 64 MiB encoded limit"), false;
    int w = 0, h = 0, comp = 0;
    uint32_t format = 0;
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) {
        if (!stbi_info_from_memory(data, int(size), &w, &h, &comp))
            return set_error(error, "malformed PNG texture image header"), false;
        format = 0;
    } else if (size < 2) {
        return set_error(error, "texture image must be PNG, JPEG, or WebP"), false;
    } else if (data[0] == 0xFF && data[1] == 0xD8) {
        if (!texture_jpeg_tables_usable(data, size) || !stbi_info_from_memory(data, int(size), &w, &h, &comp))
            return set_error(error, "malformed JPEG texture image header"), false;
        format = 1;
    } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, size_t(size), &features) != VP8_STATUS_OK)
            return set_error(error, "malformed WebP texture image header"), false;
        if (features.has_animation) return set_error(error, "animated WebP texture images are unsupported"), false;
        w = features.width;
        h = features.height;
        format = 2;
    } else {
        return set_error(error, "texture image must be PNG, JPEG, or WebP"), false;
    }
    if (w < 1 || h < 1 || uint32_t(w) > kTextureImageMaxSide || uint32_t(h) > kTextureImageMaxSide)
        return set_error(error, "texture image dimensions exceed 8192 pixels per side"), false;
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    if (pixels > kTextureImageMaxPixels || pixels * 4 > budget)
        return set_error(error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"), false;
    out->width = uint32_t(w);
    out->height = uint32_t(h);
    out->image_format = format;
    return true;
}

}  // namespace

bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe* out,
                         std::string* error) {
    if (error) error->clear();
    TextureImageProbe probe{};
    if (out) *out = probe;
    if (!probe_header(data, size, budget, &probe, error)) return false;
    if (out) *out = probe;
    return true;
}

bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t budget, DecodedTextureImage* out,
                          std::string* error) {
    if (error) error->clear();
    if (!out) return false;
    out->width = out->height = 0;
    std::vector<uint8_t>().swap(out->rgba);
    TextureImageProbe probe{};
    if (!probe_header(data, size, budget, &probe, error)) return false;
    const size_t bytes = size_t(probe.width) * probe.height * 4;
    try {
        std::vector<uint8_t> rgba;
        if (probe.image_format == 2) {
            rgba.assign(bytes, 0);
            if (!WebPDecodeRGBAInto(data, size_t(size), rgba.data(), bytes, int(probe.width * 4)))
                return set_error(error, "malformed WebP texture image payload"), false;
        } else {
            int w = 0, h = 0, comp = 0;
            stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
            if (!pixels) return set_error(error, "malformed PNG/JPEG texture image payload"), false;
            if (uint32_t(w) != probe.width || uint32_t(h) != probe.height) {
                stbi_image_free(pixels);
                return set_error(error, "texture dimensions changed during decode"), false;
            }
            try {
                rgba.assign(pixels, pixels + bytes);
            } catch (...) {
                stbi_image_free(pixels);
                throw;
            }
            stbi_image_free(pixels);
        }
        out->rgba = std::move(rgba);
        out->width = probe.width;
        out->height = probe.height;
        return true;
    } catch (const std::bad_alloc&) { return set_error(error, "texture image allocation failed"), false; }
}

bool hdtex_read_file(const std::string& path, std::vector<uint8_t>* out) {
    const PlatReadOptions opt{.max_bytes = kTextureImageMaxEncoded, .report_refusal = true};
    return plat_file_read_all(path.c_str(), out, opt) && !out->empty();
}

namespace hdtex {

std::shared_ptr<Image> make_image(DecodedTextureImage&& decoded) {
    auto image = std::make_shared<Image>();
    image->pixels = std::move(decoded.rgba);
    image->width = decoded.width;
    image->height = decoded.height;
    return image;
}

std::shared_ptr<Image> load_image_file(const std::string& path, uint64_t budget) {
    try {
        std::vector<uint8_t> data;
        DecodedTextureImage decoded;
        std::string error;
        if (!hdtex_read_file(path, &data) || !texture_image_decode(data.data(), data.size(), budget, &decoded, &error))
            return nullptr;
        return make_image(std::move(decoded));
    } catch (...) { return nullptr; }
}

}  // namespace hdtex
