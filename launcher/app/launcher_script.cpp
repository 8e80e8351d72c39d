/*
 * Drives the launcher from a semicolon-separated text of commands, one command per step at most,
 * so that a run can be repeated without a person at the window. The text is split once into a
 * table in the single state s_script. Each step first checks what holds the script back (a closing
 * launcher, an unanswered Play, a pending window size, a wait) and then takes the next command.
 * Input commands push SDL events into the queue, while model commands pass through a chain of
 * group functions that call the model or write its fields. In a group, -1 passes the command on, 0
 * means handled and 1 ends the launcher. A launch marks the script to resume, so the next init
 * keeps the position instead of loading the text again.
 */
#include "launcher/app/launcher_script.h"

#include <SDL.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "launcher/platform/launcher_gl.h"
#include "launcher/input/launcher_capture.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_binds_consoles.h"
#include "launcher/input/launcher_input.h"
#include "launcher/cards/launcher_card_manager.h"
#include "launcher/screens/launcher_kb_profile_row.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/app/launcher_host_iface.h"
#include "launcher/app/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/settings/launcher_settings_rows.h"
#include "launcher/settings/launcher_psx_settings.h"
#include "launcher/app/launcher_ui_state.h"
#include "common/log.h"

namespace {

// The whole state of the script. It is cleared with memset, so its members must stay plain data: a
// std::string or any type with a constructor would be broken by that.
struct Script {
    // active: at least one command was loaded. resume: the next launcher_debug_init keeps the
    // position. awaiting: Play was pressed and its outcome is not reported yet, so steps do
    // nothing.
    bool active, resume, awaiting;
    char text[2048];
    // Pointers into text, which is cut in place by null bytes; they hold only as long as text is
    // neither moved nor rewritten.
    const char* commands[64];
    // next is the index of the command to run next. A command that has to run again on a later
    // step lowers it by one. wait counts the steps still to be idled away.
    int count, next, wait;
    // A size asked for: the script goes on once the window has it (the window system answers later).
    int size_w, size_h, size_frames;
    char text_buffer[256];
    // The host's Play action, nonzero when the launch was started. It is the one member that
    // survives a new script text.
    int (*play)(LauncherModel*);
};
Script s_script;

// Matches the start of a command and hands back the rest: "wait:30" with the prefix "wait:" gives
// "30", while "wait-ready" does not match. On a mismatch *arg keeps its old value, so it may be
// read only after a true result. The rest points into the command itself and is not a copy.
bool take(const char* cmd, const char* prefix, const char** arg) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(cmd, prefix, n)) return false;
    *arg = cmd + n;
    return true;
}

// Queues a motion to the point, then a press and a release there. All three are in the queue when
// this returns, so the click is seen when the events are next polled, not during this step.
void synth_click(LauncherPlatform* p, float x, float y, int button) {
    Uint32 id = SDL_GetWindowID(p->window);
    // The real pointer is moved only for a window that is shown; a hidden one gets the pushed
    // events alone.
    if (!(SDL_GetWindowFlags(p->window) & SDL_WINDOW_HIDDEN)) SDL_WarpMouseInWindow(p->window, int(x), int(y));
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = int(x);
    e.motion.y = int(y);
    SDL_PushEvent(&e);
    for (int down = 1; down >= 0; --down) {
        SDL_Event b{};
        b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.button.windowID = id;
        b.button.button = Uint8(button);
        b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = int(x);
        b.button.y = int(y);
        SDL_PushEvent(&b);
    }
}

// Queues a press and a release of one key with no modifiers held. The scancode is looked up from
// the key in the current layout, so readers of either value see the same key.
void synth_key(LauncherPlatform* p, SDL_Keycode key) {
    for (int down = 1; down >= 0; --down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(p->window);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&e);
    }
}

// Pad events come from a made-up pad (instance 42), as a real one would send them.
void synth_pad_button(int button) {
    // Checked before the cast to Uint8, which would wrap a number such as 256 to button 0. Numbers
    // outside 0 to 31 send nothing.
    if (button < 0 || button > 31) return;
    for (int down = 1; down >= 0; --down) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = 42;
        e.cbutton.button = Uint8(button);
        e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
}

void synth_pad_axis(int axis, int value) {
    // Axes 0 to 5 are SDL's two sticks and two triggers, and the value must fit the event's signed
    // 16 bits. Anything outside is dropped, not clamped. Only one motion is sent, so the axis
    // stays deflected until the script sends 0.
    if (axis < 0 || axis > 5 || value < -32768 || value > 32767) return;
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = 42;
    e.caxis.axis = Uint8(axis);
    e.caxis.value = Sint16(value);
    SDL_PushEvent(&e);
}

