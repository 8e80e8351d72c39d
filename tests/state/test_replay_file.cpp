// Replay file format, identity and code-unit log: the reader's refusals on
// crafted files, the writer's version choice, and the parsers' rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../disc/disc_test_util.h"
#include "common/bytes.h"
#include "state/replay_file.h"
#include "state/replay_identity.h"
#include "state/replay_session.h"

namespace fs = std::filesystem;

namespace {

// Starts zeroed, so the unused tails of the text fields are zero and two calls give equal
// identities. The digest bytes run 0, 7, 14 up to 217, all different, so a shifted or swapped byte
// would show.
ReplayIdentity test_identity() {
    ReplayIdentity id{};
    std::memset(id.build, '0', 40);
    std::strcpy(id.serial, "SLUS_000.00");
    std::strcpy(id.bios, "diraruvo");
    std::strcpy(id.boot_mode, "hle-boot");
    id.digest_kind = 2;
    for (int i = 0; i < 32; ++i) id.digest[i] = uint8_t(i * 7);
    return id;
}

// A small power-on replay, built through the writer.
struct Built {
    ReplayIdentity id = test_identity();
    std::vector<ReplayFrameEntry> frames;
    ReplayCheckpoint end{};
    std::vector<ReplayDigestRecord> digests;
    ReplayParts parts;
    // parts points at id, frames and end inside this same object. A copied Built would still write
    // the original's data, and growing frames later would leave parts.frames pointing at old
    // storage.
    explicit Built(uint32_t n, bool mouse_at_end = false) : frames(n) {
        // Runs of three equal frames: 0 to 2 hold 0xFFFF, 3 to 5 hold 0xFFEF, and so on. 300
        // frames therefore make 100 steps.
        for (uint32_t i = 0; i < n; ++i) frames[i].buttons = uint16_t(i / 3 % 2 ? 0xFFEF : 0xFFFF);
        if (mouse_at_end) frames[n - 1].mouse_x = -3;
        // Has to equal the frame count, or the writer refuses the replay.
        end.frame = n;
        end.cycle = 123456789;
        parts.identity = &id;
        parts.frames = frames.data();
        parts.frame_count = n;
        parts.end = &end;
        parts.power_on = true;
    }
    // The writer returns null on success and otherwise the reason, which goes out through why if
    // the caller asked. A refusal gives an empty vector. The temporary file removes itself when
    // closed.
    std::vector<uint8_t> bytes(const char** why = nullptr) {
        std::FILE* f = std::tmpfile();
        const char* w = replay_file_write(f, &parts);
        if (why) *why = w;
        std::vector<uint8_t> out;
        if (!w) {
            std::fseek(f, 0, SEEK_END);
            out.resize(size_t(std::ftell(f)));
            std::rewind(f);
            if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
        }
        std::fclose(f);
        return out;
    }
};

// The contents are allocated up front, so c can be followed even after a refusal, though its
// fields mean something only when why is empty.
struct ReadResult {
    std::string why;  // "" on success
    std::unique_ptr<ReplayContents> c{new ReplayContents{}};
    std::vector<ReplayStep> steps;
};

// The reader fills a buffer the caller provides. steps keeps its full capacity afterwards, so use
// c->step_count and not steps.size() to find the last step.
ReadResult read_bytes(const std::vector<uint8_t>& b, size_t capacity = REPLAY_MAX_STEPS) {
    ReadResult r;
    r.steps.resize(capacity);
    std::FILE* f = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    const char* why = replay_file_read(f, r.c.get(), r.steps.data(), capacity);
    std::fclose(f);
    r.why = why ? why : "";
    return r;
}

// These overloads hide the global put32 inside this namespace, hence the :: on the inner call. The
// four bytes at the offset must already exist, as nothing here grows the vector.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { ::put32(&b[at], v); }
uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return le32(&b[at]); }

// Inserts an entry at the start of the extension block and fixes the header.
std::vector<uint8_t> with_entry(std::vector<uint8_t> b, uint32_t tag, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> e(8);
    put32(e, 0, tag);
    // The length excludes the padding added below: a payload of 1 byte is stored with length 1 but
    // makes an entry of 8 + 1 + 3 = 12 bytes.
    put32(e, 4, uint32_t(payload.size()));
    e.insert(e.end(), payload.begin(), payload.end());
    while (e.size() % 4) e.push_back(0);
    // The block starts right after the 28-byte header, and the word at 24 holds its length. Both
    // change together, so a test file is refused for its new entry and not for a header that
    // disagrees with it.
    b.insert(b.begin() + 28, e.begin(), e.end());
    put32(b, 24, get32(b, 24) + uint32_t(e.size()));
    return b;
}

