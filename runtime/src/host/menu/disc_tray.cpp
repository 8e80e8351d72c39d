/*
 * Carries out disc changes and reinserts, records the attempts in a ring, and runs a small
 * fallback menu drawn into a pixel buffer. Requests from the menu and from the automatic poll both
 * end in psx_disc_tray_cycle, which checks them, acts, logs the outcome and returns a result code.
 * Menu callbacks pass settings to the host table or move the highlighted disc in s_menu, and the
 * drive is untouched until insert runs. The roster and the host table must be in place before
 * psx_runtime_menu_init, which picks the items from them.
 */
#include "host/menu/disc_tray.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/json_writer.h"
#include "host/menu/runtime_ui.h"
#include "psx_cdrom_discs.h"
#include "psx_clock.h"
#include "netplay/netplay.h"
#include "state/rewind.h"
#include "state/savestate_menu.h"

namespace {

struct Tray {
    int episode_disc = 0;
    bool attempted = false;
    PsxDiscTrayHook hook = nullptr;
    void* hook_ctx = nullptr;
    PsxDiscTrayRecord log[DISC_TRAY_LOG_SIZE] = {};
    uint64_t total = 0;
};
Tray s_tray;

constexpr int kMenuW = 640, kMenuH = 480;

struct FallbackMenu {
    VantroRuntimeUi* ui = nullptr;
    int disc = 0;
    bool enabled = true;
    char mounted[64] = {};
    PsxRuntimeMenuHost host{};
    bool have_host = false;
    // The UI is given data() of this vector, so the list must be complete before the UI is
    // created: a later push_back can move the elements.
    std::vector<VantroRuntimeUiItem> items;
    std::vector<uint32_t> image;
};
FallbackMenu s_menu;

// A roster of one disc counts as none, because there is nothing to change to; callers see 0 or at
// least 2.
int roster_count() {
    const int n = cdrom_disc_roster_count();
    return n >= 2 ? n : 0;
}

void log_attempt(int origin, int requested, int from, int to, int result, int dropped) {
    // Overwrites the oldest record once the ring is full: with total at 33 the slot is 33 % 32 =
    // 1, which held record 1.
    PsxDiscTrayRecord& r = s_tray.log[s_tray.total % DISC_TRAY_LOG_SIZE];
    r = PsxDiscTrayRecord{s_tray.total,   psx_cycle_count, uint32_t(origin), uint32_t(requested),
                          uint32_t(from), uint32_t(to),    uint32_t(result), uint32_t(dropped)};
    s_tray.total++;
}

// Setting types of the fallback menu's host, by item key; -1 for others.
int setting_of(const VantroRuntimeUiItem* it) {
    if (!it || !it->key) return -1;
    if (!std::strcmp(it->key, "display.fullscreen")) return 0;
    if (!std::strcmp(it->key, "display.window_scale")) return 1;
    if (!std::strcmp(it->key, "audio.volume")) return 2;
    return -1;
}

int cb_enabled(void*, const VantroRuntimeUiItem* it) {
    const int t = setting_of(it);
    if (t >= 0) return (s_menu.have_host && s_menu.host.enabled) ? s_menu.host.enabled(s_menu.host.user, t) : 1;
    if (it && it->key && !std::strncmp(it->key, "media.", 6)) return roster_count() >= 2 && !psx_netplay_active();
    return 1;
}

int cb_get(void*, const VantroRuntimeUiItem* it, int32_t* out) {
    const int t = setting_of(it);
    if (t >= 0) return s_menu.have_host ? s_menu.host.get(s_menu.host.user, t, out) : 0;
    *out = s_menu.disc;
    return 1;
}

int cb_set(void*, const VantroRuntimeUiItem* it, int32_t v) {
    const int t = setting_of(it);
    // Asks cb_enabled again, so a setting the host has disabled is not written even if the UI
    // sends a value.
    if (t >= 0) return (s_menu.have_host && cb_enabled(nullptr, it)) ? s_menu.host.set(s_menu.host.user, t, v) : 0;
    return psx_runtime_menu_select_disc(v);
}

int cb_action(void*, const VantroRuntimeUiItem* it) {
    if (it && it->key && !std::strcmp(it->key, "media.insert")) {
        psx_runtime_menu_insert();
    } else if (it && it->key && !std::strcmp(it->key, "system.close_window")) {
        // The window's close, as its close button sends it: a desktop without a window
        // manager draws no such button, and this menu is then the keyboard's way out.
        if (vantro_runtime_ui_confirm(s_menu.ui, it, "Press again to close the window")) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    } else {
        // Resume has no branch of its own and ends here: a key not named above just closes the
        // menu.
        psx_runtime_menu_close();
    }
    return 0;
}

const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kScaleChoices[] = {"1x", "2x", "3x", "4x"};

}  // namespace

