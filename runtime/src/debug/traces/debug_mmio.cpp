// I/O register traces and the RAM read watch: the I/O write ring, its GP1
// copy, the I/O read ring over armed ranges, and their commands.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "cpu_state.h"
#include "psx_ram.h"
#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace {

// Powers of two are required: Ring wraps its head, and dump_ring its slot, by masking with the
// capacity less one.
constexpr uint32_t MMIO_CAP = 262144, GP1_CAP = 524288;
constexpr uint32_t GP1_ADDR = 0x1F801814u;
constexpr int RTRACE_RANGES = 8;

struct MmioTraceRecord {
    uint64_t seq;
    uint32_t addr, value, func, store_pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t width;
};

// The head is the next slot to be written, and seq counts the pushes since the last reset. While
// seq is below cap the oldest record is in slot 0; after that it is the one at head. A null rec
// means no ring, which push does not test, so callers must.
struct Ring {
    MmioTraceRecord* rec = nullptr;
    uint64_t seq = 0;
    uint32_t head = 0;
    uint32_t cap = 0;
    // A second call keeps the block already held but takes the new n as cap, so n must not grow
    // between calls.
    void alloc(uint32_t n) {
        cap = n;
        // A ring that cannot be had stays absent; its commands say so. Fresh
        // memory is already zero, so its pages are not touched until used.
        if (!rec) rec = static_cast<MmioTraceRecord*>(std::calloc(n, sizeof(MmioTraceRecord)));
        seq = 0;
        head = 0;
    }
    void clear() {
        seq = 0;
        head = 0;
        if (rec) std::memset(rec, 0, sizeof(MmioTraceRecord) * cap);
    }
    // Taking the record by value lets one record go into two rings, each giving it its own
    // sequence number.
    void push(MmioTraceRecord r) {
        r.seq = seq++;
        rec[head] = r;
        head = (head + 1) & (cap - 1);
    }
};

Ring s_mmio_trace, s_gp1_trace, s_mmio_rtrace;
// Ranges are half open, with hi excluded, and hold addresses without their segment bits.
TraceRange s_mmio_rtrace_ranges[RTRACE_RANGES];
int32_t s_mmio_rtrace_range_count = 0;
// Equal bounds make an empty range, so nothing matches until the environment sets one.
uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;

// The bus calls the read trace for the I/O page's words a range reaches.
void watch_reads(const TraceRange& r) {
    constexpr uint32_t PAGE = 0x1F801000u, END = PAGE + 0x1000u;
    const uint32_t hi = r.hi < END ? r.hi : END;
    // The start is rounded down to a word: a range from 0x1F801072 to 0x1F801078 flags the words
    // at 0x1F801070 and 0x1F801074. The flags are thus coarser than the range, and
    // debug_server_trace_mmio_read makes the exact test. A range outside the page flags nothing.
    for (uint32_t a = (r.lo > PAGE ? r.lo : PAGE) & ~3u; a < hi; a += 4) g_psx_io_read_watch[(a >> 2) & 1023u] = 1;
}

// A freeze frame of 0 means no freeze. Otherwise the rings stop growing from that frame on, which
// preserves what led up to it.
bool frozen() { return g_capture_freeze_frame && uint32_t(s_frame_count) >= g_capture_freeze_frame; }

// Captures the guest's state as it is at the access. Without a CPU the register members stay zero,
// while the address, value and interrupt registers are still filled.
MmioTraceRecord make(uint32_t a, uint32_t v, uint8_t w) {
    const CPUState* c = debug_cpu_ptr;
    MmioTraceRecord r{};
    r.addr = a;
    r.value = v;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    if (c) {
        r.cpu_pc = debug_live_pc(c);
        r.ra = c->gpr[31];
        r.sp = c->gpr[29];
        r.a0 = c->gpr[4];
        r.a1 = c->gpr[5];
        r.a2 = c->gpr[6];
        r.a3 = c->gpr[7];
        r.sr = c->cop0[PSX_COP0_SR];
        r.epc = c->cop0[PSX_COP0_EPC];
    }
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    r.frame = uint32_t(s_frame_count);
    r.width = w;
    return r;
}

