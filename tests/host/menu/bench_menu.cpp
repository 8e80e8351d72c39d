// The menu's software frame (the fallback game menu draws one per pause-loop
// pass) and the OSD message composition.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/menu/osd.h"
#include "host/menu/runtime_ui.h"

namespace {

// Reports an item's lowest value instead of a real setting, such as 1 for the window size and 0
// for the volume, so the drawn values stay the same from frame to frame.
int get(void*, const VantroRuntimeUiItem* it, int32_t* out) {
    *out = it->min;
    return 1;
}

const VantroRuntimeUiItem kItems[] = {
    {"display.fullscreen", "Display", "Fullscreen", "Windowed, borderless or exclusive fullscreen.", VANTRO_UI_TOGGLE,
     0, 1, 1},
    {"display.window_scale", "Display", "Window size", "Window width in steps of 320 pixels.", VANTRO_UI_RANGE, 1, 4,
     1},
    {"audio.volume", "Audio", "Volume", "Host output volume.", VANTRO_UI_RANGE, 0, 100, 5},
    {"system.resume", "Game", "Resume", "Return to your game.", VANTRO_UI_ACTION},
};

void BM_MenuSoftwareFrame640x480(benchmark::State& state) {
    VantroRuntimeUiDesc d{};
    d.title = "Game menu";
    d.subtitle = "Paused";
    d.items = kItems;
    // Must match the length of kItems: an item added there needs a higher count here.
    d.item_count = 4;
    d.get = get;
    d.platform = "psx";
    VantroRuntimeUi* ui = vantro_runtime_ui_create(&d);
    // Opened by the section name that the first two items carry, before the timed loop starts.
    vantro_runtime_ui_open_section(ui, "Display");
    std::vector<uint32_t> px(640 * 480);
    for (auto _ : state) {
        // Repaints all 307,200 pixels so that no frame is drawn over the previous one; this fill
        // is part of the measured time.
        std::fill(px.begin(), px.end(), 0xFF10151Cu);
        vantro_runtime_ui_render_argb8888(ui, px.data(), 640, 480, 640 * 4);
        benchmark::DoNotOptimize(px.data());
    }
    vantro_runtime_ui_destroy(ui);
}
BENCHMARK(BM_MenuSoftwareFrame640x480);

void BM_OsdMessageCompose(benchmark::State& state) {
    const uint32_t* px;
    int w, h;
    for (auto _ : state) {
        // Pushed inside the loop, so each image request follows a new message.
        host_osd_push("Memory card: the card in slot one is full, free some blocks.", 2000);
        benchmark::DoNotOptimize(host_osd_image(&px, &w, &h));
    }
    host_osd_reset();
}
BENCHMARK(BM_OsdMessageCompose);

}  // namespace
