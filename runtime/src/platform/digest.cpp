/*
 * Computes CRC-32, SHA-1 and SHA-256 in software, over buffers in memory and, for SHA-256, over
 * whole files. Both hashes run as init, then updates in pieces of whatever size, then final; the
 * context carries the state words, a byte total and the partial block between calls. Final pads
 * and compresses into that same state, so a context needs a new init before it is used again.
 * SHA-256 blocks go through one dispatcher that chooses between three implementations with the
 * same result. The chosen road is process-wide and atomic, while contexts are unlocked and belong
 * to one caller at a time.
 */
#include "psx_digest.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cpuid.h>
#include <cstring>
#include <filesystem>
#include <immintrin.h>
#include <memory>
#include <system_error>

namespace {

// The CRC-32 polynomial with its bits reversed, which goes with the right shifts below: the lowest
// bit of each byte is taken first.
constexpr uint32_t kCrcPoly = 0xEDB88320u;

// The tables are computed by the compiler: no first-use build, so readers on
// any thread never see a half-filled table.
constexpr std::array<std::array<uint32_t, 256>, 8> crc_tables_build() {
    // The braces matter: before C++20 a constexpr function may not declare an uninitialised
    // variable.
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // One step per bit of the byte. For n = 0x80 seven plain shifts bring c to 1, and the
        // eighth step gives 0 ^ kCrcPoly, so t[0][0x80] is 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCrcPoly : c >> 1;
        t[0][n] = c;
    }
    // t[k][n] is the effect of byte n followed by k zero bytes, made by pushing one more zero byte
    // through t[k - 1][n]. Each table needs the one before it complete, so k must be the outer
    // loop.
    for (int k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr auto s_table8 = crc_tables_build();
constexpr const std::array<uint32_t, 256>& s_table = s_table8[0];
// Stops the build if the polynomial or the shift direction is changed by mistake.
static_assert(s_table[1] == 0x77073096u);

// Works on the raw register: the inversion before and after is the caller's part. With len 0 it
// returns crc unchanged.
uint32_t crc32_bytewise(uint32_t crc, const uint8_t* p, size_t len) {
    while (len--) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFF];
    return crc;
}

// Built from single bytes, so neither the alignment of p nor the byte order of the host matters.
inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t load_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void store_be64(uint8_t* p, uint64_t v) {
    store_be32(p, uint32_t(v >> 32));
    store_be32(p + 4, uint32_t(v));
}
// n must be 1 to 31 here and in rotl, since a shift by 32 is undefined; the callers pass constants
// in that range.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The sums nested, so a rotation without a third operand needs fewer copies:
// rotr(rotr(rotr(a, 9) ^ a, 11) ^ a, 2) is rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22).
inline uint32_t sha256_sum0(uint32_t a) { return rotr(rotr(rotr(a, 9) ^ a, 11) ^ a, 2); }
// Unfolds to rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25).
inline uint32_t sha256_sum1(uint32_t e) { return rotr(rotr(rotr(e, 14) ^ e, 5) ^ e, 6); }
// Unfolds to rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); the last term is a shift, not a rotation, so it
// stays outside the nesting.
inline uint32_t sha256_sigma0(uint32_t x) { return rotr(rotr(x, 11) ^ x, 7) ^ (x >> 3); }
// Unfolds to rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10).
inline uint32_t sha256_sigma1(uint32_t x) { return rotr(rotr(x, 2) ^ x, 17) ^ (x >> 10); }

// The portable compression of whole blocks. The rounds are unrolled and the
// eight working words named by their place (word a of round i is v[-i & 7]),
// so no round moves words between registers; the schedule is kept as the
// last sixteen words, each computed in the round that needs it. Choice and
// majority in their shorter forms: g ^ (e & (f ^ g)) and (a & b) | (c & (a | b)).
[[gnu::always_inline]] inline void sha256_compress_blocks(uint32_t state[8], const uint8_t* p, uint64_t blocks) {
    for (; blocks; --blocks, p += 64) {
        uint32_t w[16], v[8];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
        for (int i = 0; i < 8; ++i) v[i] = state[i];
#pragma GCC unroll 64
        for (int i = 0; i < 64; ++i) {
            // The slot still holds the word from sixteen rounds ago, which is why this adds
            // instead of assigning. In round 16, w[0] gains sigma1 of w[14], plus w[9], plus
            // sigma0 of w[1].
            if (i >= 16)
                w[i & 15] += sha256_sigma1(w[(i - 2) & 15]) + w[(i - 7) & 15] + sha256_sigma0(w[(i - 15) & 15]);
            const uint32_t a = v[-i & 7], b = v[(1 - i) & 7], c = v[(2 - i) & 7];
            const uint32_t e = v[(4 - i) & 7], f = v[(5 - i) & 7], g = v[(6 - i) & 7];
            const uint32_t t1 = v[(7 - i) & 7] + sha256_sum1(e) + (g ^ (e & (f ^ g))) + kSha256K[i] + w[i & 15];
            // Only two places change per round. Round 0 writes v[3] and v[7]; round 1 then reads
            // v[3] as its e and v[7] as its a. The old h goes into t1 before its place is
            // overwritten.
            v[(3 - i) & 7] += t1;
            v[(7 - i) & 7] = t1 + sha256_sum0(a) + ((a & b) | (c & (a | b)));
        }
        // 64 is a multiple of 8, so after the last round each word is back in its starting place
        // and v[i] belongs to state[i].
        for (int i = 0; i < 8; ++i) state[i] += v[i];
    }
}

// Built without extra CPU features, so this is the fallback when neither extension is found.
void sha256_blocks_portable(uint32_t state[8], const uint8_t* p, uint64_t blocks) {
    sha256_compress_blocks(state, p, blocks);
}

// The same code where the CPU rotates into a third register (many CPUs
// without the SHA instructions can): no copy before each rotation.
[[gnu::target("bmi2")]] void sha256_blocks_bmi2(uint32_t state[8], const uint8_t* p, uint64_t blocks) {
    sha256_compress_blocks(state, p, blocks);
}

// The same compression on the CPU's SHA-256 instructions, over whole 64-byte
// blocks: the state is kept as the halves ABEF and CDGH the instructions
// work on, four rounds per step, the message schedule four words at a time.
[[gnu::target("sha,sse4.1")]] void sha256_blocks_ni(uint32_t state[8], const uint8_t* p, uint64_t blocks) {
    // Reverses the bytes within each 32-bit lane, turning the big-endian message words into host
    // order.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The two shuffles leave the lanes, lowest first, as b a d c and h g f e. Joining their halves
    // gives f e b a and h g d c, which read from the highest lane down are ABEF and CDGH.
    __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    for (; blocks; --blocks, p += 64) {
        const __m128i abef_in = abef, cdgh_in = cdgh;
        __m128i w[4];
#pragma GCC unroll 16
        // Each pass does four rounds, and w is a ring of four vectors holding the last sixteen
        // schedule words.
        for (int i = 0; i < 16; ++i) {
            __m128i& wi = w[i & 3];
            if (i < 4) {
                wi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
            } else {
                const __m128i prev = w[(i + 3) & 3], prev2 = w[(i + 2) & 3];
                // The order is fixed: msg1 adds sigma0 of the words 15 back, the alignr supplies
                // the words 7 back, and msg2 adds sigma1 last because its upper two words depend
                // on the lower two it has just finished. At i = 4 the alignr picks words 9 to 12
                // for the new words 16 to 19.
                wi = _mm_sha256msg1_epu32(wi, w[(i + 1) & 3]);
                wi = _mm_add_epi32(wi, _mm_alignr_epi8(prev, prev2, 4));
                wi = _mm_sha256msg2_epu32(wi, prev);
            }
            __m128i m = _mm_add_epi32(wi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * i)));
            // Each instruction does two rounds with the low two words of m and returns the new
            // ABEF, while the old ABEF serves as the new CDGH. Writing the first result into cdgh
            // swaps the roles; the second call, given the high two words, swaps them back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(m, 0x0E));
        }
        abef = _mm_add_epi32(abef, abef_in);
        cdgh = _mm_add_epi32(cdgh, cdgh_in);
    }
    // Undoes the reordering from the start: the lanes become a b e f and g h c d, lowest first,
    // and the blend and alignr put them together as a b c d and e f g h.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Both features are required because sha256_blocks_ni is compiled for both. A cpuid leaf the CPU
