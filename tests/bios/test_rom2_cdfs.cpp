// The CD file system of ROM block 2 (0xBFC03000-0xBFC03A77 but the sector
// read): its blocks, its translation against the interpreter, and its
// behaviour on a disc made with xorriso.
#include <algorithm>

#include "test_rom2_cdfs_util.h"

namespace {

using namespace cdfs;

// Checks the CD file system in three ways: block tables against a fixed list, runs compared with
// the interpreter, and single calls whose registers, RAM and request counts are read back. State
// passes between calls as memory: a test copies the bytes from PATH_BUF to the end of SECTOR_BUF
// out of one result into the RAM of the next. The last test leaves the fakes and runs a guest
// program on the built emulator. The comma expression here clears the fast-path flag during static
// initialisation, before the tests run; the constant just carries the 0.
const int body_by_default = (g_psx_cd_fastpath_enabled = 0, 0);

// Starts and charges are both listed because one does not give the other. The eight instructions
// from 0x3000 to 0x3020 cost 40, five each, but the three from 0x3040 to 0x304C cost 17.
TEST(Rom2Cdfs, BlocksChargeAsTheirTablesList) {
    // (block start, charge) of every routine, the entry first.
    const std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> want = {
        {0x1FC03000,
         {{0x3000, 40},
          {0x3020, 10},
          {0x3028, 10},
          {0x3030, 20},
          {0x3040, 17},
          {0x304C, 10},
          {0x3054, 7},
          {0x3058, 38},
          {0x3070, 10},
          {0x3078, 20},
          {0x3088, 10},
          {0x3090, 17},
          {0x309C, 10},
          {0x30A4, 20},
          {0x30B4, 10}}},
        {0x1FC030BC, {{0x30BC, 25}}},
        {0x1FC030D0, {{0x30D0, 22}, {0x30E0, 22}, {0x30F0, 10}, {0x30F8, 10}, {0x3100, 15}}},
        {0x1FC0310C, {{0x310C, 87}, {0x3150, 5},  {0x3154, 27}, {0x3168, 5},  {0x316C, 37}, {0x3188, 10}, {0x3190, 22},
                      {0x31A0, 10}, {0x31A8, 15}, {0x31B4, 15}, {0x31C0, 27}, {0x31D4, 20}, {0x31E4, 15}, {0x31F0, 10},
                      {0x31F8, 5},  {0x31FC, 10}, {0x3204, 27}, {0x3218, 62}, {0x3248, 15}, {0x3254, 20}, {0x3264, 22},
                      {0x3274, 15}, {0x3280, 32}, {0x3298, 39}, {0x32B4, 44}, {0x32D4, 15}, {0x32E0, 15}, {0x32EC, 42},
                      {0x330C, 15}, {0x3318, 10}, {0x3320, 24}, {0x3330, 10}, {0x3338, 10}, {0x3340, 15}, {0x334C, 10},
                      {0x3354, 15}, {0x3360, 22}, {0x3370, 10}, {0x3378, 29}, {0x338C, 15}, {0x3398, 15}, {0x33A4, 5},
                      {0x33A8, 85}, {0x33DC, 15}, {0x33E8, 10}, {0x33F0, 10}, {0x33F8, 15}}},
        {0x1FC03404, {{0x3404, 70}, {0x343C, 15}, {0x3448, 5},  {0x344C, 71}, {0x3478, 25}, {0x348C, 34},
                      {0x34A4, 10}, {0x34AC, 15}, {0x34B8, 53}, {0x34DC, 20}, {0x34EC, 17}, {0x34F8, 22},
                      {0x3508, 25}, {0x351C, 22}, {0x352C, 15}, {0x3538, 61}, {0x3564, 27}, {0x3578, 5},
                      {0x357C, 20}, {0x358C, 10}, {0x3594, 30}, {0x35AC, 10}}},
        {0x1FC035B4, {{0x35B4, 35}, {0x35D0, 15}, {0x35DC, 10}, {0x35E4, 10}, {0x35EC, 15}, {0x35F8, 31}, {0x360C, 5},
                      {0x3610, 32}, {0x3628, 15}, {0x3634, 15}, {0x3640, 10}, {0x3648, 22}, {0x3658, 10}, {0x3660, 5},
                      {0x3664, 10}, {0x366C, 15}, {0x3678, 10}, {0x3680, 96}, {0x36C8, 20}, {0x36D8, 10}}},
        {0x1FC036E0,
         {{0x36E0, 40},
          {0x3700, 27},
          {0x3714, 10},
          {0x371C, 27},
          {0x3730, 5},
          {0x3734, 10},
          {0x373C, 31},
          {0x3750, 10},
          {0x3758, 15},
          {0x3764, 10},
          {0x376C, 10},
          {0x3774, 10},
          {0x377C, 34},
          {0x3794, 41},
          {0x37B0, 22},
          {0x37C0, 44},
          {0x37E0, 5},
          {0x37E4, 15}}},
        {0x1FC037F0,
         {{0x37F0, 35},
          {0x380C, 15},
          {0x3818, 17},
          {0x3824, 10},
          {0x382C, 22},
          {0x383C, 5},
          {0x3840, 10},
          {0x3848, 27},
          {0x385C, 34},
          {0x3874, 37},
          {0x3890, 15},
          {0x389C, 69},
          {0x38D0, 27},
          {0x38E4, 38}}},
        {0x1FC038FC, {{0x38FC, 35}, {0x3918, 15}, {0x3924, 19}, {0x3930, 27}, {0x3944, 10}, {0x394C, 10},
                      {0x3954, 20}, {0x3964, 5},  {0x3968, 30}, {0x3980, 22}, {0x3990, 24}, {0x39A0, 10},
                      {0x39A8, 10}, {0x39B0, 15}, {0x39BC, 15}, {0x39C8, 10}, {0x39D0, 22}, {0x39E0, 10},
                      {0x39E8, 15}, {0x39F4, 10}, {0x39FC, 15}, {0x3A08, 15}, {0x3A14, 10}, {0x3A1C, 25}}},
        {0x1FC03A30, {{0x3A30, 15}, {0x3A3C, 22}, {0x3A4C, 10}, {0x3A54, 15}, {0x3A60, 15}, {0x3A6C, 15}}},
        {0x1FC03CEC, {{0x3CEC, 44}}},
        {0x1FC03D0C, {{0x3D0C, 37}}},
        {0x1FC03D28, {{0x3D28, 75}, {0x3D64, 77}}},
        {0x1FC03DA0, {{0x3DA0, 40}, {0x3DC0, 42}}},
        {0x1FC03DE0,
         {{0x3DE0, 20},
          {0x3DF0, 10},
          {0x3DF8, 25},
          {0x3E0C, 5},
          {0x3E10, 37},
          {0x3E2C, 54},
          {0x3E54, 10},
          {0x3E5C, 15},
          {0x3E68, 10}}},
        {0x1FC03E70,
         {{0x3E70, 25},
          {0x3E84, 20},
          {0x3E94, 20},
          {0x3EA4, 37},
          {0x3EC0, 20},
          {0x3ED0, 20},
          {0x3EE0, 15},
          {0x3EEC, 15},
          {0x3EF8, 10}}},
    };
    for (const auto& [addr, blocks] : want) {
        SCOPED_TRACE(bios_diff_detail::hex(addr));
        const PsxBiosRoutineInfo* info = bios_diff_detail::routine_info(addr);
        ASSERT_NE(info, nullptr);
        // Fatal on purpose: the loop below indexes the expected list by the table's own count.
        ASSERT_EQ(info->block_count, blocks.size());
        for (uint32_t i = 0; i < info->block_count; i++) {
            // The map is keyed by 0x1FC addresses, while block starts are in the 0xBFC segment, so
            // 0x3020 is expected as 0xBFC03020.
            EXPECT_EQ(info->block_starts[i], 0xBFC00000u | blocks[i].first) << "block " << i;
            EXPECT_EQ(info->block_charges[i], blocks[i].second) << "block at " << std::hex << blocks[i].first;
        }
    }
}

// ---- the translation against the interpreter, from states that matter ----

// A file list of the loaded root: the directory's own record, then names.
void file_list(uint8_t* ram, const std::vector<std::string>& names) {
    // Marks directory 1, the root, as already loaded, so a lookup works on these records and does
    // not read the disc.
    wr32(ram, LOADED_DIR, 1);
    wr32(ram, FILE_COUNT, uint32_t(names.size()));
    for (size_t i = 0; i < names.size(); i++) {
        // Records are 24 bytes with the name at offset 12, so record 2 begins at FILE_LIST + 48
        // and a name has 12 bytes before the next record. "FILE1.TXT;1" takes 11 of them. The two
        // number words differ from record to record, so a result taken from the wrong index shows.
        const uint32_t rec = FILE_LIST + 24 * uint32_t(i);
        wr32(ram, rec + 4, 100 + uint32_t(i));
        wr32(ram, rec + 8, 1000 * uint32_t(i));
        put(ram, rec + 12, names[i]);
    }
}

bios_diff_detail::Setup regs(uint32_t request, std::vector<std::pair<int, uint32_t>> r,
                             std::function<void(uint8_t*)> more = nullptr) {
    // Captures by value because the setup runs after regs() has returned. The order matters:
    // machine() lays out the memory first, then the registers are set, and more() comes last so
    // that it can alter what machine() prepared.
    return [=](CPUState& c, uint8_t* ram) {
        machine(ram, request);
        for (auto [reg, v] : r) c.gpr[reg] = v;
        if (more) more(ram);
    };
}

TEST(Rom2Cdfs, TranslationAgreesWithTheInterpreter) {
    const uint32_t name = KSEG0 | NAME, entry = KSEG0 | ENTRY;
    // The inner lambda holds its own copy of the string, so passing a temporary is fine.
    auto named = [&](const std::string& s) { return [=](uint8_t* ram) { put(ram, NAME, s); }; };
    bios_diff(0x1FC03000,
              {{"completion", regs(0x42, {})},
               {"a result byte of 0xFF", regs(0xFF, {})},
               {"A0:7C refuses", regs(0x80000000u, {})},
               {"the error handle", [](CPUState&, uint8_t* ram) { machine(ram, 0, {KEEP | 0x8000}); }}},
              0);
    bios_diff(0x1FC030D0,
              {{"two strings",
                regs(0, {{A0, name}, {A1, name + 0x40}},
                     [](uint8_t* ram) {
                         put(ram, NAME, "\\A");
                         put(ram, NAME + 0x40, "\\CROSS.BIN");
                     })},
               {"an empty source", regs(0, {{A0, name}, {A1, name + 0x40}}, named("KEEP"))}});
    // A0 is the file index the search starts from and A1 the path. The cases cover both sources of
    // records, directories read from the disc and a list already loaded in RAM, and a walk that
    // stops at a missing folder.
    bios_diff(0x1FC0310C,
              {{"an absolute path in the disc", regs(0, {{A0, 0}, {A1, name}}, named("\\A\\CROSS.BIN;1"))},
               {"a relative path", regs(0, {{A0, 0}, {A1, name}}, named("README.TXT;1"))},
               {"a pattern in the loaded directory",
                regs(0, {{A0, 1}, {A1, name}},
                     [](uint8_t* ram) {
                         file_list(ram, {"", "\x01", "AB;1", "ABC;1"});
                         put(ram, NAME, "\\A??;1");
                     })},
               {"seven folders and a file", regs(0, {{A0, 0}, {A1, name}}, named("\\A\\B\\C\\D\\E\\F\\G\\DEEP.TXT;1"))},
               {"a folder missing", regs(0, {{A0, 0}, {A1, name}}, named("\\NOPE\\X;1"))}},
              0);
    bios_diff(0x1FC03404, {{"the disc", regs(0, {})}}, 0);
    bios_diff(0x1FC035B4,
              {{"found", regs(0, {{A0, entry}, {A1, name}}, named("a\\cross.bin"))},
               {"missing, after a disc change", regs(0x10, {{A0, entry}, {A1, name}}, named("nope.txt"))}},
              0);
    // Builds by hand the entry an open would leave, since each routine is compared on its own with
    // no open before it. The fields are the ones OpenFindsFilesOnTheDisc checks: signature at 4,
    // position at 0x10, size at 0x20, first sector at 0x24. A path that is not in d.files makes
    // at() throw.
    auto opened = [](const std::string& path, uint32_t pos) {
        return [=](uint8_t* ram) {
            const Disc& d = disc();
            wr32(ram, ENTRY + 0x10, pos);
            wr32(ram, ENTRY + 0x20, uint32_t(d.files.at(path).size()));
            wr32(ram, ENTRY + 0x24, d.sector_of(path));
            // The signature an open of this disc takes.
            uint32_t sig = rd32(d.iso.data(), 16 * 2048 + 0x50);
            // Offset 0x8C of the volume descriptor in sector 16 holds the sector of the type-L
            // path table. Its 512 words, one sector, are folded into the volume size word from
            // 0x50.
            const uint32_t pt = rd32(d.iso.data(), 16 * 2048 + 0x8C);
            for (uint32_t i = 0; i < 512; i++) sig ^= rd32(d.iso.data(), pt * 2048 + 4 * i);
            wr32(ram, ENTRY + 4, sig);
        };
    };
    // The four cases leave by different ways. 6144 bytes asked of a 5000-byte file is cut to the
    // size, 100 is no multiple of 2048, position 2048 is the end of the 2048-byte file, and
    // request result 0x10 reports a disc change.
    bios_diff(
        0x1FC036E0,
        {{"past the end of the file", regs(0, {{A0, entry}, {A1, KSEG0 | DATA}, {A2, 6144}}, opened("A/CROSS.BIN", 0))},
         {"a count not of whole sectors",
          regs(0, {{A0, entry}, {A1, KSEG0 | DATA}, {A2, 100}}, opened("A/CROSS.BIN", 0))},
         {"at the end", regs(0, {{A0, entry}, {A1, KSEG0 | DATA}, {A2, 2048}}, opened("SECTOR.BIN", 2048))},
         {"the drive reports a change",
          regs(0x10, {{A0, entry}, {A1, KSEG0 | DATA}, {A2, 2048}}, opened("SECTOR.BIN", 0))}},
        0);
    bios_diff(0x1FC038FC,
              {{"FILE*", regs(0, {{A1, name}, {A2, entry}}, named("file*"))},
               {"an empty name", regs(0, {{A1, name}, {A2, entry}}, named(""))}},
              0);
    // The first case writes by hand the state a find-first would leave: a loaded list, a pattern
    // padded with '?', and index 2 as the last match, which leaves record 3 to be found. The
    // second starts with a signature of 1, so the volume read after the change finds a different
    // one.
    bios_diff(0x1FC037F0,
              {{"after find-first",
                regs(0, {{A1, entry}},
                     [](uint8_t* ram) {
                         file_list(ram, {"", "\x01", "FILE1.TXT;1", "FILE2.TXT;1"});
                         put(ram, PATTERN, "FILE????????????????");
                         wr32(ram, SEARCH_START, 1);
                         wr32(ram, SEARCH_INDEX, 2);
                     })},
               {"the disc changed", regs(0x10, {{A1, entry}}, [](uint8_t* ram) { wr32(ram, SIGNATURE, 1); })}},
              0);
    bios_diff(0x1FC03A30, {{"a path", regs(0, {{A1, name}}, named("\\a\\b9.z{"))}}, 0);
    for (uint32_t a : {0x1FC030BC, 0x1FC03CEC, 0x1FC03D0C, 0x1FC03D28, 0x1FC03DA0}) bios_diff(a);
    // One code inside the range 0x8140 to 0x9872 and the first one above it.
    bios_diff(0x1FC03DE0, {{"0x8150", regs(0, {{A0, 0x8150}})}, {"0x9873", regs(0, {{A0, 0x9873}})}});
    // 0x184BE has a bit set above its low 16. GlyphAddresses expects such a code to answer like
    // its low half, so this case runs as 0x84BE, the last code of the first area, and 0x84BF is
    // the first code past it.
    bios_diff(0x1FC03E70,
              {{"0x84BE", regs(0, {{A0, 0x184BE}})},
               {"0x889F", regs(0, {{A0, 0x889F}})},
               {"0x84BF", regs(0, {{A0, 0x84BF}})}});
}

// ---- behaviour ----

uint32_t signature_of(const std::vector<uint8_t>& iso) {
    // XOR of the volume size word and the path table's first sector. Changing one of these words
    // changes the result, which is how the tests below make "another disc" by altering just the
    // size word.
    uint32_t sig = rd32(iso.data(), 16 * 2048 + 0x50);
    const uint32_t pt = rd32(iso.data(), 16 * 2048 + 0x8C);
    for (uint32_t i = 0; i < 512; i++) sig ^= rd32(iso.data(), pt * 2048 + 4 * i);
    return sig;
}

TEST(Rom2Cdfs, VolumeReaderListsTheDiscsDirectories) {
    const Disc& d = disc();
    const Call r = call(VOLUME, [](CPUState&, uint8_t* ram) {
        machine(ram);
        // A value other than 0, so that the check for 0 below proves the reader cleared it.
        wr32(ram, LOADED_DIR, 5);
    });
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.v0(), 1u);
    // Sector 16 and one sector of path table.
    EXPECT_EQ(r.sector_reads, 2u);
    EXPECT_EQ(r.word(LOADED_DIR), 0u);
    EXPECT_EQ(r.word(SIGNATURE), signature_of(d.iso));
    // The type-L path table of the image, record by record.
    const uint32_t pt = rd32(d.iso.data(), 16 * 2048 + 0x8C) * 2048;
    uint32_t off = pt, n = 0;
    // A zero length byte ends the table. Each record is 8 bytes, the name, and a pad byte when the
    // name's length is odd: the root, with a one-byte name, takes 8 + 1 + 1 = 10 bytes.
    while (d.iso[off]) {
        const uint32_t len = d.iso[off], rec = DIR_LIST + 44 * n;
        SCOPED_TRACE("directory " + std::to_string(n + 1));
        // Directory numbers count from 1, so LOADED_DIR can use 0 for no directory loaded.
        EXPECT_EQ(r.word(rec), n + 1);
        // The list holds the sum of the two parent bytes. For the small numbers of this disc that
        // equals the parent number; VolumeReaderEdgeCases pins a case where it does not.
        EXPECT_EQ(r.word(rec + 4), uint32_t(d.iso[off + 6]) + d.iso[off + 7]);
        EXPECT_EQ(r.word(rec + 8), rd32(d.iso.data(), off + 2));
        EXPECT_EQ(std::memcmp(r.ram.data() + rec + 12, d.iso.data() + off + 8, len), 0);
        off += 8 + len + (len & 1);
        n++;
    }
    EXPECT_EQ(n, 9u) << "the root and the folders A to H";
    EXPECT_EQ(r.word(DIR_COUNT), n);
}

