// The built-in in-game menu: the standard layout plus the PSX rows over the
// menu host's services, SDL keys and pad buttons as menu actions, drawn with
// ImGui through OpenGL on its own context. One mutex serialises it all: the
// draw may come from another thread than the events.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/menu/menu_fonts.h"
#include "host/menu/menu_provider.h"
#include "host/menu/runtime_ui.h"
#include "launcher/launcher.h"
#include "launcher/platform/launcher_gl.h"
#include "present/frame/present.h"

namespace vui_psx {

namespace {

// Default labels: read_launcher_game_info replaces each one for which the host's record gives a
// name. Label i belongs to entry i of kRendererValues, so both tables must keep the same order and
// length.
const char* const kRendererLabels[] = {"Software", "OpenGL", "Vulkan"};
const int32_t kRendererValues[] = {0, 1, 2};
const char* const kVsyncLabels[] = {"Off", "On", "Adaptive", "VRR"};
// The values are not in numeric order, so the menu model searches this table and takes the label
// at the same index: -1 is found at index 2 and shows "Adaptive". VRR has to stay last, because
// p_attach hides it by passing a count of 3 instead of 4.
const int32_t kVsyncValues[] = {0, 1, -1, 2};
const char* const kPorts[] = {"Port 1", "Port 2"};
const char* const kResolutions[] = {"1x (Native)", "2x", "3x", "4x", "5x", "6x", "8x"};
const char* const kAntialiasing[] = {"Off", "FXAA", "FXAA (high quality)", "SMAA"};
const char* const kSmoothing[] = {"Game default", "Smooth", "Sharp"};
const char* const kTextureFilters[] = {"Game default", "Nearest", "Bilinear", "xBR"};
const char* const kDithering[] = {"Off (true colour)", "Console", "Fine"};

// State shared by the entry points, the model's callbacks and the drawing code. When a p_ function
// or vantro_ui_psx_menu_input leads to a callback such as cb_set, mu is still held. std::mutex is
// not recursive, so neither the callbacks nor the host functions they call may come back in
// through an entry point that locks.
struct Provider {
    std::mutex mu;
    VantroRuntimeUi* ui = nullptr;
    const PsxMenuHost* host = nullptr;
    char subtitle[96] = {};
    // Exactly as many rows as p_attach can add: 4 graphics rows, 2 for a game with several discs,
    // 1 to reinsert the disc and 12 more for a session make 19. The appends do not test the bound,
    // so a new row needs a larger array.
    VantroRuntimeUiItem items[19] = {};
    // Working copy of the host's video settings. It is read when the menu opens, changed one field
    // at a time by cb_set and handed back whole to video_apply.
    PsxHostVideoSettings video{};
    // Reasons to restart when the menu closes. Bits 0 to 2 come from video_apply and bit 16 from a
    // session_set that returned 2; zero means that closing just goes back to the game.
    uint32_t restart_bits = 0;
    // paused is set when the host accepted a pause from this menu, so closing releases that pause
    // and leaves the host alone otherwise.
    bool paused = false, restart_armed = false;
    char status[160] = {};
    uint32_t held_buttons = 0;
    ImGuiContext* imgui = nullptr;
    bool gl_ready = false;
    uint64_t last_frame = 0;
    int renderers = 2;
    const char* renderer_labels[3] = {};
    int vsync_choices = 3;
    bool pause_in_menu = true;
    // The disc picked in the "Selected disc" row, counted from 1. Nothing is swapped until
    // cb_action passes it to disc_insert.
    int disc = 1;
    bool vsync_forced = false;
};
Provider P;

// All three session functions must be there before any is used, so code that has passed this test
// calls them without further null checks.
bool has_session() { return P.host && P.host->session_get && P.host->session_set && P.host->session_enabled; }

// Turns a row's key into the host's session id. 0 means "not a session row", so no id may be 0.
// The callbacks use this to send session rows to session_get, session_set and session_enabled; the
// remaining keys are handled by name.
int session_of(const VantroRuntimeUiItem* it) {
    if (!it || !it->key) return 0;
    static const struct {
        const char* key;
        int id;
    } k[] = {{"display.window_scale", 1}, {"audio.volume", 2},        {"input.controller_port", 3},
             {"media.reinsert", 4},       {"system.restart_game", 5}, {"graphics.internal_resolution", 6},
             {"graphics.pgxp", 7},        {"graphics.crt_filter", 8}, {"graphics.antialiasing", 9},
             {"display.scanlines", 10},   {"display.smoothing", 11},  {"display.texture_filtering", 12},
             {"display.dithering", 14},   {"graphics.hd_dump", 15},   {"graphics.hd_reload", 16}};
    for (const auto& e : k)
        if (!std::strcmp(it->key, e.key)) return e.id;
    return 0;
}

bool is(const VantroRuntimeUiItem* it, const char* key) { return it && it->key && !std::strcmp(it->key, key); }

void status(const char* text) { vantro_runtime_ui_set_status(P.ui, text); }

void request_exit(int code) {
    if (P.host && P.host->request_exit) P.host->request_exit(code);
}

int disc_count() { return (P.host && P.host->disc_count) ? P.host->disc_count() : 0; }

// Called by the model after it has changed its open flag. Opening reloads what the host may have
// changed meanwhile and asks for a pause; closing undoes the pause and then asks for any restart
// that was collected.
void cb_visibility(void*, int open) {
    if (!P.host) return;
    if (open) {
        // vantro_runtime_ui_open keeps the section that was highlighted last. Entering section 0
        // and leaving it again moves the highlight to the first section while the menu still
        // starts at the section list.
        vantro_runtime_ui_enter_section(P.ui, 0);
        vantro_runtime_ui_leave_section(P.ui);
        if (P.host->video_get) P.host->video_get(&P.video);
        P.restart_bits = 0;
        P.restart_armed = false;
        const int mounted = P.host->disc_mounted ? P.host->disc_mounted() : 0;
        // With no disc in the tray the row falls back to disc 1, because its range starts at 1.
        P.disc = mounted >= 2 ? mounted : 1;
        // After a failed insert the tray holds no disc: say so, as the fallback menu does.
        if (disc_count() >= 2 && mounted > 0) std::snprintf(P.subtitle, sizeof P.subtitle, "Mounted: Disc %d", mounted);
        else if (disc_count() >= 2) {
            std::snprintf(P.subtitle, sizeof P.subtitle, "No disc inserted");
            // The menu reopens itself after an insert that failed: its status says so, not the last change's "Saved".
            status("That disc could not be inserted. Check its files, choose a disc, then Insert disc and resume.");
        } else P.subtitle[0] = 0;
        P.paused = false;
        if (P.pause_in_menu && P.host->set_paused) {
            // The host may refuse to pause. The answer is kept so that closing does not release a
            // pause that was not granted, and the status tells the player that the game goes on.
            // That text replaces one set a few lines above.
            P.paused = P.host->set_paused(1) != 0;
            if (!P.paused) status("Online: the game keeps running");
        }
        return;
    }
    // The pause is released before the exit request, so a restart is asked for with this menu's
    // pause already gone.
    if (P.paused && P.host->set_paused) P.host->set_paused(0);
    P.paused = false;
    if (P.restart_bits) {
        P.restart_bits = 0;
        request_exit(2);
    }
}

int cb_get(void*, const VantroRuntimeUiItem* it, int32_t* out) {
    // Ids 4, 5 and the texture reload are actions and have no value to read. They fall through to
    // the key tests, match none and return 0.
    if (const int id = session_of(it); id && id != 4 && id != 5 && id != MENU_SESS_HD_RELOAD)
        return has_session() ? P.host->session_get(id, out) : 0;
    if (is(it, "display.fullscreen")) *out = P.video.fullscreen;
    else if (is(it, "graphics.renderer")) *out = P.video.renderer;
    else if (is(it, "graphics.render_thread")) *out = P.video.render_thread;
    else if (is(it, "graphics.present_thread")) *out = P.video.present_thread;
    else if (is(it, "graphics.vsync")) *out = P.video.vsync;
    else if (is(it, "system.pause_in_menu")) *out = P.pause_in_menu;
    else if (is(it, "media.disc")) *out = P.disc;
    else return 0;
    return 1;
}

// Returns 1 when the value was taken and 0 when it was refused. On 1 the model shows its own
// "Saved" note and calls the changed hook; on 0 it leaves the status alone, so "Unavailable
// online" stays readable.
int cb_set(void*, const VantroRuntimeUiItem* it, int32_t v) {
    if (const int id = session_of(it)) {
        const int r = has_session() ? P.host->session_set(id, v) : 0;
        if (r == 2) {
            // Bit 16 lies outside the three bits that video_apply may report, so a later video
            // change can rewrite its own bits without losing this request.
            P.restart_bits |= 1u << 16;
            status("Applies with a quick restart when you close the menu");
            return 1;
        }
        if (r) return 1;
        if (P.host && P.host->netplay_active && P.host->netplay_active()) status("Unavailable online");
        return 0;
    }
    bool video = true;
    if (is(it, "display.fullscreen")) P.video.fullscreen = v;
    else if (is(it, "graphics.renderer")) {
        // A value outside the offered renderers is refused before it reaches the settings. With
        // two renderers 0 and 1 pass and 2 is turned away.
        if (v < 0 || v >= P.renderers) return 0;
        P.video.renderer = v;
    } else if (is(it, "graphics.render_thread")) P.video.render_thread = v != 0;
    else if (is(it, "graphics.present_thread")) P.video.present_thread = v != 0;
    else if (is(it, "graphics.vsync")) P.video.vsync = v;
    else video = false;
    if (video) {
        if (!P.host || !P.host->video_apply) return 1;
        // A negative result means that the host puts the change off; the restart bits then stay as
        // they were.
        const int bits = P.host->video_apply(&P.video);
        if (bits < 0) {
            status("Applies after the match");
        } else {
            // The video bits are replaced, not added, since video_apply looks at the complete
            // settings each time. If bit 16 is set and the host returns 2, the result is 65536 + 2
            // = 65538; if the next change returns 0, 65536 is left and the session restart still
            // stands.
            P.restart_bits = (uint32_t(bits) & 7) | (P.restart_bits & (1u << 16));
            if (P.restart_bits) status("Applies with a quick restart when you close the menu");
        }
        return 1;
    }
    if (is(it, "system.pause_in_menu")) {
        // Takes effect on the open menu too: switching it on asks for a pause at once, and
        // switching it off lets the paused game run on.
        P.pause_in_menu = v != 0;
        if (P.host && P.host->set_paused) {
            if (P.pause_in_menu && vantro_runtime_ui_is_open(P.ui) && !P.paused) {
                P.paused = P.host->set_paused(1) != 0;
            } else if (P.paused) {
                P.host->set_paused(0);
                P.paused = false;
            }
        }
        return 1;
    }
    if (is(it, "media.disc")) {
        // Disc numbers run from 1 to disc_count, both included. The choice is just stored here;
        // "Insert disc and resume" carries it out.
        if (v < 1 || !P.host || !P.host->disc_count || v > P.host->disc_count()) return 0;
        P.disc = v;
        return 1;
    }
    return 0;
}

// Returns 0 on every path, even after success. The model would answer 1 by showing "Done" over the
// status text set here.
int cb_action(void*, const VantroRuntimeUiItem* it) {
    if (!P.host) return 0;
    // A call without an item or key just disarms the restart, so the next press on "Restart game"
    // asks again.
    if (!it || !it->key) {
        P.restart_armed = false;
        return 0;
    }
    if (is(it, "system.restart_game")) {
        if (!has_session() || !P.host->session_enabled(5)) {
            status("Restart is unavailable online.");
            return 0;
        }
        // The first press arms and warns, the second one restarts. Opening the menu or running
        // another action disarms it, so an old first press does not count later.
        if (!P.restart_armed) {
            P.restart_armed = true;
            status("Press again to restart the game. Unsaved progress is lost.");
            return 0;
        }
        P.restart_armed = false;
        if (P.host->session_set(5, 1)) {
            // Closing runs cb_visibility, which asks for exit code 2 itself when restart bits are
            // left. Clearing them first keeps this path to a single exit request.
            P.restart_bits = 0;
            vantro_runtime_ui_close(P.ui);
            request_exit(2);
        } else {
            status("Restart is unavailable in this game mode.");
        }
        return 0;
    }
    P.restart_armed = false;
    if (is(it, "system.resume")) {
        // The close calls cb_visibility before it returns, so the pause is released before the
        // exit requests in the branches below.
        vantro_runtime_ui_close(P.ui);
    } else if (is(it, "system.return_to_launcher")) {
        vantro_runtime_ui_close(P.ui);
        request_exit(1);
    } else if (is(it, "system.quit")) {
        vantro_runtime_ui_close(P.ui);
        request_exit(0);
    } else if (is(it, "graphics.hd_reload")) {
        if (has_session() && P.host->session_set(MENU_SESS_HD_RELOAD, 1))
            status("The texture pack is read again when you close the menu");
        else status("No texture pack is open");
    } else if (is(it, "media.reinsert")) {
        if (has_session() && P.host->session_set(4, 1)) vantro_runtime_ui_close(P.ui);
        else status("Disc changes are unavailable in this game mode.");
    } else if (is(it, "media.insert")) {
        // A host without disc_insert gives -1 and so the general failure text. Result 0 closes the
        // menu and resumes the game; 3 has a text of its own.
        const int r = P.host->disc_insert ? P.host->disc_insert(P.disc) : -1;
        if (r == 0) vantro_runtime_ui_close(P.ui);
        else status(r == 3 ? "Disc changes are unavailable in this game mode." : "That disc could not be inserted.");
    }
    return 0;
}

// Decides whether a row can be used now, from the current settings instead of those at attach
// time. Present thread, for example, needs renderer 1 and Render thread on, so it greys out as
// soon as either changes.
int cb_enabled(void*, const VantroRuntimeUiItem* it) {
    if (const int id = session_of(it)) return has_session() ? P.host->session_enabled(id) : 0;
    if (is(it, "graphics.render_thread")) return P.video.renderer == 1;
    if (is(it, "graphics.present_thread")) return P.video.renderer == 1 && P.video.render_thread;
    if (is(it, "graphics.vsync")) return !P.vsync_forced;
    // Covers media.disc and media.insert. media.reinsert also has this prefix but was answered
    // above by its session id, so it works with a single disc.
    if (it && it->key && !std::strncmp(it->key, "media.", 6))
        return disc_count() >= 2 && !(P.host && P.host->netplay_active && P.host->netplay_active());
    return 1;
}

void toggle() {
    if (vantro_runtime_ui_is_open(P.ui)) vantro_runtime_ui_close(P.ui);
    else vantro_runtime_ui_open(P.ui);
}

int key_action(SDL_Keycode k) {
    switch (k) {
    case SDLK_RIGHT: return VANTRO_UI_IN_RIGHT;
    case SDLK_LEFT: return VANTRO_UI_IN_LEFT;
    case SDLK_DOWN: return VANTRO_UI_IN_DOWN;
    case SDLK_UP: return VANTRO_UI_IN_UP;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: return VANTRO_UI_IN_CONFIRM;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE: return VANTRO_UI_IN_BACK;
    default: return -1;
    }
}

int pad_action(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return VANTRO_UI_IN_CONFIRM;
    case SDL_CONTROLLER_BUTTON_B: return VANTRO_UI_IN_BACK;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return VANTRO_UI_IN_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return VANTRO_UI_IN_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return VANTRO_UI_IN_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return VANTRO_UI_IN_RIGHT;
    default: return -1;
    }
}

// Returns 1 for an event the menu keeps and 0 for one it leaves to the caller. While the menu is
// open, keys and pad buttons without a menu action are kept as well, so they do not reach the
// game.
int sdl_event(const SDL_Event* e) {
    if (!P.ui || !e) return 0;
    const bool open = vantro_runtime_ui_is_open(P.ui);
    switch (e->type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const int b = e->cbutton.button;
        const uint32_t chord = 1u << SDL_CONTROLLER_BUTTON_BACK | 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK;
        // The pair's state before this event is compared with its state after it, so the menu
        // toggles once, on the press that completes the pair. BACK is bit 4 and LEFTSTICK bit 7,
        // so the pair is 16 + 128 = 144: with 16 held, pressing the stick gives 144 and toggles.
        const bool before = (P.held_buttons & chord) == chord;
        // A shift by 32 or more is undefined for a 32-bit mask, so higher button numbers are not
        // tracked. Buttons are recorded while the menu is closed too, or the pair could not open
        // it. All pads share the one mask.
        if (b < 32) {
            if (e->type == SDL_CONTROLLERBUTTONDOWN) P.held_buttons |= 1u << b;
            else P.held_buttons &= ~(1u << b);
        }
        if (e->type == SDL_CONTROLLERBUTTONDOWN && !before && (P.held_buttons & chord) == chord) {
            toggle();
            return 1;
        }
        if (!open) return 0;
        if (e->type == SDL_CONTROLLERBUTTONDOWN)
            if (const int a = pad_action(b); a >= 0) vantro_runtime_ui_handle_input(P.ui, a, 1, 0);
        return 1;
    }
    case SDL_KEYDOWN: {
        const SDL_Keycode k = e->key.keysym.sym;
        if (k == SDLK_F10 || (k == SDLK_l && (e->key.keysym.mod & KMOD_CTRL))) {
            // A held key sends repeats, which would flip the menu open and shut. They are dropped
            // here but still reported as taken.
            if (!e->key.repeat) toggle();
            return 1;
        }
        if (!open) return 0;
        if (const int a = key_action(k); a >= 0) vantro_runtime_ui_handle_input(P.ui, a, 1, e->key.repeat);
        return 1;
    }
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERAXISMOTION: return open ? 1 : 0;
    default: return 0;
    }
}

