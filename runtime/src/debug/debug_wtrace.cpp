// The guest write hook: the running write digests, the frame recorder and
// the address-filtered write ring, with the watch slots and their commands.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu_state.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "psx_clock.h"
#include "psx_dma.h"
#include "psx_memory.h"

namespace {

constexpr uint64_t FNV_SEED = 0x14650FB0739D0383ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;
// Must stay a power of two (262144 is 2 to the 18th), because ring positions wrap by masking with
// WTRACE_CAP - 1.
constexpr uint32_t WTRACE_CAP = 262144;
constexpr int WTRACE_RANGES = 64;
constexpr uint32_t SCRATCH_LO = 0x1F800000u;

// One traced write with the CPU registers at that moment. The registers are 0 when no CPU context
// is set. dma_ch is 0xFF for a write made outside DMA, which the dump prints as -1.
struct WriteTraceRecord {
    uint64_t seq;
    uint32_t addr, old, nw, ra, func, store_pc, cpu_pc, sp;
    uint32_t v0, v1, a0, a1, a2, a3, t0, t1;
    uint32_t s[6];
    uint32_t frame;
    uint8_t width;
    uint8_t dma_ch;
};

// The ring, null until debug_wtrace_init allocates it and still null if that fails. Tracing then
// stays off, and the dump answers with an error.
WriteTraceRecord* s_wtrace = nullptr;
// Counts the records written since the last reset and is also the number the next record gets. It
// keeps growing when the ring wraps, while s_wtrace_head names the slot written next.
uint64_t s_wtrace_seq = 0;
uint32_t s_wtrace_head = 0;
TraceRange s_wtrace_ranges[WTRACE_RANGES];
int32_t s_wtrace_range_count = 0;

// Interest bits that let the write hook skip uninteresting addresses with one lookup. Entries 0 to
// 2047 stand for the 4 KiB pages of 0 to 0x7FFFFF, and entry 2048 for the scratchpad. Bit 4 marks
// the write trace.
uint8_t s_debug_write_interest[2049];
uint32_t s_debug_write_interest_enabled = 0;
// Set to 1 once the map matches the range list. Every change to the ranges must put it back to 0,
// or the hook goes on using the old map.
uint8_t s_debug_write_interest_dirty = 0;  // 0: stale

// value holds the byte found when the watch was set. An active of 0 marks a free slot, so zeroing
// the array frees all eight.
struct WatchSlot {
    uint32_t addr;
    uint8_t value;
    int32_t active;
} s_watchpoints[8];

// Ranges loaded by debug_wtrace_init, lo included and hi excluded. The list must not outgrow
// WTRACE_RANGES, as the copy loop does no check of its own.
const TraceRange k_default_ranges[] = {
    {0x79EB0, 0x79EC0}, {0x79DF0, 0x79E04}, {0xE044, 0xE054},     {0x66940, 0x66954}, {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},   {0x7528, 0x7530},   {0x755A, 0x755C},     {0x7520, 0x7524},   {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},   {0x74B8, 0x74C0},   {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0},
    {0x97420, 0x97430}, {0xB4E2C, 0xB4E40}, {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};

// Folds in a whole 32-bit word per step, not single bytes, so its results cannot be compared with
// a bytewise FNV over the same data.
inline uint64_t fnv(uint64_t h, uint32_t w) { return (h ^ w) * FNV_PRIME; }

// Spreads every input bit over the whole result, so that sums of mixed values can tell sets of
// writes apart.
inline uint64_t splitmix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline bool is_scratch(uint32_t a) { return (a & 0xFFFFFC00u) == SCRATCH_LO; }

void interest_add(uint32_t lo, uint32_t hi, uint8_t bit) {
    if (hi <= lo) return;
    if (lo <= 0x7FFFFFu) {
        // The range is cut at 8 MiB and turned into its last included address, so a hi on a page
        // boundary does not mark the next page. For example 0xFFF to 0x1001 marks pages 0 and 1,
        // but 0xFFF to 0x1000 only page 0.
        const uint32_t end = (hi < 0x800000u ? hi : 0x800000u) - 1;
        for (uint32_t p = lo >> 12; p <= end >> 12; p++) s_debug_write_interest[p] |= bit;
    }
    if (lo < 0x1F800400u && hi > SCRATCH_LO) s_debug_write_interest[2048] |= bit;
}

void interest_rebuild() {
    // Bits are only ever added by interest_add, so the map is emptied first; otherwise pages of
    // deleted ranges would stay marked. With no ring or no ranges it stays empty.
    std::memset(s_debug_write_interest, 0, sizeof s_debug_write_interest);
    s_debug_write_interest_enabled = 0;
    if (s_wtrace && s_wtrace_range_count > 0) {
        s_debug_write_interest_enabled |= 4;
        for (int i = 0; i < s_wtrace_range_count; i++) interest_add(s_wtrace_ranges[i].lo, s_wtrace_ranges[i].hi, 4);
    }
    s_debug_write_interest_dirty = 1;
}

void trace_write_optional(uint32_t a, uint32_t o, uint32_t n, uint8_t w, int32_t f) {
    if (!(f & 4) || !s_wtrace) return;
    bool hit = false;
    // A marked page only says that some range touches it, so the exact ranges are tested here. The
    // write's first address decides; its width plays no part.
    for (int i = 0; i < s_wtrace_range_count && !hit; i++) hit = s_wtrace_ranges[i].lo <= a && a < s_wtrace_ranges[i].hi;
    if (!hit) return;
    // A nonzero freeze frame stops recording from that frame on, which keeps the earlier records
    // from being overwritten. Zero means no limit.
    if (g_capture_freeze_frame && uint32_t(s_frame_count) >= g_capture_freeze_frame) return;
    WriteTraceRecord& r = s_wtrace[s_wtrace_head];
    const CPUState* c = debug_cpu_ptr;
    r.seq = s_wtrace_seq;
    r.addr = a;
    r.old = o;
    r.nw = n;
    r.ra = c ? c->gpr[31] : 0;
    r.func = g_debug_current_func_addr;
    // While a DMA runs, the write is charged to the code that started the transfer, not to the
    // last CPU store.
    r.store_pc = g_dma_exec_depth > 0 ? g_dma_initiator_pc : g_debug_last_store_pc;
    r.cpu_pc = c ? c->pc : 0;
    r.sp = c ? c->gpr[29] : 0;
    r.v0 = c ? c->gpr[2] : 0;
    r.v1 = c ? c->gpr[3] : 0;
    r.a0 = c ? c->gpr[4] : 0;
    r.a1 = c ? c->gpr[5] : 0;
    r.a2 = c ? c->gpr[6] : 0;
    r.a3 = c ? c->gpr[7] : 0;
    r.t0 = c ? c->gpr[8] : 0;
    r.t1 = c ? c->gpr[9] : 0;
    for (int i = 0; i < 6; i++) r.s[i] = c ? c->gpr[16 + i] : 0;
    r.frame = uint32_t(s_frame_count);
    r.width = w;
    r.dma_ch = g_dma_exec_depth > 0 ? uint8_t(g_dma_cur_ch) : 0xFF;
    s_wtrace_seq++;
    // After slot 262143 the head returns to 0, so record 262144 replaces record 0.
    s_wtrace_head = (s_wtrace_head + 1) & (WTRACE_CAP - 1);
}

// Only marks the map; the rebuild waits for the next write that reaches the interest lookup, so
// several range changes in a row cost one rebuild.
void set_stale() { s_debug_write_interest_dirty = 0; }

}  // namespace

WriteDigest s_fp;
// The frame whose accesses debug_rec_append keeps; a negative value turns the recorder off.
int64_t s_rec_frame = -1;
uint32_t s_rec_count = 0;
uint64_t s_rec_overflow = 0;
RecordedAccess* s_rec_buf = nullptr;
uint32_t g_capture_freeze_frame = 0;

void debug_write_digest_reset() {
    // Values go in by position: hashes start at FNV_SEED, counters and the mix sum at 0. A new or
    // moved WriteDigest field needs the same change here.
    s_fp = WriteDigest{FNV_SEED, FNV_SEED, 0, 0, FNV_SEED, 0, FNV_SEED, 0, 0};
}

void debug_rec_append(uint8_t kind, uint32_t addr, uint32_t value, uint32_t pc, uint32_t ra) {
    // The sign is tested first because -1 cast to unsigned would be a huge frame number. Accesses
    // of any other frame are dropped without being counted.
    if (s_rec_frame < 0 || uint64_t(s_rec_frame) != s_frame_count) return;
    if (!s_rec_buf) {
        // Allocated on first use; without memory the recorder only counts.
        s_rec_buf = static_cast<RecordedAccess*>(std::calloc(DBG_REC_CAP, sizeof(RecordedAccess)));
        if (!s_rec_buf) {
            s_rec_overflow++;
            return;
        }
    }
    // A full buffer keeps the earliest accesses of the frame and only counts the later ones.
    if (s_rec_count >= DBG_REC_CAP) {
        s_rec_overflow++;
        return;
    }
    s_rec_buf[s_rec_count++] = RecordedAccess{kind, addr, value, pc, ra, psx_get_cycle_count()};
}

void debug_wtrace_init() {
    // The ring is kept when this runs again. Old records are not wiped, but with the sequence back
    // at 0 the dump sees none available.
    if (!s_wtrace) s_wtrace = static_cast<WriteTraceRecord*>(std::calloc(WTRACE_CAP, sizeof(WriteTraceRecord)));
    s_wtrace_range_count = 0;
    for (const TraceRange& r : k_default_ranges) s_wtrace_ranges[s_wtrace_range_count++] = r;
    s_wtrace_seq = 0;
    s_wtrace_head = 0;
    set_stale();
    std::memset(s_watchpoints, 0, sizeof s_watchpoints);
}

void debug_watch_clear() { std::memset(s_watchpoints, 0, sizeof s_watchpoints); }

extern "C" void debug_server_trace_write_check(uint32_t a, uint32_t o, uint32_t n, uint8_t w) {
    // In quiet mode RAM and scratchpad writes are only counted; the hashes, the recorder and the
    // write trace all skip them.
    if (s_fmv_quiet) {
        if (is_scratch(a) || a < g_psx_ram_size) s_fp.quiet_writes++;
        return;
    }
    const uint32_t p = g_debug_last_store_pc;
    const uint32_t ra = debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0;
    if (is_scratch(a)) {
        // Scratchpad writes fold address, value and store PC into one hash. RAM writes keep the PC
        // in a hash of its own, so the same writes made by different code change ram_pc_hash but
        // not ram_hash.
        s_fp.scratch_hash = fnv(fnv(fnv(s_fp.scratch_hash, a), n), p);
        s_fp.scratch_writes++;
        debug_rec_append(1, a, n, p, ra);
    } else if (a < g_psx_ram_size) {
        s_fp.ram_hash = fnv(fnv(s_fp.ram_hash, a), n);
        s_fp.ram_pc_hash = fnv(s_fp.ram_pc_hash, p);
        s_fp.ram_writes++;
        // A sum does not depend on order: the same writes in another order keep ram_mix_sum but
        // normally change ram_hash. Without the mixing, two addresses swapping their values would
        // give the same sum.
        s_fp.ram_mix_sum += splitmix((uint64_t(a) << 32) | n);
        debug_rec_append(0, a, n, p, ra);
    }
    if (!s_debug_write_interest_dirty) interest_rebuild();
    // Address 0x7520 looks up page 7. An address outside RAM pages and scratchpad has no entry, so
    // it takes the bits of all active tracers and leaves the decision to the exact range test.
    int32_t f = a <= 0x7FFFFFu ? s_debug_write_interest[a >> 12]
                : is_scratch(a) ? s_debug_write_interest[2048]
                                : int32_t(s_debug_write_interest_enabled);
    // Drops bit 1 for a write that leaves the value unchanged. Bit 4 stays, so the write trace
    // records such writes too.
    if (o == n) f &= ~1;
    if (f) trace_write_optional(a, o, n, w, f);
}

void debug_write_digest_mmio(uint32_t addr, uint32_t value) {
    s_fp.mmio_hash = fnv(fnv(fnv(s_fp.mmio_hash, addr), value), g_debug_last_store_pc);
    s_fp.mmio_writes++;
}

// ---- Commands ----

void handle_watch(uint32_t id, const char* line) {
    uint32_t addr;
    if (!dbg_hex_arg(line, "addr", &addr)) return dbg_error(id, "missing addr");
    // Takes the lowest free slot. The slot is filled only after the byte was read, so an error
    // leaves the table unchanged. Watching one address twice uses two slots.
    int slot = -1;
    for (int i = 0; i < 8 && slot < 0; i++)
        if (!s_watchpoints[i].active) slot = i;
    if (slot < 0) return dbg_error(id, "all watchpoint slots full (max 8)");
    uint8_t v = 0;
    if (!dbg_peek_byte(addr, &v)) {
        // An I/O register is only read when the client asks for the bus.
        if (dbg_int_arg(line, "bus", 0) != 1) return dbg_error(id, "address is not RAM, scratchpad or ROM (pass \"bus\":1 to read it through the bus)");
        v = uint8_t(psx_read_byte(addr));
    }
    s_watchpoints[slot] = WatchSlot{addr, v, 1};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", int32_t(id), slot, addr);
}

void handle_unwatch(uint32_t id, const char* line) {
    uint32_t addr;
    if (!dbg_hex_arg(line, "addr", &addr)) return dbg_error(id, "missing addr");
    // Frees the first match only, so an address watched twice needs two calls. Addresses are
    // compared exactly as given, without removing segment bits.
    for (WatchSlot& s : s_watchpoints)
        if (s.active && s.addr == addr) {
            s.active = 0;
            return dbg_ok(id);
        }
    dbg_error(id, "watchpoint not found");
}

void handle_wtrace_add(uint32_t id, const char* line) {
    // All checks come before the count is raised, so a refused request adds no range.
    if (s_wtrace_range_count >= WTRACE_RANGES) return dbg_error(id, "write-trace range list is full (64 ranges)");
    uint32_t lo, hi;
    if (!dbg_hex_arg(line, "lo", &lo)) return dbg_error(id, "missing lo");
    if (!dbg_hex_arg(line, "hi", &hi)) return dbg_error(id, "missing hi");
    const int slot = s_wtrace_range_count++;
    // The write hook works with physical addresses, so the segment bits are removed before
    // storing. A range whose hi is not above lo matches nothing but still takes a slot.
    s_wtrace_ranges[slot] = TraceRange{lo & PSX_SEG_MASK, hi & PSX_SEG_MASK};
    set_stale();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", int32_t(id), slot,
                          s_wtrace_ranges[slot].lo, s_wtrace_ranges[slot].hi);
}