// Writes the model's state to the debug log, a line per topic, for a script's reader to compare.
// Most values go through the same label functions that the display commands compare with, so a
// label read here can be used in "display-set:".
void dump_model(const LauncherModel* m) {
    std::string discs;
    // Numbered from 1 in the log, while the "disc:" command passes its number to the model as it
    // is typed.
    for (int i = 0; i < m->disc_count; ++i)
        discs += " disc" + std::to_string(i + 1) + "=" + launcher_model_disc_effective_path(m, i);
    PSX_D(DBG,
          "model rom=%s serial=%s verdict=%d disc_selected=%d disc_count=%d%s card1_blocks=%d card2_blocks=%d "
          "job=%d play=%d bios=%s\n",
          m->rom_path, m->disc_serial, m->disc_verdict, m->disc_selected, m->disc_count, discs.c_str(),
          launcher_model_card_blocks_used(m, 0), launcher_model_card_blocks_used(m, 1), m->job_running,
          launcher_model_can_launch(m), m->bios_message);
    PSX_D(DBG, "verdict text: %s\n", m->disc_verdict_text);
    PSX_D(DBG, "iso header: %s\n", launcher_model_iso_header_word(m));
    PSX_D(DBG, "cover gallery open=%d note=%s\n", artwork_gallery_popup_open() ? 1 : 0, artwork_gallery_note());
    char note[256];
    int refused = 0;
    launcher_model_disc_note(m, note, sizeof note, &refused);
    PSX_D(DBG, "disc note (refused %d, serial ok %d): %s\n", refused, launcher_model_disc_serial_ok(m), note);
    PSX_D(DBG, "rewind enabled=%d depth=%d (%s) interval=%d\n", m->settings.RewindEnabled, m->settings.RewindDepth,
          launcher_model_rewind_depth_label(m), m->settings.RewindInterval);
    PSX_D(DBG, "renderer kind=%d (%s)\n", m->settings.RendererKind, launcher_model_renderer_label(m));
    PSX_D(DBG, "language %d of %d (%s)\n", m->settings.Language, m->game.language_count,
          launcher_model_language_label(m));
    char clash[256];
    if (launcher_hotkey_clash(m, clash, sizeof clash)) PSX_D(DBG, "hotkey clash: %s\n", clash);
    int pad_count = 0;
    const LauncherGamepadInfo* pads = launcher_input_last_pads(&pad_count);
    for (int n = 0; n < pad_count; ++n)
        PSX_D(DBG, "connected pad %d: %s (instance %d)\n", n, pads[n].name, int(pads[n].instance));
    // The list has no count: the index goes up until launcher_binds_psx_known_at returns 0, and
    // each round overwrites guid and label.
    char guid[40], label[64];
    for (int n = 0; launcher_binds_psx_known_at(m, n, guid, label); ++n) PSX_D(DBG, "known pad %s = %s\n", guid, label);
    PSX_D(DBG, "player1 source=%s type=%d multitap=%d offered=%d\n", launcher_source_label(m, 0),
          m->settings.PadType[0], m->settings.Multitap, m->game.multitap_offered);
    PSX_D(DBG, "play button=%s refusal=%s\n", m->launch_announced ? "launching" : "ready", m->play_refusal);
}

// The Play button, as the normal launch gate takes it; -1: not one of these.
int play_command(LauncherModel* m, const char* cmd) {
    if (!std::strcmp(cmd, "play")) {
        // Without a registered handler nothing is called and the command counts as refused.
        const bool started = s_script.play && s_script.play(m);
        // The order matters: a Play held up by the BIOS question also reports not started, but it
        // must not end the run. Returning 0 lets a following "bios-answer:" command reply.
        if (!started && m->bios_play_prompt) {
            // Play asks about the BIOS first; the script answers the question.
            PSX_D(DBG, "Play asks: BIOS not ready to Play\n");
            return 0;
        }
        if (!started) {
            // A refusal returns 1, which ends the launcher, so a script whose game cannot start
            // does not run on.
            PSX_D(DBG, "Play refused by the normal launch gate\n");
            return 1;
        }
        // A close_request of 1 means the launch is already settled, and launcher_debug_step
        // handles it in this same step. Otherwise the script stands still until
        // launcher_debug_note_launch or launcher_debug_launch_refused reports the outcome.
        if (m->close_request != 1) s_script.awaiting = true;
        PSX_D(DBG, "Play requested through the normal button action\n");
        return 0;
    }
    return -1;
}

// The view, scrolling and the capture of buttons, keys and pads; -1: not one of these.
int view_and_capture_command(LauncherModel* m, const char* cmd) {
    const char* a;
    if (take(cmd, "view:", &a)) {
        // The position in this list is the view number given to the model, so the order has to
        // follow the model's numbering and the loop bound has to follow the length. An unknown
        // name leaves the view as it is.
        static const char* const kViews[] = {"dashboard",    "settings",     "controller",    "netplay",
                                             "mods",         "assist_tools", "credits",       "lobby",
                                             "netplay_mode", "sign_in",      "custom_content"};
        for (int v = 0; v < 11; ++v)
            if (kViews[v] && !std::strcmp(a, kViews[v])) launcher_model_set_view(m, v);
        return 0;
    }
    if (take(cmd, "netplay:", &a)) {
        const int r = np_debug_lan_command(m, a);
        // Not done yet: stepping back makes the same command run again on the next step, so the
        // frames in between can bring the network forward. A refusal below returns 1 and ends the
        // run.
        if (r == 0) --s_script.next;
        if (r >= 0) return 0;
        PSX_D(DBG, "netplay command refused: %s\n", a);
        return 1;
    }
    // The comma form used here and below does the work first and then returns 0, which tells
    // run_model_command that the command was handled.
    if (take(cmd, "scroll:", &a)) return g_body_scroll_request = float(std::atof(a)), 0;
    if (!std::strcmp(cmd, "mapall")) return launcher_model_begin_map_all(m), 0;
    if (take(cmd, "capbtn:", &a)) return launcher_model_begin_capture(m, std::atoi(a)), 0;
    if (take(cmd, "cappad:", &a)) {
        int n = 0, slot = 0;
        // The slot may be left out: "cappad:3" captures button 3 into slot 0, "cappad:3,1" into
        // slot 1. It is written after the capture begins, so the script's choice is the one that
        // stands; any slot other than 1 becomes 0.
        if (std::sscanf(a, "%d,%d", &n, &slot) >= 1) {
            launcher_model_begin_pad_capture(m, n);
            m->capture_slot = slot == 1 ? 1 : 0;
        }
        return 0;
    }
    if (take(cmd, "caphk:", &a)) return launcher_model_begin_hk_capture(m, std::atoi(a)), 0;
    if (take(cmd, "capassist:", &a)) {
        int n = 0, pad = 0;
        if (std::sscanf(a, "%d,%d", &n, &pad) == 2) launcher_model_begin_assist_capture(m, n, pad != 0);
        return 0;
    }
    if (take(cmd, "padbutton:", &a)) return synth_pad_button(std::atoi(a)), 0;
    if (take(cmd, "padaxis:", &a)) {
        int axis = 0, value = 0;
        if (std::sscanf(a, "%d,%d", &axis, &value) == 2) synth_pad_axis(axis, value);
        return 0;
    }
    if (!std::strcmp(cmd, "wait-ready")) {
        // While a job runs the command puts itself back and is tried again on each step. The
        // script goes on at the first step that finds no job running.
        if (m->job_running) --s_script.next;
        return 0;
    }
    if (take(cmd, "player:", &a)) {
        int n = std::atoi(a);
        // Counted from 0 and held within 0 to 7, so "player:9" selects 7 and text that is no
        // number selects 0.
        m->selected_player = n < 0 ? 0 : (n > 7 ? 7 : n);
        return 0;
    }
    if (take(cmd, "disc:", &a)) return launcher_model_select_disc(m, std::atoi(a)), 0;
    return -1;
}

