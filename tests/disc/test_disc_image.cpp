// Mounting rules, cue layouts, sector reads, read views and subchannel Q on
// small hand-made images.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "disc/disc_access.h"
#include "disc/disc_cue.h"
#include "disc/disc_image.h"
#include "disc_test_util.h"

using namespace disc_test;
using vantro_image::ImageReader;

namespace {

// n raw sectors; each sector's user data is filled with (lba & 0xFF) and
// its mode byte is mode.
std::vector<uint8_t> raw_sectors(uint32_t n, int mode, uint8_t fill_base = 0) {
    std::vector<uint8_t> out(size_t(n) * 2352);
    std::vector<uint8_t> user(2048);
    for (uint32_t i = 0; i < n; ++i) {
        std::fill(user.begin(), user.end(), static_cast<uint8_t>(fill_base + i));
        // Mode 0 is encoded as mode 1 first, so the user data sits where mode 1 keeps it, and byte
        // 15, the mode byte, is cleared afterwards because encoding writes it.
        encode_sector(&out[size_t(i) * 2352], user.data(), i, mode == 0 ? 1 : mode);
        if (mode == 0) out[size_t(i) * 2352 + 15] = 0;
    }
    return out;
}

}  // namespace

TEST(DiscImage, SingleFilesMountRawOrCookedBySyncPattern) {
    ScratchDir t;
    write_file(t.p / "a.bin", raw_sectors(20, 2));
    std::vector<uint8_t> nosync = raw_sectors(20, 2);
    // The sync pattern is 00, ten FF bytes and 00. Breaking it in the first sector is enough to
    // have the whole file taken as cooked.
    nosync[1] = 0x00;
    write_file(t.p / "b.img", nosync);
    write_file(t.p / "c.iso", std::vector<uint8_t>(2048 * 1000, 0x11));
    write_file(t.p / "d.car", std::vector<uint8_t>(3000, 0x22));
    write_file(t.p / "e.bin", std::vector<uint8_t>(100, 0x33));
    bool raw = false;
    ImageReader r;
    ASSERT_TRUE(r.Open(t.p / "a.bin"));
    EXPECT_EQ(r.GetSectorCount(), 20u);
    ASSERT_TRUE(ImageReader::FirstFileIsRaw(t.p / "a.bin", &raw));
    EXPECT_TRUE(raw);
    ASSERT_TRUE(r.Open(t.p / "b.img"));
    // The 47040 bytes hold 22 whole sectors of 2048 bytes, and a cooked image may end in a partial
    // sector that is not counted.
    EXPECT_EQ(r.GetSectorCount(), 20u * 2352 / 2048);
    ASSERT_TRUE(ImageReader::FirstFileIsRaw(t.p / "b.img", &raw));
    EXPECT_FALSE(raw);
    ASSERT_TRUE(r.Open(t.p / "c.iso"));
    EXPECT_EQ(r.GetSectorCount(), 1000u);
    ASSERT_EQ(r.TrackCount(), 1);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_EQ(r.TrackPregapLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.GetVolumeID(), "");  // no descriptor at sector 16: still mounts
    EXPECT_EQ(r.GetRootDirectory().lba, 0u);
    EXPECT_TRUE(r.ListFiles("").empty());
    ASSERT_TRUE(r.Open(t.p / "d.car"));
    EXPECT_EQ(r.GetSectorCount(), 1u);
    EXPECT_FALSE(r.Open(t.p / "e.bin"));
    EXPECT_FALSE(r.LastError().empty());
    // The first sync pattern is intact, so the file counts as raw, but 46040 bytes are 19 sectors
    // and 1352 bytes. A raw image must end on a whole sector.
    std::vector<uint8_t> cut = raw_sectors(20, 2);
    cut.resize(cut.size() - 1000);
    write_file(t.p / "cut.bin", cut);
    EXPECT_FALSE(r.Open(t.p / "cut.bin"));
    EXPECT_NE(r.LastError().find("cut.bin"), std::string::npos);
    EXPECT_NE(r.LastError().find("truncated"), std::string::npos) << r.LastError();
    // A failed Open leaves the reader closed and empty; it does not fall back to the last good
    // image.
    EXPECT_FALSE(r.Open(t.p / "missing.bin"));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.TrackCount(), 0);
    EXPECT_EQ(r.GetSectorCount(), 0u);
}

