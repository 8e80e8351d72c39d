// Hashes.ini decode cache: one worker decodes requested images in the
// background within a byte budget; preloaded images are pinned outside it.
#include <atomic>
#include <new>

#include "enhance/hdtex/hdtex_hashes.h"
#include "enhance/hdtex/hdtex_image.h"
#include "enhance/hdtex/hdtex_preload.h"
#include "enhance/hdtex/hdtex_repl.h"  // lower_thread_priority

namespace hdtex::hashes {

namespace {

// Only ready items have a size; queued, decoding and failed ones count as 0. The worker adds width
// * height * 4 to used and eviction subtracts this value, so the two must agree or used drifts.
uint64_t bytes_of(const DecodeItem& item) { return item.state == 2 && item.image ? item.image->pixels.size() : 0; }

// Drops the least recently used ready item until incoming bytes fit; the caller holds the mutex.
// With a budget of 64, 60 used and 10 incoming, it erases until used is at most 54.
void evict(DecodeCache& c, uint64_t incoming) {
    while (c.used + incoming > c.budget) {
        auto victim = c.items.end();
        for (auto it = c.items.begin(); it != c.items.end(); ++it)
            if (it->second.state == 2 && !it->second.pinned &&
                (victim == c.items.end() || it->second.last_use < victim->second.last_use))
                victim = it;
        // Nothing left to evict: the cache can still be over budget here, so a caller that needs
        // the room checks again.
        if (victim == c.items.end()) return;
        c.used -= bytes_of(victim->second);
        // The whole item goes, not just its pixels, so a later request queues the image again.
        // Leases already handed out keep their own reference.
        c.items.erase(victim);
    }
}

// Holds the mutex except while loading a file, so requests and acquires are not held up by a
// decode.
void decode_worker(DecodeCache* c) {
    lower_thread_priority();
    std::unique_lock<std::mutex> lock(c->mutex);
    for (;;) {
        c->wake.wait(lock, [&] { return c->stop || !c->queue.empty(); });
        // Stop wins over keys still in the queue; they are left undecoded.
        if (c->stop) return;
        const uint64_t key = c->queue.front();
        c->queue.pop_front();
        auto item = c->items.find(key);
        if (item == c->items.end()) continue;
        item->second.state = 1;
        // Path and budget are copied because the item and the cache may not be touched once the
        // lock is dropped.
        const std::string path = item->second.path;
        const uint64_t budget = c->budget;
        lock.unlock();
        ImageRef image = load_image_file(path, budget);
        lock.lock();
        // Looked up again because insertions made while unlocked can rehash the map and invalidate
        // the iterator.
        item = c->items.find(key);
        if (item == c->items.end()) continue;
        const uint64_t bytes = image ? uint64_t(image->width) * image->height * 4 : 0;
        // Eviction only takes ready items, so the decoding item stays where it is.
        if (image && bytes <= c->budget) evict(*c, bytes);
        // Checked against the current budget, which may have changed during the load, and against
        // used, since eviction may have stopped short.
        if (image && bytes <= c->budget && c->used + bytes <= c->budget) {
            item->second.image = std::move(image);
            item->second.last_use = ++c->use_counter;
            item->second.state = 2;
            c->used += bytes;
        } else {
            // Failure sticks: eviction skips state 3 and requests answer -1 for it, until a
            // preload replaces the item.
            item->second.state = 3;
        }
    }
}

// A key claimed by more than one file counts as missing, so no arbitrary choice is made between
// them.
const EntryRecord* usable_entry(const HdTexturePack* pack, uint64_t key) {
    const auto e = pack->entries.find(key);
    return e == pack->entries.end() || e->second.duplicate ? nullptr : &e->second;
}

}  // namespace

}  // namespace hdtex::hashes

using namespace hdtex::hashes;

// Returns 1 when the image is ready, 0 when the caller should ask again later, and -1 when it
// cannot be had.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash) {
    if (!pack) return -1;
    const uint64_t key = key_of(texture_hash, clut_hash);
    const EntryRecord* entry = usable_entry(pack, key);
    if (!entry) return -1;
    DecodeCache& c = pack->decode;
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.items.find(key);
    if (it != c.items.end()) {
        if (it->second.state == 2) {
            // Asking for a ready image counts as use and protects it from eviction.
            it->second.last_use = ++c.use_counter;
            return 1;
        }
        return it->second.state == 3 ? -1 : 0;
    }
    // Comes after the item lookup, so pinned images still answer 1 under a zero budget.
    if (c.budget == 0) return -1;
    // With 32 keys waiting nothing is recorded, so the caller has to repeat the request.
    if (c.queue.size() >= 32) return 0;
    try {
        if (!c.worker.joinable()) c.worker = std::thread(decode_worker, &c);
        c.worker_started = true;
        DecodeItem item;
        item.path = entry->path;
        c.items.emplace(key, std::move(item));
        c.queue.push_back(key);
    } catch (...) {
        // A worker that cannot start fails this request only; a later one tries again.
        c.items.erase(key);
        return -1;
    }
    c.wake.notify_one();
    return 0;
}

