// The standard settings and system actions, chosen by flag bits, so every
// console front end offers the same keys and labels; the owner's callbacks
// give them meaning.
#include <cstdlib>

#include "host/menu/runtime_ui_model.h"

namespace {

// The lengths of these lists must match choice_count in kStd, and max there is the length minus
// one.
const char* const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTexture[] = {"Nearest", "Linear"};
const char* const kFmv[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Template for one menu item. The bit says which flag asks for it, and several rows may share a
// bit. The other fields are copied into the item, apart from the negative maxima and the view
// mode's choices, which are replaced on the way.
struct Std {
    int bit;
    const char* key;
    const char* section;
    const char* label;
    const char* help;
    int32_t kind, min, max, step;
    const char* const* choices;
    uint64_t choice_count;
};

// In placing order; max -1, -2, -3 stand for the window scale, resolution
// scale and state slot maxima, and the view mode's choices are filled in.
constexpr int32_t kWinMax = -1, kResMax = -2, kSlotMax = -3;
// Table order decides the order in the menu; bit numbers don't, so bit 19 comes before bit 4. A
// new bit also needs the flag mask in vantro_runtime_ui_create_standard widened, and a further row
// on an existing bit needs its own slot in the item count there.
const Std kStd[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", 2, 0, 2, 1, kFullscreen,
     3},
    {1, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", 1, 1, kWinMax, 1,
     nullptr, 0},
    {2, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", 2, 0, 2, 1,
     nullptr, 0},
    {3, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", 0, 0, 1, 1,
     nullptr, 0},
    {19, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", 1, 0, 100, 10, nullptr,
     0},
    {19, "display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", 1, 0, 100, 10,
     nullptr, 0},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", 0, 0,
     1, 1, nullptr, 0},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", 0, 0, 1, 1, nullptr, 0},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", 2, 0, 1, 1,
     kTexture, 2},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", 2, 0, 3, 1,
     kFmv, 4},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", 1, 1,
     kResMax, 1, nullptr, 0},
    {8, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.", 0,
     0, 1, 1, nullptr, 0},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", 0, 0, 1, 1, nullptr,
     0},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", 0, 0, 1, 1, nullptr, 0},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", 1, 0, 100, 5, nullptr, 0},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.", 3, 0, 0, 0, nullptr, 0},
    {21, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.", 1, 1, kSlotMax, 1,
     nullptr, 0},
    {13, "system.save_state", "System", "Save state", "Save the current state.", 3, 0, 0, 0, nullptr, 0},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", 3, 0, 0, 0, nullptr, 0},
    {20, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.", 0, 0, 1, 1, nullptr,
     0},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", 3, 0, 0, 0, nullptr, 0},
    {17, "system.return_to_launcher", "System", "Return to launcher", "Close the game, open the launcher. Press twice.",
     3, 0, 0, 0, nullptr, 0},
    {18, "system.quit", "System", "Quit game", "Close the game. Press twice.", 3, 0, 0, 0, nullptr, 0},
};

// Each pass clears the lowest set bit, so the loop runs once per set bit and 0 gives 0.
int popcount64(uint64_t v) {
    int n = 0;
    for (; v; v &= v - 1) n++;
    return n;
}

}  // namespace