// Sector 16 and a path table written by hand.
struct Pt {
    // volume() writes and strides by len but copies name.size() bytes, so the two have to agree
    // for the records to line up.
    uint32_t len;
    uint32_t sector;
    uint16_t parent;
    std::string name;
};
// Replaces the volume descriptor and one path table sector in the disc image in RAM, so it has to
// run after machine(). ident needs five characters. The records must fit in 2048 bytes together,
// as nothing checks it here.
void volume(uint8_t* ram, const char* ident, const std::vector<Pt>& recs, uint32_t pt_sector = 18) {
    uint8_t* pvd = ram + DISC + 16 * 2048;
    std::memset(pvd, 0, 2048);
    pvd[0] = 1;
    std::memcpy(pvd + 1, ident, 5);
    wr32(pvd, 0x50, 0x1234);
    wr32(pvd, 0x8C, pt_sector);
    uint8_t* p = ram + DISC + pt_sector * 2048;
    // The zero fill also ends the table: the byte after the last record reads as a length of 0,
    // unless the records fill the sector.
    std::memset(p, 0, 2048);
    uint32_t off = 0;
    for (const Pt& r : recs) {
        p[off] = uint8_t(r.len);
        wr32(p, off + 2, r.sector);
        p[off + 6] = uint8_t(r.parent);
        p[off + 7] = uint8_t(r.parent >> 8);
        std::memcpy(p + off + 8, r.name.data(), r.name.size());
        off += 8 + r.len + (r.len & 1);
    }
}

