// The render ring. Positions only grow; a byte's offset is position & mask.
// Publication is batched (32 records or 16 KiB) and wake-ups more so (256
// records or 128 KiB), so a steady stream of small records takes no lock;
// lost wake-ups are avoided by each side setting its waiting flag under the
// lock and re-checking before it sleeps.
#include "gpu/render_ring.h"
#include "common/env_registry.h"
#include "psx_env_number.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RT_PAUSE() _mm_pause()
#else
#define RT_PAUSE() ((void)0)
#endif

namespace {

constexpr uint64_t kPublishBytes = 0x4000;
constexpr uint64_t kWakeBytes = 0x20000;
constexpr uint64_t kWakeRecords = 256;
constexpr int kPolls = 4096;

// Positions satisfy consumer <= published <= write, and write - consumer never exceeds size. As
// they are not wrapped, an empty ring (difference 0) and a full one (difference size) stay
// distinct. The alignment keeps what the producer writes often off the cache lines the consumer
// writes often.
struct alignas(64) Ring {
    // Configuration.
    uint8_t* buf = nullptr;
    uint64_t size = 0, mask = 0;
    int32_t max_ahead = 1;
    RenderRingConfig cfg{};
    uint64_t deadline = 0;  // render thread only

    // Producer-published.
    alignas(64) std::atomic<uint64_t> published{0};
    std::atomic<uint64_t> frames_produced{0};

    // Consumer-published.
    alignas(64) std::atomic<uint64_t> consumer{0};
    std::atomic<uint64_t> frames_consumed{0};
    std::atomic<uint64_t> busy_ns{0}, idle_ns{0};

    alignas(64) std::atomic<int32_t> consumer_sleeping{0};

    // Shared control.
    alignas(64) std::atomic<int32_t> producer_waiting{0}, running{0}, parked{0};
    std::mutex lock;
    std::condition_variable work, space;
    int32_t pause = 0, stop = 0;  // under the lock

    // Producer-private.
    alignas(64) uint64_t write = 0, cached_consumer = 0, unpub_bytes = 0, unpub_records = 0, publish_threshold = 32;
    // The one reservation that may be open between rt_cmd_begin and rt_cmd_commit.
    uint64_t res_start = 0, res_size = 0;
    int32_t res_open = 0;
    // Counted since the last wake-up rather than the last publication, so these run on across
    // several publications.
    uint64_t wake_bytes = 0, wake_records = 0;
    uint32_t seq = 0;
    int32_t held = 0;
    uint64_t records = 0, bytes = 0, acquires = 0, releases = 0, oversize = 0, backpressure_waits = 0, full_waits = 0,
             backpressure_wait_ns = 0, full_wait_ns = 0, acquire_wait_ns = 0, high_water = 0;

