// The native-unit loader's slots as a build without units answers them: no
// entry is live, nothing runs natively, and every note falls on no one.
#include "psx_unit_links.h"

namespace {

const int32_t s_no_entries = 0;

int no_active() { return 0; }
int no_candidate(uint32_t) { return 0; }
int no_dispatch(CPUState*, uint32_t) { return 0; }
int no_dispatch_site(CPUState*, uint32_t, PsxCallSite*) { return 0; }
void no_note() {}
int no_write_check(uint32_t, uint32_t) { return 0; }
void no_escape_fixup(uintptr_t) {}
void no_nesting_save(PsxUnitNesting* out) { *out = PsxUnitNesting{}; }
void no_nesting_restore(const PsxUnitNesting*) {}
void no_regs_snap(uint32_t*, const CPUState*) {}
uint32_t no_fp_log(uint32_t, const uint32_t*, const CPUState*, int) { return 0; }
void no_capture_before(uint32_t, uint32_t) {}
void no_capture_on(uint32_t, uint32_t, const uint8_t*) {}

}  // namespace

// Constant-initialised: filled in place before any static initialiser of the loader runs.
PsxUnitLinks g_psx_unit_links = {
    &s_no_entries, no_active,       no_candidate, no_dispatch,       no_dispatch_site,
    no_dispatch,   no_note,         no_note,      no_note,           no_write_check,
    no_active,     no_escape_fixup, no_note,      no_nesting_save,   no_nesting_restore,
    no_active,     no_regs_snap,    no_fp_log,    no_capture_before, no_capture_on,
};
