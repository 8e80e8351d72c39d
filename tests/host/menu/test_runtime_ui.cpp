// The menu model and the standard layout: pages from section paths, value
// stepping, two-press confirmation, navigation and the standard items.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/menu/runtime_ui.h"

namespace {

// An owner that keeps values by key and counts the calls the model makes.
struct Owner {
    // A key missing here makes get return 0, which tells the model that there is no value.
    std::map<std::string, int32_t> values;
    // Calls are counted apart from the values, so a test can tell a setter that was not called
    // from one that wrote the same value again.
    std::map<std::string, int> sets, actions;
    std::vector<int> open_calls;
    // Being present is what disables a key; the number stored with it is not read.
    std::map<std::string, int> disabled;

    static Owner* of(void* u) { return static_cast<Owner*>(u); }
    static int get(void* u, const VantroRuntimeUiItem* it, int32_t* out) {
        // A null key is looked up as an empty one, since a std::string cannot be built from null.
        auto f = of(u)->values.find(it->key ? it->key : "");
        if (f == of(u)->values.end()) return 0;
        *out = f->second;
        return 1;
    }
    static int set(void* u, const VantroRuntimeUiItem* it, int32_t v) {
        of(u)->values[it->key] = v;
        of(u)->sets[it->key]++;
        return 1;
    }
    static int action(void* u, const VantroRuntimeUiItem* it) {
        of(u)->actions[it->key]++;
        return 1;
    }
    static int enabled(void* u, const VantroRuntimeUiItem* it) {
        return !of(u)->disabled.count(it->key ? it->key : "");
    }
    static void open_changed(void* u, int open) { of(u)->open_calls.push_back(open); }

    // The model gets this object's address as its user pointer and passes it to each callback, so
    // the Owner must stay in place until the model is destroyed.
    VantroRuntimeUiDesc desc(const VantroRuntimeUiItem* items, size_t n) {
        VantroRuntimeUiDesc d{};
        d.items = items;
        d.item_count = n;
        d.user = this;
        d.get = get;
        d.set = set;
        d.action = action;
        d.enabled = enabled;
        d.open_changed = open_changed;
        return d;
    }
};

// The key doubles as the label, which lets the tests compare row labels with keys directly.
VantroRuntimeUiItem toggle(const char* key, const char* section) {
    return {key, section, key, "", VANTRO_UI_TOGGLE, 0, 1, 1};
}
VantroRuntimeUiItem range(const char* key, const char* section, int lo, int hi, int step) {
    return {key, section, key, "", VANTRO_UI_RANGE, lo, hi, step};
}

std::vector<std::string> row_labels(VantroRuntimeUi* ui) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < vantro_runtime_ui_view_row_count(ui); i++) {
        VantroRuntimeUiViewRow r;
        vantro_runtime_ui_view_row(ui, i, &r);
        out.push_back(r.label);
    }
    return out;
}

// With repeat left at 0 this is a fresh press; 1 stands for a key held down, which toggles ignore
// and ranges accept.
void press(VantroRuntimeUi* ui, int action, int repeat = 0) { vantro_runtime_ui_handle_input(ui, action, 1, repeat); }

TEST(RuntimeUi, SectionsFoldersAndUnusablePaths) {
    Owner o;
    const VantroRuntimeUiItem items[] = {
        toggle("a", nullptr),
        toggle("b", "Graphics"),
        toggle("c", "Graphics/Advanced"),
        toggle("d", "Graphics/Advanced"),
        toggle("e", "/Lead"),
        toggle("f", "Trail/"),
        toggle("g", "Graphics//Gap"),
        toggle("h", ""),
    };
    VantroRuntimeUiDesc d = o.desc(items, 8);
    VantroRuntimeUi* ui = vantro_runtime_ui_create(&d);
    ASSERT_NE(ui, nullptr);
    vantro_runtime_ui_open(ui);
    // A null section lands in "Settings". The empty path and those with a leading, trailing or
    // doubled slash add no row here, nor to the Graphics page below.
    EXPECT_EQ(row_labels(ui), (std::vector<std::string>{"Settings", "Graphics"}));
    vantro_runtime_ui_enter_section(ui, 1);
    EXPECT_EQ(row_labels(ui), (std::vector<std::string>{"b", "Advanced"}));
    EXPECT_EQ(vantro_runtime_ui_page_entry(ui, 1, nullptr, 0), nullptr);  // a folder row

    // Into the folder and back: the folder row is selected again.
    press(ui, VANTRO_UI_IN_DOWN);
    // Down moved from "b" to the folder in row 1, and confirm enters it.
    press(ui, VANTRO_UI_IN_CONFIRM);
    EXPECT_EQ(row_labels(ui), (std::vector<std::string>{"c", "d"}));
    char title[64];
    vantro_runtime_ui_page_title(ui, title, sizeof title);
    EXPECT_STREQ(title, "Graphics > Advanced");
    press(ui, VANTRO_UI_IN_BACK);
    EXPECT_EQ(vantro_runtime_ui_view_selected_row(ui), 1u);
    EXPECT_EQ(row_labels(ui), (std::vector<std::string>{"b", "Advanced"}));
    // Back to the section list, then back closes: open_changed once each way.
    press(ui, VANTRO_UI_IN_BACK);
    EXPECT_EQ(vantro_runtime_ui_view_row_count(ui), 2u);
    press(ui, VANTRO_UI_IN_BACK);
    EXPECT_FALSE(vantro_runtime_ui_is_open(ui));
    // Moving between sections and folders does not report a change; only the opening and the final
    // close do.
    EXPECT_EQ(o.open_calls, (std::vector<int>{1, 0}));
    vantro_runtime_ui_destroy(ui);
}

