// How guest code runs: the dispatch trampoline with its roads in order, the
// BIOS backend registry and the scheduler loop. Built in
// runtime/src/core/dispatch.cpp (with the interpreter behind dirty-RAM dispatch).
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

// One trampoline pass at cpu->pc through the roads in order.
void psx_dispatch(CPUState* cpu);
// Runs the guest at addr until the called code returns to the caller's ra.
void psx_dispatch_call(CPUState* cpu, uint32_t addr);
// Runs an exception handler entered by psx_exception_enter as a nested
// dispatch until its rfe returns to EPC (or an escape leaves the chain).
void psx_dispatch_exception_nested(CPUState* cpu);
// Resumes CPUState::pc until the session ends; returns the stop reason.
int psx_scheduler_run(CPUState* cpu);
// Asks the scheduler loop to stop at the next dispatch boundary.
void psx_scheduler_request_stop(int reason);
void psx_rfe_mark_escape(void);

}  // extern "C"
