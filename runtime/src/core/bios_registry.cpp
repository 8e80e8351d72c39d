// BIOS backend registry, the active image record and the kernel-bless check:
// a translated RAM-kernel function may run only while the kernel copy the
// BIOS made in RAM still equals the ROM it was translated from.
#include <algorithm>
#include "common/process_exit.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "psx_bios.h"
#include "psx_bios_hle.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_memory.h"

// The built-in module's tables, when one is linked.
#pragma weak DiraRUVO_psx_bios_module_tables

namespace {

constexpr uint32_t KBLESS_CAPACITY = 4096;
constexpr uint32_t PAGE = 4096;
constexpr uint32_t GUARD_PAGES = 64;  // pages a guarded range follows one by one
static_assert(PSX_PAGE_KERNEL == PSX_RAM_PAGE_GUARDED, "the bus raises the guard for kernel-watched pages");

// The pages of a guarded RAM range as last looked at: a page is looked at
// again when its generation moved or its watch was cleared meanwhile (a
// store there was then not counted). Only consulted once the bus's guard
// generation moved.
struct GuardedPages {
    int slot = 0;             // its guard range
    uint32_t lo = 0, hi = 0;  // byte range
    uint32_t guard = 0;       // g_psx_ram_guard_gen when last looked at
    bool seen = false;
    uint32_t gen[GUARD_PAGES] = {};
    // Bit i: page (lo / PAGE) + i changed since the last look; pages beyond
    // GUARD_PAGES count as changed every time.
    uint64_t changed() {
        uint64_t m = 0;
        const uint32_t first = lo / PAGE, last = (hi - 1) / PAGE;
        for (uint32_t p = first; p <= last; p++) {
            const uint32_t i = p - first;
            const bool armed = (g_psx_ram_page_watch[p] & PSX_PAGE_KERNEL) != 0;
            if (i >= GUARD_PAGES) {
                m = ~uint64_t(0);
                continue;
            }
            if (!seen || !armed || gen[i] != g_psx_ram_page_gen[p]) m |= uint64_t(1) << i;
        }
        return m;
    }
    // After a look: every page watched and its generation noted.
    void note() {
        const PsxRamGuardRange& r = g_psx_ram_guard_ranges[slot];
        if (r.lo != (lo & ~3u) || r.len != ((hi + 3) & ~3u) - (lo & ~3u)) psx_ram_guard_set(slot, lo, hi);
        const uint32_t first = lo / PAGE, last = (hi - 1) / PAGE;
        uint8_t fresh = 0;
        for (uint32_t p = first; p <= last; p++) {
            fresh |= uint8_t(~g_psx_ram_page_watch[p] & PSX_PAGE_KERNEL);
            g_psx_ram_page_watch[p] |= PSX_PAGE_KERNEL;
            if (p - first < GUARD_PAGES) gen[p - first] = g_psx_ram_page_gen[p];
        }
        // Only a page newly watched changes what the units work out from the watch.
        if (fresh) psx_unit_frame_window_shut(first, last);
        seen = true;
        guard = g_psx_ram_guard_gen;
    }
    bool standing() const { return seen && guard == g_psx_ram_guard_gen; }
};

struct RegistryState {
    PsxBiosBackend* rows[PSX_BIOS_MAX_BACKENDS] = {};
    int count = 0;
};
RegistryState s_reg;

enum : uint8_t { VERDICT_UNKNOWN = 0, VERDICT_CLEAN = 1, VERDICT_DIRTY = 2 };

// The kernel-body row of every word of the window, -1 for none: the rows'
// keys are fixed for an image, so the lookup of each dispatch is one load.
struct RowIndex {
    std::vector<int16_t> row;
    uint32_t lo = 0;
    int find(uint32_t key) const {
        const uint32_t i = (key - lo) / 4;
        return (key & 3) == 0 && key >= lo && i < row.size() ? row[i] : -1;
    }
};

struct BlessState {
    int state = -1;  // -1 undecided, 0 off, 1 on
    int paranoid = 0;
    int patch_ranges_on = 1;
    uint8_t verdict[KBLESS_CAPACITY] = {};
    GuardedPages window;
    RowIndex index;
    PsxKernelBlessStats stats{};
    PsxKernelBlessParanoidStats pstats{};
};
BlessState s_bless;

// The shell's code in RAM against the ROM, page by page, decided again only
// for pages a store reached.
struct ShellState {
    uint32_t lo = 0, hi = 0, rom_off = 0;
    GuardedPages pages;
    uint64_t differ = 0;  // bit per page: its part of the range differs from the ROM
    int verdict = -1;     // -1 undecided
};
ShellState s_shell;

bool env_starts_with_0(const char* name) {
    const char* e = psx_env_get(name);
    return e && e[0] == '0';
}

void bless_decide() {
    s_bless.state = 0;
    if (!psx_bios_kernel_bodies || env_starts_with_0("PSX_KERNEL_BLESS")) return;
    if (psx_bios_kernel_body_count > KBLESS_CAPACITY) return;
    const uint32_t lo = psx_bios_image.kbless_ram_lo, hi = psx_bios_image.kbless_ram_hi;
    if (hi <= lo) return;
    if (uint64_t(psx_bios_image.kbless_rom_off) + (hi - lo) > PSX_BIOS_BYTES) {
        PSX_E(NONE, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
              psx_bios_image.kbless_rom_off, hi - lo, PSX_BIOS_BYTES);
        psx_exit(1);
    }
    s_bless.patch_ranges_on = !env_starts_with_0("PSX_KERNEL_PATCH_RANGES");
    const char* p = psx_env_get("PSX_KERNEL_BLESS_PARANOID");
    s_bless.paranoid = p && !std::strcmp(p, "1");
    if (s_bless.paranoid)
        PSX_I(MAIN, "kernel-bless paranoid mode ON (diagnostic: every kernel dispatch re-compares its body)\n");
    std::memset(s_bless.verdict, 0, sizeof s_bless.verdict);
    s_bless.index.lo = lo;
    s_bless.index.row.assign((hi - lo + 3) / 4, int16_t(-1));
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; i++) {
        const uint32_t k = psx_bios_kernel_bodies[i].key;
        const int at = s_bless.index.find(k);
        // The first of equal keys, as the bisection over unique keys finds it.
        if (k >= lo && k < hi && (k & 3) == 0 && at < 0) s_bless.index.row[(k - lo) / 4] = int16_t(i);
    }
    s_bless.window = GuardedPages{};
    s_bless.window.slot = 0;
    s_bless.window.lo = lo;
    s_bless.window.hi = hi;
    s_bless.window.note();
    s_bless.stats.entries = psx_bios_kernel_body_count;
    s_bless.stats.patch_ranges = psx_bios_kernel_patch_range_count;
    s_bless.pstats.paranoid = uint64_t(s_bless.paranoid);
    s_bless.state = 1;
}

