// The unit cache as outside input: file names, folder segments, the ABI
// preflight, libraries that are truncated, not this host's ELF, links out of
// the cache or missing an export their manifest names, and the ELF symbol
// walk for gcc- and tcc-built units.
#include <fcntl.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "overlay/loader_state.h"
#include "overlay/unit_elf.h"
#include "overlay_fixture.h"

using namespace ovtest;

namespace {

// Program 0 of the fixture's table, whose guest code the `ov_alu` units are built from, so a unit
// published under `range_crc("ov_alu", 0x44)` matches RAM once this program is loaded.
const Program& alu() { return programs()[0]; }

// Turns a library path into the line form that `overlay_loader_load_unit` takes and that the
// observer and the code set report, so tests can compare those against a file on disk. The buffer
// has the 768 bytes the other unit line test uses too.
std::string unit_line_of(const std::string& path) {
    char line[768];
    overlay_unit_line(path.c_str(), line);
    return line;
}

}  // namespace

// A cache name is eight hex digits of base, an underscore, eight of crc, an optional underscore
// with eight more, then `.so`. Hex case does not matter. The refused rows each break one part:
// seven digits in a group, a dash as separator, another suffix, or a G among the digits.
TEST(OverlayCacheNames, FileNameRuleAndFolderSegment) {
    struct Case {
        const char* name;
        int ok;
        uint32_t base, crc;
    } cases[] = {
        {"000A0000_1234ABCD.so", 1, 0xA0000, 0x1234ABCD},
        {"000a0000_1234abcd.so", 1, 0xA0000, 0x1234ABCD},
        {"000A0000_1234ABCD_00000001.so", 1, 0xA0000, 0x1234ABCD},
        {"00A0000_1234ABCD.so", 0, 0, 0},
        {"000A0000-1234ABCD.so", 0, 0, 0},
        {"000A0000_1234ABCD.dll", 0, 0, 0},
        {"000A0000_1234ABCG.so", 0, 0, 0},
        {"000A0000_1234ABCD_0000001.so", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t base = 0, crc = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &base, &crc), c.ok);
        // The outputs are compared just for accepted names, so the test pins nothing about what a
        // refused name leaves in `base` and `crc`.
        if (c.ok) {
            EXPECT_EQ(base, c.base);
            EXPECT_EQ(crc, c.crc);
        }
    }
    // The segment is read from a whole folder name with case folded. `seg-kuseg2` is not taken for
    // `seg-kuseg` by its prefix, and like the plain `tag` folder it falls back to 0x80000000, the
    // KSEG0 base.
    EXPECT_EQ(ov::folder_segment("/c/seg-kseg1/x.so"), 0xA0000000u);
    EXPECT_EQ(ov::folder_segment("/c/SEG-KUSEG/x.so"), 0x00000000u);
    EXPECT_EQ(ov::folder_segment("/c/SEG-KSEG0/x.so"), 0x80000000u);
    EXPECT_EQ(ov::folder_segment("/c/seg-kuseg2/x.so"), 0x80000000u);
    EXPECT_EQ(ov::folder_segment("/c/tag/x.so"), 0x80000000u);
    char tag[64];
    // The first argument ends up as the eight lowercase hex digits after `gc`: 0xABCDEF01 gives
    // `gcabcdef01`. The rest of the tag has to change here whenever the values behind it do.
    overlay_cache_tag(0xABCDEF01u, tag, sizeof tag);
    EXPECT_STREQ(tag, "cg100_37387764_gcabcdef01_f2");
}

class OverlayCache : public OverlayMachine {};

