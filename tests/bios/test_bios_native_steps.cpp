// The steps translated code repeats, seen from outside: the cycle count it
// keeps to itself is the machine's at every call out and at the way out,
// and what a call out or an MTC0 changes is taken again before the next step.
// bios_diff.h first: bios_native.h gives what it includes hidden visibility,
// and the diff's structs hold those types.
#include "bios_diff.h"
#include "core/bios_native.h"
#include "psx_dirty_ram.h"

#include <string>
#include <tuple>

namespace {

using namespace bios_diff_detail;

constexpr uint32_t IO = 0x1F801100u;  // a root counter register: outside RAM, through the accessor
constexpr uint32_t RAM_WORD = 0x80012340u;

uint64_t g_seen_cycle = 0;
uint32_t g_probe_reads = 0;
// Reads as the bus does, notes the count it was called at and takes 7 cycles of its own.
uint32_t probe_read_word(uint32_t a) {
    g_seen_cycle = psx_cycle_count;
    ++g_probe_reads;
    psx_cycle_count += 7;
    return psx_read_word(a);
}

struct NativeSteps : ::testing::Test {
    CPUState cpu{};
    void SetUp() override {
        prepare(cpu, 0, nullptr, false);
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        g_probe_reads = 0;
    }
    void TearDown() override { memory_set_sr_ptr(nullptr); }
};

TEST_F(NativeSteps, TheCountIsTheMachinesAtEveryCallOutAndAtTheWayOut) {
    cpu.read_word = probe_read_word;
    const uint64_t start = psx_cycle_count;
    BxRun R;
    bx_enter(&cpu, R, 0x1234u);
    bx_charge(&cpu, R, 10);
    bx_charge(&cpu, R, 5);
    (void)bx_load<4>(&cpu, R, IO);
    EXPECT_EQ(g_seen_cycle, start + 15) << "the call out sees every charge before it";
    bx_charge(&cpu, R, 3);
    bx_exit(R);
    EXPECT_EQ(psx_cycle_count, start + 15 + 7 + 3) << "the callee's own cycles are kept, the later charge added";
    EXPECT_EQ(g_probe_reads, 1u);
}

// Each width's direct road is open exactly while its own accessor is the
// bus's: one of the six replaced shuts that one alone, and all roads are
// shut while something observes RAM's reads, the stores while a watched
// turn sees each one.
TEST_F(NativeSteps, TheViewOpensTheDirectRoadOfEachAccessorThatIsTheBuss) {
    const auto other_read = [](uint32_t a) -> uint32_t { return psx_read_word(a); };
    const auto other_write = [](uint32_t a, uint32_t v) { psx_write_word(a, v); };
    const struct {
        const char* name;
        void (*change)(CPUState&, PsxReadFn, PsxWriteFn);
        uint32_t shut;
    } cases[] = {
        {"none", [](CPUState&, PsxReadFn, PsxWriteFn) {}, 0},
        {"word load", [](CPUState& c, PsxReadFn r, PsxWriteFn) { c.read_word = r; }, BX_LD4},
        {"half load", [](CPUState& c, PsxReadFn r, PsxWriteFn) { c.read_half = r; }, BX_LD2},
        {"byte load", [](CPUState& c, PsxReadFn r, PsxWriteFn) { c.read_byte = r; }, BX_LD1},
        {"word store", [](CPUState& c, PsxReadFn, PsxWriteFn w) { c.write_word = w; }, BX_ST4},
        {"half store", [](CPUState& c, PsxReadFn, PsxWriteFn w) { c.write_half = w; }, BX_ST2},
        {"byte store", [](CPUState& c, PsxReadFn, PsxWriteFn w) { c.write_byte = w; }, BX_ST1},
        {"loads and a store",
         [](CPUState& c, PsxReadFn r, PsxWriteFn w) { c.read_half = r, c.read_byte = r, c.write_word = w; },
         BX_LD2 | BX_LD1 | BX_ST4},
    };
    const uint32_t roads = BX_LD1 | BX_LD2 | BX_LD4 | BX_ST1 | BX_ST2 | BX_ST4;
    const CPUState plain = cpu;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cpu = plain;
        c.change(cpu, other_read, other_write);
        EXPECT_EQ(psx_bx_snapshot(&cpu).attn & roads, roads & ~c.shut);
        g_ram_read_watch_active = 1;
        EXPECT_EQ(psx_bx_snapshot(&cpu).attn & roads, 0u);
        g_ram_read_watch_active = 0;
        ++g_psx_turn_watch;
        EXPECT_EQ(psx_bx_snapshot(&cpu).attn & roads & ~BX_STW, (roads & ~c.shut) & (BX_LD1 | BX_LD2 | BX_LD4));
        --g_psx_turn_watch;
    }
    cpu = plain;
}

