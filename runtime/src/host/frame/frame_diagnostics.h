// The host frame's diagnostic ticks: the periodic frame report
// (PSX_FRAME_REPORT_MS), the runtime performance line
// (PSX_RUNTIME_PERF_DIAG), the audio pipe's fill while audio sync's
// diagnostics are on, the frame-rate telemetry in the window title and
// on standard error (PSX_FPS_TELEMETRY) and the stack sample. Each switch is
// read once.
#pragma once
#include <cstdint>

void frame_diagnostics_tick(void);
// The performance display's switch (first read from PSX_FPS_TELEMETRY);
// setting it restarts the counter, and turning it off restores the title;
// -1 reads the environment again on the next ask.
int fps_telemetry_enabled(void);
void fps_telemetry_set(int on);
// After a pause: the counter restarts and the saved title is forgotten.
void fps_telemetry_restart(void);
// The telemetry's window title for a base title, a game rate and the guest's rate.
void frame_telemetry_title(char* out, int size, const char* base, double fps, double guest_hz);

// What a frame report compares between two reports: the counter, the
// waits and the render thread's busy time so far, and the frames presented.
struct FrameReportMarks {
    uint64_t counter, pacer_wait_ticks, ring_wait_ns, render_busy_ns, generated, real;
    bool render_running;
};
struct FrameReportBusy {
    double emu_busy, render_busy, gen_fps, real_fps;
};
FrameReportBusy frame_report_busy(const FrameReportMarks& from, const FrameReportMarks& to, uint64_t freq);
