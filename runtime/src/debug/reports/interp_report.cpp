/*
 * Produces two views of the interpreter's work from one borrowed table of per-address rows: a
 * one-line BIOS phase summary on stdout and a JSON report. At the game's entry the summary is
 * printed, then the counters so far are kept in s_preload and the rows are cleared, so the table
 * afterwards holds only later activity. The cumulative counters are never reset here; their later
 * share is found by subtracting the kept values. psx_interp_report_fill gathers the live state
 * into an InterpReportInput, and psx_interp_report_json takes its numbers from that input alone.
 */
#include "debug/reports/interp_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/server/debug_internal.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_overlay.h"

namespace {

// Indexed by place_of's result, so the order here and its return values must change together.
const char* k_where[3] = {"kernel", "text", "overlay"};

// The mask drops the segment bits, so 0x80001000 and 0xA0001000 both become 0x1000 and count as
// kernel when kernel_end is 0x10000. The bounds are compared as given and so have to be physical
// addresses. The kernel test comes first and wins an overlap; whatever is left counts as overlay,
// even an address outside RAM.
int place_of(uint32_t pc, uint32_t kernel_end, uint32_t text_lo, uint32_t text_hi) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    if (p < kernel_end) return 0;
    if (p >= text_lo && p < text_hi) return 1;
    return 2;
}

// Appends at pos; a text that does not fit sets pos to -1 for good.
void put(char* buf, int size, int* pos, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void put(char* buf, int size, int* pos, const char* fmt, ...) {
    if (*pos < 0) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + *pos, size_t(size - *pos), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted without the terminator, so n equal to the room left
    // is already a cut text. Refusing it keeps at least one byte free at pos for the next call.
    if (n < 0 || n >= size - *pos) *pos = -1;
    else *pos += n;
}

void put_counters(char* b, int size, int* p, const char* name, const uint64_t v[5], const char* tail) {
    put(b, size, p,
        "  \"%s\": {\"blocks_run\": %" PRIu64 ", \"insns_run\": %" PRIu64 ", \"aborts\": %" PRIu64
        ", \"guard_yields\": %" PRIu64 ", \"native_handoffs\": %" PRIu64 "}%s\n",
        name, v[0], v[1], v[2], v[3], v[4], tail);
}

// Both arrays are indexed by miss reason, in the order of psx_interp_miss_reason_name.
void put_miss(char* b, int size, int* p, const char* name, const uint64_t above[10], const uint64_t kernel[10],
              const char* tail) {
    put(b, size, p, "  \"%s\": {\"above_kernel\": {", name);
    for (uint32_t i = 0; i < 10; i++)
        put(b, size, p, "%s\"%s\": %" PRIu64, i ? ", " : "", psx_interp_miss_reason_name(i), above[i]);
    put(b, size, p, "}, \"kernel\": {");
    for (uint32_t i = 0; i < 10; i++)
        put(b, size, p, "%s\"%s\": %" PRIu64, i ? ", " : "", psx_interp_miss_reason_name(i), kernel[i]);
    put(b, size, p, "}}%s\n", tail);
}

void put_places(char* b, int size, int* p, const uint32_t addr[3], const uint64_t hits[3], const uint64_t entries[3]) {
    put(b, size, p, "{");
    for (int i = 0; i < 3; i++)
        put(b, size, p, "%s\"%s\": {\"addresses\": %u, \"hits\": %" PRIu64 ", \"entries\": %" PRIu64 "}", i ? ", " : "",
            k_where[i], addr[i], hits[i], entries[i]);
    put(b, size, p, "}");
}

// Doubles as the "already reported" flag: the entry hook and the exit handler both stay silent
// once a line is out.
int s_lines = 0;
// Borrowed, not copied: the rows must stay alive until the exit handler has run, and writable,
// since close_preload clears them in place.
const PcTableEntry* s_pc_rows = nullptr;
uint32_t s_pc_count = 0;

void print_line(const char* end, bool with_counts) {
    char buf[384];
    BiosPhaseCounts c{};
    // The table is scanned only when counts are wanted; a null pointer passed to the formatter
    // below selects its short form.
    if (with_counts) bios_phase_count_table(s_pc_rows, s_pc_count, &c);
    // A line that does not fit is dropped whole and not counted, so a later event may still print
    // one.
    if (bios_phase_format(buf, sizeof buf, end, s_frame_count, with_counts ? &c : nullptr) < 0) return;
    std::printf("%s\n", buf);
    std::fflush(stdout);
    s_lines++;
}

// The interpreter's counters as they stood at the game's entry.
InterpPreloadRecord s_preload{};

void interp_counters(uint64_t out[5]) {
    const uint64_t v[5] = {g_dirty_ram_blocks_run, g_dirty_ram_insns_run, g_dirty_ram_aborts, g_dirty_ram_guard_yields,
                           g_dirty_ram_native_handoffs};
    std::memcpy(out, v, sizeof v);
}

// The loader fills two runs of ten: out[0..9] for misses above the kernel, out[10..19] for misses
// in it.
void miss_counters(uint64_t out[20]) { overlay_loader_get_miss_reasons(out, out + 10); }

void close_preload() {
    if (s_preload.closed) return;
    uint64_t interp[5], miss[20];
    interp_counters(interp);
    miss_counters(miss);
    // The counters go in before the close, because a closed record refuses them.
    psx_interp_preload_counters(&s_preload, interp, miss);
    psx_interp_preload_close(const_cast<PcTableEntry*>(s_pc_rows), s_pc_count, 0x10000u, g_text_image_lo,
                             g_overlay_region_floor, s_frame_count, &s_preload);
}

void bios_phase_on_game_entry() {
    // The line must be printed before close_preload, which zeroes the hits that it sums. On a
    // repeated entry neither step does anything more.
    if (!s_lines) print_line("game_entry", true);
    close_preload();
}

void bios_phase_on_exit() {
    if (s_lines) return;
    // With no line printed yet, either the game never started and the whole run is summed, or the
    // started flag is set although the entry hook printed nothing; the latter line carries no
    // counts.
    if (!fntrace_is_game_started()) print_line("exit_no_game_entry", true);
    else print_line("latch_without_entry", false);
}

}  // namespace