TEST(Rom2Cdfs, VolumeReaderEdgeCases) {
    std::vector<Pt> many;
    // Sixty records of 10 bytes make 600, well inside the sector, so a stop at 45 comes from the
    // reader's own limit and not from the end of the data.
    for (uint32_t i = 0; i < 60; i++) many.push_back({2, 100 + i, 1, "D" + std::string(1, char('A' + i % 26))});
    struct Case {
        const char* what;
        const char* ident;
        std::vector<Pt> recs;
        uint32_t v0, count;
    };
    // v0 tells success and count the expected DIR_COUNT. An empty table is still a success with 0
    // directories, while a wrong identifier fails and leaves the count at the 7 planted below.
    const Case cases[] = {
        {"a first record of length 0", "CD001", {}, 1, 0},
        {"more than 45 records", "CD001", many, 1, 45},
        {"another identifier", "CD002", {{1, 20, 1, std::string(1, '\0')}}, 0, 7},
        {"a parent number of 0x0102", "CD001", {{1, 20, 1, std::string(1, '\0')}, {3, 30, 0x0102, "ABC"}}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Call r = call(VOLUME, [&](CPUState&, uint8_t* ram) {
            machine(ram);
            volume(ram, c.ident, c.recs);
            // The planted count, directory and name tell a value the reader wrote from one it left
            // alone.
            wr32(ram, DIR_COUNT, 7);
            wr32(ram, LOADED_DIR, 3);
            put(ram, DIR_LIST + 44 + 12, "LONGER_NAME");
        });
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.v0(), c.v0);
        EXPECT_EQ(r.word(DIR_COUNT), c.count);
        EXPECT_EQ(r.word(LOADED_DIR), c.v0 ? 0u : 3u) << "only a successful read forgets the loaded directory";
        if (c.recs.size() == 2) {
            // Parent 0x0102 is stored low byte first as 2 and 1, and their sum, 3, is what the
            // list keeps.
            EXPECT_EQ(r.word(DIR_LIST + 44 + 4), 3u);
            // The three bytes of "ABC" land on "LONGER_NAME" and the rest of the old name stays
            // behind them.
            EXPECT_EQ(r.str(DIR_LIST + 44 + 12), "ABCGER_NAME") << "no terminator is written";
        }
        // The 45th and last record kept has index 44, and the records were given sectors 100 + i,
        // hence 144.
        if (c.recs.size() == 60) EXPECT_EQ(r.word(DIR_LIST + 44 * 44 + 8), 144u);
    }
    // A record that ends exactly at the end of the sector is the last one:
    // 43 records of 46 bytes and one of 70.
    std::vector<Pt> fill(43, Pt{37, 300, 1, std::string(37, 'N')});
    // 37 name bytes take 8 + 37 + 1 = 46, and 43 of these make 1978; this one adds 8 + 62 = 70 and
    // reaches 2048. No zero length byte follows inside the sector, so the reader has to stop at
    // the sector's end by itself.
    fill.push_back({62, 999, 1, std::string(62, 'E')});
    const Call r = call(VOLUME, [&](CPUState&, uint8_t* ram) {
        machine(ram);
        volume(ram, "CD001", fill);
    });
    EXPECT_EQ(r.v0(), 1u);
    EXPECT_EQ(r.word(DIR_COUNT), 44u);
    EXPECT_EQ(r.word(DIR_LIST + 44 * 43 + 8), 999u);
}

