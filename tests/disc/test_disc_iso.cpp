// ISO9660 lookups and reads, the boot image reader, the identity chain and
// the mod virtual disc in front of the access interface.
#include "disc/disc_access.h"
#include "disc/disc_image.h"
#include "disc_test_util.h"
#include "mods/runtime/mod_runtime_state.h"

using namespace disc_test;
using vantro_image::ImageReader;
using vantro_image::ISOFileEntry;

TEST(DiscIso, LookupsAndReadsOfTheFileTree) {
    // Both images hold the same tree, one as cooked sectors and one as raw, so each check runs on
    // both layouts.
    Images& im = images();
    ASSERT_TRUE(im.ok);
    for (const fs::path& path : {im.iso, im.cue}) {
        SCOPED_TRACE(path.filename().string());
        ImageReader r;
        ASSERT_TRUE(r.Open(path)) << r.LastError();
        EXPECT_EQ(r.GetVolumeID(), "VANTROTEST");  // spaces dropped
        ISOFileEntry e;
        ASSERT_TRUE(r.FindFile("system.cnf", &e));
        EXPECT_EQ(e.name, "SYSTEM.CNF");
        // Names are stored without their ;1 and matched in any letter case, so a query that still
        // has the version finds nothing.
        EXPECT_FALSE(r.FindFile("SYSTEM.CNF;1", &e));
        ASSERT_TRUE(r.FindFile("data\\readme.txt", &e));
        EXPECT_TRUE(r.FindFile("DATA/README.TXT", &e));
        // Two path parts are followed but not a third, and ListFiles gives nothing for a nested
        // folder, although LEVEL1 is not empty. The next test goes deeper by LBA.
        EXPECT_FALSE(r.FindFile("DATA/LEVEL1/DEEP", &e));
        ASSERT_TRUE(r.FindFile("DATA", &e));
        EXPECT_TRUE(e.directory);
        EXPECT_FALSE(r.ListFiles("DATA").empty());
        EXPECT_TRUE(r.ListFiles("DATA/LEVEL1").empty());

        const std::vector<uint8_t> big = read_file(im.tree / "DATA" / "BIG.BIN");
        ASSERT_TRUE(r.FindFile("DATA/BIG.BIN", &e));
        ASSERT_EQ(e.size, big.size());
        std::vector<uint8_t> got(big.size() + 100);
        EXPECT_EQ(r.ReadFile(e, 0, got.data(), got.size()), big.size());
        EXPECT_EQ(std::memcmp(got.data(), big.data(), big.size()), 0);
        // 3000 is byte 952 of the second sector and 13000 lies in the seventh, so the read starts
        // and ends inside a sector.
        EXPECT_EQ(r.ReadFile(e, 3000, got.data(), 10000), 10000u);
        EXPECT_EQ(std::memcmp(got.data(), big.data() + 3000, 10000), 0);
        EXPECT_EQ(r.ReadFile(e, e.size, got.data(), 10), 0u);
        EXPECT_EQ(r.ReadFile(e, e.size - 5, got.data(), 10), 5u);
        ISOFileEntry dir;
        ASSERT_TRUE(r.FindFile("DATA", &dir));
        EXPECT_EQ(r.ReadFile(dir, 0, got.data(), 10), 0u);
        EXPECT_EQ(r.GetFileSize("SLUS_123.45"), 6144u);
        EXPECT_EQ(r.GetFileSize("NOPE"), 0u);
    }
}