    std::atomic<uint64_t> backpressure_events{0};
    RenderAcquireEvent history[64] = {};
    uint64_t acquire_count = 0;
    std::thread thread;
};

Ring R;
thread_local int t_on_render = 0;
std::atomic<int> s_idle_polls{kPolls};

RenderRecordHeader* header_at(uint64_t pos) { return reinterpret_cast<RenderRecordHeader*>(R.buf + (pos & R.mask)); }

// The consumer holds the lock from setting its flag until it waits. Taking the lock here therefore
// keeps the notification from falling between its last check and its sleep.
void wake_consumer(void) {
    R.wake_bytes = R.wake_records = 0;
    if (R.consumer_sleeping.load()) {
        std::lock_guard<std::mutex> g(R.lock);
        R.work.notify_all();
    }
}

void publish(void) {
    // The sequentially consistent exchange makes the record bytes visible first and orders this
    // store before the load of consumer_sleeping in wake_consumer.
    R.published.exchange(R.write);
    R.unpub_bytes = R.unpub_records = 0;
}

void publish_and_wake(void) {
    if (R.unpub_bytes || R.unpub_records) publish();
    wake_consumer();
}

// Waits (no time-out) until the bytes up to end are free.
void wait_space(uint64_t end) {
    // cached_consumer can only lag behind, which makes the ring look fuller than it is, so the
    // real position is read before deciding to wait.
    R.cached_consumer = R.consumer.load();
    if (end - R.cached_consumer <= R.size) return;
    // Unpublished records occupy space the consumer cannot free, so sleeping without publishing
    // them could wait forever.
    publish_and_wake();
    std::unique_lock<std::mutex> g(R.lock);
    R.producer_waiting.exchange(1);
    while (end - (R.cached_consumer = R.consumer.load()) > R.size) R.space.wait(g);
    R.producer_waiting.exchange(0);
}

// Sleeps on the space condition until done() holds.
template <class Done>
void producer_wait(Done&& done) {
    publish_and_wake();
    std::unique_lock<std::mutex> g(R.lock);
    R.producer_waiting.exchange(1);
    while (!done()) R.space.wait(g);
    R.producer_waiting.exchange(0);
}

void context(int acquire) { R.cfg.context(R.cfg.user, acquire); }

// Runs records in order and sleeps when there are none. Between records it runs a tick that has
// come due, so a long backlog does not hold the timer up.
void render_main(void) {
    t_on_render = 1;
    context(1);
    bool owns = true;
    uint64_t rd = R.consumer.load();
    uint64_t busy_start = 0;
    int since_clock = 0;
    for (;;) {
        if (R.cfg.tick && R.deadline) {
            const uint64_t now = rt_now_ns();
            if (R.deadline <= now) {
                // Cleared before the callback, so that a deadline set through rt_tick_at during
                // the tick is kept; the returned time then replaces it only if earlier.
                R.deadline = 0;
                const uint64_t next = R.cfg.tick(R.cfg.user, now);
                if (next && (!R.deadline || next < R.deadline)) R.deadline = next;
                R.busy_ns.fetch_add(rt_now_ns() - now);
            }
        }
        if (R.published.load() != rd) {
            if (!busy_start) busy_start = rt_now_ns();
            const RenderRecordHeader* h = header_at(rd);
            // Op 0 is never passed to execute. With flag 0x8000 it is a frame marker, and without
            // it a filler that is skipped by its size.
            if (h->op) R.cfg.execute(R.cfg.user, h, h + 1);
            else if (h->flags & 0x8000) R.frames_consumed.fetch_add(1);
            rd += h->size;
            // From here on the producer may overwrite the record, so execute must be finished with
            // the payload and the size must already have been read. The store also has to come
            // before the check of producer_waiting, or a producer about to sleep could be missed.
            R.consumer.exchange(rd);
            // The clock is read once every 64 records during a busy stretch, which keeps timing
            // cheap but lets busy_ns lag a little.
            if (++since_clock >= 64) {
                const uint64_t now = rt_now_ns();
                R.busy_ns.fetch_add(now - busy_start);
                busy_start = now;
                since_clock = 0;
            }
            if (R.producer_waiting.load()) {
                std::lock_guard<std::mutex> g(R.lock);
                R.space.notify_all();
            }
            continue;
        }
        if (busy_start) {
            R.busy_ns.fetch_add(rt_now_ns() - busy_start);
            busy_start = 0;
        }
        bool moved = false;
        const int polls = s_idle_polls.load(std::memory_order_relaxed);
        // A short spin picks up a record that arrives soon without touching the lock. It does not
        // look at stop or pause, so it has to be bounded.
        for (int i = 0; i < polls && !moved; i++) {
            RT_PAUSE();
            moved = R.published.load() != rd;
        }
        if (moved) continue;
        const uint64_t idle0 = rt_now_ns();
        std::unique_lock<std::mutex> g(R.lock);
        R.consumer_sleeping.exchange(1);
        while (R.published.load() == rd && !R.stop && !R.pause) {
            if (R.deadline) {
                const uint64_t now = rt_now_ns();
                if (R.deadline <= now) break;
                // Rounded up to whole milliseconds: 1200000 ns left becomes 2 ms, and 1 ns becomes
                // 1 ms. Rounding down would give waits of 0 and a busy loop just before the
                // deadline.
                R.work.wait_for(g, std::chrono::milliseconds((R.deadline - now + 999999) / 1000000));
            } else {
                R.work.wait(g);
            }
        }
        R.consumer_sleeping.exchange(0);
        // Records published before the pause are run first.
        if (R.pause && R.published.load() == rd) {
            g.unlock();
            // The context is given up first and parked raised afterwards, so once rt_acquire sees
            // parked, the context is free to take.
            context(0);
            owns = false;
            g.lock();
            R.parked.exchange(1);
            R.space.notify_all();
            while (R.pause && !R.stop) R.work.wait(g);
            R.parked.exchange(0);
            // On a stop the context is not taken back, because the producer that paused this
            // thread still has it; owns then prevents a second release at the end.
            if (!R.stop) {
                g.unlock();
                context(1);
                owns = true;
                g.lock();
            }
        }
        // A stop takes effect only once everything published has been run.
        const bool stop = R.stop && R.published.load() == rd;
        g.unlock();
        R.idle_ns.fetch_add(rt_now_ns() - idle0);
        if (stop) break;
    }
    if (owns) context(0);
    t_on_render = 0;
}

}  // namespace