TEST_F(NativeSteps, AnotherAccessorOrAnIsolatedCacheTakesTheBusRoadAtOnce) {
    CPUState* const ctx = &cpu;  // the name BX_CALL uses
    BxRun R;
    bx_enter(&cpu, R, 0x1234u);
    bx_charge(&cpu, R, 1);
    // RAM through the default accessor is read in line: the probe is not asked.
    psx_write_word(RAM_WORD, 0x11111111u);
    EXPECT_EQ(bx_load<4>(&cpu, R, RAM_WORD), 0x11111111u);
    // An accessor installed by a call out is seen by the next load.
    auto install = [&] { cpu.read_word = probe_read_word; };
    BX_CALL(install());
    EXPECT_EQ(bx_load<4>(&cpu, R, RAM_WORD), 0x11111111u);
    EXPECT_EQ(g_probe_reads, 1u);
    cpu.read_word = psx_read_word;
    BX_CALL((void)0);

    // After every MTC0 the routine's view is the machine's: interrupts
    // enabled and disabled with a line pending, Cause's software bits, and
    // with the view left stale by an access through the bus before it.
    // This program watches every block end, which would hide the test.
    const int32_t every_block_end = g_psx_check_every_block_end;
    g_psx_check_every_block_end = 0;
    const uint32_t sr0 = cpu.cop0[PSX_COP0_SR];
    i_stat = 1;
    i_mask = 1;
    const struct {
        uint32_t reg, value;
        bool stale;
    } writes[] = {
        {PSX_COP0_SR, sr0 | 1u, false}, {PSX_COP0_SR, sr0 & ~1u, false}, {PSX_COP0_CAUSE, 0x100u, false},
        {PSX_COP0_SR, sr0 | 1u, false}, {PSX_COP0_CAUSE, 0, false},      {PSX_COP0_SR, sr0, false},
        {PSX_COP0_SR, sr0 | 1u, true},  {PSX_COP0_SR, sr0, true},
    };
    for (const auto& w : writes) {
        if (w.stale) {
            (void)bx_load<4>(&cpu, R, IO);
            ASSERT_NE(R.attn & BX_STALE, 0u);
        }
        bx_mtc0_step(&cpu, R, w.reg, w.value);
        const BxSnap now = psx_bx_snapshot(&cpu);
        EXPECT_EQ(R.attn, now.attn) << w.reg << " " << std::hex << w.value;
        EXPECT_EQ(R.due, now.due) << w.reg << " " << std::hex << w.value;
    }
    cpu.cop0[PSX_COP0_SR] = sr0 | 0x4u;  // the previous enable, which an RFE brings back
    bx_rfe(&cpu, R);
    psx_rfe_escape_take();
    EXPECT_EQ(R.attn, psx_bx_snapshot(&cpu).attn) << "after an RFE";
    EXPECT_NE(R.attn & BX_IRQ, 0u) << "the line is pending and the RFE enabled interrupts";
    g_psx_check_every_block_end = every_block_end;
    cpu.cop0[PSX_COP0_SR] = sr0;
    i_stat = 0;
    i_mask = 0;

    // With the cache isolated by an MTC0, a store reaches the cache, not RAM.
    bx_mtc0_step(&cpu, R, PSX_COP0_SR, cpu.cop0[PSX_COP0_SR] | PSX_SR_ISC);
    bx_store<4>(&cpu, R, RAM_WORD, 0x22222222u);
    EXPECT_EQ(psx_peek_word(RAM_WORD, nullptr), 1);
    uint32_t now = 0;
    psx_peek_word(RAM_WORD, &now);
    EXPECT_EQ(now, 0x11111111u) << "the isolated store left RAM alone";
    bx_mtc0_step(&cpu, R, PSX_COP0_SR, cpu.cop0[PSX_COP0_SR] & ~PSX_SR_ISC);
    bx_store<4>(&cpu, R, RAM_WORD, 0x33333333u);
    psx_peek_word(RAM_WORD, &now);
    EXPECT_EQ(now, 0x33333333u);
    bx_exit(R);
}

// A read of hi or lo that waits for the multiply unit, in line (the clock's
// long road shut) and through the clock's own stall: the same count, the
// same load-use count left, the same device services, with the wait short
// of the next service and reaching past it (the devices then come up at the
// block end's interrupt check, as after a block charge).
TEST_F(NativeSteps, AMultiplyWaitInLineIsTheClocksOwnStall) {
    struct Case {
        uint32_t latency, issued_after, absorb, service_in;
        // The set's and the read's places (the block's charge after the
        // multiply's own cycle, and from the read on) and the cycles the
        // run takes.
        uint32_t early, after, cycles;
    } cases[] = {
        {37, 2, 0, 0, 0, 0, 38},   {37, 2, 3, 0, 0, 0, 38}, {37, 2, 60, 0, 0, 0, 38}, {13, 10, 0, 0, 0, 0, 14},
        {37, 1, 2, 20, 0, 0, 38},  {37, 4, 0, 6, 0, 0, 38}, {37, 2, 0, 0, 9, 1, 30},  {37, 2, 5, 0, 9, 1, 30},
        {13, 10, 0, 0, 12, 1, 11}, {37, 1, 0, 5, 30, 1, 9}, {10, 2, 0, 0, 8, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency * 1000 + c.issued_after * 100 + c.absorb * 10 + c.service_in + c.early * 100000);
        struct Seen {
            uint64_t cycles, ready, services;
            uint8_t absorb;
        } seen[2];
        for (int in_line : {1, 0}) {
            prepare(cpu, 0, nullptr, false);
            cpu.read_absorb_which = 5;
            cpu.read_absorb[5] = uint8_t(c.absorb);
            psx_devices_service_to_now();
            if (c.service_in) psx_next_service_cycle = psx_cycle_count + c.service_in;
            const uint64_t c0 = psx_cycle_count, s0 = psx_device_service_calls;
            BxRun R;
            bx_enter(&cpu, R, 0x1234u);
            bx_charge(&cpu, R, 1);
            bx_muldiv_set(&cpu, R, c.latency, c.early);
            bx_charge(&cpu, R, c.issued_after);
            if (!in_line) R.attn |= BX_FLUSH;  // nothing batched, but the step takes the clock's road
            bx_muldiv_stall(&cpu, R, c.after);
            bx_check_irq(&cpu, R, 0x1234u);
            bx_exit(R);
            seen[in_line] =
                Seen{psx_cycle_count - c0, cpu.muldiv_ready - c0, psx_device_service_calls - s0, cpu.read_absorb[5]};
        }
        EXPECT_EQ(seen[1].cycles, seen[0].cycles);
        EXPECT_EQ(seen[1].cycles, c.cycles);
        EXPECT_EQ(seen[1].ready, seen[0].ready);
        EXPECT_EQ(seen[1].services, seen[0].services);
        EXPECT_EQ(seen[1].absorb, seen[0].absorb);
        if (c.service_in) { EXPECT_GT(seen[1].services, 0u); }
    }
}

