// ROM block 1: the memory-card driver, run natively on card images held by
// a fake of the kernel's sector calls and of the block 3 waits.
#include "bios_diff.h"
#include <array>

#include "test_rom1_kernel.h"

namespace {

using namespace bios_diff_detail;
using rom1_test::FakeCards;
using rom1_test::FakeKernel;

constexpr uint32_t DIR0 = 0x4E28, DIR1 = 0x5008, BROKEN0 = 0x4C88, BROKEN1 = 0x4CD8;
constexpr uint32_t FRAME0 = 0x4D28, FRAME1 = 0x4DA8, AUTO_FORMAT = 0x4BA0, STATE0 = 0x4BA4;
constexpr uint32_t REC = 0x6238;  // a file record of the kernel's table
constexpr uint32_t NAME = 0x8000, BUF = 0x120000;

uint8_t xor_sum(const uint8_t* s) {
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x ^= s[i];
    return x;
}

struct CardRun : ::testing::Test {
    CPUState cpu{};
    FakeKernel k;
    FakeCards cards;
    void SetUp() override {
        prepare(cpu, 0, nullptr);
        k.extra = [this](CPUState* c, uint32_t phys) { return cards.serve(c, phys); };
        k.install();
    }
    void TearDown() override { k.remove(); }
    uint32_t call(uint32_t pc, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        cpu.gpr[29] = STACK;
        cpu.gpr[31] = STOP;
        psx_scheduler_set_cycle_limit(psx_get_cycle_count() + RUN_CYCLES);
        psx_dispatch_call(&cpu, pc, STOP);
        psx_scheduler_set_cycle_limit(0);
        psx_scheduler_clear_stop();
        EXPECT_EQ(cpu.pc, 0u) << "returned, " << std::hex << pc;
        EXPECT_EQ(cpu.gpr[29], STACK) << std::hex << pc;
        return cpu.gpr[2];
    }
    uint8_t* ram() { return memory_get_ram_ptr(); }
    uint32_t w(uint32_t a) { return psx_read_word(a); }
    void put(uint32_t a, uint32_t v) { psx_host_write_word(a, v); }
    int16_t link(uint32_t e) { return int16_t(psx_read_half(e + 8)); }
    void entry(uint32_t dir, int n, uint32_t state, uint32_t size, int16_t lnk, const char* name = "") {
        const uint32_t e = dir + 32 * n;
        std::memset(ram() + e, 0, 32);
        put(e, state);
        put(e + 4, size);
        psx_host_write_half(e + 8, uint16_t(lnk));
        std::strcpy(reinterpret_cast<char*>(ram() + e + 10), name);
    }
    void name(const char* s, uint32_t at = NAME) { std::strcpy(reinterpret_cast<char*>(ram() + at), s); }
    // A formatted card on channel ch and its directory loaded.
    void formatted(uint32_t ch) {
        ASSERT_EQ(call(0xBFC006C8, ch), 1u);
        ASSERT_EQ(call(0xBFC00894, ch), 1u);
        cards.io.clear();
    }
    std::vector<uint32_t> written(uint32_t ch) {
        std::vector<uint32_t> out;
        for (const auto& o : cards.io)
            if (o.kind == 'w' && o.channel == ch) out.push_back(o.sector);
        return out;
    }
    void record(uint32_t ch, uint32_t flags = 0) {
        std::memset(ram() + REC, 0, 44);
        put(REC, flags);
        put(REC + 4, ch);
    }
};

// ---- checksum, predicates, chain check, sector map

TEST_F(CardRun, SectorSumIsTheXorOfBytes0To126AndTheTestAnswersExactly1Or0) {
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
    s[127] ^= 0x80;  // byte 127 takes no part in the sum
    EXPECT_EQ(call(0xBFC003C4, BUF), 0u);
    for (int i = 0; i < 128; i++) s[i] = uint8_t(i * 37 + 1);
    s[127] = xor_sum(s);
    EXPECT_EQ(call(0xBFC003C4, BUF), 1u);
    s[126] ^= 1;
    EXPECT_EQ(call(0xBFC003C4, BUF), 0u);

    struct P {
        uint32_t pc, mark, want;
    } preds[] = {{0xBFC00514, 0x52, 0}, {0xBFC00514, 0x51, 1}, {0xBFC00514, 0, 1},    {0xBFC00514, 0x152, 1},
                 {0xBFC00520, 0x51, 0}, {0xBFC00520, 0x52, 1}, {0xBFC00520, 0x151, 1}};
    for (const P& p : preds) EXPECT_EQ(call(p.pc, p.mark), p.want) << std::hex << p.pc << " " << p.mark;
}

TEST_F(CardRun, ChainCheckFreesAMixedChainOnlyAndKeepsT3ToT7) {
    struct E {
        int n;
        uint32_t state, size;
        int16_t link;
    };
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
        {"free entry in a used chain", {{0, 0x51, 16384, 3}, {3, 0xA0, 77, -1}}, 1, {{0, 0xA0, 0, -1}, {3, 0xA0, 0, -1}}},
        {"the (n+1)th entry is examined, n freed",
         {{0, 0x51, 16384, 3}, {3, 0x52, 0, 5}, {5, 0xA2, 9, -1}},
         1,
         {{0, 0xA0, 0, -1}, {3, 0xA0, 0, -1}, {5, 0xA2, 9, -1}}},
        {"used entry in an erased chain", {{2, 0xA1, 16384, 6}, {6, 0x52, 5, -1}}, 1, {{2, 0xA0, 0, -1}, {6, 0xA0, 0, -1}}},
        {"a loop ends after n + 1 entries", {{1, 0x51, 3 * 8192, 1}}, 0, {{1, 0x51, 3 * 8192, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 0; n < 15; n++) entry(DIR1, n, 0xA0, 0, -1, "KEEP");
        for (const E& e : c.dir) entry(DIR1, e.n, e.state, e.size, e.link, "NAME");
        for (int r = 11; r <= 15; r++) cpu.gpr[r] = 0x1000 + r;
        EXPECT_EQ(call(0xBFC003F8, 1, c.dir[0].n), c.want);
        for (int r = 11; r <= 15; r++) EXPECT_EQ(cpu.gpr[r], 0x1000u + r);
        for (const E& e : c.after) {
            const uint32_t a = DIR1 + 32 * e.n;
            EXPECT_EQ(w(a), e.state) << e.n;
            EXPECT_EQ(w(a + 4), e.size) << e.n;
            EXPECT_EQ(link(a), e.link) << e.n;
        }
        if (c.want) {
            EXPECT_EQ(ram()[DIR1 + 32 * c.dir[0].n + 10], 0) << "the head's name is cleared";
            EXPECT_EQ(ram()[DIR1 + 32 * c.dir[1].n + 10], 'N') << "the chain keeps its names";
        }
    }
}

TEST_F(CardRun, SectorMapFollowsTheChainAndTheBrokenListNamesReplacements) {
    entry(DIR0, 0, 0x51, 16384, 3);
    entry(DIR0, 3, 0x53, 0, -1);
    entry(DIR1, 2, 0x51, 8192, -1);
    struct Case {
        uint32_t port, first, sector, want;
    } cases[] = {
        {0, 0, 0, 64},     {0, 0, 63, 127},      {0, 0, 64, 256},   {0, 0, 127, 319},
        {0, 0, 128, ~0u},  {0, 0, uint32_t(-3), 61},                {1, 2, 5, 197},     {1, 2, 64, ~0u},
    };
    for (const Case& c : cases) EXPECT_EQ(call(0xBFC02594, c.port, c.first, c.sector), c.want) << c.sector;
    for (int i = 0; i < 20; i++) put(BROKEN0 + 4 * i, ~0u);
    put(BROKEN0, 300);
    put(BROKEN0 + 4 * 2, 301);
    put(BROKEN0 + 4 * 3, 301);
    put(BROKEN0 + 4 * 19, 302);
    put(BROKEN0 + 4 * 1, 0);
    struct L {
        uint32_t sector, want;
    } looks[] = {{300, 36}, {301, 38}, {302, 55}, {303, ~0u}, {~0u, 40}, {0, 37}};
    for (const L& l : looks) EXPECT_EQ(call(0xBFC025EC, 0, l.sector), l.want) << l.sector;
}

// ---- format, load, reset

TEST_F(CardRun, TheFormatterWritesBlockZeroAndTheLoadReadsItBack) {
    std::vector<uint8_t> port0(ram() + BROKEN0, ram() + BROKEN0 + 80);
    EXPECT_EQ(call(0xBFC006C8, 0x10), 1u);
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
        const uint8_t want[10] = {0xA0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        EXPECT_EQ(std::memcmp(s, want, 10), 0) << n;
        EXPECT_EQ(s[127], 0xA0) << n;
        EXPECT_EQ(s[127], xor_sum(s)) << n;
    }
    for (uint32_t n = 16; n < 36; n++) {
        const uint8_t* s = cards.sector(0x10, n);
        EXPECT_EQ(w(0), w(0));
        EXPECT_EQ(s[0] & s[1] & s[2] & s[3], 0xFF) << n;
        EXPECT_EQ(s[8] & s[9], 0xFF) << n;
        EXPECT_EQ(s[127], 0x00) << n;
        EXPECT_EQ(s[127], xor_sum(s)) << n;
    }
    for (int n = 0; n < 15; n++) {
        EXPECT_EQ(w(DIR1 + 32 * n), 0xA0u);
        EXPECT_EQ(w(DIR1 + 32 * n + 4), 0u);
        EXPECT_EQ(link(DIR1 + 32 * n), -1);
    }
    for (int i = 0; i < 20; i++) EXPECT_EQ(w(BROKEN1 + 4 * i), ~0u);
    EXPECT_TRUE(std::equal(port0.begin(), port0.end(), ram() + BROKEN0)) << "port 0 untouched";

    // The load verifies every sector and rebuilds the same state.
    std::memset(ram() + DIR1, 0x5A, 480);
    std::memset(ram() + BROKEN1, 0x5A, 80);
    cards.io.clear();
    EXPECT_EQ(call(0xBFC00894, 0x10), 1u);
    for (int n = 0; n < 15; n++) {
        EXPECT_EQ(w(DIR1 + 32 * n), 0xA0u);
        EXPECT_EQ(link(DIR1 + 32 * n), -1);
    }
    for (int i = 0; i < 20; i++) EXPECT_EQ(w(BROKEN1 + 4 * i), ~0u);
    EXPECT_EQ(written(0x10), std::vector<uint32_t>{63});
    EXPECT_EQ(std::memcmp(cards.sector(0x10, 63), s0, 128), 0) << "sector 63 is a copy of sector 0";
}

TEST_F(CardRun, AFormatterRefusedAtSectorZeroChangesNothing) {
    std::vector<uint8_t> before(ram() + 0x4C88, ram() + 0x5208);
    cards.refuse = [](const FakeCards::Io& o) { return o.kind == 'w' && o.sector == 0; };
    EXPECT_EQ(call(0xBFC006C8, 0), 0u);
    EXPECT_EQ(cards.b0_50, 1u);
    EXPECT_EQ(std::memcmp(before.data() + (DIR0 - 0x4C88), ram() + DIR0, 480), 0);
    EXPECT_EQ(std::memcmp(before.data(), ram() + BROKEN0, 80), 0);
}

TEST_F(CardRun, ALoadThatFailsLeavesAZeroDirectoryAndAnEmptyBrokenList) {
    struct Case {
        const char* what;
        std::function<void(FakeCards&)> card;
        uint32_t auto_format, want;
        bool formatted_after;
    } cases[] = {
        {"unmarked, no automatic format", [](FakeCards& c) { c.sector(0, 0)[1] = 0; }, 0, 0, false},
        {"bad checksum in sector 35", [](FakeCards& c) { c.sector(0, 35)[127] ^= 1; }, 0, 0, false},
        {"a read refused", [](FakeCards& c) {
             c.refuse = [](const FakeCards::Io& o) { return o.kind == 'r' && o.sector == 7; };
         }, 0, 0, false},
        {"a wait reports a failure", [](FakeCards& c) {
             c.fail = [](const FakeCards::Io& o) { return o.kind == 'r' && o.sector == 3 ? 2u : 0u; };
         }, 0, 0, false},
        {"unmarked, formatted instead", [](FakeCards& c) { c.sector(0, 0)[0] = 0; }, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
        if (c.auto_format == 0 && std::string(c.what).rfind("unmarked", 0) == 0) EXPECT_TRUE(written(0).empty());
    }
}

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
    for (int n = 0; n < 15; n++) {
        uint8_t* s = cards.sector(0, n + 1);
        std::memcpy(s, ram() + DIR0 + 32 * n, 32);
        s[127] = xor_sum(s);
    }
    const uint32_t listed = 200;  // slot 2 lists sector 200
    std::memcpy(cards.sector(0, 16 + 2), &listed, 4);
    cards.sector(0, 16 + 2)[127] = xor_sum(cards.sector(0, 18));
    EXPECT_EQ(call(0xBFC00894, 0), 1u);
    struct Want {
        int n;
        uint32_t state, size;
        int16_t link;
    } wants[] = {{0, 0x51, 16384, 4}, {4, 0x53, 0, -1}, {6, 0xA1, 16384, 9}, {9, 0xA3, 0, -1},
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
    put(AUTO_FORMAT, 1);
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
    ASSERT_FALSE(cards.io.empty());
    EXPECT_EQ(cards.io.front().channel, 0u);
    EXPECT_EQ(cards.io.back().channel, 0x10u);
}

// ---- card check, load start, port test, write-back with recovery

TEST_F(CardRun, CardCheckAnswersFromSectorZeroAndTheWaitsReport) {
    struct Case {
        const char* what;
        uint8_t b0, b1;
        uint32_t auto_format;
        bool refuse;
        uint32_t wait;
        uint32_t want;
    } cases[] = {
        {"marked", 'M', 'C', 0, false, 0, 1},   {"unmarked", 'M', 0, 0, false, 0, 0},
        {"unmarked, formatted", 'M', 0, 1, false, 0, 1},
        {"failure report 1", 'M', 'C', 0, false, 1, 0}, {"failure report 4", 'M', 'C', 0, false, 4, 0},
        {"refused", 'M', 'C', 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cards = FakeCards{};
        formatted(0x10);
        cards.sector(0x10, 0)[0] = c.b0;
        cards.sector(0x10, 0)[1] = c.b1;
        put(AUTO_FORMAT, c.auto_format);
        cards.refuse = [&](const FakeCards::Io& o) { return c.refuse && o.kind == 'r'; };
        cards.fail = [&](const FakeCards::Io& o) { return o.kind == 'r' ? c.wait : 0u; };
        entry(DIR1, 5, 0x51, 8192, -1, "X");
        EXPECT_EQ(call(0xBFC01830, 0x10), c.want);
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
    cards.fail = [&](const FakeCards::Io& o) { return o.kind == 'r' && reads++ == 0 ? 3u : 0u; };
    cards.io.clear();
    EXPECT_EQ(call(0xBFC01830, 0x10), 1u);
    EXPECT_EQ(w(DIR1 + 5 * 32), 0xA0u) << "reloaded from the card";
}

TEST_F(CardRun, LoadStartPortTestAndTheAutomaticFormatSwitch) {
    EXPECT_EQ(call(0xBFC016C0, uint32_t(-1)), 1u);  // channel -1 is port 0
    EXPECT_EQ(w(STATE0), 4u);
    EXPECT_EQ(w(0x4C80), 1u);
    put(0x4C80, 9);
    cards.refuse = [](const FakeCards::Io&) { return true; };
    EXPECT_EQ(call(0xBFC016C0, 0), 0u);
    EXPECT_EQ(w(STATE0), 0u);
    EXPECT_EQ(w(0x4C80), 9u);

    record(0x10);
    put(STATE0 + 4, 4);
    EXPECT_EQ(call(0xBFC017D0, REC), 1u);
    EXPECT_EQ(call(0xBFC019B4, REC), 1u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    put(STATE0 + 4, 0);
    put(0xAEA0, 1);
    EXPECT_EQ(call(0xBFC017D0, REC), 0u);
    EXPECT_EQ(w(0xAEA0), 0u) << "the results are cleared";
    cards.refuse = [](const FakeCards::Io&) { return false; };
    EXPECT_EQ(call(0xBFC019B4, REC), 0u);
    EXPECT_EQ(w(REC + 0x18), 0u);
    EXPECT_EQ(cards.sector(0x10, 0)[0], 'M');

    EXPECT_EQ(call(0xBFC017C0, 1), 0u);
    EXPECT_EQ(w(AUTO_FORMAT), 1u);
    EXPECT_EQ(call(0xBFC017C0, 0), 1u);
}

TEST_F(CardRun, WriteBackWritesThe52MarksBeforeThe51AndTurnsAFailureInto1) {
    formatted(0);
    for (int n = 0; n < 15; n++) entry(DIR0, n, 0x51, 0, -1, "E");
    const uint32_t marks = BUF;
    auto set_marks = [&](std::map<int, uint32_t> m) {
        for (int i = 0; i < 15; i++) put(marks + 4 * i, m.count(i) ? m[i] : 0);
    };
    set_marks({{1, 0x51}, {4, 0x52}, {9, 0x52}});
    EXPECT_EQ(call(0xBFC0175C, 0, marks), 0u);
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
    cards.fail = [](const FakeCards::Io& o) { return o.kind == 'w' && o.sector == 10 ? 1u : 0u; };
    EXPECT_EQ(call(0xBFC0175C, 0, marks), 1u);
    EXPECT_EQ(written(0), (std::vector<uint32_t>{5, 10}));
    // A refused closing request ends the same way and restores the state.
    cards.fail = [](const FakeCards::Io&) { return 0u; };
    cards.refuse = [](const FakeCards::Io& o) { return o.kind == 'c'; };
    EXPECT_EQ(call(0xBFC0175C, 0, marks), 1u);
    EXPECT_EQ(w(STATE0), 0u);
}

// ---- name search and open

TEST_F(CardRun, NameSearchMatchesWithWildcardsFromTheGivenEntry) {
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
        {"ABC", 0, 0, 3},   {"ABC", 4, 0, 9},     {"A?C", 0, 0, 3},  {"AB?", 0, 0, 3},  {"AB", 0, 0, 5},
        {"A?Z", 6, 0, 6},   {"abc", 0, 0, ~0u},   {"ABD", 0, 0, ~0u}, {"", 0, 0, ~0u},   {"ABCD", 0, 0, ~0u},
        {"DEL", 0, 0, ~0u}, {"DEL", 0, 1, 7},     {"ABC", 0, 1, ~0u}, {"ABC", 15, 0, ~0u},
    };
    for (const Case& c : cases) {
        put(0x51F0, 0x99);
        name(c.pattern);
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
    for (int n : {2, 5, 9}) entry(DIR0, n, n == 5 ? 0xA2 : 0xA0, 4444, -1, "OLD");
    record(0);
    name("NEW?");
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
    EXPECT_EQ(written(0), (std::vector<uint32_t>{6, 10, 3}));
    EXPECT_EQ(std::memcmp(cards.sector(0, 3), ram() + DIR0 + 2 * 32, 32), 0);

    // Open it again, from the card's directory.
    ASSERT_EQ(call(0xBFC00894, 0), 1u);
    record(0);
    name("NEW?");
    cards.io.clear();
    EXPECT_EQ(call(0xBFC01BC4, REC, NAME, 1), 0u);
    EXPECT_EQ(w(REC + 0x24), 2u);
    EXPECT_EQ(w(REC + 0x20), 24576u);
    EXPECT_TRUE(written(0).empty());
}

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
        put(STATE0 + 4, c.state);
        cards.io.clear();
        EXPECT_EQ(call(0xBFC01BC4, REC, NAME, c.mode), 1u);
        EXPECT_EQ(w(REC + 0x18), c.want_err);
        EXPECT_TRUE(written(0x10).empty());
        put(STATE0 + 4, 0);
    }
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
    EXPECT_TRUE(cards.io.empty());
}

TEST_F(CardRun, ACreateOfZeroBlocksTakesOneEntryAndFailsOnAFullCard) {
    formatted(0);
    for (int n = 0; n < 14; n++) entry(DIR0, n, 0x51, 8192, -1, "X");
    record(0);
    name("ZERO");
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
    cards.fail = [](const FakeCards::Io& o) { return o.kind == 'w' && o.sector == 1 ? 1u : 0u; };
    EXPECT_EQ(call(0xBFC01BC4, REC, NAME, 0x20200), 1u);
    EXPECT_EQ(w(REC + 0x18), 16u);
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

TEST(Rom1Diff, CardRoutinesAgreeWithTheInterpreter) {
    auto mc_sector = [](CPUState& c, uint8_t* ram) {
        std::memset(ram + BUF, 0, 128);
        ram[BUF] = 'M';
        ram[BUF + 1] = 'C';
        c.gpr[4] = 0x80000000u | BUF;
    };
    bios_diff(0x1FC0039C, {{"mark sector", mc_sector}});
    bios_diff(0x1FC003C4, {{"mark sector", mc_sector}});
    bios_diff(0x1FC00514, {{"0x52", [](CPUState& c, uint8_t*) { c.gpr[4] = 0x52; }}});
    bios_diff(0x1FC00520, {{"0x51", [](CPUState& c, uint8_t*) { c.gpr[4] = 0x51; }}});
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
                                c.gpr[6] = 100;
                            }}});
    bios_diff(0x1FC025EC, {{"listed", [](CPUState& c, uint8_t* ram) {
                                std::memset(ram + BROKEN1, 0xFF, 80);
                                ram[BROKEN1 + 12] = 7;
                                ram[BROKEN1 + 13] = ram[BROKEN1 + 14] = ram[BROKEN1 + 15] = 0;
                                c.gpr[4] = 1;
                                c.gpr[5] = 7;
                            }}});
    bios_diff(0x1FC017C0);
    bios_diff(0x1FC01A84, {{"search", [](CPUState& c, uint8_t* ram) {
                                std::memcpy(ram + DIR0 + 2 * 32, "\x51\0\0\0\0\x20\0\0\xFF\xFF" "AB", 12);
                                std::memcpy(ram + NAME, "A?\0", 3);
                                c.gpr[4] = 0;
                                c.gpr[5] = 0;
                                c.gpr[6] = NAME;
                            }}});
}

}  // namespace

