// Dirty-RAM bookkeeping and the dirty-RAM dispatch road. A page counts as
// modified code once code ran in it and a store moved its write generation
// afterwards; the bus raises the generation of every page whose watch byte is
// set, and this module sets those bytes for code pages, overlay watches, the
// kernel window and the game text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "cpu_state.h"
#include "psx_bios.h"
#include "psx_core_observer.h"
#include "psx_exit_trace.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_exit_trace.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_hook_links.h"
#include "psx_unit_links.h"

namespace {

// Change is detected by comparing counters, not bytes. A page's generation is checked against a
// saved copy, exec_gen from its first run or reg_gen from when the text image was taken, and a
// difference means that a watched store came later. The query functions add the forced bits to
// that result, and the text functions can compare the real bytes as well. Control enters through
// dirty_ram_dispatch, which notes the target, then tries mod hooks, native units and at last the
// interpreter. Replacing a snapshot without its generation, or the reverse, makes pages read
// wrongly as changed or unchanged.
constexpr uint32_t PAGE = 4096;
constexpr uint32_t MAX_PAGES = PSX_RAM_PAGES;
constexpr uint32_t BITMAP_WORDS_MAX = MAX_PAGES / 32;  // 64
constexpr uint32_t DEFAULT_OVERLAY_FLOOR = 0x98000u;
constexpr int32_t DEFAULT_RECURSION_LIMIT = 256;
constexpr int32_t MIN_RECURSION_LIMIT = 32;

struct TextImage {
    bool registered = false;
    uint32_t lo = 0, len = 0;
    std::vector<uint8_t> bytes;
    const char* source = nullptr;
    uint32_t reg_gen[MAX_PAGES];  // page generations when the image was (re)taken
    uint64_t native_blocked = 0;
    uint64_t compare_calls = 0;
    uint64_t bless_updates = 0;
    uint64_t mismatch_count = 0;
    PsxTextMismatchInfo last_mismatch{};
};

struct DirtyRamState {
    uint32_t exec_gen[MAX_PAGES];       // page generation when code first ran there
    uint32_t forced[BITMAP_WORDS_MAX];  // pages marked changed by hand
    int force_interp = -1;              // PSX_FORCE_INTERP, read once
    int32_t recursion_limit = 0;
    PsxLoadDelayState ld{};
    // Last number given to a load that was staged or taken from a saved state. A plain restore
    // keeps the number it was saved with.
    uint32_t ld_seq = 0;
    int ld_in_flight = 0;
    // Both kept with the segment bits stripped, so that the start of the game phase can work out
    // the floor again without its caller passing them.
    uint32_t game_text_end = 0, configured_floor = 0;
    TextImage text;
    PsxSpanFailureRecord span_failure{};
};
DirtyRamState s_dirty;

// A RAM size of 0 is taken as 2 MB, which gives 512 pages and so 16 bitmap words.
inline uint32_t ram_pages() { return g_psx_ram_size ? g_psx_ram_size / PAGE : PSX_RAM_2MB / PAGE; }

// The exec bit must be tested too, since exec_gen holds a first-run value only while that bit is
// set. If a page first runs at generation 7 and a store moves it to 8, it reads as written from
// then on.
inline bool page_written_since_exec(uint32_t p) {
    return (g_psx_ram_page_watch[p] & PSX_PAGE_EXEC) && g_psx_ram_page_gen[p] != s_dirty.exec_gen[p];
}

// A value of -1 means the variable has not been read. The first answer is kept, so later changes
// to the environment have no effect.
bool force_interp() {
    if (s_dirty.force_interp < 0) { s_dirty.force_interp = psx_env_on("PSX_FORCE_INTERP") ? 1 : 0; }
    return s_dirty.force_interp == 1;
}

// A stored 0 means not worked out yet. Base 0 lets the variable be decimal or hex: "0x100" gives
// 256 and "8" is raised to 32, while zero, negative, unreadable text or 1000000 and above leave
// the default of 256.
int32_t recursion_limit() {
    if (!s_dirty.recursion_limit) {
        int32_t v = DEFAULT_RECURSION_LIMIT;
        if (const char* e = psx_env_get("PSX_RECURSION_LIMIT")) {
            long n = std::strtol(e, nullptr, 0);
            if (n > 0 && n < 1000000) v = int32_t(n);
        }
        s_dirty.recursion_limit = v < MIN_RECURSION_LIMIT ? MIN_RECURSION_LIMIT : v;
    }
    return s_dirty.recursion_limit;
}

// Clips [off, off+len) to RAM; false when nothing is left.
bool clip_ram(uint32_t off, uint32_t& len) {
    const uint32_t size = g_psx_ram_size ? g_psx_ram_size : PSX_RAM_2MB;
    if (len == 0 || off >= size) return false;
    // Comparing with size - off cannot wrap, as off + len could. With 2 MB of RAM, off 0x1FF000
    // and len 0x3000 leave 0x1000.
    if (len > size - off) len = size - off;
    return true;
}

// Word 37 lands in bm[1], bit 5.
void set_bit(uint32_t* bm, uint32_t word_index) { bm[word_index >> 5] |= 1u << (word_index & 31); }

// Compares only the part of the page that the image covers. For an image at 0x10800 of length
// 0x1000, page 0x10 compares 0x10800 to 0x11000 and page 0x11 compares 0x11000 to 0x11800. Callers
// must test registered first: a reset empties bytes but leaves lo and len standing.
bool text_page_diverged(uint32_t p) {
    const TextImage& t = s_dirty.text;
    const uint32_t lo = p * PAGE, hi = lo + PAGE;
    const uint32_t a = lo > t.lo ? lo : t.lo, b = hi < t.lo + t.len ? hi : t.lo + t.len;
    if (a >= b || !g_psx_ram) return false;
    return std::memcmp(g_psx_ram + a, t.bytes.data() + (a - t.lo), b - a) != 0;
}

// What code may run changed: the generation, and the key the bound views stand on.
void code_moved() {
    ++g_dirty_ram_code_gen;
    // The key is not a copy of the generation: it also moves alone, when the indirect-call notes
    // are forgotten or the bound rows change.
    ++g_dirty_ram_code_key;
}

}  // namespace