// Builds the item array from the chosen flags, appends the caller's extra items and hands the
// result to vantro_runtime_ui_create. Returns null for a null description, an empty menu, missing
// extra items, a failed allocation or a failed create.
extern "C" VantroRuntimeUi* vantro_runtime_ui_create_standard(const VantroRuntimeUiStandardDesc* desc) {
    if (!desc) return nullptr;
    // Higher bits have no row in the table; left in, they would be counted below and reserve items
    // that are never filled.
    const uint64_t flags = desc->flags & ((uint64_t(1) << 22) - 1);
    // Bit 19 stands for two rows and so counts twice: bits 0 and 19 with one extra item give 2 + 1
    // + 1 = 4.
    const uint64_t count = uint64_t(popcount64(flags)) + ((flags >> 19) & 1) + desc->extra_count;
    if (!count || (desc->extra_count && !desc->extra_items)) return nullptr;
    // Zeroed memory matters, since the loop doesn't set every field; values, for one, stays null
    // except for the view mode.
    auto* items = static_cast<VantroRuntimeUiItem*>(std::calloc(size_t(count), sizeof(VantroRuntimeUiItem)));
    const char** confirm = nullptr;
    const char** view_labels = nullptr;
    int32_t* view_values = nullptr;
    // Can be called at any stage, because the pointers start as null and freeing null does
    // nothing.
    auto fail = [&]() -> VantroRuntimeUi* {
        std::free(items);
        std::free(confirm);
        std::free(view_labels);
        std::free(view_values);
        return nullptr;
    };
    if (!items) return fail();
    // One text per item, at the same index as the item. Entries stay null except for the launcher
    // and quit items.
    if (flags & ((1u << 17) | (1u << 18))) {
        confirm = static_cast<const char**>(std::calloc(size_t(count), sizeof(char*)));
        if (!confirm) return fail();
    }
    uint64_t view_n = 0;
    if (flags & (1u << 2)) {
        // Native is always offered, the other two only if their view mode bit is set, so n is 1 to
        // 3 and matches the entries filled in below.
        const uint64_t n = 1 + ((desc->view_mode_flags >> 1) & 1) + ((desc->view_mode_flags >> 2) & 1);
        view_labels = static_cast<const char**>(std::calloc(size_t(n), sizeof(char*)));
        view_values = static_cast<int32_t*>(std::calloc(size_t(n), sizeof(int32_t)));
        if (!view_labels || !view_values) return fail();
        view_labels[view_n] = desc->native_label ? desc->native_label : "Native";
        view_values[view_n++] = 0;
        // The value stored is the mode, not the position: with only native and adaptive offered,
        // the second choice still has value 2.
        if (desc->view_mode_flags & 2) {
            view_labels[view_n] = desc->fixed_label ? desc->fixed_label : "16:9 fixed";
            view_values[view_n++] = 1;
        }
        if (desc->view_mode_flags & 4) {
            view_labels[view_n] = desc->adaptive_label ? desc->adaptive_label : "Adaptive";
            view_values[view_n++] = 2;
        }
    }
    uint64_t at = 0;
    for (const Std& s : kStd) {
        if (!(flags & (uint64_t(1) << s.bit))) continue;
        VantroRuntimeUiItem& it = items[at];
        it.key = s.key;
        it.section = s.section;
        it.label = s.label;
        it.help = s.help;
        it.kind = s.kind;
        it.min = s.min;
        it.max = s.max;
        it.step = s.step;
        it.choices = s.choices;
        it.choice_count = s.choice_count;
        // The placeholder from the table gives way to the caller's limit, or to a default if that
        // is zero or negative.
        if (s.max == kWinMax) it.max = desc->window_scale_max > 0 ? desc->window_scale_max : 8;
        if (s.max == kResMax) it.max = desc->resolution_scale_max > 0 ? desc->resolution_scale_max : 8;
        if (s.max == kSlotMax) it.max = desc->state_slot_max > 0 ? desc->state_slot_max : 10;
        if (s.bit == 2) {
            it.choices = view_labels;
            it.choice_count = view_n;
            it.values = view_values;
        }
        // The flag that brings this row in also made the array above be allocated, so confirm
        // isn't null here.
        if (s.bit == 17) confirm[at] = "Press again for the launcher";
        if (s.bit == 18) confirm[at] = "Press again to quit";
        at++;
    }
    // A plain struct copy: the strings and arrays an extra item points to still belong to the
    // caller and are not freed here.
    for (uint64_t i = 0; i < desc->extra_count; i++) items[at++] = desc->extra_items[i];
    // Works on a copy, so the caller's description stays unchanged and its own items are replaced
    // by the list built here.
    VantroRuntimeUiDesc base = desc->base;
    base.items = items;
    base.item_count = at;
    VantroRuntimeUi* ui = vantro_runtime_ui_create(&base);
    if (!ui) return fail();
    // The arrays pass to the menu only once it exists; until then a failure frees them here. The
    // view mode item points into the two view arrays, so they have to live as long as the items.
    ui->owned_items = items;
    ui->owned_view_labels = view_labels;
    ui->owned_view_values = view_values;
    ui->confirm_texts = confirm;
    return ui;
}
