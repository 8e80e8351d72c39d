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

struct LockstepChecker {
    int32_t lo = -1, hi = -1;
    bool window = false;
    int32_t record_only = 0;
};
LockstepChecker s_ls_block, s_ls_func;

struct CrossCallProbe {
    int32_t frame_trip = 0, stk_kb = 0, warmup = 0;
    bool watching = false;
    uint32_t targets[kXprobeMaxTargets] = {};
    uint32_t count = 0;
    int32_t depth = 0;  // guest calls out of native code now in progress
};
CrossCallProbe s_xp;

std::string window_json(const LockstepChecker& c) {
    char b[128];
    std::snprintf(b, sizeof b, "{\"on\":%s,\"lo\":%d,\"hi\":%d,\"record_only\":%d}", c.window ? "true" : "false", c.lo,
                  c.hi, c.record_only);
    return b;
}

// Writes s into buf when it fits; the formatted length either way.
int put_json(char* buf, size_t size, const std::string& s) {
    if (buf && size) {
        const size_t n = std::min(s.size(), size - 1);
        std::memcpy(buf, s.data(), n);
        buf[n] = 0;
    }
    return int(s.size());
}

// The request keys of both lockstep commands, applied to one checker.
void apply_lockstep_keys(const char* line, void (*set_record_only)(int32_t), void (*set_window)(int32_t, int32_t)) {
    const int32_t lo = dbg_int_arg(line, "lo", -1), hi = dbg_int_arg(line, "hi", -1);
    const int32_t ro = dbg_int_arg(line, "record_only", -1);
    if (ro >= 0) set_record_only(ro);
    if (lo >= 0 && hi >= 0) set_window(lo, hi);
}

}  // namespace

// ---- Lockstep checkers ----

void ls_set_window(int32_t lo, int32_t hi) { s_ls_block = LockstepChecker{lo, hi, true, s_ls_block.record_only}; }
void ls_set_record_only(int32_t on) { s_ls_block.record_only = on; }
void ls_func_set_window(int32_t lo, int32_t hi) { s_ls_func = LockstepChecker{lo, hi, true, s_ls_func.record_only}; }
void ls_func_set_record_only(int32_t on) { s_ls_func.record_only = on; }

int ls_get_diverge_json(char* buf, size_t size) {
    return put_json(buf, size,
                    "{\"found\":false,\"kind\":\"none\",\"frame\":0,\"block\":\"0x00000000\",\"pc\":\"0x00000000\","
                    "\"addr\":\"0x00000000\","
                    "\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000000\",\"reg\":-1,\"blocks_"
                    "checked\":0,\"window\":" +
                        window_json(s_ls_block) + ",\"div_idx\":-1,\"trace\":[]}");
}

int ls_get_func_json(char* buf, size_t size) {
    return put_json(
        buf, size,
        "{\"found\":false,\"kind\":\"none\",\"frame\":0,\"entry\":\"0x00000000\",\"pc\":\"0x00000000\",\"addr\":"
        "\"0x00000000\","
        "\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000000\",\"reg\":-1,\"segments_checked\":0,"
        "\"skip_mmio\":0,\"skip_dma\":0,\"skip_exception\":0,\"skip_recursion\":0,\"skip_budget\":0,\"window\":" +
            window_json(s_ls_func) + ",\"trace_ops\":0,\"replay_ops\":0,\"steps\":0,\"div_idx\":-1,\"trace\":[]}");
}

void handle_lockstep(uint32_t id, const char* line) {
    apply_lockstep_keys(line, ls_set_record_only, ls_set_window);
    char b[4096];
    ls_get_diverge_json(b, sizeof b);
    dbg_send_line(dbg_reply(id).key("lockstep").raw(b).end_object().text());
}

void handle_lockstep_func(uint32_t id, const char* line) {
    apply_lockstep_keys(line, ls_func_set_record_only, ls_func_set_window);
    char b[8192];
    ls_get_func_json(b, sizeof b);
    dbg_send_line(dbg_reply(id).key("lockstep_func").raw(b).end_object().text());
}

// ---- Cross-call probe ----

