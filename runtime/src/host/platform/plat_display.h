// Losing the window system under a running session. On X11 a broken
// connection otherwise ends the process from inside Xlib (exit with no
// teardown, or a hang in the exit handlers while other threads still run).
#pragma once

struct SDL_Window;

// Before SDL opens the display: from here on a broken connection ends the
// process through end (which must not return) instead of inside Xlib, until
// plat_display_watch hands the window's connection to the frame loop. Called
// again, only end is replaced. False when there is no Xlib to watch.
bool plat_display_guard(void (*end)());
// Watches the display connection behind the window: once it breaks, Xlib's
// calls return at once and plat_display_lost answers true; the frame loop
// ends the session. False when the window system offers no such watch (not
// X11, or an Xlib without it).
bool plat_display_watch(SDL_Window* window);
bool plat_display_lost();
