// The performance display's six-line panel the OSD shows while the display
// is on: rates, frame-time percentiles, hitches and late frames, audio,
// backend and draws. Emulation thread only.
#pragma once

// Rebuilds the panel text; reset takes fresh baselines and shows the
// measuring line instead. Returns the text set on the OSD.
const char* performance_panel_update(double game_fps, double speed, int reset);
