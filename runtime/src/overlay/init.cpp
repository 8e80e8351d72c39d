// Loader start-up and rescans: the cache index, the lazy manifest index (which
// entry points exist in which library, without loading any), the BIOS-resident
// shards loaded at once, and the loader's environment switches.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "common/log.h"
#include "overlay/loader_state.h"
#include "overlay/unit_elf.h"
#include "overlay/overlay_debug_face.h"
#include "psx_resim.h"
#include "psx_data_shards.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"

namespace ov {
namespace {

// Filling with 0xFF bytes makes every signed head and tail read -1, the end-of-chain mark that
// lazy_add and the chain walkers test with "< 0" or ">= 0". The entries and links themselves are
// not wiped: with both counts at zero and no head pointing at them they cannot be reached. The
// per-library lazy_count is not touched here; scan_cache_dir zeroes it.
void lazy_index_clear() {
    L.lazy_man_n = 0;
    L.lazy_man_overflow = 0;
    L.lazy_range_link_n = 0;
    std::memset(L.lazy_entry_head, 0xFF, sizeof L.lazy_entry_head);
    std::memset(L.lazy_entry_tail, 0xFF, sizeof L.lazy_entry_tail);
    std::memset(L.lazy_bundle_head, 0xFF, sizeof L.lazy_bundle_head);
    std::memset(L.lazy_page_head, 0xFF, sizeof L.lazy_page_head);
    std::memset(L.lazy_page_tail, 0xFF, sizeof L.lazy_page_tail);
}

// One bit for each aligned word of the window: physical 0x10008 lands in bitmap word 0x200, bit 2.
// An unaligned address or one past the window is ignored. cand_register sets its bit with the same
// arithmetic, so the two must change together.
void mark_exact(uint32_t addr) {
    const uint32_t p = addr & SEG_MASK;
    if (p < PHYS_WINDOW && !(p & 3)) L.exact_entry_bitmap[p >> 7] |= 1u << ((p >> 2) & 31);
}

// false when the index is full (the whole scan stops).
bool lazy_add(int32_t ci, const OverlayManifestEntry& e) {
    // Checked before anything is written, so a refusal here leaves no trace of the entry beyond
    // the overflow flag.
    if (L.lazy_man_n >= LAZY_CAP) {
        L.lazy_man_overflow = 1;
        return false;
    }
    const int32_t li = L.lazy_man_n++;
    OverlayLazyEntry& z = L.lazy_man[li];
    z.cache_index = ci;
    z.entry = e;
    z.val_gen = 0;
    z.state = 255;
    const uint32_t h = pc_hash(e.addr & SEG_MASK);
    // New entries go in at the head, so a PC chain runs newest first. The tail is set only when
    // the chain was empty, since inserting in front never changes which entry is last.
    z.next_pc = L.lazy_entry_head[h];
    if (L.lazy_entry_head[h] < 0) L.lazy_entry_tail[h] = li;
    L.lazy_entry_head[h] = li;
    // The bundle chain ties together the entries of one library, and lazy_count is its length.
    // overlay_loader_has_cached_crc walks it, after comparing lazy_count with man_count to learn
    // whether the whole manifest got in.
    z.next_bundle = L.lazy_bundle_head[ci];
    L.lazy_bundle_head[ci] = li;
    L.cache_idx[ci].lazy_count++;
    for (int r = 0; r < e.nranges; r++) {
        const uint32_t s = e.range_start[r] & SEG_MASK;
        if (s > PHYS_WINDOW - 1) continue;
        if (range_usable(s, e.range_len[r])) overlay_watch_set_range(s & g_psx_ram_mask, e.range_len[r]);
        // Page of the range's last byte, not of the byte after it: start 0x10FF0 with length 0x20
        // ends at 0x1100F, so the range is linked to pages 0x10 and 0x11. The clamp keeps a range
        // that runs past the window inside the page tables.
        uint32_t last = (s + e.range_len[r] - 1) >> 12;
        if (last > PAGES - 1) last = PAGES - 1;
        for (uint32_t p = s >> 12; p <= last; p++) {
            if (L.lazy_range_link_n >= LAZY_LINK_CAP) {
                // Unlike the check at the top, this one can stop halfway: the entry is already in
                // its PC and bundle chains and keeps the page links made so far.
                L.lazy_man_overflow = 1;
                return false;
            }
            // Page lists are appended at the tail, so they keep scan order where the PC chains
            // reverse it. An entry with two ranges on one page is linked there twice.
            const int32_t k = L.lazy_range_link_n++;
            L.lazy_range_links[k] = LazyLink{li, -1};
            if (L.lazy_page_tail[p] >= 0) L.lazy_range_links[L.lazy_page_tail[p]].next = k;
            else L.lazy_page_head[p] = k;
            L.lazy_page_tail[p] = k;
        }
    }
    return true;
}

const char* base_name(const char* path) {
    const char* s = std::strrchr(path, '/');
    return s ? s + 1 : path;
}

// Adds to the native-block list from text separated by spaces, tabs or commas. Base 0 lets strtoul
// take hex, decimal or octal: "0x10, junk 0x10" seeds one entry, since the word is skipped and the
// repeat is found already present. Addresses beyond BLOCK_CAP are dropped and not counted in the
// message.
void apply_native_block_env() {
    const char* text = psx_env_get("PSX_NATIVE_BLOCK");
    if (!text || !text[0]) return;
    int seeded = 0;
    const char* p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',') p++;
        if (!*p) break;
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) {  // not a number: skip the word
            while (*p && *p != ' ' && *p != '\t' && *p != ',') p++;
            continue;
        }
        p = end;
        const uint32_t a = uint32_t(v) & SEG_MASK;
        // An address that is zero once its segment bits are masked off is not seeded.
        if (!a) continue;
        bool present = false;
        for (int i = 0; i < L.native_block_n && !present; i++) present = L.native_block[i] == a;
        if (!present && L.native_block_n < BLOCK_CAP) {
            L.native_block[L.native_block_n++] = a;
            seeded++;
        }
    }
    loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded, seeded == 1 ? "y" : "ies", text);
}

}  // namespace

