// run-exe's replay options: --record-replay records port 1 from power-on,
// --replay plays a recording back and --replay-verdict writes its verdict.
#pragma once
#include <cstdint>
#include <string>

struct RunExeReplay {
    std::string record, play, verdict;
    bool fast = false;
    uint64_t stop_at_frame = 0;  // recording: the run ends at this frame boundary (0 none)
    std::string exe, disc, bios;
    bool loaded_state = false;
};

bool run_exe_replay_active(void);
// 0 when the session started, else 1 with the reason already shown.
int run_exe_replay_begin(const RunExeReplay& r);
// One frame boundary: after the frame's pad was decided, before the guest runs on.
void run_exe_replay_boundary(void);
// Ends the session after the run; the exit status of the replay (0 in sync or
// recorded, 3 diverged, 4 another playback end, 5 nothing recorded).
int run_exe_replay_end(bool at_boundary);
