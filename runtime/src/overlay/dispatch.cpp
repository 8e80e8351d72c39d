// Overlay dispatch: for a PC dirty-RAM dispatch is about to interpret, find
// the candidates through the hashed PC index, prove that guest RAM still
// holds the bytes a unit was compiled from (the page write generations first,
// a CRC-32 only when a watched page moved), and call the unit. Repeated
// misses are answered by a negative cache.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cpu_state.h"
#include "overlay/loader_state.h"
#include "psx_clock.h"
#include "psx_digest.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dispatch_bound.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace ov {

LoaderState L;

namespace {

// Kept across loader resets, which bump it: a site bound before one never matches after.
uint32_t s_site_epoch = 1;

inline uint32_t opcode(uint32_t w) { return w >> 26; }

// Branches and jumps whose delay slot must be part of the unit's ranges.
bool is_branch(uint32_t w) {
    const uint32_t op = opcode(w);
    if (op == 0) return (w & 0x3F) == 8 || (w & 0x3F) == 9;
    return op >= 1 && op <= 7;
}

// Forms a unit may never hold: branch-likely and coprocessor branches.
bool is_forbidden(uint32_t w) {
    const uint32_t op = opcode(w);
    if (op >= 20 && op <= 23) return true;
    return op >= 16 && op <= 19 && ((w >> 21) & 31) == 8;
}

inline uint32_t ram_word(uint32_t phys) {
    uint32_t w;
    std::memcpy(&w, g_psx_ram + (phys & g_psx_ram_mask), 4);
    return w;
}

void negative_store(uint32_t pc) {
    L.miss_cache[(pc >> 2) & (MISS_CACHE - 1)] =
        NegativeCacheEntry{pc, g_dirty_ram_code_gen, L.watched_code_gen, L.loader_gen};
    bound_stamp_bump();
}

bool negative_hit(uint32_t pc) {
    const NegativeCacheEntry& e = L.miss_cache[(pc >> 2) & (MISS_CACHE - 1)];
    return e.pc == pc && e.dirty_gen == g_dirty_ram_code_gen && e.watch_gen == L.watched_code_gen &&
        e.loader_gen == L.loader_gen;
}

void bump_gen(uint32_t& g) {
    if (++g == 0) {
        std::memset(L.miss_cache, 0, sizeof L.miss_cache);
        bound_stamp_bump();
        g = 1;
    }
}

// No table row runs pc, and the table's answer is kept in ci's row absence
// (or there are no tables): the answer the bound pass's row test finds.
static bool row_absent(int32_t ci, uint32_t pc) {
    PsxRowAbsence& r = L.bound_rows[ci];
    // The tables as the bound road's next check finds them, so that it moves no key of the answer's.
    psx_dispatch_bound_road_open();
    if (!g_psx_bound_tables) return true;
    if (((r.key ^ g_psx_bound_rows_key) | (r.pc ^ pc)) && psx_dispatch_bound_row(pc, &r)) return false;
    return r.key == g_psx_bound_rows_key && r.pc == pc;
}

// The bound call's whole check of candidate ci from its record, for a view
// that no longer stands: true when the call may go on. The view is filled
// again only when nothing that can change without a stamp moving decided the
// answer: the game's first dispatch seen (it stays seen) and no live miss of
// pc in the negative cache (an entry's generations only ever rise, so a
// dead entry stays dead while none is stored and the dirty-code generation
// is the same).
bool bound_check(int32_t ci, uint32_t pc) {
    const OverlayCandidate& c = L.cand[ci];
    if (c.state != CAND_VALID || c.device_touch || ranges_pagegen(c.range_start, c.range_len, c.nranges) != c.val_gen)
        return false;
    const bool missed = !game_dispatch_seen() || negative_hit(pc);
    if (missed) return !in_overlay_region(pc & SEG_MASK);
    BoundView& v = L.bound_view[ci];
    v.call = unit_call_of(c);
    // Its callee's want of a table row found with it, first: a new row key moves the view's.
    v.rows_known = row_absent(ci, pc);
    // A callee with a flush never stands: the direct road leaves its test out.
    v.key = v.call.flush ? 0u : g_dirty_ram_code_key;
    v.val_gen = c.val_gen;
    bound_view_pages(v, c);
    v.fast_key = v.rows_known && v.npages <= 2 ? v.key : 0u;
    return true;
}

void validation_done(OverlayCandidate& c, bool match) {
    if (match) {
        if (c.state == CAND_STALE) {
            L.revalidations++;
            L.valid_count++;
            c.state = CAND_VALID;
        }
        return;
    }
    L.rehash_miss++;
    if (c.state == CAND_VALID) {
        L.invalidations++;
        if (L.valid_count > 0) L.valid_count--;
    }
    c.state = CAND_STALE;
    L.stale_blocked++;
}

// Step 4 of the validation: CRC of the ranges and the structural test.
bool cand_rehash(OverlayCandidate& c, uint32_t live) {
    L.rehashes++;
    c.val_gen = live;
    bound_forget(c);
    uint32_t crc = 0;
    const bool usable = ranges_crc(c.range_start, c.range_len, c.nranges, &crc);
    L.last_crc = usable ? crc : 0;
    return usable && crc == c.crc && ranges_delay_slots_hashed(c.range_start, c.range_len, uint32_t(c.nranges));
}

}  // namespace

