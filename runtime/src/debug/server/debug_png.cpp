// The PNG writer behind every picture a command saves: 8-bit RGB, stored
// (uncompressed) deflate blocks, so no compressor is needed.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debug/server/debug_internal.h"

namespace {

// The table is filled on the first call and reused after; entry n is what byte value n leaves
// after eight single-bit steps, so png_crc32 can take a whole byte at a time.
const uint32_t* crc_table() {
    static uint32_t table[256];
    static bool built = false;
    if (!built) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            // 0xEDB88320 is the CRC-32 polynomial with its bits reversed, which is why the shift
            // runs right and tests the low bit.
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        built = true;
    }
    return table;
}

void put_be32(std::FILE* f, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    std::fwrite(b, 1, 4, f);
}

constexpr uint32_t STORED_BLOCK = 65535;

}  // namespace

// The complement on entry undoes the one on exit, so a previous result passed as crc continues the
// same checksum; png_chunk joins type and data this way.
uint32_t png_crc32(const uint8_t* data, size_t n, uint32_t crc) {
    const uint32_t* t = crc_table();
    uint32_t c = ~crc;
    for (size_t i = 0; i < n; i++) c = t[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t png_adler32(const uint8_t* data, size_t n) {
    uint32_t a = 1, b = 0;
    while (n) {
        // 5552 is the longest run after which b still fits 32 bits, so the modulo can wait until
        // then.
        const size_t run = n < 5552 ? n : 5552;
        for (size_t i = 0; i < run; i++) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        data += run;
        n -= run;
    }
    return (b << 16) | a;
}

// The length counts the data alone, while the CRC covers type and data but not the length.
extern "C" void png_chunk(std::FILE* f, const char type[4], const uint8_t* data, uint32_t len) {
    put_be32(f, len);
    std::fwrite(type, 1, 4, f);
    uint32_t crc = png_crc32(reinterpret_cast<const uint8_t*>(type), 4);
    if (len) {
        std::fwrite(data, 1, len, f);
        crc = png_crc32(data, len, crc);
    }
    put_be32(f, crc);
}

extern "C" int png_write_rgb(std::FILE* f, const uint8_t* rgb, uint32_t width, uint32_t height) {
    if (!f || !rgb || !width || !height) return 0;
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(sig, 1, 8, f);
    const uint8_t ihdr[13] = {uint8_t(width >> 24),
                              uint8_t(width >> 16),
                              uint8_t(width >> 8),
                              uint8_t(width),
                              uint8_t(height >> 24),
                              uint8_t(height >> 16),
                              uint8_t(height >> 8),
                              uint8_t(height),
                              8,
                              2,
                              0,
                              0,
                              0};
    png_chunk(f, "IHDR", ihdr, 13);
    // Each row gains a leading filter byte. For 320x240, row is 961, raw_size 230640, blocks 4 and
    // z_size 230666: five header bytes a block, two of zlib header, four of Adler-32.
    const uint64_t row = 1 + 3ull * width;
    const uint64_t raw_size = row * height;
    const uint64_t blocks = (raw_size + STORED_BLOCK - 1) / STORED_BLOCK;
    const uint64_t z_size = raw_size + 5 * blocks + 2 + 4;
    if (z_size > 0xFFFFFFFFull) return 0;
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(size_t(raw_size)));
    if (!raw) return 0;
    for (uint32_t y = 0; y < height; y++) {
        raw[y * row] = 0;
        std::memcpy(raw + y * row + 1, rgb + uint64_t(y) * width * 3, size_t(width) * 3);
    }
    uint8_t* z = static_cast<uint8_t*>(std::malloc(size_t(z_size)));
    if (!z) {
        std::free(raw);
        return 0;
    }
    size_t p = 0;
    z[p++] = 0x78;
    z[p++] = 0x01;
    for (uint64_t off = 0; off < raw_size; off += STORED_BLOCK) {
        const uint32_t len = uint32_t(raw_size - off < STORED_BLOCK ? raw_size - off : STORED_BLOCK);
        // The low bit marks the last block and the zero type bits mean stored; a length of 34035
        // then follows as F3 84 and its complement as 0C 7B.
        z[p++] = off + len >= raw_size ? 1 : 0;
        z[p++] = uint8_t(len);
        z[p++] = uint8_t(len >> 8);
        z[p++] = uint8_t(~len);
        z[p++] = uint8_t(~len >> 8);
        std::memcpy(z + p, raw + off, len);
        p += len;
    }
    // The checksum covers the raw rows with their filter bytes, not the block headers, and goes
    // out high byte first, unlike the block lengths.
    const uint32_t ad = png_adler32(raw, size_t(raw_size));
    z[p++] = uint8_t(ad >> 24);
    z[p++] = uint8_t(ad >> 16);
    z[p++] = uint8_t(ad >> 8);
    z[p++] = uint8_t(ad);
    std::free(raw);
    png_chunk(f, "IDAT", z, uint32_t(p));
    std::free(z);
    png_chunk(f, "IEND", nullptr, 0);
    // The stream's error flag is sticky, so one test covers the earlier writes.
    return std::ferror(f) ? 0 : 1;
}
