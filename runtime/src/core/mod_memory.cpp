// Mod memory arenas, immediate selectors and draw-distance sites.
#include "psx_mod_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/mod_memory_internal.h"
#include "psx_memory.h"
#include "psx_state_walk.h"

namespace psx_mod_mem {
// Hands out guest memory to mods from two arenas and keeps their selector values, site lists and
// draw-distance clamp, all in s_mod. The allocators return guest addresses, and the host pointer
// lookups turn these back into buffer positions, but only within bytes already allocated. A
// snapshot holds each arena's used bytes and loads only into the same layout, so the allocations
// must be made again before a load. A render pass reports a range before it writes there, which
// lets the rollback restore the pages and leave no trace for the next pass.
ModMemoryState s_mod;
}  // namespace psx_mod_mem

using namespace psx_mod_mem;

namespace {

constexpr uint32_t SEG_BITS_SHIFT = 23;  // bits 23..28 equal 1: physical 0x800000..0xFFFFFF
constexpr uint32_t SEG_BITS_MASK = 0x3Fu;
constexpr uint32_t MAX_ALIGNMENT = 4096;
constexpr uint32_t DEFAULT_ALIGNMENT = 4;
constexpr uint32_t SNAPSHOT_MAGIC = 0x4D444F4Du;  // "MODM"
constexpr uint32_t COOKIE_SEED = 0x6D6F6461u;
constexpr uint64_t FNV_SEED = 0x14650FB0739D0383ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;

// Bump allocation: single blocks are never freed, and 0 means failure, with used left as it was.
// With used at 5, a size of 8 and alignment 0 (taken as 4), start is 8, used becomes 16 and the
// result is base + 8.
uint32_t arena_alloc(ModArena& a, uint32_t base, uint32_t size, uint32_t alignment) {
    if (!size || alignment > MAX_ALIGNMENT || (alignment & (alignment - 1))) return 0;
    if (!alignment) alignment = DEFAULT_ALIGNMENT;
    // Done in 64 bits, so neither the rounding nor start + size can wrap and slip under the
    // capacity test.
    const uint64_t start = (uint64_t(a.used) + alignment - 1) & ~uint64_t(alignment - 1);
    if (start + size > a.capacity) return 0;
    // The whole capacity is taken zeroed at the first allocation, so later ones never move the
    // buffer and host pointers into it stay good.
    if (!a.mem) {
        a.mem = static_cast<uint8_t*>(std::calloc(a.capacity, 1));
        if (!a.mem) return 0;
    }
    a.used = uint32_t(start + size);
    return base + uint32_t(start);
}

// Null for an empty range or one that passes used, even if it is within capacity. The 64-bit sum
// keeps a huge offset from wrapping back into range.
uint8_t* arena_view(const ModArena& a, uint32_t off, uint32_t length) {
    if (!a.mem || !length || uint64_t(off) + length > a.used) return nullptr;
    return a.mem + off;
}

// Bits 29 to 31 are ignored, so the segment mirrors match too: 0x80812345 gives 1, while
// 0x81000000 gives 2 and is outside.
inline bool in_gpu_window(uint32_t address) { return ((address >> SEG_BITS_SHIFT) & SEG_BITS_MASK) == 1; }

inline uint32_t gpu_offset(uint32_t address) { return (address & PSX_SEG_MASK) - PSX_MOD_GPU_BASE_PHYS; }

// Pages of the arenas a render pass wrote, as they were before its first
// write to each, so the rollback can put them back.
constexpr uint32_t PASS_PAGE = 4096;
struct PassPages {
    // One flag per page: set means its copy is already in pages. Flags and pages must be cleared
    // together, or a later pass would skip saving a page it has no copy of.
    std::vector<uint8_t> saved_module = std::vector<uint8_t>(PSX_MOD_MODULE_BYTES / PASS_PAGE);
    std::vector<uint8_t> saved_gpu = std::vector<uint8_t>(PSX_MOD_GPU_BYTES / PASS_PAGE);
    struct Page {
        ModArena* arena;
        uint32_t off;
        uint8_t bytes[PASS_PAGE];
    };
    std::vector<Page> pages;
};
PassPages s_pass_pages;

void fnv_fold(uint64_t& h, const ModArena& a) {
    // An arena never allocated from has used at 0, so its null buffer is not read.
    for (uint32_t i = 0; i < a.used; ++i) h = (h ^ a.mem[i]) * FNV_PRIME;
}

// State section 17: a header naming the layout, then each arena's used bytes.
// A load takes only the layout the arenas have now; without arenas to fill it
// steps over the bytes, so a payload is checked before anything lands.
template <class V>
void walk_snapshot(V& v, uint8_t* module, uint8_t* gpu, uint32_t cookie) {
    // Locals, so that a load reading into them cannot change the arenas' own sizes.
    uint32_t magic = SNAPSHOT_MAGIC, module_used = s_mod.module.used, gpu_used = s_mod.gpu.used, c = cookie;
    v.f(magic, SNAPSHOT_MAGIC, SNAPSHOT_MAGIC);
    v.f(module_used, s_mod.module.used, s_mod.module.used);
    v.f(gpu_used, s_mod.gpu.used, s_mod.gpu.used);
    v.f(c, cookie, cookie);
    for (auto [mem, used] : {std::pair{module, module_used}, std::pair{gpu, gpu_used}}) {
        // An arena never allocated from also takes the pad branch when saving, with 0 bytes to
        // step over.
        if (mem) v.bytes(mem, used);
        else v.pad(used);
    }
}

}  // namespace

