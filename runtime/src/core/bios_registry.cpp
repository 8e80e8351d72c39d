// BIOS backend registry, the active image record and the kernel-bless check:
// a translated RAM-kernel function may run only while the kernel copy the
// BIOS made in RAM still equals the ROM it was translated from.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "psx_bios.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t KBLESS_CAPACITY = 4096;
constexpr uint32_t PAGE = 4096;

struct RegistryState {
    PsxBiosBackend* rows[PSX_BIOS_MAX_BACKENDS] = {};
    int count = 0;
    PsxBiosBackend* active = nullptr;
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
    uint64_t window_gen = 0;  // page-generation sum the verdicts were taken at
    RowIndex index;
    PsxKernelBlessStats stats{};
    PsxKernelBlessParanoidStats pstats{};
};
BlessState s_bless;

// The shell's code in RAM against the ROM, decided again only after a store
// reached its pages.
struct ShellState {
    uint32_t lo = 0, hi = 0, rom_off = 0;
    uint64_t gen = 0;
    int verdict = -1;  // -1 undecided
};
ShellState s_shell;

bool env_starts_with_0(const char* name) {
    const char* e = std::getenv(name);
    return e && e[0] == '0';
}

[[gnu::always_inline]] inline uint64_t window_gen_sum() {
    const uint32_t lo = psx_bios_image.kbless_ram_lo, hi = psx_bios_image.kbless_ram_hi;
    if (hi <= lo) return 0;
    // The window lies in the first 2 MiB, which every RAM size has: the
    // overlay watch's sum without its clipping, in line.
    if (hi <= PSX_RAM_2MB) return psx_ram_page_gen_sum(lo, hi - lo);
    return overlay_watch_pagegen_sum(lo, hi - lo);
}

void bless_decide() {
    s_bless.state = 0;
    if (!psx_bios_kernel_bodies || env_starts_with_0("PSX_KERNEL_BLESS")) return;
    if (psx_bios_kernel_body_count > KBLESS_CAPACITY) return;
    const uint32_t lo = psx_bios_image.kbless_ram_lo, hi = psx_bios_image.kbless_ram_hi;
    if (hi <= lo) return;
    if (uint64_t(psx_bios_image.kbless_rom_off) + (hi - lo) > PSX_BIOS_BYTES) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                     psx_bios_image.kbless_rom_off, hi - lo, PSX_BIOS_BYTES);
        std::exit(1);
    }
    s_bless.patch_ranges_on = !env_starts_with_0("PSX_KERNEL_PATCH_RANGES");
    const char* p = std::getenv("PSX_KERNEL_BLESS_PARANOID");
    s_bless.paranoid = p && !std::strcmp(p, "1");
    if (s_bless.paranoid)
        std::printf("psxvantro: kernel-bless paranoid mode ON (diagnostic: every kernel dispatch re-compares its body)\n");
    for (uint32_t a = lo & ~(PAGE - 1); a < hi; a += PAGE) g_psx_ram_page_watch[a / PAGE] |= PSX_PAGE_KERNEL;
    std::memset(s_bless.verdict, 0, sizeof s_bless.verdict);
    s_bless.index.lo = lo;
    s_bless.index.row.assign((hi - lo + 3) / 4, int16_t(-1));
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; i++) {
        const uint32_t k = psx_bios_kernel_bodies[i].key;
        const int at = s_bless.index.find(k);
        // The first of equal keys, as the bisection over unique keys finds it.
        if (k >= lo && k < hi && (k & 3) == 0 && at < 0) s_bless.index.row[(k - lo) / 4] = int16_t(i);
    }
    s_bless.window_gen = window_gen_sum();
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
    for (uint32_t a = start; a < end; a++) {
        if (s_bless.patch_ranges_on) {
            bool skip = false;
            for (uint32_t i = 0; i < psx_bios_kernel_patch_range_count; i++) {
                const PsxBiosKernelPatchRange& r = psx_bios_kernel_patch_ranges[i];
                if (a >= r.start && a < r.end) { skip = true; break; }
            }
            if (skip) { s_bless.stats.patch_skips++; continue; }
        }
        if (ram[a] != rom[psx_bios_image.kbless_rom_off + (a - lo)]) return false;
    }
    if (s_bless.paranoid) s_bless.pstats.bytes += end - start;
    return true;
}

}  // namespace

extern "C" {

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
    s_reg.active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = uint32_t(backend->kernel_body_count);
    psx_bios_kernel_patch_ranges = backend->patch_ranges;
    psx_bios_kernel_patch_range_count = uint32_t(backend->patch_range_count);
    // The HLE tier is reconfigured with both options off; it has no hook here
    // until that tier exists.
    psx_kernel_bless_reset();
    return 1;
}

PsxBiosBackend* psx_bios_active(void) { return s_reg.active; }

void psx_bios_registry_clear(void) {
    s_reg = RegistryState{};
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
    s_bless.state = -1;
    std::memset(s_bless.verdict, 0, sizeof s_bless.verdict);
}

int psx_kernel_bless_dispatchable(uint32_t key) {
    if (s_bless.state < 0) bless_decide();
    if (s_bless.state == 0) return 0;
    const uint32_t lo = psx_bios_image.kbless_ram_lo, hi = psx_bios_image.kbless_ram_hi;
    if (key < lo || key >= hi) return 0;
    const int row = s_bless.index.find(key);
    if (row < 0) return 0;
    const uint64_t gen = window_gen_sum();
    if (gen != s_bless.window_gen) {
        // A store reached the window since the verdicts were taken.
        std::memset(s_bless.verdict, 0, sizeof s_bless.verdict);
        s_bless.window_gen = gen;
        s_bless.stats.invalidations++;
    }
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
    if (v == VERDICT_CLEAN) { s_bless.stats.native_hits++; return 1; }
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

int psx_bios_shell_intact(uint32_t ram_lo, uint32_t ram_hi, uint32_t rom_off) {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint8_t* rom = memory_get_bios_ptr();
    if (!ram || !rom || ram_hi <= ram_lo || ram_hi > PSX_RAM_8MB || uint64_t(rom_off) + (ram_hi - ram_lo) > PSX_BIOS_BYTES)
        return 0;
    if (ram_lo != s_shell.lo || ram_hi != s_shell.hi || rom_off != s_shell.rom_off)
        s_shell = ShellState{ram_lo, ram_hi, rom_off, 0, -1};
    // Kept set every time: a bus reset clears the store watch.
    for (uint32_t a = ram_lo & ~(PAGE - 1); a < ram_hi; a += PAGE) g_psx_ram_page_watch[a / PAGE] |= PSX_PAGE_KERNEL;
    const uint64_t gen = overlay_watch_pagegen_sum(ram_lo, ram_hi - ram_lo);
    if (s_shell.verdict < 0 || gen != s_shell.gen) {
        s_shell.gen = gen;
        s_shell.verdict = std::memcmp(ram + ram_lo, rom + rom_off, ram_hi - ram_lo) == 0;
    }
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