void bound_view_pages(BoundView& v, const OverlayCandidate& c) {
    uint32_t n = 0;
    for (int r = 0; r < c.nranges; r++) {
        if (!range_usable(c.range_start[r], c.range_len[r])) continue;
        const uint32_t off = c.range_start[r] & g_psx_ram_mask;
        for (uint32_t p = off >> PSX_RAM_PAGE_SHIFT; p <= (off + c.range_len[r] - 1) >> PSX_RAM_PAGE_SHIFT; p++, n++)
            if (n < uint32_t(BOUND_PAGES)) v.page[n] = uint16_t(p);
    }
    v.npages = uint16_t(n <= uint32_t(BOUND_PAGES) ? n : BOUND_PAGES + 1);
}

void loader_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(L.last_msg, sizeof L.last_msg, fmt, ap);
    va_end(ap);
}

bool insn_names_reg(uint32_t pc, uint32_t n) {
    const uint32_t p = pc & SEG_MASK;
    if (!g_psx_ram || p >= g_psx_ram_size) return false;
    const uint32_t w = ram_word(p);
    return ((w >> 21) & 31) == n || ((w >> 16) & 31) == n || ((w >> 11) & 31) == n;
}

bool range_usable(uint32_t start, uint32_t len) {
    if (start > PHYS_WINDOW - 1 || len == 0 || !g_psx_ram_size) return false;
    const uint32_t off = start & g_psx_ram_mask;
    return len <= g_psx_ram_size - off;
}

bool ranges_crc(const uint32_t* starts, const uint32_t* lens, int n, uint32_t* out) {
    if (n <= 0) {
        *out = 0;
        return true;
    }
    if (!g_psx_ram) return false;
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < n; i++) {
        if (!range_usable(starts[i], lens[i])) return false;
        crc = crc32_update(crc, g_psx_ram + (starts[i] & g_psx_ram_mask), lens[i]);
    }
    *out = ~crc;
    return true;
}

uint32_t ranges_pagegen(const uint32_t* starts, const uint32_t* lens, int n) {
    uint64_t sum = 0;
    for (int i = 0; i < n; i++)
        if (range_usable(starts[i], lens[i])) sum += overlay_watch_pagegen_sum(starts[i] & g_psx_ram_mask, lens[i]);
    return uint32_t(sum);
}

bool in_overlay_region(uint32_t phys) {
    return phys < KERNEL_AREA_END || phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys);
}

void bump_loader_gen() { bump_gen(L.loader_gen); }
void bump_watched_gen() { bump_gen(L.watched_code_gen); }

int path_is_loaded(const char* path) {
    return path_index_find(L.loaded_index, path, [](int32_t i) -> const char* { return L.loaded_paths[i]; }) >= 0;
}