// Puts the loader's shared state back to its starting values, including the tables an ordinary
// overlay_loader_init keeps, such as the candidates and the loaded paths. Where a field starts at
// something other than zero, that value has a meaning to its readers.
void loader_reset() {
    L.active = 0;
    L.cand_n = 0;
    // A zero key marks a free slot in the PC index, which is why cand_register never indexes
    // address 0.
    std::memset(L.idx, 0, sizeof L.idx);
    std::memset(L.exact_entry_bitmap, 0, sizeof L.exact_entry_bitmap);
    std::memset(L.range_page_head, 0xFF, sizeof L.range_page_head);
    std::memset(L.range_page_tail, 0xFF, sizeof L.range_page_tail);
    L.range_link_n = 0;
    L.range_index_overflow = 0;
    for (auto& s : L.range_pc_cache) s = RangePcCacheSlot{0, 0, -1};
    // Starts at 1 because overlay_loader_init reads 0 as "no reset has run yet".
    L.range_candidate_generation = 1;
    L.site_bind = nullptr;
    L.poll_left = SITE_POLL_EVERY;
    L.road_hook_epoch = g_psx_mod_hook_epoch;
    std::memset(L.bound, 0, sizeof L.bound);
    // The window's count goes on from the direct calls it leaves to them.
    g_dirty_window_dispatches += L.direct_calls;
    // Must follow the addition above; zeroing direct_calls first would lose those calls from the
    // window's total.
    L.site_calls = L.bound_pc_calls = L.direct_calls = 0;
    L.seen_direct_mark = 0;
    site_epoch_bump();
    std::memset(L.miss_cache, 0, sizeof L.miss_cache);
    bound_stamp_bump();
    L.watched_code_gen = 1;
    L.loader_gen = 1;
    L.cache_dir[0] = L.game_id[0] = 0;
    L.config_hash = 0;
    L.cache_root_canon_ok = 0;
    L.cache_idx_count = 0;
    path_index_clear(L.cache_paths);
    lazy_index_clear();
    L.nloaded_paths = 0;
    path_index_clear(L.loaded_index);
    std::memset(L.dll_flush, 0, sizeof L.dll_flush);
    L.ndlls = 0;
    // The entry arrays are heap copies made by loaded_pair_commit and owned by this table, so they
    // are freed before the count that leads to them goes to zero.
    for (int i = 0; i < L.loaded_pair_n; i++) std::free(L.loaded_pairs[i].entries);
    L.loaded_pair_n = 0;
    records_made();
    L.native_inprogress = 0;
    L.active_depth = 0;
    L.cur_flush = nullptr;
    std::memset(L.nring, 0, sizeof L.nring);
    L.nring_pos = 0;
    L.nring_seq = 0;
    L.hot_enabled = 0;
    std::memset(L.native_hot, 0, sizeof L.native_hot);
    // Native execution is on by default; overlay_loader_init turns it off again when
    // PSX_OVERLAY_NATIVE_OFF is set.
    L.native_exec = 1;
    L.native_block_n = 0;
    L.bad_entry_flag = 0;
    L.bad_entry_owner = L.bad_entry_pc = 0;
    L.bad_entry_count = 0;
    L.no_progress = 0;
    L.session_gate = 0;
    session_seen_clear();
    L.session_dispatch_depth = 0;
    L.load_freeze = 0;
    overlay_loader_admit_end();
    L.rescan_admitted = 0;
    L.code_observer = nullptr;
    L.nchecked = 0;
    L.last_file_found = 0;
    L.disp_native = L.disp_interp = L.gen_fastpath = 0;
    L.rehashes = L.rehash_miss = L.revalidations = L.invalidations = 0;
    L.valid_count = 0;
    L.stale_blocked = L.would_run_native = L.native_block_hits = L.native_calls_total = 0;
    L.segment_native = L.segment_alias_interp = 0;
    L.last_crc = 0;
    std::memset(L.disp_miss, 0, sizeof L.disp_miss);
    L.cand_overflow = 0;
    L.no_manifest = L.pair_aliases = L.selfmod = 0;
    L.last_write_pc = L.last_write_addr = L.last_write_size = 0;
    L.load_total_us = L.load_max_us = L.load_last_us = 0;
    L.libs_refused = 0;
    L.cps_probe_pc = 0;
    L.cps_probe_count = 0;
    L.cps_probe_found = 0;
    L.cps_probe_ci = -2;
    L.cps_probe_nrange = L.cps_probe_matched = L.cps_probe_outcome = -1;
    L.cps_probe_ncand_inrange = 0;
    L.last_msg[0] = 0;
    g_overlay_entries_live = 0;
    shadow_reset();
    irq_reset();
    warm_reset();
}

