// Every routine of the built-in BIOS, native against interpreted.
#include "bios_diff.h"

#include <algorithm>

extern "C" void __wrap_psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc) {
    bios_diff_detail::Recorder& r = bios_diff_detail::rec();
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
    // The card directory write-back calls a predicate through a pointer of
    // its state; a random state makes that a jump into unmapped memory, where
    // the native and the interpreted dispatch still part (a nested native call
    // carries on at ra, the interpreter stops). The card tests run it from
    // real states.
    // The file layer calls the routines of the device records its state
    // names, which random states make jumps into unmapped memory as well;
    // the return to the boot context needs the saved context. The GPU
    // routines read a status word that depends on what the GPU did before.
    // test_rom2_files runs all of them from real states.
    const uint32_t stores_anywhere[] = {0x514, 0x540, 0x5B8, 0x1FC00D60,
        0x1FC03F00, 0x1FC03FB0, 0x1FC03FD4, 0x1FC04080, 0x1FC04270, 0x1FC04330, 0x1FC044D0, 0x1FC04538,
        0x1FC045E0, 0x1FC046C0, 0x1FC04840, 0x1FC04974, 0x1FC04AA8, 0x1FC04B2C, 0x1FC04B84, 0x1FC04C0C,
        0x1FC04CBC, 0x1FC04CF0, 0x1FC04D1C, 0x1FC04DA0, 0x1FC04DCC, 0x1FC04F1C, 0x1FC04FA4, 0x1FC050DC,
        0x1FC051CC, 0x1FC051F8, 0x1FC052E4, 0x1FC052F4, 0x1FC053C4, 0x1FC05474, 0x1FC054A0, 0x1FC054F4};
    for (uint32_t i = 0; i < t.routine_count; i++) {
        const uint32_t a = t.routines[i].name_addr;
        const bool skip = std::find(std::begin(stores_anywhere), std::end(stores_anywhere), a) != std::end(stores_anywhere);
        if (!skip) bios_diff(a);
    }
}

}  // namespace