TEST(DiscIso, ShortFileReadFromAnOffsetInsideItsSecondSector) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    ImageReader r;
    ASSERT_TRUE(r.Open(im.iso));
    // MAP.DAT is 5000 bytes, three folders deep: reached through the listings.
    ISOFileEntry data;
    ASSERT_TRUE(r.FindFile("DATA", &data));
    // level will point into l1, so l1 must stay alive and unchanged.
    const ISOFileEntry* level = nullptr;
    std::vector<ISOFileEntry> l1 = r.ListFilesByLBA(data.lba, data.size);
    for (const auto& e : l1)
        if (e.name == "LEVEL1") level = &e;
    ASSERT_NE(level, nullptr);
    std::vector<ISOFileEntry> l2 = r.ListFilesByLBA(level->lba, level->size);
    // One entry: the records of the folder itself and of its parent are not listed.
    ASSERT_EQ(l2.size(), 1u);
    std::vector<ISOFileEntry> l3 = r.ListFilesByLBA(l2[0].lba, l2[0].size);
    ASSERT_EQ(l3.size(), 1u);
    ASSERT_EQ(l3[0].size, 5000u);
    const std::vector<uint8_t> map = read_file(im.tree / "DATA" / "LEVEL1" / "DEEP" / "MAP.DAT");
    uint8_t out[10000];
    // 5000 - 3000 leaves 2000 bytes, 1096 from the second sector and 904 from the third, however
    // large the buffer is.
    ASSERT_EQ(r.ReadFile(l3[0], 3000, out, sizeof(out)), 2000u);
    EXPECT_EQ(std::memcmp(out, map.data() + 3000, 2000), 0);  // byte 952 of the second sector on
    EXPECT_TRUE(r.ListFilesByLBA(l2[0].lba, 0).empty());
    EXPECT_TRUE(r.ListFilesByLBA(r.GetSectorCount(), 2048).empty());
    // Rounding this size up to whole sectors in 32 bits would wrap to 0.
    EXPECT_TRUE(r.ListFilesByLBA(1, 0xFFFFFFFFu).empty());
}

TEST(DiscIso, BootImageThroughSystemCnfOrTheGivenPath) {
    ScratchDir t;
    write_text(t.p / "tree" / "SYSTEM.CNF", "BOOT = cdrom:\\EXE\\GAME.EXE;1\r\nTCB = 4\r\n");
    // The first 2048 bytes are the header and the boot image is what follows, so this file yields
    // 4000 bytes and ROOT.EXE 100.
    std::vector<uint8_t> game = random_bytes(2048 + 4000, 5);
    write_file(t.p / "tree" / "EXE" / "GAME.EXE", game);
    std::vector<uint8_t> root = random_bytes(2048 + 100, 6);
    write_file(t.p / "tree" / "ROOT.EXE", root);
    write_file(t.p / "tree" / "TINY.EXE", random_bytes(2048, 7));
    const fs::path iso = t.p / "boot.iso";
    ASSERT_EQ(run("xorriso -as mkisofs -o " + q(iso) + " " + q(t.p / "tree")), 0);
    size_t size = 0;
    std::string found;
    uint8_t* body = psx_read_disc_boot_image("", iso.c_str(), &size, &found);
    ASSERT_NE(body, nullptr);
    // The BOOT value loses its device prefix and ;1 and comes back in lower case with forward
    // slashes.
    EXPECT_EQ(found, "exe/game.exe");
    ASSERT_EQ(size, 4000u);
    EXPECT_EQ(std::memcmp(body, game.data() + 2048, size), 0);
    // The caller owns the returned buffer and releases it with std::free.
    std::free(body);
    body = psx_read_disc_boot_image("cdrom:\\root.exe", iso.c_str(), &size, &found);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(size, 100u);
    std::free(body);
    // TINY.EXE is a header without a body. The 77 is a marker: the failing calls below must leave
    // size as it was.
    size = 77;
    EXPECT_EQ(psx_read_disc_boot_image("TINY.EXE", iso.c_str(), &size, &found), nullptr);
    EXPECT_EQ(psx_read_disc_boot_image("", (t.p / "none.iso").c_str(), &size, &found), nullptr);
    EXPECT_EQ(psx_read_disc_boot_image("x", "", &size, &found), nullptr);
    EXPECT_EQ(size, 77u);
}

TEST(DiscIso, IdentityIsStableAndNeedsAnOpenImage) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    uint8_t a[32], b[32], c[32];
    ImageReader r1, r2, closed;
    EXPECT_FALSE(closed.Identity(a));
    ASSERT_TRUE(r1.Open(im.iso));
    ASSERT_TRUE(r2.Open(im.iso));
    ASSERT_TRUE(r1.Identity(a));
    ASSERT_TRUE(r2.Identity(b));
    EXPECT_EQ(std::memcmp(a, b, 32), 0);
    ImageReader raw;
    ASSERT_TRUE(raw.Open(im.cue));
    ASSERT_TRUE(raw.Identity(c));
    EXPECT_NE(std::memcmp(a, c, 32), 0);  // raw sectors hash differently
}

