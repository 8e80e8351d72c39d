// Overlay capture: the table of RAM windows DMA wrote, and the evidence of an
// overlay kept before the next DMA destroys it. When a DMA is about to
// overwrite pages where the interpreter executed code, RAM and the evidence
// bitmaps are snapshotted and handed to a writer thread that turns them into
// capture files; the pages' evidence is then cleared, so every overlay is
// described by the PCs executed while it was resident.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "common/log.h"
#include "overlay/capture_internal.h"
#include "psx_digest.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "overlay/overlay_debug_face.h"
#include "psx_dma.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"

namespace ovcap {
namespace {

constexpr int ENTRY_CAP = 4096;
// Each held snapshot carries a full copy of RAM and the bitmaps, so this also bounds the memory
// the queue can take. At the cap, overlay_capture_before_dma writes on its own thread instead.
constexpr uint32_t PRESERVE_CAP = 64;
constexpr uint32_t PAGE = 4096;

// One DMA window, keyed by its RAM offset. The entry owns bytes, a malloc copy that is replaced
// when the window changes and released by free_entries.
struct CaptureEntry {
    uint32_t offset;
    uint32_t length;
    uint8_t* bytes;
    uint32_t flag;
};

// The queue (head, tail, held) and the stop flag are shared with the writer thread and change
// under s_preserve_mutex.
struct CaptureState {
    char path[PATH_CAP];
    bool enabled;
    bool latch;
    CaptureEntry entries[ENTRY_CAP];
    int count;
    // Preserve queue.
    CaptureSnapshot* head;
    CaptureSnapshot* tail;
    // held counts the snapshots that are queued, being written or waiting for a retry. It falls
    // when one is written or given up, not when it is taken off the list.
    uint32_t held, held_peak;
    bool writer_running, stop;
    uint32_t enqueued, sync_commits, lost, write_failures, abandoned;
    bool lost_printed, abandoned_printed;
};

CaptureState s_cap;
std::mutex s_preserve_mutex;
std::condition_variable s_preserve_cond;
std::thread s_preserve_thread;
std::atomic<uint64_t> s_snapshot_seq{0};

// On Linux a thread id given to PRIO_PROCESS changes that thread alone, so the emulation thread
// keeps its priority.
void lower_thread_priority() { ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10); }

void free_entries() {
    for (int i = 0; i < s_cap.count; i++) std::free(s_cap.entries[i].bytes);
    s_cap.count = 0;
}

// Both page numbers are inclusive. The PC bitmaps hold one bit per 4-byte instruction, so a page
// takes 1024 bits or 32 words: pages 3 to 4 give w0 = 96, w1 = 160 and 256 bytes to clear.
void clear_page_evidence(uint32_t first_page, uint32_t last_page) {
    const uint32_t w0 = first_page * (PAGE / 4) / 32, w1 = (last_page + 1) * (PAGE / 4) / 32;
    const size_t bytes = size_t(w1 - w0) * 4;
    std::memset(g_dirty_ram_exec_pc_bitmap + w0, 0, bytes);
    std::memset(g_dirty_ram_dispatch_pc_bitmap + w0, 0, bytes);
    for (auto& plane : g_dirty_ram_dispatch_seg_bitmap) std::memset(plane + w0, 0, bytes);
    dirty_ram_forget_indirect_notes();
    // This bitmap has one bit per page, and eight pages share a byte, so the bits are masked out
    // singly to leave the neighbours' evidence alone.
    for (uint32_t p = first_page; p <= last_page; p++)
        g_dirty_ram_exec_page_bitmap[p >> 3] &= uint8_t(~(1u << (p & 7)));
    psx_interp_forget_marks(first_page * PAGE, (last_page - first_page + 1) * PAGE);
}

bool pages_executed(uint32_t first_page, uint32_t last_page) {
    const uint32_t w0 = first_page * (PAGE / 4) / 32, w1 = (last_page + 1) * (PAGE / 4) / 32;
    for (uint32_t w = w0; w < w1; w++)
        if (g_dirty_ram_exec_pc_bitmap[w]) return true;
    return false;
}

}  // namespace

// Held around each file write of the writer thread. The queue mutex is free at that time, so
// putting a snapshot in the queue does not wait for the disk.
std::mutex s_preserve_writer_gate;

