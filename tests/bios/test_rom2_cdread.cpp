// The CD sector read of ROM block 2 (0xBFC03A78): its translation against
// the interpreter, its behaviour on the kernel's answers, and the hand-written
// fast path against the translated body.
#include "psx_turn_skip.h"
#include "test_rom2_fakes.h"

namespace {

using namespace rom2;

// The differential harness compares the translation with the interpreter, so
// the whole binary runs the translated body unless a test asks otherwise; the
// fast path is compared with the body below.
const int body_by_default = (g_psx_cd_fastpath_enabled = 0, 0);

constexpr uint32_t READ = 0x1FC03A78u;

std::vector<uint32_t> times(std::vector<uint32_t> part, int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; i++) out.insert(out.end(), part.begin(), part.end());
    return out;
}

void expect_same_machine(const CdRun& a, const CdRun& b) {
    EXPECT_EQ(a.returned, b.returned);
    for (int r = 1; r < 32; r++) EXPECT_EQ(a.cpu.gpr[r], b.cpu.gpr[r]) << "register " << r;
    EXPECT_EQ(a.cpu.hi, b.cpu.hi);
    EXPECT_EQ(a.cpu.lo, b.cpu.lo);
    EXPECT_EQ(a.reports, b.reports);
    EXPECT_EQ(a.tested, b.tested);
    size_t differ = 0;
    while (differ < a.ram.size() && a.ram[differ] == b.ram[differ]) differ++;
    EXPECT_EQ(differ, a.ram.size()) << "RAM differs first at " << std::hex << differ;
}

TEST(Rom2CdRead, BlocksChargeAsTheirTableLists) {
    static const uint32_t want[][2] = {
        {0xBFC03A78, 20}, {0xBFC03A88, 5},  {0xBFC03A8C, 110}, {0xBFC03AE4, 5},  {0xBFC03AE8, 30}, {0xBFC03B00, 5},
        {0xBFC03B04, 35}, {0xBFC03B20, 5},  {0xBFC03B24, 20},  {0xBFC03B34, 5},  {0xBFC03B38, 25}, {0xBFC03B4C, 5},
        {0xBFC03B50, 30}, {0xBFC03B68, 10}, {0xBFC03B70, 10},  {0xBFC03B78, 10}, {0xBFC03B80, 20}, {0xBFC03B90, 17},
        {0xBFC03B9C, 10}, {0xBFC03BA4, 20}, {0xBFC03BB4, 22},  {0xBFC03BC4, 10}, {0xBFC03BCC, 20}, {0xBFC03BDC, 17},
        {0xBFC03BE8, 10}, {0xBFC03BF0, 17}, {0xBFC03BFC, 10},  {0xBFC03C04, 17}, {0xBFC03C10, 10}, {0xBFC03C18, 10},
        {0xBFC03C20, 10}, {0xBFC03C28, 20}, {0xBFC03C38, 5},   {0xBFC03C3C, 78}, {0xBFC03C6C, 17}, {0xBFC03C78, 10},
        {0xBFC03C80, 5},  {0xBFC03C84, 15}, {0xBFC03C90, 10},  {0xBFC03C98, 10}, {0xBFC03CA0, 20}, {0xBFC03CB0, 10},
        {0xBFC03CB8, 30}, {0xBFC03CD0, 10}, {0xBFC03CD8, 15},  {0xBFC03CE4, 10},
    };
    const PsxBiosRoutineInfo* info = bios_diff_detail::routine_info(READ);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->block_count, std::size(want));
    for (uint32_t i = 0; i < info->block_count; i++) {
        EXPECT_EQ(info->block_starts[i], want[i][0]) << "block " << i;
        EXPECT_EQ(info->block_charges[i], want[i][1]) << "block at " << std::hex << want[i][0];
    }
}

TEST(Rom2CdRead, TranslationAgreesWithTheInterpreter) {
    auto with = [](uint32_t count, uint32_t lba, uint32_t ok78, std::vector<uint32_t> script) {
        return [=](CPUState& c, uint8_t* ram) {
            install(ram, ok78, script);
            c.gpr[4] = count;
            c.gpr[5] = lba;
            c.gpr[6] = 0x80000000u | DEST;
        };
    };
    bios_diff(READ,
              {
                  {"three sectors", with(3, 16, 1, {0x20, 0x20})},
                  {"seek done on the fourth call", with(1, 0, 4, {0x20, 0x20})},
                  {"drive error after every read", with(1, 5, 1, times({0x20, 0x8000}, 10))},
                  {"drive error while seeking", with(1, 5, 1, {0x8000})},
                  {"handle 0x80 during the read", with(1, 5, 1, {0x20, 0x80})},
                  {"seek never done", with(1, 5, NEVER, {})},
                  {"sector past 99 minutes", with(0, 449850, 1, {0x20, 0x20})},
                  {"negative sector", with(0, 0xFFFFFF00u, 1, {0x20, 0x20})},
              });
}