// A word or half access off its alignment is the guest's address error,
// raised before anything is read or stored and before the store's pc is
// noted, in RAM (where the inline road would take it) and outside it alike.
TEST_F(NativeSteps, AMisalignedAccessRaisesTheAddressErrorAndTouchesNothing) {
    constexpr uint32_t PC = 0x80010004u;
    struct Case {
        const char* name;
        int width;
        bool store;
        uint32_t addr, word;
    } cases[] = {
        {"lw in RAM", 4, false, RAM_WORD + 2, 0x8C820002u}, {"lh in RAM", 2, false, RAM_WORD + 1, 0x84820001u},
        {"sw in RAM", 4, true, RAM_WORD + 1, 0xAC820001u},  {"sh in RAM", 2, true, RAM_WORD + 3, 0xA4820003u},
        {"lw from I/O", 4, false, IO + 2, 0x8C820002u},     {"sw to the scratchpad", 4, true, 0x1F800012u, 0xAC820002u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_write_word(RAM_WORD, 0x11111111u);
        psx_write_word(0x1F800010u, 0x22222222u);
        psx_host_write_word(PC - 4, 0);
        psx_host_write_word(PC, c.word);
        cpu.pc = PC;
        cpu.cop0[PSX_COP0_SR] = 0x40000000u;
        g_debug_last_store_pc = 0x1234u;
        const uint64_t stores = g_guest_store_count;
        BxRun R;
        bx_enter(&cpu, R, 0x1234u);
        bx_charge(&cpu, R, 1);
        uint32_t v = 0xDEADu;
        bool went_on;
        if (c.store)
            went_on = c.width == 4 ? bx_store_at<4>(&cpu, R, c.addr, 0x5555u, PC, c.word)
                                   : bx_store_at<2>(&cpu, R, c.addr, 0x5555u, PC, c.word);
        else
            went_on = c.width == 4 ? bx_load_at<4, false>(&cpu, R, c.addr, PC, c.word, v)
                                   : bx_load_at<2, true>(&cpu, R, c.addr, PC, c.word, v);
        bx_exit(R);
        EXPECT_FALSE(went_on);
        EXPECT_EQ(cpu.pc, PSX_EXC_VECTOR_RAM);
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, c.store ? PSX_EXC_ADES : PSX_EXC_ADEL);
        EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], c.addr);
        EXPECT_EQ(v, 0xDEADu);
        EXPECT_EQ(g_debug_last_store_pc, 0x1234u);
        EXPECT_EQ(g_guest_store_count, stores);
        EXPECT_EQ(psx_read_word(RAM_WORD), 0x11111111u);
        EXPECT_EQ(psx_read_word(0x1F800010u), 0x22222222u);
    }
    // Aligned, the same steps go on and a store notes its pc.
    psx_host_write_word(PC, 0xAC820000u);
    BxRun R;
    bx_enter(&cpu, R, 0x1234u);
    bx_charge(&cpu, R, 1);
    EXPECT_TRUE(bx_store_at<4>(&cpu, R, RAM_WORD, 0x5555u, PC, 0xAC820000u));
    uint32_t v = 0;
    EXPECT_TRUE((bx_load_at<4, false>(&cpu, R, RAM_WORD, PC, 0x8C820000u, v)));
    bx_exit(R);
    EXPECT_EQ(v, 0x5555u);
    EXPECT_EQ(g_debug_last_store_pc, PC);
}

