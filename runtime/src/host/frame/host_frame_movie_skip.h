// Automatic movie skip: the host ends the game's movies for the player, by
// writing the movie's end count into the game's table of movie lengths or by
// pressing START, while it mutes and shows only one frame in 30.
#pragma once
#include <cstdint>

extern "C" {

// The title's game.toml (movie skip itself, g_auto_skip_fmv, is a session value mods may set).
extern int32_t g_fmv_skip_no_xa;         // movies without XA audio are skipped too
extern int32_t g_fmv_skip_no_xa_hold;    // frames to go on skipping after such a movie frame
extern uint32_t g_fmv_skip_total_table;  // guest address of the movie frame totals, 0 none
extern uint32_t g_fmv_skip_movie_id;     // guest address of the current movie's number
extern uint32_t g_fmv_skip_end_total;    // the 16-bit total that ends a movie

}  // extern "C"

// The frame's step, after the pads were sampled: true when this frame skips a movie.
bool host_frame_movie_skip_step(void);
// One frame in 30 of a skipped movie is shown: true when this one is not.
bool host_frame_movie_skip_hides_present(void);
void host_frame_movie_skip_reset(void);