namespace {

// Takes snapshots from the head until the queue is empty and stop is set. A stop request alone
// does not end it: what is still queued gets written or given up first.
void preserve_writer_main() {
    lower_thread_priority();
    // Failures in a row over all snapshots; one success sets it back to 0.
    uint32_t run = 0;
    std::unique_lock<std::mutex> lock(s_preserve_mutex);
    for (;;) {
        s_preserve_cond.wait(lock, [] { return s_cap.head || s_cap.stop; });
        if (!s_cap.head) break;
        CaptureSnapshot* s = s_cap.head;
        s_cap.head = s->next;
        if (!s_cap.head) s_cap.tail = nullptr;
        s->next = nullptr;
        lock.unlock();
        uint64_t sig;
        {
            std::lock_guard<std::mutex> gate(s_preserve_writer_gate);
            sig = write_snapshot(s, "preserve-outgoing");
        }
        lock.lock();
        if (sig) {
            run = 0;
            capture_snapshot_free(s);
            s_cap.held--;
            continue;
        }
        s->attempts++;
        s_cap.write_failures++;
        run++;
        // Before shutdown a failed snapshot is retried without limit. Once stop is set it is given
        // up at its fifth attempt or at the fifth failure in a row. As run stays at 5 or more
        // until a write succeeds, every later snapshot then gets a single try, which keeps
        // quitting from hanging on a store that can't be written.
        if (!s_cap.stop || (s->attempts < 5 && run < 5)) {
            // The failed snapshot goes to the tail, so the others get their turn before it is
            // tried again.
            if (s_cap.tail) s_cap.tail->next = s;
            else s_cap.head = s;
            s_cap.tail = s;
            // The waits are 100, 200 and 300 ms, then 1000 ms from the fourth attempt on. The
            // thread sleeps without the lock, so new snapshots can still be queued.
            const uint32_t ms = s->attempts >= 4 ? 1000 : 100 * s->attempts;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            lock.lock();
            continue;
        }
        s_cap.abandoned++;
        if (!s_cap.abandoned_printed) {
            s_cap.abandoned_printed = true;
            PSX_E(MAIN,
                  "ERROR: outgoing overlay snapshot could not be retained after shutdown "
                  "retries (further ones are counted, not printed)\n");
        }
        capture_snapshot_free(s);
        s_cap.held--;
    }
}

}  // namespace

const char* capture_path() { return s_cap.path; }
// The game has started: a game whose own program came in before its start
// and that loads nothing afterwards still has its code captured.
bool latch_set() {
    // Once set, the latch holds until overlay_capture_reset, and the start of the game is not
    // asked for again.
    if (!s_cap.latch && s_cap.enabled && fntrace_is_game_started()) s_cap.latch = true;
    return s_cap.latch;
}
// The first number is 1, which leaves 0 unused. The counter is atomic, so callers on different
// threads get different numbers, and a reset does not start it over.
uint64_t next_sequence() { return ++s_snapshot_seq; }

// Also takes null and half-built snapshots: the buffers start as null, and free ignores a null
// pointer.
void capture_snapshot_free(CaptureSnapshot* s) {
    if (!s) return;
    std::free(s->ram);
    std::free(s->dispatch_pc);
    std::free(s->dispatch_seg);
    std::free(s->exec_pc);
    std::free(s->exec_pages);
    delete s;
}

// Sets one bit in out for each page of [first, end) that has an executed PC. With widen, the page
// on either side is looked at too, so code running over the edge is kept: 0x3000 to 0x5000 covers
// pages 3 and 4, widened 2 to 5.
void capture_executed_pages(uint32_t* out, uint32_t word_count, const uint32_t* exec_pc, uint32_t first, uint32_t end,
                            int widen) {
    std::memset(out, 0, size_t(word_count) * 4);
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    // Also keeps end - 1 below from wrapping when end is 0.
    if (first >= end) return;
    uint32_t p0 = first / PAGE, p1 = (end - 1) / PAGE;
    if (widen) {
        if (first >= PAGE) p0--;
        if ((p1 + 1) * PAGE < g_psx_ram_size) p1++;
    }
    for (uint32_t p = p0; p <= p1; p++) {
        if ((p >> 5) >= word_count) break;
        // 32 bitmap words per page: page 5 is read from words 160 to 191 and sets bit 5 of out[0].
        const uint32_t* w = exec_pc + p * (PAGE / 4 / 32);
        bool any = false;
        for (int i = 0; i < 32 && !any; i++) any = w[i] != 0;
        if (any) out[p >> 5] |= 1u << (p & 31);
    }
}

