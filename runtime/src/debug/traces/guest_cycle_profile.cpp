// The guest cycle profile: where the guest is, sampled in guest time by the
// device catch-up, into one large ring; gcp_ring ranks or writes the samples.
#include "debug/traces/guest_cycle_profile.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "common/env_registry.h"
#include "common/log.h"
#include "debug/server/debug_internal.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_overlay.h"

namespace {

// Keeps the newest samples of the guest's position in a ring and reports on them. Installing reads
// the period, allocates the ring and hands gcp_record to the cycle clock; without a ring the
// recorder returns at once. Every sample has a running sequence number, and its slot is that
// number masked by the capacity, so the oldest samples are overwritten first. Readers walk from
// the oldest held number up to the total. The command handler answers with a summary, a CSV file
// or a ranking by one address column.
constexpr uint64_t CAP = GCP_CAPACITY;
static_assert(std::is_trivial_v<GuestCycleSample>, "the ring is zeroed memory, never constructed");
// TABLE_SLOTS must stay a power of two, since the ranking wraps its probes with TABLE_SLOTS - 1.
constexpr uint32_t TABLE_SLOTS = 16384, PROBES = 64;

GuestCycleSample* s_ring = nullptr;
bool s_alloc_failed = false;
// Samples ever taken, not samples held: it is also the sequence number the next sample will get.
uint64_t s_gcp_total = 0;
uint32_t s_period = 0;

// One warning, then the ring stays empty: the run goes on without a profile.
// The ring comes as zero pages from the system, never written here: a page
// costs nothing until samples reach it (most runs fill a small part).
bool ring_ready() {
    if (s_ring) return true;
    if (s_alloc_failed) return false;
    s_ring = static_cast<GuestCycleSample*>(std::calloc(CAP, sizeof(GuestCycleSample)));
    if (!s_ring) {
        // Remembered so that a later call neither tries the allocation again nor repeats the
        // warning.
        s_alloc_failed = true;
        PSX_D(MAIN, "guest cycle profile ring unavailable (out of memory)\n");
    }
    return s_ring != nullptr;
}

uint32_t column(const GuestCycleSample& s, char key) {
    switch (key) {
    case 'r': return s.ra;
    case 'n': return s.native;
    case 'b': return s.block;
    case 'd': return s.disp;
    // Any other letter ranks by function entry, so an unknown key still gives an answer.
    default: return s.fn;
    }
}

// Both ends are included. hi is 64 bits wide so that ~0 can stand for "no upper limit" above every
// 32-bit frame number.
bool in_frames(const GuestCycleSample& s, uint32_t lo, uint64_t hi) { return s.frame >= lo && s.frame <= hi; }

struct Slot {
    uint32_t addr;
    bool used;
    uint64_t weight;
};

}  // namespace

extern "C" void gcp_record(uint64_t cycle, uint32_t weight) {
    if (!s_ring) return;
    // The mask works because the capacity is a power of two: with 524288 slots, sample 524288
    // lands in slot 0 again and replaces sample 0.
    GuestCycleSample& s = s_ring[s_gcp_total & (CAP - 1)];
    s.cycle = cycle;
    s.frame = uint32_t(s_frame_count);
    s.block = g_psx_last_block;
    s.fn = g_psx_last_fn_entry;
    s.ra = debug_guest_ra();
    s.native = uint32_t(overlay_loader_get_inprogress());
    s.disp = g_debug_current_func_addr;
    s.weight = weight;
    s.phase = uint8_t(psx_exec_phase());
    s.flags = psx_get_in_exception() ? 1 : 0;
    // Counted last, after the slot is filled, because the readers take every number below the
    // total as a finished sample.
    s_gcp_total++;
}

int guest_cycle_profile_install(void) {
    uint32_t period = 4096;
    // Base 0 accepts decimal, 0x hex and leading-zero octal. Text that does not start with a
    // number parses as 0, which turns sampling off.
    if (const char* e = psx_env_get("PSX_GCP_PERIOD"); e && *e) period = uint32_t(std::strtoul(e, nullptr, 0));
    s_period = period;
    // The ring is allocated only for a nonzero period, and a failed allocation leaves the hook
    // uninstalled.
    if (period && !ring_ready()) period = 0;
    psx_cycle_sample_set(period, period ? gcp_record : nullptr);
    return int(s_period);
}

int guest_cycle_profile_period(void) { return int(s_period); }
uint64_t guest_cycle_profile_total(void) { return s_gcp_total; }
int guest_cycle_profile_capacity(void) { return int(CAP); }
// After 524290 samples the numbers 0 and 1 are overwritten, so the oldest one held is 2.
uint64_t guest_cycle_profile_oldest(void) { return s_gcp_total > CAP ? s_gcp_total - CAP : 0; }

int guest_cycle_profile_get(uint64_t seq, GuestCycleSample* out) {
    if (!s_ring || seq >= s_gcp_total || seq < guest_cycle_profile_oldest()) return 0;
    // out may be null when the caller only asks whether the sample is still held.
    if (out) *out = s_ring[seq & (CAP - 1)];
    return 1;
}