namespace {

// A file of `blocks` blocks created on a formatted card of channel ch.
struct FileRun : CardRun {
    void create(uint32_t ch, const char* file, uint32_t blocks) {
        formatted(ch);
        record(ch);
        name(file);
        ASSERT_EQ(call(0xBFC01BC4, REC, NAME, (blocks << 16) | 0x200), 0u);
        put(REC + 0x10, 0);
        cards.io.clear();
    }
    uint32_t rw(uint32_t pc, uint32_t pos, uint32_t buf, uint32_t bytes) {
        put(REC + 0x10, pos);
        return call(pc, REC, 0x80000000u | buf, bytes);
    }
};
constexpr uint32_t READ = 0xBFC02640, WRITE = 0xBFC029A4, SRC = 0x140000, DST = 0x160000;

TEST_F(FileRun, WrittenBytesReadBackThroughTheChainAndTheBrokenList) {
    create(0x10, "ROUND", 2);
    const uint32_t first = w(REC + 0x24);
    for (uint32_t i = 0; i < 16384; i++) ram()[SRC + i] = uint8_t(i * 7 + i / 128);
    // The file's sector 70 lies in its second block; list it as broken.
    const uint32_t second = uint32_t(link(DIR1 + 32 * first));
    const uint32_t broken = 64 * (second + 1) + 6;
    put(BROKEN1 + 4 * 3, broken);
    EXPECT_EQ(rw(WRITE, 0, SRC, 16384), 16384u);
    EXPECT_EQ(w(REC + 0x10), 16384u);
    EXPECT_EQ(w(REC + 0x18), 0u);
    std::vector<uint32_t> ws = written(0x10);
    ASSERT_EQ(ws.size(), 128u);
    EXPECT_EQ(ws[0], 64 * (first + 1));
    EXPECT_EQ(ws[64], 64 * (second + 1));
    EXPECT_EQ(ws[70], 39u) << "the listed sector goes to its replacement";
    size_t closes = 0;
    for (const auto& o : cards.io) closes += o.kind == 'c';
    EXPECT_EQ(closes, 2u) << "one closing request per block";
    EXPECT_EQ(std::memcmp(cards.sector(0x10, 39), ram() + SRC + 70 * 128, 128), 0);

    std::memset(ram() + DST, 0, 16384);
    EXPECT_EQ(rw(READ, 0, DST, 16384), 16384u);
    EXPECT_EQ(std::memcmp(ram() + DST, ram() + SRC, 16384), 0);
    // From the middle of a block: 130 bytes read one sector and report it.
    std::memset(ram() + DST, 0, 256);
    put(0x51E8 + 4, 0);
    EXPECT_EQ(rw(READ, 128 * 63, DST, 130), 0u) << "minus the port's code, 0";
    EXPECT_EQ(w(REC + 0x10), 128u * 64);
    EXPECT_EQ(std::memcmp(ram() + DST, ram() + SRC + 63 * 128, 128), 0);
}

TEST_F(FileRun, AChunkThatStartsInsideABlockStaysInThatBlock) {
    // Blocks 1 and 3 are the file's; block 2 between them is another file's.
    formatted(0);
    entry(DIR0, 0, 0x51, 16384, 2, "MID");
    entry(DIR0, 1, 0x51, 8192, -1, "OTHER");
    entry(DIR0, 2, 0x53, 0, -1);
    record(0);
    name("MID");
    ASSERT_EQ(call(0xBFC01BC4, REC, NAME, 0x8001), 0u);
    const uint32_t first = w(REC + 0x24), second = uint32_t(link(DIR0 + 32 * first));
    ASSERT_EQ(second, 2u);
    const uint32_t next_block = 64 * (first + 2);
    std::vector<uint8_t> other(cards.sector(0, next_block), cards.sector(0, next_block) + 128);
    for (uint32_t i = 0; i < 8192; i++) ram()[SRC + i] = uint8_t(i ^ 0x5A);
    EXPECT_EQ(rw(WRITE, 128 * 60, SRC, 8 * 128), 1024u);
    std::vector<uint32_t> ws = written(0);
    std::vector<uint32_t> want;
    for (uint32_t s = 60; s < 64; s++) want.push_back(64 * (first + 1) + s);
    for (uint32_t s = 0; s < 4; s++) want.push_back(64 * (second + 1) + s);
    EXPECT_EQ(ws, want);
    EXPECT_EQ(std::memcmp(cards.sector(0, next_block), other.data(), 128), 0) << "no sector of the other file";
    std::memset(ram() + DST, 0, 1024);
    EXPECT_EQ(rw(READ, 128 * 60, DST, 1024), 1024u);
    EXPECT_EQ(std::memcmp(ram() + DST, ram() + SRC, 1024), 0);
}

TEST_F(FileRun, AWritePastTheLastBlockStopsThereAndNeverTouchesBlockZero) {
    create(0, "ONE", 1);
    std::vector<uint8_t> block0(cards.card[0].begin(), cards.card[0].begin() + 64 * 128);
    for (uint32_t i = 0; i < 16384; i++) ram()[SRC + i] = 0xEE;
    EXPECT_EQ(rw(WRITE, 0, SRC, 16384), ~0u);
    EXPECT_EQ(w(REC + 0x18), 22u);
    EXPECT_EQ(w(REC + 0x10), 8192u) << "the block that exists was written";
    EXPECT_EQ(written(0).size(), 64u);
    EXPECT_TRUE(std::equal(block0.begin(), block0.end(), cards.card[0].begin())) << "mark, directory, broken list intact";
    EXPECT_EQ(w(STATE0), 0u);
    // The read is bounded the same way.
    EXPECT_EQ(rw(READ, 0, DST, 16384), ~0u);
    EXPECT_EQ(w(REC + 0x18), 22u);
    // An asynchronous write that starts at the end maps no sector: refused.
    put(REC, 0x8000);
    put(REC + 0x20, 16384);  // a size larger than the chain
    cards.io.clear();
    EXPECT_EQ(rw(WRITE, 8192, SRC, 128), ~0u);
    EXPECT_EQ(w(REC + 0x18), 22u);
    EXPECT_TRUE(cards.io.empty());
    EXPECT_EQ(w(STATE0), 0u);
}

TEST_F(FileRun, PositionAndPortErrorsOfReadAndWrite) {
    create(0, "ERR", 1);
    struct Case {
        const char* what;
        uint32_t pc, pos, bytes, state, want, err, pos_after;
    } cases[] = {
        {"read at the size", READ, 8192, 128, 0, ~0u, 22, 8192},
        {"write at the size", WRITE, 8192, 128, 0, ~0u, 22, 8192},
        {"read off a sector", READ, 8191, 128, 0, ~0u, 22, 8191},
        {"write when busy", WRITE, 0, 128, 2, ~0u, 0x55, 0},
        {"read of nothing", READ, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(REC + 0x18, 0x55);
        put(STATE0, c.state);
        EXPECT_EQ(rw(c.pc, c.pos, SRC, c.bytes), c.want);
        EXPECT_EQ(w(REC + 0x18), c.err);
        EXPECT_EQ(w(REC + 0x10), c.pos_after);
        put(STATE0, 0);
    }
    // A failed wait on the third sector: the port's code, nothing counted.
    cards.io.clear();
    int n = 0;
    cards.fail = [&](const FakeCards::Io& o) { return o.kind == 'r' && ++n == 3 ? 2u : 0u; };
    EXPECT_EQ(rw(READ, 0, DST, 8192), uint32_t(-2));
    EXPECT_EQ(w(0x51E8), 2u);
    EXPECT_EQ(w(REC + 0x10), 0u);
    // A write whose wait fails after the fifth sector makes no closing request.
    n = 0;
    cards.io.clear();
    cards.fail = [&](const FakeCards::Io& o) { return o.kind == 'w' && ++n == 5 ? 1u : 0u; };
    EXPECT_EQ(rw(WRITE, 0, SRC, 8192), ~0u);
    for (const auto& o : cards.io) EXPECT_NE(o.kind, 'c');
}

TEST_F(FileRun, AsynchronousStartsRecordTheTransferAndStartTheFirstSector) {
    create(0x10, "ASYNC", 1);
    const uint32_t first = w(REC + 0x24);
    put(REC, 0x8000);
    EXPECT_EQ(rw(READ, 256, SRC, 256), 0u);
    EXPECT_EQ(w(STATE0 + 4), 2u);
    EXPECT_EQ(w(0x4BC4 + 4), 2u);
    EXPECT_EQ(w(0x4BCC + 4), 2u);
    EXPECT_EQ(w(0x4BB4 + 4), 0x80000000u | SRC);
    EXPECT_EQ(w(0x4BAC + 4), REC);
    EXPECT_EQ(w(0x4BBC + 4), 64 * (first + 1) + 2);
    EXPECT_EQ(w(REC + 0x18), 0u);
    EXPECT_EQ(w(REC + 0x10), 256u) << "the position is the handler's";
    put(STATE0 + 4, 0);
    k.log.clear();
    EXPECT_EQ(rw(WRITE, 0, SRC, 0), 0u);
    EXPECT_EQ(w(0x4C00), 1u);
    EXPECT_EQ(w(STATE0 + 4), 0u);
    ASSERT_FALSE(k.log.empty());
    EXPECT_EQ(k.log.back(), (rom1_test::Call{0xB0, 0x07, 0xF4000001u, 4, k.log.back().a2, k.log.back().a3}));
    cards.refuse = [](const FakeCards::Io&) { return true; };
    EXPECT_EQ(rw(WRITE, 0, SRC, 128), ~0u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    EXPECT_EQ(w(STATE0 + 4), 3u);
}

TEST_F(CardRun, RelocationTakesTheFirstFreeSlotAndWritesItsListSector) {
    for (int i = 0; i < 20; i++) put(BROKEN1 + 4 * i, ~0u);
    put(BROKEN1, 500);
    put(BROKEN1 + 4, 501);
    for (int i = 0; i < 128; i++) ram()[SRC + i] = uint8_t(i + 1);
    EXPECT_EQ(call(0xBFC0052C, 0x10, 700, SRC), 1u);
    EXPECT_EQ(written(0x10), (std::vector<uint32_t>{38, 18}));
    EXPECT_EQ(std::memcmp(cards.sector(0x10, 38), ram() + SRC, 128), 0);
    const uint8_t* list = cards.sector(0x10, 18);
    uint32_t v;
    std::memcpy(&v, list, 4);
    EXPECT_EQ(v, 700u);
    for (int i = 4; i < 127; i++) ASSERT_EQ(list[i], 0) << i;
    EXPECT_EQ(list[127], xor_sum(list));
    EXPECT_EQ(w(BROKEN1 + 8), 700u);
    // A refused replacement write marks its slot -2 and the next one is tried.
    cards.io.clear();
    cards.refuse = [](const FakeCards::Io& o) { return o.sector == 39; };
    EXPECT_EQ(call(0xBFC0052C, 0x10, 701, SRC), 1u);
    EXPECT_EQ(w(BROKEN1 + 12), uint32_t(-2));
    EXPECT_EQ(w(BROKEN1 + 16), 701u);
    EXPECT_EQ(written(0x10), (std::vector<uint32_t>{39, 40, 20}));
    // Every slot used: 0 at once, no kernel call.
    for (int i = 0; i < 20; i++) put(BROKEN1 + 4 * i, 9);
    cards.io.clear();
    EXPECT_EQ(call(0xBFC0052C, 0x10, 702, SRC), 0u);
    EXPECT_TRUE(cards.io.empty());
}

TEST(Rom1Diff, FileTransfersAgreeWithTheInterpreter) {
    bios_diff(0x1FC00E98, {{"port 1", [](CPUState& c, uint8_t*) {
                                c.gpr[4] = 1;
                                c.gpr[5] = 4;
                            }}});
    bios_diff(0x1FC02640, {{"busy port", [](CPUState& c, uint8_t* ram) {
                                const uint32_t busy = 1;
                                std::memcpy(ram + STATE0, &busy, 4);
                                c.gpr[4] = REC;
                            }}});
}

}  // namespace

namespace {

TEST_F(CardRun, EraseMarksTheChainErasedAndRenameReplacesTheName) {
    formatted(0);
    for (int n = 0; n < 15; n++) entry(DIR0, n, 0xA0, 0, -1);
    entry(DIR0, 2, 0x51, 24576, 5, "THREE");
    entry(DIR0, 5, 0x52, 0, 9);
    entry(DIR0, 9, 0x53, 0, -1);
    entry(DIR0, 6, 0x51, 8000, 3, "ONE");
    entry(DIR0, 3, 0x53, 0, -1);
    entry(DIR0, 11, 0x51, 16384, 12, "SHORT");  // the size says two blocks, the chain has three
    entry(DIR0, 12, 0x52, 0, 13);
    entry(DIR0, 13, 0x53, 0, -1);
    record(0);
    name("THR?E");
    EXPECT_EQ(call(0xBFC01EEC, REC, NAME), 0u);
    EXPECT_EQ(w(REC + 0x18), 0u);
    EXPECT_EQ(w(DIR0 + 2 * 32), 0xA1u);
    EXPECT_EQ(w(DIR0 + 5 * 32), 0xA2u);
    EXPECT_EQ(w(DIR0 + 9 * 32), 0xA3u);
    EXPECT_EQ(w(DIR0 + 2 * 32 + 4), 24576u) << "an erase keeps sizes, links and names";
    EXPECT_EQ(written(0), (std::vector<uint32_t>{6, 10, 3}));
    cards.io.clear();
    name("ONE");
    EXPECT_EQ(call(0xBFC01EEC, REC, NAME), 0u);
    EXPECT_EQ(w(DIR0 + 6 * 32), 0xA1u);
    EXPECT_EQ(w(DIR0 + 3 * 32), 0x53u) << "a small size erases the first entry alone";
    EXPECT_EQ(written(0), std::vector<uint32_t>{7});
    name("SHORT");
    EXPECT_EQ(call(0xBFC01EEC, REC, NAME), 0u);
    EXPECT_EQ(w(DIR0 + 12 * 32), 0xA2u);
    EXPECT_EQ(w(DIR0 + 13 * 32), 0x53u);
    name("NONE");
    EXPECT_EQ(call(0xBFC01EEC, REC, NAME), 1u);
    EXPECT_EQ(w(REC + 0x18), 2u);
    // The erased file is found again when erased files are asked for.
    cards.search_mode = 1;
    name("THREE");
    EXPECT_EQ(call(0xBFC01A84, 0, 0, NAME), 2u);
    cards.search_mode = 0;

    entry(DIR0, 7, 0x51, 8192, -1, "SIXSIX");
    name("SIXSIX");
    name("AB", NAME + 0x40);
    cards.io.clear();
    EXPECT_EQ(call(0xBFC023C8, REC, NAME, 0, NAME + 0x40), 0u);
    EXPECT_EQ(std::memcmp(ram() + DIR0 + 7 * 32 + 10, "AB\0SIX\0", 7), 0);
    EXPECT_EQ(written(0), std::vector<uint32_t>{8});
    struct Case {
        const char* old_name;
        const char* new_name;
        uint32_t err;
    } fails[] = {{"AB", "AB", 17}, {"NONE", "FREE", 2}, {"NONE", "AB", 17}};
    for (const Case& c : fails) {
        name(c.old_name);
        name(c.new_name, NAME + 0x40);
        cards.io.clear();
        EXPECT_EQ(call(0xBFC023C8, REC, NAME, 0, NAME + 0x40), 1u) << c.old_name << " " << c.new_name;
        EXPECT_EQ(w(REC + 0x18), c.err);
        EXPECT_TRUE(written(0).empty());
    }
    // A name longer than the field is cut to 21 characters and ends there.
    name("AB");
    name("ABCDEFGHIJKLMNOPQRSTUVWXYZ", NAME + 0x40);
    EXPECT_EQ(call(0xBFC023C8, REC, NAME, 0, NAME + 0x40), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram() + DIR0 + 7 * 32 + 10)), "ABCDEFGHIJKLMNOPQRSTU");
}

TEST_F(CardRun, AFailedWriteBackUndoesTheEraseAndTheRenameInRam) {
    formatted(0x10);
    entry(DIR1, 2, 0x51, 16384, 5, "GONE");
    entry(DIR1, 5, 0x53, 0, -1);
    record(0x10);
    name("GONE");
    cards.fail = [](const FakeCards::Io& o) { return o.kind == 'w' ? 1u : 0u; };
    EXPECT_EQ(call(0xBFC01EEC, REC, NAME), 1u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    for (int n : {2, 5}) {
        EXPECT_EQ(w(DIR1 + n * 32), 0xA0u);
        EXPECT_EQ(w(DIR1 + n * 32 + 4), 0u);
        EXPECT_EQ(link(DIR1 + n * 32), -1);
    }
    entry(DIR1, 4, 0x51, 8192, -1, "KEEPME");
    name("KEEP?E");
    name("NEW", NAME + 0x40);
    EXPECT_EQ(call(0xBFC023C8, REC, NAME, 0, NAME + 0x40), 1u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    EXPECT_STREQ(reinterpret_cast<char*>(ram() + DIR1 + 4 * 32 + 10), "KEEP?E") << "the argument is put back";
}

}  // namespace

namespace {

struct DoneRun : FileRun {
    // The kernel enters the handler at the end of a transfer; the case
    // routine comes from the state table in the image.
    uint32_t complete() { return call(0xBFC00EE0); }
    std::vector<rom1_test::Call> events() {
        std::vector<rom1_test::Call> out;
        for (const auto& c : k.log)
            if (c.vec == 0xB0 && c.fn == 0x07) out.push_back(c);
        return out;
    }
};

TEST_F(DoneRun, AnAsynchronousReadGoesOnSectorBySectorAndEndsWithTheFilesEvent) {
    create(0x10, "ASYNC", 1);
    const uint32_t first = w(REC + 0x24);
    for (uint32_t s = 0; s < 3; s++) std::memset(cards.sector(0x10, 64 * (first + 1) + 5 + s), int(0x30 + s), 128);
    put(REC, 0x8000);
    put(REC + 0x28, 6);  // the record's number
    EXPECT_EQ(rw(READ, 5 * 128, DST, 3 * 128), 0u);
    k.log.clear();
    EXPECT_EQ(complete(), 0x10000u);
    EXPECT_EQ(complete(), 0x10000u);
    EXPECT_EQ(w(STATE0 + 4), 2u);
    complete();
    EXPECT_EQ(w(STATE0 + 4), 0u);
    EXPECT_EQ(w(0x4BC4 + 4), 0u);
    for (uint32_t s = 0; s < 3; s++) EXPECT_EQ(ram()[DST + 128 * s], 0x30 + s) << s;
    EXPECT_EQ(w(REC + 0x10), 7u * 128) << "advanced for every further sector";
    const auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].a0, 0xF4000001u);
    EXPECT_EQ(ev[0].a1, 4u);
    EXPECT_EQ(ev[1].a0, 6u) << "the file's own event";
    EXPECT_EQ(ev[1].a1, 4u);
}

TEST_F(DoneRun, AnAsynchronousWriteClosesAfterItsLastSector) {
    create(0, "AW", 1);
    const uint32_t first = w(REC + 0x24);
    put(REC, 0x8000);
    for (uint32_t i = 0; i < 256; i++) ram()[SRC + i] = uint8_t(i);
    EXPECT_EQ(rw(WRITE, 0, SRC, 256), 0u);
    complete();  // the first sector ended: the second starts
    EXPECT_EQ(w(0x4BBC), 64 * (first + 1) + 1);
    put(REC + 0x28, 3);
    complete();  // the last one ended: the closing request, state 7
    EXPECT_EQ(w(STATE0), 7u);
    EXPECT_EQ(w(0x4C00), 0u);
    k.log.clear();
    complete();  // the closing request ended: the file's event, then the finish
    EXPECT_EQ(w(STATE0), 0u);
    const auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].a0, 3u);
    EXPECT_EQ(ev[1].a0, 0xF4000001u);
    EXPECT_EQ(ev[1].a1, 4u);
    EXPECT_EQ(w(REC + 0x10), 256u);
    EXPECT_EQ(written(0), (std::vector<uint32_t>{64 * (first + 1), 64 * (first + 1) + 1}));
    EXPECT_EQ(std::memcmp(cards.sector(0, 64 * (first + 1) + 1), ram() + SRC + 128, 128), 0);
}

