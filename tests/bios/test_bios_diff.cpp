// Every routine of the built-in BIOS, native against interpreted.
#include "bios_diff.h"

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
    for (uint32_t i = 0; i < t.routine_count; i++) bios_diff(t.routines[i].name_addr);
}

}  // namespace