// Rebuilds the lazy index from the manifests alone; no library is opened for its code. It runs at
// init and again at each rescan, so it has to start from empty chains and put back whatever the
// clearing removed.
void scan_cache_dir() {
    scan_cache_dir_tiers();  // each new library's resident marker read as it is indexed
    // This also drops the bits of candidates already loaded. The loop over L.cand further down
    // restores them, and without it their entry points would be missing from the bitmap after a
    // rescan.
    std::memset(L.exact_entry_bitmap, 0, sizeof L.exact_entry_bitmap);
    lazy_index_clear();
    bool full = false;
    for (int ci = 0; ci < L.cache_idx_count && !full; ci++) {
        OverlayCacheEntry& rec = L.cache_idx[ci];
        // A record can survive from an earlier scan, and lazy_add only increments lazy_count, so
        // old counts would pile up.
        rec.man_count = rec.lazy_count = 0;
        rec.man_ok = 0;
        const size_t n = std::strlen(rec.path);
        if (n < 3 || std::strcmp(rec.path + n - 3, ".so") != 0) continue;
        char man_path[PATH_CAP + 16];
        // Cuts the three characters of ".so": "a/b.so" gives "a/b.ranges". The name serves only
        // the message below; the manifest is read through the library's own path.
        std::snprintf(man_path, sizeof man_path, "%.*s.ranges", int(n - 3), rec.path);
        int count = 0;
        uint32_t seg = KSEG0;
        UnitManifestText text;
        OverlayManifestEntry* man = unit_manifest_read(rec.path, &text)
            ? parse_manifest_text(text.text.data(), text.text.size(), &count, nullptr, nullptr, nullptr, &seg)
            : nullptr;
        if (!man) {
            L.libs_refused++;
            continue;
        }
        // The segment the manifest names must agree with the one its directory stands for, or none
        // of its entries are indexed and man_ok stays 0.
        if (seg != rec.seg) {
            loader_log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter", man_path,
                       seg, rec.seg);
            std::free(man);
            continue;
        }
        rec.man_ok = 1;
        // Counts every entry parsed, including those the loop below skips. With 5 parsed and 1
        // invalid, man_count is 5 and lazy_count 4, and that difference keeps the library from
        // being preloaded or reported as cached.
        rec.man_count = count;
        for (int i = 0; i < count && !full; i++) {
            if (!man[i].valid || man[i].nranges < 1) continue;
            mark_exact(man[i].addr);
            if (!lazy_add(ci, man[i])) full = true;
        }
        std::free(man);
    }
    for (int32_t i = 0; i < L.cand_n; i++) mark_exact(L.cand[i].addr);
    if (psx_env_on("PSX_OVERLAY_CACHE_INVENTORY")) {
        PSX_D(NONE, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", L.cache_idx_count,
              PSX_OVERLAY_ARCH_ABI);
        for (int i = 0; i < L.cache_idx_count; i++)
            PSX_D(NONE, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, base_name(L.cache_idx[i].path),
                  L.cache_idx[i].base, L.cache_idx[i].lazy_count,
                  L.cache_idx[i].bios_resident ? ", BIOS-resident" : "");
        std::fflush(stderr);
    }
}

