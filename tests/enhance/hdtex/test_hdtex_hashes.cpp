/*
 * Builds small packs in scratch folders with an outside image tool and drives the pack calls
 * against them, checking return codes, messages and, for tracking, the pack's internal upload
 * list. File names supply the keys, a texture checksum and a palette checksum or the word index;
 * uploads tracked from guest memory supply the checksums that matching compares with them. Tests
 * that need uploads overlapping each other load a hand-built state image, because live tracking
 * cuts older uploads where newer ones land. Decoding runs on a worker, so those tests poll.
 */
#include <gtest/gtest.h>

// The Hashes.ini pack kind: opening and its refusals, the CRC keys, upload
// tracking and its saved image, matching, the decode cache and preload.
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "enhance/hdtex/hdtex_hashes.h"
#include "hdtex_test_util.h"

using namespace hdtest;
using namespace hdtex::hashes;

namespace {

// PNG32 forces RGBA output whatever the file's extension. The colour goes to the shell unquoted,
// so it must be a plain word.
void png(const fs::path& p, int w = 8, int h = 8, const char* colour = "red") {
    fs::create_directories(p.parent_path());
    run("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" + colour + " PNG32:" + q(p));
}

// Owns the handle. A refused open leaves p null and the reason in err, and the destructor then
// passes that null on to the destroy call.
struct Pack {
    HdTexturePack* p = nullptr;
    std::string err;
    explicit Pack(const fs::path& root) {
        char e[256] = {};
        hd_texture_pack_create(root.c_str(), &p, e, sizeof e);
        err = e;
    }
    ~Pack() { hd_texture_pack_destroy(p); }
};

// Reads the pack's own list: each row is a rectangle still intact in video memory, followed by
// where its first word lies inside the upload. A missing upload index throws.
std::vector<std::array<uint32_t, 6>> fragments(const HdTexturePack* p, size_t i) {
    std::vector<std::array<uint32_t, 6>> out;
    for (const Fragment& f : p->uploads.at(i).fragments) out.push_back({f.x, f.y, f.w, f.h, f.src_x, f.src_y});
    return out;
}

// An upload of w x h words of one value; its checksum.
uint32_t upload(HdTexturePack* p, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t value = 0x1234) {
    // As all words are equal, the checksum depends only on the value and on w * h, not on the
    // shape or place.
    std::vector<uint16_t> words(size_t(w) * h, value);
    uint32_t hash = 0;
    EXPECT_EQ(hd_texture_pack_track_upload(p, x, y, w, h, words.data(), words.size(), &hash), 1);
    return hash;
}

std::string hex8(uint32_t v, bool lower = false) {
    char b[16];
    std::snprintf(b, sizeof b, lower ? "%08x" : "%08X", v);
    return b;
}

// A tracking state image of uploads (serial, hash, width, height, one fragment at x, y).
std::vector<uint8_t> state_image(uint64_t next, const std::vector<std::array<uint32_t, 6>>& uploads) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    // The header takes 24 bytes: magic, version, the next serial in 64 bits, the upload count at
    // 16 and a reserved word at 20. Numbers are little-endian.
    u32(0x31544448);
    u32(1);
    u32(uint32_t(next));
    u32(0);
    u32(uint32_t(uploads.size()));
    u32(0);
    // Each upload takes 32 bytes: serial in 64 bits, hash, width and height, a fragment count of
    // 1, then the 12-byte fragment, which covers the whole upload from source 0, 0.
    for (const auto& [serial, hash, w, h, x, y] : uploads) {
        u32(serial);
        u32(0);
        u32(hash);
        u16(w);
        u16(h);
        u32(1);
        for (uint32_t v : {x, y, w, h, 0u, 0u}) u16(v);
    }
    return b;
}

}  // namespace

