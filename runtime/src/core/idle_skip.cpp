// Idle skip and the vsync-query replacement.
#include "psx_idle_skip.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t SITE_MAX = 256;  // title lists are short; more are ignored

struct IdleSkipState {
    PsxIdleHostWriter host_writer = nullptr;
    int store_tracker = 0;
    std::vector<uint32_t> store_sites;
};

struct VsyncHorizon {
    int enabled = 1;
    std::vector<uint32_t> sites;
    uint64_t hits = 0, cycles = 0;
};

struct VsyncQueryState {
    int enabled = 1;
    uint64_t calls = 0, handled = 0;
    uint64_t fallback_mode = 0, fallback_diagnostic = 0, fallback_layout = 0;
    VsyncHorizon horizon, extra;
};

IdleSkipState s_idle;
VsyncQueryState s_vq;

// What the trampoline tests before it asks at all.
void update_armed() {
    g_idle_skip_armed = s_idle.store_tracker && !s_idle.store_sites.empty();
    g_vsync_query_armed = s_vq.enabled &&
        ((s_vq.horizon.enabled && !s_vq.horizon.sites.empty()) || (s_vq.extra.enabled && !s_vq.extra.sites.empty()));
    psx_dispatch_watch_refresh();
}

inline uint32_t phys(uint32_t a) { return a & PSX_SEG_MASK; }

bool listed(const std::vector<uint32_t>& sites, uint32_t pc) {
    return std::find(sites.begin(), sites.end(), phys(pc)) != sites.end();
}

void add_site(std::vector<uint32_t>& sites, uint32_t addr) {
    if (sites.size() < SITE_MAX && !listed(sites, addr)) sites.push_back(phys(addr));
}

// Time may jump only while nothing replays or freezes it.
bool time_may_jump() { return !g_ls_replay_active && !g_psx_guest_time_frozen && !psx_in_device_service; }

uint32_t jump_clock(uint32_t cycles) {
    if (!cycles || cycles == PSX_NO_EVENT) return 0;
    psx_cyc_batch_flush();
    psx_advance_cycles_slow(cycles);
    return cycles;
}

}  // namespace

extern "C" {

int32_t g_idle_skip_enabled = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;
int32_t g_idle_note_suppress = 0;
int32_t g_idle_skip_armed = 0;
int32_t g_vsync_query_armed = 0;

int psx_idle_skip_is_enabled(void) { return g_idle_skip_enabled ? 1 : 0; }
void psx_idle_skip_set_host_writer(PsxIdleHostWriter writer) { s_idle.host_writer = writer; }
void psx_idle_skip_set_store_tracker(int on) {
    s_idle.store_tracker = on != 0;
    update_armed();
}

void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, uint32_t count) {
    s_idle.store_sites.clear();
    for (uint32_t i = 0; sites && i < count; ++i) add_site(s_idle.store_sites, sites[i]);
    update_armed();
}

uint32_t psx_idle_skip_site_count(void) { return uint32_t(s_idle.store_sites.size()); }

uint32_t psx_idle_skip_at(uint32_t pc) {
    if (!g_idle_skip_enabled || !s_idle.store_tracker || !listed(s_idle.store_sites, pc) || !time_may_jump()) return 0;
    uint32_t n = cycles_to_next_event();
    if (psx_next_service_cycle > psx_cycle_count)
        n = uint32_t(std::min<uint64_t>(n, psx_next_service_cycle - psx_cycle_count));
    n = jump_clock(n);
    if (!n) return 0;
    ++g_idle_skip_count;
    g_idle_skip_cycles += n;
    g_idle_skip_last_pc = pc;
    g_idle_skip_last_quantum = n;
    return n;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t addr) {
    add_site(s_vq.horizon.sites, addr);
    update_armed();
}
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t addr) {
    add_site(s_vq.extra.sites, addr);
    update_armed();
}
void psx_vsync_query_hle_set_enabled(int on) {
    s_vq.enabled = on != 0;
    update_armed();
}
void psx_vsync_query_hle_set_horizon_enabled(int on) {
    s_vq.horizon.enabled = on != 0;
    update_armed();
}
void psx_vsync_query_hle_set_extra_horizon_enabled(int on) {
    s_vq.extra.enabled = on != 0;
    update_armed();
}

uint32_t psx_vsync_query_hle_at(uint32_t pc) {
    ++s_vq.calls;
    VsyncHorizon* h = nullptr;
    if (s_vq.horizon.enabled && listed(s_vq.horizon.sites, pc)) h = &s_vq.horizon;
    else if (s_vq.extra.enabled && listed(s_vq.extra.sites, pc)) h = &s_vq.extra;
    if (!s_vq.enabled || !h) return 0;
    if (!time_may_jump()) {
        ++s_vq.fallback_mode;
        return 0;
    }
    const uint32_t n = jump_clock(interrupts_cycles_to_vblank());
    if (!n) return 0;
    ++s_vq.handled;
    ++h->hits;
    h->cycles += n;
    return n;
}

int psx_vsync_query_hle_stats_json(char* buf, size_t size) {
    const int any = !s_vq.horizon.sites.empty() || !s_vq.extra.sites.empty();
    return std::snprintf(buf, size,
                         "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                         "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
                         "\"fallback_layout\":%llu,\"horizon_sites\":%zu,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
                         "\"extra_horizon_sites\":%zu,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
                         s_vq.enabled, s_vq.horizon.enabled, s_vq.extra.enabled, any, (unsigned long long)s_vq.calls,
                         (unsigned long long)s_vq.handled, (unsigned long long)s_vq.fallback_mode,
                         (unsigned long long)s_vq.fallback_diagnostic, (unsigned long long)s_vq.fallback_layout,
                         s_vq.horizon.sites.size(), (unsigned long long)s_vq.horizon.hits,
                         (unsigned long long)s_vq.horizon.cycles, s_vq.extra.sites.size(),
                         (unsigned long long)s_vq.extra.hits, (unsigned long long)s_vq.extra.cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits) *hits = s_vq.horizon.hits + s_vq.extra.hits;
    if (cycles) *cycles = s_vq.horizon.cycles + s_vq.extra.cycles;
}

}  // extern "C"
