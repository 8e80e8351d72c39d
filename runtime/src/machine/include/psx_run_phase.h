// What the machine runs at this moment, as every layer reads it: the
// execution phase the profilers sample and whether a render pass replays
// guest code (machine/run_phase.cpp).
#pragma once
#include <cstdint>

#include "psx_sampled_word.h"

extern "C" {

// Read by the phase sampler's thread as the emulation thread runs.
extern __attribute__((visibility("hidden"))) PsxSampledWord<int32_t> g_exec_phase;
// Non-zero while a freeze is open (a pass span runs).
extern int32_t g_psx_render_pass_active;

}  // extern "C"
