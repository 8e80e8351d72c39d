// Presentation: the host video settings, the wall-clock pacer and its small
// decisions, the software present path through SDL's 2D renderer, and the
// display-aspect services. Everything runs on the emulation thread except the
// screenshot mailbox.
#pragma once
#include <cstdint>
#include <filesystem>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct GpuDisplayInfo;

extern "C" {

// ---- Host video settings ----
extern int32_t g_video_renderer;  // 0 software, 1 OpenGL, 2 Vulkan
extern int32_t g_video_vsync;     // -1 adaptive, 0 off, 1 on, 2 VRR
extern int32_t g_video_scale;     // software path: integer scale, 1..4
extern int32_t g_video_aa;        // smooth scaling
extern int32_t g_fullscreen;      // the configured mode: 0 windowed, 1 borderless, 2 exclusive
extern int32_t g_window_width;
extern uint32_t g_video_aspect_num, g_video_aspect_den;
extern int32_t g_logical_w;
extern uint8_t g_gl_active;
extern uint8_t g_vk_active;
// No window (headless), a headless run that still draws with OpenGL, a window kept hidden.
extern uint8_t g_headless;
extern uint8_t g_headless_opengl;
extern uint8_t g_hidden_window;
// Columns at the right of a 24-bit picture shown black (0..64).
extern int32_t g_video_depth24_trailing_margin;

// Nine 32-bit fields in this order.
struct PsxHostVideoSettings {
    int32_t fullscreen, frame_generation, renderer, internal_resolution, scale, render_thread, present_thread,
        supersample_milli, vsync;
};
// The settings in force; the first call also takes them as the boot record.
void psx_video_current(PsxHostVideoSettings* out);
// The player's vsync mode from before any mod changed it: false until the first session start.
bool session_baseline_vsync(int32_t* vsync);
// A live vsync change is the player's own choice.
void session_baseline_set_vsync(int32_t vsync);
// The first session start takes the title's vsync as the player's; false once it was taken.
bool session_baseline_vsync_take(int32_t vsync);
// The boot record: 0 until it has been taken.
int psx_video_boot(PsxHostVideoSettings* out);
// A new session's renderer takes its own boot record.
void psx_video_boot_reset(void);
// A live vsync change: the mode in force and the player's own choice.
void psx_video_set_vsync(int32_t mode);
// 0 when the window is in that mode afterwards, -1 on failure.
int psx_window_fullscreen_set(SDL_Window* window, int32_t mode);
int psx_window_fullscreen_mode(void);
// After the window system moved or resized the window: a fullscreen window that
// is not its display's size asks for the mode again. A request made while no
// window manager ran is lost, and a manager that takes the window over later
// never saw it.
void psx_window_fullscreen_follow(SDL_Window* window);

// ---- Cadence and pacing ----
extern double g_frame_period_ms;        // host pacing period
extern double g_guest_frame_period_ms;  // the guest's field period
extern double g_host_refresh_hz;        // measured panel refresh, 0 unknown
extern double g_fast_forward_preference;
extern int32_t g_fast_forward_toggle_mode;

struct PsxFramePacer {
    uint64_t deadline;  // performance-counter ticks; 0 = not started
};
// Waits until one period after the previous deadline; a pacer more than
// twelve periods behind re-anchors on now. Returns the ticks waited.
uint64_t frame_pacer_wait(PsxFramePacer* pacer, double period_ms);
void frame_pacer_reset(PsxFramePacer* pacer);

int present_vsync_owns_cadence(void);
int psx_present_vsync_owns_cadence(void);
int present_effective_swap_interval(void);
// The fast-forward speed, or -1 for "max".
double manual_fast_forward_multiplier(void);
int late_present_enabled(void);
// Whole periods late (0 = on time) on the host frame's late clock.
uint64_t psx_late_clock_tick(uint64_t now, uint64_t period);
void psx_late_clock_reset(void);
// Measures the panel refresh (at most once a second unless force_probe) and
// re-derives the pacing period; logs when the cadence moved or force_log.
void refresh_host_display_cadence(SDL_Window* window, int force_log, int force_probe);
// Hands the effective swap interval to the software path's renderer.
void apply_present_cadence(void);
void log_present_cadence(void);
int psx_present_vsync_disabled(void);
void psx_present_disable_vsync(void);
// Counts a present of 251 ms or more; returns the count so far.
int psx_present_note_slow(void);

// ---- Software present path ----
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;
extern SDL_Window* sdl_window;

SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags);
bool ensure_sdl_pixel_buf_capacity(size_t pixels);
int ensure_sdl_present_texture(int width, int height);
int ensure_sw_sdl_present(void);
void software_present_with_telemetry(SDL_Renderer* renderer);
void present_sw_shutdown(void);
// Drops the hold rectangles and the blank-frame note (state loads, session start).
void present_session_reset(void);