// Compares the RAM copy of [start, end) with the ROM, skipping patch ranges.
bool body_matches(uint32_t start, uint32_t end) {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint8_t* rom = memory_get_bios_ptr();
    const uint32_t lo = psx_bios_image.kbless_ram_lo, hi = psx_bios_image.kbless_ram_hi;
    if (!ram || !rom || start < lo || end > hi || start >= end) return false;
    s_bless.stats.verifies++;
    // Runs between patch ranges compared whole: the bytes a range covers are skipped.
    for (uint32_t a = start; a < end;) {
        uint32_t run_end = end, skip_end = a;
        if (s_bless.patch_ranges_on) {
            for (uint32_t i = 0; i < psx_bios_kernel_patch_range_count; i++) {
                const PsxBiosKernelPatchRange& r = psx_bios_kernel_patch_ranges[i];
                if (a >= r.start && a < r.end) skip_end = std::max(skip_end, r.end);
                else if (r.start > a && r.start < run_end) run_end = r.start;
            }
        }
        if (skip_end > a) {
            skip_end = std::min(skip_end, end);
            s_bless.stats.patch_skips += skip_end - a;
            a = skip_end;
            continue;
        }
        if (std::memcmp(ram + a, rom + psx_bios_image.kbless_rom_off + (a - lo), run_end - a) != 0) return false;
        a = run_end;
    }
    if (s_bless.paranoid) s_bless.pstats.bytes += end - start;
    return true;
}