void handle_wtrace_del(uint32_t id, const char* line) {
    const int32_t slot = dbg_int_arg(line, "slot", -1);
    if (slot < 0 || slot >= s_wtrace_range_count) return dbg_error(id, "invalid slot");
    // Closes the gap, so later slot numbers drop by one: after deleting slot 1 of four, old slots
    // 2 and 3 answer as 1 and 2. Clients must read the list again before the next delete.
    std::memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1], sizeof(TraceRange) * size_t(s_wtrace_range_count - slot - 1));
    s_wtrace_range_count--;
    set_stale();
    dbg_ok(id);
}

void handle_wtrace_disarm_all(uint32_t id, const char*) {
    // Stops new records only; those already in the ring can still be dumped.
    s_wtrace_range_count = 0;
    set_stale();
    dbg_ok(id);
}

void handle_wtrace_range(uint32_t id, const char* line) {
    uint32_t lo, hi;
    if (!dbg_hex_arg(line, "lo", &lo)) return dbg_error(id, "missing lo");
    if (!dbg_hex_arg(line, "hi", &hi)) return dbg_error(id, "missing hi");
    lo &= PSX_SEG_MASK;
    hi &= PSX_SEG_MASK;
    s_wtrace_ranges[0] = TraceRange{lo, hi};
    // Replaces the whole list, defaults included, with this one range. Equal bounds after masking
    // leave no range, which turns the trace off.
    s_wtrace_range_count = lo == hi ? 0 : 1;
    set_stale();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", int32_t(id), lo, hi);
}