TEST_F(DoneRun, AnAsynchronousTransferWhoseChainEndsFinishesWithTheErrorEvent) {
    create(0, "END", 1);
    for (int i = 0; i < 20; i++) ASSERT_EQ(w(BROKEN0 + 4 * i), ~0u);
    std::vector<uint8_t> block0(cards.card[0].begin(), cards.card[0].begin() + 64 * 128);
    put(REC, 0x8000);
    EXPECT_EQ(rw(WRITE, 63 * 128, SRC, 2 * 128), 0u);
    k.log.clear();
    cards.io.clear();
    complete();
    EXPECT_TRUE(cards.io.empty()) << "no sector -1 and no unrecorded replacement sector is written";
    EXPECT_TRUE(std::equal(block0.begin(), block0.end(), cards.card[0].begin()));
    EXPECT_EQ(w(0xAE9C), 1u);
    EXPECT_EQ(w(0x4C00), 0u);
    EXPECT_EQ(w(STATE0), 0u);
    const auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].a0, 0xF4000001u);
    EXPECT_EQ(ev[0].a1, 0x8000u);
    // The same for a read.
    put(REC + 0x10, 63 * 128);
    EXPECT_EQ(rw(READ, 63 * 128, DST, 2 * 128), 0u);
    cards.io.clear();
    complete();
    EXPECT_TRUE(cards.io.empty());
    EXPECT_EQ(w(STATE0), 0u);
    // A state beyond the table is the error finish too.
    put(STATE0, 9);
    put(0xAE9C, 0);
    complete();
    EXPECT_EQ(w(0xAE9C), 1u);
    EXPECT_EQ(w(STATE0), 0u);
}


