// What the CPU core asks of the machine states: whether a save waits for the
// next interrupt check, the state armed for the game's start, and whether
// guest threads switch in place (the deterministic scheduler the rewind and
// the state check need) rather than on host fibers. The states
// (runtime/src/state) fill the slots from a static initialiser; the empty
// record answers as a build without them. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

struct PsxStateLinks {
    // Non-zero while a save state waits: the interrupt check polls at once.
    const int32_t* savestate_pending;
    int (*boot_capture)(CPUState* cpu);
    int (*hle_scheduler_enabled)(void);
};
// Hidden: one program reaches it without the GOT.
extern PsxStateLinks g_psx_state_links __attribute__((visibility("hidden")));

}  // extern "C"
