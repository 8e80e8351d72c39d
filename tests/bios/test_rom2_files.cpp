// ROM block 2's file and device layer, console routines and path
// operations: block charges against their tables, translation against the
// interpreter from real states, and behaviour on fake devices.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "bios_test_util.h"
#include "test_rom2_files_util.h"

namespace {

using namespace files;

// One routine's expected block table. The routine is keyed by its 0x1FC... address, while its
// blocks are listed by their 0xBFC... addresses, so the same location appears with different top
// bits in the two columns. The order of the pairs matters, because the test compares them by
// index.
struct Charges {
    uint32_t routine;
    // Each pair is a block's start address and its charge. A charge can't be worked out from the
    // block's length alone: 0xBFC03F1C to 0xBFC03F24 is two instructions charged 10, while
    // 0xBFC03F00 to 0xBFC03F1C is seven instructions charged 37, two more than five apiece.
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
};
// A hand-kept copy of what the generated tables must say. A block that is split, merged or
// recharged has to be changed here too, or the comparison below fails for its routine.
const Charges kCharges[] = {
    {0x1FC03F00,
     {{0xBFC03F00, 37},
      {0xBFC03F1C, 10},
      {0xBFC03F24, 22},
      {0xBFC03F34, 15},
      {0xBFC03F40, 24},
      {0xBFC03F50, 5},
      {0xBFC03F54, 10},
      {0xBFC03F5C, 22},
      {0xBFC03F6C, 25},
      {0xBFC03F80, 58},
      {0xBFC03FA8, 10}}},
    {0x1FC03FB0, {{0xBFC03FB0, 51}}},
    {0x1FC03FD4,
     {{0xBFC03FD4, 25},
      {0xBFC03FE8, 17},
      {0xBFC03FF4, 10},
      {0xBFC03FFC, 5},
      {0xBFC04000, 5},
      {0xBFC04004, 24},
      {0xBFC04014, 15},
      {0xBFC04020, 15},
      {0xBFC0402C, 20},
      {0xBFC0403C, 56},
      {0xBFC04064, 20},
      {0xBFC04074, 17}}},
    {0x1FC04080,
     {{0xBFC04080, 105},
      {0xBFC040D4, 20},
      {0xBFC040E4, 10},
      {0xBFC040EC, 20},
      {0xBFC040FC, 20},
      {0xBFC0410C, 50},
      {0xBFC04134, 34}}},
    {0x1FC0414C, {{0xBFC0414C, 22}}},
    {0x1FC0415C, {{0xBFC0415C, 15}}},
    {0x1FC04168,
     {{0xBFC04168, 50}, {0xBFC04190, 22}, {0xBFC041A0, 17}, {0xBFC041AC, 7}, {0xBFC041B0, 15}, {0xBFC041BC, 31}}},
    {0x1FC041D0,
     {{0xBFC041D0, 55},
      {0xBFC041FC, 22},
      {0xBFC0420C, 5},
      {0xBFC04210, 10},
      {0xBFC04218, 10},
      {0xBFC04220, 15},
      {0xBFC0422C, 10},
      {0xBFC04234, 10},
      {0xBFC0423C, 10},
      {0xBFC04244, 17},
      {0xBFC04250, 5},
      {0xBFC04254, 43}}},
    {0x1FC04270,
     {{0xBFC04270, 50},
      {0xBFC04298, 22},
      {0xBFC042A8, 10},
      {0xBFC042B0, 17},
      {0xBFC042BC, 27},
      {0xBFC042D0, 10},
      {0xBFC042D8, 38},
      {0xBFC042F0, 5},
      {0xBFC042F4, 10},
      {0xBFC042FC, 10}}},
    {0x1FC04304, {{0xBFC04304, 15}, {0xBFC04310, 30}, {0xBFC04328, 10}}},
    {0x1FC04330, {{0xBFC04330, 30}}},
    {0x1FC04348, {{0xBFC04348, 25}, {0xBFC0435C, 32}}},
    {0x1FC04374,
     {{0xBFC04374, 20}, {0xBFC04384, 22}, {0xBFC04394, 15}, {0xBFC043A0, 30}, {0xBFC043B8, 22}, {0xBFC043C8, 10}}},
    {0x1FC043D0,
     {{0xBFC043D0, 25}, {0xBFC043E4, 22}, {0xBFC043F4, 10}, {0xBFC043FC, 22}, {0xBFC0440C, 10}, {0xBFC04414, 5},
      {0xBFC04418, 15}, {0xBFC04424, 10}, {0xBFC0442C, 22}, {0xBFC0443C, 20}, {0xBFC0444C, 22}, {0xBFC0445C, 5},
      {0xBFC04460, 20}, {0xBFC04470, 17}, {0xBFC0447C, 5},  {0xBFC04480, 29}, {0xBFC04494, 10}, {0xBFC0449C, 15},
      {0xBFC044A8, 10}, {0xBFC044B0, 15}, {0xBFC044BC, 5},  {0xBFC044C0, 20}}},
    {0x1FC044D0,
     {{0xBFC044D0, 40}, {0xBFC044F0, 27}, {0xBFC04504, 15}, {0xBFC04510, 12}, {0xBFC04518, 15}, {0xBFC04524, 31}}},
    {0x1FC04538, {{0xBFC04538, 35}, {0xBFC04554, 10}, {0xBFC0455C, 27}, {0xBFC04570, 17}, {0xBFC0457C, 46}}},
    {0x1FC0459C, {{0xBFC0459C, 20}, {0xBFC045AC, 15}, {0xBFC045B8, 34}, {0xBFC045D0, 22}}},
    {0x1FC045E0,
     {{0xBFC045E0, 45},
      {0xBFC04604, 22},
      {0xBFC04614, 15},
      {0xBFC04620, 10},
      {0xBFC04628, 20},
      {0xBFC04638, 10},
      {0xBFC04640, 22},
      {0xBFC04650, 5},
      {0xBFC04654, 31}}},
    {0x1FC04668, {{0xBFC04668, 40}, {0xBFC04688, 10}, {0xBFC04690, 38}, {0xBFC046A8, 22}, {0xBFC046B8, 10}}},
    {0x1FC046C0,
     {{0xBFC046C0, 35},
      {0xBFC046DC, 17},
      {0xBFC046E8, 15},
      {0xBFC046F4, 5},
      {0xBFC046F8, 31},
      {0xBFC0470C, 15},
      {0xBFC04718, 15},
      {0xBFC04724, 15},
      {0xBFC04730, 10},
      {0xBFC04738, 78},
      {0xBFC04770, 10},
      {0xBFC04778, 17},
      {0xBFC04784, 17}}},
    {0x1FC04790,
     {{0xBFC04790, 30},
      {0xBFC047A8, 10},
      {0xBFC047B0, 36},
      {0xBFC047C8, 15},
      {0xBFC047D4, 5},
      {0xBFC047D8, 24},
      {0xBFC047E8, 10},
      {0xBFC047F0, 10},
      {0xBFC047F8, 10},
      {0xBFC04800, 5},
      {0xBFC04804, 17},
      {0xBFC04810, 27},
      {0xBFC04824, 10},
      {0xBFC0482C, 25}}},
    {0x1FC04840,
     {{0xBFC04840, 40}, {0xBFC04860, 10}, {0xBFC04868, 27}, {0xBFC0487C, 20}, {0xBFC0488C, 38}, {0xBFC048A4, 10},
      {0xBFC048AC, 29}, {0xBFC048C0, 22}, {0xBFC048D0, 10}, {0xBFC048D8, 17}, {0xBFC048E4, 37}, {0xBFC04900, 29},
      {0xBFC04914, 5},  {0xBFC04918, 15}, {0xBFC04924, 10}, {0xBFC0492C, 10}, {0xBFC04934, 10}, {0xBFC0493C, 5},
      {0xBFC04940, 10}, {0xBFC04948, 22}, {0xBFC04958, 10}, {0xBFC04960, 27}}},
    {0x1FC04974,
     {{0xBFC04974, 40}, {0xBFC04994, 10}, {0xBFC0499C, 27}, {0xBFC049B0, 20}, {0xBFC049C0, 38}, {0xBFC049D8, 10},
      {0xBFC049E0, 29}, {0xBFC049F4, 22}, {0xBFC04A04, 10}, {0xBFC04A0C, 17}, {0xBFC04A18, 37}, {0xBFC04A34, 29},
      {0xBFC04A48, 5},  {0xBFC04A4C, 15}, {0xBFC04A58, 10}, {0xBFC04A60, 10}, {0xBFC04A68, 10}, {0xBFC04A70, 5},
      {0xBFC04A74, 10}, {0xBFC04A7C, 22}, {0xBFC04A8C, 10}, {0xBFC04A94, 27}}},
    {0x1FC04AA8,
     {{0xBFC04AA8, 25},
      {0xBFC04ABC, 10},
      {0xBFC04AC4, 27},
      {0xBFC04AD8, 10},
      {0xBFC04AE0, 10},
      {0xBFC04AE8, 29},
      {0xBFC04AFC, 34},
      {0xBFC04B14, 17},
      {0xBFC04B20, 17}}},
    {0x1FC04B2C,
     {{0xBFC04B2C, 25}, {0xBFC04B40, 15}, {0xBFC04B4C, 15}, {0xBFC04B58, 10}, {0xBFC04B60, 29}, {0xBFC04B74, 24}}},
    {0x1FC04B84,
     {{0xBFC04B84, 65},
      {0xBFC04BB8, 20},
      {0xBFC04BC8, 10},
      {0xBFC04BD0, 31},
      {0xBFC04BE4, 5},
      {0xBFC04BE8, 15},
      {0xBFC04BF4, 15},
      {0xBFC04C00, 15}}},
    {0x1FC04C0C,
     {{0xBFC04C0C, 25},
      {0xBFC04C20, 10},
      {0xBFC04C28, 31},
      {0xBFC04C3C, 20},
      {0xBFC04C4C, 22},
      {0xBFC04C5C, 15},
      {0xBFC04C68, 10},
      {0xBFC04C70, 10},
      {0xBFC04C78, 5},
      {0xBFC04C7C, 10},
      {0xBFC04C84, 34},
      {0xBFC04C9C, 17},
      {0xBFC04CA8, 27}}},
    {0x1FC04CBC, {{0xBFC04CBC, 25}, {0xBFC04CD0, 15}, {0xBFC04CDC, 7}, {0xBFC04CE0, 22}}},
    {0x1FC04CF0, {{0xBFC04CF0, 35}, {0xBFC04D0C, 22}}},
    {0x1FC04D1C,
     {{0xBFC04D1C, 30},
      {0xBFC04D34, 10},
      {0xBFC04D3C, 27},
      {0xBFC04D50, 24},
      {0xBFC04D60, 15},
      {0xBFC04D6C, 10},
      {0xBFC04D74, 10},
      {0xBFC04D7C, 37},
      {0xBFC04D98, 10}}},
    {0x1FC04DA0, {{0xBFC04DA0, 30}, {0xBFC04DB8, 29}}},
    {0x1FC04DCC,
     {{0xBFC04DCC, 90}, {0xBFC04E14, 10}, {0xBFC04E1C, 10}, {0xBFC04E24, 10}, {0xBFC04E2C, 10}, {0xBFC04E34, 10},
      {0xBFC04E3C, 10}, {0xBFC04E44, 10}, {0xBFC04E4C, 10}, {0xBFC04E54, 10}, {0xBFC04E5C, 10}, {0xBFC04E64, 10},
      {0xBFC04E6C, 10}, {0xBFC04E74, 10}, {0xBFC04E7C, 10}, {0xBFC04E84, 15}, {0xBFC04E90, 10}, {0xBFC04E98, 10},
      {0xBFC04EA0, 10}, {0xBFC04EA8, 10}, {0xBFC04EB0, 15}, {0xBFC04EBC, 10}, {0xBFC04EC4, 15}, {0xBFC04ED0, 10},
      {0xBFC04ED8, 10}, {0xBFC04EE0, 93}}},
    {0x1FC04F1C, {{0xBFC04F1C, 25}, {0xBFC04F30, 15}, {0xBFC04F3C, 10}, {0xBFC04F44, 22}, {0xBFC04F54, 24}}},
    {0x1FC04F64, {{0xBFC04F64, 60}, {0xBFC04F94, 22}}},
    {0x1FC04FA4,
     {{0xBFC04FA4, 45}, {0xBFC04FC8, 10}, {0xBFC04FD0, 10}, {0xBFC04FD8, 5},  {0xBFC04FDC, 45}, {0xBFC04FF8, 10},
      {0xBFC05000, 10}, {0xBFC05008, 25}, {0xBFC0501C, 20}, {0xBFC0502C, 15}, {0xBFC05038, 15}, {0xBFC05044, 22},
      {0xBFC05054, 29}, {0xBFC05068, 10}, {0xBFC05070, 5},  {0xBFC05074, 15}, {0xBFC05080, 10}, {0xBFC05088, 66},
      {0xBFC050B8, 10}, {0xBFC050C0, 17}, {0xBFC050CC, 20}}},
    {0x1FC050DC,
     {{0xBFC050DC, 25},
      {0xBFC050F0, 17},
      {0xBFC050FC, 15},
      {0xBFC05108, 5},
      {0xBFC0510C, 24},
      {0xBFC0511C, 15},
      {0xBFC05128, 15},
      {0xBFC05134, 15},
      {0xBFC05140, 10},
      {0xBFC05148, 56},
      {0xBFC05170, 10},
      {0xBFC05178, 17},
      {0xBFC05184, 15}}},
};

TEST(Rom2Files, BlocksChargeAsTheirTablesList) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    for (const Charges& c : kCharges) {
        SCOPED_TRACE(hex32(c.routine));
        // Starts null so that a routine absent from the module's table can be told from a found
        // one. The scan compares the 0x1FC... form of the address with name_addr.
        const PsxBiosRoutineInfo* info = nullptr;
        for (uint32_t i = 0; i < t.routine_count; i++)
            if (t.routines[i].name_addr == c.routine) info = &t.routines[i];
        ASSERT_NE(info, nullptr);
        // Fatal on purpose: the loop below indexes the expected vector with the module's own
        // count, so a longer module table would read past the end of the vector. A failure here
        // ends the test, and later routines go unchecked.
        ASSERT_EQ(info->block_count, c.blocks.size());
        for (uint32_t i = 0; i < info->block_count; i++) {
            EXPECT_EQ(info->block_starts[i], c.blocks[i].first) << "block " << i;
            EXPECT_EQ(info->block_charges[i], c.blocks[i].second) << "block at " << hex32(c.blocks[i].first);
        }
    }
}