// The players' consoles, sources and pad types; -1: not one of these.
int player_sources_command(LauncherModel* m, const char* cmd) {
    const char* a;
    // Another console's profile with its binding files, as that console's host would open them.
    if (take(cmd, "console:", &a)) {
        // The part before the first "|" is the console's id and the rest is the second argument,
        // empty when there is no "|". A bar is used here because a path may hold a colon.
        const char* sep = std::strchr(a, '|');
        const std::string id(a, sep ? size_t(sep - a) : std::strlen(a));
        const bool ok = launcher_binds_select_console(m, id.c_str(), sep ? sep + 1 : "");
        PSX_D(DBG, "console %s: %s\n", id.c_str(), ok ? launcher_binds_path() : "(no such console)");
        return 0;
    }
    // A player's source and pad type as the combos set them: source 0 none .. 4 light gun, type 1..3.
    if (take(cmd, "source:", &a)) {
        int port = 0, kind = 0;
        // Kinds 3 and 4 are the pointer devices: they are taken for port 0 only, and only where
        // the game offers them. Kind 2 is refused below because a pad also needs its instance,
        // name and GUID, which "source-pad:" supplies.
        const bool pointer = std::sscanf(a, "%d:%d", &port, &kind) == 2 && (kind == 3 || kind == 4);
        const bool ok = port >= 0 && port < launcher_model_player_count(m) && kind >= 0 && kind != 2 && kind <= 4 &&
            (!pointer || (port == 0 && m->game.pointer_devices_offered));
        if (ok) launcher_model_set_source(m, port, kind, 0, "", ""), launcher_binds_refresh(m);
        PSX_D(DBG, "source %d = %s\n", port, ok ? launcher_source_label(m, port) : "(not offered)");
        return 0;
    }
    // The n-th connected pad of the Input list, as its entry is chosen there.
    if (take(cmd, "source-pad:", &a)) {
        int port = 0, n = 0, count = 0;
        // The list of the last pad poll, the same one "dump" prints, so n is the number shown
        // there as "connected pad n". It is read again for each command, since pads can come and
        // go between steps.
        const LauncherGamepadInfo* pads = launcher_input_last_pads(&count);
        const bool ok = std::sscanf(a, "%d:%d", &port, &n) == 2 && port >= 0 && port < launcher_model_player_count(m) &&
            n >= 0 && n < count;
        if (ok) {
            // The source is set first, because the pad profile applied next is looked up for the
            // port's new source; the refresh comes last so that it sees the result of both.
            launcher_model_set_source(m, port, 2, pads[n].instance, pads[n].name, pads[n].guid);
            launcher_binds_apply_psx_pad_profile(m, port);
            launcher_binds_refresh(m);
        }
        PSX_D(DBG, "source %d = %s\n", port, ok ? launcher_source_label(m, port) : "(no such pad)");
        return 0;
    }
    if (take(cmd, "padtype:", &a)) {
        int port = 0, type = 0;
        // The port is checked against 8 before it indexes PadType, and both numbers must be
        // present; otherwise nothing changes.
        if (std::sscanf(a, "%d:%d", &port, &type) == 2 && port >= 0 && port < 8 && type >= 1 && type <= 3)
            m->settings.PadType[port] = type;
        return 0;
    }
    return -1;
}

