// Dumping guest textures and finding them again as replacements.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "enhance/hdtex/hdtex_repl.h"
#include "hdtex_test_util.h"

using namespace hdtest;

namespace {

// A 4-bit texture of 4 words x 16 lines at (x, 0) and its palette at (0, 480).
struct Vram {
    // Indexed as y * 1024 + x, like the queries made from it. A query holds a raw pointer into
    // this vector, so the Vram must outlive its queries, and later writes to w show through them.
    std::vector<uint16_t> w = std::vector<uint16_t>(kVramWords);
    void texture(uint16_t x, uint16_t seed) {
        for (int y = 0; y < 16; y++)
            for (int i = 0; i < 4; i++) {
                // The texel in column c of row y gets palette index (c + y + seed) & 7, lowest
                // nibble first. Row 0 of seed 0 starts with the word 0x3210, and its indices stay
                // within 0..7.
                uint16_t word = 0;
                for (int t = 0; t < 4; t++) word |= uint16_t(((i * 4 + t + y + seed) & 7) << (4 * t));
                w[size_t(y) * 1024 + x + i] = word;
            }
        // Seeds 0 and 8 give the same pattern because of the & 7, so the first word also takes the
        // seed. Seed 0 adds nothing, which keeps its indices at 0..7.
        w[x] = uint16_t(w[x] + seed * 0x0101);  // every seed its own content
        // Entry i has red 2i and blue 31 - i, so entry 1 is red 2, blue 30. Entry 0 is the word 0,
        // which is drawn as transparent.
        for (int i = 0; i < 16; i++) w[480 * 1024 + i] = uint16_t(i == 0 ? 0 : (i * 2) | ((31 - i) << 10));
    }
    HdTextureDrawQuery query(uint16_t x) const {
        HdTextureDrawQuery q{};
        // A page starts on a multiple of 64 words, and the rest becomes u at four texels a word: x
        // = 92 gives page 64 and u 112..127. With x a multiple of 4, u_max is at most 255.
        q.page_x = uint16_t(x & ~63);
        q.mode = 0;
        q.u_min = uint8_t((x & 63) * 4);
        q.u_max = uint8_t(q.u_min + 15);
        q.v_max = 15;
        q.clut_y = 480;
        q.vram = w.data();
        q.vram_words = w.size();
        return q;
    }
};

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    // Directory order is unspecified, hence the sort. A missing folder gives an empty list, since
    // the error code overload does not throw.
    std::sort(out.begin(), out.end());
    return out;
}

ReplTexturePack* open(const fs::path& root) {
    ReplTexturePack* p = nullptr;
    char error[256];
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value. A failed
    // open is reported here and returns what p then holds; the caller destroys the pack.
    EXPECT_TRUE(repl_texture_pack_create(root.string().c_str(), &p, error, sizeof error)) << error;
    return p;
}

}  // namespace