// Copies all of RAM and the PC bitmaps; first and end merely choose which pages are marked as
// executed. The caller owns the result. Null means there is no RAM yet or an allocation failed.
CaptureSnapshot* capture_snapshot_create(uint32_t first, uint32_t end) {
    if (!g_psx_ram) return nullptr;
    auto* s = new (std::nothrow) CaptureSnapshot{};
    if (!s) return nullptr;
    s->word_count = dirty_ram_get_bitmap_word_count();
    s->ram = static_cast<uint8_t*>(std::malloc(g_psx_ram_size));
    s->dispatch_pc = static_cast<uint32_t*>(std::malloc(PC_BITMAP_BYTES));
    s->dispatch_seg = static_cast<uint32_t*>(std::malloc(SEG_BITMAP_BYTES));
    s->exec_pc = static_cast<uint32_t*>(std::malloc(PC_BITMAP_BYTES));
    // At least one word is asked for, since malloc(0) may return null and would look like a
    // failure below.
    s->exec_pages = static_cast<uint32_t*>(std::malloc(size_t(s->word_count ? s->word_count : 1) * 4));
    if (!s->ram || !s->dispatch_pc || !s->dispatch_seg || !s->exec_pc || !s->exec_pages) {
        capture_snapshot_free(s);
        return nullptr;
    }
    std::memcpy(s->ram, g_psx_ram, g_psx_ram_size);
    std::memcpy(s->dispatch_pc, g_dirty_ram_dispatch_pc_bitmap, PC_BITMAP_BYTES);
    std::memcpy(s->dispatch_seg, g_dirty_ram_dispatch_seg_bitmap, SEG_BITMAP_BYTES);
    std::memcpy(s->exec_pc, g_dirty_ram_exec_pc_bitmap, PC_BITMAP_BYTES);
    // Reads the copy just made, so the page marks agree with the exec_pc the writer will see.
    capture_executed_pages(s->exec_pages, s->word_count, s->exec_pc, first, end, 1);
    s->seq = next_sequence();
    return s;
}

void clear_evidence_all() {
    // These sizeof expressions need the bitmaps to be declared as arrays. With a pointer, just its
    // own few bytes would be cleared.
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    dirty_ram_forget_indirect_notes();
    psx_interp_forget_marks(0, g_psx_ram_size);
}

// Does nothing when the writer already runs, and starts a new one after
// overlay_capture_wait_pending has joined the last. Returns 0 if no thread could be made;
// writer_running then stays false, so the next call tries again.
int preserve_writer_start() {
    // A process that ends without the shutdown's wait still lets the writer finish.
    static const bool at_exit = std::atexit([] { overlay_capture_wait_pending(); }) == 0;
    (void)at_exit;
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    if (!s_cap.writer_running) {
        // A stop left over from an earlier wait would make the new thread leave as soon as it
        // found the queue empty.
        s_cap.stop = false;
        try {
            s_preserve_thread = std::thread(preserve_writer_main);
            pthread_setname_np(s_preserve_thread.native_handle(), "overlay-preserve");
        } catch (...) { return 0; }
        s_cap.writer_running = true;
    }
    return 1;
}

// Takes ownership of s; the writer frees it. It does not start the writer, so callers run
// preserve_writer_start first.
int preserve_snapshot_enqueue_owned(CaptureSnapshot* s) {
    if (!s) return 0;
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        s->next = nullptr;
        if (s_cap.tail) s_cap.tail->next = s;
        else s_cap.head = s;
        s_cap.tail = s;
        s_cap.enqueued++;
        if (++s_cap.held > s_cap.held_peak) s_cap.held_peak = s_cap.held;
    }
    s_preserve_cond.notify_one();
    return 1;
}

}  // namespace ovcap

using namespace ovcap;

