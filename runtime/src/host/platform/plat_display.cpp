#include "host/platform/plat_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<bool> s_lost{false};

// Xlib's default I/O error handler ends the process; this one only notes the
// loss and returns. Xlib then calls the exit hook, which returning from keeps
// the process alive with the display marked dead (libX11 1.7 and later).
using IoHandler = int (*)(void* display);
using SetIoHandler = IoHandler (*)(IoHandler handler);
using ExitHandler = void (*)(void* display, void* user);
using SetExitHandler = void (*)(void* display, ExitHandler handler, void* user);

int on_io_error(void*) {
    s_lost.store(true);
    return 0;
}
void on_display_lost(void*, void*) { s_lost.store(true); }

}  // namespace

bool plat_display_watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    // Xlib is already loaded by the video driver; it is only looked up here.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return false;
    auto set_exit = reinterpret_cast<SetExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
    auto set_io = reinterpret_cast<SetIoHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    // Without the exit hook a returning handler would still end the process in Xlib.
    const bool ok = set_exit && set_io;
    if (ok) {
        set_exit(info.info.x11.display, on_display_lost, nullptr);
        set_io(on_io_error);
    }
    dlclose(xlib);
    return ok;
#else
    return false;
#endif
}

bool plat_display_lost() { return s_lost.load(); }