// While the precision geometry is on, every load and store of a register
// is reported once, with the value the register gets (extended) or gives,
// in RAM as elsewhere; off, none is and the inline road is open again.
TEST_F(NativeSteps, ThePrecisionGeometryHearsOfEveryLoadAndStoreOnce) {
    CPUState* const ctx = &cpu;  // the name BX_CALL uses
    constexpr uint32_t SCRATCH = 0x1F800020u;
    auto reported = [](int which) {
        uint64_t st[PGXP_HOOK_STAT_COUNT];
        pgxp_get_hook_stats(st);
        return st[which];  // 1 loads, 2 stores
    };
    auto shadow = [](int space, uint32_t key) {
        uint32_t w = 0;
        pgxp_debug_shadow(space, key, nullptr, &w, nullptr, nullptr, nullptr, nullptr);
        return w;
    };
    BxRun R;
    bx_enter(&cpu, R, 0x1234u);
    bx_charge(&cpu, R, 1);
    for (const int on : {1, 0}) {
        SCOPED_TRACE(on ? "on" : "off");
        BX_CALL(pgxp_set_enabled(on));
        EXPECT_EQ((R.attn & (BX_LD4 | BX_ST4)) == 0, on == 1) << "the inline roads are shut while it listens";
        for (const uint32_t base : {RAM_WORD, SCRATCH}) {
            SCOPED_TRACE(testing::Message() << std::hex << base);
            psx_write_word(base, 0x80018002u);
            const uint64_t loads = reported(1), stores = reported(2);
            uint32_t v = 0;
            ASSERT_TRUE((bx_load_at<2, true>(&cpu, R, base + 2, 0x80010000u, 0x84A20002u /* lh v0, 2(a1) */, v)));
            EXPECT_EQ(v, 0xFFFF8001u);
            if (on) { EXPECT_EQ(shadow(1, 2), 0xFFFF8001u); }
            EXPECT_EQ((bx_load_to<1, false>(&cpu, R, base, 0x90A30000u /* lbu v1, 0(a1) */)), 0x02u);
            if (on) { EXPECT_EQ(shadow(1, 3), 0x02u); }
            ASSERT_TRUE(bx_store_at<4>(&cpu, R, base, 0x12345678u, 0x80010008u, 0xACA20000u /* sw v0, 0(a1) */));
            if (on && base == RAM_WORD) { EXPECT_EQ(shadow(0, base & 0x1FFFFFu), 0x12345678u); }
            bx_store_to<1>(&cpu, R, base + 1, 0xABCDu, 0xA0A30001u /* sb v1, 1(a1) */);
            EXPECT_EQ(psx_read_word(base), 0x1234CD78u) << "the byte store takes the low byte";
            EXPECT_EQ(reported(1) - loads, on ? 2u : 0u);
            EXPECT_EQ(reported(2) - stores, on ? 2u : 0u);
        }
    }
    bx_exit(R);
}

// The memory counters cost translated code nothing until asked for; asked
// for by a call out, the next accesses are counted as the roads they stand
// for: RAM as inline, I/O as the helper's.
TEST_F(NativeSteps, TheMemoryCountersCountTranslatedAccessesOnlyOnceAsked) {
    CPUState* const ctx = &cpu;  // the name BX_CALL uses
    auto total = [] {
        uint64_t n = 0;
        for (const uint64_t c : g_psx_memory_width_stats) n += c;
        return n;
    };
    std::memset(g_psx_memory_width_stats, 0, sizeof g_psx_memory_width_stats);
    psx_write_word(RAM_WORD, 0x11111111u);
    const uint64_t stores = g_guest_store_count;
    BxRun R;
    bx_enter(&cpu, R, 0x1234u);
    bx_charge(&cpu, R, 1);
    for (const int asked : {0, 1}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        BX_CALL(g_psx_memory_stats = asked);
        std::memset(g_psx_memory_width_stats, 0, sizeof g_psx_memory_width_stats);
        bx_store<4>(&cpu, R, RAM_WORD, 0x22222222u + asked);
        EXPECT_EQ(bx_load<4>(&cpu, R, RAM_WORD), 0x22222222u + asked);
        EXPECT_EQ(bx_load<2>(&cpu, R, RAM_WORD + 2), 0x2222u);
        (void)bx_load<4>(&cpu, R, IO);
        EXPECT_EQ(total(), asked ? 4u : 0u);
        EXPECT_EQ(g_psx_memory_width_stats[8], asked ? 1u : 0u) << "inline RAM store, 32 bits";
        EXPECT_EQ(g_psx_memory_width_stats[2], asked ? 1u : 0u) << "inline RAM load, 32 bits";
        EXPECT_EQ(g_psx_memory_width_stats[1], asked ? 1u : 0u) << "inline RAM load, 16 bits";
        EXPECT_EQ(g_psx_memory_width_stats[12 + 2 * 3 + 2], asked ? 1u : 0u) << "helper I/O load, 32 bits";
        // A RAM load stays in line either way, counting itself when asked:
        // it leaves the view as it found it, with nothing for the block's end to take again.
        BX_CALL((void)0);
        const uint32_t view = R.attn;
        const uint32_t byte = bx_load_to<1, true>(&cpu, R, RAM_WORD + 3, 0x80A30003u /* lb v1, 3(a1) */);
        EXPECT_EQ(byte, 0x22u);
        EXPECT_EQ(R.attn, view);
        EXPECT_EQ(g_psx_memory_width_stats[0], asked ? 1u : 0u) << "inline RAM load, 8 bits";
    }
    EXPECT_EQ(g_guest_store_count, stores + 2) << "stores are counted either way";
    BX_CALL(g_psx_memory_stats = 0);
    bx_exit(R);
}