// Covers both places where the ABI word is checked: the folder preflight at init, which keeps a
// stale library out of the index, and the load itself, which is the one that catches it when the
// folder's marker lets the preflight be skipped.
TEST_F(OverlayCache, WrongAbiWordStaysOnDiskAndOutOfTheIndex) {
    const std::string good = publish(root, alu());
    ASSERT_FALSE(good.empty());
    const std::string folder = tier_folder(root);
    const std::string stale = folder + "/000A1000_00000001.so";
    // The stale unit has a valid name and a manifest whose digest line is computed from this very
    // file, so the ABI word 0x00020028 is left as the reason for refusing it.
    ASSERT_TRUE(build_unit("ov_alu", stale, "-DUNIT_ABI_TAG=0x00020028u"));
    write_file(folder + "/000A1000_00000001.ranges",
               manifest_text(1, 0x44, 0x800A1000u) + digest_line(stale, manifest_text(1, 0x44, 0x800A1000u)));
    load(alu().name);
    init();
    EXPECT_EQ(overlay_loader_cache_index_count(), 1);
    EXPECT_TRUE(fs::exists(stale));
    // The marker vouches for the whole folder, so a single rejected library must keep it from
    // being written; otherwise the next start would index the stale one unchecked.
    EXPECT_FALSE(fs::exists(folder + "/.abi_0002003b.ok"));
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("abi preflight: rejected 1 stale DLL(s), kept 1"),
              std::string::npos)
        << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_refused_count(), 1u);
    EXPECT_EQ(dispatch_f(), 1);  // the good one still serves

    // With the folder's marker in place the stale library is indexed, and the load refuses it.
    overlay_loader_reset();
    // An empty file is enough, since it is the name that counts. It carries the runtime's ABI
    // word, 0002003b, so a marker left by another ABI would not match.
    write_file(folder + "/.abi_0002003b.ok", "");
    init();
    // Two entries now, the good library and the stale one: indexing alone does not open the
    // question of the ABI again, and the load has to answer it.
    EXPECT_EQ(overlay_loader_cache_index_count(), 2);
    EXPECT_EQ(overlay_loader_load_unit(unit_line_of(stale).c_str()), -1);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("ABI/flavor mismatch: dll=0x20028 runtime=0x2003B"),
              std::string::npos)
        << overlay_loader_last_msg();
    EXPECT_TRUE(fs::exists(stale));
}

// The counterpart of the stale case: with nothing refused in the folder, init leaves the marker
// behind for later starts.
TEST_F(OverlayCache, FolderWhoseLibrariesAllPassGetsItsMarker) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    EXPECT_TRUE(fs::exists(tier_folder(root) + "/.abi_0002003b.ok"));
    EXPECT_EQ(overlay_loader_refused_count(), 0u);
}

