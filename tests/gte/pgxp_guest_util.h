// Runs a guest PS-X EXE in this process, as psxv-dev run-exe does, so a test
// can look at the precision shadows and the GPU while and after it runs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_exe.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_timers.h"

struct GuestRunResult {
    bool loaded = false;
    int reason = 0;
    CPUState cpu{};
};

inline CPUState* g_guest_cpu = nullptr;

// Loads guest/<stem>.exe into a freshly brought-up machine and runs it until
// it jumps to 0 or the cycle bound passes. on_vblank runs at every vertical blank.
inline GuestRunResult run_guest_in_process(const std::string& stem, uint64_t cycles,
                                           GpuVblankCallback on_vblank = nullptr) {
    GuestRunResult out;
    psx_interp_flush_all();
    psx_machine_power_on();
    gpu_set_vblank_callback(on_vblank);

    static CPUState cpu;
    psx_cpu_reset(&cpu);
    psx_cpu_publish(&cpu);
    g_guest_cpu = &cpu;
    PsxExeHeader hdr{};
    char err[256] = {};
    const std::string path = std::string(PSXV_GUEST_DIR) + "/" + stem + ".exe";
    if (!psx_exe_load_file(path.c_str(), &hdr, err, sizeof err)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), err);
        return out;
    }
    out.loaded = true;
    cpu.gpr[29] = cpu.gpr[30] = 0x801FFFF0u;
    psx_exe_apply_registers(&cpu, &hdr);
    cpu.cop0[PSX_COP0_SR] = 0x40000000u;
    cpu.cop0[PSX_COP0_PRID] = 2;
    psx_host_write_word(0xFFFE0130u, 0x0001E988u);
    psx_scheduler_set_cycle_limit(cycles);
    out.reason = psx_scheduler_run(&cpu);
    psx_scheduler_set_cycle_limit(0);
    gpu_set_vblank_callback(nullptr);
    out.cpu = cpu;
    return out;
}

// FNV-1a over guest RAM and the architectural registers.
inline uint64_t guest_state_digest(const CPUState& cpu) {
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    mix(memory_get_ram_ptr(), g_psx_ram_mask + 1);
    mix(reinterpret_cast<const uint8_t*>(cpu.gpr), sizeof cpu.gpr);
    mix(reinterpret_cast<const uint8_t*>(&cpu.hi), 8);
    mix(reinterpret_cast<const uint8_t*>(cpu.gte_data), sizeof cpu.gte_data + sizeof cpu.gte_ctrl);
    return h;
}
