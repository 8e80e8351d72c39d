/*
 * Spreads image loading over short-lived threads while holding the decoded total under one cap.
 * run() hands out positions through an atomic counter, so no two threads get the same one.
 * load_image() can run in several tasks at once, as it shares only the reservation counter.
 */
#include "enhance/hdtex/hdtex_preload.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/plat_proc.h"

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
            } catch (...) { errors.fetch_add(1); }
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < n; t++) {
        try {
            pool.emplace_back(body);
        } catch (...) {
            break;  // fewer helpers; the caller still works through the list
        }
    }
    body();
    // The threads use this call's locals by reference, so all must be joined before it returns.
    for (std::thread& t : pool) t.join();
    return errors.load();
}

LoadStatus load_image(const std::string& path, uint64_t per_image_budget, uint64_t cap, std::atomic<uint64_t>& reserved,
                      DecodedTextureImage* out) {
    std::vector<uint8_t> data;
    if (!hdtex_read_file(path, &data)) return kNoImage;
    TextureImageProbe probe;
    std::string error;
    if (!texture_image_probe(data.data(), data.size(), per_image_budget, &probe, &error)) return kNoImage;
    const uint64_t need = uint64_t(probe.width) * probe.height * 4;
    uint64_t now = reserved.load();
    do {
        if (now + need > cap) return kOverCap;
    } while (!reserved.compare_exchange_weak(now, now + need));
    // The budget is the reserved size itself, so a decode cannot outgrow its reservation.
    if (!texture_image_decode(data.data(), data.size(), need, out, &error) || out->width != probe.width ||
        out->height != probe.height) {
        reserved.fetch_sub(need);
        return kNoImage;
    }
    return kLoaded;
}

}  // namespace psx_texpreload
