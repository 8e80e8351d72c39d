// Host clock, host spans and frame wall-clock stamps: slow host work (disc
// reads, overlay loading, compiles) and one stamp per host frame, written
// from several threads into rings whose slots each carry a busy flag and a
// sequence tag, so no writer waits and no reader sees half a slot.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>

#include "debug/server/debug_internal.h"
#include "disc/disc_faces.h"
#include "psx_debug_server.h"
#include "psx_host_spans.h"

namespace {

// The tag is the span's sequence number plus one, so zero marks a slot never written. The other
// members are plain, not atomic: they may be read or written only while busy is held.
struct HostSpanSlot {
    std::atomic<int32_t> busy{0};
    uint64_t tag = 0;
    uint64_t start_us = 0;
    uint32_t dur_us = 0, frame = 0, arg = 0;
    uint16_t kind = 0, on_emu = 0;
};

// Kept under the same busy and tag rules as a host span slot. The atomic member makes the struct
// impossible to copy whole.
struct FrameStampSlot {
    std::atomic<int32_t> busy{0};
    uint64_t tag = 0, t_us = 0;
    uint32_t frame = 0, insns = 0, extra = 0, page_faults = 0, read_kib = 0;
};

// Both sizes must stay powers of two, because a slot is picked by masking with size - 1: span
// 65537 lands in slot 1.
constexpr uint64_t SPANS = 65536, STAMPS = 131072;
// Shorter spans are dropped before they take a sequence number, so they neither push out older
// spans nor leave gaps.
constexpr uint64_t MIN_SPAN_US = 50;

// Constant-initialised, so the rings cost nothing at start-up: their pages
// stay untouched (zero) until something is recorded.
constinit HostSpanSlot s_spans[SPANS];
constinit FrameStampSlot s_frames[STAMPS];
// An origin of zero means the clock has not been started; the two sequence counters hold the next
// number to give out.
std::atomic<uint64_t> s_span_seq{0}, s_frame_seq{0}, s_origin_us{0};
std::atomic<uint32_t> s_cur_frame{0};
std::atomic<std::thread::id> s_emu_tid{};

// Monotonic time does not jump when the system's date is set. 2 s and 3,500 ns give 2,000,003 us,
// the division dropping the rest.
uint64_t raw_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// One attempt, no spinning: false means another thread holds the slot and the caller must give up.
// After true, the caller has to store 0 into busy on its way out.
bool lock(std::atomic<int32_t>& busy) {
    int32_t free = 0;
    return busy.compare_exchange_strong(free, 1);
}

// The sequence number is taken before the slot, so a writer that finds the slot busy loses its
// span but the number stays used. Readers notice, since the slot's tag never becomes that number
// plus one.
void store_span(int kind, uint64_t start, uint64_t dur, uint32_t arg) {
    if (dur < MIN_SPAN_US) return;
    const uint64_t n = s_span_seq.fetch_add(1);
    HostSpanSlot& s = s_spans[n & (SPANS - 1)];
    if (!lock(s.busy)) return;
    // Keeps a writer held up for a whole lap from overwriting newer data. With n = 5 and span
    // 65541 already in slot 5, the tag is 65542, so the late span is dropped.
    if (s.tag <= n) {
        s.start_us = start;
        // Saturates instead of wrapping, so a span of more than about 71 minutes still reads as
        // very long.
        s.dur_us = dur > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(dur);
        // This is the frame current when the span is stored, at its end, not the one in which it
        // began.
        s.frame = s_cur_frame.load();
        s.arg = arg;
        s.kind = uint16_t(kind);
        // The emulation thread is whichever thread last stamped a frame. Before the first stamp
        // the stored id matches no running thread, so spans count as off it.
        s.on_emu = std::this_thread::get_id() == s_emu_tid.load() ? 1 : 0;
        s.tag = n + 1;
    }
    // This store also publishes the plain members to the next thread that takes the flag.
    s.busy.store(0);
}

struct SpanOut {
    uint64_t start_us;
    uint32_t dur_us, frame, arg;
    uint16_t kind, on_emu;
};

// Fails for a number not yet given out, one already a lap behind, a slot in use at this moment, or
// a span its writer dropped. Callers treat all of these alike and skip the number.
bool span_get(uint64_t seq, SpanOut* out) {
    const uint64_t total = s_span_seq.load();
    if (seq >= total || total - seq > SPANS || !out) return false;
    HostSpanSlot& s = s_spans[seq & (SPANS - 1)];
    if (!lock(s.busy)) return false;
    // The range check above can be out of date by now, so the tag decides: span 3 is there only if
    // the tag is 4, while 65540 means the next lap has replaced it.
    const bool ok = s.tag == seq + 1;
    if (ok) *out = SpanOut{s.start_us, s.dur_us, s.frame, s.arg, s.kind, s.on_emu};
    s.busy.store(0);
    return ok;
}

// Follows span_get, but out must not be null. Only the payload is copied; out's own busy and tag
// are left as they were.
bool stamp_get(uint64_t seq, FrameStampSlot* out) {
    const uint64_t total = s_frame_seq.load();
    if (seq >= total || total - seq > STAMPS) return false;
    FrameStampSlot& s = s_frames[seq & (STAMPS - 1)];
    if (!lock(s.busy)) return false;
    const bool ok = s.tag == seq + 1;
    if (ok) {
        out->t_us = s.t_us;
        out->frame = s.frame;
        out->insns = s.insns;
        out->extra = s.extra;
        out->page_faults = s.page_faults;
        out->read_kib = s.read_kib;
    }
    s.busy.store(0);
    return ok;
}

// A negative start means the oldest entry still held, and a start that has been overwritten moves
// up to it. A start past the total is kept, and the callers' loops then yield nothing.
uint64_t start_of(int32_t from, uint64_t oldest) {
    return from >= 0 && uint64_t(from) > oldest ? uint64_t(from) : oldest;
}

}  // namespace