void loaded_path_add(const char* path) {
    std::snprintf(L.loaded_paths[L.nloaded_paths], PATH_CAP, "%s", path);
    path_index_add(L.loaded_index, L.loaded_paths[L.nloaded_paths], L.nloaded_paths);
    L.nloaded_paths++;
}

void miss(uint32_t phys, int slot) { L.disp_miss[phys < KERNEL_AREA_END ? 1 : 0][slot]++; }

int blocked(uint32_t addr) {
    const uint32_t a = addr & SEG_MASK;
    for (int i = 0; i < L.native_block_n; i++)
        if (L.native_block[i] == a) {
            L.native_block_hits++;
            return 1;
        }
    return 0;
}

bool cand_validate_index(OverlayCandidate& c) {
    const uint32_t live = ranges_pagegen(c.range_start, c.range_len, c.nranges);
    if (live == c.val_gen) {
        if (c.state == CAND_VALID) {
            L.gen_fastpath++;
            return true;
        }
        if (c.state == CAND_STALE) return false;
    }
    const bool match = cand_rehash(c, live);
    validation_done(c, match);
    return match;
}

// The continuation path keeps a failing candidate's state as it was.
int cand_validate_cont(OverlayCandidate& c) {
    const uint32_t live = ranges_pagegen(c.range_start, c.range_len, c.nranges);
    if (c.state == CAND_VALID && live == c.val_gen) {
        L.gen_fastpath++;
        return 1;
    }
    if (!cand_rehash(c, live)) return 0;
    if (c.state != CAND_VALID) L.valid_count++;
    c.state = CAND_VALID;
    return 1;
}

PsxUnitFlushFn flush_to_call(PsxUnitFlushFn fn) {
    if (!fn) return nullptr;
        // The return instruction an empty function compiles to, after the
        // branch-target mark a hardened build may put first.
#if defined(__x86_64__)
    static constexpr uint8_t MARK[] = {0xF3, 0x0F, 0x1E, 0xFA}, RET[] = {0xC3};
#elif defined(__aarch64__)
    static constexpr uint8_t MARK[] = {0x5F, 0x24, 0x03, 0xD5}, RET[] = {0xC0, 0x03, 0x5F, 0xD6};
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    const auto* code = reinterpret_cast<const uint8_t*>(fn);
    if (std::memcmp(code, RET, sizeof RET) == 0) return nullptr;
    if (std::memcmp(code, MARK, sizeof MARK) == 0 && std::memcmp(code + sizeof MARK, RET, sizeof RET) == 0)
        return nullptr;
#endif
    return fn;
}

UnitCall unit_call_of(const OverlayCandidate& c) {
    return UnitCall{c.entry_fn, c.dll >= 0 && c.dll < MAX_LOADED_DLLS ? L.dll_flush[c.dll] : nullptr, c.addr, c.crc};
}

void call_entry_with_flush(CPUState* cpu, const UnitCall& u) {
    const int32_t phase = g_exec_phase;
    PsxUnitFlushFn outer = L.cur_flush;
    if (outer) outer();  // the enclosing unit's cycles come before the inner unit's
    L.cur_flush = u.flush;
    g_exec_phase = 2;
    // Only a bound call (bound_call.cpp) may let the unit leave out its clock load.
    g_psx_unit_clock.bound_in = 0;
    u.entry_fn(cpu);
    g_psx_unit_clock.bound_in = 0;
    if (L.cur_flush) L.cur_flush();
    L.cur_flush = outer;
    g_exec_phase = phase;
}

void records_make_slow() {
    for (uint32_t i = L.made_n; i < L.slot_n; i++) {
        const DirectSlot& s = L.slot[i];
        L.slot_saved[i] = L.native_inprogress;
        L.native_inprogress = s.addr;
        if (L.active_depth < ACTIVE_CAP) L.active_stack[L.active_depth] = s.ci;
        L.active_depth++;
    }
    L.made_n = L.slot_n;
}