// Five entries that must never become a mapped unit, tried first through the preflight and then,
// with a marker in place, through the loads a dispatch asks for. Each refusal counts once on
// either way.
TEST_F(OverlayCache, OutsideFilesAreRefusedAndCounted) {
    const std::string folder = tier_folder(root);
    // A good library outside the cache, reached through a link inside it.
    const std::string outside = tmp.path() + "/000A0000_AAAAAAAA.so";
    ASSERT_TRUE(build_unit("ov_alu", outside));
    const std::vector<uint8_t> lib = read_file(outside);
    // Makes sure the 1500 bytes kept below are a real truncation of the library and not the whole
    // of it.
    ASSERT_GT(lib.size(), 4096u);
    const std::vector<uint8_t> mips = read_file(PSXV_GUEST_DIR "/ov_alu.elf");  // a 32-bit MIPS executable
    ASSERT_FALSE(mips.empty());
    // The second entry has a valid start of a 64-bit little-endian ELF header and junk after it.
    // Its literal is split after `\x7f` because the E of ELF would otherwise be read as another
    // hex digit of the escape, and the length 7 is given for the two pieces joined.
    struct Bad {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"000A0000_00000001.so", std::string(reinterpret_cast<const char*>(lib.data()), 1500)},  // truncated
        {"000A0000_00000002.so",
         std::string("\x7f"
                     "ELF\x02\x01\x01",
                     7) +
             std::string(200, '\x01')},
        {"000A0000_00000003.so", std::string(reinterpret_cast<const char*>(mips.data()), mips.size())},
        {"000A0000_00000004.so", std::string(3000, 'x')},
    };
    for (const Bad& b : bad) {
        write_file(folder + "/" + b.name, b.bytes);
        // Each bad library gets a manifest with the crc of the code that `load` puts in RAM. A
        // dispatch therefore finds all of them matching and goes on to try the library, instead of
        // passing over them for their contents.
        write_file(folder + "/" + fs::path(b.name).stem().string() + ".ranges",
                   manifest_text(range_crc("ov_alu", 0x44), 0x44));
    }
    // The target is a well-formed unit, so where the link leads is the only thing to object to.
    fs::create_symlink(outside, folder + "/000A0000_00000005.so");
    write_file(folder + "/000A0000_00000005.ranges", manifest_text(range_crc("ov_alu", 0x44), 0x44));
    load(alu().name);
    init();
    EXPECT_EQ(overlay_loader_cache_index_count(), 0);
    // Four bad files and the link make 5.
    EXPECT_EQ(overlay_loader_refused_count(), 5u) << overlay_loader_last_msg();
    EXPECT_EQ(dispatch_f(), 0);

    // Indexed anyway (a marker from an earlier start), each load is refused in turn.
    overlay_loader_reset();
    write_file(folder + "/.abi_0002003b.ok", "");
    init();
    EXPECT_EQ(overlay_loader_cache_index_count(), 5);
    EXPECT_EQ(dispatch_f(), 0);
    // Still 5 and not 10: the count starts over with the reset, and the single dispatch above
    // tried and refused all five indexed entries.
    EXPECT_EQ(overlay_loader_refused_count(), 5u);
    // Starts at -1 so that the 0 expected below shows the getter wrote it.
    int32_t loads = -1;
    overlay_loader_get_counters(&loads, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(loads, 0);
    // The link's target is named in the refusal.
    EXPECT_EQ(overlay_loader_load_unit(unit_line_of(folder + "/000A0000_00000005.so").c_str()), -1);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("outside the cache folder"), std::string::npos)
        << overlay_loader_last_msg();
    // A published path through the link is refused before anything is mapped.
    EXPECT_EQ(overlay_loader_prepare_published((folder + "/000A0000_00000005.so").c_str()), nullptr);
}

// A manifest may not promise a function the library lacks. One missing export refuses the whole
// library, including the functions it does have, so no part of it is left as a candidate.
TEST_F(OverlayCache, LibraryMissingAnExportOfItsManifestIsRefused) {
    const uint32_t crc = range_crc("ov_alu", 0x44);
    const std::string folder = tier_folder(root);
    const std::string base = folder + "/" + hex8(REGION) + "_" + hex8(crc);
    ASSERT_TRUE(build_unit("ov_alu", base + ".so"));
    // The extra F and R lines name 800A0140, which the unit does not export. The digest line is
    // computed over the text with those lines in it, so the digest agrees and the missing export
    // is what gets noticed.
    write_file(base + ".ranges",
               manifest_text(crc, 0x44) + "F 800A0140 0\nR 800A0140 4\n" +
                   digest_line(base + ".so", manifest_text(crc, 0x44) + "F 800A0140 0\nR 800A0140 4\n"));
    load(alu().name);
    init();
    EXPECT_EQ(dispatch_f(), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("missing func_800A0140 -- rejecting whole DLL"),
              std::string::npos)
        << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_refused_count(), 1u);
    int32_t cands = -1;
    overlay_loader_get_reload_debug(nullptr, nullptr, &cands, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(cands, 0);
    EXPECT_EQ(dispatch_f(), 0);  // marked failed: not tried again
    // The count staying at 1 is the proof that the second dispatch did not open the library again.
    EXPECT_EQ(overlay_loader_refused_count(), 1u);
}

