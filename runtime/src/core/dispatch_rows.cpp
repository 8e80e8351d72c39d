// The trampoline's row cache in front of the module tables' bisection, and
// the RAM checks (kernel bless, shell intact) of the rows it keeps.
#include <algorithm>
#include <cstring>

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "psx_bios.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_mod_hook_links.h"
#pragma GCC visibility pop
#include "dispatch_rows.h"

namespace dispatch_rows {

namespace {

// Kernel image inside the ROM and the shell as it runs in RAM (key rule).
constexpr uint32_t KEY_SHELL_LO = BX_KEY_SHELL_LO, KEY_SHELL_HI = BX_KEY_SHELL_HI;
constexpr uint32_t KEY_SHELL_TO_ROM = BX_KEY_SHELL_TO_ROM;
constexpr uint32_t KEY_SHELL_KSEG0_FROM_ROM = 0x60425B00u;  // shell ROM key -> its KSEG0 RAM address
constexpr uint32_t KEY_ROM_BASE = 0x1FC00000u, KEY_ROM_WINDOW_MASK = 0x1FF80000u;

uint64_t s_row_cache_misses = 0;

// The row of key k, or null; a key known to lie between two rows has none.
const PsxDispatchEntry* table_find(const PsxBiosModuleTables* t, uint32_t k) {
    if (in_row_gap(t, k)) return nullptr;
    const PsxDispatchEntry* row = psx_dispatch_table_find(t->dispatch, t->dispatch_count, k);
    if (row || !t->dispatch || !t->dispatch_count) return row;
    // The first row above k (the table is sorted by key) and the one before it.
    const PsxDispatchEntry* const end = t->dispatch + t->dispatch_count;
    const PsxDispatchEntry* above =
        std::partition_point(t->dispatch, end, [k](const PsxDispatchEntry& r) { return uint32_t(r.key) < k; });
    const uint32_t lo = above == t->dispatch ? 0u : uint32_t(above[-1].key);
    const uint32_t hi = above == end ? 0xFFFFFFFFu : uint32_t(above->key);
    if (hi - lo > 1) s_row_gap = RowGap{t, g_psx_row_cache_gen, lo, hi};
    return nullptr;
}

const PsxDispatchEntry* find_row(const PsxBiosModuleTables* t, uint32_t k) {
    RowCacheLine& l = row_line(k);
    if (l.key == k && l.tables == t && l.gen == g_psx_row_cache_gen) [[likely]]
        return l.row;
    ++s_row_cache_misses;
    const PsxDispatchEntry* row = table_find(t, k);
    l = RowCacheLine{t, row, k, g_psx_row_cache_gen, 0, 0, 0, 0};
    return row;
}

void row_body(const PsxBiosModuleTables* t, uint32_t phys, uint32_t* lo, uint32_t* hi) {
    BodyLine& l = body_line(phys);
    if (l.tables != t || l.phys != phys) {
        l = BodyLine{t, phys, 0, 0, 0};
        for (uint32_t i = 0; i < t->routine_count; i++) {
            const PsxBiosRoutineInfo& r = t->routines[i];
            if (phys - (r.body & SEG_MASK) < r.body_end - r.body) {
                l.lo = r.body;
                l.hi = r.body_end;
                break;
            }
        }
    }
    *lo = l.lo;
    *hi = l.hi;
}

}  // namespace

RowGap s_row_gap = {};

const PsxDispatchEntry* runnable_row(const PsxBiosModuleTables* t, uint32_t phys, uint32_t k, uint32_t* expected) {
    const PsxDispatchEntry* row = find_row(t, k);
    if (!row) return nullptr;
    RowCacheLine& l = row_line(k);
    if (l.ok && l.ok_guard == g_psx_ram_guard_gen) [[likely]] {
        if (l.kernel) ++g_psx_kernel_bless_kept_hits;
        *expected = l.expected;
        return row;
    }
    bool keep = true;
    bool kernel = false;
    *expected = 0;
    l.ok = 0;  // until the check below passes
    if (k >= psx_bios_image.kbless_ram_lo && k < psx_bios_image.kbless_ram_hi) {
        // A kernel routine runs only while its RAM body is the ROM's copy.
        if (!psx_kernel_bless_dispatchable(k)) return nullptr;
        *expected = k;
        kernel = true;
        keep = psx_kernel_bless_verdicts_kept() != 0;
    } else if (k >= KEY_SHELL_LO + KEY_SHELL_TO_ROM && k < KEY_SHELL_HI + KEY_SHELL_TO_ROM) {
        // The shell reached in RAM: only while RAM still holds the shell, not
        // the program that was loaded over it later.
        keep = phys < PSX_RAM_8MB;
        if (keep && !psx_bios_shell_intact(t->shell_code_lo, t->shell_code_hi, t->shell_rom_off)) return nullptr;
        if (keep) g_psx_cross_gate.shell_tables = t, g_psx_cross_gate.shell_guard = g_psx_ram_guard_gen;
        *expected = k + KEY_SHELL_KSEG0_FROM_ROM;
    } else if ((k & KEY_ROM_WINDOW_MASK) == KEY_ROM_BASE) {
        *expected = k | 0xA0000000u;
    }
    l.ok = keep;
    l.kernel = kernel;
    l.ok_guard = g_psx_ram_guard_gen;
    l.expected = *expected;
    return row;
}

BodyLine s_body_cache[BODY_CACHE_LINES];

[[gnu::noinline]] bool row_body_hooked_slow(const PsxBiosModuleTables* t, uint32_t phys) {
    uint32_t lo, hi;
    row_body(t, phys, &lo, &hi);
    // A body no hook's page touches stays clear until the hooks change;
    // the predicates of hooks that are there are asked every time.
    if (lo == hi || g_psx_mod_hook_links.instruction_range_clear(lo, hi)) {
        body_line(phys).clear_epoch = g_psx_mod_hook_epoch;
        return false;
    }
    return g_psx_mod_hook_links.instruction_range_has_hook(lo, hi) != 0;
}

}  // namespace dispatch_rows

using namespace dispatch_rows;

extern "C" {

PsxRowCacheLine g_psx_row_cache[PSX_ROW_CACHE_LINES];
uint32_t g_psx_row_cache_gen = 1;

void psx_dispatch_cache_invalidate(void) {
    g_psx_cross_gate.shell_tables = nullptr;
    if (++g_psx_row_cache_gen == 0) {
        // Lines of a generation long gone would match again.
        std::memset(g_psx_row_cache, 0, sizeof g_psx_row_cache);
        g_psx_row_cache_gen = 1;
    }
}
uint64_t psx_dispatch_cache_misses(void) { return s_row_cache_misses; }

}  // extern "C"