// Takes only resident libraries whose whole manifest was indexed and that were not suppressed for
// lack of candidate slots. Paths already loaded are passed over, so it can run again after each
// rescan.
void load_bios_resident_shards() {
    int libs = 0, cands = 0;
    for (int i = 0; i < L.cache_idx_count; i++) {
        const OverlayCacheEntry& rec = L.cache_idx[i];
        if (!rec.bios_resident || rec.man_count <= 0 || rec.man_count != rec.lazy_count || rec.suppressed) continue;
        if (path_is_loaded(rec.path)) continue;
        if (L.admit_on && !unit_line_admitted(rec.path)) continue;
        const int got = load_one_dll(rec.path, nullptr);
        // A duplicate pair returns -1 and a refused library 0; neither is counted in the message.
        if (got > 0) {
            libs++;
            cands += got;
        }
    }
    if (libs) loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", libs, cands);
}

}  // namespace ov

using namespace ov;

extern "C" {

void overlay_loader_reset(void) { loader_reset(); }

int overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash) {
    // Returns 0 with nothing changed while the session gate's low bit is set or a session dispatch
    // is running.
    if ((L.session_gate & 1u) || L.session_dispatch_depth > 0) return 0;
    // loader_reset sets the generation to 1 and cand_register steps over 0 when it wraps, so 0
    // here means the state was never set up. A later init skips the reset and keeps the candidates
    // it has.
    if (!L.active && L.range_candidate_generation == 0) loader_reset();  // first use
    session_seen_clear();
    L.hot_enabled = psx_env_on("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
    std::memset(L.range_page_head, 0xFF, sizeof L.range_page_head);
    std::memset(L.range_page_tail, 0xFF, sizeof L.range_page_tail);
    L.range_link_n = 0;
    L.range_index_overflow = 0;
    for (auto& s : L.range_pc_cache) s.cand = -1;
    std::snprintf(L.cache_dir, sizeof L.cache_dir, "%s", cache_dir ? cache_dir : "");
    std::snprintf(L.game_id, sizeof L.game_id, "%s", overlay_cache_title_folder(game_id));
    L.config_hash = config_hash;
    L.cache_root_canon_ok = 0;
    ds_init(L.cache_dir, L.game_id);
    overlay_loader_callbacks();
    // The order matters: the shard loader works from the cache index that the scan fills. Linked
    // modules register after the shards, so where both have the same priority for an address the
    // module's function comes first in the chain.
    scan_cache_dir();
    load_bios_resident_shards();
    register_linked_modules();
    warm_start();
    apply_native_block_env();
    if (psx_env_on("PSX_OVERLAY_NATIVE_OFF")) {
        L.native_exec = 0;
        loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    overlay_irq_apply_env();
    // =0: every guest call out of a unit takes the ordinary road (to compare the two).
    const char* sites = psx_env_get("PSX_OVERLAY_CALL_SITES");
    // On unless the value begins with '0': unset, empty and "1" all leave it on.
    L.sites_on = !(sites && sites[0] == '0');
    if (psx_env_on("PSX_OVERLAY_DIFF")) {
        overlay_loader_set_diff_mode(1);
        loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (const char* a = psx_env_get("PSX_OVERLAY_DIFF_ADDR"); a && a[0]) {
        const uint32_t v = uint32_t(std::strtoul(a, nullptr, 0));
        overlay_loader_set_diff_addr(v);
        loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", v);
    }
    const char* rate = psx_env_get("PSX_OVERLAY_DIFF_RATE");
    const char* passes = psx_env_get("PSX_OVERLAY_DIFF_PASSES");
    // An unset or empty variable gives a rate of 1 and 32 passes.
    shadow_set_sampling(rate && rate[0] ? uint32_t(std::strtoul(rate, nullptr, 0)) : 1,
                        passes && passes[0] ? uint32_t(std::strtoul(passes, nullptr, 0)) : 32);
    // Set near the end, so overlay_loader_rescan does nothing until the first init has run
    // through.
    L.active = 1;
    g_overlay_entries_live = 1;
    return 1;
}

// Does nothing before init, while loading is frozen, while the session gate's low bit is set or
// during netplay. With admission on it also needs rescan_admitted.
void overlay_loader_rescan(void) {
    if (!L.active || L.load_freeze || (L.session_gate & 1u) || psx_resim_netplay()) return;
    if (L.admit_on && !L.rescan_admitted) return;
    OverlaySpanScope span(kSpanLoaderRescan);
    // Entries from this index on are reported as new, which rests on the scan appending to the
    // cache index and not reordering it.
    const int before = L.cache_idx_count;
    scan_cache_dir();
    span.arg = uint32_t(L.cache_idx_count);
    // The observer gets one 'I' per new library and then a single 'R' without a line, all before
    // any resident shard is loaded.
    if (L.code_observer) {
        char line[PATH_CAP];
        for (int i = before; i < L.cache_idx_count; i++) {
            overlay_unit_line(L.cache_idx[i].path, line);
            L.code_observer('I', line);
        }
        L.code_observer('R', nullptr);
    }
    load_bios_resident_shards();
    checked_clear();
    // load_one_dll bumps the generation only when it takes a library; a rescan that merely indexed
    // new ones needs this bump of its own.
    bump_loader_gen();
}

// Returns 1 when some indexed library for this base and checksum matches memory as it stands now.
// A matching name is not enough: the ranges of all its entries are hashed again.
int overlay_loader_has_cached_crc(uint32_t base, uint32_t crc) {
    for (int i = 0; i < L.cache_idx_count; i++) {
        const OverlayCacheEntry& rec = L.cache_idx[i];
        if (!rec.man_ok || rec.load_failed || rec.base != base || rec.crc != crc) continue;
        // Only fully indexed libraries count. This also makes sure the bundle chain is not empty,
        // so the "all" below cannot stay true for want of entries to check.
        if (rec.man_count <= 0 || rec.man_count != rec.lazy_count) continue;
        bool all = true;
        for (int32_t li = L.lazy_bundle_head[i]; li >= 0 && all; li = L.lazy_man[li].next_bundle) {
            const OverlayManifestEntry& e = L.lazy_man[li].entry;
            uint32_t phys[MAX_RANGES], got = 0;
            for (int r = 0; r < e.nranges; r++) phys[r] = e.range_start[r] & SEG_MASK;
            // The checksum must match and the delay-slot check must pass too, the same two tests
            // cand_register uses before it calls a candidate valid.
            all = ranges_crc(phys, e.range_len, e.nranges, &got) && got == e.crc &&
                ranges_delay_slots_hashed(phys, e.range_len, uint32_t(e.nranges));
        }
        if (all) return 1;
    }
    return 0;
}

void overlay_loader_check_cache(uint32_t addr, size_t len, const uint8_t* data) {
    (void)addr;
    (void)len;
    (void)data;
}

}  // extern "C"