uint32_t guest_ra() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }

// mmio_dump, rtrace_dump and gp1_dump walk their ring the same way.
template <class Keep, class Emit>
void dump_ring(uint32_t id, const char* line, const Ring& ring, int32_t def_count, Keep keep, Emit emit) {
    int32_t count = dbg_int_arg(line, "count", def_count);
    // Counts below 1 are dealt with first, so the cast to unsigned cannot turn a negative one into
    // a huge one.
    count = count < 1 ? 1 : uint32_t(count) > ring.cap ? int32_t(ring.cap) : count;
    const bool newest = dbg_int_arg(line, "newest", 0) != 0;
    const uint64_t total = ring.seq;
    const uint32_t avail = total < ring.cap ? uint32_t(total) : ring.cap;
    // A reply budget of 512 bytes a record, held to 128 MiB. The largest ask of the 262144-record
    // rings reaches that bound exactly, before the extra 256.
    uint64_t limit = uint64_t(count) * 512 + 256;
    if (limit > 134217728u) limit = 134217728u;
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"total\":" + std::to_string(total) +
        ",\"available\":" + std::to_string(avail) + ",\"entries\":[";
    int32_t emitted = 0;
    // Newest first starts just behind head, and the mask turns 0 - 1 into the last slot. Oldest
    // first starts at slot 0 until the ring has wrapped, then at head, the slot due to be
    // overwritten next.
    uint32_t slot = newest ? (ring.head - 1) & (ring.cap - 1) : (total < ring.cap ? 0 : ring.head);
    for (uint32_t i = 0; i < avail && emitted < count && s.size() < limit - 256; i++) {
        const MmioTraceRecord& r = ring.rec[slot];
        slot = newest ? (slot - 1) & (ring.cap - 1) : (slot + 1) & (ring.cap - 1);
        // Filtered records do not use up the count, so the walk goes on through the ring until
        // enough have matched.
        if (!keep(r)) continue;
        if (emitted) s += ",";
        s += emit(r);
        emitted++;
    }
    debug_server_send_line((s + "],\"emitted\":" + std::to_string(emitted) + "}").c_str());
}

std::string mmio_json(const MmioTraceRecord& r) {
    JsonWriter w;
    w.begin_object().member("seq", r.seq).key("addr").hex(r.addr).key("val").hex(r.value).key("func").hex(r.func);
    w.key("pc").hex(r.store_pc).key("cpu_pc").hex(r.cpu_pc).key("ra").hex(r.ra).key("sp").hex(r.sp);
    w.key("a0").hex(r.a0).key("a1").hex(r.a1).key("a2").hex(r.a2).key("a3").hex(r.a3).key("sr").hex(r.sr);
    w.key("epc").hex(r.epc).key("i_stat").hex(r.i_stat).key("i_mask").hex(r.i_mask).member("frame", r.frame);
    return w.member("w", uint32_t(r.width)).end_object().take();
}

void dump_mmio(uint32_t id, const char* line, const Ring& ring, const char* missing) {
    if (!ring.rec) return dbg_error(id, missing);
    uint32_t want = 0;
    const bool by_addr = dbg_hex_arg(line, "addr", &want);
    const int32_t flo = dbg_int_arg(line, "frame_lo", -1), fhi = dbg_int_arg(line, "frame_hi", -1);
    dump_ring(
        id, line, ring, 65536,
        [&](const MmioTraceRecord& r) {
            // Filters that were not given let every record through, a negative frame bound
            // counting as not given. The address is compared exactly as recorded, segment bits
            // included.
            return !(by_addr && r.addr != want) && !(flo >= 0 && int32_t(r.frame) < flo) &&
                !(fhi >= 0 && int32_t(r.frame) > fhi);
        },
        mmio_json);
}

}  // namespace