// ---- Screenshot mailbox ----
int present_shot_request(const char* path);
int psx_video_telemetry_capture(const char* path);
int present_shot_take(char* buffer, int size);
void present_shot_done(int ok);
uint32_t present_shot_seq(void);
int present_shot_ok(void);

// ---- Display aspect ----
extern uint8_t g_ws_adaptive_view;
extern uint32_t g_ws_adaptive_max_num, g_ws_adaptive_max_den;
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den);
int psx_debug_window_size(int width, int height);
// The adaptive aspect for a window of w x h logical units: 4:3 up to one pixel
// wider, the widest allowed aspect once the window reaches it (max 0:0 = none),
// else the window's own ratio reduced.
void adaptive_display_aspect(int w, int h, uint32_t max_num, uint32_t max_den, uint32_t* num, uint32_t* den);
// The host frame's display-aspect step: follows the window while adaptive.
void display_aspect_frame_update(void);
// What the host frame decided for this frame's picture: the pacer it waits on,
// fast forward, a late present. Kept here so the presentation and the
// diagnostics read it without the host.
struct PsxPresentFrameState {
    PsxFramePacer pacer;
    bool fast_forward;
    bool present_late;
    uint64_t late_vblanks;
};
extern PsxPresentFrameState g_present_frame;
// Present-state queries.
int psx_present_host_late(void);
uint64_t psx_present_late_vblanks(void);
int psx_presentation_fast_forward(void);
// The pacer's next deadline in performance-counter ticks, 0 for none.
uint64_t host_frame_pacer_deadline(void);

}  // extern "C"

// Geometry of one software present, in logical units of the renderer.
struct PsxPresentRect {
    int x, y, w, h;
};
// Destination of a W x H texture with scale k: the whole logical height, 640 x k
// wide when pillarboxed, short pillarboxed displays at twice their lines, centred.
PsxPresentRect present_sw_destination(int logical_w, int scale, bool pillarbox, int present_height);
// The window size for a requested width (0 or less: choose one) at the display
// aspect, fitted into the display's usable area (0 x 0: unknown).
void clamp_window_aspect_in(int* width, int* height, uint32_t num, uint32_t den, int usable_w, int usable_h);
void clamp_window_aspect(int* width, int* height, uint32_t num, uint32_t den);
// The usable area of the window's display (the primary one without a window), or 0s.
void host_display_size(SDL_Window* window, int* width, int* height);

// The scanned picture of one guest frame: the displayed VRAM area as ARGB,
// width x height pixels in the present module's staging buffer.
struct PsxScanout {
    const uint32_t* pixels;
    int width, height;
    bool depth24, pillarbox, blank;
};
// Scans the current display into the staging buffer; false when the buffer could not grow.
bool present_scan_display(PsxScanout* out);
// Presents a scanned frame through the software path (false: nothing presented).
bool present_sw_frame(const PsxScanout& scan);
// Presents black once (disabled display).
void present_sw_blank(void);
// The window needs its picture again (resized, exposed, fullscreen switched): the next
// frame is presented even when it did not change.
void present_sw_invalidate(void);
// While the game is held: the last picture again with the OSD and menus over it.
void present_sw_hold_redraw(void);
// Frames the software path has presented (an unchanged frame is not presented again).
uint64_t present_sw_presents(void);

// Host video settings persisted to settings.toml: the player's file is written only
// when it loaded (or was absent), never over a file that failed to load.
void host_video_settings_bind(const std::filesystem::path& settings_path, bool file_loaded_ok);
// Saves the current window size, fullscreen and vsync choices; false when refused or failed.
bool host_video_settings_save(void);
// The player changed a video setting while running (resize); saved at teardown.
void host_video_settings_note_change(void);
bool host_video_settings_save_if_changed(void);