TEST(Rom2CdRead, AddressIsHandedOverInBcd) {
    struct Case {
        uint32_t lba;
        uint8_t m, s, f;
    };
    const Case cases[] = {
        {0, 0x00, 0x02, 0x00},           {16, 0x00, 0x02, 0x16},     {4349, 0x00, 0x59, 0x74},
        {4350, 0x01, 0x00, 0x00},        {449849, 0x99, 0x59, 0x74}, {449850, 0xA0, 0x00, 0x00},
        {0xFFFFFF00u, 0x00, 0xFF, 0xCF},
    };
    for (bool fast : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE((fast ? "fast path, sector " : "body, sector ") + std::to_string(c.lba));
            const CdRun r = run(fast, 0, c.lba, 1, {0x20, 0x20});
            ASSERT_TRUE(r.returned);
            EXPECT_EQ(r.bcd[0], c.m);
            EXPECT_EQ(r.bcd[1], c.s);
            EXPECT_EQ(r.bcd[2], c.f);
            // The frame keeps them, below the caller's stack.
            const uint32_t frame = (bios_diff_detail::STACK & 0x1FFFFFu) - 64;
            EXPECT_EQ(r.ram[frame + 16], c.m);
            EXPECT_EQ(r.ram[frame + 72], uint8_t(DEST));  // the destination in the caller's a2 slot
        }
}

TEST(Rom2CdRead, ReadsTheSectorsAndReturnsTheCount) {
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast path" : "body");
        const CdRun r = run(fast, 5, 20, 1, {0x20, 0x20});
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.cpu.gpr[2], 5u);
        EXPECT_EQ(r.cpu.gpr[29], bios_diff_detail::STACK);
        EXPECT_EQ(r.read_dest, 0x80000000u | DEST);
        EXPECT_EQ(r.read_mode, 0x80u);
        EXPECT_TRUE(r.reports.empty());
        for (uint32_t s = 0; s < 5; s++)
            for (uint32_t i = 0; i < 2048; i += 97) ASSERT_EQ(r.ram[DEST + s * 2048 + i], disc_byte(20 + s, i));
    }
}

