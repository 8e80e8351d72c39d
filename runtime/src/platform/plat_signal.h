// POSIX signal handling for the exit and crash handlers: sigaction with an
// alternate signal stack, re-raising with the default action, and raw file
// writes that are safe inside a signal handler.
#pragma once
#include <cstddef>

namespace plat {

using SignalHandler = void (*)(int);
// Installs the handler; on_alt_stack runs it on the alternate stack (set up
// once, on first use), so a stack overflow can still be reported.
bool signal_install(int sig, SignalHandler handler, bool on_alt_stack);
// Restores the default action and raises the signal again.
[[noreturn]] void signal_reraise_default(int sig);
[[noreturn]] void signal_safe_exit(int status);

// Async-signal-safe crash-safe write: a new temporary beside path (exclusive,
// no-follow), written, synced and renamed over path. False on any failure.
bool signal_safe_write_file(const char* path, const char* data, size_t size);
// The same, saying on standard error that what (e.g. "the run report") could
// not be written to path when it fails (a read-only or full folder).
bool signal_safe_write_file_or_say(const char* path, const char* data, size_t size, const char* what);
void signal_safe_write_stderr(const char* text);
// Async-signal-safe: SIGALRM after ms milliseconds (one shot).
void signal_alarm_after_ms(int ms);

}  // namespace plat