TEST(ReplayFile, RoundTripCollapsesFramesAndChoosesTheVersion) {
    Built plain(300);
    const std::vector<uint8_t> v3 = plain.bytes();
    ASSERT_FALSE(v3.empty());
    // Building the string from a pointer stops at the first zero byte, so this also checks that
    // the mark is terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v3.data())), "PSXVTI3");
    EXPECT_EQ(get32(v3, 12), 12u);
    const ReadResult r = read_bytes(v3);
    ASSERT_EQ(r.why, "");
    EXPECT_EQ(r.c->frame_count, 300u);
    EXPECT_EQ(r.c->step_count, 100u);  // buttons change every 3 frames
    EXPECT_EQ(r.steps[0].count, 3u);
    EXPECT_EQ(r.steps[1].buttons, 0xFFEF);
    EXPECT_TRUE(r.c->power_on);
    EXPECT_TRUE(r.c->cards_present);  // a power-on start always carries the cards entry
    EXPECT_EQ(r.c->card_mask, 0u);
    EXPECT_EQ(r.c->end.cycle, 123456789u);
    EXPECT_STREQ(r.c->identity.serial, "SLUS_000.00");

    // Mouse movement in the last frame alone is enough to move the whole file to the newer
    // version. The value is negative to show that the sign survives.
    Built mouse(300, true);
    const std::vector<uint8_t> v4 = mouse.bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v4.data())), "PSXVTI4");
    EXPECT_EQ(get32(v4, 12), 20u);
    const ReadResult r4 = read_bytes(v4);
    ASSERT_EQ(r4.why, "");
    EXPECT_EQ(r4.steps[r4.c->step_count - 1].mouse_x, -3);
}

// Each case breaks one rule of a replay that is otherwise accepted and expects that rule's exact
// message.
TEST(ReplayFile, WriterRefusesBeforeWriting) {
    struct Case {
        const char* why;
        void (*spoil)(Built&);
    } cases[] = {
        {"END checkpoint frame", [](Built& b) { b.end.frame = 3; }},
        {"replay needs exactly one of an anchor and a power-on start", [](Built& b) { b.parts.power_on = false; }},
        {"replay cards", [](Built& b) { b.parts.card_mask = 4; }},
        {"replay settings", [](Built& b) { b.parts.settings = "a=1\tb"; }},
        {"replay name", [](Built& b) { b.parts.name = "bad\x7f"; }},
        {"replay digest order",
         [](Built& b) {
             // The records are kept in the Built itself so that the pointer stays valid until
             // bytes() runs. Two at frame 60 are refused because frames must increase.
             b.digests = {{60, 1, 2, 3, 4}, {60, 1, 2, 3, 4}};
             b.parts.digests = b.digests.data();
             b.parts.digest_count = 2;
         }},
        {"build length", [](Built& b) { b.id.build[39] = 0; }},
    };
    for (const Case& c : cases) {
        // A fresh replay for each case, so that one spoiled field does not carry over into the
        // next.
        Built b(10);
        c.spoil(b);
        const char* why = nullptr;
        b.bytes(&why);
        EXPECT_STREQ(why ? why : "", c.why);
    }
}

