// Helpers of the start-up and driver tests: a routine run natively from the
// booted machine with the bus accessors and a dispatch hook of the test's
// own (fakes of the file calls, the shell, devices), without the harness's
// access log.
#pragma once
#include <functional>

#include "test_rom3_util.h"

namespace rom3 {

inline uint32_t body_of(uint32_t name_addr) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    for (uint32_t i = 0; i < t.routine_count; i++)
        if (t.routines[i].name_addr == name_addr) return t.routines[i].body;
    ADD_FAILURE() << "no routine " << hex32(name_addr);
    return 0;
}

// `bus` installs the test's accessors on the prepared CPU; `hook` serves
// dispatches (non-zero: handled, the call returns to ra). The run ends at
// the routine's return, a stop the hook requests, or after `cycles`.
inline CPUState run_hooked(uint32_t name_addr, const Setup& setup, PsxHookFn hook,
                           const std::function<void(CPUState&)>& bus = nullptr, uint64_t cycles = 2000000) {
    bios_diff_detail::booted();  // the boot itself runs without the hook
    CPUState cpu;
    bios_diff_detail::prepare(cpu, 0, setup, false);
    if (bus) bus(cpu);
    const PsxHookFn before = g_psx_bios_hle_hook;
    psx_dispatch_set_bios_hle_hook(hook);
    psx_scheduler_set_cycle_limit(psx_get_cycle_count() + cycles);
    psx_dispatch_call(&cpu, body_of(name_addr), bios_diff_detail::STOP);
    psx_scheduler_set_cycle_limit(0);
    psx_scheduler_clear_stop();
    psx_dispatch_set_bios_hle_hook(before);
    bios_diff_detail::park_cpu();
    return cpu;
}

}  // namespace rom3
