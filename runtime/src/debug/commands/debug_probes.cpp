// The checkers' and probes' commands: the two lockstep checkers' windows,
// the cross-call probe's trip points and watch list, the segment-miss ring
// and the unknown-dispatch ring. This build compiles no lockstep checker and
// no cross-call probe into the core, so their reports carry the settings a
// client made and no finding; the two rings are the core's own.
#include "debug/commands/debug_probes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "debug/reports/exit_report.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"

namespace {

// Holds the settings clients make for the two lockstep checkers and the cross-call probe, and
// reports them together with the miss and dispatch rings. Setters write file-level state, the JSON
// builders read it back, and the handlers apply a request before they build the reply, so a client
// sees its own change. The two ring commands keep no state here: they read the core's counters and
// records and produce either a counted summary or the latest entries. Their output is bounded by
// entry counts and by text size.
struct LockstepChecker {
    // The value -1 on both ends stands until a window is set.
    int32_t lo = -1, hi = -1;
    bool window = false;
    int32_t record_only = 0;
};
// The ls_ functions work on the first and the ls_func_ functions on the second, so the two
// commands do not disturb each other.
LockstepChecker s_ls_block, s_ls_func;

struct CrossCallProbe {
    int32_t frame_trip = 0, stk_kb = 0, warmup = 0;
    bool watching = false;
    // Just the first count entries are meaningful; a shorter list leaves older values behind it.
    uint32_t targets[kXprobeMaxTargets] = {};
    uint32_t count = 0;
    int32_t depth = 0;  // guest calls out of native code now in progress
};
CrossCallProbe s_xp;

void window_json(JsonWriter& w, const LockstepChecker& c) {
    w.begin_object().member("on", c.window).member("lo", c.lo).member("hi", c.hi);
    w.member("record_only", c.record_only).end_object();
}

// The members every divergence report starts with, none found.
void no_divergence(JsonWriter& w, const char* first_key) {
    // The object is left open on purpose: the caller adds its own members and closes it.
    w.begin_object().member("found", false).member("kind", "none").member("frame", 0);
    for (const char* k : {first_key, "pc", "addr", "interp_expected", "compiled_actual"}) w.key(k).hex(0);
    w.member("reg", -1);
}

// The request keys of both lockstep commands, applied to one checker.
void apply_lockstep_keys(const char* line, void (*set_record_only)(int32_t), void (*set_window)(int32_t, int32_t)) {
    const int32_t lo = dbg_int_arg(line, "lo", -1), hi = dbg_int_arg(line, "hi", -1);
    const int32_t ro = dbg_int_arg(line, "record_only", -1);
    // Tested after the three reads and before either setter, so a request flagged here changes
    // neither setting.
    if (dbg_field_error()) return;
    if (ro >= 0) set_record_only(ro);
    // A window needs both ends; with one missing or negative the old window stays.
    if (lo >= 0 && hi >= 0) set_window(lo, hi);
}

}  // namespace

// ---- Lockstep checkers ----

void ls_set_window(int32_t lo, int32_t hi) { s_ls_block = LockstepChecker{lo, hi, true, s_ls_block.record_only}; }
void ls_set_record_only(int32_t on) { s_ls_block.record_only = on; }
// The checker is replaced as a whole, with the window switched on and the earlier record_only
// carried over.
void ls_func_set_window(int32_t lo, int32_t hi) { s_ls_func = LockstepChecker{lo, hi, true, s_ls_func.record_only}; }
void ls_func_set_record_only(int32_t on) { s_ls_func.record_only = on; }

std::string ls_get_diverge_json() {
    JsonWriter w;
    no_divergence(w, "block");
    w.member("blocks_checked", 0).key("window");
    window_json(w, s_ls_block);
    return w.member("div_idx", -1).key("trace").begin_array().end_array().end_object().take();
}

