// The overlay loader's state, shared by the files of this folder: the
// candidate table with its PC index and range pages, the unit cache index and
// the lazy manifest index, the negative cache, the loaded libraries and the
// counters. Everything lives on the emulation thread; nothing allocates per
// candidate.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_irq_lines.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_sampled_word.h"

struct PsxLoadDelayState;

namespace ov {

constexpr int MAX_RANGES = 16;
constexpr int CAND_CAP = 0x8000;
constexpr uint32_t IDX_SLOTS = 65536;
constexpr uint32_t MISS_CACHE = 16384;
// Bindings of callees by pc, for calls and passes without a site of their
// own: two ways a set, found by the high bits of a multiplicative hash (unit
// entries lie a power of two apart as often as not).
constexpr uint32_t BOUND_SETS_LOG2 = 11;
constexpr uint32_t BOUND_CACHE = 2u << BOUND_SETS_LOG2;
constexpr int CACHE_IDX_CAP = 4096;
constexpr int MAX_LOADED_DLLS = 4096;
constexpr int LAZY_CAP = 65536;
constexpr int LAZY_LINK_CAP = 524288;
constexpr int RANGE_LINK_CAP = 262144;
constexpr uint32_t PAGES = 2048;  // 4 KiB pages of the 8 MiB window
constexpr uint32_t RANGE_CACHE = 16384;
constexpr int PATH_CAP = 768;
constexpr int NRING = 16384;
constexpr int BLOCK_CAP = 64;
constexpr int ACTIVE_CAP = 64;
// A direct call's slot: what its records would have held, and what the
// common call road keeps of the call while its callee runs (its level's
// pass, the load-delay state's sequence, the cycle count at the entry).
// level: the call's dispatch depth + 1 when the slot holds its level's
// record for the chain (pc, ret, sp), 0 when the chain holds it.
struct alignas(64) DirectSlot {
    int32_t ci;
    uint32_t addr;
    uint32_t pc, ret, sp;
    int32_t level, exc;
    uint32_t seq;
    PsxCallSite* site;
    const PsxBiosModuleTables* tables;
    uint64_t cycles;
};
static_assert(sizeof(DirectSlot) == 64);
constexpr uint32_t DIRECT_SLOTS = 64;
constexpr int CHECKED_CAP = 256;
constexpr uint32_t PHYS_WINDOW = 0x800000u;
constexpr uint32_t SEG_MASK = 0x1FFFFFFFu;
constexpr uint32_t SEG_BITS = 0xE0000000u;
constexpr uint32_t KUSEG = 0x00000000u, KSEG0 = 0x80000000u, KSEG1 = 0xA0000000u;
constexpr uint32_t KERNEL_AREA_END = 0x10000u;
constexpr uint32_t HASH_MUL = 31153u;

enum CandState : int32_t { CAND_VALID = 0, CAND_STALE = 1, CAND_BLACKLISTED = 2 };

// Miss reasons of the dispatcher, by slot.
enum MissSlot : int {
    MISS_NEGATIVE = 0,
    MISS_NO_CANDIDATE = 1,
    MISS_NONE_VALID = 2,
    MISS_OUTSIDE = 3,
    MISS_DEVICE_TOUCH = 4,
    MISS_NATIVE_OFF = 5,
    MISS_DIFF_GATE = 6,
    MISS_BAD_ENTRY = 8,
    MISS_MOD_HOOK = 9,
};

// What a bound call reads comes first, so that its check and call touch two
// lines of a record (the first range's start in the first, its length in the
// second), not the four an unaligned record spreads them over.
struct alignas(64) OverlayCandidate {
    PsxUnitEntryFn entry_fn;
    uint32_t addr;  // physical entry address
    uint32_t seg;   // segment bits the unit was compiled for
    int32_t nranges;
    uint32_t crc;
    uint32_t val_gen;
    int32_t state;
    int32_t dll;
    int32_t device_touch;
    uint32_t range_start[MAX_RANGES];  // physical
    uint32_t range_len[MAX_RANGES];
    int32_t next_cand;
    uint32_t diff_passes;
    uint8_t priority;
};

// What the native call of a candidate reads of it.
struct UnitCall {
    PsxUnitEntryFn entry_fn;
    PsxUnitFlushFn flush;  // of its library; null when it has none to call
    uint32_t addr, crc;
};

// A bound call's view of its callee, one line beside the candidate's three:
// what the call checks (the page generations summed, the validation's sum)
// and what it calls. It stands while key is the dirty-RAM code key (which
// the dirty-code generation moves); whatever changes one candidate's state,
// sum or entry forgets its view, whatever changes all of them (the negative
// cache, a state load, a reset) moves the key.
constexpr int BOUND_PAGES = 8;
struct alignas(64) BoundView {
    UnitCall call;
    uint64_t key;  // 0 never matches
    // key while the view is one page's or two and rows_known, else 0: the
    // common call road tests this and the pages' generations only.
    uint64_t fast_key;
    uint32_t val_gen;
    // Pages summed, each as often as the ranges hold it; past BOUND_PAGES the
    // ranges are summed from the candidate.
    uint16_t npages;
    uint16_t page[BOUND_PAGES];
    // No table row runs the callee's pc, as its row absence keeps while the
    // view stands: the direct road's pass tests no row.
    uint8_t rows_known;
};
static_assert(sizeof(BoundView) == 64);

struct OverlayIndexSlot {
    uint32_t key;  // 0 = empty
    int32_t head;
};

struct NegativeCacheEntry {
    uint32_t pc, dirty_gen, watch_gen, loader_gen;
};

struct OverlayCacheEntry {
    uint32_t base, crc, seg;
    int64_t mtime;
    int32_t man_count, lazy_count;
    uint8_t tier, man_ok, load_failed;
    int32_t bios_resident, suppressed;
    int32_t loaded_seen_n, loaded;
    char path[PATH_CAP];
};

struct OverlayLazyEntry {
    int32_t cache_index;
    OverlayManifestEntry entry;
    uint32_t val_gen;
    uint8_t state;  // 255 not checked, 0 matched, 1 did not
    int32_t next_pc, next_bundle;
};

struct LazyLink {
    int32_t entry, next;
};

struct OverlayLoadedPair {
    uint64_t pair_id;
    OverlayManifestEntry* entries;
    int32_t count, tier, provenance;
};

struct NativeRingRecord {
    uint32_t addr, crc, frame;
    uint64_t seq;
    int32_t returned;
};

struct HotEntry {
    uint32_t addr;
    uint64_t calls;
};

// Paths found by the hash of the form paths_equal compares (ASCII case and
// separators folded): a start looks up every library of its cache, and a
// pairwise search over thousands of them cost more than their loading.
// Entries are added in index order, so a probe meets the lowest index first.
struct PathIndex {
    static constexpr uint32_t SLOTS = 8192;  // twice the larger of the tables it serves
    struct Slot {
        uint32_t hash;
        int32_t index1;  // index + 1; 0 empty
    };
    Slot slot[SLOTS];
};

struct RangePcCacheSlot {
    uint32_t key, gen;
    int32_t cand;
};

struct LoaderState {
    // What every dispatch and bound call reads and counts, together in a few lines.
    int active;
    int native_exec;
    int native_block_n;
    int sites_on;
    uint32_t session_gate;  // changed by CAS
    uint8_t session_dispatch_seen;
    uint64_t seen_direct_mark;  // direct_calls when session_dispatch_seen was last cleared
    int32_t session_dispatch_depth;
    uint32_t watched_code_gen, loader_gen;
    // The call site of unit code the next dispatch of site_bind_pc binds.
    PsxCallSite* site_bind;
    uint32_t site_bind_pc;
    // Bound calls (the ordinary road's passes and the direct calls) until
    // the one in 4096 that takes the ordinary road, 1..4096.
    uint32_t poll_left;
    // The road's terms that only the runtime moves found clear since the clock
    // block was last made: every turn of the runtime ends with it made again
    // (2: clear, and the calls make the rare records).
    uint32_t road_clear;
    // The mod hooks' epoch the direct road last found: a new one binds every site again.
    uint32_t road_hook_epoch;
    int32_t active_depth;
    PsxUnitFlushFn cur_flush;
    PsxSampledWord<uint32_t> native_inprogress;  // the phase sampler reads it
    uint32_t nring_pos;
    uint64_t nring_seq;
    int hot_enabled;
    int bad_entry_flag;
    // A direct call counts only in direct_calls: disp_native, gen_fastpath,
    // native_calls_total and site_calls are read with it added (the *_read
    // functions below).
    uint64_t disp_native, disp_interp, gen_fastpath, native_calls_total;
    uint64_t segment_native, segment_alias_interp;
    uint64_t site_calls, bound_pc_calls;
    uint64_t direct_calls;  // bound calls made without the trampoline
    uint64_t no_progress;   // calls that left at their own pc having run nothing
    int32_t active_stack[ACTIVE_CAP];
    // The direct calls in progress, innermost last: their slots below made_n
    // made the active stack's entries and the in-progress word, the rest
    // make them when something reads or writes those (records_made).
    uint32_t slot_n, made_n;
    DirectSlot slot[DIRECT_SLOTS];
    uint32_t slot_saved[DIRECT_SLOTS];  // the in-progress word a made slot's records replaced
    // Candidates and their indexes.
    OverlayCandidate cand[CAND_CAP];
    BoundView bound_view[CAND_CAP];
    PsxRowAbsence bound_rows[CAND_CAP];  // a bound callee's want of a table row, as last found
    uint64_t bound_noted[CAND_CAP];      // the pc a bound call noted last | the notes' generation << 32
    int32_t cand_n;
    OverlayIndexSlot idx[IDX_SLOTS];
    uint32_t exact_entry_bitmap[(PHYS_WINDOW / 4) / 32];
    int32_t range_page_head[PAGES], range_page_tail[PAGES];
    LazyLink range_links[RANGE_LINK_CAP];
    int32_t range_link_n;
    int range_index_overflow;
    RangePcCacheSlot range_pc_cache[RANGE_CACHE];
    uint32_t range_candidate_generation;
    // Negative cache.
    NegativeCacheEntry miss_cache[MISS_CACHE];
    // Cache index and lazy manifests.
    char cache_dir[512];
    char game_id[64];
    uint32_t config_hash;
    char cache_root_canon[PATH_CAP];
    int cache_root_canon_ok;
    OverlayCacheEntry cache_idx[CACHE_IDX_CAP];
    int cache_idx_count;
    PathIndex cache_paths;  // of cache_idx
    OverlayLazyEntry lazy_man[LAZY_CAP];
    int32_t lazy_man_n;
    int lazy_man_overflow;
    int32_t lazy_entry_head[IDX_SLOTS], lazy_entry_tail[IDX_SLOTS];
    int32_t lazy_bundle_head[CACHE_IDX_CAP];
    int32_t lazy_page_head[PAGES], lazy_page_tail[PAGES];
    LazyLink lazy_range_links[LAZY_LINK_CAP];
    int32_t lazy_range_link_n;
    // Loaded libraries.
    char loaded_paths[MAX_LOADED_DLLS][PATH_CAP];
    int32_t nloaded_paths;
    PathIndex loaded_index;  // of loaded_paths
    PsxUnitFlushFn dll_flush[MAX_LOADED_DLLS];
    int32_t ndlls;
    OverlayLoadedPair loaded_pairs[MAX_LOADED_DLLS];
    int32_t loaded_pair_n;
    // Native call bookkeeping.
    NativeRingRecord nring[NRING];
    HotEntry native_hot[256];
    uint32_t native_block[BLOCK_CAP];
    int32_t bad_entry_owner, bad_entry_pc;
    uint64_t bad_entry_count;
    // A register call's other targets, and the trampoline's passes into units
    // that no call site sent: bound the same way, by the callee's pc.
    PsxCallSite bound[BOUND_CACHE];
    // Freeze and admission.
    int load_freeze;
    int admit_on;
    char** admit;
    int admit_n, admit_cap;
    int rescan_admitted;
    OverlayCodeObserver code_observer;
    // Checked regions of lazy loading.
    uint32_t checked[CHECKED_CAP];
    int nchecked;
    int last_file_found;
    // Counters.
    uint32_t rehashes, rehash_miss, revalidations, invalidations;
    int32_t valid_count;
    uint64_t stale_blocked, would_run_native, native_block_hits;
    uint32_t last_crc;
    uint64_t disp_miss[2][10];
    uint64_t cand_overflow;
    int32_t no_manifest;
    int32_t pair_aliases;
    int32_t selfmod;
    int32_t last_write_pc, last_write_addr, last_write_size;
    uint64_t load_total_us, load_max_us, load_last_us;
    uint64_t libs_refused;  // libraries refused before or at loading
    // Probe of one PC on the continuation path.
    uint32_t cps_probe_pc;
    uint64_t cps_probe_count;
    uint32_t cps_probe_found;
    int32_t cps_probe_ci, cps_probe_nrange, cps_probe_matched, cps_probe_outcome;
    uint32_t cps_probe_ncand_inrange;
    char last_msg[256];
};

// Zero at start (so it stays in .bss); overlay_loader_reset sets the rest.
extern LoaderState L;
void loader_reset();

// Whether the next bound call is the one in 4096 that takes the ordinary
// road, to poll the debug server: both roads' calls count, the direct road's
// with direct_poll_count, the ordinary road's with site_poll_take.
constexpr uint32_t SITE_POLL_EVERY = 4096;
inline bool site_poll_due() { return L.poll_left == 1; }
inline void direct_poll_count() { L.poll_left--; }
inline bool site_poll_take() {
    if (--L.poll_left) return false;
    L.poll_left = SITE_POLL_EVERY;
    return true;
}

// ---- Shared helpers ----
// Formats onto a JSON text in a caller's buffer; len counts what would have
// been written, so a cut text still reports its full length.
void text_append(char* buf, int size, int& len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void loader_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline uint32_t pc_hash(uint32_t p) { return (p * HASH_MUL) & 0xFFFFu; }
// Whether a register field of the instruction at pc (in main RAM) is n.
bool insn_names_reg(uint32_t pc, uint32_t n);
bool range_usable(uint32_t start, uint32_t len);
// CRC-32 of the ranges as one stream; false when a range is unusable.
bool ranges_crc(const uint32_t* starts, const uint32_t* lens, int n, uint32_t* out);
uint32_t ranges_pagegen(const uint32_t* starts, const uint32_t* lens, int n);
// The pages a bound view of c sums: those of its usable ranges, a page as
// often as its ranges hold it; and their sum, which is ranges_pagegen's.
void bound_view_pages(BoundView& v, const OverlayCandidate& c);
// In line: on the bound road it is most of the callee's check.
inline uint32_t bound_view_pagegen(const BoundView& v, const OverlayCandidate& c) {
    const uint32_t* const gen = g_psx_ram_page_gen;
    const uint32_t n = v.npages;
    // Most callees lie in one page or two: summed without the loop.
    if (n == 1) [[likely]]
        return gen[v.page[0]];
    if (n == 2) return gen[v.page[0]] + gen[v.page[1]];
    if (n > uint32_t(BOUND_PAGES)) [[unlikely]]
        return ranges_pagegen(c.range_start, c.range_len, c.nranges);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; i++) sum += gen[v.page[i]];
    return sum;
}
bool paths_equal(const char* a, const char* b);
uint32_t path_hash(const char* path);
void path_index_clear(PathIndex& x);
void path_index_add(PathIndex& x, const char* path, int32_t index);
// The lowest index added whose path (path_of(index)) equals path, or -1.
int32_t path_index_find(const PathIndex& x, const char* path, const char* (*path_of)(int32_t));
// Appends path to the loaded libraries (the caller checked the room).
void loaded_path_add(const char* path);
// The cache index anew after entries moved.
void cache_paths_rebuild();
bool in_overlay_region(uint32_t phys);
void bump_loader_gen();
void bump_watched_gen();
int path_is_loaded(const char* path);
// Candidate validation of the index path (step (a)); true when valid.
bool cand_validate_index(OverlayCandidate& c);
int cand_validate_cont(OverlayCandidate& c);
// The native call of a validated candidate: 1 ran, 0 the unit refused the entry.
int native_call(CPUState* cpu, int32_t ci, uint32_t pc, int set_pc);
// The same call of candidate ci as u describes it (a bound view's); bound:
// a unit's bound call, made with the clock block as that unit left it.
int unit_call(CPUState* cpu, int32_t ci, const UnitCall& u, uint32_t pc, int set_pc);
UnitCall unit_call_of(const OverlayCandidate& c);
void call_entry_with_flush(CPUState* cpu, const UnitCall& u);
// A library's flush as the loader keeps it: null when it has nothing to
// flush (its code is a bare return), so that no entry calls it around.
PsxUnitFlushFn flush_to_call(PsxUnitFlushFn fn);
int blocked(uint32_t addr);
// Registration and a reset change which candidate the index finds first: every site binds again.
void site_epoch_bump();
// The epoch a site's binding holds while it stands (never 0).
uint32_t site_epoch();
// Non-zero when something would send the dispatch of site's callee another
// way than to its bound candidate, or change what it records: road_unusual's
// terms (the same for every site) and the site's own.
uint32_t road_unusual();
uint32_t site_unusual(const PsxCallSite& site);
// The deepest dispatch nesting a bound call is made at (deeper takes the ordinary road, which guards recursion).
constexpr int32_t SITE_DEPTH = 32;
// A binding's candidate with this bit set serves the loader's site road
// only: the callee's pc, or a hook in its ranges, keeps its calls off the
// direct road between units (site_cand gives the candidate).
constexpr int32_t SITE_NOT_DIRECT = int32_t(0x80000000u);
inline int32_t site_cand(const PsxCallSite& s) { return s.cand & ~SITE_NOT_DIRECT; }
// A pc a direct call may be made to: in KSEG0 below the dirty-RAM window's
// end (the dispatch counters it moves are then the same for every call),
// and none the trampoline's pass records whatever watches (the low vectors,
// the kernel-call vectors).
constexpr bool direct_pc(uint32_t pc) {
    const uint32_t phys = pc & SEG_MASK;
    return (pc & SEG_BITS) == KSEG0 && phys < PHYS_WINDOW && phys >= 0x40u && (phys & 0x1FFFFFEFu) != 0xA0u &&
        phys != 0xC0u;
}
// The loader's binding of pc, if it holds one (in line: a register call's bound road looks it up).
inline PsxCallSite* bound_find(uint32_t pc) {
    PsxCallSite* set = &L.bound[((pc * 0x9E3779B1u) >> (32 - BOUND_SETS_LOG2)) * 2];
    asm("" : "+r"(set));  // computed once and held: the compiler would compute it again at each compare
    return set[0].pc == pc ? set : set[1].pc == pc ? set + 1 : nullptr;
}
// A bound call's records before and after the unit ran (ran 0: it ran
// nothing, the site binds again); by_pc: made through the loader's binding.
// direct: a direct call, whose counters direct_calls stands for, and whose
// callee's view stands: its note was made when the view was filled (the
// notes' forgetting moves the views' key).
inline void bound_call_begin(int32_t ci, uint32_t pc, bool by_pc, bool direct = false) {
    // Dirty-RAM dispatch's records of the pass, then the dispatcher's. The
    // call note is made once a pc while the dispatch bitmaps stand.
    const uint64_t noted = uint64_t(g_dirty_ram_note_gen) << 32 | pc;
    if (!direct && L.bound_noted[ci] != noted) [[unlikely]] {
        dirty_ram_note_indirect_call(pc);
        L.bound_noted[ci] = noted;
    }
    // A direct call's count and its dispatch seen are direct_calls' (dirty_window_dispatches_read, session_seen).
    if (!direct) {
        if ((pc & SEG_MASK) < PHYS_WINDOW && pc < 0xC0000000u) ++g_dirty_window_dispatches;
        L.session_dispatch_seen = 1;
    }
    L.session_dispatch_depth++;
    if (!direct) {
        L.gen_fastpath++;
        L.site_calls++;
    }
    if (by_pc) L.bound_pc_calls++;
}
// A native call's records while it runs: the ring, the hot entries, the
// active stack (a store into its code blacklists it) and the entry in progress.
// A bound call makes the ring's entry only while someone may read it
// (ring: a debug server serves or the freeze watchdog armed its dump), and
// knows when neither the ring nor the hot entries are on (rare false).
struct UnitCallMark {
    NativeRingRecord* rec;
    uint32_t inprogress;
};
// The direct calls' slots not yet made records make them, innermost last;
// called before the active stack or the in-progress word is read or written
// on the emulation thread.
void records_make_slow();
inline void records_made() {
    if (L.slot_n != L.made_n) [[unlikely]]
        records_make_slow();
}
// A direct call in slot returns: the records made from its slot are taken back.
void slot_unrecords(uint32_t slot);
[[gnu::always_inline]] inline void slot_return(uint32_t slot) {
    L.slot_n = slot;
    if (slot < L.made_n) [[unlikely]]
        slot_unrecords(slot);
}
// The native entry in progress as the records would hold it, made or not.
inline uint32_t inprogress_read() {
    return L.slot_n > L.made_n ? L.slot[L.slot_n - 1].addr : uint32_t(L.native_inprogress);
}
[[gnu::always_inline]] inline UnitCallMark unit_call_records(int32_t ci, uint32_t addr, uint32_t crc, bool ring = true,
                                                             bool direct = false, bool rare = true) {
    records_made();
    NativeRingRecord* rec = nullptr;
    if (ring) {
        rec = &L.nring[L.nring_pos & (NRING - 1)];
        *rec = NativeRingRecord{addr, crc, uint32_t(g_vblank_raise_count), ++L.nring_seq, 0};
        L.nring_pos++;
    }
    if (!direct) L.native_calls_total++;
    const UnitCallMark m{rec, L.native_inprogress};
    L.native_inprogress = addr;
    if (rare && L.hot_enabled) {
        HotEntry& h = L.native_hot[uint8_t((addr >> 2) * 177u)];
        if (h.addr == addr) h.calls++;
        else h = HotEntry{addr, 1};
    }
    if (L.active_depth < ACTIVE_CAP) L.active_stack[L.active_depth] = ci;
    L.active_depth++;
    if (!direct) L.disp_native++;
    return m;
}
[[gnu::always_inline]] inline void unit_call_unrecords(const UnitCallMark& m, bool rare = true) {
    if (L.active_depth > 0) L.active_depth--;
    if (rare && m.rec) m.rec->returned = 1;
    L.native_inprogress = m.inprogress;
}
// What a native call that started at cycles came back with: 1 when it ran,
// 0 when it ran nothing (a bad entry, or left at its own entry having run
// nothing: the delayed load held as it was).
int unit_call_outcome(CPUState* cpu, uint32_t pc, uint64_t cycles, const PsxLoadDelayState& held, uint32_t held_reg,
                      uint32_t held_old);
inline void bound_call_end(PsxCallSite* site, uint32_t pc, int ran, bool direct = false) {
    if (!ran) {
        // The unit ran nothing: the ordinary road takes pc as it would have.
        L.disp_interp++;
        site->epoch = 0;
    }
    L.session_dispatch_depth--;
    if (!direct && (pc < 0x80000000u || pc >= 0xA0000000u)) {
        if (ran) L.segment_native++;
        else L.segment_alias_interp++;
    }
}
// A unit's call came back with a load of the callee's in flight, landed for
// the caller (seq: the load-delay state's before the call): where the
// instruction returned to names its register, the unit leaves there for the
// interpreter, the load in flight again. True when a load landed.
bool call_return_load(CPUState* cpu, uint32_t ret, uint32_t seq);
// A change of the negative cache or of every candidate's validation: every
// bound view is checked again.
inline void bound_stamp_bump() { ++g_dirty_ram_code_key; }
// A change of c's state, validation sum or entry: its bound view is checked again.
inline void bound_forget(const OverlayCandidate& c) {
    BoundView& v = L.bound_view[&c - L.cand];
    v.key = v.fast_key = 0;
}
void miss(uint32_t phys, int slot);
// The counters a direct call leaves to direct_calls, as read.
inline uint64_t disp_native_read() { return L.disp_native + L.direct_calls; }
inline uint64_t gen_fastpath_read() { return L.gen_fastpath + L.direct_calls; }
inline uint64_t native_calls_total_read() { return L.native_calls_total + L.direct_calls; }
inline uint64_t site_calls_read() { return L.site_calls + L.direct_calls; }
// A dispatch seen since the session's mark: a direct call is one.
inline bool session_seen() { return L.session_dispatch_seen || L.direct_calls != L.seen_direct_mark; }
inline void session_seen_clear() {
    L.session_dispatch_seen = 0;
    L.seen_direct_mark = L.direct_calls;
}

void shadow_reset();
void irq_reset();
void irq_post_dispatch_pump(CPUState* cpu);

// Shadow-diff gate of the index path: answers through *result when it took the call.
bool shadow_gate_index(CPUState* cpu, int32_t ci, uint32_t pc, int* result);
bool shadow_gate_cont(int32_t ci, uint32_t phys);
bool shadow_replaying(int32_t ci);
int shadow_running();
// No shadow comparison on, none running and the fingerprint log off (and known to be).
bool shadow_quiet();
// One call in rate compared; a unit that passed pass_limit comparisons (0: never) runs without.
void shadow_set_sampling(uint32_t rate, uint32_t pass_limit);
// The first dispatch into the game's code (the region above the kernel) starts the pace of the summary.
void note_game_dispatch();
bool game_dispatch_seen();
int fp_on();

// Cache, libraries and lazy loading.
const char* cache_root_canon();
void scan_cache_dir_tiers();
uint32_t folder_segment(const char* lib_path);
int cache_index_find(const char* path);
// Appends a library's load to its title's use record, which the cache trim reads.
void cache_note_use(const char* path);
int published_path_valid(const char* path, char* out_canon);
int tier_of_path(const char* path);
int load_one_dll(const char* path, void* handle);
// The modules the program links (a product build), registered as libraries.
void register_linked_modules();
int cand_register(uint32_t phys, PsxUnitEntryFn fn, const OverlayManifestEntry& e, int32_t owner, int tier);
void scan_cache_dir();
void load_bios_resident_shards();
int32_t overlay_find_by_range(uint32_t seg, uint32_t phys);
int try_load_region(uint32_t seg, uint32_t phys);
// Where the overlay holding phys was loaded: its page, moved down over the
// dirty pages before it, never below the region floor.
uint32_t region_start(uint32_t phys);
int lazy_entry_names_pc(uint32_t pc);
void checked_clear();
// Warm mappings: cancel one still queued, release one made, both for one
// library short of candidate slots (or all, the first time the table is full).
void warm_start();
void warm_cancel(int32_t cache_index);
void warm_release(int32_t cache_index);
void warm_cancel_for_capacity(int32_t cache_index, bool table_had_room);
void warm_reset();
int unit_line_admitted(const char* path);
size_t unit_line(const char* path, char* out);

}  // namespace ov

// The mod runtime's function-entry hooks (none in a build without mods).
extern "C" int psx_mod_function_entry_has_hook(uint32_t pc);
