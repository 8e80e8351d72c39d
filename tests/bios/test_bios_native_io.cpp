// Translated loads and stores of the I/O page's registers whose base the
// translator expects there take a direct road to the bus's decode. It must
// be open exactly where the span services would reach that decode, and the
// machine must be the same with it shut (each width and direction through
// another accessor) and under the interpreter.
// bios_diff.h first: bios_native.h gives what it includes hidden visibility,
// and the diff's structs hold those types.
#include "bios_diff.h"
#include "core/bios_native.h"
#include "native_pass_util.h"
#include "psx_sio.h"

namespace {

using namespace bios_diff_detail;

template <int W>
bool io_road(const BxRun& R, bool load, uint32_t a) {
    return bx_io_road<W>(R, load ? bx_ld_open(W) : bx_st_open(W), a);
}

// The page's ends, its mirrors in each segment, KSEG2, the scratchpad below
// it and misaligned addresses.
TEST(NativeIo, TheDirectRoadIsOpenExactlyForTheRegistersOfThePage) {
    const struct {
        uint32_t a;
        int width;
        bool open;
    } cases[] = {
        {0x1F800FFCu, 4, false}, {0x1F801000u, 4, true},  {0x1F801070u, 4, true},  {0x1F803FFCu, 4, true},
        {0x1F803FFFu, 1, true},  {0x1F804000u, 1, false}, {0x1F8003FCu, 4, false}, {0x1F800000u, 1, false},
        {0x9F801040u, 1, true},  {0xBF80104Au, 2, true},  {0x3F801074u, 4, true},  {0x7F801074u, 4, true},
        {0xDF801070u, 4, false}, {0xFF801040u, 1, false}, {0x1F801072u, 4, false}, {0x1F801072u, 2, true},
        {0x1F801041u, 2, false}, {0x1F801041u, 1, true},  {0x00001070u, 4, false}, {0x1F811070u, 4, false},
        {0x1E801070u, 4, false}, {0x1F805070u, 4, false},
    };
    const uint32_t all = BX_LD1 | BX_LD2 | BX_LD4 | BX_ST1 | BX_ST2 | BX_ST4;
    for (const auto& c : cases) {
        for (bool load : {true, false}) {
            const uint32_t bit = load ? bx_ld_open(c.width) : bx_st_open(c.width);
            for (uint32_t attn : {all, all & ~bit, bit}) {
                const BxRun R{0, 0, attn};
                const bool open = c.width == 4 ? io_road<4>(R, load, c.a)
                    : c.width == 2             ? io_road<2>(R, load, c.a)
                                               : io_road<1>(R, load, c.a);
                EXPECT_EQ(open, c.open && (attn & bit) != 0)
                    << std::hex << c.a << " width " << c.width << (load ? " load" : " store") << " attn " << attn;
            }
        }
    }
}

struct NativeIoMachine : ::testing::Test {
    CPUState cpu{};
};

// The card's data-block fast path sending and receiving through to the
// block's end (then it finds no block), a pad packet on a port with a pad
// and on an empty one, and the kernel's vertical blank: the port's data,
// control and status registers, I_STAT/I_MASK and the timers, read and
// written in every width the drivers use.
// After every call the registers, the cycle count, RAM, the interrupt
// lines, the next device event, what the bus's lines hold and the counts of
// guest stores and register accesses are the same
// in every mode; at the end the port's whole state too.
TEST_F(NativeIoMachine, PortAndInterruptAccessesGiveTheSameMachineWithTheDirectRoadShut) {
    constexpr uint32_t BUF = 0x90000, CARD_FAST = 0x3554, PAD_PACKET = 0x3A4C, VBLANK = 0x27AC;
    struct Scenario {
        const char* name;
        int calls;
        std::function<void(CPUState&)> start;
        std::function<uint32_t(CPUState&, int)> call;  // the pc to call
    };
    const auto card = [](uint8_t status) {
        return [status](CPUState&) {
            put_card_fast_path(status);
            psx_host_write_word(0x4C40, 1);
            psx_host_write_word(0x4C30, 0x7A);
            psx_host_write_word(0x4C38, 0x80000000u | (BUF + 0x7A));
            for (uint32_t i = 0; i < 0x80; i++) psx_host_write_byte(BUF + i, 0x30 + i);
        };
    };
    const auto byte = [](CPUState&, int) {
        psx_irq_raise(7, 0);
        return CARD_FAST;
    };
    const auto pads = [](CPUState&) { put_pad_exchange(); };
    CPUState vblank_base{};
    const Scenario scenarios[] = {
        {"card bytes sent to the block's end", 8, card(4), byte},
        {"card bytes received to the block's end", 8, card(2), byte},
        {"pad packets on both ports", 4, pads,
         [](CPUState& c, int i) {
             c.gpr[4] = uint32_t(i & 1);
             return PAD_PACKET;
         }},
        {"vertical blanks through the kernel", 3,
         [&](CPUState& c) {
             put_vblank_kernel(c);
             vblank_base = c;
         },
         [&](CPUState& c, int) {
             c = vblank_base;
             // The blank's line alone, raised through the controller: Cause follows.
             interrupts_write_now(PSX_I_MASK_ADDR, 1, ~0u);
             interrupts_write_now(PSX_I_STAT_ADDR, 0, ~0u);
             psx_irq_raise(PSX_IRQ_VBLANK, 0);
             return VBLANK;
         }},
    };
    struct Mode {
        const char* name;
        bool native;
        int width;  // 0: every road open
        bool load;
    };
    const Mode modes[] = {{"native", true, 0, true},
                          {"interpreted", false, 0, true},
                          {"byte loads shut", true, 1, true},
                          {"half loads shut", true, 2, true},
                          {"word loads shut", true, 4, true},
                          {"byte stores shut", true, 1, false},
                          {"half stores shut", true, 2, false},
                          {"word stores shut", true, 4, false}};
    struct After {
        CPUState cpu;
        uint64_t cycles, ram_sum, stores, mmio;
        uint32_t i_stat, i_mask, next_event, bus;
    };
    uint32_t passed[std::size(modes)] = {};
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        std::vector<After> seen[std::size(modes)];
        std::vector<uint8_t> ram_end[std::size(modes)], sio_end[std::size(modes)], sio_start;
        for (size_t m = 0; m < std::size(modes); m++) {
            SCOPED_TRACE(modes[m].name);
            prepare(cpu, 0, nullptr, false);
            memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
            sc.start(cpu);
            // The port's counts go on across machines set up afresh: each mode starts from the first's.
            if (m == 0) {
                sio_start.resize(sio_snapshot_bytes());
                sio_snapshot_write(sio_start.data());
            } else {
                ASSERT_TRUE(sio_snapshot_read(sio_start.data(), uint32_t(sio_start.size())));
            }
            if (!modes[m].native) psx_bios_registry_clear();
            native_pass::install(cpu, modes[m].width, modes[m].load);
            native_pass::g_reads = native_pass::g_writes = 0;
            const uint64_t c0 = psx_get_cycle_count(), s0 = g_guest_store_count, m0 = g_mmio_access_count;
            psx_scheduler_set_cycle_limit(c0 + RUN_CYCLES * uint64_t(sc.calls));  // a run gone wrong ends
            for (int i = 0; i < sc.calls; i++) {
                const uint32_t pc = sc.call(cpu, i);
                cpu.gpr[31] = STOP;
                psx_dispatch_call(&cpu, pc, STOP);
                const uint64_t sum = ram_digest();
                seen[m].push_back({cpu, psx_get_cycle_count() - c0, sum, g_guest_store_count - s0,
                                   g_mmio_access_count - m0, i_stat, i_mask, cycles_to_next_event(),
                                   psx_bus::s_mem.sub_bus});
            }
            psx_scheduler_set_cycle_limit(0);
            psx_scheduler_clear_stop();
            passed[m] += native_pass::g_reads + native_pass::g_writes;
            ram_end[m].assign(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
            psx_devices_service_to_now();
            sio_end[m].resize(sio_snapshot_bytes());
            sio_snapshot_write(sio_end[m].data());
            cpu = CPUState{};
            memory_set_sr_ptr(nullptr);
            psx_bios_register(&DiraRUVO_psx_bios_backend);
            psx_bios_activate(&DiraRUVO_psx_bios_backend);
        }
        for (size_t m = 1; m < std::size(modes); m++) {
            SCOPED_TRACE(modes[m].name);
            ASSERT_EQ(seen[m].size(), seen[0].size());
            for (size_t t = 0; t < seen[0].size(); t++) {
                const After &want = seen[0][t], &got = seen[m][t];
                for (int r = 0; r < 32; r++) ASSERT_EQ(got.cpu.gpr[r], want.cpu.gpr[r]) << "call " << t << " r" << r;
                ASSERT_EQ(got.cpu.hi, want.cpu.hi) << "call " << t;
                ASSERT_EQ(got.cpu.lo, want.cpu.lo) << "call " << t;
                ASSERT_EQ(got.cpu.cop0[PSX_COP0_SR], want.cpu.cop0[PSX_COP0_SR]) << "call " << t;
                ASSERT_EQ(got.cycles, want.cycles) << "call " << t;
                ASSERT_EQ(got.ram_sum, want.ram_sum) << "call " << t;
                ASSERT_EQ(got.stores, want.stores) << "call " << t;
                ASSERT_EQ(got.mmio, want.mmio) << "call " << t;
                ASSERT_EQ(got.i_stat, want.i_stat) << "call " << t;
                ASSERT_EQ(got.i_mask, want.i_mask) << "call " << t;
                ASSERT_EQ(got.next_event, want.next_event) << "call " << t;
                ASSERT_EQ(got.bus, want.bus) << "call " << t << ": what the bus's lines hold";
            }
            EXPECT_TRUE(ram_end[m] == ram_end[0]);
            EXPECT_TRUE(sio_end[m] == sio_end[0]) << "the port's state";
        }
    }
    for (size_t m = 0; m < std::size(modes); m++)
        if (modes[m].width) { EXPECT_GT(passed[m], 0u) << modes[m].name << ": through the other accessor"; }
}

// While loads are counted the page's direct road stays open to a load, which
// counts itself: by width and road exactly as the span service it stands
// for counts the load, with the same value read, as the block's last
// access of the page and as any other.
TEST_F(NativeIoMachine, ACountedLoadOfThePageCountsAsTheSpanServiceCountsIt) {
    CPUState* const ctx = &cpu;  // the name BX_CALL uses
    const struct {
        uint32_t a;
        int width;
    } cases[] = {{0x1F801070u, 4}, {0x1F801074u, 4}, {0x9F801074u, 2}, {0xBF801070u, 1},
                 {0x1F801044u, 2}, {0x1F8010F0u, 4}, {0x1F801072u, 2}, {0x1F801814u, 4}};
    prepare(cpu, 0, nullptr, false);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    BxRun R;
    bx_enter(&cpu, R, 0x1234u);
    BX_CALL(g_psx_memory_stats = 1);
    ASSERT_NE(R.attn & BX_LDC, 0u);
    for (const auto& c : cases)
        for (const bool last : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.a << " width " << c.width << (last ? ", last" : ""));
            ASSERT_TRUE(c.width == 4       ? bx_io_road<4>(R, BX_LDC, c.a)
                            : c.width == 2 ? bx_io_road<2>(R, BX_LDC, c.a)
                                           : bx_io_road<1>(R, BX_LDC, c.a));
            uint64_t width[2][36], direct[2][12];
            uint32_t v[2];
            for (const int way : {0, 1}) {
                std::memset(g_psx_memory_width_stats, 0, sizeof g_psx_memory_width_stats);
                std::memset(g_psx_direct_memory_stats, 0, sizeof g_psx_direct_memory_stats);
                if (way == 0)
                    v[0] = c.width == 4 ? (last ? bx_io_load_counted<4, false, true>(&cpu, R, c.a)
                                                : bx_io_load_counted<4, false, false>(&cpu, R, c.a))
                        : c.width == 2  ? (last ? bx_io_load_counted<2, false, true>(&cpu, R, c.a)
                                                : bx_io_load_counted<2, false, false>(&cpu, R, c.a))
                                        : (last ? bx_io_load_counted<1, false, true>(&cpu, R, c.a)
                                                : bx_io_load_counted<1, false, false>(&cpu, R, c.a));
                else
                    v[1] = c.width == 4 ? bx_load_to<4, false>(&cpu, R, c.a, 0)
                        : c.width == 2  ? bx_load_to<2, false>(&cpu, R, c.a, 0)
                                        : bx_load_to<1, false>(&cpu, R, c.a, 0);
                std::memcpy(width[way], g_psx_memory_width_stats, sizeof width[way]);
                std::memcpy(direct[way], g_psx_direct_memory_stats, sizeof direct[way]);
                BX_CALL((void)0);
                ASSERT_NE(R.attn & BX_LDC, 0u) << "the view keeps the counted road";
            }
            EXPECT_EQ(v[0], v[1]);
            EXPECT_EQ(std::memcmp(width[0], width[1], sizeof width[0]), 0) << "the same counts by width";
            EXPECT_EQ(std::memcmp(direct[0], direct[1], sizeof direct[0]), 0) << "the same counts by road";
            EXPECT_EQ(direct[0][4], 1u) << "one load of the I/O page";
        }
    BX_CALL(g_psx_memory_stats = 0);
    bx_exit(R);
    memory_set_sr_ptr(nullptr);
}

