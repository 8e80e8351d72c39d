// Process services on POSIX.
#pragma once
#include <string>
#include <vector>

unsigned long plat_proc_id();
// True while a process with this id exists (also one of another user).
bool plat_proc_alive(unsigned long pid);
// Replaces the process image with program (an absolute path) and args
// (args[0] included). Every descriptor above 2 is first marked
// close-on-exec, so the new image inherits no lock, socket or file.
// Returns only on failure, with the errno value.
int plat_proc_exec(const std::string& program, const std::vector<std::string>& args);

// Lowers the calling thread one step below normal priority (a nice step of
// its own on Linux, where threads carry their own nice value).
void plat_thread_lower_priority();
// Hardware threads of the machine, at least 1.
unsigned plat_hardware_threads();
