// CHD images made by chdman, read back byte for byte against chdman's own
// extraction, and damaged CHDs that must fail rather than return bad bytes.
#include <zlib.h>
#include <zstd.h>

#include "disc/disc_chd.h"
#include "disc/disc_image.h"
#include "disc_test_util.h"

#include <algorithm>

using namespace disc_test;
using vantro_image::ImageReader;

namespace {

// GoogleTest calls TearDown after the last test of the program. The Images destructor removes the
// same folder at exit, and remove_all on a folder that is already gone does nothing.
class RemoveImages : public ::testing::Environment {
  public:
    void TearDown() override {
        std::error_code ec;
        if (!images().dir.empty()) fs::remove_all(images().dir, ec);
    }
};
// Registered by a namespace-scope initializer, so it is in place before the tests run. GoogleTest
// owns the object and deletes it; the pointer must not be deleted here.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new RemoveImages);

// Every sector as dump-raw writes it: raw, or user data of a cooked track.
std::vector<uint8_t> reader_dump(ImageReader& r) {
    std::vector<uint8_t> out;
    uint8_t s[2352];
    for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
        // The raw read goes first because a cooked track refuses it and then gives 2048 bytes
        // through ReadSector. If both fail the whole dump is empty, which cannot equal the
        // expected bytes, since callers check that those are not empty.
        if (r.ReadRawSector(lba, s)) out.insert(out.end(), s, s + 2352);
        else if (r.ReadSector(lba, s)) out.insert(out.end(), s, s + 2048);
        else return {};
    }
    return out;
}

}  // namespace

TEST(DiscChd, EveryCodecReadsAsChdmanExtractsIt) {
    Images& im = images();
    // ok is set only after xorriso and sox have both succeeded, so a machine without these tools
    // fails the test here instead of comparing nothing.
    ASSERT_TRUE(im.ok);
    struct Case {
        fs::path input;
        const char* codec;
    };
    // The cue input mixes a Mode 2 data track with audio, m1_cue does the same with Mode 1
    // sectors, and the .iso gives a CHD with 2048-byte sectors.
    const Case cases[] = {{im.cue, "cdlz"},    {im.cue, "cdzl"},    {im.cue, "cdfl"}, {im.cue, "none"},
                          {im.m1_cue, "cdlz"}, {im.m1_cue, "cdzl"}, {im.iso, "cdlz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.filename().string() + " " + c.codec);
        const fs::path chd = chd_of(c.input, c.codec);
        ASSERT_FALSE(chd.empty());
        const std::vector<uint8_t> want = chdman_extract(chd);
        ASSERT_FALSE(want.empty());
        ImageReader r;
        ASSERT_TRUE(r.Open(chd)) << r.LastError();
        EXPECT_EQ(reader_dump(r), want);
        // The dev tool writes the same bytes.
        const fs::path dump = chd.parent_path() / "dump.bin";
        ASSERT_EQ(run(std::string(PSXV_DEV_BIN) + " disc dump-raw " + q(chd) + " -o " + q(dump)), 0);
        EXPECT_TRUE(read_file(dump) == want);
    }
}

// A cooked image keeps only user data: dump-raw writes it and says so; a raw image says nothing.
TEST(DiscChd, DumpRawOfACookedImageSaysItWritesUserBytes) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    const fs::path dump = im.dir / "cooked.bin";
    for (const fs::path& image : {im.iso, im.cue}) {
        SCOPED_TRACE(image.filename().string());
        // Standard error is what is looked at; the bytes go to the file.
        const fs::path said = im.dir / "said.txt";
        // Calls std::system directly because run() throws standard error away, and that stream is
        // what this test reads.
        ASSERT_EQ(std::system(("timeout 120 " + std::string(PSXV_DEV_BIN) + " disc dump-raw " + q(image) + " -o " +
                               q(dump) + " 2>" + q(said))
                                  .c_str()),
                  0);
        const std::vector<uint8_t> text = read_file(said);
        const bool cooked =
            std::string(text.begin(), text.end()).find("stored cooked; they were written as their 2048 user bytes") !=
            std::string::npos;
        // Both directions are checked: the notice must appear for the .iso and must be absent for
        // the raw cue image.
        EXPECT_EQ(cooked, image == im.iso);
        if (image == im.iso) EXPECT_TRUE(read_file(dump) == read_file(im.iso));
    }
}

