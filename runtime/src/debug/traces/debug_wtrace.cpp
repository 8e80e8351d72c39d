// The guest write hook: the running write digests, the frame recorder and
// the address-filtered write ring, with the watch slots and their commands.
#include <cctype>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "cpu_state.h"
#include "psx_ram.h"
#include "debug/server/debug_internal.h"
#include "debug/traces/write_digest.h"
#include "psx_debug_server.h"
#include "psx_clock.h"
#include "psx_core_observer.h"
#include "psx_dma.h"
#include "psx_memory.h"

namespace {

// Receives guest stores and keeps them in several rings that the debug commands read. The bus
// appends ordinary stores to the all-writes ring itself; debug_server_trace_write_check takes the
// others, appends them to the same ring and, where the interest map has a bit, goes on to the
// filtered, boot and transition rings. The map is derived from the range lists, so a change to a
// list has to go through set_stale, after which the hook rebuilds it. Sequence counters, frame
// marks and the digest's position describe the same ring and must move together.
constexpr uint64_t FNV_SEED = 0x14650FB0739D0383ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;
// Must be a power of two: the head advances with WTRACE_CAP - 1 as a mask.
constexpr uint32_t WTRACE_CAP = 262144;
constexpr int WTRACE_RANGES = 64;
constexpr uint32_t SCRATCH_LO = 0x1F800000u;

// A store together with the registers at that moment, used by both the filtered ring and the boot
// ring. dma_ch is 0xFF when no DMA was running, which the filtered ring's dumps show as -1.
struct WriteTraceRecord {
    uint64_t seq;
    uint32_t addr, old, nw, ra, func, store_pc, cpu_pc, sp;
    uint32_t v0, v1, a0, a1, a2, a3, t0, t1;
    uint32_t s[6];
    uint32_t frame;
    uint8_t width;
    uint8_t dma_ch;
};

WriteTraceRecord* s_wtrace = nullptr;
uint64_t s_wtrace_seq = 0;
// Next slot to fill. It equals s_wtrace_seq modulo the capacity, since both advance and are
// cleared together; the freeze dump relies on that when it indexes with the sequence number.
uint32_t s_wtrace_head = 0;
TraceRange s_wtrace_ranges[WTRACE_RANGES];
int32_t s_wtrace_range_count = 0;

// The page bytes the bus's stores test in line; bit 8 marks the memory-card
// driver's variables, which the hook hands to the card trace.
uint8_t (&s_debug_write_interest)[2049] = g_psx_write_log.interest;
constexpr uint8_t CARD_PAGE = 8;
// Bits 1, 2 and 4 stand for the transition, boot and filtered rings that are allocated and have
// ranges. They are used for addresses the line map does not cover.
uint32_t s_debug_write_interest_enabled = 0;
uint8_t s_debug_write_interest_dirty = 0;  // 0: stale

// active marks the slot as taken; value is the byte read when the watch was set.
struct WatchSlot {
    uint32_t addr;
    uint8_t value;
    int32_t active;
} s_watchpoints[8];

// Half-open physical ranges armed at init. They are copied into s_wtrace_ranges, so commands
// change the live list and not this one.
const TraceRange k_default_ranges[] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04}, {0xE044, 0xE054},   {0x66940, 0x66954}, {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},     {0x7528, 0x7530},   {0x755A, 0x755C},   {0x7520, 0x7524},   {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},     {0x74B8, 0x74C0},   {0x72F0, 0x72F4},   {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0},
    {0x97420, 0x97430},   {0xB4E2C, 0xB4E40}, {0xB4E50, 0xB4E68}, {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};

// ALL_CAP and TRANS_CAP serve as masks and must be powers of two. BOOT_CAP is a plain limit, as
// the boot ring stops when it is full.
constexpr uint32_t ALL_CAP = 4194304, BOOT_CAP = 262144, TRANS_CAP = 1048576;
constexpr TraceRange k_boot_default = {0x97420, 0x97430};

// A write of the all-writes ring: 16 bytes. Its sequence number is its place
// in the ring, its frame that of the newest frame mark at or before it. The
// address is physical (RAM or scratchpad), the width above it. The bus
// appends most of them itself; the digest takes them from the ring.
using AllWriteRecord = PsxWriteLogRecord;
// A four-byte write to 0x1000 is stored as 0x80001000: the mask gives back 0x1000 and the shift
// below gives 4. This works because physical addresses leave the top three bits clear.
inline uint32_t rec_addr(const AllWriteRecord& r) { return r.addr_w & PSX_SEG_MASK; }
inline uint32_t rec_width(const AllWriteRecord& r) { return r.addr_w >> 29; }

// Where a frame's writes begin in the all-writes ring. A frame that writes
// leaves one mark, so as many marks as writes always reach its oldest write.
struct FrameMark {
    uint64_t seq, frame;
};

// A store that changed the value at its address. stk20 and stk40 are the words at sp + 20 and sp +
// 40, or 0 when they could not be read.
struct TransitionRecord {
    uint64_t seq;
    uint32_t addr, old, nw, store_pc, func, ra, sp, s[4], stk20, stk40, frame;
    uint8_t width;
};

// The bus appends to the ring itself, a block of writes at a time: at each
// block's end the hook sees that the digest's thread is not a ring behind.
constexpr uint32_t BLOCK = 2048;
AllWriteRecord* s_wtrace_all = nullptr;
uint64_t& s_wtrace_all_seq = g_psx_write_log.seq;
uint64_t s_digested = 0;  // the block taken last begins here
FrameMark* s_wtrace_marks = nullptr;
uint64_t s_wtrace_mark_count = 0;
uint64_t& s_wtrace_mark_frame = g_psx_write_log.mark_frame;  // the frame of the newest mark
WriteTraceRecord* s_wtrace_boot = nullptr;
// Counts matches, including those that came after the ring filled; s_wtrace_boot_count is the
// number kept.
uint64_t s_wtrace_boot_total = 0;
uint32_t s_wtrace_boot_count = 0;
TraceRange s_wtrace_boot_ranges[20];
int32_t s_wtrace_boot_range_count = 0;
TransitionRecord* s_wtrace_trans = nullptr;
uint64_t s_wtrace_trans_seq = 0;
uint32_t s_wtrace_trans_head = 0;
TraceRange s_wtrace_trans_ranges[24];
int32_t s_wtrace_trans_range_count = 0;
int32_t s_wtrace_env_ranges = 0;
// Empty unless the ranges from the environment were refused; env_members reports it.
char s_wtrace_env_error[96] = "";

// Folds a full 32-bit word per step, so the result depends on the order of the words as well as on
// their values.
inline uint64_t fnv(uint64_t h, uint32_t w) { return (h ^ w) * FNV_PRIME; }

// Clearing the low ten bits covers the 1 KiB scratchpad, 0x1F800000 to 0x1F8003FF.
inline bool is_scratch(uint32_t a) { return (a & 0xFFFFFC00u) == SCRATCH_LO; }

void fast_block();

