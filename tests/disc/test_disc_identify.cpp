// Identification, path resolution, the roster, digests and BIOS discovery.
#include <zlib.h>

#include "disc/disc_identify.h"
#include "disc/disc_image.h"
#include "disc_test_util.h"
#include "psx_win_utf8.h"

using namespace disc_test;
using namespace PSXVantroV4;

namespace {
std::string upper_hex(std::string s) {
    // toupper is undefined for negative values, and plain char may be signed, hence the cast to
    // unsigned char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

TEST(DiscIdentify, SerialAndRegionOfEveryImageKind) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    // The same file system as cooked sectors, through a cue sheet, as a bare raw track, and in
    // CHDs made from the raw and the cooked image. All must give one identity.
    const fs::path kinds[] = {im.iso, im.cue, im.data_bin, chd_of(im.cue, "cdlz"), chd_of(im.iso, "cdzl")};
    for (const fs::path& p : kinds) {
        SCOPED_TRACE(p.filename().string());
        // After the path come the expected serial, the expected CRC, whether that CRC is to be
        // checked, and whether a CRC is to be computed. Here nothing is expected and no CRC is
        // asked for.
        const DiscIdentity id = identify_disc(p, "", 0, false, false, nullptr);
        EXPECT_TRUE(id.opened);
        EXPECT_TRUE(id.iso9660);
        EXPECT_TRUE(id.toc_mounted);
        // SYSTEM.CNF names SLUS_123.45; the identity writes it with a hyphen and without the dot.
        EXPECT_EQ(id.serial, "SLUS-12345");
        EXPECT_EQ(id.region, "NTSC-U");
        EXPECT_EQ(id.volume_id, "VANTRO TEST");
        EXPECT_EQ(id.toc_fingerprint.size(), 64u);
        EXPECT_EQ(id.message, "");
    }
    // A chosen track BIN is identified through its cue sheet.
    const DiscIdentity bin = identify_disc(im.data_bin, "", 0, false, false, nullptr);
    EXPECT_TRUE(bin.via_cue);
    EXPECT_TRUE(bin.cue_upgraded);
    EXPECT_EQ(bin.track_count, 2);
    // The dev tool prints the same.
    const fs::path out = im.dir / "identify.json";
    // run() sends standard output to the file given as its second argument, which is then searched
    // for the serial.
    ASSERT_EQ(run(std::string(PSXV_DEV_BIN) + " disc identify " + q(chd_of(im.iso, "cdlz")), out.string()), 0);
    const std::vector<uint8_t> text = read_file(out);
    EXPECT_NE(std::string(text.begin(), text.end()).find("\"serial\": \"SLUS-12345\""), std::string::npos);
}

TEST(DiscIdentify, ExpectedSerialCrcAndMessages) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    // The expected serial is in lower case while the disc's is in upper case, so the match must
    // ignore case.
    DiscIdentity id = identify_disc(im.iso, "slus-12345", 0, false, true, nullptr);
    EXPECT_TRUE(id.expected_serial_given);
    EXPECT_TRUE(id.serial_matches);
    // zlib's CRC over the whole file is the independent value that the identity is checked
    // against.
    const std::vector<uint8_t> bytes = read_file(im.iso);
    const uint32_t crc = static_cast<uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.crc32, crc);
    // A wrong serial with the right CRC shows that the two are judged separately.
    id = identify_disc(im.iso, "SCES-00001", crc, true, true, nullptr);
    EXPECT_FALSE(id.serial_matches);
    EXPECT_TRUE(id.crc_matches);
    // A cooked CHD's CRC is that of its user data, so it equals the .iso's.
    id = identify_disc(chd_of(im.iso, "cdlz"), "", crc, true, true, nullptr);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_TRUE(id.crc_matches);

    ScratchDir t;
    // 0x8000 bytes are 16 sectors of 2048, so the file ends just before sector 16, where the
    // volume descriptor would be. Counted in 2352-byte sectors it is shorter still, not quite 14.
    write_file(t.p / "small.bin", std::vector<uint8_t>(0x8000, 0));
    id = identify_disc(t.p / "small.bin", "SCES-00001", 0, false, false, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_FALSE(id.iso9660);
    // The image has no serial of its own, so the region comes from the expected one: SCES gives
    // PAL.
    EXPECT_EQ(id.region, "PAL");
    EXPECT_EQ(id.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    id = identify_disc(t.p / "none.bin", "", 0, false, false, nullptr);
    EXPECT_FALSE(id.opened);
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.message, "Could not open the disc image or its CUE-referenced BIN file.");
    // A folder is no image, though it opens as a stream.
    std::filesystem::create_directories(t.p / "folder.iso");
    id = identify_disc(t.p / "folder.iso", "", 0, false, false, nullptr);
    EXPECT_FALSE(id.opened);
    EXPECT_NE(id.message.find("is a folder, not a disc image"), std::string::npos);
    write_text(t.p / "bad.chd", "not a chd at all");
    id = identify_disc(t.p / "bad.chd", "", 0, false, false, nullptr);
    EXPECT_FALSE(id.opened);
    EXPECT_EQ(id.message, "Could not open or decode the CHD disc image.");
}

