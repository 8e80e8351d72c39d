// The host clock (microseconds since its first reading), timed host spans
// and the once-per-frame wall-clock stamp. Built in runtime/src/debug; safe
// from any thread.
#pragma once
#include <cstdint>

#include "psx_host_span_kinds.h"

uint64_t host_clock_us();
uint64_t host_span_begin();
void host_span_end(int kind, uint64_t start, uint64_t arg);
// The host frame, once per frame: its number, the interpreter's instruction
// count (low 32 bits) and a spare word.
void host_frame_stamp(uint32_t frame, uint32_t insns, uint32_t extra);

// A scope timed as one span; set `arg` before the scope ends.
struct HostSpanScope {
    int kind;
    uint64_t arg;
    uint64_t start = host_span_begin();
    explicit HostSpanScope(int k, uint64_t a = 0) : kind(k), arg(a) {}
    ~HostSpanScope() { host_span_end(kind, start, arg); }
    HostSpanScope(const HostSpanScope&) = delete;
    HostSpanScope& operator=(const HostSpanScope&) = delete;
};