extern "C" {

uint8_t g_psx_mod_immediate_live = 0;

uint32_t psx_mod_memory_alloc(uint32_t size, uint32_t alignment) {
    return arena_alloc(s_mod.module, PSX_MOD_MODULE_BASE, size, alignment);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t size, uint32_t alignment) {
    return arena_alloc(s_mod.gpu, PSX_MOD_GPU_BASE, size, alignment);
}

int psx_mod_memory_begin_session(int) {
    for (ModArena* a : {&s_mod.module, &s_mod.gpu}) {
        // The buffer is kept and only its used part wiped. The same allocations in the same order
        // then get the same addresses again.
        if (a->mem) std::memset(a->mem, 0, a->used);
        a->used = 0;
    }
    return 1;
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length) {
    if (!length || !in_gpu_window(address)) return 0;
    // Tested against capacity, not used: an address can be contained here and still have no host
    // pointer.
    return uint64_t(gpu_offset(address)) + length <= s_mod.gpu.capacity;
}

// Yields a word-aligned address. If its word is allocated, 0x80812345 becomes 0x812344; otherwise
// it falls back to main RAM, where a RAM mask of 0x1FFFFF makes it 0x012344.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
    if (in_gpu_window(address) && uint64_t(gpu_offset(address)) + 4 <= s_mod.gpu.used) return address & 0xFFFFFCu;
    return address & g_psx_ram_mask & 0x7FFFFCu;
}

uint8_t* psx_mod_memory_host_ptr(uint32_t address, uint32_t length) {
    const uint32_t p = address & PSX_SEG_MASK;
    const uint32_t base = PSX_MOD_MODULE_BASE & PSX_SEG_MASK;
    if (p < base) return nullptr;
    return arena_view(s_mod.module, p - base, length);
}

uint8_t* psx_mod_gpu_dma_host_ptr(uint32_t address, uint32_t length) {
    if (!in_gpu_window(address)) return nullptr;
    return arena_view(s_mod.gpu, gpu_offset(address), length);
}

uint32_t psx_mod_memory_layout_cookie(void) {
    if (!s_mod.module.used && !s_mod.gpu.used) return 0;
    // Only the totals enter, so two blocks of 8 bytes count the same as one of 16.
    return COOKIE_SEED ^ (s_mod.module.used * 0x9E3779B1u) ^ ((s_mod.gpu.used << 7) | (s_mod.gpu.used >> 25));
}

uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (!s_mod.module.used && !s_mod.gpu.used) return 0;
    // Sized by the same walk that writes, so the two cannot drift apart. The buffer given to the
    // write must hold this many bytes.
    psx_state::Saver count(nullptr);
    walk_snapshot(count, s_mod.module.mem, s_mod.gpu.mem, psx_mod_memory_layout_cookie());
    return count.size();
}

void psx_mod_memory_snapshot_write(uint8_t* dst) {
    if (!psx_mod_memory_snapshot_bytes()) return;
    psx_state::Saver sv(dst);
    walk_snapshot(sv, s_mod.module.mem, s_mod.gpu.mem, psx_mod_memory_layout_cookie());
}

int psx_mod_memory_snapshot_validate(const uint8_t* data, uint32_t len) {
    if (!psx_mod_memory_snapshot_bytes()) return 0;
    psx_state::Loader ld(data, len);
    walk_snapshot(ld, nullptr, nullptr, psx_mod_memory_layout_cookie());
    return ld.ok() ? 1 : 0;
}

