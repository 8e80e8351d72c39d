// A small XA-ADPCM encoder for the tests: 4-bit sound groups chosen by
// closed-loop search over the four filters and thirteen ranges, wrapped into
// raw Mode 2 Form 2 sectors with their subheader.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../disc/disc_test_util.h"

namespace xa_test {

struct Channel {
    int32_t h0 = 0, h1 = 0;  // the decoder's history, tracked by the encoder
};

// Encodes 28 samples of one unit into nibbles; returns its parameter byte.
inline uint8_t encode_unit(const int16_t* x, Channel& ch, uint8_t nib[28]) {
    static const int K0[4] = {0, 60, 115, 98}, K1[4] = {0, 0, -52, -55};
    int64_t best_err = -1;
    uint8_t best_param = 0, best_nib[28];
    Channel best_ch;
    for (int f = 0; f < 4; ++f) {
        for (int r = 0; r <= 12; ++r) {
            Channel c = ch;
            uint8_t n[28];
            int64_t err = 0;
            const int shift = 12 - r;
            for (int j = 0; j < 28; ++j) {
                const int32_t pred = (c.h0 * K0[f] + c.h1 * K1[f] + 32) >> 6;
                const int32_t step = 1 << shift;
                int32_t q = int32_t(std::lround(double(x[j] - pred) / step));
                q = std::clamp(q, -8, 7);
                const int32_t v = std::clamp((q << shift) + pred, -32768, 32767);
                err += int64_t(x[j] - v) * (x[j] - v);
                n[j] = uint8_t(q & 15);
                c.h1 = c.h0;
                c.h0 = v;
            }
            if (best_err < 0 || err < best_err) {
                best_err = err;
                best_param = uint8_t((f << 4) | r);
                std::memcpy(best_nib, n, 28);
                best_ch = c;
            }
        }
    }
    ch = best_ch;
    std::memcpy(nib, best_nib, 28);
    return best_param;
}

// One raw 2352-byte sector at lba holding 18 sound groups of the samples
// (4032 mono, or 2016 interleaved stereo pairs).
inline std::vector<uint8_t> sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding,
                                   const int16_t* samples, Channel* chans) {
    std::vector<uint8_t> s(2352, 0);
    std::memset(&s[1], 0xFF, 10);
    const uint32_t a = lba + 150;
    s[12] = disc_test::bcd(a / 4500);
    s[13] = disc_test::bcd(a / 75 % 60);
    s[14] = disc_test::bcd(a % 75);
    s[15] = 2;
    const uint8_t sub[4] = {file, channel, submode, coding};
    std::memcpy(&s[16], sub, 4);
    std::memcpy(&s[20], sub, 4);
    if (!samples) return s;
    const bool stereo = coding & 1;
    for (int g = 0; g < 18; ++g) {
        uint8_t* grp = &s[24 + g * 128];
        for (int u = 0; u < 8; ++u) {
            int16_t x[28];
            for (int j = 0; j < 28; ++j)
                x[j] = stereo ? samples[2 * (g * 112 + (u >> 1) * 28 + j) + (u & 1)] : samples[g * 224 + u * 28 + j];
            uint8_t nib[28];
            const uint8_t p = encode_unit(x, chans[stereo ? (u & 1) : 0], nib);
            grp[4 + u] = p;
            if (u < 4) grp[u] = p;
            else grp[8 + u] = p;
            for (int j = 0; j < 28; ++j) grp[16 + j * 4 + (u >> 1)] |= uint8_t(nib[j] << ((u & 1) * 4));
        }
    }
    return s;
}

}  // namespace xa_test