extern "C" {

int32_t g_dirty_interp_active = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_dirty_ram_code_gen = 0;
uint64_t g_dirty_ram_code_key = 1;
// One bit a page: 256 bytes cover 2048 pages, which is 8 MB.
uint8_t g_dirty_ram_exec_page_bitmap[256];
// One bit an instruction word: 0x10000 entries of 32 bits cover 0x200000 words, again 8 MB. The
// dispatch bitmaps below have the same layout.
uint32_t g_dirty_ram_exec_pc_bitmap[0x40000 / 4];
uint32_t g_dirty_ram_dispatch_pc_bitmap[0x40000 / 4];
// The first index is the segment the pc was in: 0 below 0x80000000, 1 from there, and 2 from
// 0xA0000000.
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][0x40000 / 4];
uint32_t g_text_image_lo = 0;
uint32_t g_overlay_region_floor = DEFAULT_OVERLAY_FLOOR;

uint64_t g_dirty_ram_blocks_run = 0;
uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_ram_aborts = 0;
uint64_t g_dirty_ram_guard_yields = 0;
uint64_t g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_window_dispatches = 0;
uint64_t g_dirty_pump_count = 0;
uint64_t g_dirty_pump_max_gap_insns = 0;
uint64_t g_dirty_ram_unsupported_midblock = 0;
uint32_t g_dirty_ram_last_unsupported_pc = 0;
uint32_t g_dirty_ram_last_unsupported_insn = 0;
const char* g_dirty_ram_last_unsupported_reason = nullptr;
uint32_t g_dirty_ram_last_unsupported_entry = 0;
uint32_t g_dirty_ram_last_unsupported_entry_ra = 0;
uint32_t g_dirty_ram_last_unsupported_entry_sp = 0;
uint32_t g_dirty_ram_last_unsupported_insns = 0;

// ---- Writes and pages ----

