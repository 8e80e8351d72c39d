// Save-state requests and status, the snapshot-safety probe, the memory-card
// manager trace (an interface with nothing behind it here) and the card
// transaction dump with its record writer.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "psx_dispatch.h"
#include "psx_render_pass.h"
#include "psx_sio.h"
#include "netplay/netplay.h"
#include "state/savestate_slots.h"

namespace {

// The highest slot number, itself allowed, so requests may name slots 0 to 11.
constexpr int LAST_SLOT = 11;

void error_reply(uint32_t id, const char* text) {
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", false).member("error", text);
    dbg_send_line(w.end_object().text());
}

}  // namespace

void card_txn_into(JsonWriter& w, const SioCardTxn& t, int live) {
    // Indexed by the transaction's outcome, so the order of the names must follow the outcome
    // values. Anything from 8 up is reported as "unknown" instead of reading past the table.
    static const char* reasons[] = {"open",       "success",       "abort_reselect", "abort_reset",
                                    "abort_slot", "abort_bad_cmd", "abort_other",    "card_rejected"};
    w.begin_object().member("txn_seq", t.seq).member("slot", unsigned(t.port)).key("cmd").hex(t.cmd, 2);
    w.key("sector").hex(uint16_t(t.sector), 4).member("bytes", unsigned(t.bytes)).member("acks", unsigned(t.acked));
    w.member("start_byte_seq", t.byte_seq_open).member("end_byte_seq", t.byte_seq_last);
    w.key("start_func").hex(t.func_open).key("end_func").hex(t.func_close);
    w.member("end_reason", t.outcome < 8 ? reasons[t.outcome] : "unknown")
        .member("terminal_state", unsigned(t.end_state));
    w.member("live", live != 0);
    // Caps the listed bytes, not the reported count: a transaction of 300 bytes says "bytes":300
    // but lists the first 256 in each direction. A reader should not take the array length for the
    // transfer length.
    const unsigned n = t.bytes < 256 ? t.bytes : 256;
    for (int side = 0; side < 2; side++) {
        // Both passes use the same n, so entry i of "tx" and entry i of "rx" have the same byte
        // index.
        const uint8_t* bytes = side ? t.answered : t.sent;
        w.key(side ? "rx" : "tx").begin_array();
        for (unsigned i = 0; i < n; i++) w.hex(bytes[i], 2);
        w.end_array();
    }
    w.end_object();
}

std::string card_txn_json(const SioCardTxn& t, int live) {
    JsonWriter w;
    card_txn_into(w, t, live);
    return w.take();
}

void handle_card_txn_dump(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 16);
    // Clamped before the conversion to unsigned below, where a negative count would turn into a
    // huge one: -5 becomes 1.
    count = count < 1 ? 1 : count > 65536 ? 65536 : count;
    const int32_t slot = dbg_int_arg(line, "slot", -1);
    const SioCardTxn* ring = nullptr;
    uint32_t h = 0;
    int open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &h, &open);
    // Fewer closed transactions than asked for shortens the list; with none, n is 0 and the loop
    // over the ring does not run.
    const uint32_t n = closed < uint32_t(count) ? closed : uint32_t(count);
    const SioCardTxn* live = sio_get_card_txn_live();
    JsonWriter w = dbg_reply(id);
    w.member("total_closed", closed).member("open", live != nullptr).member("slot_filter", slot).member("count", n);
    w.key("entries").begin_array();
    int emitted = 0;
    for (uint32_t i = 0; ring && i < n; i++) {
        // Walks the newest n entries from oldest to newest, with h as the position just past the
        // newest. For h = 2 and n = 5 the indices are SIO_TXN_CAP - 3, - 2 and - 1, then 0 and 1.
        // Adding the capacity before the modulo handles this wrap.
        const SioCardTxn& t = ring[(h - n + i + SIO_TXN_CAP) % SIO_TXN_CAP];
        // The filter applies after the newest n were chosen, so a slot filter can return fewer
        // entries than "count" even when older matches exist. "emitted" gives the real number.
        if (slot >= 0 && t.port != slot) continue;
        card_txn_into(w, t, 0);
        emitted++;
    }
    // The open transaction is not part of n. It comes last, marked live, so "emitted" can be one
    // more than "count".
    if (live && (slot < 0 || live->port == slot)) {
        card_txn_into(w, *live, 1);
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

void handle_savestate(uint32_t id, const char* line) {
    int32_t slot = -1;
    // A missing slot and a negative one get the same answer; the upper bound is checked separately
    // so that its message can name the valid range.
    if (!dbg_has_int_arg(line, "slot", &slot) || slot < 0) return error_reply(id, "missing slot");
    if (slot > LAST_SLOT) {
        error_reply(id,
                    ("slot " + std::to_string(slot) + " out of range (0.." + std::to_string(LAST_SLOT) + ")").c_str());
        return;
    }
    char op[16];
    if (!json_get_str(line, "op", op, sizeof op)) return error_reply(id, "missing op");
    const bool save = !std::strcmp(op, "save");
    // From here on save being false means the op is exactly "load", which the choice of request
    // below relies on.
    if (!save && std::strcmp(op, "load")) return error_reply(id, "op must be save|load");
    // This build has no netplay engine: a session never runs, so no peer is a guest.
    if (psx_netplay_active()) return error_reply(id, "savestate refused (netplay guest; host-only)");
    // A result of 0 from either request counts as a refusal, and one text covers both operations,
    // so it lists reasons that may not apply to the one asked for.
    const int r = save ? savestate_request_save(slot) : savestate_request_load(slot);
    if (!r)
        return error_reply(
            id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    dbg_send_line(dbg_reply(id).member("op", op).member("slot", slot).end_object().text());
}

void handle_savestate_status(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    savestate_status_json(w);
    dbg_send_line(w.end_object().text());
}

// Where a state could be taken now: the resume point the slots would use and
// whether it is safe, and whether a mod callback or host call is running.
void handle_snapshot_status(uint32_t id, const char*) {
    // Without a CPU state pc stays 0, and the && in the "safe" member then yields false without
    // asking savestate_resume_pc_ok about address 0.
    const uint32_t pc = s_cpu ? savestate_resolve_resume_pc(s_cpu, s_cpu->pc) : 0;
    const int calls = psx_snapshot_host_calls();
    JsonWriter w = dbg_reply(id);
    w.member("callback_active", psx_mod_function_entry_active() != 0).member("host_call_depth", int32_t(calls));
    w.member("site", 0).key("pc").hex(pc).member("safe", pc && savestate_resume_pc_ok(pc));
    dbg_send_line(w.end_object().text());
}

void handle_card_mgr_trace(uint32_t id, const char*) {
    // A fixed, empty trace: clients still find the members they parse, with no entries to walk.
    dbg_ok_with_members(id, "\"total\":0,\"oldest\":0,\"entries\":[]");
}

void handle_card_mgr_clear(uint32_t id, const char*) { dbg_ok(id); }