// Never starts a decode: an image nobody requested gives 0, like one still pending. On 1 the
// caller owns a lease and must release it.
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                                    HdTexturePixels* out) {
    if (out) *out = HdTexturePixels{};
    if (!out || !pack) return -1;
    DecodeCache& c = pack->decode;
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.items.find(key_of(texture_hash, clut_hash));
    if (it == c.items.end()) return 0;
    if (it->second.state == 3) return -1;
    if (it->second.state != 2 || !it->second.image) return 0;
    // The lease is a heap copy of the image reference, which keeps the pixels alive after the item
    // is evicted.
    auto* lease = new (std::nothrow) hdtex::ImageRef(it->second.image);
    if (!lease) return -1;
    it->second.last_use = ++c.use_counter;
    const hdtex::Image& img = *it->second.image;
    *out = {img.pixels.data(), img.width, img.height, img.width * 4, lease};
    return 1;
}

// Clearing the struct makes a second release of it do nothing, but a copy of the struct still
// holds the same lease and must not be released as well.
void hd_texture_pixels_release(HdTexturePixels* pixels) {
    if (!pixels) return;
    delete static_cast<hdtex::ImageRef*>(pixels->lease);
    *pixels = HdTexturePixels{};
}

void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    std::lock_guard<std::mutex> lock(pack->decode.mutex);
    pack->decode.budget = bytes;
    // A smaller budget takes effect at once; pinned images stay, as they are not part of used.
    evict(pack->decode, 0);
}

// Returns 1 if every non-duplicate entry ends up pinned, 0 if some did not, and -1 on a null pack,
// a cap below what is already pinned, or an exception.
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap, uint32_t threads, TexturePreloadStats* stats) {
    if (stats) *stats = TexturePreloadStats{};
    if (!pack) return -1;
    DecodeCache& c = pack->decode;
    int32_t images = 0, preloaded = 0, over_cap = 0;
    int errors = 0;
    uint64_t pinned_bytes = 0;
    const auto fill = [&] {
        // The fourth figure is the remainder: 10 images with 7 preloaded and 2 over the cap leave
        // 1.
        if (stats) *stats = {images, preloaded, over_cap, images - preloaded - over_cap, errors, pinned_bytes};
    };
    try {
        uint64_t budget;
        std::vector<std::pair<uint64_t, std::string>> work;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            budget = c.budget;
            // Images pinned by earlier preloads count against this cap too.
            for (const auto& [key, item] : c.items)
                if (item.pinned) pinned_bytes += bytes_of(item);
            for (const auto& [key, e] : pack->entries) {
                if (e.duplicate) continue;
                images++;
                const auto it = c.items.find(key);
                if (it != c.items.end() && it->second.pinned) preloaded++;
                else work.emplace_back(key, e.path);
            }
            // Without this check the unsigned subtraction below would wrap to a huge allowance.
            if (cap < pinned_bytes) {
                fill();
                return -1;
            }
        }
        std::atomic<uint64_t> reserved{0};
        const uint64_t remaining = cap - pinned_bytes;
        std::vector<int> status(work.size(), 0);
        // One slot per work index, so the threads write results without sharing an element.
        std::vector<std::shared_ptr<hdtex::Image>> slots(work.size());
        errors = psx_texpreload::run(work.size(), threads, [&](size_t i) {
            // Set first so that a load that throws does not leave a status that could read as
            // loaded.
            status[i] = psx_texpreload::kNoImage;
            DecodedTextureImage decoded;
            status[i] = psx_texpreload::load_image(work[i].second, budget, remaining, reserved, &decoded);
            if (status[i] == psx_texpreload::kLoaded) slots[i] = hdtex::make_image(std::move(decoded));
        });
        // The cache was unlocked during the loads, so each item's state is looked at afresh.
        std::lock_guard<std::mutex> lock(c.mutex);
        for (size_t i = 0; i < work.size(); i++) {
            if (status[i] == psx_texpreload::kOverCap) over_cap++;
            if (status[i] != psx_texpreload::kLoaded) continue;
            auto it = c.items.find(work[i].first);
            if (it != c.items.end()) {
                DecodeItem& d = it->second;
                // Queued and decoding items belong to the worker, which will still write their
                // state and add to used; they are left alone and not counted as preloaded.
                if (d.pinned || d.state == 0 || d.state == 1) continue;
                // The old image leaves the budget before the pinned one takes its place.
                if (d.state == 2) c.used -= bytes_of(d);
            } else {
                it = c.items.emplace(work[i].first, DecodeItem{}).first;
            }
            DecodeItem& d = it->second;
            d.state = 2;
            d.path = work[i].second;
            d.image = std::move(slots[i]);
            d.last_use = ++c.use_counter;
            d.pinned = true;
            preloaded++;
            // Needs state and image already set, since bytes_of reads both.
            pinned_bytes += bytes_of(d);
        }
        fill();
        return preloaded == images ? 1 : 0;
    } catch (...) {
        fill();
        return -1;
    }
}