TEST(DiscImage, ReadsFollowTheModeByteAndRefuseWhatIsNotThere) {
    ScratchDir t;
    // Sectors 0 to 2 are mode 1, 3 to 5 mode 2 and 6 to 8 mode 0. Each group is encoded from
    // address 0 again, so reads have to go by position in the file, not by the address in the
    // header.
    std::vector<uint8_t> img = raw_sectors(3, 1);
    std::vector<uint8_t> m2 = raw_sectors(3, 2, 10);
    std::vector<uint8_t> m0 = raw_sectors(3, 0, 20);
    img.insert(img.end(), m2.begin(), m2.end());
    img.insert(img.end(), m0.begin(), m0.end());
    write_file(t.p / "mix.bin", img);
    write_file(t.p / "c.iso", std::vector<uint8_t>(2048 * 40, 0x44));
    ImageReader r;
    ASSERT_TRUE(r.Open(t.p / "mix.bin"));
    uint8_t s[2352];
    struct Case {
        uint32_t lba;
        uint8_t fill;
    };
    // Sector 4 is the second of its group, so its fill is 10 + 1 = 11. Mode 2 has an eight-byte
    // subheader before the user data, and byte 0 tells whether the read skipped it.
    for (const Case& c : {Case{1, 1}, Case{4, 11}, Case{7, 21}}) {
        ASSERT_TRUE(r.ReadSector(c.lba, s));
        EXPECT_EQ(s[0], c.fill) << c.lba;
        EXPECT_EQ(s[2000], c.fill) << c.lba;
    }
    EXPECT_FALSE(r.ReadSector(9, s));
    EXPECT_FALSE(r.ReadRawSector(9, s));
    ASSERT_TRUE(r.ReadRawSector(4, s));
    EXPECT_EQ(s[15], 2);

    // Views: 2336 from 16 for Mode 2; 2324 only with the Form 2 submode bit.
    uint8_t v[2352];
    EXPECT_TRUE(r.ReadView(4, vantro_image::VIEW_MODE2, v, 2336));
    // s still holds raw sector 4 from the read above, so do not reuse it in between.
    EXPECT_EQ(std::memcmp(v, s + 16, 2336), 0);
    EXPECT_FALSE(r.ReadView(4, vantro_image::VIEW_MODE2, v, 2335));
    EXPECT_FALSE(r.ReadView(1, vantro_image::VIEW_MODE2, v, 2336));
    EXPECT_FALSE(r.ReadView(4, vantro_image::VIEW_MODE2_FORM2, v, 2324));
    // Byte 18 is the submode byte and 0x20 its Form 2 bit. It is the one difference between the
    // two files, so it alone decides whether the 2324-byte view works.
    img[4 * 2352 + 18] |= 0x20;
    write_file(t.p / "form2.bin", img);
    ImageReader f2;
    ASSERT_TRUE(f2.Open(t.p / "form2.bin"));
    EXPECT_TRUE(f2.ReadView(4, vantro_image::VIEW_MODE2_FORM2, v, 2324));
    EXPECT_TRUE(r.ReadView(1, vantro_image::VIEW_RAW, v, 2352));
    EXPECT_TRUE(r.ReadView(1, vantro_image::VIEW_USER_DATA, v, 2048));
    EXPECT_FALSE(r.ReadView(1, 4, v, 2352));

    ImageReader c;
    ASSERT_TRUE(c.Open(t.p / "c.iso"));
    // A cooked image has no headers to return, and none are made up for it: raw reads fail at the
    // first and last sector alike.
    for (uint32_t lba : {0u, 16u, 39u}) {
        EXPECT_FALSE(c.ReadRawSector(lba, s));
        EXPECT_TRUE(c.ReadSector(lba, s));
        EXPECT_FALSE(c.ReadView(lba, vantro_image::VIEW_RAW, v, 2352));
    }
    EXPECT_FALSE(c.ReadSector(40, s));
    ImageReader closed;
    EXPECT_FALSE(closed.ReadSector(0, s));
    EXPECT_EQ(closed.GetSectorCount(), 0u);
}

