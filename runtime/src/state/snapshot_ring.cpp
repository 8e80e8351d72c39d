/*
 * Keeps up to a fixed number of heap blocks, each filed under a tick, and finds them by linear
 * search. Blocks come in two ways: store and save take over a finished block, while capture has a
 * callback write into a spare block and then swaps it with the slot's old one. Both ways choose
 * the slot in target_slot, so a tick occurs at most once. The ring owns what it holds and releases
 * it with std::free, so blocks must come from malloc, calloc or realloc. Nothing here locks.
 */
#include "state/snapshot_ring.h"

#include <cstdlib>
#include <cstring>

#include "psx_state.h"

namespace {

// The used test matters because a zeroed slot also carries tick 0.
int find_tick(const SnapshotRing* r, uint32_t tick) {
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick == tick) return int(i);
    return -1;
}

// Replace the slot of this tick, else the next free one, else evict the oldest.
int target_slot(SnapshotRing* r, uint32_t tick, bool* was_free) {
    *was_free = false;
    const int same = find_tick(r, tick);
    if (same >= 0) return same;
    int t = -1;
    if (r->count < r->depth) {
        for (uint32_t k = 0; k < r->depth; ++k) {
            // Dropped ticks can leave holes anywhere, so the search runs a full turn from next:
            // depth 4 and next 3 tries 3, 0, 1, 2.
            const uint32_t i = (r->next + k) % r->depth;
            if (!r->slots[i].used) {
                t = int(i);
                *was_free = true;
                break;
            }
        }
    }
    // Only a full ring gets here; with ticks 10, 11, 12 in slots 0 to 2, storing 13 takes slot 0
    // and next becomes 1.
    if (t < 0) {
        for (uint32_t i = 0; i < r->depth; ++i)
            if (r->slots[i].used && (t < 0 || r->slots[i].tick <= r->slots[t].tick)) t = int(i);
    }
    if (t >= 0) r->next = (uint32_t(t) + 1) % r->depth;
    return t;
}

}  // namespace