TEST(DiscIso, ModExtentAndAudioViewInFrontOfTheDisc) {
    ScratchDir t;
    write_file(t.p / "d.iso", std::vector<uint8_t>(2048 * 4000, 0x01));
    IsoHandle h = iso_open((t.p / "d.iso").c_str());
    ASSERT_NE(h, nullptr);
    // The mod runtime's disc layer: 300 sectors of its own past the stock 4,500.
    PSXVantroV4::RuntimeMods& m = PSXVantroV4::mods_state();
    const std::vector<uint8_t> bodies(300 * 2352, 0xEE);
    m.disc_patches_enabled = true;
    m.stock_sector_count = 4500;
    // The extent gets a bare pointer into bodies, so keep bodies alive and its size unchanged
    // until disc_extents is cleared. Its start follows stock_sector_count, not the 4000 sectors of
    // the file.
    m.disc_extents = {{4500, 300, bodies.data()}};
    EXPECT_EQ(iso_track_count(h), 2);
    EXPECT_EQ(iso_track_start_lba(h, 2), 4500u);
    EXPECT_EQ(iso_track_pregap_lba(h, 2), 4500u);
    EXPECT_EQ(iso_track_is_audio(h, 2), 0);
    EXPECT_EQ(iso_sector_count(h), 4800u);
    uint8_t q[12], s[2048];
    int flag = 0;
    ASSERT_EQ(iso_read_subq(h, 4575, q, 12, &flag), 1);
    // 4575 is 75 sectors into track 2, so track time is 00:01:00. Disc time is 4575 + 150 = 4725
    // frames, or 01:03:00.
    const uint8_t want[12] = {0x41, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x03, 0x00, 0x44, 0xD7};
    EXPECT_EQ(std::memcmp(q, want, 12), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(iso_read_sector(h, 4600, s, sizeof(s)), 1);
    EXPECT_EQ(s[0], 0xEE);
    ASSERT_EQ(iso_read_sector(h, 10, s, sizeof(s)), 1);
    EXPECT_EQ(s[0], 0x01);
    m.disc_extents.clear();
    m.stock_sector_count = 0;
    // The disc's own data track comes first, so three entries make four tracks, and the last one
    // ends at 4000 + 5000 = 9000.
    m.cdda_tracks = {{2000, 1000, 0, nullptr}, {3000, 1000, 0, nullptr}, {4000, 5000, 0, nullptr}};
    EXPECT_EQ(iso_cdda_track_count(h), 4);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 1), 0);
    for (int n = 2; n <= 4; ++n) EXPECT_EQ(iso_cdda_track_is_audio(h, n), 1);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 5), 0);
    EXPECT_EQ(iso_cdda_sector_count(h), 9000u);
    // The mod state outlives this test, so it has to be emptied here or later tests in the same
    // process would see it.
    m.cdda_tracks.clear();
    m.disc_patches_enabled = false;
    iso_close(h);
}

// Damaged directory records and descriptors end listings early; nothing is
// read out of bounds.
TEST(DiscIso, DamagedDirectoriesAreContained) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    const std::vector<uint8_t> bytes = read_file(im.iso);
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 g(99);
    ScratchDir t;
    for (int i = 0; i < 150; ++i) {
        std::vector<uint8_t> b = bytes;
        // Sectors 16 to 40 hold the descriptors, path tables and directories.
        for (int k = 0; k < 4; ++k) b[16 * 2048 + g() % (24 * 2048)] = static_cast<uint8_t>(g());
        write_file(t.p / "f.iso", b);
        ImageReader r;
        // Open has to succeed even when the volume descriptor is hit.
        ASSERT_TRUE(r.Open(t.p / "f.iso"));
        ISOFileEntry e;
        std::vector<uint8_t> buf(4 * 1024 * 1024);
        // A damaged record can claim a size far beyond the file, so the buffer size passed in is
        // what limits the read. Results are ignored, since the calls just have to return without a
        // crash.
        for (const char* p : {"SYSTEM.CNF", "DATA/BIG.BIN", "DATA/README.TXT", "SLUS_123.45"})
            if (r.FindFile(p, &e)) r.ReadFile(e, 0, buf.data(), buf.size());
        for (const ISOFileEntry& d : r.ListFiles("DATA")) r.ListFilesByLBA(d.lba, d.size);
        size_t size = 0;
        std::string found;
        std::free(psx_read_disc_boot_image("", (t.p / "f.iso").c_str(), &size, &found));
    }
}

