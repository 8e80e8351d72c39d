#include "host/platform/plat_fiber.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

struct PlatFiber {
    ucontext_t ctx;
    void* map;        // stack mapping including the guard page; null for a thread's own record
    size_t map_size;
    PlatFiberStart start;
    void* param;
};

namespace {

constexpr size_t kDefaultStack = 1u << 20;
thread_local PlatFiber* t_current = nullptr;
std::atomic<void (*)()> s_return_handler{nullptr};

size_t fiber_page_size() {
    long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? size_t(p) : 4096;
}

// makecontext passes int arguments only: the record's address comes in two halves.
void fiber_entry(unsigned hi, unsigned lo) {
    PlatFiber* self = reinterpret_cast<PlatFiber*>((uintptr_t(hi) << 32) | uintptr_t(lo));
    self->start(self->param);
    // A start routine must switch away for good; returning has nowhere to go.
    if (auto handler = s_return_handler.load()) handler();
    std::fputs("psxvantro: fiber start routine returned\n", stderr);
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
    f->ctx.uc_link = nullptr;
    uintptr_t addr = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->ctx, reinterpret_cast<void (*)()>(fiber_entry), 2, unsigned(addr >> 32), unsigned(addr));
    return f;
}

void plat_fiber_switch(PlatFiber* to) {
    if (!to) return;
    PlatFiber* from = t_current ? t_current : plat_fiber_from_thread();
    if (!from || from == to) return;
    t_current = to;
    swapcontext(&from->ctx, &to->ctx);
}

void plat_fiber_destroy(PlatFiber* fiber) {
    if (!fiber || fiber == t_current) return;
    if (fiber->map) ::munmap(fiber->map, fiber->map_size);
    delete fiber;
}