// Called with the number of the frame's first write. s_wtrace_mark_frame is set before fast_block,
// which compares it with the current frame; with the old value the bus would stay shut out until
// the next block.
void mark_frame(uint64_t seq) {
    s_wtrace_mark_frame = s_frame_count;
    s_wtrace_marks[s_wtrace_mark_count++ & (ALL_CAP - 1)] = FrameMark{seq, s_frame_count};
    fast_block();
}

// The frame of the all-writes ring's write seq: its newest mark at or before it.
uint32_t frame_of(uint64_t seq) {
    // lo is the oldest mark still held. If there is no mark, or that one is already newer than the
    // write, the frame is unknown and 0 is returned.
    uint64_t lo = s_wtrace_mark_count > ALL_CAP ? s_wtrace_mark_count - ALL_CAP : 0, hi = s_wtrace_mark_count;
    if (lo == hi || s_wtrace_marks[lo & (ALL_CAP - 1)].seq > seq) return 0;
    // The mark at lo stays at or before seq. With marks at writes 0, 10 and 30, write 12 moves lo
    // to 1, then hi to 2, and the mark at 10 gives the frame.
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (s_wtrace_marks[mid & (ALL_CAP - 1)].seq <= seq) lo = mid;
        else hi = mid;
    }
    return uint32_t(s_wtrace_marks[lo & (ALL_CAP - 1)].frame);
}

// The block taken last ends BLOCK writes on, or at the ring's end if that
// comes first: a run of appends that fits the block then lies in one piece
// of the ring, which lets a unit put each of its records at a place fixed
// where the unit was written.
uint64_t block_end() {
    // ALL_CAP is 4194304, so a block starting at 4194000 would end at 4196048 but is cut to
    // 4194304, leaving 304 writes; the next block starts at slot 0.
    const uint64_t full = s_digested + BLOCK, lap = (s_digested | (ALL_CAP - 1)) + 1;
    return full < lap ? full : lap;
}

// The bus appends the block from the last one taken on, unless every store
// takes the hook (slow: the bus's one test is then the block's end) or the
// frame has no mark yet (its first store marks it).
void fast_block() {
    const PsxWriteLog& l = g_psx_write_log;
    // A limit of 0 makes the bus's test fail at once, which sends the next store to the hook.
    g_psx_write_log.fast_until = l.slow || s_frame_count != l.mark_frame ? 0 : block_end();
}

// The bus's block of writes taken: the digest's thread folds them. A fold
// that falls a ring's length behind is caught up here first.
void block_take() {
    const uint64_t end = s_wtrace_all_seq;
    if (s_wtrace_all && end + BLOCK - write_digest_folded() > ALL_CAP) [[unlikely]]
        write_digest_sync(end);
    // Moved after the catch-up, because block_end and fast_block measure the new block from here.
    s_digested = end;
    fast_block();
}

// Write seq of the all-writes ring.
const AllWriteRecord& all_write(uint64_t seq) { return s_wtrace_all[seq & (ALL_CAP - 1)]; }

// The memory-card driver's kernel variables (start, bytes), all below 0xE0EC.
constexpr uint32_t k_card_windows[][2] = {{0x9F20, 32}, {0x72F0, 4},  {0x7520, 4},
                                          {0x7528, 8},  {0xB9D0, 32}, {0xE028, 196}};
bool in_card_window(uint32_t a) {
    // The subtraction is unsigned, so an address below a window wraps to a huge number and fails
    // the same single test: 0x9F10 - 0x9F20 is not below 32.
    for (const auto& w : k_card_windows)
        if (a - w[0] < w[1]) return true;
    return false;
}

// The same bits a 16-byte line at a time, RAM's lines then the scratchpad's:
// most stores that reach the hook through a page byte are near no range,
// and this spares them the range lists' scans. Only the lines of marked
// pages are ever written, so the untouched rest costs no memory.
constexpr uint32_t FINE_SCRATCH = 0x800000u >> 4;
uint8_t s_fine[FINE_SCRATCH + 0x400 / 16];

uint8_t& fine_of(uint32_t a) { return a <= 0x7FFFFFu ? s_fine[a >> 4] : s_fine[FINE_SCRATCH + ((a & 0x3FFu) >> 4)]; }

// Marks what the half-open range touches, rounded outward to whole pages and lines. A bit thus
// means that a range is near, and the exact test is still needed: 0x7514 to 0x7518 also marks
// 0x7510. An empty or reversed range marks nothing.
void interest_add(uint32_t lo, uint32_t hi, uint8_t bit) {
    if (hi <= lo) return;
    if (lo <= 0x7FFFFFu) {
        // end is the last byte inside, so a range that stops on a page boundary does not mark the
        // next page.
        const uint32_t end = (hi < 0x800000u ? hi : 0x800000u) - 1;
        for (uint32_t p = lo >> 12; p <= end >> 12; p++) s_debug_write_interest[p] |= bit;
        for (uint32_t g = lo >> 4; g <= end >> 4; g++) s_fine[g] |= bit;
    }
    if (lo < 0x1F800400u && hi > SCRATCH_LO) {
        // Index 2048 follows RAM's 2048 pages and covers the whole scratchpad.
        s_debug_write_interest[2048] |= bit;
        const uint32_t first = lo > SCRATCH_LO ? lo - SCRATCH_LO : 0,
                       last = (hi < 0x1F800400u ? hi : 0x1F800400u) - 1 - SCRATCH_LO;
        for (uint32_t g = first >> 4; g <= last >> 4; g++) s_fine[FINE_SCRATCH + g] |= bit;
    }
}

void interest_rebuild() {
    g_psx_write_log.fine = s_fine;
    // Lines are cleared by way of the old page bytes, so this must come before those bytes are
    // wiped; otherwise old line bits would stay behind. A 4 KiB page has 256 lines.
    for (uint32_t p = 0; p < 2048; p++)
        if (s_debug_write_interest[p]) std::memset(&s_fine[p << 8], 0, 256);
    std::memset(&s_fine[FINE_SCRATCH], 0, 0x400 / 16);
    std::memset(s_debug_write_interest, 0, sizeof s_debug_write_interest);
    s_debug_write_interest_enabled = 0;
    // A ring that could not be allocated or has no ranges gets no bits, which spares stores a
    // pointless scan.
    if (s_wtrace_trans && s_wtrace_trans_range_count > 0) {
        s_debug_write_interest_enabled |= 1;
        for (int i = 0; i < s_wtrace_trans_range_count; i++)
            interest_add(s_wtrace_trans_ranges[i].lo, s_wtrace_trans_ranges[i].hi, 1);
    }
    if (s_wtrace_boot && s_wtrace_boot_range_count > 0) {
        s_debug_write_interest_enabled |= 2;
        for (int i = 0; i < s_wtrace_boot_range_count; i++)
            interest_add(s_wtrace_boot_ranges[i].lo, s_wtrace_boot_ranges[i].hi, 2);
    }
    if (s_wtrace && s_wtrace_range_count > 0) {
        s_debug_write_interest_enabled |= 4;
        for (int i = 0; i < s_wtrace_range_count; i++) interest_add(s_wtrace_ranges[i].lo, s_wtrace_ranges[i].hi, 4);
    }
    for (const auto& w : k_card_windows) interest_add(w[0], w[0] + w[1], CARD_PAGE);
    // The units' frame window holds no page of interest: it is made again.
    g_psx_unit_clock.fw_n = g_psx_unit_clock.fw_hw = 0;
    // Set before the refresh, which keeps the bus on the slow path while the map counts as stale.
    s_debug_write_interest_dirty = 1;
    debug_write_log_refresh();
}

