// The haptics mixer the host frame hands to rumble and force feedback,
// created on first use. A set-up that fails leaves the run without rumble.
#pragma once

extern "C" {

struct PsxHostHaptics;
// The mixer, or null when haptics could not be set up (logged once; never retried).
PsxHostHaptics* psx_host_haptics_acquire(void);
void psx_host_haptics_release(void);
// Tests replace the host set-up (1 ready, 0 failed with *why set); returns the
// previous one. Null restores SDL's.
typedef int (*PsxHapticsFactory)(const char** why);
PsxHapticsFactory psx_host_haptics_set_factory(PsxHapticsFactory factory);

}  // extern "C"