// Discs, memory cards, the BIOS and shaders, as the pickers and panel buttons give them; -1: not one of these.
int discs_cards_bios_command(LauncherModel* m, const char* cmd) {
    const char* a;
    if (take(cmd, "cardtab:", &a)) {
        int n = std::atoi(a), tabs = launcher_model_card_tabs(m);
        // A tab the profile does not have is ignored, so the index stays within the tabs that are
        // drawn.
        if (n >= 0 && n < tabs) m->card_tab_index = n;
        return 0;
    }
    // Paths the pickers would give, and the actions behind the panel buttons.
    if (take(cmd, "rom:", &a)) return choose_disc(m, a), 0;
    if (!std::strcmp(cmd, "autofill")) {
        PSX_D(DBG, "autofill filled %d\n", launcher_model_autofill_sibling_discs(m));
        return 0;
    }
    if (take(cmd, "card-path:", &a)) {
        // Split at the first colon only, so a path with a colon of its own stays whole:
        // "card-path:1:C:\a.mcd" gives slot 1 and "C:\a.mcd". atoi stops at that same colon.
        const char* colon = std::strchr(a, ':');
        if (colon) launcher_model_set_card_path(m, std::atoi(a), colon + 1);
        return 0;
    }
    if (take(cmd, "new-card:", &a)) {
        int slot = std::atoi(a);
        int r = launcher_model_new_memcard(m, slot);
        // The model gets the slot as typed, while the message index is reduced to 0 or 1.
        PSX_D(DBG, "new card %d: %d %s\n", slot, r, m->memcard_message[slot & 1]);
        return 0;
    }
    if (take(cmd, "new-card-at:", &a)) {
        const char* colon = std::strchr(a, ':');
        const int slot = std::atoi(a);
        // Without a path the model is not called and -1 is logged as the result.
        const int r = colon ? launcher_model_new_memcard_at(m, slot, colon + 1) : -1;
        PSX_D(DBG, "new card at %d: %d %s path=%s\n", slot, r, m->memcard_message[slot & 1],
              launcher_model_card_path(m, slot & 1));
        return 0;
    }
    if (take(cmd, "card-enable:", &a)) return launcher_model_toggle_memcard(m, std::atoi(a)), 0;
    if (take(cmd, "card-confirm:", &a)) {
        int slot = std::atoi(a);
        const char* colon = std::strchr(a, ':');
        // Only the exact word "yes" confirms. Any other word, or none, is passed on as a no.
        int r = launcher_model_new_memcard_confirm(m, slot, colon && !std::strcmp(colon + 1, "yes"));
        PSX_D(DBG, "card confirm %d: %d %s\n", slot, r, m->memcard_message[slot & 1]);
        return 0;
    }
    if (take(cmd, "bios:", &a)) return launcher_model_set_bios(m, a), 0;
    if (take(cmd, "patch:", &a)) return launcher_model_set_rom_patch(m, a), 0;
    if (take(cmd, "shader:", &a)) {
        const int ok = launcher_choose_shader_preset(m, a);
        PSX_D(DBG, "shader %s: %s\n", a, ok ? m->settings.Shader : "(no such preset)");
        return 0;
    }
    if (!std::strcmp(cmd, "bios-prepare")) return launcher_model_begin_bios_prepare(m), 0;
    // The System card's Browse: the desktop's picker, or the built-in browser.
    if (!std::strcmp(cmd, "pick-bios")) return request_bios_picker(m, "Select BIOS file", false), 0;
    if (take(cmd, "bios-answer:", &a)) {
        // "build" is answer 1 and "diraruvo" is answer 2; any other word gives 0.
        const int answer = !std::strcmp(a, "build") ? 1 : !std::strcmp(a, "diraruvo") ? 2 : 0;
        return launcher_model_bios_answer(m, answer), 0;
    }
    if (!std::strcmp(cmd, "bios-dump")) {
        PSX_D(DBG,
              "bios path=%s ok=%d needs_build=%d rejected=%d confirm=%d play_prompt=%d uncommitted=%d "
              "pending=%s previous=%s\n[dbg] bios message: %s\n",
              m->settings.BiosPath, m->bios_ok, m->bios_needs_build, m->bios_rejected, m->bios_confirm,
              m->bios_play_prompt, m->bios_uncommitted, m->bios_pending_path, m->bios_previous_path, m->bios_message);
        return 0;
    }
    if (!std::strcmp(cmd, "dump")) return dump_model(m), 0;
    return -1;
}

// The screens' own ways in: the built-in browser, the gallery, a settings tab, the
// dialogs; -1: not one of these.
int pickers_and_dialogs_command(LauncherModel* m, const char* cmd) {
    const char* a;
    if (take(cmd, "browse:", &a)) {
        PickRequest r = rom_pick_request(m, "Select Disc", m->profile->file_patterns, m->profile->file_pattern_count,
                                         m->profile->file_type_label, false);
        r.start_path = a;
        // Runs later, when the browser closes, with null for a cancel. It captures the model's
        // pointer, so the model has to outlive the open browser.
        r.on_pick = [m](const char* path) {
            PSX_D(DBG, "browser chose %s\n", path ? path : "(cancel)");
            if (path) choose_disc(m, path);
        };
        open_builtin_picker(m, std::move(r));
        return 0;
    }
    if (!std::strcmp(cmd, "pick-disc")) {
        // The dashboard's Browse button: the desktop's picker when there is one.
        request_rom_picker(m, "Select Disc", m->profile->file_patterns, m->profile->file_pattern_count,
                           m->profile->file_type_label, false);
        return 0;
    }
    if (!std::strcmp(cmd, "gallery")) return artwork_gallery_open_popup(), 0;
    if (!std::strcmp(cmd, "browser-accept")) return builtin_picker_press_confirm(), 0;
    if (!std::strcmp(cmd, "browser-replace")) return builtin_picker_press_replace(), 0;
    if (take(cmd, "browser-name:", &a)) return builtin_picker_set_name(a), 0;
    if (!std::strcmp(cmd, "browser-dump")) return PSX_D(DBG, "browser %s\n", builtin_picker_describe().c_str()), 0;
    if (!std::strcmp(cmd, "save-import-confirm")) {
        PSX_D(DBG, "save import confirm: %d\n", launcher_model_save_import_confirm(m));
        // Cleared whatever the import returned, so a failed import leaves no dialog in the way of
        // the next commands.
        m->save_import_dialog = 0;
        return 0;
    }
    if (!std::strcmp(cmd, "close-dialogs")) {
        // Only the flags are cleared: no question is answered and none of the actions behind the
        // dialogs runs.
        m->restore_confirm = m->skip_confirm = m->setup_wizard_open = m->save_import_dialog = 0;
        m->bios_confirm = m->bios_play_prompt = m->fmv_timing_confirm = 0;
        artwork_gallery_close_popup();
        return 0;
    }
    if (take(cmd, "settings-tab:", &a)) return launcher_settings_select_tab(std::atoi(a)), 0;
    if (!std::strcmp(cmd, "setup")) return m->setup_wizard_open = 1, 0;
    if (!std::strcmp(cmd, "restore-defaults")) return launcher_model_request_restore_defaults(m), 0;
    if (!std::strcmp(cmd, "restore-confirm")) return launcher_model_restore_defaults(m), 0;
    if (!std::strcmp(cmd, "skip-toggle")) return launcher_model_request_skip_toggle(m), 0;
    if (take(cmd, "save-import:", &a)) {
        const char* colon = std::strchr(a, ':');
        if (colon) launcher_model_save_import_preview(m, std::atoi(a), colon + 1);
        return 0;
    }
    // Asked after this group's own names, so a name handled above does not reach the card manager.
    if (card_manager_ui::script_command(m, cmd)) return 0;
    return -1;
}

