/* Guest threads on host fibers: the thread scheduler of the LLE road (the
 * HLE scheduler off). Each guest thread control block that runs gets its own
 * host stack, created on its first run, so a thread switch leaves the old
 * thread's native call chain where it is and goes on with the new one's.
 * Where a chain cannot be kept (inside an exception handler, with overlay
 * units, no fiber to be had) the switch stays on the flat road: the new
 * thread's context is in the CPU and the old chain unwinds to the
 * trampoline, as with the HLE scheduler. */
#ifndef PSX_THREAD_FIBERS_H
#define PSX_THREAD_FIBERS_H

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while guest threads run on fibers: the HLE scheduler is off and this
 * thread could become a fiber. Decided on the first ask. */
int psx_thread_fibers_active(void);
/* Stack size of one guest thread's fiber from PSX_FIBER_STACK_KB (KiB; a
 * missing or bad value gives the default, others are clamped). */
size_t psx_thread_fibers_stack_bytes(const char* env_value);

/* The scheduler's run on fibers: goes on with the thread that ran last (or
 * the current TCB's, on a new fiber) until the guest stops. Returns the stop
 * reason, or PSX_THREAD_FIBERS_ESCAPE after psx_thread_fibers_escape, or
 * PSX_THREAD_FIBERS_UNAVAILABLE (fibers are off from then on). */
#define PSX_THREAD_FIBERS_ESCAPE (-1)
/* No fiber could be made for the first thread: the scheduler runs flat. */
#define PSX_THREAD_FIBERS_UNAVAILABLE (-2)
int psx_thread_fibers_run(CPUState* cpu, int (*top_pass)(CPUState* cpu));
/* 1 when the calling code runs on a guest thread's fiber. */
int psx_thread_fibers_on_guest(void);
/* The CPU holds the context of thread `to_tcb`, just switched to from
 * `from_tcb`, whose chain goes on at resume_pc. Switches to the target's
 * fiber and comes back when this chain's thread runs again: 1 when the CPU
 * is then at resume_pc (the caller goes on in line), 0 when the caller must
 * leave for cpu->pc (flat road, or the thread was moved meanwhile). */
int psx_thread_fibers_switch(CPUState* cpu, uint32_t from_tcb, uint32_t to_tcb, uint32_t resume_pc);
/* The scheduler's escape from a guest fiber: back to the fiber that runs the
 * scheduler, this chain given up. */
void psx_thread_fibers_escape(void) __attribute__((noreturn));
/* The session's end called on a guest fiber: hands over to the fiber that
 * runs the scheduler (the host thread's own stack), which calls end(status)
 * there, so teardown and exit never run on a guest stack. Returns at once off
 * a guest fiber; the caller then ends the session itself. */
void psx_thread_fibers_leave_for_exit(void (*end)(int status), int status);
/* The top of the running guest fiber's stack; 0 off a guest fiber. */
uintptr_t psx_thread_fibers_stack_top(void);
/* The counters as one line of text for a session's end: thread switches
 * from fiber to fiber, those that found their chain where it was parked,
 * fibers made, and switches left on the flat road. 0 (nothing written) while
 * fibers are off. */
int psx_thread_fibers_summary(char* out, size_t size);

/* The fibers themselves: the calling thread's own (made on the first call),
 * the running one, new ones (stack_size 0: 1 MiB; a start routine that
 * returns halts the machine), switches, and frees of one not running. */
typedef void (*PsxFiberStart)(void* param);
void* psx_fiber_convert_thread(void);
void* psx_fiber_current(void);
void* psx_fiber_create(size_t stack_size, PsxFiberStart start, void* param);
void psx_fiber_switch(void* fiber);
void psx_fiber_destroy(void* fiber);

#ifdef __cplusplus
}
#endif

#endif
