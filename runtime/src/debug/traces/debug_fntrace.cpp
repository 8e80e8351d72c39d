// Function-entry traces: the machine core's function-trace ring (armed
// targets, dumps with filters) and the server's entry and exit rings with
// their address filter, which no recorder fills here.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "debug/server/debug_internal.h"
#include "psx_dispatch.h"

namespace {

// Entries in each ring: 262144 of 72 bytes and as many of 40 make the 29 MB mentioned below.
constexpr uint32_t FN_RING = 262144;
// Only the size matters in this file: it sets how much is allocated and cleared, and no field is
// read.
struct FnEntryRecord {
    uint8_t bytes[72];
};
struct FnExitRecord {
    uint8_t bytes[40];
};
// The rings come from calloc, so they must go back through free; the default deleter would use
// delete[].
struct FreeRing {
    void operator()(void* p) const { std::free(p); }
};
// Fresh zeroed memory: a ring nothing wrote costs no pages (value-initialised,
// the two cost a listening start 29 MB of stores and their page faults).
std::unique_ptr<FnEntryRecord[], FreeRing> s_fn_entry;
std::unique_ptr<FnExitRecord[], FreeRing> s_fn_exit;
uint8_t s_fn_trace_active = 0;
// The whole address range by default. The bounds are kept apart from the active flag, so turning
// the filter off doesn't lose them.
uint32_t s_fn_trace_filter_lo = 0, s_fn_trace_filter_hi = 0xFFFFFFFFu;

// Falls back to def when dbg_hex_arg reports no value; v is read only after it reports success.
uint32_t addr_arg(const char* line, const char* key, uint32_t def) {
    uint32_t v;
    return dbg_hex_arg(line, key, &v) ? v : def;
}

struct FnDumpKeys {
    uint64_t seq_lo = 0, seq_hi = 0;
    uint32_t addr_lo = 0, addr_hi = 0xFFFFFFFFu;
    int32_t count = 256;
};

int32_t fn_dump_parse(const char* line, FnDumpKeys* k) {
    dbg_u64_arg(line, "seq_lo", &k->seq_lo);
    dbg_u64_arg(line, "seq_hi", &k->seq_hi);
    k->addr_lo = addr_arg(line, "addr_lo", 0);
    k->addr_hi = addr_arg(line, "addr_hi", 0xFFFFFFFFu);
    k->count = dbg_int_arg(line, "count", 256);
    // Zero and negative counts ask for one entry; the upper bound is 2048.
    if (k->count < 2) k->count = 1;
    const int32_t before_upper = k->count;
    if (k->count > 2048) k->count = 2048;
    return before_upper;
}

// Nothing records into the server's rings: their dumps are empty.
void empty_dump(uint32_t id, const char* line, bool have_ring) {
    // A missing ring is an error, while a present one gives a well-formed reply with no entries.
    // The request's seq_lo is echoed back.
    if (!have_ring) return dbg_error(id, "not initialized");
    FnDumpKeys k;
    fn_dump_parse(line, &k);
    JsonWriter w = dbg_reply(id);
    w.member("total", 0).member("oldest", 0).member("seq_lo", k.seq_lo).member("seq_hi", 0);
    dbg_send_line(w.key("entries").begin_array().end_array().member("emitted", 0).end_object().text());
}

}  // namespace