// does not offer counts as absent.
bool host_has_sha_instructions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

bool host_has_bmi2() {
    unsigned a, b, c, d;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_BMI2);
}

// The road a test or benchmark asked for; best is the SHA instructions where
// the CPU has them, found once by cpuid.
std::atomic<PSXVantroV4::Sha256Road> s_sha256_road{PSXVantroV4::Sha256Road::best};

// All SHA-256 compression passes through here. The CPU is queried once, on the first call, and the
// language makes that initialisation thread-safe. The portable road only rules out the SHA
// instructions: the BMI2 build is the same portable code and still runs where it can. Relaxed
// loads are enough, since the road guards no other data and does not alter the result.
void sha256_blocks(uint32_t state[8], const uint8_t* p, uint64_t blocks) {
    static const bool ni = host_has_sha_instructions(), bmi2 = host_has_bmi2();
    if (ni && s_sha256_road.load(std::memory_order_relaxed) != PSXVantroV4::Sha256Road::portable)
        return sha256_blocks_ni(state, p, blocks);
    if (bmi2) return sha256_blocks_bmi2(state, p, blocks);
    sha256_blocks_portable(state, p, blocks);
}

void sha1_compress(uint32_t state[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    // Expands the sixteen message words to eighty up front, unlike the rolling window of SHA-256.
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // t is formed from the old values first; the words then move from e back to a, so each is
        // copied before it is overwritten.
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// out needs room for 2 * n + 1 characters. The high half of a byte comes first, so 0xAF becomes
// "af".
void digest_hex(const uint8_t* digest, size_t n, char* out) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    out[2 * n] = '\0';
}

constexpr size_t kFileChunk = 1u << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Takes and returns the raw register, so calls can be chained over pieces: start with 0xFFFFFFFF
// and invert the final result, as crc32_compute does.
extern "C" uint32_t crc32_update(uint32_t crc, const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const auto& t = s_table8;
    while (len >= 8) {
        // Eight bytes per step. The register is 32 bits wide, so it mixes only into the first
        // four. Byte 0 has seven bytes after it and uses t[7]; byte 7 has none and uses t[0].
        uint32_t lo = load_le32(p) ^ crc;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        len -= 8;
    }
    return crc32_bytewise(crc, p, len);
}

// Empty input gives 0.
extern "C" uint32_t crc32_compute(const void* data, size_t len) { return ~crc32_update(0xFFFFFFFFu, data, len); }

// Gives the same value as crc32_compute, one byte at a time.
extern "C" uint32_t vantroui_crc32_compute(const void* data, size_t len) {
    return ~crc32_bytewise(0xFFFFFFFFu, static_cast<const uint8_t*>(data), len);
}

extern "C" uint32_t vmod_crc32_compute(const void* data, size_t len) {
    return ~crc32_bytewise(0xFFFFFFFFu, static_cast<const uint8_t*>(data), len);
}

extern "C" void vmod_sha256_init(VmodSha256Ctx* ctx) {
    std::memcpy(ctx->state, kSha256Init, sizeof ctx->state);
    ctx->total = 0;
    ctx->buffered = 0;
}

// Between calls buffered stays below 64. With 60 bytes held and 100 arriving, 4 complete the held
// block, 64 are compressed straight from the input and 32 are kept.
extern "C" void vmod_sha256_update(VmodSha256Ctx* ctx, const void* data, uint64_t len) {
    if (len == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->total += len;
    if (ctx->buffered > 0) {
        uint64_t take = 64 - ctx->buffered;
        if (take > len) take = len;
        std::memcpy(ctx->block + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        len -= take;
        // The input ran out before the block filled, so nothing is compressed yet.
        if (ctx->buffered < 64) return;
        sha256_blocks(ctx->state, ctx->block, 1);
        ctx->buffered = 0;
    }
    sha256_blocks(ctx->state, p, len / 64);
    p += len / 64 * 64;
    len %= 64;
    if (len > 0) {
        std::memcpy(ctx->block, p, len);
        ctx->buffered = len;
    }
}

extern "C" void vmod_sha256_final(VmodSha256Ctx* ctx, uint8_t out[32]) {
    // Taken before padding, so the count covers message bytes only.
    uint64_t bits = ctx->total * 8;
    size_t n = static_cast<size_t>(ctx->buffered);
    ctx->block[n++] = 0x80;
    // The length needs the last 8 bytes of a block. With 55 bytes held, the marker makes n 56 and
    // everything fits; with 56 held, n is 57 and the padding spills into a second block.
    if (n > 56) {
        std::memset(ctx->block + n, 0, 64 - n);
        sha256_blocks(ctx->state, ctx->block, 1);
        n = 0;
    }
    std::memset(ctx->block + n, 0, 56 - n);
    store_be64(ctx->block + 56, bits);
    sha256_blocks(ctx->state, ctx->block, 1);
    for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, ctx->state[i]);
}

extern "C" void vmod_sha256_compute(const void* data, uint64_t len, uint8_t out[32]) {
    VmodSha256Ctx ctx;
    vmod_sha256_init(&ctx);
    vmod_sha256_update(&ctx, data, len);
    vmod_sha256_final(&ctx, out);
}

extern "C" void psx_sha256_init(VmodSha256Ctx* ctx) { vmod_sha256_init(ctx); }
extern "C" void psx_sha256_update(VmodSha256Ctx* ctx, const void* data, uint64_t len) {
    vmod_sha256_update(ctx, data, len);
}
extern "C" void psx_sha256_final(VmodSha256Ctx* ctx, uint8_t out[32]) { vmod_sha256_final(ctx, out); }
extern "C" void psx_sha256_compute(const void* data, uint64_t len, uint8_t out[32]) {
    vmod_sha256_compute(data, len, out);
}

// Returns 0 on success, 1 when the path is null, not a regular file or cannot be opened, and 2
// when memory or reading fails. out is written only on success.
extern "C" int psx_sha256_file(const char* path, uint8_t out[32]) {
    if (!path) return 1;
    std::error_code ec;
    // The error_code overload returns false on a failed lookup instead of throwing through the C
    // interface.
    if (!std::filesystem::is_regular_file(path, ec)) return 1;
    // "e": the descriptor must not leak into a relaunched image.
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rbe"));
    if (!f) return 1;
    std::unique_ptr<char[]> stream_buf(new (std::nothrow) char[kFileChunk]);
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kFileChunk]);
    if (!stream_buf || !buf) return 2;
    std::setvbuf(f.get(), stream_buf.get(), _IOFBF, kFileChunk);
    // The platform service is unavailable here: the software path serves.
    VmodSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (;;) {
        size_t n = std::fread(buf.get(), 1, kFileChunk, f.get());
        if (n > 0) psx_sha256_update(&ctx, buf.get(), n);
        // A short read means end of file or an error, told apart below. A file of exactly 1 MiB
        // takes a second read, which returns 0 and sets the end-of-file flag.
        if (n < kFileChunk) break;
    }
    if (std::ferror(f.get()) || !std::feof(f.get())) return 2;
    psx_sha256_final(&ctx, out);
    return 0;
}