// The first call fixes the origin, so times count from there. If several threads race, one
// exchange wins and all reload its value; a raw time of 0 is stored as 1 because 0 means unset.
uint64_t host_clock_us() {
    const uint64_t now = raw_us();
    uint64_t origin = s_origin_us.load();
    if (!origin) {
        uint64_t expected = 0;
        s_origin_us.compare_exchange_strong(expected, now ? now : 1);
        origin = s_origin_us.load();
    }
    // A thread may read its time just before another sets the origin; without this test the
    // unsigned subtraction would wrap to a huge value.
    return now < origin ? 0 : now - origin;
}

// The position in the table is the kind's number, so a new kind needs its name at the end and the
// bound of 16 raised with it.
const char* host_span_kind_name(int kind) {
    static const char* const names[] = {
        "none",      "autocapture_tick", "provider_poll",      "publish_commit", "loader_rescan", "dll_register",
        "lazy_load", "capture_on_dma",   "capture_before_dma", "ac_request",     "ac_done_join",  "ac_prepare_image",
        "ac_child",  "overlay_dispatch", "mod_work",           "frame_present",  "disc_read"};
    return kind >= 0 && kind <= 16 ? names[kind] : "?";
}

uint64_t host_span_begin() { return host_clock_us(); }

void host_span_end(int kind, uint64_t start, uint64_t arg) {
    const uint64_t now = host_clock_us();
    // An end that is not after the start becomes a length of 0, which store_span drops as too
    // short.
    store_span(kind, start, now > start ? now - start : 0, uint32_t(arg));
}

// For callers that measured the span themselves; start must be on host_clock_us's time line to
// compare with the reply's now_us.
void host_span_record(int kind, uint64_t start, uint64_t dur, uint32_t arg) { store_span(kind, start, dur, arg); }

namespace {

// The disc layer's reads are timed through its slots, filled before main.
[[maybe_unused]] const bool s_disc_spans = [] {
    const DiscSpanFace face{host_span_begin, host_span_end};
    disc_span_face_set(&face);
    return true;
}();

}  // namespace

uint64_t host_span_total() { return s_span_seq.load(); }

namespace {

// The process's counters sum every thread's, under the kernel's locks: a
// frame reads them again only once a millisecond has gone since the last
// read, so a game paced at its own rate reads them every frame and an
// unpaced run (thousands of frames a second) is not held up by the call.
constexpr uint64_t COUNTS_EVERY_US = 1000;
// The valid flag tells "never read" apart from a read made at time 0.
struct ProcessCounts {
    std::atomic<uint64_t> read_us{0};
    std::atomic<uint32_t> faults{0}, read_kib{0};
    std::atomic<bool> valid{false};
} s_counts;

// If the system call fails, the outputs are left untouched, so the caller must set them
// beforehand.
void process_counts(uint64_t now_us, uint32_t* faults, uint32_t* read_kib) {
    const uint64_t last = s_counts.read_us.load(std::memory_order_relaxed);
    // After a read at 1,000 us, a frame at 1,400 reuses the stored counts and one at 2,000 reads
    // them afresh.
    if (!s_counts.valid.load(std::memory_order_relaxed) || now_us - last >= COUNTS_EVERY_US || now_us < last) {
        rusage ru{};
        if (getrusage(RUSAGE_SELF, &ru) != 0) return;
        s_counts.faults.store(uint32_t(ru.ru_minflt + ru.ru_majflt), std::memory_order_relaxed);
        // Blocks are units of 512 bytes, so 8 blocks give 4 KiB; widening first keeps the product
        // from overflowing.
        s_counts.read_kib.store(uint32_t(uint64_t(ru.ru_inblock) * 512 / 1024), std::memory_order_relaxed);
        s_counts.read_us.store(now_us, std::memory_order_relaxed);
        s_counts.valid.store(true, std::memory_order_relaxed);
    }
    *faults = s_counts.faults.load(std::memory_order_relaxed);
    *read_kib = s_counts.read_kib.load(std::memory_order_relaxed);
}

}  // namespace

