#include "host/menu/menu_theme.h"

void launcher_theme_for_game(LauncherTheme* out, const char*) {
    if (!out) return;
    // A dark slate theme with a warm accent; opaque everywhere.
    *out = LauncherTheme{
        {0.063f, 0.082f, 0.110f, 1.0f},  // background
        {0.086f, 0.110f, 0.145f, 1.0f},  // background2
        {0.110f, 0.137f, 0.180f, 1.0f},  // panel
        {0.149f, 0.184f, 0.239f, 1.0f},  // panel_hovered
        {0.165f, 0.204f, 0.263f, 1.0f},  // control
        {0.224f, 0.275f, 0.353f, 1.0f},  // control_hovered
        {0.290f, 0.341f, 0.420f, 1.0f},  // border
        {0.945f, 0.643f, 0.235f, 1.0f},  // accent
        {0.600f, 0.404f, 0.145f, 1.0f},  // accent_dim
        {0.063f, 0.047f, 0.024f, 1.0f},  // accent_text
        {0.980f, 0.784f, 0.345f, 1.0f},  // accent2
        {0.925f, 0.941f, 0.961f, 1.0f},  // text
        {0.600f, 0.647f, 0.710f, 1.0f},  // text_muted
        {0.400f, 0.800f, 0.478f, 1.0f},  // good
        {0.937f, 0.427f, 0.373f, 1.0f},  // warn
        {0.980f, 0.784f, 0.345f, 1.0f},  // focus_ring
        8,
        16,
        24,
        6,
        14,
        44,
    };
}
