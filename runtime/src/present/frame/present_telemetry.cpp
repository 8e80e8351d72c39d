// The ring and the composition each sit behind a sequence counter that is
// odd while its one writer updates it; a reader that sees it change (or odd)
// tries again, three times at most.
#include "present/frame/present_telemetry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/json_writer.h"

namespace {

constexpr int kRing = 4096;

// The generation guards the eight composition fields, and cadence_version guards the intervals
// with their count. The present and error counters stand outside both, so a snapshot may pair them
// with a slightly older composition.
struct Telemetry {
    std::atomic<int32_t> fields[8];
    std::atomic<uint32_t> generation{0};
    std::atomic<uint64_t> presents{0}, errors{0};
    std::atomic<int32_t> status_available{0};
    std::atomic<uint32_t> intervals[kRing];
    std::atomic<uint64_t> cadence_count{0}, cadence_version{0};
    // A reader only raises this flag. The next successful present does the clearing, so the
    // interval count keeps a single writer.
    std::atomic<uint8_t> cadence_reset{0};
    std::atomic<uint64_t> last_present_us{0};
    std::atomic<uint8_t> have_last_present{0};
};
Telemetry T;

uint64_t now_us() {
    return uint64_t(
               std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count()) /
        1000;
}

}  // namespace

extern "C" {

void psx_video_telemetry_compose(int32_t path, int32_t scale, int32_t source_w, int32_t source_h, int32_t output_w,
                                 int32_t output_h, int32_t view_w, int32_t view_h) {
    const int32_t v[8] = {path, scale, source_w, source_h, output_w, output_h, view_w, view_h};
    // The counter goes odd here and even again after the loop. Two writers at once could make it
    // even in the middle of an update, so calls must not overlap.
    T.generation.fetch_add(1);
    for (int i = 0; i < 8; i++) T.fields[i].exchange(v[i]);
    T.generation.fetch_add(1);
}

void psx_video_telemetry_present(int32_t ok) { psx_video_telemetry_present_at(ok, now_us()); }

// Zero counts as an error and leaves the cadence alone. A negative value means the outcome is not
// known: it still counts as a present, but status_available drops to 0.
void psx_video_telemetry_present_at(int32_t ok, uint64_t now) {
    T.status_available = ok >= 0 ? 1 : 0;
    if (!ok) {
        T.errors.fetch_add(1);
        return;
    }
    T.presents.fetch_add(1);
    T.cadence_version.fetch_add(1);
    // The first present after a reset stores no interval; it only becomes the starting point for
    // the next one.
    if (T.cadence_reset.exchange(0)) {
        T.cadence_count.exchange(0);
    } else if (T.have_last_present.load() && now > T.last_present_us.load()) {
        // Capped to 32 bits, about 71.6 minutes. A time equal to or before the last one stores
        // nothing.
        const uint64_t d = std::min<uint64_t>(now - T.last_present_us.load(), 4294967295ull);
        const uint64_t n = T.cadence_count.load();
        T.intervals[n % kRing].store(uint32_t(d));
        T.cadence_count.store(n + 1);
    }
    T.last_present_us = now;
    T.have_last_present = 1;
    T.cadence_version.fetch_add(1);
}

// valid stays 0 when three attempts all met a write. It is 1 with zero swaps when no interval is
// held, none fits the window or a reset is pending.
void psx_video_telemetry_cadence(int32_t window_ms, int32_t reset, PsxVideoCadence* out) {
    if (!out) return;
    *out = PsxVideoCadence{};
    uint32_t list[kRing];
    int count = 0;
    uint64_t sum = 0;
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; attempt++) {
        count = 0, sum = 0;
        const uint64_t v = T.cadence_version.load();
        if (v & 1) continue;
        if (T.cadence_reset.load()) {
            ok = true;
            break;
        }
        const uint64_t n = T.cadence_count.load();
        const uint64_t take = std::min<uint64_t>(n, kRing);
        const uint64_t limit = window_ms >= 1 ? uint64_t(window_ms) * 1000 : ~0ull;
        for (uint64_t k = 0; k < take; k++) {
            const uint32_t d = T.intervals[(n - 1 - k) % kRing].load();
            // Walks from the newest interval back and stops before the window is exceeded. With 50
            // ms and intervals of 16717 us, two fit (33434) and a third would make 50151.
            if (window_ms >= 1 && sum + d > limit) break;
            list[count++] = d;
            sum += d;
        }
        ok = T.cadence_version.load() == v;
    }
    // Raised after the copy, so this call still reports the intervals from before the reset.
    if (reset) T.cadence_reset = 1;
    if (!ok) return;
    out->valid = 1;
    if (count == 0) return;
    std::sort(list, list + count);
    const uint32_t c = uint32_t(count);
    out->swaps = c;
    out->mean_us = uint32_t(sum / c);
    out->p50_us = list[c / 2];
    // Indexes round down: for 100 intervals p50 is entry 50, p95 entry 94 and p99 entry 98 of the
    // sorted list.
    out->p95_us = list[95 * (c - 1) / 100];
    out->p99_us = list[99 * (c - 1) / 100];
    out->max_us = list[c - 1];
    // A hitch is longer than one and a half medians, tested in 64-bit integers. With a median of
    // 16717 us it begins at 25076 us.
    for (uint32_t i = 0; i < c; i++)
        if (2ull * list[i] > 3ull * out->p50_us) out->hitches++;
    out->span_ms = double(sum) / 1000.0;
    out->fps = sum ? double(c) * 1000000.0 / double(sum) : 0.0;
}

void psx_video_telemetry_snapshot(PsxVideoTelemetry* out) {
    if (!out) return;
    *out = PsxVideoTelemetry{};
    out->presents = T.presents.load();
    out->errors = T.errors.load();
    out->status_available = T.status_available.load();
    for (int attempt = 0; attempt < 3; attempt++) {
        const uint32_t g = T.generation.load();
        // Generation 0 means nothing was composed yet, so composition_valid stays 0 while the
        // counters are still reported.
        if (g == 0 || (g & 1)) continue;
        int32_t f[8];
        for (int i = 0; i < 8; i++) f[i] = T.fields[i].load();
        if (T.generation.load() != g) continue;
        out->composition_valid = 1;
        out->path = f[0], out->scale = f[1], out->source_w = f[2], out->source_h = f[3];
        out->output_w = f[4], out->output_h = f[5], out->view_w = f[6], out->view_h = f[7];
        return;
    }
}

}  // extern "C"

void psx_video_telemetry_cadence_json(int32_t window_ms, int32_t reset, JsonWriter& w) {
    PsxVideoCadence c{};
    psx_video_telemetry_cadence(window_ms, reset, &c);
    w.member("valid", c.valid != 0).member("measurement", "host_api_completion").member("swaps", c.swaps);
    w.key("span_ms").num(c.span_ms, 1).key("fps").num(c.fps, 2).member("mean_us", c.mean_us);
    w.member("p50_us", c.p50_us).member("p95_us", c.p95_us).member("p99_us", c.p99_us).member("max_us", c.max_us);
    w.member("hitches", c.hitches);
}
