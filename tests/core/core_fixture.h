// A freshly reset machine core for each test: bus, clock, interrupt
// controller and a published CPU context.
#pragma once
#include <gtest/gtest.h>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_clock.h"
#include "psx_cycle_scale.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_timers.h"

class CoreTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        psx_ram_reset_size_request();
        memory_init();
        psx_cycles_reset_for_boot();
        psx_guest_cycle_scale_set_gated(0);
        psx_guest_cycle_scale_ram_gate_clear();
        psx_guest_cycle_scale_set(1);
        g_event_step_conservative = 0;
        g_ls_replay_active = 0;
        g_psx_guest_time_frozen = 0;
        g_psx_cyc_batch_limit = 0;
        interrupts_init();
        psx_exceptions_reset();
        psx_video_timing_set_pal(0);
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
    }
    void TearDown() override {
        // Bytes a test stored at the debug port would reach the log at exit.
        psx_debug_port_reset();
        g_psx_memory_stats = 0;
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
    }
    uint32_t& sr() { return cpu.cop0[PSX_COP0_SR]; }
    uint32_t& cause() { return cpu.cop0[PSX_COP0_CAUSE]; }
};

// The same with the GPU and the root counters reset and no interrupt line
// raised or enabled.
class CoreCountersTest : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        gpu_init();
        timers_init();
        i_stat = 0;
        i_mask = 0;
    }
};
