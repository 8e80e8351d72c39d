// The lock shared by the programs of one multi-program set, on
// ".program-set.lock" in their memory-card folder. Built in
// runtime/src/core/program_set_lock.cpp.
#pragma once

extern "C" {

constexpr unsigned PSX_PROGRAM_SET_FOLDER_MAX = 4000;  // bytes of folder text accepted

// 1 when this process holds the lock (also when it already did), 0 when
// another process holds it, -1 for an empty or over-long folder or any other error.
int psx_program_set_lock_acquire(const char* folder);
// Drops every lock this process holds (the files stay).
void psx_program_set_lock_release_all(void);

}  // extern "C"
