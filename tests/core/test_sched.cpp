// The lazy device scheduler: events set up by a register write land on their
// cycle with nothing but charges, a masked line is seen by an I_STAT read on
// its cycle, and what a device reports (registers, state sections) is its
// state at this cycle though nothing stepped it.
#include <cstring>

#include "core_fixture.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_timers.h"

namespace {

constexpr uint32_t START_DELAY = 2;  // a counter starts two cycles after its mode write
constexpr uint32_t T0_MODE = PSX_TIMERS_BASE + 4, T0_TARGET = PSX_TIMERS_BASE + 8;
constexpr uint32_t T2_VALUE = PSX_TIMERS_BASE + 0x20, T2_MODE = PSX_TIMERS_BASE + 0x24;

class SchedTest : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        gpu_init();
        dma_init();
        timers_init();
        psx_devices_service_to_now();  // the deadline now lies at the next vertical blank
    }
    // Charges one cycle at a time, as short blocks do, until the line rises; the cycle it rose at.
    uint64_t charge_until_line(uint32_t bit, uint64_t bound) {
        while (!(i_stat & bit) && psx_cycle_count < bound) psx_cyc_charge(1);
        return psx_cycle_count;
    }
};

TEST_F(SchedTest, AnInterruptSetUpByARegisterWriteIsRaisedOnItsCycle) {
    // The service before the write saw no device event before the frame's
    // end; the write must move the deadline, or the line would rise up to a
    // service horizon late.
    struct Case {
        const char* what;
        void (*setup)();
        uint32_t bit;
        uint64_t at;  // cycles after the setup
    } cases[] = {
        {"root counter target",
         [] {
             psx_write_word(0x80000000u | T0_TARGET, 300);
             psx_write_word(0xA0000000u | T0_MODE, 0x0058);  // IRQ at target, repeat
         },
         1u << PSX_IRQ_TIMER0, START_DELAY + 300},
        {"ordering-table clear with its completion interrupt",
         [] {
             psx_write_word(0x1F8010F4u, (1u << 23) | (1u << 22));  // DICR: master, channel 6
             psx_write_word(0x1F8010F0u, 0x08000000u);              // DPCR: channel 6 on
             psx_write_word(0x1F8010E0u, 0x2000);
             psx_write_word(0x1F8010E4u, 600);
             psx_write_word(0x1F8010E8u, 0x11000002u);  // start; the CPU waits for the 600 words
         },
         1u << PSX_IRQ_DMA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const uint64_t t0 = psx_cycle_count;
        c.setup();
        if (c.at) ASSERT_EQ(psx_next_service_cycle, t0 + c.at);
        const uint64_t rose = charge_until_line(c.bit, t0 + 4 * PSX_SERVICE_HORIZON);
        if (c.at) EXPECT_EQ(rose - t0, c.at);
        else EXPECT_NE(i_stat & c.bit, 0u);
        EXPECT_LT(rose - t0, PSX_SERVICE_HORIZON);
    }
}

TEST_F(SchedTest, AMaskedLineIsInIStatOnItsCycle) {
    i_mask = 0;
    psx_write_word(0x1F800000u | T0_TARGET, 1000);
    psx_write_word(0x1F800000u | T0_MODE, 0x0058);
    const uint64_t t0 = psx_cycle_count;
    const uint64_t due = t0 + START_DELAY + 1000;
    // The clock moves past the interrupt between services; the read alone must bring the counter up.
    psx_cycle_count = due - 1;
    EXPECT_EQ(psx_read_word(0x1F801070u) & (1u << PSX_IRQ_TIMER0), 0u);
    psx_cycle_count = due;
    EXPECT_NE(psx_read_word(0x1F801070u) & (1u << PSX_IRQ_TIMER0), 0u);
    EXPECT_EQ(psx_read_word(0x1F801100u), 1000u);
}

TEST_F(SchedTest, DevicesNobodySteppedReportTheirStateAtThisCycle) {
    psx_write_word(0x1F800000u | T2_MODE, 0x0000);  // system clock, free running
    const uint64_t t0 = psx_cycle_count;
    for (int i = 0; i < 500; ++i) psx_cyc_charge(3);  // no event due: nothing is stepped
    EXPECT_GT(psx_sched_lag(PSX_SCHED_TIMERS), 0u);
    const uint32_t counted = uint32_t(psx_cycle_count - t0 - START_DELAY);
    uint16_t v[3], t[3];
    uint32_t m[3], iw[3], r[3];
    timers_get_snapshot(v, m, t, iw, r);
    EXPECT_EQ(v[2], counted);
    psx_cyc_charge(5);
    EXPECT_EQ(psx_read_word(0x1F800000u | T2_VALUE), counted + 5);
    uint8_t irq[12];
    interrupts_snapshot_write(irq);
    uint32_t since;
    std::memcpy(&since, irq + 8, 4);
    EXPECT_EQ(since, uint32_t(psx_cycle_count % g_psx_vblank_cycles));
    EXPECT_EQ(interrupts_cycles_to_vblank(), g_psx_vblank_cycles - since);
}

}  // namespace
