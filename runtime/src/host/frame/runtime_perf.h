// The runtime performance diagnostics (PSX_RUNTIME_PERF_DIAG): where each
// host frame's time goes, a cadence line every interval, and an optional
// benchmark window (PSX_BENCH_WINDOW) that prints one line and may end the
// run. The times are kept in g_runtime_perf; the host frame fills it through
// RuntimePerfSectionScope and RuntimePerfFrameScope.
#pragma once
#include <cstdint>

// Start of the host frame's body: reads the switches on the first frame and
// adds the guest's work since the last frame's end. 1 while measuring.
int runtime_perf_frame_begin(void);
// The start value of a measured stretch: the counter while measuring, else 0.
uint64_t runtime_perf_section_start(void);
// The benchmark window and the cadence line; once per host frame.
void runtime_perf_diag_tick(void);

// The host thread's stack in use at this frame (KiB), recorded for the stack profile.
void host_frame_stack_sample(void);
