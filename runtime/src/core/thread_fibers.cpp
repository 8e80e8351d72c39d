// Guest threads on host fibers. The fiber the host thread was converted to
// (home) only runs the scheduler: it resumes the guest thread that ran last
// and gets control back when the guest stops or escapes. Every guest chain
// runs on its own fiber. The nesting state of the trampoline, the direct
// crossings and the cycle batching belongs to the chain that runs, so it is
// put aside with a chain that is parked and taken back when it resumes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// One program: the machine's globals are addressed directly.
#pragma GCC visibility push(hidden)
#include "common/env_registry.h"
#include "common/log.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "common/env_registry.h"
#include "psx_irq.h"
#include "psx_state_links.h"
#include "psx_thread_fibers.h"
#include "psx_unit_links.h"
#pragma GCC visibility pop

// Last: the views translated routines hand between them.
#include "core/bios_native_run.h"
#include "psx_env_number.h"
#include "platform/plat_fiber.h"

namespace {

constexpr size_t KIB = 1024;
constexpr size_t STACK_KB_DEFAULT = 8192;  // host frames (rendering, menus) run on these stacks too
constexpr size_t STACK_KB_MIN = 1024;      // the crossings of one dispatch alone may take 128 KiB
constexpr size_t STACK_KB_MAX = 262144;
constexpr int MAX_FIBERS = 16;  // guest threads kept on fibers (games use a few); more switch on the flat road

// What a native call chain carries besides its frames.
struct ChainState {
    int32_t dispatch_depth, call_bail, bb_defer;
    uint32_t* local_acc;
    const PsxBiosModuleTables* tables;
    const PsxBiosModuleTables* shell_tables;
    uint32_t stop, ret, stub_follows, tail_chain, shell_guard;
    int32_t cross_depth, exc_nest;
    uintptr_t floor;
};

struct GuestFiber {
    void* fiber;
    uint32_t tcb;  // the thread its chain runs; 0 before the kernel has its tables
    ChainState chain;
    uintptr_t stack_top;  // the fiber's outermost frame, for stack samples
};

struct Fibers {
    int on = -1;  // -1 not decided
    size_t stack_bytes = 0;
    void* home = nullptr;
    GuestFiber slot[MAX_FIBERS] = {};
    int running = -1;  // slot whose chain has the CPU; -1 none yet
    CPUState* cpu = nullptr;
    int (*top_pass)(CPUState*) = nullptr;
    int reason = 0;  // why the running chain handed back to home
    bool escaping = false;
    void (*exit_fn)(int) = nullptr;  // the session's end, handed to home to run
    int exit_status = 0;
    bool told_full = false;
    uint64_t switches = 0, created = 0, flat = 0, in_place = 0;
};
Fibers F;

void chain_save(ChainState& c) {
    const PsxCrossGate& g = g_psx_cross_gate;
    c = ChainState{g_psx_dispatch_depth,
                   g_psx_call_bail,
                   g_psx_cyc_bb_defer,
                   g_psx_cyc_local_acc,
                   g.tables,
                   g.shell_tables,
                   g.stop,
                   g.ret,
                   g.stub_follows,
                   g.tail_chain,
                   g.shell_guard,
                   g.depth,
                   g.exc_nest,
                   g.floor};
}

void chain_load(const ChainState& c) {
    PsxCrossGate& g = g_psx_cross_gate;
    g_psx_dispatch_depth = c.dispatch_depth;
    g_psx_call_bail = c.call_bail;
    g_psx_cyc_bb_defer = c.bb_defer;
    g_psx_cyc_local_acc = c.local_acc;
    g.tables = c.tables, g.shell_tables = c.shell_tables;
    g.stop = c.stop, g.ret = c.ret, g.stub_follows = c.stub_follows, g.tail_chain = c.tail_chain;
    g.shell_guard = c.shell_guard, g.depth = c.cross_depth, g.exc_nest = c.exc_nest, g.floor = c.floor;
}

int find_slot(uint32_t tcb) {
    for (int i = 0; i < MAX_FIBERS; i++)
        if (F.slot[i].fiber && F.slot[i].tcb == tcb) return i;
    return -1;
}

// A parked chain whose thread now runs elsewhere: its frames lead nowhere
// the guest still goes. Dropped as a long jump over them would.
void drop_slot(int i) {
    psx_fiber_destroy(F.slot[i].fiber);
    F.slot[i] = GuestFiber{};
}

void drop_stale(uint32_t tcb, int keep) {
    const int i = find_slot(tcb);
    if (i >= 0 && i != keep) drop_slot(i);
}

// The top of every guest fiber: the scheduler's loop, handing back to home
// at each stop. The next run resumes it here.
void guest_fiber_main(void*) {
    F.slot[F.running].stack_top = uintptr_t(__builtin_frame_address(0));
    for (;;) {
        const int reason = F.top_pass(F.cpu);
        if (reason == PSX_STOP_NONE) continue;
        F.reason = reason;
        chain_save(F.slot[F.running].chain);
        psx_fiber_switch(F.home);
    }
}

int new_slot(uint32_t tcb) {
    for (int i = 0; i < MAX_FIBERS; i++) {
        if (F.slot[i].fiber) continue;
        void* f = psx_fiber_create(F.stack_bytes, guest_fiber_main, nullptr);
        if (!f) {
            PSX_E(MAIN, "cannot create a fiber for guest thread TCB 0x%08X\n", tcb);
            return -1;
        }
        F.slot[i] = GuestFiber{f, tcb, ChainState{}, 0};
        F.created++;
        return i;
    }
    if (!F.told_full) {
        F.told_full = true;
        PSX_I(MAIN, "more than %d guest threads: the others switch without fibers\n", MAX_FIBERS);
    }
    return -1;
}

// A chain may be parked only where it holds no exception level and no
// overlay unit: those keep their own records outside the chain.
bool chain_can_park() {
    return g_psx_cross_gate.exc_nest == 0 && !psx_get_in_exception() && !g_psx_unit_links.active();
}

// Hands the CPU to slot `to` and comes back when this chain runs again.
void switch_to(int to) {
    const int me = F.running;
    chain_save(F.slot[me].chain);
    chain_load(F.slot[to].chain);
    F.running = to;
    F.switches++;
    psx_fiber_switch(F.slot[to].fiber);
}

}  // namespace

