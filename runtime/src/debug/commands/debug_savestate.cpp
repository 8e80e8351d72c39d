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

constexpr int LAST_SLOT = 11;

void error_reply(uint32_t id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", int32_t(id), text);
}

}  // namespace

std::string card_txn_json(const SioCardTxn& t, int live) {
    static const char* reasons[] = {"open",       "success",       "abort_reselect", "abort_reset",
                                    "abort_slot", "abort_bad_cmd", "abort_other",    "card_rejected"};
    std::string s;
    char b[400];
    std::snprintf(b, sizeof b,
                  "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                  "\"start_byte_seq\":%u,"
                  "\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\",\"end_reason\":\"%s\","
                  "\"terminal_state\":%u,"
                  "\"live\":%s,\"tx\":[",
                  t.seq, unsigned(t.port), unsigned(t.cmd), unsigned(uint16_t(t.sector)), unsigned(t.bytes),
                  unsigned(t.acked), t.byte_seq_open, t.byte_seq_last, t.func_open, t.func_close,
                  t.outcome < 8 ? reasons[t.outcome] : "unknown", unsigned(t.end_state), live ? "true" : "false");
    s += b;
    const unsigned n = t.bytes < 256 ? t.bytes : 256;
    for (int side = 0; side < 2; side++) {
        const uint8_t* bytes = side ? t.answered : t.sent;
        for (unsigned i = 0; i < n; i++) {
            std::snprintf(b, sizeof b, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
            s += b;
        }
        s += side ? "]}" : "],\"rx\":[";
    }
    return s;
}

void emit_card_txn_json(const SioCardTxn& t, int live) { debug_server_send_line(card_txn_json(t, live).c_str()); }

void handle_card_txn_dump(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 16);
    count = count < 1 ? 1 : count > 65536 ? 65536 : count;
    const int32_t slot = dbg_int_arg(line, "slot", -1);
    const SioCardTxn* ring = nullptr;
    uint32_t h = 0;
    int open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &h, &open);
    const uint32_t n = closed < uint32_t(count) ? closed : uint32_t(count);
    const SioCardTxn* live = sio_get_card_txn_live();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%u,\"entries\":[",
        int32_t(id), closed, live ? "true" : "false", slot, n);
    int emitted = 0;
    for (uint32_t i = 0; ring && i < n; i++) {
        const SioCardTxn& t = ring[(h - n + i + SIO_TXN_CAP) % SIO_TXN_CAP];
        if (slot >= 0 && t.port != slot) continue;
        if (emitted) debug_server_send_line(",");
        emit_card_txn_json(t, 0);
        emitted++;
    }
    if (live && (slot < 0 || live->port == slot)) {
        if (emitted) debug_server_send_line(",");
        emit_card_txn_json(*live, 1);
        emitted++;
    }
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void handle_savestate(uint32_t id, const char* line) {
    int32_t slot = -1;
    if (!dbg_has_int_arg(line, "slot", &slot) || slot < 0) return error_reply(id, "missing slot");
    if (slot > LAST_SLOT) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}", int32_t(id), slot,
                              LAST_SLOT);
        return;
    }
    char op[16];
    if (!json_get_str(line, "op", op, sizeof op)) return error_reply(id, "missing op");
    const bool save = !std::strcmp(op, "save");
    if (!save && std::strcmp(op, "load")) return error_reply(id, "op must be save|load");
    // This build has no netplay engine: a session never runs, so no peer is a guest.
    if (psx_netplay_active()) return error_reply(id, "savestate refused (netplay guest; host-only)");
    const int r = save ? savestate_request_save(slot) : savestate_request_load(slot);
    if (!r)
        return error_reply(
            id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", int32_t(id), op, slot);
}

void handle_savestate_status(uint32_t id, const char*) {
    char buf[256];
    savestate_status_json(buf, sizeof buf);  // members only, placed after ok
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", int32_t(id), buf[0] ? "," : "", buf);
}

// Where a state could be taken now: the resume point the slots would use and
// whether it is safe, and whether a mod callback or host call is running.
void handle_snapshot_status(uint32_t id, const char*) {
    const uint32_t pc = s_cpu ? savestate_resolve_resume_pc(s_cpu, s_cpu->pc) : 0;
    const int calls = psx_snapshot_host_calls();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%d,\"site\":0,\"pc\":\"0x%08X\",\"safe\":%"
        "s}",
        int32_t(id), psx_mod_function_entry_active() ? "true" : "false", calls, pc,
        pc && savestate_resume_pc_ok(pc) ? "true" : "false");
}

void handle_card_mgr_trace(uint32_t id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}", int32_t(id));
}

void handle_card_mgr_clear(uint32_t id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", int32_t(id)); }