// The directory load driven by completions: block 0 of a card image, one
// sector per entry of the completion handler.
struct DirLoadRun : DoneRun {
    void card_sector(uint32_t ch, uint32_t s, const void* data, size_t n, bool good = true) {
        uint8_t* p = cards.sector(ch, s);
        std::memset(p, 0, 128);
        std::memcpy(p, data, n);
        p[127] = uint8_t(xor_sum(p) ^ (good ? 0 : 1));
    }
    void card_entry(uint32_t ch, int n, uint32_t state, uint32_t size, int16_t lnk, const char* nm = "", bool good = true) {
        uint8_t e[32] = {};
        std::memcpy(e, &state, 4);
        std::memcpy(e + 4, &size, 4);
        std::memcpy(e + 8, &lnk, 2);
        std::strncpy(reinterpret_cast<char*>(e + 10), nm, 21);
        card_sector(ch, n + 1, e, 32, good);
    }
    void card_broken(uint32_t ch, int i, uint32_t v, bool good = true) { card_sector(ch, 16 + i, &v, 4, good); }
    // A formatted block 0 with the given mark.
    void blank(uint32_t ch, const char* mark = "MC") {
        card_sector(ch, 0, mark, 2);
        for (int n = 0; n < 15; n++) card_entry(ch, n, 0xA0, 0, -1);
        for (int i = 0; i < 20; i++) card_broken(ch, i, ~0u);
    }
    uint32_t dir(uint32_t ch) { return ch ? DIR1 : DIR0; }
    // Load start, then one completion per sector read until the port is
    // idle; the completions made, or -1 when the start was refused.
    int load(uint32_t ch) {
        k.log.clear();
        cards.io.clear();
        if (call(0xBFC016C0, ch) != 1) return -1;
        const uint32_t state = STATE0 + 4 * (ch >> 4);
        int n = 0;
        while (w(state) != 0 && n < 64) {
            complete();
            n++;
        }
        return n;
    }
    std::vector<uint32_t> reads() {
        std::vector<uint32_t> out;
        for (const auto& o : cards.io) out.push_back(o.kind == 'r' ? o.sector : ~0u);
        return out;
    }
};

