// The write digest's fold, made a frame behind the game on a thread of its
// own: each hash is a chain of FNV steps over the writes in their order.
#include "debug/traces/write_digest.h"

#include <pthread.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "psx_memory.h"
#include "psx_ram.h"

namespace {

constexpr uint64_t FNV_PRIME = 0x100000001B3ull;
constexpr uint32_t SCRATCH_LO = 0x1F800000u;

inline uint64_t fnv(uint64_t h, uint32_t w) { return (h ^ w) * FNV_PRIME; }

inline uint64_t splitmix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline bool is_scratch(uint32_t a) { return (a & 0xFFFFFC00u) == SCRATCH_LO; }
inline uint64_t ram_key(uint32_t a, uint32_t n) { return uint64_t(a) << 32 | n; }

// A run of records into d's RAM and scratchpad words.
void fold(WriteDigest& d, const PsxWriteLogRecord* r, uint32_t count, uint32_t ram_size) {
    uint64_t h = d.ram_hash, ph = d.ram_pc_hash, mix = 0, n = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t a = r[i].addr_w & PSX_SEG_MASK;
        if (a < ram_size) {
            h = fnv(fnv(h, a), r[i].nw);
            ph = fnv(ph, r[i].store_pc);
            mix += splitmix(ram_key(a, r[i].nw));
            n++;
        } else if (is_scratch(a)) [[unlikely]] {
            d.scratch_hash = fnv(fnv(fnv(d.scratch_hash, a), r[i].nw), r[i].store_pc);
            d.scratch_writes++;
        }
    }
    d.ram_hash = h;
    d.ram_pc_hash = ph;
    d.ram_mix_sum += mix;
    d.ram_writes += n;
}

struct Frame {
    uint64_t end;
    uint64_t* digest;
    uint32_t ram_size;  // as the game thread had it
};
// Fewer than the fingerprint ring holds: a queued frame's record is never reused.
constexpr uint32_t QUEUE = 1024;

struct Fold {
    std::mutex mu;  // held by whoever folds
    const PsxWriteLogRecord* ring = nullptr;
    uint32_t mask = 0;
    std::atomic<uint64_t> folded{0};
    Frame queue[QUEUE];
    std::atomic<uint64_t> head{0}, tail{0};  // the game thread queues at head
    bool worker = false;
} s_fold;

// The ring's writes up to end, with mu held.
void fold_to(uint64_t end, uint32_t ram_size) {
    uint64_t q = s_fold.folded.load(std::memory_order_relaxed);
    while (q < end) {
        const uint32_t at = uint32_t(q) & s_fold.mask, room = s_fold.mask + 1 - at;
        const uint32_t n = end - q < room ? uint32_t(end - q) : room;
        fold(s_fp, s_fold.ring + at, n, ram_size);
        q += n;
    }
    s_fold.folded.store(q, std::memory_order_release);
}

// The queued frames, with mu held.
void fold_queued() {
    const uint64_t head = s_fold.head.load(std::memory_order_acquire);
    for (uint64_t t = s_fold.tail.load(std::memory_order_relaxed); t < head; t++) {
        const Frame& f = s_fold.queue[t & (QUEUE - 1)];
        fold_to(f.end, f.ram_size);
        uint64_t* const d = f.digest;
        d[0] = s_fp.ram_hash;
        d[1] = s_fp.ram_pc_hash;
        d[2] = s_fp.ram_writes;
        d[3] = s_fp.ram_mix_sum;
        d[6] = s_fp.scratch_hash;
        d[7] = s_fp.scratch_writes;
        s_fold.tail.store(t + 1, std::memory_order_release);
    }
}

// A few frames a wake: each wake costs the machine a switch of threads, and
// a reader folds what is still queued itself (write_digest_sync).
void worker_main() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        if (s_fold.tail.load(std::memory_order_relaxed) == s_fold.head.load(std::memory_order_acquire)) continue;
        std::lock_guard<std::mutex> hold(s_fold.mu);
        fold_queued();
    }
}

}  // namespace

void write_digest_one(WriteDigest& d, uint32_t a, uint32_t n, uint32_t p) {
    if (is_scratch(a)) {
        d.scratch_hash = fnv(fnv(fnv(d.scratch_hash, a), n), p);
        d.scratch_writes++;
    } else if (a < g_psx_ram_size) {
        d.ram_hash = fnv(fnv(d.ram_hash, a), n);
        d.ram_pc_hash = fnv(d.ram_pc_hash, p);
        d.ram_writes++;
        d.ram_mix_sum += splitmix(ram_key(a, n));
    }
}

void write_digest_start(const PsxWriteLogRecord* ring, uint32_t cap, uint64_t at) {
    std::lock_guard<std::mutex> hold(s_fold.mu);
    s_fold.ring = ring;
    s_fold.mask = cap - 1;
    s_fold.folded.store(at, std::memory_order_release);
}

void write_digest_arm() {
    std::lock_guard<std::mutex> hold(s_fold.mu);
    static bool armed = false;
    if (armed || !s_fold.ring) return;
    armed = true;
    debug_prefault(const_cast<PsxWriteLogRecord*>(s_fold.ring), sizeof(PsxWriteLogRecord) * (s_fold.mask + 1));
    try {
        std::thread([] {
            pthread_setname_np(pthread_self(), "psx-digest");
            worker_main();
        }).detach();
        s_fold.worker = true;
    } catch (...) {
        // Without the thread the frames fold where they are queued.
    }
}

void write_digest_frame(uint64_t end, uint64_t* digest) {
#if defined(__SSE2__)
    _mm_sfence();  // the bus writes the ring's records around the caches
#endif
    const uint64_t head = s_fold.head.load(std::memory_order_relaxed);
    s_fold.queue[head & (QUEUE - 1)] = Frame{end, digest, g_psx_ram_size};
    s_fold.head.store(head + 1, std::memory_order_release);
    if (!s_fold.worker || head + 1 - s_fold.tail.load(std::memory_order_acquire) >= QUEUE) write_digest_sync(end);
}

void write_digest_sync(uint64_t end) {
    std::lock_guard<std::mutex> hold(s_fold.mu);
    fold_queued();
    if (s_fold.ring) fold_to(end, g_psx_ram_size);
}

void write_digest_restart(uint64_t at, bool reseed) {
    std::lock_guard<std::mutex> hold(s_fold.mu);
    fold_queued();
    s_fold.folded.store(at, std::memory_order_release);
    if (reseed) {
        s_fp.ram_hash = s_fp.ram_pc_hash = s_fp.scratch_hash = 0x14650FB0739D0383ull;
        s_fp.ram_writes = s_fp.ram_mix_sum = s_fp.scratch_writes = 0;
    }
}

uint64_t write_digest_folded() { return s_fold.folded.load(std::memory_order_acquire); }

void write_digest_fold(WriteDigest& d, const PsxWriteLogRecord* r, uint32_t count, uint32_t ram_size) {
    fold(d, r, count, ram_size);
}
