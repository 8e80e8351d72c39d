// One launcher frame, the ImGui build of the main screen (the dashboard of a
// first start, no disc yet) and its OpenGL render, at 1280 x 800 on the
// offscreen driver (llvmpipe).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "launcher/app/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/look/launcher_theme.h"
#include "launcher/app/launcher_ui.h"
#include "launcher/look/launcher_assets.h"

// Opens a hidden launcher window, fills a model from a bare game description and times repeated
// bench frames. Setup, warm-up and teardown sit outside the timed loop, so only the frame call is
// measured.
static void BM_LauncherFrame1280x800(benchmark::State& state) {
    // The final 0 keeps a driver already set in the environment. SDL reads these names when it
    // initialises, so they must be set before the window opens.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    launcher_platform_set_hidden_window(1);
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, "bench", 1280, 800)) {
        state.SkipWithError("no OpenGL 3.3 window on this machine");
        // SkipWithError only marks the run as failed; without this return the code would go on
        // with no window.
        return;
    }
    SDL_SetWindowSize(p.window, 1280, 800);
    launcher_platform_refresh_metrics(&p);
    VantroLauncherCGameInfo game{};
    game.title = "Bench";
    game.console_name = "PLAYSTATION";
    game.max_players = 2;
    game.memcard_slot_count = 2;
    VantroLauncherCSettings settings{};
    // Static storage outlives the call, and the library may call this function several times, so
    // the model is initialised again each time.
    static LauncherModel m;
    launcher_model_init(&m, &settings, &game, "");
    LauncherTheme theme;
    launcher_theme_for_game(&theme, m.profile->key);
    launcher_backend_set_assets_directory(PSXV_ASSETS_DIR);
    launcher_ui_bench_begin(&p, &m, &theme);
    // Three untimed frames keep first-frame work out of the result.
    for (int warm = 0; warm < 3; ++warm) launcher_ui_bench_frame(&p, &m, &theme);
    for (auto _ : state) launcher_ui_bench_frame(&p, &m, &theme);
    state.counters["width"] = p.pixel_width;
    state.counters["height"] = p.pixel_height;
    launcher_ui_bench_end();
    launcher_backend_set_assets_directory(nullptr);
    launcher_platform_close(&p);
}
BENCHMARK(BM_LauncherFrame1280x800)->Unit(benchmark::kMillisecond);
