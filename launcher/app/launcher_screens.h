// What the launcher's screens share: the theme and pictures of the running
// frame loop, the layout values the main screen hands its panels, the small
// widgets every card uses and the entry points of each screen.
#pragma once
#include <imgui/imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/look/launcher_images.h"
#include "launcher/look/launcher_theme.h"

struct LauncherModel;
struct LauncherPlatform;

// Module state of the frame loop, read by every screen.
extern const LauncherTheme* g_th;
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_verdict_ok, g_verdict_warn,
    g_verdict_bad, g_verdict_none, g_memcard;
extern bool g_game_fill_h, g_save_fill_h, g_disc_note_reveal, g_native_picker_failed, g_psx_compact_settings;
extern float g_game_visible_h, g_disc_note_top, g_disc_note_bottom;
// A scroll position for the view's body on the next frame (the script's way); -1 none.
extern float g_body_scroll_request;

inline ImVec4 th_col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
inline ImU32 th_u32(const LauncherColor& c, float alpha = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha));
}
const char* launcher_i18n_text(const char* text);
// A gamepad navigation input pressed this frame (no repeats).
bool nav_pressed(int nav_input);
const char* launcher_view_name(int view);

// Assets: file names under "assets/" resolve against the assets folder.
std::string asset(const char* name);
bool launcher_texture_load(const char* path, LauncherTexture* out);
bool launcher_texture_load_colorkey(const char* path, LauncherTexture* out, int tolerance);
void launcher_textures_load(LauncherModel* m);
void launcher_textures_free(void);
void cover_show(LauncherModel* m);
struct LauncherFontPaths {
    std::string base, japanese, symbols, emoji;
};
LauncherFontPaths launcher_font_paths(void);
void apply_scale(const LauncherTheme* t, float scale, const LauncherFontPaths& fonts);
void apply_logical_display(LauncherPlatform* p);

// Small widgets.
struct VuiPlayerTabsLook {
    ImU32 fill, fill_hovered, fill_selected, outline_selected, text, text_selected, underline, indicator_on,
        indicator_off;
    float height, gap, radius;
};
enum VuiTabIcon { VUI_TAB_DOT = 0, VUI_TAB_NONE = 1, VUI_TAB_CONTROLLER = 2 };
VuiPlayerTabsLook dash_tabs_look(const LauncherTheme* t);
int vui_tab_rows(const char* id, int count, int current, const char* const* labels, const bool* states, float width,
                 const VuiPlayerTabsLook& look, int max_columns, int step, const VuiTabIcon* icons,
                 const ImU32* colours);
int vui_player_tabs(int count, int current, const bool* states, float width, const VuiPlayerTabsLook& look,
                    const char* prefix, const int* ports);
void vui_tab_controller_icon(ImDrawList* dl, ImVec2 c, ImU32 colour);
void eyebrow_tracked(const char* text);
// Keeps the end of a long text: "…" and the longest tail that fits, cut only between characters.
const char* elide_left(const char* text, float width, char* out, size_t size);
void image_fit_centered(const LauncherTexture& tex, float mw, float mh, float aw);
void draw_dot(bool on, const LauncherColor& on_colour, const LauncherColor& off_colour);
void state_mark(bool ok, const LauncherTheme* t, const LauncherColor* cross);
void kv_row(const char* key, const char* value, const LauncherTheme* t, bool show_mark, bool ok,
            const LauncherColor* cross);
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow);
void draw_crt_background(ImVec2 pos, ImVec2 size);
// A child region as tall as its content (measured in the frame before).
void auto_child_begin(const char* id, float width, bool border);
void auto_child_end(void);
bool lps_streq_ci(const char* a, const char* b);
bool launcher_console_is_wii(const char* id);
bool launcher_console_is_gamecube(const char* id);
extern "C" int launcher_console_is_saturn(const char* id);
bool launcher_url_openable(const char* url);
// Opens a web address (http or https) with the desktop's opener.
void launcher_open_web_url(const char* url);
// Shown file name: the part after the last "/" or "\".
const char* file_part(const char* path);
// Longest prefix of a text, in bytes, that ends on a character boundary.
size_t utf8_boundary(const char* text, size_t bytes);