// Returns 1 on success and 0 on failure, the reverse of psx_sha256_file. out is emptied first, so
// a failure leaves an empty string, never a partial digest.
extern "C" int source_stateio_file_sha256(const char* path, char out[65]) {
    if (!out) return 0;
    out[0] = '\0';
    if (!path || !*path) return 0;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rbe"));
    if (!f) return 0;
    uint8_t buf[65536];
    VmodSha256Ctx ctx;
    psx_sha256_init(&ctx);
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) psx_sha256_update(&ctx, buf, n);
    if (std::ferror(f.get())) return 0;
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    digest_hex(digest, 32, out);
    return 1;
}

extern "C" void vantroui_sha1_init(VantroSha1Ctx* c) {
    static const uint32_t kStart[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::memcpy(c->state, kStart, sizeof kStart);
    c->bytes = 0;
    c->fill = 0;
}

// Buffers like the SHA-256 update: fill stays below 64 between calls, and whole blocks are
// compressed directly from the input.
extern "C" void vantroui_sha1_update(VantroSha1Ctx* c, const void* data, size_t len) {
    if (len == 0) return;  // data may be null then (an empty vector's storage)
    const uint8_t* p = static_cast<const uint8_t*>(data);
    c->bytes += len;
    if (c->fill) {
        const size_t take = std::min(len, size_t(64) - c->fill);
        std::memcpy(c->block + c->fill, p, take);
        c->fill += uint32_t(take), p += take, len -= take;
        if (c->fill < 64) return;
        sha1_compress(c->state, c->block);
        c->fill = 0;
    }
    for (; len >= 64; p += 64, len -= 64) sha1_compress(c->state, p);
    std::memcpy(c->block, p, len);
    c->fill = uint32_t(len);
}

// Pads a zeroed local copy of the partial block, but still advances c->state.
extern "C" void vantroui_sha1_final(VantroSha1Ctx* c, uint8_t out[20]) {
    const uint64_t bits = c->bytes * 8;
    uint8_t block[64] = {};
    size_t rest = c->fill;
    std::memcpy(block, c->block, rest);
    block[rest++] = 0x80;
    if (rest > 56) {
        sha1_compress(c->state, block);
        // Clears the marker and message bytes, leaving the second block with zeros and the length
        // alone.
        std::memset(block, 0, sizeof block);
    }
    store_be64(block + 56, bits);
    sha1_compress(c->state, block);
    for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, c->state[i]);
}