TEST(HdTexHashes, OpeningRefusesBadLayoutsWithTheirMessages) {
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directories(dir / "none");
    write_file(dir / "two" / "Hashes.ini", "");
    fs::create_directories(dir / "two" / "a-texture-replacements");
    fs::create_directories(dir / "two" / "B-TEXTURE-REPLACEMENTS");
    write_file(dir / "empty" / "Hashes.ini", "");
    fs::create_directories(dir / "nopng" / "x-texture-replacements");
    write_file(dir / "nopng" / "Hashes.ini", "");
    write_file(dir / "nopng" / "x-texture-replacements" / "readme.txt", "");
    write_file(dir / "nopng" / "x-texture-replacements" / "12-34.jpg", "");
    fs::create_directories(dir / "folderonly" / "y-texture-replacements");
    png(dir / "folderonly" / "y-texture-replacements" / "1-2.png");
    // The demand for exactly one folder fails both for two folders and for none. A folder of PNGs
    // below a root without Hashes.ini is not picked up, and 12-34.jpg has a numeric name but the
    // wrong extension.
    const struct {
        const char* root;
        const char* message;
    } cases[] = {
        {"file", "HD asset root is not a directory"},
        {"missing", "HD asset root is not a directory"},
        {"none", "no numeric PNGs or Hashes.ini + replacement directory found"},
        {"folderonly", "no numeric PNGs or Hashes.ini + replacement directory found"},
        {"two", "pack root must contain exactly one *-texture-replacements directory"},
        {"empty", "pack root must contain exactly one *-texture-replacements directory"},
        {"nopng", "replacement directory has no numeric PNGs"},
    };
    for (const auto& c : cases) {
        Pack p(dir / c.root);
        EXPECT_EQ(p.p, nullptr) << c.root;
        EXPECT_EQ(p.err, c.message) << c.root;
    }
    char e[64];
    EXPECT_EQ(hd_texture_pack_create("x", nullptr, e, sizeof e), 0);
    EXPECT_STREQ(e, "out_pack is null");
    unsetenv("PSXVANTRO_HD_TEXTURE_ROOT");
    // A variable that is set but empty is reported as unset.
    setenv("PSXVANTRO_HD_TEXTURE_ROOT", "", 1);
    HdTexturePack* p = nullptr;
    EXPECT_EQ(hd_texture_pack_create("", &p, e, sizeof e), 0);
    EXPECT_STREQ(e, "HD asset root is unset (PSXVANTRO_HD_TEXTURE_ROOT)");
    // An empty root falls back to the variable; the suffix test ignores case.
    fs::remove_all(dir / "two" / "a-texture-replacements");
    png(dir / "two" / "B-TEXTURE-REPLACEMENTS" / "7-index.PNG");
    setenv("PSXVANTRO_HD_TEXTURE_ROOT", (dir / "two").c_str(), 1);
    ASSERT_EQ(hd_texture_pack_create(nullptr, &p, e, sizeof e), 1) << e;
    HdTexturePackInfo info{};
    hd_texture_pack_get_info(p, &info);
    EXPECT_EQ(std::string(info.replacement_dir), (dir / "two" / "B-TEXTURE-REPLACEMENTS").string());
    // A name of the form 7-index is filed under the reserved palette key kIndexClut, and the .PNG
    // extension in capitals is accepted.
    EXPECT_EQ(hd_texture_pack_lookup(p, 7, kIndexClut, nullptr), 1);
    hd_texture_pack_destroy(p);
    unsetenv("PSXVANTRO_HD_TEXTURE_ROOT");
    // info still holds the data of the pack above, so the null root shows that a null pack clears
    // it.
    hd_texture_pack_get_info(nullptr, &info);
    EXPECT_EQ(info.root, nullptr);
    // A null pack gives -1, apart from the 0 of a key that is not found.
    EXPECT_EQ(hd_texture_pack_lookup(nullptr, 1, 2, nullptr), -1);
}