std::string ls_get_func_json() {
    JsonWriter w;
    no_divergence(w, "entry");
    w.member("segments_checked", 0);
    for (const char* k : {"skip_mmio", "skip_dma", "skip_exception", "skip_recursion", "skip_budget"}) w.member(k, 0);
    w.key("window");
    window_json(w, s_ls_func);
    w.member("trace_ops", 0).member("replay_ops", 0).member("steps", 0).member("div_idx", -1);
    return w.key("trace").begin_array().end_array().end_object().take();
}

void handle_lockstep(uint32_t id, const char* line) {
    apply_lockstep_keys(line, ls_set_record_only, ls_set_window);
    // The report is already finished JSON, so it goes in raw; as a string member it would be
    // quoted.
    dbg_send_line(dbg_reply(id).key("lockstep").raw(ls_get_diverge_json()).end_object().text());
}

void handle_lockstep_func(uint32_t id, const char* line) {
    apply_lockstep_keys(line, ls_func_set_record_only, ls_func_set_window);
    dbg_send_line(dbg_reply(id).key("lockstep_func").raw(ls_get_func_json()).end_object().text());
}

// ---- Cross-call probe ----

void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup) {
    s_xp.frame_trip = frame_trip;
    s_xp.stk_kb = stk_kb;
    s_xp.warmup = warmup;
}

// Each call replaces the previous list, and a null text counts as empty.
void dirty_ram_xprobe_watch_set(const char* text) {
    s_xp.watching = true;
    s_xp.count = 0;
    const char* p = text ? text : "";
    // Parsing ends at 32 entries, and words beyond that are ignored.
    while (*p && s_xp.count < kXprobeMaxTargets) {
        p += std::strspn(p, " \t,;");
        if (!*p) break;
        char* end = nullptr;
        // Base 0 reads 0x10 as 16, 010 as 8 and 10 as 10.
        const unsigned long long v = std::strtoull(p, &end, 0);
        // A word that is no number ends the list: what came before it stands.
        if (end == p || (*end && !std::strchr(" \t,;", *end))) break;
        // Clearing the top three bits makes the segment aliases of one address equal: 0x80012340
        // and 0xA0012340 are both stored as 0x00012340.
        s_xp.targets[s_xp.count++] = uint32_t(v) & 0x1FFFFFFFu;
        p = end;
    }
}

uint32_t dirty_ram_xprobe_watch_count() { return s_xp.count; }

// Returns 0 past the end and leaves out untouched. A null out merely tests whether the index
// exists.
int dirty_ram_xprobe_watch_get(uint32_t index, uint32_t* out) {
    if (index >= s_xp.count) return 0;
    if (out) *out = s_xp.targets[index];
    return 1;
}

// The probe keeps the nesting of native and guest code; it has no trip of
// its own here, so the answer after a call never asks the unit to unwind.
extern "C" int dirty_ram_xprobe_call_note(CPUState*, uint32_t, uint32_t, int phase) {
    // Phase 0 enters a call and another phase leaves one. A leave without a matching enter stops
    // at zero, so the depth cannot go negative through this function.
    if (phase == 0) s_xp.depth++;
    else if (s_xp.depth > 0) s_xp.depth--;
    return 0;
}

// Hands out the live counter itself, so a write through the pointer shows in the report and in
// later call notes.
int32_t* dirty_ram_xprobe_depth_word() { return &s_xp.depth; }

std::string dirty_ram_xprobe_json() {
    JsonWriter w;
    w.begin_object().member("tripped", false).member("trip_frame", 0).member("mixed_depth_now", s_xp.depth);
    w.member("first_depth_frame", 0).member("first_depth_cycle", 0).member("frame_trip", s_xp.frame_trip);
    w.member("stk_kb_trip", s_xp.stk_kb).member("warmup", s_xp.warmup).key("watched");
    dbg_word_array(w, s_xp.targets, s_xp.count);
    w.key("summary").begin_array().end_array().key("detail").begin_array().end_array();
    return w.end_object().take();
}

void handle_xprobe(uint32_t id, const char*) {
    dbg_send_line(dbg_reply(id).key("xprobe").raw(dirty_ram_xprobe_json()).end_object().text());
}