extern "C" {

size_t psx_thread_fibers_stack_bytes(const char* env_value) {
    const size_t kb =
        size_t(psx_env_number_text("PSX_FIBER_STACK_KB", env_value, STACK_KB_MIN, STACK_KB_MAX, STACK_KB_DEFAULT));
    return kb * KIB;
}

int psx_thread_fibers_active(void) {
    if (F.on < 0) {
        F.on = 0;
        if (!g_psx_state_links.hle_scheduler_enabled()) {
            F.stack_bytes = psx_thread_fibers_stack_bytes(psx_env_get("PSX_FIBER_STACK_KB"));
            F.home = psx_fiber_convert_thread();
            if (F.home) F.on = 1;
            else PSX_I(MAIN, "host fibers unavailable: guest threads switch on the host stack\n");
        }
    }
    return F.on;
}

int psx_thread_fibers_on_guest(void) {
    return F.on == 1 && F.running >= 0 && psx_fiber_current() == F.slot[F.running].fiber;
}

int psx_thread_fibers_run(CPUState* cpu, int (*top_pass)(CPUState* cpu)) {
    F.cpu = cpu;
    F.top_pass = top_pass;
    if (F.running < 0) {
        // The CPU holds the live context: a parked chain of its thread is stale.
        const uint32_t tcb = psx_sched_current_tcb(cpu);
        drop_stale(tcb, -1);
        const int s = new_slot(tcb);
        if (s < 0) {
            PSX_I(MAIN, "guest threads go on without fibers\n");
            F.on = 0;
            return PSX_THREAD_FIBERS_UNAVAILABLE;
        }
        F.running = s;
    }
    GuestFiber& g = F.slot[F.running];
    chain_load(g.chain);
    psx_fiber_switch(g.fiber);
    if (F.exit_fn) {
        // Off every guest stack now: the session ends here, on the thread's own.
        void (*end)(int) = F.exit_fn;
        F.exit_fn = nullptr;
        end(F.exit_status);
        std::exit(F.exit_status);
    }
    if (F.escaping) {
        // The chain that escaped is given up; the scheduler starts a new one.
        F.escaping = false;
        drop_slot(F.running);
        F.running = -1;
        return PSX_THREAD_FIBERS_ESCAPE;
    }
    return F.reason;
}

int psx_thread_fibers_switch(CPUState* cpu, uint32_t from_tcb, uint32_t to_tcb, uint32_t resume_pc) {
    const int me = F.running;
    if (!psx_thread_fibers_on_guest() || from_tcb == to_tcb) return from_tcb == to_tcb && cpu->pc == resume_pc;
    if (!chain_can_park()) {
        F.flat++;
        return 0;
    }
    // This chain runs from_tcb now, whatever thread it was made for.
    if (F.slot[me].tcb != from_tcb) {
        drop_stale(from_tcb, me);
        F.slot[me].tcb = from_tcb;
    }
    int to = find_slot(to_tcb);
    if (to < 0) to = new_slot(to_tcb);
    if (to < 0) {
        // No fiber for it: the new thread goes on in this chain, which is its own from now.
        F.flat++;
        F.slot[me].tcb = to_tcb;
        return 0;
    }
    switch_to(to);
    // Whoever switched here loaded this thread's context into the CPU; a
    // view handed on by the other chain is not this one's.
    g_bx_exit_view_ok = 0;
    g_bx_handoff_ok = 0;
    if (cpu->pc != resume_pc) return 0;
    F.in_place++;
    return 1;
}

void psx_thread_fibers_escape(void) {
    F.escaping = true;
    chain_save(F.slot[F.running].chain);
    psx_fiber_switch(F.home);
    std::abort();  // home never resumes an escaped chain
}

void psx_thread_fibers_leave_for_exit(void (*end)(int status), int status) {
    if (!end || !psx_thread_fibers_on_guest() || F.exit_fn) return;
    F.exit_fn = end;
    F.exit_status = status;
    chain_save(F.slot[F.running].chain);
    psx_fiber_switch(F.home);
    std::abort();  // home ends the process and never resumes this chain
}

uintptr_t psx_thread_fibers_stack_top(void) { return psx_thread_fibers_on_guest() ? F.slot[F.running].stack_top : 0; }

int psx_thread_fibers_summary(char* out, size_t size) {
    if (F.on != 1 || !out || !size) return 0;
    std::snprintf(out, size,
                  "guest threads on host fibers: %llu switches (%llu resumed where they left off), %llu fibers, "
                  "%llu switches without one",
                  (unsigned long long)F.switches, (unsigned long long)F.in_place, (unsigned long long)F.created,
                  (unsigned long long)F.flat);
    return 1;
}

}  // extern "C"

extern "C" {

void* psx_fiber_convert_thread(void) { return plat_fiber_from_thread(); }
void* psx_fiber_current(void) { return plat_fiber_current(); }
void* psx_fiber_create(size_t stack_size, PsxFiberStart start, void* param) {
    static std::once_flag s_handler_once;
    std::call_once(s_handler_once, [] {
        plat_fiber_set_return_handler([] { psx_fatal_halt("guest thread fiber returned from its start routine"); });
    });
    return plat_fiber_create(stack_size, start, param);
}
void psx_fiber_switch(void* fiber) { plat_fiber_switch(static_cast<PlatFiber*>(fiber)); }
void psx_fiber_destroy(void* fiber) { plat_fiber_destroy(static_cast<PlatFiber*>(fiber)); }

}  // extern "C"