// May run again: rings already allocated are kept with their contents, but the filter goes back to
// its defaults and the environment is read anew. Each early return below therefore leaves the
// filter off and wide open.
void debug_fn_rings_init() {
    if (!s_fn_entry) s_fn_entry.reset(static_cast<FnEntryRecord*>(std::calloc(FN_RING, sizeof(FnEntryRecord))));
    if (!s_fn_exit) s_fn_exit.reset(static_cast<FnExitRecord*>(std::calloc(FN_RING, sizeof(FnExitRecord))));
    // Not fatal: the handlers test each ring for null before using it.
    if (!s_fn_entry || !s_fn_exit) PSX_D(MAIN, "function entry/exit rings unavailable (out of memory)\n");
    s_fn_trace_active = 0;
    s_fn_trace_filter_lo = 0;
    s_fn_trace_filter_hi = 0xFFFFFFFFu;
    const char* e = psx_env_get("PSX_FN_FILTER");
    if (!e || !*e) return;
    char* p = nullptr;
    // Base 0 takes hex with 0x, octal with a leading 0, or decimal. "0x80010000-0x80020000" gives
    // lo 0x80010000, stops at the dash, then gives hi 0x80020000 and turns the filter on.
    const unsigned long lo = std::strtoul(e, &p, 0);
    if (p == e) return;
    while (*p == ' ' || *p == '\t') p++;
    // The test for the end of the string has to come first: strchr also finds the terminating
    // zero, so a lone number would otherwise pass as having a separator and p would step past the
    // end.
    if (!*p || !std::strchr(",-:;", *p)) return;
    p++;
    while (*p == ' ' || *p == '\t') p++;
    char* end = nullptr;
    const unsigned long hi = std::strtoul(p, &end, 0);
    // Refuses a missing second number and an empty or reversed range.
    if (end == p || lo >= hi) return;
    s_fn_trace_filter_lo = uint32_t(lo);
    s_fn_trace_filter_hi = uint32_t(hi);
    s_fn_trace_active = 1;
}

// Only remembers the latest entry address; no ring is written.
extern "C" void debug_server_log_call_entry_fn(uint32_t pc) { g_psx_last_fn_entry = pc; }
extern "C" void debug_server_log_call_entry_cpu(CPUState*) {}

void handle_fntrace_arm(uint32_t id, const char* line) {
    uint32_t target;
    if (!dbg_hex_arg(line, "target", &target)) return dbg_error(id, "missing target");
    // Target 0 isn't armed but clears the whole list, and its reply carries no target or count.
    if (!target) {
        fntrace_arm_clear();
        return dbg_ok(id);
    }
    fntrace_arm(target);
    dbg_send_line(dbg_reply(id).key("target").hex(target).member("armed", fntrace_arm_count()).end_object().text());
}

void handle_fntrace_arm_clear(uint32_t id, const char*) {
    fntrace_arm_clear();
    dbg_ok(id);
}

void handle_fntrace_armed(uint32_t id, const char*) {
    const uint32_t n = fntrace_arm_count();
    JsonWriter w = dbg_reply(id);
    w.member("count", n).key("targets").begin_array();
    for (uint32_t i = 0; i < n; i++) w.hex(fntrace_arm_get(i));
    dbg_send_line(w.end_array().end_object().text());
}

void handle_fntrace_clear(uint32_t id, const char*) {
    fntrace_clear();
    dbg_ok(id);
}

