// What the native units tell the diagnostics above them: each guest call out
// of native code, for the cross-call probe, and the loader's timed host spans
// (of the kinds psx_host_span_kinds.h names). debug/traces/overlay_debug_faces.cpp
// fills the slots before main; empty, the probe answers 0 and no span is kept.
#pragma once
#include <cstdint>

#include "psx_host_span_kinds.h"

struct CPUState;

struct OverlayDebugFace {
    int (*xprobe_call_note)(CPUState* cpu, uint32_t pc, uint32_t ret, int phase);
    // The probe's count of guest calls in progress, all that its note moves:
    // a bound call moves it in line (null: no probe).
    int32_t* xprobe_depth;
    uint64_t (*span_begin)(void);
    void (*span_end)(int kind, uint64_t start, uint64_t arg);
};
extern __attribute__((visibility("hidden"))) OverlayDebugFace g_overlay_debug_face;

// A scope timed as one span; set `arg` before the scope ends.
struct OverlaySpanScope {
    int kind;
    uint64_t arg;
    uint64_t start = g_overlay_debug_face.span_begin();
    explicit OverlaySpanScope(int k, uint64_t a = 0) : kind(k), arg(a) {}
    ~OverlaySpanScope() { g_overlay_debug_face.span_end(kind, start, arg); }
    OverlaySpanScope(const OverlaySpanScope&) = delete;
    OverlaySpanScope& operator=(const OverlaySpanScope&) = delete;
};