// Publishing has two steps: prepare checks the path and returns a record, or null when refused,
// and commit takes that record and makes the unit live. Only after the commit does a dispatch run
// it.
TEST_F(OverlayCache, PublishedUnitsInsideTheCacheOnly) {
    const std::string good = publish(root, alu());
    ASSERT_FALSE(good.empty());
    load(alu().name);
    init();
    const std::string outside = tmp.path() + "/000A0000_AAAAAAAA.so";
    // A byte-for-byte copy of a good unit, so its place outside the cache is all that can refuse
    // it.
    fs::copy_file(good, outside);
    EXPECT_EQ(overlay_loader_prepare_published(outside.c_str()), nullptr);
    // This path begins inside the cache folder and climbs out by its `..` parts, so a plain prefix
    // comparison would let it through.
    EXPECT_EQ(overlay_loader_prepare_published((tier_folder(root) + "/../../../../game/x.so").c_str()), nullptr);
    OverlayPreparedUnit* rec = overlay_loader_prepare_published(good.c_str());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(rec), 1);
    EXPECT_EQ(dispatch_f(), 1);
    // Preparing a unit that is already loaded still yields a record; it is the commit that notices
    // and answers 0. The record is handed to commit in that case as well.
    OverlayPreparedUnit* again = overlay_loader_prepare_published(good.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(again), 0);  // already loaded
    uint32_t n = 0;
    // The returned text is the caller's and is released with `std::free`. It has one line per
    // unit, each ended by a newline, and `n` is the number of lines.
    char* set = overlay_loader_code_set_lines(&n);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(std::string(set), unit_line_of(good) + "\n");
    EXPECT_EQ(std::string(set).rfind("gcc/linux-x64/cg100_37387764_gc00000000_f2/", 0), 0u) << set;
    std::free(set);
}

// The loader finds a library by its path as paths_equal has it: ASCII case
// and the two separators folded, nothing else. With thousands of paths the
// probes pass over slots of other paths and still find the first one added.
TEST(OverlayCachePaths, FoundAsTheyCompareAndFirstAddedWins) {
    // Static storage lets `path_of` below read the list without a capture. It also outlives the
    // test body, hence the clear before filling in case the test is repeated in one process.
    static std::vector<std::string> paths;
    paths.clear();
    for (int i = 0; i < 3000; i++) paths.push_back("/c/gcc/cg/seg-kseg0/" + std::to_string(i) + "_ABCDEF01.so");
    // This goes in at index 3000 but compares equal to index 0, so a lookup in either spelling has
    // to answer 0.
    paths.push_back("/c/gcc/cg/seg-kseg0/0_abcdef01.so");  // the first path again, in another case
    auto* x = new ov::PathIndex{};
    for (size_t i = 0; i < paths.size(); i++) ov::path_index_add(*x, paths[i].c_str(), int32_t(i));
    const auto path_of = [](int32_t i) { return paths[size_t(i)].c_str(); };
    struct Case {
        const char* path;
        int32_t index;
    };
    // The misses differ from a stored path by a trailing space, a dropped digit, a number that was
    // not added, or an underscore for a dash. They guard against folding more than case and
    // separators.
    const Case cases[] = {
        {"/c/gcc/cg/seg-kseg0/0_ABCDEF01.so", 0},
        {"/c/gcc/cg/seg-kseg0/0_abcdef01.so", 0},
        {"\\c\\GCC\\cg\\SEG-KSEG0\\2999_abcdef01.SO", 2999},
        {"/c/gcc/cg/seg-kseg0/1234_ABCDEF01.so", 1234},
        {"/c/gcc/cg/seg-kseg0/1234_ABCDEF01.so ", -1},
        {"/c/gcc/cg/seg-kseg0/1234_ABCDEF0.so", -1},
        {"/c/gcc/cg/seg-kseg0/3000_ABCDEF01.so", -1},
        {"/c/gcc/cg/seg_kseg0/1234_ABCDEF01.so", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ov::path_index_find(*x, c.path, path_of), c.index) << c.path;
        // A plain scan in order of adding, stopped at the first equal path, gives the answer the
        // index has to reproduce. It ties the hash used for probing to `paths_equal`: if one
        // folded something the other does not, the two results would part.
        int32_t pairwise = -1;
        for (size_t i = 0; i < paths.size() && pairwise < 0; i++)
            if (ov::paths_equal(paths[i].c_str(), c.path)) pairwise = int32_t(i);
        EXPECT_EQ(pairwise, c.index) << c.path;
    }
    ov::path_index_clear(*x);
    EXPECT_EQ(ov::path_index_find(*x, paths[0].c_str(), path_of), -1);
    delete x;
}