// Reads the live debug globals, so it describes the store being handled right now. Register fields
// are 0 when there is no CPU state.
void fill_record(WriteTraceRecord& r, uint64_t seq, uint32_t a, uint32_t o, uint32_t n, uint8_t w) {
    const CPUState* c = debug_cpu_ptr;
    r.seq = seq;
    r.addr = a;
    r.old = o;
    r.nw = n;
    r.ra = c ? c->gpr[31] : 0;
    r.func = g_debug_current_func_addr;
    // While a DMA runs, the write is credited to the DMA's initiator and not to the last CPU
    // store.
    r.store_pc = g_dma_exec_depth > 0 ? g_dma_initiator_pc : g_debug_last_store_pc;
    r.cpu_pc = c ? debug_live_pc(c) : 0;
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
}

// ---- Boot, all-writes and transition rings ----

int first_match(const TraceRange* r, int32_t n, uint32_t a) {
    // Gives the lowest matching index or -1. hi is exclusive, and ranges may overlap, since the
    // callers only ask whether there is a match.
    for (int i = 0; i < n; i++)
        if (r[i].lo <= a && a < r[i].hi) return i;
    return -1;
}

// A stack word for the transition record, read only where memory is plain.
uint32_t stack_word(uint32_t addr) {
    const uint32_t p = addr & PSX_SEG_MASK;
    // The bound is the size minus 4 so that a whole word fits. Addresses elsewhere give 0, which
    // cannot be told apart from a stored 0.
    const bool ram = p <= g_psx_ram_size - 4, scratch = p >= SCRATCH_LO && p <= SCRATCH_LO + 0x3FC;
    uint32_t w = 0;
    if ((ram || scratch) && psx_peek_word(addr & ~3u, &w)) return w;
    return 0;
}

}  // namespace

// PSX_WTRACE_BOOT_RANGES: "lo-hi,lo-hi" in hexadecimal; all or nothing.
const char* debug_parse_boot_ranges(const char* t, TraceRange* out, int* count) {
    // The refusal text lives in a static buffer and holds until the next refusal; a null return
    // means success. out needs room for eight ranges and may be partly filled on a refusal, but
    // the count is written on success only.
    static char why[96];
    int n = 0;
    auto blanks = [&] {
        while (*t == ' ' || *t == '\t') t++;
    };
    // On success this moves t past the digits. strtoull alone would accept leading blanks or a
    // sign, so the first character is also required to be a hex digit.
    auto hex = [&](uint32_t* v) {
        if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t += 2;
        char* end = nullptr;
        const unsigned long long x = std::strtoull(t, &end, 16);
        if (end == t || !std::isxdigit(uint8_t(*t))) return false;
        *v = uint32_t(x);
        t = end;
        return true;
    };
    for (;;) {
        blanks();
        // With eight ranges stored, this point is reached only after another comma, so a list of
        // exactly eight is accepted.
        if (n == 8) return std::snprintf(why, sizeof why, "more than %d ranges", 8), why;
        uint32_t lo, hi;
        if (!hex(&lo)) return std::snprintf(why, sizeof why, "range %d: expected hex lo-hi", n + 1), why;
        blanks();
        if (*t != '-') return std::snprintf(why, sizeof why, "range %d: expected hex lo-hi", n + 1), why;
        t++;
        blanks();
        if (!hex(&hi)) return std::snprintf(why, sizeof why, "range %d: expected hex lo-hi", n + 1), why;
        // Masked before the comparison: 80001000-80001010 becomes 0x1000 to 0x1010, and an end
        // that masks to 0 is refused.
        lo &= PSX_SEG_MASK;
        hi &= PSX_SEG_MASK;
        if (hi <= lo) return std::snprintf(why, sizeof why, "range %d: hi must exceed lo (physical)", n + 1), why;
        out[n++] = TraceRange{lo, hi};
        blanks();
        if (!*t) break;
        // A comma must be followed by another range; a trailing one fails on the next pass as a
        // missing number.
        if (*t != ',') return std::snprintf(why, sizeof why, "range %d: expected hex lo-hi", n + 1), why;
        t++;
    }
    *count = n;
    return nullptr;
}

namespace {

// The bits in f may only mean that a range is near, so the lists are scanned here for the exact
// address.
void rings_optional(uint32_t a, uint32_t o, uint32_t n, uint8_t w, int32_t f) {
    const CPUState* c = debug_cpu_ptr;
    if ((f & 1) && o != n && s_wtrace_trans && first_match(s_wtrace_trans_ranges, s_wtrace_trans_range_count, a) >= 0) {
        TransitionRecord& r = s_wtrace_trans[s_wtrace_trans_head];
        // Zeroed first because the slot may hold an older record, and the register and stack
        // fields are filled only when there is a CPU state.
        r = TransitionRecord{};
        r.seq = s_wtrace_trans_seq++;
        r.addr = a;
        r.old = o;
        r.nw = n;
        r.store_pc = g_debug_last_store_pc;
        r.func = g_debug_current_func_addr;
        if (c) {
            r.ra = c->gpr[31];
            r.sp = c->gpr[29];
            for (int i = 0; i < 4; i++) r.s[i] = c->gpr[16 + i];
            if (r.sp) {
                r.stk20 = stack_word(r.sp + 20);
                r.stk40 = stack_word(r.sp + 40);
            }
        }
        r.frame = uint32_t(s_frame_count);
        r.width = w;
        s_wtrace_trans_head = (s_wtrace_trans_head + 1) & (TRANS_CAP - 1);
    }
    if ((f & 2) && s_wtrace_boot && first_match(s_wtrace_boot_ranges, s_wtrace_boot_range_count, a) >= 0) {
        // The total keeps counting once the ring is full, while the first BOOT_CAP matches are
        // kept and not overwritten.
        const uint64_t t = s_wtrace_boot_total++;
        if (s_wtrace_boot_count < BOOT_CAP) fill_record(s_wtrace_boot[s_wtrace_boot_count++], t, a, o, n, w);
    }
}

// The transition and boot rings are served first, so the early exits below concern the filtered
// ring alone.
void trace_write_optional(uint32_t a, uint32_t o, uint32_t n, uint8_t w, int32_t f) {
    if (f & 3) rings_optional(a, o, n, w, f);
    if (!(f & 4) || !s_wtrace) return;
    bool hit = false;
    for (int i = 0; i < s_wtrace_range_count && !hit; i++)
        hit = s_wtrace_ranges[i].lo <= a && a < s_wtrace_ranges[i].hi;
    if (!hit) return;
    // From the freeze frame on the ring is left alone, which preserves the writes leading up to
    // it. A value of 0 means no freeze.
    if (g_capture_freeze_frame && uint32_t(s_frame_count) >= g_capture_freeze_frame) return;
    fill_record(s_wtrace[s_wtrace_head], s_wtrace_seq, a, o, n, w);
    s_wtrace_seq++;
    s_wtrace_head = (s_wtrace_head + 1) & (WTRACE_CAP - 1);
}

// Call this after a change to a range list. A stale map also puts the bus on the slow path, so the
// next store reaches the hook, where the rebuild happens.
void set_stale() {
    s_debug_write_interest_dirty = 0;
    debug_write_log_refresh();
}

// Clearing a ring zeroes its records and its counters; armed ranges stay.
template <class Rec, class Count>
void clear_ring(Rec* ring, uint32_t cap, Count& count, uint32_t& head) {
    // For the boot ring the head argument is its stored count, so clearing lets it fill again from
    // the start. A ring that was not allocated still gets its counters zeroed.
    count = 0;
    head = 0;
    if (ring) std::memset(ring, 0, sizeof(Rec) * cap);
}

}  // namespace

