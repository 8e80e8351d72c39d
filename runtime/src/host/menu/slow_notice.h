// The word on screen when the watchdog finds the game drawing too few frames
// to keep up: what the settings are and where to lower them. Emulation thread.
#pragma once

extern "C" {

// Once a frame; shows the note the first time the game falls behind in a session.
void host_slow_notice_tick(void);
// A new session may fall behind again and is told again.
void host_slow_notice_reset(void);

}  // extern "C"