TEST(Rom2Cdfs, OpenFindsFilesOnTheDisc) {
    const Disc& d = disc();
    struct Case {
        const char* name;
        const char* file;  // nullptr: not found
    };
    // The found cases show that open folds case and adds ";1" when the name has no version. A
    // version that is given is kept, so ";2" finds nothing. A file is also not found through a
    // folder that does not hold it.
    const Case cases[] = {
        {"\\README.TXT;1", "README.TXT"},
        {"\\README.TXT", "README.TXT"},
        {"\\readme.txt", "README.TXT"},
        {"README.TXT", "README.TXT"},  // relative to the empty current directory
        {"\\a\\cross.bin", "A/CROSS.BIN"},
        {"\\A\\B\\C\\D\\E\\F\\G\\DEEP.TXT", "A/B/C/D/E/F/G/DEEP.TXT"},
        {"\\A\\B\\C\\D\\E\\F\\G\\H\\DEEPER.TXT", nullptr},  // eight folders are one too many
        {"\\MISSING.TXT", nullptr},
        {"\\NOPE\\README.TXT", nullptr},
        {"\\README.TXT;2", nullptr},
        {"\\A\\README.TXT", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Call r = call(OPEN, [&](CPUState& cpu, uint8_t* ram) {
            machine(ram, 0x10);  // the drive reports a new disc: open reads the volume
            put(ram, NAME, c.name);
            // Gives each of the entry's 11 words its own value, so a word a failed open leaves
            // alone can be recognised: the one at 0x24 must still read 0xEEEE0024.
            for (uint32_t i = 0; i < 44; i += 4) wr32(ram, ENTRY + i, 0xEEEE0000u + i);
            cpu.gpr[A0] = KSEG0 | ENTRY;
            cpu.gpr[A1] = KSEG0 | NAME;
        });
        ASSERT_TRUE(r.returned);
        if (!c.file) {
            // A failed open returns NEVER and puts its error code, here 2, at offset 0x18 of the
            // entry.
            EXPECT_EQ(r.v0(), NEVER);
            EXPECT_EQ(r.word(ENTRY + 0x18), 2u);
            EXPECT_EQ(r.word(ENTRY + 0x24), 0xEEEE0024u) << "the rest of the entry stays";
            continue;
        }
        EXPECT_EQ(r.v0(), 0u);
        EXPECT_EQ(r.word(ENTRY + 0x18), 0u);
        EXPECT_EQ(r.word(ENTRY + 0x10), 0u);
        EXPECT_EQ(r.word(ENTRY + 0x20), d.files.at(c.file).size());
        EXPECT_EQ(r.word(ENTRY + 0x24), d.sector_of(c.file));
        EXPECT_EQ(r.word(ENTRY + 0x04), signature_of(d.iso));
    }
}

// The search of the loaded directory: '?' is any one character and matches
// at once the end of a name; nothing else is a wildcard.
TEST(Rom2Cdfs, LookupMatchesTheLastComponent) {
    // The expected results are indices into this list, so its order matters: "ABC" is 4, "ABCD" 5,
    // "abc" 6 and "ABC;1" 7. A new name belongs at the end, and it would also move the
    // start-at-the-count case, which uses 9.
    const std::vector<std::string> names = {"", "\x01", "A", "AB", "ABC", "ABCD", "abc", "ABC;1", "X"};
    struct Case {
        const char* pattern;
        uint32_t start;
        int32_t want;
    };
    const Case cases[] = {
        {"\\???", 0, 0},                     // the directory's own record, an empty name
        {"\\???", 1, 1},                     // its parent, one byte
        {"\\???", 3, 3},                     // "AB"
        {"\\???", 4, 4},                     // "ABC" ...
        {"\\???", 5, 6},                     // ... not "ABCD" but "abc"
        {"\\A?C", 0, 2},                     // '?' meets the end of "A"
        {"\\A?C", 3, 4},                     // "ABC" and not "abc"
        {"\\A?C", 5, -1},  {"\\A??", 0, 2},  // a one-character name equal to the first
        {"\\ABC", 0, 4},                     // no version added by the lookup
        {"\\ABC;1", 0, 7}, {"\\abc", 0, 6},  // the lookup itself keeps the case
        {"\\", 0, 0},                        // an empty last component: the directory's own record
        {"\\X", 9, -1},                      // a start at the count
        {"\\X", 20, -1},                     // and above it
        {"\\A*", 0, -1},                     // '*' is an ordinary character here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " from " + std::to_string(c.start));
        const Call r = call(LOOKUP, [&](CPUState& cpu, uint8_t* ram) {
            machine(ram);
            file_list(ram, names);
            // 77 is not an index of this list, so finding it again afterwards shows that a failed
            // lookup writes nothing.
            wr32(ram, SEARCH_INDEX, 77);
            put(ram, NAME, c.pattern);
            cpu.gpr[A0] = c.start;
            cpu.gpr[A1] = KSEG0 | NAME;
        });
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(int32_t(r.v0()), c.want);
        EXPECT_EQ(r.word(SEARCH_INDEX), c.want < 0 ? 77u : uint32_t(c.want)) << "written on a match only";
        EXPECT_EQ(r.sector_reads, 0u) << "the loaded directory costs no read";
        EXPECT_EQ(r.word(FILE_COUNT), names.size());
    }
}

// A relative path is the current directory, the separator and the path; the
// walk starts at the path buffer's second byte.
TEST(Rom2Cdfs, RelativePathsStartAtTheCurrentDirectory) {
    const Disc& d = disc();
    // Both spellings must store "\A", as the setter folds case before it saves the directory.
    for (const char* cwd : {"\\a", "\\A"}) {
        SCOPED_TRACE(cwd);
        const Call set = call(CHDIR, [&](CPUState& cpu, uint8_t* ram) {
            machine(ram);
            put(ram, NAME, cwd);
            cpu.gpr[A1] = KSEG0 | NAME;
        });
        ASSERT_TRUE(set.returned);
        EXPECT_EQ(set.v0(), 1u) << "the setter ends in the volume reader";
        EXPECT_EQ(set.str(CURRENT_DIR), "\\A");
        const Call r = call(OPEN, [&](CPUState& cpu, uint8_t* ram) {
            // Carries over the current directory and the volume lists the setter left. Without
            // this copy the open would not know the directory "\A".
            std::memcpy(ram + PATH_BUF, set.ram.data() + PATH_BUF, SECTOR_BUF + 2048 - PATH_BUF);
            machine(ram);
            put(ram, NAME, "cross.bin");
            cpu.gpr[A0] = KSEG0 | ENTRY;
            cpu.gpr[A1] = KSEG0 | NAME;
        });
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.v0(), 0u);
        // Current directory, separator, name in upper case and the added version, joined in the
        // path buffer.
        EXPECT_EQ(r.str(PATH_BUF), "\\A\\CROSS.BIN;1");
        EXPECT_EQ(r.word(ENTRY + 0x24), d.sector_of("A/CROSS.BIN"));
        EXPECT_EQ(r.requests, 1u);
        // The setter's volume read left no directory loaded, so the open reads the sector of
        // folder A; the list of directories itself came along in the copy.
        EXPECT_EQ(r.sector_reads, 1u) << "no volume re-read, one directory sector";
    }
    // A current directory without a leading backslash loses its first byte.
    const Call r = call(OPEN, [&](CPUState& cpu, uint8_t* ram) {
        // No state is copied in here, so the reported change makes open read the volume itself.
        // The joined path is "A\CROSS.BIN;1", and a walk from its second byte no longer sees the
        // folder name.
        machine(ram, 0x10);
        put(ram, CURRENT_DIR, "A");
        put(ram, NAME, "CROSS.BIN");
        cpu.gpr[A0] = KSEG0 | ENTRY;
        cpu.gpr[A1] = KSEG0 | NAME;
    });
    EXPECT_EQ(r.v0(), NEVER);
    EXPECT_EQ(r.word(ENTRY + 0x18), 2u);
}

