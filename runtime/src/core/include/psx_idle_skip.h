// Idle-loop skipping and the vsync-query replacement: at audited guest sites
// that only wait, the clock jumps to the event being waited for instead of
// running the loop. Built in runtime/src/core/idle_skip.cpp.
#pragma once
#include <cstdint>
#include <cstddef>

extern "C" {

typedef void (*PsxIdleHostWriter)(uint32_t addr, uint32_t value);

extern int32_t g_idle_skip_enabled;
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;
extern int32_t g_idle_note_suppress;
// Non-zero while a site list can make psx_idle_skip_at (with the skip
// enabled) or psx_vsync_query_hle_at act; until then the trampoline does
// not ask.
extern int32_t g_idle_skip_armed;
extern int32_t g_vsync_query_armed;

int psx_idle_skip_is_enabled(void);
void psx_idle_skip_set_host_writer(PsxIdleHostWriter writer);
// Store-counter loop tracking on or off.
void psx_idle_skip_set_store_tracker(int on);
void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, uint32_t count);
uint32_t psx_idle_skip_site_count(void);
// At an audited site: moves the clock to the next device event (never past
// the next service point) and answers the cycles skipped, 0 when nothing was.
uint32_t psx_idle_skip_at(uint32_t pc);

void psx_vsync_query_hle_add_event_horizon_site(uint32_t addr);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t addr);
void psx_vsync_query_hle_set_enabled(int on);
void psx_vsync_query_hle_set_horizon_enabled(int on);
void psx_vsync_query_hle_set_extra_horizon_enabled(int on);
// At a horizon site while the guest waits for the vertical blank: moves the
// clock to it and answers the cycles skipped (0: run the guest code). Its
// "calls" count the passes it was asked at.
uint32_t psx_vsync_query_hle_at(uint32_t pc);
// Members without braces; returns the formatted length.
int psx_vsync_query_hle_stats_json(char* buf, size_t size);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

}  // extern "C"
