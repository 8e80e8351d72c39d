// Resident packs: built, verified from the cache on the next start, rejected
// after a one-byte change and rebuilt; requests that are refused; derived
// blobs; lookups by LBA; and CD-ROM reads finished from the pack.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom_fixture.h"
#include "disc/resident_pack.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_memory.h"

namespace {

// The mod runtime's plan fingerprint, as the tests set it (empty: no mod plan committed).
void set_fingerprint(const std::string& fp) { PSXVantroV4::mods_state().resolution.fingerprint = fp; }

using disc_test::images;
namespace fs = std::filesystem;

struct Files {
    std::vector<PSXResidentFileSpec> v;
};

// The value-initialised spec leaves strict, keep_packs, max_file_bytes and derive at zero, so a
// test sets only what it is about. The spec stores the caller's pointers: the file array, and any
// digest string in it, must outlive the prepare call.
PSXResidentSpec spec_of(const PSXResidentFileSpec* files, uint32_t n, const char* format = "assets") {
    PSXResidentSpec s{};
    s.struct_size = sizeof(PSXResidentSpec);
    s.title = "TESTGAME";
    s.format = format;
    s.files = files;
    s.file_count = n;
    return s;
}

// Every record comes back as one JSON text, which the tests search for fragments. The buffer
// starts zeroed, so a failed call that wrote nothing yields an empty string besides the failed
// expectation.
std::string status() {
    std::vector<char> b(1 << 16);
    EXPECT_EQ(psx_resident_status_json(b.data(), b.size()), 1);
    return b.data();
}

// Gives each test its own empty cache folder and a committed plan, the two things a cached build
// needs. The disc is mounted before a test body runs, since prepare reads the requested files from
// it.
class Resident : public CdromTest {
  protected:
    disc_test::ScratchDir cache;
    void SetUp() override {
        CdromTest::SetUp();
        // A fatal failure here makes gtest skip the test body but still run TearDown, so the
        // environment variable and the fingerprint are cleared either way.
        ASSERT_TRUE(images().ok);
        mount(images().cue);
        setenv("PSX_RESIDENT_CACHE", cache.p.c_str(), 1);
        set_fingerprint("plan-1");
    }
    void TearDown() override {
        // The fingerprint and the environment variable belong to the process, not to the fixture.
        // Left set, they would point a later test at a removed folder.
        set_fingerprint("");
        unsetenv("PSX_RESIDENT_CACHE");
        CdromTest::TearDown();
    }
    // Returns an empty path when no pack is there, and whichever one the iteration meets last when
    // there are several, so it suits tests that keep a single pack. The iterator throws if the
    // title's folder does not exist, so a cached build has to come first.
    fs::path only_pack() {
        fs::path found;
        for (const auto& e : fs::directory_iterator(cache.p / "TESTGAME"))
            if (e.path().extension() == ".pack") found = e.path();
        return found;
    }
};

TEST_F(Resident, BuildVerifyRejectAChangedByteAndRebuild) {
    const PSXResidentFileSpec files[] = {{"SYSTEM.CNF", 0, nullptr}, {"DATA/README.TXT", 0, nullptr}};
    const PSXResidentSpec s = spec_of(files, 2);
    // Counters are compared as differences from a value taken beforehand, so earlier builds in the
    // same process do not matter.
    const uint64_t prepared = psx_mod_counter_get("resident.prepared");
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("\"state\":\"prepared\""), std::string::npos) << status();
    const fs::path pack = only_pack();
    ASSERT_FALSE(pack.empty());
    EXPECT_EQ(pack.filename().string().rfind("assets-", 0), 0u);
    // Seven characters of prefix, 32 of key and five for ".pack" make 44.
    EXPECT_EQ(pack.filename().string().size(), std::string("assets-").size() + 32 + 5);

