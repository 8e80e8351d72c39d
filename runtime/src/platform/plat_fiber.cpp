#include "platform/plat_fiber.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "common/log.h"

// Sanitizers must be told about every stack switch, or they report false
// errors on the first return into another stack.
#if defined(PSXV_ASAN)
#include <sanitizer/common_interface_defs.h>
#define PLAT_FIBER_ASAN 1
#endif
#if defined(PSXV_TSAN)
#include <sanitizer/tsan_interface.h>
#define PLAT_FIBER_TSAN 1
#endif

struct PlatFiber {
    ucontext_t ctx;
    void* map;  // stack mapping including the guard page; null for a thread's own record
    size_t map_size;
    PlatFiberStart start;
    void* param;
    const void* stack_lo;  // usable stack, for the sanitizers; a thread's own is learnt on its first switch
    size_t stack_len;
    void* tsan;
};

namespace {

constexpr size_t kDefaultStack = 1u << 20;
thread_local PlatFiber* t_current = nullptr;
thread_local PlatFiber* t_previous = nullptr;  // the fiber that switched to the current one
std::atomic<void (*)()> s_return_handler{nullptr};

size_t fiber_page_size() {
    long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? size_t(p) : 4096;
}

void fiber_switch_begin([[maybe_unused]] PlatFiber* to, [[maybe_unused]] void** fake_stack) {
#if PLAT_FIBER_ASAN
    __sanitizer_start_switch_fiber(fake_stack, to->stack_lo, to->stack_len);
#endif
#if PLAT_FIBER_TSAN
    __tsan_switch_to_fiber(to->tsan, 0);
#endif
}

void fiber_switch_end([[maybe_unused]] void* fake_stack) {
#if PLAT_FIBER_ASAN
    const void* lo = nullptr;
    size_t len = 0;
    __sanitizer_finish_switch_fiber(fake_stack, &lo, &len);
    if (t_previous && !t_previous->map) {
        t_previous->stack_lo = lo;
        t_previous->stack_len = len;
    }
#endif
}

// makecontext passes int arguments only: the record's address comes in two halves.
void fiber_entry(unsigned hi, unsigned lo) {
    fiber_switch_end(nullptr);
    PlatFiber* self = reinterpret_cast<PlatFiber*>((uintptr_t(hi) << 32) | uintptr_t(lo));
    self->start(self->param);
    // A start routine must switch away for good; returning has nowhere to go.
    if (auto handler = s_return_handler.load()) handler();
    PSX_E(MAIN, "fiber start routine returned\n");
    std::abort();
}

// getcontext returns twice in principle; keeping it out of the caller's frame
// keeps the caller's locals safe.
[[gnu::noinline]] bool fiber_get_context(PlatFiber* f) { return getcontext(&f->ctx) == 0; }

}  // namespace

PlatFiber* plat_fiber_from_thread() {
    if (t_current) return t_current;
    PlatFiber* f = new (std::nothrow) PlatFiber{};
    if (!f) return nullptr;
#if PLAT_FIBER_TSAN
    f->tsan = __tsan_get_current_fiber();
#endif
    t_current = f;
    return f;
}

PlatFiber* plat_fiber_current() { return t_current; }

void plat_fiber_set_return_handler(void (*handler)()) { s_return_handler.store(handler); }

PlatFiber* plat_fiber_create(size_t stack_size, PlatFiberStart start, void* param) {
    if (!start) return nullptr;
    size_t page = fiber_page_size();
    if (stack_size == 0) stack_size = kDefaultStack;
    if (stack_size > (SIZE_MAX / 2)) return nullptr;
    stack_size = (stack_size + page - 1) / page * page;
    size_t map_size = stack_size + page;
    void* map = ::mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    // Stacks grow down: an overflow hits the guard page and faults instead of
    // writing over a neighbour.
    if (::mprotect(map, page, PROT_NONE) != 0) {
        ::munmap(map, map_size);
        return nullptr;
    }
    PlatFiber* f = new (std::nothrow) PlatFiber{};
    if (!f || !fiber_get_context(f)) {
        delete f;
        ::munmap(map, map_size);
        return nullptr;
    }
    f->map = map;
    f->map_size = map_size;
    f->start = start;
    f->param = param;
    f->ctx.uc_stack.ss_sp = static_cast<char*>(map) + page;
    f->ctx.uc_stack.ss_size = stack_size;
    f->stack_lo = f->ctx.uc_stack.ss_sp;
    f->stack_len = stack_size;
#if PLAT_FIBER_TSAN
    f->tsan = __tsan_create_fiber(0);
#endif
    f->ctx.uc_link = nullptr;
    uintptr_t addr = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->ctx, reinterpret_cast<void (*)()>(fiber_entry), 2, unsigned(addr >> 32), unsigned(addr));
    return f;
}

void plat_fiber_switch(PlatFiber* to) {
    if (!to) return;
    PlatFiber* from = t_current ? t_current : plat_fiber_from_thread();
    if (!from || from == to) return;
    void* fake_stack = nullptr;
    fiber_switch_begin(to, &fake_stack);
    t_previous = from;
    t_current = to;
    swapcontext(&from->ctx, &to->ctx);
    fiber_switch_end(fake_stack);
}

void plat_fiber_destroy(PlatFiber* fiber) {
    if (!fiber || fiber == t_current) return;
#if PLAT_FIBER_TSAN
    if (fiber->map && fiber->tsan) __tsan_destroy_fiber(fiber->tsan);
#endif
    if (fiber->map) ::munmap(fiber->map, fiber->map_size);
    delete fiber;
}