TEST(HdTexHashes, NamesIniValuesDuplicatesAndIdentity) {
    TempDir dir;
    const fs::path a = dir / "pack" / "a";
    // Four names are valid, of which AB-1 and ab-01 are the same key, since case and leading zeros
    // do not count. The others have a second dash, an empty half, a 0x prefix or a wrong
    // extension.
    for (const char* name : {"1A2B3C4D-00FF00FF.png", "1234-5.png", "AB-1.png", "ab-01.png", "1A2B-3C-4D.png",
                             "-12.png", "12-.png", "12-34.jpg", "0x12-3.png", "12-34.png.txt"})
        png(a / name);
    // Layout A reads the parent folder's Hashes.ini.
    write_file(dir / "pack" / "Hashes.ini",
               "# comment\n[section]\n  1234-5  =  foo  \r\n1A2B3C4D-FF00FF=\nab-1 = first\nAB-1 = second\nno "
               "equals\nzz-1 = bad\n");
    Pack p(a);
    ASSERT_NE(p.p, nullptr) << p.err;
    HdTexturePackInfo info{};
    hd_texture_pack_get_info(p.p, &info);
    EXPECT_EQ(info.png_files, 4u);
    EXPECT_EQ(info.duplicate_keys, 1u);
    // The doubled key is left out of the texture count, which leaves 1A2B3C4D-00FF00FF and 1234-5.
    EXPECT_EQ(info.textures, 2u);
    // The two entries are 1234-5 and 1A2B3C4D-FF00FF, the latter with an empty value. The lines
    // for AB-1, the line without an equals sign and the non-hexadecimal zz-1 are not counted.
    EXPECT_EQ(info.ini_entries, 2u);
    HdTextureEntryInfo e{};
    ASSERT_EQ(hd_texture_pack_lookup(p.p, 0x1234, 5, &e), 1);
    EXPECT_STREQ(e.ini_value, "foo");
    EXPECT_EQ(std::string(e.path), (a / "1234-5.png").string());
    ASSERT_EQ(hd_texture_pack_lookup(p.p, 0x1A2B3C4D, 0x00FF00FF, &e), 1);
    EXPECT_STREQ(e.ini_value, "");
    // 2 reports an ambiguous key, and no path is given as there is no single file to name.
    EXPECT_EQ(hd_texture_pack_lookup(p.p, 0xAB, 1, &e), 2);
    EXPECT_EQ(e.path, nullptr);
    EXPECT_EQ(hd_texture_pack_lookup(p.p, 0xAB, 2, &e), 0);
    // This asks by texture checksum alone, and an ambiguous key still counts as present. 0x12
    // would be found if one of the refused names such as 12-34.jpg had been taken.
    EXPECT_EQ(hd_texture_pack_has_texture(p.p, 0xAB), 1);
    EXPECT_EQ(hd_texture_pack_has_texture(p.p, 0x12), 0);

    // The identity follows the keys, not the file names; another key set differs.
    const fs::path b = dir / "b", c = dir / "c";
    // This pack has no ini file and holds AB-1 once, yet its identity must equal that of the first
    // pack, where the key is doubled and ini values exist.
    for (const char* name : {"1a2b3c4d-ff00ff.png", "001234-5.png", "ab-1.png"}) png(b / name);
    for (const char* name : {"1234-6.png"}) png(c / name);
    Pack pb(b), pc(c);
    ASSERT_NE(pb.p, nullptr);
    ASSERT_NE(pc.p, nullptr);
    EXPECT_EQ(hd_texture_pack_identity(pb.p), hd_texture_pack_identity(p.p));
    EXPECT_NE(hd_texture_pack_identity(pc.p), hd_texture_pack_identity(p.p));
    EXPECT_NE(hd_texture_pack_identity(p.p), 0u);
    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
}

TEST(HdTexHashes, ChecksumsAgreeWithZlibAndPalettesWrap) {
    TempDir dir;
    // Stored low byte first, the two words are the bytes of the text 1234, so zlib can serve as
    // the reference.
    const uint16_t words[] = {0x3231, 0x3433};
    const std::string py = run(python() + " -c 'import zlib; print(zlib.crc32(b\"1234\"), zlib.crc32(b\"\"))'");
    EXPECT_EQ(std::to_string(hd_texture_crc32_words_le(words, 2)) + " 0\n", py);
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 4), 0u);
    EXPECT_EQ(hd_texture_crc32_words_le(words, 0), 0u);

    std::vector<uint16_t> vram(kVramWords);
    // i * 7 alone repeats every 64 lines in 16 bits; adding the line number keeps those lines
    // apart, so reading the wrong line changes the checksum.
    for (size_t i = 0; i < vram.size(); i++) vram[i] = uint16_t(i * 7 + (i >> 10));
    // Spans include both ends and are joined in the order given, which is how a wrapped palette
    // has to be read.
    auto crc_of = [&](int row, std::initializer_list<std::pair<int, int>> spans) {
        std::vector<uint16_t> w;
        for (auto [from, to] : spans)
            for (int x = from; x <= to; x++) w.push_back(vram[size_t(row) * 1024 + x]);
        return hd_texture_crc32_words_le(w.data(), w.size());
    };
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 1016, 3, 0), crc_of(3, {{1016, 1023}, {0, 7}}));
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 900, 3, 1), crc_of(3, {{900, 1023}, {0, 131}}));
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 700, 0), crc_of(188, {{0, 15}}));
    // Modes 2 and 3 have no palette and give 0, as does a buffer one word short of the full video
    // memory.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 2), 0u);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 3), 0u);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size() - 1, 0, 0, 0), 0u);
}