// The keyboard profile row and the runtime settings' rows; -1: not one of these.
int profiles_and_runtime_rows_command(LauncherModel* m, const char* cmd) {
    const char* a;
    // The keyboard profile row's operations for the selected player.
    if (take(cmd, "kb-profile:", &a)) {
        // The profile functions count players from 1, the model from 0.
        const int player = m->selected_player + 1;
        int code = -1;
        if (!std::strncmp(a, "save:", 5))
            code = launcher_binds_kb_profile_save_as(m, player, a + 5, 0),
            kb_profile_script_result(code, "Profile saved", a + 5);
        else if (!std::strncmp(a, "load:", 5))
            code = launcher_binds_kb_profile_load(m, player, a + 5),
            kb_profile_script_result(code, "Profile loaded", a + 5);
        else if (!std::strncmp(a, "file:", 5))
            kb_profile_load_file_result(code = launcher_binds_load_keyboard_file(m, player, a + 5));
        else if (!std::strncmp(a, "rename:", 7) && std::strchr(a + 7, ':')) {
            // Split at the first colon after "rename:", so "rename:old:new" turns old into new.
            // The old name therefore cannot hold a colon, but the new one can. An operation that
            // matches no branch leaves code at -1.
            const std::string from(a + 7, std::strchr(a + 7, ':'));
            code = launcher_binds_kb_profile_rename(m, from.c_str(), std::strchr(a + 7, ':') + 1);
        }
        PSX_D(DBG, "kb profile %s: %d\n", a, code);
        return 0;
    }
    // A runtime setting's row, written as its control writes it.
    if (take(cmd, "runtime-setting:", &a)) {
        char feature[32] = "", key[96] = "", value[128] = "";
        const VantroLauncherCModProvider* p = m->game.mod_provider;
        // Read as feature:key=value, each width one below its buffer to leave room for the null
        // byte. Two fields are enough, so an empty value can be stored. The value runs to the end
        // of the command and may hold "=" or colons; a missing provider counts as refused.
        const bool ok = std::sscanf(a, "%31[^:]:%95[^=]=%127[^\n]", feature, key, value) >= 2 && p &&
            p->feature_set_option && p->feature_set_option(p->context, "psx.runtime.settings", feature, key, value);
        PSX_D(DBG, "runtime setting %s = %s: %s\n", key, value,
              ok ? "stored" : (p && p->error ? p->error(p->context) : "refused"));
        return 0;
    }
    // What a runtime row shows, and a nudge of its control by steps from there.
    if (take(cmd, "runtime-show:", &a) || take(cmd, "runtime-nudge:", &a)) {
        // Both commands share the argument form, so the command's start is looked at again to tell
        // them apart.
        const bool nudge = !std::strncmp(cmd, "runtime-nudge:", 14);
        char feature[32] = "", key[96] = "";
        int steps = 0;
        const VantroLauncherCModProvider* p = m->game.mod_provider;
        // The steps are optional and stay 0 when left out, so a nudge without them writes the
        // present value back. Unlike in "runtime-setting:", the key ends at a colon.
        const int got = std::sscanf(a, "%31[^:]:%95[^:]:%d", feature, key, &steps);
        VantroLauncherCModOption o{};
        bool found = false;
        VantroLauncherCModFeature f{};
        // Looks for the feature by id within the runtime settings package, then for the option by
        // key. Both loops stop at the first hit, before another call could overwrite f and o,
        // which are used below.
        for (int i = 0;
             !found && got >= 2 && p && p->feature_get && p->feature_option_get && i < p->feature_count(p->context);
             ++i)
            if (p->feature_get(p->context, i, &f) && !std::strcmp(f.package_id, "psx.runtime.settings") &&
                !std::strcmp(f.id, feature))
                for (int k = 0; k < f.option_count && !found; ++k)
                    found = p->feature_option_get(p->context, f.package_id, f.id, k, &o) && !std::strcmp(o.id, key);
        if (!found) {
            PSX_D(DBG, "row %s: no such row\n", key);
        } else if (!nudge) {
            PSX_D(DBG, "row %s shows %s\n", key, o.value);
        } else {
            // A step of 0 or less counts as 1. With a value of 60, a step of 5 and -2 steps the
            // new value is 50. No range is applied here; the provider's return value decides
            // whether it is logged as refused.
            const std::string now = std::to_string(std::atoll(o.value) + steps * (o.step > 0 ? o.step : 1));
            const bool ok = p->feature_set_option(p->context, f.package_id, f.id, key, now.c_str());
            PSX_D(DBG, "row %s nudged to %s%s\n", key, now.c_str(), ok ? "" : " (refused)");
        }
        return 0;
    }
    return -1;
}

