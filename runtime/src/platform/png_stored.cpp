/*
 * Writes 8-bit RGB or RGBA pixels as a PNG whose zlib data is made of stored blocks, so nothing is
 * compressed and the file is slightly larger than the pixels. The filtered rows and the zlib
 * stream are first built in memory, then sent out as chunks that carry their own length and
 * checksum. For a path, the stream comes from an atomic file, which replaces the target only after
 * everything was written without error.
 */
#include "psx_png_stored.h"
#include "psx_digest.h"
#include "vantro_atomic_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The sums are reduced once per 5552 bytes, the longest run whose b cannot
// pass 32 bits from a reduced start.
uint32_t adler_update(uint32_t adler, const uint8_t* p, size_t n) {
    // The low half is the running sum of bytes, the high half the sum of those sums. From the
    // start value 1, a single zero byte gives a = 1 and b = 1, so 0x00010001.
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (n) {
        const size_t run = std::min<size_t>(n, 5552);
        for (size_t i = 0; i < run; i++) {
            a += p[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        p += run;
        n -= run;
    }
    return b << 16 | a;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

// The checksum covers the type and the data but not the length. Write errors are not reported
// here: they stay set on the stream, where png_write_stored looks for them at the end.
void png_chunk(std::FILE* f, const char type[4], const uint8_t* data, uint32_t length) {
    uint8_t head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    std::fwrite(head, 1, 8, f);
    if (length) std::fwrite(data, 1, length, f);
    uint32_t crc = crc32_update(0xFFFFFFFFu, head + 4, 4);
    if (length) crc = crc32_update(crc, data, length);
    uint8_t tail[4];
    put_be32(tail, ~crc);
    std::fwrite(tail, 1, 4, f);
}

bool png_write_stored(std::FILE* f, const uint8_t* pixels, int width, int height, int channels) {
    if (!f || !pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return false;
    try {
        const size_t line = size_t(width) * size_t(channels);
        std::vector<uint8_t> raw;
        raw.reserve((line + 1) * size_t(height));
        for (int y = 0; y < height; y++) {
            raw.push_back(0);  // filter: none
            const uint8_t* src = pixels + size_t(y) * line;
            raw.insert(raw.end(), src, src + line);
        }
        std::vector<uint8_t> z;
        // Five bytes of header per full block; the 16 spare bytes cover the zlib header, the last
        // block's header and the checksum.
        z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
        z.push_back(0x78);
        z.push_back(0x01);
        size_t off = 0;
        do {
            // A stored block's length field has 16 bits. 100000 raw bytes become a block of 65535
            // and a last one of 34465.
            const size_t n = std::min<size_t>(65535, raw.size() - off);
            const bool last = off + n == raw.size();
            z.push_back(last ? 1 : 0);
            z.push_back(uint8_t(n));
            // The length and then its complement go low byte first, unlike the big-endian numbers
            // of the PNG chunks.
            z.push_back(uint8_t(n >> 8));
            z.push_back(uint8_t(~n));
            z.push_back(uint8_t(~n >> 8));
            z.insert(z.end(), raw.begin() + long(off), raw.begin() + long(off + n));
            off += n;
        } while (off < raw.size());
        uint8_t adler[4];
        put_be32(adler, adler_update(1, raw.data(), raw.size()));
        z.insert(z.end(), adler, adler + 4);

        static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::fwrite(sig, 1, 8, f);
        uint8_t ihdr[13];
        put_be32(ihdr, uint32_t(width));
        put_be32(ihdr + 4, uint32_t(height));
        ihdr[8] = 8;
        ihdr[9] = channels == 4 ? 6 : 2;
        ihdr[10] = ihdr[11] = ihdr[12] = 0;
        png_chunk(f, "IHDR", ihdr, 13);
        png_chunk(f, "IDAT", z.data(), uint32_t(z.size()));
        png_chunk(f, "IEND", nullptr, 0);
        // The flush brings out errors of bytes still buffered, and ferror those of the earlier
        // writes.
        return std::fflush(f) == 0 && !std::ferror(f);
    } catch (...) { return false; }
}

int png_write_rgb_stored(const char* path, const uint8_t* rgb, int width, int height) {
    if (!path || !rgb || width <= 0 || height <= 0) return 0;
    vantro_atomic_file* af = vantro_atomic_file_begin(path, UINT64_MAX);
    std::FILE* f = vantro_atomic_file_stream(af);
    // Also covers a failed begin: the stream of a null handle is null, and abort accepts null.
    if (!f) {
        vantro_atomic_file_abort(af);
        return 0;
    }
    if (!png_write_stored(f, rgb, width, height, 3)) {
        vantro_atomic_file_abort(af);
        return 0;
    }
    // The commit frees the handle whether it succeeds or not, so no abort may follow.
    return vantro_atomic_file_commit(af);
}