TEST(HdTexHashes, TrackingSplitsCutsAndIndexesUploads) {
    TempDir dir;
    png(dir / "p" / "1-2.png");
    Pack p(dir / "p");
    ASSERT_NE(p.p, nullptr) << p.err;
    upload(p.p, 1016, 0, 16, 16);
    using F = std::array<uint32_t, 6>;
    EXPECT_EQ(fragments(p.p, 0), (std::vector<F>{{1016, 0, 8, 16, 0, 0}, {0, 0, 8, 16, 8, 0}}));
    // The cells follow the bounding box and not the fragments: the two pieces at opposite edges
    // span all 1024 words, which makes 32 cells of 32 words in one row.
    EXPECT_EQ(p.p->uploads[0].cells.size(), 32u);
    hd_texture_pack_reset_tracking(p.p);
    upload(p.p, 1022, 510, 4, 4);
    // Crossing both edges makes four pieces. The last is the corner that wrapped to 0, 0 and comes
    // from 2, 2 inside the upload.
    EXPECT_EQ(fragments(p.p, 0).at(3), (F{0, 0, 2, 2, 2, 2}));
    hd_texture_pack_reset_tracking(p.p);
    upload(p.p, 100, 40, 50, 30);
    // Cells are 32 x 32 words, 32 to a row. x 100..149 covers columns 3 and 4, y 40..69 rows 1 and
    // 2, so the first cell is 1 * 32 + 3 = 35.
    EXPECT_EQ(p.p->uploads[0].cells, (std::vector<uint16_t>{35, 36, 67, 68}));
    // The same rectangle again replaces the first upload; serials never repeat after a reset.
    upload(p.p, 100, 40, 50, 30);
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(p.p), 1u);
    EXPECT_EQ(p.p->uploads[0].serial, 4u);
    hd_texture_pack_reset_tracking(p.p);
    upload(p.p, 0, 0, 64, 64);
    EXPECT_EQ(p.p->uploads[0].serial, 5u);
    // A hole in the middle leaves up to four pieces, in the order above, below, left and right.
    // Their areas add up to 4096 - 64 words, and each keeps its offset into the upload.
    hd_texture_pack_invalidate(p.p, 16, 16, 8, 8);
    EXPECT_EQ(
        fragments(p.p, 0),
        (std::vector<F>{{0, 0, 64, 16, 0, 0}, {0, 24, 64, 40, 0, 24}, {0, 16, 16, 8, 0, 16}, {24, 16, 40, 8, 24, 16}}));
    // A write over the whole upload drops it; a wrapping one is never rejected early.
    hd_texture_pack_invalidate(p.p, 1000, 500, 100, 100);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.p), 0u);
    // In turn: no width, wider than video memory, higher than it, and 15 words given where 4 x 4
    // needs 16.
    for (const auto& bad : {std::array<int, 3>{0, 4, 16}, {1025, 4, 1025 * 4}, {4, 513, 4 * 513}, {4, 4, 15}}) {
        std::vector<uint16_t> words(size_t(std::max(bad[2], 1)));
        // Preset to 7 so that the check below proves a refused upload writes 0.
        uint32_t hash = 7;
        EXPECT_EQ(
            hd_texture_pack_track_upload(p.p, 0, 0, uint16_t(bad[0]), uint16_t(bad[1]), words.data(), bad[2], &hash),
            0);
        EXPECT_EQ(hash, 0u);
    }
    // The refused uploads used up no serial.
    EXPECT_EQ(p.p->next_serial, 6u);

    // The listing at a point: newest first, comma separated, only whole objects.
    // Uploads overlap only in a loaded state: later ones cut earlier ones.
    const std::vector<uint8_t> three = state_image(9, {{6, 0xAB, 8, 8, 0, 0}, {7, 1, 8, 8, 4, 4}, {8, 2, 8, 8, 6, 6}});
    ASSERT_EQ(hd_texture_pack_tracking_state_load(p.p, three.data(), three.size()), 1);
    char text[1024];
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(p.p, 7, 7, text, sizeof text), 3);
    EXPECT_STREQ(text,
                 "{\"serial\":8,\"hash\":\"00000002\",\"w\":8,\"h\":8,\"rect\":[6,6,8,8],\"src\":[0,0],\"in_pack\":0},"
                 "{\"serial\":7,\"hash\":\"00000001\",\"w\":8,\"h\":8,\"rect\":[4,4,8,8],\"src\":[0,0],\"in_pack\":1},"
                 "{\"serial\":6,\"hash\":\"000000ab\",\"w\":8,\"h\":8,\"rect\":[0,0,8,8],\"src\":[0,0],\"in_pack\":0}");
    // One object here takes 83 characters, and a second with its comma would need 167. The listing
    // stops after the first and leaves no trailing comma.
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.p, 7, 7, text, 120), 1);
    EXPECT_EQ(std::string(text).find(",{"), std::string::npos);
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.p, 100, 100, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

