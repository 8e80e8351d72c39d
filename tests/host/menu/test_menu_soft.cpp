// The software menu renderer's layout, backdrop and status timing, probed in
// the pixels, and its pointer hit test.
#include <gtest/gtest.h>

#include <vector>

#include "host/menu/menu_theme.h"
#include "host/menu/runtime_ui.h"

namespace {

// Both items share this value because the callbacks ignore which item is meant. It outlives each
// test, so a test that depends on it sets it first.
int32_t g_value = 3;
int get(void*, const VantroRuntimeUiItem*, int32_t* out) {
    *out = g_value;
    return 1;
}
int set(void*, const VantroRuntimeUiItem*, int32_t v) {
    g_value = v;
    return 1;
}

const VantroRuntimeUiItem kItems[] = {
    {"audio.volume", "Audio", "Volume", "Host output volume.", VANTRO_UI_RANGE, 0, 10, 1},
    {"x", "Audio", "Other", "", VANTRO_UI_TOGGLE, 0, 1, 1},
};

// The caller owns the result and has to destroy it.
VantroRuntimeUi* make(uint32_t layout = 0) {
    VantroRuntimeUiDesc d{};
    d.title = "Game menu";
    d.items = kItems;
    d.item_count = 2;
    d.get = get;
    d.set = set;
    d.platform = "psx";
    d.layout_flags = layout;
    return vantro_runtime_ui_create(&d);
}

uint32_t rgb(const LauncherThemeColor& c) {
    return 0xFF000000u | uint32_t(c.r * 255) << 16 | uint32_t(c.g * 255) << 8 | uint32_t(c.b * 255);
}

// The fill colour plays the part of the game's image under the menu. The renderer takes its pitch
// in bytes, hence w * 4, while at() counts in pixels and checks no bounds.
struct Shot {
    int w, h;
    std::vector<uint32_t> px;
    Shot(int w_, int h_, uint32_t fill) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    void render(VantroRuntimeUi* ui) { vantro_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4); }
};

TEST(MenuSoft, PanelScalesWithTheImageHeight) {
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    // The panel is 244 * s wide in each case and centred: at 640 x 480 it starts at (640 - 488) /
    // 2 = 76, with its top at 6 * 2 = 12.
    struct Case {
        int w, h, s, panel_w;
    } cases[] = {{320, 200, 1, 244}, {640, 480, 2, 488}, {1920, 1080, 4, 976}};
    for (const Case& c : cases) {
        VantroRuntimeUi* ui = make();
        vantro_runtime_ui_open(ui);
        Shot shot(c.w, c.h, 0xFF808080u);
        shot.render(ui);
        const int x0 = (c.w - c.panel_w) / 2, y0 = 6 * c.s;
        // The accent frame's corners, and the game dimmed to the left of the panel.
        EXPECT_EQ(shot.at(x0, y0), rgb(th.accent2)) << c.w;
        EXPECT_EQ(shot.at(x0 + c.panel_w - 1, c.h - 6 * c.s - 1), rgb(th.accent2)) << c.w;
        // The pixel just outside must differ, which pins the frame's left edge exactly.
        EXPECT_NE(shot.at(x0 - 1, y0), rgb(th.accent2)) << c.w;
        if (x0 > 0) EXPECT_EQ(shot.at(0, c.h / 2), 0xFF3E3E3Eu) << c.w;  // 0x80 x 125 / 255
        // The selected row (the first section) is lit across the panel.
        const int row_top = 38 * c.s - 3 * c.s;
        EXPECT_EQ(shot.at(x0 + 4 * c.s, row_top + 1), rgb(th.control_hovered)) << c.w;
        vantro_runtime_ui_destroy(ui);
    }
}

TEST(MenuSoft, BackdropDimExtremes) {
    VantroRuntimeUi* ui = make();
    vantro_runtime_ui_open(ui);
    vantro_runtime_ui_set_backdrop(ui, 1.0f, 1.0f);
    // The fill has alpha 0, so both probes also show that the renderer writes an opaque alpha. x =
    // 2 lies well left of the panel, which starts at 76.
    Shot black(640, 480, 0x00C0C0C0u);
    black.render(ui);
    EXPECT_EQ(black.at(2, 240), 0xFF000000u);
    vantro_runtime_ui_set_backdrop(ui, 0.0f, 1.0f);
    Shot clear(640, 480, 0x00C0C0C0u);
    clear.render(ui);
    EXPECT_EQ(clear.at(2, 240), 0xFFC0C0C0u);  // untouched, but opaque
    vantro_runtime_ui_destroy(ui);
}

TEST(MenuSoft, StatusLastsOneFramePerTick) {
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    VantroRuntimeUi* ui = make();
    vantro_runtime_ui_open(ui);
    vantro_runtime_ui_set_status(ui, "IIIIIIII");
    // The status line's row at 320 x 200: accent pixels while it shows.
    auto status_lit = [&](Shot& s) {
        for (int y = 200 - 6 - 12; y < 200 - 6 - 12 + 7; y++)
            for (int x = 150; x < 275; x++)
                if (s.at(x, y) == rgb(th.accent2)) return true;
        return false;
    };
    // Rendering is the only call that advances the countdown: frames 0 to 179 show the status and
    // frame 180 no longer does. A fresh image each time keeps old pixels from counting.
    for (int frame = 0; frame < 181; frame++) {
        Shot s(320, 200, 0xFF000000u);
        s.render(ui);
        EXPECT_EQ(status_lit(s), frame < 180) << frame;
    }
    vantro_runtime_ui_destroy(ui);
}

TEST(MenuSoft, PointerSteppersActOnlyWhenPressAndReleaseMeet) {
    VantroRuntimeUi* ui = make(1);
    vantro_runtime_ui_open_section(ui, "Audio");
    g_value = 3;
    // 640 x 480: s = 2, panel from x 76, rows from y 70 (26s high), boxes 22s square at the row's top + 2s.
    const int s = 2, panel_x = 76, right = panel_x + 488 - 8 * s, plus_x = right - 22 * s;
    const int minus_x = plus_x - 22 * s - s * (6 * 1 + 8), y = 38 * s - 3 * s + 2 * s + 5;
    // Pressed on plus but released on minus: neither may act. The complete clicks that follow then
    // move the value by the item's step of 1, to 4 and back to 3, so the broken click must leave
    // nothing behind.
    vantro_runtime_ui_handle_pointer(ui, 640, 480, plus_x + 4, y, 1);
    vantro_runtime_ui_handle_pointer(ui, 640, 480, minus_x + 4, y, 0);
    EXPECT_EQ(g_value, 3);
    vantro_runtime_ui_handle_pointer(ui, 640, 480, plus_x + 4, y, 1);
    vantro_runtime_ui_handle_pointer(ui, 640, 480, plus_x + 4, y, 0);
    EXPECT_EQ(g_value, 4);
    vantro_runtime_ui_handle_pointer(ui, 640, 480, minus_x + 4, y, 1);
    vantro_runtime_ui_handle_pointer(ui, 640, 480, minus_x + 4, y, 0);
    EXPECT_EQ(g_value, 3);
    vantro_runtime_ui_destroy(ui);
}

}  // namespace