void dirty_ram_note_write(uint32_t ram_off, uint32_t len) {
    if (!clip_ram(ram_off, len)) return;
    uint8_t watched = 0;
    // The last page comes from the last byte written, so a store of 8 bytes at 0xFFC touches pages
    // 0 and 1. Pages with no watch byte keep their generation, so a generation tells of stores
    // only while its page is watched.
    for (uint32_t p = ram_off / PAGE; p <= (ram_off + len - 1) / PAGE; p++)
        if (const uint8_t w = g_psx_ram_page_watch[p]) {
            ++g_psx_ram_page_gen[p];
            watched |= w;
        }
    // Moves for every write that reaches RAM, even when none of its pages was watched.
    ++g_psx_ram_guard_gen;
    if (watched & PSX_PAGE_WATCH) g_psx_unit_links.note_code_write();
    psx_kernel_bless_note_range(ram_off, len);
}

void dirty_ram_note_exec_page(uint32_t ram_off) {
    const uint32_t p = (ram_off / PAGE) % MAX_PAGES;
    // Generation 0 is what a bus reset leaves: code runs at 1 or later, so a
    // page decoded at 0 is decoded again after one.
    if (g_psx_ram_page_gen[p] == 0) {
        g_psx_ram_page_gen[p] = 1;
        ++g_psx_ram_guard_gen;
    }
    // A page that already ran keeps its first snapshot. Taking a new one at each run would hide a
    // store made in between.
    if (g_psx_ram_page_watch[p] & PSX_PAGE_EXEC) return;
    g_psx_ram_page_watch[p] |= PSX_PAGE_EXEC;
    psx_unit_frame_window_shut(p, p);
    // Must come after the step from 0 to 1 above: a snapshot of 0 beside a generation of 1 would
    // make the page read as written at once.
    s_dirty.exec_gen[p] = g_psx_ram_page_gen[p];
    g_dirty_ram_exec_page_bitmap[(p >> 3) & 255] |= uint8_t(1u << (p & 7));
    code_moved();
}

void dirty_ram_mark_executed_words(uint32_t ram_off, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        // Word numbers wrap at 8 MB: offset 0x7FFFFC with a count of 2 marks the last word and
        // then word 0.
        const uint32_t w = ((ram_off >> 2) + i) & (0x800000u / 4 - 1);
        if (w < 0x40000 * 8) set_bit(g_dirty_ram_exec_pc_bitmap, w);
    }
}

int dirty_ram_is_dirty(uint32_t phys) {
    // Forced interpretation answers for every address, even those outside RAM, so this test comes
    // before the range check.
    if (force_interp()) return 1;
    phys &= 0x1FFFFFFFu;
    if (phys >= PSX_RAM_8MB) return 0;
    // The mask folds mirrored addresses onto one page. With a mask of 0x1FFFFF, 0x80200000 is
    // looked up as page 0.
    const uint32_t p = (phys & g_psx_ram_mask) / PAGE;
    return ((s_dirty.forced[p >> 5] >> (p & 31)) & 1) || page_written_since_exec(p);
}

// Sets marks that do not depend on generations. They stay until the bitmap is replaced, everything
// is reset, or a text bless covers the page.
void dirty_ram_mark_executable_range(uint32_t phys, uint32_t len) {
    uint32_t off = phys & 0x1FFFFFFFu;
    if (!clip_ram(off, len)) return;
    for (uint32_t p = off / PAGE; p <= (off + len - 1) / PAGE; p++) s_dirty.forced[p >> 5] |= 1u << (p & 31);
    code_moved();
}

uint32_t dirty_ram_get_bitmap_word_count(void) { return (ram_pages() + 31) / 32; }

uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
    if (index >= BITMAP_WORDS_MAX || index >= dirty_ram_get_bitmap_word_count()) return 0;
    uint32_t w = s_dirty.forced[index];
    for (uint32_t i = 0; i < 32; i++)
        if (page_written_since_exec(index * 32 + i)) w |= 1u << i;
    return w;
}

uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_get_bitmap_word(0); }

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count) {
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    std::memset(s_dirty.forced, 0, sizeof s_dirty.forced);
    // Every snapshot is brought up to date, so that right after this call only the given words
    // count. A null pointer leaves no page marked, and words past the end of RAM are ignored.
    for (uint32_t p = 0; p < MAX_PAGES; p++) s_dirty.exec_gen[p] = g_psx_ram_page_gen[p];
    for (uint32_t i = 0; words && i < count && i < n; i++) s_dirty.forced[i] = words[i];
    code_moved();
}

