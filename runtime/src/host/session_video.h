// The session's picture: SDL, audio, the game window and its renderer.
#pragma once
#include <string>

struct SessionInputs;

enum class VideoBringUp {
    ready,
    refused,              // the player was told why (or, headless OpenGL, the log)
    display_unreachable,  // a display is named but SDL reached none of it
};

// SDL, audio, the game window and the software presentation path; sets
// *audio_started once the audio output is up, whatever follows.
VideoBringUp video_bring_up(const SessionInputs& in, const std::string& window_title, bool* audio_started);
// Drops the game window and the hidden OpenGL one; destroys them unless the
// display is gone (then the window system took them with it).
void session_video_close_windows(bool destroy);
