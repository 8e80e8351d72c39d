/*
 * Checks the CRC-32, SHA-1 and SHA-256 functions against fixed vectors, zlib and the system's
 * digest programs. Most tests digest in memory and compare lower-case hex text, so a mismatch
 * prints readably. The SHA-256 tests also switch between implementations through a process-wide
 * setting, which a scope object puts back to the best one. The last tests go through files and the
 * developer tool, where the status for unreadable or unknown input counts as much as the digest.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "host_test_util.h"
#include "psx_digest.h"

using host_test::run_capture;
using host_test::ScratchDir;
using host_test::write_file;

namespace {

// Two lower-case digits per byte with leading zeros kept, so byte 0x0a gives "0a" and 32 bytes
// give 64 characters. The buffer holds one pair and its terminator.
std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string sha256_hex_of(const std::string& s) {
    uint8_t d[32];
    psx_sha256_compute(s.data(), s.size(), d);
    return hex(d, 32);
}

// The standard fixes the sequence mt19937 yields for a seed, so a failing length or split fails
// again with the same bytes on the next run.
std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

TEST(Crc32, CheckValueFromEveryCopy) {
    const char* digits = "123456789";
    EXPECT_EQ(crc32_compute(digits, 9), 0xCBF43926u);
    EXPECT_EQ(vantroui_crc32_compute(digits, 9), 0xCBF43926u);
    EXPECT_EQ(vmod_crc32_compute(digits, 9), 0xCBF43926u);
    // The update form works on the raw register: the caller passes all ones to start and inverts
    // the result itself. Without that last inversion the nine digits leave the complement of the
    // check value.
    EXPECT_EQ(crc32_update(0xFFFFFFFFu, digits, 9), ~0xCBF43926u);
    EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
    EXPECT_EQ(vmod_crc32_compute(nullptr, 0), 0u);
}

TEST(Crc32, MatchesZlibForShortLengthsAndAnySplit) {
    auto data = random_bytes(4099, 7);
    // Lengths 0 to 17 fall on both sides of 8 and 16, so input shorter than a group of eight,
    // exact groups and leftover bytes are all compared.
    for (size_t len = 0; len <= 17; ++len) {
        uLong ref = crc32(0, data.data(), uInt(len));
        EXPECT_EQ(crc32_compute(data.data(), len), ref) << len;
        EXPECT_EQ(vantroui_crc32_compute(data.data(), len), ref) << len;
    }
    uLong whole = crc32(0, data.data(), uInt(data.size()));
    // The register passes from one call to the next uninverted; only the final value is inverted.
    // Split 4098 leaves a single byte for the second call.
    for (size_t split : {1u, 3u, 7u, 8u, 9u, 1000u, 4098u}) {
        uint32_t r = crc32_update(0xFFFFFFFFu, data.data(), split);
        r = crc32_update(r, data.data() + split, data.size() - split);
        EXPECT_EQ(~r, whole) << split;
    }
    // Misaligned starts take the same path.
    EXPECT_EQ(crc32_compute(data.data() + 3, 1001), crc32(0, data.data() + 3, 1001));
}

// Sets a SHA-256 road for one scope and puts the best back after it.
struct Sha256RoadScope {
    // False when the road could not be set; the tests then skip that road rather than judge
    // whichever one is in force.
    bool taken;
    explicit Sha256RoadScope(PSXVantroV4::Sha256Road road) : taken(PSXVantroV4::sha256_set_road(road)) {}
    ~Sha256RoadScope() { PSXVantroV4::sha256_set_road(PSXVantroV4::Sha256Road::best); }
};

TEST(Sha256, Fips180VectorsOnEveryRoad) {
    using PSXVantroV4::Sha256Road;
    // The published lengths also exercise the padding, which needs 9 bytes after the message. 56 +
    // 9 = 65 spills into a second block, 112 + 9 = 121 fits in two, and 1000000 is exactly 15625
    // blocks, so its padding fills a block alone.
    for (Sha256Road road : {Sha256Road::best, Sha256Road::portable, Sha256Road::instructions}) {
        Sha256RoadScope scope(road);
        if (!scope.taken) continue;  // a CPU without the SHA instructions
        SCOPED_TRACE(int(road));
        EXPECT_EQ(sha256_hex_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        EXPECT_EQ(sha256_hex_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(sha256_hex_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        EXPECT_EQ(sha256_hex_of("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnop"
                                "qrlmnopqrsmnopqrstnopqrstu"),
                  "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
        std::string million(1000000, 'a');
        EXPECT_EQ(sha256_hex_of(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }
}

// The CPU's instructions against the portable code: every length to 300
// (each padding case, one block or two at the end), odd starts, and a few
// large inputs.
TEST(Sha256, TheInstructionsGiveThePortableDigestsAtEveryLength) {
    using PSXVantroV4::Sha256Road;
    // The scope is a temporary that ends with this condition, so the probe leaves the best road
    // set before the comparisons start.
    if (!Sha256RoadScope(Sha256Road::instructions).taken) GTEST_SKIP() << "no SHA instructions on this CPU";
    // The 300 spare bytes are all needed: the largest case below starts at 1 and reads 2^20 + 299
    // bytes, ending exactly at the end of the data.
    const auto data = random_bytes((1 << 20) + 300, 29);
    auto digest = [&](Sha256Road road, size_t at, size_t n) {
        Sha256RoadScope scope(road);
        uint8_t d[32];
        psx_sha256_compute(data.data() + at, n, d);
        return hex(d, 32);
    };
    for (size_t n = 0; n <= 300; ++n) {
        // Starts cycle through offsets 0 to 6, so the lengths are read from odd addresses as well
        // as aligned ones.
        const size_t at = n % 7;
        ASSERT_EQ(digest(Sha256Road::instructions, at, n), digest(Sha256Road::portable, at, n)) << n;
    }
    for (size_t n : {size_t(4096), size_t(36000), size_t(65536 + 17), size_t(1) << 20, (size_t(1) << 20) + 299})
        EXPECT_EQ(digest(Sha256Road::instructions, 1, n), digest(Sha256Road::portable, 1, n)) << n;
}

TEST(Sha256, StreamingInAnyPiecesEqualsOneCall) {
    auto data = random_bytes(1000, 11);
    uint8_t whole[32];
    vmod_sha256_compute(data.data(), data.size(), whole);
    // 55 and 56 lie on either side of the last length whose padding fits its block, and 63 to 65
    // surround the block size. Pieces of 65 make the buffered remainder shift at every call, and
    // the last piece is the 25 bytes left after 15 full ones.
    for (size_t piece : {1u, 55u, 56u, 63u, 64u, 65u}) {
        VmodSha256Ctx ctx;
        psx_sha256_init(&ctx);
        for (size_t off = 0; off < data.size(); off += piece)
            psx_sha256_update(&ctx, data.data() + off, std::min(piece, data.size() - off));
        uint8_t got[32];
        psx_sha256_final(&ctx, got);
        EXPECT_EQ(hex(got, 32), hex(whole, 32)) << piece;
    }
}

TEST(Sha1, Fips180VectorsAndHex) {
    struct {
        std::string in, want;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        uint8_t d[20];
        // 40 digits and the terminator.
        char text[41];
        vantroui_sha1_compute(c.in.data(), c.in.size(), d);
        vantroui_sha1_hex(d, text);
        EXPECT_EQ(std::string(text), c.want);
    }
    // An empty vector's storage is null: no bytes, the digest of nothing.
    uint8_t d[20];
    char text[41];
    vantroui_sha1_compute(nullptr, 0, d);
    vantroui_sha1_hex(d, text);
    EXPECT_EQ(std::string(text), cases[0].want);
}

TEST(Sha256File, ResultCodesAndHexForm) {
    ScratchDir dir;
    uint8_t d[32] = {};
    // A folder can often be opened for reading and fails only at the first read, so it is tested
    // apart from a missing path.
    EXPECT_EQ(psx_sha256_file(dir.path().c_str(), d), 1);
    EXPECT_EQ(psx_sha256_file(dir.file("missing").c_str(), d), 1);
    write_file(dir.file("empty"), "");
    ASSERT_EQ(psx_sha256_file(dir.file("empty").c_str(), d), 0);
    EXPECT_EQ(hex(d, 32), sha256_hex_of(""));

    // Filled beforehand so that the empty string below proves the failing call cleared it. This
    // function returns 1 for success and 0 for failure, the reverse of psx_sha256_file.
    char text[65] = "junk";
    EXPECT_EQ(source_stateio_file_sha256("", text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(source_stateio_file_sha256(dir.file("missing").c_str(), text), 0);
    write_file(dir.file("abc"), "abc");
    ASSERT_EQ(source_stateio_file_sha256(dir.file("abc").c_str(), text), 1);
    EXPECT_EQ(std::string(text), sha256_hex_of("abc"));
}

TEST(Sha256Host, ServiceUnavailableSoCallersFallBack) {
    uint8_t d[32];
    EXPECT_FALSE(PSXVantroV4::host_sha256_bytes("abc", 3, d));
    EXPECT_EQ(PSXVantroV4::HostSha256::api().algorithm, nullptr);
    EXPECT_FALSE(PSXVantroV4::HostSha256().available());
}

// The developer tool against the system's own digest programs.
TEST(DigestCommand, MatchesSystemToolsOnBoundarySizes) {
    ScratchDir dir;
    std::vector<std::pair<std::string, size_t>> files;
    for (size_t n : {0u, 1u, 55u, 56u, 63u, 64u, 65u}) files.push_back({dir.file("f" + std::to_string(n)), n});
    // Larger than the 1 MiB read pieces, and not a multiple of them.
    files.push_back({dir.file("large"), (3u << 20) + 12345});
    unsigned seed = 1;
    for (const auto& [path, n] : files) {
        auto bytes = random_bytes(n, seed++);
        write_file(path, std::string(bytes.begin(), bytes.end()));
    }
    // The system programs print the file name after the digest, so only the text before the first
    // space or newline is compared.
    auto first_word = [](const std::string& s) { return s.substr(0, s.find_first_of(" \n")); };
    for (const auto& [path, n] : files) {
        std::string ours, theirs;
        ASSERT_EQ(run_capture({PSXV_DEV_BIN, "digest", "sha256", path}, &ours), 0);
        ASSERT_EQ(run_capture({"/usr/bin/sha256sum", path}, &theirs), 0);
        EXPECT_EQ(first_word(ours), first_word(theirs)) << n;
        ours.clear(), theirs.clear();
        ASSERT_EQ(run_capture({PSXV_DEV_BIN, "digest", "sha1", path}, &ours), 0);
        ASSERT_EQ(run_capture({"/usr/bin/sha1sum", path}, &theirs), 0);
        EXPECT_EQ(first_word(ours), first_word(theirs)) << n;
        ours.clear(), theirs.clear();
        ASSERT_EQ(run_capture({PSXV_DEV_BIN, "digest", "crc32", path}, &ours), 0);
        // %08x keeps leading zeros, so the tool must print all eight digits to match.
        ASSERT_EQ(run_capture({"/usr/bin/python3", "-c",
                               "import sys,zlib;print('%08x'%zlib.crc32(open(sys.argv[1],'rb').read()))", path},
                              &theirs),
                  0);
        EXPECT_EQ(first_word(ours), first_word(theirs)) << n;
    }
    std::string out;
    // An unknown algorithm gives status 2 even though the file exists, which keeps it distinct
    // from the 1 for an unreadable path.
    EXPECT_EQ(run_capture({PSXV_DEV_BIN, "digest", "md5", files[0].first}, &out), 2);
    // A folder or a missing file is a plain "cannot read" (status 1) for every digest, never a crash.
    for (const char* algo : {"crc32", "sha256", "sha1"}) {
        EXPECT_EQ(run_capture({PSXV_DEV_BIN, "digest", algo, dir.file("missing")}, &out), 1) << algo;
        EXPECT_EQ(run_capture({PSXV_DEV_BIN, "digest", algo, dir.path()}, &out), 1) << algo;
    }
}

}  // namespace