// The direct road's reads leave the bus's catch-up out while nothing is
// batched or due by now, and tell the routine it may keep its view of the
// timing only when the read moved none of it (an interrupt controller
// register, nothing due). Either way the machine is the bus's: the value,
// the lines, the count and the next event.
TEST_F(NativeIoMachine, ARegisterReadCatchesUpExactlyWhenSomethingIsDue) {
    constexpr uint32_t I_STAT = 0x1F801070u, I_MASK = 0x1F801074u, SIO_STAT = 0x1F801044u;
    const struct {
        const char* name;
        uint32_t addr;
        int64_t from_event;  // the count against the next event's cycle
        bool batched, reference, kept;
    } cases[] = {
        {"I_STAT well short of the next event", I_STAT, -40, false, false, true},
        {"I_STAT a cycle short of it", I_STAT, -1, false, false, true},
        {"I_STAT at it", I_STAT, 0, false, false, false},
        {"I_STAT past it", I_STAT, 9, false, false, false},
        {"I_MASK short of it", I_MASK, -40, false, false, true},
        {"I_MASK at it", I_MASK, 0, false, false, false},
        {"I_STAT with cycles batched", I_STAT, -40, true, false, false},
        {"I_STAT under reference stepping", I_STAT, -40, false, true, false},
        {"the port's status short of it", SIO_STAT, -40, false, false, false},
        {"the port's status at it", SIO_STAT, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Seen {
            uint32_t v, i_stat, next_event;
            uint64_t cycles;
        } seen[2];
        int kept = -1;
        for (int native : {1, 0}) {
            prepare(cpu, 0, nullptr, false);
            if (c.reference) psx_sched_set_reference(1);
            psx_devices_service_to_now();
            const uint32_t ev = cycles_to_next_event();
            ASSERT_GT(ev, 40u);
            psx_cycle_count += uint64_t(int64_t(ev) + c.from_event);
            if (c.batched) g_psx_cyc_batch = 3;
            const uint32_t v = native ? psx_native_io_read_word(c.addr, &kept) : psx_read_word(c.addr);
            seen[native] = Seen{v, i_stat, cycles_to_next_event(), psx_cycle_count};
            psx_sched_set_reference(0);
        }
        EXPECT_EQ(seen[1].v, seen[0].v);
        EXPECT_EQ(seen[1].i_stat, seen[0].i_stat);
        EXPECT_EQ(seen[1].next_event, seen[0].next_event);
        EXPECT_EQ(seen[1].cycles, seen[0].cycles);
        EXPECT_EQ(kept, int(c.kept));
    }
}

// The interrupt controller's words read and written by a block's last
// access there, in line on the calm road, against the page's road they
// leave out: the value, the lines, Cause, the count, the next event, the
// bus's counts and the view the routine goes on with. Interrupts are
// enabled with the port's line pending, so a store can turn the view's
// interrupt bit either way.
TEST_F(NativeIoMachine, TheInterruptWordsInLineLeaveTheMachineAndTheViewAsThePagesRoad) {
    constexpr uint32_t I_STAT = 0x1F801070u, I_MASK = 0x1F801074u, SIO_LINE = 1u << 7;
    const struct {
        const char* name;
        uint32_t addr;
        bool load;
        uint32_t value;      // stored
        int64_t from_event;  // the count against the next event's cycle
        bool batched, stale, peeks_off;
    } cases[] = {
        {"I_STAT read", I_STAT, true, 0, -40, false, false, false},
        {"I_STAT read by a kernel segment's address", 0xBF801070u, true, 0, -40, false, false, false},
        {"I_STAT read after accesses left the view stale", I_STAT, true, 0, -40, false, true, false},
        {"I_STAT read at the next event", I_STAT, true, 0, 0, false, false, false},
        {"I_STAT read with cycles batched", I_STAT, true, 0, -40, true, false, false},
        {"I_STAT read with peeks off", I_STAT, true, 0, -40, false, false, true},
        {"I_MASK read", I_MASK, true, 0, -40, false, false, false},
        {"I_MASK read past the next event", I_MASK, true, 0, 5, false, false, false},
        {"the port's line acknowledged", I_STAT, false, ~SIO_LINE, -40, false, false, false},
        {"the line acknowledged after accesses left the view stale", 0x9F801070u, false, ~SIO_LINE, -40, false, true,
         false},
        {"the line acknowledged at the next event", I_STAT, false, ~SIO_LINE, 0, false, false, false},
        {"the line acknowledged with cycles batched", I_STAT, false, ~SIO_LINE, -40, true, false, false},
        {"the line masked", I_MASK, false, 0, -40, false, false, false},
        {"the line unmasked", I_MASK, false, SIO_LINE, -40, false, false, false},
    };
    // This program's harness watches every block end, which holds the interrupt bit on.
    const int32_t every_block_end = g_psx_check_every_block_end;
    g_psx_check_every_block_end = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Seen {
            uint32_t v, i_stat, i_mask, cause, next_event;
            uint64_t cycles, mmio, stores, due;
            uint32_t attn;
        } seen[2];
        for (int in_line : {1, 0}) {
            prepare(cpu, 0, nullptr, false);
            if (c.peeks_off) psx_sched_set_peeks(0);
            // The port's line alone; unmasking starts from it masked.
            psx_write_word(I_STAT, 0);
            psx_write_word(I_MASK, c.value == SIO_LINE ? 0 : SIO_LINE);
            psx_irq_raise(7, 0);
            cpu.cop0[PSX_COP0_SR] |= 0x401u;  // IEc and the hardware line's mask bit
            psx_devices_service_to_now();
            const uint32_t ev = cycles_to_next_event();
            ASSERT_GT(ev, 40u);
            psx_cycle_count += uint64_t(int64_t(ev) + c.from_event);
            if (c.batched) g_psx_cyc_batch = 3;
            const BxSnap s = psx_bx_snapshot(&cpu);
            BxRun R{psx_cycle_count, s.due, s.attn};
            if (c.stale) R = BxRun{R.cyc, 0, bx_stale(R.attn).attn};
            const uint64_t mmio0 = g_mmio_access_count, stores0 = g_guest_store_count;
            uint32_t v = 0;
            if (in_line && c.load) {
                v = bx_io_load<4, false, true>(&cpu, R, c.addr);
            } else if (in_line) {
                bx_io_store<4, true>(&cpu, R, c.addr, c.value);
            } else if (c.load) {
                bx_take(&cpu, R, psx_bx_io_load<4>(&cpu, R.cyc, BxSnap{R.due, R.attn}, c.addr, &v));
            } else {
                bx_take(&cpu, R, psx_bx_io_store<4>(&cpu, R.cyc, R.attn, c.addr, c.value));
            }
            bx_out(R);
            seen[in_line] = Seen{v,
                                 i_stat,
                                 i_mask,
                                 cpu.cop0[PSX_COP0_CAUSE],
                                 cycles_to_next_event(),
                                 psx_cycle_count,
                                 g_mmio_access_count - mmio0,
                                 g_guest_store_count - stores0,
                                 R.due,
                                 R.attn};
            g_psx_cyc_batch = 0;
            psx_sched_set_peeks(1);
        }
        EXPECT_EQ(seen[1].v, seen[0].v);
        EXPECT_EQ(seen[1].i_stat, seen[0].i_stat);
        EXPECT_EQ(seen[1].i_mask, seen[0].i_mask);
        EXPECT_EQ(seen[1].cause, seen[0].cause);
        EXPECT_EQ(seen[1].next_event, seen[0].next_event);
        EXPECT_EQ(seen[1].cycles, seen[0].cycles);
        EXPECT_EQ(seen[1].mmio, seen[0].mmio);
        EXPECT_EQ(seen[1].stores, seen[0].stores);
        EXPECT_EQ(seen[1].due, seen[0].due);
        EXPECT_EQ(seen[1].attn, seen[0].attn);
    }
    g_psx_check_every_block_end = every_block_end;
}