extern "C" {

SnapshotRing* rbe_snap_ring_create(uint32_t depth) {
    const uint32_t d = depth == 0 ? 40 : (depth > 512 ? 512 : depth);
    SnapshotRing* r = static_cast<SnapshotRing*>(std::calloc(1, sizeof(SnapshotRing)));
    if (!r) return nullptr;
    r->slots = static_cast<SnapshotRingSlot*>(std::calloc(d, sizeof(SnapshotRingSlot)));
    if (!r->slots) {
        std::free(r);
        return nullptr;
    }
    r->depth = d;
    return r;
}

void rbe_snap_ring_clear(SnapshotRing* r) {
    if (!r) return;
    // Unused slots hold a null buffer, which free accepts; the slot array and depth stay, so the
    // ring can be filled again.
    for (uint32_t i = 0; i < r->depth; ++i) std::free(r->slots[i].buffer);
    std::memset(r->slots, 0, sizeof(SnapshotRingSlot) * r->depth);
    std::free(r->spare.buffer);
    r->spare = SnapshotRingSlot{};
    r->count = r->next = 0;
}

void rbe_snap_ring_destroy(SnapshotRing* r) {
    if (!r) return;
    rbe_snap_ring_clear(r);
    std::free(r->slots);
    std::free(r);
}

uint32_t rbe_snap_ring_depth(const SnapshotRing* r) { return r ? r->depth : 0; }
uint32_t rbe_snap_ring_count(const SnapshotRing* r) { return r ? r->count : 0; }
int rbe_snap_ring_has(const SnapshotRing* r, uint32_t tick) { return r && find_tick(r, tick) >= 0; }

// The pointer still belongs to the ring and lasts until its slot is replaced, dropped or cleared.
const uint8_t* rbe_snap_ring_peek(const SnapshotRing* r, uint32_t tick, size_t* out_size) {
    const int i = r ? find_tick(r, tick) : -1;
    if (out_size) *out_size = i >= 0 ? size_t(r->slots[i].size) : 0;
    return i >= 0 ? r->slots[i].buffer : nullptr;
}

// Past the argument check the ring takes the block even when it returns 0; a call that fails the
// check leaves it with the caller.
int rbe_snap_ring_store(SnapshotRing* r, uint32_t tick, uint8_t* buffer, size_t size) {
    if (!r || !buffer || !size) return 0;
    if (!r->depth) {
        std::free(buffer);
        return 0;
    }
    bool was_free;
    const int t = target_slot(r, tick, &was_free);
    if (t < 0) {
        std::free(buffer);
        return 0;
    }
    SnapshotRingSlot& s = r->slots[t];
    std::free(s.buffer);
    s = {1, tick, buffer, size, size};
    if (was_free) ++r->count;
    return 1;
}

int rbe_snap_ring_capture(SnapshotRing* r, uint32_t tick, SnapshotRingCaptureFn fn, void* user) {
    if (!r || !fn) return 0;
    size_t cap = size_t(r->spare.capacity), len = 0;
    uint8_t* buf = r->spare.buffer;
    const int ok = fn(user, tick, &buf, &cap, &len);
    // Copied back even after a failure, since the callback may have moved or grown the block and
    // the old pointer could dangle.
    r->spare.buffer = buf;
    r->spare.capacity = cap;
    if (!ok || !buf || !len) {
        r->spare.size = 0;
        if (!buf) r->spare.capacity = 0;
        return 0;
    }
    if (r->spare.capacity < len || !r->depth) {
        r->spare.size = 0;
        return 0;
    }
    bool was_free;
    const int t = target_slot(r, tick, &was_free);
    if (t < 0) return 0;
    SnapshotRingSlot& s = r->slots[t];
    uint8_t* old_buf = s.used || s.buffer ? s.buffer : nullptr;
    const uint64_t old_cap = old_buf ? s.capacity : 0;
    s = {1, tick, r->spare.buffer, len, r->spare.capacity};
    // The replaced slot's block becomes the next spare; a slot that was free has none, so the next
    // callback starts with null and capacity 0.
    r->spare = {0, 0, old_buf, 0, old_cap};
    if (was_free) ++r->count;
    return 1;
}

int rbe_snap_ring_save(SnapshotRing* r, uint32_t tick, const SnapshotRingProvider* p) {
    if (!r || !p || !p->save) return 0;
    uint8_t* buf = nullptr;
    size_t n = 0;
    if (!p->save(p->user, tick, &buf, &n) || !buf || !n) return 0;
    return rbe_snap_ring_store(r, tick, buf, n);
}

int rbe_snap_ring_load(SnapshotRing* r, uint32_t tick, const SnapshotRingProvider* p) {
    const int i = r ? find_tick(r, tick) : -1;
    if (i < 0 || !r->slots[i].buffer || !r->slots[i].size || !p || !p->load) return 0;
    return p->load(p->user, tick, r->slots[i].buffer, size_t(r->slots[i].size));
}

int rbe_snap_ring_drop_tick(SnapshotRing* r, uint32_t tick) {
    const int i = r ? find_tick(r, tick) : -1;
    if (i < 0) return 0;
    std::free(r->slots[i].buffer);
    r->slots[i] = SnapshotRingSlot{};
    if (r->count) --r->count;
    return 1;
}

// Strictly later ticks go: with 10, 11, 12 stored, a call with 11 removes 12 and returns 1.
uint32_t rbe_snap_ring_drop_after(SnapshotRing* r, uint32_t tick) {
    if (!r) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < r->depth; ++i) {
        if (!r->slots[i].used || r->slots[i].tick <= tick) continue;
        std::free(r->slots[i].buffer);
        r->slots[i] = SnapshotRingSlot{};
        if (r->count) --r->count;
        ++n;
    }
    return n;
}

// An empty ring gives 0, the same as a stored tick 0; the count tells them apart.
uint32_t rbe_snap_ring_oldest_tick(const SnapshotRing* r) {
    bool any = false;
    uint32_t t = 0;
    for (uint32_t i = 0; r && i < r->depth; ++i)
        if (r->slots[i].used && (!any || r->slots[i].tick < t)) t = r->slots[i].tick, any = true;
    return t;
}

uint32_t rbe_snap_ring_newest_tick(const SnapshotRing* r) {
    uint32_t t = 0;
    for (uint32_t i = 0; r && i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick > t) t = r->slots[i].tick;
    return t;
}

struct RingCapture {
    CPUState* ctx;
    uint32_t bios, entry;
};

static int ring_capture_cb(void* user, uint32_t, uint8_t** buffer, size_t* capacity, size_t* size) {
    const RingCapture* c = static_cast<const RingCapture*>(user);
    return boot_state_capture_raw(c->ctx, c->bios, c->entry, buffer, capacity, size);
}

// The context can live on the stack because capture calls back before it returns.
int psx_capture_ring_save(SnapshotRing* r, uint32_t tick, CPUState* ctx, uint32_t bios, uint32_t entry) {
    RingCapture c{ctx, bios, entry};
    return rbe_snap_ring_capture(r, tick, ring_capture_cb, &c);
}

}  // extern "C"
