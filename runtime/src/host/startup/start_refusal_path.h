// The one road by which a start is refused: a reason key, a title and a
// message recorded for the run report, at most one message box for the
// player, one log line and the exit origin "start_refused".
#pragma once
#include <cstdint>
#include <string>

#include "present/frame/present.h"

extern uint8_t s_start_interactive;
// --no-launcher: a refusal is told in a window of ours (the message boxes stay off).
extern uint8_t s_start_without_launcher;
extern uint32_t s_player_message_seq;
extern std::string s_player_message_title;
extern std::string s_player_message_text;
extern std::string s_wrong_disc_sentence;

struct StartRefusalReason {
    const char* key;
    const char* title;
    const char* message;  // the literal part; callers append what the row names
};

// The reason keys with their titles and literal message parts, in table order.
const StartRefusalReason* start_refusal_reasons(int* count);
const StartRefusalReason* start_refusal_reason(const char* key);

void refuse_start(const char* key, const char* title, const std::string& message, uint32_t seq_at_start);
// Refuses with the title and literal message of the key's first table row plus detail.
void refuse_start_key(const char* key, const std::string& detail, uint32_t seq_at_start);

// The start-up warning helper: counted, logged, and shown when a person may see it.
void launcher_warning(const std::string& title, const std::string& text);
// Records a player warning with an SDL warning box (the wrong-disc box).
void player_warning_box(const std::string& title, const std::string& text);

// True when an X11 or Wayland display is named in the environment.
bool host_display_present();
// True when message boxes may be shown: interactive, not headless or hidden, a display present.
bool start_may_show_boxes();
// Tests and tools swap the box for a recorder; returns the previous hook.
using StartBoxHook = void (*)(int warning_kind, const char* title, const char* text);
StartBoxHook start_set_box_hook(StartBoxHook hook);
// A start without the launcher (--no-launcher), which shows no box, tells its
// refusal in a window of ours where a display is; start-up sets the window.
using StartWindowHook = void (*)(const char* title, const char* text);
void start_set_window_hook(StartWindowHook hook);