TEST(DiscChd, TrackTableMatchesTheCueSheet) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    ImageReader cue, chd;
    ASSERT_TRUE(cue.Open(im.cue));
    ASSERT_TRUE(chd.Open(chd_of(im.cue, "cdlz")));
    ASSERT_EQ(chd.TrackCount(), 2);
    EXPECT_EQ(chd.GetSectorCount(), cue.GetSectorCount());
    for (int t = 1; t <= 2; ++t) {
        // In the cue sheet track 2 has INDEX 00 at 00:00:00 and INDEX 01 at 00:01:00, so its start
        // lies 75 sectors after its pregap. The CHD has to keep both positions.
        EXPECT_EQ(chd.TrackStartLBA(t), cue.TrackStartLBA(t));
        EXPECT_EQ(chd.TrackPregapLBA(t), cue.TrackPregapLBA(t));
        EXPECT_EQ(chd.TrackIsAudio(t), cue.TrackIsAudio(t));
    }
    // The image was made with the name "VANTRO TEST". The reader returns it without the space,
    // while identify_disc keeps the space.
    EXPECT_EQ(chd.GetVolumeID(), "VANTROTEST");
    uint8_t a[2048], b[2048];
    // Covers the first sector, the volume descriptor at 16, a later data sector and one inside the
    // audio track, where ReadSector must also succeed and give the same 2048 bytes.
    for (uint32_t lba : {0u, 16u, 200u, cue.TrackStartLBA(2) + 10}) {
        ASSERT_TRUE(cue.ReadSector(lba, a));
        ASSERT_TRUE(chd.ReadSector(lba, b));
        EXPECT_EQ(std::memcmp(a, b, 2048), 0) << lba;
    }
}

TEST(DiscChd, CookedChdFromIsoReadsUserDataAndHasNoRawSectors) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    ImageReader iso, chd;
    ASSERT_TRUE(iso.Open(im.iso));
    ASSERT_TRUE(chd.Open(chd_of(im.iso, "cdlz")));
    EXPECT_EQ(chd.GetVolumeID(), iso.GetVolumeID());
    uint8_t a[2352], b[2352];
    ASSERT_TRUE(iso.ReadSector(16, a));
    ASSERT_TRUE(chd.ReadSector(16, b));
    EXPECT_EQ(std::memcmp(a, b, 2048), 0);
    // The CHD holds only the 2048 user bytes of each sector, so a raw read has no header or parity
    // to return and must fail.
    EXPECT_FALSE(chd.ReadRawSector(16, b));
    EXPECT_EQ(chd.GetFileSize("SYSTEM.CNF"), iso.GetFileSize("SYSTEM.CNF"));
}

namespace {

// A copy of a CHD with the byte at offset changed.
fs::path patched_copy(const fs::path& chd, const std::string& tag, uint64_t offset, uint8_t x) {
    std::vector<uint8_t> bytes = read_file(chd);
    const fs::path out = chd.parent_path() / (tag + ".chd");
    // XOR with a nonzero x always changes the byte. An offset past the end leaves the copy
    // identical to the source, so callers must pass one inside the file.
    if (offset < bytes.size()) bytes[offset] ^= x;
    write_file(out, bytes);
    return out;
}

// Reads n bytes as a big-endian number, so 00 00 01 02 with n = 4 gives 258. n may be at most 8,
// and the caller must keep at + n within the vector.
uint64_t be(const std::vector<uint8_t>& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + i];
    return v;
}

}  // namespace

