// The game window the menu host tests give the host: a dummy-driver SDL window.
#pragma once
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>

#include "present/frame/present.h"

namespace menu_test {

inline void open_window(const char* title) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    sdl_window = SDL_CreateWindow(title, 0, 0, 640, 480, 0);
    ASSERT_NE(sdl_window, nullptr);
}

inline void close_window() {
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace menu_test