int guest_cycle_profile_write_csv(const char* path, uint32_t frame_lo, uint64_t frame_hi, uint64_t* rows,
                                  uint64_t* weight) {
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(path ? path : "", &full, &why);
    if (!f) return 0;
    std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
    uint64_t n = 0, w = 0;
    for (uint64_t q = guest_cycle_profile_oldest(); q < s_gcp_total; q++) {
        GuestCycleSample s;
        // The frame range filters rows but does not renumber them: the seq column keeps the ring's
        // own numbers.
        if (!guest_cycle_profile_get(q, &s) || !in_frames(s, frame_lo, frame_hi)) continue;
        std::fprintf(f, "%" PRIu64 ",%" PRIu64 ",%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", q, s.cycle, s.frame, s.weight,
                     s.phase, s.flags, s.block, s.fn, s.ra, s.native, s.disp);
        n++;
        w += s.weight;
    }
    std::fclose(f);
    if (rows) *rows = n;
    if (weight) *weight = w;
    return 1;
}

void handle_gcp_ring(uint32_t id, const char* line) {
    int32_t lo = dbg_int_arg(line, "frame_lo", 0);
    if (lo < 0) lo = 0;
    const int32_t hi_arg = dbg_int_arg(line, "frame_hi", -1);
    // A missing or negative frame_hi leaves the range open at its upper end.
    const uint64_t hi = hi_arg < 0 ? ~0ull : uint64_t(hi_arg);
    const std::string path = dbg_str_arg(line, "path", 512);
    const std::string key = dbg_str_arg(line, "key", 16);
    int32_t top = dbg_int_arg(line, "top", 32);
    top = top < 1 ? 1 : top > 256 ? 256 : top;

    GuestCycleSample oldest{}, newest{};
    const uint64_t total = guest_cycle_profile_total();
    // False while the ring is empty; the frame and cycle members then report 0.
    const bool any = total && guest_cycle_profile_get(guest_cycle_profile_oldest(), &oldest) &&
        guest_cycle_profile_get(total - 1, &newest);
    JsonWriter w = dbg_reply(id);
    w.member("period", unsigned(guest_cycle_profile_period())).member("total", total);
    w.member("capacity", int32_t(guest_cycle_profile_capacity()));
    w.member("oldest_frame", any ? oldest.frame : 0).member("newest_frame", any ? newest.frame : 0);
    w.member("oldest_cycle", any ? oldest.cycle : 0).member("newest_cycle", any ? newest.cycle : 0);
    // A path takes precedence over a key: the samples go to the file and no ranking is made.
    if (!path.empty()) {
        uint64_t rows = 0, weight = 0;
        if (!guest_cycle_profile_write_csv(path.c_str(), uint32_t(lo), hi, &rows, &weight))
            return dbg_error(id, "cannot open path");
        dbg_send_line(w.member("rows", rows).member("weight", weight).end_object().text());
        return;
    }
    if (key.empty()) {
        dbg_send_line(w.end_object().text());
        return;
    }
    // The trailing parentheses zero the table, so every slot starts unused.
    std::unique_ptr<Slot[]> table(new (std::nothrow) Slot[TABLE_SLOTS]());
    if (!table) return dbg_error(id, "oom");
    const char k = key[0];
    uint64_t rows = 0, total_weight = 0, drops = 0;
    for (uint64_t q = guest_cycle_profile_oldest(); q < s_gcp_total; q++) {
        GuestCycleSample s;
        if (!guest_cycle_profile_get(q, &s) || !in_frames(s, uint32_t(lo), hi)) continue;
        rows++;
        total_weight += s.weight;
        const uint32_t a = column(s, k);
        // The low two bits are dropped because word-aligned addresses share them. Neighbouring
        // words then differ by 14769 slots, which spreads a run of code over the table.
        const uint32_t h = (a >> 2) * 14769u;
        bool placed = false;
        // Linear probing: slots are never freed while counting, so the first unused one proves
        // that the address is new. It is claimed and then matched by the very next test.
        for (uint32_t j = 0; j < PROBES && !placed; j++) {
            Slot& sl = table[(h + j) & (TABLE_SLOTS - 1)];
            if (!sl.used) sl = Slot{a, true, 0};
            if (sl.addr == a) {
                sl.weight += s.weight;
                placed = true;
            }
        }
        // Weight that found no slot within 64 probes is still part of total_weight, so the shares
        // stay relative to all samples in range.
        if (!placed) drops += s.weight;
    }
    w.member("key", key).member("rows", rows).member("weight", total_weight).member("drops", drops);
    w.key("top").begin_array();
    // Each pass takes the heaviest slot left and marks it unused, which ends the list early when
    // fewer addresses than top exist. Clearing slots breaks the probe chains, so no lookup may
    // follow. On equal weights the lower slot comes first.
    for (int32_t n = 0; n < top; n++) {
        int32_t best = -1;
        for (uint32_t i = 0; i < TABLE_SLOTS; i++)
            if (table[i].used && (best < 0 || table[i].weight > table[best].weight)) best = int32_t(i);
        if (best < 0) break;
        Slot& b = table[best];
        b.used = false;
        // A weight of 300 in a total of 1200 gives 0.25; the zero test covers samples that all
        // weigh nothing.
        const double share = total_weight ? double(b.weight) / double(total_weight) : 0.0;
        w.begin_object().key("addr").hex(b.addr).member("weight", b.weight).key("share").num(share, 4).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}
