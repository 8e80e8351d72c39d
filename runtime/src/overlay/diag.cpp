// The loader's diagnostics for the debug server, the run report and the
// tools: counters, the native blocklist, the probe of one PC, and JSON dumps
// of the native-call ring and the candidates. Only the blocklist, the probe
// and the hot-entry take change anything.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "overlay/loader_state.h"

extern "C" uint64_t s_frame_count;

namespace ov {
namespace {

// From the first dispatch into the game's code on: the session's pace.
struct GamePace {
    bool seen;
    uint64_t frame;
    std::chrono::steady_clock::time_point t0;
    std::clock_t cpu0;  // the process's CPU time: the pace a loaded machine disturbs least
};
GamePace s_pace;

void copy_text(char* dst, int cap, const char* src) {
    if (!dst || cap <= 0) return;
    std::snprintf(dst, size_t(cap), "%s", src);
}

struct LiveView {
    uint32_t live, gen;
    int match;
};

LiveView live_of(const OverlayCandidate& c) {
    LiveView v{0, ranges_pagegen(c.range_start, c.range_len, c.nranges), 0};
    uint32_t crc = 0;
    if (ranges_crc(c.range_start, c.range_len, c.nranges, &crc)) {
        v.live = crc;
        v.match = crc == c.crc;
    }
    return v;
}

}  // namespace

void note_game_dispatch() { s_pace = GamePace{true, s_frame_count, std::chrono::steady_clock::now(), std::clock()}; }
bool game_dispatch_seen() { return s_pace.seen; }

void text_append(char* buf, int size, int& len, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int room = len < size ? size - len : 0;
    const int n = std::vsnprintf(room ? buf + len : nullptr, size_t(room), fmt, ap);
    va_end(ap);
    if (n > 0) len += n;
}

}  // namespace ov

using namespace ov;

extern "C" {

void overlay_loader_get_status(int32_t* active, int32_t* valid, int32_t* nchecked, char* dir, int dir_cap, char* game,
                               int game_cap, uint32_t* checked, int max, int32_t* n_out, uint32_t* last_crc,
                               int32_t* file_found) {
    if (active) *active = L.active;
    if (valid) *valid = L.valid_count;
    if (nchecked) *nchecked = L.nchecked;
    copy_text(dir, dir_cap, L.cache_dir);
    copy_text(game, game_cap, L.game_id);
    int n = 0;
    for (; checked && n < max && n < L.nchecked; n++) checked[n] = L.checked[n];
    if (n_out) *n_out = n;
    if (last_crc) *last_crc = L.last_crc;
    if (file_found) *file_found = L.last_file_found;
}

void overlay_loader_get_counters(int32_t* loads, uint32_t* invalidations, int32_t* no_manifest, uint64_t* native,
                                 uint64_t* interp, uint64_t* stale_blocked, int32_t* write_pc, int32_t* write_addr,
                                 int32_t* write_size, uint32_t* loads2, int32_t* revalidations) {
    if (loads) *loads = L.ndlls;
    if (invalidations) *invalidations = L.invalidations;
    if (no_manifest) *no_manifest = L.no_manifest;
    if (native) *native = disp_native_read();
    if (interp) *interp = L.disp_interp;
    if (stale_blocked) *stale_blocked = L.stale_blocked;
    if (write_pc) *write_pc = L.last_write_pc;
    if (write_addr) *write_addr = L.last_write_addr;
    if (write_size) *write_size = L.last_write_size;
    if (loads2) *loads2 = uint32_t(L.ndlls);
    if (revalidations) *revalidations = int32_t(L.revalidations);
}

void overlay_loader_get_miss_reasons(uint64_t* high, uint64_t* low) {
    for (int i = 0; i < 10; i++) {
        if (high) high[i] = L.disp_miss[0][i];
        if (low) low[i] = L.disp_miss[1][i];
    }
}

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    if (total_us) *total_us = L.load_total_us;
    if (max_us) *max_us = L.load_max_us;
    if (last_us) *last_us = L.load_last_us;
}

uint64_t overlay_loader_take_hot_native(uint32_t* addr, uint64_t* calls) {
    uint32_t best_addr = 0;
    uint64_t best = 0;
    if (L.hot_enabled) {
        for (HotEntry& h : L.native_hot) {
            if (h.calls > best) {
                best = h.calls;
                best_addr = h.addr;
            }
            h.calls = 0;
        }
    }
    if (addr) *addr = best_addr;
    if (calls) *calls = best;
    return best;
}

void overlay_loader_get_reload_debug(int32_t* valid, int32_t* selfmod, int32_t* cand_n, int32_t* loads,
                                     uint32_t* last_crc, int32_t* rehashes, int32_t* rehash_miss, uint32_t* last_crc2) {
    if (valid) *valid = L.valid_count;
    if (selfmod) *selfmod = L.selfmod;
    if (cand_n) *cand_n = L.cand_n;
    if (loads) *loads = L.ndlls;
    if (last_crc) *last_crc = L.last_crc;
    if (rehashes) *rehashes = int32_t(L.rehashes);
    if (rehash_miss) *rehash_miss = int32_t(L.rehash_miss);
    if (last_crc2) *last_crc2 = L.last_crc;
}

