// run-exe's replay options: --record-replay records port 1 from power-on,
// --replay plays a recording back and --replay-verdict writes its verdict.
#pragma once
#include <cstdint>
#include <string>

struct CPUState;

struct RunExeReplay {
    std::string record, play, verdict;
    bool fast = false;
    uint64_t stop_at_frame = 0;  // recording: the run ends at this frame boundary (0 none)
    int64_t record_at = -1;      // recording: starts from an anchor at this frame boundary (-1 power-on)
    std::string exe, disc, bios;
    bool loaded_state = false;
    uint32_t entry = 0;  // the program's entry pc, which names its states
};

bool run_exe_replay_active(void);
// 0 when the session started, else 1 with the reason already shown.
int run_exe_replay_begin(const RunExeReplay& r);
// One frame boundary: after the frame's pad was decided, before the guest runs on.
void run_exe_replay_boundary(void);
// The run stopped for a save-state request (an anchor taken or loaded):
// serves it at the guest's next pc; true when the run goes on.
bool run_exe_replay_serve(CPUState& cpu, int stop_reason);
// Ends the session after the run; the exit status of the replay (0 in sync or
// recorded, 3 diverged, 4 another playback end, 5 nothing recorded).
int run_exe_replay_end(bool at_boundary);