// Page generations are not rewound here. With the watch bytes gone no page counts as written, and
// the next code run in a page takes a new snapshot.
void dirty_ram_reset(void) {
    for (uint32_t p = 0; p < MAX_PAGES; p++) g_psx_ram_page_watch[p] = 0;
    psx_unit_frame_window_shut();
    ++g_psx_ram_guard_gen;  // the guarded pages are checked again and watched anew
    std::memset(s_dirty.exec_gen, 0, sizeof s_dirty.exec_gen);
    std::memset(s_dirty.forced, 0, sizeof s_dirty.forced);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    // Goes with the clearing of the dispatch bitmaps: a note left behind would make
    // dirty_ram_note_indirect_call return early and never set the cleared bit again.
    dirty_ram_forget_indirect_notes();
    s_dirty.ld = PsxLoadDelayState{};
    s_dirty.ld_in_flight = 0;
    s_dirty.text.registered = false;
    s_dirty.text.bytes.clear();
    g_overlay_region_floor = DEFAULT_OVERLAY_FLOOR;
    psx_interp_flush_all();
    psx_kernel_bless_reset();
    code_moved();
    g_psx_unit_links.note_ram_reset();  // its ranges are watched again
}

// ---- Text image ----

void dirty_ram_register_text_image(uint32_t phys, const uint8_t* bytes, uint32_t len) {
    TextImage& t = s_dirty.text;
    uint32_t off = phys & 0x1FFFFFFFu & g_psx_ram_mask;
    if (!bytes || !clip_ram(off, len)) return;
    t.bytes.assign(bytes, bytes + len);
    t.lo = off;
    t.len = len;
    t.registered = true;
    g_text_image_lo = off;
    // The watch bit makes later stores raise the generation, and reg_gen records where it stood.
    // Without the first, the modified bitmap would miss stores to text pages that nothing else
    // watches.
    for (uint32_t p = off / PAGE; p <= (off + len - 1) / PAGE; p++) {
        g_psx_ram_page_watch[p] |= PSX_PAGE_TEXT;
        t.reg_gen[p] = g_psx_ram_page_gen[p];
    }
    psx_unit_frame_window_shut(off / PAGE, (off + len - 1) / PAGE);
}

void note_text_source_image(const uint8_t* bytes, uint32_t address, uint32_t len, const char* source) {
    (void)bytes;
    (void)address;
    (void)len;
    // Only the pointer is kept, so the string must stay valid for as long as it may be read.
    s_dirty.text.source = source;
}

// Accepts the given bytes as the new reference wherever they overlap the image; the rest of them
// is ignored. RAM itself is not touched.
void dirty_ram_text_bless(uint32_t phys, const uint8_t* bytes, uint32_t len) {
    TextImage& t = s_dirty.text;
    if (!bytes || !len || !t.registered) return;
    const uint32_t off = phys & 0x1FFFFFFFu & g_psx_ram_mask;
    const uint32_t a = off > t.lo ? off : t.lo;
    const uint32_t end = off + len, tend = t.lo + t.len;
    const uint32_t b = end < tend ? end : tend;
    if (a >= b) return;
    for (uint32_t i = a; i < b; i++) {
        uint8_t& dst = t.bytes[i - t.lo];
        if (dst != bytes[i - off]) {
            dst = bytes[i - off];
            ++t.bless_updates;
        }
    }
    // Marks are held by page, so blessing 16 bytes settles the generation marks of their whole
    // page. The byte comparison still shows differences elsewhere in it.
    for (uint32_t p = a / PAGE; p <= (b - 1) / PAGE; p++) {
        t.reg_gen[p] = g_psx_ram_page_gen[p];
        s_dirty.forced[p >> 5] &= ~(1u << (p & 31));
        s_dirty.exec_gen[p] = g_psx_ram_page_gen[p];
    }
}

uint32_t dirty_ram_text_diverged_pages(void) {
    const TextImage& t = s_dirty.text;
    if (!t.registered) return 0;
    uint32_t n = 0;
    for (uint32_t p = t.lo / PAGE; p <= (t.lo + t.len - 1) / PAGE; p++) n += text_page_diverged(p);
    return n;
}