TEST(HdTexHashes, TrackingStateImageRoundTripsAndRefusesEveryFault) {
    uint8_t* img = nullptr;
    size_t size = 0;
    // Without a pack the save still yields a valid image, with no uploads and a next serial of 1.
    ASSERT_EQ(hd_texture_pack_tracking_state_save(nullptr, &img, &size), 1);
    const uint8_t empty[24] = {0x48, 0x44, 0x54, 0x31, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(size, 24u);
    EXPECT_EQ(std::memcmp(img, empty, 24), 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(img, size), 1);
    hd_texture_pack_tracking_state_free(img);

    TempDir dir;
    png(dir / "p" / "1-2.png");
    Pack a(dir / "p"), b(dir / "p");
    ASSERT_NE(a.p, nullptr) << a.err;
    const uint32_t hash = upload(a.p, 1016, 0, 16, 16);
    ASSERT_EQ(hd_texture_pack_tracking_state_save(a.p, &img, &size), 1);
    // After the 24-byte header come the serial at 24, the hash at 32, the size at 36 and the
    // fragment count at 40. The fragments start at 44 and 56: x = 0x3F8 = 1016 with source 0, then
    // x = 0 with source 8.
    std::vector<uint8_t> want = {0x48,
                                 0x44,
                                 0x54,
                                 0x31,
                                 1,
                                 0,
                                 0,
                                 0,
                                 2,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 1,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 1,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 uint8_t(hash),
                                 uint8_t(hash >> 8),
                                 uint8_t(hash >> 16),
                                 uint8_t(hash >> 24),
                                 0x10,
                                 0,
                                 0x10,
                                 0,
                                 2,
                                 0,
                                 0,
                                 0,
                                 0xF8,
                                 3,
                                 0,
                                 0,
                                 8,
                                 0,
                                 0x10,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 8,
                                 0,
                                 0x10,
                                 0,
                                 8,
                                 0,
                                 0,
                                 0};
    const std::vector<uint8_t> image(img, img + size);
    hd_texture_pack_tracking_state_free(img);
    EXPECT_EQ(image, want);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(b.p, image.data(), image.size()), 1);
    EXPECT_EQ(fragments(b.p, 0), fragments(a.p, 0));
    // Bounds and cells are not part of the image, so loading has to rebuild them from the
    // fragments.
    EXPECT_EQ(b.p->uploads[0].bounds.w, 1024u);
    EXPECT_EQ(b.p->next_serial, 2u);
    EXPECT_EQ(b.p->uploads[0].cells.size(), 32u);
    // Numbering goes on from the loaded next serial, so the new upload cannot share one with a
    // restored upload.
    upload(b.p, 0, 100, 4, 4);
    EXPECT_EQ(b.p->uploads.back().serial, 2u);

    // Every fault refuses the whole image and leaves the pack as it was.
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        // Returns a copy of the good image with the bytes from this offset on replaced, so each
        // case has one fault.
        std::vector<uint8_t> v = image;
        size_t i = at;
        for (uint8_t x : bytes) v[i++] = x;
        return v;
    };
    std::vector<uint8_t> trailing = image, cut = image;
    trailing.push_back(0);
    cut.pop_back();
    // Offset 64 is the second fragment's source x: 9 + 8 passes the width of 16. Offset 56 is its
    // x, and 0xF8, 3 puts it at 1016 on top of the first. The size has to match exactly, so one
    // byte more or less is a fault too.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> faults = {
        {"reserved", with(20, {1})},
        {"version", with(4, {2})},
        {"magic", with(0, {0x49})},
        {"trailing byte", trailing},
        {"cut", cut},
        {"serial equal to next", with(24, {2})},
        {"serial zero", with(24, {0})},
        {"src_x + w beyond the width", with(44 + 12 + 8, {9})},
        {"overlapping fragments", with(44 + 12, {0xF8, 3})},
        {"no fragments", with(40, {0})},
        {"width 0", with(36, {0})},
    };
    const size_t before = b.p->uploads.size();
    for (const auto& [what, v] : faults) {
        EXPECT_EQ(hd_texture_pack_tracking_state_check(v.data(), v.size()), 0) << what;
        EXPECT_EQ(hd_texture_pack_tracking_state_load(b.p, v.data(), v.size()), 0) << what;
    }
    EXPECT_EQ(b.p->uploads.size(), before);
    // Two uploads with one serial.
    std::vector<uint8_t> twice(image.begin(), image.end());
    // The count becomes 2 and the next serial 3, so the repeated serial 1 is the one fault left.
    // Changing the second serial to 2 makes the image valid, although both uploads cover the same
    // words: overlap is refused within one upload, not between two.
    twice[16] = 2;
    twice.insert(twice.end(), image.begin() + 24, image.end());
    twice[8] = 3;
    EXPECT_EQ(hd_texture_pack_tracking_state_check(twice.data(), twice.size()), 0);
    twice[24 + 44] = 2;
    EXPECT_EQ(hd_texture_pack_tracking_state_check(twice.data(), twice.size()), 1);
    // 8193 uploads can neither be read nor written.
    std::vector<uint8_t> many = with(16, {0x01, 0x20});
    EXPECT_EQ(hd_texture_pack_tracking_state_check(many.data(), many.size()), 0);
    for (uint16_t i = 0; i < 8193; i++) upload(b.p, uint16_t(i % 1024), uint16_t(i / 1024 * 16 + 200), 1, 1);
    ASSERT_GT(hd_texture_pack_tracking_upload_count(b.p), 8192u);
    EXPECT_EQ(hd_texture_pack_tracking_state_save(b.p, &img, &size), 0);
    // img still held the address freed earlier, so null shows that a refused save clears it.
    EXPECT_EQ(img, nullptr);
}

