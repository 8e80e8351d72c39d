// Rewind: raw machine-state snapshots every few frames in one snapshot ring,
// each with a thumbnail; the player picks one and continues from it, and
// everything after it is forgotten. Snapshots are taken and loaded only in
// psx_rewind_poll, at a safe resume PC. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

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
int psx_rewind_toggle(void);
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

}  // extern "C"
