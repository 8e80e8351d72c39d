// Pad frames in the canonical form peers exchange, and the Start-button
// traces that compare when a press becomes visible offline and online.
// Emulation thread only.
#pragma once
#include <cstdint>

struct PsxNetPad;

extern "C" {

void psx_netplay_normalize_pad(PsxNetPad* pad);

// Each switch is read once from its variable ("1" exactly turns it on).
int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
int psx_start_consumer_enabled(void);

// Samples below 0 print "na".
void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons);

}  // extern "C"