TEST(DiscChd, DamagedImagesFailWithAMessage) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    const fs::path good = chd_of(im.cue, "cdzl");
    const std::vector<uint8_t> bytes = read_file(good);
    ASSERT_GT(bytes.size(), 200u);
    // The header stores the map's file offset as 8 bytes at 40. The map begins with its own 4-byte
    // length, followed by the 6-byte offset of the first hunk's data.
    const uint64_t mapoffset = be(bytes, 40, 8);
    const uint64_t first_data = be(bytes, static_cast<size_t>(mapoffset) + 4, 6);

    // One flipped byte in the first compressed hunk: its reads fail, every
    // time, and no wrong bytes come back.
    {
        const fs::path bad = patched_copy(good, "flip_hunk", first_data + 40, 0x5A);
        ImageReader r;
        // Opening still works because the volume descriptor is in sector 16, and with 8 frames to
        // a hunk that is hunk 2, not the damaged hunk 0.
        ASSERT_TRUE(r.Open(bad)) << r.LastError();
        uint8_t s[2352];
        const uint64_t opened = r.ChdHunkDecodes();  // the volume descriptor's hunk
        EXPECT_FALSE(r.ReadRawSector(0, s));
        EXPECT_FALSE(r.ReadRawSector(1, s));
        EXPECT_FALSE(r.ReadSector(0, s));
        EXPECT_EQ(r.ChdHunkDecodes() - opened, 3u);  // a failed hunk is not cached
        EXPECT_NE(r.ReadError().find("hunk 0"), std::string::npos) << r.ReadError();
        ImageReader ok;
        ASSERT_TRUE(ok.Open(good));
        // Opening has already decoded something, so the count is taken as a difference from here.
        const uint64_t before = ok.ChdHunkDecodes();
        EXPECT_TRUE(ok.ReadRawSector(0, s));
        EXPECT_TRUE(ok.ReadRawSector(1, s));
        EXPECT_TRUE(ok.ReadSector(7, s));
        EXPECT_EQ(ok.ChdHunkDecodes() - before, 1u);  // one hunk holds frames 0 to 7
        EXPECT_NE(
            run(std::string(PSXV_DEV_BIN) + " disc dump-raw " + q(bad) + " -o " + q(good.parent_path() / "x.bin")), 0);
        chd_file* f = nullptr;
        ASSERT_EQ(chd_open(bad.c_str(), CHD_OPEN_READ, nullptr, &f), CHDERR_NONE);
        // chd_read fills a whole hunk, so the buffer takes its size from the header.
        std::vector<uint8_t> hunk(chd_get_header(f)->hunkbytes);
        EXPECT_NE(chd_read(f, 0, hunk.data()), CHDERR_NONE);
        EXPECT_NE(std::string(chd_last_error(f)).find("hunk 0"), std::string::npos) << chd_last_error(f);
        EXPECT_NE(std::string(chd_last_error(f)).find(bad.string()), std::string::npos);
        chd_close(f);
    }
    struct Case {
        const char* tag;
        uint64_t offset;
        uint8_t x;
        const char* says;
    };
    // Each entry damages one field. Offset 15 is the low byte of the 4-byte version, 110 lies in
    // the parent digest, where a nonzero byte means a parent is needed, and 0x20 turns the first
    // letter of the tag to lower case. 0x40 at 41 adds 2^54 to the map offset, far past the end of
    // the file. The map entry is hit after its 16-byte header.
    const Case cases[] = {
        {"bad_map", mapoffset + 16 + 3, 0x10, "hunk map"},
        {"bad_version", 15, 0x01, "version"},
        {"parent", 110, 0x01, "parent"},
        {"bad_tag", 0, 0x20, "MComprHD"},
        {"bad_mapoffset", 41, 0x40, "map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const fs::path bad = patched_copy(good, c.tag, c.offset, c.x);
        ImageReader r;
        EXPECT_FALSE(r.Open(bad));
        // A refused image must leave the reader closed with no tracks, and the message must name
        // both the cause and the file.
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.TrackCount(), 0);
        EXPECT_NE(r.LastError().find(c.says), std::string::npos) << r.LastError();
        EXPECT_NE(r.LastError().find(bad.string()), std::string::npos) << r.LastError();
    }
    // A truncated CHD: hunks beyond the end are refused at open.
    {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
        const fs::path bad = good.parent_path() / "truncated.chd";
        write_file(bad, cut);
        ImageReader r;
        EXPECT_FALSE(r.Open(bad));
        EXPECT_FALSE(r.LastError().empty());
    }
}