// An absent key is stored as 0, not kept: a request that names only warmup also resets the other
// two settings.
void handle_xprobe_arm(uint32_t id, const char* line) {
    const int32_t ft = dbg_int_arg(line, "frame_trip", 0), kb = dbg_int_arg(line, "stk_kb", 0),
                  wu = dbg_int_arg(line, "warmup", 0);
    dirty_ram_xprobe_arm(ft, kb, wu);
    JsonWriter w = dbg_reply(id);
    dbg_send_line(w.member("frame_trip", ft).member("stk_kb", kb).member("warmup", wu).end_object().text());
}

void handle_xprobe_watch(uint32_t id, const char* line) {
    char text[512];
    // Without a targets string the list stays as it is and the command just reports it.
    if (json_get_str(line, "targets", text, sizeof text)) dirty_ram_xprobe_watch_set(text);
    const uint32_t n = dirty_ram_xprobe_watch_count();
    JsonWriter w = dbg_reply(id);
    w.member("count", n).key("watching").begin_array();
    // The list stops once its text passes 744 bytes.
    const size_t base = w.text().size();
    for (uint32_t i = 0; i < n && w.text().size() - base < 744; i++) {
        uint32_t t = 0;
        dirty_ram_xprobe_watch_get(i, &t);
        w.hex(t);
    }
    w.end_array();
    if (n == 0)
        w.member("note",
                 "no targets watched - the xprobe watched dump will be empty regardless of what the game "
                 "calls; pass targets=0x... to watch");
    dbg_send_line(w.end_object().text());
}

// ---- Segment misses ----

std::vector<SegmentMissSummary> psx_segment_miss_summary(uint32_t max) {
    const uint64_t total = psx_segment_miss_total();
    // Limits the count to the latest 4096 misses: a total of 5000 starts at 904.
    const uint64_t first = total > 4096 ? total - 4096 : 0;
    std::map<uint32_t, SegmentMissSummary> by_pc;
    for (uint64_t q = first; q < total; q++) {
        PsxSegmentMiss m{};
        psx_segment_miss_get(&m, q);
        // A pc seen for the first time gets a zeroed entry, so its count becomes 1 below.
        SegmentMissSummary& e = by_pc[m.pc];
        // The new value is built in full before it is assigned, so the old count is still
        // readable. Home and kind end up as those of the latest miss at this pc.
        e = SegmentMissSummary{m.pc, m.home, e.count + 1, m.kind};
    }
    std::vector<SegmentMissSummary> out;
    for (const auto& kv : by_pc) out.push_back(kv.second);
    // Ascending pc from the map, so a stable sort keeps pc order among ties.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    // Cutting after the sort drops the least counted entries.
    if (out.size() > max) out.resize(max);
    return out;
}

void handle_segment_misses(uint32_t id, const char* line) {
    constexpr size_t kLimit = 512 * 1024;
    try {
        const uint64_t total = psx_segment_miss_total();
        // A tail that is absent, zero or negative selects the summary.
        const int32_t tail = dbg_int_arg(line, "tail", 0);
        JsonWriter w = dbg_reply(id);
        w.member("total", total).member("unique", uint32_t(psx_segment_miss_unique()));
        // Each entry is listed while the reply leaves room for one more.
        if (tail <= 0) {
            w.key("summary").begin_array();
            bool first = true;
            for (const SegmentMissSummary& e : psx_segment_miss_summary(200)) {
                const size_t size = w.text().size();
                // Another entry is admitted while the text is at most 524175 bytes, which is
                // 524288 less 113. The size is tested before the object is opened, so the JSON is
                // never cut in the middle of an entry.
                if (first ? size > kLimit - 113 : size >= kLimit - 112) break;
                w.begin_object().key("pc").hex(e.pc).key("home").hex(e.home).member("count", uint64_t(e.count));
                w.member("kind", psx_segment_miss_kind_name(e.kind)).end_object();
                first = false;
            }
        } else {
            // Taking the minimum with total keeps total - n from wrapping, and 4096 keeps the walk
            // to the latest entries. A tail of 10 with a total of 3 lists 3.
            const uint64_t n = std::min<uint64_t>({total, uint64_t(tail), 4096});
            w.member("tail", n).key("entries").begin_array();
            for (uint64_t q = total - n; q < total; q++) {
                const size_t size = w.text().size();
                if (q == total - n ? size > kLimit - 161 : size >= kLimit - 160) break;
                PsxSegmentMiss m{};
                psx_segment_miss_get(&m, q);
                w.begin_object().member("seq", uint64_t(m.seq)).key("pc").hex(m.pc).key("home").hex(m.home);
                w.key("ra").hex(m.ra).key("sp").hex(m.sp).member("frame", uint32_t(m.frame));
                w.member("kind", psx_segment_miss_kind_name(m.kind)).end_object();
            }
        }
        // Closes whichever array the chosen branch left open, then the reply.
        dbg_send_line(w.end_array().end_object().text() + "\n");
    } catch (const std::bad_alloc&) { dbg_error(id, "oom"); }
}