// File pick requests: the desktop dialog first, the built-in browser otherwise.
struct PickRequest {
    int kind = 0;  // 0 open, 1 save, 2 folder
    std::string title;
    std::vector<std::string> patterns;
    std::string description;
    std::string start_path;
    bool in_wizard = false;
    // A save whose caller asks its own question before replacing a file: the browser asks none.
    bool replace_asked_after = false;
    std::function<void(const char*)> on_pick;
};
void ui_pick(LauncherModel* m, PickRequest req);
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  std::function<void(const char*)> done);
void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> done);
PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* description, bool in_wizard);
void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool in_wizard);
void open_builtin_picker(LauncherModel* m, PickRequest&& req);
bool builtin_picker_open(void);
// The confirm button pressed on the next frame (the automation script's way).
void builtin_picker_press_confirm(void);
// The replace button of a save's overwrite question, the name field, and a line for the log.
void builtin_picker_press_replace(void);
void builtin_picker_set_name(const char* name);
std::string builtin_picker_describe(void);
bool builtin_picker_in_wizard(void);
void draw_builtin_rom_picker_contents(const LauncherTheme* t, bool in_popup);
bool builtin_picker_matches(const char* path);
// The entries the browser lists for a folder and patterns, folders first (for tests).
std::vector<std::pair<std::string, bool>> builtin_picker_list(const char* folder,
                                                              const std::vector<std::string>& patterns, int kind);

// Screens.
void draw_ui(LauncherModel* m, const LauncherTheme* t, int width, int height);
void draw_footer(LauncherModel* m, const LauncherTheme* t, float width);
void draw_main_dialogs(LauncherModel* m, const LauncherTheme* t);
void draw_settings(LauncherModel* m, const LauncherTheme* t);
void draw_assist_tools_page(LauncherModel* m, const LauncherTheme* t);
void draw_credits_page(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* t);
void draw_signin_page(LauncherModel* m, const LauncherTheme* t);
void draw_netplay(LauncherModel* m, const LauncherTheme* t);
void draw_lobby(LauncherModel* m, const LauncherTheme* t);
// A "netplay:" script command: 1 done, 0 not yet, -1 refused.
int np_debug_lan_command(LauncherModel* m, const char* command);
void draw_mods_view(LauncherModel* m, const LauncherTheme* t);
void draw_controller_config_view(LauncherModel* m, const LauncherTheme* t);
// The entries of a player's input source combo: none, keyboard, the connected pads.
void draw_source_selectables(LauncherModel* m, int port);
// A line of text with its emoji drawn in colour (colour: the text's, as ImGui packs it).
void launcher_emoji_text(const char* text, uint32_t colour);
void launcher_emoji_text_forget(void);
// One key on two host hotkeys: the warning text; 0 when every key is its own.
int launcher_hotkey_clash(const LauncherModel* m, char* out, int size);
// A player's source as its combo shows it.
const char* launcher_source_label(const LauncherModel* m, int port);
// The Multitap box: ticked and changed when offered, greyed with the reason when not.
void draw_multitap_box(LauncherModel* m, const LauncherTheme* t);
void draw_custom_content(LauncherModel* m, const LauncherTheme* t);
void draw_game_panel(LauncherModel* m, const LauncherTheme* t, bool fill);
void draw_verdict_block(LauncherModel* m, const LauncherTheme* t, float width, bool selector_inside, bool reveal_note);
void draw_disc_selector(LauncherModel* m, const LauncherTheme* t, float width, bool framed);
void draw_artwork_gallery(LauncherModel* m, const LauncherTheme* t, float height, float width);
void hero_boxart_centered(const LauncherTexture& tex, float height, float width);
void artwork_gallery_clear(void);
bool artwork_gallery_popup_open(void);
// Why a cover of the disc's folder is not shown; empty when all are.
const char* artwork_gallery_note(void);
void artwork_gallery_open_popup(void);
void artwork_gallery_close_popup(void);
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* t);
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* t);
// Which settings tab opens: the script's way to the Hotkeys page.
void launcher_settings_select_tab(int tab);