// With the write hook on, a store the hook's ring takes whole writes RAM in
// line with the ring's record made as the bus's store makes it (counted,
// while asked, as the bus's), and leaves the view as it was; one the ring
// refuses (a watched line of a watched page) takes the bus's road, which
// hands it to the hook.
TEST_F(NativeSteps, AStoreTheWriteRingTakesWritesRamInLineWithItsRecord) {
    CPUState* const ctx = &cpu;  // the name BX_CALL uses
    PsxWriteLogRecord ring[4] = {};
    const PsxWriteLog saved = g_psx_write_log;
    g_psx_write_log = PsxWriteLog{ring, 0, 4, s_frame_count, 3, 0, {}, nullptr};
    std::memset(g_psx_memory_width_stats, 0, sizeof g_psx_memory_width_stats);
    const uint64_t helper_ram = g_psx_direct_memory_stats[8];
    cpu.gpr[31] = 0x80011110u;
    psx_write_word(RAM_WORD, 0);
    const uint64_t stores = g_guest_store_count;
    BxRun R;
    bx_enter(&cpu, R, 0x1234u);
    BX_CALL(psx_set_guest_write_hook(1));
    const uint32_t view = R.attn;
    g_debug_last_store_pc = 0x80030C70u;
    bx_store_to<2>(&cpu, R, RAM_WORD + 2, 0xABCD1234u, 0xA4450002u /* sh a1, 2(v0) */);
    EXPECT_EQ(R.attn, view);
    EXPECT_EQ(psx_read_word(RAM_WORD), 0x12340000u);
    ASSERT_EQ(g_psx_write_log.seq, 1u);
    EXPECT_EQ(ring[0].addr_w, ((RAM_WORD + 2) & 0x1FFFFFu) | 2u << 29);
    EXPECT_EQ(ring[0].nw, 0x1234u);
    EXPECT_EQ(ring[0].store_pc, 0x80030C70u);
    EXPECT_EQ(ring[0].ra, 0x80011110u);
    BX_CALL(g_psx_memory_stats = 1);
    bx_store_to<1>(&cpu, R, RAM_WORD, 0x77u, 0xA0450000u /* sb a1, 0(v0) */);
    EXPECT_EQ(g_psx_write_log.seq, 2u);
    EXPECT_EQ(g_psx_direct_memory_stats[8], helper_ram + 1) << "a helper's store to RAM";
    EXPECT_EQ(g_psx_memory_width_stats[24], 1u) << "helper RAM store, 8 bits";
    BX_CALL(g_psx_memory_stats = 0);
    // In a watched page only the watched lines are refused: the page's other
    // lines take the ring in line.
    static uint8_t fine[0x800000 >> 4];
    g_psx_write_log.fine = fine;
    g_psx_write_log.interest[(RAM_WORD & 0x1FFFFFu) >> 12] = 1;
    fine[(RAM_WORD & 0x1FFFFFu) >> 4] = 1;
    bx_store_to<4>(&cpu, R, RAM_WORD + 16, 0x600DF00Du, 0xAC450010u /* sw a1, 16(v0) */);
    EXPECT_EQ(psx_read_word(RAM_WORD + 16), 0x600DF00Du);
    ASSERT_EQ(g_psx_write_log.seq, 3u);
    EXPECT_EQ(ring[2].addr_w, ((RAM_WORD + 16) & 0x1FFFFFu) | 4u << 29);
    EXPECT_EQ(ring[2].nw, 0x600DF00Du);
    EXPECT_EQ(R.attn & BX_STALE, 0u) << "in line";
    bx_store_to<4>(&cpu, R, RAM_WORD, 0x5555AAAAu, 0xAC450000u /* sw a1, 0(v0) */);
    EXPECT_EQ(psx_read_word(RAM_WORD), 0x5555AAAAu);
    EXPECT_EQ(g_psx_write_log.seq, 3u);
    EXPECT_NE(R.attn & BX_STALE, 0u) << "the bus's road";
    EXPECT_EQ(g_guest_store_count, stores + 4);
    fine[(RAM_WORD & 0x1FFFFFu) >> 4] = 0;
    BX_CALL(psx_set_guest_write_hook(0));
    bx_exit(R);
    g_psx_write_log = saved;
}

