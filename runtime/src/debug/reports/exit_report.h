// The run report "psx_last_run_report.json" written at every end of the
// process, the exit handlers that write it (atexit, soft-exit signals, crash
// signals) and the fatal-halt hand-off from the core.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_unknown_dispatch.h"

extern "C" {

// The first fatal stop's reason (fatal halt, crash signal); null while none.
extern const char* g_psx_fatal_reason;

// Installs SIGINT/SIGTERM soft exits, crash handlers for SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT on an alternate stack, the fatal-halt hook and
// the atexit report. Returns the atexit registration's result.
int psx_crash_trace_install_handlers(void);
// Builds the report and writes the file (not for signal handlers).
void psx_crash_trace_dump(const char* reason, const void* exception_record);
void psx_soft_exit_handler(int sig);
void psx_signal_handler(int sig);
void psx_atexit_handler(void);

// While a session runs, a soft-exit signal asks the scheduler to stop and the
// session ends through its own teardown; without one it ends at once.
void psx_exit_report_set_session_running(int running);
// The signal of a soft exit the session must still carry out (0 none).
int psx_exit_report_soft_exit_pending(void);

// One peek object of the report: up to 64 bytes of RAM or scratchpad as hex.
// Returns the text's length.
size_t psx_run_report_ram_peek(char* out, size_t size, const char* name, uint32_t addr, uint32_t len, int comma);

// Pieces of the report shared by its writers: the cpu object, the teardown
// list (both without allocation), a guest word as a peek reads it, the path.
size_t psx_run_report_cpu_json(char* buf, size_t size);
size_t psx_run_report_teardown_json(char* buf, size_t size);
int psx_run_report_peek_word(uint32_t addr, uint32_t* word);
const char* psx_run_report_path(void);

// One step of the teardown, in order, for the report (static texts only).
void psx_run_report_note_teardown(const char* step);
int psx_run_report_teardown_count(void);

// Where the report goes (tests); the default is the working folder.
void psx_run_report_set_path(const char* path);
// The async-signal-safe report body, formatted without locks or allocation
// into buf (tests drive it directly). Returns the length.
size_t psx_run_report_format_signal_safe(char* buf, size_t size, const char* reason);

}  // extern "C"