    // The second start loads and verifies the cached file.
    const uint64_t verified = psx_mod_counter_get("resident.verified");
    PSXResidentPack* p = psx_resident_prepare(&s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(psx_mod_counter_get("resident.verified"), verified + 1);
    EXPECT_NE(status().find("\"state\":\"verified\""), std::string::npos);
    EXPECT_EQ(p->storage_mode, 0) << "a loaded pack is contiguous";
    uint32_t size = 0, padded = 0;
    const uint8_t* cnf = psx_resident_file(p, 0, &size, &padded);
    ASSERT_NE(cnf, nullptr);
    // The file is shorter than a sector but is stored padded to a full one, 2048 bytes, as on the
    // disc.
    EXPECT_EQ(padded, 2048u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cnf), 6), "BOOT =");

    // One changed byte in the data area: rejected, rebuilt, and valid again.
    std::vector<uint8_t> bytes = disc_test::read_file(pack);
    // Flipping a bit with XOR changes the byte whatever it held, where storing a fixed value might
    // write back the same one. The file keeps its length, so only a check of the contents can
    // notice.
    bytes[bytes.size() - 100] ^= 1;
    disc_test::write_file(pack, bytes);
    const uint64_t rejected = psx_mod_counter_get("resident.cache_rejected");
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(psx_mod_counter_get("resident.cache_rejected"), rejected + 1);
    EXPECT_NE(status().find("\"state\":\"prepared\""), std::string::npos);
    EXPECT_NE(disc_test::read_file(pack), bytes) << "the rebuilt pack replaced the changed file";
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("\"state\":\"verified\""), std::string::npos);
    // Two builds count as prepared, the first one and the rebuild. The two starts that verified
    // the cached file do not.
    EXPECT_EQ(psx_mod_counter_get("resident.prepared"), prepared + 2);

    // Without a mod plan nothing touches the cache.
    set_fingerprint("");
    // The old pack goes first, so that finding none at the end proves that the uncached build
    // wrote nothing. The folder itself stays, which only_pack needs.
    fs::remove(pack);
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("\"state\":\"prepared (uncached: no mod plan)\",\"error\":\"\",\"path\":\"\""),
              std::string::npos)
        << status();
    EXPECT_TRUE(only_pack().empty());
}

TEST_F(Resident, PruneKeepsTheCurrentPackAndTheNewestOlderOnes) {
    const PSXResidentFileSpec files[] = {{"SYSTEM.CNF", 0, nullptr}};
    PSXResidentSpec s = spec_of(files, 1, "prune");
    // Counts only packs of this test's format. The comparison and the && give a bool, which adds 0
    // or 1, so "other-0.pack" adds nothing.
    auto packs = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(cache.p / "TESTGAME"))
            n += e.path().filename().string().rfind("prune-", 0) == 0 && e.path().extension() == ".pack";
        return n;
    };
    disc_test::write_file(cache.p / "TESTGAME" / "other-0.pack", {1});  // another format: untouched
    // Six builds make six different files, and after the last one the current pack and three older
    // ones remain, which is four. The two oldest were removed along the way.
    for (uint32_t limit = 100000; limit < 100006; ++limit) {            // each limit is another key, another file
        s.max_file_bytes = limit;
        ASSERT_NE(psx_resident_prepare(&s), nullptr);
    }
    EXPECT_EQ(packs(), 4) << "keep_packs 0 keeps three older packs";
    // With keep_packs 1 the new build keeps itself and one older pack, so the count drops from
    // four to two in a single prepare.
    s.keep_packs = 1;
    s.max_file_bytes = 200000;
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(packs(), 2);
    EXPECT_TRUE(fs::exists(cache.p / "TESTGAME" / "other-0.pack"));
}

TEST_F(Resident, RefusedRequestsAndFailedBuilds) {
    const PSXResidentFileSpec good[] = {{"SYSTEM.CNF", 0, nullptr}};
    const PSXResidentFileSpec short_digest[] = {{"SYSTEM.CNF", 0, "abc"}};
    struct Case {
        const char* what;
        PSXResidentSpec s;
    };
    std::vector<Case> cases;
    // Starts from a request that would be accepted and changes one thing, so a refusal can only
    // come from that change. The specs are stored and used later, which is why the file arrays
    // they point to are declared outside the lambda.
    auto with = [&](const char* what, auto change) {
        PSXResidentSpec s = spec_of(good, 1);
        change(s);
        cases.push_back({what, s});
    };
    with("struct size 71", [](PSXResidentSpec& s) { s.struct_size = 71; });
    with("empty title", [](PSXResidentSpec& s) { s.title = ""; });
    with("title with a colon", [](PSXResidentSpec& s) { s.title = "A:B"; });
    with("format with a space", [](PSXResidentSpec& s) { s.format = "a b"; });
    with("no files", [](PSXResidentSpec& s) { s.file_count = 0; });
    with("strict 2", [](PSXResidentSpec& s) { s.strict = 2; });
    with("a digest of 3 characters", [&](PSXResidentSpec& s) { s.files = short_digest; });
    // A refused request must leave the status text exactly as it was, so it is taken once before
    // the loop and compared after each case. Only the invalid_spec counter moves, by one per
    // request.
    const std::string before = status();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t n = psx_mod_counter_get("resident.invalid_spec");
        EXPECT_EQ(psx_resident_prepare(&c.s), nullptr);
        EXPECT_EQ(psx_mod_counter_get("resident.invalid_spec"), n + 1);
        EXPECT_EQ(status(), before) << "no record touched";
    }

    // A file that is not on the disc, and a strict request that does not match.
    const PSXResidentFileSpec missing[] = {{"NOPE.BIN", 0, nullptr}};
    // This request is well formed, so it gets past the checks above and fails while building.
    // Unlike a refusal, that leaves a record with the state and the file's name.
    PSXResidentSpec s = spec_of(missing, 1, "fail");
    EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("\"state\":\"failed\",\"error\":\"NOPE.BIN: not found on the disc\""), std::string::npos)
        << status();
    // A digest of 64 characters gets past the length check that refuses the one of three, so the
    // mismatch is only found once the file has been read. The string is a named local because the
    // spec keeps its c_str pointer.
    const std::string zeros(64, '0');
    const PSXResidentFileSpec wrong[] = {{"SYSTEM.CNF", 0, zeros.c_str()}};
    s = spec_of(wrong, 1, "fail");
    s.strict = 1;
    EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("SYSTEM.CNF: differs from the original disc"), std::string::npos);
    // The same mismatch without strict is no error: the pack is built, and the file is counted as
    // modified.
    s.strict = 0;
    PSXResidentPack* p = psx_resident_prepare(&s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(psx_resident_modified_files(p), 1u) << "packed, but not stock";
}