TEST_F(DirLoadRun, ACompletionLoadOfPort1ReadsSectors0To35AndEndsAsTheSynchronousLoad) {
    blank(0x10);
    card_entry(0x10, 2, 0x51, 16384, 4, "TWO BLOCKS");
    card_entry(0x10, 4, 0x52, 0, -1, "SECOND");
    card_entry(0x10, 7, 0x52, 0, -1, "ORPHAN");  // no chain reaches it
    card_entry(0x10, 9, 0x51, 8192, -1, "SOLO");
    card_broken(0x10, 3, 77);
    ASSERT_EQ(call(0xBFC00894, 0x10), 1u);
    std::vector<uint8_t> want(ram() + DIR1, ram() + DIR1 + 480), want_broken(ram() + BROKEN1, ram() + BROKEN1 + 80);
    ASSERT_EQ(w(DIR1 + 7 * 32), 0xA0u);
    std::memset(ram() + DIR1, 0xCC, 480);
    std::memset(ram() + BROKEN1, 0xCC, 80);
    std::memset(ram() + DIR0, 0x77, 480);

    EXPECT_EQ(load(0x10), 36);
    std::vector<uint32_t> sectors(36);
    for (uint32_t s = 0; s < 36; s++) sectors[s] = s;
    EXPECT_EQ(reads(), sectors) << "nothing is written, not even sector 63";
    for (const auto& o : cards.io) EXPECT_EQ(o.channel, 0x10u);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), ram() + DIR1));
    EXPECT_TRUE(std::equal(want_broken.begin(), want_broken.end(), ram() + BROKEN1));
    EXPECT_STREQ(reinterpret_cast<char*>(ram() + DIR1 + 7 * 32 + 10), "ORPHAN") << "a freed entry keeps its name";
    EXPECT_EQ(ram()[DIR0], 0x77) << "port 0 untouched";
    EXPECT_EQ(w(0x4C84), 0u);
    EXPECT_EQ(w(0x4C7C), 0u);
    const auto ev = events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().a0, 0xF4000001u);
    EXPECT_EQ(ev.back().a1, 4u);
}

