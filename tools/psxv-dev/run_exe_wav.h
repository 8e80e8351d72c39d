// run-exe --wav OUT.wav: a 16-bit stereo 44,100 Hz WAV of what the SPU mixed.
#pragma once
#include <string>

// Starts recording: installs a vertical-blank drain of the SPU output ring.
void run_exe_wav_begin();
// Drains what is left and writes the file; false when it cannot be written.
bool run_exe_wav_finish(const std::string& path);
