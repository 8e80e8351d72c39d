// ROM block 4, kernel side: the patch handlers of the kernel-table check,
// the debug-port output and start-up hooks, the initialiser list runner and
// the Shell sort with a guest compare routine.
#include <algorithm>
#include <random>
#include <vector>

#include "test_rom3_boot_util.h"

namespace {

using namespace rom3;

// The guest address goes into a0; SITE_PHYS is the same place as a RAM offset, 0x10000.
constexpr uint32_t SITE = 0x80010000u;  // the game code a handler patches
constexpr uint32_t SITE_PHYS = SITE & 0x1FFFFF;

// Handlers that must answer 2 in v0 and leave the site as it is; the patchers answer 1.
const uint32_t kLeaveAlone[] = {0x1FC08060, 0x1FC08068, 0x1FC08070, 0x1FC0809C,
                                0x1FC080A4, 0x1FC080F4, 0x1FC080FC, 0x1FC08104};

// Sixteen "lui v0, 0x8010" words: a word decoded with a half of the site
// names (0x8010 << 16) - 0x7FF0 = 0x800F8010, where every callback lands.
constexpr uint32_t SITE_WORD = 0x3C028010u, CALLBACK_PHYS = 0xF8010u;
// With the same word in all 64 bytes, it does not matter which words a handler reads as the lui
// and the immediate: the decoded address is the same. It also makes a changed word easy to spot.
void put_site(uint8_t* ram) {
    for (uint32_t i = 0; i < 16; i++) put_word(ram, SITE_PHYS + 4 * i, SITE_WORD);
}

TEST(Rom4Start, PatchHandlersAgreeWithTheInterpreter) {
    // The eight handlers that change nothing, followed by the ten patchers, each compared on the
    // same prepared site.
    std::vector<uint32_t> all(std::begin(kLeaveAlone), std::end(kLeaveAlone));
    for (uint32_t a : {0x1FC08078u, 0x1FC080ACu, 0x1FC080D0u, 0x1FC0810Cu, 0x1FC0817Cu, 0x1FC081ECu, 0x1FC08220u,
                       0x1FC08254u, 0x1FC08288u, 0x1FC082DCu})
        all.push_back(a);
    for (uint32_t a : all) {
        bios_diff(a,
                  {{"a site",
                    [](CPUState& c, uint8_t* ram) {
                        put_site(ram);
                        c.gpr[A0] = SITE;
                    }}},
                  0);
    }
}

// The block charges the routines' tables fix (ROM code: 5 per instruction,
// 2 more per load), block by block from the entry.
TEST(Rom4Start, BlockChargesAreTheFixedOnes) {
    struct Want {
        uint32_t name;
        std::vector<uint32_t> charges;
    };
    // One number per block, in order. With 5 per instruction and 2 more per load, 10 is two
    // instructions without a load, 45 is nine, and the 22 in the text output's row is four
    // instructions of which one loads.
    std::vector<Want> wants = {
        {0x1FC08078, {45}},
        {0x1FC080AC, {45}},
        {0x1FC080D0, {45}},
        {0x1FC0810C, {20, 132}},
        {0x1FC0817C, {20, 132}},
        {0x1FC081EC, {20, 49}},
        {0x1FC08220, {20, 49}},
        {0x1FC08254, {20, 49}},
        {0x1FC08288, {20, 93}},
        {0x1FC082DC, {20, 93}},
        {0x1FC08338, {5, 22, 10, 15}},
        {0x1FC08360, {20}},
        {0x1FC08390, {10}},
        {0x1FC07424, {10}},
        {0x1FC07704, {20}},
        {0x1FC07744, {15}},
        {0x1FC07750, {20}},
    };
    for (uint32_t a : kLeaveAlone) wants.push_back({a, {10}});
    for (uint32_t a : {0x1FC08330u, 0x1FC08370u, 0x1FC08378u, 0x1FC08380u, 0x1FC08388u, 0x1FC08398u, 0x1FC083A0u,
                       0x1FC083A8u, 0x1FC083B0u})
        wants.push_back({a, {10}});
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    for (const Want& w : wants) {
        // Stays null when the table has no such routine. The ASSERT after the search then ends the
        // test before the pointer is used.
        const PsxBiosRoutineInfo* r = nullptr;
        for (uint32_t i = 0; i < t.routine_count; i++)
            if (t.routines[i].name_addr == w.name) r = &t.routines[i];
        ASSERT_NE(r, nullptr) << hex32(w.name);
        // Comparing whole vectors also checks the number of blocks, so a split or merged block
        // fails even if the total charge is unchanged.
        EXPECT_EQ(std::vector<uint32_t>(r->block_charges, r->block_charges + r->block_count), w.charges)
            << hex32(w.name);
    }
}

TEST(Rom4Start, LeaveAloneHandlersTouchNothing) {
    for (uint32_t a : kLeaveAlone) {
        SCOPED_TRACE(hex32(a));
        const CPUState c = call(a, [](CPUState& s, uint8_t* ram) {
            put_site(ram);
            s.gpr[A0] = SITE;
            // A marker in v1, to show that the handler does not even use it as scratch.
            s.gpr[V1] = 0x1234;
        });
        EXPECT_EQ(c.gpr[V0], 2u);
        EXPECT_EQ(c.gpr[V1], 0x1234u);
        // Site + 8 is the word the patchers replace with a branch, so it is the one to find
        // unchanged.
        EXPECT_EQ(get_word(memory_get_ram_ptr(), SITE_PHYS + 8), SITE_WORD);
    }
}

// Each patcher: the branch word at site + 8, a no-op after it, its kernel word.
TEST(Rom4Start, PatchersBranchOverTheGamesCodeAndRecordIt) {
    // The last three fields are the kernel word's RAM offset, its expected value and what v1 holds
    // on return.
    struct Row {
        uint32_t routine, branch, flag_addr, flag, v1;
    };
    // A branch word is 0x10000000 plus a signed count of words from the instruction after it. At
    // site + 8 a count of 9 leads to 8 + 4 + 9 * 4 = 0x30, and 0xF leads to 0x48. A count of 0
    // just goes on to site + 0xC.
    const Row rows[] = {
        {0x1FC08078, 0x10000000, 0x4BFC, 1, 1},          {0x1FC080AC, 0x10000009, 0x4C04, 200, 200},
        {0x1FC080D0, 0x10000009, 0x4C04, 40, 40},        {0x1FC081EC, 0x10000002, 0xAEF0, 1, 1},
        {0x1FC08220, 0x10000007, 0xAEF4, 1, 1},          {0x1FC08254, 0x10000005, 0xAEF4, 1, 1},
        {0x1FC0810C, 0x1000000B, 0xAEF0, 1, 0xBFC07744}, {0x1FC0817C, 0x1000000A, 0xAEF0, 1, 0xBFC07744},
        {0x1FC08288, 0x1000000F, 0xAEEC, 1, 0x40B0},     {0x1FC082DC, 0x1000000C, 0xAEEC, 1, 0x40B0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(hex32(r.routine));
        const CPUState c = call(r.routine, [](CPUState& s, uint8_t* ram) {
            put_site(ram);
            // Zeroing these two kernel words first means that a match below must come from the
            // patcher and not from the booted state.
            put_word(ram, 0x4BFC, 0);
            put_word(ram, 0x4C04, 0);
            s.gpr[A0] = SITE;
        });
        const uint8_t* ram = memory_get_ram_ptr();
        EXPECT_EQ(c.gpr[V0], 1u);
        EXPECT_EQ(c.gpr[V1], r.v1);
        EXPECT_EQ(c.gpr[A0], SITE);
        EXPECT_EQ(c.gpr[SP], STACK_TOP);
        EXPECT_EQ(get_word(ram, SITE_PHYS + 8), r.branch);
        // This word sits in the branch's delay slot, so it still executes; zero is the MIPS no-op.
        EXPECT_EQ(get_word(ram, SITE_PHYS + 0xC), 0u);
        EXPECT_EQ(get_word(ram, r.flag_addr), r.flag);
        // This handler also clears the word at + 0x14 but must step over the one at + 0x10.
        if (r.routine == 0x1FC08078) {
            EXPECT_EQ(get_word(ram, SITE_PHYS + 0x14), 0u);
            EXPECT_EQ(get_word(ram, SITE_PHYS + 0x10), SITE_WORD) << "not touched";
        }
        // The routines from 0x1FC0810C upwards store a0 in the first argument slot, which lies at
        // the caller's sp itself.
        if (r.routine >= 0x1FC0810C) { EXPECT_EQ(get_word(ram, STACK_TOP & 0x1FFFFF), SITE) << "the caller's a0 slot"; }
        // On the uniform site the callback addresses decode to one place, so a later store covers
        // an earlier one and only the last value, also left in v1, can be checked.
        if (r.v1 == 0xBFC07744 || r.v1 == 0x40B0) {
            EXPECT_EQ(get_word(ram, CALLBACK_PHYS), r.v1) << "the last callback";
        }
    }
    // The two card counts: the last writer wins.
    call(0x1FC080AC, [](CPUState& s, uint8_t*) { s.gpr[A0] = SITE; });
    call(0x1FC080D0, [](CPUState& s, uint8_t*) { s.gpr[A0] = SITE + 0x100; });
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0x4C04), 40u);
}

