// The present thread: slots cycle producer (1) -> queued (2) -> being
// presented (3) -> free (0). One lock and one condition variable guard it
// all; every wake-up wakes both sides. The present callback runs without the
// lock, so the producer can submit while a present is in progress.
#include "gpu/present_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

enum SlotState : int32_t { kFree = 0, kProducer = 1, kQueued = 2, kPresenting = 3 };

// value goes with the slot to the present callback and is cleared when the slot leaves the queue.
// result comes back the other way and stays on the free slot until pt_submit hands that slot out
// again.
struct Slot {
    int32_t state = kFree;
    uint64_t value = 0, result = 0;
};

struct PresentThread {
    PresentThreadConfig cfg{};
    std::mutex mtx;
    std::condition_variable cv;
    std::thread thread;
    // started and start_result carry the outcome of the first context callback back to pt_start,
    // which waits for them.
    int32_t running = 0, stop = 0, started = 0, start_result = 0;
    Slot slot[4];
    // Slot numbers in submission order, from head on. Four entries suffice, because a slot is
    // queued at most once at a time.
    int32_t queue[4] = {}, head = 0, count = 0;
    int32_t current = 0;
    PresentThreadStats stats{};
    bool ever_started = false;
};
PresentThread P;

uint64_t now_ns() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void present_main() {
    // pt_start keeps its caller waiting for this outcome. On 0 the thread ends at once, without
    // the closing context call.
    const int ok = P.cfg.context(P.cfg.user, 1);
    std::unique_lock<std::mutex> lock(P.mtx);
    P.started = 1;
    P.start_result = ok;
    P.cv.notify_all();
    if (!ok) return;
    for (;;) {
        // A stop request does not cut the queue short: with frames left the wait falls through and
        // presents them, and only an empty queue ends the loop.
        P.cv.wait(lock, [] { return P.count > 0 || P.stop; });
        if (P.count == 0) break;
        const int s = P.queue[P.head];
        P.head = (P.head + 1) % 4;
        P.count--;
        // Popping the slot and marking it happen under one hold of the lock, so pt_drain cannot
        // find a frame that is neither queued nor being presented.
        P.slot[s].state = kPresenting;
        const uint64_t value = P.slot[s].value;
        P.slot[s].value = 0;
        lock.unlock();
        const uint64_t t0 = now_ns();
        const uint64_t result = P.cfg.present(P.cfg.user, s, value);
        const uint64_t took = now_ns() - t0;
        lock.lock();
        P.stats.presents++;
        P.stats.present_ns += took;
        if (took > P.stats.present_ns_max) P.stats.present_ns_max = took;
        P.slot[s].result = result;
        P.slot[s].state = kFree;
        P.cv.notify_all();
    }
    // The producer takes no more results, so those left on the slots are released here, while this
    // thread still has its context.
    for (int i = 0; i < P.cfg.slots; i++) {
        if (P.slot[i].result && P.cfg.dispose) P.cfg.dispose(P.cfg.user, P.slot[i].result);
        P.slot[i].result = 0;
    }
    lock.unlock();
    P.cfg.context(P.cfg.user, 0);
}

}  // namespace

