// The phase sampler: a thread of its own reads, about once a millisecond,
// which kind of code the emulation thread runs, into per-second buckets,
// and which guest address for the native and translated phases. The words
// it reads and the counts it writes are relaxed atomics, so neither the
// emulation thread nor the commands, which read the counts without a lock,
// wait for it.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "debug/server/debug_internal.h"
#include "platform/plat_time.h"
#include "psx_dispatch.h"
#include "psx_irq.h"
#include "psx_overlay.h"
#include "psx_sampled_word.h"

namespace {

// BUCKETS and HOT_SLOTS are used as masks and must stay powers of two.
constexpr uint32_t BUCKETS = 64, HOT_SLOTS = 4096, HOT_PROBES = 16;

using Count32 = PsxSampledWord<uint32_t>;
using Count64 = PsxSampledWord<uint64_t>;

// An open-addressed hash table in which address 0 marks a free slot. Entries aren't removed, so
// the counts cover the time since the sampler started. drops counts samples whose probe run was
// full of other addresses.
struct HotTable {
    Count32 addr[HOT_SLOTS];
    Count64 cnt[HOT_SLOTS];
    Count64 drops;
};

Count64 s_phase_sec[BUCKETS];
Count32 s_phase_total[BUCKETS], s_phase_interp[BUCKETS], s_phase_native[BUCKETS], s_phase_static[BUCKETS],
    s_phase_gpu[BUCKETS], s_phase_exc[BUCKETS];
Count64 s_phase_samples_all, s_phase_interp_all, s_phot_native_total, s_phot_static_total;
HotTable s_phot, s_phots;
bool s_started = false;

uint64_t tick_seconds() { return plat_time_mono_ns() / 1000000000ull; }

}  // namespace

void phot_add_to(Count32* addr, Count64* cnt, Count64* drops, uint32_t a) {
    if (!a) return;
    // The two low bits are dropped because guest instructions are word-aligned. The odd multiplier
    // spreads neighbours: 0x80010000 starts at slot 0 and 0x80010004 at slot 2481.
    const uint32_t h = (a >> 2) * 2481u;
    for (uint32_t k = 0; k < HOT_PROBES; k++) {
        const uint32_t s = (h + k) & (HOT_SLOTS - 1);
        if (addr[s] == a) {
            cnt[s]++;
            return;
        }
        // With no removals, a free slot proves that the address isn't further along, so it can be
        // claimed here.
        if (!addr[s]) {
            addr[s] = a;
            cnt[s] = 1;
            return;
        }
    }
    ++*drops;
}

// One sample: the bucket of this second, then the phase and its address.
void phase_sample_once(uint64_t second) {
    const uint32_t b = uint32_t(second & (BUCKETS - 1));
    // A bucket is reused every 64 seconds: seconds 66 and 130 both map to bucket 2. The stamp
    // tells which second the counts belong to, and a mismatch means that old counts must be
    // cleared first.
    if (s_phase_sec[b] != second) {
        s_phase_sec[b] = second;
        for (Count32* c : {s_phase_total, s_phase_interp, s_phase_native, s_phase_static, s_phase_gpu, s_phase_exc})
            c[b] = 0;
    }
    s_phase_total[b]++;
    s_phase_samples_all++;
    switch (psx_exec_phase()) {
    case 1:
        s_phase_interp[b]++;
        s_phase_interp_all++;
        break;
    case 2:
        s_phase_native[b]++;
        s_phot_native_total++;
        // An address of 0 is not entered in the table, although the phase total above has already
        // counted the sample.
        phot_add_to(s_phot.addr, s_phot.cnt, &s_phot.drops, uint32_t(overlay_loader_native_inprogress()));
        break;
    case 3:
        s_phase_static[b]++;
        s_phot_static_total++;
        phot_add_to(s_phots.addr, s_phots.cnt, &s_phots.drops, g_psx_last_fn_entry);
        break;
    case 4: s_phase_gpu[b]++; break;
    default: break;
    }
    // Exception time is counted on top of the phase, so one sample can appear in both.
    if (psx_get_in_exception()) s_phase_exc[b]++;
}