TEST(DiscChd, ShimAnswersMetadataLikeTheLibrary) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    chd_file* f = nullptr;
    ASSERT_EQ(chd_open(chd_of(im.cue, "cdlz").c_str(), CHD_OPEN_READ, nullptr, &f), CHDERR_NONE);
    // A frame is 2352 sector bytes plus 96 subcode bytes, 2448 in all, and a hunk holds whole
    // frames.
    EXPECT_EQ(chd_get_header(f)->hunkbytes % 2448, 0u);
    char buf[256] = {};
    uint32_t len = 0;
    // The index counts from zero, so 1 is the second track. The buffer is zeroed and one byte
    // larger than the size passed, so the text stays terminated.
    EXPECT_EQ(chd_get_metadata(f, CDROM_TRACK_METADATA2_TAG, 1, buf, 255, &len, nullptr, nullptr), CHDERR_NONE);
    EXPECT_EQ(std::string(buf).rfind("TRACK:2 TYPE:AUDIO", 0), 0u) << buf;
    // Index 2 is past the two tracks, and the next call asks for a tag this image does not carry.
    // Both must give the same code.
    EXPECT_EQ(chd_get_metadata(f, CDROM_TRACK_METADATA2_TAG, 2, buf, 255, &len, nullptr, nullptr), 19);
    EXPECT_EQ(chd_get_metadata(f, CDROM_TRACK_METADATA_TAG, 0, buf, 255, &len, nullptr, nullptr), 19);
    std::vector<uint8_t> hunk(chd_get_header(f)->hunkbytes);
    EXPECT_EQ(chd_read(f, 0, hunk.data()), CHDERR_NONE);
    EXPECT_EQ(chd_read(f, 0xFFFFFF, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
    chd_close(f);
    EXPECT_NE(chd_open("/nonexistent/x.chd", CHD_OPEN_READ, nullptr, &f), CHDERR_NONE);
    // f still held the closed handle before this call, so the check proves that a failed open
    // resets it to null.
    EXPECT_EQ(f, nullptr);
}

// chdman here cannot write cdzs, so a hunk is assembled the way the codec
// lays it out: ECC bitmap, sector stream length, zstd sectors, zstd subcode.
TEST(DiscChd, ZstdHunkDecodesAndRebuildsSyncAndParity) {
    constexpr uint32_t frames = 8, hunkbytes = frames * 2448;
    std::vector<uint8_t> want(hunkbytes, 0);
    std::vector<uint8_t> sectors(frames * 2352), subcode(frames * 96, 0);
    const std::vector<uint8_t> user = random_bytes(frames * 2048, 9);
    uint8_t ecc_bits = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* s = &sectors[f * 2352];
        // Even frames are Mode 2 and odd ones Mode 1, so parity has to be rebuilt for both
        // layouts.
        encode_sector(s, &user[f * 2048], 100 + f, f % 2 ? 1 : 2);
        // The expected frame is copied before sync and parity are blanked below; in the other
        // order the test would expect zeros.
        std::memcpy(&want[f * 2448], s, 2352);
        // The subcode byte carries the frame number, so subcode put behind the wrong sector would
        // show up in the comparison.
        subcode[f * 96 + 5] = static_cast<uint8_t>(f);
        want[f * 2448 + 2352 + 5] = static_cast<uint8_t>(f);
        // Frames 0 to 5 set bits 0 to 5, giving a bitmap of 0x3F. Frames 6 and 7 stay complete
        // with their bits clear, so the decoder must pass them through as stored. The blanked
        // parts are the 12 sync bytes and the 276 parity bytes from 2076 to 2351.
        if (f < 6) {  // the encoder drops sync and parity it can rebuild
            ecc_bits |= static_cast<uint8_t>(1u << f);
            std::memset(s, 0, 12);
            std::memset(s + 2076, 0, 276);
        }
    }
    std::vector<uint8_t> zs(ZSTD_compressBound(sectors.size())), zsub(ZSTD_compressBound(subcode.size()));
    const size_t ns = ZSTD_compress(zs.data(), zs.size(), sectors.data(), sectors.size(), 3);
    const size_t nsub = ZSTD_compress(zsub.data(), zsub.size(), subcode.data(), subcode.size(), 3);
    ASSERT_FALSE(ZSTD_isError(ns));
    ASSERT_FALSE(ZSTD_isError(nsub));
    // The stream length is written as two big-endian bytes. That is enough here, because the input
    // is only 8 * 2352 = 18,816 bytes.
    std::vector<uint8_t> hunk = {ecc_bits, static_cast<uint8_t>(ns >> 8), static_cast<uint8_t>(ns)};
    hunk.insert(hunk.end(), zs.begin(), zs.begin() + static_cast<long>(ns));
    hunk.insert(hunk.end(), zsub.begin(), zsub.begin() + static_cast<long>(nsub));
    std::vector<uint8_t> out(hunkbytes);
    ASSERT_EQ(
        chd_cd_decode_hunk(CHD_CODEC_CD_ZSTD, hunk.data(), static_cast<uint32_t>(hunk.size()), out.data(), hunkbytes),
        CHDERR_NONE);
    EXPECT_TRUE(out == want);
    // A cut stream fails.
    EXPECT_NE(chd_cd_decode_hunk(CHD_CODEC_CD_ZSTD, hunk.data(), static_cast<uint32_t>(hunk.size() - 9), out.data(),
                                 hunkbytes),
              CHDERR_NONE);
    hunk[2] ^= 0x7F;  // sector stream length past the end
    EXPECT_NE(
        chd_cd_decode_hunk(CHD_CODEC_CD_ZSTD, hunk.data(), static_cast<uint32_t>(hunk.size()), out.data(), hunkbytes),
        CHDERR_NONE);
}

