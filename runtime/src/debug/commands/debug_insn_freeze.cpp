// Instruction freeze and guest watches: freeze the instruction log at the
// n-th dispatch of an address, and the register watches (freeze target, s3
// smear, ra loads, calls and returns in a window). The machine core counts
// the freeze; the watches' recorders are not part of this system, so their
// snapshots stay empty and the call ring records nothing.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_dispatch.h"

extern "C" {
uint32_t g_insn_freeze_on_target = 0;
int32_t g_freeze_snap_valid = 0;
uint32_t g_freeze_snap_pc = 0, g_freeze_snap_insn = 0, g_freeze_snap_tcb = 0, g_freeze_snap_gpr[32] = {};
uint32_t g_s3_smear_lo = 0, g_s3_smear_hi = 0, g_s3_smear_excl = 0;
int32_t g_s3_smear_valid = 0;
uint32_t g_s3_smear_pc = 0, g_s3_smear_insn = 0, g_s3_smear_old = 0, g_s3_smear_new = 0, g_s3_smear_tgt = 0,
         g_s3_smear_frame = 0;
uint32_t g_ra_load_watch = 0;
int32_t g_ra_load_snap_valid = 0;
uint32_t g_ra_load_snap_pc = 0, g_ra_load_snap_insn = 0, g_ra_load_snap_before_ra = 0, g_ra_load_snap_srcaddr = 0,
         g_ra_load_snap_gpr[32] = {};
uint32_t g_callret_lo = 0, g_callret_hi = 0;
uint64_t g_callret_seq = 0;
}