int psx_mod_memory_snapshot_read(const uint8_t* data, uint32_t len) {
    if (!psx_mod_memory_snapshot_validate(data, len)) return 0;
    psx_state::Loader ld(data, len);
    walk_snapshot(ld, s_mod.module.mem, s_mod.gpu.mem, psx_mod_memory_layout_cookie());
    return ld.ok() ? 1 : 0;
}

uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = FNV_SEED;
    fnv_fold(h, s_mod.module);
    fnv_fold(h, s_mod.gpu);
    return h;
}

void render_pass_mod_arena_note(const uint8_t* host, uint32_t length) {
    for (ModArena* a : {&s_mod.module, &s_mod.gpu}) {
        if (!a->mem || host < a->mem || host >= a->mem + a->capacity) continue;
        std::vector<uint8_t>& saved = a == &s_mod.module ? s_pass_pages.saved_module : s_pass_pages.saved_gpu;
        const uint32_t first = uint32_t(host - a->mem) / PASS_PAGE;
        // The last page is clamped to the arena's end. Offset 4090 with length 10 ends at byte
        // 4099, so pages 0 and 1 are both saved.
        const uint32_t last =
            std::min<uint32_t>((uint32_t(host - a->mem) + length - 1) / PASS_PAGE, a->capacity / PASS_PAGE - 1);
        for (uint32_t pg = first; pg <= last; ++pg) {
            // Only the first copy counts: a second would hold bytes the pass itself wrote.
            if (saved[pg]) continue;
            saved[pg] = 1;
            PassPages::Page& page = s_pass_pages.pages.emplace_back();
            page.arena = a;
            page.off = pg * PASS_PAGE;
            std::memcpy(page.bytes, a->mem + page.off, PASS_PAGE);
        }
        return;
    }
}

void render_pass_mod_arenas_rollback(void) {
    // Only contents go back; used is not restored, so an allocation made meanwhile stays.
    for (const PassPages::Page& page : s_pass_pages.pages)
        std::memcpy(page.arena->mem + page.off, page.bytes, PASS_PAGE);
    s_pass_pages.pages.clear();
    std::fill(s_pass_pages.saved_module.begin(), s_pass_pages.saved_module.end(), 0);
    std::fill(s_pass_pages.saved_gpu.begin(), s_pass_pages.saved_gpu.end(), 0);
}

void psx_mod_immediate_set_sites(const uint32_t* sites, uint32_t count) {
    // A null list empties the sites, whatever the count says.
    s_mod.immediate_sites.assign(sites, sites ? sites + count : sites);
}

uint32_t psx_mod_immediate_site_count(void) { return uint32_t(s_mod.immediate_sites.size()); }

void psx_mod_immediate_reset(void) {
    std::memset(s_mod.selection, 0, sizeof s_mod.selection);
    g_psx_mod_immediate_live = 0;
}

void psx_mod_immediate_begin_session(int netplay) { s_mod.netplay = netplay != 0; }

// Invalid only when netplay meets a nonzero selector.
bool psx_mod_immediate_session_valid(void) { return !(s_mod.netplay && g_psx_mod_immediate_live); }

int psx_mod_immediate_choose(uint32_t index, uint8_t value) {
    if (index >= PSX_MOD_IMMEDIATE_SELECTORS) return 0;
    s_mod.selection[index] = value;
    uint8_t any = 0;
    // Recomputed over all selectors, because setting one back to 0 must not clear the flag while
    // another is still nonzero.
    for (uint8_t v : s_mod.selection) any |= v;
    g_psx_mod_immediate_live = any != 0;
    return 1;
}

uint8_t psx_mod_immediate_select(uint32_t index) {
    // An index out of range reads as 0, like a selector never chosen.
    return index < PSX_MOD_IMMEDIATE_SELECTORS ? s_mod.selection[index] : 0;
}

// A flag, not a depth: the first end closes nested begins as well.
void psx_mod_immediate_begin_activation(void) { s_mod.activating = 1; }
void psx_mod_immediate_end_activation(void) { s_mod.activating = 0; }
int psx_mod_immediate_activation_running(void) { return s_mod.activating; }

void psx_draw_distance_set_clamp_sites(const uint32_t* sites, uint32_t count) {
    s_mod.clamp_sites.assign(sites, sites ? sites + count : sites);
}

uint32_t psx_draw_distance_site_count(void) { return uint32_t(s_mod.clamp_sites.size()); }
// Kept as given; neither a session start nor the selector reset touches it.
void psx_mod_set_draw_distance_clamp(uint32_t value) { s_mod.clamp = value; }
uint32_t psx_draw_distance_clamp(void) { return s_mod.clamp; }

}  // extern "C"
