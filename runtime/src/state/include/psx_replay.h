// The replay front end: once per guest vertical blank it decides whether a
// replay is played or recorded and when, hands the replay session port 1's
// pad, forces fast-forward while a replay plays and can end the process with
// an exit code when a replay has finished. Built in
// runtime/src/state/replay_frontend.cpp; the product's host glue
// (replay_host_*) in runtime/src/host/session_replay.cpp. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct ReplayFrontendConfig {
    const char* play_path;     // --replay, else PSX_REPLAY_FILE
    const char* verdict_path;  // --replay-verdict, else PSX_REPLAY_VERDICT
    const char* record_file;   // PSX_REPLAY_RECORD_FILE
    int record_at_boot;        // PSX_REPLAY_RECORD_BOOT (see replay_frontend_config_from_env)
    int exit_at_end;           // PSX_REPLAY_EXIT_AT_END == "1"
    int fast;                  // --replay-fast, or PSX_REPLAY_FAST == "1"
    int64_t record_at;         // PSX_REPLAY_RECORD_AT, -1 unset
    int64_t record_frames;     // PSX_REPLAY_RECORD_FRAMES, 0 unset
};

// Fills the record from the command line's values (null / 0 when not given)
// and the environment. The texts point into the environment or the arguments.
void replay_frontend_config_from_env(ReplayFrontendConfig* out, const char* cli_play, const char* cli_verdict,
                                     int cli_fast);

// What the front end needs of its host beyond the session's ReplayHost.
struct ReplayFrontendHost {
    int (*fast_forward)(void);
    void (*set_fast_forward)(int on);
    // Ends the process; does not return.
    void (*exit)(int code, const char* origin);
    // A new file name for a recording from boot ("" when none can be made).
    void (*boot_path)(char* out, size_t size);
    void (*osd)(const char* text, int ms);
};
void replay_frontend_set_host(const ReplayFrontendHost* host);

void replay_frontend_configure(const ReplayFrontendConfig* cfg);
int replay_frontend_configured(void);
// 1 when the replay supplies this frame's pad (written to the outs).
int replay_frontend_prepare(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4],
                            int32_t out_mouse[2]);
void replay_frontend_observe(uint16_t buttons, const uint8_t sticks[4], const int32_t mouse[2]);
int64_t replay_frontend_frame(void);
void replay_frontend_reset(void);
void replay_frontend_shutdown(void);

int replay_recording_request(void);
int replay_recording_requested(void);
void replay_on(void);
void replay_off(void);
// Registers the built-in "psx.playable-replays" mod plugin; 1 on success.
int psx_register_builtin_replay_plugin(void);

// The settings text a recording carries and its application on playback.
void replay_settings_capture(char* out, size_t size);
void replay_settings_apply_text(const char* text, char* names, size_t names_size);
void replay_mods_fingerprint(char* out, size_t size);
// Port layout and pad checks of a recording; 1 with the controller profile.
int replay_sio_input_contract(uint64_t* profile, char* msg, size_t msg_size);
// New recording name under the folder: prefix from the serial, UTC stamp, attempt number.
int replay_boot_path_in(const char* folder, const char* serial, char* out, size_t size);

}  // extern "C"