extern "C" {

uint64_t rt_now_ns(void) {
    using namespace std::chrono;
    return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

void rt_set_idle_polls(int polls) { s_idle_polls.store(polls > 0 ? polls : kPolls); }

// The size must be a power of two of at least 1 MiB, since offsets are found by masking. The
// caller must have the context current, because it is handed to the new thread here.
int rt_start(const RenderRingConfig* cfg) {
    if (!cfg || R.running.load() || !cfg->execute || !cfg->context) return 0;
    if (cfg->size < (1u << 20) || (cfg->size & (cfg->size - 1))) return 0;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size_t(cfg->size)));
    if (!buf) return 0;
    // Rebuilding the object in place resets every counter, flag and position of an earlier run;
    // rt_stop has already joined that run's thread.
    R.~Ring();
    new (&R) Ring();
    R.buf = buf;
    R.size = cfg->size;
    R.mask = cfg->size - 1;
    R.cfg = *cfg;
    R.max_ahead = cfg->max_frames_ahead < 2 ? 1 : cfg->max_frames_ahead;
    // Unset or empty keeps the default of 32 records.
    if (const char* e = psx_env_get("PSX_RENDER_THREAD_PUBLISH"); e && *e) {
        R.publish_threshold =
            uint64_t(psx_env_number("PSX_RENDER_THREAD_PUBLISH", 1, 4096, static_cast<long long>(R.publish_threshold)));
    }
    // Released before the thread exists, because acquiring it is the first thing the thread does;
    // if no thread can be created, the caller gets it back.
    context(0);
    R.running.exchange(1);
    try {
        R.thread = std::thread(render_main);
    } catch (...) {
        R.running.exchange(0);
        context(1);
        std::free(R.buf);
        R.buf = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop(void) {
    if (!R.running.load()) return;
    // A producer that holds the context keeps it throughout. Otherwise the queue is drained, the
    // render thread releases the context as it ends, and the caller takes it after the join.
    const bool held = R.held != 0;
    if (!held) rt_drain();
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.pause = 0;
        R.stop = 1;
        R.work.notify_all();
    }
    if (R.thread.joinable()) R.thread.join();
    R.running.exchange(0);
    R.held = 0;
    if (!held) context(1);
    std::free(R.buf);
    R.buf = nullptr;
}

void* rt_cmd_begin(uint16_t op, uint16_t flags, uint32_t payload_size) {
    if (op == 0 || !R.running.load() || R.res_open) return nullptr;
    // Adds 16 bytes for the header and rounds up to 16: a payload of 5 takes 32 bytes, 16 takes 32
    // and 17 takes 48.
    const uint64_t rec = (uint64_t(payload_size) + 31) & ~uint64_t(15);
    // A filler is always shorter than the record that needs it, so at half the ring or less the
    // two together fit once the ring is empty. A larger record could wait forever.
    if (rec > R.size / 2) {
        R.oversize++;
        return nullptr;
    }
    const uint64_t off = R.write & R.mask;
    // A record is never split across the end of the buffer. With a 1048576-byte ring, offset
    // 1048544 and a record of 48, the last 32 bytes become filler and the record starts at offset
    // 0.
    const uint64_t filler = off + rec > R.size ? R.size - off : 0;
    const uint64_t start = R.write + filler, end = start + rec;
    if (end - R.cached_consumer > R.size) {
        R.cached_consumer = R.consumer.load();
        if (end - R.cached_consumer > R.size) {
            const uint64_t t0 = rt_now_ns();
            R.full_waits++;
            wait_space(end);
            R.full_wait_ns += rt_now_ns() - t0;
            R.backpressure_events.fetch_add(1);
        }
    }
    if (filler) *header_at(R.write) = RenderRecordHeader{uint32_t(filler), 0, 0, 0, 0};
    RenderRecordHeader* h = header_at(start);
    *h = RenderRecordHeader{uint32_t(rec), op, flags, payload_size, R.seq++};
    R.res_start = start;
    R.res_size = rec;
    R.res_open = 1;
    return h + 1;
}

void rt_cmd_commit(void) {
    if (!R.res_open) return;
    R.res_open = 0;
    // write moves past the filler and the record together, so the consumer never sees one without
    // the other.
    const uint64_t nw = R.res_start + R.res_size;
    R.unpub_bytes += nw - R.write;
    R.unpub_records++;
    R.write = nw;
    R.records++;
    R.bytes += R.res_size;
    // Measured against the cached consumer position, so this is an upper bound of the real fill.
    if (nw - R.cached_consumer > R.high_water) R.high_water = nw - R.cached_consumer;
    R.wake_bytes += R.res_size;
    R.wake_records++;
    // Publishing comes before waking, so a woken consumer finds the batch. At the default
    // threshold small records are published every 32 and wake the consumer every 256, on the
    // eighth publication.
    if (R.unpub_records >= R.publish_threshold || R.unpub_bytes >= kPublishBytes) publish();
    if (R.wake_bytes >= kWakeBytes || R.wake_records >= kWakeRecords) wake_consumer();
}

void rt_kick(void) {
    if (R.running.load()) publish_and_wake();
}

void rt_frame_end(void) {
    if (!R.running.load()) return;
    R.frames_produced.fetch_add(1);
    // While the producer holds the context the render thread is parked and runs no marker, so the
    // frame is counted as consumed here to keep the two counters level.
    if (R.held) {
        R.frames_consumed.fetch_add(1);
        return;
    }
    // The marker needs no filler: positions and the ring size are multiples of 16, so 16 bytes
    // always fit before the end.
    wait_space(R.write + 16);
    *header_at(R.write) = RenderRecordHeader{16, 0, 0x8000, 0, R.seq++};
    R.write += 16;
    R.unpub_bytes += 16;
    R.unpub_records++;
    publish();
    wake_consumer();
    // With max_ahead 1, 6 produced and 5 consumed goes on, while 6 produced and 4 consumed waits
    // for the render thread.
    auto ahead = [] { return int64_t(R.frames_produced.load() - R.frames_consumed.load()) > R.max_ahead; };
    if (ahead()) {
        const uint64_t t0 = rt_now_ns();
        R.backpressure_waits++;
        producer_wait([&] { return !ahead(); });
        R.backpressure_wait_ns += rt_now_ns() - t0;
        R.backpressure_events.fetch_add(1);
    }
}

void rt_drain(void) {
    // While held, the render thread is parked and would not move the consumer position, so waiting
    // for it would never end.
    if (!R.running.load() || R.held) return;
    if (R.unpub_bytes || R.unpub_records) publish();
    if (R.consumer.load() == R.write) return;
    producer_wait([] { return R.consumer.load() == R.write; });
}

// Drains the ring, asks the render thread to park and then takes the context. The caller may use
// it directly until rt_release; a second call while held does nothing.
void rt_acquire(const char* label) {
    if (!R.running.load() || R.held) return;
    const uint64_t t0 = rt_now_ns();
    rt_drain();
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.pause = 1;
        R.work.notify_all();
    }
    // After a quick release and acquire the render thread may still be parked, and seeing pause
    // set again it stays so; no wait is needed then.
    if (!R.parked.load()) producer_wait([] { return R.parked.load() != 0; });
    context(1);
    R.held = 1;
    const uint64_t waited = rt_now_ns() - t0;
    R.acquires++;
    R.acquire_wait_ns += waited;
    R.history[R.acquire_count & 63] = RenderAcquireEvent{R.frames_produced.load(), waited, label ? label : "?"};
    R.acquire_count++;
}

