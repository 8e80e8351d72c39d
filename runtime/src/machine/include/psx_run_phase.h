// What the machine runs at this moment, as every layer reads it: the
// execution phase the profilers sample and whether a render pass replays
// guest code (machine/run_phase.cpp).
#pragma once
#include <cstdint>

#include "psx_sampled_word.h"

extern "C" {

// Read by the phase sampler's thread as the emulation thread runs.
extern __attribute__((visibility("hidden"))) PsxSampledWord<int32_t> g_exec_phase;
// Non-zero once the phase sampler's thread is started: until then the roads
// between units may leave the spans no runtime turn falls in unmarked (the
// profiles taken on this thread sample only at those turns).
extern __attribute__((visibility("hidden"))) uint8_t g_exec_phase_read;
// Non-zero while a freeze is open (a pass span runs).
extern int32_t g_psx_render_pass_active;

}  // extern "C"