// A poll loop's turn being watched leaves a road in line open: with the
// write hook on the store takes its record there, and with nothing else
// observing it stores alone; either way it shows itself to the turn as the
// bus's store does, an unchanged word keeping the watch and a changed byte
// spoiling it. Each case is made both ways, and the ring and the watch must
// agree.
TEST_F(NativeSteps, AWatchedTurnSeesTheInLineStoresAsTheBussStores) {
    CPUState* const ctx = &cpu;  // the name BX_CALL uses
    struct Case {
        const char* what;
        uint32_t held, stored;
        bool watch_kept;
    };
    const Case cases[] = {
        {"the same word", 0x0BADCAFEu, 0x0BADCAFEu, true},
        {"a changed byte", 0x0BADCAFEu, 0x0BADCA00u, false},
    };
    PsxWriteLogRecord ring[2][2] = {};
    const PsxWriteLog saved = g_psx_write_log;
    cpu.gpr[31] = 0x80011110u;
    for (const bool hooked : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (hooked ? ", write hook on" : ", write hook off"));
            bool kept[2] = {};
            std::memset(ring, 0, sizeof ring);
            for (const int inline_road : {0, 1}) {
                g_psx_write_log = PsxWriteLog{ring[inline_road], 0, 2, s_frame_count, 1, 0, {}, nullptr};
                psx_write_word(RAM_WORD, c.held);
                BxRun R;
                bx_enter(&cpu, R, 0x1234u);
                BX_CALL(psx_set_guest_write_hook(hooked); g_psx_turn_watch = 1;
                        psx_store_watch_mark(PSX_STORE_WATCH_TURN, 1));
                ASSERT_NE(R.attn & (hooked ? BX_STL : BX_STW), 0u) << "a road in line stays open";
                EXPECT_EQ(R.attn & BX_ST4, 0u) << "not the plain road";
                const uint64_t stores = g_guest_store_count;
                if (inline_road) {
                    ASSERT_TRUE(
                        bx_store_at<4>(&cpu, R, RAM_WORD, c.stored, 0x80030DB4u, 0xAFB0001Cu /* sw s0, 28(sp) */));
                    EXPECT_EQ(R.attn & BX_STALE, 0u) << "in line";
                } else {
                    g_debug_last_store_pc = 0x80030DB4u;
                    psx_write_word(RAM_WORD, c.stored);
                }
                EXPECT_EQ(g_guest_store_count, stores + 1);
                EXPECT_EQ(psx_read_word(RAM_WORD), c.stored);
                kept[inline_road] = g_psx_turn_watch != 0;
                BX_CALL(psx_turn_spoil(); psx_set_guest_write_hook(0));
                bx_exit(R);
                ASSERT_EQ(g_psx_write_log.seq, hooked ? 1u : 0u);
            }
            EXPECT_EQ(kept[1], c.watch_kept);
            EXPECT_EQ(kept[0], kept[1]);
            EXPECT_EQ(std::memcmp(&ring[0][0], &ring[1][0], sizeof ring[0][0]), 0) << "the same record";
            if (hooked) {
                EXPECT_EQ(ring[1][0].store_pc, 0x80030DB4u);
                EXPECT_EQ(ring[1][0].nw, c.stored);
            }
        }
    }
    g_psx_write_log = saved;
}

// A run's plain stores do what each inline store does: across into a
// watched page and over the end of RAM's first 2 MiB into its mirror, each
// raises its page's generation, lands where the bus puts it and notes its
// pc, and counts as a guest store.
TEST_F(NativeSteps, ARunsPlainStoresRaiseWatchedPagesAndNoteEachPc) {
    constexpr uint32_t B = 0x801FFFF8u;  // two words below the mirror, two above
    constexpr uint32_t PAGE0 = (B & 0x1FFFFFu) >> PSX_RAM_PAGE_SHIFT, PAGE1 = 0;
    const uint8_t w0 = g_psx_ram_page_watch[PAGE0], w1 = g_psx_ram_page_watch[PAGE1];
    g_psx_ram_page_watch[PAGE0] = 1;
    g_psx_ram_page_watch[PAGE1] = 1;
    const uint32_t gen0 = g_psx_ram_page_gen[PAGE0], gen1 = g_psx_ram_page_gen[PAGE1];
    const uint64_t stores = g_guest_store_count;
    BxRun R;
    bx_enter(&cpu, R, 0x1234u);
    bx_charge(&cpu, R, 1);
    ASSERT_TRUE(bx_run_road<4>(R, BX_ST4, B, B + 12));
    uint32_t pcs_seen[4];
    for (uint32_t k = 0; k < 4; k++) {
        bx_run_store<4>(B + 4 * k, 0xC0DE0000u + k, 0x80010000u + 4 * k);
        pcs_seen[k] = g_debug_last_store_pc;
    }
    bx_exit(R);
    g_psx_ram_page_watch[PAGE0] = w0;
    g_psx_ram_page_watch[PAGE1] = w1;
    EXPECT_EQ(g_psx_ram_page_gen[PAGE0] - gen0, 2u);
    EXPECT_EQ(g_psx_ram_page_gen[PAGE1] - gen1, 2u);
    EXPECT_EQ(g_guest_store_count - stores, 4u);
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(pcs_seen[k], 0x80010000u + 4 * k);
        EXPECT_EQ(psx_read_word(B + 4 * k), 0xC0DE0000u + k);
        EXPECT_EQ(bx_run_load<4>(B + 4 * k), 0xC0DE0000u + k);
    }
    EXPECT_EQ(psx_read_word(0x80000000u), 0xC0DE0002u) << "the third word is in the mirror";
}

