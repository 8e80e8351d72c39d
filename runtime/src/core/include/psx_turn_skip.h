// Poll-loop turn skipping: at the head of a guest loop that only polls
// (the translator marks such heads), a turn that leaves the CPU, RAM and the
// devices as it found them is a fixed point; the turns after it read the
// same values until an event is due or a register it read can change, so
// they are taken at once as time. Built in runtime/src/core/turn_skip.cpp.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

// Non-zero while a turn is watched: RAM and scratchpad stores, register
// reads and writes and exceptions report to the watch. Cleared by the first
// thing that spoils the turn.
extern int32_t g_psx_turn_watch;
// Non-zero while loop heads ask at all (PSX_POLL_SKIP=0 turns it off).
extern int32_t g_psx_turn_skip_armed;

void psx_turn_skip_set_enabled(int on);
int psx_turn_skip_enabled(void);

// At a marked loop head, pc its address, with psx_cycle_count current.
// Non-zero when turns were taken: the clock moved and devices were served.
int psx_turn_skip_at(CPUState* cpu, uint32_t pc);

// The watch's reports. A read of I/O register paddr (width bytes) that
// returned its value; a write about to be made; anything else that changes
// the machine outside the CPU and RAM.
void psx_turn_note_io_read(uint32_t paddr, int width);
void psx_turn_note_io_write(uint32_t paddr, uint32_t value, int width);
void psx_turn_spoil(void);

// Turns taken as time, the number of skips and the cycles they moved.
void psx_turn_skip_stats(uint64_t* turns, uint64_t* skips, uint64_t* cycles);

}  // extern "C"

// A store of W bytes replacing the bytes at p: one that changes them spoils
// a watched turn.
// The compare is out of line: every inline store carries the test.
template <int W>
__attribute__((noinline, cold)) inline void psx_turn_note_store_watched(const uint8_t* p, uint32_t value) {
    uint32_t old = 0;
    __builtin_memcpy(&old, p, W);
    const uint32_t ones = W == 4 ? 0xFFFFFFFFu : W == 2 ? 0xFFFFu : 0xFFu;
    if (old != (value & ones)) psx_turn_spoil();
}
template <int W>
__attribute__((always_inline)) inline void psx_turn_note_store(const uint8_t* p, uint32_t value) {
    if (g_psx_turn_watch) [[unlikely]]
        psx_turn_note_store_watched<W>(p, value);
}