WriteDigest s_fp;
// Holds -1 while the recorder is off, else the one frame to record.
int64_t s_rec_frame = -1;
uint32_t s_rec_count = 0;
uint64_t s_rec_overflow = 0;
RecordedAccess* s_rec_buf = nullptr;
uint32_t g_capture_freeze_frame = 0;

void debug_write_digest_reset() {
    // Taking the block first moves s_digested to the current end of the ring, where the new digest
    // starts.
    block_take();
    write_digest_restart(s_digested, true);
    s_fp.mmio_hash = FNV_SEED;
    s_fp.mmio_writes = s_fp.quiet_writes = 0;
}

int32_t debug_io_trace_word() { return s_rec_frame >= 0 ? 3 : 1; }

// Drops the earlier recording by zeroing its count and keeps the buffer for reuse. A negative
// frame disarms the recorder. The refresh at the end is needed because an armed recorder forces
// stores through the hook.
void debug_frame_recorder_arm(int64_t frame) {
    s_rec_count = 0;
    s_rec_overflow = 0;
    s_rec_frame = frame < 0 ? -1 : frame;
    // Replaced only when already nonzero, so arming the recorder does not turn the I/O hook on by
    // itself.
    if (g_psx_io_trace_hook) g_psx_io_trace_hook = debug_io_trace_word();
    debug_write_log_refresh();
}

// Every store takes the hook while a recorder wants what the bus does not
// append: the frame recorder, the card data and parity traces, the quiet
// writes of a movie, or a stale interest map.
void debug_write_log_refresh() {
    // slow is a stored result, so this has to run again after one of these terms changes.
    g_psx_write_log.slow = !s_wtrace_all || !s_debug_write_interest_dirty || s_fmv_quiet || s_rec_frame >= 0 ||
        g_card_data_write_armed || g_parity_trace_armed;
    fast_block();
}

void debug_write_digest_sync() {
    // Closes the block first so that the sync covers the writes the bus has appended so far.
    block_take();
    write_digest_sync(s_digested);
}

void debug_write_digest_frame(uint64_t* digest) {
    block_take();
    // With the ring, the I/O and quiet counts come from s_fp and the ring's part from
    // write_digest_frame. Without it, s_fp was folded store by store and is copied whole, so
    // digest needs room for sizeof s_fp bytes.
    if (s_wtrace_all) {
        digest[4] = s_fp.mmio_hash;
        digest[5] = s_fp.mmio_writes;
        digest[8] = s_fp.quiet_writes;
        write_digest_frame(s_digested, digest);
    } else {
        std::memcpy(digest, &s_fp, sizeof s_fp);
    }
}

void debug_rec_append(uint8_t kind, uint32_t addr, uint32_t value, uint32_t pc, uint32_t ra) {
    if (s_rec_frame < 0 || uint64_t(s_rec_frame) != s_frame_count) return;
    if (!s_rec_buf) {
        // Allocated on first use; without memory the recorder only counts.
        s_rec_buf = static_cast<RecordedAccess*>(std::calloc(DBG_REC_CAP, sizeof(RecordedAccess)));
        if (!s_rec_buf) {
            s_rec_overflow++;
            return;
        }
    }
    // A full buffer keeps the earliest accesses; later ones are only counted.
    if (s_rec_count >= DBG_REC_CAP) {
        s_rec_overflow++;
        return;
    }
    s_rec_buf[s_rec_count++] = RecordedAccess{kind, addr, value, pc, ra, psx_get_cycle_count()};
}

void debug_wtrace_init() {
    // Rings that cannot be had stay absent (their commands say so); fresh
    // zeroed memory costs no pages until a record lands in them.
    if (!s_wtrace) s_wtrace = static_cast<WriteTraceRecord*>(std::calloc(WTRACE_CAP, sizeof(WriteTraceRecord)));
    if (!s_wtrace_all) {
        s_wtrace_all = static_cast<AllWriteRecord*>(std::calloc(ALL_CAP, sizeof(AllWriteRecord)));
        s_wtrace_marks = static_cast<FrameMark*>(std::calloc(ALL_CAP, sizeof(FrameMark)));
        // mark_frame and frame_of index the marks without a null test, so the ring is given up
        // when the marks cannot be allocated.
        if (!s_wtrace_marks) {
            std::free(s_wtrace_all);
            s_wtrace_all = nullptr;
        }
        g_psx_write_log.ring = s_wtrace_all;
        g_psx_write_log.mask = ALL_CAP - 1;
        // No real frame has this number, so the first write goes to the hook and gets a mark.
        s_wtrace_mark_frame = ~uint64_t(0);
        // Sets s_digested, which the digest's start below needs.
        block_take();
        if (s_wtrace_all) write_digest_start(s_wtrace_all, ALL_CAP, s_digested);
    }
    if (!s_wtrace_boot) s_wtrace_boot = static_cast<WriteTraceRecord*>(std::calloc(BOOT_CAP, sizeof(WriteTraceRecord)));
    if (!s_wtrace_trans)
        s_wtrace_trans = static_cast<TransitionRecord*>(std::calloc(TRANS_CAP, sizeof(TransitionRecord)));
    // Slot 0 is the built-in range and up to eight from the environment follow; both arrays have
    // room for these nine.
    s_wtrace_boot_ranges[0] = s_wtrace_trans_ranges[0] = k_boot_default;
    s_wtrace_boot_range_count = s_wtrace_trans_range_count = 1;
    if (const char* e = psx_env_get("PSX_WTRACE_BOOT_RANGES"); e && *e) {
        TraceRange r[8];
        int n = 0;
        // Parsed into a local array, so a refused list leaves just the built-in range armed.
        if (const char* why = debug_parse_boot_ranges(e, r, &n)) {
            std::snprintf(s_wtrace_env_error, sizeof s_wtrace_env_error, "%s", why);
            PSX_W(MAIN, "PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", why);
        } else {
            for (int i = 0; i < n; i++) {
                s_wtrace_boot_ranges[s_wtrace_boot_range_count++] = r[i];
                s_wtrace_trans_ranges[s_wtrace_trans_range_count++] = r[i];
            }
            s_wtrace_env_ranges = n;
        }
    }
    s_wtrace_range_count = 0;
    for (const TraceRange& r : k_default_ranges) s_wtrace_ranges[s_wtrace_range_count++] = r;
    s_wtrace_seq = 0;
    s_wtrace_head = 0;
    set_stale();
    std::memset(s_watchpoints, 0, sizeof s_watchpoints);
}