int32_t overlay_loader_registered_count(void) { return L.valid_count; }
uint64_t overlay_loader_gen_fastpath(void) { return gen_fastpath_read(); }
int32_t overlay_loader_range_link_count(void) { return L.range_link_n; }
int overlay_loader_range_index_overflow(void) { return L.range_index_overflow; }
int32_t overlay_loader_lazy_manifest_count(void) { return L.lazy_man_n; }
int overlay_loader_lazy_manifest_overflow(void) { return L.lazy_man_overflow; }
uint64_t overlay_loader_candidate_overflow(void) { return L.cand_overflow; }
int32_t overlay_loader_pair_aliases(void) { return L.pair_aliases; }
uint64_t overlay_loader_segment_alias_interp(void) { return L.segment_alias_interp; }
uint64_t overlay_loader_segment_native(void) { return L.segment_native; }
const char* overlay_loader_last_msg(void) { return L.last_msg; }
uint64_t overlay_loader_refused_count(void) { return L.libs_refused; }
int32_t overlay_loader_cache_index_count(void) { return L.cache_idx_count; }

void overlay_loader_get_crc_counts(uint32_t* rehashes, uint32_t* rehash_miss) {
    if (rehashes) *rehashes = L.rehashes;
    if (rehash_miss) *rehash_miss = L.rehash_miss;
}

int overlay_loader_native_block_add(uint32_t addr) {
    const uint32_t a = addr & SEG_MASK;
    for (int i = 0; i < L.native_block_n; i++)
        if (L.native_block[i] == a) return L.native_block_n;
    if (L.native_block_n >= BLOCK_CAP) return -1;
    L.native_block[L.native_block_n++] = a;
    return L.native_block_n;
}

void overlay_loader_native_block_clear(void) {
    L.native_block_n = 0;
    L.native_block_hits = 0;
}

int overlay_loader_native_block_list(uint32_t* out, int max) {
    for (int i = 0; out && i < max && i < L.native_block_n; i++) out[i] = L.native_block[i];
    return L.native_block_n;
}

uint64_t overlay_loader_native_block_hits(void) { return L.native_block_hits; }

void overlay_loader_cps_probe_set(uint32_t pc) {
    L.cps_probe_pc = pc & SEG_MASK;
    L.cps_probe_count = 0;
    L.cps_probe_found = 0;
    L.cps_probe_ci = -2;
    L.cps_probe_nrange = -1;
    L.cps_probe_matched = -1;
    L.cps_probe_outcome = -1;
    L.cps_probe_ncand_inrange = 0;
}

void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* found, int32_t* ci, int32_t* nrange,
                                  int32_t* matched, int32_t* outcome, uint32_t* ncand_inrange) {
    if (pc) *pc = L.cps_probe_pc;
    if (count) *count = L.cps_probe_count;
    if (found) *found = L.cps_probe_found;
    if (ci) *ci = L.cps_probe_ci;
    if (nrange) *nrange = L.cps_probe_nrange;
    if (matched) *matched = L.cps_probe_matched;
    if (outcome) *outcome = L.cps_probe_outcome;
    if (ncand_inrange) *ncand_inrange = L.cps_probe_ncand_inrange;
}

int overlay_loader_dump_native_ring(char* buf, int size) {
    int len = 0;
    text_append(buf, size, len,
                "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
                L.native_exec, (unsigned long long)native_calls_total_read(), (unsigned long long)L.would_run_native,
                inprogress_read());
    for (uint32_t k = 0; k < uint32_t(NRING) && size - len >= 140; k++) {
        const NativeRingRecord& r = L.nring[(L.nring_pos - 1 - k) & (NRING - 1)];
        if (r.seq == 0) break;
        text_append(buf, size, len,
                    "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
                    k ? "," : "", r.addr, r.crc, r.frame, (unsigned long long)r.seq, r.returned);
    }
    text_append(buf, size, len, "]}");
    return len;
}

int overlay_loader_dump_candidates(char* buf, int size) {
    int len = 0;
    text_append(buf, size, len, "[");
    for (int32_t i = 0; i < L.cand_n && size - len >= 160; i++) {
        const OverlayCandidate& c = L.cand[i];
        const LiveView v = live_of(c);
        text_append(
            buf, size, len,
            "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
            "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
            i ? "," : "", c.addr, c.state, c.nranges, c.crc, v.live, v.match, c.val_gen, v.gen, c.dll, c.diff_passes);
    }
    text_append(buf, size, len, "]");
    return len;
}

int overlay_loader_dump_candidates_at(uint32_t addr, char* buf, int size) {
    int len = 0;
    bool first = true;
    text_append(buf, size, len, "[");
    for (int32_t i = 0; i < L.cand_n && size - len >= 180; i++) {
        const OverlayCandidate& c = L.cand[i];
        if (c.addr != (addr & SEG_MASK)) continue;
        const LiveView v = live_of(c);
        text_append(
            buf, size, len,
            "%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\","
            "\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,\"device_touch\":"
            "%d}",
            first ? "" : ",", i, c.addr, c.seg, c.state, c.nranges, c.crc, v.live, v.match, c.val_gen, v.gen, c.dll,
            c.diff_passes, c.device_touch);
        first = false;
    }
    text_append(buf, size, len, "]");
    return len;
}