extern "C" void vantroui_sha1_compute(const void* data, size_t len, uint8_t out[20]) {
    VantroSha1Ctx c;
    vantroui_sha1_init(&c);
    vantroui_sha1_update(&c, data, len);
    vantroui_sha1_final(&c, out);
}

extern "C" void vantroui_sha1_hex(const uint8_t digest[20], char out[41]) { digest_hex(digest, 20, out); }

namespace PSXVantroV4 {

// Refuses the instructions road on a CPU without them and keeps the earlier choice. The setting
// affects the whole process, including hashes already under way.
bool sha256_set_road(Sha256Road road) {
    if (road == Sha256Road::instructions && !host_has_sha_instructions()) return false;
    s_sha256_road.store(road, std::memory_order_relaxed);
    return true;
}

const HostSha256::Api& HostSha256::api() {
    // No cryptography library to load on this platform: the table stays empty.
    static const Api s_api{};
    return s_api;
}

// Without a service there is never a hash handle.
HostSha256::HostSha256() = default;
HostSha256::~HostSha256() = default;

// Leaves the output buffer untouched, so it holds no digest after this returns.
bool host_sha256_bytes(const void*, size_t, uint8_t*) {
    // Unavailable: every caller hashes the same buffer with psx_sha256_compute.
    return false;
}

}  // namespace PSXVantroV4