int phase_sampler_start() {
    // The flag is set after the thread has started, so a failed start returns 0 and can be tried
    // again. A second call after success doesn't create another sampler.
    if (s_started) return 1;
    psx_exec_phase_watch();
    try {
        std::thread([] {
            pthread_setname_np(pthread_self(), "psx-phase");
            for (;;) {
                // The sleep lasts at least a millisecond, so a second holds fewer than 1000
                // samples. Shares are therefore taken from the sample count, not from elapsed
                // time.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                phase_sample_once(tick_seconds());
            }
        }).detach();
    } catch (...) { return 0; }
    s_started = true;
    return 1;
}

void handle_phase_profile(uint32_t id, const char* line) {
    int32_t window = dbg_int_arg(line, "window", 10);
    // The limit is two below the 64 buckets. The current second and the one that may begin during
    // the reading reuse the buckets of now-64 and now-63, which a window of 62 doesn't reach.
    window = window < 1 ? 1 : window > 62 ? 62 : window;
    const uint64_t now = tick_seconds();
    uint32_t total = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
    // Starts at 1 to leave out the unfinished current second. A bucket whose stamp differs had no
    // samples for that second and is skipped.
    for (int32_t i = 1; i <= window; i++) {
        const uint64_t sec = now - uint64_t(i);
        const uint32_t b = uint32_t(sec & (BUCKETS - 1));
        if (s_phase_sec[b] != sec) continue;
        total += s_phase_total[b];
        interp += s_phase_interp[b];
        native += s_phase_native[b];
        stat += s_phase_static[b];
        gpu += s_phase_gpu[b];
        exc += s_phase_exc[b];
    }
    // What no named phase claimed: 1000 samples with 200 interp, 500 native, 100 static and 50 gpu
    // leave 150. exc isn't subtracted because it overlaps the phases.
    const uint32_t other = total - interp - native - stat - gpu;
    auto share = [&](uint32_t n) { return total ? double(n) / double(total) : 0.0; };
    JsonWriter w = dbg_reply(id);
    w.member("window_s", window).member("samples", total);
    const std::pair<const char*, uint32_t> kinds[] = {{"interp", interp}, {"native", native}, {"static", stat},
                                                      {"gpu", gpu},       {"other", other},   {"exc", exc}};
    for (const auto& [name, n] : kinds) {
        w.member(std::string(name) + "_samples", n);
        w.key(std::string(name) + "_share").num(share(n), 4);
    }
    w.member("samples_total", uint64_t(s_phase_samples_all)).member("interp_total", uint64_t(s_phase_interp_all));
    dbg_send_line(w.end_object().text());
}

void handle_phase_hot(uint32_t id, const char* line) {
    int32_t top = dbg_int_arg(line, "top", 20);
    // The upper limit must not exceed the size of the two local arrays below.
    top = top < 1 ? 1 : top > 64 ? 64 : top;
    const std::string set = dbg_str_arg(line, "set", 16);
    const bool stat = !set.empty() && set[0] == 's';
    const HotTable& t = stat ? s_phots : s_phot;
    const uint64_t phase_total = stat ? s_phot_static_total : s_phot_native_total;
    uint32_t idx[64];
    uint64_t cnt[64];
    int32_t n = 0;
    // Sorted by count, descending; an equal count goes after the ones already held.
    for (uint32_t s = 0; s < HOT_SLOTS; s++) {
        if (!t.addr[s]) continue;
        const uint64_t c = t.cnt[s];
        if (n == top && c <= cnt[n - 1]) continue;
        int32_t pos = 0;
        while (pos < n && cnt[pos] >= c) pos++;
        // Shifts smaller counts down, losing the last when the list is full. With top 3 and counts
        // 9, 5, 5, a new 7 gives 9, 7, 5, while a new 5 was already turned away above.
        for (int32_t j = n < top ? n : top - 1; j > pos; j--) idx[j] = idx[j - 1], cnt[j] = cnt[j - 1];
        idx[pos] = s;
        cnt[pos] = c;
        if (n < top) n++;
    }
    JsonWriter w = dbg_reply(id);
    w.member("set", stat ? "static" : "native").member("phase_samples_total", phase_total);
    w.member("hash_drops", uint64_t(t.drops)).key("top").begin_array();
    for (int32_t i = 0; i < n; i++) {
        // The divisor covers all samples of the phase, including dropped ones and those without an
        // address, so the shares can add up to less than 1.
        const double share = phase_total ? double(cnt[i]) / double(phase_total) : 0.0;
        w.begin_object().key("addr").hex(uint32_t(t.addr[idx[i]])).member("samples", cnt[i]);
        w.key("share").num(share, 4).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}