uint64_t dirty_ram_text_native_blocked(void) { return s_dirty.text.native_blocked; }

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, PsxTextMismatchInfo* info) {
    if (count) *count = s_dirty.text.mismatch_count;
    if (info) *info = s_dirty.text.last_mismatch;
}

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
    const TextImage& t = s_dirty.text;
    if (!t.registered || index >= dirty_ram_get_bitmap_word_count()) return 0;
    uint32_t w = 0;
    for (uint32_t i = 0; i < 32; i++) {
        const uint32_t p = index * 32 + i;
        // This tells of stores, not of content: a store of the same value sets the bit here but
        // not in the diverged bitmap. Pages outside the image are left out, as their reg_gen means
        // nothing.
        if (p * PAGE < t.lo + t.len && p * PAGE + PAGE > t.lo && g_psx_ram_page_gen[p] != t.reg_gen[p]) w |= 1u << i;
    }
    return w;
}

uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) {
    const TextImage& t = s_dirty.text;
    if (!t.registered || index >= dirty_ram_get_bitmap_word_count()) return 0;
    uint32_t w = 0;
    for (uint32_t i = 0; i < 32; i++)
        if (text_page_diverged(index * 32 + i)) w |= 1u << i;
    return w;
}

int dirty_ram_text_image_range(uint32_t* lo, uint32_t* hi) {
    const TextImage& t = s_dirty.text;
    if (lo) *lo = t.registered ? t.lo : 0;
    // The upper bound is exclusive, and both bounds are 0 when no image is registered.
    if (hi) *hi = t.registered ? t.lo + t.len : 0;
    return t.registered ? 1 : 0;
}

uint64_t dirty_ram_text_compare_calls(void) { return s_dirty.text.compare_calls; }

void dirty_ram_set_overlay_floors(uint32_t game_text_end, uint32_t configured_floor, int game_started) {
    s_dirty.game_text_end = game_text_end & 0x1FFFFFFFu;
    s_dirty.configured_floor = configured_floor & 0x1FFFFFFFu;
    // The text end serves until the game has started, the configured floor afterwards. The
    // environment overrides either from 0x10000 up: "0x800A0000" gives 0xA0000, while "0x80" is
    // ignored. A result of 0 falls back to the default.
    uint32_t floor = game_started ? s_dirty.configured_floor : s_dirty.game_text_end;
    if (const char* e = psx_env_get("PSX_OVERLAY_REGION_FLOOR")) {
        const uint32_t v = uint32_t(std::strtoul(e, nullptr, 0)) & 0x1FFFFFFFu;
        if (v >= 0x10000u) floor = v;
    }
    g_overlay_region_floor = floor ? floor : DEFAULT_OVERLAY_FLOOR;
}

void dirty_ram_pc_table_game_load(void) {}

void dirty_ram_overlay_floor_on_game_phase(void) {
    dirty_ram_set_overlay_floors(s_dirty.game_text_end, s_dirty.configured_floor, 1);
}

// ---- Overlay watch ----

void overlay_watch_set_range(uint32_t ram_off, uint32_t len) {
    if (!clip_ram(ram_off, len)) return;
    uint8_t fresh = 0;
    for (uint32_t p = ram_off / PAGE; p <= (ram_off + len - 1) / PAGE; p++) {
        // Must be read before the next line sets the bit, or no page would ever look newly
        // watched.
        fresh |= uint8_t(~g_psx_ram_page_watch[p] & PSX_PAGE_WATCH);
        g_psx_ram_page_watch[p] |= PSX_PAGE_WATCH;
    }
    // The loader sets its ranges again at every check: only a page newly
    // watched changes what the units work out from the watch.
    if (fresh) psx_unit_frame_window_shut(ram_off / PAGE, (ram_off + len - 1) / PAGE);
}

// The page generation already moved in the bus; the loader drops its
// negative answers and checks the store against the units now running.
void overlay_watch_note_write(uint32_t ram_off, uint32_t size) {
    g_psx_unit_links.note_code_write();
    g_psx_unit_links.active_write_check(ram_off, size);
}

// Treats every watched page as written, so code that ran and text pages read as changed until
// their snapshots are taken again. dirty_ram_set_bitmap_words belongs after this call if its words
// are to stand alone, since it takes the moved generations as its baseline.
void overlay_watch_invalidate_after_ram_restore(void) {
    for (uint32_t p = 0; p < MAX_PAGES; p++)
        if (g_psx_ram_page_watch[p]) ++g_psx_ram_page_gen[p];
    ++g_psx_ram_guard_gen;
    g_psx_unit_links.note_code_write();
    psx_kernel_bless_note_range(0, g_psx_ram_size ? g_psx_ram_size : PSX_RAM_2MB);
    g_psx_unit_links.resync_after_restore();
}