TEST(ReplayFile, ReaderRefusesDamagedFiles) {
    Built one(1);
    // One frame has two boundaries, 0 and 1, and a digest may stand at each.
    one.digests = {{0, 1, 2, 3, 4}, {1, 5, 6, 7, 8}};
    one.parts.digests = one.digests.data();
    one.parts.digest_count = 2;
    const std::vector<uint8_t> good = one.bytes();
    // The cases below are edits of this file, so their refusals prove something only if it is
    // accepted as it stands.
    ASSERT_EQ(read_bytes(good).why, "");  // N = 1 admits two digest records

    auto longer = good;
    longer.push_back(0);
    auto shorter = good;
    shorter.pop_back();
    auto flags = good;
    put32(flags, 20, 1);
    auto seq = good;
    put32(seq, seq.size() - 12, 2);
    // Three digest records for one frame.
    auto digests3 = good;
    // Walks the extension entries, each 8 bytes plus its payload rounded up to 4, to the one
    // tagged 0x303, which holds the digests. The walk ends only at that tag, so the file must
    // carry digest records. The result is the entry's offset from the start of the file.
    const size_t dpos = 28 + [&] {
        size_t at = 28;
        while (get32(good, at) != 0x303) at += 8 + (get32(good, at + 4) + 3) / 4 * 4;
        return at - 28;
    }();
    // The first payload word is the number of records. It now claims three while the data still
    // holds two.
    put32(digests3, dpos + 8, 3);
    const std::vector<uint8_t> one_byte = {1};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    } cases[] = {
        {"longer", longer, "file size"},
        {"shorter", shorter, "file size"},
        {"flags", flags, "flags"},
        {"record sequence", seq, "record sequence"},
        {"three digests", digests3, "replay digests length"},
        {"unknown optional tag", with_entry(good, 0x80000777u, one_byte), ""},
        {"unknown identity tag", with_entry(good, 0x80000177u, one_byte), "unsupported identity or marker tag"},
        {"unknown mandatory tag", with_entry(good, 0x00000777u, one_byte), "unsupported mandatory extension tag"},
        {"second serial", with_entry(good, 0x80000102u, {'X'}), "duplicate identity tag"},
        {"marker at the same frame",
         with_entry(with_entry(good, 0x80000110u, {0, 0, 0, 0, 1, 0, 0, 0}), 0x80000110u, {0, 0, 0, 0, 1, 0, 0, 0}),
         "marker order"},
        {"name of 96 bytes with UTF-8", with_entry(good, 0x80000305u, std::vector<uint8_t>(96, 0xC3)), ""},
        {"name with 127", with_entry(good, 0x80000305u, {'a', 127}), "replay name byte"},
    };
    // An unknown tag is skipped when its top bit is set, as in 0x80000777, and refused without it.
    // 0x80000177 is refused all the same, because it falls among the identity and marker tags.
    // Since with_entry inserts in front, the serial 'X' is read first and the file's own serial is
    // the duplicate.
    for (const auto& c : cases) EXPECT_EQ(read_bytes(c.bytes).why, c.why) << c.name;

    // A checkpoint with no marker of its frame before it.
    std::vector<uint8_t> cp(REPLAY_CHECKPOINT_BYTES, 0);
    // The checkpoint has the right size and names frame 0, so the lack of a marker is the only
    // thing to refuse.
    EXPECT_EQ(read_bytes(with_entry(good, 0x80000111u, cp)).why, "checkpoint without marker");
}

// The buttons change on every frame, so nothing collapses and the file needs one step more than
// REPLAY_MAX_STEPS. Given one more slot the same bytes are read, so the limit is the caller's
// buffer and not the format.
TEST(ReplayFile, StepCapacityBoundsAlternatingFrames) {
    Built b(REPLAY_MAX_STEPS + 1);
    for (uint32_t i = 0; i < b.frames.size(); ++i) b.frames[i].buttons = uint16_t(i & 1 ? 0xFFFE : 0xFFFF);
    const std::vector<uint8_t> bytes = b.bytes();
    EXPECT_EQ(read_bytes(bytes).why, "step capacity");
    EXPECT_EQ(read_bytes(bytes, REPLAY_MAX_STEPS + 1).why, "");
}

TEST(ReplayCodeLog, ParsesOrderedEventsAndRefusesTheRest) {
    ReplayCodeLog log;
    // Each line is a frame, an operation letter and a unit name, or "-" where the operation takes
    // none. The 10 is the highest frame allowed, which is why a line for frame 11 is refused
    // below.
    ASSERT_EQ(code_log_parse("0 S units/a.so\n0 A -\n0 K -\n5 L units/b.so\n", 10, &log), nullptr);
    EXPECT_EQ(log.n, 4u);
    EXPECT_TRUE(log.paced);
    EXPECT_TRUE(log.autocapture_input);
    EXPECT_EQ(log.ev[3].frame, 5u);
    code_log_free(&log);
    // Order matters as much as spelling: S lines come first and only at frame 0, C needs a
    // schedule before it, and frames may not go backwards, as 4 followed by 2 does. The last line
    // must end in a newline too.
    const struct {
        const char* text;
        const char* why;
    } bad[] = {
        {"3 C -\n", "capture without a schedule"},
        {"0 A -\n0 S u/a.so\n0 K -\n", "a start unit after the start"},
        {"0 A -\n0 L u/a.so\n0 K -\n", "capture input order"},
        {"2 S u/a.so\n", "a start unit after the start"},
        {"1 L u/a.so", "a line without its end"},
        {"11 L u/a.so\n", "a frame number"},
        {"4 L u/a.so\n2 L u/a.so\n", "a frame number"},
        {"0 A x\n", "a capture or scan operation with a unit"},
        {"1 Z u/a.so\n", "an operation"},
        {"1 L ../a.so\n", "a native code unit name"},
    };
    for (const auto& c : bad) {
        ReplayCodeLog l;
        const char* why = code_log_parse(c.text, 10, &l);
        EXPECT_STREQ(why ? why : "", c.why) << c.text;
    }
    // A unit name is a relative path ending in .so or .dll. Empty parts, "..", a leading slash and
    // spaces are refused, so a name read from a log cannot lead out of its directory.
    const struct {
        const char* name;
        int ok;
    } names[] = {{"tier0/unit_01-a.dll", 1},
                 {"a/b.so", 1},
                 {"a/../b.so", 0},
                 {"/a.so", 0},
                 {"a.dylib", 0},
                 {"a//b.so", 0},
                 {"a b.so", 0}};
    for (const auto& n : names) EXPECT_EQ(code_unit_name_ok(n.name), n.ok) << n.name;
}

