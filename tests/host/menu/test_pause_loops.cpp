// The pause loops in a dummy-driver window: the key that closes the rewind
// browser ends its loop, and the keys queued behind it are left for the
// game's frame instead of being drained with it; the save-state menu shows a
// block that begins while it is open.
#include <gtest/gtest.h>
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/input/host_keymap.h"
#include "host/menu/hotkeys.h"
#include "host/menu/pause_loops.h"
#include "menu_test_window.h"
#include "state/rewind.h"
#include "state/savestate_menu.h"
#include "state/savestate_slots.h"

namespace {

void push_key(Uint32 type, SDL_Keycode sym, SDL_Scancode scan) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scan;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST(PauseLoops, KeysBehindTheOneThatClosesRewindStayForTheGame) {
    menu_test::open_window("pause loops");
    host_keymap_load(nullptr);
    // The loop only ends on its key: were F8 not the rewind key, it would never return.
    ASSERT_TRUE(host_keymap_match_event(HK_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0));
    psx_rewind_set_enabled(1);
    psx_rewind_configure(0, 0x80010000u);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    ASSERT_TRUE(psx_rewind_is_open());
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // One batch, as keys typed during a slow frame arrive: F8 closes the browser,
    // then the save-state menu's key and a letter for the game.
    push_key(SDL_KEYDOWN, SDLK_F8, SDL_SCANCODE_F8);
    push_key(SDL_KEYUP, SDLK_F8, SDL_SCANCODE_F8);
    push_key(SDL_KEYDOWN, SDLK_F7, SDL_SCANCODE_F7);
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    rewind_host_pause_loop();
    EXPECT_FALSE(psx_rewind_is_open());
    std::vector<SDL_Keycode> left;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
            left.push_back(e.type == SDL_KEYDOWN ? e.key.keysym.sym : -e.key.keysym.sym);
    EXPECT_EQ(left, (std::vector<SDL_Keycode>{-SDLK_F8, SDLK_F7, SDLK_a}));
    psx_rewind_shutdown();
    psx_rewind_set_enabled(0);
    present_sw_shutdown();  // its renderer belongs to this window
    menu_test::close_window();
}

// Saving is blocked after the menu opened (the menu was published as
// available): the open menu must say so without waiting for a slot change.
// The menu loop holds this thread, so another one watches the menu's state
// and closes it once the text is there (or after five seconds).
TEST(PauseLoops, TheSaveStateMenuShowsABlockThatBeginsWhileItIsOpen) {
    menu_test::open_window("save states");
    host_keymap_load(nullptr);
    savestate_set_title_blocked(0);
    savestate_menu_toggle(SDLK_F7);
    int unavailable = -1;
    psx_savestate_menu_get_state(nullptr, nullptr, &unavailable);
    ASSERT_EQ(unavailable, 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    savestate_set_title_blocked(1);
    std::atomic<bool> shown{false};
    std::thread watcher([&shown] {
        for (int i = 0; i < 1000 && !shown; ++i) {
            int u = 0;
            psx_savestate_menu_get_state(nullptr, nullptr, &u);
            shown = u != 0;
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        push_key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    });
    savestate_menu_host_pause_loop();
    watcher.join();
    EXPECT_TRUE(shown) << "the open menu kept offering save and load";
    EXPECT_FALSE(savestate_menu_open);
    savestate_set_title_blocked(0);
    present_sw_shutdown();
    menu_test::close_window();
}

}  // namespace