// Thread and frame number are published first, even if the stamp itself is then dropped, because
// store_span labels its spans with them. The counts stored are running process totals; a client
// subtracts neighbouring stamps for one frame's share.
void host_frame_stamp(uint32_t frame, uint32_t insns, uint32_t extra) {
    s_emu_tid.store(std::this_thread::get_id());
    s_cur_frame.store(frame);
    const uint64_t n = s_frame_seq.fetch_add(1);
    FrameStampSlot& s = s_frames[n & (STAMPS - 1)];
    if (!lock(s.busy)) return;
    if (s.tag <= n) {
        s.t_us = host_clock_us();
        s.frame = frame;
        s.insns = insns;
        s.extra = extra;
        // The slot may hold an earlier lap's counts, which would otherwise survive when nobody
        // listens or the counters cannot be read.
        s.page_faults = s.read_kib = 0;
        // Only a debug client reads the counts: without a server listening a
        // frame makes no system call for them.
        int listening = 0;
        debug_server_get_status(&listening, nullptr, nullptr);
        if (listening) process_counts(s.t_us, &s.page_faults, &s.read_kib);
        s.tag = n + 1;
    }
    s.busy.store(0);
}

uint64_t host_frame_stamp_total() { return s_frame_seq.load(); }

void handle_host_span_ring(uint32_t id, const char* line) {
    const int32_t from = dbg_int_arg(line, "from", -1);
    int32_t n = dbg_int_arg(line, "n", 4096);
    n = n < 1 ? 1 : n > int32_t(SPANS) ? int32_t(SPANS) : n;
    const uint64_t total = host_span_total(), oldest = total > SPANS ? total - SPANS : 0;
    // A byte budget of 96 an event plus the header. The loop stops once 128 bytes or fewer remain,
    // so a reply can hold fewer than n events.
    const size_t cap = size_t(n) * 96 + 160;
    std::string s;
    char b[192];
    std::snprintf(b, sizeof b,
                  "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"now_us\":%" PRIu64
                  ",\"events\":[",
                  int32_t(id), total, oldest, host_clock_us());
    s += b;
    int32_t written = 0;
    // Unreadable spans are skipped without counting towards n. Each event carries its sequence
    // number, so a client sees the gaps and can ask on from the last number plus one.
    for (uint64_t q = start_of(from, oldest); q < total && written < n && s.size() + 128 < cap; q++) {
        SpanOut o{};
        if (!span_get(q, &o)) continue;
        std::snprintf(b, sizeof b, "%s[%" PRIu64 ",\"%s\",%" PRIu64 ",%u,%u,%u,%u]", written ? "," : "", q,
                      host_span_kind_name(o.kind), o.start_us, o.dur_us, o.frame, o.on_emu, o.arg);
        s += b;
        written++;
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

void handle_frame_wall_ring(uint32_t id, const char* line) {
    const int32_t from = dbg_int_arg(line, "from", -1);
    int32_t n = dbg_int_arg(line, "n", 20000);
    n = n < 1 ? 1 : n > int32_t(STAMPS) ? int32_t(STAMPS) : n;
    const uint64_t total = host_frame_stamp_total(), oldest = total > STAMPS ? total - STAMPS : 0;
    const uint64_t first = start_of(from, oldest);
    const size_t cap = size_t(n) * 64 + 192;
    std::string s;
    char b[192];
    std::snprintf(b, sizeof b,
                  "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"from\":%" PRIu64
                  ",\"now_us\":%" PRIu64 ",\"stride\":6,\"f\":[",
                  int32_t(id), total, oldest, first, host_clock_us());
    s += b;
    int32_t written = 0;
    // Stamps go out as one flat list, six numbers each, as the stride member says. Sequence
    // numbers are not sent, so after a skipped stamp a position no longer gives the sequence; the
    // frame number leads each group instead.
    for (uint64_t q = first; q < total && written < n && s.size() + 96 < cap; q++) {
        FrameStampSlot o;
        if (!stamp_get(q, &o)) continue;
        std::snprintf(b, sizeof b, "%s%u,%" PRIu64 ",%u,%u,%u,%u", written ? "," : "", o.frame, o.t_us, o.insns,
                      o.extra, o.page_faults, o.read_kib);
        s += b;
        written++;
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}
