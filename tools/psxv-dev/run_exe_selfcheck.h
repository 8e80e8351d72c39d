// run-exe under the determinism self-check (PSX_RB_SELFCHECK): the program
// counts as the game from its first instruction, the frame's pad goes through
// the check, and its snapshots and loads are served at the scheduler's top
// level between two dispatches.
#pragma once
#include <cstdint>

struct CPUState;

// True when the environment switched the check on (its settings line printed).
bool run_exe_selfcheck_begin(CPUState& cpu, uint32_t entry);
bool run_exe_selfcheck_active(void);
// While the check plays its recorded pads back the run's own input waits.
bool run_exe_selfcheck_holds_input(void);
// Once per vertical blank, after the run's own pad word was set.
void run_exe_selfcheck_vblank(void);
// After the scheduler stopped: true when the check was served and the run goes on.
bool run_exe_selfcheck_serve(CPUState& cpu, int stop_reason);