// Adds two entries per call: kind 7 with a tag and the file's first 16 bytes, and kind 8 with no
// tag and no bytes. The input must therefore hold at least 16 bytes. The counter behind user shows
// how often derive ran, and a return of 0 fails the build.
int32_t derive_twice(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes, uint32_t size, uint32_t, void* user) {
    const uint8_t tag[16] = {'t', 'a', 'g'};
    if (!psx_resident_emit(sink, file, 7, tag, bytes, 16)) return 0;
    if (!psx_resident_emit(sink, file, 8, nullptr, bytes, 0)) return 0;
    *static_cast<int*>(user) += 1;
    return size > 0 && *static_cast<int*>(user) < 99;
}

int32_t derive_fails(PSXResidentSink*, uint32_t, const uint8_t*, uint32_t, uint32_t, void*) { return 0; }

TEST_F(Resident, DerivedBlobsAndDeduplication) {
    // The same file twice shares one blob; derived entries keep kind and tag.
    const PSXResidentFileSpec files[] = {{"DATA/README.TXT", 0, nullptr}, {"DATA/README.TXT", 0, nullptr}};
    PSXResidentSpec s = spec_of(files, 2, "derived");
    int calls = 0;
    s.derive = derive_twice;
    s.derive_user = &calls;
    PSXResidentPack* p = psx_resident_prepare(&s);
    ASSERT_NE(p, nullptr);
    // Derive runs once per requested entry, even though both entries share one blob. Two calls
    // with two emits each give the four derived entries checked below.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(p->files[0].blob, p->files[1].blob);
    ASSERT_EQ(psx_resident_derived_count(p), 4u);
    uint32_t file = 9, kind = 0, size = 0;
    uint8_t tag[16];
    // Entries stand in the order they were emitted: 0 and 1 belong to file 0, 2 and 3 to file 1.
    // Index 2 is therefore file 1's kind 7. The start value 9 for file shows that the call wrote
    // it.
    ASSERT_NE(psx_resident_derived(p, 2, &file, &kind, tag, &size), nullptr);
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(kind, 7u);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(tag[2], 'g');
    // The empty derived blob sits at the aligned end of the one before it.
    const PSXResidentBlob& empty = p->blobs[p->derived[1].blob];
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.offset % 16, 0u);
    // A second start verifies without calling derive.
    calls = 0;
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(calls, 0);
    // The format is part of the pack's file name, so a new one finds nothing in the cache. Under
    // the old name the cached pack would be verified and the failing callback would not be called.
    s.derive = derive_fails;
    s.format = "derived2";
    EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("DATA/README.TXT: derive failed"), std::string::npos);
}

TEST_F(Resident, FindLbaStaysInsideOneFile) {
    const PSXResidentFileSpec files[] = {{"DATA/BIG.BIN", 0, nullptr}, {"SYSTEM.CNF", 0, nullptr}};
    const PSXResidentSpec s = spec_of(files, 2, "lba");
    PSXResidentPack* p = psx_resident_prepare(&s);
    ASSERT_NE(p, nullptr);
    const uint32_t big = psx_resident_file_lba(p, 0), padded = p->files[0].padded_size;
    uint32_t idx = 9;
    // The whole padded length from the first sector is the longest range that still fits. One byte
    // more is refused, even though the pack holds a second file.
    EXPECT_EQ(psx_resident_find_lba(p, big, padded, &idx), psx_resident_file(p, 0, nullptr, nullptr));
    EXPECT_EQ(idx, 0u);
    EXPECT_EQ(psx_resident_find_lba(p, big, padded + 1, nullptr), nullptr);
    // Starting one sector in and asking for one sector less ends exactly at the file's padded end,
    // so the answer is the file's start plus 2048.
    EXPECT_EQ(psx_resident_find_lba(p, big + 1, padded - 2048, nullptr),
              psx_resident_file(p, 0, nullptr, nullptr) + 2048);
    EXPECT_EQ(psx_resident_find_lba(p, 0, 2048, nullptr), nullptr) << "before the lowest file";
    EXPECT_EQ(psx_resident_find_lba(nullptr, big, 1, &idx), nullptr);
    EXPECT_EQ(psx_resident_file_count(nullptr), 0u);
}

