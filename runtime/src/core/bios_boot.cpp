// Runs the active BIOS from the reset vector until it enters its shell: by
// then its kernel is installed, so a program loaded now runs on it (the way a
// fast boot starts a disc's program without the shell).
#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_bios.h"
#include "psx_dispatch.h"

namespace {

constexpr uint32_t DEFAULT_SHELL_PHYS = 0x30000u;

struct ToShell {
    uint32_t shell_phys = 0;
    bool reached = false;
    PsxHookFn chained = nullptr;
};
ToShell s_to_shell;

// Road 2 only watches here; a hook that was installed before still serves.
int to_shell_hook(CPUState* cpu, uint32_t phys) {
    if (phys == s_to_shell.shell_phys && !s_to_shell.reached) {
        s_to_shell.reached = true;
        psx_scheduler_request_stop(PSX_STOP_REQUESTED);
        psx_scheduler_resume_at(phys | 0x80000000u);
    }
    return s_to_shell.chained ? s_to_shell.chained(cpu, phys) : 0;
}

}  // namespace

extern "C" int psx_bios_run_to_shell(CPUState* cpu, uint64_t max_cycles) {
    PsxBiosBackend* b = psx_bios_active();
    s_to_shell.shell_phys = b && b->image->shell_entry_phys ? b->image->shell_entry_phys : DEFAULT_SHELL_PHYS;
    s_to_shell.reached = false;
    s_to_shell.chained = g_psx_bios_hle_hook;
    psx_cpu_reset(cpu);
    psx_cpu_publish(cpu);
    psx_dispatch_set_bios_hle_hook(to_shell_hook);
    psx_scheduler_set_cycle_limit(max_cycles);
    psx_scheduler_run(cpu);
    psx_scheduler_set_cycle_limit(0);
    psx_scheduler_clear_stop();
    psx_dispatch_set_bios_hle_hook(s_to_shell.chained);
    return s_to_shell.reached ? 1 : 0;
}