TEST_F(DirLoadRun, MarksChecksumsChainsAndRefusalsEndTheLoadAsTheirCaseSays) {
    struct Case {
        const char* what;
        std::function<void(DirLoadRun&)> card;
        int completions;
        uint32_t event, error_flag, new_card_flag, phase;
        std::function<void(DirLoadRun&)> check;
    } cases[] = {
        {"no mark: the directory stays as it was", [](DirLoadRun& t) { t.blank(0, "XC"); }, 1, 0x2000, 0, 1, 0,
         [](DirLoadRun& t) { EXPECT_EQ(t.ram()[DIR0 + 40], 0x55); }},
        {"a mark with a bad checksum is a mark; bad sectors are skipped",
         [](DirLoadRun& t) {
             t.blank(0);
             t.cards.sector(0, 0)[127] ^= 0xFF;
             t.card_entry(0, 5, 0x51, 8192, -1, "LOST", false);
             t.card_broken(0, 2, 500, false);
             t.card_broken(0, 4, 600);
         },
         36, 4, 0, 0, 0,
         [](DirLoadRun& t) {
             const uint8_t free_entry[32] = {0xA0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
             EXPECT_EQ(std::memcmp(t.ram() + DIR0 + 5 * 32, free_entry, 32), 0);
             EXPECT_EQ(t.w(BROKEN0 + 8), ~0u);
             EXPECT_EQ(t.w(BROKEN0 + 16), 600u);
         }},
        {"only 0x51 heads a chain; a head reached twice is kept",
         [](DirLoadRun& t) {
             t.blank(0);
             t.card_entry(0, 3, 0xA1, 16384, 6, "ERASED");
             t.card_entry(0, 6, 0x52, 0, -1);
             t.card_entry(0, 1, 0x51, 16384, 4, "A");
             t.card_entry(0, 4, 0x53, 0, -1);
             t.card_entry(0, 8, 0x51, 3 * 8192, 8, "LOOP");
         },
         36, 4, 0, 0, 0,
         [](DirLoadRun& t) {
             EXPECT_EQ(t.w(DIR0 + 3 * 32), 0xA0u);
             EXPECT_EQ(t.w(DIR0 + 6 * 32), 0xA0u);
             EXPECT_EQ(t.w(DIR0 + 4 * 32), 0x53u);
             EXPECT_EQ(t.w(DIR0 + 8 * 32), 0x51u);
         }},
        {"sector 1 refused: the error finish, the directory already reset",
         [](DirLoadRun& t) {
             t.blank(0);
             t.card_entry(0, 0, 0x51, 8192, -1, "X");
             t.cards.refuse = [](const FakeCards::Io& o) { return o.sector == 1; };
         },
         1, 0x8000, 1, 0, 0,
         [](DirLoadRun& t) {
             for (int n = 0; n < 15; n++) EXPECT_EQ(t.w(DIR0 + 32 * n), 0xA0u) << n;
             EXPECT_EQ(t.link(DIR0), -1);
         }},
        {"sector 16 refused: the port ends, the phase moves on to 3",
         [](DirLoadRun& t) {
             t.blank(0);
             t.card_entry(0, 0, 0x51, 8192, -1, "X");
             t.cards.refuse = [](const FakeCards::Io& o) { return o.sector == 16; };
         },
         16, 0x8000, 0, 0, 3, [](DirLoadRun& t) { EXPECT_EQ(t.w(DIR0), 0x51u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cards.refuse = [](const FakeCards::Io&) { return false; };
        std::memset(ram() + DIR0, 0x55, 480);
        std::memset(ram() + BROKEN0, 0x55, 80);
        for (uint32_t a : {0xAE9Cu, 0xAEA4u}) put(a, 0);
        put(0x4C00, 7);
        c.card(*this);
        EXPECT_EQ(load(0), c.completions);
        const auto ev = events();
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.back().a0, 0xF4000001u);
        EXPECT_EQ(ev.back().a1, c.event);
        EXPECT_EQ(w(0xAE9C), c.error_flag);
        EXPECT_EQ(w(0xAEA4), c.new_card_flag);
        EXPECT_EQ(w(0x4C80), c.phase);
        EXPECT_TRUE(c.event == 4 || c.phase != 0 || w(0x4C00) == 0) << "mc_io_done";
        c.check(*this);
    }
}

TEST_F(DirLoadRun, AnUnknownPhaseReturns0x4DAndChangesNothing) {
    put(STATE0, 4);
    put(0x4C80, 7);
    put(0x4C78, 5);
    cards.io = {{'r', 0, 0}};
    std::memset(ram() + DIR0, 0x55, 480);
    k.log.clear();
    EXPECT_EQ(complete(), 0x4Du);
    EXPECT_EQ(w(STATE0), 4u);
    EXPECT_EQ(w(0x4C80), 7u);
    EXPECT_EQ(w(0x4C78), 5u);
    EXPECT_EQ(ram()[DIR0 + 100], 0x55);
    EXPECT_TRUE(events().empty());
}

TEST(Rom1Diff, TheCompletionLoadAgreesWithTheInterpreter) {
    // Entered as the kernel does, through the completion handler: both ports
    // in state 4 at the phase, their buffers holding a marked sector 0.
    auto at_phase = [](uint32_t phase) {
        return [phase](CPUState&, uint8_t* ram) {
            const uint32_t state = 4, count = phase == 2 ? 14 : 3;
            for (uint32_t p = 0; p < 2; p++) {
                std::memcpy(ram + STATE0 + 4 * p, &state, 4);
                std::memcpy(ram + 0x4C80 + 4 * p, &phase, 4);
                std::memcpy(ram + 0x4C78 + 4 * p, &count, 4);
                uint8_t* f = ram + FRAME0 + 128 * p;
                std::memset(f, 0, 128);
                f[0] = 'M';
                f[1] = 'C';
            }
        };
    };
    bios_diff(0x1FC00EE0, {{"mark", at_phase(1)}, {"last directory sector", at_phase(2)}, {"broken list", at_phase(3)}});
}
}  // namespace

namespace {

TEST_F(CardRun, FailureHandlersRaiseTheirWordAndFinishADrivenPort) {
    struct Case {
        uint32_t pc, word, kind;
    } handlers[] = {{0xBFC01570, 0xAE9C, 0x8000}, {0xBFC015E0, 0xAEA0, 0x100}, {0xBFC01650, 0xAEA4, 0x2000}};
    for (const Case& h : handlers) {
        for (uint32_t channel : {0x10u, 0u, ~0u}) {
            const uint32_t port = channel == 0x10 ? 1 : 0;
            SCOPED_TRACE(std::to_string(h.pc) + " channel " + std::to_string(channel));
            cards.io = {{'r', channel, 0}};  // B0:58 answers the last transfer's channel
            for (uint32_t state : {0u, 2u}) {
                put(h.word, 0);
                put(STATE0 + 4 * port, state);
                put(0x4C80 + 4 * port, 3);
                k.log.clear();
                const uint32_t v = call(h.pc);
                EXPECT_EQ(w(h.word), 1u);
                EXPECT_EQ(w(STATE0 + 4 * port), 0u);
                bool event = false;
                for (const auto& c : k.log)
                    if (c.vec == 0xB0 && c.fn == 0x07) event = c.a0 == 0xF4000001u && c.a1 == h.kind;
                EXPECT_EQ(event, state != 0);
                EXPECT_EQ(w(0x4C80 + 4 * port), state ? 0u : 3u);
                if (!state) EXPECT_EQ(v, 0u);
            }
        }
    }
}

TEST_F(CardRun, MessageAndHaltPrintsTwiceAndIdlesAtItsLoopHead) {
    struct Case {
        uint32_t pc, text, arg, loop;
        bool caller;
    } cases[] = {{0xBFC0153C, 0xBFC09638, 0xBFC09620, 0xBFC01568, false},
                 {0xBFC01A44, 0xBFC09690, 0xBFC09684, 0xBFC01A7C, true},
                 {0xBFC02554, 0xBFC09690, 0xBFC096C8, 0xBFC0258C, true}};
    for (const Case& c : cases) {
        std::vector<std::array<uint32_t, 3>> prints;
        k.extra = [&](CPUState* cp, uint32_t phys) {
            if (phys != 0x1FC091ECu) return 0;
            prints.push_back({cp->gpr[4], cp->gpr[5], cp->gpr[6]});
            return 1;
        };
        cpu.gpr[31] = 0x80012348u;  // as if called from 0x80012340
        cpu.gpr[29] = STACK;
        psx_scheduler_set_cycle_limit(psx_get_cycle_count() + 20000);
        cpu.pc = c.pc;
        psx_scheduler_run(&cpu);
        psx_scheduler_set_cycle_limit(0);
        psx_scheduler_clear_stop();
        ASSERT_EQ(prints.size(), 2u) << std::hex << c.pc;
        EXPECT_EQ(prints[0][0], c.text);
        EXPECT_EQ(prints[0][1], c.arg);
        EXPECT_EQ(prints[0][2], c.caller ? 0x80012348u : 5u);
        EXPECT_EQ(prints[1][0], 0xBFC09670u);
        EXPECT_EQ(cpu.pc, c.loop) << std::hex << c.pc;
    }
}

}  // namespace

namespace {

TEST(Rom1Layout, CardRoutinesWithFixedBlocksHaveTheirResumePointsAndCharges) {
    using rom1_test::expect_layout;
    expect_layout({0x1FC0039C, {0xBFC0039C, 0xBFC003A8, 0xBFC003BC}, {15, 27, 10}});
    expect_layout({0x1FC003C4, {0xBFC003C4, 0xBFC003D0, 0xBFC003E4}, {15, 27, 27}});
    expect_layout({0x1FC00514, {0xBFC00514}, {15}});
    expect_layout({0x1FC00520, {0xBFC00520}, {15}});
    expect_layout({0x1FC016C0,
                   {0xBFC016C0, 0xBFC016DC, 0xBFC016E0, 0xBFC0171C, 0xBFC01724, 0xBFC0173C, 0xBFC01754},
                   {35, 5, 75, 10, 30, 38, 10}});
    expect_layout({0x1FC0175C,
                   {0xBFC0175C, 0xBFC01774, 0xBFC0177C, 0xBFC01794, 0xBFC017AC, 0xBFC017B0},
                   {30, 10, 34, 34, 7, 22}});
    expect_layout({0x1FC017C0, {0xBFC017C0}, {22}});
    expect_layout({0x1FC017D0,
                   {0xBFC017D0, 0xBFC017E0, 0xBFC017E4, 0xBFC01808, 0xBFC01818, 0xBFC01828},
                   {22, 5, 47, 20, 24, 10}});
    expect_layout({0x1FC019B4,
                   {0xBFC019B4, 0xBFC019D8, 0xBFC019DC, 0xBFC01A00, 0xBFC01A08, 0xBFC01A14, 0xBFC01A1C, 0xBFC01A38},
                   {47, 5, 47, 10, 17, 10, 41, 15}});
    for (uint32_t base : {0x1FC01570u, 0x1FC015E0u, 0x1FC01650u}) {
        const uint32_t b = base | 0xA0000000u;
        expect_layout({base, {b, b + 0x24, b + 0x2C, b + 0x34, b + 0x54, b + 0x60}, {45, 10, 10, 42, 17, 22}});
    }
    expect_layout({0x1FC0153C, {0xBFC0153C, 0xBFC01554, 0xBFC01560, 0xBFC01568}, {}});
    expect_layout({0x1FC01A44, {0xBFC01A44, 0xBFC01A68, 0xBFC01A74, 0xBFC01A7C}, {}});
    expect_layout({0x1FC02554, {0xBFC02554, 0xBFC02578, 0xBFC02584, 0xBFC0258C}, {}});
    expect_layout({0x1FC00C48,
                   {0xBFC00C48, 0xBFC00C88, 0xBFC00C94, 0xBFC00CA0, 0xBFC00CAC, 0xBFC00CCC, 0xBFC00CD4, 0xBFC00CDC},
                   {}});
}

}  // namespace

namespace {

TEST_F(CardRun, AListingWalksTheMatchingFilesWithTheSharedPattern) {
    formatted(0);
    entry(DIR0, 1, 0x51, 8192, -1, "GAME01");
    entry(DIR0, 4, 0x51, 16384, 5, "GAME02");
    entry(DIR0, 5, 0x53, 0, -1);
    entry(DIR0, 9, 0x51, 8192, -1, "OTHER");
    entry(DIR0, 14, 0x51, 8192, -1, "ABCDEFGHIJKLMNOPQRST");  // 20 bytes
    const uint32_t INFO = 0x9000;
    auto list = [&](uint32_t pc, const char* pattern) {
        record(0);
        if (pattern) name(pattern);
        std::memset(ram() + INFO, 0xCC, 40);
        return pc == 0xBFC02258 ? call(pc, REC, NAME, INFO) : call(pc, REC, INFO);
    };
    EXPECT_EQ(list(0xBFC02258, "GAME*"), INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(ram() + INFO), "GAME01");
    EXPECT_EQ(w(INFO + 0x14), 0x50u);
    EXPECT_EQ(w(INFO + 0x18), 8192u);
    EXPECT_EQ(w(INFO + 0x20), 128u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram() + 0x51F4)), "GAME????????????????");
    EXPECT_EQ(list(0xBFC02144, nullptr), INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(ram() + INFO), "GAME02");
    EXPECT_EQ(w(INFO + 0x18), 16384u);
    EXPECT_EQ(list(0xBFC02144, nullptr), 0u);
    EXPECT_EQ(w(REC + 0x18), 2u);
    EXPECT_EQ(list(0xBFC02144, nullptr), 0u) << "stays at the end until a new start";
    // An empty name lists names of 1 to 19 bytes; "*" also the 20-byte one.
    std::vector<std::string> all;
    for (uint32_t v = list(0xBFC02258, ""); v; v = list(0xBFC02144, nullptr))
        all.push_back(reinterpret_cast<char*>(ram() + INFO));
    EXPECT_EQ(all, (std::vector<std::string>{"GAME01", "GAME02", "OTHER"}));
    EXPECT_EQ(list(0xBFC02258, "*"), INFO);
    all.clear();
    uint32_t attribute = 1, sector = 0;
    for (uint32_t v = INFO; v; v = list(0xBFC02144, nullptr)) {
        all.push_back(reinterpret_cast<char*>(ram() + INFO));
        attribute = w(INFO + 0x14);
        sector = w(INFO + 0x20);
    }
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(attribute, 0u) << "a 20-byte name's 0 lands on the attribute";
    EXPECT_EQ(sector, 960u);
    // A name longer than the pattern is cut to 20 bytes and its 0.
    EXPECT_EQ(list(0xBFC02258, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram() + 0x51F4)), "ABCDEFGHIJKLMNOPQRST");
    // A busy port: error 16 and the pattern as it was.
    put(STATE0, 1);
    EXPECT_EQ(list(0xBFC02258, "X*"), 0u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram() + 0x51F4)), "ABCDEFGHIJKLMNOPQRST");
}

}  // namespace