void handle_wtrace_clear(uint32_t id, const char*) {
    // Empties the ring but keeps the ranges, so tracing goes on with sequence 0.
    s_wtrace_seq = 0;
    s_wtrace_head = 0;
    if (s_wtrace) std::memset(s_wtrace, 0, sizeof(WriteTraceRecord) * WTRACE_CAP);
    dbg_ok(id);
}

void handle_wtrace_ranges(uint32_t id, const char*) {
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"count\":" + std::to_string(s_wtrace_range_count) +
                    ",\"ranges\":[";
    for (int i = 0; i < s_wtrace_range_count; i++) {
        char b[96];
        std::snprintf(b, sizeof b, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, s_wtrace_ranges[i].lo,
                      s_wtrace_ranges[i].hi);
        s += b;
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

void handle_wtrace_stats(uint32_t id, const char*) {
    const uint64_t t = s_wtrace_seq;
    // After 262150 records the oldest still held is 6 and the newest 262149. Before any record
    // both are 0, so total has to be checked first.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"capacity\":%u,\"oldest_seq\":%" PRIu64
                          ",\"newest_seq\":%" PRIu64 ",\"ranges\":%d}",
                          int32_t(id), t, WTRACE_CAP, t >= WTRACE_CAP ? t - WTRACE_CAP : 0, t ? t - 1 : 0, s_wtrace_range_count);
}

void handle_wtrace_dump(uint32_t id, const char* line) {
    if (!s_wtrace) return dbg_error(id, "trace not initialized");
    uint32_t alo = 0, ahi = 0xFFFFFFFFu, plo_raw = 0, phi_raw = 0xFFFFFFFFu;
    if (dbg_hex_arg(line, "addr_lo", &alo)) alo &= PSX_SEG_MASK;
    if (dbg_hex_arg(line, "addr_hi", &ahi)) ahi &= PSX_SEG_MASK;
    const bool has_plo = dbg_hex_arg(line, "pc_lo", &plo_raw), has_phi = dbg_hex_arg(line, "pc_hi", &phi_raw);
    const bool pc_filter = has_plo || has_phi;
    // With just one PC bound given, the other end falls back to 0 or 0x20000000. The reply echoes
    // the bounds as the client sent them, before masking.
    const uint32_t plo = has_plo ? plo_raw & PSX_SEG_MASK : 0, phi = has_phi ? phi_raw & PSX_SEG_MASK : 0x20000000u;
    const int32_t flo = dbg_int_arg(line, "frame_lo", -1), fhi = dbg_int_arg(line, "frame_hi", -1);
    int32_t count = dbg_int_arg(line, "count", 256);
    count = count < 1 ? 1 : count > 2048 ? 2048 : count;
    const bool newest = dbg_int_arg(line, "newest", 0) != 0;
    const uint64_t total = s_wtrace_seq;
    const uint32_t avail = total < WTRACE_CAP ? uint32_t(total) : WTRACE_CAP;
    // Allows 512 bytes per requested record. The loop ends at the count, the budget or the end of
    // the ring, whichever comes first, so fewer than count may be returned.
    const size_t budget = size_t(count) * 512;
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"total\":" + std::to_string(total) +
                    ",\"available\":" + std::to_string(avail);
    char b[640];
    std::snprintf(b, sizeof b, ",\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"entries\":[", has_plo ? plo_raw : 0,
                  has_phi ? phi_raw : 0xFFFFFFFFu);
    s += b;
    int32_t emitted = 0;
    // Newest first starts just behind the head; with head 0 the unsigned subtraction and mask give
    // slot 262143. Oldest first starts at slot 0 until the ring has filled, then at the head,
    // which is the next slot to be overwritten.
    uint32_t slot = newest ? (s_wtrace_head - 1) & (WTRACE_CAP - 1) : (total < WTRACE_CAP ? 0 : s_wtrace_head);
    for (uint32_t i = 0; i < avail && emitted < count && s.size() < budget; i++) {
        const WriteTraceRecord& r = s_wtrace[slot];
        // Moves on before the filters, since each continue below would otherwise look at the same
        // slot again.
        slot = newest ? (slot - 1) & (WTRACE_CAP - 1) : (slot + 1) & (WTRACE_CAP - 1);
        if (r.addr < alo || r.addr >= ahi) continue;
        // With a PC filter set, records without a store PC are left out. The upper PC bound is
        // excluded, as with addresses, whereas both frame bounds are included and a negative one
        // means no bound.
        if (pc_filter && (!r.store_pc || (r.store_pc & PSX_SEG_MASK) < plo || (r.store_pc & PSX_SEG_MASK) >= phi)) continue;
        if ((flo >= 0 && int32_t(r.frame) < flo) || (fhi >= 0 && int32_t(r.frame) > fhi)) continue;
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64 ",\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\","
                      "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
                      "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\","
                      "\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%u,"
                      "\"dma_ch\":%d}",
                      emitted ? "," : "", r.seq, r.addr, r.old, r.nw, r.ra, r.func, r.store_pc, r.cpu_pc, r.sp, r.v0, r.v1, r.a0,
                      r.a1, r.a2, r.a3, r.t0, r.t1, r.s[0], r.s[1], r.s[2], r.s[3], r.s[4], r.s[5], r.frame, r.width,
                      int32_t(int8_t(r.dma_ch)));
        s += b;
        emitted++;
    }
    s += "],\"emitted\":" + std::to_string(emitted) + "}";
    debug_server_send_line(s.c_str());
}
