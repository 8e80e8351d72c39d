// Loading one unit library: its manifest, its identity checks (ABI tag, pair
// identity, every export the manifest names), its callback record, and the
// registration of each entry function as a candidate in the PC index, the
// exact-entry bitmap and the range pages.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "overlay/loader_state.h"
#include "overlay/unit_elf.h"
#include "overlay/overlay_debug_face.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"

namespace ov {
namespace {

constexpr char LIB_EXT[] = ".so";

// "dir/x.so" becomes "dir/x.ranges". Returns false for any other ending, and also when the result
// would be cut short: snprintf returns the full length it wanted, so anything not below cap did
// not fit.
bool manifest_path_of(const char* path, char* out, size_t cap) {
    const size_t n = std::strlen(path);
    if (n < 3 || std::strcmp(path + n - 3, LIB_EXT) != 0) return false;
    return std::snprintf(out, cap, "%.*s.ranges", int(n - 3), path) < int(cap);
}

// Compares position by position, so the same entries in another order count as different. Entry
// addresses must match with their segment bits, while range starts are compared as physical
// addresses.
bool entries_equal(const OverlayManifestEntry* a, const OverlayManifestEntry* b, int n) {
    for (int i = 0; i < n; i++) {
        if (a[i].addr != b[i].addr || a[i].crc != b[i].crc || a[i].valid != b[i].valid || a[i].nranges != b[i].nranges)
            return false;
        for (int r = 0; r < a[i].nranges; r++)
            if ((a[i].range_start[r] & SEG_MASK) != (b[i].range_start[r] & SEG_MASK) ||
                a[i].range_len[r] != b[i].range_len[r])
                return false;
    }
    return true;
}

// Returns the index of a loaded pair with the same identity, or -1. The id alone does not decide:
// tier, provenance, count and every entry must match as well. Provenance -1 never matches, so such
// a library is always registered on its own.
int loaded_pair_find(int tier, int provenance, uint64_t pair_id, const OverlayManifestEntry* entries, int count) {
    if (provenance == -1) return -1;
    for (int i = 0; i < L.loaded_pair_n; i++) {
        const OverlayLoadedPair& p = L.loaded_pairs[i];
        if (p.tier == tier && p.provenance == provenance && p.pair_id == pair_id && p.entries && p.count == count &&
            entries_equal(p.entries, entries, count))
            return i;
    }
    return -1;
}

// Remembers a loaded manifest so that a later copy of the pair can reuse its candidates. The
// entries are copied because the caller frees its own array. A full table or a failed allocation
// is passed over quietly: the library stays loaded, and only the recognition of duplicates is
// lost.
void loaded_pair_commit(int tier, int provenance, uint64_t pair_id, const OverlayManifestEntry* entries, int count) {
    if (provenance == -1 || count <= 0 || L.loaded_pair_n >= MAX_LOADED_DLLS) return;
    if (loaded_pair_find(tier, provenance, pair_id, entries, count) >= 0) return;
    auto* copy = static_cast<OverlayManifestEntry*>(std::malloc(size_t(count) * sizeof(OverlayManifestEntry)));
    if (!copy) return;
    std::memcpy(copy, entries, size_t(count) * sizeof *copy);
    L.loaded_pairs[L.loaded_pair_n++] = OverlayLoadedPair{pair_id, copy, count, tier, provenance};
}

// Appends at the tail, so a page lists its candidates in registration order. When the link pool is
// used up the link is dropped and the overflow flag raised; the candidate itself stays registered.
void add_range_link(int32_t page, int32_t ci) {
    if (L.range_link_n >= RANGE_LINK_CAP) {
        L.range_index_overflow = 1;
        return;
    }
    const int32_t li = L.range_link_n++;
    L.range_links[li] = LazyLink{ci, -1};
    if (L.range_page_tail[page] >= 0) L.range_links[L.range_page_tail[page]].next = li;
    else L.range_page_head[page] = li;
    L.range_page_tail[page] = li;
}

// Gives up a whole library that does not fit, so that it is never registered in part. The
// suppressed mark makes later load attempts return at once and keeps the resident preload away
// from it.
void cancel_capacity(int ci, bool room, int need, int free_slots, const char* path) {
    OverlayCacheEntry& rec = L.cache_idx[ci];
    warm_cancel_for_capacity(ci, room);
    rec.suppressed = 1;
    L.cand_overflow += uint64_t(need);
    loader_log(
        "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native "
        "coverage is falling back to the interpreter",
        CAND_CAP, path, need, free_slots);
}

}  // namespace

// Returns 1 when the function got a candidate slot, 0 when the table is full or the manifest entry
// is malformed. Code that is not in memory at the moment is no reason to refuse: the candidate
// goes into the same indexes, marked CAND_STALE.
int cand_register(uint32_t phys, PsxUnitEntryFn fn, const OverlayManifestEntry& e, int32_t owner, int tier) {
    if (L.cand_n > CAND_CAP - 1) {
        L.cand_overflow++;
        return 0;
    }
    // Tested before a slot is taken, so there is nothing to undo on refusal.
    if (!man_structurally_valid(&e)) return 0;
    const int32_t ci = L.cand_n++;
    OverlayCandidate& c = L.cand[ci];
    std::memset(&c, 0, sizeof c);
    bound_forget(c);
    c.addr = phys;
    // addr holds the physical address, so the segment bits of the manifest address are kept apart
    // here.
    c.seg = e.addr & SEG_BITS;
    c.entry_fn = fn;
    c.dll = owner;
    c.priority = uint8_t(tier);
    c.nranges = e.nranges;
    c.crc = e.crc;
    c.next_cand = -1;
    // A single unusable range clears this flag; the checksum is then not computed and the
    // candidate starts out stale.
    bool guards = true;
    for (int r = 0; r < e.nranges; r++) {
        c.range_start[r] = e.range_start[r] & SEG_MASK;
        c.range_len[r] = e.range_len[r];
        if (range_usable(c.range_start[r], c.range_len[r]))
            overlay_watch_set_range(c.range_start[r] & g_psx_ram_mask, c.range_len[r]);
        else guards = false;
    }
    c.val_gen = ranges_pagegen(c.range_start, c.range_len, c.nranges);
    uint32_t crc = 0;
    const bool have = guards && ranges_crc(c.range_start, c.range_len, c.nranges, &crc);
    // Valid needs all three: usable ranges, a checksum equal to the manifest's, and the delay-slot
    // check passed.
    c.state = have && crc == c.crc && ranges_delay_slots_hashed(c.range_start, c.range_len, uint32_t(c.nranges))
        ? CAND_VALID
        : CAND_STALE;

    // PC index: chains ordered by priority, newest first among equals.
    uint32_t slot = pc_hash(phys);
    // Open addressing with linear probing; the mask wraps the slot number, so IDX_SLOTS must be a
    // power of two. The probe count ends the loop when every slot is taken by other addresses, and
    // the candidate is then left out of the PC index.
    for (uint32_t probes = 0; probes < IDX_SLOTS; probes++, slot = (slot + 1) & (IDX_SLOTS - 1)) {
        OverlayIndexSlot& s = L.idx[slot];
        if (s.key == phys && phys != 0) {
            int32_t at = s.head;
            // Walks to the last candidate of strictly higher priority and links in behind it. With
            // priorities 3, 2, 2 in the chain, a new 2 goes directly after the 3, ahead of the
            // older ones.
            if (L.cand[at].priority > c.priority) {
                while (L.cand[at].next_cand >= 0 && L.cand[L.cand[at].next_cand].priority > c.priority)
                    at = L.cand[at].next_cand;
                c.next_cand = L.cand[at].next_cand;
                L.cand[at].next_cand = ci;
            } else {
                // Equal or higher priority than the head: the new candidate becomes the head.
                c.next_cand = s.head;
                s.head = ci;
            }
            break;
        }
        if (s.key == 0) {
            if (phys == 0) break;  // address 0 is never indexed
            s.key = phys;
            s.head = ci;
            break;
        }
    }
    // Same bit layout as mark_exact in the scan. Setting it here makes the entry visible at once,
    // without waiting for a rescan.
    if (phys < PHYS_WINDOW && !(phys & 3)) L.exact_entry_bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31);
    g_overlay_entries_live = 1;
    // Range pages: one link per page, however many ranges cover it.
    for (int r = 0; r < c.nranges; r++) {
        const uint32_t s = c.range_start[r];
        if (s >= PHYS_WINDOW || !c.range_len[r]) continue;
        uint32_t last = (s + c.range_len[r] - 1) >> 12;
        if (last > PAGES - 1) last = PAGES - 1;
        for (uint32_t p = s >> 12; p <= last; p++) {
            bool seen = false;
            // Looks whether an earlier range of this candidate already covers the page. Ranges at
            // 0x10000 and 0x10800, each 0x100 long, both fall in page 0x10, so the second adds no
            // link.
            for (int q = 0; q < r && !seen; q++) {
                const uint32_t qs = c.range_start[q];
                if (qs < PHYS_WINDOW && c.range_len[q] && p >= (qs >> 12) && p <= ((qs + c.range_len[q] - 1) >> 12))
                    seen = true;
            }
            if (!seen) add_range_link(int32_t(p), ci);
        }
    }
    // Skips 0 when the counter wraps, because overlay_loader_init takes 0 to mean that the loader
    // was never reset and would throw away the tables.
    if (++L.range_candidate_generation == 0) L.range_candidate_generation = 1;
    site_epoch_bump();
    if (c.state == CAND_VALID) L.valid_count++;
    return 1;
}