extern "C" {

int pt_start(const PresentThreadConfig* cfg) {
    if (!cfg || P.running || !cfg->context || !cfg->present || cfg->slots < 2 || cfg->slots > 4) return 0;
    {
        std::lock_guard<std::mutex> lock(P.mtx);
        P.cfg = *cfg;
        P.head = P.count = 0;
        P.current = 0;
        P.stop = P.started = P.start_result = 0;
        for (auto& s : P.slot) s = Slot{};
        P.slot[0].state = kProducer;
        P.stats = PresentThreadStats{};
        P.stats.slots = cfg->slots;
        P.ever_started = true;
    }
    // The thread keeps normal priority: raising it needs privileges an
    // ordinary user does not have here.
    try {
        P.thread = std::thread(present_main);
    } catch (...) { return 0; }
    int result = 0;
    {
        std::unique_lock<std::mutex> lock(P.mtx);
        P.cv.wait(lock, [] { return P.started != 0; });
        result = P.start_result;
    }
    if (result) {
        P.running = 1;
        return 1;
    }
    // The thread must be joined even after a failed start, or the next assignment to P.thread
    // would terminate the program.
    P.thread.join();
    return 0;
}

void pt_stop(void) {
    if (!P.running) return;
    {
        std::lock_guard<std::mutex> lock(P.mtx);
        P.stop = 1;
        P.cv.notify_all();
    }
    P.thread.join();
    P.running = 0;
}

int pt_running(void) { return P.running; }

int pt_current(void) { return P.running ? P.current : -1; }

int pt_submit(uint64_t value, uint64_t* result, uint64_t* wait_ns) {
    if (result) *result = 0;
    if (wait_ns) *wait_ns = 0;
    if (!P.running) return -1;
    std::unique_lock<std::mutex> lock(P.mtx);
    Slot& cur = P.slot[P.current];
    cur.value = value;
    cur.state = kQueued;
    // The ring index wraps at 4 whatever the slot count: with head 3 and two frames queued, the
    // new one goes to entry (3 + 2) % 4 = 1.
    P.queue[(P.head + P.count) % 4] = P.current;
    P.count++;
    P.stats.submits++;
    if (P.count > P.stats.queued_high) P.stats.queued_high = P.count;
    P.cv.notify_all();
    int next = -1;
    uint64_t t0 = 0;
    for (;;) {
        // The search starts after the current slot and ends on that slot itself, which may have
        // been presented and freed during the wait.
        for (int i = 1; i <= P.cfg.slots && next < 0; i++) {
            const int s = (P.current + i) % P.cfg.slots;
            if (P.slot[s].state == kFree) next = s;
        }
        if (next >= 0) break;
        // The clock is read on the first failed search only, so one submit counts as one wait
        // however many wake-ups it takes.
        if (!t0) {
            t0 = now_ns();
            P.stats.waits++;
        }
        P.cv.wait(lock);
    }
    if (t0) {
        const uint64_t waited = now_ns() - t0;
        P.stats.wait_ns += waited;
        if (wait_ns) *wait_ns = waited;
    }
    Slot& n = P.slot[next];
    n.state = kProducer;
    P.current = next;
    // A caller that passes no result pointer gives the result up, and it is disposed of here on
    // the producer's thread.
    if (result) *result = n.result;
    else if (n.result && P.cfg.dispose) P.cfg.dispose(P.cfg.user, n.result);
    n.result = 0;
    return next;
}

int pt_optional_room(void) {
    if (!P.running) return 0;
    std::lock_guard<std::mutex> lock(P.mtx);
    int free_slots = 0;
    for (int i = 0; i < P.cfg.slots; i++) {
        if (P.slot[i].state == kPresenting) return 0;
        if (P.slot[i].state == kFree) free_slots++;
    }
    // An extra submit uses up one free slot and the next regular one needs another, hence two.
    // With only two slots the producer holds one of them, so the answer is 0.
    return free_slots >= 2 && P.count == 0 ? 1 : 0;
}

void pt_drain(void) {
    if (!P.running) return;
    std::unique_lock<std::mutex> lock(P.mtx);
    P.cv.wait(lock, [] {
        if (P.count > 0) return false;
        for (int i = 0; i < P.cfg.slots; i++)
            if (P.slot[i].state == kPresenting) return false;
        return true;
    });
}

void pt_get_stats(PresentThreadStats* out) {
    if (!out) return;
    // Before the first start there is nothing to report but zeros; after a stop the figures of the
    // last run remain readable.
    if (!P.ever_started) {
        *out = PresentThreadStats{};
        return;
    }
    std::lock_guard<std::mutex> lock(P.mtx);
    *out = P.stats;
}

}  // extern "C"
