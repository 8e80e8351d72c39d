// The overlay tests' machine: a powered-on core with one overlay test
// program in RAM and a fresh loader over a cache folder of the test's own.
#pragma once
#include <gtest/gtest.h>

#include "overlay_cache_util.h"

namespace ovtest {

// A powered-on machine with one overlay test program in RAM and a fresh loader
// over a cache folder of the test's own.
class OverlayMachine : public ::testing::Test {
  protected:
    CPUState cpu{};
    TempDir tmp;
    std::string root;

    void SetUp() override {
        psx_machine_power_on();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        overlay_loader_reset();
        root = tmp.path() + "/cache";
        fs::create_directories(root);
    }
    void TearDown() override {
        overlay_loader_reset();
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
    }
    void load(const std::string& program) {
        PsxExeHeader h{};
        char err[128] = {};
        ASSERT_TRUE(psx_exe_load_file(exe_path(program).c_str(), &h, err, sizeof err)) << err;
        cpu.cop0[PSX_COP0_SR] = 0x40000000u;  // as a game runs: GTE usable, vectors in RAM
    }
    void init() { ASSERT_EQ(overlay_loader_init(root.c_str(), "game", 0), 1); }
    // One dispatch of f as a call from 0x800A0010; 1 when the unit ran.
    int dispatch_f() {
        cpu.gpr[31] = 0x800A0010u;
        cpu.pc = 0;
        return overlay_loader_dispatch(&cpu, ENTRY);
    }
    uint32_t crcs() {
        uint32_t n = 0;
        overlay_loader_get_crc_counts(&n, nullptr);
        return n;
    }
};

}  // namespace ovtest
