// Whether a debug recorder listens to the machine's events: every call site
// tests this word first, so a recorder that is off costs one predictable
// branch. Emulation thread only.
#pragma once
#include <cstdint>

extern "C" {

enum : int32_t {
    PSX_EVENT_RING = 1,      // the event ring records (while the debug server serves)
    PSX_EVENT_DEVTRACE = 2,  // the device trace notes raised interrupts
};
extern int32_t g_psx_event_interest;

}  // extern "C"