void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup) {
    s_xp.frame_trip = frame_trip;
    s_xp.stk_kb = stk_kb;
    s_xp.warmup = warmup;
}

void dirty_ram_xprobe_watch_set(const char* text) {
    s_xp.watching = true;
    s_xp.count = 0;
    const char* p = text ? text : "";
    while (*p && s_xp.count < kXprobeMaxTargets) {
        p += std::strspn(p, " \t,;");
        if (!*p) break;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(p, &end, 0);
        // A word that is no number ends the list: what came before it stands.
        if (end == p || (*end && !std::strchr(" \t,;", *end))) break;
        s_xp.targets[s_xp.count++] = uint32_t(v) & 0x1FFFFFFFu;
        p = end;
    }
}

uint32_t dirty_ram_xprobe_watch_count() { return s_xp.count; }

int dirty_ram_xprobe_watch_get(uint32_t index, uint32_t* out) {
    if (index >= s_xp.count) return 0;
    if (out) *out = s_xp.targets[index];
    return 1;
}

// The probe keeps the nesting of native and guest code; it has no trip of
// its own here, so the answer after a call never asks the unit to unwind.
extern "C" int dirty_ram_xprobe_call_note(CPUState*, uint32_t, uint32_t, int phase) {
    if (phase == 0) s_xp.depth++;
    else if (s_xp.depth > 0) s_xp.depth--;
    return 0;
}

int dirty_ram_xprobe_json(char* buf, size_t size) {
    std::string s;
    dbg_appendf(
        s,
        "{\"tripped\":false,\"trip_frame\":0,\"mixed_depth_now\":%d,\"first_depth_frame\":0,\"first_depth_cycle\":0,"
        "\"frame_trip\":%d,\"stk_kb_trip\":%d,\"warmup\":%d,\"watched\":[",
        s_xp.depth, s_xp.frame_trip, s_xp.stk_kb, s_xp.warmup);
    for (uint32_t i = 0; i < s_xp.count; i++) dbg_appendf(s, "%s\"0x%08X\"", i ? "," : "", s_xp.targets[i]);
    s += "],\"summary\":[],\"detail\":[]}";
    return put_json(buf, size, s);
}

void handle_xprobe(uint32_t id, const char*) {
    static char b[56000];
    dirty_ram_xprobe_json(b, sizeof b);
    dbg_send_line(dbg_reply(id).key("xprobe").raw(b).end_object().text());
}

void handle_xprobe_arm(uint32_t id, const char* line) {
    const int32_t ft = dbg_int_arg(line, "frame_trip", 0), kb = dbg_int_arg(line, "stk_kb", 0),
                  wu = dbg_int_arg(line, "warmup", 0);
    dirty_ram_xprobe_arm(ft, kb, wu);
    JsonWriter w = dbg_reply(id);
    dbg_send_line(w.member("frame_trip", ft).member("stk_kb", kb).member("warmup", wu).end_object().text());
}

void handle_xprobe_watch(uint32_t id, const char* line) {
    char text[512];
    if (json_get_str(line, "targets", text, sizeof text)) dirty_ram_xprobe_watch_set(text);
    const uint32_t n = dirty_ram_xprobe_watch_count();
    std::string list;
    for (uint32_t i = 0; i < n && list.size() < 744; i++) {
        uint32_t t = 0;
        dirty_ram_xprobe_watch_get(i, &t);
        dbg_appendf(list, "%s\"0x%08X\"", i ? "," : "", t);
    }
    std::string s;
    dbg_appendf(s, "{\"id\":%d,\"ok\":true,\"count\":%u,\"watching\":[", int32_t(id), n);
    s += list + "]";
    if (n == 0)
        s += ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of what the game "
             "calls; pass "
             "targets=0x... to watch\"";
    debug_server_send_line((s + "}").c_str());
}

// ---- Segment misses ----

