// run-exe --wav OUT.wav: a 16-bit stereo 44,100 Hz WAV of what the SPU mixed.
#pragma once
#include <string>

// Starts recording; run_exe_wav_vblank drains the SPU output ring once per
// vertical blank while recording.
void run_exe_wav_begin();
void run_exe_wav_vblank();
// Drains what is left and writes the file; false when it cannot be written.
bool run_exe_wav_finish(const std::string& path);