// An open file entry of the disc, read by the CD read.
struct Opened {
    // The result of the open with its whole RAM. Each read() starts again from it, so reads of one
    // Opened do not advance one another.
    Call open;
    // Leaving pos at NEVER keeps the position the open set. To read on from an earlier read, pass
    // its end position, as the rest of CROSS.BIN is read from 4096.
    Call read(int32_t count, uint32_t request = 0, std::function<void(uint8_t*)> more = nullptr,
              uint32_t pos = NEVER) const {
        return call(FREAD, [&](CPUState& cpu, uint8_t* ram) {
            std::memcpy(ram + PATH_BUF, open.ram.data() + PATH_BUF, SECTOR_BUF + 2048 - PATH_BUF);
            machine(ram, request);
            std::memcpy(ram + ENTRY, open.ram.data() + ENTRY, 44);
            if (pos != NEVER) wr32(ram, ENTRY + 0x10, pos);
            // Fills four sectors, the 8192 bytes of the largest count used, so that bytes the read
            // did not deliver still show 0xA5.
            std::memset(ram + DATA, 0xA5, 4 * 2048);
            // Runs after the disc, entry and buffer are in place, so a case can damage the disc
            // the file was opened from.
            if (more) more(ram);
            cpu.gpr[A0] = KSEG0 | ENTRY;
            cpu.gpr[A1] = KSEG0 | DATA;
            cpu.gpr[A2] = uint32_t(count);
        });
    }
};
Opened opened(const char* name) {
    Opened o;
    o.open = call(OPEN, [&](CPUState& cpu, uint8_t* ram) {
        machine(ram, 0x10);
        put(ram, NAME, name);
        cpu.gpr[A0] = KSEG0 | ENTRY;
        cpu.gpr[A1] = KSEG0 | NAME;
    });
    EXPECT_EQ(o.open.v0(), 0u) << name;
    return o;
}

TEST(Rom2Cdfs, ReadDeliversWholeSectorsAndStopsThePositionAtTheSize) {
    const Disc& d = disc();
    const std::string& cross = d.files.at("A/CROSS.BIN");
    const Opened f = opened("\\A\\CROSS.BIN");
    // Two of the three sectors that 5000 bytes need. The read below starts at 4096 and asks for
    // 2048, but 5000 - 4096 = 904 are left, and 904 is what it returns.
    const Call r = f.read(4096);
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.v0(), 4096u);
    EXPECT_EQ(r.word(ENTRY + 0x10), 4096u);
    EXPECT_EQ(std::memcmp(r.ram.data() + DATA, cross.data(), 4096), 0);
    EXPECT_EQ(r.ram[DATA + 4096], 0xA5) << "two sectors and no more";
    // The rest crosses into the file's third sector: one whole sector moves,
    // the position stops at the size.
    const Call rest = f.read(2048, 0, nullptr, 4096);
    EXPECT_EQ(rest.v0(), 5000u - 4096u);
    EXPECT_EQ(rest.word(ENTRY + 0x10), 5000u);
    EXPECT_EQ(std::memcmp(rest.ram.data() + DATA, cross.data() + 4096, 5000 - 4096), 0);
    // A count past the end of the file is cut to it.
    const Call all = f.read(8192);
    EXPECT_EQ(all.v0(), 5000u);
    EXPECT_EQ(all.word(ENTRY + 0x10), 5000u);
    EXPECT_EQ(std::memcmp(all.ram.data() + DATA, cross.data(), 5000), 0);
}