int overlay_loader_dump_lazy_at(uint32_t addr, char* buf, int size) {
    const uint32_t phys = addr & SEG_MASK;
    int len = 0;
    text_append(buf, size, len, "{\"recovered_region\":\"0x%08X\",\"entries\":[", region_start(phys));
    bool first = true;
    for (int32_t li = L.lazy_entry_head[pc_hash(phys)]; li >= 0 && li < L.lazy_man_n && size - len >= 320;
         li = L.lazy_man[li].next_pc) {
        const OverlayLazyEntry& z = L.lazy_man[li];
        if ((z.entry.addr & SEG_MASK) != phys || z.cache_index < 0 || z.cache_index >= L.cache_idx_count) continue;
        const OverlayCacheEntry& rec = L.cache_idx[z.cache_index];
        uint32_t starts[MAX_RANGES], live = 0;
        for (int r = 0; r < z.entry.nranges; r++) starts[r] = z.entry.range_start[r] & SEG_MASK;
        const bool usable = ranges_crc(starts, z.entry.range_len, z.entry.nranges, &live);
        const char* slash = std::strrchr(rec.path, '/');
        text_append(buf, size, len,
                    "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,"
                    "\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":1}",
                    first ? "" : ",", li, z.cache_index, rec.base, z.entry.addr, slash ? slash + 1 : rec.path,
                    rec.man_count, rec.lazy_count, path_is_loaded(rec.path), z.entry.crc, usable ? live : 0,
                    usable && live == z.entry.crc ? 1 : 0);
        first = false;
    }
    text_append(buf, size, len, "]}");
    return len;
}

void overlay_loader_print_summary(void) {
    int32_t libs = 0, cands = 0;
    uint64_t native = 0, interp = 0;
    overlay_loader_get_counters(&libs, nullptr, nullptr, &native, &interp, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    overlay_loader_get_reload_debug(nullptr, nullptr, &cands, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::printf("psxvantro: overlay loader: %d libraries, %d candidates, %llu native calls, %llu interpreted\n", libs,
                cands, (unsigned long long)native, (unsigned long long)interp);
    std::printf("psxvantro: overlay loader: %llu of the native calls through bound call sites (%llu bound by pc)\n",
                (unsigned long long)overlay_loader_site_calls(), (unsigned long long)overlay_loader_bound_pc_calls());
    std::printf("psxvantro: overlay loader: %llu calls between units made directly, without the trampoline\n",
                (unsigned long long)overlay_loader_direct_calls());
    // Where the interpreted dispatches were: the game's own code, or the kernel's.
    uint64_t above[10] = {}, kernel[10] = {}, a = 0, k = 0;
    overlay_loader_get_miss_reasons(above, kernel);
    for (int i = 0; i < 10; i++) a += above[i], k += kernel[i];
    std::printf(
        "psxvantro: overlay loader: interpreted dispatches: %llu above the kernel (%llu without a unit, %llu with "
        "no valid one), %llu in the kernel\n",
        (unsigned long long)a, (unsigned long long)above[1], (unsigned long long)above[2], (unsigned long long)k);
    uint64_t total = 0, max = 0;
    overlay_loader_get_load_timing(&total, &max, nullptr);
    int32_t bad_owner = -1, bad_pc = 0;
    uint64_t bad = 0;
    overlay_loader_bad_entry_stats(&bad_owner, &bad_pc, &bad);
    std::printf("psxvantro: overlay loader: library loads %llu us (longest %llu us), %llu bad entries",
                (unsigned long long)total, (unsigned long long)max, (unsigned long long)bad);
    if (bad) std::printf(" (last 0x%08X)", uint32_t(bad_pc));
    if (L.no_progress) std::printf(", %llu calls that ran nothing", (unsigned long long)L.no_progress);
    std::printf("\n");
    uint32_t hot = 0;
    uint64_t hot_calls = 0;
    if (overlay_loader_take_hot_native(&hot, &hot_calls))
        std::printf("psxvantro: overlay loader: hottest unit entry 0x%08X, %llu calls since the last look\n", hot,
                    (unsigned long long)hot_calls);
    if (s_pace.seen) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - s_pace.t0).count();
        const double cpu = double(std::clock() - s_pace.cpu0) / CLOCKS_PER_SEC;
        const uint64_t frames = s_frame_count - s_pace.frame;
        std::printf(
            "psxvantro: overlay loader: %llu guest frames in %.3f s since the game's first dispatch: %.1f frames "
            "per second; %llu native instructions; %.3f s of CPU time, %.1f frames per CPU second\n",
            (unsigned long long)frames, s, s > 1e-9 ? double(frames) / s : 0.0,
            (unsigned long long)overlay_loader_native_instructions(), cpu, cpu > 1e-9 ? double(frames) / cpu : 0.0);
    }
    overlay_loader_shadow_report();
}

}  // extern "C"