TEST(DiscIso, DevToolCatsFilesOfAnIsoAndItsChd) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    const fs::path out = im.dir / "cat.out";
    for (const fs::path& image : {im.iso, chd_of(im.iso, "cdlz"), im.cue}) {
        // Unlike FindFile, the tool follows a path through three folders.
        for (const char* file : {"DATA/BIG.BIN", "data/level1/deep/map.dat", "SYSTEM.CNF"}) {
            SCOPED_TRACE(image.filename().string() + " " + file);
            ASSERT_EQ(run(std::string(PSXV_DEV_BIN) + " disc cat " + q(image) + " " + file, out.string()), 0);
            std::string rel = file;
            // The tree has upper-case names, so the source is found by raising the path. The cast
            // matters because std::toupper is undefined for negative values.
            for (char& c : rel) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_TRUE(read_file(out) == read_file(im.tree / rel));
        }
        EXPECT_NE(run(std::string(PSXV_DEV_BIN) + " disc cat " + q(image) + " DATA/NOPE.BIN"), 0);
    }
    ASSERT_EQ(run(std::string(PSXV_DEV_BIN) + " disc subq " + q(im.iso) + " 0", out.string()), 0);
    const std::vector<uint8_t> text = read_file(out);
    EXPECT_EQ(std::string(text.begin(), text.end()), "41 01 01 00 00 00 00 00 02 00 28 32\n");
}

namespace {

// One directory record as the ISO9660 tree stores it, padded to an even length.
std::vector<uint8_t> dir_record(const std::string& id, uint32_t lba, uint32_t size, bool dir, size_t length = 0) {
    // 33 fixed bytes, the identifier and padding: A.BIN;1 gives (33 + 7 + 1) & ~1 = 40, a one-byte
    // identifier 34. A length passed in must hold the identifier and stay below 256, since r[0] is
    // one byte.
    std::vector<uint8_t> r(length ? length : (33 + id.size() + 1) & ~size_t(1), 0);
    r[0] = static_cast<uint8_t>(r.size());
    for (int k = 0; k < 4; ++k) {
        // ISO9660 keeps these numbers in both byte orders. The big-endian copies stay zero here,
        // so a reader that used them would find nothing.
        r[2 + k] = static_cast<uint8_t>(lba >> (8 * k));
        r[10 + k] = static_cast<uint8_t>(size >> (8 * k));
    }
    r[25] = dir ? 2 : 0;
    r[32] = static_cast<uint8_t>(id.size());
    std::memcpy(r.data() + 33, id.data(), id.size());
    return r;
}

// A cooked image whose root directory (sector 20, root_size bytes) is laid
// out record by record at the given byte offsets.
std::vector<uint8_t> image_with_root(uint32_t root_size,
                                     const std::vector<std::pair<size_t, std::vector<uint8_t>>>& recs) {
    std::vector<uint8_t> img(2048 * 40, 0);
    uint8_t* pvd = img.data() + 16 * 2048;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    // The root's identifier is a single zero byte, built by count because a literal would end at
    // the zero and give an empty string.
    const std::vector<uint8_t> root = dir_record(std::string(1, '\0'), 20, root_size, true);
    std::memcpy(pvd + 156, root.data(), root.size());
    // Nothing checks the offsets, so a record must end before the end of the image. Gaps stay zero
    // and read as a record length of 0.
    for (const auto& [at, rec] : recs) std::memcpy(img.data() + 20 * 2048 + at, rec.data(), rec.size());
    return img;
}

}  // namespace