TEST(HdTexHashes, MatchingNeedsOneUploadHoldingTheSampledArea) {
    TempDir dir;
    std::vector<uint16_t> vram(kVramWords);
    for (int i = 0; i < 16; i++) vram[480 * 1024 + i] = uint16_t(0x8000 | i);
    const uint32_t clut = hd_texture_hash_clut(vram.data(), vram.size(), 0, 480, 0);
    std::vector<uint16_t> tex(64 * 64, 0x5555);
    // The texture is one repeated value, so the two checksums differ by word count alone: 4096
    // against 1024.
    const uint32_t big = hd_texture_crc32_words_le(tex.data(), tex.size());
    const uint32_t direct = hd_texture_crc32_words_le(tex.data(), 16 * 64);
    png(dir / "p" / (hex8(big) + "-" + hex8(clut) + ".png"), 256, 64);
    png(dir / "p" / (hex8(big) + "-index.png"), 256, 64);
    png(dir / "p" / (hex8(direct) + "-index.png"), 16, 64);
    Pack p(dir / "p");
    ASSERT_NE(p.p, nullptr) << p.err;
    auto query = [&](uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1, uint16_t clut_y = 480) {
        return HdTextureDrawQuery{640, 256, mode, u0, u1, v0, v1, 0, clut_y, vram.data(), vram.size()};
    };
    HdTextureMatch m{};
    // 128 texels of 4 bits are 32 words, 640..671. The 16-word upload below reaches only to 655.
    HdTextureDrawQuery q = query(0, 0, 127, 0, 63);
    EXPECT_EQ(hd_texture_pack_match(p.p, &q, &m), 0);  // nothing tracked
    // An upload holding part of the sampled area never matches, though its key has an entry.
    hd_texture_pack_track_upload(p.p, 640, 256, 16, 64, tex.data(), 16 * 64, nullptr);
    EXPECT_EQ(hd_texture_pack_match(p.p, &q, &m), 0);
    // A larger upload holding all of it matches with the area's offsets inside it.
    hd_texture_pack_track_upload(p.p, 632, 250, 64, 64, tex.data(), tex.size(), nullptr);
    q = query(0, 4, 63, 2, 50);
    ASSERT_EQ(hd_texture_pack_match(p.p, &q, &m), 1);
    EXPECT_EQ(m.texture_hash, big);
    EXPECT_EQ(m.clut_hash, clut);  // the exact entry wins over the index entry
    EXPECT_EQ(m.upload_width, 64);
    EXPECT_EQ(m.offset_x, 8 + 1);
    EXPECT_EQ(m.offset_y, 6 + 2);
    // Another palette finds the index entry.
    q = query(0, 4, 63, 2, 50, 481);
    ASSERT_EQ(hd_texture_pack_match(p.p, &q, &m), 1);
    EXPECT_EQ(m.clut_hash, kIndexClut);
    // A cut outside the sampled area keeps the match; one inside it ends it.
    hd_texture_pack_invalidate(p.p, 690, 300, 2, 2);
    EXPECT_EQ(hd_texture_pack_match(p.p, &q, &m), 1);
    hd_texture_pack_invalidate(p.p, 650, 270, 1, 1);
    EXPECT_EQ(hd_texture_pack_match(p.p, &q, &m), 0);
    // A 15-bit draw looks up (hash, 0) only and never an index entry.
    hd_texture_pack_reset_tracking(p.p);
    hd_texture_pack_track_upload(p.p, 640, 256, 16, 64, tex.data(), 16 * 64, nullptr);
    q = query(2, 0, 15, 0, 63);
    EXPECT_EQ(hd_texture_pack_match(p.p, &q, &m), 0);
    // The same 16 words read as 64 texels of 4 bits do find the index entry, so the miss above
    // comes from the mode and not from the upload.
    q = query(0, 0, 63, 0, 63, 481);
    EXPECT_EQ(hd_texture_pack_match(p.p, &q, &m), 1);
    // Two uploads that both hold the area (only a loaded state can say so) are ambiguous.
    uint8_t* img = nullptr;
    size_t size = 0;
    ASSERT_EQ(hd_texture_pack_tracking_state_save(p.p, &img, &size), 1);
    std::vector<uint8_t> two(img, img + size);
    hd_texture_pack_tracking_state_free(img);
    two[16] = 2;
    two.insert(two.end(), two.begin() + 24, two.begin() + 24 + 32);
    // Serials have to differ and stay below the next serial, or the load would refuse the image
    // before matching is reached.
    two[24 + 32] = uint8_t(two[24] + 1);
    two[8] = uint8_t(two[24] + 2);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(p.p, two.data(), two.size()), 1);
    EXPECT_EQ(hd_texture_pack_match(p.p, &q, &m), 2);
    EXPECT_EQ(m.path, nullptr);
    // Bad arguments.
    q.vram_words = kVramWords - 1;
    EXPECT_EQ(hd_texture_pack_match(p.p, &q, &m), -1);
    // This form takes the colour mode from bits 7 and 8 of its first number, and mode 3 is
    // refused.
    EXPECT_EQ(hd_texture_pack_match_draw(p.p, 3 << 7, 0, 480, 0, 1, 0, 1, vram.data(), vram.size(), &m), -1);
}