// A run of stores alone made as one (a routine saving its registers)
// leaves what its stores one by one leave: the bytes, each page's
// generation, the store count, the last pc, the note of the word at
// 0x79D44 and the guard generation. It is made so only inside one page that
// is neither guarded nor an overlay's and away from that word.
TEST_F(NativeSteps, ARunOfStoresMadeAsOneLeavesWhatItsStoresOneByOneLeave) {
    struct Store {
        int width;
        int32_t off;
        uint32_t value;
    };
    // Mixed widths, out of order, the way a frame is saved.
    const Store run[] = {
        {4, 8, 0xA1A2A3A4u}, {2, 4, 0xB1B2B3B4u}, {1, 6, 0xC1C2C3C4u}, {4, 0, 0xD1D2D3D4u}, {1, 7, 0xE5u}};
    constexpr uint32_t SPAN = 12, PC0 = 0x80010000u;
    struct Case {
        const char* name;
        uint32_t base;
        uint8_t watch;
        bool as_one;
    } cases[] = {
        {"a page nobody watches", 0x80012100u, 0, true},
        {"a watched page", 0x80012100u, PSX_PAGE_EXEC, true},
        {"the last bytes of a page", 0x80012FF4u, PSX_PAGE_EXEC, true},
        {"across two pages", 0x80012FF8u, PSX_PAGE_EXEC, false},
        {"over the end of RAM into its mirror", 0x801FFFF8u, PSX_PAGE_EXEC, false},
        {"holding the noted word", 0x80079D3Cu, 0, false},
        {"a guarded page", 0x80012100u, PSX_RAM_PAGE_GUARDED, false},
        {"an overlay's page", 0x80012100u, PSX_PAGE_WATCH, false},
    };
    const PsxRamGuardRange guard = g_psx_ram_guard_ranges[1];
    psx_ram_guard_set(1, 0x12000u, 0x13000u);
    struct Seen {
        std::vector<uint8_t> bytes;
        uint32_t gen_lo, gen_hi, guard_gen, last_pc;
        uint64_t stores, d44;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t off = c.base & 0x1FFFFFu, page_lo = off >> PSX_RAM_PAGE_SHIFT;
        const uint32_t page_hi = ((off + SPAN - 1) & 0x1FFFFFu) >> PSX_RAM_PAGE_SHIFT;
        const uint8_t watch_lo = g_psx_ram_page_watch[page_lo], watch_hi = g_psx_ram_page_watch[page_hi];
        g_psx_ram_page_watch[page_lo] = g_psx_ram_page_watch[page_hi] = c.watch;
        Seen seen[2];
        for (const bool as_generated : {true, false}) {
            for (uint32_t i = 0; i < SPAN; i++) g_psx_ram[(off + i) & 0x1FFFFFu] = uint8_t(0x50 + i);
            const uint32_t gen_lo = g_psx_ram_page_gen[page_lo], gen_hi = g_psx_ram_page_gen[page_hi];
            const uint32_t guard_gen = g_psx_ram_guard_gen;
            const uint64_t stores = g_guest_store_count, d44 = g_d44_seq;
            BxRun R;
            bx_enter(&cpu, R, 0x1234u);
            bx_charge(&cpu, R, 1);
            ASSERT_TRUE(bx_run_road<4>(R, BX_ST4 | BX_ST2 | BX_ST1, c.base, c.base + 8));
            uint8_t* const p = as_generated ? bx_store_run_at(c.base, SPAN) : nullptr;
            if (as_generated) { EXPECT_EQ(p != nullptr, c.as_one); }
            uint32_t k = 0;
            for (const Store& s : run) {
                const uint32_t a = c.base + uint32_t(s.off), pc = PC0 + 4 * k++;
                if (p) {
                    if (s.width == 4) bx_store_put<4>(p + s.off, s.value);
                    else if (s.width == 2) bx_store_put<2>(p + s.off, s.value);
                    else bx_store_put<1>(p + s.off, s.value);
                } else if (s.width == 4) {
                    bx_run_store<4>(a, s.value, pc);
                } else if (s.width == 2) {
                    bx_run_store<2>(a, s.value, pc);
                } else {
                    bx_run_store<1>(a, s.value, pc);
                }
            }
            if (p) bx_store_run_done(c.base, k, PC0 + 4 * (k - 1));
            bx_exit(R);
            Seen& out = seen[as_generated ? 0 : 1];
            for (uint32_t i = 0; i < SPAN; i++) out.bytes.push_back(g_psx_ram[(off + i) & 0x1FFFFFu]);
            out.gen_lo = g_psx_ram_page_gen[page_lo] - gen_lo;
            out.gen_hi = g_psx_ram_page_gen[page_hi] - gen_hi;
            out.guard_gen = g_psx_ram_guard_gen - guard_gen;
            out.last_pc = g_debug_last_store_pc;
            out.stores = g_guest_store_count - stores;
            out.d44 = g_d44_seq - d44;
        }
        g_psx_ram_page_watch[page_lo] = watch_lo;
        g_psx_ram_page_watch[page_hi] = watch_hi;
        EXPECT_EQ(seen[0].bytes, seen[1].bytes);
        EXPECT_EQ(seen[0].gen_lo, seen[1].gen_lo);
        EXPECT_EQ(seen[0].gen_hi, seen[1].gen_hi);
        EXPECT_EQ(seen[0].guard_gen, seen[1].guard_gen);
        EXPECT_EQ(seen[0].last_pc, seen[1].last_pc);
        EXPECT_EQ(seen[0].stores, seen[1].stores);
        EXPECT_EQ(seen[0].d44, seen[1].d44);
        EXPECT_EQ(seen[1].stores, 5u);
        EXPECT_EQ(seen[1].last_pc, PC0 + 16);
    }
    g_psx_ram_guard_ranges[1] = guard;
    EXPECT_EQ(psx_read_word(0x80012100u), 0xD1D2D3D4u);
    EXPECT_EQ(psx_read_word(0x80012104u), 0xE5C4B3B4u) << "each store its low bytes";
}