TEST(ReplayIdentity, CueDigestFollowsContentNotPlace) {
    disc_test::ScratchDir tmp;
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before a digest reads it. Writing to an existing path replaces its contents.
    auto write = [](const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; };
    const std::string cue = "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    for (const char* d : {"a", "b"}) {
        fs::create_directories(tmp.p / d);
        write(tmp.p / d / "g.cue", cue);
        write(tmp.p / d / "t1.bin", std::string(4096, 'x'));
    }
    uint8_t k1 = 0, k2 = 0, d1[32], d2[32];
    ASSERT_EQ(replay_identity_disc_digest((tmp.p / "a/g.cue").c_str(), &k1, d1), nullptr);
    ASSERT_EQ(replay_identity_disc_digest((tmp.p / "b/g.cue").c_str(), &k2, d2), nullptr);
    EXPECT_EQ(k1, 1);
    EXPECT_EQ(std::memcmp(d1, d2, 32), 0);
    // One added space leaves the track data alone but changes the cue text, which is part of the
    // digest.
    write(tmp.p / "b/g.cue", cue + " ");
    ASSERT_EQ(replay_identity_disc_digest((tmp.p / "b/g.cue").c_str(), &k2, d2), nullptr);
    EXPECT_NE(std::memcmp(d1, d2, 32), 0);
    for (const char* line : {"FILE \"t1.bin\" WAVE\n", "FILE t1.bin BINARY\n"}) {
        write(tmp.p / "b/g.cue", line);
        const char* why = replay_identity_disc_digest((tmp.p / "b/g.cue").c_str(), &k2, d2);
        EXPECT_STREQ(why ? why : "", "cue FILE line is not a quoted BINARY track") << line;
    }
}

TEST(ReplayIdentity, CheckRefusesOtherGamesAndWarnsOnOtherBuilds) {
    const ReplayIdentity rec = test_identity();
    char why[128];
    // The result is 0 for a refusal, with the reason in why, 1 for a match and 2 for a difference
    // that only deserves a warning. The recorded side stays fixed and the playing side varies.
    auto check = [&](const ReplayIdentity& p, const char* rp, const char* pp) {
        return replay_identity_check(&rec, rp, &p, pp, why, sizeof why);
    };
    ReplayIdentity p = test_identity();
    EXPECT_EQ(check(p, "", ""), 1);
    EXPECT_EQ(check(p, "exe_sha256=aa\n", "exe_sha256=bb\n"), 2);
    std::strcpy(p.bios, "DIRARUVO");
    EXPECT_EQ(check(p, "", "bios_crc32=12ab\n"), 1);  // names compared without case
    EXPECT_EQ(check(p, "bios_crc32=12AB\n", "bios_crc32=12ab\n"), 1);
    // With a checksum on both sides the checksums decide: the names still match apart from case,
    // yet 12ab against 12ac is refused. If either side lacks one, as two checks above, the names
    // are compared.
    EXPECT_EQ(check(p, "bios_crc32=12ab\n", "bios_crc32=12ac\n"), 0);
    EXPECT_STREQ(why, "it was recorded with a different BIOS");
    // Starts again from the matching identity, so the flipped digest bit is the only difference
    // and the reason given must be the disc.
    p = test_identity();
    p.digest[5] ^= 1;
    EXPECT_EQ(check(p, "", ""), 0);
    EXPECT_STREQ(why, "it was recorded on a different game or disc image");
    p = test_identity();
    std::strcpy(p.boot_mode, "lle");
    EXPECT_EQ(check(p, "", ""), 0);
    EXPECT_STREQ(why, "it was recorded with a different boot mode");
}

}  // namespace