// Has two walks. With seq_lo or seq_hi given, entries come oldest first from that range; with
// neither, newest first from the last one recorded, and the reply's seq_lo and seq_hi are both 0.
void handle_fntrace_dump(uint32_t id, const char* line) {
    const uint32_t tlo = addr_arg(line, "target_lo", 0), thi = addr_arg(line, "target_hi", 0xFFFFFFFFu);
    uint64_t seq_lo = 0, seq_hi = 0;
    const bool have_lo = dbg_u64_arg(line, "seq_lo", &seq_lo), have_hi = dbg_u64_arg(line, "seq_hi", &seq_hi);
    int32_t count = dbg_int_arg(line, "count", 256);
    count = count < 1 ? 1 : count > int32_t(PSX_FNTRACE_RING) ? int32_t(PSX_FNTRACE_RING) : count;
    // Read once, so the totals in the reply and the range walked agree.
    const uint64_t total = g_fntrace_seq;
    const uint64_t available = total < PSX_FNTRACE_RING ? total : PSX_FNTRACE_RING;
    const bool ranged = have_lo || have_hi;
    uint64_t lo = 0, hi = 0;
    if (ranged) {
        // An absent or zero seq_hi means up to the end: 0 - 1 wraps to the largest value and fails
        // the test. With total 100, seq_hi 50 stays 50, while 0 and 500 both become 100.
        hi = seq_hi - 1 < total ? seq_hi : total;
        // Entries older than total - available have been overwritten, so the start is moved up to
        // the oldest held.
        lo = seq_lo > total - available ? seq_lo : total - available;
        // A start past the end becomes an empty range: with total 100, seq_lo 200 is brought back
        // to 100.
        if (lo > hi) lo = hi;
    }
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("available", available).member("seq_lo", lo).member("seq_hi", hi);
    w.key("target_lo").hex(tlo).key("target_hi").hex(thi).member("armed", fntrace_arm_count());
    w.key("entries").begin_array();
    int32_t emitted = 0;
    // Returns false to stop the walk and true to go on.
    auto visit = [&](uint64_t q) -> bool {
        if (!g_fntrace_ring) return false;
        const PsxFnTraceRecord& r = g_fntrace_ring[q & (PSX_FNTRACE_RING - 1)];
        // Skipped records don't use up count, so a narrow filter may search the whole range.
        // target_hi is exclusive.
        if (r.target < tlo || r.target >= thi) return true;
        if (emitted >= count || w.text().size() > 0x3FFF00) return false;
        w.begin_object().member("seq", q).key("target").hex(r.target).key("ra").hex(r.ra);
        w.key("a0").hex(r.a0).key("a1").hex(r.a1).key("a2").hex(r.a2).key("a3").hex(r.a3);
        w.key("s3").hex(r.s3).key("sp").hex(r.sp).member("frame", r.frame).end_object();
        emitted++;
        // Stops at the last wanted entry instead of searching on for a match that would be
        // refused.
        return emitted < count;
    };
    if (ranged) {
        for (uint64_t q = lo; q < hi; q++)
            if (!visit(q)) break;
    } else {
        for (uint64_t i = 0; i < available; i++)
            if (!visit(total - 1 - i)) break;
    }
    // An empty line ends this reply, as it always has.
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text() + "\n");
}

// A bound left out keeps its earlier value, so one end can be moved alone. Any call turns the
// filter on, even with no bounds.
void handle_fn_filter(uint32_t id, const char* line) {
    uint32_t v;
    if (dbg_hex_arg(line, "lo", &v)) s_fn_trace_filter_lo = v;
    if (dbg_hex_arg(line, "hi", &v)) s_fn_trace_filter_hi = v;
    s_fn_trace_active = 1;
    JsonWriter w = dbg_reply(id);
    w.key("lo").hex(s_fn_trace_filter_lo).key("hi").hex(s_fn_trace_filter_hi).member("active", 1);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_fn_disable(uint32_t id, const char*) {
    s_fn_trace_active = 0;
    dbg_ok_with_members(id, "\"active\":0", true);
}

// Zeroes the rings but keeps the filter and the function-trace ring, which handle_fntrace_clear
// empties.
void handle_fn_clear(uint32_t id, const char*) {
    if (s_fn_entry) std::memset(s_fn_entry.get(), 0, sizeof(FnEntryRecord) * FN_RING);
    if (s_fn_exit) std::memset(s_fn_exit.get(), 0, sizeof(FnExitRecord) * FN_RING);
    dbg_ok(id);
}

void handle_fn_stats(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    // These counters are fixed zeros because nothing records here; the capacities, bounds and
    // active flag are the real values.
    for (const char* k :
         {"entry_total", "exit_total", "stack_top", "unmatched_returns", "stack_overflows", "tail_calls"})
        w.member(k, 0);
    w.member("entry_capacity", FN_RING).member("exit_capacity", FN_RING);
    w.key("filter_lo").hex(s_fn_trace_filter_lo).key("filter_hi").hex(s_fn_trace_filter_hi);
    w.member("active", uint32_t(s_fn_trace_active));
    for (const char* k : {"direct_seen", "direct_no_cpu", "direct_filtered"}) w.member(k, 0);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_fn_entry_dump(uint32_t id, const char* line) { empty_dump(id, line, s_fn_entry != nullptr); }
void handle_fn_exit_dump(uint32_t id, const char* line) { empty_dump(id, line, s_fn_exit != nullptr); }

// Takes no arguments from the request; the reply is the same whenever the ring exists.
void handle_fn_entry_tail(uint32_t id, const char*) {
    if (!s_fn_entry) return dbg_error(id, "not initialized");
    dbg_ok_with_members(id, "\"total\":0,\"entries\":[],\"emitted\":0");
}