// ---- Pending delayed load ----

const PsxLoadDelayState* const g_dirty_ram_ld_delay = &s_dirty.ld;

void dirty_ram_ld_delay_save(PsxLoadDelayState* out) {
    if (out) *out = s_dirty.ld;
}

void dirty_ram_ld_delay_restore(const PsxLoadDelayState* in) {
    if (!in) return;
    s_dirty.ld = *in;
    s_dirty.ld_in_flight = 0;
}

void dirty_ram_ld_delay_restore_from_state(const PsxLoadDelayState* in) {
    if (!in) return;
    s_dirty.ld = *in;
    // A load from a saved state gets a fresh number instead of the one it carries.
    s_dirty.ld.seq = ++s_dirty.ld_seq;
    s_dirty.ld_in_flight = 0;
}

int dirty_ram_ld_delay_section_write(uint32_t out[9]) {
    const PsxLoadDelayState& l = s_dirty.ld;
    // An armed load must name registers 1 to 31, have an age of 0 or 1 and a word-aligned next_pc.
    // Otherwise 0 is returned and out is left untouched; the reader applies the same rule.
    if (l.armed && (l.target < 1 || l.target > 31 || l.age > 1 || (l.next_pc & 3))) return 0;
    out[0] = l.old_value;
    out[1] = l.next_pc;
    out[2] = out[3] = out[4] = 0;
    out[5] = l.target;
    out[6] = l.value;
    out[7] = l.age;
    out[8] = l.armed ? 1 : 0;
    return 1;
}

int dirty_ram_ld_delay_section_read(const uint32_t in[9]) {
    // Built in a local first, so a refused section leaves the pending load as it was. Words 2 to 4
    // are written as 0 and not looked at here.
    PsxLoadDelayState l{};
    l.old_value = in[0];
    l.next_pc = in[1];
    l.target = in[5];
    l.value = in[6];
    l.age = in[7];
    l.armed = in[8];
    if (l.armed > 1) return 0;
    if (l.armed && (l.target < 1 || l.target > 31 || l.age > 1 || (l.next_pc & 3))) return 0;
    l.seq = 0;
    dirty_ram_ld_delay_restore_from_state(&l);
    return 1;
}

void dirty_ram_ld_delay_stage(CPUState* cpu, uint32_t reg, uint32_t value, uint32_t next_pc) {
    // Register 0 is hardwired to zero on MIPS, so a load into it has nothing to deliver.
    if (reg < 1 || reg > 31) return;
    PsxLoadDelayState& l = s_dirty.ld;
    l.target = reg;
    l.value = value;
    l.age = 0;
    l.armed = 1;
    // Holds the register's value from before the load lands. There is one slot, so staging again
    // replaces a load that is still armed.
    l.old_value = cpu ? cpu->gpr[reg] : 0;
    l.next_pc = next_pc & ~3u;
    l.seq = ++s_dirty.ld_seq;
    s_dirty.ld_in_flight = 1;
}

// Lands the pending load in its register and disarms it, so a second call does nothing. The
// trampoline calls this before native code reads the registers.
void dirty_ram_ld_delay_begin(CPUState* cpu) {
    PsxLoadDelayState& l = s_dirty.ld;
    if (l.armed && cpu && l.target >= 1 && l.target <= 31) cpu->gpr[l.target] = l.value;
    l.armed = 0;
    s_dirty.ld_in_flight = 0;
}

void dirty_ram_ld_delay_end(CPUState* cpu) {
    (void)cpu;
    s_dirty.ld_in_flight = 0;
}

// ---- Confined runs ----

void dirty_ram_span_get(uint32_t* start, uint32_t* end) {
    const PsxInterpSpan& sp = g_psx_interp_span;
    if (start) *start = sp.active ? sp.lo : 0;
    if (end) *end = sp.active ? sp.hi : 0;
}

