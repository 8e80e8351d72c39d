// run-exe's state image options: --save-state at the end of the run,
// --load-state before it starts.
#pragma once
#include <cstdint>
#include <string>

struct CPUState;

// Loads the image into the machine the run has just set up at the program's
// start, so frame numbers carry over from the run that saved it. 0 on
// success, else 1 with the reason on standard error (the machine unchanged).
int run_exe_load_state(const std::string& path, CPUState& cpu, uint32_t entry);
// Frames since the program started, as the vertical blanks the state has seen.
uint64_t run_exe_state_frame(void);
// Writes the image crash-safely; 0 on success, else 1 with the reason.
int run_exe_save_state(const std::string& path, CPUState& cpu, uint32_t entry);
