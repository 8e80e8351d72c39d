// Overlay loader switches and views: candidate tables, the native-call ring,
// shadow-diff results, interrupt suppression, the native block list, the
// dispatch probe and the event-stepping granularity, through the loader's face.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_clock.h"
#include "psx_overlay.h"

namespace {

// A JSON value the loader writes into a buffer of the given size, inside the reply under key.
void loader_value(uint32_t id, const char* key, size_t size, int (*dump)(char*, int), bool newline = true) {
    // Callers ask for up to 2 MiB, so the buffer is on the heap. The nothrow form gives a null
    // pointer on failure, which is answered with an error reply instead of an exception.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) {
        JsonWriter w;
        w.begin_object().member("id", int32_t(id)).member("ok", false).member("error", "oom").end_object();
        dbg_send_line(w.text() + "\n");
        return;
    }
    buf[0] = 0;
    const int n = dump(buf.get(), int(size));
    // The text is inserted raw, so the dump must already have written valid JSON. A length of zero
    // or less, or an empty buffer, becomes null to keep the reply well formed, and strnlen stops
    // at the buffer's end even without a terminator.
    const std::string value = n > 0 && buf[0] ? std::string(buf.get(), strnlen(buf.get(), size)) : "null";
    dbg_send_line(dbg_reply(id).key(key).raw(value).end_object().text() + (newline ? "\n" : ""));
}

// loader_value accepts a plain function pointer that receives just a buffer and its size, so the
// address for a filtered dump travels through this variable. It must be set before loader_value is
// called with either wrapper below.
uint32_t s_candidates_at = 0;
int candidates_at(char* b, int n) { return overlay_loader_dump_candidates_at(s_candidates_at, b, n); }
int lazy_at(char* b, int n) { return overlay_loader_dump_lazy_at(s_candidates_at, b, n); }

}  // namespace

void handle_overlay_candidates(uint32_t id, const char* line) {
    uint32_t pc;
    // Without pc the unfiltered dump is sent and s_candidates_at keeps its earlier value. With pc,
    // a non-zero lazy chooses the lazy view of that address.
    if (!dbg_hex_arg(line, "pc", &pc)) return loader_value(id, "candidates", 64u << 10, overlay_loader_dump_candidates);
    s_candidates_at = pc;
    loader_value(id, "candidates", 64u << 10, dbg_int_arg(line, "lazy", 0) ? lazy_at : candidates_at);
}

void handle_overlay_static_entries(uint32_t id, const char*) {
    dbg_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void handle_overlay_native_ring(uint32_t id, const char*) {
    // This view has the largest buffer, and its reply goes out without the extra line feed that
    // the other loader_value views append.
    loader_value(id, "ring", 2u << 20, overlay_loader_dump_native_ring, false);
}
void handle_overlay_shadow_dump(uint32_t id, const char*) {
    loader_value(id, "shadow", 256u << 10, overlay_loader_dump_shadow);
}
void handle_overlay_shadow_detail(uint32_t id, const char*) {
    loader_value(id, "detail", 8u << 10, overlay_loader_dump_shadow_detail);
}

void handle_overlay_irq_suppress_on(uint32_t id, const char*) {
    overlay_loader_set_irq_suppress(1, 0);
    dbg_ok_with_members(id, "\"irq_suppress\":1", true);
}

void handle_overlay_irq_suppress_off(uint32_t id, const char*) {
    int32_t on = 0;
    uint32_t rate = 0;
    uint64_t suppressed = 0;
    // The count is read before suppression is switched off, so the reply does not depend on what
    // switching off does to the counter.
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    dbg_send_line(dbg_reply(id).member("irq_suppress", 0).member("was_suppressed", suppressed).end_object().text() +
                  "\n");
}

void handle_overlay_irq_ratelimit(uint32_t id, const char* line) {
    int32_t n = dbg_int_arg(line, "n", 1);
    // Values below 2 become 1, so a negative number never reaches the unsigned cast: -3 and 0 both
    // send and report 1, while 5 stays 5. The call below also turns suppression on.
    if (n < 2) n = 1;
    overlay_loader_set_irq_suppress(1, uint32_t(n));
    dbg_send_line(dbg_reply(id).member("irq_suppress", 1).member("ratelimit", n).end_object().text() + "\n");
}

void handle_overlay_native_event_granularity(uint32_t id, const char* line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode, sizeof mode)) return dbg_error(id, "missing mode (conservative|normal)");
    // Only the exact word conservative sets the flag; any other mode text selects normal. The
    // reply is taken from the flag, so it shows which of the two is in force.
    g_event_step_conservative = !std::strcmp(mode, "conservative") ? 1 : 0;
    JsonWriter w = dbg_reply(id);
    w.member("event_granularity", g_event_step_conservative ? "conservative" : "normal");
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_overlay_diff_on(uint32_t id, const char*) {
    overlay_loader_set_diff_mode(1);
    dbg_ok_with_members(id, "\"diff_mode\":1", true);
}

void handle_overlay_diff_off(uint32_t id, const char*) {
    overlay_loader_set_diff_mode(0);
    dbg_ok_with_members(id, "\"diff_mode\":0", true);
}

void handle_overlay_native_on(uint32_t id, const char*) {
    overlay_loader_set_native_exec(1);
    dbg_ok_with_members(id, "\"native_exec\":1", true);
}

void handle_overlay_native_off(uint32_t id, const char*) {
    overlay_loader_set_native_exec(0);
    dbg_ok_with_members(id, "\"native_exec\":0", true);
}

void handle_overlay_native_block(uint32_t id, const char* line) {
    // Clearing comes before adding, so one request with both clear and addr leaves just that
    // address blocked. With neither, the command only reports the list.
    if (dbg_int_arg(line, "clear", 0)) overlay_loader_native_block_clear();
    uint32_t addr;
    if (dbg_hex_arg(line, "addr", &addr)) overlay_loader_native_block_add(addr);
    uint32_t list[64];
    int n = overlay_loader_native_block_list(list, 64);
    // The result is held between 0 and 64 before it serves as the length of list, which has 64
    // slots.
    n = n < 0 ? 0 : n > 64 ? 64 : n;
    JsonWriter w = dbg_reply(id);
    w.member("count", n).member("hits", uint64_t(overlay_loader_native_block_hits())).key("blocked");
    dbg_word_array(w, list, uint32_t(n));
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_overlay_cps_probe(uint32_t id, const char* line) {
    uint32_t addr;
    // With addr the probe is set and then read in the same request; without it the probe is only
    // read, so a client can set it once and poll.
    if (dbg_hex_arg(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
    uint32_t pc = 0, found = 0, in_range = 0;
    uint64_t count = 0;
    int32_t ci = 0, nrange = 0, matched = 0, outcome = 0;
    overlay_loader_cps_probe_get(&pc, &count, &found, &ci, &nrange, &matched, &outcome, &in_range);
    JsonWriter w = dbg_reply(id);
    w.key("probe_pc").hex(pc).member("count", count).key("chosen_addr").hex(found).member("ci", ci);
    w.member("chosen_nranges", nrange).member("cands_in_range", in_range).member("crc_matched", matched);
    dbg_send_line(w.member("outcome", outcome).end_object().text() + "\n");
}

void handle_overlay_rescan(uint32_t id, const char*) {
    overlay_loader_rescan();
    dbg_ok_with_members(id, "", true);
}
