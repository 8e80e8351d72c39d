// The latency ring: per host frame, when input was latched, when the pacer
// released the frame and when the buffer swap began and ended. Marks: 1 after
// the pacer's wait, 2 just before the swap, 3 just after it. Safe from the
// emulation, render and present threads.
#pragma once
#include <cstdint>

extern "C" {
void latency_ring_frame_begin(void);
void latency_ring_restamp_input(void);
// Stamps mark which of the calling thread's replay frame, or of the current one.
uint64_t latency_ring_mark(unsigned which);
int latency_ring_mark_frame(uint64_t frame, unsigned which);
// All ones before the first frame.
uint64_t latency_ring_current_frame(void);
// The frame this thread's marks go to (a recorded present replayed later); all ones: the current one.
void latency_ring_replay_frame(uint64_t frame);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
}

class JsonWriter;
// The four intervals' statistics over the newest window frames (240 when not
// positive), as one object.
void latency_ring_summary_json(JsonWriter& w, int window);
// The newest count frames (120 when not positive), their stamps in
// microseconds from the first one's input, as one array.
void latency_ring_dump_json(JsonWriter& w, int count);
