// The host frame's diagnostic ticks: the periodic frame report
// (PSX_FRAME_REPORT_MS) and the frame-rate telemetry in the window title
// and on standard error (PSX_FPS_TELEMETRY). Each switch is read once.
#pragma once

void frame_diagnostics_tick(void);
// The telemetry's window title for a base title, a game rate and the guest's rate.
void frame_telemetry_title(char* out, int size, const char* base, double fps, double guest_hz);