TEST(Rom2Cdfs, ReadFailures) {
    const Opened cross = opened("\\A\\CROSS.BIN"), sector = opened("\\SECTOR.BIN");
    struct Case {
        const char* what;
        const Opened* f;
        int32_t count;
        uint32_t pos, request;
        std::function<void(uint8_t*)> more;
        // The counts tell how far a read got. Code 22 comes before the drive is asked. With code
        // 16, nine requests are a refused one tried again, no sector read means a reported change
        // ended it, one means the descriptor was turned down, and two mean the whole volume was
        // read and its signature did not match.
        uint32_t code, requests, sector_reads;
    };
    // 0x80000000 is a multiple of 2048, so that case fails for its sign and not for its alignment.
    const Case cases[] = {
        {"a count not of whole sectors", &cross, 1000, 0, 0, nullptr, 22, 0, 0},
        {"a negative count", &cross, int32_t(0x80000000u), 0, 0, nullptr, 22, 0, 0},
        {"a position not of whole sectors", &cross, 2048, 1000, 0, nullptr, 22, 0, 0},
        {"at the end of the file", &sector, 2048, 2048, 0, nullptr, 22, 0, 0},
        {"the request wait fails", &cross, 2048, 0, 0x80000000u, nullptr, 16, 9, 0},
        {"the drive reports a change", &cross, 2048, 0, 0x10, nullptr, 16, 1, 0},
        {"another disc", &cross, 2048, 0, 0,
         [](uint8_t* ram) { wr32(ram, DISC + 16 * 2048 + 0x50, rd32(ram, DISC + 16 * 2048 + 0x50) + 1); }, 16, 1, 2},
        {"the volume cannot be read", &cross, 2048, 0, 0, [](uint8_t* ram) { ram[DISC + 16 * 2048 + 1] = 'X'; }, 16, 1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Call r = c.f->read(c.count, c.request, c.more, c.pos);
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.v0(), NEVER);
        EXPECT_EQ(r.word(ENTRY + 0x18), c.code);
        EXPECT_EQ(r.word(ENTRY + 0x10), c.pos) << "the position stays";
        EXPECT_EQ(r.requests, c.requests);
        EXPECT_EQ(r.sector_reads, c.sector_reads);
        EXPECT_EQ(r.ram[DATA], 0xA5) << "nothing read";
    }
}

// Find-first makes the pattern; find-next returns the matches in file-list
// order, each once, and never the directory's own record.
TEST(Rom2Cdfs, FindFirstAndNextWalkTheMatches) {
    struct Case {
        const char* name;
        std::vector<std::string> want;
    };
    // The results follow the order of the file list. "*" also returns the parent's record, whose
    // name is the byte 1, while the directory's own record with its empty name is left out.
    const Case cases[] = {
        {"file*", {"FILE1.TXT;1", "FILE2.TXT;1", "FILE3.DAT;1"}},
        {"FILE?.TXT;1", {"FILE1.TXT;1", "FILE2.TXT;1"}},
        {"*", {"\x01", "A", "FILE1.TXT;1", "FILE2.TXT;1", "FILE3.DAT;1", "README.TXT;1", "SECTOR.BIN;1"}},
        {"nothing*", {}},
    };
    const Disc& d = disc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call r = call(FIRST, [&](CPUState& cpu, uint8_t* ram) {
            machine(ram);
            put(ram, NAME, c.name);
            cpu.gpr[A1] = KSEG0 | NAME;
            cpu.gpr[A2] = KSEG0 | ENTRY;
        });
        std::vector<std::string> got;
        // The longest expected list has 7 names, so a bound of 12 stops a search that does not end
        // and lets the comparison below report it.
        for (int n = 0; n < 12 && r.returned && r.v0(); n++) {
            got.push_back(r.str(ENTRY));
            if (got.back() == "README.TXT;1") {
                // A search result is laid out differently from an open file entry: size at 0x18
                // and sector at 0x20, where open uses 0x20 and 0x24.
                EXPECT_EQ(r.word(ENTRY + 0x18), d.files.at("README.TXT").size());
                EXPECT_EQ(r.word(ENTRY + 0x20), d.sector_of("README.TXT"));
                EXPECT_EQ(r.word(ENTRY + 0x14), 0u);
            }
            const Call prev = r;
            r = call(NEXT, [&](CPUState& cpu, uint8_t* ram) {
                // Find-next continues from the pattern, index and loaded list in this block, so
                // each step takes over the memory of the one before it.
                std::memcpy(ram + PATH_BUF, prev.ram.data() + PATH_BUF, SECTOR_BUF + 2048 - PATH_BUF);
                machine(ram);
                cpu.gpr[A1] = KSEG0 | ENTRY;
            });
        }
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(r.word(SEARCH_START), 0u);
        EXPECT_EQ(r.word(SEARCH_DIR), 1u);
    }
}

TEST(Rom2Cdfs, FindFirstPatterns) {
    struct Case {
        const char* name;
        std::string pattern;
    };
    // A '*' becomes '?' up to 20 characters and drops what follows it, and an empty name counts as
    // "*". Twenty letters before the '*' leave nothing to fill. A name without '*' is not padded,
    // and only a to z change to upper case, so 0xE1 stays.
    const Case cases[] = {
        {"", std::string(20, '?')},
        {"*", std::string(20, '?')},
        {"abc*", "ABC" + std::string(17, '?')},
        {"a*b", "A" + std::string(19, '?')},
        {"abcdefghijklmnopqrst*", "ABCDEFGHIJKLMNOPQRST"},
        {"x1.;?\xE1", "X1.;?\xE1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Call r = call(FIRST, [&](CPUState& cpu, uint8_t* ram) {
            machine(ram);
            put(ram, NAME, c.name);
            cpu.gpr[A1] = KSEG0 | NAME;
            cpu.gpr[A2] = KSEG0 | ENTRY;
        });
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.str(PATTERN), c.pattern);
    }
    // A failed volume read leaves the search as it was.
    const Call r = call(FIRST, [&](CPUState& cpu, uint8_t* ram) {
        machine(ram);
        // Breaks the first letter of the "CD001" identifier, which makes the volume reader return
        // 0.
        ram[DISC + 16 * 2048 + 1] = 'X';
        put(ram, PATTERN, "OLD");
        wr32(ram, SEARCH_INDEX, 5);
        put(ram, NAME, "new");
        cpu.gpr[A1] = KSEG0 | NAME;
        cpu.gpr[A2] = KSEG0 | ENTRY;
    });
    EXPECT_EQ(r.v0(), 0u);
    EXPECT_EQ(r.str(PATTERN), "OLD");
    EXPECT_EQ(r.word(SEARCH_INDEX), 5u);
}