TEST(DiscImage, CueLayoutsPlaceTracksGapsAndFiles) {
    ScratchDir t;
    write_file(t.p / "A.bin", raw_sectors(300, 2));
    write_file(t.p / "B.bin", std::vector<uint8_t>(2352 * 400, 0x5A));
    // Track 2 with INDEX 00 inside file B: its 150 pregap sectors come from B.
    write_text(t.p / "idx.cue",
               "FILE \"A.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"B.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n");
    ImageReader r;
    ASSERT_TRUE(r.Open(t.p / "idx.cue")) << r.LastError();
    // Cue times are minutes, seconds and frames, 75 to the second, so 00:02:00 is 150 sectors.
    // A.bin fills 0 to 299 and INDEX 01 falls at 300 + 150 = 450. The total stays 300 + 400
    // because B.bin stores the pregap.
    EXPECT_EQ(r.TrackPregapLBA(2), 300u);
    EXPECT_EQ(r.TrackStartLBA(2), 450u);
    EXPECT_EQ(r.GetSectorCount(), 700u);
    uint8_t s[2352];
    ASSERT_TRUE(r.ReadRawSector(310, s));
    EXPECT_EQ(s[0], 0x5A);
    // A PREGAP is silence the files do not store.
    write_text(t.p / "gap.cue",
               "FILE \"A.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"B.bin\" BINARY\n TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n  POSTGAP 00:01:00\n");
    // These gaps add sectors to the disc: 300 to 449 are the pregap, 450 to 849 B.bin and 850 to
    // 924 the postgap.
    ASSERT_TRUE(r.Open(t.p / "gap.cue")) << r.LastError();
    EXPECT_EQ(r.TrackPregapLBA(2), 300u);
    EXPECT_EQ(r.TrackStartLBA(2), 450u);
    EXPECT_EQ(r.GetSectorCount(), 300u + 150 + 400 + 75);
    // The buffer still holds 0x5A from the earlier read, so the zeros show that a gap read fills
    // it.
    ASSERT_TRUE(r.ReadRawSector(320, s));
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[2351], 0);
    ASSERT_TRUE(r.ReadSector(320, s));
    EXPECT_EQ(s[100], 0);
    ASSERT_TRUE(r.ReadRawSector(450, s));
    EXPECT_EQ(s[0], 0x5A);
    EXPECT_TRUE(r.ReadRawSector(r.GetSectorCount() - 1, s));
    EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), s));
    EXPECT_FALSE(r.ReadSector(r.GetSectorCount(), s));

    // Sheets that must not mount.
    struct Bad {
        const char* name;
        const char* text;
    };
    // Each sheet breaks one rule: a jump from track 1 to 3, an INDEX 01 at sector 375 of a
    // 300-sector file, an unsupported sector size, two sector sizes in one file, a missing file
    // and a type other than BINARY.
    const Bad bad[] = {
        {"skip",
         "FILE \"A.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n TRACK 03 MODE2/2352\n  INDEX 01 "
         "00:01:00\n"},
        {"beyond", "FILE \"A.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:05:00\n"},
        {"m2336", "FILE \"A.bin\" BINARY\n TRACK 01 MODE2/2336\n  INDEX 01 00:00:00\n"},
        {"mixed",
         "FILE \"A.bin\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:01:00\n"},
        {"missing", "FILE \"NOPE.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"},
        {"wave", "FILE \"A.bin\" WAVE\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"},
    };
    for (const Bad& b : bad) {
        write_text(t.p / (std::string(b.name) + ".cue"), b.text);
        ImageReader x;
        EXPECT_FALSE(x.Open(t.p / (std::string(b.name) + ".cue"))) << b.name;
        EXPECT_FALSE(x.LastError().empty()) << b.name;
        EXPECT_EQ(x.TrackCount(), 0) << b.name;
    }
    ImageReader x;
    x.Open(t.p / "missing.cue");
    EXPECT_NE(x.LastError().find("NOPE.bin"), std::string::npos) << x.LastError();
    x.Open(t.p / "beyond.cue");
    EXPECT_NE(x.LastError().find("A.bin"), std::string::npos) << x.LastError();
}