void slot_unrecords(uint32_t slot) {
    L.made_n = slot;
    unit_call_unrecords(UnitCallMark{nullptr, L.slot_saved[slot]}, false);
}

void site_epoch_bump() {
    if (++s_site_epoch == 0 || s_site_epoch == PSX_BIND_CLOSED) s_site_epoch = 1;
    // Bound sites take the ordinary road until the clock block is made again.
    g_psx_unit_clock.bind = PSX_BIND_CLOSED;
}

uint32_t site_epoch() { return s_site_epoch; }

uint32_t road_unusual() {
    return uint32_t(g_psx_mod_function_entry_hooks | g_psx_mod_function_replacements | L.native_block_n) |
        (g_psx_debug_block_interest & 1u) | (L.session_gate & 1u) | uint32_t(L.active != 1) |
        uint32_t(!g_overlay_entries_live) | uint32_t(!L.native_exec) | uint32_t(!L.sites_on);
}

uint32_t site_unusual(const PsxCallSite& site) {
    return road_unusual() | (site.hooks ^ g_psx_mod_hook_epoch) | uint32_t(g_psx_dispatch_depth > SITE_DEPTH);
}

// The native call of candidate ci as u describes it.
int unit_call(CPUState* cpu, int32_t ci, const UnitCall& u, uint32_t pc, int set_pc) {
    PsxLoadDelayState held;
    dirty_ram_ld_delay_save(&held);
    const uint32_t held_reg = held.armed && held.target >= 1 && held.target <= 31 ? held.target : 0;
    // A unit starts with the load in flight landed: where the entry's first
    // instruction names its register (reads the old value, or writes what the
    // load then overwrites), the interpreter runs the entry instead.
    if (held_reg && held.next_pc == pc && insn_names_reg(pc, held_reg)) [[unlikely]]
        return 0;
    const UnitCallMark m = unit_call_records(ci, set_pc ? pc : u.addr, u.crc);
    cpu->pc = set_pc ? pc : 0;  // 0: the unit starts at its entry
    const uint32_t held_old = held_reg ? cpu->gpr[held_reg] : 0;
    const uint64_t cycles = psx_get_cycle_count();
    dirty_ram_ld_delay_begin(cpu);  // the unit starts with the delayed load landed
    call_entry_with_flush(cpu, u);
    irq_post_dispatch_pump(cpu);
    unit_call_unrecords(m);
    return unit_call_outcome(cpu, pc, cycles, held, held_reg, held_old);
}

int unit_call_outcome(CPUState* cpu, uint32_t pc, uint64_t cycles, const PsxLoadDelayState& held, uint32_t held_reg,
                      uint32_t held_old) {
    if (L.bad_entry_flag) {
        L.bad_entry_flag = 0;
        L.disp_native--;
        miss(pc & SEG_MASK, MISS_BAD_ENTRY);
        return 0;
    }
    if (cpu->pc == pc && psx_get_cycle_count() == cycles) [[unlikely]] {
        // Left at its own entry having run nothing (an instruction it leaves
        // to the interpreter): the interpreter runs on from here, with the
        // delayed load as it was, so that the entry cannot be offered again
        // and again without the guest moving.
        if (held_reg) cpu->gpr[held_reg] = held_old;
        dirty_ram_ld_delay_restore(&held);
        L.no_progress++;
        L.disp_native--;
        miss(pc & SEG_MASK, MISS_BAD_ENTRY);
        return 0;
    }
    return 1;
}

int native_call(CPUState* cpu, int32_t ci, uint32_t pc, int set_pc) {
    return unit_call(cpu, ci, unit_call_of(L.cand[ci]), pc, set_pc);
}

}  // namespace ov

using namespace ov;