// ---- tables, mapping and the init

TEST(Rom2Files, DescriptorsMapToTheirEntries) {
    struct Row {
        uint32_t fd, entry;
    };
    // Entries are 44 bytes apart from 0x6238, so descriptor 3 is 0x6238 + 3 * 44 = 0x62BC and
    // descriptor 15, the last, is 0x64CC. Descriptor 16 and the all-ones value both lie outside
    // the sixteen entries and answer 0.
    for (const Row& r : {Row{0, 0x6238}, Row{3, 0x62BC}, Row{15, 0x64CC}, Row{16, 0}, Row{0xFFFFFFFF, 0}}) {
        const CPUState c = call(FD_ENTRY, [&](CPUState& s, uint8_t*) { s.gpr[A0] = r.fd; });
        EXPECT_EQ(c.gpr[V0], r.entry) << r.fd;
        // A refused descriptor must also leave v1 at zero. For accepted ones v1 isn't checked
        // here; the flag query test further down expects the entry address there.
        if (!r.entry) EXPECT_EQ(c.gpr[V1], 0u);
    }
    const CPUState w = call(SET_WORD, [](CPUState& s, uint8_t*) { s.gpr[A0] = 0x1234; });
    EXPECT_EQ(w.gpr[V0], 0u);
    // The reader is checked against a word planted straight into RAM at 0x5F14, so this result
    // doesn't depend on the setter called just before.
    EXPECT_EQ(call(GET_WORD, [](CPUState&, uint8_t* ram) { put_word(ram, 0x5F14, 0x4321); }).gpr[V0], 0x4321u);
}

