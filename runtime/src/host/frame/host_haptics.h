// The haptics router rumble and force feedback share (one port), created on
// first use. A set-up that fails leaves the run without rumble.
#pragma once

struct ViHaptics;

extern "C" {

// The router, or null when it could not be set up (logged once; never retried).
ViHaptics* psx_host_haptics_acquire(void);
void psx_host_haptics_release(void);
// Tests replace the set-up; returns the previous one. Null restores the default.
typedef ViHaptics* (*PsxHapticsFactory)(const char** why);
PsxHapticsFactory psx_host_haptics_set_factory(PsxHapticsFactory factory);

}  // extern "C"