namespace {

struct CallRetRecord {
    uint64_t cyc;
    uint32_t f, pc, tgt, sp_b, ra_b, s0_b, s3_b, path, pc_a, ra_a, sp_a, s0_a, s3_a, v0_a, bail, rfe, esc, in_exc,
        dstatic, dblocks, dexc, last_func;
};
CallRetRecord g_callret_ring[64];

const char* const REG_NAMES[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

void regs_object(char* b, size_t size, int* p, const uint32_t* gpr) {
    *p += std::snprintf(b + *p, size - size_t(*p), ",\"regs\":{");
    for (int i = 0; i < 32; i++)
        *p += std::snprintf(b + *p, size - size_t(*p), "%s\"%s\":\"0x%08X\"", i ? "," : "", REG_NAMES[i], gpr[i]);
    *p += std::snprintf(b + *p, size - size_t(*p), "}");
}

bool callret_armed() { return g_callret_lo < g_callret_hi; }

bool flag_arg(const char* line, const char* key) {
    char b[16];
    if (!json_get_str(line, key, b, sizeof b)) return dbg_int_arg(line, key, 0) != 0;
    return !std::strcmp(b, "true") || dbg_int_arg(line, key, 0) != 0;
}

}  // namespace

void handle_insn_freeze(uint32_t id, const char* line) {
    uint32_t a;
    if (dbg_hex_arg(line, "addr", &a)) g_insn_freeze_addr = a & 0x1FFFFFFFu;
    g_insn_freeze_nth = uint32_t(dbg_int_arg(line, "nth", 1));
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    JsonWriter w = dbg_reply(id);
    w.key("freeze_addr").hex(g_insn_freeze_addr).member("nth", uint32_t(g_insn_freeze_nth));
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_insn_freeze_status(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.key("freeze_addr").hex(g_insn_freeze_addr).member("nth", uint32_t(g_insn_freeze_nth));
    w.member("count", uint32_t(g_insn_freeze_count))
        .member("frozen", g_insn_log_frozen ? 1u : 0u)
        .member("insn_log_seq", 0);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_insn_freeze_target(uint32_t id, const char* line) {
    uint32_t t;
    if (dbg_hex_arg(line, "target", &t)) g_insn_freeze_on_target = t;
    g_insn_log_frozen = 0;
    g_freeze_snap_valid = 0;
    dbg_send_line(dbg_reply(id).key("freeze_on_target").hex(g_insn_freeze_on_target).end_object().text() + "\n");
}

void handle_insn_freeze_snapshot(uint32_t id, const char*) {
    char b[2048];
    int p = std::snprintf(b, sizeof b,
                          "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%"
                          "08X\",\"target\":\"0x%08X\"",
                          int32_t(id), g_freeze_snap_valid, g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb,
                          g_insn_freeze_on_target);
    regs_object(b, sizeof b, &p, g_freeze_snap_gpr);
    std::snprintf(b + p, sizeof b - size_t(p), "}\n");
    debug_server_send_line(b);
}

void handle_s3_smear_watch(uint32_t id, const char* line) {
    uint32_t lo;
    if (dbg_hex_arg(line, "lo", &lo)) {
        uint32_t hi = 0, excl = 0;
        dbg_hex_arg(line, "hi", &hi);
        dbg_hex_arg(line, "excl", &excl);
        g_s3_smear_lo = lo;
        g_s3_smear_hi = hi;
        g_s3_smear_excl = excl;
        g_s3_smear_valid = 0;
    }
    JsonWriter w = dbg_reply(id);
    w.member("armed", g_s3_smear_lo < g_s3_smear_hi).key("lo").hex(g_s3_smear_lo).key("hi").hex(g_s3_smear_hi);
    w.key("excl").hex(g_s3_smear_excl).member("valid", int32_t(g_s3_smear_valid)).key("pc").hex(g_s3_smear_pc);
    w.key("insn").hex(g_s3_smear_insn).key("s3_old").hex(g_s3_smear_old).key("s3_new").hex(g_s3_smear_new);
    w.key("call_target").hex(g_s3_smear_tgt).member("frame", uint32_t(g_s3_smear_frame));
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_ra_load_watch(uint32_t id, const char* line) {
    uint32_t v;
    if (dbg_hex_arg(line, "value", &v)) {
        g_ra_load_watch = v;
        g_ra_load_snap_valid = 0;
    }
    char b[2048];
    int p = std::snprintf(b, sizeof b,
                          "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":"
                          "\"0x%08X\",\"before_ra\":\"0x%08X\","
                          "\"src_addr\":\"0x%08X\"",
                          int32_t(id), g_ra_load_watch, g_ra_load_snap_valid, g_ra_load_snap_pc, g_ra_load_snap_insn,
                          g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr);
    regs_object(b, sizeof b, &p, g_ra_load_snap_gpr);
    std::snprintf(b + p, sizeof b - size_t(p), "}\n");
    debug_server_send_line(b);
}

void handle_callret_watch(uint32_t id, const char* line) {
    uint32_t lo = 0, hi = 0;
    const bool has_lo = dbg_hex_arg(line, "lo", &lo), has_hi = dbg_hex_arg(line, "hi", &hi);
    auto disarm = [&](const char* note) {
        g_callret_lo = g_callret_hi = 0;
        g_callret_seq = 0;
        JsonWriter w = dbg_reply(id);
        w.member("armed", false).key("lo").hex(0).key("hi").hex(0);
        if (note) w.member("note", note);
        dbg_send_line(w.end_object().text() + "\n");
    };
    if (flag_arg(line, "disarm")) return disarm(nullptr);
    if (has_lo && has_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        g_callret_seq = 0;
        JsonWriter w = dbg_reply(id);
        w.key("lo").hex(lo).key("hi").hex(hi).member("armed", callret_armed());
        if (!callret_armed()) w.member("note", "empty window (hi <= lo) - NOT recording");
        dbg_send_line(w.end_object().text() + "\n");
        return;
    }
    if (has_lo && lo) {
        JsonWriter w;
        w.begin_object().member("id", int32_t(id)).member("ok", false).member("error", "lo without hi");
        w.member("armed", callret_armed()).key("lo").hex(g_callret_lo).key("hi").hex(g_callret_hi);
        w.member("note", "pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged");
        dbg_send_line(w.end_object().text() + "\n");
        return;
    }
    if (has_lo) return disarm("disarmed (legacy lo=0 spelling; prefer disarm=true)");
    const uint64_t n = g_callret_seq < 64 ? g_callret_seq : 64;
    std::string s;
    char b[640];
    std::snprintf(b, sizeof b,
                  "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%" PRIu64
                  ",\"entries\":[",
                  int32_t(id), callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi, g_callret_seq);
    s += b;
    for (uint64_t q = g_callret_seq - n; q < g_callret_seq && s.size() < n * 512 - 88; q++) {
        const CallRetRecord& r = g_callret_ring[q & 63];
        std::snprintf(b, sizeof b,
                      "%s{\"cyc\":%" PRIu64
                      ",\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"sp_b\":\"0x%08X\",\"ra_b\":\"0x%08X\",\"s0_b\":"
                      "\"0x%08X\","
                      "\"s3_b\":\"0x%08X\",\"path\":%u,\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\","
                      "\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\","
                      "\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%"
                      "u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
                      q + n == g_callret_seq ? "" : ",", r.cyc, r.f, r.pc, r.tgt, r.sp_b, r.ra_b, r.s0_b, r.s3_b,
                      r.path, r.pc_a, r.ra_a, r.sp_a, r.s0_a, r.s3_a, r.v0_a, r.bail, r.rfe, r.esc, r.in_exc, r.dstatic,
                      r.dblocks, r.dexc, r.last_func);
        s += b;
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}
