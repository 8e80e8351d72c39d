// Determinism self-check: switched on by PSX_RB_SELFCHECK, it takes a raw
// machine image at a safe point every few hundred frames, records a span of
// frames (every pad and the machine digests at each frame's end), then loads
// the image again several times and plays the span back with the recorded
// input, comparing digests part by part. Results go to standard error; the
// check never ends the process. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

struct SelfCheckPad {
    uint16_t buttons;  // active low
    uint8_t sticks[4];
    uint8_t type;
    uint8_t valid;
};
static_assert(sizeof(SelfCheckPad) == 8, "one pad is 8 bytes");

// What the check needs of the host running it. Null entries fall back to the
// machine itself (pads straight into SIO0, no frame counter, no resume).
struct SelfcheckHost {
    // 1 when a load may resume the guest through the scheduler's top level
    // (it does not return then); otherwise the load returns with the context
    // loaded and the caller runs on from its pc.
    int (*can_resume)(void);
    // Asks the run to reach a safe point soon and call psx_selfcheck_poll there.
    void (*request_poll)(void);
    void (*apply_pad)(int port, const SelfCheckPad* pad);
    uint64_t (*frame_count)(void);
    void (*set_frame_count)(uint64_t frame);
    // The machine was replaced (renderers, presentation).
    void (*loaded)(void);
    // The renderers took the restored VRAM: the presentation draws it whole again.
    void (*present_restored)(void);
};
void psx_selfcheck_set_host(const SelfcheckHost* host);

// 1 when the HLE thread scheduler runs: PSX_HLE_SCHEDULER decides when set
// and not empty ("0" off), else the default (on unless the title turns it
// off). Decided at the first call.
int psx_hle_scheduler_enabled(void);
void psx_hle_scheduler_set_default(int on);

void psx_selfcheck_init(CPUState* ctx, uint32_t bios, uint32_t entry);
int psx_selfcheck_enabled(void);
int psx_selfcheck_defer_present(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_input_locked(void);
void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, uint8_t type);
int psx_selfcheck_mash_override(uint16_t* buttons);
void psx_selfcheck_finish_frame(int skip);
void psx_selfcheck_flush_load(void);
void psx_selfcheck_poll(CPUState* ctx, uint32_t pc);
// 1 while the check waits for a safe point (a snapshot or a load).
int psx_selfcheck_wants_poll(void);

// Counters for tests and the debug server.
struct SelfcheckStats {
    uint32_t phase, window, pass, windows_pass, windows_fail;
    uint32_t drift, cold, warm, aborts, mash_edges;
};
void psx_selfcheck_stats(SelfcheckStats* out);
// Back to off with nothing kept (init does this first); the host stays bound.
void psx_selfcheck_reset(void);

}  // extern "C"
