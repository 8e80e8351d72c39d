/*
 * Calls a task once for each index below count, on the calling thread and its helpers, and returns
 * how many calls threw. An atomic counter hands out the indexes, so tasks run in no fixed order
 * and must tolerate running together.
 */
#include "enhance/hdtex_preload.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "host/platform/plat_proc.h"

namespace psx_texpreload {

int run(size_t count, uint32_t threads, const std::function<void(size_t)>& task) {
    if (count == 0) return 0;
    size_t n = std::min<size_t>(std::max<unsigned>(plat_hardware_threads(), 1), std::max<uint32_t>(threads, 1));
    n = std::min(n, count);
    std::atomic<size_t> next{0};
    std::atomic<int> errors{0};
    const auto body = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                task(i);
            } catch (...) {
                errors.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the caller is itself a worker.
    for (size_t t = 1; t < n; t++) {
        try {
            pool.emplace_back(body);
        } catch (...) {
            break;  // fewer helpers; the caller still works through the list
        }
    }
    body();
    for (std::thread& t : pool) t.join();
    return errors.load();
}

}  // namespace psx_texpreload