std::vector<SegmentMissSummary> psx_segment_miss_summary(uint32_t max) {
    const uint64_t total = psx_segment_miss_total();
    const uint64_t first = total > 4096 ? total - 4096 : 0;
    std::map<uint32_t, SegmentMissSummary> by_pc;
    for (uint64_t q = first; q < total; q++) {
        PsxSegmentMiss m{};
        psx_segment_miss_get(&m, q);
        SegmentMissSummary& e = by_pc[m.pc];
        e = SegmentMissSummary{m.pc, m.home, e.count + 1, m.kind};
    }
    std::vector<SegmentMissSummary> out;
    for (const auto& kv : by_pc) out.push_back(kv.second);
    // Ascending pc from the map, so a stable sort keeps pc order among ties.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    if (out.size() > max) out.resize(max);
    return out;
}

void handle_segment_misses(uint32_t id, const char* line) {
    constexpr size_t kLimit = 512 * 1024;
    try {
        const uint64_t total = psx_segment_miss_total();
        const int32_t tail = dbg_int_arg(line, "tail", 0);
        std::string s;
        s.reserve(kLimit);
        dbg_appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"unique\":%u", int32_t(id), total,
                    psx_segment_miss_unique());
        if (tail <= 0) {
            s += ",\"summary\":[";
            bool first = true;
            for (const SegmentMissSummary& e : psx_segment_miss_summary(200)) {
                if (first ? s.size() > kLimit - 113 : s.size() >= kLimit - 112) break;
                dbg_appendf(s, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%" PRIu64 ",\"kind\":\"%s\"}",
                            first ? "" : ",", e.pc, e.home, e.count, psx_segment_miss_kind_name(e.kind));
                first = false;
            }
        } else {
            const uint64_t n = std::min<uint64_t>({total, uint64_t(tail), 4096});
            dbg_appendf(s, ",\"tail\":%" PRIu64 ",\"entries\":[", n);
            for (uint64_t q = total - n; q < total; q++) {
                const bool first = q == total - n;
                if (first ? s.size() > kLimit - 161 : s.size() >= kLimit - 160) break;
                PsxSegmentMiss m{};
                psx_segment_miss_get(&m, q);
                dbg_appendf(s,
                            "%s{\"seq\":%" PRIu64
                            ",\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,"
                            "\"kind\":\"%s\"}",
                            first ? "" : ",", m.seq, m.pc, m.home, m.ra, m.sp, m.frame,
                            psx_segment_miss_kind_name(m.kind));
            }
        }
        debug_server_send_line((s + "]}\n").c_str());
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
        std::string s;
        s.reserve(kLimit);
        dbg_appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"unique\":%d", int32_t(id), total, unique);
        if (dbg_has_int_arg(line, "tail", &tail) && tail > 0) {
            const uint64_t n = std::min<uint64_t>({total, uint64_t(tail), kRing});
            std::string entries;
            uint64_t sent = 0;
            for (uint64_t q = total - n; q < total && s.size() + entries.size() <= kLimit - 256; q++, sent++) {
                UnknownDispatchRecord r{};
                crash_trace_unknown_get(&r, uint32_t(q));
                dbg_appendf(entries,
                            "%s{\"seq\":%" PRIu64
                            ",\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                            "\"a1\":\"0x%08X\",\"frame\":%u}",
                            sent ? "," : "", r.seq, r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
            }
            dbg_appendf(s, ",\"tail\":%" PRIu64 ",\"entries\":[", sent);
            s += entries;
        } else {
            // Picks from a copy: reading the summary leaves the counts alone.
            struct Pick {
                uint32_t slot, phys;
                uint64_t count;
            };
            std::vector<Pick> picks;
            for (uint32_t i = 0; i < kSlots; i++) {
                Pick p{i, 0, 0};
                if (crash_trace_unknown_unique_get(i, &p.phys, &p.count) && p.count) picks.push_back(p);
            }
            std::stable_sort(picks.begin(), picks.end(),
                             [](const Pick& a, const Pick& b) { return a.count > b.count; });
            s += ",\"summary\":[";
            for (size_t i = 0; i < picks.size() && i < 200 && s.size() <= kLimit - 128; i++)
                dbg_appendf(s, "%s{\"phys\":\"0x%08X\",\"count\":%" PRIu64 "}", i ? "," : "", picks[i].phys,
                            picks[i].count);
        }
        debug_server_send_line((s + "]}\n").c_str());
    } catch (const std::bad_alloc&) { dbg_error(id, "oom"); }
}
