// The overlay tests' machine: a powered-on core with one overlay test
// program in RAM and a fresh loader over a cache folder of the test's own.
#pragma once
#include <gtest/gtest.h>

#include "overlay_cache_util.h"
#include "psx_cpu_context.h"

namespace ovtest {

// A folder holding the shipped program as a player's would: psxvantro and
// psxv-dev in dir/bin with the built-in BIOS and the overlay toolchain, and
// a disc folder whose SYSTEM.CNF boots the executable exe as serial. false
// when this build has no built-in BIOS image.
inline bool stage_product(const fs::path& dir, const fs::path& exe, const std::string& serial) {
    const fs::path main_bin = PSXV_MAIN_BIN;
    const fs::path build = main_bin.parent_path();
    if (!fs::exists(build / "bios" / "diraruvo.bin")) return false;
    fs::remove_all(dir);
    fs::create_directories(dir / "bin" / "bios");
    fs::create_directories(dir / "disc");
    fs::copy_file(main_bin, dir / "bin" / "psxvantro");
    fs::copy_file(PSXV_DEV_BIN, dir / "bin" / "psxv-dev");
    fs::copy_file(build / "bios" / "diraruvo.bin", dir / "bin" / "bios" / "diraruvo.bin");
    fs::copy(build / "overlay_toolchain", dir / "bin" / "overlay_toolchain", fs::copy_options::recursive);
    fs::copy_file(exe, dir / "disc" / serial);
    std::ofstream(dir / "disc" / "SYSTEM.CNF")
        << "BOOT = cdrom:\\" << serial << ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    return true;
}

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
