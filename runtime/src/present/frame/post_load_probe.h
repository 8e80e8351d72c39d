// The post-load probe (PSX_POST_LOAD_PROBE=1): for 300 host frames after a
// state load, one line a frame on standard error of what the restored game
// does (drawing, interrupts, the CD, where the CPU is), to find where a
// restored game stalls. Frames without GP0 words are stall frames.
#pragma once
#include <cstdint>

// Takes fresh baselines and starts the 300 frames again (the totals stay).
void post_load_probe_arm(void);
// The stall and live program counters seen, with their counts.
void post_load_probe_stall_pc_dump(const char* label);
void post_load_probe_live_pc_dump(const char* label);

// Built at the top of the host frame; reports the frame on every way out.
struct PostLoadProbeScope {
    bool turbo = false;      // load acceleration engaged this frame
    bool presented = false;  // this frame reached presentation
    PostLoadProbeScope() = default;
    PostLoadProbeScope(const PostLoadProbeScope&) = delete;
    PostLoadProbeScope& operator=(const PostLoadProbeScope&) = delete;
    ~PostLoadProbeScope();
};
