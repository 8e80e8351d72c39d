// The worker of a replacements pack: decodes requested images into a cache
// bounded in bytes and writes queued dump PNGs, so that draws never wait.
// Preloading decodes every image on a small pool and pins it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "enhance/hdtex/hdtex_image.h"
#include "enhance/hdtex/hdtex_preload.h"
#include "enhance/hdtex/hdtex_repl.h"
#include "platform/plat_file.h"
#include "platform/plat_proc.h"
#include "psx_png_stored.h"

namespace fs = std::filesystem;

namespace hdtex {

namespace {

// One thread for each pack takes jobs from two queues, dumps before decodes. The state it shares
// with callers sits in Worker under its mutex, which is free while a file is read or written. An
// entry's Decode goes from waiting (state 0) through decoding (1) to ready (2) or failed (3); a
// caller repeats request_decode until it answers 1, then calls acquire_decoded for a lease on the
// pixels. Preloaded images are pinned: evict_one passes over them, and they stay outside
// decoded_bytes, bounded by the caller's cap instead.
std::mutex png_writer_mutex;
std::atomic<uint64_t> dump_sequence{1};

constexpr size_t kMaxQueuedDecodes = 31;
constexpr size_t kMaxUnpinned = 512;

// The unpinned item with the oldest use among the allowed states.
bool evict_one(Worker& w, bool ready_only, bool count) {
    auto victim = w.decodes.end();
    for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it) {
        const Decode& d = it->second;
        // Items waiting or being decoded are left alone whatever the arguments are, since the
        // worker still has to fill them. Erasing a failed item lets a later request try that file
        // again.
        if (d.pinned || !(d.state == 2 || (!ready_only && d.state == 3))) continue;
        if (victim == w.decodes.end() || d.last_use < victim->second.last_use) victim = it;
    }
    if (victim == w.decodes.end()) return false;
    if (victim->second.image) w.decoded_bytes -= victim->second.image->pixels.size();
    w.decodes.erase(victim);
    if (count) w.decode_evictions++;
    return true;
}

// Runs without the worker's mutex, which fail takes itself. The PNG is written under a temporary
// name and then renamed, so the target name shows only a finished file.
void write_dump(Worker& w, const Dump& job) {
    const auto fail = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.error = text;
    };
    const fs::path target(job.path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail("cannot create texture dump directory: " + ec.message());
    if (fs::exists(target, ec)) return;
    const std::string temp = job.path + ".partial-" + std::to_string(dump_sequence.fetch_add(1));
    int fd = -1;
    if (plat_file_create_new(temp.c_str(), &fd) != 0) return fail("cannot create temporary texture dump PNG");
    bool ok;
    {
        // Shared by all packs, so one dump is written at a time in the process. Once fdopen
        // succeeds the descriptor belongs to the FILE and fclose closes it; before that it must be
        // closed by hand.
        std::lock_guard<std::mutex> lock(png_writer_mutex);
        std::FILE* f = fdopen(fd, "wb");
        if (!f) {
            plat_file_close(fd);
            ok = false;
        } else {
            ok = png_write_rgba(f, job.image->pixels.data(), job.image->width, job.image->height);
            // fclose runs even after a failed write, and its own result counts, because buffered
            // bytes may fail only then.
            ok = (std::fclose(f) == 0) && ok;
        }
    }
    if (!ok) {
        plat_file_remove(temp.c_str());
        return fail("cannot write texture dump PNG");
    }
    bool left = false;
    const int r = plat_file_rename_noreplace(temp.c_str(), job.path.c_str(), &left);
    if (r == 0) {
        if (left) plat_file_remove(temp.c_str());
        return;
    }
    plat_file_remove(temp.c_str());
    // An existing target means that another writer got there first, which does not count as an
    // error.
    if (r != EEXIST) fail("cannot publish texture dump PNG");
}

void worker_main(ReplTexturePack* pack) {
    lower_thread_priority();
    Worker& w = pack->worker;
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        if (!w.stop) w.wake.wait(lock, [&] { return w.stop || !w.decode_queue.empty() || !w.dump_queue.empty(); });
        // Tested before stop, so a pack being destroyed still writes the dumps already queued,
        // while waiting decodes are dropped.
        if (!w.dump_queue.empty()) {
            Dump job = std::move(w.dump_queue.front());
            w.dump_queue.pop_front();
            // Set under the same lock that removes the job, so a flush cannot take the empty queue
            // for a finished one.
            w.busy = true;
            w.wake.notify_all();
            lock.unlock();
            write_dump(w, job);
            lock.lock();
            // Counted off only after the write, so the byte limit in finalize_source includes the
            // image in hand.
            w.dump_bytes_queued -= job.image->pixels.size();
            w.busy = false;
            w.wake.notify_all();
            continue;
        }
        if (w.stop) return;
        const uint64_t entry = w.decode_queue.front();
        w.decode_queue.pop_front();
        auto item = w.decodes.find(entry);
        if (item == w.decodes.end()) continue;
        item->second.state = 1;
        const std::string path = item->second.path;
        const uint64_t budget = w.max_replacement_cache_bytes;
        lock.unlock();
        const ImageRef image = load_image_file(path, budget);
        lock.lock();
        item = w.decodes.find(entry);
        if (item == w.decodes.end()) continue;
        if (!image) {
            item->second.state = 3;
            continue;
        }
        const uint64_t bytes = image->pixels.size();
        // The budget may have changed during the decode, so the current value is tested. This
        // entry is in state 1 and cannot be the victim. With 64 MiB allowed and 50 held, an image
        // of 20 evicts the least recently used ready ones until 44 or less remain.
        while (w.decoded_bytes + bytes > w.max_replacement_cache_bytes && evict_one(w, true, true)) {}
        item = w.decodes.find(entry);
        if (item == w.decodes.end()) continue;
        if (w.decoded_bytes + bytes > w.max_replacement_cache_bytes) {
            item->second.state = 3;
            continue;
        }
        w.decoded_bytes += bytes;
        item->second.image = std::move(image);
        item->second.state = 2;
        item->second.last_use = ++w.use_clock;
        w.decoded_images++;
    }
}