void debug_watch_clear() { std::memset(s_watchpoints, 0, sizeof s_watchpoints); }

// The order matters. The card-data and parity checks see the store even in quiet mode; quiet mode
// then counts RAM and scratchpad stores and leaves; the map is rebuilt before its bits are read.
// The address must be physical, as the comparisons apply no mask.
extern "C" void debug_server_trace_write_check(uint32_t a, uint32_t o, uint32_t n, uint8_t w) {
    if (g_card_data_write_armed) [[unlikely]]
        card_data_writes_check(a, n, w);
    if (g_parity_trace_armed) [[unlikely]]
        parity_trace_note_write(a, w, g_debug_last_store_pc);
    if (s_fmv_quiet) {
        if (is_scratch(a) || a < g_psx_ram_size) s_fp.quiet_writes++;
        return;
    }
    if (!s_debug_write_interest_dirty) interest_rebuild();
    const bool near = a <= 0x7FFFFFu || is_scratch(a);
    const uint8_t fine = near ? fine_of(a) : 0;
    // The cheap tests come first. A line bit covers 16 bytes, so in_card_window still has to
    // decide.
    if (a < 0xE0ECu && (fine & CARD_PAGE) && in_card_window(a)) card_trace_record(a, o, n, w);
    const uint32_t p = g_debug_last_store_pc;
    const uint32_t ra = debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0;
    if (s_rec_frame >= 0) [[unlikely]] {
        if (is_scratch(a)) debug_rec_append(1, a, n, p, ra);
        else if (a < g_psx_ram_size) debug_rec_append(0, a, n, p, ra);
    }
    if (s_wtrace_all) [[likely]] {
        // The digest takes the ring's writes in their order, these with the bus's.
        if (s_wtrace_all_seq >= block_end()) [[unlikely]]
            block_take();
        const uint64_t seq = s_wtrace_all_seq++;
        // The mark carries this write's own number, so frame_of finds it for this write and for
        // those that follow in the frame.
        if (s_frame_count != s_wtrace_mark_frame) [[unlikely]]
            mark_frame(seq);
        s_wtrace_all[seq & (ALL_CAP - 1)] = AllWriteRecord{a | uint32_t(w) << 29, n, p, ra};
    } else {
        write_digest_one(s_fp, a, n, p);
    }
    // Outside RAM and the scratchpad there is no line map, so the enabled rings are tried and
    // their exact tests decide. For 0x97424 with the default lists the bits are 7; storing the
    // same value again clears bit 1 and leaves 6, the boot and filtered rings.
    int32_t f = near ? fine & 7 : int32_t(s_debug_write_interest_enabled);
    if (o == n) f &= ~1;
    if (f) trace_write_optional(a, o, n, w, f);
}

void debug_write_digest_mmio(uint32_t addr, uint32_t value) {
    // Address, value and storing pc are chained in that order. They go into s_fp directly and not
    // through the ring.
    s_fp.mmio_hash = fnv(fnv(fnv(s_fp.mmio_hash, addr), value), g_debug_last_store_pc);
    s_fp.mmio_writes++;
}

// ---- Commands ----

void handle_watch(uint32_t id, const char* line) {
    uint32_t addr;
    if (!dbg_hex_arg(line, "addr", &addr)) return dbg_error(id, "missing addr");
    int slot = -1;
    // Takes the lowest free slot without looking for duplicates, so one address can hold two
    // slots.
    for (int i = 0; i < 8 && slot < 0; i++)
        if (!s_watchpoints[i].active) slot = i;
    if (slot < 0) return dbg_error(id, "all watchpoint slots full (max 8)");
    uint8_t v = 0;
    if (!dbg_peek_byte(addr, &v)) {
        // An I/O register is only read when the client asks for the bus.
        if (dbg_int_arg(line, "bus", 0) != 1)
            return dbg_error(id, "address is not RAM, scratchpad or ROM (pass \"bus\":1 to read it through the bus)");
        v = uint8_t(psx_read_byte(addr));
    }
    // The address is kept as given and handle_unwatch compares it unmasked, so both commands need
    // the same form of it.
    s_watchpoints[slot] = WatchSlot{addr, v, 1};
    dbg_send_line(dbg_reply(id).member("slot", slot).key("addr").hex(addr).end_object().text());
}

void handle_unwatch(uint32_t id, const char* line) {
    uint32_t addr;
    if (!dbg_hex_arg(line, "addr", &addr)) return dbg_error(id, "missing addr");
    // Frees the first match and stops; a second slot on the same address stays active.
    for (WatchSlot& s : s_watchpoints)
        if (s.active && s.addr == addr) {
            s.active = 0;
            return dbg_ok(id);
        }
    dbg_error(id, "watchpoint not found");
}

void handle_wtrace_add(uint32_t id, const char* line) {
    if (s_wtrace_range_count >= WTRACE_RANGES) return dbg_error(id, "write-trace range list is full (64 ranges)");
    uint32_t lo, hi;
    if (!dbg_hex_arg(line, "lo", &lo)) return dbg_error(id, "missing lo");
    if (!dbg_hex_arg(line, "hi", &hi)) return dbg_error(id, "missing hi");
    // The slot is taken after both bounds are parsed, so an error leaves the list unchanged.
    const int slot = s_wtrace_range_count++;
    s_wtrace_ranges[slot] = TraceRange{lo & PSX_SEG_MASK, hi & PSX_SEG_MASK};
    set_stale();
    JsonWriter w = dbg_reply(id);
    w.member("slot", slot).key("lo").hex(s_wtrace_ranges[slot].lo).key("hi").hex(s_wtrace_ranges[slot].hi);
    dbg_send_line(w.end_object().text());
}

void handle_wtrace_del(uint32_t id, const char* line) {
    const int32_t slot = dbg_int_arg(line, "slot", -1);
    if (slot < 0 || slot >= s_wtrace_range_count) return dbg_error(id, "invalid slot");
    // Later ranges move down by one, so slot numbers reported for them earlier no longer apply.
    std::memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1],
                 sizeof(TraceRange) * size_t(s_wtrace_range_count - slot - 1));
    s_wtrace_range_count--;
    set_stale();
    dbg_ok(id);
}