TEST(Rom2Cdfs, FindNextEndsWhenTheDirectoryOrTheDiscChanges) {
    const Call first = call(FIRST, [&](CPUState& cpu, uint8_t* ram) {
        machine(ram);
        put(ram, NAME, "*");
        cpu.gpr[A1] = KSEG0 | NAME;
        cpu.gpr[A2] = KSEG0 | ENTRY;
    });
    ASSERT_NE(first.v0(), 0u);
    // Each use starts from the memory of the same find-first, so the four runs below do not affect
    // one another.
    auto next = [&](uint32_t request, std::function<void(uint8_t*)> more) {
        return call(NEXT, [&](CPUState& cpu, uint8_t* ram) {
            std::memcpy(ram + PATH_BUF, first.ram.data() + PATH_BUF, SECTOR_BUF + 2048 - PATH_BUF);
            machine(ram, request);
            if (more) more(ram);
            cpu.gpr[A1] = KSEG0 | ENTRY;
        });
    };
    // The control: with nothing changed a second match exists, so the zeros below come from the
    // change made in each case.
    EXPECT_NE(next(0, nullptr).v0(), 0u);
    // Another directory loaded in between.
    const Call other = next(0, [](uint8_t* ram) { wr32(ram, LOADED_DIR, 2); });
    EXPECT_EQ(other.v0(), 0u);
    // The same disc reported as changed: the re-read forgets the directory.
    const Call same = next(0x10, nullptr);
    EXPECT_EQ(same.v0(), 0u);
    EXPECT_EQ(same.word(LOADED_DIR), 0u);
    // Another disc: the old signature is put back.
    const uint32_t old = first.word(SIGNATURE);
    // A new size word is enough for another signature. The old one must be back afterwards,
    // although the volume read computed a new one.
    const Call changed = next(0x10, [](uint8_t* ram) { wr32(ram, DISC + 16 * 2048 + 0x50, 77); });
    EXPECT_EQ(changed.v0(), 0u);
    EXPECT_EQ(changed.word(SIGNATURE), old);
}

TEST(Rom2Cdfs, RequestWaitAnswers) {
    struct Case {
        const char* what;
        uint32_t request;
        std::vector<uint32_t> script;
        uint32_t v0, requests;
        std::vector<uint32_t> reports;
    };
    // A result byte of 0xFF comes back as 0xFF and stays distinct from the failure value NEVER. A
    // refused request is made nine times and then reported once as 0x1F, while the error handle
    // gives up after one request and reports 0x20.
    const Case cases[] = {
        {"completion", 0x42, {FIRES}, 0x42, 1, {}},
        {"a result byte of 0xFF", 0xFF, {FIRES}, 0xFF, 1, {}},
        {"A0:7C refuses", 0x80000000u, {FIRES}, NEVER, 9, {0x1F}},
        {"the error handle", 0x42, {KEEP | 0x8000}, NEVER, 1, {0x20}},
        {"both handles: completion wins", 0x42, {KEEP | 0x8020}, 0x42, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Call r = call(WAIT, [&](CPUState&, uint8_t* ram) { machine(ram, c.request, c.script); });
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.v0(), c.v0);
        EXPECT_EQ(r.requests, c.requests);
        EXPECT_EQ(r.reports, c.reports);
        EXPECT_EQ(r.cpu.gpr[SP], bios_diff_detail::STACK);
    }
}

TEST(Rom2Cdfs, InterruptRecordsAndAccessors) {
    // C0:02 and C0:03 log their a1 through the report fake.
    auto c0 = [](uint8_t* ram) {
        // Points entries 2 and 3 of the C0 table, the words at 0x4954 and 0x4958, at the reporting
        // fake.
        for (uint32_t n : {2u, 3u}) wr32(ram, 0x494C + 4 * n, rd32(ram, FAKE + 12));
    };
    const Call add = call(IRQ_ADD, [&](CPUState&, uint8_t* ram) {
        machine(ram);
        c0(ram);
    });
    ASSERT_TRUE(add.returned);
    EXPECT_EQ(add.reports, (std::vector<uint32_t>{0x5EC8, 0x5EB8}));
    // The first three words belong to the record at 0x5EC8 and the last three to the one at
    // 0x5EB8, the order in which they are handed over.
    const uint32_t want[] = {0, 0xA14, 0xA8C, 0, 0xA50, 0x978};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(add.word(0x5EC8 + 4 * i), want[i]);
        EXPECT_EQ(add.word(0x5EB8 + 4 * i), want[3 + i]);
    }
    const Call remove = call(IRQ_REMOVE, [&](CPUState&, uint8_t* ram) {
        machine(ram);
        c0(ram);
    });
    EXPECT_EQ(remove.reports, (std::vector<uint32_t>{0x5EC8, 0x5EB8}));
    // The routine returns the old word and stores a1 in its place. Its address is left in a0,
    // which is checked as well.
    const Call swap = call(SWAP_MODE, [](CPUState& cpu, uint8_t* ram) {
        wr32(ram, 0x5EDC, 0x1234);
        cpu.gpr[A0] = 1;
        cpu.gpr[A1] = 5;
    });
    EXPECT_EQ(swap.v0(), 0x1234u);
    EXPECT_EQ(swap.word(0x5EDC), 5u);
    EXPECT_EQ(swap.cpu.gpr[A0], 0x5EDCu);
    const Call bytes = call(RESPONSE, [](CPUState& cpu, uint8_t* ram) {
        ram[0x5EED] = 0x11;
        ram[0x5EEC] = 0xF2;
        // Both pointers are the same on purpose: the byte left there shows which store came last.
        // 0xF2 in v0 also shows that the byte is not sign-extended.
        cpu.gpr[A0] = cpu.gpr[A1] = KSEG0 | NAME;
    });
    EXPECT_EQ(bytes.v0(), 0xF2u);
    EXPECT_EQ(bytes.ram[NAME], 0xF2) << "the second store wins";
    // The device record goes to B0:47, which returns to our caller.
    const Call dev = call(ADD_DEVICE, [](CPUState&, uint8_t* ram) {
        machine(ram);
        // Entry 0x47 of the B0 table now leads to the fake. The routine jumps there without coming
        // back itself, so the run returns only if the caller's return address was kept.
        wr32(ram, 0x49CC + 4 * 0x47, rd32(ram, FAKE + 12));
    });
    EXPECT_TRUE(dev.returned);
    EXPECT_EQ(dev.cpu.gpr[A0], 0xBFC0A020u);
}