// A line written on one host is rewritten for this one: the `win-x64` folder becomes `linux-x64`
// and `.dll` becomes `.so`. A line already local comes back as it was, and so does one with the
// unknown folder `win32`, suffix included. An output buffer too small for the result gives 0.
TEST(OverlayUnitLines, LocalisedForThisHost) {
    char out[768];
    ASSERT_EQ(overlay_loader_unit_local("gcc/win-x64/seg-kuseg/u.dll", out, sizeof out), 1);
    EXPECT_STREQ(out, "gcc/linux-x64/seg-kuseg/u.so");
    ASSERT_EQ(overlay_loader_unit_local("gcc/linux-x64/seg-kuseg/u.so", out, sizeof out), 1);
    EXPECT_STREQ(out, "gcc/linux-x64/seg-kuseg/u.so");
    ASSERT_EQ(overlay_loader_unit_local("gcc/win32/u.dll", out, sizeof out), 1);
    EXPECT_STREQ(out, "gcc/win32/u.dll");
    EXPECT_EQ(overlay_loader_unit_local("gcc/win-x64/u.dll", out, 8), 0);
}

// Checks the loader's own symbol walk against `readelf` for two compilers whose ELF files are laid
// out differently, then feeds it damaged images.
TEST(OverlayElf, GccAndTccUnitsListTheSameEntryExports) {
    TempDir tmp;
    for (const char* cc : {"gcc", "tcc"}) {
        SCOPED_TRACE(cc);
        const std::string so = tmp.path() + "/" + cc + ".so";
        std::string log;
        ASSERT_TRUE(build_unit("ov_branch", so, "", cc, &log)) << log;
        const std::vector<uint8_t> img = read_file(so);
        std::vector<ov::UnitExport> ex;
        std::string why;
        ASSERT_TRUE(ov::elf_read_exports(img.data(), img.size(), &ex, &why)) << why;
        std::set<std::string> ours;
        for (const auto& e : ex) ours.insert(e.name);
        std::string dyn;
        ASSERT_EQ(run("readelf --dyn-syms -W '" + so + "'", &dyn), 0);
        std::set<std::string> theirs;
        std::istringstream lines(dyn);
        for (std::string line; std::getline(lines, line);) {
            // Keeps defined function symbols only; an UND one is an import. The 13 characters cut
            // out are `func_` (5) and eight hex digits, as in `func_800A0100`.
            const size_t at = line.find("func_");
            if (at != std::string::npos && line.find(" FUNC ") != std::string::npos &&
                line.find(" UND ") == std::string::npos)
                theirs.insert(line.substr(at, 13));
        }
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(ours.count("func_800A0100"), 1u);
        // Every cut of the image, and every damaged byte of its headers, is
        // refused or read without a fault.
        for (size_t cut = 0; cut < img.size(); cut += 97) ov::elf_read_exports(img.data(), cut, &ex, &why);
        std::vector<uint8_t> bad = img;
        // One byte is damaged at a time, at every third offset of the first 8192, with all bits
        // set, all clear, or the top bit flipped. Restoring it afterwards keeps the faults from
        // piling up.
        for (size_t i = 0; i < img.size() && i < 8192; i += 3) {
            for (const uint8_t v : {uint8_t(0xFF), uint8_t(0x00), uint8_t(img[i] ^ 0x80)}) {
                bad[i] = v;
                ov::elf_read_exports(bad.data(), bad.size(), &ex, &why);
            }
            bad[i] = img[i];
        }
    }
}

namespace {

std::vector<std::string> s_events;
// The observer is a plain function with no context argument, so its events go to a global list.
// `line` may be null, as for an event that concerns no single unit, and then only the event letter
// is stored.
void observe(char event, const char* line) { s_events.push_back(std::string(1, event) + (line ? line : "")); }

}  // namespace