extern "C" {

int psx_disc_tray_disc_count(void) { return roster_count(); }

int psx_disc_tray_mounted_disc(void) { return roster_count() ? cdrom_disc_selected() : 0; }

const char* psx_disc_tray_disc_path(int disc) { return roster_count() ? cdrom_disc_roster_path(disc) : nullptr; }

// Disc 0 asks for a reinsert and a positive number selects that roster entry. The first failed
// check decides the result: without a roster disc 2 gives DISC_TRAY_NO_ROSTER, with three discs
// disc 4 gives DISC_TRAY_OUT_OF_RANGE. Disc 0 passes both checks even without a roster, so a
// single-disc game can still reinsert. Refused and failed attempts are logged too.
int psx_disc_tray_cycle(int disc, int origin) {
    const int count = roster_count(), before = count ? cdrom_disc_selected() : 0;
    int result = DISC_TRAY_OK, after = before, dropped = 0;
    if (!count && disc != 0) {
        result = DISC_TRAY_NO_ROSTER;
        after = 0;
    } else if (disc < 0 || disc > count) {
        result = DISC_TRAY_OUT_OF_RANGE;
    } else if (psx_netplay_active()) {
        result = DISC_TRAY_NETPLAY;
    } else if (disc == 0) {
        debug_force_cd_reinsert();
    } else {
        const int ok = cdrom_disc_select(disc);
        after = cdrom_disc_selected();
        // The history belongs to the disc it was taken on.
        if (!(ok && disc == before)) dropped = psx_rewind_discard_history();
        if (!ok) {
            result = DISC_TRAY_OPEN_FAILED;
        } else {
            psx_savestate_menu_note_slots_changed();
            // The hook reports a real change of disc, so it stays quiet for reinserts, failures
            // and a reselect of the same disc.
            if (disc != before && s_tray.hook) s_tray.hook(s_tray.hook_ctx, disc, cdrom_disc_roster_path(disc));
        }
    }
    log_attempt(origin, disc, before, after, result, dropped);
    return result;
}

// Tries a change at most once per run of polls with the same disc number, so a disc that fails to
// open is not retried on each poll. If disc 2 fails, polls of (2, 1), (2, 1), (0, 0), (2, 1) give
// a result code, -1, -1 and then a second attempt. -1 means nothing was tried.
int psx_disc_tray_auto_poll(int disc, int requested) {
    if (disc != s_tray.episode_disc) {
        s_tray.episode_disc = disc;
        s_tray.attempted = false;
    }
    if (disc <= 0 || !requested || s_tray.attempted) return -1;
    // A disc already mounted does not use up the attempt, which stays available if the drive's
    // disc changes later in the episode.
    if (roster_count() && cdrom_disc_selected() == disc) return -1;
    s_tray.attempted = true;
    return psx_disc_tray_cycle(disc, DISC_TRAY_AUTO);
}

void psx_disc_tray_reset_session(void) {
    s_tray.episode_disc = 0;
    s_tray.attempted = false;
}

void psx_disc_tray_set_host_hook(PsxDiscTrayHook hook, void* context) {
    s_tray.hook = hook;
    s_tray.hook_ctx = hook ? context : nullptr;
}

const char* psx_disc_tray_result_name(int code) {
    static const char* const k[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code >= 0 && code <= 4 ? k[code] : "unknown";
}

const char* psx_disc_tray_origin_name(int code) {
    static const char* const k[] = {"menu", "hotkey_reinsert", "debug_select", "debug_reinsert", "debug_menu", "auto"};
    return code >= 1 && code <= 6 ? k[code - 1] : "unknown";
}

uint64_t psx_disc_tray_log(const PsxDiscTrayRecord** ring) {
    if (ring) *ring = s_tray.log;
    // The total can exceed the ring size. After 40 attempts the ring holds records 8 to 39, and
    // the oldest sits at slot 40 % 32 = 8.
    return s_tray.total;
}

void psx_runtime_menu_set_host(const PsxRuntimeMenuHost* host) {
    // get and set are both required because the callbacks call them unchecked, while enabled may
    // be null. Null or an incomplete table removes the host. Call this before
    // psx_runtime_menu_init, which adds the settings only when a host is set.
    if (host && host->get && host->set) {
        s_menu.host = *host;
        s_menu.have_host = true;
    } else {
        s_menu.host = PsxRuntimeMenuHost{};
        s_menu.have_host = false;
    }
}

void psx_runtime_menu_init(void) {
    // The old UI goes first because it was given a pointer into items, which is cleared below.
    vantro_runtime_ui_destroy(s_menu.ui);
    s_menu.ui = nullptr;
    s_menu.disc = 0;
    s_menu.enabled = true;
    s_menu.items.clear();
    const int discs = roster_count();
    // With neither discs to change nor a host there is no menu: ui stays null and
    // psx_runtime_menu_open returns 0.
    if (discs < 2 && !s_menu.have_host) return;
    auto add = [](VantroRuntimeUiItem it) { s_menu.items.push_back(it); };
    if (discs >= 2) {
        add({"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.",
             VANTRO_UI_RANGE, 1, discs, 1, nullptr, 0, nullptr});
        add({"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
             VANTRO_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr});
    }
    if (s_menu.have_host) {
        add({"display.fullscreen", "Display", "Fullscreen", "Windowed, borderless or exclusive fullscreen.",
             VANTRO_UI_CHOICE, 0, 2, 1, kFullscreenChoices, 3, nullptr});
        add({"display.window_scale", "Display", "Window size",
             "Window width in steps of 320 pixels; windowed mode only.", VANTRO_UI_CHOICE, 1, 4, 1, kScaleChoices, 4,
             nullptr});
        add({"audio.volume", "Audio", "Volume", "Host output volume.", VANTRO_UI_RANGE, 0, 100, 5, nullptr, 0,
             nullptr});
    }
    add({"system.resume", "Game", "Resume", "Return to your game without changing discs.", VANTRO_UI_ACTION, 0, 0, 0,
         nullptr, 0, nullptr});
    add({"system.close_window", "Game", "Close window", "End the game and close its window. Press twice.",
         VANTRO_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr});
    VantroRuntimeUiDesc d{};
    d.title = "Game menu";
    d.subtitle = s_menu.mounted;
    d.items = s_menu.items.data();
    d.item_count = s_menu.items.size();
    d.get = cb_get;
    d.set = cb_set;
    d.action = cb_action;
    d.enabled = cb_enabled;
    d.platform = "psx";
    d.confirm_hint = "Enter / Cross";
    d.back_hint = "Esc / Circle";
    s_menu.ui = vantro_runtime_ui_create(&d);
}

int psx_runtime_menu_open(void) {
    if (!s_menu.ui || !s_menu.enabled || psx_netplay_active()) return 0;
    const int count = roster_count(), mounted = psx_disc_tray_mounted_disc();
    s_menu.disc = mounted;
    if (count) {
        if (!mounted) {
            std::snprintf(s_menu.mounted, sizeof s_menu.mounted, "No disc inserted");
            s_menu.disc = 1;
        } else {
            std::snprintf(s_menu.mounted, sizeof s_menu.mounted, "Mounted: Disc %d", mounted);
        }
    } else {
        std::snprintf(s_menu.mounted, sizeof s_menu.mounted, "Paused");
        if (s_menu.disc < 1) s_menu.disc = 1;
    }
    vantro_runtime_ui_open(s_menu.ui);
    vantro_runtime_ui_set_status(s_menu.ui, nullptr);
    return 1;
}

void psx_runtime_menu_close(void) { vantro_runtime_ui_close(s_menu.ui); }
int psx_runtime_menu_is_open(void) { return vantro_runtime_ui_is_open(s_menu.ui); }
VantroRuntimeUi* psx_runtime_menu_model(void) { return s_menu.ui; }

void psx_runtime_menu_input(int action, int repeat) {
    if (action < 0 || action > VANTRO_UI_IN_CONFIRM) return;
    vantro_runtime_ui_handle_input(s_menu.ui, action, 1, repeat);
}

int psx_runtime_menu_select_disc(int disc) {
    if (disc < 1 || disc > roster_count() || !psx_runtime_menu_is_open() || psx_netplay_active()) return 0;
    s_menu.disc = disc;
    return 1;
}

int psx_runtime_menu_selected_disc(void) { return s_menu.disc; }

int psx_runtime_menu_insert(void) {
    if (!psx_runtime_menu_is_open()) return 0;
    const int r = psx_disc_tray_cycle(s_menu.disc, DISC_TRAY_MENU);
    if (r == DISC_TRAY_OK) {
        psx_runtime_menu_close();
        return 1;
    }
    // A failed open can leave the drive empty, so the subtitle is corrected while the menu stays
    // open.
    if (!psx_disc_tray_mounted_disc()) std::snprintf(s_menu.mounted, sizeof s_menu.mounted, "No disc inserted");
    vantro_runtime_ui_set_status(s_menu.ui,
                                 r == DISC_TRAY_OPEN_FAILED
                                     ? "Could not open that disc. Check its image files and try again."
                                     : "Disc changes are unavailable in this game mode.");
    return 0;
}

void psx_runtime_menu_set_fallback_enabled(int on) {
    s_menu.enabled = on != 0;
    if (!on) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (!psx_runtime_menu_is_open()) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    // The buffer belongs to s_menu and is refilled on each call, so the returned pixels hold only
    // until the next one. A row is 640 * 4 = 2560 bytes.
    s_menu.image.assign(size_t(kMenuW) * kMenuH, 0xFF10151Cu);
    vantro_runtime_ui_render_argb8888(s_menu.ui, s_menu.image.data(), kMenuW, kMenuH, kMenuW * 4);
    if (pixels) *pixels = s_menu.image.data();
    if (width) *width = kMenuW;
    if (height) *height = kMenuH;
    return 1;
}

int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (psx_runtime_menu_overlay_image(pixels, width, height)) return 1;
    return psx_savestate_menu_overlay_image(pixels, width, height);
}

}  // extern "C"

void psx_disc_tray_log_json(JsonWriter& w) {
    w.begin_array();
    // Number of the oldest record still held: 40 - 32 = 8 after 40 attempts, 0 after 5. Counting
    // up by record number keeps the output in order across the ring's wrap.
    const uint64_t first = s_tray.total > DISC_TRAY_LOG_SIZE ? s_tray.total - DISC_TRAY_LOG_SIZE : 0;
    for (uint64_t i = first; i < s_tray.total; i++) {
        const PsxDiscTrayRecord& r = s_tray.log[i % DISC_TRAY_LOG_SIZE];
        w.begin_object().member("seq", uint64_t(r.seq)).member("cycle", uint64_t(r.cycle));
        w.member("origin", psx_disc_tray_origin_name(int(r.origin))).member("requested", int32_t(r.requested));
        w.member("from", int32_t(r.from)).member("to", int32_t(r.to));
        w.member("result", psx_disc_tray_result_name(int(r.result)));
        w.member("rewind_dropped", int32_t(r.rewind_dropped)).end_object();
    }
    w.end_array();
}
