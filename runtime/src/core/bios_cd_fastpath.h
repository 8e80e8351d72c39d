// The built-in BIOS's CD sector read (ROM 0xBFC03A78), hand-written in front
// of its translation. It keeps the guest routine's stack frame, registers and
// kernel-call return points, so a read begun here can be continued by the
// translated body and the other way round. Built in bios_cd_fastpath.cpp.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

// The routine the tables and continuation entries call for 0x1FC03A78.
void DiraRUVO_func_1FC03A78(CPUState* ctx);
// The translated body (generated; absent in a build without the module).
void psx_lle_DiraRUVO_func_1FC03A78(CPUState* ctx) __attribute__((weak));

// 0: every entry goes to the translated body (tests and benchmarks compare
// the two). 1 by default.
extern int g_psx_cd_fastpath_enabled;
// Entries the hand-written routine served itself, and those it passed on.
extern uint64_t g_psx_cd_fastpath_served, g_psx_cd_fastpath_passed;

}  // extern "C"
