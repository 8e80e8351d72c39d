// Dynamic resolution for the running game: setting it up from the video
// settings, one sample per host frame for whichever controller is in use
// (the frame controller on the emulation thread, the render-thread
// controller while the render thread runs), the level they answer applied
// to the renderer, forcing, the status report and the trace file
// (PSX_DYNRES_TRACE).
#pragma once
#include <cstdint>

extern "C" {

extern int32_t g_video_dynres;          // wanted by the settings
extern int32_t g_video_dynres_env;      // PSX_DYNRES: -1 unset, else 0/1
extern int32_t g_video_dynres_min;      // floor as an internal-resolution id
extern int32_t g_video_dynres_min_env;  // PSX_DYNRES_MIN: 0 unset
extern int32_t g_video_match_max_lines;

// The floor level for an internal-resolution id: a multiplier gives its
// factor, -1/-2 the display's lines, a line count L ceil(L / ref_lines).
int32_t dynres_floor_level(int32_t id, int32_t display_lines, int32_t match_max_lines, int32_t ref_lines,
                           int32_t ceiling);
void dynres_setup(void);
void dynres_apply_level(int32_t level);
int32_t psx_dynres_force(int32_t level);
void psx_dynres_summary(int32_t* enabled, int32_t* level, int32_t* floor, int32_t* ceiling);
// The load the controller in use judged last (0 while dynamic resolution is off).
double psx_dynres_load(void);

// What the host frame tells the feed: time spent waiting on the pacer and
// presenting (performance-counter ticks), and a state load's hold.
void dynres_note_pacer_wait(uint64_t ticks);
void dynres_note_present_ticks(uint64_t ticks);
void dynres_note_state_load(double hold_s);
// One sample at the end of the host frame.
void dynres_feed_frame(void);
// The same at a given counter value (tests drive time themselves).
void dynres_feed_frame_at(uint64_t counter, uint64_t freq);
}

class JsonWriter;
// The controller's state as members of w's open object.
void psx_dynres_status_json(JsonWriter& w);
