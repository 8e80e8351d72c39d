// What the machine runs at this moment, as every layer reads it: the
// execution phase the profilers sample and whether a render pass replays
// guest code (the bus's rules and the devices' notes change while one does).
#include "psx_run_phase.h"

extern "C" {

PsxSampledWord<int32_t> g_exec_phase{0};
uint8_t g_exec_phase_read = 0;
int32_t g_psx_render_pass_active = 0;

}  // extern "C"
