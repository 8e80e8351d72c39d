// The start barrier: holds the emulation thread until the netplay engine
// admits the next simulation step, keeping the engine pumped and ending the
// match softly on a disconnect or a stall. Without an engine (this build)
// netplay is never active and the barrier returns at once.
#pragma once
#include <cstdint>

// buttons: the sampled pad word, or -1 when the caller has none.
void netplay_barrier_admit(int buttons);
// PSX_NET_ADMIT_STALL_MS when it is 2000 to 600000, else 20000; read once.
uint32_t netplay_admit_stall_limit_ms();
// Tests only: forgets the stall limit read from the environment.
void netplay_barrier_reset_for_test();
