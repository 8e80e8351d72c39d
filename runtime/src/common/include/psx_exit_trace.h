// What the reports read of the run. The exit origin: where an orderly exit
// was decided, for the run report; callers pass texts with static lifetime,
// only the pointer is kept. The freeze watch's pause: the guest is held on
// purpose (a menu, a netplay barrier, a state write), so a still guest is no
// wedge. Built in runtime/src/common/run_notes.cpp.
#pragma once
#include <cstdint>

extern "C" {

void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);

// Answers the pause now in force.
int freeze_heartbeat_set_paused(int paused);
int freeze_heartbeat_paused(void);

}  // extern "C"