TEST(HdTexHashes, MatchingSeesWrappedRangesAndDuplicateKeys) {
    TempDir dir;
    std::vector<uint16_t> vram(kVramWords);
    std::vector<uint16_t> row(128, 0x0F0F);
    const uint32_t hash = hd_texture_crc32_words_le(row.data(), row.size());
    png(dir / "p" / (hex8(hash) + "-index.png"));
    // The same checksum in small letters with INDEX in capitals is the same key, so a match on it
    // is reported as ambiguous with 2.
    png(dir / "p" / (hex8(hash, true) + "-INDEX.png"));
    Pack p(dir / "p");
    ASSERT_NE(p.p, nullptr) << p.err;
    // An 8-bit draw from u 250 round to u 5 samples words 125..127 and 0..2 of the page.
    hd_texture_pack_track_upload(p.p, 0, 0, 128, 1, row.data(), row.size(), nullptr);
    HdTextureMatch m{};
    EXPECT_EQ(hd_texture_pack_match_draw(p.p, 1 << 7, 0, 0, 250, 5, 0, 0, vram.data(), vram.size(), &m), 2);
    // With the upload cut here the result falls from 2 to 0, which shows that the part after the
    // wrap is checked as well.
    hd_texture_pack_invalidate(p.p, 1, 0, 1, 1);  // word 1 lies in the second range
    EXPECT_EQ(hd_texture_pack_match_draw(p.p, 1 << 7, 0, 0, 250, 5, 0, 0, vram.data(), vram.size(), &m), 0);
}