// What a routine's body sees on entry, and the pass records it finds.
struct Entered {
    uint32_t pc, attn, key, tail_chain;
    int32_t handoff_ok, exit_view_ok;
    uint64_t cyc, due, passes, tails, hits;
    int32_t defer;
    bool operator==(const Entered&) const = default;
};
Entered g_entered;
void note_body(CPUState* ctx, uint64_t cyc, uint64_t due, uint32_t attn) {
    const PsxCrossGate& g = g_psx_cross_gate;
    g_entered = {
        ctx->pc,  attn,    g_debug_current_func_addr, g.tail_chain,      g_bx_handoff_ok, g_bx_exit_view_ok, cyc, due,
        g.passes, g.tails, g_dispatch_static_hits,    g_psx_cyc_bb_defer};
}
// The functions of a routine's rows as the translator makes them: the entry
// takes the count and the view handed on, a resume row sets its pc first.
void note_fn(CPUState* ctx) {
    BxRun R;
    bx_enter(R);
    note_body(ctx, R.cyc, R.due, R.attn);
}
void note_cont(CPUState* ctx) {
    ctx->pc = 0xBFC10014u;
    note_fn(ctx);
}
void note_stub(CPUState* ctx) {
    g_entered = {};
    g_entered.pc = 0xDEADu;
    g_entered.defer = g_psx_cyc_bb_defer;
}

// A jump through a register to a row the row cache keeps enters the row's
// body with the count and view in registers; it leaves what entering the
// row's function leaves: the pc a resume row runs from, the count and view,
// the pass records and the depth of translated functions. A row with no
// body (a stub's) takes its function.
TEST_F(NativeSteps, ATableJumpIntoABodyLeavesWhatTheRowsFunctionLeaves) {
    const uint32_t pcs[] = {0xBFC10000u, 0xBFC10014u, 0xBFC10020u};
    const PsxDispatchEntry rows[] = {{bx_key(pcs[0] & 0x1FFFFFFFu), note_fn},
                                     {bx_key(pcs[1] & 0x1FFFFFFFu), note_cont},
                                     {bx_key(pcs[2] & 0x1FFFFFFFu), note_stub}};
    const PsxBxBodyRow bodies[] = {{note_body, 0}, {note_body, 0xBFC10014u}, {nullptr, 0}};
    const PsxBxBodyRow none[] = {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
    const PsxBiosModuleTables t{rows, 3, nullptr, 0, 0, 0, 0};
    const PsxCrossGate saved = g_psx_cross_gate;
    g_psx_cross_gate.tables = &t;
    g_psx_cross_gate.stop = STOP;
    g_psx_cross_gate.ret = 0;
    g_psx_cross_gate.exc_nest = 0;
    for (const PsxDispatchEntry& row : rows)
        psx_row_line(uint32_t(row.key)) = {&t, &row, uint32_t(row.key), g_psx_row_cache_gen, g_psx_ram_guard_gen, 0,
                                           1,  0};
    ASSERT_NE(&psx_row_line(uint32_t(rows[0].key)), &psx_row_line(uint32_t(rows[1].key)));
    ASSERT_NE(&psx_row_line(uint32_t(rows[1].key)), &psx_row_line(uint32_t(rows[2].key)));
    const uint64_t cyc0 = psx_cycle_count, hits0 = g_dispatch_static_hits;
    const auto jump = [&](uint32_t pc, int32_t defer, const PsxBxBodyRow* b) {
        const int32_t defer0 = g_psx_cyc_bb_defer;
        psx_cycle_count = cyc0;
        g_dispatch_static_hits = 0;
        g_psx_cross_gate.passes = g_psx_cross_gate.tails = 0;
        g_psx_cross_gate.tail_chain = 0;
        g_psx_cyc_bb_defer = defer;
        g_bx_exit_view_ok = 1;
        g_entered = {};
        cpu.pc = pc;
        const BxRun R{cyc0 + 40, cyc0 + 900, 0};
        const bool ran = bx_tail_to<BX_TAIL_KEPT>(&cpu, R, pc, &t, b);
        const Entered e = g_entered;
        const int32_t after = g_psx_cyc_bb_defer;
        g_psx_cyc_bb_defer = defer0;
        return std::make_tuple(ran, e, after, psx_cycle_count);
    };
    for (uint32_t pc : pcs)
        for (int32_t defer : {0, 1, 3}) {
            const auto by_function = jump(pc, defer, none);
            const auto by_body = jump(pc, defer, bodies);
            EXPECT_TRUE(std::get<0>(by_body)) << std::hex << pc << " defer " << defer;
            EXPECT_EQ(std::get<1>(by_body), std::get<1>(by_function)) << std::hex << pc << " defer " << defer;
            EXPECT_EQ(std::get<2>(by_body), std::get<2>(by_function)) << std::hex << pc << " defer " << defer;
            EXPECT_EQ(std::get<3>(by_body), std::get<3>(by_function)) << std::hex << pc << " defer " << defer;
        }
    EXPECT_EQ(std::get<1>(jump(pcs[1], 1, bodies)).pc, 0xBFC10014u) << "a resume row runs from its pc";
    EXPECT_EQ(std::get<1>(jump(pcs[2], 1, bodies)).pc, 0xDEADu) << "a row with no body takes its function";
    // A row the cache no longer keeps is the loop's: nothing is entered.
    ++g_psx_row_cache_gen;
    EXPECT_FALSE(std::get<0>(jump(pcs[0], 1, bodies)));
    EXPECT_EQ(std::get<1>(jump(pcs[0], 1, bodies)), Entered{});
    g_psx_cross_gate = saved;
    g_dispatch_static_hits = hits0;
    psx_cycle_count = cyc0;
}

}  // namespace
