// Name grammar and hashing of replacement keys. Parsing is lenient (either hex
// case, leading zeros) and formatting canonical, so the formatted name is the
// identity of a key.
#include "enhance/hdtex/hdtex_names.h"

#include <cstdio>
#include <cstring>
#include <vector>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace hdtex {

// Folds the digits from left to right and writes *out only once the whole token has passed, so a
// refused token leaves the caller's value as it was. A sign, a space or a "0x" prefix fails like
// any other character that is no digit.
bool number(const std::string& token, int base, uint64_t max, uint64_t* out) {
    if (token.empty()) return false;
    uint64_t v = 0;
    for (char c : token) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Tests for overflow before multiplying, so v never wraps. With base 10 and max 65535,
        // "65536" reaches v = 6553 and d = 6, and (65535 - 6) / 10 = 6552 refuses it; "65535"
        // gives 6553 and passes.
        if (v > (max - uint64_t(d)) / uint64_t(base)) return false;
        v = v * uint64_t(base) + uint64_t(d);
    }
    *out = v;
    return true;
}

// Splits at the first 'x', so in "64x32x2" the second half is "32x2" and number() refuses it. Both
// sides must be 1 to 65535, and the outputs are written together or not at all.
bool dimensions(const std::string& token, uint16_t* w, uint16_t* h) {
    const size_t x = token.find('x');
    if (x == std::string::npos) return false;
    uint64_t a = 0, b = 0;
    if (!number(token.substr(0, x), 10, 0xFFFF, &a) || !number(token.substr(x + 1), 10, 0xFFFF, &b)) return false;
    if (a == 0 || b == 0) return false;
    *w = uint16_t(a);
    *h = uint16_t(b);
    return true;
}

bool image_extension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, as in "set.png/image", and gives the file
    // no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

// The gate for both directions: parsing refuses a name whose key fails here, and formatting
// refuses to write one.
bool valid_key(const ReplTextureKey& k) {
    if (k.kind > 1 || k.format > 2 || k.semi_transparent > 1) return false;
    if (k.source_width < 1 || k.source_width > 1024 || k.source_height < 1 || k.source_height > 512) return false;
    if (k.width == 0 || k.height == 0) return false;
    // P4 packs four texels into a VRAM word and P8 two, so the offset and width must fall on whole
    // words.
    if (k.format == 0 && (k.offset_x % 4 || k.width % 4)) return false;
    if (k.format == 1 && (k.offset_x % 2 || k.width % 2)) return false;
    const int s = format_shift(k.format);
    // Brings the source width from words to texels before comparing: 64 words of P4 are 64 << 2 =
    // 256 texels. The sums are taken in 32 bits so that two large uint16_t values cannot wrap.
    if (uint32_t(k.offset_x) + k.width > (uint32_t(k.source_width) << s)) return false;
    if (uint32_t(k.offset_y) + k.height > k.source_height) return false;
    if (k.kind == 1) {
        // A page is 256 texels wide in every format: 64 << 2, 128 << 1 and 256 << 0 all give 256.
        const uint16_t page_w = k.format == 0 ? 64 : k.format == 1 ? 128 : 256;
        if (k.source_height != 256 || k.source_width != page_w) return false;
        if (uint32_t(k.offset_x) + k.width > 256) return false;
    }
    if (k.format < 2) {
        if (k.palette_min > k.palette_max) return false;
        if (k.format == 0 && k.palette_max > 15) return false;
    } else if (k.palette_hash || k.palette_min || k.palette_max) {
        // The C16 name has no palette fields, so a value here would be lost in formatting and two
        // different keys would share one name.
        return false;
    }
    return true;
}

// Gives an empty string for an invalid key. The longest valid name stays under 100 characters, so
// the buffer does not cut it.
std::string stem(const ReplTextureKey& key) {
    char buf[192];
    if (!repl_texture_format_name(&key, buf, sizeof buf)) return std::string();
    return buf;
}

}  // namespace hdtex

using hdtex::number;