TEST(RuntimeUi, ValueSteppingByKind) {
    Owner o;
    static const char* const labels[] = {"Low", "Mid", "High"};
    // Pairs with labels by index. Item "c" stores these values, so "Mid" is kept as 20, while "w"
    // has no values array and stores the index itself.
    static const int32_t values[] = {10, 20, 30};
    const VantroRuntimeUiItem items[] = {
        toggle("t", "S"),
        range("r", "S", 0, 100, 5),
        {"c", "S", "c", "", VANTRO_UI_CHOICE, 0, 2, 1, labels, 3, values},
        {"w", "S", "w", "", VANTRO_UI_CHOICE, 0, 2, 1, labels, 3, nullptr},
    };
    // The range starts at its maximum and the choice at a value outside its list, to reach both
    // edge cases.
    o.values = {{"t", 0}, {"r", 100}, {"c", 99}, {"w", 0}};
    VantroRuntimeUiDesc d = o.desc(items, 4);
    VantroRuntimeUi* ui = vantro_runtime_ui_create(&d);
    vantro_runtime_ui_open_section(ui, "S");
    VantroRuntimeUiViewRow row;
    vantro_runtime_ui_view_row(ui, 2, &row);
    EXPECT_STREQ(row.value, "?");  // 99 matches no value

    press(ui, VANTRO_UI_IN_RIGHT, 1);  // toggles ignore repeats
    EXPECT_EQ(o.values["t"], 0);
    // A toggle has no direction: Left turns 0 into 1 as well.
    press(ui, VANTRO_UI_IN_LEFT);
    EXPECT_EQ(o.values["t"], 1);

    press(ui, VANTRO_UI_IN_DOWN);
    press(ui, VANTRO_UI_IN_RIGHT);  // at max: no setter, no status
    EXPECT_EQ(o.sets["r"], 0);
    press(ui, VANTRO_UI_IN_LEFT, 1);  // ranges step on repeats
    press(ui, VANTRO_UI_IN_LEFT, 1);
    // Two steps of 5 down from 100. Unlike choices, a range stops at its ends.
    EXPECT_EQ(o.values["r"], 90);

    press(ui, VANTRO_UI_IN_DOWN);
    press(ui, VANTRO_UI_IN_RIGHT);  // unmatched: the neighbour of index 0
    EXPECT_EQ(o.values["c"], 20);
    press(ui, VANTRO_UI_IN_LEFT);
    // The first Left went from index 1 to 0, which stores 10; this one wraps to index 2, which
    // stores 30.
    press(ui, VANTRO_UI_IN_LEFT);  // wraps
    EXPECT_EQ(o.values["c"], 30);

    press(ui, VANTRO_UI_IN_DOWN);
    press(ui, VANTRO_UI_IN_LEFT);
    // Left from index 0 wraps to 2, and the index is what gets stored.
    EXPECT_EQ(o.values["w"], 2);
    vantro_runtime_ui_view_row(ui, 3, &row);
    EXPECT_STREQ(row.value, "High");
    vantro_runtime_ui_destroy(ui);
}

TEST(RuntimeUi, WindowScaleFollowsFullscreenAndSkipsDisabledRows) {
    Owner o;
    const VantroRuntimeUiItem items[] = {toggle("display.fullscreen", "D"), range("display.window_scale", "D", 1, 4, 1),
                                         toggle("x", "D")};
    o.values = {{"display.fullscreen", 1}, {"display.window_scale", 2}, {"x", 0}};
    VantroRuntimeUiDesc d = o.desc(items, 3);
    // With this flag set, the item keyed display.window_scale is disabled while display.fullscreen
    // reads 1.
    d.behaviour_flags = 1;
    VantroRuntimeUi* ui = vantro_runtime_ui_create(&d);
    EXPECT_FALSE(vantro_runtime_ui_item_enabled(ui, &items[1]));
    vantro_runtime_ui_open_section(ui, "D");
    press(ui, VANTRO_UI_IN_DOWN);
    EXPECT_EQ(vantro_runtime_ui_view_selected_row(ui), 2u);  // the window scale is passed over
    // Changed behind the model's back, without a setter call: the enabled state is worked out from
    // the owner's current value on each query.
    o.values["display.fullscreen"] = 0;
    EXPECT_TRUE(vantro_runtime_ui_item_enabled(ui, &items[1]));
    vantro_runtime_ui_destroy(ui);
}