extern "C" {

int32_t g_overlay_entries_live = 0;

int overlay_loader_active(void) { return L.active; }

int overlay_loader_is_candidate(uint32_t addr) {
    if (L.active != 1) return 0;
    const uint32_t p = addr & SEG_MASK;
    if (p > PHYS_WINDOW - 1 || (addr & 3)) return 0;
    return (L.exact_entry_bitmap[p >> 7] >> ((p >> 2) & 31)) & 1;
}

int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lens, uint32_t count) {
    if (count == 0 || count > uint32_t(MAX_RANGES) || !g_psx_ram) return 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t s = starts[i], len = lens[i];
        if ((s & 3) || len < 4 || (len & 3) || (s & SEG_MASK) > PHYS_WINDOW - 1 || !range_usable(s & SEG_MASK, len))
            return 0;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t s = starts[i] & SEG_MASK;
        for (uint32_t off = 0; off < lens[i]; off += 4) {
            const uint32_t a = s + off, w = ram_word(a);
            if (is_forbidden(w)) return 0;
            if (!is_branch(w)) continue;
            if (opcode(w) == 1 && ((w >> 16) & 0xE)) return 0;  // REGIMM with rt bits 1..3: not a real branch
            const uint32_t ds = a + 4;
            if (ds >= 0x7FFFFCu) return 0;
            bool inside = false;
            for (uint32_t j = 0; j < count && !inside; j++) {
                const uint32_t sj = starts[j] & SEG_MASK;
                inside = lens[j] >= 4 && ds >= sj && ds - sj <= lens[j] - 4;
            }
            if (!inside) return 0;
            const uint32_t dw = ram_word(ds), dop = opcode(dw);
            if (is_branch(dw) || is_forbidden(dw) || (dop >= 1 && dop <= 7) || (dop >= 20 && dop <= 23)) return 0;
        }
    }
    return 1;
}

void overlay_loader_note_code_write(void) { bump_watched_gen(); }

void overlay_loader_clear_lazy_miss(void) {
    bump_loader_gen();
    checked_clear();
}

void overlay_loader_resync_validation_after_restore(void) {
    for (int32_t i = 0; i < L.cand_n; i++) L.cand[i].val_gen += 0x80000000u;
    bound_stamp_bump();
}

void overlay_loader_note_ram_reset(void) {
    if (!L.active || !g_psx_ram) return;
    for (int32_t i = 0; i < L.cand_n; i++) {
        const OverlayCandidate& c = L.cand[i];
        for (int r = 0; r < c.nranges; r++)
            if (range_usable(c.range_start[r], c.range_len[r]))
                overlay_watch_set_range(c.range_start[r] & g_psx_ram_mask, c.range_len[r]);
    }
    for (int32_t i = 0; i < L.lazy_man_n; i++) {
        OverlayLazyEntry& z = L.lazy_man[i];
        z.state = 255;
        for (int r = 0; r < z.entry.nranges; r++) {
            const uint32_t s = z.entry.range_start[r] & SEG_MASK;
            if (range_usable(s, z.entry.range_len[r]))
                overlay_watch_set_range(s & g_psx_ram_mask, z.entry.range_len[r]);
        }
    }
    overlay_loader_resync_validation_after_restore();
    bump_watched_gen();
}

int overlay_loader_active_write_check(uint32_t addr, uint32_t size) {
    records_made();
    const int depth = L.active_depth < ACTIVE_CAP ? L.active_depth : ACTIVE_CAP;
    const uint32_t a = addr & SEG_MASK, b = a + size;
    for (int i = 0; i < depth; i++) {
        OverlayCandidate& c = L.cand[L.active_stack[i]];
        if (c.state == CAND_BLACKLISTED) continue;
        for (int r = 0; r < c.nranges; r++) {
            const uint32_t s = c.range_start[r] & g_psx_ram_mask;
            if (a < s + c.range_len[r] && s < b) {
                c.state = CAND_BLACKLISTED;
                bound_forget(c);
                if (L.valid_count > 0) L.valid_count--;
                L.selfmod++;
                L.last_write_pc = int32_t(g_debug_last_store_pc);
                L.last_write_addr = int32_t(addr);
                L.last_write_size = int32_t(size);
                loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.addr, addr);
                break;
            }
        }
    }
    return L.active_depth;
}

