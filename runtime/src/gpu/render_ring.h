// The render ring: recorded renderer calls carried from the emulation thread
// (the one producer) to the render thread (the one consumer), with frame-end
// markers and a limit on frames run ahead, a hold that parks the render
// thread and hands its GL context to the producer, deadline ticks, and
// statistics. The ring knows no operation: its execute callback runs them.
#pragma once
#include <cstdint>

extern "C" {

struct RenderRecordHeader {
    uint32_t size;  // 16 + payload, raised to a multiple of 16
    uint16_t op;    // 0: ring-internal (frame end when flags bit 15, else filler)
    uint16_t flags;
    uint32_t payload;  // the size asked for
    uint32_t seq;
};

struct RenderRingConfig {
    uint64_t size;  // a power of two, at least 1 MiB
    int32_t max_frames_ahead;
    void (*execute)(void* user, const RenderRecordHeader* h, const void* payload);
    void (*context)(void* user, int acquire);
    void* user;
    uint64_t (*tick)(void* user, uint64_t now_ns);  // may be null
};

struct RenderAcquireEvent {
    uint64_t frame, wait_ns;
    const char* label;
};

struct RenderRingStats {
    uint64_t records, bytes, frames_produced, frames_consumed, acquires, releases, oversize, backpressure_waits,
        full_waits, backpressure_wait_ns, full_wait_ns, acquire_wait_ns, busy_ns, idle_ns, high_water;
    int32_t max_frames_ahead, running, held;
};

int rt_start(const RenderRingConfig* cfg);
// How long the render thread polls an empty ring before it sleeps (0: the
// default), for the next start.
void rt_set_idle_polls(int polls);
void rt_stop(void);
void* rt_cmd_begin(uint16_t op, uint16_t flags, uint32_t payload_size);
void rt_cmd_commit(void);
void rt_kick(void);
void rt_frame_end(void);
void rt_drain(void);
void rt_acquire(const char* label);
void rt_release(void);
void rt_tick_at(uint64_t ns);
void rt_get_stats(RenderRingStats* out);
int rt_acquire_events(RenderAcquireEvent* out, int max);
int rt_running(void);
int rt_on_render_thread(void);
int rt_held(void);
int rt_has_pending_records(void);
int64_t rt_frames_ahead(void);
uint64_t rt_render_idle_ns(void);
uint64_t rt_backpressure_events(void);
uint64_t rt_now_ns(void);
}