TEST(Rom2CdRead, KernelAnswersDecideRetriesAndReports) {
    struct Case {
        const char* what;
        uint32_t ok78;
        std::vector<uint32_t> script;
        uint32_t v0, seeks, reads;
        std::vector<uint32_t> reports;
        std::vector<uint32_t> first_tests;  // the handles tested first, in order
    };
    std::vector<uint32_t> ten_retries(10, 0x16);
    ten_retries.push_back(0x0C);
    const Case cases[] = {
        {"seek never done", NEVER, {}, NEVER, 99999, 0, {0x0B}, {}},
        {"seek done on the third call", 3, {0x20, 0x20}, 1, 3, 1, {}, {0x20, 0x20}},
        {"drive error while seeking: 0x80 is not tested", 1, {0x8000}, NEVER, 1, 0, {0x0C}, {0x20, 0x8000}},
        {"drive error after every read",
         1,
         times({0x20, 0x8000}, 10),
         NEVER,
         10,
         10,
         ten_retries,
         {0x20, 0x20, 0x8000, 0x20}},
        {"one drive error, then the data", 1, {0x20, 0x8000, 0x20, 0x20}, 1, 2, 2, {0x16}, {0x20, 0x20, 0x8000}},
        {"handle 0x80 during the read", 1, {0x20, 0x80}, NEVER, 1, 1, {0x17}, {0x20, 0x20, 0x8000, 0x80}},
        {"data and error together: the data wins", 1, {0x20, 0x8020}, 1, 1, 1, {}, {0x20, 0x20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CdRun body = run(false, 1, 5, c.ok78, c.script);
        const CdRun fast = run(true, 1, 5, c.ok78, c.script);
        for (const CdRun* r : {&body, &fast}) {
            SCOPED_TRACE(r == &fast ? "fast path" : "body");
            ASSERT_TRUE(r->returned);
            EXPECT_EQ(r->cpu.gpr[2], c.v0);
            EXPECT_EQ(r->seeks, c.seeks);
            EXPECT_EQ(r->reads, c.reads);
            EXPECT_EQ(r->reports, c.reports);
            ASSERT_GE(r->tested.size(), c.first_tests.size());
            EXPECT_EQ(std::vector<uint32_t>(r->tested.begin(), r->tested.begin() + c.first_tests.size()),
                      c.first_tests);
        }
        expect_same_machine(fast, body);
    }
}

// B0:0B done once (the seek), never again, without a store after.
void answers_once(uint8_t* ram) {
    static const uint32_t test_event[] = {
        0x3C08801Eu,  // lui t0, 0x801E
        0x8D020100u,  // lw v0, 0x100(t0)
        0x00000000u,  // nop
        0x14400004u,  // bne v0, zero, 1f
        0x00000000u,  // nop
        0x24020001u,  // addiu v0, zero, 1
        0x03E00008u,  // jr ra
        0xAD020100u,  // sw v0, 0x100(t0)
        0x03E00008u,  // 1: jr ra
        0x00001025u,  // or v0, zero, zero
    };
    for (uint32_t i = 0; i < std::size(test_event); i++) wr32(ram, 0x1E0000 + 4 * i, test_event[i]);
    wr32(ram, 0x1E0100, 0);
    wr32(ram, 0x49CC + 4 * 0x0B, 0x801E0000u);
}

// B0:0B never done: the seek is waited for to the end.
void never_answers(uint8_t* ram) {
    wr32(ram, 0x1E0000, 0x03E00008u);  // jr ra
    wr32(ram, 0x1E0004, 0x00001025u);  // or v0, zero, zero
    wr32(ram, 0x49CC + 4 * 0x0B, 0x801E0000u);
}

// A wait that never ends, its handle tests answering from RAM that nothing
// changes: at the wait's loop head the turns that only poll are taken as
// time (by both routines at the data's wait, by the fast path at the seek's),
// and either routine ends at the cycle budget as the machine that ran every
// turn.
TEST(Rom2CdRead, TheWaitsTakeTheirIdleTurnsAsTime) {
    struct Case {
        const char* what;
        void (*kernel)(uint8_t* ram);
        uint32_t reads;
        bool body_skips;
    };
    const Case cases[] = {
        {"the data's wait", answers_once, 1, true},
        {"the seek's wait", never_answers, 0, false},
    };
    constexpr uint64_t BUDGET = 3000000;
    for (const Case& c : cases)
        for (bool fast : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (fast ? ", fast path" : ", body"));
            CdRun with_skips, every_turn;
            uint64_t turns[2] = {};
            for (bool skip : {true, false}) {
                uint64_t before = 0, after = 0;
                psx_turn_skip_set_enabled(skip);
                psx_turn_skip_stats(&before, nullptr, nullptr);
                (skip ? with_skips : every_turn) = run(fast, 1, 5, 1, {}, 0, 0x80000000u | DEST, BUDGET, c.kernel);
                psx_turn_skip_stats(&after, nullptr, nullptr);
                turns[skip] = after - before;
            }
            psx_turn_skip_set_enabled(1);
            EXPECT_FALSE(with_skips.returned);
            EXPECT_EQ(with_skips.reads, c.reads) << "the wait is the one named";
            if (fast || c.body_skips) { EXPECT_GT(turns[1], 1000u) << "turns taken as time"; }
            EXPECT_EQ(turns[0], 0u);
            EXPECT_GE(with_skips.cycles, BUDGET);
            EXPECT_EQ(with_skips.cycles, every_turn.cycles);
            EXPECT_EQ(with_skips.cpu.pc, every_turn.cpu.pc);
            expect_same_machine(with_skips, every_turn);
        }
}

// A read begun by one routine and ended by the other ends as either alone.
TEST(Rom2CdRead, FastPathAndBodyContinueEachOthersRead) {
    struct Case {
        const char* what;
        std::vector<uint32_t> script;
        std::vector<uint32_t> switch_after;  // dispatches, all within the read
    };
    const Case cases[] = {
        {"success", {0x20, 0x20}, {2, 3, 5, 8, 11}},
        {"ten attempts", times({0x20, 0x8000}, 10), {2, 5, 12, 25, 40, 60}},
    };
    for (const Case& c : cases) {
        const CdRun whole = run(false, 4, 30, 2, c.script);
        ASSERT_TRUE(whole.returned);
        for (bool fast_first : {true, false})
            for (uint32_t after : c.switch_after) {
                SCOPED_TRACE(std::string(c.what) + (fast_first ? ", fast path first" : ", body first") +
                             ", switched after " + std::to_string(after) + " dispatches");
                const CdRun split = run(fast_first, 4, 30, 2, c.script, after);
                EXPECT_TRUE(split.switched);
                expect_same_machine(split, whole);
            }
    }
}

}  // namespace