namespace {
// Returns the number of candidates registered, 0 when the library is refused, or -1 when it
// duplicates a pair already loaded. "given" may be a heap-allocated library the caller has opened;
// it belongs to this function from here on, whichever way the call ends.
int load_one_dll_untimed(const char* path, void* given) {
    auto* pre = static_cast<UnitLibrary*>(given);
    // For the returns before the library is put to use: closes the handle and frees the record the
    // caller handed over. Does nothing when none was given.
    auto release_given = [&] {
        if (pre) {
            unit_library_close(pre->handle);
            delete pre;
            pre = nullptr;
        }
    };
    if (L.nloaded_paths >= MAX_LOADED_DLLS) {
        loader_log(
            "*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
            MAX_LOADED_DLLS, path);
        release_given();
        return 0;
    }
    const int tier = tier_of_path(path);
    char man_path[PATH_CAP + 16];
    int count = 0, has_pair = 0, provenance = 0;
    uint64_t pair_id = 0;
    uint32_t man_seg = KSEG0;
    OverlayManifestEntry* man = nullptr;
    // Read once: the entries registered are the ones the library's check verifies.
    UnitManifestText man_text;
    if (manifest_path_of(path, man_path, sizeof man_path) && unit_manifest_read(path, &man_text))
        man = parse_manifest_text(man_text.text.data(), man_text.text.size(), &count, &pair_id, &has_pair, &provenance,
                                  &man_seg);
    if (!man || count <= 0) {
        loader_log("no/empty manifest %s \xE2\x80\x94 DLL left to interpreter", man_path);
        std::free(man);
        L.libs_refused++;
        release_given();
        return 0;
    }
    const uint32_t folder_seg = folder_segment(path);
    if (folder_seg != man_seg) {
        loader_log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter", man_path,
                   man_seg, folder_seg);
        std::free(man);
        release_given();
        return 0;
    }
    // A duplicate pair takes no candidate slots, so it must not be refused, or suppressed for
    // good, because the table is short.
    const bool known_pair = has_pair && loaded_pair_find(tier, provenance, pair_id, man, count) >= 0;
    const int ci_rec = cache_index_find(path);
    if (ci_rec >= 0 && !known_pair) {
        OverlayCacheEntry& rec = L.cache_idx[ci_rec];
        if (rec.suppressed) {
            std::free(man);
            release_given();
            return 0;
        }
        const bool room = L.cand_n < CAND_CAP;
        // With the table already full, the need is estimated from the index record, with 1 as the
        // least, so it always exceeds the 0 free slots. Otherwise it is the manifest's count: 5
        // entries against 3 free slots suppress the library.
        const int need = room ? count : (rec.lazy_count ? rec.lazy_count : (rec.man_count > 0 ? rec.man_count : 1));
        const int free_slots = CAND_CAP - L.cand_n;
        if (need > free_slots) {
            cancel_capacity(ci_rec, room, need, free_slots, path);
            std::free(man);
            release_given();
            return 0;
        }
    }

