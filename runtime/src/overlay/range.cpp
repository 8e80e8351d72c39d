// Range lookup and lazy region loading: which loaded candidate's ranges cover
// an address and still hold their bytes, and which cached library not loaded
// yet matches the RAM around an address the guest is about to run.
#include <cstring>

#include "overlay/loader_state.h"
#include "overlay/overlay_debug_face.h"
#include "psx_resim.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"

namespace ov {
namespace {

// Accepts a candidate only when phys lies in one of its ranges and its entry address is the lowest
// range start. The verdict is kept in c.state together with the page generation it was made at, so
// RAM is hashed again only after a covered page's generation moves.
bool range_candidate_matches(int32_t ci, uint32_t seg, uint32_t phys) {
    OverlayCandidate& c = L.cand[ci];
    if (c.state == CAND_BLACKLISTED || c.seg != seg || c.nranges <= 0) return false;
    bool inside = false;
    uint32_t lowest = 0xFFFFFFFFu;
    for (int r = 0; r < c.nranges; r++) {
        // Subtracting after the first test avoids the wrap that start + length could have. With
        // start 0x10000 and length 0x20, 0x1001F gives 0x1F and is inside, while 0x10020 gives
        // 0x20 and is not.
        if (phys >= c.range_start[r] && phys - c.range_start[r] < c.range_len[r]) inside = true;
        if (c.range_start[r] < lowest) lowest = c.range_start[r];
    }
    if (!inside || c.addr != lowest) return false;
    const uint32_t live = ranges_pagegen(c.range_start, c.range_len, c.nranges);
    // An unchanged generation settles both stale and valid candidates without hashing; a candidate
    // in another state goes on to its first hash.
    if (live == c.val_gen) {
        if (c.state == CAND_STALE) return false;
        if (c.state == CAND_VALID) {
            L.gen_fastpath++;
            return true;
        }
    }
    L.rehashes++;
    // Stored before the hash, so that a failed result is also remembered until the pages change.
    c.val_gen = live;
    bound_forget(c);
    uint32_t crc = 0;
    const bool usable = ranges_crc(c.range_start, c.range_len, c.nranges, &crc);
    L.last_crc = usable ? crc : 0;
    // A matching CRC is not enough: the ranges must also pass the delay slot check. A stale
    // candidate whose bytes have come back becomes valid again here, and valid_count moves only on
    // such a transition.
    if (usable && crc == c.crc && ranges_delay_slots_hashed(c.range_start, c.range_len, uint32_t(c.nranges))) {
        if (c.state != CAND_VALID) {
            c.state = CAND_VALID;
            L.valid_count++;
        }
        return true;
    }
    L.rehash_miss++;
    // Only the loss of a valid state is an invalidation; a candidate that never matched leaves
    // valid_count alone.
    if (c.state == CAND_VALID) {
        L.invalidations++;
        if (L.valid_count > 0) L.valid_count--;
    }
    c.state = CAND_STALE;
    L.stale_blocked++;
    return false;
}

// z.state is 0 for a match, 1 for a mismatch and 255 while there is no verdict, which forces a
// hash whatever val_gen holds.
bool lazy_man_matches(int32_t li) {
    OverlayLazyEntry& z = L.lazy_man[li];
    OverlayManifestEntry& e = z.entry;
    if (!man_structurally_valid(&e)) {
        z.state = 1;
        return false;
    }
    uint32_t phys[MAX_RANGES];
    // Manifest range starts may carry segment bits, while the page generation and the CRC are
    // taken over masked addresses.
    for (int r = 0; r < e.nranges; r++) phys[r] = e.range_start[r] & SEG_MASK;
    const uint32_t live = ranges_pagegen(phys, e.range_len, e.nranges);
    if (z.state != 255 && live == z.val_gen) return z.state == 0;
    z.val_gen = live;
    uint32_t crc = 0;
    if (!ranges_crc(phys, e.range_len, e.nranges, &crc)) {
        L.last_crc = 0;
        z.state = 1;
        return false;
    }
    L.last_crc = crc;
    z.state = crc == e.crc && ranges_delay_slots_hashed(phys, e.range_len, uint32_t(e.nranges)) ? 0 : 1;
    return z.state == 0;
}

// All or nothing: every entry of the library must match RAM. The final count also rejects a chain
// shorter than the manifest, such as two linked entries for a man_count of 3.
bool bundle_matches(int32_t cache_index) {
    const OverlayCacheEntry& rec = L.cache_idx[cache_index];
    if (rec.man_count <= 0 || rec.man_count != rec.lazy_count) return false;
    int n = 0;
    for (int32_t li = L.lazy_bundle_head[cache_index]; li >= 0; li = L.lazy_man[li].next_bundle) {
        if (!lazy_man_matches(li)) return false;
        n++;
    }
    return n == rec.man_count;
}

// Later libraries win ties: higher tier, then newer file, then the greater path.
bool prefer(int32_t a, int32_t b) {
    if (b < 0) return true;
    const OverlayCacheEntry& x = L.cache_idx[a];
    const OverlayCacheEntry& y = L.cache_idx[b];
    if (x.tier != y.tier) return x.tier > y.tier;
    if (x.mtime != y.mtime) return x.mtime > y.mtime;
    return std::strcmp(x.path, y.path) > 0;
}

// The answer is cached against the number of loaded paths, so it is refreshed only when that count
// changes.
bool library_loaded(OverlayCacheEntry& rec) {
    if (rec.loaded_seen_n != L.nloaded_paths) {
        rec.loaded = path_is_loaded(rec.path);
        rec.loaded_seen_n = L.nloaded_paths;
    }
    return rec.loaded != 0;
}

bool library_eligible(int32_t ci) {
    if (ci < 0 || ci >= L.cache_idx_count) return false;
    OverlayCacheEntry& rec = L.cache_idx[ci];
    if (L.admit_on && !unit_line_admitted(rec.path)) return false;
    return !rec.load_failed && !rec.suppressed && !library_loaded(rec);
}

}  // namespace

// Walks down from phys while the page below is marked in the dirty bitmap, and returns the start
// of that run. For phys 0x52345 with pages 0x51 and 0x50 marked, 0x4F clear and the floor lower,
// the result is 0x50000. The page of phys itself is not tested.
uint32_t region_start(uint32_t phys) {
    uint32_t floor_page;
    // The floor keeps a run from crossing out of its zone: kernel area, the span below the overlay
    // floor, or the overlays above it.
    if (phys < KERNEL_AREA_END) floor_page = 0;
    else if ((phys >> 12) < (g_overlay_region_floor >> 12)) floor_page = KERNEL_AREA_END >> 12;
    else floor_page = g_overlay_region_floor >> 12;
    uint32_t page = phys >> 12;
    while (page > floor_page) {
        const uint32_t below = page - 1;
        if (!((dirty_ram_get_bitmap_word(below >> 5) >> (below & 31)) & 1)) break;
        page = below;
    }
    return page << 12;
}

namespace {

// 1 loaded, 0 the chosen library failed (another may be chosen), -1 no choice.
int try_load_once(uint32_t seg, uint32_t phys, uint32_t start) {
    // A direct choice has its base at the region start and one matching entry; a bundle may have
    // another base but must match whole.
    int32_t direct = -1, bundle = -1;  // cache index entries
    for (int32_t li = L.lazy_entry_head[pc_hash(phys)]; li >= 0; li = L.lazy_man[li].next_pc) {
        if (li >= L.lazy_man_n) break;
        OverlayLazyEntry& z = L.lazy_man[li];
        if ((z.entry.addr & SEG_MASK) != phys || !library_eligible(z.cache_index)) continue;
        if ((z.entry.addr & SEG_BITS) != seg) continue;
        if (!man_structurally_valid(&z.entry)) {
            z.state = 1;
            continue;
        }
        if (!lazy_man_matches(li)) continue;
        const int32_t ci = z.cache_index;
        if (L.cache_idx[ci].base == start && prefer(ci, direct)) direct = ci;
        if (bundle_matches(ci) && prefer(ci, bundle)) bundle = ci;
    }
    // Without a direct choice, entries whose ranges merely cover phys are tried through the page
    // index. The bound keeps that index in range, and a bundle found above still competes.
    if (direct < 0 && phys < PHYS_WINDOW) {
        for (int32_t k = L.lazy_page_head[phys >> 12]; k >= 0; k = L.lazy_range_links[k].next) {
            const int32_t li = L.lazy_range_links[k].entry;
            if (li < 0 || li >= L.lazy_man_n) continue;
            OverlayLazyEntry& z = L.lazy_man[li];
            if ((z.entry.addr & SEG_MASK) == phys || !library_eligible(z.cache_index)) continue;
            if (L.cache_idx[z.cache_index].base != start || (z.entry.addr & SEG_BITS) != seg) continue;
            bool covers = false;
            for (int r = 0; r < z.entry.nranges && !covers; r++) {
                const uint32_t s = z.entry.range_start[r] & SEG_MASK;
                covers = phys >= s && phys - s < z.entry.range_len[r];
            }
            if (!covers) continue;
            const int32_t ci = z.cache_index;
            if (lazy_man_matches(li) && prefer(ci, direct)) direct = ci;
            if (bundle_matches(ci) && prefer(ci, bundle)) bundle = ci;
        }
    }
    int32_t choice;
    // On equal tiers the bundle wins; the direct choice needs a strictly higher one.
    if (direct >= 0 && bundle >= 0) choice = L.cache_idx[direct].tier > L.cache_idx[bundle].tier ? direct : bundle;
    else choice = direct >= 0 ? direct : bundle;
    if (choice < 0 || !library_eligible(choice) || L.cache_idx[choice].man_count <= 0) return -1;
    OverlayCacheEntry& rec = L.cache_idx[choice];
    warm_cancel(choice);
    L.last_file_found = 1;
    const int got = load_one_dll(rec.path, nullptr);
    // Makes the library ineligible, so the next attempt in try_load_region picks a different one.
    if (got <= 0) rec.load_failed = 1;
    warm_release(choice);  // the loader holds its own mapping now
    return got > 0 ? 1 : 0;
}

}  // namespace

void checked_clear() { L.nchecked = 0; }

// The chain is picked by the masked address, but the comparison includes the segment bits.
int lazy_entry_names_pc(uint32_t pc) {
    for (int32_t li = L.lazy_entry_head[pc_hash(pc & SEG_MASK)]; li >= 0 && li < L.lazy_man_n;
         li = L.lazy_man[li].next_pc)
        if (L.lazy_man[li].entry.addr == pc) return 1;
    return 0;
}

int32_t overlay_find_by_range(uint32_t seg, uint32_t phys) {
    if (L.active != 1 || phys > PHYS_WINDOW - 1) return -1;
    const uint32_t key = seg | phys;
    RangePcCacheSlot& slot = L.range_pc_cache[(key * 14769u) & (RANGE_CACHE - 1)];
    // A cached hit is still checked against RAM, which may have changed since. A cached -1 is
    // never reused, so a miss searches again.
    if (slot.gen == L.range_candidate_generation && slot.key == key && slot.cand >= 0 &&
        range_candidate_matches(slot.cand, seg, phys))
        return slot.cand;
    int32_t best = -1;
    auto consider = [&](int32_t ci) {
        if (!range_candidate_matches(ci, seg, phys)) return;
        // Highest priority wins, then the higher index, so the result does not depend on the order
        // of the walk.
        if (best < 0 || L.cand[ci].priority > L.cand[best].priority ||
            (L.cand[ci].priority == L.cand[best].priority && ci > best))
            best = ci;
    };
    // When the page index has overflowed, all candidates are scanned instead.
    if (L.range_index_overflow) {
        for (int32_t ci = 0; ci < L.cand_n; ci++) consider(ci);
    } else {
        for (int32_t k = L.range_page_head[phys >> 12]; k >= 0; k = L.range_links[k].next)
            consider(L.range_links[k].entry);
    }
    slot = RangePcCacheSlot{key, L.range_candidate_generation, best};
    return best;
}

int try_load_region(uint32_t seg, uint32_t phys) {
    if (L.load_freeze || (L.session_gate & 1u) || psx_resim_netplay()) return 0;
    OverlaySpanScope span(kSpanLazyLoad, seg | phys);
    const uint32_t start = region_start(phys);
    bool listed = false;
    // The list only records region starts: a listed one is searched again, and a full list drops
    // new ones.
    for (int i = 0; i < L.nchecked && !listed; i++) listed = L.checked[i] == start;
    if (!listed && L.nchecked < CHECKED_CAP) L.checked[L.nchecked++] = start;
    int attempts = 0;
    // Each failed load rules out one library, so the number of cached libraries bounds the
    // retries. If the first of two matching libraries fails, the second pass can still load the
    // other and return 1.
    do {
        const int got = try_load_once(seg, phys, start);
        if (got > 0) return 1;
        if (got < 0) break;  // the same search would find nothing again
    } while (++attempts < L.cache_idx_count);
    return 0;
}

}  // namespace ov

extern "C" int overlay_native_blocked(uint32_t addr) { return ov::blocked(addr); }