void psx_native_bad_entry(void* unit, int32_t owner, int32_t pc) {
    (void)unit;
    L.bad_entry_flag = 1;
    L.bad_entry_owner = owner;
    L.bad_entry_pc = pc;
    L.bad_entry_count++;
}

void overlay_loader_bad_entry_stats(int32_t* owner, int32_t* pc, uint64_t* count) {
    if (owner) *owner = L.bad_entry_owner;
    if (pc) *pc = L.bad_entry_pc;
    if (count) *count = L.bad_entry_count;
}

uint64_t overlay_loader_no_progress_count(void) { return L.no_progress; }

int overlay_loader_units_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    records_made();
    int n = std::snprintf(buf, size_t(size), "{\"in_progress\": \"0x%08X\", \"depth\": %d, \"active\": [",
                          uint32_t(L.native_inprogress), L.active_depth);
    const int top = L.active_depth < ACTIVE_CAP ? L.active_depth : ACTIVE_CAP;
    // The innermost calls first: those are the ones a runaway nesting repeats.
    for (int i = top - 1, k = 0; i >= 0 && k < 16 && n < size; i--, k++) {
        const OverlayCandidate& c = L.cand[L.active_stack[i]];
        const char* lib = c.dll >= 0 && c.dll < L.nloaded_paths ? L.loaded_paths[c.dll] : "";
        const char* base = std::strrchr(lib, '/');
        n += std::snprintf(buf + n, size_t(size - n), "%s{\"entry\": \"0x%08X\", \"library\": \"%s\"}", k ? ", " : "",
                           c.addr | c.seg, base ? base + 1 : lib);
    }
    if (n < size) n += std::snprintf(buf + n, size_t(size - n), "], \"recent_calls\": [");
    const uint32_t count = L.nring_pos < 16 ? L.nring_pos : 16;
    for (uint32_t k = 0; k < count && n < size; k++) {
        const NativeRingRecord& r = L.nring[(L.nring_pos - count + k) & (NRING - 1)];
        n += std::snprintf(buf + n, size_t(size - n), "%s{\"entry\": \"0x%08X\", \"frame\": %u, \"returned\": %d}",
                           k ? ", " : "", r.addr, r.frame, r.returned);
    }
    if (n < size) n += std::snprintf(buf + n, size_t(size - n), "]}");
    return n < size ? n : 0;
}

uint32_t psx_overlay_resident_crc_at(uint32_t addr, uint32_t* out) {
    (void)addr;
    if (out) *out = 0;
    return L.last_crc;
}

// A unit whose code holds an instruction a mod hooks would run past the
// hook: that code is left to the interpreter.
static bool cand_mod_hooked(const OverlayCandidate& c) {
    if (!g_psx_mod_instruction_hooks) return false;
    for (int r = 0; r < c.nranges; r++)
        if (psx_mod_instruction_range_has_hook(c.range_start[r], c.range_start[r] + c.range_len[r])) return true;
    return false;
}

static bool cand_hooks_clear(const OverlayCandidate& c) {
    if (!g_psx_mod_instruction_hooks) return true;
    for (int r = 0; r < c.nranges; r++)
        if (!psx_mod_instruction_range_clear(c.range_start[r], c.range_start[r] + c.range_len[r])) return false;
    return true;
}

