// Image warm-up: a background thread maps the small unit libraries of the
// region at 0x10000 (the first code a game runs above the kernel area) some
// seconds after start, so that their first dispatch does not wait for the
// disk. The loader still loads each library itself; the warm mapping only
// makes the image resident. Slots change state by compare-and-swap only:
// 0 idle, 1 queued, 2 mapped, 3 cancelled, -1 the mapping failed. The
// thread never outlives the process's end: a session that ends before its
// delay stops it, the session's teardown waits for the library it is
// mapping, and so does the exit for a process that ends without a teardown
// (the loader's tables it reads are gone once the exit runs).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/env_registry.h"
#include "psx_env_number.h"
#include "overlay/loader_state.h"
#include "overlay/unit_elf.h"

namespace ov {
namespace {

constexpr uint32_t WARM_REGION = 0x10000u;
constexpr int WARM_MAX_FUNCTIONS = 8;

enum : int32_t { WARM_IDLE = 0, WARM_QUEUED = 1, WARM_MAPPED = 2, WARM_CANCELLED = 3, WARM_FAILED = -1 };

struct WarmSlot {
    std::atomic<int32_t> state;
    std::atomic<void*> handle;
};
WarmSlot s_warm[CACHE_IDX_CAP];
std::atomic<int32_t> s_warm_pending{0}, s_warm_loaded{0};
int s_capacity_warm_dropped = 0;

struct WarmJob {
    int32_t cache_index;
    std::string path;
};

std::thread s_warm_thread;
std::mutex s_warm_mu;
std::condition_variable s_warm_cv;
bool s_warm_stop = false;
std::atomic<bool> s_warm_running{false};

bool warm_stopped() {
    std::lock_guard<std::mutex> lock(s_warm_mu);
    return s_warm_stop;
}

void warm_main(std::vector<WarmJob> jobs, std::chrono::steady_clock::time_point not_before, std::string root) {
    {
        std::unique_lock<std::mutex> lock(s_warm_mu);
        s_warm_cv.wait_until(lock, not_before, [] { return s_warm_stop; });
    }
    for (const WarmJob& j : jobs) {
        WarmSlot& s = s_warm[j.cache_index];
        if (warm_stopped()) {
            int32_t expect = WARM_QUEUED;
            s.state.compare_exchange_strong(expect, WARM_IDLE);
        } else if (s.state.load() == WARM_QUEUED) {
            UnitLibrary lib;
            std::string why;
            const bool ok = unit_library_open(j.path.c_str(), root.c_str(), &lib, &why);
            if (ok) s.handle.store(lib.handle);
            int32_t expect = WARM_QUEUED;
            if (!s.state.compare_exchange_strong(expect, ok ? WARM_MAPPED : WARM_FAILED)) {
                unit_library_close(s.handle.exchange(nullptr));  // cancelled meanwhile
                s.state.store(WARM_IDLE);
            } else if (ok) {
                s_warm_loaded++;
            }
        }
        s_warm_pending--;
    }
    s_warm_running.store(false);
}

void warm_stop_and_join() {
    {
        std::lock_guard<std::mutex> lock(s_warm_mu);
        s_warm_stop = true;
    }
    s_warm_cv.notify_all();
    if (s_warm_thread.joinable()) s_warm_thread.join();
    std::lock_guard<std::mutex> lock(s_warm_mu);
    s_warm_stop = false;
}

bool env_off(const char* name) {
    const char* e = psx_env_get(name);
    return e && (e[0] == '0' || e[0] == 'n' || e[0] == 'N');
}

}  // namespace

void warm_cancel(int32_t ci) {
    if (ci < 0 || ci >= CACHE_IDX_CAP) return;
    int32_t expect = WARM_QUEUED;
    s_warm[ci].state.compare_exchange_strong(expect, WARM_CANCELLED);
}

void warm_release(int32_t ci) {
    if (ci < 0 || ci >= CACHE_IDX_CAP) return;
    WarmSlot& s = s_warm[ci];
    if (s.state.load() != WARM_MAPPED) return;
    unit_library_close(s.handle.exchange(nullptr));
    s.state.store(WARM_IDLE);
}

void warm_cancel_for_capacity(int32_t ci, bool table_had_room) {
    if (table_had_room || s_capacity_warm_dropped) {
        warm_cancel(ci);
        warm_release(ci);
        return;
    }
    for (int32_t i = 0; i < CACHE_IDX_CAP; i++) {
        warm_cancel(i);
        warm_release(i);
    }
    s_capacity_warm_dropped = 1;
}

void warm_reset() {
    for (int32_t i = 0; i < CACHE_IDX_CAP; i++) {
        warm_cancel(i);
        warm_release(i);
        int32_t failed = WARM_FAILED;
        s_warm[i].state.compare_exchange_strong(failed, WARM_IDLE);
    }
    s_capacity_warm_dropped = 0;
}

void warm_start() {
    const auto not_before = std::chrono::steady_clock::now() +
        std::chrono::milliseconds(psx_env_number("PSX_OVERLAY_IMAGE_WARM_DELAY_MS", 0, 600000, 5000));
    std::vector<WarmJob> jobs;
    for (int32_t i = 0; i < L.cache_idx_count; i++) {
        const OverlayCacheEntry& rec = L.cache_idx[i];
        if (rec.base == WARM_REGION && !rec.suppressed && rec.man_count >= 1 && rec.man_count <= WARM_MAX_FUNCTIONS)
            jobs.push_back(WarmJob{i, rec.path});
    }
    const char* root = cache_root_canon();
    if (jobs.empty() || env_off("PSX_OVERLAY_IMAGE_WARM") || s_capacity_warm_dropped || L.cand_n >= CAND_CAP || !root)
        return;
    // One warm thread at a time: a loader started again while one still maps
    // leaves the new region to its own loads.
    if (s_warm_running.load()) return;
    if (s_warm_thread.joinable()) s_warm_thread.join();
    static const bool at_exit = std::atexit(warm_stop_and_join) == 0;
    (void)at_exit;
    std::vector<WarmJob> queued;
    for (WarmJob& j : jobs) {
        int32_t idle = WARM_IDLE;
        if (s_warm[j.cache_index].state.compare_exchange_strong(idle, WARM_QUEUED)) {
            s_warm_pending++;
            queued.push_back(std::move(j));
        }
    }
    if (queued.empty()) return;
    const std::vector<WarmJob> copy = queued;
    try {
        s_warm_running.store(true);
        s_warm_thread = std::thread(warm_main, std::move(queued), not_before, std::string(root));
    } catch (...) {
        s_warm_running.store(false);
        for (const WarmJob& j : copy) {
            s_warm[j.cache_index].state.store(WARM_IDLE);
            s_warm_pending--;
        }
    }
}

}  // namespace ov

extern "C" void overlay_loader_warm_counts(int32_t* pending, int32_t* loaded) {
    if (pending) *pending = ov::s_warm_pending.load();
    if (loaded) *loaded = ov::s_warm_loaded.load();
}

extern "C" void overlay_loader_warm_stop(void) { ov::warm_stop_and_join(); }