void dirty_ram_span_set(uint32_t start, uint32_t end) {
    PsxInterpSpan& sp = g_psx_interp_span;
    sp = PsxInterpSpan{};
    if (start < end) {
        sp.active = 1;
        sp.lo = start;
        sp.hi = end;
    }
}

void dirty_ram_span_last_failure(PsxSpanFailureRecord* out) {
    if (out) *out = s_dirty.span_failure;
}

int dirty_ram_run_span(CPUState* cpu, uint32_t start, uint32_t stop, uint32_t budget) {
    PsxSpanFailureRecord& f = s_dirty.span_failure;
    f = PsxSpanFailureRecord{PSX_SPAN_OK, start, start, stop, cpu ? cpu->gpr[31] : 0, 0, 0};
    // The shift compares the top three address bits, which keeps the span in one segment. Using
    // stop - 1 allows a span to end right at a boundary: 0x9FFFF000 to 0xA0000000 passes.
    if (!cpu || (start & 3) || (stop & 3) || start >= stop || ((start ^ (stop - 1)) >> 29) != 0) {
        f.reason = PSX_SPAN_INVALID;
        return 0;
    }
    // There is a single global span, so a confined run cannot start inside another.
    if (g_psx_interp_span.active) {
        f.reason = PSX_SPAN_BUSY;
        return 0;
    }
    PsxInterpSpan& sp = g_psx_interp_span;
    sp = PsxInterpSpan{1, start, stop, budget, 0};
    uint32_t pc = start;
    uint32_t reason = PSX_SPAN_OK;
    for (;;) {
        // Tested before the range check, because stop itself lies outside the range and would
        // otherwise be reported as having left it.
        if (pc == stop) break;
        if (pc < start || pc >= stop) {
            reason = PSX_SPAN_LEFT;
            break;
        }
        // A budget of 0 means no limit. This loop looks at the count only between interpreter
        // runs.
        if (budget && sp.used >= budget) {
            reason = PSX_SPAN_BUDGET;
            break;
        }
        if (g_psx_stop_request || !psx_interp_run(cpu, pc, stop)) {
            reason = PSX_SPAN_NOT_RUNNABLE;
            break;
        }
        pc = cpu->pc;
    }
    f.instructions = sp.used;
    f.pc = pc;
    f.after = pc;
    f.reason = reason;
    // Clears the used count, so f.instructions has to be filled before this. Leaving the span
    // active would make the next run report busy.
    sp = PsxInterpSpan{};
    // A pc of 0 tells that the span was completed; any other value is where it stopped.
    cpu->pc = pc == stop ? 0 : pc;
    return reason == PSX_SPAN_OK ? 1 : 0;
}

// ---- The road ----

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active != 0; }

namespace {
// The words noted last, one a slot (word | segment << 21, plus 1): a game
// calls the same functions all the time, and the bitmaps are too large to
// stay in the host's caches. Emptied wherever the bitmaps are cleared.
uint32_t s_noted[1024];
}  // namespace

uint32_t g_dirty_ram_note_gen = 1;

void dirty_ram_forget_indirect_notes(void) {
    std::memset(s_noted, 0, sizeof s_noted);
    g_dirty_ram_note_gen++;
    ++g_dirty_ram_code_key;  // a bound view stands only while its callee's note does
}

void dirty_ram_note_indirect_call(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys >= PSX_RAM_8MB || pc >= 0xC0000000u || (pc & 3)) return;
    const uint32_t w = (phys & g_psx_ram_mask) >> 2;
    const uint32_t seg = pc >= 0xA0000000u ? 2 : pc >= 0x80000000u ? 1 : 0;
    uint32_t& noted = s_noted[(w ^ (w >> 10)) & 1023u];
    // Adding 1 keeps an empty slot, 0, from matching word 0 of segment 0. For 0x80010000 the word
    // is 0x4000 and the segment 1, so the key is 0x204001 in slot 16. Two targets sharing a slot
    // only replace each other, and setting a bit twice does no harm.
    const uint32_t key = (w | seg << 21) + 1;
    if (noted == key) return;
    set_bit(g_dirty_ram_dispatch_pc_bitmap, w);
    set_bit(g_dirty_ram_dispatch_seg_bitmap[seg], w);
    noted = key;
}

