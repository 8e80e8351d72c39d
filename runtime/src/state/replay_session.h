// Replay session: records port 1's input frame by frame and plays it back,
// judging at the end whether the machine went the same way. Driven once per
// guest frame boundary by its host; emulation thread only.
#pragma once
#include <string>
#include <cstddef>
#include <cstdint>

#include "replay_file.h"

// What the session needs of the runtime. A null entry is a service this host
// does not have: the session refuses what needs it or does without.
struct ReplayHost {
    void (*osd)(const char* text, int ms);
    int (*at_power_on)(void);
    // 1 and the record filled, or 0 and a reason.
    int (*identity)(ReplayIdentity* out, char* msg, size_t msg_size);
    void (*product)(char* out, size_t size);
    void (*settings_capture)(char* out, size_t size);
    // Applies a recorded settings text, naming what it cannot switch.
    void (*settings_apply)(const char* text, char* names, size_t names_size);
    void (*settings_restore)(void);
    // Two card images back to back and the mask of the present ones.
    int (*cards_capture)(uint8_t* images, uint32_t* mask);
    int (*cards_install)(const uint8_t* images, uint32_t mask);
    void (*cards_restore)(void);
    const uint8_t* (*ram)(void);
    uint64_t (*cycle)(void);
    // Core, av, aux and ext digests; 1 on success.
    int (*state_digest)(uint32_t out[4]);
    // Null when recording may start, else the reason.
    const char* (*can_record)(void);
    int (*input_contract)(uint64_t* profile, char* msg, size_t msg_size);
    int (*request_anchor)(void);
    // 0 pending, negative failed, 1 delivered (the image is the caller's, free()).
    int (*take_anchor)(uint8_t** image, size_t* size, uint8_t* cards, uint32_t* mask);
    int (*load_anchor)(const uint8_t* image, size_t size);
    // 1 loaded, -1 failed, 0 pending.
    int (*take_load_result)(void);
};

enum ReplayState : uint32_t {
    REPLAY_IDLE = 0,
    REPLAY_ARMING = 1,
    REPLAY_RECORDING = 2,
    REPLAY_LOADING_ANCHOR = 3,
    REPLAY_PLAYING = 4,
};

enum ReplayResult : uint32_t {
    REPLAY_INCOMPLETE = 0,
    REPLAY_IN_SYNC = 1,
    REPLAY_DIVERGED = 2,
    REPLAY_STOPPED_BY_INPUT = 3,
    REPLAY_FAILED = 4,
};

// The host stays in use until replaced; null restores the built-in one
// (messages on standard output, RAM, cycle counter and digests of the machine).
void replay_session_set_host(const ReplayHost* host);
const ReplayHost* replay_session_builtin_host(void);

uint32_t replay_session_state(void);
uint32_t replay_session_last_result(void);
int replay_session_owns_p1(void);
uint32_t replay_session_digests_checked(void);
int replay_session_first_divergence(uint32_t* frame, uint32_t* parts);
void replay_session_set_verdict_path(const char* path);
int replay_session_play_file(const char* path);
int replay_session_record_to(const char* path);
int replay_session_record_power_on(const char* path);
int replay_session_stop_record(void);
void replay_session_prepare_record_boundary(void);
// Port 1's input; while playing the replay's input is stored in the out
// values and 1 returned. mouse is x then y (input when recording, output when playing).
int replay_session_boundary(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4],
                            int32_t mouse[2]);
void replay_session_checkpoint_at_boundary(void);
void replay_session_on_state_restore(void);
void replay_session_shutdown(void);

// Part names of digest mismatch bits ("core+av", "none").
void digest_parts_text(uint32_t bits, char out[32]);
// Native code-unit log: name rule and parser (null or the reason).
int code_unit_name_ok(const char* name);
struct ReplayCodeEvent {
    uint32_t frame;
    char letter;
    const char* unit;  // inside the parsed text, up to its line end
    size_t unit_len;
};
struct ReplayCodeLog {
    ReplayCodeEvent* ev = nullptr;
    uint32_t n = 0, cap = 0;
    bool paced = false, autocapture_input = false;
};
const char* code_log_parse(const char* text, uint32_t frame_count, ReplayCodeLog* out);
void code_log_free(ReplayCodeLog* log);

// Recording: the code set at the start, then every unit event at the frame
// count `frames` points to; a checkpoint commits what the file will hold. A
// full log ends the recording.
void code_rec_start(const uint32_t* frames);
void code_rec_commit(void);
bool code_rec_full(void);
const char* code_rec_set(void);         // null when the loader gives no list
const char* code_rec_log(size_t* len);  // the committed log, null when empty
void code_rec_stop(void);
// Playback: takes up the log (null or empty: none) and the recorded code set;
// null or the reason the start is refused. `events` is -1 without a log.
const char* code_play_begin(const char* text, const char* recorded_set, bool power_on, uint32_t frame_count,
                            int32_t* events);
// The events due once `delivered` frames were played: null, or why the playback stops.
const char* code_play_frame(uint32_t delivered);
void code_play_end(void);
struct CodeVerdict {
    std::string rec_count, rec_digest, player_count, player_digest;
    int match;  // -1 unknown, 0 differ, 1 equal
    uint32_t missing;
    std::string missing_unit;
};
void code_play_verdict(CodeVerdict* out);
