/*
 * Turns a failed start into a recorded reason, a log line and an exit origin, with the player told
 * at most once per refusal. Keys are looked up in a fixed table of titles and texts, and
 * refuse_start does the recording and the showing. The two warning helpers bump a shared counter
 * and keep their last text, which is how a later refusal knows the player has already heard.
 * Nothing here ends the process: callers return their own exit status afterwards.
 */
#include "host/startup/start_refusal_path.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_exit_trace.h"
#include "platform/plat_picker.h"
#include "state/start_refusal.h"
#include "common/log.h"

// Zero until start-up decides otherwise, so a refusal before that point opens no box.
uint8_t s_start_interactive = 0;
uint8_t s_start_without_launcher = 0;
// Compared only for equality: a caller copies it before a step, and a different value afterwards
// means that step has already told the player.
uint32_t s_player_message_seq = 0;
std::string s_player_message_title;
std::string s_player_message_text;
std::string s_wrong_disc_sentence;

namespace {

// Rows ending in a line break expect detail from the caller, and rows with an empty message rely
// on it entirely. Key lookup stops at the first match, so "mods" yields "Mods could not be
// applied"; the second "mods" row is reached only by walking the table.
constexpr StartRefusalReason kReasons[] = {
    {"config_unreadable", "Configuration could not be read",
     "This program could not read its configuration file and cannot start.\n\n"},
    {"memcard_dir", "Save folder could not be created",
     "The folder for memory cards could not be created, so the game cannot start.\n\n"},
    {"wrong_disc", "Disc verification failed", ""},
    {"no_disc", "No disc selected", "No disc image was selected, so the game cannot start."},
    {"mods", "Mods could not be applied", "The game cannot start with the selected mods.\n\n"},
    {"mods", "Mods could not be switched off",
     "A netplay match runs without mods, and they could not be switched off, so the match cannot start.\n\n"},
    {"no_bios", "No PlayStation BIOS selected", "No PlayStation BIOS was selected, so the game cannot start."},
    {"setup_program", "No PlayStation BIOS selected", "No PlayStation BIOS was selected, so the game cannot start."},
    {"bios_mismatch", "PlayStation BIOS could not be used",
     "The PlayStation BIOS could not be made active, so the game cannot start.\n\n"},
    {"disc_not_mounted", "Disc Could Not Be Mounted",
     "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot "
     "with an empty drive.\n\nSelected:\n"},
    {"program_set_lock", "Memory cards unavailable",
     "Exclusive access to this game's shared memory cards could not be established. Check the saves folder's "
     "permissions and try again."},
    {"already_running", "Already running",
     "Another program of this game is running from this folder. They share the same memory cards, so only one "
     "can run at a time.\n\nClose the other one, then start this one again."},
    {"video_init", "Game window could not be opened", ""},
    {"netplay_disc", "Disc not valid for online play",
     "This disc image cannot be used for online play, so the match cannot start.\n\n"},
    {"netplay_address", "Match could not start",
     "No address to listen on was given for this match, so it cannot start."},
    {"netplay_start", "Match could not start", ""},
    {"overlay_cache", "Game could not start",
     "The cache of compiled game code could not be prepared, so the game cannot start.\n\n"},
};

void show_box(int warning, const char* title, const char* text);
// Never null, because start_set_box_hook turns null into show_box; callers invoke it without a
// check.
StartBoxHook s_box_hook = show_box;
StartWindowHook s_window_hook = nullptr;

void show_box(int warning, const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}

}  // namespace

bool host_display_present() { return plat_display_present(); }

const StartRefusalReason* start_refusal_reasons(int* count) {
    if (count) *count = static_cast<int>(sizeof kReasons / sizeof kReasons[0]);
    return kReasons;
}

const StartRefusalReason* start_refusal_reason(const char* key) {
    for (const auto& r : kReasons)
        if (key && !std::strcmp(r.key, key)) return &r;
    return nullptr;
}

// Passing null restores the SDL box; the returned hook can be passed back later to undo a swap.
StartBoxHook start_set_box_hook(StartBoxHook hook) {
    StartBoxHook old = s_box_hook;
    s_box_hook = hook ? hook : show_box;
    return old;
}

void start_set_window_hook(StartWindowHook hook) { s_window_hook = hook; }

bool start_may_show_boxes() {
    // Without a display SDL would try to launch a helper program; never do that.
    bool hooked = s_box_hook != show_box;
    // A swapped-in hook replaces only the display check, so a recorder still gets nothing in a
    // headless, hidden or non-interactive start.
    return s_start_interactive && !g_headless && !g_hidden_window && (hooked || host_display_present());
}

// seq_at_start is the counter as it stood before the failing step. With 3 passed and 3 now, this
// message is recorded and shown; with 4 now, the earlier warning's title and text are recorded
// under this key and nothing more is shown.
void refuse_start(const char* key, const char* title, const std::string& message, uint32_t seq_at_start) {
    const bool told = seq_at_start != s_player_message_seq;
    if (!told) {
        psx_start_refusal_set(key, title, message.c_str());
        if (start_may_show_boxes()) s_box_hook(1, title, message.c_str());
    } else {
        psx_start_refusal_set(key, s_player_message_title.c_str(), s_player_message_text.c_str());
    }
    PSX_E(MAIN, "start refused (%s)\n", key ? key : "");
    psx_crash_trace_set_exit_origin("start_refused");
    if (!told && s_start_without_launcher && !start_may_show_boxes() && s_window_hook && !g_headless &&
        !g_hidden_window && host_display_present()) {
        // No box carried the text on this path, so it is logged and flushed before the window hook
        // runs.
        PSX_I(MAIN, "%s: %s\n", title, message.c_str());
        std::fflush(stderr);
        s_window_hook(title, message.c_str());
    }
}

void refuse_start_key(const char* key, const std::string& detail, uint32_t seq_at_start) {
    const StartRefusalReason* r = start_refusal_reason(key);
    if (!r) {
        // An unknown key is still recorded as given, under a general title and with the detail
        // alone as its message.
        refuse_start(key, "Game could not start", detail, seq_at_start);
        return;
    }
    refuse_start(r->key, r->title, std::string(r->message) + detail, seq_at_start);
}

// Does not consult s_start_interactive, so a start with --no-launcher and a display still gets
// this box, and a refusal that sees the changed counter then opens no window.
void launcher_warning(const std::string& title, const std::string& text) {
    ++s_player_message_seq;
    s_player_message_title = title;
    s_player_message_text = text;
    PSX_I(NONE, "%s: %s\n", title.c_str(), text.c_str());
    if (!g_headless && !g_hidden_window && (s_box_hook != show_box || host_display_present()))
        s_box_hook(0, title.c_str(), text.c_str());
}

// Counts even when no box may be shown, and writes no log line of its own.
void player_warning_box(const std::string& title, const std::string& text) {
    ++s_player_message_seq;
    s_player_message_title = title;
    s_player_message_text = text;
    if (start_may_show_boxes()) s_box_hook(1, title.c_str(), text.c_str());
}