void handle_wtrace_disarm_all(uint32_t id, const char*) {
    // Emptying the list stops new records; those already in the ring stay readable.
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
    // The whole list is replaced by slot 0. Equal bounds leave it empty, which disarms the ring.
    s_wtrace_range_count = lo == hi ? 0 : 1;
    set_stale();
    dbg_send_line(dbg_reply(id).key("lo").hex(lo).key("hi").hex(hi).end_object().text());
}

void handle_wtrace_clear(uint32_t id, const char*) {
    clear_ring(s_wtrace, WTRACE_CAP, s_wtrace_seq, s_wtrace_head);
    dbg_ok(id);
}

namespace {

// Words of a record as "0x%08X" members, in the order given.
void words(JsonWriter& w, std::initializer_list<std::pair<const char*, uint32_t>> rows) {
    for (const auto& [key, v] : rows) w.key(key).hex(v);
}

// The write ring's and the boot ring's common words, from the address to t1.
void write_words(JsonWriter& w, const WriteTraceRecord& r) {
    words(w,
          {{"addr", r.addr},
           {"old", r.old},
           {"new", r.nw},
           {"ra", r.ra},
           {"func", r.func},
           {"pc", r.store_pc},
           {"cpu_pc", r.cpu_pc},
           {"sp", r.sp},
           {"v0", r.v0},
           {"v1", r.v1},
           {"a0", r.a0},
           {"a1", r.a1},
           {"a2", r.a2},
           {"a3", r.a3},
           {"t0", r.t0},
           {"t1", r.t1}});
}

}  // namespace