// Must run before the rings are used; until then the trace functions find no memory and skip them.
// Two ranges are armed from the start, which leaves six of the eight for handle_rtrace_arm.
void debug_mmio_init() {
    s_mmio_trace.alloc(MMIO_CAP);
    s_gp1_trace.alloc(GP1_CAP);
    s_mmio_rtrace.alloc(MMIO_CAP);
    s_mmio_rtrace_ranges[0] = TraceRange{0x1F801800u, 0x1F801804u};
    s_mmio_rtrace_ranges[1] = TraceRange{0x1F801070u, 0x1F801078u};
    s_mmio_rtrace_range_count = 2;
    watch_reads(s_mmio_rtrace_ranges[0]);
    watch_reads(s_mmio_rtrace_ranges[1]);
}

// Expects two numbers with a comma between them, the upper one excluded: 0x80010000,0x80010010
// watches 16 bytes. Without a comma the watch stays as it was.
void debug_read_watch_from_env() {
    const char* e = psx_env_get("PSX_READ_WATCH");
    if (!e || !*e) return;
    char t[64];
    std::snprintf(t, sizeof t, "%s", e);
    char* comma = std::strchr(t, ',');
    if (!comma) return;
    *comma = 0;
    // Base 0 takes the base from the prefix: 0x for hexadecimal, a leading 0 for octal, otherwise
    // decimal.
    s_rwatch_lo = uint32_t(std::strtoul(t, nullptr, 0));
    s_rwatch_hi = uint32_t(std::strtoul(comma + 1, nullptr, 0));
    // An empty or reversed range switches the watch off.
    g_ram_read_watch_active = s_rwatch_hi > s_rwatch_lo ? 1 : 0;
}

extern "C" {

// The address is compared as it arrives, with no masking, so the bounds must be given in the same
// form.
void debug_server_trace_ram_read_watch(uint32_t a, uint32_t v) {
    if (a >= s_rwatch_lo && a < s_rwatch_hi) debug_rec_append(4, a, v, 0, 0);
}

// In quiet mode a write is only counted. Otherwise the digest and the general record come before
// the ring checks, so they see the write even when the rings are frozen or absent.
void debug_server_trace_mmio_write(uint32_t a, uint32_t v, uint8_t w) {
    if (s_fmv_quiet) {
        s_fp.quiet_writes++;
        return;
    }
    debug_write_digest_mmio(a, v);
    debug_rec_append(2, a, v, g_debug_last_store_pc, guest_ra());
    if (!s_mmio_trace.rec || frozen()) return;
    const MmioTraceRecord r = make(a, v, w);
    s_mmio_trace.push(r);
    // The same write gets a different sequence number in each ring, so match the two by frame or
    // register values, not by seq.
    if (a == GP1_ADDR && s_gp1_trace.rec) s_gp1_trace.push(r);
}

void debug_server_trace_mmio_read(uint32_t a, uint32_t v, uint8_t w) {
    if (s_fmv_quiet) return;
    debug_rec_append(3, a, v, g_debug_last_store_pc, guest_ra());
    if (!s_mmio_rtrace.rec || !s_mmio_rtrace_range_count || frozen()) return;
    // The ranges were stored without segment bits, so the address is stripped for the comparison;
    // the record keeps the address as it came.
    const uint32_t p = a & PSX_SEG_MASK;
    // Any overlap counts: a one-byte read at 0x1F801803 hits the range from 0x1F801800 to
    // 0x1F801804, one at 0x1F801804 does not. The return after the push keeps a read that lies in
    // two ranges from being recorded twice.
    for (int i = 0; i < s_mmio_rtrace_range_count; i++)
        if (p + w > s_mmio_rtrace_ranges[i].lo && p < s_mmio_rtrace_ranges[i].hi) {
            s_mmio_rtrace.push(make(a, v, w));
            return;
        }
}

}  // extern "C"

