// ROM block 1: the memory-card driver, run natively on card images held by
// a fake of the kernel's sector calls and of the block 3 waits: checksums,
// format and load, card checks, name search, open and create.
#include "test_rom1_card_fixture.h"

namespace {

using namespace rom1_card;
using rom1_card::BUF;  // bios_diff has one of its own
using namespace bios_diff_detail;
using rom1_test::FakeCards;
using rom1_test::FakeKernel;

// ---- checksum, predicates, chain check, sector map

TEST_F(CardRun, SectorSumIsTheXorOfBytes0To126AndTheTestAnswersExactly1Or0) {
    // Byte 127 starts as a stale 0x55 that the sum must overwrite. The two mark letters are the
    // sole nonzero bytes among 0 to 126, so the sum is 0x4D ^ 0x43 = 0x0E.
    uint8_t* s = ram() + BUF;
    std::memset(s, 0, 128);
    s[0] = 'M';
    s[1] = 'C';
    s[127] = 0x55;
    call(0xBFC0039C, BUF);
    EXPECT_EQ(s[127], 0x0E);
    EXPECT_EQ(s[0], 'M');
    EXPECT_EQ(call(0xBFC003C4, BUF), 1u);
    call(0xBFC0039C, BUF);  // twice gives the same byte
    EXPECT_EQ(s[127], 0x0E);
    // The sum over bytes 0 to 126 is still 0x0E while the stored byte is now 0x8E, so the test
    // must answer 0.
    s[127] ^= 0x80;  // byte 127 takes no part in the sum
    EXPECT_EQ(call(0xBFC003C4, BUF), 0u);
    for (int i = 0; i < 128; i++) s[i] = uint8_t(i * 37 + 1);
    s[127] = xor_sum(s);
    EXPECT_EQ(call(0xBFC003C4, BUF), 1u);
    // Byte 126 is the last one summed. Changing one bit of it must break the match, which pins the
    // upper end of the range.
    s[126] ^= 1;
    EXPECT_EQ(call(0xBFC003C4, BUF), 0u);

    // Both predicates answer 0 on a match and 1 otherwise, the reverse of the checksum test above.
    // Marks 0x152 and 0x151 share their low byte with a matching value and still answer 1, so the
    // whole word is compared.
    struct P {
        uint32_t pc, mark, want;
    } preds[] = {{0xBFC00514, 0x52, 0}, {0xBFC00514, 0x51, 1}, {0xBFC00514, 0, 1},    {0xBFC00514, 0x152, 1},
                 {0xBFC00520, 0x51, 0}, {0xBFC00520, 0x52, 1}, {0xBFC00520, 0x151, 1}};
    for (const P& p : preds) EXPECT_EQ(call(p.pc, p.mark), p.want) << std::hex << p.pc << " " << p.mark;
}

// The routine takes a port and a head entry and walks the links, answering 1 when it had to free
// the chain. A size of 16384 is two blocks of 8192, so n is 2 in most cases below. Under a 0x51
// head a free state makes the chain mixed; under a 0xA1 head a used one does.
TEST_F(CardRun, ChainCheckFreesAMixedChainOnlyAndKeepsT3ToT7) {
    struct E {
        int n;
        uint32_t state, size;
        int16_t link;
    };
    // The first three cases are left alone because the walk does not start: the head is neither
    // 0x51 nor 0xA1, or its size is below 16384. The size 0xFFFF0000 has to be compared as signed:
    // it then reads as -65536 and counts as small, where an unsigned compare would walk on and
    // free the chain.
    struct Case {
        const char* what;
        std::vector<E> dir;
        uint32_t want;
        std::vector<E> after;  // entries as they must read afterwards
    } cases[] = {
        {"0x52 head", {{0, 0x52, 16384, 3}, {3, 0xA0, 0, -1}}, 0, {{0, 0x52, 16384, 3}}},
        {"small head, link ignored", {{0, 0x51, 16383, 3}, {3, 0xA0, 0, -1}}, 0, {{0, 0x51, 16383, 3}}},
        {"negative size", {{0, 0x51, 0xFFFF0000u, 3}, {3, 0xA0, 0, -1}}, 0, {{0, 0x51, 0xFFFF0000u, 3}}},
        {"sound chain", {{0, 0x51, 16384, 3}, {3, 0x53, 0, -1}}, 0, {{3, 0x53, 0, -1}}},
        {"free entry in a used chain",
         {{0, 0x51, 16384, 3}, {3, 0xA0, 77, -1}},
         1,
         {{0, 0xA0, 0, -1}, {3, 0xA0, 0, -1}}},
        {"the (n+1)th entry is examined, n freed",
         {{0, 0x51, 16384, 3}, {3, 0x52, 0, 5}, {5, 0xA2, 9, -1}},
         1,
         {{0, 0xA0, 0, -1}, {3, 0xA0, 0, -1}, {5, 0xA2, 9, -1}}},
        {"used entry in an erased chain",
         {{2, 0xA1, 16384, 6}, {6, 0x52, 5, -1}},
         1,
         {{2, 0xA0, 0, -1}, {6, 0xA0, 0, -1}}},
        {"a loop ends after n + 1 entries", {{1, 0x51, 3 * 8192, 1}}, 0, {{1, 0x51, 3 * 8192, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole directory is refilled for each case, so entries freed or linked by the
        // previous one cannot steer this walk.
        for (int n = 0; n < 15; n++) entry(DIR1, n, 0xA0, 0, -1, "KEEP");
        for (const E& e : c.dir) entry(DIR1, e.n, e.state, e.size, e.link, "NAME");
        // Registers 11 to 15 are t3 to t7. A normal MIPS call may clobber them, so their survival
        // is a property of this routine that has to be checked by itself.
        for (int r = 11; r <= 15; r++) cpu.gpr[r] = 0x1000 + r;
        EXPECT_EQ(call(0xBFC003F8, 1, c.dir[0].n), c.want);
        for (int r = 11; r <= 15; r++) EXPECT_EQ(cpu.gpr[r], 0x1000u + r);
        for (const E& e : c.after) {
            const uint32_t a = DIR1 + 32 * e.n;
            EXPECT_EQ(w(a), e.state) << e.n;
            EXPECT_EQ(w(a + 4), e.size) << e.n;
            EXPECT_EQ(link(a), e.link) << e.n;
        }
        // The name begins at offset 10 of a 32-byte entry. Freeing resets state, size and link of
        // the n entries, but clears the first name byte of the head alone.
        if (c.want) {
            EXPECT_EQ(ram()[DIR1 + 32 * c.dir[0].n + 10], 0) << "the head's name is cleared";
            EXPECT_EQ(ram()[DIR1 + 32 * c.dir[1].n + 10], 'N') << "the chain keeps its names";
        }
    }
}

// Entry n owns the 64 sectors from 64 * (n + 1), because block 0 holds the directory. The file
// sector divided by 64 says how many links to follow, and the remainder is added to that block's
// start. Sector 127 of the chain 0 -> 3 is one link on with remainder 63: 256 + 63 = 319. Running
// into link -1 gives ~0.
TEST_F(CardRun, SectorMapFollowsTheChainAndTheBrokenListNamesReplacements) {
    entry(DIR0, 0, 0x51, 16384, 3);
    entry(DIR0, 3, 0x53, 0, -1);
    entry(DIR1, 2, 0x51, 8192, -1);
    struct Case {
        uint32_t port, first, sector, want;
    } cases[] = {
        {0, 0, 0, 64},    {0, 0, 63, 127},          {0, 0, 64, 256}, {0, 0, 127, 319},
        {0, 0, 128, ~0u}, {0, 0, uint32_t(-3), 61}, {1, 2, 5, 197},  {1, 2, 64, ~0u},
    };
    // A negative sector is not rejected. For -3 no link is followed and the remainder is added as
    // it is: 64 - 3 = 61.
    for (const Case& c : cases) EXPECT_EQ(call(0xBFC02594, c.port, c.first, c.sector), c.want) << c.sector;
    // The list has 20 words per port, and slot i stands for replacement sector 36 + i. An unused
    // slot holds ~0.
    for (int i = 0; i < 20; i++) put(BROKEN0 + 4 * i, ~0u);
    put(BROKEN0, 300);
    put(BROKEN0 + 4 * 2, 301);
    put(BROKEN0 + 4 * 3, 301);
    put(BROKEN0 + 4 * 19, 302);
    put(BROKEN0 + 4 * 1, 0);
    struct L {
        uint32_t sector, want;
    } looks[] = {{300, 36}, {301, 38}, {302, 55}, {303, ~0u}, {~0u, 40}, {0, 37}};
    // Slots 2 and 3 both list 301 and the lower one wins, giving 36 + 2 = 38. Looking up ~0 finds
    // the first unused slot, here slot 4, and answers 40 rather than "not listed", so a caller
    // cannot use ~0 as a harmless sector number.
    for (const L& l : looks) EXPECT_EQ(call(0xBFC025EC, 0, l.sector), l.want) << l.sector;
}

// ---- format, load, reset

TEST_F(CardRun, TheFormatterWritesBlockZeroAndTheLoadReadsItBack) {
    // These are the 20 words of port 0's broken list. They are kept because the format below goes
    // to channel 0x10, which is port 1, and must stay within that port's tables.
    std::vector<uint8_t> port0(ram() + BROKEN0, ram() + BROKEN0 + 80);
    EXPECT_EQ(call(0xBFC006C8, 0x10), 1u);
    // The formatter writes sectors 0 to 35 in ascending order: the mark sector, 15 directory
    // entries, then 20 broken-list slots.
    std::vector<uint32_t> order;
    for (uint32_t s = 0; s < 36; s++) order.push_back(s);
    EXPECT_EQ(written(0x10), order);
    const uint8_t* s0 = cards.sector(0x10, 0);
    EXPECT_EQ(s0[0], 'M');
    EXPECT_EQ(s0[1], 'C');
    for (int i = 2; i < 127; i++) ASSERT_EQ(s0[i], 0) << i;
    EXPECT_EQ(s0[127], 0x0E);
    for (uint32_t n = 1; n < 16; n++) {
        const uint8_t* s = cards.sector(0x10, n);
        // A free entry is the state word 0xA0 in little-endian order, size 0 and link -1. The two
        // 0xFF link bytes cancel in the XOR, so the checksum is 0xA0.
        const uint8_t want[10] = {0xA0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        EXPECT_EQ(std::memcmp(s, want, 10), 0) << n;
        EXPECT_EQ(s[127], 0xA0) << n;
        EXPECT_EQ(s[127], xor_sum(s)) << n;
    }
    // An unused broken-list slot has 0xFF in bytes 0 to 3 and again in bytes 8 and 9. Six equal
    // bytes XOR to 0, hence the checksum 0x00.
    for (uint32_t n = 16; n < 36; n++) {
        const uint8_t* s = cards.sector(0x10, n);
        EXPECT_EQ(w(0), w(0));
        EXPECT_EQ(s[0] & s[1] & s[2] & s[3], 0xFF) << n;
        EXPECT_EQ(s[8] & s[9], 0xFF) << n;
        EXPECT_EQ(s[127], 0x00) << n;
        EXPECT_EQ(s[127], xor_sum(s)) << n;
    }
    // The formatter also brings the RAM copy of the directory to the free form, so a caller can
    // use the port without loading the card first.
    for (int n = 0; n < 15; n++) {
        EXPECT_EQ(w(DIR1 + 32 * n), 0xA0u);
        EXPECT_EQ(w(DIR1 + 32 * n + 4), 0u);
        EXPECT_EQ(link(DIR1 + 32 * n), -1);
    }
    for (int i = 0; i < 20; i++) EXPECT_EQ(w(BROKEN1 + 4 * i), ~0u);
    EXPECT_TRUE(std::equal(port0.begin(), port0.end(), ram() + BROKEN0)) << "port 0 untouched";

    // The load verifies every sector and rebuilds the same state.
    std::memset(ram() + DIR1, 0x5A, 480);
    // Garbage in both tables makes sure that the values checked below come from the load and are
    // not left over from the format.
    std::memset(ram() + BROKEN1, 0x5A, 80);
    cards.io.clear();
    EXPECT_EQ(call(0xBFC00894, 0x10), 1u);
    for (int n = 0; n < 15; n++) {
        EXPECT_EQ(w(DIR1 + 32 * n), 0xA0u);
        EXPECT_EQ(link(DIR1 + 32 * n), -1);
    }
    for (int i = 0; i < 20; i++) EXPECT_EQ(w(BROKEN1 + 4 * i), ~0u);
    // A successful load is not read-only: it writes one sector, 63, the last of block 0.
    EXPECT_EQ(written(0x10), std::vector<uint32_t>{63});
    EXPECT_EQ(std::memcmp(cards.sector(0x10, 63), s0, 128), 0) << "sector 63 is a copy of sector 0";
}

TEST_F(CardRun, AFormatterRefusedAtSectorZeroChangesNothing) {
    // The snapshot covers the broken lists and directories of RAM. Its first byte is compared with
    // BROKEN0 further down, so the literal start address and BROKEN0 have to stay equal.
    std::vector<uint8_t> before(ram() + 0x4C88, ram() + 0x5208);
    // The fake can fail a request in two ways. "refuse" turns it down when it is made, while
    // "fail" lets it through and has the wait that follows report a nonzero code. The driver
    // handles the two on separate paths, so the tests use both.
    cards.refuse = [](const FakeCards::Io& o) { return o.kind == 'w' && o.sector == 0; };
    EXPECT_EQ(call(0xBFC006C8, 0), 0u);
    EXPECT_EQ(cards.b0_50, 1u);
    EXPECT_EQ(std::memcmp(before.data() + (DIR0 - 0x4C88), ram() + DIR0, 480), 0);
    EXPECT_EQ(std::memcmp(before.data(), ram() + BROKEN0, 80), 0);
}

// A load that fails part way must not leave a half-read directory. The result is 480 zero bytes,
// which differs from a formatted card, whose entries hold state 0xA0. With automatic formatting
// on, a missing mark leads to a format and a success instead.
TEST_F(CardRun, ALoadThatFailsLeavesAZeroDirectoryAndAnEmptyBrokenList) {
    struct Case {
        const char* what;
        std::function<void(FakeCards&)> card;
        uint32_t auto_format, want;
        bool formatted_after;
    } cases[] = {
        {"unmarked, no automatic format", [](FakeCards& c) { c.sector(0, 0)[1] = 0; }, 0, 0, false},
        {"bad checksum in sector 35", [](FakeCards& c) { c.sector(0, 35)[127] ^= 1; }, 0, 0, false},
        {"a read refused",
         [](FakeCards& c) { c.refuse = [](const FakeCards::Io& o) { return o.kind == 'r' && o.sector == 7; }; }, 0, 0,
         false},
        {"a wait reports a failure",
         [](FakeCards& c) { c.fail = [](const FakeCards::Io& o) { return o.kind == 'r' && o.sector == 3 ? 2u : 0u; }; },
         0, 0, false},
        {"unmarked, formatted instead", [](FakeCards& c) { c.sector(0, 0)[0] = 0; }, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake drops the previous case's hooks and sector damage. The card is formatted
        // first and damaged afterwards, so that each case has one defect.
        cards = FakeCards{};
        formatted(0);
        c.card(cards);
        put(AUTO_FORMAT, c.auto_format);
        std::memset(ram() + DIR0, 0x77, 480);
        EXPECT_EQ(call(0xBFC00894, 0), c.want);
        if (c.formatted_after) {
            EXPECT_EQ(cards.sector(0, 0)[0], 'M');
            EXPECT_EQ(w(DIR0), 0xA0u);
            continue;
        }
        size_t nonzero = 0;
        for (int i = 0; i < 480; i++) nonzero += ram()[DIR0 + i] != 0;
        EXPECT_EQ(nonzero, 0u);
        for (int i = 0; i < 20; i++) EXPECT_EQ(w(BROKEN0 + 4 * i), ~0u);
        // The rfind call with position 0 tests for a prefix. On an unmarked card the load gives up
        // before its usual write to sector 63, so a card in an unknown format stays as it was.
        if (c.auto_format == 0 && std::string(c.what).rfind("unmarked", 0) == 0) EXPECT_TRUE(written(0).empty());
    }
}

// The load starts from the heads, 0x51 and 0xA1, and follows as many blocks as the size gives.
// Whatever no head reaches is set to the free form in RAM.
TEST_F(CardRun, TheLoadKeepsWhatFileChainsReachAndFreesTheRest) {
    formatted(0);
    // A file of two blocks (entries 0 and 4), an erased one (6, 9), a stray
    // further block (7) and a one-block file with a stale link (10 -> 11).
    entry(DIR0, 0, 0x51, 16384, 4, "A");
    entry(DIR0, 4, 0x53, 0, -1);
    entry(DIR0, 6, 0xA1, 16384, 9, "B");
    entry(DIR0, 9, 0xA3, 0, -1);
    entry(DIR0, 7, 0x52, 123, 2);
    entry(DIR0, 10, 0x51, 8192, 11, "C");
    entry(DIR0, 11, 0x53, 0, -1);
    // Entry n lives in card sector n + 1. The checksum has to be redone after the copy, otherwise
    // the load would fail on the sector instead of judging its chain.
    for (int n = 0; n < 15; n++) {
        uint8_t* s = cards.sector(0, n + 1);
        std::memcpy(s, ram() + DIR0 + 32 * n, 32);
        s[127] = xor_sum(s);
    }
    const uint32_t listed = 200;  // slot 2 lists sector 200
    // Slot 2 of the broken list is card sector 16 + 2 = 18, and its first word names the broken
    // sector.
    std::memcpy(cards.sector(0, 16 + 2), &listed, 4);
    cards.sector(0, 16 + 2)[127] = xor_sum(cards.sector(0, 18));
    EXPECT_EQ(call(0xBFC00894, 0), 1u);
    // Entry 7 has no head leading to it and is freed. Entry 10 is 8192 bytes, one block, so its
    // walk ends at itself: the link to 11 is not followed but stays in place, and 11 is freed as
    // unreached. The erased chain 6 -> 9 is kept whole, just like a used one.
    struct Want {
        int n;
        uint32_t state, size;
        int16_t link;
    } wants[] = {{0, 0x51, 16384, 4}, {4, 0x53, 0, -1},     {6, 0xA1, 16384, 9}, {9, 0xA3, 0, -1},
                 {7, 0xA0, 0, -1},    {10, 0x51, 8192, 11}, {11, 0xA0, 0, -1}};
    for (const Want& x : wants) {
        EXPECT_EQ(w(DIR0 + 32 * x.n), x.state) << x.n;
        EXPECT_EQ(w(DIR0 + 32 * x.n + 4), x.size) << x.n;
        EXPECT_EQ(link(DIR0 + 32 * x.n), x.link) << x.n;
    }
    EXPECT_EQ(w(BROKEN0 + 8), 200u);
    EXPECT_EQ(w(BROKEN0 + 4), ~0u);
}

TEST_F(CardRun, DriverResetLoadsBothPortsWithAutomaticFormattingOff) {
    ASSERT_EQ(call(0xBFC006C8, 0), 1u);
    cards.sector(0x10, 0)[0] = 0;  // port 1: no card mark
    // The switch is on beforehand, so the reset has to turn it off before it loads. Otherwise the
    // unmarked card of port 1 would be formatted and its contents lost.
    put(AUTO_FORMAT, 1);
    // Busy states left by an earlier operation must not survive the reset, since a nonzero state
    // makes later calls on that port answer busy.
    put(STATE0, 3);
    put(STATE0 + 4, 2);
    put(0x4C00, 1);
    cards.io.clear();
    EXPECT_EQ(call(0xBFC00C48), 0u);
    EXPECT_EQ(w(AUTO_FORMAT), 0u);
    EXPECT_EQ(w(STATE0), 0u);
    EXPECT_EQ(w(STATE0 + 4), 0u);
    EXPECT_EQ(w(0x4C00), 0u);
    EXPECT_EQ(w(DIR0), 0xA0u);
    EXPECT_EQ(link(DIR0), -1);
    size_t nonzero = 0;
    for (int i = 0; i < 480; i++) nonzero += ram()[DIR1 + i] != 0;
    EXPECT_EQ(nonzero, 0u) << "the failed load of port 1 erased its free form";
    EXPECT_TRUE(written(0x10).empty()) << "never formatted by the reset";
    // Port 0 is handled first and port 1 last, and the failure on port 1 does not undo what was
    // loaded for port 0.
    ASSERT_FALSE(cards.io.empty());
    EXPECT_EQ(cards.io.front().channel, 0u);
    EXPECT_EQ(cards.io.back().channel, 0x10u);
}

// ---- card check, load start, port test, write-back with recovery

TEST_F(CardRun, CardCheckAnswersFromSectorZeroAndTheWaitsReport) {
    // The column "wait" is the code that the wait reports for each read, with 0 for success. The
    // last column is the routine's answer, 1 for a usable card.
    struct Case {
        const char* what;
        uint8_t b0, b1;
        uint32_t auto_format;
        bool refuse;
        uint32_t wait;
        uint32_t want;
    } cases[] = {
        {"marked", 'M', 'C', 0, false, 0, 1},
        {"unmarked", 'M', 0, 0, false, 0, 0},
        {"unmarked, formatted", 'M', 0, 1, false, 0, 1},
        {"failure report 1", 'M', 'C', 0, false, 1, 0},
        {"failure report 4", 'M', 'C', 0, false, 4, 0},
        {"refused", 'M', 'C', 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cards = FakeCards{};
        formatted(0x10);
        cards.sector(0x10, 0)[0] = c.b0;
        cards.sector(0x10, 0)[1] = c.b1;
        put(AUTO_FORMAT, c.auto_format);
        // Both hooks hold the loop variable by reference and are valid for this turn alone. The
        // assignment of a fresh FakeCards, at the top of the loop and again after it, removes them
        // before another request is made.
        cards.refuse = [&](const FakeCards::Io& o) { return c.refuse && o.kind == 'r'; };
        cards.fail = [&](const FakeCards::Io& o) { return o.kind == 'r' ? c.wait : 0u; };
        // This entry exists in RAM and not on the card, so it tells whether the check reloaded the
        // directory: 0x51 means the cached copy survived, 0xA0 that the card was read again.
        entry(DIR1, 5, 0x51, 8192, -1, "X");
        EXPECT_EQ(call(0xBFC01830, 0x10), c.want);
        // A refused read wipes the cached directory and empties the broken list, unlike a missing
        // mark or the failure reports 1 and 4, which leave the cache in place.
        if (c.refuse) {
            for (int i = 0; i < 480; i++) ASSERT_EQ(ram()[DIR1 + i], 0) << i;
            for (int i = 0; i < 20; i++) EXPECT_EQ(w(BROKEN1 + 4 * i), ~0u);
        } else if (c.auto_format == 0) {
            EXPECT_EQ(w(DIR1 + 5 * 32), 0x51u) << "the directory copy is kept";
        }
    }
    // A new card reported during the read: the directory is loaded again.
    cards = FakeCards{};
    formatted(0x10);
    entry(DIR1, 5, 0x51, 8192, -1, "X");
    int reads = 0;
    // Report 3 stands for a new card and is given for the first read alone. The counter advances
    // on reads only, because the kind is tested first; the reload's own reads then succeed.
    cards.fail = [&](const FakeCards::Io& o) { return o.kind == 'r' && reads++ == 0 ? 3u : 0u; };
    cards.io.clear();
    EXPECT_EQ(call(0xBFC01830, 0x10), 1u);
    EXPECT_EQ(w(DIR1 + 5 * 32), 0xA0u) << "reloaded from the card";
}

TEST_F(CardRun, LoadStartPortTestAndTheAutomaticFormatSwitch) {
    EXPECT_EQ(call(0xBFC016C0, uint32_t(-1)), 1u);  // channel -1 is port 0
    // An accepted start leaves the port in state 4 and sets the word at 0x4C80. Nothing here waits
    // for the load to finish.
    EXPECT_EQ(w(STATE0), 4u);
    EXPECT_EQ(w(0x4C80), 1u);
    // The value 9 is a sentinel. A refused start must put the state back to 0 and leave this word
    // alone.
    put(0x4C80, 9);
    cards.refuse = [](const FakeCards::Io&) { return true; };
    EXPECT_EQ(call(0xBFC016C0, 0), 0u);
    EXPECT_EQ(w(STATE0), 0u);
    EXPECT_EQ(w(0x4C80), 9u);

    record(0x10);
    // The second word of STATE0 belongs to port 1, the port of the record. A nonzero state makes
    // the port test answer 1, and the format call then stops with error 16 in the record's word
    // 0x18.
    put(STATE0 + 4, 4);
    EXPECT_EQ(call(0xBFC017D0, REC), 1u);
    EXPECT_EQ(call(0xBFC019B4, REC), 1u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    // With the port idle the same two calls go through: the test answers 0 and the format reaches
    // the card.
    put(STATE0 + 4, 0);
    put(0xAEA0, 1);
    EXPECT_EQ(call(0xBFC017D0, REC), 0u);
    EXPECT_EQ(w(0xAEA0), 0u) << "the results are cleared";
    cards.refuse = [](const FakeCards::Io&) { return false; };
    EXPECT_EQ(call(0xBFC019B4, REC), 0u);
    EXPECT_EQ(w(REC + 0x18), 0u);
    EXPECT_EQ(cards.sector(0x10, 0)[0], 'M');

    // The switch stores the new value and returns the old one, so a caller can restore the setting
    // later.
    EXPECT_EQ(call(0xBFC017C0, 1), 0u);
    EXPECT_EQ(w(AUTO_FORMAT), 1u);
    EXPECT_EQ(call(0xBFC017C0, 0), 1u);
}

// The marks are an array of 15 words, one per directory entry, with 0 for "do not write". The mark
// and not the entry's own state picks the pass: all entries here are in state 0x51. Further blocks
// go out before heads, so when a write fails part way no new head reaches the card.
TEST_F(CardRun, WriteBackWritesThe52MarksBeforeThe51AndTurnsAFailureInto1) {
    formatted(0);
    for (int n = 0; n < 15; n++) entry(DIR0, n, 0x51, 0, -1, "E");
    const uint32_t marks = BUF;
    auto set_marks = [&](std::map<int, uint32_t> m) {
        for (int i = 0; i < 15; i++) put(marks + 4 * i, m.count(i) ? m[i] : 0);
    };
    set_marks({{1, 0x51}, {4, 0x52}, {9, 0x52}});
    EXPECT_EQ(call(0xBFC0175C, 0, marks), 0u);
    // Entries 4 and 9 carry 0x52 and go to sectors 5 and 10; entry 1 carries 0x51 and follows in
    // sector 2.
    EXPECT_EQ(written(0), (std::vector<uint32_t>{5, 10, 2}));
    size_t closes = 0;
    for (const auto& o : cards.io) closes += o.kind == 'c';
    EXPECT_EQ(closes, 2u);
    EXPECT_EQ(std::memcmp(cards.sector(0, 5), ram() + DIR0 + 4 * 32, 32), 0);
    EXPECT_EQ(cards.sector(0, 5)[127], xor_sum(cards.sector(0, 5)));

    set_marks({});
    cards.io.clear();
    EXPECT_EQ(call(0xBFC0175C, 0, marks), 0u);
    EXPECT_TRUE(written(0).empty());

    // The second 0x52 entry's write fails: the first stays written, no 0x51.
    set_marks({{1, 0x51}, {4, 0x52}, {9, 0x52}});
    cards.io.clear();
    // The log still shows sector 10, because the request was accepted and failed in its wait.
    // Sector 2 is missing: the 0x51 pass is not started after a failure.
    cards.fail = [](const FakeCards::Io& o) { return o.kind == 'w' && o.sector == 10 ? 1u : 0u; };
    EXPECT_EQ(call(0xBFC0175C, 0, marks), 1u);
    EXPECT_EQ(written(0), (std::vector<uint32_t>{5, 10}));
    // A refused closing request ends the same way and restores the state.
    cards.fail = [](const FakeCards::Io&) { return 0u; };
    // Here the writes succeed and the closing request is turned down. The state must still return
    // to 0, or the port would stay busy for later calls.
    cards.refuse = [](const FakeCards::Io& o) { return o.kind == 'c'; };
    EXPECT_EQ(call(0xBFC0175C, 0, marks), 1u);
    EXPECT_EQ(w(STATE0), 0u);
}

// ---- name search and open

TEST_F(CardRun, NameSearchMatchesWithWildcardsFromTheGivenEntry) {
    // The directory mixes heads, a further block, an erased file and an empty name, so that each
    // pattern below has a near miss to reject.
    for (int n = 0; n < 15; n++) entry(DIR1, n, 0xA0, 0, -1);
    entry(DIR1, 3, 0x51, 8192, -1, "ABC");
    entry(DIR1, 9, 0x51, 8192, -1, "ABC");
    entry(DIR1, 5, 0x51, 8192, -1, "AB");
    entry(DIR1, 6, 0x51, 8192, -1, "A");
    entry(DIR1, 7, 0xA1, 8192, -1, "DEL");
    entry(DIR1, 8, 0x52, 8192, -1, "ABD");
    entry(DIR1, 10, 0x51, 8192, -1, "");
    struct Case {
        const char* pattern;
        uint32_t from, mode, want;
    } cases[] = {
        {"ABC", 0, 0, 3},   {"ABC", 4, 0, 9},   {"A?C", 0, 0, 3},   {"AB?", 0, 0, 3},    {"AB", 0, 0, 5},
        {"A?Z", 6, 0, 6},   {"abc", 0, 0, ~0u}, {"ABD", 0, 0, ~0u}, {"", 0, 0, ~0u},     {"ABCD", 0, 0, ~0u},
        {"DEL", 0, 0, ~0u}, {"DEL", 0, 1, 7},   {"ABC", 0, 1, ~0u}, {"ABC", 15, 0, ~0u},
    };
    for (const Case& c : cases) {
        // The found entry is also stored at 0x51F0. The sentinel 0x99 shows that a failed search
        // leaves that word alone.
        put(0x51F0, 0x99);
        name(c.pattern);
        // Mode 0 finds files in state 0x51 and mode 1 erased ones in state 0xA1, so "DEL" is seen
        // in mode 1 alone. "ABD" is not found because its entry is a further block, 0x52. "A?Z"
        // matches the stored "A": a question mark that meets the end of the stored name ends the
        // comparison as a match, and the Z no longer counts.
        cards.search_mode = c.mode;
        k.log.clear();
        EXPECT_EQ(call(0xBFC01A84, 0x10, c.from, NAME), c.want) << c.pattern << " from " << c.from;
        EXPECT_EQ(w(0x51F0), c.want == ~0u ? 0x99u : c.want) << c.pattern;
        if (c.from == 15) EXPECT_TRUE(k.log.empty()) << "no C0:1D";
    }
}

TEST_F(CardRun, OpenFindsAFileAndCreateAllocatesAChainWrittenBack) {
    formatted(0);
    // Entries 2, 5 and 9 free; the others used by a file of their own.
    for (int n = 0; n < 15; n++) entry(DIR0, n, 0x51, 8192, -1, "X");
    // Both 0xA0 and 0xA2 count as free for a create. The old size 4444 is there to show which
    // entries get a new size.
    for (int n : {2, 5, 9}) entry(DIR0, n, n == 5 ? 0xA2 : 0xA0, 4444, -1, "OLD");
    record(0);
    name("NEW?");
    // The upper half of the mode is the block count and 0x200 asks for a create: 0x30200 is three
    // blocks, 3 * 8192 = 24576 bytes. The lowest free entries are taken in order, giving the chain
    // 2 -> 5 -> 9 with states 0x51, 0x52 and 0x53.
    EXPECT_EQ(call(0xBFC01BC4, REC, NAME, 0x30200), 0u);
    EXPECT_EQ(w(REC + 0x18), 0u);
    EXPECT_EQ(w(REC + 0x24), 2u);
    EXPECT_EQ(w(REC + 0x20), 24576u);
    EXPECT_EQ(w(REC + 0x10), 0u);
    EXPECT_EQ(w(DIR0 + 2 * 32), 0x51u);
    EXPECT_EQ(w(DIR0 + 2 * 32 + 4), 24576u);
    EXPECT_STREQ(reinterpret_cast<char*>(ram() + DIR0 + 2 * 32 + 10), "NEW?");
    EXPECT_EQ(link(DIR0 + 2 * 32), 5);
    EXPECT_EQ(w(DIR0 + 5 * 32), 0x52u);
    EXPECT_EQ(w(DIR0 + 5 * 32 + 4), 4444u) << "a reused further entry keeps its size";
    EXPECT_EQ(link(DIR0 + 5 * 32), 9);
    EXPECT_EQ(w(DIR0 + 9 * 32), 0x53u);
    EXPECT_EQ(link(DIR0 + 9 * 32), -1);
    // The further entries 5 and 9 go to sectors 6 and 10 first, and the head in entry 2 goes to
    // sector 3 last.
    EXPECT_EQ(written(0), (std::vector<uint32_t>{6, 10, 3}));
    EXPECT_EQ(std::memcmp(cards.sector(0, 3), ram() + DIR0 + 2 * 32, 32), 0);

    // Open it again, from the card's directory.
    ASSERT_EQ(call(0xBFC00894, 0), 1u);
    record(0);
    name("NEW?");
    cards.io.clear();
    // A plain open fills the same record words as the create, the head entry at 0x24 and the size
    // at 0x20, this time from the directory read back from the card.
    EXPECT_EQ(call(0xBFC01BC4, REC, NAME, 1), 0u);
    EXPECT_EQ(w(REC + 0x24), 2u);
    EXPECT_EQ(w(REC + 0x20), 24576u);
    EXPECT_TRUE(written(0).empty());
}

// The codes agree with the usual errno numbers: 2 no entry, 16 busy, 17 exists, 28 no space. The
// call itself returns 1 and the code is left in the record's word 0x18. Entry 4 is in use, so 14
// are free and the 15 blocks of mode 0xF0200 do not fit.
TEST_F(CardRun, OpenAndCreateFailWithTheirErrorCodes) {
    formatted(0x10);
    entry(DIR1, 4, 0x51, 8192, -1, "HAVE");
    struct Case {
        const char* what;
        const char* file;
        uint32_t mode, state, want_err;
        bool card_changed;
    } cases[] = {
        {"no such file", "NONE", 1, 0, 2, false},
        {"exists", "HAVE", 0x10200, 0, 17, false},
        {"pattern matches a file", "HA?E", 0x10200, 0, 17, false},
        {"busy", "HAVE", 1, 3, 16, false},
        {"more blocks than free entries", "BIG", 0xF0200, 0, 28, false},
        {"sixteen blocks", "BIG", 0x100200, 0, 28, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record(0x10);
        name(c.file);
        // The state is set for port 1 and put back to 0 at the end of the turn, so that the busy
        // case does not make the following ones fail with 16.
        put(STATE0 + 4, c.state);
        cards.io.clear();
        EXPECT_EQ(call(0xBFC01BC4, REC, NAME, c.mode), 1u);
        EXPECT_EQ(w(REC + 0x18), c.want_err);
        EXPECT_TRUE(written(0x10).empty());
        put(STATE0 + 4, 0);
    }
    // The size word is filled in before the free entries are counted out: 16 * 8192 = 131072
    // remains although the create failed. This reads what the last case left in the record, so
    // that case has to stay last in the table.
    EXPECT_EQ(w(REC + 0x20), 131072u) << "the size word of the sixteen-block request";
    // A card that fails the check: error 16.
    cards.sector(0x10, 0)[0] = 0;
    record(0x10);
    name("HAVE");
    EXPECT_EQ(call(0xBFC01BC4, REC, NAME, 1), 1u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    // Mode 0x8000 skips the check and trusts the cached directory.
    record(0x10, 0);
    cards.io.clear();
    EXPECT_EQ(call(0xBFC01BC4, REC, NAME, 0x8001), 0u);
    // The card still lacks its mark from the step above. Success without a single request shows
    // that the name was found in the RAM copy.
    EXPECT_TRUE(cards.io.empty());
}

TEST_F(CardRun, ACreateOfZeroBlocksTakesOneEntryAndFailsOnAFullCard) {
    formatted(0);
    for (int n = 0; n < 14; n++) entry(DIR0, n, 0x51, 8192, -1, "X");
    record(0);
    name("ZERO");
    // Mode 0x200 has a block count of 0. The create still takes entry 14, the one free entry, as a
    // head with size 0 and no link, and writes it to sector 15.
    EXPECT_EQ(call(0xBFC01BC4, REC, NAME, 0x200), 0u);
    EXPECT_EQ(w(REC + 0x24), 14u);
    EXPECT_EQ(w(DIR0 + 14 * 32), 0x51u);
    EXPECT_EQ(w(DIR0 + 14 * 32 + 4), 0u);
    EXPECT_EQ(link(DIR0 + 14 * 32), -1);
    EXPECT_EQ(written(0), std::vector<uint32_t>{15});
    // Now the card is full: a 0-block create has nothing to take.
    record(0);
    name("MORE");
    cards.io.clear();
    EXPECT_EQ(call(0xBFC01BC4, REC, NAME, 0x200), 1u);
    EXPECT_EQ(w(REC + 0x18), 28u);
    EXPECT_TRUE(written(0).empty());
}

TEST_F(CardRun, ACreateWhoseWriteBackFailsReportsBusyAndFreesItsEntries) {
    formatted(0);
    record(0);
    name("FAIL");
    // Two blocks take entries 0 and 1. The further entry goes to sector 2 first, so the failure on
    // sector 1 hits the head, the last write of the create.
    cards.fail = [](const FakeCards::Io& o) { return o.kind == 'w' && o.sector == 1 ? 1u : 0u; };
    EXPECT_EQ(call(0xBFC01BC4, REC, NAME, 0x20200), 1u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    // Both entries must return to the free form in RAM. If they stayed allocated, each failed
    // create would use up blocks until the next load.
    for (int n : {0, 1}) {
        EXPECT_EQ(w(DIR0 + n * 32), 0xA0u) << n;
        EXPECT_EQ(w(DIR0 + n * 32 + 4), 0u) << n;
        EXPECT_EQ(link(DIR0 + n * 32), -1) << n;
    }
    // The entries are free again: the same create succeeds once the card does.
    cards.fail = [](const FakeCards::Io&) { return 0u; };
    record(0);
    EXPECT_EQ(call(0xBFC01BC4, REC, NAME, 0x20200), 0u);
}

// Each routine is run natively and interpreted from the same prepared machine. The addresses are
// the physical ones, 0x1FC0xxxx, of the routines called above through 0xBFC0xxxx.
TEST(Rom1Diff, CardRoutinesAgreeWithTheInterpreter) {
    auto mc_sector = [](CPUState& c, uint8_t* ram) {
        std::memset(ram + BUF, 0, 128);
        ram[BUF] = 'M';
        ram[BUF + 1] = 'C';
        c.gpr[4] = 0x80000000u | BUF;
    };
    bios_diff(0x1FC0039C, {{"mark sector", mc_sector}});
    // Byte 127 is 0 here while the sum is 0x0E, so this run takes the mismatch path of the test.
    bios_diff(0x1FC003C4, {{"mark sector", mc_sector}});
    bios_diff(0x1FC00514, {{"0x52", [](CPUState& c, uint8_t*) { c.gpr[4] = 0x52; }}});
    bios_diff(0x1FC00520, {{"0x51", [](CPUState& c, uint8_t*) { c.gpr[4] = 0x51; }}});
    // The chain is 0 -> 3 -> 5 with a free entry at the end of three blocks, so the check has to
    // free it. Registers 4 and 5 are the arguments a0 and a1: port 0, head entry 0.
    auto mixed = [](CPUState& c, uint8_t* ram) {
        auto put = [&](uint32_t a, uint32_t v) { std::memcpy(ram + a, &v, 4); };
        put(DIR0, 0x51);
        put(DIR0 + 4, 3 * 8192);
        ram[DIR0 + 8] = 3;
        ram[DIR0 + 9] = 0;
        put(DIR0 + 3 * 32, 0x52);
        ram[DIR0 + 3 * 32 + 8] = 5;
        ram[DIR0 + 3 * 32 + 9] = 0;
        put(DIR0 + 5 * 32, 0xA0);
        c.gpr[4] = 0;
        c.gpr[5] = 0;
    };
    bios_diff(0x1FC003F8, {{"mixed chain", mixed}});
    bios_diff(0x1FC02594, {{"chain", [&](CPUState& c, uint8_t* ram) {
                                mixed(c, ram);
                                // Sector 100 is 64 + 36, so the map follows one link to entry 3
                                // and lands on 256 + 36 = 292.
                                c.gpr[6] = 100;
                            }}});
    bios_diff(0x1FC025EC, {{"listed", [](CPUState& c, uint8_t* ram) {
                                std::memset(ram + BROKEN1, 0xFF, 80);
                                // Byte 12 is the start of slot 3, which now lists sector 7. The
                                // other three bytes must be cleared from 0xFF to make the word
                                // exactly 7; the lookup then answers 36 + 3 = 39.
                                ram[BROKEN1 + 12] = 7;
                                ram[BROKEN1 + 13] = ram[BROKEN1 + 14] = ram[BROKEN1 + 15] = 0;
                                c.gpr[4] = 1;
                                c.gpr[5] = 7;
                            }}});
    bios_diff(0x1FC017C0);
    bios_diff(0x1FC01A84, {{"search", [](CPUState& c, uint8_t* ram) {
                                // The bytes are a directory entry: state 0x51, size 0x2000 = 8192,
                                // link -1, name "AB". The literal is split before the name because
                                // A and B are hex digits and would otherwise be read as part of
                                // the \xFF escape.
                                std::memcpy(ram + DIR0 + 2 * 32,
                                            "\x51\0\0\0\0\x20\0\0\xFF\xFF"
                                            "AB",
                                            12);
                                std::memcpy(ram + NAME, "A?\0", 3);
                                c.gpr[4] = 0;
                                c.gpr[5] = 0;
                                c.gpr[6] = NAME;
                            }}});
}

}  // namespace
