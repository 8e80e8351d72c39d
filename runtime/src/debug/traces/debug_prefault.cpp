// Rings of tens of megabytes made present off the game thread: the first
// store to each of their pages would otherwise stop the game in the kernel,
// some thousands of times a ring in the first seconds of a run.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "debug/server/debug_internal.h"

void debug_prefault(void* p, size_t n) {
#if defined(MADV_POPULATE_WRITE)
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t lo = (uintptr_t(p) + page - 1) & ~(page - 1), hi = (uintptr_t(p) + n) & ~(page - 1);
    if (hi <= lo) return;
    void* const at = reinterpret_cast<void*>(lo);
    const size_t len = hi - lo;
    // Left to small pages: asked for large ones, a busy host compacts memory
    // to find them, and a listening game3d run spent about a tenth of a
    // second more of system time on it than on small pages' faults.
    // The kernel fills the page tables and keeps what the pages hold, so the
    // game thread may store into them meanwhile. A failure only leaves the
    // faults where they were.
    try {
        std::thread([at, len] { madvise(at, len, MADV_POPULATE_WRITE); }).detach();
    } catch (...) {}
#else
    (void)p;
    (void)n;
#endif
}