TEST(DiscIdentify, BootSerialScan) {
    struct Case {
        const char* text;
        const char* serial;
    };
    // The scan passes over a folder in the path and does not stop at the first cdrom: entry. In
    // the fourth text ABC_12.3 is no serial, so the search goes on to SLES_555.55. A name without
    // a serial, or text that ends right after cdrom, gives an empty string.
    const Case cases[] = {
        {"BOOT = cdrom:\\SLUS_123.45;1\r\n", "SLUS-12345"},
        {"BOOT=cdrom:EXE\\SCES_012.34;1", "SCES-01234"},
        {"BOOT = CDROM:\\\\SLPSA123.45;1", "SLPS-12345"},  // a letter after a known prefix is dropped
        {"BOOT = cdrom:\\ABC_12.3;1 then cdrom:\\SLES_555.55;1", "SLES-55555"},
        {"boot=cdrom:\\slus_123.45;1", "SLUS-12345"},          // lower case
        {"BOOT = cdrom:\\SCUS_944.55", "SCUS-94455"},          // no version, end of the text
        {"BOOT = cdrom:/SLES_123.45\tTCB = 4", "SLES-12345"},  // forward slash, tab after the name
        {"BOOT = cdrom:\\GAME.EXE;1", ""},
        {"cdrom", ""},
    };
    for (const Case& c : cases) {
        const std::string s(c.text);
        // The text goes in as pointer and length, so the scan has to stop at the length and not
        // look for a terminator.
        EXPECT_EQ(scan_boot_serial(reinterpret_cast<const uint8_t*>(s.data()), s.size()), c.serial) << c.text;
    }
    // The lookup ignores case and needs only the prefix: LSP9 has no full number yet gives a
    // region, while SLE is cut short and gives none.
    EXPECT_EQ(region_from_serial("slps-00001"), "NTSC-J");
    EXPECT_EQ(region_from_serial("LSP9"), "NTSC-U");
    EXPECT_EQ(region_from_serial("SLE"), "");
}