TEST(Rom4Start, CallbackAddressesComeFromTheGamesLuiAndImmediate) {
    // lui v0, 0x8001 at +0xC and the immediate 0xFFF0 at +0x10: 0x80010000 - 16.
    const CPUState c = call(0x1FC0810C, [](CPUState& s, uint8_t* ram) {
        // Clears the site so that only the four words below carry an address.
        std::memset(ram + SITE_PHYS, 0, 0x40);
        // This pair gives 0x80010000 - 16 = 0x8000FFF0, RAM offset 0xFFF0. The immediate has to be
        // sign-extended; taken as unsigned it would give 0x8001FFF0.
        put_word(ram, SITE_PHYS + 0xC, 0x3C028001);
        put_word(ram, SITE_PHYS + 0x10, 0x2442FFF0);  // addiu v0, v0, -16
        // The second pair gives 0x80010000 + 0x20, which lies inside the site at + 0x20, past the
        // words read here.
        put_word(ram, SITE_PHYS + 0x18, 0x3C038001);
        put_word(ram, SITE_PHYS + 0x1C, 0x24630020);  // addiu v1, v1, 0x20
        s.gpr[A0] = SITE;
    });
    const uint8_t* ram = memory_get_ram_ptr();
    EXPECT_EQ(c.gpr[V0], 1u);
    // Two different targets show both stores, which the uniform site could not: 0xBFC07734 goes to
    // the first decoded address and 0xBFC07744 to the second.
    EXPECT_EQ(get_word(ram, 0xFFF0), 0xBFC07734u);
    EXPECT_EQ(get_word(ram, 0x10020), 0xBFC07744u);
    EXPECT_EQ(get_word(ram, 0xAEF0), 1u);
}

