// The latency ring: four host timestamps per frame (input latched, pacer
// released, swap begun, swap ended), stamped from the emulation, render and
// present threads with atomic stores; readers check each slot's frame.
#include "psx_latency_ring.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/json_writer.h"

namespace {

// CAP must stay a power of two, because slots are picked with the mask CAP - 1. NONE tags a slot
// being refilled and also means that a thread replays no frame.
constexpr uint64_t CAP = 4096, NONE = ~0ull;

// One slot is reused every CAP frames, so frame 5000 sits in slot 904 where frame 904 was. The
// frame tag tells whose stamps these are, and a stamp of 0 means the point was not reached.
struct LatencyFrame {
    std::atomic<uint64_t> stamp[4];  // input, paced, swap_begin, swap_end
    std::atomic<uint64_t> frame;
};

LatencyFrame s_ring[CAP];
std::atomic<uint64_t> s_counter{0};
thread_local uint64_t t_replay_frame = NONE;
char s_backend[16] = "?";
int32_t s_present_mode = 1;
// Shared by all calls of latency_ring_summary_json, so two summaries must not run at once.
double s_scratch[CAP];

uint64_t ticks() { return SDL_GetPerformanceCounter(); }

double us_per_tick() {
    const uint64_t f = SDL_GetPerformanceFrequency();
    return f ? 1e6 / double(f) : 1e6;
}

// Stores the mark when the slot still holds frame; true when it did and still does.
bool stamp(uint64_t frame, unsigned which) {
    const uint64_t n = s_counter.load();
    // Mark 0, the input, is refused here because frame_begin and restamp_input set it. The test
    // frame >= n also turns away the all-ones number that callers compute before the first frame.
    if (which < 1 || which > 3 || frame >= n || n - frame >= CAP + 1) return false;
    LatencyFrame& s = s_ring[frame & (CAP - 1)];
    if (s.frame.load() != frame) return false;
    s.stamp[which].exchange(ticks());
    // The slot may have been given to a newer frame between the first check and the store, so the
    // tag is read again.
    return s.frame.load() == frame;
}

}  // namespace

