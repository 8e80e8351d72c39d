// Cooperative fibers on POSIX: makecontext for creation, swapcontext for switches.
#pragma once
#include <cstddef>

struct PlatFiber;
using PlatFiberStart = void (*)(void* param);

// The calling thread's own fiber record (no stack of its own); the same
// record on every later call from that thread.
PlatFiber* plat_fiber_from_thread();
// The fiber running on this thread, or null before plat_fiber_from_thread.
PlatFiber* plat_fiber_current();
// A new fiber on an mmap'd stack with a guard page below it; stack_size 0
// means 1 MiB. Null on failure.
PlatFiber* plat_fiber_create(size_t stack_size, PlatFiberStart start, void* param);
void plat_fiber_switch(PlatFiber* to);
// Called when a fiber's start routine returns, which has nowhere to go; the
// handler must not return (abort follows if it does).
void plat_fiber_set_return_handler(void (*handler)());
// Frees a fiber that is not running; the running fiber and null are ignored.
void plat_fiber_destroy(PlatFiber* fiber);