// The debug port sees every byte but the 0, unchanged.
std::vector<uint8_t> g_debug;
// Stands in for the CPU's byte write. It records port bytes in a file-level list, since a plain
// function has no captures, and passes each write on, so the run behaves as it would without it.
void debug_write(uint32_t a, uint32_t v) {
    if ((a & 0x1FFFFFFFu) == 0x1F802080u) g_debug.push_back(uint8_t(v));
    psx_write_byte(a, v);
}

TEST(Rom4Start, DebugPortOutputAndHooks) {
    struct Row {
        const char* what;
        std::string text;
    };
    // The high bytes show that values from 0x80 up reach the port unchanged; the empty text shows
    // that the ending zero is not sent.
    for (const Row& r : {Row{"empty", ""}, Row{"two letters", "AB"}, Row{"high bytes", "\x80\xFF!"}}) {
        SCOPED_TRACE(r.what);
        // The list is shared between the rows, so it must be emptied before each run.
        g_debug.clear();
        const CPUState c = run_hooked(
            0x1FC08338,
            [&](CPUState& s, uint8_t* ram) {
                put(ram, BUF_A, r.text);
                s.gpr[A0] = KSEG0 | BUF_A;
            },
            nullptr, [](CPUState& s) { s.write_byte = debug_write; });
        EXPECT_EQ(std::string(g_debug.begin(), g_debug.end()), r.text);
        // v0 holds the zero that ended the loop, and a0 has moved past it: for "AB" it ends at the
        // start + 3.
        EXPECT_EQ(c.gpr[V0], 0u);
        EXPECT_EQ(c.gpr[A0], (KSEG0 | BUF_A) + uint32_t(r.text.size()) + 1);
        EXPECT_EQ(c.gpr[V1], 0x1F800000u);
        // The same text is then run against the interpreter, which compares more than the
        // registers picked out above.
        bios_diff(0x1FC08338,
                  {{r.what,
                    [&](CPUState& s, uint8_t* ram) {
                        put(ram, BUF_A, r.text);
                        s.gpr[A0] = KSEG0 | BUF_A;
                    }}},
                  0);
    }
    g_debug.clear();
    // Only the low byte of the argument goes out: 0x141 arrives as 0x41.
    run_hooked(
        0x1FC08360, [](CPUState& s, uint8_t*) { s.gpr[A0] = 0x141; }, nullptr,
        [](CPUState& s) { s.write_byte = debug_write; });
    EXPECT_EQ(g_debug, std::vector<uint8_t>{0x41});
    for (uint32_t a : {0x1FC08330u, 0x1FC08360u, 0x1FC08370u, 0x1FC08378u, 0x1FC08380u, 0x1FC08388u, 0x1FC08390u,
                       0x1FC08398u, 0x1FC083A0u, 0x1FC083A8u, 0x1FC083B0u})
        bios_diff(a, {{"booted", nullptr}}, 1);
    // The idle loop never returns: the cycle bound ends it, still in the loop.
    const CPUState idle = run_hooked(0x1FC08390, nullptr, nullptr, nullptr, 5000);
    EXPECT_EQ(idle.pc, 0xBFC08390u) << "still in the loop";
}

