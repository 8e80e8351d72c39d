// Exit origin: where an orderly exit was decided, for the run report. Callers
// pass texts with static lifetime; only the pointer is kept. Built in
// runtime/src/debug/reports/exit_trace.cpp.
#pragma once

extern "C" {

void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);

}  // extern "C"
