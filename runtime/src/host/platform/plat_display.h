// Losing the window system under a running session. On X11 a broken
// connection otherwise ends the process from inside Xlib (exit with no
// teardown, or a hang in the exit handlers while other threads still run).
#pragma once

struct SDL_Window;

// Watches the display connection behind the window: once it breaks, Xlib's
// calls return at once and plat_display_lost answers true. False when the
// window system offers no such watch (not X11, or an Xlib without it).
bool plat_display_watch(SDL_Window* window);
bool plat_display_lost();