TEST_F(OverlayCache, RescanTellsTheObserverWhatIsNew) {
    load(alu().name);
    init();
    // The list is shared by the whole process, so it is emptied before the observer is set.
    s_events.clear();
    overlay_loader_set_code_observer(&observe);
    const std::string lib = publish(root, alu());
    ASSERT_FALSE(lib.empty());
    // Between begin and end an ordinary rescan is held off, even though a new library is already
    // on disk. The same call after the end finds it.
    overlay_loader_admit_begin();
    overlay_loader_rescan();  // not on the admission's behalf: nothing happens
    EXPECT_TRUE(s_events.empty());
    overlay_loader_admit_end();
    overlay_loader_rescan();
    // One `I` with the unit's line for the new library, then a single `R` with no line that closes
    // the rescan.
    ASSERT_EQ(s_events.size(), 2u);
    EXPECT_EQ(s_events[0], "I" + unit_line_of(lib));
    EXPECT_EQ(s_events[1], "R");
    EXPECT_EQ(overlay_loader_has_cached_crc(REGION, range_crc("ov_alu", 0x44)), 1);
    EXPECT_EQ(overlay_loader_has_cached_crc(REGION, 0), 0);
    char lazy[2048];
    // Taken before any dispatch, so the entry reads indexed but not loaded. `crc` and `live` are
    // equal because the program in RAM is the one the unit was built from, which gives `match` 1.
    const int ln = overlay_loader_dump_lazy_at(ENTRY, lazy, sizeof lazy);
    EXPECT_EQ(std::string(lazy, size_t(ln)),
              "{\"recovered_region\":\"0x000A0000\",\"entries\":[{\"li\":0,\"ci\":0,\"region\":\"0x000A0000\","
              "\"entry\":\"0x800A0100\",\"file\":\"" +
                  fs::path(lib).filename().string() +
                  "\",\"funcs\":1,"
                  "\"indexed\":1,\"loaded\":0,\"crc\":\"0x" +
                  hex8(range_crc("ov_alu", 0x44)) + "\",\"live\":\"0x" + hex8(range_crc("ov_alu", 0x44)) +
                  "\",\"match\":1,\"contains\":1}]}");
    EXPECT_EQ(dispatch_f(), 1);
    // Taken off again so that later tests' events do not reach this list.
    overlay_loader_set_code_observer(nullptr);

    char buf[4096];
    const int n = overlay_loader_dump_candidates(buf, sizeof buf);
    ASSERT_GT(n, 0);
    const std::string cands(buf, size_t(n));
    EXPECT_NE(cands.find("{\"addr\":\"0x000A0100\",\"state\":0,\"nranges\":1"), std::string::npos) << cands;
    EXPECT_NE(cands.find("\"match\":1"), std::string::npos) << cands;
    const int ring = overlay_loader_dump_native_ring(buf, sizeof buf);
    EXPECT_NE(std::string(buf, size_t(ring)).find("\"addr\":\"0x000A0100\""), std::string::npos) << buf;
    char small[8];
    // Works like `snprintf`: the return value is the full length, while 8 bytes of room hold 7
    // characters and the terminator.
    EXPECT_GT(overlay_loader_dump_native_ring(small, sizeof small), 8);  // cut, terminated, length of the whole
    EXPECT_EQ(std::strlen(small), 7u);
}