// The Mods view and the Display page's preset buttons; -1: not one of these.
int mods_and_presets_command(LauncherModel* m, const char* cmd) {
    const char* a;
    // The Mods view's page, and what its lists hold as the provider gives them.
    if (take(cmd, "mods-page:", &a)) return m->mods_page = std::atoi(a) ? 1 : 0, 0;
    if (!std::strcmp(cmd, "mods-dump")) {
        const VantroLauncherCModProvider* p = m->game.mod_provider;
        VantroLauncherCModPackage pk;
        VantroLauncherCModFailedPackage f;
        // The count is asked for only when the provider has the matching getter; otherwise n is 0
        // and the list prints nothing. The two lists below follow the same pattern.
        for (int i = 0, n = p && p->package_get ? p->package_count(p->context) : 0; i < n; ++i)
            if (p->package_get(p->context, i, &pk))
                PSX_D(DBG, "mods package %d %s %s removable=%d\n", i, pk.id, pk.version, pk.removable);
        for (int i = 0, n = p && p->failed_package_get ? p->failed_package_count(p->context) : 0; i < n; ++i)
            if (p->failed_package_get(p->context, i, &f)) PSX_D(DBG, "mods failed %s: %s\n", f.name, f.reason);
        VantroLauncherCModFeature ft;
        for (int i = 0, n = p && p->feature_get ? p->feature_count(p->context) : 0; i < n; ++i)
            if (p->feature_get(p->context, i, &ft))
                PSX_D(DBG, "mods feature %s/%s listed=%d\n", ft.package_id, ft.id, launcher_mod_feature_listed(p, &ft));
        PSX_D(DBG, "mods presets %d page %d selected %d status \"%s\"\n", launcher_model_preset_count(m), m->mods_page,
              m->mods_selected, m->status_message);
        return 0;
    }
    // The Display page's preset buttons.
    if (take(cmd, "preset:", &a)) {
        // "best" passes true and any other word false, so a misspelt name applies the other
        // preset.
        psx_apply_preset(m, !std::strcmp(a, "best"));
        PSX_D(DBG, "preset %s: %s; label %s\n", a, m->status_message, psx_preset_state(m));
        return 0;
    }
    return -1;
}

// A choice on the Display page, by the label its combo shows; -1: not one of these.
int display_set_command(LauncherModel* m, const char* cmd) {
    const char* a;
    if (take(cmd, "display-set:", &a)) {
        // Written as display-set:row:label. Without a second colon the label is empty. done stays
        // false until a row has taken the value, which the last log line reports.
        const char* colon = std::strchr(a, ':');
        const std::string row(a, colon ? size_t(colon - a) : std::strlen(a));
        const char* want = colon ? colon + 1 : "";
        // The positions in both lists are the values passed to the model. Vsync values start at 1
        // here, so its first entry is a blank that the loop skips.
        static const char* const kFull[] = {"Off", "Borderless", "Exclusive"};
        static const char* const kVsync[] = {"", "On", "Off", "Adaptive", "VRR"};
        bool done = false;
        if (row == "internal_resolution")
            for (int i = 0; i < m->game.internal_resolution_count && !done; ++i)
                if (!std::strcmp(launcher_model_internal_resolution_label_at(m, i), want))
                    launcher_model_set_internal_resolution(m, i), done = true;
        if (row == "fullscreen")
            for (int i = 0; i < 3 && !done; ++i)
                if (!std::strcmp(kFull[i], want)) launcher_model_set_fullscreen(m, i), done = true;
        // Compared with the setting after the call, so a mode the model did not take over is
        // logged as not offered.
        if (row == "vsync")
            for (int i = 1; i < 5 && !done; ++i)
                if (!std::strcmp(kVsync[i], want)) launcher_model_set_vsync(m, i), done = m->settings.VSync == i;
        if (row == "linear_filtering" && (!std::strcmp(want, "On") || !std::strcmp(want, "Off"))) {
            // The model has only a toggle, so it is called just when the present state differs
            // from the one asked for: off with "On" toggles, on with "On" does nothing. The other
            // on/off rows work the same way.
            if ((m->settings.LinearFiltering != 0) != !std::strcmp(want, "On")) launcher_model_toggle_filter(m);
            done = true;
        }
        if (row == "spu_hq" && (!std::strcmp(want, "On") || !std::strcmp(want, "Off"))) {
            if ((m->settings.SpuHighQuality != 0) != !std::strcmp(want, "On")) launcher_model_toggle_spu_hq(m);
            done = true;
        }
        // The cycling rows, stepped until they show the value asked for.
        const auto cycle_to = [&](void (*step)(LauncherModel*), const char* (*label)(const LauncherModel*)) {
            // The label is compared before each step, so a row that already shows the value is not
            // moved. Sixteen tries bound the loop; a label that never appears leaves done false
            // and the row where the last step put it.
            for (int i = 0; i < 16 && !done; ++i) {
                if (!std::strcmp(label(m), want)) done = true;
                else step(m);
            }
        };
        if (row == "rewind" && (!std::strcmp(want, "On") || !std::strcmp(want, "Off"))) {
            if ((m->settings.RewindEnabled != 0) != !std::strcmp(want, "On")) launcher_model_toggle_rewind_enabled(m);
            done = true;
        }
        if (row == "frame_interpolation" && m->game.frame_interpolation_offered &&
            (!std::strcmp(want, "On") || !std::strcmp(want, "Off"))) {
            if ((m->settings.FrameInterpolation != 0) != !std::strcmp(want, "On"))
                launcher_model_toggle_frame_interp(m);
            done = true;
        }
        // The render pipeline's switches, where the page offers them.
        const struct {
            const char* name;
            int32_t* flag;
            // Worked out again for each command, so a render_thread change by an earlier command
            // decides whether the two rows below it can be set.
            bool shown;
        } pipeline[] = {
            {"render_thread", &m->settings.RenderThread, launcher_model_render_pipeline_offered(m) != 0},
            {"present_thread", &m->settings.PresentThread, launcher_model_render_pipeline_children_enabled(m) != 0},
            {"smooth_motion", &m->settings.SmoothMotion, launcher_model_render_pipeline_children_enabled(m) != 0}};
        for (const auto& p : pipeline)
            if (row == p.name && p.shown && (!std::strcmp(want, "On") || !std::strcmp(want, "Off"))) {
                *p.flag = !std::strcmp(want, "On");
                done = true;
            }
        // Taken only while frame interpolation is on, so a script has to set "frame_interpolation"
        // to On first.
        if (row == "presentation_target" && m->settings.FrameInterpolation)
            cycle_to(launcher_model_cycle_interp_fps, launcher_model_interp_fps_label);
        if (row == "rewind_depth") cycle_to(launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label);
        if (row == "rewind_interval")
            cycle_to(launcher_model_cycle_rewind_interval, launcher_model_rewind_interval_label);
        if (row == "window_size") cycle_to(launcher_model_cycle_window_size, launcher_model_window_size_label);
        if (row == "renderer")
            for (int i = 0; i < launcher_model_renderer_count(m) && !done; ++i)
                if (!std::strcmp(launcher_model_renderer_label_at(m, i), want))
                    launcher_model_set_renderer(m, i), done = true;
        // The rate is stepped before it is compared, so even the present rate is reached only by
        // going round. After four steps without a match the row counts as not offered.
        if (row == "sample_rate")
            for (int i = 0; i < 4 && !done; ++i) done = launcher_model_cycle_freq(m) == std::atoi(want);
        // Volume by its buttons' steps of 5, as a player reaches it.
        if (row == "volume" && *want) {
            const int goal = std::atoi(want);
            // From 50 to 65 takes three steps. A goal between the steps, such as 63, would swing
            // between 60 and 65 for good, so the loop ends after 40 and done stays false.
            for (int i = 0; i < 40 && m->settings.Volume != goal; ++i)
                launcher_model_volume_delta(m, m->settings.Volume < goal ? 5 : -5);
            done = m->settings.Volume == goal;
        }
        PSX_D(DBG, "display %s = %s%s\n", row.c_str(), want, done ? "" : " (not offered)");
        return 0;
    }
    return -1;
}