// Collects the values written to PORT in the order they were made. The mask drops the top three
// address bits, so a write through any of the mirrored segments counts as the same port, and reads
// are skipped.
std::vector<uint32_t> port_bytes(const Result& r) {
    std::vector<uint32_t> v;
    for (const auto& a : r.io)
        if (a.kind == 'w' && (a.addr & 0x1FFFFFFFu) == PORT) v.push_back(a.value);
    return v;
}

TEST(Rom2Files, InitNumbersTheTableAndSetsTheConsoleUp) {
    struct Row {
        uint32_t selector, console_call;
        std::vector<uint32_t> port;
    };
    // Selectors 0 and 1 each make their own console call and send 5 and 6 to the port before the
    // closing 2. Selector 2 and the all-ones selector make no such call and send only 1, 3, 4, 2,
    // so an out-of-range selector behaves like 2.
    for (const Row& r : {Row{0, K_99, {1, 3, 4, 5, 6, 2}}, Row{1, K_98, {1, 3, 4, 5, 6, 2}}, Row{2, 0, {1, 3, 4, 2}},
                         Row{0xFFFFFFFF, 0, {1, 3, 4, 2}}}) {
        SCOPED_TRACE(r.selector);
        const Result res = run(FS_INIT, {}, [&](CPUState& c, uint8_t* ram) {
            // The table and the words below start with non-zero junk. Without it the zero checks
            // after the run would pass even if the init cleared nothing.
            std::memset(ram + FILETAB, 0xAB, 16 * 44);
            put_word(ram, HELD, 0x1111);
            put_word(ram, 0x5F14, 0x2222);
            put_word(ram, COLUMN, 9);
            c.gpr[A0] = r.selector;
        });
        ASSERT_TRUE(res.returned);
        EXPECT_EQ(port_bytes(res), r.port);
        // Each word must be zero except the one at offset 0x28 of each entry, which holds the
        // entry's own number. For example byte 172 is 3 * 44 + 0x28, so it must read 3.
        for (uint32_t a = 0; a < 16 * 44; a += 4)
            EXPECT_EQ(get_word(res.ram, FILETAB + a), (a % 44 == 0x28 ? a / 44 : 0u)) << hex32(FILETAB + a);
        EXPECT_EQ(get_word(res.ram, 0x140), 0x6238u);
        // 0x2C0 is 704 bytes, which is sixteen entries of 44: this word is the size of the file
        // table whose address sits just before it.
        EXPECT_EQ(get_word(res.ram, 0x144), 0x2C0u);
        EXPECT_EQ(get_word(res.ram, 0x150), 0x5F18u);
        // The distance from 0x5F18 to 0x6238 is 0x320 bytes, ten records of 0x50, so the second
        // word is the address where ten device records end and the file table begins.
        EXPECT_EQ(get_word(res.ram, 0x154), 0x6238u);
        // The selector is stored as given, even the all-ones one. The reset test plants its choice
        // in this same word.
        EXPECT_EQ(get_word(res.ram, 0x4C6C), r.selector);
        EXPECT_EQ(get_word(res.ram, HELD), 0u);
        EXPECT_EQ(get_word(res.ram, 0x5F14), 0u);
        EXPECT_EQ(get_word(res.ram, COLUMN), 0u);
        // The console call (when made), then A0:96 and A0:97 last; with no
        // console device the reopening's opens fail and make no call.
        std::vector<uint32_t> want;
        if (r.console_call) want.push_back(r.console_call);
        want.push_back(K_96);
        want.push_back(K_97);
        std::vector<uint32_t> got;
        // Print calls are dropped because the failed opens report themselves; only the order of
        // the remaining calls is under test.
        for (uint32_t id : ids(res))
            if (id != K_PRINT) got.push_back(id);
        EXPECT_EQ(got, want);
    }
}

// ---- devices by name

TEST(Rom2Files, DevicesAreListedFoundAndRemovedBySlot) {
    // Slots 0 and 3: two listing lines in slot order.
    Result l = run(DEV_LIST, {}, [](CPUState&, uint8_t* ram) {
        names(ram);
        device(ram, 0, N_CD);
        device(ram, 3, N_TTY);
    });
    // The count is fatal because the checks below index both calls; it also proves that the empty
    // slots 1 and 2 print nothing.
    ASSERT_EQ(l.calls.size(), 2u);
    EXPECT_EQ(l.calls[0].a0, 0xBFC09704u);
    EXPECT_EQ(l.calls[0].a1, k(N_CD));
    // The third argument ends in the slot number, 0x1230 for slot 0 and 0x1233 for slot 3, so a
    // listing that paired a name with another record's text would be caught.
    EXPECT_EQ(l.calls[0].a2, 0x1230u);
    EXPECT_EQ(l.calls[1].a1, k(N_TTY));
    EXPECT_EQ(l.calls[1].a2, 0x1233u);

    // Two records of one name: the lower slot is found and removed, once.
    auto two = [](CPUState& c, uint8_t* ram) {
        names(ram);
        put(ram, P1, "tty");
        device(ram, 2, N_TTY);
        device(ram, 5, N_TTY);
        c.gpr[A0] = k(P1);
    };
    // Both runs share the same set-up, so the find and the remove must settle on the same record,
    // slot 2 at DEVTAB + 0xA0, with slot 5 as the duplicate that must be passed over.
    EXPECT_EQ(run(DEV_FIND, {}, two).cpu.gpr[V0], DEVTAB + 2 * 0x50);
    Result rm = run(DEV_REMOVE, {}, two);
    EXPECT_EQ(rm.cpu.gpr[V0], 1u);
    EXPECT_EQ(ids(rm), std::vector<uint32_t>{REMOVE});
    EXPECT_EQ(rm.calls[0].a0, k(P1));
    // Removal frees a slot by zeroing its first word, the name pointer. The device's own REMOVE
    // routine has been called exactly once by then, and the duplicate in slot 5 keeps its name.
    EXPECT_EQ(get_word(rm.ram, DEVTAB + 2 * 0x50), 0u);
    EXPECT_EQ(get_word(rm.ram, DEVTAB + 5 * 0x50), k(N_TTY));
    EXPECT_EQ(get_word(rm.ram, DEVTAB + 2 * 0x50 + 4), 0u) << "the rest of the record stays";

    // Nothing installed: find reports the miss twice and lists nothing.
    Result miss = run(DEV_FIND, {}, [](CPUState& c, uint8_t* ram) {
        put(ram, P1, "cdrom");
        c.gpr[A0] = k(P1);
    });
    EXPECT_EQ(miss.cpu.gpr[V0], 0u);
    ASSERT_EQ(miss.calls.size(), 2u);
    EXPECT_EQ(miss.calls[0].a0, 0xBFC09710u);
    EXPECT_EQ(miss.calls[0].a1, k(P1));
    EXPECT_EQ(miss.calls[1].a0, 0xBFC09728u);
    Result none = run(DEV_REMOVE, {}, [](CPUState& c, uint8_t* ram) {
        put(ram, P1, "cdrom");
        c.gpr[A0] = k(P1);
    });
    EXPECT_EQ(none.cpu.gpr[V0], 0u);
    // Removing an unknown name is silent: it answers 0 without either of the two reports that the
    // find prints for the same miss.
    EXPECT_TRUE(none.calls.empty());
}