extern "C" {

// Null or an empty path selects the default name. A path that is too long returns 0 and leaves the
// old one in place, while 0 from the last line means the path was set but the writer did not
// start.
int overlay_capture_set_path(const char* path) {
    const char* p = path && path[0] ? path : "overlay_captures.json";
    const size_t n = std::strlen(p);
    if (n >= sizeof s_cap.path) {
        PSX_W(MAIN, "overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    std::memcpy(s_cap.path, p, n + 1);
    return preserve_writer_start();
}

void overlay_capture_set_out_dir(const char* folder) {
    // The suffix needs 23 bytes with its terminator. If snprintf has to cut the name, what remains
    // is still longer than PATH_CAP allows, so overlay_capture_set_path refuses it and no
    // shortened path gets used.
    char p[PATH_CAP + 32];
    std::snprintf(p, sizeof p, "%s/overlay_captures.json", folder && folder[0] ? folder : ".");
    overlay_capture_set_path(p);
}

void overlay_capture_init(const char* folder) { overlay_capture_set_out_dir(folder); }

void overlay_capture_set_enabled(int on) { s_cap.enabled = on != 0; }

const char* overlay_capture_path(void) { return s_cap.path; }

int overlay_capture_count(void) { return s_cap.count; }

// Keeps the latest bytes per offset and has the loader check its cache when they are new or
// changed.
void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t* bytes) {
    if (!length || !s_cap.enabled || !bytes) return;
    OverlaySpanScope span(kSpanCaptureOnDma, 0x80000000u | offset);
    if (!s_cap.latch) {
        if (!fntrace_is_game_started()) return;
        s_cap.latch = true;
    }
    for (int i = 0; i < s_cap.count; i++) {
        CaptureEntry& e = s_cap.entries[i];
        if (e.offset != offset) continue;
        // The same data loaded again costs one compare: no copy and no cache check.
        if (e.length == length && !std::memcmp(e.bytes, bytes, length)) return;
        // The new copy is made before the old one is freed, so a failed malloc leaves the entry's
        // old bytes and length matching each other.
        if (auto* copy = static_cast<uint8_t*>(std::malloc(length))) {
            std::memcpy(copy, bytes, length);
            std::free(e.bytes);
            e.bytes = copy;
            e.length = length;
        }
        e.flag = 0;
        overlay_loader_check_cache(offset, length, bytes);
        return;
    }
    if (s_cap.count >= ENTRY_CAP) return;
    auto* copy = static_cast<uint8_t*>(std::malloc(length));
    if (!copy) return;
    std::memcpy(copy, bytes, length);
    s_cap.entries[s_cap.count++] = CaptureEntry{offset, length, copy, 0};
    overlay_loader_check_cache(offset, length, bytes);
}

// Must run while RAM still holds the outgoing code. The order is fixed: save the evidence, then
// clear it, then let the DMA write.
void overlay_capture_before_dma(uint32_t offset, uint32_t length) {
    if (!length || !s_cap.enabled || !latch_set() || !g_psx_ram_size || offset >= g_psx_ram_size) return;
    OverlaySpanScope span(kSpanCaptureBeforeDma, 0x80000000u | offset);
    // 64 bits, because offset + length can pass 32. With 2 MiB of RAM, offset 0x1FF000 and length
    // 0x2000 give 0x200FFF, which is cut to 0x1FFFFF.
    uint64_t last = uint64_t(offset) + length - 1;
    if (last >= g_psx_ram_size) last = g_psx_ram_size - 1;
    const uint32_t p0 = offset / PAGE, p1 = uint32_t(last) / PAGE;
    if (!pages_executed(p0, p1)) return;
    // Whole pages count: offset 0x12345 with length 0x800 ends at 0x12B44, so the range is 0x12000
    // to 0x13000.
    const uint32_t first = p0 * PAGE, end = (p1 + 1) * PAGE;
    uint32_t held;
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        held = s_cap.held;
    }
    bool sync = false;
    if (held < PRESERVE_CAP) {
        CaptureSnapshot* s = preserve_writer_start() ? capture_snapshot_create(first, end) : nullptr;
        if (!s || !preserve_snapshot_enqueue_owned(s)) {
            capture_snapshot_free(s);
            // Without a writer or memory for a snapshot, the evidence is written straight from
            // live RAM on this thread. That holds up the emulation but still comes before the DMA.
            if (!overlay_capture_write_current("preserve-sync-fallback", first, end, 1)) sync = true;
        }
    } else if (overlay_capture_write_current("preserve-sync-fallback", first, end, 1)) {
        s_cap.sync_commits++;
    } else {
        sync = true;
    }
    if (sync) {
        s_cap.lost++;
        if (!s_cap.lost_printed) {
            s_cap.lost_printed = true;
            PSX_E(MAIN,
                  "ERROR: could not preserve outgoing overlay evidence; discarding stale "
                  "epoch (further losses are counted, not printed)\n");
        }
    }
    // Cleared even when saving failed; otherwise the old overlay's PCs would be credited to the
    // code about to be loaded.
    clear_page_evidence(p0, p1);
}

uint64_t overlay_capture_write_current(const char* reason, uint32_t first, uint32_t end, int widen) {
    if (!latch_set() || !g_psx_ram) return 0;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    uint32_t pages[64];
    // 64 words of 32 pages cover 8 MiB. A larger bitmap is refused, as it would overrun the array
    // on the stack.
    if (words > 64) return 0;
    capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, first, end, widen);
    return write_and_commit_snapshot(words, pages, g_dirty_ram_dispatch_pc_bitmap,
                                     &g_dirty_ram_dispatch_seg_bitmap[0][0], g_dirty_ram_exec_pc_bitmap, g_psx_ram,
                                     reason, next_sequence());
}