// The P line of a manifest and the pair id exported by the library must agree. A second file with
// the identity of a loaded pair is recorded as an alias of it instead of being added as another
// candidate.
TEST_F(OverlayCache, PairIdentityMustMatchAndDuplicatesAreReused) {
    const uint32_t crc = range_crc("ov_alu", 0x44);
    const std::string folder = tier_folder(root);
    const std::string head = "# psxvantro overlay provenance hosted-v1\nP 1122334455667788\n";
    // `a` and `b` have the same base and crc and differ by the optional third group of the name.
    // `c` sits at another base and was built without a pair id.
    const std::string a = folder + "/" + hex8(REGION) + "_" + hex8(crc) + ".so";
    const std::string b = folder + "/" + hex8(REGION) + "_" + hex8(crc) + "_00000002.so";
    const std::string c = folder + "/000A1000_" + hex8(crc) + ".so";
    ASSERT_TRUE(build_unit("ov_alu", a, "-DUNIT_PAIR_ID=0x1122334455667788ull"));
    ASSERT_TRUE(build_unit("ov_alu", b, "-DUNIT_PAIR_ID=0x1122334455667788ull"));
    ASSERT_TRUE(build_unit("ov_alu", c));  // no pair export, but a P line
    for (const std::string& so : {a, b, c})
        write_file(so.substr(0, so.size() - 3) + ".ranges",
                   head + manifest_text(crc, 0x44) + digest_line(so, head + manifest_text(crc, 0x44)));
    load(alu().name);
    init();
    EXPECT_EQ(overlay_loader_load_unit(unit_line_of(a).c_str()), 1);
    // The first load of a duplicate answers -1, though it is not a failure like that of `c`: the
    // path is noted as an alias, and asking for it again answers 1.
    EXPECT_EQ(overlay_loader_load_unit(unit_line_of(b).c_str()), -1);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("validated duplicate overlay pair"), std::string::npos)
        << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_pair_aliases(), 1);
    EXPECT_EQ(overlay_loader_load_unit(unit_line_of(b).c_str()), 1);  // its path counts as loaded
    EXPECT_EQ(overlay_loader_load_unit(unit_line_of(c).c_str()), -1);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("DLL/manifest pair mismatch"), std::string::npos)
        << overlay_loader_last_msg();
    int32_t cands = 0;
    overlay_loader_get_reload_debug(nullptr, nullptr, &cands, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Three files but one candidate, the one from `a`: neither the alias nor the mismatched
    // library added any.
    EXPECT_EQ(cands, 1);
}

// A background thread maps queued libraries ahead of use after a delay of about five seconds. The
// test covers the switch that turns this off, the delay, the counts, and that a normal load still
// works afterwards.
TEST_F(OverlayCache, WarmUpMapsSmallLibrariesOfTheFirstRegionAfterItsDelay) {
    const uint32_t crc = range_crc("ov_alu", 0x44);
    const std::string so = tier_folder(root) + "/00010000_" + hex8(crc) + ".so";
    ASSERT_TRUE(build_unit("ov_alu", so));
    write_file(so.substr(0, so.size() - 3) + ".ranges",
               manifest_text(crc, 0x44) + digest_line(so, manifest_text(crc, 0x44)));
    load(alu().name);
    int32_t pending0 = 0, loaded0 = 0;
    // The counts can carry over from earlier tests in the process, so everything below is compared
    // with these starting values and not with zero.
    overlay_loader_warm_counts(&pending0, &loaded0);
    ::setenv("PSX_OVERLAY_IMAGE_WARM", "no", 1);
    init();
    ::unsetenv("PSX_OVERLAY_IMAGE_WARM");
    int32_t pending = -1, loaded = -1;
    overlay_loader_warm_counts(&pending, &loaded);
    EXPECT_EQ(pending, pending0);  // switched off: nothing queued

    overlay_loader_reset();
    // Read before init, so the time measured at the end includes the whole delay. 4900 ms leaves a
    // little slack below five seconds.
    const auto t0 = std::chrono::steady_clock::now();
    init();
    overlay_loader_warm_counts(&pending, &loaded);
    // Can be checked without a race because the thread does not touch the queue until its delay is
    // over.
    EXPECT_EQ(pending, pending0 + 1);
    // The thread counts the mapping first and the queue after it.
    while ((loaded == loaded0 || pending != pending0) &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
        // Polls both counts until they settle; after 30 seconds the loop gives up and the
        // expectations below fail instead of the test hanging.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        overlay_loader_warm_counts(&pending, &loaded);
    }
    EXPECT_EQ(loaded, loaded0 + 1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4900));
    EXPECT_EQ(pending, pending0);
    // The loader loads it itself when its code is reached; the warm mapping goes.
    EXPECT_EQ(dispatch_f(), 1);
}
