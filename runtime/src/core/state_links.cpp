// The states' slots as a build without them answers: no save waits, no state
// is armed, and guest threads switch in place as the title's default has it.
#include "psx_state_links.h"

namespace {

const int32_t s_none_pending = 0;

int no_capture(CPUState*) { return 0; }
int threads_in_place() { return 1; }

}  // namespace

// Constant-initialised: filled in place before any static initialiser of the states runs.
PsxStateLinks g_psx_state_links = {&s_none_pending, no_capture, threads_in_place};
