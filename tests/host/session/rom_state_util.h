// A machine state of the stand-in ROM made in the test process: the ROM run
// for a tenth of a second (its quadrants drawn, then idling), then `paint`
// with the machine live, then saved to `path`. False when it cannot be saved.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_state.h"

namespace session_test {

template <typename Paint>
bool save_rom_state(const std::string& rom, const std::filesystem::path& path, Paint paint) {
    psx_machine_power_on();
    if (memory_load_bios(reinterpret_cast<const uint8_t*>(rom.data()), uint32_t(rom.size())) != 1) return false;
    CPUState cpu;
    psx_cpu_reset(&cpu);
    psx_cpu_publish(&cpu);
    psx_scheduler_set_cycle_limit(uint64_t(PSX_CPU_HZ) / 10);
    psx_scheduler_run(&cpu);
    psx_scheduler_set_cycle_limit(0);
    paint();
    return boot_state_save(&cpu, memory_get_bios_checksum(), 0, path.c_str()) != 0;
}

}  // namespace session_test