TEST(DiscIdentify, NetplayExpectations) {
    // Filled in by hand, so the rules are tested without an image.
    DiscIdentity id;
    id.toc_mounted = true;
    id.via_cue = true;
    id.track_count = 2;
    id.leadout_lba = 1000;
    id.toc_fingerprint = "abc";
    struct Case {
        NetplayDiscExpect x;
        bool ok;
        const char* msg;
    };
    // The empty expectation passes: a track count of zero, a false lead-out flag and an empty
    // fingerprint each ask for nothing. The second row requires a cue sheet, which via_cue
    // satisfies. Each later row breaks exactly one requirement.
    const Case cases[] = {
        {{}, true, ""},
        {{true, 0, false, 0, ""}, true, ""},
        {{false, 3, false, 0, ""},
         false,
         "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
        {{false, 0, true, 999, ""}, false, "Disc lead-out LBA 1000 != required 999."},
        {{false, 0, false, 0, "abd"}, false, "Disc TOC fingerprint does not match this build's required dump."},
    };
    for (const Case& c : cases) {
        // The same identity is judged again in every round, so each call must replace the verdict
        // and message left by the one before.
        apply_netplay_disc_expect(id, c.x);
        EXPECT_EQ(id.netplay_ok, c.ok);
        EXPECT_EQ(id.netplay_message, c.msg);
    }
    // via_cue is still true here; a fallback from the cue sheet must fail the cue requirement all
    // the same.
    id.cue_fallback = true;
    apply_netplay_disc_expect(id, NetplayDiscExpect{true, 0, false, 0, ""});
    EXPECT_EQ(id.netplay_message,
              "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
    id.toc_mounted = false;
    // Nothing is required this time, yet without a mounted track table there is still an error. It
    // also comes before the fallback message, as cue_fallback is still set.
    apply_netplay_disc_expect(id, NetplayDiscExpect{});
    EXPECT_EQ(id.netplay_message, "Disc TOC could not be opened for netplay.");
}

TEST(DiscIdentify, PathResolution) {
    ScratchDir t;
    const std::vector<uint8_t> sector(2352 * 4, 0);
    write_file(t.p / "g" / "Game (Track 1).bin", sector);
    write_file(t.p / "g" / "Game (Track 2).bin", sector);
    write_text(t.p / "g" / "Other Name.cue",
               "FILE \"Game (Track 1).bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"Game (Track 2).bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    // The cue sheet has another name than the chosen track, so it must be found through the FILE
    // lines inside it. The image is then mounted through the cue sheet, while data_file stays the
    // chosen .bin.
    DiscPathResolution r = resolve_disc_path(t.p / "g" / "Game (Track 1).bin");
    EXPECT_EQ(r.mount_path, t.p / "g" / "Other Name.cue");
    EXPECT_EQ(r.data_file, t.p / "g" / "Game (Track 1).bin");
    EXPECT_TRUE(r.via_cue);
    EXPECT_TRUE(r.cue_upgraded);
    EXPECT_EQ(r.message,
              "Mounting \"Other Name.cue\" instead of \"Game (Track 1).bin\" so the disc's 2 tracks (including CD "
              "audio) are available.");

    // With no cue sheet in the folder the .bin is mounted as it is and none of the flags is set.
    write_file(t.p / "h" / "lone.bin", sector);
    r = resolve_disc_path(t.p / "h" / "lone.bin");
    EXPECT_EQ(r.mount_path, t.p / "h" / "lone.bin");
    EXPECT_FALSE(r.via_cue || r.cue_upgraded || r.cue_fallback);

    write_file(t.p / "k" / "data.bin", sector);
    write_text(t.p / "k" / "k.cue",
               "FILE \"data.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"gone.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    // The data track exists but the audio file is missing, so the data file is mounted alone, and
    // the message says that CD audio is lost.
    r = resolve_disc_path(t.p / "k" / "k.cue");
    EXPECT_TRUE(r.cue_fallback);
    EXPECT_EQ(r.mount_path, t.p / "k" / "data.bin");
    EXPECT_EQ(r.message,
              "The cue sheet \"k.cue\" does not resolve to a usable BINARY payload; falling back to \"data.bin\". "
              "CD audio tracks described by the cue will not be available.");

    write_text(t.p / "m" / "m.cue",
               "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"b.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    // Both files are missing and there is nothing to fall back to, so the path stays the cue sheet
    // and the message lists every missing file. This has to run before m.img is written.
    r = resolve_disc_path(t.p / "m" / "m.cue");
    EXPECT_EQ(r.mount_path, t.p / "m" / "m.cue");
    EXPECT_EQ(r.message, "The cue sheet \"m.cue\" references files that are not next to it: \"a.bin\", \"b.bin\".");
    // An image with the cue sheet's own base name now serves as the fallback, although no FILE
    // line mentions it.
    write_file(t.p / "m" / "m.img", sector);
    r = resolve_disc_path(t.p / "m" / "m.cue");
    EXPECT_EQ(r.mount_path, t.p / "m" / "m.img");
    EXPECT_TRUE(r.cue_fallback);

    write_text(t.p / "w" / "w.cue", "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    r = resolve_disc_path(t.p / "w" / "w.cue");
    EXPECT_NE(r.message.find("non-BINARY"), std::string::npos);
    // x.chd was never written: a CHD path comes back unchanged and without a message, so a missing
    // file has to be noticed when it is opened.
    r = resolve_disc_path(t.p / "x.chd");
    EXPECT_EQ(r.mount_path, t.p / "x.chd");
    EXPECT_EQ(r.message, "");
}

TEST(DiscIdentify, RosterKeysAndSentences) {
    ScratchDir t;
    const std::vector<fs::path> roster = {t.p / "a" / "Disc1.cue", t.p / "b" / "DISC2.cue"};
    // The "./" is normalised away and the extension ignored, so Disc1.bin finds Disc1.cue in the
    // same folder.
    EXPECT_EQ(disc_roster_index(roster, t.p / "a" / "./Disc1.bin"), 0);
    // No entry has this folder, so the base name alone decides, ignoring case.
    EXPECT_EQ(disc_roster_index(roster, t.p / "c" / "disc2.iso"), 1);
    // Two entries share the base name and neither is in the folder asked for. The choice would be
    // a guess, so the result is -1.
    EXPECT_EQ(disc_roster_index({t.p / "a" / "Game.cue", t.p / "b" / "GAME.cue"}, t.p / "c" / "game.bin"), -1);
    EXPECT_EQ(disc_roster_index(roster, ""), -1);
    // The key is in upper case, with a hyphen for the underscore and without the dot and version
    // suffix. An unknown prefix such as abc is kept.
    EXPECT_EQ(disc_roster_serial_key("slus_123.45;1"), "SLUS-12345");
    EXPECT_EQ(disc_roster_serial_key("SLUS-12345"), "SLUS-12345");
    EXPECT_EQ(disc_roster_serial_key("abc-12345"), "ABC-12345");
    // 1 means the serial is on the roster and 2 that it is not, which includes a disc without a
    // serial. 0 means undecided: with one serial for two discs, or an empty entry, the list is
    // incomplete, and even a matching serial does not count.
    EXPECT_EQ(disc_roster_judge_serial({"SLUS_123.45;1", "SLUS-12346"}, 2, "slus-12345"), 1);
    EXPECT_EQ(disc_roster_judge_serial({"SLUS-12345", "SLUS-12346"}, 2, "SLUS-99999"), 2);
    EXPECT_EQ(disc_roster_judge_serial({"SLUS-12345", "SLUS-12346"}, 2, ""), 2);
    EXPECT_EQ(disc_roster_judge_serial({"SLUS-12345"}, 2, "SLUS-12345"), 0);
    EXPECT_EQ(disc_roster_judge_serial({"SLUS-12345", ""}, 2, "SLUS-12345"), 0);
    // Empty entries are skipped, and text that is not a serial is listed as it stands.
    EXPECT_EQ(disc_roster_serial_list({"slus_123.45", "", "odd"}), "SLUS-12345, odd");
    EXPECT_EQ(disc_roster_wrong_disc_sentence("", ""), "");
    EXPECT_EQ(disc_roster_wrong_disc_sentence("", "X"), "No serial was found on this disc. This build needs X.");
    EXPECT_EQ(disc_roster_wrong_disc_sentence("A", "X"), "This disc is A. This build needs X.");
    EXPECT_EQ(disc_roster_wrong_disc_sentence("A", ""), "This disc is A. This build is made for another disc.");
}

TEST(DiscIdentify, FingerprintsAndContentDigests) {
    Images& im = images();
    ASSERT_TRUE(im.ok);
    ScratchDir t;
    // 1000 cooked sectors of zeros: one data track with lead-out 1000 and no file system. The
    // fingerprint depends on the track layout, not on the contents.
    write_file(t.p / "k.iso", std::vector<uint8_t>(2048 * 1000, 0));
    vantro_image::ImageReader r;
    ASSERT_TRUE(r.Open(t.p / "k.iso"));
    // SHA-256 of "psxvantro-toc-v1\ntracks=1\nleadout=1000\nt=1,a=0,start=0,pregap=0\n"
    const std::string fp = disc_toc_fingerprint(r);
    EXPECT_EQ(fp, "e8d0b6aaff1314c871479a5d9132ecb871c7e870831047640e03ce330b5ee277");
    vantro_image::ImageReader cooked, raw;
    ASSERT_TRUE(cooked.Open(im.iso));
    ASSERT_TRUE(raw.Open(im.data_bin));
    // Sector size is not part of the fingerprint: the .iso and its raw copy have the same number
    // of sectors and one track each.
    EXPECT_EQ(disc_toc_fingerprint(cooked), disc_toc_fingerprint(raw));
    std::string a, b, c, err;
    ASSERT_TRUE(disc_content_sha256(im.iso, a, &err));
    ASSERT_TRUE(disc_content_sha256(im.cue, b, &err));
    EXPECT_NE(a, b);
    ASSERT_TRUE(disc_content_sha256(chd_of(im.cue, "cdzl"), c, &err)) << err;
    EXPECT_EQ(c.size(), 64u);
    EXPECT_FALSE(disc_content_sha256(t.p / "none.iso", c, &err));
    EXPECT_EQ(err, "cannot fingerprint image: " + (t.p / "none.iso").string());

    std::string msg;
    // An empty digest list sets no requirement, so any disc passes.
    EXPECT_TRUE(required_disc_content_matches(im.iso, {}, &msg, {}));
    EXPECT_TRUE(required_disc_content_matches(im.iso, {a}, &msg, {disc_toc_fingerprint(cooked)}));
    // The digest is right but in upper case. The comparison is exact, so required digests must be
    // given in lower case.
    EXPECT_FALSE(required_disc_content_matches(im.iso, {upper_hex(a)}, &msg, {}));
    EXPECT_EQ(msg,
              "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " + a);
    // k.iso has the listed fingerprint but no file system, and its digest is not the listed one.
    // The answer is about the layout, so that is judged before the digest.
    EXPECT_FALSE(required_disc_content_matches(t.p / "k.iso", {a}, &msg, {fp}));
    EXPECT_EQ(msg, "Cannot verify the required original disc layout. Select the original supported disc image.");
    // Now the digest is right and the fingerprint belongs to another image, so a matching digest
    // does not make up for a wrong layout.
    EXPECT_FALSE(required_disc_content_matches(im.iso, {a}, &msg, {fp}));
    EXPECT_EQ(msg, "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.");
    EXPECT_FALSE(required_disc_content_matches("", {a}, &msg, {}));
    EXPECT_EQ(msg, "Cannot verify the required original disc. Select the original supported disc image.");
}

TEST(DiscIdentify, BiosDiscoveryAndTexts) {
    ScratchDir t;
    write_file(t.p / "bios" / "scph1001.BIN", std::vector<uint8_t>(16, 0));
    write_file(t.p / "bios" / "SCPH-5501.rom", std::vector<uint8_t>(16, 0));
    write_file(t.p / "bios" / "1001.txt", std::vector<uint8_t>(16, 0));
    // The requested file does not exist. Its model number leads to a file in the bios folder
    // beside it, whatever the case of name and extension.
    EXPECT_EQ(resolve_bios_rom(t.p / "old-SCPH1001.bin"), t.p / "bios" / "scph1001.BIN");
    // A bare number is enough, and the hyphen in SCPH-5501 does not prevent the match.
    EXPECT_EQ(resolve_bios_rom(t.p / "5501.bin"), t.p / "bios" / "SCPH-5501.rom");
    EXPECT_EQ(resolve_bios_rom(t.p / "x-1001.bin"), t.p / "x-1001.bin");  // only .bin/.rom are candidates
    // A path that exists is returned unchanged.
    EXPECT_EQ(resolve_bios_rom(t.p / "bios" / "scph1001.BIN"), t.p / "bios" / "scph1001.BIN");
    EXPECT_EQ(resolve_bios_rom(""), fs::path());
    EXPECT_EQ(bios_model_token("/x/prefix-scph7502.bin"), "SCPH7502");
    EXPECT_FALSE(bios_name_matches("/x/a.bin", ""));
    EXPECT_EQ(normalize_launcher_device("  Keyboard\t\n"), "keyboard");
    EXPECT_EQ(normalize_launcher_device(" \t "), "");
    EXPECT_EQ(psx_win_utf8::from_utf8(nullptr), u"");
    // C3 A9 becomes one UTF-16 unit and the four bytes from F0 become a surrogate pair, so the
    // result has four units.
    EXPECT_EQ(psx_win_utf8::from_utf8("a\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"a\u00E9\U0001F600"));
    // 0xFF can never start a UTF-8 sequence. It becomes one replacement character, and the text
    // after it is kept.
    EXPECT_EQ(psx_win_utf8::from_utf8("x\xFFy"), std::u16string(u"x\uFFFDy"));
    // The list ends with an extra null, so an empty or null list is two nulls.
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8(""), std::u16string(2, u'\0'));
    // The result is a, b, null, c, null and the closing null, six units. The length is given
    // because the constructor would otherwise stop at the first null.
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8("ab\0c\0"), std::u16string(u"ab\0c\0\0", 6));
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8(nullptr), std::u16string(2, u'\0'));
}