TEST(DiscIso, DirectoryWalkFollowsSectorPaddingAndStopsAtBadRecords) {
    const auto dot = dir_record(std::string(1, '\0'), 20, 4096, true);
    const auto dotdot = dir_record(std::string(1, '\1'), 20, 4096, true);
    const auto a = dir_record("A.BIN;1", 30, 100, false);
    const auto b = dir_record("B.BIN;1", 31, 200, false);
    const auto sub = dir_record("SUB", 32, 0, true);
    struct Case {
        const char* what;
        uint32_t root_size;
        std::vector<std::pair<size_t, std::vector<uint8_t>>> recs;
        std::vector<std::string> names;
    };
    const size_t second = 2048;
    // A zero length skips to the next sector, unless a sector begins with it. Eight records of 254
    // bytes reach 2032, so the 40-byte B.BIN would end at 2072, past the boundary at 2048. In a
    // directory of 60 bytes A.BIN ends at 40 and B.BIN would end at 80. A length of 20 cannot hold
    // the 33 fixed bytes.
    const Case cases[] = {
        {"zero padding ends the first sector, the second goes on",
         4096,
         {{0, dot}, {34, dotdot}, {68, a}, {second, b}},
         {"A.BIN", "B.BIN"}},
        {"a zero at the start of the second sector ends the listing",
         4096,
         {{0, dot}, {34, dotdot}, {68, a}, {second + 40, b}},
         {"A.BIN"}},
        {"the walk ends where the directory's size ends", 2048, {{0, a}, {second, b}}, {"A.BIN"}},
        {"a record crossing a sector boundary ends the walk",
         4096,
         {{0, dir_record("A.BIN;1", 30, 100, false, 254)},
          {254, dir_record("F1", 30, 1, false, 254)},
          {508, dir_record("F2", 30, 1, false, 254)},
          {762, dir_record("F3", 30, 1, false, 254)},
          {1016, dir_record("F4", 30, 1, false, 254)},
          {1270, dir_record("F5", 30, 1, false, 254)},
          {1524, dir_record("F6", 30, 1, false, 254)},
          {1778, dir_record("F7", 30, 1, false, 254)},
          {2032, b},
          {2072, sub}},
         {"A.BIN", "F1", "F2", "F3", "F4", "F5", "F6", "F7"}},
        {"a record of 32 bytes or fewer ends the walk",
         2048,
         {{0, a}, {a.size(), {20}}, {a.size() + 20, b}},
         {"A.BIN"}},
        {"a record running past the size ends the walk", 60, {{0, a}, {a.size(), b}}, {"A.BIN"}},
        {"an identifier longer than its record is skipped",
         2048,
         {{0,
           [&] {
               auto r = a;
               // The record length is still 40, so the walk can step over this entry to B.BIN
               // although 33 + 200 does not fit.
               r[32] = 200;
               return r;
           }()},
          {a.size(), b}},
         {"B.BIN"}},
    };
    ScratchDir t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(t.p / "d.iso", image_with_root(c.root_size, c.recs));
        ImageReader r;
        ASSERT_TRUE(r.Open(t.p / "d.iso"));
        std::vector<std::string> names;
        for (const ISOFileEntry& e : r.ListFiles("")) names.push_back(e.name);
        EXPECT_EQ(names, c.names);
    }
    // A directory whose recorded size is 0 is listed as one sector through a path.
    std::vector<uint8_t> img = image_with_root(2048, {{0, sub}});
    const auto inner = dir_record("C.BIN;1", 33, 10, false);
    std::memcpy(img.data() + 32 * 2048, inner.data(), inner.size());
    write_file(t.p / "s.iso", img);
    ImageReader r;
    ASSERT_TRUE(r.Open(t.p / "s.iso"));
    ASSERT_EQ(r.ListFiles("sub").size(), 1u);
    EXPECT_EQ(r.ListFiles("SUB")[0].name, "C.BIN");
    // By LBA a size of 0 is taken as it stands; the one-sector rule is for paths.
    EXPECT_TRUE(r.ListFilesByLBA(32, 0).empty());
    ISOFileEntry e;
    EXPECT_TRUE(r.FindFile("sub\\c.bin", &e));
    // A part after a file's name finds nothing and does not return the file.
    EXPECT_FALSE(r.FindFile("sub/c.bin/x", &e));
}