void handle_wtrace_ranges(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("count", s_wtrace_range_count).key("ranges").begin_array();
    for (int i = 0; i < s_wtrace_range_count; i++) {
        w.begin_object().member("slot", i).key("lo").hex(s_wtrace_ranges[i].lo).key("hi").hex(s_wtrace_ranges[i].hi);
        w.end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_wtrace_stats(uint32_t id, const char*) {
    const uint64_t t = s_wtrace_seq;
    JsonWriter w = dbg_reply(id);
    dbg_ring_members(w, t, WTRACE_CAP);
    dbg_send_line(w.member("ranges", s_wtrace_range_count).end_object().text());
}

void handle_wtrace_dump(uint32_t id, const char* line) {
    if (!s_wtrace) return dbg_error(id, "trace not initialized");
    uint32_t alo = 0, ahi = 0xFFFFFFFFu, plo_raw = 0, phi_raw = 0xFFFFFFFFu;
    if (dbg_hex_arg(line, "addr_lo", &alo)) alo &= PSX_SEG_MASK;
    if (dbg_hex_arg(line, "addr_hi", &ahi)) ahi &= PSX_SEG_MASK;
    const bool has_plo = dbg_hex_arg(line, "pc_lo", &plo_raw), has_phi = dbg_hex_arg(line, "pc_hi", &phi_raw);
    const bool pc_filter = has_plo || has_phi;
    // The reply echoes the raw bounds, while the masked ones are compared. 0x20000000 lies just
    // above the masked addresses and so acts as no upper limit.
    const uint32_t plo = has_plo ? plo_raw & PSX_SEG_MASK : 0, phi = has_phi ? phi_raw & PSX_SEG_MASK : 0x20000000u;
    const int32_t flo = dbg_int_arg(line, "frame_lo", -1), fhi = dbg_int_arg(line, "frame_hi", -1);
    int32_t count = dbg_int_arg(line, "count", 256);
    count = count < 1 ? 1 : count > 2048 ? 2048 : count;
    const bool newest = dbg_int_arg(line, "newest", 0) != 0;
    const uint64_t total = s_wtrace_seq;
    const uint32_t avail = total < WTRACE_CAP ? uint32_t(total) : WTRACE_CAP;
    // Bounds the reply's text, so it can end before count entries are reached.
    const size_t budget = size_t(count) * 512;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("available", avail).key("pc_lo").hex(has_plo ? plo_raw : 0);
    w.key("pc_hi").hex(has_phi ? phi_raw : 0xFFFFFFFFu).key("entries").begin_array();
    int32_t emitted = 0;
    // Newest first starts one behind the head, and head 0 wraps to slot 262143. Oldest first
    // starts at slot 0 until the ring is full; after that the head itself is the oldest record.
    uint32_t slot = newest ? (s_wtrace_head - 1) & (WTRACE_CAP - 1) : (total < WTRACE_CAP ? 0 : s_wtrace_head);
    for (uint32_t i = 0; i < avail && emitted < count && w.text().size() < budget; i++) {
        const WriteTraceRecord& r = s_wtrace[slot];
        slot = newest ? (slot - 1) & (WTRACE_CAP - 1) : (slot + 1) & (WTRACE_CAP - 1);
        if (r.addr < alo || r.addr >= ahi) continue;
        // With a pc filter, records without a store pc are dropped even when pc_lo is 0.
        if (pc_filter && (!r.store_pc || (r.store_pc & PSX_SEG_MASK) < plo || (r.store_pc & PSX_SEG_MASK) >= phi))
            continue;
        // Frame bounds are inclusive, unlike the upper address and pc bounds, and a negative one
        // is no bound.
        if ((flo >= 0 && int32_t(r.frame) < flo) || (fhi >= 0 && int32_t(r.frame) > fhi)) continue;
        w.begin_object().member("seq", r.seq);
        write_words(w, r);
        words(w, {{"s0", r.s[0]}, {"s1", r.s[1]}, {"s2", r.s[2]}, {"s3", r.s[3]}, {"s4", r.s[4]}, {"s5", r.s[5]}});
        w.member("frame", r.frame).member("w", uint32_t(r.width)).member("dma_ch", int32_t(int8_t(r.dma_ch)));
        w.end_object();
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

// ---- Boot, all-writes and transition ring commands ----

namespace {

void env_members(JsonWriter& w) { w.member("env_ranges", s_wtrace_env_ranges).member("env_error", s_wtrace_env_error); }

int32_t clamp_count(const char* line, int32_t def, int32_t max) {
    const int32_t c = dbg_int_arg(line, "count", def);
    return c < 1 ? 1 : c > max ? max : c;
}

// The default end stays unmasked. A given one is masked, so 0x80200000 becomes 0x200000 and can be
// compared with the physical addresses in the records.
void addr_window(const char* line, uint32_t* lo, uint32_t* hi) {
    *lo = 0;
    *hi = 0xFFFFFFFFu;
    if (dbg_hex_arg(line, "addr_lo", lo)) *lo &= PSX_SEG_MASK;
    if (dbg_hex_arg(line, "addr_hi", hi)) *hi &= PSX_SEG_MASK;
}

}  // namespace

void handle_wtrace_all_dump(uint32_t id, const char* line) {
    if (!s_wtrace_all) return dbg_error(id, "wtrace_all not initialized");
    const int32_t count = clamp_count(line, 256, 2048);
    uint32_t lo, hi;
    addr_window(line, &lo, &hi);
    const bool newest = dbg_int_arg(line, "newest", 0) != 0;
    const uint64_t total = s_wtrace_all_seq;
    const uint32_t avail = total < ALL_CAP ? uint32_t(total) : ALL_CAP;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("available", avail).key("entries").begin_array();
    int32_t emitted = 0;
    for (uint32_t i = 0; i < avail && emitted < count && w.text().size() < size_t(count) * 200; i++) {
        // The records hold no number, so it is worked out from the position. The loop does not run
        // on an empty ring, which keeps total - 1 from wrapping.
        const uint64_t seq = newest ? total - 1 - i : total - avail + i;
        const AllWriteRecord& r = all_write(seq);
        if (rec_addr(r) < lo || rec_addr(r) >= hi) continue;
        w.begin_object().member("seq", seq);
        words(w, {{"addr", rec_addr(r)}, {"new", r.nw}, {"pc", r.store_pc}, {"ra", r.ra}});
        w.member("frame", frame_of(seq)).member("w", rec_width(r)).end_object();
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

void handle_wtrace_all_stats(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    dbg_ring_members(w, s_wtrace_all_seq, ALL_CAP);
    dbg_send_line(w.end_object().text());
}

void handle_wtrace_all_reset(uint32_t id, const char*) {
    // The digest must be done with the ring before its records are zeroed and the numbers start
    // over.
    debug_write_digest_sync();
    // These restart together: frame_of compares the marks' numbers with write numbers, and
    // block_end counts from s_digested.
    s_wtrace_all_seq = s_wtrace_mark_count = s_digested = 0;
    write_digest_restart(0, false);
    // Makes the next write leave a mark even if the current frame already had one.
    s_wtrace_mark_frame = ~uint64_t(0);
    fast_block();
    if (s_wtrace_all) std::memset(s_wtrace_all, 0, sizeof(AllWriteRecord) * ALL_CAP);
    dbg_ok(id);
}

void handle_wtrace_boot_dump(uint32_t id, const char* line) {
    if (!s_wtrace_boot) return dbg_error(id, "boot trace not initialized");
    const int32_t count = clamp_count(line, 256, 1024);
    uint32_t lo, hi;
    addr_window(line, &lo, &hi);
    const bool newest = dbg_int_arg(line, "newest", 0) != 0;
    const uint32_t stored = s_wtrace_boot_count;
    JsonWriter w = dbg_reply(id);
    w.member("total", s_wtrace_boot_total).member("stored", stored).key("entries").begin_array();
    int32_t emitted = 0;
    for (uint32_t i = 0; i < stored && emitted < count && w.text().size() < size_t(count) * 512; i++) {
        // The boot ring does not wrap, so the index is the position itself.
        const WriteTraceRecord& r = s_wtrace_boot[newest ? stored - 1 - i : i];
        if (r.addr < lo || r.addr >= hi) continue;
        w.begin_object().member("seq", r.seq);
        write_words(w, r);
        w.member("frame", r.frame).member("w", uint32_t(r.width)).end_object();
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

// One entry per distinct address of the boot ring, in order of first appearance.
void handle_wtrace_boot_summary(uint32_t id, const char* line) {
    if (!s_wtrace_boot) return dbg_error(id, "boot trace not initialized");
    int32_t max_addrs = dbg_int_arg(line, "max_addrs", 256);
    max_addrs = max_addrs < 1 ? 1 : max_addrs > 1024 ? 1024 : max_addrs;
    uint32_t lo, hi;
    addr_window(line, &lo, &hi);
    // The record pointers lead into the boot ring, not into the table. transitions holds the first
    // eight values of runs of equal values; transition_count goes on past eight.
    struct Entry {
        uint32_t addr = 0, writes = 0, nonzero_writes = 0, transition_count = 0;
        const WriteTraceRecord* first = nullptr;
        const WriteTraceRecord* last = nullptr;
        const WriteTraceRecord* first_nonzero = nullptr;
        uint32_t min_new = 0, max_new = 0, or_new = 0, transitions[8] = {};
        bool has_ff = false, has_ffff = false;
    };
    std::vector<Entry> table;
    try {
        // Reserving the maximum here puts the table's allocation inside the try block; later
        // insertions stay within it.
        table.reserve(size_t(max_addrs));
    } catch (...) { return dbg_error(id, "oom"); }
    bool overflow = false;
    for (uint32_t i = 0; i < s_wtrace_boot_count; i++) {
        const WriteTraceRecord& r = s_wtrace_boot[i];
        if (r.addr < lo || r.addr >= hi) continue;
        Entry* e = nullptr;
        for (Entry& t : table)
            if (t.addr == r.addr) {
                e = &t;
                break;
            }
        const uint32_t v = r.nw;
        if (!e) {
            if (table.size() >= size_t(max_addrs)) {
                // A new address is skipped, but addresses already in the table go on being
                // updated.
                overflow = true;
                continue;
            }
            table.emplace_back();
            e = &table.back();
            e->addr = r.addr;
            e->first = &r;
            e->min_new = e->max_new = e->or_new = v;
            // Compares the whole value, so 0x12FF does not count.
            e->has_ff = v == 0xFF;
            e->has_ffff = v == 0xFFFF;
            e->transitions[0] = v;
            e->transition_count = 1;
        } else if (v != e->last->nw) {
            // Writing 0, 0, 5, 0 gives the transitions 0, 5, 0 and a count of 3, since the first
            // value counts as one and repeats do not.
            if (e->transition_count < 8) e->transitions[e->transition_count] = v;
            e->transition_count++;
        }
        e->writes++;
        e->last = &r;
        e->min_new = std::min(e->min_new, v);
        e->max_new = std::max(e->max_new, v);
        e->or_new |= v;
        if (v) {
            if (v == 0xFFFF) e->has_ffff = true;
            if (v == 0xFF) e->has_ff = true;
            if (!e->nonzero_writes) e->first_nonzero = &r;
            e->nonzero_writes++;
        }
    }
    const size_t budget = table.size() * 768;
    JsonWriter w = dbg_reply(id);
    w.member("total", s_wtrace_boot_total).member("stored", s_wtrace_boot_count);
    w.member("distinct", uint64_t(table.size())).member("overflow", overflow).key("entries").begin_array();
    for (const Entry& e : table) {
        if (w.text().size() >= budget) break;
        const WriteTraceRecord &f = *e.first, &l = *e.last;
        w.begin_object().key("addr").hex(e.addr).member("writes", e.writes).member("first_seq", f.seq);
        w.member("last_seq", l.seq);
        words(w,
              {{"first_new", f.nw},
               {"last_new", l.nw},
               {"first_pc", f.store_pc},
               {"last_pc", l.store_pc},
               {"first_ra", f.ra},
               {"last_ra", l.ra},
               {"first_func", f.func},
               {"last_func", l.func}});
        w.member("first_frame", f.frame).member("last_frame", l.frame).member("first_w", uint32_t(f.width));
        w.member("last_w", uint32_t(l.width)).member("nonzero_writes", e.nonzero_writes);
        words(w, {{"min_new", e.min_new}, {"max_new", e.max_new}, {"or_new", e.or_new}});
        w.member("has_ff", e.has_ff).member("has_ffff", e.has_ffff);
        if (e.nonzero_writes) {
            const WriteTraceRecord& z = *e.first_nonzero;
            w.member("first_nonzero_seq", z.seq).key("first_nonzero_new").hex(z.nw);
            w.key("first_nonzero_pc").hex(z.store_pc).member("first_nonzero_frame", z.frame);
        }
        w.key("transitions").begin_array();
        const uint32_t shown = std::min(e.transition_count, 8u);
        // The extra 448 gives the entry in progress room past the budget that ends the outer loop.
        for (uint32_t t = 0; t < shown && w.text().size() < budget + 448; t++) w.hex(e.transitions[t]);
        w.end_array().member("transition_count", e.transition_count).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_wtrace_boot_stats(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("total", s_wtrace_boot_total).member("stored", s_wtrace_boot_count).member("capacity", BOOT_CAP);
    // The number of the last match seen, which may lie beyond the records kept. 0 is also given
    // when there was none.
    w.member("newest_seq", s_wtrace_boot_total ? s_wtrace_boot_total - 1 : 0);
    w.member("ranges", s_wtrace_boot_range_count).member("full", s_wtrace_boot_count >= BOOT_CAP);
    env_members(w);
    dbg_send_line(w.end_object().text());
}

void handle_wtrace_boot_clear(uint32_t id, const char*) {
    clear_ring(s_wtrace_boot, BOOT_CAP, s_wtrace_boot_total, s_wtrace_boot_count);
    dbg_ok(id);
}

void handle_wtrace_trans_dump(uint32_t id, const char* line) {
    if (!s_wtrace_trans) return dbg_error(id, "wtrace_trans not initialized");
    const uint64_t total = s_wtrace_trans_seq;
    const uint64_t avail = total < TRANS_CAP ? total : TRANS_CAP, oldest = total - avail;
    const int32_t count = clamp_count(line, 256, 2048);
    uint64_t seq_lo = oldest;
    if (dbg_has_key(line, "seq_lo")) {
        // Base 0 accepts decimal and 0x forms. The result is brought into oldest to total, so a
        // start that has been overwritten continues at the oldest record held.
        seq_lo = std::strtoull(dbg_str_arg(line, "seq_lo", 32).c_str(), nullptr, 0);
        seq_lo = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    }
    const bool newest = dbg_int_arg(line, "newest", 0) != 0;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("available", avail).key("entries").begin_array();
    int32_t emitted = 0;
    // clamp_count gives at least 1, so the smallest budget is 256 and the subtraction cannot wrap.
    const size_t budget = size_t(count) * 448 - 192;
    // seq_lo applies to the oldest-first order; newest walks back to the oldest record instead.
    // With total 10 and seq_lo 7, records 7, 8 and 9 are given.
    for (uint64_t k = 0; k < total - (newest ? oldest : seq_lo) && emitted < count && w.text().size() < budget; k++) {
        const uint64_t q = newest ? total - 1 - k : seq_lo + k;
        // Indexing by number works because the head and the sequence advance and are cleared
        // together.
        const TransitionRecord& r = s_wtrace_trans[q & (TRANS_CAP - 1)];
        w.begin_object().member("seq", r.seq);
        words(w,
              {{"addr", r.addr},
               {"old", r.old},
               {"new", r.nw},
               {"pc", r.store_pc},
               {"func", r.func},
               {"ra", r.ra},
               {"sp", r.sp},
               {"s0", r.s[0]},
               {"s1", r.s[1]},
               {"s2", r.s[2]},
               {"s3", r.s[3]},
               {"stk20", r.stk20},
               {"stk40", r.stk40}});
        w.member("frame", r.frame).member("w", uint32_t(r.width)).end_object();
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

void handle_wtrace_trans_stats(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    dbg_ring_members(w, s_wtrace_trans_seq, TRANS_CAP);
    w.member("ranges", s_wtrace_trans_range_count);
    env_members(w);
    dbg_send_line(w.end_object().text());
}

void handle_wtrace_trans_reset(uint32_t id, const char*) {
    clear_ring(s_wtrace_trans, TRANS_CAP, s_wtrace_trans_seq, s_wtrace_trans_head);
    dbg_ok(id);
}

// The call-focus ring has no recorder in this system: it answers empty.
void handle_call_focus_dump(uint32_t id, const char*) {
    dbg_ok_with_members(
        id, "\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0");
}

void handle_call_focus_stats(uint32_t id, const char*) {
    dbg_ok_with_members(id, "\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0");
}

void handle_call_focus_reset(uint32_t id, const char*) { dbg_ok(id); }

// ---- Freeze dump sections ----

extern "C" void debug_server_freeze_dump_wtrace_all_json(std::FILE* f, uint32_t limit) {
    if (!f) return;
    const uint64_t total = s_wtrace_all_seq;
    uint64_t n = total < ALL_CAP ? total : ALL_CAP;
    // Keeps the newest records up to limit; they are still written oldest first.
    if (n > limit) n = limit;
    std::fputc('[', f);
    // Without a ring the loop does not run and the section is a valid empty array.
    for (uint64_t q = total - n; s_wtrace_all && q < total; q++) {
        const AllWriteRecord& r = all_write(q);
        std::fprintf(
            f,
            "%s{\"seq\":%" PRIu64
            ",\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
            q == total - n ? "" : ",", q, rec_addr(r), r.nw, r.store_pc, r.ra, frame_of(q), rec_width(r));
    }
    std::fputc(']', f);
}

extern "C" void debug_server_freeze_dump_wtrace_json(std::FILE* f, uint32_t limit) {
    if (!f) return;
    const uint64_t total = s_wtrace_seq;
    uint64_t n = total < WTRACE_CAP ? total : WTRACE_CAP;
    if (n > limit) n = limit;
    std::fputc('[', f);
    // The separator goes before an entry, and the first one, at total - n, gets none, so the array
    // has no trailing comma.
    for (uint64_t q = total - n; s_wtrace && q < total; q++) {
        const WriteTraceRecord& r = s_wtrace[q & (WTRACE_CAP - 1)];
        std::fprintf(f,
                     "%s{\"seq\":%" PRIu64
                     ",\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\","
                     "\"pc\":\"0x%08X\","
                     "\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                     "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":"
                     "\"0x%08X\",\"s3\":\"0x%08X\","
                     "\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%u,\"dma_ch\":%d}",
                     q == total - n ? "" : ",", r.seq, r.addr, r.old, r.nw, r.ra, r.func, r.store_pc, r.cpu_pc, r.sp,
                     r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.s[0], r.s[1], r.s[2], r.s[3], r.s[4], r.s[5],
                     r.frame, r.width, int32_t(int8_t(r.dma_ch)));
    }
    std::fputc(']', f);
}
