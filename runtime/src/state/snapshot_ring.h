// A fixed-capacity store of opaque buffers tagged with a 32-bit tick; the
// oldest tick is evicted when full, and captures recycle the evicted block.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct SnapshotRingSlot {
    uint32_t used;
    uint32_t tick;
    uint8_t* buffer;
    uint64_t size;
    uint64_t capacity;
};

struct SnapshotRing {
    SnapshotRingSlot* slots;
    uint32_t depth;
    uint32_t count;
    uint32_t next;
    SnapshotRingSlot spare;
};

struct SnapshotRingProvider {
    void* user;
    int (*save)(void* user, uint32_t tick, uint8_t** out, size_t* out_size);
    int (*load)(void* user, uint32_t tick, const uint8_t* buffer, size_t size);
};

typedef int (*SnapshotRingCaptureFn)(void* user, uint32_t tick, uint8_t** buffer, size_t* capacity, size_t* size);

SnapshotRing* rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(SnapshotRing* r);
void rbe_snap_ring_clear(SnapshotRing* r);
uint32_t rbe_snap_ring_depth(const SnapshotRing* r);
uint32_t rbe_snap_ring_count(const SnapshotRing* r);
int rbe_snap_ring_has(const SnapshotRing* r, uint32_t tick);
const uint8_t* rbe_snap_ring_peek(const SnapshotRing* r, uint32_t tick, size_t* out_size);
int rbe_snap_ring_store(SnapshotRing* r, uint32_t tick, uint8_t* buffer, size_t size);
int rbe_snap_ring_capture(SnapshotRing* r, uint32_t tick, SnapshotRingCaptureFn fn, void* user);
int rbe_snap_ring_save(SnapshotRing* r, uint32_t tick, const SnapshotRingProvider* p);
int rbe_snap_ring_load(SnapshotRing* r, uint32_t tick, const SnapshotRingProvider* p);
int rbe_snap_ring_drop_tick(SnapshotRing* r, uint32_t tick);
uint32_t rbe_snap_ring_drop_after(SnapshotRing* r, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const SnapshotRing* r);
uint32_t rbe_snap_ring_newest_tick(const SnapshotRing* r);

// The machine state image into a ring slot, written raw into the ring's spare block.
struct CPUState;
int psx_capture_ring_save(SnapshotRing* r, uint32_t tick, CPUState* ctx, uint32_t bios, uint32_t entry);

}  // extern "C"
