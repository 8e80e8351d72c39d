// The cycle watch: cycle counts at dispatches of an anchor address (point
// mode) or from an anchor to an end address (region mode).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "debug/server/debug_internal.h"
#include "psx_clock.h"
#include "psx_dispatch.h"

namespace {

// In point mode cycles is the absolute count at the anchor; in region mode it is the count elapsed
// since the anchor, and pc is the end address.
struct CycWatchHit {
    uint32_t hit_index, pc;
    uint64_t cycles;
};

// A nonzero end_phys selects region mode. The ring never wraps: the watch disarms at max_hits,
// which is at most 1024.
struct CycWatch {
    int32_t armed = 0;
    uint32_t anchor_raw = 0, anchor_phys = 0, end_raw = 0, end_phys = 0;
    uint8_t in_region = 0;
    uint64_t region_start = 0;
    uint32_t max_hits = 16, hits = 0;
    uint32_t last_phys = ~0u;
    uint64_t last_cycle = ~0ull;
    CycWatchHit ring[1024];
} s_cw;

// Runs on across watches; neither arm() nor a clear resets it.
uint64_t s_hits_ever = 0;

// Bit 0 follows armed while the other bits survive: the mask drops bit 1 and the last term puts it
// back, so 6 becomes 7 when armed.
void refresh_interest() {
    g_psx_debug_block_interest =
        (g_psx_debug_block_interest & ~3u) | (s_cw.armed ? 1u : 0u) | (g_psx_debug_block_interest & 2u);
    psx_dispatch_watch_refresh();
}

// The watch is off while its fields change, and goes on again only once they are all set.
void arm(uint32_t anchor, uint32_t end, uint32_t n) {
    s_cw.armed = 0;
    refresh_interest();
    s_cw.anchor_raw = anchor;
    // Dropping the top three bits makes mirrored addresses match: 0x80010000 and 0xA0010000 both
    // become 0x00010000.
    s_cw.anchor_phys = anchor & 0x1FFFFFFFu;
    s_cw.end_raw = end;
    s_cw.end_phys = end & 0x1FFFFFFFu;
    s_cw.in_region = 0;
    s_cw.region_start = 0;
    s_cw.max_hits = n;
    s_cw.hits = 0;
    s_cw.last_phys = ~0u;
    s_cw.last_cycle = ~0ull;
    std::memset(s_cw.ring, 0, sizeof s_cw.ring);
    s_cw.armed = 1;
    refresh_interest();
}

void disarm() {
    s_cw.armed = 0;
    refresh_interest();
}

void record(uint32_t p, uint64_t cycles) {
    s_cw.ring[s_cw.hits] = CycWatchHit{s_cw.hits, p, cycles};
    s_cw.hits++;
    s_hits_ever++;
}

uint32_t clamp_n(long n) { return uint32_t(n < 1 ? 1 : n > 1024 ? 1024 : n); }

}  // namespace

uint64_t debug_cyc_watch_hits() { return s_hits_ever; }

void cyc_watch_observe(uint32_t p) {
    if (!s_cw.armed) return;
    const uint64_t c = psx_get_cycle_count();
    // The same address reported twice at one cycle count is taken as one dispatch.
    if (p == s_cw.last_phys && c == s_cw.last_cycle) return;
    s_cw.last_phys = p;
    s_cw.last_cycle = c;
    if (s_cw.end_phys) {
        if (!s_cw.in_region) {
            // An anchor met again inside a region does not restart it: anchor at 1000, again at
            // 1100, end at 1500 gives 500.
            if (p == s_cw.anchor_phys) {
                s_cw.region_start = c;
                s_cw.in_region = 1;
            }
            return;
        }
        if (p != s_cw.end_phys) return;
        record(p, c - s_cw.region_start);
        // The dispatch that closes a region does not open the next, so with end equal to anchor
        // the hits span dispatches 1 to 2, 3 to 4 and so on.
        s_cw.in_region = 0;
        if (s_cw.hits >= s_cw.max_hits) disarm();
        return;
    }
    if (p != s_cw.anchor_phys) return;
    if (s_cw.hits >= s_cw.max_hits) return disarm();
    record(p, c);
    if (s_cw.hits >= s_cw.max_hits) disarm();
}

extern "C" void debug_server_cyc_watch_dispatch(uint32_t addr) {
    if (s_fmv_quiet) return;
    cyc_watch_observe(addr & 0x1FFFFFFFu);
}

void debug_cyc_watch_from_env() {
    const char* e = psx_env_get("PSX_CYC_WATCH");
    if (!e || !*e) return;
    char* end = nullptr;
    const uint32_t anchor = uint32_t(std::strtoul(e, &end, 0));
    uint32_t stop = 0;
    // The first strtoul stops at the dash, so 0x80010000-0x80010040 gives both ends; without a
    // dash stop stays 0, which means point mode.
    if (end && *end == '-') stop = uint32_t(std::strtoul(end + 1, nullptr, 0));
    const char* n = psx_env_get("PSX_CYC_WATCH_N");
    const uint32_t limit = n && *n ? clamp_n(std::strtol(n, nullptr, 0)) : 16;
    arm(anchor, stop, limit);
    PSX_I(MAIN, "cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, stop, limit);
}

namespace {

// The watched span as both replies give it.
void watch_members(JsonWriter& w) {
    w.key("anchor").hex(s_cw.anchor_raw).key("anchor_phys").hex(s_cw.anchor_phys);
    w.key("end").hex(s_cw.end_raw).key("end_phys").hex(s_cw.end_phys).member("region", s_cw.end_phys ? 1 : 0);
}

}  // namespace

void handle_cyc_watch(uint32_t id, const char* line) {
    uint32_t pc, end = 0;
    if (!dbg_hex_arg(line, "pc", &pc)) return dbg_error(id, "cyc_watch requires pc");
    dbg_hex_arg(line, "end", &end);
    const int32_t n = dbg_int_arg(line, "n", 16);
    // Returning before arm() leaves an earlier watch running as it was.
    if (dbg_field_error()) return;
    arm(pc, end, clamp_n(n));
    JsonWriter w = dbg_reply(id);
    watch_members(w);
    dbg_send_line(w.member("max_hits", s_cw.max_hits).end_object().text());
}

// Disarming keeps the ring, so the hits can still be read after the watch has reached its limit,
// oldest first.
void handle_cyc_watch_dump(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    watch_members(w);
    w.member("armed", int32_t(s_cw.armed)).member("max_hits", s_cw.max_hits).member("observers", "dispatch");
    w.member("hits", s_cw.hits).key("entries").begin_array();
    for (uint32_t i = 0; i < s_cw.hits; i++) {
        w.begin_object().member("hit_index", s_cw.ring[i].hit_index).key("pc").hex(s_cw.ring[i].pc);
        w.member("cycles", s_cw.ring[i].cycles).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

// The hit limit survives a clear, so a later dump still reports it.
void handle_cyc_watch_clear(uint32_t id, const char*) {
    disarm();
    const uint32_t keep = s_cw.max_hits;
    s_cw.hits = 0;
    s_cw.anchor_raw = s_cw.anchor_phys = s_cw.end_raw = s_cw.end_phys = 0;
    s_cw.in_region = 0;
    s_cw.region_start = 0;
    std::memset(s_cw.ring, 0, sizeof s_cw.ring);
    s_cw.max_hits = keep;
    dbg_ok(id);
}