TEST(DiscImage, CueSheetParserRules) {
    ScratchDir t;
    write_file(t.p / "My Game (Disc 1).BIN", raw_sectors(10, 2));
    write_file(t.p / "sub" / "Track2.bin", raw_sectors(10, 2));
    // Lower-case keywords, CRLF line ends, backslashes and names that differ in case from the disk
    // are all accepted. INDEX 02 comes first and must not be taken for the track's start.
    write_text(t.p / "lower.cue",
               "file \"my game (disc 1).bin\" binary\r\n  track 01 mode2/2352\r\n    index 01 00:00:00\r\n"
               "FILE sub\\track2.bin BINARY\r\n  TRACK 02 MODE2/2352\r\n  PREGAP 00:00:05\r\n  INDEX 02 00:00:01\r\n"
               "  INDEX 01 01:02:03\r\n  POSTGAP 00:00:02\r\n");
    const vantro_image::CueSheet s = vantro_image::parse_cue_sheet(t.p / "lower.cue");
    ASSERT_EQ(s.files.size(), 2u);
    // name keeps the sheet's spelling, while path has the one found on disk, which case-sensitive
    // file systems need.
    EXPECT_EQ(s.files[0].name, "my game (disc 1).bin");
    EXPECT_TRUE(s.files[0].present);
    EXPECT_TRUE(s.files[0].binary);
    EXPECT_EQ(s.files[0].path.filename(), "My Game (Disc 1).BIN");
    EXPECT_TRUE(s.files[1].present) << s.files[1].path;
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[1].file, 1u);
    // (1 * 60 + 2) * 75 + 3 = 4653.
    EXPECT_EQ(s.tracks[1].index1, 4653u);
    EXPECT_EQ(s.tracks[1].pregap, 5u);
    EXPECT_EQ(s.tracks[1].postgap, 2u);
    EXPECT_EQ(s.tracks[1].sector_size, 2352u);
    EXPECT_TRUE(s.ok);
    EXPECT_TRUE(s.usable());
    ImageReader r;
    EXPECT_FALSE(r.Open(t.p / "lower.cue"));  // but track 2's INDEX 01 lies past the end of its file

    struct Case {
        const char* text;
        bool ok;
    };
    // No a.bin exists here, so ok judges the text alone. Tracks run from 1 to 99, seconds to 59
    // and frames to 74. The bad time in the last case stands before any track and is ignored.
    const Case cases[] = {
        {"FILE \"x.bin BINARY\n", false},
        {"FILE \"\" BINARY\n", false},
        {"FILE a.bin BINARY\n TRACK 00 MODE1/2048\n INDEX 01 00:00:00\n", false},
        {"FILE a.bin BINARY\n TRACK 100 MODE1/2048\n INDEX 01 00:00:00\n", false},
        {"FILE a.bin BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:02:75\n", false},
        {"FILE a.bin BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:60:00\n", false},
        {"INDEX 01 00:99:99\nFILE a.bin BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\nREM whatever\n", true},
    };
    for (const Case& c : cases) {
        write_text(t.p / "c.cue", c.text);
        EXPECT_EQ(vantro_image::parse_cue_sheet(t.p / "c.cue").ok, c.ok) << c.text;
    }
    // Editors on other systems often save the sheet with a UTF-8 byte order mark.
    write_text(t.p / "bom.cue",
               "\xEF\xBB\xBF"
               "FILE \"My Game (Disc 1).BIN\" BINARY\r\n TRACK 01 MODE2/2352\r\n"
               "  INDEX 01 00:00:00\r\n");
    const vantro_image::CueSheet bom = vantro_image::parse_cue_sheet(t.p / "bom.cue");
    ASSERT_EQ(bom.files.size(), 1u);
    EXPECT_EQ(bom.files[0].name, "My Game (Disc 1).BIN");
    EXPECT_TRUE(bom.usable());
    write_text(t.p / "w.cue", "FILE a.wav WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n");
    EXPECT_TRUE(vantro_image::parse_cue_sheet(t.p / "w.cue").has_non_binary_file());
    write_text(t.p / "d.cue",
               "FILE a.bin BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\nFILE b.bin BINARY\n TRACK 02 MODE2/2352\n "
               "INDEX 01 00:00:00\n");
    EXPECT_EQ(vantro_image::parse_cue_sheet(t.p / "d.cue").data_file_index(), 1u);
    EXPECT_TRUE(vantro_image::path_has_extension_ci("/x/GAME.CUE", ".cue"));
    EXPECT_FALSE(vantro_image::path_has_extension_ci("/x/game.cue.bak", ".cue"));
}

TEST(DiscImage, ACueFileThatIsNoPlainFileIsRefusedWithoutWaiting) {
    ScratchDir t;
    // Opening a FIFO for reading blocks until a writer opens it, so the file type has to be
    // checked before the open.
    const fs::path fifo = t.p / "track.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Should the reader open the pipe, a writer comes after a while so the test ends; it counts as a failure.
    std::atomic<bool> done{false}, rescued{false};
    std::thread rescue([&] {
        for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done) return;
        rescued = true;
        for (int i = 0; i < 500 && !done; ++i) {
            // With O_NONBLOCK this fails at once while nobody reads, so the helper cannot hang.
            // Closing the pipe again gives a waiting reader end of file.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const struct {
        const char* file;
        const char* shown;
    } cases[] = {{"track.bin", "track.bin"}, {"/dev/zero", "/dev/zero"}};
    // Use EXPECT in this loop: a failed ASSERT would return while the thread is joinable, and its
    // destructor would end the process.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_text(t.p / "d.cue",
                   std::string("FILE \"") + c.file + "\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
        EXPECT_FALSE(vantro_image::parse_cue_sheet(t.p / "d.cue").usable());
        ImageReader r;
        EXPECT_FALSE(r.Open(t.p / "d.cue"));
        EXPECT_NE(r.LastError().find(std::string(c.shown) + "\" is not a plain file"), std::string::npos)
            << r.LastError();
    }
    // Without this the join would wait until both loops run out; rescued is read once the thread
    // can no longer change it.
    done = true;
    rescue.join();
    EXPECT_FALSE(rescued);
}