// The initialiser lists: only the ROM word at 0xBFC00080 can name a routine.
TEST(Rom4Start, InitialiserListsCallTheRomWordOnce) {
    // Static so that the dispatch hook, a lambda without captures, can reach it; it is cleared for
    // each word.
    static std::vector<uint32_t> calls;
    // A zero word must call nothing; the other one names a routine at 0x7100 in RAM.
    for (uint32_t word : {0u, 0x80007100u}) {
        SCOPED_TRACE(hex32(word));
        calls.clear();
        const CPUState c = run_hooked(
            0x1FC083B8,
            [&](CPUState&, uint8_t* ram) {
                // Offset 0x80 in the ROM image is the word the guest reads at 0xBFC00080.
                std::memcpy(memory_get_bios_ptr() + 0x80, &word, 4);
                put_word(ram, 0x4B88, 0x4C74);
            },
            [](CPUState* s, uint32_t phys) {
                // Other addresses return 0 and run as usual. No guest code is placed at 0x7100, so
                // for that address the hook records the call and returns 1 to take its place.
                if (phys != 0x7100) return 0;
                // Keeping ra identifies the call site, so the check below covers where the call
                // came from as well as how often it happened.
                calls.push_back(s->gpr[RA]);
                return 1;
            });
        EXPECT_EQ(calls, word ? std::vector<uint32_t>{0xBFC0846C} : std::vector<uint32_t>{});
        EXPECT_EQ(c.gpr[V0], 0u);
        EXPECT_EQ(c.gpr[A0], 0x4C74u);
        EXPECT_EQ(c.gpr[SP], STACK_TOP);
        // The runner makes a call of its own, so it must save and restore ra to get back to its
        // caller.
        EXPECT_EQ(c.gpr[RA], bios_diff_detail::STOP);
    }
    bios_diff(0x1FC083B8, {{"booted", nullptr}}, 2);
}

// Shell sort of signed words by a logging guest compare routine at 0x7100
// (its pairs at 0x7310, its count at 0x7300); 0x7180 answers -1 always.
constexpr uint32_t ARRAY = 0x100000u;
// Both routines begin with the same logging words. The one at 0x7100 is 12 words long and ends at
// 0x7130, the one at 0x7180 is 9 words long and ends at 0x71A4, so neither reaches the other or
// the count at 0x7300.
void put_compare(uint8_t* ram) {
    const uint32_t log[] = {0x8C0A7300, 0, 0x000A58C0, 0xAD647310, 0xAD657314, 0x254A0001, 0xAC0A7300};
    const uint32_t cmp[] = {0x8C880000, 0x8CA90000, 0, 0x03E00008, 0x01091023};
    const uint32_t neg[] = {0x03E00008, 0x2402FFFF};
    uint32_t at = 0x7100;
    // Advances the address and yields its old value, so the first word goes to 0x7100 and the next
    // list carries on where this one stops.
    for (uint32_t w : log) put_word(ram, (at += 4) - 4, w);
    for (uint32_t w : cmp) put_word(ram, (at += 4) - 4, w);
    at = 0x7180;
    for (uint32_t w : log) put_word(ram, (at += 4) - 4, w);
    for (uint32_t w : neg) put_word(ram, (at += 4) - 4, w);
    // The count also decides where the next pair is logged, so it must start at 0 for each sort.
    put_word(ram, 0x7300, 0);
}
// Builds the call: array, element count, element size in bytes and compare routine in a0 to a3.
// The values are captured by copy, so one setup can serve several runs with the same input.
rom3::Setup sort_setup(const std::vector<int32_t>& v, uint32_t size, uint32_t compare) {
    return [=](CPUState& c, uint8_t* ram) {
        put_compare(ram);
        for (size_t i = 0; i < v.size(); i++) put_word(ram, ARRAY + 4 * uint32_t(i), uint32_t(v[i]));
        c.gpr[A0] = KSEG0 | ARRAY;
        c.gpr[A1] = uint32_t(v.size());
        c.gpr[A2] = size;
        c.gpr[A3] = compare;
    };
}
// Reads the sorted words from RAM; call it before another run replaces them.
std::vector<int32_t> array_after(size_t n) {
    std::vector<int32_t> out(n);
    std::memcpy(out.data(), memory_get_ram_ptr() + ARRAY, 4 * n);
    return out;
}

