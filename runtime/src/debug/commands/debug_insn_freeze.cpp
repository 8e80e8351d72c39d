// Instruction freeze and guest watches: freeze the instruction log at the
// n-th dispatch of an address, and the register watches (freeze target, s3
// smear, ra loads, calls and returns in a window). The machine core counts
// the freeze; the watches' recorders are not part of this system, so their
// snapshots stay empty and the call ring records nothing.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "debug/server/debug_internal.h"
#include "psx_dispatch.h"

extern "C" {
// Holds the address as the request gave it, with no segment bits masked off, unlike
// g_insn_freeze_addr. Zero is the starting value.
uint32_t g_insn_freeze_on_target = 0;
// Says whether the snapshot fields below hold anything. Setting a target clears this flag only, so
// stale pc, insn and register values can remain and a reader must look at the flag first.
int32_t g_freeze_snap_valid = 0;
uint32_t g_freeze_snap_pc = 0, g_freeze_snap_insn = 0, g_freeze_snap_tcb = 0, g_freeze_snap_gpr[32] = {};
// The window counts as armed while lo is below hi, so the all-zero start means off.
uint32_t g_s3_smear_lo = 0, g_s3_smear_hi = 0, g_s3_smear_excl = 0;
int32_t g_s3_smear_valid = 0;
uint32_t g_s3_smear_pc = 0, g_s3_smear_insn = 0, g_s3_smear_old = 0, g_s3_smear_new = 0, g_s3_smear_tgt = 0,
         g_s3_smear_frame = 0;
// The value to watch for in ra. A new value clears the valid flag below and leaves the other
// snapshot fields as they are.
uint32_t g_ra_load_watch = 0;
int32_t g_ra_load_snap_valid = 0;
uint32_t g_ra_load_snap_pc = 0, g_ra_load_snap_insn = 0, g_ra_load_snap_before_ra = 0, g_ra_load_snap_srcaddr = 0,
         g_ra_load_snap_gpr[32] = {};
// Equal or reversed bounds mean the watch is off. There is no separate armed flag, so both must be
// written together.
uint32_t g_callret_lo = 0, g_callret_hi = 0;
// Running number of the next record. The reader takes the entries just below it from the ring, so
// setting it to 0 empties the listing without touching the ring itself.
uint64_t g_callret_seq = 0;
}