TEST_F(Resident, CdReadsServedFromThePackEqualTheDisc) {
    const PSXResidentFileSpec files[] = {{"DATA/BIG.BIN", 0, nullptr}};
    const PSXResidentSpec s = spec_of(files, 1, "cd");
    PSXResidentPack* p = psx_resident_prepare(&s);
    ASSERT_NE(p, nullptr);
    const uint32_t lba = psx_resident_file_lba(p, 0);
    const uint8_t* bytes = psx_resident_file(p, 0, nullptr, nullptr);
    const std::vector<uint8_t> iso = disc_test::read_file(images().iso);
    // Turns an LBA into minute, second and frame in BCD, with the 150 frames (two seconds) that
    // precede LBA 0. For LBA 5000 the sum is 5150: 5150 / 4500 is minute 1, 5150 / 75 % 60 is
    // second 8, and 5150 % 75 is frame 50.
    auto setloc = [&](uint32_t l) {
        const uint32_t a = l + 150;
        exchange(0x02, {disc_test::bcd(a / 4500), disc_test::bcd(a / 75 % 60), disc_test::bcd(a % 75)});
    };

    // One sector fed at once as the next of the stream.
    exchange(0x0E, {0x80});
    setloc(lba);
    exchange(0x06);
    EXPECT_EQ(psx_mod_resident_cd_sector(lba + 1, bytes + 2048), 0) << "not the sector due next";
    ASSERT_EQ(psx_mod_resident_cd_sector(lba, bytes), 1);
    EXPECT_EQ(flag(), 1) << "INT1 at once";
    EXPECT_EQ(psx_mod_resident_cd_sector(lba + 1, bytes + 2048), 0) << "INT1 not acknowledged";
    reg_write(0, 3, 0x80);
    // The ISO image holds 2048 bytes per sector, so a sector starts at its LBA times 2048. The
    // comparison goes against the image, not the pack, so a wrong pack cannot confirm itself.
    EXPECT_EQ(fifo_bytes(2048), std::vector<uint8_t>(iso.begin() + lba * 2048, iso.begin() + (lba + 1) * 2048));
    exchange(0x09);
    // The interrupt is waited for and acknowledged here, because a pending one would block the
    // next read as it did above.
    run_until_flag();
    ack();

    // A whole 20-sector read placed into RAM in one step.
    setloc(lba);
    exchange(0x06);
    // Only the twentieth sector is wrong, so a check that stopped at the first ones would accept
    // it. The refused calls must also leave the read waiting: the good call below succeeds without
    // a new seek.
    std::vector<uint8_t> wrong(bytes, bytes + 20 * 2048);
    wrong[19 * 2048 + 5] ^= 1;
    EXPECT_EQ(psx_mod_resident_cd_read(0x80100000, wrong.data(), lba, 20), 0) << "last sector differs from the disc";
    EXPECT_EQ(psx_mod_resident_cd_read(0x80100002, bytes, lba, 20), 0) << "unaligned";
    EXPECT_EQ(psx_mod_resident_cd_read(0x80100000, bytes, lba, 0), 0);
    ASSERT_EQ(psx_mod_resident_cd_read(0x80100000, bytes, lba, 20), 1);
    // The guest address 0x80100000 is offset 0x100000 in main RAM.
    EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x100000, &iso[lba * 2048], 20 * 2048), 0);
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(lba + 19));
    EXPECT_FALSE(run_until_flag(2000000)) << "the read is complete: no interrupt follows";
    EXPECT_EQ(psx_resident_record("cd \"read\"\\\n", 0, lba, 20 * 2048, 1), 1);
    std::vector<char> js(4096);
    ASSERT_EQ(psx_resident_events_json(js.data(), js.size(), 0, ~0ull, 1), 1);
    EXPECT_NE(std::string(js.data()).find("\"op\":\"cd \\\"read\\\"\\\\\\u000a\""), std::string::npos) << js.data();
    EXPECT_EQ(psx_resident_events_json(js.data(), 10, 0, ~0ull, 1), 0) << "too small a buffer";
}

}  // namespace
