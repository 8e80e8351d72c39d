// Every routine of the built-in BIOS, native against interpreted.
#include "bios_diff.h"

#include <algorithm>

// The harness sees every block end of native code, not only those where an
// interrupt could be taken.
[[maybe_unused]] const bool s_every_block_end = [] {
    g_psx_check_every_block_end = 1;
    return true;
}();

extern "C" void __wrap_psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc) {
    bios_diff_detail::Recorder& r = bios_diff_detail::rec();
    if (r.at_check) r.at_check();
    if (r.on && r.run && r.run->checks.size() < bios_diff_detail::MAX_RECORDS)
        r.run->checks.push_back({resume_pc, psx_get_cycle_count()});
    __real_psx_check_interrupts_at(cpu, resume_pc);
}

namespace {

TEST(BiosDiff, EveryRoutineAgreesWithTheInterpreter) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    ASSERT_GT(t.routine_count, 0u);
    // The kernel's memory fill (and the zeroed allocation's tail into it)
    // stores through a random destination over the kernel's own code, which
    // the interpreter then runs and translated code cannot see; test_kernel
    // runs them from states whose destinations keep clear of the image.
    // The directory commit resumes a random jump buffer, which ends in a
    // jump to 0 that the two runs resume apart. The context restore returns
    // to the ra of a random buffer; with unknown dispatch not fatal here, a
    // jump to nowhere whose ra is itself never ends. The thread tests run it
    // from buffers that were saved.
    // The CD-ROM driver's start-up turns interrupts on and waits for the
    // drive's interrupt, which the two runs take at different points; the
    // trap ends of the CD interrupt handler and its GetStat answer (a store
    // through the driver's pointer) take a guest exception from a random
    // state. test_kdrv_cd runs them from driver states. The pad
    // initialisation clears two buffers a random state puts anywhere
    // (test_kdrv_pad runs it with a game's buffers).
    // The CD read stores its error code through the file entry in a block
    // that runs on into the epilogue; a random, misaligned entry faults
    // there, where the interpreter has already charged both blocks. The CD
    // file system tests run it from real file entries.
    const uint32_t stores_anywhere[] = {0x514, 0x540, 0x5B8, 0x1FC0175C, 0x1FC066EC, 0x1594, 0xF28, 0xF40,
                                        0xFF8, 0x1000, 0x40C4, 0x1FC036E0};
    for (uint32_t i = 0; i < t.routine_count; i++) {
        const uint32_t a = t.routines[i].name_addr;
        const bool skip = std::find(std::begin(stores_anywhere), std::end(stores_anywhere), a) != std::end(stores_anywhere);
        if (!skip) bios_diff(a);
    }
}

}  // namespace