extern "C" {

// The order matters: the tag is withdrawn before the old stamps are cleared, and the counter moves
// last, so readers don't take old stamps for the new frame's. The counter is read and advanced in
// separate steps, which requires that one thread begins the frames.
void latency_ring_frame_begin(void) {
    const uint64_t f = s_counter.load();
    LatencyFrame& s = s_ring[f & (CAP - 1)];
    s.frame.exchange(NONE);
    for (auto& t : s.stamp) t.exchange(0);
    s.frame.exchange(f);
    s.stamp[0].exchange(ticks());
    s_counter.fetch_add(1);
}

void latency_ring_restamp_input(void) {
    const uint64_t n = s_counter.load();
    if (n) s_ring[(n - 1) & (CAP - 1)].stamp[0].exchange(ticks());
}

uint64_t latency_ring_mark(unsigned which) {
    // A thread that replays an earlier frame stamps that one; other threads stamp the newest. The
    // return value is a frame number, not a sign of success.
    const uint64_t target = t_replay_frame != NONE ? t_replay_frame : s_counter.load() - 1;
    if (!stamp(target, which)) return target;
    return s_ring[target & (CAP - 1)].frame.load();
}

int latency_ring_mark_frame(uint64_t frame, unsigned which) { return stamp(frame, which) ? 1 : 0; }

uint64_t latency_ring_current_frame(void) { return s_counter.load() - 1; }

void latency_ring_replay_frame(uint64_t frame) { t_replay_frame = frame; }

void latency_ring_set_backend(const char* name) {
    if (!name) return;
    // strncpy leaves no terminator when the name fills the space, so the last byte is set by hand
    // and names are cut to 15 characters.
    std::strncpy(s_backend, name, sizeof s_backend - 1);
    s_backend[sizeof s_backend - 1] = 0;
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

}  // extern "C"

void latency_ring_summary_json(JsonWriter& out, int window) {
    const uint64_t w = window > 0 ? uint64_t(window) : 240;
    const uint64_t n = s_counter.load();
    const double k = us_per_tick();
    out.begin_object().member("backend", s_backend).member("present_mode", s_present_mode).member("frames", n);
    // The order must match the cases of the switch below, since stat indexes both.
    static const char* const keys[4] = {"frame_period", "input_to_swap", "swap_block", "input_to_paced"};
    for (int stat = 0; stat < 4; stat++) {
        int count = 0;
        // The count limit keeps s_scratch in bounds when the window asked for is larger than the
        // ring.
        for (uint64_t i = n > w ? n - w : 0; i < n && count < int(CAP); i++) {
            const LatencyFrame& s = s_ring[i & (CAP - 1)];
            if (s.frame.load() != i) continue;
            uint64_t later = 0, earlier = 0;
            switch (stat) {
            case 0: {
                // Frame 0 has no predecessor to measure a period from.
                if (i == 0) continue;
                const LatencyFrame& prev = s_ring[(i - 1) & (CAP - 1)];
                if (prev.frame.load() != i - 1) continue;
                later = s.stamp[0].load();
                earlier = prev.stamp[0].load();
                break;
            }
            case 1: later = s.stamp[2].load(), earlier = s.stamp[0].load(); break;
            case 2: later = s.stamp[3].load(), earlier = s.stamp[2].load(); break;
            default: later = s.stamp[1].load(), earlier = s.stamp[0].load(); break;
            }
            // Drops frames with a missing stamp, and pairs out of order, whose unsigned difference
            // would wrap to a huge value.
            if (!later || !earlier || later < earlier) continue;
            s_scratch[count++] = double(later - earlier) * k;
        }
        double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
        if (count) {
            std::sort(s_scratch, s_scratch + count);
            double sum = 0;
            for (int i = 0; i < count; i++) sum += s_scratch[i];
            mean = sum / count;
            lo = s_scratch[0];
            hi = s_scratch[count - 1];
            // The sorted samples are indexed directly: 200 samples take entries 100 and 190, and a
            // single one takes entry 0 for both.
            p50 = s_scratch[int(count * 0.5)];
            p95 = s_scratch[int(count * 0.95)];
        }
        out.key(keys[stat]).begin_object().key("mean_us").num(mean, 1).key("min_us").num(lo, 1);
        out.key("max_us").num(hi, 1).key("p50_us").num(p50, 1).key("p95_us").num(p95, 1).member("n", count);
        out.end_object();
    }
    out.end_object();
}

// Lists the newest frames, 120 unless a positive count is given, with times in microseconds from
// the input stamp of the first frame listed.
void latency_ring_dump_json(JsonWriter& out, int count) {
    const uint64_t want = count > 0 ? uint64_t(count) : 120;
    const uint64_t n = s_counter.load();
    const double k = us_per_tick();
    out.begin_array();
    bool first = true;
    uint64_t base = 0;
    for (uint64_t i = n > want ? n - want : 0; i < n; i++) {
        const LatencyFrame& s = s_ring[i & (CAP - 1)];
        if (s.frame.load() != i) continue;
        const uint64_t in = s.stamp[0].load();
        if (first) base = in;
        // A missing stamp becomes -1. The signed cast keeps a stamp taken before the base as a
        // small negative number.
        auto off = [&](uint64_t t) { return t ? double(int64_t(t - base)) * k : -1.0; };
        out.begin_object().member("f", i).key("input").num(double(in - base) * k, 1);
        out.key("paced").num(off(s.stamp[1].load()), 1).key("swap_begin").num(off(s.stamp[2].load()), 1);
        out.key("swap_end").num(off(s.stamp[3].load()), 1).end_object();
        first = false;
    }
    out.end_array();
}