int overlay_loader_dispatch(CPUState* cpu, uint32_t pc) {
    // A unit's call site that the trampoline sent down this road binds here.
    PsxCallSite* const bind = L.site_bind && L.site_bind_pc == pc ? L.site_bind : nullptr;
    L.site_bind = nullptr;
    L.session_dispatch_seen = 1;
    if ((L.session_gate & 1u) || L.active != 1) return 0;
    L.session_dispatch_depth++;
    const uint32_t seg = pc & SEG_BITS, phys = pc & SEG_MASK;
    int result = 0;
    do {
        if (seg != KUSEG && seg != KSEG0 && seg != KSEG1) {
            miss(phys, MISS_OUTSIDE);
            break;
        }
        if (psx_mod_function_entry_has_hook(pc)) {
            miss(phys, MISS_MOD_HOOK);
            break;
        }
        bool region = in_overlay_region(phys);
        if (region && !game_dispatch_seen()) [[unlikely]]
            note_game_dispatch();
        if (region && negative_hit(pc)) {
            miss(phys, MISS_NEGATIVE);
            break;
        }
        bool found_chain = false, found_range = false, decided = false;
        int32_t r = -1;
        for (int pass = 0; pass < 2 && !decided; pass++) {
            // Index path.
            int32_t chosen = -1, first = -1;
            bool any_seg = false;
            uint32_t slot = pc_hash(phys);
            for (uint32_t probes = 0; phys && probes < IDX_SLOTS; probes++, slot = (slot + 1) & (IDX_SLOTS - 1)) {
                const OverlayIndexSlot& s = L.idx[slot];
                if (s.key == 0) break;
                if (s.key != phys) continue;
                for (int32_t ci = s.head; ci >= 0; ci = L.cand[ci].next_cand) {
                    OverlayCandidate& c = L.cand[ci];
                    if (c.seg != seg) continue;
                    any_seg = true;
                    if (c.state == CAND_BLACKLISTED) continue;
                    if (first < 0) first = ci;
                    if (cand_validate_index(c)) {
                        chosen = ci;
                        break;
                    }
                }
                break;
            }
            if (any_seg) found_chain = true;
            if (chosen >= 0) {
                OverlayCandidate& c = L.cand[chosen];
                decided = true;
                if (c.device_touch) {
                    miss(phys, MISS_DEVICE_TOUCH);
                    break;
                }
                if (cand_mod_hooked(c)) {
                    miss(phys, MISS_MOD_HOOK);
                    break;
                }
                int shadow_result;
                if (shadow_gate_index(cpu, chosen, pc, &shadow_result)) {
                    result = shadow_result;
                    break;
                }
                if (!L.native_exec || blocked(c.addr)) {
                    L.would_run_native++;
                    miss(phys, MISS_NATIVE_OFF);
                    break;
                }
                // The first candidate of the chain that may run: what the
                // site's next call checks in place of this lookup.
                // With the mod hooks' epoch when no hook lies in its ranges at
                // all (a hook's predicate may change its answer any time): the
                // hook test above holds while the epoch stands. 0 never matches.
                // A hooked candidate, or a pc the direct road leaves alone,
                // keeps its site to the loader's road.
                if (bind && chosen == first) {
                    const bool clear = cand_hooks_clear(c);
                    *bind = PsxCallSite{pc, chosen | (clear && direct_pc(pc) ? 0 : SITE_NOT_DIRECT), s_site_epoch,
                                        clear ? g_psx_mod_hook_epoch : 0u};
                }
                result = native_call(cpu, chosen, pc, 0);
                break;
            }
            // Index miss: lazy entries, the range candidate, region loading.
            // A game's main program lies below the floor and is never dirty
            // RAM: code there that a cached unit names is loaded as a region's is.
            if (!region && L.lazy_man_n > 0 && lazy_entry_names_pc(pc)) {
                region = true;
                if (!game_dispatch_seen()) note_game_dispatch();
            }
            bool lazy = false;
            if (region) {
                lazy = lazy_entry_names_pc(pc) != 0;
                if (g_psx_cps_mode) r = overlay_find_by_range(seg, phys);
                if (r >= 0) found_range = true;
                if (pass == 0 && (r < 0 || (lazy && L.cand[r].device_touch)) && try_load_region(seg, phys)) continue;
            }
            if (g_psx_cps_mode) {
                if (r < 0) r = overlay_find_by_range(seg, phys);
                if (r >= 0) {
                    found_range = true;
                    OverlayCandidate& c = L.cand[r];
                    const bool probe = L.cps_probe_pc && L.cps_probe_pc == phys;
                    if (probe) {
                        L.cps_probe_count++;
                        L.cps_probe_ci = r;
                        L.cps_probe_found = c.addr;
                        L.cps_probe_nrange = c.nranges;
                        L.cps_probe_outcome = -1;
                    }
                    const int ok = cand_validate_cont(c);
                    if (probe) L.cps_probe_matched = ok;
                    if (ok) {
                        decided = true;
                        if (c.device_touch) {
                            if (probe) L.cps_probe_outcome = 3;
                            miss(phys, MISS_DEVICE_TOUCH);
                            break;
                        }
                        if (cand_mod_hooked(c)) {
                            miss(phys, MISS_MOD_HOOK);
                            break;
                        }
                        if (!shadow_replaying(r) && shadow_gate_cont(r, phys)) {
                            if (probe) L.cps_probe_outcome = 5;
                            break;
                        }
                        if (!L.native_exec || blocked(c.addr) || blocked(pc)) {
                            if (probe) L.cps_probe_outcome = 4;
                            L.would_run_native++;
                            miss(phys, MISS_NATIVE_OFF);
                            break;
                        }
                        if (probe) L.cps_probe_outcome = 2;
                        result = native_call(cpu, r, pc, 1);
                        break;
                    }
                    if (probe) L.cps_probe_outcome = 1;
                }
            }
            // Miss.
            if (pass == 0 && region && try_load_region(seg, phys)) continue;
            if (region) negative_store(pc);
            miss(phys, !region ? MISS_OUTSIDE : (found_chain || found_range) ? MISS_NONE_VALID : MISS_NO_CANDIDATE);
            decided = true;
        }
    } while (false);
    if (!result) L.disp_interp++;
    L.session_dispatch_depth--;
    if (pc < 0x80000000u || pc >= 0xA0000000u) {
        if (result) L.segment_native++;
        else L.segment_alias_interp++;
    }
    return result;
}