TEST(HdTexDump, DumpedTextureComesBackAsItsReplacement) {
    TempDir dir;
    Vram v;
    v.texture(640, 0);
    ReplTexturePack* p = open(dir.path);
    ASSERT_EQ(repl_texture_pack_track_upload(p, 640, 0, 4, 16, v.w.data(), v.w.size()), 1);
    const HdTextureDrawQuery qr = v.query(640);
    char error[256] = {};
    EXPECT_EQ(repl_texture_pack_dump_draw(p, &qr, 0, error, sizeof error), 1);
    EXPECT_EQ(repl_texture_pack_dump_draw(p, &qr, 0, error, sizeof error), 0);  // nothing new
    EXPECT_EQ(repl_texture_pack_flush_dumps(p, error, sizeof error), 1) << error;
    repl_texture_pack_destroy(p);

    const std::vector<fs::path> dumps = files_in(dir / "dumps");
    ASSERT_EQ(dumps.size(), 1u);
    ReplTextureKey key{};
    ASSERT_TRUE(repl_texture_parse_name(dumps[0].filename().string().c_str(), &key));
    EXPECT_EQ(key.hash, repl_texture_hash_rect(v.w.data(), v.w.size(), 640, 0, 4, 16));
    // Four words of four texels each.
    EXPECT_EQ(key.width, 16);
    EXPECT_EQ(key.palette_min, 0);
    EXPECT_EQ(key.palette_max, 7);
    // Only the entries from palette_min to palette_max count, here 0..7, so eight words are hashed
    // and not all 16.
    EXPECT_EQ(key.palette_hash, repl_texture_hash_words_le(v.w.data() + 480 * 1024, 8));
    // The file is a PNG any reader takes: texel 1 of row 0 uses palette entry 1.
    const std::string rgba = run("convert " + q(dumps[0]) + " rgba:-");
    ASSERT_EQ(rgba.size(), 16u * 16u * 4u);
    EXPECT_EQ(uint8_t(rgba[0 + 3]), 0);  // index 0 is colour 0: transparent
    // Five bits widen to eight with rounding: red 2 gives 525 / 31 = 16, and blue 30 gives 7665 /
    // 31 = 247.
    EXPECT_EQ(uint8_t(rgba[4]), (2 * 255 + 15) / 31);
    EXPECT_EQ(uint8_t(rgba[6]), (30 * 255 + 15) / 31);
    EXPECT_EQ(uint8_t(rgba[7]), 255);

    // Painted at four times the size it replaces the texture on the next run.
    fs::create_directories(dir / "replacements");
    // The file name carries the key, so the painted copy must keep it to be found.
    run("convert " + q(dumps[0]) + " -scale 400% " + q(dir / "replacements" / dumps[0].filename()));
    ReplTexturePack* r = open(dir.path);
    ASSERT_EQ(repl_texture_pack_track_upload(r, 640, 0, 4, 16, v.w.data(), v.w.size()), 1);
    ReplTextureMatch m[64];
    uint64_t n = 0;
    ASSERT_EQ(repl_texture_pack_match_parts(r, &qr, 0, m, 64, &n), 1);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(m[0].u_origin, 0);
    EXPECT_EQ(m[0].span_u, 16);
    ReplTexturePixels px{};
    int got = 0;
    // Decoding runs in the background, so this polls for up to 500 * 5 ms, or 2.5 seconds.
    for (int i = 0; i < 500 && got != 1; i++) {
        EXPECT_GE(repl_texture_pack_request_decode(r, m[0].entry), 0);
        got = repl_texture_pack_acquire_decoded(r, m[0].entry, &px);
        if (got != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(got, 1);
    EXPECT_EQ(px.width, 64);
    EXPECT_EQ(px.stride, 256);
    repl_texture_pixels_release(&px);
    // A different palette is a different texture: no match.
    v.w[480 * 1024 + 3] ^= 1;
    // qr points into v.w and so already sees the flipped bit, but the pack has to be told of the
    // write. Entry 3 is one of the eight hashed entries.
    repl_texture_pack_invalidate(r, 0, 480, 16, 1);
    EXPECT_EQ(repl_texture_pack_match_parts(r, &qr, 0, m, 64, &n), 0);
    repl_texture_pack_destroy(r);
}

// Two packs on two threads dump into one folder: each name is written once,
// by the first writer; a file already there is left as it was; no temporary
// file stays behind.
TEST(HdTexDump, TwoPacksDumpingAtOnce) {
    TempDir dir;
    constexpr int kTextures = 24;
    Vram base;
    base.texture(0, 0);
    // Learn the name of texture 0 and put a file of that name in the way.
    {
        // The name depends on content, not on the folder, so a throwaway folder yields the name
        // that the workers will produce.
        TempDir probe;
        ReplTexturePack* p = open(probe.path);
        repl_texture_pack_track_upload(p, 0, 0, 4, 16, base.w.data(), base.w.size());
        const HdTextureDrawQuery q = base.query(0);
        repl_texture_pack_dump_draw(p, &q, 0, nullptr, 0);
        repl_texture_pack_flush_dumps(p, nullptr, 0);
        repl_texture_pack_destroy(p);
        const std::vector<fs::path> f = files_in(probe / "dumps");
        ASSERT_EQ(f.size(), 1u);
        write_file(dir / "dumps" / f[0].filename().string(), "keep");
    }
    std::atomic<int> failures{0};
    const auto worker = [&] {
        Vram v;
        ReplTexturePack* p = open(dir.path);
        for (int t = 0; t < kTextures; t++) {
            // The 24 textures sit side by side over 96 words, so the later ones fall in the page
            // at 64.
            const uint16_t x = uint16_t(t * 4);
            v.texture(x, uint16_t(t));
            if (t == 0) v = base;
            repl_texture_pack_track_upload(p, x, 0, 4, 16, v.w.data(), v.w.size());
            const HdTextureDrawQuery q = v.query(x);
            char error[256] = {};
            // A result of 0 means nothing new was queued and is no failure.
            if (repl_texture_pack_dump_draw(p, &q, 0, error, sizeof error) < 0) failures++;
        }
        if (repl_texture_pack_flush_dumps(p, nullptr, 0) != 1) failures++;
        repl_texture_pack_destroy(p);
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    const std::vector<fs::path> dumps = files_in(dir / "dumps");
    // Both workers dump the same 24 contents, so there are 24 files and not 48; the planted one is
    // among them.
    EXPECT_EQ(dumps.size(), size_t(kTextures));
    int kept = 0;
    for (const fs::path& f : dumps) {
        EXPECT_EQ(f.string().find(".partial-"), std::string::npos) << f;
        const std::vector<uint8_t> bytes = read_file(f);
        if (bytes == std::vector<uint8_t>{'k', 'e', 'e', 'p'}) kept++;
        else EXPECT_EQ(bytes.size() > 8 && bytes[1] == 'P', true) << f;
    }
    EXPECT_EQ(kept, 1);
}

TEST(HdTexDump, OnePixelPngIsStoredBlocks) {
    TempDir dir;
    const uint8_t px[4] = {1, 2, 3, 4};
    std::FILE* f = std::fopen((dir / "a.png").c_str(), "wb");
    ASSERT_TRUE(hdtex::png_write_rgba(f, px, 1, 1));
    std::fclose(f);
    const std::vector<uint8_t> bytes = read_file(dir / "a.png");
    // Signature 8, IHDR 12 + 13, IDAT 12 + 16, IEND 12. The 16 are a zlib header of 2, a block
    // header of 5, a filter byte with 4 pixel bytes, and a checksum of 4.
    ASSERT_EQ(bytes.size(), 8u + 25u + 28u + 12u);
    // The IDAT data starts after the signature, the IHDR and the chunk's own length and type: 8 +
    // 25 + 8 = 41.
    const std::vector<uint8_t> idat(bytes.begin() + 41, bytes.begin() + 41 + 16);
    // 0x78 0x01 opens the zlib stream, 0x01 marks a final stored block, then come length 5, its
    // complement 0xFFFA, filter 0 and the pixel. The four checksum bytes after these are not
    // compared.
    const std::vector<uint8_t> want = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 0, 1, 2, 3, 4};
    EXPECT_TRUE(std::equal(want.begin(), want.end(), idat.begin()));
    EXPECT_EQ(run("convert " + q(dir / "a.png") + " rgba:- | od -An -tu1 | tr -s ' '"), " 1 2 3 4\n");
}