    // The time measured covers opening, checking and registering, not the manifest work above.
    const auto t0 = std::chrono::steady_clock::now();
    // The slot is only borrowed until ndlls is raised at the end; a library that fails leaves it
    // to the next one.
    const int32_t owner = L.ndlls;
    int result = 0;
    UnitLibrary local;
    UnitLibrary* lib = pre;
    std::string why;
    const char* root = cache_root_canon();
    if (!lib) {
        if (!root) why = "the cache root does not resolve";
        // The manifest text already read is passed along, so the open works with the same bytes
        // that were parsed above.
        if (root && unit_library_open(path, root, &local, &why, &man_text)) lib = &local;
    }
    // Closes the library, whether given or opened here. The flag separates libraries with a
    // defect, which count as refused, from duplicates and full tables, which do not.
    auto refuse = [&](bool count_refusal) {
        if (count_refusal) L.libs_refused++;
        unit_library_close(lib ? lib->handle : nullptr);
        lib = nullptr;
    };
    // Runs once; each break leads to the shared timing and clean-up below, which an early return
    // would skip.
    do {
        if (!lib) {
            loader_log("dlopen(%s) failed: %s", path, why.c_str());
            L.libs_refused++;
            break;
        }
        auto abi = reinterpret_cast<PsxUnitAbiFn>(unit_library_symbol(lib->handle, "overlay_abi"));
        // A library without the overlay_abi export is treated as having tag 0.
        const uint32_t tag = abi ? abi() : 0;
        if (tag != PSX_OVERLAY_ABI_TAG) {
            loader_log(
                "ABI/flavor mismatch: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting without pathname deletion: %s", tag,
                PSX_OVERLAY_ABI_TAG, path);
            refuse(true);
            break;
        }
        auto pair_fn = reinterpret_cast<PsxUnitPairIdFn>(unit_library_symbol(lib->handle, "overlay_pair_id"));
        // Manifest and library must both carry a pair id or both lack one, and the ids must be
        // equal. An id on one side only is a mismatch.
        if (bool(has_pair) != bool(pair_fn) || (pair_fn && pair_fn() != pair_id)) {
            loader_log(
                "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
                path);
            refuse(true);
            break;
        }
        auto init = reinterpret_cast<PsxUnitInitFn>(unit_library_symbol(lib->handle, "overlay_init"));
        if (!init) {
            loader_log("no overlay_init in %s", path);
            refuse(true);
            break;
        }
        // All or nothing: each manifest entry needs its export, so 0x80010000 requires
        // "func_80010000". This comes before overlay_init is called, so a library refused here is
        // never handed the callbacks.
        bool missing = false;
        for (int i = 0; i < count && !missing; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "func_%08X", man[i].addr);
            if (!unit_library_symbol(lib->handle, name)) {
                loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, name);
                missing = true;
            }
        }
        if (missing) {
            refuse(true);
            break;
        }
        auto flush = reinterpret_cast<PsxUnitFlushFn>(unit_library_symbol(lib->handle, "overlay_flush_cycles"));
        if (!flush) {
            loader_log("no ABI-v11 cycle flush export in %s", path);
            refuse(true);
            break;
        }
        // Looked up again now that the library's own identity has been checked; the earlier answer
        // rested on the manifest alone. The handle is closed, as the candidates of the first copy
        // serve for both.
        if (has_pair && loaded_pair_find(tier, provenance, pair_id, man, count) >= 0) {
            L.pair_aliases++;
            loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
            refuse(false);
            result = -1;
            break;
        }
        if (owner >= MAX_LOADED_DLLS) {
            loader_log("overlay DLL owner table full for %s", path);
            refuse(false);
            break;
        }
        // Also catches libraries that have no cache index record and so passed by the check above.
        if (count > CAND_CAP - L.cand_n) {
            L.cand_overflow += uint64_t(count);
            loader_log(
                "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
                "coverage is falling back to the interpreter",
                CAND_CAP, path, count);
            refuse(false);
            break;
        }
        // The callbacks go in before the first cand_register, which makes entry functions
        // reachable through the PC index.
        init(overlay_loader_callbacks());
        L.dll_flush[owner] = flush_to_call(flush);
        const uint64_t overflow_before = L.cand_overflow;
        int registered = 0, named = 0;
        for (const UnitExport& ex : lib->exports) {
            uint32_t v;
            // Skips the five characters of "func_" and reads the rest as the address. Exports that
            // do not parse, or give address 0, are ignored.
            if (!parse_hex8(ex.name.c_str() + 5, &v) || v == 0) continue;
            const OverlayManifestEntry* e = nullptr;
            for (int i = 0; i < count && !e; i++)
                if (man[i].addr == v) e = &man[i];
            // An export the manifest does not describe has no ranges to guard it, so it is counted
            // and left out.
            if (!e || e->nranges <= 0) {
                L.no_manifest++;
                continue;
            }
            auto fn = reinterpret_cast<PsxUnitEntryFn>(unit_library_symbol(lib->handle, ex.name.c_str()));
            if (!fn) continue;
            named++;
            registered += cand_register(v & SEG_MASK, fn, *e, owner, tier);
        }
        // Only a pair with every manifest entry resolved may stand in for later duplicates.
        if (has_pair && named == count) loaded_pair_commit(tier, provenance, pair_id, man, count);
        if (L.cand_overflow == overflow_before)
            loader_log("loaded %s -> %d candidates (%u no-manifest)", path, registered, unsigned(L.no_manifest));
        else
            loader_log(
                "*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
                "falling back to the interpreter. Raise CAND_CAP.",
                CAND_CAP, path, registered, (unsigned long long)(L.cand_overflow - overflow_before));
        // The handle may be closed because no candidate points into the library. Once one is
        // registered it has to stay open, since the candidate keeps the function's address.
        if (registered == 0) {
            L.dll_flush[owner] = nullptr;
            refuse(false);
        }
        result = registered;
    } while (false);
    const uint64_t us =
        uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    L.load_total_us += us;
    L.load_last_us = us;
    if (us > L.load_max_us) L.load_max_us = us;
    std::free(man);
    if (pre) delete pre;  // its handle is kept (or was released above)
    // Covers duplicates (-1) as well: their path is marked as loaded so they are not tried again,
    // but they take no owner slot.
    if (result != 0) {
        bump_loader_gen();
        loaded_path_add(path);
        if (result > 0) L.ndlls++;
        // A duplicate pair (-1) is in use too: trimmed, it would be compiled again.
        cache_note_use(path);
    }
    return result;
}
}  // namespace

// Wraps the load in a timing span whose argument is the candidate count, with a duplicate's -1
// shown as 0.
int load_one_dll(const char* path, void* given) {
    OverlaySpanScope span(kSpanDllRegister);
    const int got = load_one_dll_untimed(path, given);
    span.arg = uint32_t(got > 0 ? got : 0);
    return got;
}

}  // namespace ov
