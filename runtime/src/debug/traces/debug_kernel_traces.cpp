// Guest kernel traces: the scheduler's thread context saves and restores,
// the event control block table read live from guest RAM, and the restore,
// register and probe traces, which nothing feeds here, so they answer empty
// with their usual shapes.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_memory.h"
#include "psx_thread_ctx.h"

namespace {

// The value starts at zero, so an address for which the peek stores nothing reads as 0.
uint32_t word_at(uint32_t addr) {
    uint32_t v = 0;
    psx_peek_word(addr, &v);
    return v;
}

uint8_t byte_at(uint32_t addr) {
    uint8_t v = 0;
    dbg_peek_byte(addr, &v);
    return v;
}

}  // namespace

// Shows the newest records, oldest first, by indexes that end at available - 1. With 300 saved and
// a count of 64, available is 256, shown is 64 and the indexes run from 192 to 255.
void handle_thread_ctx_ring(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 64);
    // A count of 0 is allowed and returns the totals with an empty list.
    count = count < 0 ? 0 : count > 256 ? 256 : count;
    const uint64_t total = psx_thread_ctx_total();
    const uint64_t available = total < 256 ? total : 256;
    const uint64_t shown = uint64_t(count) < available ? uint64_t(count) : available;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("available", available).key("entries").begin_array();
    PsxThreadCtxRecord r{};
    // The first index the recorder refuses ends the list early, so r is never written out stale.
    for (uint64_t i = available - shown; i < available && psx_thread_ctx_record(uint32_t(i), &r); ++i) {
        w.begin_object().member("seq", r.seq).member("frame", r.frame).member("op", r.op ? "restore" : "save");
        w.key("tcb").hex(r.tcb).key("resume_pc").hex(r.resume_pc).key("sp").hex(r.sp).key("ra").hex(r.ra);
        w.key("sr").hex(r.sr).key("epc").hex(r.epc).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

// Built from guest RAM and registers at the moment of the command, in the shape of a recorded
// snapshot. The CPU must exist, since its registers are part of the reply.
void handle_evcb_snapshot(uint32_t id, const char*) {
    if (!s_cpu) return dbg_error(id, "no cpu ptr");
    // Two words in low guest RAM give the table's address and its length in bytes.
    const uint32_t base = word_at(0x120), size = word_at(0x124);
    // Each block takes 28 bytes: a length of 448 gives 16 entries, and a partial block at the end
    // is left out.
    uint32_t count = size / 28;
    // The size comes from guest memory and may be anything, so the list is bounded.
    // evcb_total_bytes still reports the raw value, which can imply more entries than entry_count.
    if (count > 32) count = 32;
    JsonWriter w = dbg_reply(id);
    // No ring stands behind this snapshot, so both sequence members carry the largest 64-bit value
    // instead of a number.
    w.key("snapshot").begin_object().member("seq", UINT64_MAX).member("fn_entry_seq", UINT64_MAX);
    w.member("tag", "entry").key("evcb_base").hex(base).member("evcb_total_bytes", size).member("entry_count", count);
    w.key("a0").hex(s_cpu->gpr[4]).key("a1").hex(s_cpu->gpr[5]).key("v0").hex(s_cpu->gpr[2]);
    w.member("counter_7514", word_at(0x7514)).key("flag_755A").hex(byte_at(0x755A));
    w.key("flag_75C0").hex(word_at(0x75C0));
    w.member("frame", uint32_t(s_frame_count)).key("entries").begin_array();
    // Falls back to 2 MiB while no RAM size has been set, so the bounds test below has a limit to
    // work with.
    const uint32_t ram = g_psx_ram_size ? g_psx_ram_size : 0x200000;
    // Strips the segment bits to get an offset comparable with the RAM size: the constant alone
    // turns 0x8000E028 into 0xE028.
    const uint32_t first = base & g_psx_ram_mask & 0x7FFFFFu;
    // The block's five words under the kernel's own field names; the third is the event's specifier.
    const char* names[5] = {"class", "status", "spec", "mode", "fhandler"};
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t at = first + 28 * i;
        w.begin_object().member("i", i);
        // The whole 28-byte block must fit in RAM, though only its first 20 bytes are sent. A
        // block that does not fit is listed with zeros, so the list still has entry_count items;
        // the 64-bit sum cannot wrap.
        for (uint32_t k = 0; k < 5; k++) w.key(names[k]).hex(uint64_t(at) + 28 <= ram ? word_at(at + 4u * k) : 0);
        w.end_object();
    }
    // An empty line ends this reply, as it always has.
    dbg_send_line(w.end_array().end_object().end_object().text() + "\n");
}

void handle_restore_trace(uint32_t id, const char*) {
    dbg_ok_with_members(id, "\"total\":0,\"available\":0,\"entries\":[]");
}

void handle_restore_trace_window(uint32_t id, const char* line) {
    int32_t seq = -1;
    // The argument is still demanded and echoed back although the list is always empty; a negative
    // one counts as missing.
    if (!dbg_has_int_arg(line, "byte_seq", &seq) || seq < 0) return dbg_error(id, "missing byte_seq");
    JsonWriter w = dbg_reply(id);
    w.member("total", 0).member("available", 0).member("byte_seq", seq).key("entries").begin_array().end_array();
    dbg_send_line(w.member("emitted", 0).end_object().text());
}

void handle_thread_trace(uint32_t id, const char*) {
    dbg_ok_with_members(id, "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0");
}

void handle_sreg_trace_dump(uint32_t id, const char*) {
    dbg_ok_with_members(id, "\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0");
}

void handle_sreg_trace_find(uint32_t id, const char*) {
    dbg_ok_with_members(id, "\"found\":false,\"total\":0,\"entries\":[]");
}

void handle_sreg_trace_stats(uint32_t id, const char*) {
    dbg_ok_with_members(id, "\"total\":0,\"available\":0,\"capacity\":262144");
}

// The line can be null because handle_restore_trace does not look at it.
void handle_probe_trace(uint32_t id, const char*) { handle_restore_trace(id, nullptr); }

void handle_evcb_walk_dump(uint32_t id, const char*) {
    dbg_ok_with_members(id, "\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[]");
}

// The max_entries value repeats the 32-entry limit that handle_evcb_snapshot applies.
void handle_evcb_walk_stats(uint32_t id, const char*) {
    dbg_ok_with_members(id,
                        "\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,\"pending_active\":0,"
                        "\"ring_cap\":4096,\"max_entries\":32");
}

// The traces above have nothing to clear.
void handle_kernel_trace_clear(uint32_t id, const char*) { dbg_ok(id); }