// Its reference keeps the pixels valid when the cache evicts the image, whose bytes then no longer
// count in decoded_bytes.
struct Lease {
    ImageRef image;
};

}  // namespace

void lower_thread_priority() { plat_thread_lower_priority(); }

// Call with the worker's mutex held: the new thread blocks on it until the caller lets go, and two
// callers cannot both start one.
void ensure_worker(ReplTexturePack* pack) {
    if (pack->worker.thread.joinable()) return;
    pack->worker.thread = std::thread(worker_main, pack);  // std::system_error when the system refuses
}

bool png_write_rgba(std::FILE* file, const uint8_t* rgba, uint32_t width, uint32_t height) {
    return png_write_stored(file, rgba, int(width), int(height), 4);
}

}  // namespace hdtex

using namespace hdtex;

// The join waits for the queued dumps to be written. Observations not yet finalised are not queued
// here, so a flush has to come before if they matter.
ReplTexturePack::~ReplTexturePack() {
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.stop = true;
    }
    worker.wake.notify_all();
    if (worker.thread.joinable()) worker.thread.join();
}

// Returns 1 when the image is ready, 0 when it is pending or there is no room yet, and -1 when it
// cannot be had. Entries count from 1. A full queue gives 0 without queueing anything, so the
// caller has to ask again.
int repl_texture_pack_request_decode(ReplTexturePack* pack, uint64_t entry) {
    if (!pack || entry == 0 || entry > pack->entries.size() || pack->entries[entry - 1].ambiguous) return -1;
    try {
        Worker& w = pack->worker;
        std::lock_guard<std::mutex> lock(w.mutex);
        auto it = w.decodes.find(entry);
        if (it != w.decodes.end()) {
            it->second.last_use = ++w.use_clock;
            return it->second.state == 2 ? 1 : it->second.state == 3 ? -1 : 0;
        }
        if (w.max_replacement_cache_bytes == 0) return -1;
        if (w.decode_queue.size() > kMaxQueuedDecodes) return 0;
        if (w.decodes.size() - w.pinned_count >= kMaxUnpinned && !evict_one(w, false, false)) return 0;
        // A worker that cannot start fails this request only; nothing is queued,
        // so a later request tries to start it again.
        ensure_worker(pack);
        Decode d;
        d.path = pack->entries[entry - 1].path;
        w.decodes.emplace(entry, std::move(d));
        w.decode_queue.push_back(entry);
        w.wake.notify_one();
        return 0;
    } catch (...) { return -1; }
}