TEST(Rom2Cdfs, GlyphAddresses) {
    constexpr uint32_t AREA1 = 0xBFC66000, AREA2 = 0xBFC69D68;
    struct Case {
        uint32_t code, want;
    };
    // A glyph takes 30 bytes. The first area holds 524 of them, and 524 * 30 = 0x3D68 is just the
    // distance from AREA1 to AREA2. 0x8180 has index 63 and not 64, because Shift-JIS has no
    // character with the second byte 0x7F.
    const Case cases[] = {
        {0x8140, AREA1},
        {0x00018140, AREA1},
        {0x8141, AREA1 + 30},
        {0x8180, AREA1 + 30 * 63},
        {0x84BE, AREA1 + 30 * 523},
        {0x84BF, NEVER},
        {0x889E, NEVER},
        {0x889F, AREA2},
        {0x9872, AREA2 + 30 * 2964},
        {0x9873, NEVER},
        {0x8130, NEVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(bios_diff_detail::hex(c.code));
        const Call r = call(GLYPH_ADDR, [&](CPUState& cpu, uint8_t*) { cpu.gpr[A0] = c.code; });
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.v0(), c.want);
    }
    // The index: 0 outside 0x8140-0x9872, runs by the table.
    const uint16_t runs[] = {0x8140, 0, 0x8150, 100, 0x8160, 200, 0xFFFF, 0};
    struct Index {
        uint32_t code, want;
    };
    const Index idx[] = {{0x8130, 0}, {0x9873, 0}, {0x814F, 15}, {0x8150, 100}, {0x8165, 205}};
    for (const Index& c : idx) {
        SCOPED_TRACE(bios_diff_detail::hex(c.code));
        const Call r = call(GLYPH_INDEX, [&](CPUState& cpu, uint8_t*) {
            // Puts the short table over the one in the loaded BIOS image. The checks further down
            // read the image file instead, so they see its real table.
            std::memcpy(memory_get_bios_ptr() + 0xA1B8, runs, sizeof runs);
            cpu.gpr[A0] = c.code;
        });
        EXPECT_EQ(r.v0(), c.want);
    }
    // Our run table gives every assigned code of the two ranges an index of
    // its own inside its area.
    const std::vector<uint8_t> rom = bios_diff_detail::read_file(PSXV_BIOS_IMAGE);
    // Reads pair i of the table, low byte first: half 0 is the code and half 1 the index.
    auto entry = [&](int i, int half) {
        return uint32_t(rom[0xA1B8 + 4 * i + 2 * half] | rom[0xA1B8 + 4 * i + 2 * half + 1] << 8);
    };
    int n = 1;
    // Starts at 1 because each code is compared with the one before it, and ends at the first code
    // above the last valid one.
    while (entry(n, 0) <= 0x9872) {
        EXPECT_GT(entry(n, 0), entry(n - 1, 0)) << "ascending codes";
        n++;
    }
    EXPECT_LT(n, 69);
    // The tables are neighbours: 0xA0E8 + 0xD0 is 0xA1B8, so the copy ends where this one begins.
    EXPECT_EQ(std::memcmp(rom.data() + 0xA0E8, rom.data() + 0xA1B8, 0xD0), 0) << "the other table is a copy";
}

TEST(Rom2Cdfs, PathsOverTheLimitsStayInGuestMemory) {
    // 127 characters fill the path buffer.
    std::string full = "\\" + std::string(43, 'P');
    while (full.size() < 127) full += "\\" + std::string(std::min<size_t>(40, 126 - full.size()), 'Q');
    // The path grows from 44 characters to 85 and then 126, and a last lone backslash makes it
    // 127. With a terminator that is 128 bytes, and no component is longer than 43.
    ASSERT_EQ(full.size(), 127u);
    const Call fits = call(LOOKUP, [&](CPUState& cpu, uint8_t* ram) {
        machine(ram);
        put(ram, NAME, full);
        cpu.gpr[A1] = KSEG0 | NAME;
    });
    ASSERT_TRUE(fits.returned);
    EXPECT_EQ(fits.v0(), NEVER);
    EXPECT_EQ(fits.str(PATH_BUF), full);
    // Longer ones run on into the variables behind the buffer, and a
    // component of more than 43 characters into the frame: the guest's
    // affair, which ends without harm to the host.
    for (size_t len : {size_t(60), size_t(200), size_t(400)}) {
        SCOPED_TRACE(len);
        const std::string path = "\\" + std::string(len, 'Q');
        const Call r = call(
            LOOKUP,
            [&](CPUState& cpu, uint8_t* ram) {
                machine(ram);
                put(ram, NAME, path);
                cpu.gpr[A1] = KSEG0 | NAME;
            },
            2000000);
        // Whether the call returned is not checked here, since an overlong component may have
        // overwritten the frame. Only the copied path has to be complete.
        EXPECT_EQ(r.str(PATH_BUF), path);
    }
}

// The whole road under the file calls: a side-loaded program opens, reads
// and lists a file of an xorriso disc through the CD device's routines, on
// the kernel's CD-ROM driver and the drive.
TEST(Rom2Cdfs, ASideLoadedProgramReadsAFileOfTheDisc) {
    disc_test::ScratchDir dir;
    // 5000 bytes take two full sectors and part of a third, so the guest's read has to handle a
    // partial last sector.
    const std::vector<uint8_t> cross = disc_test::random_bytes(5000, 15);
    disc_test::write_file(dir.p / "tree" / "DIR" / "CROSS.BIN", cross);
    disc_test::write_text(dir.p / "tree" / "README.TXT", "hello\n");
    const fs::path iso = dir.p / "chain.iso", tty = dir.p / "tty.txt", dump = dir.p / "file.bin",
                   handles = dir.p / "handles.bin";
    ASSERT_EQ(disc_test::run("xorriso -as mkisofs -quiet -o " + disc_test::q(iso) + " " + disc_test::q(dir.p / "tree")),
              0);
    const std::string cmd = "timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR
                            "/rom2_cdfs_chain.exe' --bios bundled --disc " +
        disc_test::q(iso) + " --tty " + disc_test::q(tty) + " --ram-dump 0x80100000:5000:" + dump.string() +
        " --ram-dump 0x80004BD4:20:" + handles.string() + " >/dev/null 2>&1";
    // A guest that hangs is ended by timeout, whose exit status is not 0, so it fails here and
    // does not block the test run.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<uint8_t> h = disc_test::read_file(handles);
    // Twenty bytes are five words of handles. If all of them are ones, no event was opened, and
    // the test is skipped before it looks at the output.
    ASSERT_EQ(h.size(), 20u);
    if (std::all_of(h.begin(), h.end(), [](uint8_t b) { return b == 0xFF; }))
        GTEST_SKIP() << "B0:08 opens no event yet (the event routines are stand-ins), so the CD handles do not exist";
    const std::vector<uint8_t> text = disc_test::read_file(tty);
    // The program's text follows the boot's own lines.
    const std::string all(text.begin(), text.end()), want = "OR\x01\nDIR\nREADME.TXT;1\n";
    // Needed before the subtraction below, which is unsigned and would wrap if the output were
    // shorter than the expected text.
    ASSERT_GE(all.size(), want.size()) << all;
    EXPECT_EQ(all.substr(all.size() - want.size()), want);
    // The dump is the 5000 bytes at 0x80100000 where the program put the file, so this compares
    // the data after the whole way through driver and drive.
    EXPECT_EQ(disc_test::read_file(dump), cross);
}

}  // namespace