// The host's launcher record names its renderers, whether it offers variable refresh, and
// through the mod table whether a running feature holds vsync off.
void read_launcher_game_info(const PsxMenuHost* host) {
    // The record starts zeroed, so a host without launcher_game_info gets the defaults: two
    // renderers, the built-in labels and three VSync choices.
    VantroLauncherCGameInfo info{};
    if (host->launcher_game_info) host->launcher_game_info(&info);
    P.renderers = info.renderer_count >= 1 && info.renderer_count <= 3 ? info.renderer_count : 2;
    // Each label falls back by itself, so a host may name some renderers and leave others null.
    // The pointers are kept, not copied, so the host's strings must live as long as the menu.
    for (int i = 0; i < 3; ++i)
        P.renderer_labels[i] = info.renderer_labels && info.renderer_count >= 1 && info.renderer_count <= 3 &&
                i < info.renderer_count && info.renderer_labels[i]
            ? info.renderer_labels[i]
            : kRendererLabels[i];
    P.vsync_choices = info.vsync_extended ? 4 : 3;
    P.vsync_forced = false;
    const VantroLauncherCModProvider* mp = info.mod_provider;
    if (!mp || !mp->feature_count || !mp->feature_get) return;
    const int n = mp->feature_count(mp->context);
    // One enabled feature that holds vsync off is enough to stop the search. This is read once at
    // attach, and cb_enabled then greys out the VSync row.
    for (int i = 0; i < n && !P.vsync_forced; ++i) {
        VantroLauncherCModFeature f{};
        if (mp->feature_get(mp->context, i, &f) && f.enabled && f.vsync_off) P.vsync_forced = true;
    }
}

