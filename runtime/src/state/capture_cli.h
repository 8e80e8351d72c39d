// Offline capture: numbered frame files and a WAV of the audio from a run
// driven by command-line options, pad input from a script, and the end of
// the run after the last frame. The replay engine comes later; its options
// are kept here. Everything runs on the emulation thread.
#pragma once
#include <string>

extern "C" {
extern const char* g_replay_cli_path;
extern const char* g_replay_cli_verdict;
extern int g_replay_cli_fast;

// Consumes the capture option at argv[*index] (and its value); non-zero when taken.
int psx_capture_parse_arg(int argc, char** argv, int* index);
int psx_capture_requested(void);
void psx_capture_cli_reset(void);

void psx_capture_size(int* width, int* height);
const char* psx_capture_load_state_path(void);
void psx_capture_begin(void);
int psx_capture_failed(void);
int psx_capture_active(void);
unsigned long long psx_capture_frame_index(void);
// With a script: the two ports' button words at the current frame (port 2 -1
// when the script never names it) and 1; without one 0.
int psx_capture_input(int* port1, int* port2);
int psx_capture_wants_readback(void);
// Whether the frame presented now is one the next vertical blank writes out.
int psx_capture_takes_frame(void);
// A top-down 24-bit RGB copy of the presented frame.
void psx_capture_store_frame(const unsigned char* rgb, int width, int height);
// Per vertical blank; non-zero asks the caller to finish and end the run.
int psx_capture_vblank(void);
// Interleaved signed 16-bit stereo frames.
void psx_capture_audio(const short* frames, int count);
void psx_capture_finish(void);
}
