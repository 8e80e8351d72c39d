// The present thread: takes the buffer swap off the thread that renders.
// The producer draws each frame into one of two to four slots and submits
// it; the present thread presents submitted slots in order through the
// callbacks while the producer goes on in the next free slot. The module
// knows no graphics API: the callbacks do all of that, and pass a value
// (the OpenGL side: a fence) with each slot in both directions.
#pragma once
#include <cstdint>

extern "C" {

struct PresentThreadConfig {
    int32_t slots;  // 2..4
    // on = 1 first thing on the thread (0: the start fails), on = 0 last thing.
    int (*context)(void* user, int on);
    // Presents the slot; the result stays with the slot for the producer.
    uint64_t (*present)(void* user, int slot, uint64_t value);
    // Releases a result no producer takes (may be null).
    void (*dispose)(void* user, uint64_t result);
    void* user;
};

struct PresentThreadStats {
    uint64_t submits, presents, waits, wait_ns, present_ns, present_ns_max;
    int32_t slots, queued_high;
};

int pt_start(const PresentThreadConfig* cfg);
// Presents what is queued, then ends and joins the thread.
void pt_stop(void);
int pt_running(void);
// The producer's slot, or -1 when not running.
int pt_current(void);
// Queues the current slot with the value; returns the next free slot (after
// waiting for one), handing over the result left on it. -1 when not running.
int pt_submit(uint64_t value, uint64_t* result, uint64_t* wait_ns);
// 1 when an extra frame could be presented without making the producer wait.
int pt_optional_room(void);
// Waits until the queue is empty and nothing is being presented.
void pt_drain(void);
void pt_get_stats(PresentThreadStats* out);
}