// The scheduler's bound below which a catch-up has nothing to do follows the
// next event as devices ask again, and is 0 while every service has work;
// the port is quiet there from its own time on, and never with peeks off.
TEST_F(NativeIoMachine, TheCalmBoundIsTheNextEventWhileServicesHaveNothingElseToDo) {
    prepare(cpu, 0, nullptr, false);
    psx_devices_service_to_now();
    const auto next = [] { return psx_cycle_count + cycles_to_next_event(); };
    EXPECT_EQ(g_psx_sched_calm_until, next());
    // A byte clocked out on the port: its completion is the next event now.
    const uint32_t before = cycles_to_next_event();
    psx_write_half(0x1F80104Au, 0x1003);
    psx_write_byte(0x1F801040u, 0x01);
    EXPECT_LT(cycles_to_next_event(), before);
    EXPECT_EQ(g_psx_sched_calm_until, next());
    psx_cycle_count += cycles_to_next_event();
    psx_devices_service_to_now();
    EXPECT_EQ(g_psx_sched_calm_until, next()) << "after the event";
    psx_sched_set_reference(1);
    EXPECT_EQ(g_psx_sched_calm_until, 0u) << "reference stepping";
    psx_sched_set_reference(0);
    EXPECT_EQ(g_psx_sched_calm_until, next());
    psx_cycle_sample_set(1000, [](uint64_t, uint32_t) {});
    EXPECT_EQ(g_psx_sched_calm_until, 0u) << "sampling";
    psx_cycle_sample_set(0, nullptr);
    EXPECT_EQ(g_psx_sched_calm_until, next());
    const uint64_t quiet_from = g_psx_sched_port_quiet_from;
    EXPECT_LE(quiet_from, psx_cycle_count);
    EXPECT_EQ(psx_sched_quiet(PSX_SCHED_SIO), 1);
    psx_sched_set_peeks(0);
    EXPECT_EQ(g_psx_sched_port_quiet_from, ~uint64_t(0)) << "peeks off";
    psx_sched_set_peeks(1);
    EXPECT_EQ(g_psx_sched_port_quiet_from, quiet_from);
    psx_cycle_count += 100;
    psx_sched_sync(PSX_SCHED_SIO);
    EXPECT_EQ(g_psx_sched_port_quiet_from, psx_cycle_count) << "the port brought to now";
}

}  // namespace