TEST(RuntimeUi, DangerousActionsNeedASecondPressWhileTheStatusShows) {
    Owner o;
    VantroRuntimeUiStandardDesc sd{};
    sd.base = o.desc(nullptr, 0);
    // This bit alone makes the standard layout add a System section whose first row is
    // system.quit.
    sd.flags = 1u << 18;
    VantroRuntimeUi* ui = vantro_runtime_ui_create_standard(&sd);
    ASSERT_NE(ui, nullptr);
    vantro_runtime_ui_open_section(ui, "System");
    press(ui, VANTRO_UI_IN_CONFIRM);
    EXPECT_EQ(o.actions["system.quit"], 0);
    // The second press runs the action and uses up the confirmation, so the next press only asks
    // again.
    press(ui, VANTRO_UI_IN_CONFIRM);
    EXPECT_EQ(o.actions["system.quit"], 1);
    // A lapsed status forgets the first press: 180 drawn frames.
    std::vector<uint32_t> px(320 * 200);
    press(ui, VANTRO_UI_IN_CONFIRM);
    // The status ages by drawn frames and not by a clock, so rendering is what makes it lapse. The
    // pitch is in bytes: 320 pixels of 4 bytes each.
    for (int i = 0; i < 180; i++) vantro_runtime_ui_render_argb8888(ui, px.data(), 320, 200, 320 * 4);
    // Counts as a first press again, so the total stays at 1 until the press after it.
    press(ui, VANTRO_UI_IN_CONFIRM);
    EXPECT_EQ(o.actions["system.quit"], 1);
    press(ui, VANTRO_UI_IN_CONFIRM);
    EXPECT_EQ(o.actions["system.quit"], 2);
    vantro_runtime_ui_destroy(ui);
}

TEST(RuntimeUi, StandardLayoutShapes) {
    Owner o;
    VantroRuntimeUiStandardDesc sd{};
    sd.base = o.desc(nullptr, 0);
    EXPECT_EQ(vantro_runtime_ui_create_standard(&sd), nullptr);  // nothing to place

    // The upper bits need a 64-bit operand, as shifting a 32-bit one that far is undefined. Three
    // bits are set but two items appear, so an unplaced bit does not make creation fail.
    sd.flags = 1u << 19 | uint64_t(1) << 40 | uint64_t(1) << 63;
    VantroRuntimeUi* ui = vantro_runtime_ui_create_standard(&sd);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(vantro_runtime_ui_section_count(ui), 1u);
    EXPECT_STREQ(vantro_runtime_ui_section_name(ui, 0), "Display");
    EXPECT_EQ(vantro_runtime_ui_section_item_count(ui, 0), 2u);
    vantro_runtime_ui_destroy(ui);

    sd.flags = 1u << 1 | 1u << 2 | 1u << 21;
    // Limits of zero or below fall back to defaults: 0 becomes a scale maximum of 8, and -3
    // becomes a slot maximum of 10.
    sd.window_scale_max = 0;
    sd.state_slot_max = -3;
    o.values["display.view_mode"] = 0;
    ui = vantro_runtime_ui_create_standard(&sd);
    const VantroRuntimeUiItem* scale = vantro_runtime_ui_section_item(ui, 0, 0);
    const VantroRuntimeUiItem* view = vantro_runtime_ui_section_item(ui, 0, 1);
    const VantroRuntimeUiItem* slot = vantro_runtime_ui_section_item(ui, 1, 0);
    EXPECT_EQ(scale->max, 8);
    EXPECT_EQ(slot->max, 10);
    ASSERT_EQ(view->choice_count, 1u);
    EXPECT_STREQ(view->choices[0], "Native");
    vantro_runtime_ui_open_section(ui, "Display");
    press(ui, VANTRO_UI_IN_DOWN);
    press(ui, VANTRO_UI_IN_RIGHT);
    EXPECT_EQ(o.values["display.view_mode"], 0);
    // With a single choice the step wraps onto the same index, and the setter is not called for a
    // value that did not change.
    EXPECT_EQ(o.sets["display.view_mode"], 0);
    vantro_runtime_ui_destroy(ui);

    // Extra items alone: no confirmation array, so no second press.
    const VantroRuntimeUiItem extra[] = {{"system.quit", "System", "Quit", "", VANTRO_UI_ACTION}};
    // Drops the standard items, so the extra one is all there is. That is enough for creation to
    // succeed, unlike the empty description at the start.
    sd.flags = 0;
    sd.extra_items = extra;
    sd.extra_count = 1;
    ui = vantro_runtime_ui_create_standard(&sd);
    vantro_runtime_ui_open_section(ui, "System");
    press(ui, VANTRO_UI_IN_CONFIRM);
    // One press is enough even though the key is the same as that of the standard quit entry.
    EXPECT_EQ(o.actions["system.quit"], 1);
    vantro_runtime_ui_destroy(ui);
}

}  // namespace