// Commands that need the model, group by group; 1 means the launcher quits.
int run_model_command(LauncherPlatform*, LauncherModel* m, const char* cmd) {
    static int (*const kGroups[])(LauncherModel*, const char*) = {
        play_command,
        view_and_capture_command,
        player_sources_command,
        discs_cards_bios_command,
        pickers_and_dialogs_command,
        profiles_and_runtime_rows_command,
        mods_and_presets_command,
        display_set_command,
    };
    // A new group has to return -1 for names it does not know; a 0 would swallow the commands of
    // the groups after it.
    for (const auto group : kGroups)
        if (const int r = group(m, cmd); r >= 0) return r;
    const char* a;
    if (take(cmd, "status", &a)) {
        PSX_D(DBG, "status view=%d message=%s\n", m->view, m->status_message);
        return 0;
    }
    if (const int r = launcher_codegen_script_command(m, cmd); r >= 0) return r;
    PSX_D(DBG, "unknown command: %s\n", cmd);
    return 0;
}

}  // namespace

// Replaces the script with a new text, starting from its first command. Null or empty text leaves
// no script active. The text must not point into s_script, which is cleared before the copy.
void launcher_debug_init_script(const char* text) {
    Script& s = s_script;
    auto play = s.play;
    // Clears the position, the waits and the flags of the former script together; the Play handler
    // is saved around it because the host registers it separately.
    std::memset(&s, 0, sizeof s);
    s.play = play;
    if (!text || !*text) return;
    // Text beyond 2047 bytes is cut off here, and commands beyond the 64th are dropped by the loop
    // below.
    std::snprintf(s.text, sizeof s.text, "%s", text);
    for (char* piece = s.text; piece && s.count < 64;) {
        // Each semicolon becomes the end of a command, so no argument, not even a path, can
        // contain one. "wait:30; shot:a.png;;quit" gives three commands: leading spaces are
        // skipped and the empty piece is dropped. Spaces at the end stay part of the command.
        char* semi = std::strchr(piece, ';');
        if (semi) *semi = '\0';
        while (*piece == ' ') ++piece;
        if (*piece) s.commands[s.count++] = piece;
        piece = semi ? semi + 1 : nullptr;
    }
    s.active = s.count > 0;
    if (s.active) PSX_D(DBG, "script: %d commands\n", s.count);
}

// Called when the launcher starts, and again when it comes back after a launch. In the second case
// the resume mark is used up and the script continues with the command after Play.
void launcher_debug_init(void) {
    if (s_script.resume) {
        s_script.resume = false;
        return;
    }
    launcher_debug_init_script(psx_env_get("TVR_SCRIPT"));
}

bool launcher_debug_active(void) { return s_script.active; }
void launcher_debug_set_play_handler(int (*handler)(LauncherModel*)) { s_script.play = handler; }

// Reports that the launch went ahead: steps may run again, and the next launcher_debug_init keeps
// the position.
void launcher_debug_note_launch(void) {
    if (!s_script.active) return;
    s_script.awaiting = false;
    s_script.resume = true;
}

// Reports that a launch announced by Play fell through later. The script goes on with its next
// command, unlike after a refusal at the button itself, which ends the run.
void launcher_debug_launch_refused(void) {
    if (!s_script.active || !s_script.awaiting) return;
    s_script.awaiting = false;
    PSX_D(DBG, "Play refused after the button action\n");
}

// The step for a running frame loop: it runs one step and turns the result into the model's close
// request.
int launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
    int r = launcher_debug_step_impl(p, m);
    // Set before the test below, so a script that ends does not count as a launch. Only a
    // close_request of 1, set by Play, marks the script to resume.
    if (r && m) m->close_request = 2;
    if (s_script.active && m && m->close_request == 1) {
        s_script.awaiting = false;
        s_script.resume = true;
    }
    return r;
}