TEST(HdTexHashes, DecodeCacheWorkerBudgetAndLeases) {
    TempDir dir;
    png(dir / "p" / "1-1.png", 1024, 1024);
    png(dir / "p" / "2-2.png", 512, 512);
    // One column more than the first image: 1025 * 1024 * 4 is 4096 bytes over the 4 MiB budget
    // set below.
    png(dir / "p" / "3-3.png", 1025, 1024);
    write_file(dir / "p" / "4-4.png", "");
    write_file(dir / "p" / "5-5.png", "not an image");
    Pack p(dir / "p");
    ASSERT_NE(p.p, nullptr) << p.err;
    // The worker decodes a 4 MiB image: two minutes is a hang guard on a loaded machine.
    auto wait_ready = [&](uint32_t t, uint32_t c) {
        int r = 0;
        // A request returns 0 while decoding is pending, 1 once ready and -1 on failure, so the
        // wait ends on success and failure alike.
        for (int i = 0; i < 12000 && (r = hd_texture_pack_request_decode(p.p, t, c)) == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return r;
    };
    // Exactly the size of the 1024 x 1024 image, so it fits only when the 1 MiB image has been
    // evicted.
    hd_texture_pack_set_decode_budget(p.p, 4u << 20);
    HdTexturePixels px{};
    EXPECT_EQ(hd_texture_pack_request_decode(p.p, 2, 2), 0);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.p, 2, 2, &px), 0);
    ASSERT_EQ(wait_ready(2, 2), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(p.p, 2, 2, &px), 1);
    EXPECT_EQ(px.stride, 512u * 4);
    // The 4 MiB image evicts the other one; its leased pixels stay readable.
    ASSERT_EQ(wait_ready(1, 1), 1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.p, 2, 2, nullptr), -1);
    HdTexturePixels again{};
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.p, 2, 2, &again), 0);
    EXPECT_EQ(px.pixels[0], 0xFF);  // red
    EXPECT_EQ(px.pixels[4 * 512 * 512 - 1], 0xFF);
    // The lease keeps evicted pixels alive until this call, which also clears it so that px can be
    // used again.
    hd_texture_pixels_release(&px);
    EXPECT_EQ(px.lease, nullptr);
    // Too large for the budget, empty and undecodable files fail for good.
    for (uint32_t k : {3u, 4u, 5u}) {
        EXPECT_EQ(wait_ready(k, k), -1) << k;
        EXPECT_EQ(hd_texture_pack_acquire_decoded(p.p, k, k, &px), -1) << k;
    }
    EXPECT_EQ(hd_texture_pack_request_decode(p.p, 9, 9), -1);  // not in the pack
    // A budget of 0 evicts what is ready and refuses keys not in the cache.
    hd_texture_pack_set_decode_budget(p.p, 0);
    // This refusal comes from the budget and does not last, unlike the failures above: once the
    // budget is raised, the same key decodes again.
    EXPECT_EQ(hd_texture_pack_request_decode(p.p, 1, 1), -1);
    hd_texture_pack_set_decode_budget(p.p, 64u << 20);
    EXPECT_EQ(wait_ready(1, 1), 1);
}

TEST(HdTexHashes, PreloadPinsWithinTheCap) {
    TempDir dir;
    png(dir / "p" / "1-1.png", 16, 16);
    png(dir / "p" / "2-2.png", 16, 16);
    png(dir / "p" / "02-2.png", 16, 16);  // a duplicate: not eligible
    write_file(dir / "p" / "3-3.png", "broken");
    Pack p(dir / "p");
    ASSERT_NE(p.p, nullptr) << p.err;
    TexturePreloadStats st{};
    EXPECT_EQ(hd_texture_pack_preload(p.p, 0, 4, &st), 0);
    // The two images are 1-1 and the broken 3-3, since the doubled key is left out. With a cap of
    // 0 the good one counts as over the cap, and the broken one still counts as failed.
    EXPECT_EQ(st.images, 2);
    EXPECT_EQ(st.over_cap, 1);
    EXPECT_EQ(st.preloaded, 0);
    EXPECT_EQ(st.failed, 1);
    EXPECT_EQ(hd_texture_pack_preload(p.p, 1u << 20, 4, &st), 0);  // the broken file stays out
    EXPECT_EQ(st.preloaded, 1);
    // One image of 16 x 16 pixels at four bytes each, 1024 in all.
    EXPECT_EQ(st.bytes, 16u * 16 * 4);
    EXPECT_EQ(hd_texture_pack_request_decode(p.p, 1, 1), 1);  // pinned and ready
    // The image pinned by the call before takes 1024 bytes, more than this cap of 100. The result
    // is -1, yet that image is not counted as over the cap.
    EXPECT_EQ(hd_texture_pack_preload(p.p, 100, 4, &st), -1);
    EXPECT_EQ(st.over_cap, 0);
    EXPECT_EQ(st.failed, 1);
    EXPECT_EQ(hd_texture_pack_preload(nullptr, 0, 1, &st), -1);
}