int p_attach(void*, SDL_Window*, void*, const PsxMenuHost* host) {
    std::lock_guard<std::mutex> lock(P.mu);
    // Tested before anything else in the record is read, since a different ABI number means that
    // its layout may differ.
    if (!host || host->abi != PSX_MENU_ABI) return 0;
    const int discs = host->disc_count ? host->disc_count() : 0;
    // The built-in menu serves multi-disc games; the fallback game menu keeps the others.
    if (host->default_selection && discs < 2) return 0;
    P.host = host;
    vantro_runtime_ui_destroy(P.ui);
    P.ui = nullptr;
    read_launcher_game_info(host);
    const bool session = has_session();
    int n = 0;
    // The highest value and the choice count both follow from P.renderers. With two renderers the
    // range is 0 to 1 and the count 2, which leaves the third label out.
    P.items[n++] = {"graphics.renderer", "Graphics",
                    "Renderer",          "Applies with a restart when the menu closes.",
                    VANTRO_UI_CHOICE,    0,
                    P.renderers - 1,     1,
                    P.renderer_labels,   uint64_t(P.renderers),
                    kRendererValues};
    P.items[n++] = {"graphics.render_thread",
                    "Graphics",
                    "Render thread",
                    "Use a second CPU thread for OpenGL; restarts when this menu closes.",
                    VANTRO_UI_TOGGLE,
                    0,
                    1,
                    1};
    P.items[n++] = {"graphics.present_thread",
                    "Graphics",
                    "Present thread",
                    "Present OpenGL frames on another thread. Requires Render thread; restarts when this menu closes.",
                    VANTRO_UI_TOGGLE,
                    0,
                    1,
                    1};
    P.items[n++] = {"graphics.vsync",
                    "Graphics",
                    "VSync",
                    "Driver synchronization and variable-refresh presentation.",
                    VANTRO_UI_CHOICE,
                    0,
                    P.vsync_choices - 1,
                    1,
                    kVsyncLabels,
                    uint64_t(P.vsync_choices),
                    kVsyncValues};
    if (discs >= 2) {
        P.items[n++] = {"media.disc",    "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.",
                        VANTRO_UI_RANGE, 1,      discs,           1};
        P.items[n++] = {"media.insert", "Disc", "Insert disc and resume",
                        "Change the disc while the game keeps running.", VANTRO_UI_ACTION};
    }
    if (session) {
        if (discs >= 1)
            P.items[n++] = {"media.reinsert", "Disc", "Reinsert current disc",
                            "Open and close the lid with the same disc.", VANTRO_UI_ACTION};
        P.items[n++] = {
            "input.controller_port",
            "Input",
            "Controller 1 port",
            "Move controller 1 to console port 2 or back, as if the plug were moved. Some games ask for it.",
            VANTRO_UI_CHOICE,
            0,
            1,
            1,
            kPorts,
            2};
        P.items[n++] = {"system.restart_game", "System", "Restart game",
                        "Reset the console: the game starts again from its boot screen. Unsaved progress is lost.",
                        VANTRO_UI_ACTION};
        P.items[n++] = {"graphics.internal_resolution",
                        "Graphics",
                        "Internal resolution",
                        "Render the 3D picture at a higher scale. Higher is sharper and uses more GPU.",
                        VANTRO_UI_CHOICE,
                        0,
                        6,
                        1,
                        kResolutions,
                        7};
        P.items[n++] = {"graphics.pgxp",
                        "Graphics",
                        "PGXP precision",
                        "Steadier 3D: polygons stop wobbling and textures stop warping. Applies with a quick restart.",
                        VANTRO_UI_TOGGLE,
                        0,
                        1,
                        1};
        P.items[n++] = {
            "graphics.antialiasing",
            "Graphics",
            "Antialiasing",
            "Smooth jagged edges of the finished picture. FXAA blurs along edges; SMAA follows each edge's shape "
            "and also smooths long, shallow steps that FXAA leaves.",
            VANTRO_UI_CHOICE,
            0,
            3,
            1,
            kAntialiasing,
            4};
        P.items[n++] = {"graphics.crt_filter",
                        "Graphics",
                        "CRT filter",
                        "A period TV look (colour and scanlines). Applies with a quick restart.",
                        VANTRO_UI_TOGGLE,
                        0,
                        1,
                        1};
        P.items[n++] = {"display.scanlines",
                        "Display",
                        "Scanlines",
                        "Dark gaps between display lines, like a CRT. Uses the CRT filter.",
                        VANTRO_UI_TOGGLE,
                        0,
                        1,
                        1};
        P.items[n++] = {"display.smoothing",
                        "Display",
                        "Smoothing",
                        "How the picture is scaled to the window: Smooth blends pixels, Sharp keeps hard edges.",
                        VANTRO_UI_CHOICE,
                        0,
                        2,
                        1,
                        kSmoothing,
                        3};
        P.items[n++] = {"display.texture_filtering",
                        "Display",
                        "Texture filtering",
                        "Nearest is the console's look; Bilinear softens; xBR rounds pixel-art edges.",
                        VANTRO_UI_CHOICE,
                        0,
                        3,
                        1,
                        kTextureFilters,
                        4};
        P.items[n++] = {"display.dithering",
                        "Display",
                        "Dithering",
                        "The console's dither pattern. Off shows true colour; Fine dithers at the internal resolution.",
                        VANTRO_UI_CHOICE,
                        0,
                        2,
                        1,
                        kDithering,
                        3};
        P.items[n++] = {"graphics.hd_dump",
                        "Graphics",
                        "Dump textures",
                        "Write the textures the game uploads into the open texture pack's dumps folder.",
                        VANTRO_UI_TOGGLE,
                        0,
                        1,
                        1};
        P.items[n++] = {"graphics.hd_reload", "Graphics", "Reload texture pack",
                        "Read the open texture pack's folder again, with the replacements added since.",
                        VANTRO_UI_ACTION};
    }
    VantroRuntimeUiStandardDesc d{};
    d.base.title = "Game menu";
    // A pointer to the buffer in P, which cb_visibility rewrites on each opening.
    d.base.subtitle = P.subtitle;
    d.base.get = cb_get;
    d.base.set = cb_set;
    d.base.action = cb_action;
    d.base.enabled = cb_enabled;
    d.base.open_changed = cb_visibility;
    d.base.platform = "psx";
    d.base.confirm_hint = "Enter / Cross";
    d.base.back_hint = "Esc / Circle";
    d.window_scale_max = 4;
    d.flags = 1u << 0 | 1u << 12 | 1u << 17 | 1u << 18 | 1u << 20;
    if (session) d.flags |= 1u << 1 | 1u << 11;
    d.extra_items = P.items;
    d.extra_count = uint64_t(n);
    P.ui = vantro_runtime_ui_create_standard(&d);
    if (!P.ui) {
        // Without a model there is nothing to drive, so the host is dropped and the caller gets 0.
        P.host = nullptr;
        return 0;
    }
    return 1;
}

