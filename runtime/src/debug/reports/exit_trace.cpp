/*
 * Keeps the latest exit origin as a borrowed pointer, never null, for reports.
 */
#include "psx_exit_trace.h"

namespace {
const char* s_exit_origin = "unknown";
}

extern "C" {

void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin = origin;
}

const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

}  // extern "C"