extern "C" {

// Either source may be null, which leaves that part of the record as it was.
void psx_interp_preload_counters(InterpPreloadRecord* rec, const uint64_t* interp5, const uint64_t* miss20) {
    if (!rec || rec->closed) return;
    if (interp5) std::memcpy(rec->interpreter, interp5, sizeof rec->interpreter);
    if (miss20) {
        std::memcpy(rec->miss_above_kernel, miss20, sizeof rec->miss_above_kernel);
        std::memcpy(rec->miss_kernel, miss20 + 10, sizeof rec->miss_kernel);
    }
}

// Adds the table's rows to the record by place and restarts them. The sums use +=, so the record
// should come in zeroed, and closed is not tested here: close_preload does that. A null table
// still closes the record, with nothing added.
InterpPreloadRecord* psx_interp_preload_close(PcTableEntry* table, uint32_t rows, uint32_t kernel_end, uint32_t text_lo,
                                              uint32_t text_hi, uint64_t frame, InterpPreloadRecord* rec) {
    if (!rec) return nullptr;
    for (uint32_t i = 0; table && i < rows; i++) {
        PcTableEntry& r = table[i];
        // A cleared row keeps its pc but has no hits, so scans pass over it until that address
        // runs again.
        if (!r.pc || !r.hits) continue;
        const int w = place_of(r.pc, kernel_end, text_lo, text_hi);
        rec->addresses[w]++;
        rec->hits[w] += r.hits;
        rec->entries[w] += r.entries;
        // From here on the table counts the time after the game's entry.
        r.hits = r.insns = r.entries = 0;
        r.unit_crc = 0;
        r.unit_valid = 0;
        r.last_caller_ra = 0;
    }
    rec->closed = 1;
    rec->frame = frame;
    return rec;
}

// Gives the part of a cumulative counter that arose after the entry: 500 now and 120 kept gives
// 380. An open record gives 0, and so does a counter below its kept value, where the unsigned
// subtraction would wrap to a huge number.
uint64_t psx_interp_after_entry(uint64_t current, uint64_t preload, int closed) {
    return !closed || current < preload ? 0 : current - preload;
}

// The names become JSON keys and their order is the index order of the loader's miss counters, so
// a new reason also needs the array sizes of ten changed.
const char* psx_interp_miss_reason_name(uint32_t index) {
    static const char* names[10] = {"miss_cached", "no_unit",   "stale_bytes", "outside_window", "device_touch",
                                    "native_off",  "diff_gate", "rank",        "bad_entry",      "mod_entry_hook"};
    return index < 10 ? names[index] : "unknown";
}

// Returns the text's length, or -1 with an empty string when the input is null or the buffer too
// small. Each put call does nothing after the first overflow, so one check at the end is enough.
int psx_interp_report_json(char* buf, int size, const InterpReportInput* in) {
    if (!buf || size <= 0 || !in) {
        if (buf && size > 0) buf[0] = 0;
        return -1;
    }
    int p = 0;
    const InterpPreloadRecord& pre = in->preload;
    // While the record is open, all counts so far belong to the time before the entry: the
    // after-entry figures are 0, and the preload figures for the interpreter and the misses are
    // the live ones.
    const bool closed = pre.closed != 0;
    put(buf, size, &p, "{\n");
    put(buf, size, &p,
        "  \"text_guard\": {\"armed\": %d, \"lo\": \"0x%08X\", \"hi\": \"0x%08X\", \"native_blocked\": %" PRIu64
        ", \"diverged_pages\": %u, "
        "\"exact_mismatches\": %" PRIu64
        ", \"last_mismatch\": {\"range\": \"0x%08X\", \"len\": %u, \"at\": \"0x%08X\", \"live_byte\": %u, "
        "\"image_byte\": %u}},\n",
        in->armed ? 1 : 0, in->lo, in->hi, in->native_blocked, in->diverged_pages, in->exact_mismatches,
        in->last_mismatch.range, in->last_mismatch.len, in->last_mismatch.at, in->last_mismatch.live_byte,
        in->last_mismatch.image_byte);
    put(buf, size, &p,
        "  \"ranges\": {\"kernel_end\": \"0x%08X\", \"text_lo\": \"0x%08X\", \"text_hi\": \"0x%08X\"},\n",
        in->kernel_end, in->text_lo, in->text_hi);
    const uint64_t cur[5] = {in->blocks_run, in->insns_run, in->aborts, in->guard_yields, in->native_handoffs};
    put_counters(buf, size, &p, "interpreter", cur, ",");
    uint64_t after[5];
    for (int i = 0; i < 5; i++) after[i] = psx_interp_after_entry(cur[i], pre.interpreter[i], closed);
    put_counters(buf, size, &p, "interpreter_after_game_entry", after, ",");

    // Scan: places and the 32 hottest rows (hits descending, pc ascending).
    uint32_t addresses = 0, addr[3] = {};
    uint64_t hits[3] = {}, entries[3] = {};
    const PcTableEntry* hot[32];
    int nhot = 0;
    // The pc breaks ties, so equal hit counts come out in the same order wherever the rows sit in
    // the table.
    auto before = [](const PcTableEntry* a, const PcTableEntry* b) {
        return a->hits != b->hits ? a->hits > b->hits : a->pc < b->pc;
    };
    for (uint32_t i = 0; in->pc_table && i < in->pc_table_size; i++) {
        const PcTableEntry* r = &in->pc_table[i];
        if (!r->pc || !r->hits) continue;
        addresses++;
        const int w = place_of(r->pc, in->kernel_end, in->text_lo, in->text_hi);
        addr[w]++;
        hits[w] += r->hits;
        entries[w] += r->entries;
        // Once 32 rows are held, a newcomer must beat the last one. If hot[31] has 5 hits, a row
        // with 9 gets in, and a row with 5 only if its pc is lower.
        if (nhot == 32 && !before(r, hot[31])) continue;
        // A new row takes the next free slot, or the last slot when full, which drops the weakest
        // row; the loop then shifts weaker rows down until the order holds.
        int k = nhot < 32 ? nhot++ : 31;
        while (k > 0 && before(r, hot[k - 1])) {
            hot[k] = hot[k - 1];
            k--;
        }
        hot[k] = r;
    }
    put(buf, size, &p, "  \"per_address\": {\"table_size\": %u, \"addresses\": %u, \"by_place\": ", in->pc_table_size,
        addresses);
    put_places(buf, size, &p, addr, hits, entries);
    put(buf, size, &p,
        ", \"preload\": {\"game_started\": %d, \"frame\": %" PRIu64 ", \"addresses\": %u, \"by_place\": ",
        closed ? 1 : 0, pre.frame, pre.addresses[0] + pre.addresses[1] + pre.addresses[2]);
    put_places(buf, size, &p, pre.addresses, pre.hits, pre.entries);
    const uint64_t* pi = closed ? pre.interpreter : cur;
    put(buf, size, &p,
        ", \"interpreter\": {\"blocks_run\": %" PRIu64 ", \"insns_run\": %" PRIu64 ", \"aborts\": %" PRIu64
        ", \"guard_yields\": %" PRIu64 ", \"native_handoffs\": %" PRIu64 "}}, \"hottest_max\": 32, \"hottest\": [\n",
        pi[0], pi[1], pi[2], pi[3], pi[4]);
    for (int i = 0; i < nhot; i++) {
        const PcTableEntry* r = hot[i];
        put(buf, size, &p,
            "    {\"pc\": \"0x%08X\", \"place\": \"%s\", \"hits\": %" PRIu64 ", \"entries\": %" PRIu64
            ", \"insns\": %" PRIu64
            ", \"last_caller_ra\": \"0x%08X\", \"unit_crc\": \"0x%08X\", \"unit_valid\": %u}%s\n",
            r->pc, k_where[place_of(r->pc, in->kernel_end, in->text_lo, in->text_hi)], r->hits, r->entries, r->insns,
            r->last_caller_ra, r->unit_crc, r->unit_valid, i + 1 < nhot ? "," : "");
    }
    put(buf, size, &p, "  ]},\n");
    put_miss(buf, size, &p, "loader_miss", in->miss_above_kernel, in->miss_kernel, ",");
    uint64_t ma[10], mk[10];
    for (int i = 0; i < 10; i++) {
        ma[i] = psx_interp_after_entry(in->miss_above_kernel[i], pre.miss_above_kernel[i], closed);
        mk[i] = psx_interp_after_entry(in->miss_kernel[i], pre.miss_kernel[i], closed);
    }
    put_miss(buf, size, &p, "loader_miss_after_game_entry", ma, mk, ",");
    put_miss(buf, size, &p, "loader_miss_preload", closed ? pre.miss_above_kernel : in->miss_above_kernel,
             closed ? pre.miss_kernel : in->miss_kernel, "");
    put(buf, size, &p, "  }");
    if (p < 0) {
        // A cut JSON text would not parse, so the caller gets an empty one.
        buf[0] = 0;
        return -1;
    }
    return p;
}

// Expects a physical address, with the segment bits already masked off. Both ends of the middle
// ranges are inclusive, and the gap from 0x10000 to 0x2FFFF falls to 3.
int bios_phase_place(uint32_t a) {
    if (a < 0x10000u) return 0;
    if (a >= 0x30000u && a <= 0x5AFFFu) return 1;
    if (a >= 0x5B000u && a <= 0x97FEFu) return 2;
    return 3;
}

void bios_phase_count_table(const PcTableEntry* rows, uint32_t count, BiosPhaseCounts* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    for (uint32_t i = 0; rows && i < count; i++) {
        if (!rows[i].pc || !rows[i].hits) continue;
        const uint32_t a = rows[i].pc & 0x1FFFFFFFu;
        const int w = bios_phase_place(a);
        out->hits[w] += rows[i].hits;
        // The first row of a place sets both ends, since the zeroed minimum would otherwise stay
        // 0. The cast to signed cannot go negative, because the mask leaves 29 bits.
        if (!out->pcs[w] || int32_t(a) < out->min_pc[w]) out->min_pc[w] = int32_t(a);
        if (!out->pcs[w] || int32_t(a) > out->max_pc[w]) out->max_pc[w] = int32_t(a);
        out->pcs[w]++;
    }
}

int bios_phase_format(char* buf, int size, const char* end, uint64_t frame, const BiosPhaseCounts* c) {
    if (!buf || size <= 0) return -1;
    if (!end) end = "?";
    int n;
    if (!c) {
        n = std::snprintf(buf, size_t(size), "psxvantro: bios phase: end=%s frame=%" PRIu64, end, frame);
    } else {
        char rom[32] = "none";
        // Without shell rows the minimum and maximum mean nothing, so "none" stays. Otherwise a
        // fixed offset turns the RAM range into ROM addresses: 0x30000 is shown as 0x1FC18000.
        if (c->pcs[1])
            std::snprintf(rom, sizeof rom, "0x%08X-0x%08X", uint32_t(c->min_pc[1]) + 0x1FBE8000u,
                          uint32_t(c->max_pc[1]) + 0x1FBE8000u);
        n = std::snprintf(buf, size_t(size),
                          "psxvantro: bios phase: end=%s frame=%" PRIu64 " disp_interp=%" PRIu64 " kernel=%" PRIu64
                          " shell=%" PRIu64 " shell_tail=%" PRIu64 " other=%" PRIu64 " shell_pcs=%u shell_rom=%s",
                          end, frame, c->hits[0] + c->hits[1] + c->hits[2] + c->hits[3], c->hits[0], c->hits[1],
                          c->hits[2], c->hits[3], uint32_t(c->pcs[1]), rom);
    }
    if (n < 0 || n >= size) {
        buf[0] = 0;
        return -1;
    }
    return n;
}

void bios_phase_report_install(void) {
    static bool installed = false;
    // A second call would register the exit handler twice.
    if (installed) return;
    installed = true;
    g_fntrace_game_entry_hook = bios_phase_on_game_entry;
    std::atexit(bios_phase_on_exit);
}

int bios_phase_report_lines(void) { return s_lines; }

// Copies the counters and the preload record, but pc_table still points at the live rows, so they
// must exist when the report is formatted.
void psx_interp_report_fill(InterpReportInput* in) {
    if (!in) return;
    std::memset(in, 0, sizeof *in);
    in->armed = dirty_ram_text_image_range(&in->lo, &in->hi) ? 1 : 0;
    in->native_blocked = dirty_ram_text_native_blocked();
    in->diverged_pages = dirty_ram_text_diverged_pages();
    PsxTextMismatchInfo m{};
    dirty_ram_text_exact_mismatch_stats(&in->exact_mismatches, &m);
    in->last_mismatch = InterpMismatch{m.range_start, m.length, m.address, m.live_word, m.reference_word};
    // The same three bounds as in close_preload, so rows before and after the entry are sorted
    // into places alike.
    in->kernel_end = 0x10000u;
    in->text_lo = g_text_image_lo;
    in->text_hi = g_overlay_region_floor;
    uint64_t interp[5], miss[20];
    interp_counters(interp);
    miss_counters(miss);
    in->blocks_run = interp[0], in->insns_run = interp[1], in->aborts = interp[2];
    in->guard_yields = interp[3], in->native_handoffs = interp[4];
    in->pc_table = s_pc_rows;
    in->pc_table_size = s_pc_count;
    std::memcpy(in->miss_above_kernel, miss, sizeof in->miss_above_kernel);
    std::memcpy(in->miss_kernel, miss + 10, sizeof in->miss_kernel);
    in->preload = s_preload;
}

// Until this is called the table is null with no rows, and the scans then report zero addresses.
void bios_phase_set_pc_table(const PcTableEntry* rows, uint32_t count) {
    s_pc_rows = rows;
    s_pc_count = count;
}

}  // extern "C"