// Cuts the name into tokens at the dashes, reads them in fixed order into a local key, and hands
// that out only after valid_key() has passed it.
extern "C" int repl_texture_parse_name(const char* name, ReplTextureKey* key_out) {
    if (!name || !key_out) return 0;
    const size_t len = std::strlen(name);
    if (len > 192) return 0;
    const std::string s(name, len);
    if (s.find_first_of("/\\") != std::string::npos) return 0;
    std::string st = s;
    // The extension is judged by the last dot but the stem ends at the first, so "name.extra.png"
    // is parsed as "name".
    const size_t first_dot = s.find('.');
    if (first_dot != std::string::npos) {
        if (!hdtex::image_extension(s)) return 0;
        st = s.substr(0, first_dot);
    }
    std::vector<std::string> t;
    size_t start = 0;
    for (;;) {
        const size_t d = st.find('-', start);
        t.push_back(st.substr(start, d == std::string::npos ? std::string::npos : d - start));
        if (d == std::string::npos) break;
        start = d + 1;
    }
    // C16 names have 7 tokens; paletted ones have 10, adding the palette hash and the two palette
    // bounds. Empty tokens count too, so a doubled dash breaks the count or leaves a field that
    // fails.
    if (t.size() != 7 && t.size() != 10) return 0;
    ReplTextureKey k{};
    if (t[0] == "texupload") k.kind = 0;
    else if (t[0] == "texpage") k.kind = 1;
    else return 0;
    std::string f = t[1];
    if (f.size() > 2 && f.compare(0, 2, "ST") == 0) {
        k.semi_transparent = 1;
        f = f.substr(2);
    }
    if (f == "P4") k.format = 0;
    else if (f == "P8") k.format = 1;
    else if (f == "C16") k.format = 2;
    else return 0;
    uint64_t v = 0;
    // number() would take fewer digits, so the length is tested here: a hash must carry its
    // leading zeros.
    if (t[2].size() != 16 || !number(t[2], 16, UINT64_MAX, &v)) return 0;
    k.hash = v;
    // Index of the source size token, which moves from 3 to 4 when a palette hash precedes it.
    size_t i = 3;
    if (k.format == 2) {
        if (t.size() != 7) return 0;
    } else {
        if (t.size() != 10) return 0;
        if (t[3].size() != 16 || !number(t[3], 16, UINT64_MAX, &v)) return 0;
        k.palette_hash = v;
        i = 4;
    }
    if (!hdtex::dimensions(t[i], &k.source_width, &k.source_height)) return 0;
    if (!number(t[i + 1], 10, 0xFFFF, &v)) return 0;
    k.offset_x = uint16_t(v);
    if (!number(t[i + 2], 10, 0xFFFF, &v)) return 0;
    k.offset_y = uint16_t(v);
    if (!hdtex::dimensions(t[i + 3], &k.width, &k.height)) return 0;
    if (k.format < 2) {
        const std::string& p = t[i + 4];
        if (p.empty() || p[0] != 'P') return 0;
        if (!number(p.substr(1), 10, 0xFFFFFFFF, &v) || v > 255) return 0;
        k.palette_min = uint8_t(v);
        if (!number(t[i + 5], 10, 0xFFFFFFFF, &v) || v > 255) return 0;
        k.palette_max = uint8_t(v);
    }
    if (!hdtex::valid_key(k)) return 0;
    *key_out = k;
    return 1;
}

// Returns 1 only when the full name and its terminator fit.
extern "C" int repl_texture_format_name(const ReplTextureKey* key, char* buffer, uint64_t size) {
    if (!key || !buffer || size == 0 || !hdtex::valid_key(*key)) return 0;
    const char* prefix = key->kind ? "texpage" : "texupload";
    const char* st = key->semi_transparent ? "ST" : "";
    int n;
    if (key->format == 2) {
        n = std::snprintf(buffer, size_t(size), "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u", prefix, st, "C16",
                          (unsigned long long)key->hash, unsigned(key->source_width), unsigned(key->source_height),
                          unsigned(key->offset_x), unsigned(key->offset_y), unsigned(key->width),
                          unsigned(key->height));
    } else {
        n = std::snprintf(
            buffer, size_t(size), "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", prefix, st,
            key->format == 0 ? "P4" : "P8", (unsigned long long)key->hash, (unsigned long long)key->palette_hash,
            unsigned(key->source_width), unsigned(key->source_height), unsigned(key->offset_x), unsigned(key->offset_y),
            unsigned(key->width), unsigned(key->height), unsigned(key->palette_min), unsigned(key->palette_max));
    }
    // snprintf returns the length it wanted, without the terminator, so n equal to size already
    // means a cut name.
    return n >= 0 && uint64_t(n) < size ? 1 : 0;
}

namespace {

// Words go in as little-endian byte pairs whatever the host's order.
void update_words(XXH3_state_t* st, const uint16_t* words, uint64_t count) {
    // Holds 1024 words. XXH3 streaming gives the same digest however the input is divided, so 2500
    // words going in as 1024, 1024 and 452 hash as one run.
    uint8_t buf[2048];
    while (count) {
        const uint64_t n = count < 1024 ? count : 1024;
        for (uint64_t i = 0; i < n; i++) {
            buf[2 * i] = uint8_t(words[i]);
            buf[2 * i + 1] = uint8_t(words[i] >> 8);
        }
        XXH3_64bits_update(st, buf, size_t(n * 2));
        words += n;
        count -= n;
    }
}

}  // namespace

extern "C" uint64_t repl_texture_hash_words_le(const uint16_t* words, uint64_t count) {
    // Zero words are valid even with a null pointer and give the hash of empty input; a refused
    // call returns 0.
    if (count > kVramWords || (!words && count)) return 0;
    XXH3_state_t st;
    XXH3_64bits_reset(&st);
    update_words(&st, words, count);
    return XXH3_64bits_digest(&st);
}

// Feeds the rows as one stream, so the result equals repl_texture_hash_words_le() over the same
// rows packed without gaps, wherever the rectangle lies. Rectangles that would run past the 1024
// by 512 edges are refused with 0 and do not wrap.
extern "C" uint64_t repl_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint16_t x, uint16_t y,
                                           uint16_t width, uint16_t height) {
    if (!vram || vram_words < kVramWords || !width || !height || uint32_t(x) + width > 1024 ||
        uint32_t(y) + height > 512)
        return 0;
    XXH3_state_t st;
    XXH3_64bits_reset(&st);
    for (uint32_t r = 0; r < height; r++) update_words(&st, vram + (uint32_t(y) + r) * 1024u + x, width);
    return XXH3_64bits_digest(&st);
}