void rt_release(void) {
    if (!R.running.load() || !R.held) return;
    // The context must be free before pause is cleared, because the render thread takes it as soon
    // as it wakes.
    context(0);
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.pause = 0;
        R.work.notify_all();
    }
    R.held = 0;
    R.releases++;
}

void rt_tick_at(uint64_t ns) {
    // Ignored off the render thread, since deadline is not shared; of several requests the
    // earliest stands.
    if (ns && t_on_render && (!R.deadline || ns < R.deadline)) R.deadline = ns;
}

void rt_get_stats(RenderRingStats* o) {
    if (!o) return;
    *o = RenderRingStats{R.records,
                         R.bytes,
                         R.frames_produced.load(),
                         R.frames_consumed.load(),
                         R.acquires,
                         R.releases,
                         R.oversize,
                         R.backpressure_waits,
                         R.full_waits,
                         R.backpressure_wait_ns,
                         R.full_wait_ns,
                         R.acquire_wait_ns,
                         R.busy_ns.load(),
                         R.idle_ns.load(),
                         R.high_water,
                         R.max_ahead,
                         R.running.load(),
                         R.held};
}

int rt_acquire_events(RenderAcquireEvent* out, int max) {
    if (!out || max <= 0 || !R.acquire_count) return 0;
    int n = int(std::min<uint64_t>({uint64_t(max), 64, R.acquire_count}));
    // Newest first: after 70 acquisitions entry 0 comes from index 69 & 63 = 5, and only the last
    // 64 are kept.
    for (int i = 0; i < n; i++) out[i] = R.history[(R.acquire_count - 1 - uint64_t(i)) & 63];
    return n;
}

int rt_running(void) { return R.running.load(); }
int rt_on_render_thread(void) { return t_on_render; }
int rt_held(void) { return R.held; }
// Records committed but not yet published do not count here.
int rt_has_pending_records(void) { return R.published.load() != R.consumer.load() ? 1 : 0; }
int64_t rt_frames_ahead(void) {
    // One outstanding frame counts as none ahead: 6 produced and 4 consumed gives 1.
    const int64_t d = int64_t(R.frames_produced.load() - R.frames_consumed.load()) - 1;
    return d > 0 ? d : 0;
}
uint64_t rt_render_idle_ns(void) { return R.idle_ns.load(); }
uint64_t rt_backpressure_events(void) { return R.backpressure_events.load(); }

}  // extern "C"
