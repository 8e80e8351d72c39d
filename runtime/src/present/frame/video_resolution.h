// Internal-resolution choices: the id words, the supersample factor, the
// render scale they give, and the environment overrides of the video
// settings read once after the GPU is up.
#pragma once
#include <cstdint>

extern "C" {

// Ids: -2 automatic, -1 match display, 0 not set, 1 native, 2..8640 lines, -101..-132 multipliers 1x..32x.
const char* psx_ir_id_for(int32_t id);
const char* psx_ir_label_for(int32_t id);
int psx_ir_parse(const char* text, int32_t* out);
// Thousandths 1000..4000, or 0 when the text does not parse.
int32_t psx_ss_parse_milli(const char* text);
int32_t psx_host_enh_render_scale(int32_t id, int32_t ref_lines, int32_t target_px_h, int32_t max_scale,
                                  int32_t ss_milli, int32_t match_cap, int32_t title_scale, int32_t ss_chosen);
// 0 off, 1 fxaa, 2 fxaa_hq, 3 smaa; -1 not understood.
int32_t psx_aa_mode_parse(const char* text);

// The internal resolution in force: the environment's, else a mod's request
// (a line count), else the user's setting.
int32_t psx_video_internal_res_in_force(void);

extern int32_t g_video_internal_res;
extern int32_t g_video_internal_res_env;
extern int32_t g_video_ss_milli;
extern int32_t g_video_post_aa;
// PSX_AA_MODE's mode, -1 when unset; it wins over the title's and the player's.
extern int32_t g_video_post_aa_env;
extern int32_t g_video_ref_lines;
// Supersampling is dropped on displays at least this many pixels high (0: never).
extern int32_t g_video_ss_disable_at_lines;
extern int32_t g_video_scanlines;
extern float g_video_scanline_strength;

// The scanline effect's switch and strength, kept here and handed to the renderer.
int psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength);

}  // extern "C"

struct SDL_Window;

// The pixel height of the window's display (the primary one without a
// window), capped by the match-display line limit; 0 when it is unknown.
int32_t match_display_px_h(SDL_Window* window);
// The supersample factor in force on the window's display, in thousandths.
int32_t display_supersample(SDL_Window* window);
// Works the render scale out again on the window's display where the
// choice depends on it (match display, or supersampling dropped by height);
// at most max_scale. Answers the scale in force.
int32_t video_measure_display(SDL_Window* window, int32_t max_scale);

// Reads the video environment variables once and prints the summary lines.
void video_env_overrides(void);