// Damage anywhere in the header, map or metadata: the image is refused or
// reads what it can, and nothing reads out of bounds or hangs.
TEST(DiscChd, RandomDamageToTheStructuresIsContained) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    const fs::path good = chd_of(im.cue, "cdlz");
    const std::vector<uint8_t> bytes = read_file(good);
    const uint64_t mapoffset = be(bytes, 40, 8), metaoffset = be(bytes, 48, 8);
    const uint64_t mapbytes = be(bytes, static_cast<size_t>(mapoffset), 4);
    // The fixed seed repeats the same damage on every run, so a failing round can be found again.
    std::mt19937 g(1234);
    const fs::path bad = good.parent_path() / "fuzz.chd";
    int opened = 0;
    for (int i = 0; i < 120; ++i) {
        std::vector<uint8_t> b = bytes;
        const int region = i % 3;
        // Rounds take turns: the 124 header bytes, the map with its 16-byte header, then the first
        // 120 bytes of metadata.
        uint64_t at = region == 0 ? g() % 124
            : region == 1         ? mapoffset + g() % (16 + mapbytes)
                                  : metaoffset + g() % 120;
        // Header rounds change one byte, map rounds two and metadata rounds three. The mask is 1
        // to 255, so no XOR is without effect, and positions past the end are moved to the last
        // byte.
        for (int k = 0; k < 1 + i % 3; ++k)
            b[static_cast<size_t>(std::min<uint64_t>(at + k, b.size() - 1))] ^= static_cast<uint8_t>(1 + g() % 255);
        write_file(bad, b);
        ImageReader r;
        if (!r.Open(bad)) {
            EXPECT_FALSE(r.LastError().empty());
            continue;
        }
        ++opened;
        uint8_t s[2352];
        // The results are ignored, since failing is as good as succeeding here. With 8 frames to a
        // hunk, a step of 97 moves 12 hunks and one frame, so the samples fall on different places
        // within a hunk.
        for (uint32_t lba = 0; lba < r.GetSectorCount(); lba += 97) {
            r.ReadRawSector(lba, s);
            r.ReadSector(lba, s);
        }
        std::vector<vantro_image::ISOFileEntry> files = r.ListFiles("");
        // A damaged directory must not produce an endless list; the intact root holds only a few
        // entries.
        EXPECT_LE(files.size(), 100u);
    }
    EXPECT_GT(opened, 0);  // damage to ignored fields (digests) still mounts
}

// Older images carry "CHTR" track entries without gap fields.
TEST(DiscChd, OlderTrackEntriesMountWithoutGaps) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    std::vector<uint8_t> b = read_file(chd_of(im.cue, "none"));
    // Metadata is a linked list: each entry starts with a 4-byte tag, has the next entry's offset
    // as 8 bytes at +8, and zero ends the list. Changing '2' to 'R' keeps every length, so no
    // offset has to move.
    for (uint64_t off = be(b, 48, 8); off != 0 && off + 16 <= b.size(); off = be(b, static_cast<size_t>(off) + 8, 8))
        if (std::memcmp(&b[off], "CHT2", 4) == 0) b[off + 3] = 'R';
    const fs::path old = im.dir / "chtr.chd";
    write_file(old, b);
    ImageReader r, cue;
    ASSERT_TRUE(r.Open(old)) << r.LastError();
    ASSERT_TRUE(cue.Open(im.cue));
    ASSERT_EQ(r.TrackCount(), 2);
    EXPECT_EQ(r.TrackStartLBA(2), r.TrackPregapLBA(2));  // no stored-pregap field any more
    EXPECT_EQ(r.TrackPregapLBA(2), cue.TrackPregapLBA(2));
    EXPECT_EQ(r.GetSectorCount(), cue.GetSectorCount());
    EXPECT_EQ(r.GetVolumeID(), "VANTROTEST");
}
