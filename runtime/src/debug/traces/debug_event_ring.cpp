// The event ring: a flight recorder of interrupt, DMA and device-event
// traffic with the guest context of each entry, always on, plus the
// memory-card read summary and the card data-write watch that follow card
// bytes from the serial port into RAM.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/text.h"
#include "debug/server/debug_internal.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_overlay.h"

namespace {

// One recorded event. The hooks in debug_event_hooks.cpp choose kind, detail and aux; the rest is
// sampled when the entry is made. detail keeps 8 bits only, so a larger channel, line or reason
// number would lose its high bits.
struct EventRingEntry {
    uint64_t seq, cycle;
    uint32_t pc, func, ovl, istat, imask, aux;
    uint16_t kind;
    uint8_t mode, detail;
};

// Must stay a power of two: a sequence number finds its slot by masking with EV_CAP - 1, so entry
// 65537 lands in slot 1 over entry 1.
constexpr uint64_t EV_CAP = 65536;
EventRingEntry s_ev[EV_CAP];
// The number the next entry gets, which is also the count recorded since the last clear. It keeps
// growing after the ring is full; readers work out from it which entries are still held.
uint64_t s_ev_seq = 0;

// Kinds count from 1 in the order of the Kind enum in debug_event_hooks.cpp, so a kind added there
// needs its name at the same place here and a higher upper bound. A zeroed entry reads as NONE.
const char* kind_name(uint16_t k) {
    static const char* const names[] = {"IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                        "DMA_DONE",    "MODE",     "DMA_SCHED",   "ENQ",          "DEQ"};
    return k >= 1 && k <= 10 ? names[k - 1] : "NONE";
}

// Names the modes 1 to 3 that event_ring_record_aux picks.
const char* mode_name(uint8_t m) {
    static const char* const names[] = {"STATIC", "NATIVE_OVERLAY", "INTERP"};
    return m >= 1 && m <= 3 ? names[m - 1] : "UNKNOWN";
}

void entry_json(JsonWriter& w, const EventRingEntry& e) {
    w.begin_object().member("seq", e.seq).member("cycle", e.cycle).member("kind", kind_name(e.kind));
    w.member("mode", mode_name(e.mode)).key("pc").hex(e.pc).key("func").hex(e.func).key("ovl").hex(e.ovl);
    w.key("istat").hex(e.istat).key("imask").hex(e.imask).member("detail", uint32_t(e.detail)).key("aux").hex(e.aux);
    w.end_object();
}

}  // namespace

// Takes the next number and overwrites whatever its slot held; it never refuses an entry. i_stat
// and i_mask are read at the call, so a hook must run after the register change it wants to show.
// pc is the last store's address, not that of the instruction being run. An overlay in progress
// decides the mode before the interpreter is asked, so mode 3 means interpreting with no overlay
// in progress.
extern "C" void event_ring_record_aux(int kind, int detail, uint32_t aux) {
    const uint64_t q = s_ev_seq;
    s_ev_seq = q + 1;
    EventRingEntry& e = s_ev[q & (EV_CAP - 1)];
    const int32_t ovl = overlay_loader_get_inprogress();
    e = EventRingEntry{q,
                       psx_get_cycle_count(),
                       g_debug_last_store_pc,
                       g_debug_current_func_addr,
                       uint32_t(ovl),
                       i_stat,
                       i_mask,
                       aux,
                       uint16_t(kind),
                       uint8_t(ovl                                ? 2
                                   : dirty_ram_interp_is_active() ? 3
                                                                  : 1),
                       uint8_t(detail)};
}

extern "C" void event_ring_record(int kind, int detail) { event_ring_record_aux(kind, detail, 0); }

// Numbering starts at 0 again, so sequence numbers from before and after a clear can't be
// compared.
void event_ring_clear() {
    s_ev_seq = 0;
    std::memset(s_ev, 0, sizeof s_ev);
}

// Writes the held entries, oldest first, and returns how many, or -1 when the file can't be
// opened. A null path picks the default name.
int event_ring_dump_file(const char* path) {
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(path ? path : "event_ring.json", &full, &why);
    if (!f) return -1;
    std::fputs("[", f);
    int n = 0;
    // After 70000 events the first entry still held is 70000 - 65536 = 4464; below the capacity
    // the walk starts at 0.
    for (uint64_t q = s_ev_seq > EV_CAP ? s_ev_seq - EV_CAP : 0; q < s_ev_seq; q++, n++) {
        // A new writer for each entry keeps only one entry's text in memory, not the whole ring's.
        JsonWriter e;
        entry_json(e, s_ev[q & (EV_CAP - 1)]);
        std::fprintf(f, "%s%s", n ? ",\n" : "", e.text().c_str());
    }
    std::fputs("]\n", f);
    std::fclose(f);
    return n;
}

// The newest count events (256 when not positive) while the text stays
// 600 bytes inside limit.
void event_ring_dump_json(JsonWriter& w, int count, size_t limit) {
    const uint64_t n = count > 0 ? uint64_t(count) : 256;
    // Text the caller wrote earlier doesn't count against limit; only what is added from here on
    // does.
    const size_t base = w.text().size();
    w.begin_object().member("total", s_ev_seq).key("events").begin_array();
    const uint64_t held = s_ev_seq < EV_CAP ? s_ev_seq : EV_CAP;
    // Starts n entries back, or at the oldest held: with 70000 recorded and n 256, at 69744. The
    // walk goes forward in time, so when the room runs out it is the newest entries that are left
    // out. The 600 bytes kept free leave space for one more entry and the closing brackets.
    for (uint64_t q = s_ev_seq - (n < held ? n : held); q < s_ev_seq && w.text().size() - base + 600 < limit; q++)
        entry_json(w, s_ev[q & (EV_CAP - 1)]);
    w.end_array().end_object();
}

void handle_event_ring_dump(uint32_t id, const char* line) {
    std::string path = dbg_str_arg(line, "path", 256);
    if (path.empty()) path = "event_ring.json";
    const int n = event_ring_dump_file(path.c_str());
    if (n < 0) return dbg_error(id, "event_ring file open failed");
    dbg_send_line(dbg_reply(id).member("file", path).member("entries", n).end_object().text() + "\n");
}

void handle_event_ring_tail(uint32_t id, const char* line) {
    int32_t n = dbg_int_arg(line, "n", 64);
    // Bounds the reply as well as the count, since the room below grows by 256 bytes for each
    // event asked for.
    n = n < 1 ? 1 : n > 4000 ? 4000 : n;
    JsonWriter w = dbg_reply(id);
    w.key("ring");
    // The ring's text is kept under the room n events were given.
    event_ring_dump_json(w, n, size_t(n) * 256 + 512 - w.text().size());
    dbg_send_line(w.end_object().text());
}

void handle_event_ring_clear(uint32_t id, const char*) {
    event_ring_clear();
    dbg_ok_with_members(id, "\"cleared\":true", true);
}

// ---- Memory-card read summary and data-write watch ----

namespace {

// One card read. dest_ram stays 0 until card_read_summary_set_dest fills it in, and data_peek
// stays zero when the read came without data.
struct CardReadEntry {
    uint64_t seq, cycle;
    uint32_t current_func, last_store_pc;
    uint16_t sector;
    uint8_t slot, command, checksum, data_idx;
    uint32_t dest_ram;
    uint8_t data_peek[16];
};

// One store that matched the armed byte: the store's address, value and width, with the card
// state, index and slot saved when the byte was armed.
struct CardDataWrite {
    uint64_t seq, cycle;
    uint32_t addr, store_pc, func, value;
    uint16_t mc_state;
    uint8_t mc_idx, width, slot;
};

// WRITES must be a power of two because its ring index is masked. READS needn't be: that table
// fills once and doesn't wrap.
constexpr uint32_t READS = 32, WRITES = 4096;
CardReadEntry s_reads[READS];
uint32_t s_read_count = 0;
uint64_t s_read_seq = 0;
CardDataWrite s_writes[WRITES];
uint32_t s_write_head = 0;
uint64_t s_write_seq = 0;
// The byte being looked for and where it came from. It means something only while
// g_card_data_write_armed is set.
struct {
    uint8_t value, data_idx, slot;
    uint16_t state;
} s_watch;

}  // namespace

extern "C" {

int g_card_data_write_armed = 0;

void card_read_summary_record(int slot, uint8_t command, uint16_t sector, uint8_t checksum, int32_t data_index,
                              const uint8_t* data) {
    // Keeps the first 32 reads after a reset and drops later ones, so a reset is needed to see new
    // traffic.
    if (s_read_count >= READS) return;
    CardReadEntry& e = s_reads[s_read_count++];
    e = CardReadEntry{};
    e.seq = s_read_seq++;
    e.cycle = psx_get_cycle_count();
    e.current_func = g_debug_current_func_addr;
    e.last_store_pc = g_debug_last_store_pc;
    e.sector = sector;
    e.slot = uint8_t(slot);
    e.command = uint8_t(command & 0x7F);
    e.checksum = checksum;
    e.data_idx = uint8_t(data_index);
    // Copies 16 bytes whatever the read's length, so a non-null data must point to at least that
    // many.
    if (data) std::memcpy(e.data_peek, data, sizeof e.data_peek);
}

// Belongs to the newest entry, so it has to follow the card_read_summary_record call of the same
// read. With no entry it does nothing.
void card_read_summary_set_dest(uint32_t addr) {
    if (s_read_count) s_reads[s_read_count - 1].dest_ram = addr;
}

void card_read_summary_reset() {
    std::memset(s_reads, 0, sizeof s_reads);
    s_read_count = 0;
    s_read_seq = 0;
}

// Holds one byte at a time: arming again before a match replaces the byte still waited for, which
// then leaves no entry.
void card_data_writes_arm(uint8_t byte, uint32_t card_state, int32_t data_index, int slot) {
    s_watch.value = byte;
    s_watch.state = uint16_t(card_state);
    s_watch.data_idx = uint8_t(data_index);
    s_watch.slot = uint8_t(slot);
    g_card_data_write_armed = 1;
    // Follows each change of the armed flag in this file; keep the pair together when adding
    // another.
    debug_write_log_refresh();
}

// Returns 1 when the store was taken as the armed byte's arrival, else 0. Only the low byte of
// value is compared, so a word store of 0x12345678 matches an armed 0x78.
int card_data_writes_check(uint32_t addr, uint32_t value, uint8_t width) {
    if (!g_card_data_write_armed || uint8_t(value) != s_watch.value) return 0;
    CardDataWrite& w = s_writes[s_write_head];
    w = CardDataWrite{
        s_write_seq++, psx_get_cycle_count(), addr,  g_debug_last_store_pc, g_debug_current_func_addr, value,
        s_watch.state, s_watch.data_idx,      width, s_watch.slot};
    s_write_head = (s_write_head + 1) & (WRITES - 1);
    // One match uses up the byte: later stores of the same value are ignored until the next
    // arming.
    g_card_data_write_armed = 0;
    debug_write_log_refresh();
    return 1;
}

void card_data_writes_reset() {
    std::memset(s_writes, 0, sizeof s_writes);
    s_write_head = 0;
    s_write_seq = 0;
    g_card_data_write_armed = 0;
    debug_write_log_refresh();
}

}  // extern "C"

void handle_card_read_summary(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("count", s_read_count).member("cap", READS).key("entries").begin_array();
    // Size is tested before an entry is added, so the text can pass the bound by one entry.
    for (uint32_t i = 0; i < s_read_count && w.text().size() <= 15871; i++) {
        const CardReadEntry& e = s_reads[i];
        w.begin_object().member("seq", e.seq).member("cyc", e.cycle).member("slot", uint32_t(e.slot));
        w.key("cmd").hex(e.command, 2).member("sector", uint32_t(e.sector)).key("checksum").hex(e.checksum, 2);
        w.member("data_idx", uint32_t(e.data_idx)).key("current_func").hex(e.current_func);
        w.key("last_store_pc").hex(e.last_store_pc).key("dest_ram").hex(e.dest_ram);
        w.member("data_peek", text_hex(e.data_peek, 16, true)).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_card_read_summary_reset(uint32_t id, const char*) {
    card_read_summary_reset();
    dbg_ok_with_members(id, "", true);
}

void handle_card_data_writes(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 256);
    count = count < 1 ? 1 : count > int32_t(WRITES) ? int32_t(WRITES) : count;
    const uint64_t avail = s_write_seq < WRITES ? s_write_seq : WRITES;
    const uint32_t n = uint32_t(uint64_t(count) < avail ? uint64_t(count) : avail);
    JsonWriter w = dbg_reply(id);
    w.member("total_seq", s_write_seq).member("avail", uint64_t(avail)).member("count", n).key("entries").begin_array();
    for (uint32_t i = 0; i < n && w.text().size() < 65024; i++) {
        // Oldest of the n newest first. Adding WRITES keeps the sum from going below zero: with
        // head 3, n 5 and i 0 it gives 4094, the slot five writes back across the wrap.
        const CardDataWrite& d = s_writes[(s_write_head - n + i + WRITES) & (WRITES - 1)];
        w.begin_object().member("seq", d.seq).member("cyc", d.cycle).key("addr").hex(d.addr).key("value").hex(d.value);
        w.member("width", uint32_t(d.width)).member("mc_state", uint32_t(d.mc_state));
        w.member("mc_idx", uint32_t(d.mc_idx)).member("slot", uint32_t(d.slot)).key("store_pc").hex(d.store_pc);
        w.key("func").hex(d.func).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_card_data_writes_reset(uint32_t id, const char*) {
    card_data_writes_reset();
    dbg_ok_with_members(id, "", true);
}
