/*
 * Loads and saves the machine's state image and keeps the frame number in step with it. A load
 * compares the clock's last vertical blank before and after, turns the distance into whole frames
 * and moves the global blank count on by that many. A save reports the cycle and digests of the
 * state it wrote.
 */
#include "run_exe_state.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_state.h"
#include "vantro_atomic_file.h"

namespace {
uint64_t s_frame = 0;
}

uint64_t run_exe_state_frame(void) { return s_frame; }

int run_exe_load_state(const std::string& path, CPUState& cpu, uint32_t entry) {
    // Vertical blanks before the load: the restored clock says how many came since.
    const uint64_t edge0 = psx_get_cycle_count() - interrupts_get_cycles_since_vblank();
    const uint64_t vb0 = g_vblank_raise_count;
    if (!boot_state_load(path.c_str(), memory_get_bios_checksum(), entry, &cpu)) {
        std::fprintf(stderr, "psxv-dev: run-exe: %s: state refused: %s\n", path.c_str(), boot_state_last_error());
        return 1;
    }
    boot_state_resync_after_load(&cpu);
    const uint64_t edge1 = psx_get_cycle_count() - interrupts_get_cycles_since_vblank();
    const uint64_t period = g_psx_vblank_cycles ? g_psx_vblank_cycles : 1;
    // Adding half a period rounds to the nearest frame: with a period of 1000 and edges 2600
    // cycles apart, (2600 + 500) / 1000 gives 3. An edge that did not move forward counts as 0,
    // which also keeps the unsigned subtraction from wrapping.
    g_vblank_raise_count = vb0 + (edge1 > edge0 ? (edge1 - edge0 + period / 2) / period : 0);
    s_frame = g_vblank_raise_count - vb0;
    return 0;
}

int run_exe_save_state(const std::string& path, CPUState& cpu, uint32_t entry) {
    // What an earlier save of this file that was killed left beside it goes first.
    vantro_atomic_file_sweep_stale_of(
        path.c_str(),
        [](const char* stale, void*) {
            std::fprintf(stderr, "psxv-dev: run-exe: removed %s, left by a save that was cut short\n", stale);
        },
        nullptr);
    // Cleared so that an error left by the sweep is not reported as the reason for a failed save;
    // 0 afterwards selects the general message.
    errno = 0;
    if (!boot_state_save(&cpu, memory_get_bios_checksum(), entry, path.c_str())) {
        const int why = errno;
        std::fprintf(stderr, "psxv-dev: run-exe: cannot write state %s: %s\n", path.c_str(),
                     why ? std::strerror(why) : "the state could not be made");
        return 1;
    }
    NetplayCoreDigestParts c;
    netplay_core_digest_parts(&cpu, &c);
    std::fprintf(stderr,
                 "psxv-dev: run-exe: state %s at cycle %" PRIu64
                 ", digest %08X (cpu %08X clk %08X tim %08X ram %08X "
                 "dirty %08X av %08X aux %08X baseline %08X)\n",
                 path.c_str(), psx_get_cycle_count(), netplay_master_digest(&cpu), c.cpu, c.clk, c.tim, c.ram, c.dirty,
                 netplay_av_digest(), netplay_aux_digest(), netplay_baseline_ext_digest());
    return 0;
}