TEST(Rom4Start, ShellSortOrdersByTheGuestCompare) {
    struct Row {
        const char* what;
        std::vector<int32_t> in;
        uint32_t size, compare;
        std::vector<int32_t> out;
        uint32_t v0, compares;
    };
    // v0 is 1 for fewer than two elements and 0 otherwise. Four descending words need 1 + 2 + 3 =
    // 6 compares at gap 1, as each new one moves to the front. If the compare never reports
    // greater, five elements take one pass of 4 compares and keep their order.
    const Row rows[] = {
        {"no elements", {}, 4, 0x7100, {}, 1, 0},
        {"one element", {5}, 4, 0x7100, {5}, 1, 0},
        {"two out of order: gap 0", {2, 1}, 4, 0x7100, {2, 1}, 0, 0},
        {"three out of order: gap 0", {3, 2, 1}, 4, 0x7100, {3, 2, 1}, 0, 0},
        {"size 0", {4, 3, 2, 1}, 0, 0x7100, {4, 3, 2, 1}, 0, 0},
        {"four descending", {4, 3, 2, 1}, 4, 0x7100, {1, 2, 3, 4}, 0, 6},
        {"never greater", {4, 3, 2, 1, 0}, 4, 0x7180, {4, 3, 2, 1, 0}, 0, 4},
        {"signed words", {5, -1, 1000, -1000, 0}, 4, 0x7100, {-1000, -1, 0, 5, 1000}, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CPUState c = call(0x1FC08478, sort_setup(r.in, r.size, r.compare));
        EXPECT_EQ(array_after(r.in.size()), r.out);
        EXPECT_EQ(c.gpr[V0], r.v0);
        // A count of 0 on a row whose order changes means the count is not given, as for the
        // signed words; there only the result is checked.
        if (r.compares || r.out == r.in) { EXPECT_EQ(get_word(memory_get_ram_ptr(), 0x7300), r.compares); }
        EXPECT_EQ(c.gpr[SP], STACK_TOP);
    }
    // Seven elements: gap 4 pairs (0, 4), (1, 5), (2, 6) first, then gap 1 from (0, 1).
    call(0x1FC08478, sort_setup({7, 6, 5, 4, 3, 2, 1}, 4, 0x7100));
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t base = KSEG0 | ARRAY;
    // The first pass swaps 7 with 3, 6 with 2 and 5 with 1, leaving 3 2 1 4 7 6 5 for the pass at
    // gap 1.
    const uint32_t pairs[4][2] = {{0, 4}, {1, 5}, {2, 6}, {0, 1}};
    for (uint32_t i = 0; i < 4; i++) {
        // Each log entry is 8 bytes, the two element addresses handed to the compare; for (0, 4)
        // they are 16 bytes apart.
        EXPECT_EQ(get_word(ram, 0x7310 + 8 * i), base + 4 * pairs[i][0]) << i;
        EXPECT_EQ(get_word(ram, 0x7314 + 8 * i), base + 4 * pairs[i][1]) << i;
    }
    EXPECT_EQ(array_after(7), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(Rom4Start, ShellSortAgreesWithTheInterpreterAndSortsRandomArrays) {
    // A fixed seed gives the same arrays on each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 6; round++) {
        // Between 2 and 31 elements, with values from -10 to 10.
        std::vector<int32_t> v(2 + rng() % 30);
        for (int32_t& x : v) x = int32_t(rng() % 21) - 10;  // repeats included
        SCOPED_TRACE(round);
        const rom3::Setup s = sort_setup(v, 4, 0x7100);
        bios_diff(0x1FC08478, {{"random array", s}}, 0);
        // The comparison with the interpreter does not show that the order is right, so the sort
        // runs once more and its result is checked against std::sort.
        call(0x1FC08478, s);
        std::vector<int32_t> want = v;
        // Equal words cannot be told apart, so it does not matter that neither sort promises to
        // keep their order.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(array_after(v.size()), want);
    }
    bios_diff(0x1FC08478, {}, 4);
}

}  // namespace