// The handle is cleared before the other checks, so a failed call leaves no old lease in it. On 1
// the caller owns the lease and must release it. Nothing is requested here, and an unknown entry
// gives 0.
int repl_texture_pack_acquire_decoded(ReplTexturePack* pack, uint64_t entry, ReplTexturePixels* out) {
    if (out) *out = ReplTexturePixels{};
    if (!pack || !out) return -1;
    Worker& w = pack->worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    auto it = w.decodes.find(entry);
    if (it == w.decodes.end()) return 0;
    if (it->second.state == 3) return -1;
    if (it->second.state != 2) return 0;
    Lease* lease = new (std::nothrow) Lease;
    if (!lease) return -1;
    lease->image = it->second.image;
    it->second.last_use = ++w.use_clock;
    out->pixels = lease->image->pixels.data();
    out->width = int32_t(lease->image->width);
    out->height = int32_t(lease->image->height);
    out->stride = out->width * 4;
    out->lease = lease;
    return 1;
}

void repl_texture_pixels_release(ReplTexturePixels* handle) {
    if (!handle) return;
    delete static_cast<Lease*>(handle->lease);
    *handle = ReplTexturePixels{};
}

void repl_texture_pack_set_decode_budget(ReplTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    Worker& w = pack->worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    w.max_replacement_cache_bytes = bytes;
    while (w.decoded_bytes > bytes && evict_one(w, true, true)) {}
}

// Lists what is missing under the mutex, decodes with it free, then installs the results under it
// again. Returns 1 only when all unambiguous images are pinned, which also holds for a pack that
// has none.
int repl_texture_pack_preload(ReplTexturePack* pack, uint64_t cap, uint32_t threads, TexturePreloadStats* stats) {
    if (stats) *stats = TexturePreloadStats{};
    if (!pack) return -1;
    try {
        Worker& w = pack->worker;
        uint64_t budget, pinned_bytes = 0;
        int32_t images = 0, preloaded = 0;
        std::vector<uint64_t> list;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            budget = w.max_replacement_cache_bytes;
            for (const auto& [entry, d] : w.decodes)
                if (d.pinned && d.image) pinned_bytes += d.image->pixels.size();
            for (size_t i = 0; i < pack->entries.size(); i++) {
                if (pack->entries[i].ambiguous) continue;
                images++;
                const auto it = w.decodes.find(i + 1);
                if (it != w.decodes.end() && it->second.pinned) preloaded++;
                else list.push_back(i + 1);
            }
            // Without this check the subtraction for remaining below would wrap to a huge
            // allowance.
            if (cap < pinned_bytes) {
                if (stats) *stats = {images, preloaded, 0, images - preloaded, 0, pinned_bytes};
                return -1;
            }
        }
        std::atomic<uint64_t> reserved{0};
        const uint64_t remaining = cap - pinned_bytes;
        std::vector<int> status(list.size(), 2);
        std::vector<std::shared_ptr<Image>> slots(list.size());
        const int errors = psx_texpreload::run(list.size(), threads, [&](size_t i) {
            status[i] = 2;
            DecodedTextureImage decoded;
            status[i] =
                psx_texpreload::load_image(pack->entries[list[i] - 1].path, budget, remaining, reserved, &decoded);
            if (status[i] == psx_texpreload::kLoaded) slots[i] = make_image(std::move(decoded));
        });
        int32_t over_cap = 0;
        std::lock_guard<std::mutex> lock(w.mutex);
        for (size_t i = 0; i < list.size(); i++) {
            if (status[i] == 3) over_cap++;
            if (status[i] != 1) continue;
            auto it = w.decodes.find(list[i]);
            if (it != w.decodes.end()) {
                Decode& d = it->second;
                // The worker or another preload may have reached this entry in the meantime. A
                // pinned item is finished and one in state 0 or 1 belongs to the worker; both are
                // skipped and not counted, so the result may be 0 although nothing failed.
                if (d.pinned || d.state == 0 || d.state == 1) continue;
                // The item moves from the evictable bytes to the pinned ones, so the old pixels
                // are counted off here and the new ones are not added to decoded_bytes.
                if (d.image) w.decoded_bytes -= d.image->pixels.size();
            } else {
                it = w.decodes.emplace(list[i], Decode{}).first;
            }
            Decode& d = it->second;
            d.state = 2;
            d.path = pack->entries[list[i] - 1].path;
            d.image = slots[i];
            d.pinned = 1;
            d.last_use = ++w.use_clock;
            w.pinned_count++;
            w.decoded_images++;
            preloaded++;
            pinned_bytes += slots[i]->pixels.size();
        }
        // The fourth figure is the rest: of 100 images with 90 preloaded and 4 over the cap, it is
        // 6.
        if (stats) *stats = {images, preloaded, over_cap, images - over_cap - preloaded, errors, pinned_bytes};
        return preloaded == images ? 1 : 0;
    } catch (...) { return -1; }
}