// ---- Unknown dispatches ----

void handle_unknown_dispatch_log(uint32_t id, const char* line) {
    constexpr size_t kLimit = 2u << 20;
    constexpr uint32_t kRing = 65536, kSlots = 1024;
    try {
        const uint64_t total = crash_trace_unknown_seq_get();
        const int32_t unique = crash_trace_unknown_unique_count();
        int32_t tail = 0;
        JsonWriter w = dbg_reply(id);
        w.member("total", total).member("unique", unique);
        if (dbg_has_int_arg(line, "tail", &tail) && tail > 0) {
            const uint64_t n = std::min<uint64_t>({total, uint64_t(tail), kRing});
            // Built apart from the reply because the tail member comes first and its value, the
            // number of entries really sent, is known only after the loop.
            JsonWriter entries;
            entries.begin_array();
            uint64_t sent = 0;
            // The entries stop near the limit, measured without the tail count that goes before them.
            const size_t head = w.text().size();
            // Entries run from old to new, so if the size limit ends the loop early it is the
            // newest ones that are left out.
            for (uint64_t q = total - n; q < total && head + entries.text().size() - 1 <= kLimit - 256; q++, sent++) {
                UnknownDispatchRecord r{};
                crash_trace_unknown_get(&r, uint32_t(q));
                entries.begin_object().member("seq", uint64_t(r.seq)).key("addr").hex(r.addr).key("phys").hex(r.phys);
                entries.key("ra").hex(r.ra).key("a0").hex(r.a0).key("a1").hex(r.a1);
                entries.member("frame", uint32_t(r.frame)).end_object();
            }
            w.member("tail", sent).key("entries").raw(entries.end_array().text());
            dbg_send_line(w.end_object().text() + "\n");
        } else {
            // Picks from a copy: reading the summary leaves the counts alone.
            struct Pick {
                uint32_t slot, phys;
                uint64_t count;
            };
            std::vector<Pick> picks;
            for (uint32_t i = 0; i < kSlots; i++) {
                Pick p{i, 0, 0};
                // A slot that cannot be read or has a zero count is passed over.
                if (crash_trace_unknown_unique_get(i, &p.phys, &p.count) && p.count) picks.push_back(p);
            }
            // Picks were gathered in slot order, and the stable sort keeps that order among equal
            // counts.
            std::stable_sort(picks.begin(), picks.end(),
                             [](const Pick& a, const Pick& b) { return a.count > b.count; });
            w.key("summary").begin_array();
            // The 128 bytes held back leave room for one more entry and the closing text.
            for (size_t i = 0; i < picks.size() && i < 200 && w.text().size() <= kLimit - 128; i++) {
                w.begin_object().key("phys").hex(picks[i].phys).member("count", uint64_t(picks[i].count));
                w.end_object();
            }
            dbg_send_line(w.end_array().end_object().text() + "\n");
        }
    } catch (const std::bad_alloc&) { dbg_error(id, "oom"); }
}
