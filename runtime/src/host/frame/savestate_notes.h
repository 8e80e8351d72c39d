// What the save-state and rewind code tells the front end after a save, a
// load or a refusal: the message, the input guard after a load, and the
// presentation resets that bring the presenter in line with a restored machine.
#pragma once
#include <cstdint>

extern "C" {

// Shows the message (log and window title); a successful load arms the input guard (host input's).
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_refused(int a, int b, const char* text);
// After a state load or rewind step: the presenter presents again and re-times.
void psx_frontend_on_savestate_loaded(void);
// Once per frame: the window title drops the note when its time is over.
void psx_frontend_notes_tick(void);
// The last message shown and how long it stays (ms).
const char* psx_frontend_last_note(uint32_t* duration_ms);

}  // extern "C"
