// The host's on-screen display: one timed message, a status line, a
// statistics block, two diagnostic lines and the volume bar, composed into
// ARGB images; presenters ask whether a present is needed and report it.
// Also the host volume the audio applies. Emulation thread only.
#pragma once
#include <cstdint>

#include "psx_host_notices.h"

struct SDL_Renderer;

extern "C" {

// The message shown now; null when none is.
const char* host_osd_message(void);
void host_osd_set_status(const char* text);
int host_osd_set_diagnostics(const char* first, const char* second);
int host_osd_set_stats(const char* text);
void host_osd_show_volume(int percent, int duration_ms);
int host_volume_get(void);
void host_volume_set(int value);
int host_volume_adjust(int delta);
int host_osd_needs_present(void);
int host_osd_image(const uint32_t** pixels, int* width, int* height);
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
void host_osd_present_done(void);
// Everything over the software path's frame: text, volume, rewind strip, host menus.
void host_osd_draw_sdl(SDL_Renderer* renderer);
// Times of the compositions so far (tests of the lazy composition).
uint32_t host_osd_compositions(void);
// Back to the start-up state (tests).
void host_osd_reset(void);
// The clock the display reads (SDL_GetTicks; tests replace it).
void host_osd_set_clock(uint32_t (*now_ms)(void));

}  // extern "C"
