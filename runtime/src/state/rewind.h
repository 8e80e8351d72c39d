// Rewind: raw machine-state snapshots every few frames in one snapshot ring,
// each with a thumbnail; the player picks one and continues from it, and
// everything after it is forgotten. Snapshots are taken and loaded only in
// psx_rewind_poll, at a safe resume PC. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

// The history's depth and interval when the player set none (the launcher shows the same).
constexpr int kRewindDefaultDepth = 50, kRewindDefaultInterval = 15;

extern "C" {

void psx_rewind_set_enabled(int flag);
void psx_rewind_set_depth(int depth);
void psx_rewind_set_interval(int frames);
void psx_rewind_configure(uint32_t bios, uint32_t entry);
void psx_rewind_shutdown(void);
int psx_rewind_discard_history(void);
int psx_rewind_enabled(void);
int psx_rewind_is_open(void);
int psx_rewind_snap_count(void);
uint32_t psx_rewind_interval(void);
uint32_t psx_rewind_depth(void);
int psx_rewind_title_blocked(void);
void psx_rewind_set_title_blocked(int flag);
void psx_rewind_note_frame(void);
// A successful load resumes the guest through the scheduler's top level when
// the resume hook says one runs; otherwise it returns with the context loaded.
void psx_rewind_poll(CPUState* ctx, uint32_t hint_pc);
// A snapshot is due or a chosen one waits: the next safe point should call psx_rewind_poll.
int psx_rewind_poll_wanted(void);
int psx_rewind_toggle(void);
// The selected entry of the history (0 the oldest).
int psx_rewind_selection(void);
// Browser navigation from the four held inputs and the time in milliseconds:
// presses act at once, a held direction repeats after 280 ms every 70 ms.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint64_t now);
// Slide animation of the panel (180 ms in or out) and its picture, 640 x 176.
void psx_rewind_present_tick(uint64_t now);
float psx_rewind_slide(void);
int psx_rewind_needs_present(void);
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);
// The bytes of the HD texture residencies kept with the snapshots.
uint64_t psx_rewind_hd_residency_bytes(void);
void psx_rewind_move(int delta);
int psx_rewind_accept(void);
int psx_rewind_cancel(void);
// The ticks (rewind frame numbers) of the history, oldest first; the count.
int psx_rewind_ticks(uint32_t* out, int max);
// Chooses the snapshot of this tick for the next poll (the browser's accept, without the browser).
int psx_rewind_choose_tick(uint32_t tick);
uint32_t psx_rewind_frame(void);
const uint32_t* psx_rewind_thumb(int index);  // 128 x 96, null when out of range
void psx_rewind_set_resume_hook(int (*can_resume)(void));
// The most the snapshots' HD residencies may hold together (32 MiB; 0 puts that back; tests make it smaller).
void psx_rewind_set_hd_budget(uint64_t bytes);

}  // extern "C"