TEST(Rom2Files, PathsParseIntoDeviceUnitAndRest) {
    struct Row {
        const char* what;
        std::string path;
        bool found;
        uint32_t unit, rest;  // rest: offset into the path, or ~0 for -1
    };
    // Two digits give a unit of 0x10 for "10", so they are packed four bits apiece and not read as
    // decimal ten. "cdrom1x:" also expects 0x10 and not 1. The rest offset counts from the start
    // of the path: two blanks, seven characters and the colon make 10. A bare name that matches a
    // device is accepted, and its rest points at the end of the string.
    const Row rows[] = {
        {"blanks, digits, colon", "  cdrom10:FILE", true, 0x10, 10},
        {"a letter after the first digit", "cdrom1x:FILE", true, 0x10, 8},
        {"no colon keeps the digits", "cdrom10", false, 0, ~0u},
        {"a bare name", "cdrom", true, 0, 5},
        {"a leading colon looks up the empty name", ":abc", false, 0, ~0u},
        {"no digits", "tty:", true, 0, 4},
        {"a byte above 0x7F is no digit", "tty\xb1:", false, 0, ~0u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Result res = run(DEV_PARSE, {}, [&](CPUState& c, uint8_t* ram) {
            names(ram);
            device(ram, 1, N_CD);
            device(ram, 4, N_TTY);
            put(ram, P1, r.path);
            // Both output words start non-zero so that a miss has to write zeros over them; a
            // parser that left them alone on failure would be caught.
            put_word(ram, P2, 0xAAAA);
            put_word(ram, P2 + 4, 0xBBBB);
            c.gpr[A0] = k(P1);
            c.gpr[A1] = k(P2);
            c.gpr[A2] = k(P2 + 4);
        });
        const uint32_t dev = get_word(res.ram, P2);
        if (r.found) {
            EXPECT_NE(dev, 0u);
            EXPECT_EQ(res.cpu.gpr[V0], k(P1) + r.rest);
        } else {
            EXPECT_EQ(dev, 0u);
            EXPECT_EQ(res.cpu.gpr[V0], 0xFFFFFFFFu);
        }
        // Checked outside the branch because the unit is written on a miss as well. In the miss
        // rows here it is 0, but a caller can see a real unit beside a missing device, as the
        // two-path test relies on.
        EXPECT_EQ(get_word(res.ram, P2 + 4), r.unit);
    }
}

TEST(Rom2Files, TheFreeEntrySearchReportsAFullTable) {
    const CPUState c = call(FREE_ENTRY, [](CPUState& s, uint8_t* ram) {
        World w;
        base(ram, w);
        // A non-zero first word marks an entry as taken, so with entries 0 to 2 marked the search
        // must stop at entry 3, which is 0x6238 + 132 = 0x62BC.
        for (uint32_t d = 0; d < 3; d++) put_word(ram, FILETAB + 44 * d, 1);
        s.gpr[A1] = 0x55;
    });
    EXPECT_EQ(c.gpr[V0], 0x62BCu);
    // The search changes a1 once it has passed a taken entry. The next run shows the other side:
    // when entry 0 is free, a1 still holds the caller's 0x55. A translation must reproduce this
    // leftover too, not just the result.
    EXPECT_EQ(c.gpr[A1], 0xBFC10000u);
    const CPUState z = call(FREE_ENTRY, [](CPUState& s, uint8_t* ram) {
        base(ram, {});
        s.gpr[A1] = 0x55;
    });
    EXPECT_EQ(z.gpr[V0], 0x6238u);
    EXPECT_EQ(z.gpr[A1], 0x55u);
    const Result full = run(FREE_ENTRY, {}, [](CPUState&, uint8_t* ram) {
        for (uint32_t d = 0; d < 16; d++) put_word(ram, FILETAB + 44 * d, 2);
    });
    EXPECT_EQ(full.cpu.gpr[V0], 0u);
    // A full table answers 0, and the search itself reports it with a print followed by K_B2 with
    // argument 1. Callers that hit a full table therefore show these same two calls.
    ASSERT_EQ(ids(full), (std::vector<uint32_t>{K_PRINT, K_B2}));
    EXPECT_EQ(full.calls[0].a0, 0xBFC0973Cu);
    EXPECT_EQ(full.calls[0].a1, 0xBFC09D04u);
    EXPECT_EQ(full.calls[1].a0, 1u);
}

// ---- open, close, control, seek

TEST(Rom2Files, OpenBindsAFreeEntryOrSaysWhyNot) {
    struct Row {
        const char* what;
        const char* path;
        bool full;
        uint32_t open_answer, v0, err;
    };
    // Rows that succeed expect 0x77 in the error word and not 0: success doesn't clear an earlier
    // error. The failures each give their own code, 19 for an unknown device, 2 passed up from the
    // device and 24 for a full table.
    const Row rows[] = {
        {"opened", "cdrom2:\\A.EXE;1", false, 0, 1, 0x77},
        {"no such device", "disk:\\A", false, 0, 0xFFFFFFFF, 19},
        {"the device refuses", "cdrom:\\A", false, 5, 0xFFFFFFFF, 2},
        {"no free entry", "cdrom:\\A", true, 0, 0xFFFFFFFF, 24},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        World w;
        w.answer[OPEN] = r.open_answer;
        // The refusing device supplies its own code, 2, and the open must carry it over to the
        // error word. An accepting device supplies 0.
        w.error[OPEN] = r.open_answer ? 2 : 0;
        const Result res = run(FD_OPEN, w, [&](CPUState& c, uint8_t* ram) {
            names(ram);
            const uint32_t dev = device(ram, 0, N_CD, 0x15);
            put(ram, P1, r.path);
            // Entry 0 is occupied beforehand, so the entry the open takes, and the descriptor it
            // returns, must be 1. In the full case the loop below fills the other fifteen.
            open_entry(ram, 0, dev);
            if (r.full)
                for (uint32_t d = 1; d < 16; d++) open_entry(ram, d, dev);
            put_word(ram, FILETAB + 44 + 0x10, 0x999);  // the last user's position
            c.gpr[A0] = k(P1);
            c.gpr[A1] = 0x1003;
        });
        EXPECT_EQ(res.cpu.gpr[V0], r.v0);
        EXPECT_EQ(get_word(res.ram, ERRNO), r.err);
        // With no free entry nothing was bound, and entry 1 still belongs to its previous owner,
        // so the checks on its fields don't apply.
        if (r.full) continue;
        const bool ok = r.v0 == 1;
        // The mode word doubles as the in-use mark. It must be zero again after a failed open, or
        // the entry would stay taken for good.
        EXPECT_EQ(entry_word(res, 1, 0x00), ok ? 0x1003u : 0u);
        // An unknown device stops the open before unit, flags and device pointer are filled in, so
        // only the mode word is checked for that row.
        if (r.err == 19) continue;
        // Only the row that opens "cdrom2:" has a 2 in its path, so the search for that character
        // stands in for the expected unit; the other row that gets this far has no digit and
        // expects 0.
        EXPECT_EQ(entry_word(res, 1, 0x04), std::string(r.path).find('2') != std::string::npos ? 2u : 0u);
        EXPECT_EQ(entry_word(res, 1, 0x14), 0x15u);
        EXPECT_EQ(entry_word(res, 1, 0x1C), DEVTAB);
        // The position is reset only after the device has accepted the open. On a refusal the old
        // 0x999 remains, which shows the order of the two steps.
        EXPECT_EQ(entry_word(res, 1, 0x10), ok ? 0u : 0x999u);
        ASSERT_FALSE(res.calls.empty());
        const Call& o = res.calls.back();
        EXPECT_EQ(o.id, uint32_t(OPEN));
        EXPECT_EQ(o.a0, FILETAB + 44);
        // The device receives the path from just after the colon: "cdrom2:" is seven characters,
        // while the refused row's "cdrom:" is six.
        EXPECT_EQ(o.a1, k(P1) + 7 - (ok ? 0 : 1));
        EXPECT_EQ(o.a2, 0x1003u);
    }
}

TEST(Rom2Files, CloseAndControlAnswerByTheirDevice) {
    struct Row {
        const char* what;
        uint32_t routine, fd, code, arg, mode, answer, error;
        uint32_t v0, err, mode_after;
        bool device_called;
    };
    // A close answers with the descriptor itself, so closing 0 gives 0 and only the all-ones value
    // means failure. A control call differs: it answers 1 when the device's result is 5, and 0
    // when it is negative, with the all-ones value kept for a bad descriptor. Code 0x6601 is
    // handled without the device and changes only bit 2 of the mode word, cleared by argument 0
    // and set by 2, as in 0x1003 becoming 0x1007.
    const Row rows[] = {
        {"close 5", FD_CLOSE, 5, 0, 0, 1, 0, 0, 5, 0x77, 0, true},
        {"close 0", FD_CLOSE, 0, 0, 0, 1, 0, 0, 0, 0x77, 0, true},
        {"close refused frees the entry", FD_CLOSE, 5, 0, 0, 1, 1, 4, 0xFFFFFFFF, 4, 0, true},
        {"close of a free entry", FD_CLOSE, 5, 0, 0, 0, 0, 0, 0xFFFFFFFF, 9, 0, false},
        {"close of descriptor 16", FD_CLOSE, 16, 0, 0, 1, 0, 0, 0xFFFFFFFF, 9, 1, false},
        {"close of descriptor -1", FD_CLOSE, 0xFFFFFFFF, 0, 0, 1, 0, 0, 0xFFFFFFFF, 9, 1, false},
        {"0x6601 clears bit 2", FD_CONTROL, 5, 0x6601, 0, 0x1007, 0, 0, 1, 0x77, 0x1003, false},
        {"0x6601 sets bit 2", FD_CONTROL, 5, 0x6601, 2, 0x1003, 0, 0, 1, 0x77, 0x1007, false},
        {"another code answered 5", FD_CONTROL, 5, 0x6602, 0, 1, 5, 0, 1, 0x77, 1, true},
        {"another code answered -3", FD_CONTROL, 5, 0x6602, 0, 1, 0xFFFFFFFD, 6, 0, 6, 1, true},
        {"control of descriptor 16", FD_CONTROL, 16, 0x6602, 0, 1, 0, 0, 0xFFFFFFFF, 9, 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        World w;
        w.answer[CLOSE] = w.answer[CTRL] = r.answer;
        w.error[CLOSE] = w.error[CTRL] = r.error;
        const Result res = run(r.routine, w, [&](CPUState& c, uint8_t* ram) {
            names(ram);
            const uint32_t dev = device(ram, 0, N_TTY);
            // Entries 5 and 0 get the same mode, so a row can use either. A mode of 0 leaves the
            // entry free, which is how the row for closing a free entry is made.
            open_entry(ram, 5, dev, r.mode);
            open_entry(ram, 0, dev, r.mode);
            c.gpr[A0] = r.fd;
            c.gpr[A1] = r.code;
            c.gpr[A2] = r.arg;
        });
        EXPECT_EQ(res.cpu.gpr[V0], r.v0);
        EXPECT_EQ(get_word(res.ram, ERRNO), r.err);
        // For descriptors outside the table this looks at entry 5, whose mode must still be 1: a
        // rejected call may not touch a neighbour's entry.
        EXPECT_EQ(entry_word(res, r.fd == 0 ? 0 : 5, 0), r.mode_after);
        EXPECT_EQ(!res.calls.empty(), r.device_called);
        // Only a control call hands its code and argument on to the device, so a close has nothing
        // to compare here.
        if (r.device_called && r.routine == FD_CONTROL) {
            EXPECT_EQ(res.calls[0].a1, r.code);
            EXPECT_EQ(res.calls[0].a2, r.arg);
        }
        if (r.routine == FD_CONTROL) {
            // The calling convention gives each register argument a reserved slot in the caller's
            // frame, a1 at offset 4 and a2 at offset 8 from the entry stack pointer. These writes
            // are visible in memory, so they are checked even for the rows that fail.
            EXPECT_EQ(get_word(res.ram, SP0 + 4), r.code) << "a1 kept in the caller's slot";
            EXPECT_EQ(get_word(res.ram, SP0 + 8), r.arg);
        }
    }
}

TEST(Rom2Files, SeekSetsAddsOrReadsThePosition) {
    struct Row {
        const char* what;
        uint32_t fd, mode, offset;
        uint32_t v0, pos, err;
    };
    // The entry starts at position 0x100. Mode 1 adds with wrap-around and no lower limit: 0x100 +
    // 0xFFFFF000 gives 0xFFFFF100, which is both stored and returned. Mode 2 ignores the offset
    // and returns the position unchanged.
    const Row rows[] = {
        {"mode 0", 2, 0, 0x400, 0x400, 0x400, 0x77},
        {"mode 1 back below zero", 2, 1, 0xFFFFF000, 0xFFFFF100, 0xFFFFF100, 0x77},
        {"mode 2", 2, 2, 0x400, 0x100, 0x100, 0x77},
        {"mode 3", 2, 3, 0x400, 0xFFFFFFFF, 0x100, 22},
        {"a free entry", 3, 0, 0x400, 0xFFFFFFFF, 0, 9},
        {"descriptor 16", 16, 0, 0x400, 0xFFFFFFFF, 0, 9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Result res = run(FD_SEEK, {}, [&](CPUState& c, uint8_t* ram) {
            names(ram);
            open_entry(ram, 2, device(ram, 0, N_TTY), 1, 0x100);
            c.gpr[A0] = r.fd;
            c.gpr[A1] = r.offset;
            c.gpr[A2] = r.mode;
        });
        EXPECT_EQ(res.cpu.gpr[V0], r.v0);
        EXPECT_EQ(get_word(res.ram, ERRNO), r.err);
        // Descriptor 16 has no entry, so reading its position would look beyond the table.
        if (r.fd < 16) EXPECT_EQ(entry_word(res, r.fd, 0x10), r.pos);
        if (r.mode == 3) {
            ASSERT_EQ(res.calls.size(), 1u);
            EXPECT_EQ(res.calls[0].a0, 0xBFC0976Cu);
            EXPECT_EQ(res.calls[0].a1, r.offset);
            EXPECT_EQ(res.calls[0].a2, 3u);
            // A bad mode records 22 in the entry's own error field as well as in the global error
            // word checked above, and it leaves the position alone.
            EXPECT_EQ(entry_word(res, 2, 0x18), 22u);
        }
    }
    // The flag query reads bit 1 of the device's flags, entry in v1.
    const CPUState q = call(FD_DEVFLAG, [](CPUState& c, uint8_t* ram) {
        names(ram);
        // Flags 0x16 have bits 1, 2 and 4 set, so the answer must be exactly 1, the tested bit
        // brought down, and not the masked value 2.
        open_entry(ram, 2, device(ram, 0, N_TTY, 0x16));
        c.gpr[A0] = 2;
    });
    EXPECT_EQ(q.gpr[V0], 1u);
    EXPECT_EQ(q.gpr[V1], FILETAB + 88);
    const CPUState q16 = call(FD_DEVFLAG, [](CPUState& c, uint8_t*) { c.gpr[A0] = 16; });
    EXPECT_EQ(q16.gpr[V0], 0u);
    EXPECT_EQ(q16.gpr[V1], 0u);
}

// ---- read and write

TEST(Rom2Files, ReadAndWriteMoveByDeviceKind) {
    struct Row {
        const char* what;
        uint32_t routine, flags, block, pos, count, answer;
        uint32_t v0, pos_after, xfer_count, err, report;
    };
    // A marker planted in the entry's count field. Rows that expect it back prove that the direct
    // path never writes that field.
    const uint32_t NOT_STORED = 0xCCCC;
    // Flag 0x10 selects the direct path, which leaves the position to the device: it stays 0x40
    // though 60 bytes were read. Flag 4 selects block counting: 5000 bytes with a block of 2048
    // become 2 blocks, and the position moves by the answer, 4096 + 4096 = 8192. A position of
    // 1000 isn't a multiple of 2048 and fails with the count still in bytes, so the byte count is
    // stored before the division.
    const Row rows[] = {
        {"direct read", FD_READ, 0x10, 0, 0x40, 100, 60, 60, 0x40, NOT_STORED, 0x77, 0},
        {"direct write", FD_WRITE, 0x10, 0, 0x40, 100, 0xFFFFFFFB, 0xFFFFFFFB, 0x40, NOT_STORED, 3, 0},
        {"block read", FD_READ, 4, 2048, 4096, 5000, 4096, 4096, 8192, 2, 0x77, 0},
        {"block write", FD_WRITE, 4, 2048, 4096, 5000, 4096, 4096, 8192, 2, 0x77, 0},
        {"misaligned block position", FD_READ, 4, 2048, 1000, 5000, 4096, 0xFFFFFFFF, 1000, 5000, 0x77, 0xBFC09780},
        {"a count below the block", FD_READ, 4, 2048, 0, 100, 0, 0, 0, 0, 0x77, 0},
        {"a character device", FD_WRITE, 0, 0, 7, 3, 3, 3, 10, 3, 0x77, 0},
        {"a failed transfer", FD_READ, 0, 0, 7, 3, 0xFFFFFFFB, 0xFFFFFFFB, 7, 3, 3, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        World w;
        // All three device routines get the same answer, so the row's result doesn't depend on
        // which was called; the id check below settles that separately.
        for (uint32_t id : {XFER, READ, WRITE}) {
            w.answer[id] = r.answer;
            // The answer is tested as a signed number: 0xFFFFFFFB is -5 and carries error 3, while
            // counts such as 4096 carry none.
            w.error[id] = int32_t(r.answer) < 0 ? 3 : 0;
        }
        const Result res = run(r.routine, w, [&](CPUState& c, uint8_t* ram) {
            names(ram);
            const uint32_t e = open_entry(ram, 4, device(ram, 0, N_CD, r.flags, r.block), 1, r.pos);
            put_word(ram, e + 0x0C, NOT_STORED);
            c.gpr[A0] = 4;
            c.gpr[A1] = k(P1);
            c.gpr[A2] = r.count;
        });
        EXPECT_EQ(res.cpu.gpr[V0], r.v0);
        EXPECT_EQ(entry_word(res, 4, 0x10), r.pos_after);
        EXPECT_EQ(entry_word(res, 4, 0x0C), r.xfer_count);
        EXPECT_EQ(get_word(res.ram, ERRNO), r.err);
        if (r.report) {
            ASSERT_EQ(res.calls.size(), 1u);
            EXPECT_EQ(res.calls[0].a0, r.report);
            // The one call made was the report, so the device was never reached and the checks on
            // its arguments below don't fit this row.
            continue;
        }
        ASSERT_EQ(res.calls.size(), 1u);
        const Call& d = res.calls[0];
        const bool direct = r.flags & 0x10;
        EXPECT_EQ(d.id, uint32_t(direct ? (r.routine == FD_READ ? READ : WRITE) : XFER));
        EXPECT_EQ(d.a0, FILETAB + 44 * 4);
        // A direct device gets the buffer address as its second argument. The shared transfer
        // routine gets a direction instead, 1 for reading and 2 for writing, and finds the buffer
        // in the entry at offset 0x08.
        EXPECT_EQ(d.a1, direct ? k(P1) : (r.routine == FD_READ ? 1u : 2u));
        // The third argument stays the caller's byte count even for a block device, whose block
        // count is found only in the entry. A count below one block still reaches the device, with
        // 0 blocks stored.
        EXPECT_EQ(d.a2, r.count);
        if (!direct) EXPECT_EQ(entry_word(res, 4, 0x08), k(P1));
    }
    // Bad descriptors, and the sweep before the device: a marked entry
    // whose control fails leaves its code in the error word.
    for (uint32_t fd : {16u, 6u}) {
        const Result bad = run(FD_READ, {}, [&](CPUState& c, uint8_t*) { c.gpr[A0] = fd; });
        EXPECT_EQ(bad.cpu.gpr[V0], 0xFFFFFFFFu);
        EXPECT_EQ(get_word(bad.ram, ERRNO), 9u);
        EXPECT_TRUE(bad.calls.empty());
    }
    World w;
    w.answer[CTRL] = 0xFFFFFFFF;
    w.error[CTRL] = 0x21;
    // The transfer itself succeeds with 0, so the 0x21 found in the error word afterwards can only
    // come from the failed control calls.
    w.answer[XFER] = 0;
    const Result sw = run(FD_WRITE, w, [](CPUState& c, uint8_t* ram) {
        names(ram);
        const uint32_t dev = device(ram, 0, N_CD);
        open_entry(ram, 4, dev);
        // Mode 0x1001 marks entries 3 and 7 for the sweep, whereas entry 4, the one written to,
        // isn't marked. The sweep must visit both in descriptor order, and the failure on 3 must
        // not stop it before 7 or keep the write from going ahead.
        open_entry(ram, 3, dev, 0x1001);
        open_entry(ram, 7, dev, 0x1001);
        c.gpr[A0] = 4;
        c.gpr[A2] = 1;
    });
    EXPECT_EQ(ids(sw), (std::vector<uint32_t>{CTRL, CTRL, XFER}));
    EXPECT_EQ(sw.calls[0].a0, FILETAB + 44 * 3);
    EXPECT_EQ(sw.calls[1].a0, FILETAB + 44 * 7);
    EXPECT_EQ(sw.calls[1].a1, 0x6602u);
    EXPECT_EQ(sw.calls[1].a2, 0u);
    // The write returns its own result. A failure in the sweep shows only in the error word, so a
    // caller can't take a non-failing return to mean that word is unchanged.
    EXPECT_EQ(sw.cpu.gpr[V0], 0u);
    EXPECT_EQ(get_word(sw.ram, ERRNO), 0x21u);
}

TEST(Rom2Files, OneByteReadsAndWrites) {
    struct Row {
        std::string byte;
        uint32_t v0;
    };
    // The byte is sign-extended, so 0x80 comes back as 0xFFFFFF80 and 0xFF as the all-ones value.
    // That last one equals the answer for no data, tested next, so the return value alone can't
    // tell the two apart.
    for (const Row& r : {Row{"\x41", 0x41}, Row{"\x80", 0xFFFFFF80}, Row{"\xff", 0xFFFFFFFF}}) {
        World w;
        w.feed = r.byte;
        const Result res = run(FD_GETC, w, [](CPUState& c, uint8_t* ram) {
            names(ram);
            open_entry(ram, 0, device(ram, 0, N_TTY, 0x10));
            // Replaces the read routine in the device record, at offset 0x24, with a stub that
            // delivers the bytes in the world's feed. Flag 0x10 matters here, because only direct
            // devices are called through that routine.
            put_word(ram, DEVTAB + 0x24, stub(FEED_ID));
            c.gpr[A0] = 0;
        });
        EXPECT_EQ(res.cpu.gpr[V0], r.v0);
    }
    const Result nothing = run(FD_GETC, {}, [](CPUState& c, uint8_t* ram) {
        names(ram);
        open_entry(ram, 0, device(ram, 0, N_TTY, 0x10));
        c.gpr[A0] = 0;
    });
    EXPECT_EQ(nothing.cpu.gpr[V0], 0xFFFFFFFFu);
    const Result put = run(FD_PUTC, {}, [](CPUState& c, uint8_t* ram) {
        names(ram);
        open_entry(ram, 1, device(ram, 0, N_TTY, 0x10));
        put_word(ram, DEVTAB + 0x28, stub(SINK_ID));
        // Only the low byte may go out: 0x1241 must reach the sink as 0x41, the letter A. The
        // descriptor is the second argument here, unlike in the one-byte read, where it comes
        // first.
        c.gpr[A0] = 0x1241;
        c.gpr[A1] = 1;
    });
    EXPECT_EQ(sink(put), "A");
    EXPECT_EQ(put.cpu.gpr[V0], 1u);
}

// ---- installation, sweeps and the reset

TEST(Rom2Files, InstallationTakesTheFirstFreeSlot) {
    // The three counts cover the ends of the ten-slot table: an empty table uses slot 0, nine
    // taken leaves only slot 9, and ten taken must fail.
    for (uint32_t taken : {0u, 9u, 10u}) {
        SCOPED_TRACE(taken);
        const Result res = run(DEV_INSTALL, {}, [&](CPUState& c, uint8_t* ram) {
            names(ram);
            for (uint32_t s = 0; s < taken; s++) device(ram, s, N_BU);
            device(ram, 9 + (taken == 10 ? 0 : 1) * 0, N_BU);  // slot 9 only when all are taken
            // Empties slot 9 again unless the table is meant to be full, so with nine taken it is
            // the first free slot.
            if (taken != 10) std::memset(ram + DEVTAB + 9 * 0x50, 0, 0x50);
            device(ram, 0, N_TTY);                      // the record to install, built in slot 0 ...
            std::memcpy(ram + P2, ram + DEVTAB, 0x50);  // ... and moved out of the table
            // Slot 0 was borrowed to build the new record, so it must be put back as the row needs
            // it: empty when nothing is taken, otherwise occupied.
            if (taken == 0) std::memset(ram + DEVTAB, 0, 0x50);
            else device(ram, 0, N_BU);
            c.gpr[A0] = k(P2);
        });
        EXPECT_EQ(res.cpu.gpr[V0], taken == 10 ? 0u : 1u);
        // A full table answers 0 and makes no calls, so the rejected device's INIT is never run.
        if (taken == 10) {
            EXPECT_TRUE(res.calls.empty());
            continue;
        }
        const uint32_t slot = DEVTAB + 0x50 * taken;
        // The whole 0x50-byte record is copied into the table. For nine taken slots that is DEVTAB
        // + 0x2D0.
        EXPECT_EQ(0, std::memcmp(res.ram + slot, res.ram + P2, 0x50));
        // The order is part of the contract: K_44 is called before the new device's INIT.
        EXPECT_EQ(ids(res), (std::vector<uint32_t>{K_44, INIT}));
    }
}

TEST(Rom2Files, TheResetClosesEveryDescriptorThenSetsTheConsoleUp) {
    const Result res = run(FS_RESET, {}, [](CPUState& c, uint8_t* ram) {
        names(ram);
        const uint32_t dev = device(ram, 0, N_BU);  // not the console's name, which the set-up removes
        for (uint32_t d : {0u, 4u, 15u}) open_entry(ram, d, dev);
        // Selector 2 is the choice for which the init makes no console call of its own, so the
        // call list below stays free of K_98 and K_99.
        put_word(ram, 0x4C6C, 2);
        c.gpr[A0] = 0x5A;
    });
    // Only the three open entries reach a device, in descriptor order, and the closes come before
    // K_3A. That last call must still receive the 0x5A the caller passed, so the argument has to
    // survive all the closing.
    EXPECT_EQ(ids(res), (std::vector<uint32_t>{CLOSE, CLOSE, CLOSE, K_3A}));
    EXPECT_EQ(res.calls[0].a0, FILETAB);
    EXPECT_EQ(res.calls[2].a0, FILETAB + 15 * 44);
    EXPECT_EQ(res.calls[3].a0, 0x5Au);
    for (uint32_t d = 0; d < 16; d++) EXPECT_EQ(entry_word(res, d, 0), 0u);
    // The reset closes all sixteen descriptors without looking whether they are open, so the free
    // ones set 9. Descriptor 15 closes properly after them, and that success doesn't clear the
    // code.
    EXPECT_EQ(get_word(res.ram, ERRNO), 9u) << "the free descriptors' closes";
}

// ---- path-bound calls and path operations

TEST(Rom2Files, PathBoundCallsHoldTheirEntry) {
    // First call with nothing held: entry 0 is bound and held.
    World w;
    w.answer[FIRST] = 0x66;
    // Shared by the first-call and path-call runs. The path names unit 1 of the second device, so
    // a binding that defaulted to unit 0 or to slot 0 would show.
    auto setup = [](CPUState& c, uint8_t* ram) {
        names(ram);
        device(ram, 0, N_CD);
        device(ram, 1, N_BU);
        put(ram, P1, "bu1:DIR*");
        c.gpr[A0] = k(P1);
        c.gpr[A1] = 0x4444;
    };
    const Result f = run(DEV_FIRST, w, setup);
    EXPECT_EQ(f.cpu.gpr[V0], 0x66u);
    // The held word stores the entry's address, not its descriptor number. The next-call run below
    // plants 88 bytes past the table's start for entry 2.
    EXPECT_EQ(get_word(f.ram, HELD), FILETAB);
    EXPECT_EQ(entry_word(f, 0, 0x04), 1u);
    EXPECT_EQ(entry_word(f, 0, 0x1C), DEVTAB + 0x50);
    ASSERT_EQ(ids(f), std::vector<uint32_t>{FIRST});
    EXPECT_EQ(f.calls[0].a0, FILETAB);
    // The device gets its entry, the path after "bu1:", and then the caller's second argument
    // moved to third place.
    EXPECT_EQ(f.calls[0].a1, k(P1) + 4);
    EXPECT_EQ(f.calls[0].a2, 0x4444u);
    // Held already: the same entry is rebound without a search; a name
    // nobody has gives 19 and leaves the held word.
    const Result again = run(DEV_FIRST, w, [&](CPUState& c, uint8_t* ram) {
        setup(c, ram);
        put_word(ram, HELD, FILETAB + 44 * 5);
        for (uint32_t d = 0; d < 16; d++) put_word(ram, FILETAB + 44 * d, 1);  // a search would fail
        put(ram, P1, "cdrom:X");
    });
    EXPECT_EQ(again.cpu.gpr[V0], 0x66u);
    EXPECT_EQ(entry_word(again, 5, 0x1C), DEVTAB);
    const Result unknown = run(DEV_FIRST, w, [&](CPUState& c, uint8_t* ram) {
        setup(c, ram);
        put_word(ram, HELD, FILETAB + 44 * 5);
        // The entry starts as taken with 7, so finding 0 afterwards proves that the failed lookup
        // released it, even though the held word still points to it.
        put_word(ram, FILETAB + 44 * 5, 7);
        put(ram, P1, "disk:X");
    });
    EXPECT_EQ(unknown.cpu.gpr[V0], 0u);
    EXPECT_EQ(get_word(unknown.ram, ERRNO), 19u);
    EXPECT_EQ(entry_word(unknown, 5, 0), 0u);
    EXPECT_EQ(get_word(unknown.ram, HELD), FILETAB + 44 * 5);
    // Next call: the held entry's device, a tail call.
    w.answer[NEXT] = 0x77;
    const Result n = run(DEV_NEXT, w, [](CPUState& c, uint8_t* ram) {
        names(ram);
        // The held entry's mode is 0 and the call goes through all the same: it works from the
        // held word and the entry's device, not from the in-use mark.
        open_entry(ram, 2, device(ram, 3, N_BU), 0);
        put_word(ram, HELD, FILETAB + 88);
        c.gpr[A0] = 0x5555;
    });
    EXPECT_EQ(n.cpu.gpr[V0], 0x77u);
    ASSERT_EQ(ids(n), std::vector<uint32_t>{NEXT});
    EXPECT_EQ(n.calls[0].a0, FILETAB + 88);
    EXPECT_EQ(n.calls[0].a1, 0x5555u);

    // Path call: 1 on 0, else 0 with the entry's code; the entry is free after.
    struct Row {
        uint32_t answer, error, v0, err;
    };
    for (const Row& r : {Row{0, 0, 1, 0x77}, Row{5, 2, 0, 2}}) {
        World pw;
        pw.answer[PATHCALL] = r.answer;
        pw.error[PATHCALL] = r.error;
        const Result p = run(DEV_PATHCALL, pw, setup);
        EXPECT_EQ(p.cpu.gpr[V0], r.v0);
        EXPECT_EQ(get_word(p.ram, ERRNO), r.err);
        // The entry must be released on failure as well as on success; otherwise each failed path
        // call would use up one of the sixteen.
        EXPECT_EQ(entry_word(p, 0, 0), 0u);
        ASSERT_EQ(ids(p), std::vector<uint32_t>{PATHCALL});
    }
}

TEST(Rom2Files, PathOperationsNeedOneUnitAndAFreeEntry) {
    struct Row {
        const char* what;
        uint32_t routine;
        const char *p1, *p2;
        uint32_t answer, v0, err;
        bool called;
    };
    // The rows fix the order of the checks. "bu1:" with "xx2:" gives 18, the unit mismatch,
    // although the second device doesn't exist, while "xx1:" gives 19. So units are compared
    // before the second device is tested, and the unit is parsed even when the name is unknown.
    // Two different devices with the same unit are accepted.
    const Row rows[] = {
        {"one path done", DEV_PATH1, "bu1:A", "", 0, 1, 0x77, true},
        {"one path failed", DEV_PATH1, "bu1:A", "", 3, 0, 2, true},
        {"one path, no device", DEV_PATH1, "xx:A", "", 0, 0, 19, false},
        {"two paths done", DEV_PATH2, "bu1:A", "bu1:B", 0, 1, 0x77, true},
        {"two paths on two devices, one unit", DEV_PATH2, "bu1:A", "cdrom1:B", 0, 1, 0x77, true},
        {"two units", DEV_PATH2, "bu1:A", "bu2:B", 0, 0, 18, false},
        {"first path no device", DEV_PATH2, "xx:A", "bu1:B", 0, 0, 19, false},
        {"second path no device, other unit", DEV_PATH2, "bu1:A", "xx2:B", 0, 0, 18, false},
        {"second path no device, same unit", DEV_PATH2, "bu1:A", "xx1:B", 0, 0, 19, false},
        {"two paths failed", DEV_PATH2, "bu1:A", "bu1:B", 3, 0, 2, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        World w;
        w.answer[PATH1] = w.answer[PATH2] = r.answer;
        w.error[PATH1] = w.error[PATH2] = r.answer ? 2 : 0;
        const Result res = run(r.routine, w, [&](CPUState& c, uint8_t* ram) {
            names(ram);
            device(ram, 0, N_CD);
            device(ram, 2, N_BU);
            put(ram, P1, r.p1);
            put(ram, P2, r.p2);
            c.gpr[A0] = k(P1);
            c.gpr[A1] = k(P2);
        });
        EXPECT_EQ(res.cpu.gpr[V0], r.v0);
        EXPECT_EQ(get_word(res.ram, ERRNO), r.err);
        EXPECT_EQ(entry_word(res, 0, 0), 0u);
        std::vector<uint32_t> dev_calls;
        // Prints are left out because an unknown device name is reported on the way; what counts
        // is whether a device routine ran.
        for (const Call& c : res.calls)
            if (c.id != K_PRINT) dev_calls.push_back(c.id);
        EXPECT_EQ(dev_calls.size(), r.called ? 1u : 0u);
        if (!r.called || dev_calls.empty()) continue;
        const Call& d = res.calls.back();
        EXPECT_EQ(d.a0, FILETAB);
        EXPECT_EQ(d.a1, k(P1) + 4);
        if (r.routine == DEV_PATH2) {
            EXPECT_EQ(d.a2, FILETAB) << "both paths share the one free entry";
            // The second path is also passed from just after its colon: offset 4 for "bu1:B" and 7
            // for "cdrom1:B".
            EXPECT_EQ(d.a3, k(P2) + std::string(r.p2).find(':') + 1);
            // The names starting with c live in slot 0, at DEVTAB, and the others in slot 2, at
            // DEVTAB + 0xA0.
            EXPECT_EQ(entry_word(res, 0, 0x1C), std::string(r.p2)[0] == 'c' ? DEVTAB : DEVTAB + 0xA0)
                << "the entry keeps the second path's device";
        }
    }
    // No path is set up for these runs. The only calls are the two made by the free-entry search,
    // so the entry is looked for before the path is examined, and a full table gives 24 whatever
    // the path says.
    for (uint32_t routine : {DEV_PATH1, DEV_PATH2}) {
        const Result full = run(routine, {}, [](CPUState&, uint8_t* ram) {
            for (uint32_t d = 0; d < 16; d++) put_word(ram, FILETAB + 44 * d, 1);
        });
        EXPECT_EQ(full.cpu.gpr[V0], 0u);
        EXPECT_EQ(get_word(full.ram, ERRNO), 24u);
        EXPECT_EQ(ids(full), (std::vector<uint32_t>{K_PRINT, K_B2}));
    }
}

}  // namespace