TEST(DiscImage, SubchannelQFollowsTheTrackTable) {
    ScratchDir t;
    write_file(t.p / "A.bin", raw_sectors(850, 2));
    write_file(t.p / "B.bin", std::vector<uint8_t>(2352 * 300, 0));
    write_text(t.p / "q.cue",
               "FILE \"A.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"B.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n");
    ImageReader r;
    ASSERT_TRUE(r.Open(t.p / "q.cue")) << r.LastError();
    // 850 sectors of A.bin and the 150 pregap sectors of B.bin; the disc ends at 1150.
    ASSERT_EQ(r.TrackStartLBA(2), 1000u);
    struct Case {
        uint32_t lba;
        uint8_t q[12];
    };
    // The bytes are control and ADR, track, index, time in the track, a zero, time on the disc and
    // a CRC, with numbers in BCD. Sector 900 is in the pregap, where track time counts down: 1000
    // - 900 = 100 frames is 00:01:25. Disc time adds 150, and 1050 frames is 00:14:00.
    const Case cases[] = {
        {0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x28, 0x32}},
        {900, {0x01, 0x02, 0x00, 0x00, 0x01, 0x25, 0x00, 0x00, 0x14, 0x00, 0xF7, 0x29}},
    };
    for (const Case& c : cases) {
        uint8_t q[12];
        bool synth = false;
        ASSERT_TRUE(r.ReadSubChannelQ(c.lba, q, &synth));
        EXPECT_TRUE(synth);
        EXPECT_EQ(std::memcmp(q, c.q, 12), 0) << c.lba;
    }
    // Past the lead-out: still the last track, counting up.
    uint8_t q[12];
    bool synth = false;
    ASSERT_TRUE(r.ReadSubChannelQ(1200, q, &synth));
    EXPECT_EQ(q[1], 0x02);
    EXPECT_EQ(q[2], 1);
    // An unknown track gives the same answers as a data track at sector 0, so check the number
    // against TrackCount first.
    EXPECT_EQ(r.TrackStartLBA(9), 0u);
    EXPECT_FALSE(r.TrackIsAudio(9));
    ImageReader closed;
    EXPECT_FALSE(closed.ReadSubChannelQ(0, q, &synth));
}

TEST(DiscImage, AccessInterfaceGuardsItsArguments) {
    ScratchDir t;
    write_file(t.p / "c.iso", std::vector<uint8_t>(2048 * 40, 0x44));
    EXPECT_EQ(iso_open((t.p / "missing.bin").c_str()), nullptr);
    std::string why;
    EXPECT_EQ(iso_open_ex((t.p / "missing.bin").c_str(), &why), nullptr);
    EXPECT_NE(why.find("missing.bin"), std::string::npos);
    // Null handles are accepted: reads fail and the sector count is 0, but the track counts answer
    // 1.
    iso_close(nullptr);
    uint8_t b[2352];
    int flag = 0;
    EXPECT_EQ(iso_read_sector(nullptr, 0, b, sizeof(b)), 0);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
    IsoHandle h = iso_open((t.p / "c.iso").c_str());
    ASSERT_NE(h, nullptr);
    // A buffer one byte too small is refused. The raw and CDDA reads below fail for another
    // reason: the image is cooked and has no 2352-byte sectors.
    EXPECT_EQ(iso_read_sector(h, 0, b, 2047), 0);
    EXPECT_EQ(iso_read_sector(h, 0, b, 2048), 1);
    EXPECT_EQ(iso_read_raw_sector(h, 0, b, 2352), 0);
    EXPECT_EQ(iso_read_subq(h, 0, b, 11, &flag), 0);
    EXPECT_EQ(iso_read_subq(h, 0, b, 12, &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(iso_sector_count(h), 40u);
    EXPECT_EQ(iso_track_count(h), 1);
    EXPECT_EQ(iso_cdda_sector_count(h), 40u);
    EXPECT_EQ(iso_read_cdda_sector(h, 0, b, 2352), 0);
    iso_close(h);
}