void handle_mmio_dump(uint32_t id, const char* line) {
    dump_mmio(id, line, s_mmio_trace, "mmio trace not initialized");
}
void handle_rtrace_dump(uint32_t id, const char* line) { dump_mmio(id, line, s_mmio_rtrace, "rtrace not initialized"); }

void handle_gp1_dump(uint32_t id, const char* line) {
    if (!s_gp1_trace.rec) return dbg_error(id, "gp1 trace not initialized");
    const int32_t flo = dbg_int_arg(line, "frame_lo", 0), fhi = dbg_int_arg(line, "frame_hi", 2147483647);
    // Every record here has the same address, so there is no address filter and the entries leave
    // it out.
    dump_ring(
        id, line, s_gp1_trace, 4096,
        [&](const MmioTraceRecord& r) { return int32_t(r.frame) >= flo && int32_t(r.frame) <= fhi; },
        [](const MmioTraceRecord& r) {
            JsonWriter w;
            w.begin_object().member("seq", r.seq).key("val").hex(r.value).key("func").hex(r.func);
            w.key("pc").hex(r.store_pc).key("cpu_pc").hex(r.cpu_pc).key("ra").hex(r.ra).key("sp").hex(r.sp);
            w.key("a0").hex(r.a0).key("a1").hex(r.a1).key("sr").hex(r.sr).key("epc").hex(r.epc);
            return w.member("frame", r.frame).end_object().take();
        });
}

void handle_rtrace_arm(uint32_t id, const char* line) {
    // No command here removes a range, so once the eight slots are taken this error stays.
    if (s_mmio_rtrace_range_count >= RTRACE_RANGES) return dbg_error(id, "max ranges reached");
    uint32_t lo, hi;
    if (!dbg_hex_arg(line, "lo", &lo)) return dbg_error(id, "missing lo");
    if (!dbg_hex_arg(line, "hi", &hi)) return dbg_error(id, "missing hi");
    // The slot is claimed only after both bounds have been parsed, so a bad command uses none up.
    const int slot = s_mmio_rtrace_range_count++;
    s_mmio_rtrace_ranges[slot] = TraceRange{lo & PSX_SEG_MASK, hi & PSX_SEG_MASK};
    // Without these flags the bus would not report the new range's reads, and the armed range
    // would stay silent.
    watch_reads(s_mmio_rtrace_ranges[slot]);
    JsonWriter w = dbg_reply(id);
    w.member("slot", slot).key("lo").hex(s_mmio_rtrace_ranges[slot].lo).key("hi").hex(s_mmio_rtrace_ranges[slot].hi);
    dbg_send_line(w.end_object().text());
}

void handle_rtrace_ranges(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("count", s_mmio_rtrace_range_count).key("ranges").begin_array();
    for (int i = 0; i < s_mmio_rtrace_range_count; i++) {
        w.begin_object().member("slot", i).key("lo").hex(s_mmio_rtrace_ranges[i].lo);
        w.key("hi").hex(s_mmio_rtrace_ranges[i].hi).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_rtrace_stats(uint32_t id, const char*) {
    const uint64_t t = s_mmio_rtrace.seq;
    JsonWriter w = dbg_reply(id);
    dbg_ring_members(w, t, MMIO_CAP);
    dbg_send_line(w.member("ranges", s_mmio_rtrace_range_count).end_object().text());
}

// Empties the records and restarts their numbering at 0; the armed ranges and their watch flags
// stay.
void handle_rtrace_clear(uint32_t id, const char*) {
    s_mmio_rtrace.clear();
    dbg_ok(id);
}

// Only the general write ring is emptied; the GP1 copy keeps its records and numbering.
void handle_mmio_clear(uint32_t id, const char*) {
    s_mmio_trace.clear();
    dbg_ok(id);
}
