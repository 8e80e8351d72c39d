// The loops that hold the game: while one runs no guest instruction does,
// and the window stays alive (events, presents, on-screen display). The host
// frame enters them at the end of its host steps; each returns when its
// reason is gone. Emulation thread only.
#pragma once
#include <cstdint>

extern "C" {

void runtime_menu_host_loop(void);
void savestate_menu_host_pause_loop(void);
void rewind_host_pause_loop(void);
// host_pause_loop (declared with the host frame) holds while the pause stack is not empty.

// The host frame's menu steps after the event drain: the pause service, the
// fallback menu's pad chord; then the loops in their order.
void host_menu_frame_steps(void);
void host_menu_pause_loops(void);
// Headless, while the debug server holds a host pad: the rewind shortcut, the
// fast-forward chords, the frame's rewind count and the browser's loop.
void host_menu_headless_steps(void);
// Non-zero while one of the loops has a reason to run (a menu open, a pause held).
int host_menu_loop_pending(void);
// Player 1's gamepad buttons that one-button shortcuts take from the game this frame
// (g_p1_claimed_buttons); a button stays taken while it is held.
void host_menu_claim_pad_buttons(void);
// The four pad chord codes of the shortcuts (rewind, save-state menu, fast forward, its toggle); null: none.
void host_menu_set_pad_chords(const int32_t* codes);
// The fast-forward key and pad chords: the held chord's fast forward, and the
// latched toggle's presses (exactly as the toggle shortcut).
void fast_forward_toggle_poll_buttons(void);
extern int g_hotkey_pad_fast_forward;
// One present while paused: the last picture, the OSD and the menus over it.
void rewind_pause_present(void);

}  // extern "C"