// Runs at most one command and returns 1 when the launcher should quit, which also happens when
// the commands have run out. The model may be null while it is still being made; the platform may
// be null too.
int launcher_debug_step_impl(LauncherPlatform* p, LauncherModel* m) {
    Script& s = s_script;
    if (!s.active) return 0;
    // A launcher that is closing takes no more commands, so the rest of the script is still there
    // if it resumes.
    if (m && m->close_request) return 0;
    if (s.awaiting) return 0;
    if (s.size_w) {
        int w = 0, h = 0;
        // The metrics are refreshed along with the size, so a "shot:" that follows reads the new
        // pixel width and height.
        if (p) SDL_GetWindowSize(p->window, &w, &h), launcher_platform_refresh_metrics(p);
        if (w != s.size_w || h != s.size_h) {
            // After 1200 steps without the wanted size the script logs the size it has and goes
            // on, so a window system that refuses the size cannot hold it up for good.
            if (++s.size_frames < 1200) return 0;
            PSX_D(DBG, "the window stayed %dx%d instead of %dx%d\n", w, h, s.size_w, s.size_h);
        }
        s.size_w = s.size_h = 0;
    }
    // "wait:3" idles the next three steps and the command after it runs on the fourth. Zero or a
    // negative number does not wait.
    if (s.wait > 0) {
        --s.wait;
        return 0;
    }
    if (s.next >= s.count) return 1;
    // next moves on before the command runs, which is why a command that wants another try lowers
    // it by one.
    const char* cmd = s.commands[s.next++];
    const char* a;
    if (take(cmd, "size:", &a)) {
        int w = 0, h = 0;
        // An attached window is not resized and no size is awaited; the command then does nothing.
        if (std::sscanf(a, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && !p->attached) {
            SDL_SetWindowSize(p->window, w, h);
            launcher_platform_refresh_metrics(p);
            s.size_w = w, s.size_h = h, s.size_frames = 0;
        }
        return 0;
    }
    if (take(cmd, "click:", &a)) {
        float x = 0, y = 0;
        int button = 1;
        // The button may be left out and is then 1, the left one. Numbers outside SDL's 1 to 5
        // send no click.
        if (std::sscanf(a, "%f,%f,%d", &x, &y, &button) >= 2 && button >= 1 && button <= 5 && p)
            synth_click(p, x, y, button);
        return 0;
    }
    if (take(cmd, "key:", &a)) {
        // Other names are SDL's own key names, such as "Return" or "F5". An unknown name is logged
        // and the script goes on.
        SDL_Keycode k = !std::strcmp(a, "escape") ? SDLK_ESCAPE : SDL_GetKeyFromName(a);
        if (k == SDLK_UNKNOWN) PSX_D(DBG, "unknown key: %s\n", a);
        else if (p) synth_key(p, k);
        return 0;
    }
    if (take(cmd, "text:", &a)) {
        std::snprintf(s.text_buffer, sizeof s.text_buffer, "%s", a);
        // One text event holds 31 bytes: longer text goes as several, cut
        // between characters, as typed text arrives.
        const size_t cap = sizeof(SDL_Event{}.text.text) - 1;
        for (size_t at = 0, len = std::strlen(s.text_buffer); at < len;) {
            // Moves the cut back while the byte after it is a UTF-8 continuation byte. With 30
            // ASCII bytes and a two-byte character the first guess of 31 would split the
            // character, so this event takes 30 bytes and the next one takes 2.
            size_t n = std::min(cap, len - at);
            while (n < len - at && n > 0 && (static_cast<unsigned char>(s.text_buffer[at + n]) & 0xC0) == 0x80) --n;
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = p ? SDL_GetWindowID(p->window) : 0;
            std::memcpy(e.text.text, s.text_buffer + at, n);
            e.text.text[n] = '\0';
            SDL_PushEvent(&e);
            at += n;
        }
        return 0;
    }
    if (take(cmd, "wait:", &a)) {
        s.wait = std::atoi(a);
        return 0;
    }
    if (take(cmd, "shot:", &a)) {
        // Reads the pixels as they are at this point of the frame, in physical pixels and not in
        // window units.
        if (p) launcher_capture_png(a, p->pixel_width, p->pixel_height);
        return 0;
    }
    if (!std::strcmp(cmd, "quit")) return 1;
    // The commands above need no model. Anything else is put back and tried again on each step
    // until a model is passed in, so a script may start before the model exists.
    if (!m) {
        --s.next;
        return 0;
    }
    return run_model_command(p, m, cmd);
}

// The step while there is no model yet. No close request can be set, so the caller has to act on a
// result of 1 itself.
int launcher_debug_step_pending(LauncherPlatform* p) { return launcher_debug_step_impl(p, nullptr); }

// Saves the current read buffer as a PNG and returns 1, or 0 for an empty path, a size outside 1
// to 16384 or a failed write. It needs the window's GL context to be current on the calling
// thread.
int launcher_capture_png(const char* path, int width, int height) {
    if (!path || !*path || width <= 0 || height <= 0 || width > 16384 || height > 16384) return 0;
    std::vector<unsigned char> px(size_t(width) * height * 4), flipped(px.size());
    // Packs the rows without padding, as the row arithmetic below expects; an alignment of 8 left
    // by other code would add four bytes to each row of an odd width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const size_t row = size_t(width) * 4;
    // OpenGL delivers the bottom row first and PNG wants the top row first, so row 0 is taken from
    // row height - 1.
    for (int y = 0; y < height; ++y) std::memcpy(&flipped[size_t(y) * row], &px[size_t(height - 1 - y) * row], row);
    // RGB: the window shows no alpha.
    for (size_t i = 0, o = 0; i < flipped.size(); i += 4, o += 3) std::memmove(&flipped[o], &flipped[i], 3);
    // The pixels were squeezed to three bytes within the same buffer, so only its first width *
    // height * 3 bytes count and the row stride is width * 3. The second pixel moves from bytes
    // 4-6 to 3-5, an overlap that memmove allows and memcpy does not.
    if (!stbi_write_png(path, width, height, 3, flipped.data(), width * 3)) {
        PSX_D(DBG, "shot FAILED -> %s\n", path);
        return 0;
    }
    PSX_D(DBG, "shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}
