// The machine core without the layers above it: the vertical blank paces the
// frames on its own, and a device the scheduler knows only through its slots
// is stepped to its event on the cycle it asked for, whatever the charges.
#include <gtest/gtest.h>

#include <vector>

#include "psx_clock.h"
#include "psx_irq_lines.h"
#include "psx_machine_links.h"

namespace {

// A counter that asks for its event `period` cycles after the last one and
// keeps every step it was given.
struct FakeDevice {
    uint32_t period = 0;
    uint32_t since = 0;
    uint64_t covered = 0;
    std::vector<uint64_t> events;  // the clock's count at each event it reached
};
FakeDevice s_dev;

uint32_t fake_next() { return s_dev.period ? s_dev.period - s_dev.since : PSX_NO_EVENT; }
void fake_advance(uint32_t c) {
    s_dev.covered += c;
    s_dev.since += c;
    if (s_dev.period && s_dev.since >= s_dev.period) {
        s_dev.since -= s_dev.period;
        s_dev.events.push_back(s_dev.covered);
    }
}

class MachineAlone : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = g_psx_machine_links;
        psx_cycles_reset_for_boot();
        psx_irq_set_cause_ptr(&cause_);
        interrupts_reset_lines();
        s_dev = {};
    }
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        g_psx_machine_links = saved_;
        psx_sched_reset_all();
    }
    // Charges in steps of `step` cycles up to `to`, as the CPU does.
    static void run_to(uint64_t to, uint32_t step) {
        while (psx_cycle_count < to) {
            psx_cycle_count += std::min<uint64_t>(step, to - psx_cycle_count);
            psx_service_if_due();
        }
    }
    PsxMachineLinks saved_{};
    uint32_t cause_ = 0;
};

TEST_F(MachineAlone, TheVerticalBlankRaisesItsLineOnceAFrameWithNoDeviceWired) {
    i_mask = 1u << PSX_IRQ_VBLANK;
    run_to(g_psx_vblank_cycles - 1, 97);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    EXPECT_EQ(i_stat, 0u);
    run_to(g_psx_vblank_cycles, 97);
    EXPECT_EQ(g_vblank_raise_count, 1u);
    EXPECT_EQ(i_stat, 1u << PSX_IRQ_VBLANK);
    EXPECT_NE(cause_ & (1u << 10), 0u) << "an enabled line shows in Cause IP2";
    run_to(3ull * g_psx_vblank_cycles + 5, 4096);
    EXPECT_EQ(g_vblank_raise_count, 3u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 5u);
}

TEST_F(MachineAlone, ADeviceInItsSlotsIsSteppedToEachEventOnItsCycle) {
    struct Case {
        const char* what;
        int slot;
        uint32_t period, step;
    } cases[] = {
        {"port, charged one cycle at a time", PSX_SCHED_SIO, 1000, 1},
        {"drive, charged in long blocks", PSX_SCHED_CDROM, 3333, 700},
        {"root counters, a block longer than the period", PSX_SCHED_TIMERS, 250, 1024},
        {"sound, charged in odd steps", PSX_SCHED_SPU, 768, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        g_psx_machine_links.device[c.slot] = {fake_next, fake_advance};
        s_dev.period = c.period;
        psx_sched_device_reset(c.slot);
        run_to(10ull * c.period + c.period / 2, c.step);
        ASSERT_EQ(s_dev.events.size(), 10u);
        for (size_t k = 0; k < s_dev.events.size(); ++k) EXPECT_EQ(s_dev.events[k], (k + 1) * c.period) << k;
        // Between events the device is left behind and brought up when asked.
        EXPECT_EQ(psx_sched_lag(c.slot) + s_dev.covered, psx_cycle_count);
        psx_sched_sync(c.slot);
        EXPECT_EQ(s_dev.covered, psx_cycle_count);
        TearDown();
    }
}

}  // namespace
