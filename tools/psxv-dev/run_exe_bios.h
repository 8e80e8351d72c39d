// run-exe --bios and --tty: boots a BIOS until it would start its shell (the
// kernel is installed then), so the program runs on the BIOS's kernel, and
// keeps what the guest prints through the kernel's console.
#pragma once
#include <string>

struct CPUState;

// Loads the BIOS file (or the built-in one for "bundled"), activates the
// backend the file is the image of (none: it is interpreted), resets the CPU
// and runs from the reset vector until the BIOS enters its shell. 0 on
// success, else 1 with the reason in err. With to_shell false the CPU is
// left at the reset vector: the BIOS boots the disc itself.
int run_exe_boot_bios(const std::string& bios, CPUState& cpu, std::string& err, bool to_shell = true);
// From now on, records the characters the guest hands to the kernel's
// console output (B0:3D, A0:3C) and what the BIOS writes to its debug port.
void run_exe_tty_start(void);
// Writes what was recorded; 0 on success.
int run_exe_tty_write(const std::string& path);