// The loader's record of pc; when neither way holds it, the first way,
// emptied for the binding, its binding kept in the second.
static PsxCallSite* bound_record(uint32_t pc) {
    if (PsxCallSite* const found = bound_find(pc)) return found;
    PsxCallSite* const set = &L.bound[((pc * 0x9E3779B1u) >> (32 - BOUND_SETS_LOG2)) * 2];
    set[1] = set[0];
    set[0] = PsxCallSite{};
    return set;
}

uint64_t overlay_loader_site_calls(void) { return site_calls_read(); }
uint64_t overlay_loader_bound_pc_calls(void) { return L.bound_pc_calls; }
uint64_t overlay_loader_direct_calls(void) { return L.direct_calls; }
uint64_t overlay_dirty_window_dispatches(void) { return g_dirty_window_dispatches + L.direct_calls; }

int overlay_loader_dispatch_site(CPUState* cpu, uint32_t pc, PsxCallSite* call_site) {
    // A binding names nothing but pc and its candidate, so any record of pc
    // serves: the call site's own (its first callee), else the loader's.
    PsxCallSite* const site = call_site && (call_site->pc == pc || call_site->pc == 0) ? call_site : bound_record(pc);
    // What would send dirty-RAM dispatch or the dispatcher another way than
    // to the candidate the site is bound to, or change what they record.
    const uint32_t unusual = site_unusual(*site);
    // Now and then the ordinary road: its passes poll the debug server.
    if (unusual || site->pc != pc || site->epoch != s_site_epoch || site_poll_take() || !shadow_quiet()) {
        L.site_bind = site;
        L.site_bind_pc = pc;
        return 0;
    }
    // The callee's view, checked from its candidate again when a stamp moved.
    const int32_t ci = site_cand(*site);
    const BoundView& v = L.bound_view[ci];
    const bool stands = v.key == g_dirty_ram_code_key && bound_view_pagegen(v, L.cand[ci]) == v.val_gen;
    if (!stands && !bound_check(ci, pc)) [[unlikely]] {
        L.site_bind = site;
        L.site_bind_pc = pc;
        return 0;
    }
    bound_call_begin(ci, pc, site != call_site);
    const int result = stands ? unit_call(cpu, ci, v.call, pc, 0) : native_call(cpu, ci, pc, 0);
    bound_call_end(site, pc, result);
    return result;
}

}  // extern "C"