uint64_t overlay_capture_write_json(void) {
    return overlay_capture_write_current("shutdown-or-manual", 0, g_psx_ram_size, 0);
}

// Rebuilds the region from the recorded DMA windows, not from RAM. Gaps count as zeros, and where
// windows overlap, the later table entry wins. An answer of 0 can also mean size 0 or no memory.
uint32_t overlay_capture_get_region_crc(uint32_t offset, uint32_t size) {
    if (!size) return 0;
    auto* buf = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!buf) return 0;
    for (int i = 0; i < s_cap.count; i++) {
        const CaptureEntry& e = s_cap.entries[i];
        // The first test keeps the subtraction in the second from wrapping.
        if (e.offset < offset || e.offset - offset >= size) continue;
        const uint32_t at = e.offset - offset;
        // Cuts a window at the region's end: for a region at 0x1000 of size 0x800, a window at
        // 0x1600 of length 0x400 gives at = 0x600 and n = 0x200.
        const uint32_t n = e.length < size - at ? e.length : size - at;
        std::memcpy(buf + at, e.bytes, n);
    }
    const uint32_t crc = crc32_compute(buf, size);
    std::free(buf);
    return crc;
}

// Drains the queue and joins the writer. The periodic job is queued before stop is set, so the
// writer still gets to it. A second call finds no writer running and skips the join.
void overlay_capture_wait_pending(void) {
    if (CaptureSnapshot* job = autocap_take_job_for_shutdown()) {
        if (autocap_job_written(job)) {
            capture_snapshot_free(job);
        } else if (!preserve_writer_start() || !preserve_snapshot_enqueue_owned(job)) {
            PSX_E(MAIN, "ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
            capture_snapshot_free(job);
        }
    }
    bool join = false;
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        if (s_cap.writer_running) {
            s_cap.stop = true;
            join = true;
        }
    }
    if (join) {
        s_preserve_cond.notify_all();
        // Joined without the mutex, which the writer needs to finish its queue; holding it here
        // would deadlock.
        s_preserve_thread.join();
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        s_cap.writer_running = false;
    }
    if (s_cap.enqueued || s_cap.sync_commits || s_cap.lost)
        PSX_W(MAIN,
              "overlay capture: %u outgoing snapshots queued (most at once %u, cap %u), %u committed on "
              "the emulation thread at the cap, %u dropped and %u given up at quit because the store could not be "
              "written\n",
              s_cap.enqueued, s_cap.held_peak, PRESERVE_CAP, s_cap.sync_commits, s_cap.lost, s_cap.abandoned);
}

// The counts run since the last reset, and each pointer may be null.
void overlay_capture_get_preserve_counts(uint32_t* queued, uint32_t* peak, uint32_t* sync, uint32_t* lost,
                                         uint32_t* failures, uint32_t* abandoned) {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    if (queued) *queued = s_cap.enqueued;
    if (peak) *peak = s_cap.held_peak;
    if (sync) *sync = s_cap.sync_commits;
    if (lost) *lost = s_cap.lost;
    if (failures) *failures = s_cap.write_failures;
    if (abandoned) *abandoned = s_cap.abandoned;
}

void overlay_capture_reset(void) {
    // Comes first because the writer still lowers held for each snapshot it finishes; zeroing the
    // counter before it has ended would let it wrap below 0.
    overlay_capture_wait_pending();
    free_entries();
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    s_cap.path[0] = 0;
    s_cap.enabled = s_cap.latch = false;
    s_cap.enqueued = s_cap.held = s_cap.held_peak = s_cap.sync_commits = s_cap.lost = 0;
    s_cap.write_failures = s_cap.abandoned = 0;
    s_cap.lost_printed = s_cap.abandoned_printed = false;
    history_reset_file_state();
}

}  // extern "C"
