#include "host/platform/plat_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<bool> s_lost{false};
// The window's connection once the frame loop looks after it.
std::atomic<void*> s_watched{nullptr};
std::atomic<void (*)()> s_end{nullptr};
std::atomic<bool> s_ending{false};

// Xlib's default I/O error handler ends the process; this one notes the
// loss. While the session starts nothing would look at the note, so the end
// is taken here, once; later it returns, and Xlib calls the exit hook, which
// returning from keeps the process alive with the display marked dead
// (libX11 1.7 and later) until the frame loop ends the session.
using IoHandler = int (*)(void* display);
using SetIoHandler = IoHandler (*)(IoHandler handler);
using ExitHandler = void (*)(void* display, void* user);
using SetExitHandler = void (*)(void* display, ExitHandler handler, void* user);

int on_io_error(void*) {
    s_lost.store(true);
    if (s_watched.load()) return 0;
    void (*end)() = s_end.load();
    if (end && !s_ending.exchange(true)) end();
    return 0;
}
void on_display_lost(void*, void*) { s_lost.store(true); }

// Xlib's entry points, looked up in the copy already loaded (the video
// driver's, or the program's own); null where there is none.
void* xlib_symbol(const char* name) {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return nullptr;
    void* sym = dlsym(xlib, name);
    dlclose(xlib);
    return sym;
}

}  // namespace

bool plat_display_guard(void (*end)()) {
    s_end.store(end);
    auto set_io = reinterpret_cast<SetIoHandler>(xlib_symbol("XSetIOErrorHandler"));
    if (!set_io) return false;
    set_io(on_io_error);
    return true;
}

bool plat_display_watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    auto set_exit = reinterpret_cast<SetExitHandler>(xlib_symbol("XSetIOErrorExitHandler"));
    auto set_io = reinterpret_cast<SetIoHandler>(xlib_symbol("XSetIOErrorHandler"));
    // Without the exit hook a returning handler would still end the process in Xlib.
    if (!set_exit || !set_io) return false;
    set_exit(info.info.x11.display, on_display_lost, nullptr);
    s_watched.store(info.info.x11.display);
    set_io(on_io_error);
    return true;
#else
    return false;
#endif
}

bool plat_display_lost() { return s_lost.load(); }