namespace {

// Everything but cyc is a uint32_t, so that the listing can reach each of those fields through one
// type of member pointer. A field of another width must be written by hand, as cyc is.
struct CallRetRecord {
    uint64_t cyc;
    uint32_t f, pc, tgt, sp_b, ra_b, s0_b, s3_b, path, pc_a, ra_a, sp_a, s0_a, s3_a, v0_a, bail, rfe, esc, in_exc,
        dstatic, dblocks, dexc, last_func;
};
// The size must stay a power of two and agree with the 64 and the mask 63 in handle_callret_watch.
CallRetRecord g_callret_ring[64];

// Indexed by MIPS register number, so entry 19 is s3 and entry 31 is ra.
const char* const REG_NAMES[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Adds the member to an object the caller has already opened and must still close. gpr must point
// to 32 words.
void regs_object(JsonWriter& w, const uint32_t* gpr) {
    w.key("regs").begin_object();
    for (int i = 0; i < 32; i++) w.key(REG_NAMES[i]).hex(gpr[i]);
    w.end_object();
}

bool callret_armed() { return g_callret_lo < g_callret_hi; }

// Takes the string "true" or a value that reads as a non-zero number, whether it came quoted or
// bare. A missing key reads as 0 and so as false.
bool flag_arg(const char* line, const char* key) {
    char b[16];
    if (!json_get_str(line, key, b, sizeof b)) return dbg_int_arg(line, key, 0) != 0;
    return !std::strcmp(b, "true") || dbg_int_arg(line, key, 0) != 0;
}

}  // namespace

void handle_insn_freeze(uint32_t id, const char* line) {
    uint32_t a;
    // The mask drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340.
    // Without addr the earlier address stays, and the request simply arms it again.
    if (dbg_hex_arg(line, "addr", &a)) g_insn_freeze_addr = a & 0x1FFFFFFFu;
    // nth is not remembered between requests: leaving it out sets it back to 1.
    g_insn_freeze_nth = uint32_t(dbg_int_arg(line, "nth", 1));
    // The count restarts and the log thaws together. An old count would make the n-th dispatch
    // come too early, and a log still frozen would take in nothing new.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    JsonWriter w = dbg_reply(id);
    w.key("freeze_addr").hex(g_insn_freeze_addr).member("nth", uint32_t(g_insn_freeze_nth));
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_insn_freeze_status(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.key("freeze_addr").hex(g_insn_freeze_addr).member("nth", uint32_t(g_insn_freeze_nth));
    // The sequence number is a fixed 0 in this reply, so only count and frozen tell how far the
    // freeze has come.
    w.member("count", uint32_t(g_insn_freeze_count))
        .member("frozen", g_insn_log_frozen ? 1u : 0u)
        .member("insn_log_seq", 0);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_insn_freeze_target(uint32_t id, const char* line) {
    uint32_t t;
    if (dbg_hex_arg(line, "target", &t)) g_insn_freeze_on_target = t;
    // Done even when the request names no target, so this command also serves to thaw the log. The
    // frozen flag is the one handle_insn_freeze clears.
    g_insn_log_frozen = 0;
    g_freeze_snap_valid = 0;
    dbg_send_line(dbg_reply(id).key("freeze_on_target").hex(g_insn_freeze_on_target).end_object().text() + "\n");
}

void handle_insn_freeze_snapshot(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("valid", int32_t(g_freeze_snap_valid)).key("pc").hex(g_freeze_snap_pc).key("insn").hex(g_freeze_snap_insn);
    w.key("tcb").hex(g_freeze_snap_tcb).key("target").hex(g_insn_freeze_on_target);
    regs_object(w, g_freeze_snap_gpr);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_s3_smear_watch(uint32_t id, const char* line) {
    uint32_t lo;
    // lo is what turns the request into a change. Without it the handler only reports, and hi or
    // excl sent alone are ignored.
    if (dbg_hex_arg(line, "lo", &lo)) {
        // Bounds that are not given fall back to 0 and not to their former values. With lo=0x1000
        // and no hi, the window is 0x1000 to 0 and the reply says armed false.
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
    // Without a value this is a plain query and an earlier snapshot stays valid.
    if (dbg_hex_arg(line, "value", &v)) {
        g_ra_load_watch = v;
        g_ra_load_snap_valid = 0;
    }
    JsonWriter w = dbg_reply(id);
    w.key("watch")
        .hex(g_ra_load_watch)
        .member("valid", int32_t(g_ra_load_snap_valid))
        .key("load_pc")
        .hex(g_ra_load_snap_pc);
    w.key("insn").hex(g_ra_load_snap_insn).key("before_ra").hex(g_ra_load_snap_before_ra);
    w.key("src_addr").hex(g_ra_load_snap_srcaddr);
    regs_object(w, g_ra_load_snap_gpr);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_callret_watch(uint32_t id, const char* line) {
    uint32_t lo = 0, hi = 0;
    const bool has_lo = dbg_hex_arg(line, "lo", &lo), has_hi = dbg_hex_arg(line, "hi", &hi);
    // Shared by the two ways of switching off. It clears the window and the sequence number, so a
    // later listing is empty, and it sends the whole reply, so the caller must return at once.
    auto disarm = [&](const char* note) {
        g_callret_lo = g_callret_hi = 0;
        g_callret_seq = 0;
        JsonWriter w = dbg_reply(id);
        w.member("armed", false).key("lo").hex(0).key("hi").hex(0);
        if (note) w.member("note", note);
        dbg_send_line(w.end_object().text() + "\n");
    };
    // Tested before the bounds, so disarm wins when the same request also carries lo and hi.
    if (flag_arg(line, "disarm")) return disarm(nullptr);
    // An empty window is stored as well and stops the watch; the note in the reply tells the user.
    // Either way the sequence restarts and older entries drop out of the listing.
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
    // A non-zero lo alone is refused before anything is stored, so a half-typed request can't stop
    // a running watch.
    if (has_lo && lo) {
        JsonWriter w;
        w.begin_object().member("id", int32_t(id)).member("ok", false).member("error", "lo without hi");
        w.member("armed", callret_armed()).key("lo").hex(g_callret_lo).key("hi").hex(g_callret_hi);
        w.member("note", "pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged");
        dbg_send_line(w.end_object().text() + "\n");
        return;
    }
    // Only lo=0 without hi gets here. A request with no lo falls through to the listing, even if
    // it has hi.
    if (has_lo) return disarm("disarmed (legacy lo=0 spelling; prefer disarm=true)");
    const uint64_t n = g_callret_seq < 64 ? g_callret_seq : 64;
    JsonWriter w = dbg_reply(id);
    w.member("armed", callret_armed()).key("lo").hex(g_callret_lo).key("hi").hex(g_callret_hi);
    w.member("total", g_callret_seq).key("entries").begin_array();
    // Each record is a number or a word, in this order.
    const auto word = [](const char* k, uint32_t CallRetRecord::*f) { return std::make_tuple(k, f, true); };
    const auto count = [](const char* k, uint32_t CallRetRecord::*f) { return std::make_tuple(k, f, false); };
    // The order here is the order of the members in the reply, and the flag picks hex or decimal.
    // A new field in CallRetRecord shows up only once it is added here.
    const std::tuple<const char*, uint32_t CallRetRecord::*, bool> fields[] = {
        count("f", &CallRetRecord::f),
        word("pc", &CallRetRecord::pc),
        word("tgt", &CallRetRecord::tgt),
        word("sp_b", &CallRetRecord::sp_b),
        word("ra_b", &CallRetRecord::ra_b),
        word("s0_b", &CallRetRecord::s0_b),
        word("s3_b", &CallRetRecord::s3_b),
        count("path", &CallRetRecord::path),
        word("pc_a", &CallRetRecord::pc_a),
        word("ra_a", &CallRetRecord::ra_a),
        word("sp_a", &CallRetRecord::sp_a),
        word("s0_a", &CallRetRecord::s0_a),
        word("s3_a", &CallRetRecord::s3_a),
        word("v0_a", &CallRetRecord::v0_a),
        count("bail", &CallRetRecord::bail),
        count("rfe", &CallRetRecord::rfe),
        count("esc", &CallRetRecord::esc),
        count("in_exc", &CallRetRecord::in_exc),
        count("dstatic", &CallRetRecord::dstatic),
        count("dblocks", &CallRetRecord::dblocks),
        count("dexc", &CallRetRecord::dexc),
        word("last_func", &CallRetRecord::last_func)};
    // Lists oldest first. With a sequence of 70, n is 64 and q runs from 6 to 69, which is slots 6
    // to 63 and then 0 to 5. The size test comes before each entry, so the text may pass the limit
    // by one entry; for n = 3 the limit is 1448 bytes.
    for (uint64_t q = g_callret_seq - n; q < g_callret_seq && w.text().size() < n * 512 - 88; q++) {
        const CallRetRecord& r = g_callret_ring[q & 63];
        w.begin_object().member("cyc", r.cyc);
        for (const auto& [k, f, is_word] : fields) {
            if (is_word) w.key(k).hex(r.*f);
            else w.member(k, r.*f);
        }
        w.end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}