namespace {
uint32_t s_dispatch_passes = 0;
// The interpreter's last runs: where each began and left, for the reports.
constexpr uint32_t BLOCK_TAIL = 64;
PsxDirtyBlockRun s_block_tail[BLOCK_TAIL];
uint64_t s_block_tail_n = 0;
}  // namespace

uint64_t dirty_ram_block_tail(PsxDirtyBlockRun* out, uint32_t most) {
    const uint64_t n = s_block_tail_n < BLOCK_TAIL ? s_block_tail_n : BLOCK_TAIL;
    const uint64_t k = n < most ? n : most;
    // Copies the newest runs, oldest first, but returns the total ever recorded, not the number
    // copied. With 100 runs and most at 10, it reads slots 26 to 35.
    for (uint64_t i = 0; i < k; i++) out[i] = s_block_tail[(s_block_tail_n - k + i) & (BLOCK_TAIL - 1)];
    return s_block_tail_n;
}

int dirty_ram_dispatch(CPUState* cpu, uint32_t pc, uint32_t stop) {
    // With the default limit, depth 256 still runs and 257 halts.
    if (g_psx_dispatch_depth > recursion_limit()) {
        g_psx_recursion_func = pc;
        psx_crash_trace_set_exit_origin("dispatch_recursion_guard");
        psx_fatal_halt(
            "dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + "
            "dirty_block cycle for the recursing PC)");
    }
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < PSX_RAM_8MB && pc < 0xC0000000u) {
        const uint32_t w = (phys & g_psx_ram_mask) >> 2;
        set_bit(g_dirty_ram_dispatch_pc_bitmap, w);
        const uint32_t seg = pc >= 0xA0000000u ? 2 : pc >= 0x80000000u ? 1 : 0;
        set_bit(g_dirty_ram_dispatch_seg_bitmap[seg], w);
        ++g_dirty_window_dispatches;
    }
    if (g_psx_debug_block_interest & 1u) g_psx_core_observer.cyc_watch_dispatch(pc);
    // A guest that stays in this road (no frames) still answers the debug server.
    if ((++s_dispatch_passes & 4095u) == 0) [[unlikely]] {
        g_psx_core_observer.poll();
        g_psx_core_observer.wait_if_paused();
    }
    if (g_psx_mod_function_entry_hooks && g_psx_mod_hook_links.function_entry(cpu, pc)) [[unlikely]]
        return 1;
    if (g_psx_mod_function_replacements && g_psx_mod_hook_links.try_function_replacement(cpu, pc)) [[unlikely]]
        return 1;
    // The overlay road: a native unit runs the code while RAM still holds the
    // bytes it was compiled from. With the fingerprint log on, the registers
    // around every call of an entry point are logged, however it ran.
    uint32_t fp_in[34];
    bool fp = false;
    if (psx_unit_entries_live()) {
        fp = g_psx_unit_links.fp_enabled() && g_psx_unit_links.is_candidate(pc);
        // Taken before the unit runs, since the run changes the registers. The same snapshot
        // serves the interpreter's log entry when no unit takes the pc.
        if (fp) g_psx_unit_links.regs_snap(fp_in, cpu);
        if (g_psx_unit_links.dispatch(cpu, pc)) {
            if (fp) g_psx_unit_links.fp_log(pc, fp_in, cpu, 1);
            return 1;
        }
    }
    // Saved and put back rather than cleared, because a dispatch can be nested inside another
    // interpreter run that still needs its own values.
    const int32_t saved_phase = g_exec_phase;
    const int32_t saved_active = g_dirty_interp_active;
    g_exec_phase = 1;
    g_dirty_interp_active = 1;
    const int ran = psx_interp_run(cpu, pc, stop);
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    // Recorded once the run is over, whether it succeeded or not, so nested runs appear before the
    // one that contains them.
    s_block_tail[s_block_tail_n++ & (BLOCK_TAIL - 1)] =
        PsxDirtyBlockRun{pc, cpu->pc, g_psx_last_block, uint32_t(g_psx_dispatch_depth)};
    if (!ran) ++g_dirty_ram_aborts;
    if (fp) g_psx_unit_links.fp_log(pc, fp_in, cpu, 0);
    // On 0 the caller clears the pc and goes on to the unknown road.
    return ran;
}

}  // extern "C"
