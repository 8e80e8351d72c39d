// The save-state menu's visible state and its picture: twelve slots, three at
// a time, with thumbnails, dates and disc, drawn in software into one
// 640 x 480 image the host overlay composites over the game. The in-game
// menus own the behaviour and drive this through the two setters.
#pragma once
#include <cstdint>

extern "C" {

constexpr int SAVESTATE_MENU_W = 640, SAVESTATE_MENU_H = 480;

int psx_savestate_menu_set_state(int open, int slot);
int psx_savestate_menu_set_unavailable(const char* text);
void psx_savestate_menu_get_state(int* open, int* slot, int* unavailable);
void psx_savestate_menu_note_slots_changed(void);
int psx_savestate_menu_needs_present(void);
// While open: 1 with the image (redrawn after any change); closed: 0 and nulls.
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
// Redraws since start, for tests of the lazy redraw.
uint32_t psx_savestate_menu_redraws(void);

}  // extern "C"
