/*
 * Decodes a raw deflate stream held in memory into a byte vector. inflate_deflate loops over the
 * blocks, reads each header and hands the block to the stored, fixed or dynamic decoder; the last
 * two obtain a pair of code tables from build_huffman and share inflate_codes. They all advance
 * one InflateState and append to the caller's vector, which doubles as the history that
 * back-references copy from. A false result travels straight up and may leave partial output
 * behind.
 */
#include "mods/package/mod_inflate.h"

namespace PSXVantroV4 {

namespace {

// Indexed by length symbol minus 257. Symbol 266 is index 9: base 13 with one extra bit, so a
// length of 13 or 14.
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol. Symbol 10 has base 33 and four extra bits, so it covers distances 33
// to 48.
const uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which a dynamic block sends the code-length code's lengths.
const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct InflateState {
    const uint8_t* in;
    size_t size;
    size_t pos = 0;  // next byte
    // Bits taken from the input but not yet used, the next one at bit 0. Between calls fewer than
    // 8 remain, so a whole unread byte is never held here.
    uint32_t bitbuf = 0;
    int bitcount = 0;
    size_t expected;
    std::vector<uint8_t>& out;
};

// Bits come least significant first; false once the input runs out.
bool inflate_bits(InflateState& s, int need, uint32_t& value) {
    // With 3 bits buffered and 5 needed, one byte is added above them, making 11, and 6 stay for
    // the next call. Asking for 0 bits succeeds with value 0, which symbols without extra bits
    // rely on.
    uint32_t v = s.bitbuf;
    while (s.bitcount < need) {
        if (s.pos >= s.size) return false;
        v |= uint32_t(s.in[s.pos++]) << s.bitcount;
        s.bitcount += 8;
    }
    value = v & ((1u << need) - 1u);
    s.bitbuf = need < 32 ? v >> need : 0;
    s.bitcount -= need;
    return true;
}

inline bool inflate_bit(InflateState& s, uint32_t& bit) {
    if (s.bitcount == 0) {
        if (s.pos >= s.size) return false;
        s.bitbuf = s.in[s.pos++];
        s.bitcount = 8;
    }
    bit = s.bitbuf & 1u;
    s.bitbuf >>= 1;
    --s.bitcount;
    return true;
}

// Huffman codes are sent most significant bit first, one bit at a time.
bool inflate_decode(InflateState& s, const DeflateHuffman& h, int& symbol) {
    // Walks a canonical code by length: first is the lowest code of the current length and index
    // is where that length's symbols start. With lengths {1, 2, 2}, bits 1 then 0 miss at length
    // 1, then give code 2, first 2, index 1, hence symbol[1].
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
        uint32_t bit;
        if (!inflate_bit(s, bit)) return false;
        code |= int(bit);
        int count = h.count[len];
        if (code - first < count) {
            symbol = h.symbol[size_t(index + code - first)];
            return true;
        }
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    // Fifteen bits without a match can only happen with an incomplete code.
    return false;
}

bool inflate_stored(InflateState& s) {
    s.bitbuf = 0;  // a stored block starts on a byte boundary
    s.bitcount = 0;
    // pos never passes size, so the subtraction cannot wrap.
    if (s.size - s.pos < 4) return false;
    unsigned len = s.in[s.pos] | s.in[s.pos + 1] << 8;
    unsigned nlen = s.in[s.pos + 2] | s.in[s.pos + 3] << 8;
    s.pos += 4;
    // The length is followed by its one's complement: 5 is paired with 0xFFFA.
    if (len != (~nlen & 0xFFFFu)) return false;
    // Every append is checked against expected first, so expected minus the output size cannot
    // wrap either.
    if (s.size - s.pos < len || s.expected - s.out.size() < len) return false;
    s.out.insert(s.out.end(), s.in + s.pos, s.in + s.pos + len);
    s.pos += len;
    return true;
}

bool inflate_codes(InflateState& s, const DeflateHuffman& lit, const DeflateHuffman& dist) {
    for (;;) {
        int sym;
        if (!inflate_decode(s, lit, sym)) return false;
        if (sym < 256) {
            if (s.out.size() >= s.expected) return false;
            s.out.push_back(uint8_t(sym));
            continue;
        }
        if (sym == 256) return true;
        sym -= 257;
        if (sym >= 29) return false;  // 286 and 287 have codes but no meaning
        uint32_t extra;
        if (!inflate_bits(s, length_extra[sym], extra)) return false;
        size_t len = length_base[sym] + extra;
        int dsym;
        // The fixed table also gives codes to distance symbols 30 and 31, which have no entry in
        // the distance tables.
        if (!inflate_decode(s, dist, dsym) || dsym >= 30) return false;
        if (!inflate_bits(s, distance_extra[dsym], extra)) return false;
        size_t d = distance_base[dsym] + extra;
        // A distance may reach back no further than the first byte of output.
        if (d > s.out.size() || s.expected - s.out.size() < len) return false;
        size_t from = s.out.size() - d, at = s.out.size();
        s.out.resize(at + len);
        uint8_t* o = s.out.data();
        // The copy must run forwards byte by byte: distance 1 and length 4 after "a" append
        // "aaaa", reading bytes this same loop wrote.
        for (size_t i = 0; i < len; ++i) o[at + i] = o[from + i];  // overlapping copies repeat the run
    }
}

bool inflate_fixed(InflateState& s) {
    // Built once, on the first fixed block, and reused by later ones.
    static const struct Fixed {
        DeflateHuffman lit, dist;
        Fixed() {
            std::vector<uint8_t> l(288);
            for (int i = 0; i < 288; ++i) l[size_t(i)] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            build_huffman(l, lit);
            build_huffman(std::vector<uint8_t>(32, 5), dist);
        }
    } fixed;
    return inflate_codes(s, fixed.lit, fixed.dist);
}

bool inflate_dynamic(InflateState& s) {
    uint32_t hlit, hdist, hclen;
    if (!inflate_bits(s, 5, hlit) || !inflate_bits(s, 5, hdist) || !inflate_bits(s, 4, hclen)) return false;
    // The ranges are 257 to 288, 1 to 32 and 4 to 19, so nlen never runs past order or cl.
    size_t nlit = hlit + 257, ndist = hdist + 1, nlen = hclen + 4;
    // Code lengths that are not sent stay 0, meaning the symbol has no code.
    std::vector<uint8_t> cl(19, 0);
    for (size_t i = 0; i < nlen; ++i) {
        uint32_t v;
        if (!inflate_bits(s, 3, v)) return false;
        cl[order[i]] = uint8_t(v);
    }
    DeflateHuffman clcode;
    if (!build_huffman(cl, clcode)) return false;
    std::vector<uint8_t> lengths;
    lengths.reserve(nlit + ndist);
    // Both length lists are read as one sequence, so a repeat may start in the literal lengths and
    // run on into the distance lengths.
    while (lengths.size() < nlit + ndist) {
        int sym;
        if (!inflate_decode(s, clcode, sym)) return false;
        if (sym < 16) {
            lengths.push_back(uint8_t(sym));
            continue;
        }
        uint8_t value = 0;
        uint32_t rep;
        if (sym == 16) {
            if (lengths.empty()) return false;
            value = lengths.back();
            if (!inflate_bits(s, 2, rep)) return false;
            rep += 3;
        } else if (sym == 17) {
            if (!inflate_bits(s, 3, rep)) return false;
            rep += 3;
        } else {
            if (!inflate_bits(s, 7, rep)) return false;
            rep += 11;
        }
        if (lengths.size() + rep > nlit + ndist) return false;
        lengths.insert(lengths.end(), rep, value);
    }
    DeflateHuffman lit, dist;
    if (!build_huffman(std::vector<uint8_t>(lengths.begin(), lengths.begin() + long(nlit)), lit)) return false;
    if (!build_huffman(std::vector<uint8_t>(lengths.begin() + long(nlit), lengths.end()), dist)) return false;
    return inflate_codes(s, lit, dist);
}

}  // namespace

bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& out) {
    for (auto& c : out.count) c = 0;
    out.symbol.clear();
    out.symbol.shrink_to_fit();
    // The counts and the stored symbols are 16 bits wide.
    if (lengths.size() > 65535) return false;
    for (uint8_t l : lengths) {
        if (l > 15) return false;
        ++out.count[l];
    }
    if (out.count[0] == lengths.size()) return false;
    // Counts the codes still free at each length. Three codes of length 1 give 2 - 3 = -1, which
    // is over-subscribed.
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left <<= 1;
        left -= out.count[len];
        if (left < 0) return false;
    }
    uint16_t position[16] = {};
    // Start of each length's group in symbol. Lengths {2, 1, 0, 2} give starts 0 and 1 for lengths
    // 1 and 2, and the table {1, 0, 3}.
    for (int len = 1; len < 15; ++len) position[len + 1] = uint16_t(position[len] + out.count[len]);
    out.symbol.resize(lengths.size() - out.count[0]);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) out.symbol[position[lengths[s]]++] = uint16_t(s);
    return true;
}

bool inflate_deflate(const uint8_t* data, size_t size, size_t expected_size, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(expected_size);
    InflateState s{data, size, 0, 0, 0, expected_size, out};
    uint32_t last = 0;
    while (!last) {
        uint32_t type;
        if (!inflate_bits(s, 1, last) || !inflate_bits(s, 2, type)) return false;
        bool ok = type == 0 ? inflate_stored(s) : type == 1 ? inflate_fixed(s) : type == 2 ? inflate_dynamic(s) : false;
        if (!ok) return false;
    }
    // Too much output is already refused inside the blocks; this catches too little.
    return out.size() == expected_size;
}

}  // namespace PSXVantroV4