// A store reached the window's pages (or their watch was cleared) since the
// verdicts were taken: the rows on the pages it reached are decided again.
void window_look() {
    GuardedPages& w = s_bless.window;
    const uint64_t changed = w.changed();
    w.note();
    if (!changed) return;
    const uint32_t first = w.lo / PAGE;
    const uint32_t n = psx_bios_kernel_body_count < KBLESS_CAPACITY ? psx_bios_kernel_body_count : KBLESS_CAPACITY;
    for (uint32_t i = 0; i < n; i++) {
        const PsxBiosKernelBody& b = psx_bios_kernel_bodies[i];
        if (b.end <= b.start) {
            s_bless.verdict[i] = VERDICT_UNKNOWN;
            continue;
        }
        const uint32_t p0 = b.start / PAGE - first, p1 = (b.end - 1) / PAGE - first;
        for (uint32_t p = p0; p <= p1; p++)
            if (p >= GUARD_PAGES || (changed >> p) & 1) {
                s_bless.verdict[i] = VERDICT_UNKNOWN;
                break;
            }
    }
    s_bless.stats.invalidations++;
}

}  // namespace

extern "C" {

PsxCodeBiosMemo g_psx_code_bios_memo = {};

PsxBiosImage psx_bios_image = {};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
const PsxBiosKernelPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint32_t psx_bios_kernel_patch_range_count = 0;

int psx_bios_register(PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    for (int i = 0; i < s_reg.count; i++)
        if (s_reg.rows[i] == backend) return 1;
    if (s_reg.count >= PSX_BIOS_MAX_BACKENDS) return 0;
    s_reg.rows[s_reg.count++] = backend;
    return 1;
}

int psx_bios_registry_count(void) { return s_reg.count; }

PsxBiosBackend* psx_bios_registry_get(int index) {
    return index >= 0 && index < s_reg.count ? s_reg.rows[index] : nullptr;
}

PsxBiosBackend* psx_bios_find(const char* id) {
    if (!id) return nullptr;
    for (int i = 0; i < s_reg.count; i++) {
        const char* rid = s_reg.rows[i]->image->image_id;
        if (rid && !std::strcmp(rid, id)) return s_reg.rows[i];
    }
    return nullptr;
}

PsxBiosBackend* psx_bios_bundled(void) {
    for (int i = 0; i < s_reg.count; i++)
        if (s_reg.rows[i]->image->bundled) return s_reg.rows[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    for (int i = 0; i < s_reg.count; i++)
        if (!s_reg.rows[i]->image->bundled) return 1;
    return 0;
}

int psx_bios_activate(PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    g_psx_bios_backend = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = uint32_t(backend->kernel_body_count);
    psx_bios_kernel_patch_ranges = backend->patch_ranges;
    psx_bios_kernel_patch_range_count = uint32_t(backend->patch_range_count);
    psx_kernel_bless_reset();
    psx_bios_hle_configure(0, 0);  // the session's plan turns its tiers on for this image
    return 1;
}

PsxBiosBackend* g_psx_bios_backend = nullptr;
PsxBiosBackend* psx_bios_active(void) { return g_psx_bios_backend; }

void psx_bios_registry_clear(void) {
    s_reg = RegistryState{};
    g_psx_bios_backend = nullptr;
    psx_bios_image = PsxBiosImage{};
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
    psx_kernel_bless_reset();
}

const PsxDispatchEntry* psx_dispatch_table_find(const PsxDispatchEntry* rows, uint32_t count, uint32_t key) {
    if (!rows || !count) return nullptr;
    int64_t lo = 0, hi = int64_t(count) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const uint32_t k = uint32_t(rows[mid].key);
        if (k == key) return &rows[mid];
        if (k > key) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

// ---- Kernel bless ----

void psx_kernel_bless_reset(void) {
    psx_dispatch_cache_invalidate();
    s_shell = ShellState{};
    g_psx_code_bios_memo.valid = false;
    s_bless.state = -1;
    std::memset(s_bless.verdict, 0, sizeof s_bless.verdict);
}

uint64_t g_psx_kernel_bless_kept_hits = 0;

int psx_kernel_bless_verdicts_kept(void) { return s_bless.state == 1 && !s_bless.paranoid; }

int psx_kernel_bless_dispatchable(uint32_t key) {
    if (s_bless.state < 0) bless_decide();
    if (s_bless.state == 0) return 0;
    const uint32_t lo = psx_bios_image.kbless_ram_lo, hi = psx_bios_image.kbless_ram_hi;
    if (key < lo || key >= hi) return 0;
    const int row = s_bless.index.find(key);
    if (row < 0) return 0;
    if (!s_bless.window.standing()) [[unlikely]]
        window_look();
    const PsxBiosKernelBody& body = psx_bios_kernel_bodies[row];
    uint8_t& v = s_bless.verdict[row];
    if (s_bless.paranoid) {
        const uint8_t before = v;
        v = body_matches(body.start, body.end) ? VERDICT_CLEAN : VERDICT_DIRTY;
        s_bless.pstats.checks++;
        if (before == VERDICT_CLEAN && v == VERDICT_DIRTY) s_bless.pstats.stale_clean++;
        if (before == VERDICT_DIRTY && v == VERDICT_CLEAN) s_bless.pstats.stale_mismatch++;
    } else if (v == VERDICT_UNKNOWN) {
        v = body_matches(body.start, body.end) ? VERDICT_CLEAN : VERDICT_DIRTY;
    }
    if (v == VERDICT_CLEAN) {
        s_bless.stats.native_hits++;
        return 1;
    }
    return 0;
}

void psx_kernel_bless_note_range(uint32_t ram_off, uint32_t len) {
    if (!len) return;
    const uint32_t lo = psx_bios_image.kbless_ram_lo, hi = psx_bios_image.kbless_ram_hi;
    if (ram_off >= hi || uint64_t(ram_off) + len <= lo) return;
    // A restored machine (or the kernel written in bulk) dispatches afresh.
    psx_dispatch_cache_invalidate();
    if (s_bless.state != 1) return;
    std::memset(s_bless.verdict, 0, sizeof s_bless.verdict);
    s_bless.stats.invalidations++;
}

void psx_kernel_bless_stats(PsxKernelBlessStats* out) {
    if (!out) return;
    PsxKernelBlessStats s = s_bless.stats;
    s.native_hits += g_psx_kernel_bless_kept_hits;
    s.entries = psx_bios_kernel_body_count;
    s.clean = s.mismatch = 0;
    const uint32_t n = psx_bios_kernel_body_count < KBLESS_CAPACITY ? psx_bios_kernel_body_count : KBLESS_CAPACITY;
    for (uint32_t i = 0; i < n; i++) {
        if (s_bless.verdict[i] == VERDICT_CLEAN) s.clean++;
        if (s_bless.verdict[i] == VERDICT_DIRTY) s.mismatch++;
    }
    *out = s;
}

int psx_kernel_bless_table_fits(uint32_t* entries, uint32_t* capacity) {
    if (entries) *entries = psx_bios_kernel_body_count;
    if (capacity) *capacity = KBLESS_CAPACITY;
    return psx_bios_kernel_body_count <= KBLESS_CAPACITY ? 1 : 0;
}

void psx_kernel_bless_paranoid_stats(PsxKernelBlessParanoidStats* out) {
    if (out) *out = s_bless.pstats;
}

int psx_kernel_bless_state(void) { return s_bless.state; }

int psx_bios_shell_range(uint32_t* ram_lo, uint32_t* ram_hi, uint32_t* rom_off) {
    if (s_shell.hi) {
        *ram_lo = s_shell.lo, *ram_hi = s_shell.hi, *rom_off = s_shell.rom_off;
        return 1;
    }
    if (!&DiraRUVO_psx_bios_module_tables) return 0;
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    *ram_lo = t.shell_code_lo, *ram_hi = t.shell_code_hi, *rom_off = t.shell_rom_off;
    return t.shell_code_hi > t.shell_code_lo;
}

int psx_bios_shell_code_at(uint32_t off) {
    uint32_t lo, hi, rom;
    return psx_bios_shell_range(&lo, &hi, &rom) && off >= lo && off < hi && psx_bios_shell_intact(lo, hi, rom);
}

int psx_code_is_bios(uint32_t pc) {
    PsxCodeBiosMemo& m = g_psx_code_bios_memo;
    if (m.valid && m.pc == pc && m.mask == g_psx_ram_mask && m.guard == g_psx_ram_guard_gen) [[likely]]
        return m.answer;
    int answer = 1;
    if (!psx_code_in_rom(pc)) {
        const uint32_t p = pc & PSX_SEG_MASK;
        if (pc >= PSX_KSEG2 || p >= PSX_P_RAM_WINDOW) answer = 0;
        else {
            const uint32_t off = p & g_psx_ram_mask;
            answer = off < PSX_PROGRAM_RAM || psx_bios_shell_code_at(off);
        }
    }
    // Taken after the answer: a look at the shell may raise the generation.
    m = PsxCodeBiosMemo{true, answer, pc, g_psx_ram_mask, g_psx_ram_guard_gen};
    return answer;
}

int psx_bios_shell_intact(uint32_t ram_lo, uint32_t ram_hi, uint32_t rom_off) {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint8_t* rom = memory_get_bios_ptr();
    if (!ram || !rom || ram_hi <= ram_lo || ram_hi > PSX_RAM_8MB ||
        uint64_t(rom_off) + (ram_hi - ram_lo) > PSX_BIOS_BYTES)
        return 0;
    if (ram_lo != s_shell.lo || ram_hi != s_shell.hi || rom_off != s_shell.rom_off) {
        s_shell = ShellState{};
        g_psx_code_bios_memo.valid = false;
        s_shell.pages.slot = 1;
        s_shell.lo = s_shell.pages.lo = ram_lo;
        s_shell.hi = s_shell.pages.hi = ram_hi;
        s_shell.rom_off = rom_off;
    }
    if (s_shell.verdict >= 0 && s_shell.pages.standing()) [[likely]]
        return s_shell.verdict;
    const uint64_t changed = s_shell.pages.changed();
    s_shell.pages.note();  // a bus reset clears the store watch: set again
    const uint32_t first = ram_lo / PAGE, last = (ram_hi - 1) / PAGE;
    if (last - first >= GUARD_PAGES) {
        s_shell.verdict = std::memcmp(ram + ram_lo, rom + rom_off, ram_hi - ram_lo) == 0;
        return s_shell.verdict;
    }
    for (uint32_t p = first; p <= last; p++) {
        const uint64_t bit = uint64_t(1) << (p - first);
        if (!(changed & bit)) continue;
        const uint32_t a = std::max(ram_lo, p * PAGE), b = std::min(ram_hi, (p + 1) * PAGE);
        const bool same = std::memcmp(ram + a, rom + rom_off + (a - ram_lo), b - a) == 0;
        s_shell.differ = same ? s_shell.differ & ~bit : s_shell.differ | bit;
    }
    s_shell.verdict = s_shell.differ == 0;
    return s_shell.verdict;
}

}  // extern "C"

// ---- Seeding from a linked translated module ----

extern "C" void psx_bios_registry_ctor(void) {
    static bool done = false;
    if (done) return;
    done = true;
    if (!&psx_bios_builtin_registry_count || !psx_bios_builtin_registry) return;
    const uint32_t n = uint32_t(psx_bios_builtin_registry_count);
    for (uint32_t i = 0; i < n; i++)
        if (psx_bios_builtin_registry[i]) psx_bios_register(psx_bios_builtin_registry[i]);
}

namespace {
struct RegistrySeed {
    RegistrySeed() { psx_bios_registry_ctor(); }
};
RegistrySeed s_seed;
}  // namespace