int p_event(void*, const SDL_Event* e) {
    std::lock_guard<std::mutex> lock(P.mu);
    return sdl_event(e);
}

int p_is_open(void*) {
    std::lock_guard<std::mutex> lock(P.mu);
    return vantro_runtime_ui_is_open(P.ui);
}

void p_set_open(void*, int open) {
    std::lock_guard<std::mutex> lock(P.mu);
    if (open) vantro_runtime_ui_open(P.ui);
    else vantro_runtime_ui_close(P.ui);
}

// Draws one frame of the open menu and needs the OpenGL context to be current on the calling
// thread. The caller's ImGui context is put back on each way out once it has been switched,
// because other code may be using ImGui as well.
void draw(int width, int height) {
    if (!P.ui || !vantro_runtime_ui_is_open(P.ui) || width <= 0 || height <= 0) return;
    ImGuiContext* prev = ImGui::GetCurrentContext();
    if (!P.imgui) {
        P.imgui = ImGui::CreateContext();
        // CreateContext leaves an already current context in place, so the new one must be
        // selected before its settings and fonts are touched.
        ImGui::SetCurrentContext(P.imgui);
        ImGui::GetIO().IniFilename = nullptr;
        menu_fonts_build(ImGui::GetIO(), 1.0f);
    }
    ImGui::SetCurrentContext(P.imgui);
    if (!P.gl_ready) {
        const char* missing = nullptr;
        // On failure gl_ready stays false and the ImGui context is kept, so the next draw tries
        // the OpenGL part again.
        if (!launcher_gl_load(&missing) || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
            ImGui::SetCurrentContext(prev);
            return;
        }
        P.gl_ready = true;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // ImGui's value for "no mouse". The menu is driven by keys and pad, so nothing may appear
    // hovered.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const uint64_t now = SDL_GetPerformanceCounter();
    const double dt =
        P.last_frame && now > P.last_frame ? double(now - P.last_frame) / double(SDL_GetPerformanceFrequency()) : 0;
    // ImGui wants a positive time step. The first frame, or a counter that did not advance, counts
    // as 1/60 second; 200000 ticks at 10000000 per second give 0.02.
    io.DeltaTime = dt > 0 ? float(dt) : 1.0f / 60.0f;
    P.last_frame = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    vantro_runtime_ui_render_imgui(P.ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(prev);
}

void p_draw(void*, int width, int height) {
    std::lock_guard<std::mutex> lock(P.mu);
    draw(width, height);
}

// Takes the lock itself, so it must be called without it. The OpenGL backend is shut down first
// because its data belongs to the context destroyed next.
void release_gl() {
    std::lock_guard<std::mutex> lock(P.mu);
    if (!P.imgui) return;
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(P.imgui);
    if (P.gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(P.imgui);
    // If the menu's own context was current, prev now points to freed memory, so null is set
    // instead.
    ImGui::SetCurrentContext(prev == P.imgui ? nullptr : prev);
    P.imgui = nullptr;
    P.gl_ready = false;
    P.last_frame = 0;
}

void p_detach(void*) {
    // Has to come before the lock below: release_gl locks the same mutex, and a second lock on
    // this thread would hang.
    release_gl();
    std::lock_guard<std::mutex> lock(P.mu);
    // The close runs cb_visibility while P.host is still set, so the pause is released and a
    // pending restart asked for. Clearing the host first would lose both.
    vantro_runtime_ui_close(P.ui);
    vantro_runtime_ui_destroy(P.ui);
    P.ui = nullptr;
    P.host = nullptr;
}

const PsxMenuProvider g_provider = {PSX_MENU_ABI, "vantro-ui", nullptr, p_attach, p_event,
                                    p_is_open,    p_set_open,  p_draw,  p_detach};

}  // namespace

// Expects the caller to hold the lock, as vantro_ui_psx_menu_input does. The action counts as a
// fresh press, not a repeat.
void input(int action) {
    if (!P.ui) return;
    if (action == VANTRO_UI_IN_TOGGLE) toggle();
    else vantro_runtime_ui_handle_input(P.ui, action, 1, 0);
}

}  // namespace vui_psx

extern "C" {

const PsxMenuProvider* vantro_ui_psx_menu_provider(void) { return &vui_psx::g_provider; }

void vantro_ui_psx_menu_input(int action) {
    std::lock_guard<std::mutex> lock(vui_psx::P.mu);
    vui_psx::input(action);
}

VantroRuntimeUi* vantro_ui_psx_menu_model(void) { return vui_psx::P.ui; }

}  // extern "C"
