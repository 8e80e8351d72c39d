// The session's picture: SDL, audio, the game window and the renderer that
// draws into it (OpenGL where asked for and available, else the software
// rasteriser through an SDL renderer), brought up once per session.
#include "host/session_video.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "config/game_config.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "host/input/input_config.h"
#include "host/input/pad_sampler.h"
#include "host/platform/plat_display.h"
#include "host/session.h"
#include "host/session_mod_setters.h"
#include "host/startup/start_refusal_path.h"
#include "host/startup/title_handout.h"
#include "present/dynres/dynres_feed.h"
#include "host/frame/host_frame.h"
#include "present/frame/present.h"
#include "present/frame/video_apply.h"
#include "present/frame/video_resolution.h"
#include "present/opengl/gl_present.h"
#include "psx_audio.h"
#include "psx_fmv_hd.h"
#include "psx_gpu.h"
#include "psx_host_notices.h"
#include "psx_overlay_capture.h"
#include "psx_sdl_glue.h"
#include "psx_spu.h"
#include "state/capture_cli.h"
#include "state/start_refusal.h"

namespace {

// --headless-opengl: the hidden window of the OpenGL validation, on which the renderer then draws.
SDL_Window* s_headless_gl_window = nullptr;

// A display was named, yet SDL opened none of it and fell back to a driver
// that shows nothing: the window would run out of everyone's sight.
bool display_unreachable() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && host_display_present() && !g_hidden_window && !psx_env_get("SDL_VIDEODRIVER") &&
        (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"));
}

// The HD texture layer's movie frames reach the OpenGL present through
// these adapters; the two sides keep their own, equal, record layouts.
int movie_hd_lookup(const uint8_t* picture, int width, int height, int column_limit, const GlMovieTimeline* t,
                    GlMovieHdFrame* out) {
    GpuFmvHdTimeline tl{};
    if (t)
        tl = {t->guest_cycle, t->frame_count,   t->epoch,         t->stream_generation,
              t->stream_lba,  t->delivered_lba, t->decode_serial, t->reserved};
    GpuFmvHdFrame f{};
    if (!gpu_fmv_hd_lookup(picture, width, height, column_limit, t ? &tl : nullptr, &f)) return 0;
    *out = {f.pixels, f.width, f.height, f.serial};
    return 1;
}

VideoBringUp refuse_video(const std::string& what, const char* sdl_call) {
    PSX_E(NONE, "%s failed: %s\n", sdl_call, SDL_GetError());
    refuse_start("video_init", "Game window could not be opened", what + "\n\n" + sdl_call + ": " + SDL_GetError(),
                 s_player_message_seq);
    return VideoBringUp::refused;
}

// A window nobody sees needs no display: the offscreen driver serves it where
// none is named.
void offscreen_without_display() {
    if (!host_display_present() && !psx_env_get("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
}

// The software renderer draws at the internal scale itself, up to 4x; a
// scale that follows the display is measured on the window's.
// The render thread the session asks for: the title's, or the player's over it.
void request_render_thread(const SessionInputs& in) {
    const int thread = in.render_thread >= 0 ? in.render_thread : (in.cfg && in.cfg->runtime.render_thread);
    gr_render_thread_request_frames(thread, in.render_thread_frames);
}

// The software rasteriser at its scale; on the render thread when one is asked for.
void start_sw_scale(SDL_Window* window, const SessionInputs& in) {
    request_render_thread(in);
    video_measure_display(window, 4);
    if (g_video_scale > 4) {
        PSX_I(MAIN, "supersampling %dx clamped to %dx (%s maximum)\n", int(g_video_scale), 4, "software");
        g_video_scale = 4;
    }
    if (g_video_scale < 1) g_video_scale = 1;
    gr_set_scale(g_video_scale);
}

// The OpenGL renderer on the game window, on the hidden window of
// --headless-opengl, or (headless) on one of its own, of the offscreen driver
// where no display is named; false leaves the software path in place.
bool start_gl_renderer(SDL_Window* window, const SessionInputs& in) {
    if (!window) offscreen_without_display();
    // The scale that depends on the display is measured on it: on the window's, or headless on the primary one.
    if (!window && !SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
    video_measure_display(window, 32);
    gl_renderer_set_requested_scale(g_video_scale);
    gl_renderer_set_swap_interval(present_effective_swap_interval());
    if (in.title) {
        // The title's look with the player's settings over it; the renderer keeps them for its programs.
        gl_renderer_set_texture_lod(in.title->texture_lod, in.title->anisotropy);
        gl_renderer_set_dithering(in.title->dithering);
        gl_renderer_set_accurate_blending(in.title->accurate_blending);
        gl_renderer_set_fmv_filter(in.title->fmv_filter);
        gl_renderer_set_fmv_chroma_smoothing(in.title->fmv_chroma_smoothing);
        // Movie uploads into the scaled surface are filtered only where the picture is smoothed.
        gl_renderer_set_fmv_upload_filter(g_video_aa ? in.title->fmv_filter : 0);
    }
    const int ok = window ? gl_renderer_init_context(window) : gl_renderer_open_offscreen(g_video_scale);
    if (!ok) {
        g_video_renderer = 0;
        PSX_W(MAIN, "renderer = opengl requested but unavailable — falling back to software\n");
        return false;
    }
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    g_gl_active = 1;
    gl_renderer_set_display_aspect(int(g_video_aspect_num), int(g_video_aspect_den));
    if (*psx_mod_bezel_artwork()) gl_present_load_bezel_artwork(psx_mod_bezel_artwork());
    if (in.cfg) {
        const auto& rc = in.cfg->runtime;
        gl_renderer_set_texture_window_batching(rc.texture_window_batching);
        gl_renderer_set_pgxp_depth(rc.pgxp_depth_buffer);
        gl_renderer_set_pgxp_color_perspective(rc.pgxp_color_correction);
        gl_renderer_set_pgxp_seam(rc.pgxp_seam);
        gl_renderer_set_pgxp_depth_threshold(float(rc.pgxp_depth_threshold));
    }
    gl_renderer_apply_env_overrides();
    dynres_setup();
    static const GlMovieHdHooks movie_hd = {movie_hd_lookup, gpu_fmv_hd_reset_tracking, gpu_fmv_hd_shutdown};
    gl_renderer_set_movie_hd_hooks(&movie_hd);
    request_render_thread(in);
    // The present thread: the title's, the player's over it, PSX_PRESENT_THREAD over both.
    const char* pt = psx_env_get("PSX_PRESENT_THREAD");
    const bool present_thread =
        pt && *pt ? pt[0] != '0' : in.title && in.title->present_thread && !psx_capture_requested();
    // A number from 2 to 4 there is also the slot count; 3 otherwise.
    const int slots = pt && std::atoi(pt) >= 2 ? std::atoi(pt) : 3;
    gl_renderer_set_present_thread(present_thread, slots);
    // The first reading is the boot record: the thread choices are in by now.
    PsxHostVideoSettings boot{};
    psx_video_current(&boot);
    return true;
}

// --headless-opengl asks for OpenGL without a window: a hidden 640 x 480
// window with a core context proves it can be had before anything depends
// on it. The software rasteriser is no stand-in for it, so a failure ends
// the run (with 1, no refusal box); on success the window stays for the
// renderer.
bool hidden_gl_validate() {
    offscreen_without_display();
    bool ok = false;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        PSX_E(MAIN, "hidden OpenGL SDL init failed: %s\n", SDL_GetError());
    } else {
        gl_renderer_configure_attributes();
        s_headless_gl_window =
            SDL_CreateWindow("psxvantro hidden OpenGL validation", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                             640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!s_headless_gl_window) {
            PSX_E(MAIN, "hidden OpenGL window failed: %s\n", SDL_GetError());
        } else if (SDL_GLContext ctx = SDL_GL_CreateContext(s_headless_gl_window)) {
            // Proven; the renderer makes its own context on the same window.
            ok = SDL_GL_MakeCurrent(s_headless_gl_window, ctx) == 0;
            SDL_GL_MakeCurrent(s_headless_gl_window, nullptr);
            SDL_GL_DeleteContext(ctx);
        }
    }
    if (!ok) {
        PSX_E(MAIN, "hidden OpenGL validation unavailable; refusing fallback\n");
        if (s_headless_gl_window) SDL_DestroyWindow(s_headless_gl_window);
        s_headless_gl_window = nullptr;
        SDL_Quit();
        return false;
    }
    PSX_I(MAIN, "hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
    return true;
}

}  // namespace

// SDL, audio, the game window and the software presentation path.
VideoBringUp video_bring_up(const SessionInputs& in, const std::string& window_title, bool* audio_started) {
    const bool capture = psx_capture_requested() != 0;
    if (g_headless_opengl && !hidden_gl_validate()) return VideoBringUp::refused;
    if (g_headless) {
        PSX_I(MAIN, "headless frontend enabled\n");
    } else {
        pad_input_prepare_sdl();
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_video_aa ? "1" : "0");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
        if (g_hidden_window) offscreen_without_display();
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0 &&
            SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return refuse_video("The video system could not be started, so the game cannot start.", "SDL_Init");
        if (display_unreachable()) return VideoBringUp::display_unreachable;
    }
    load_input_config(in.argv0);
    if (!g_headless) refresh_player_devices();
    audio_trace_init();
    const bool spu_hq = in.cfg && in.cfg->runtime.spu_hq;
    spu_shadow_set_enabled(spu_hq ? 1 : 0);
    if (!capture && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        PSX_I(MAIN, "audio unavailable: %s; running silent\n", SDL_GetError());
    psx_audio_startup(in.cfg ? in.cfg->runtime.buffer_ms : 180, capture ? 1 : 0);
    *audio_started = true;
    if (g_video_renderer == 1 && in.cfg) {
        // The picture's look for the GL presenter, before its context exists: a headless
        // capture takes the same picture.
        const auto& rc = in.cfg->runtime;
        gl_renderer_set_post_aa(g_video_post_aa_env >= 0 ? g_video_post_aa_env : rc.antialiasing_mode);
        gl_renderer_set_bloom(rc.bloom);
        gl_renderer_set_post_shader(rc.post_shader.string().c_str());
        psx_video_set_scanlines(rc.scanlines, float(rc.scanline_strength));
    }
    if (in.cfg) {
        // The values in force, the environment's over the file's.
        const auto& rc = in.cfg->runtime;
        const int aa = g_video_post_aa_env >= 0 ? g_video_post_aa_env : rc.antialiasing_mode;
        const double bloom = g_video_renderer == 1 ? double(gl_renderer_get_bloom()) : double(rc.bloom);
        PSX_I(MAIN,
              "picture smoothing %d, post anti-aliasing %d, bloom %.2f, scanlines %d; audio buffer %d ms, "
              "enhanced audio %d\n",
              g_video_aa, aa, bloom, rc.scanlines ? 1 : 0, rc.buffer_ms, spu_hq ? 1 : 0);
        if (!rc.post_shader.empty()) PSX_I(MAIN, "post-processing preset %s\n", rc.post_shader.c_str());
    }
    if (g_headless) {
        if (g_video_renderer != 1 || !start_gl_renderer(s_headless_gl_window, in)) start_sw_scale(nullptr, in);
        return VideoBringUp::ready;
    }

    int w = g_window_width, h = 0;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (capture) {
        psx_capture_size(&w, &h);
        if (w <= 0 || h <= 0) clamp_window_aspect(&w, &h, g_video_aspect_num, g_video_aspect_den);
        flags = 0;
    } else {
        clamp_window_aspect(&w, &h, g_video_aspect_num, g_video_aspect_den);
    }
    if (g_hidden_window) flags |= SDL_WINDOW_HIDDEN;
    if (g_video_renderer == 1) gl_renderer_configure_attributes();
    // Made for the OpenGL render driver at once: SDL would otherwise replace the window when the
    // renderer comes, losing its fullscreen state and its identity to the window system.
    sdl_window = SDL_CreateWindow(window_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                  flags | SDL_WINDOW_OPENGL);
    if (!sdl_window)
        sdl_window =
            SDL_CreateWindow(window_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!sdl_window)
        return refuse_video("The game window could not be created, so the game cannot start.", "SDL_CreateWindow");
    psx_apply_window_icon(sdl_window, in.argv0);
    // A hidden window is never fullscreen.
    if (!g_hidden_window && g_fullscreen && psx_window_fullscreen_set(sdl_window, g_fullscreen) != 0)
        PSX_E(NONE, "Fullscreen setup failed: %s\n", SDL_GetError());
    {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(sdl_window, &ww, &wh);
        static const char* const kFull[] = {"off", "borderless", "exclusive"};
        PSX_I(MAIN, "game window %dx%d, fullscreen %s, vsync %d\n", ww, wh,
              kFull[std::clamp(psx_window_fullscreen_mode(), 0, 2)], g_video_vsync);
    }
    refresh_host_display_cadence(sdl_window, 1, 1);
    if (capture && !psx_capture_load_state_path()) psx_capture_begin();
    if (g_video_renderer == 1 && start_gl_renderer(sdl_window, in)) return VideoBringUp::ready;
    start_sw_scale(sdl_window, in);

    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    sdl_renderer = psx_sdl_create_renderer(sdl_window, 1 + 2 * (present_effective_swap_interval() != 0));
    if (!sdl_renderer) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
        sdl_renderer = psx_sdl_create_renderer(sdl_window, 1 + 2 * (present_effective_swap_interval() != 0));
    }
    if (!sdl_renderer)
        return refuse_video("The picture output could not be created, so the game cannot start.", "SDL_CreateRenderer");
    if (ensure_sw_sdl_present() != 0) {
        if (!sdl_texture)
            return refuse_video("The picture surface could not be created, so the game cannot start.",
                                "SDL_CreateTexture");
        PSX_E(NONE, "failed to allocate %dx staging buffer\n", g_video_scale);
        refuse_start("video_init", "Game window could not be opened",
                     "There was not enough memory for the picture at " + std::to_string(g_video_scale) +
                         "x internal resolution, so the game cannot start. Choose a lower resolution.",
                     s_player_message_seq);
        return VideoBringUp::refused;
    }
    return VideoBringUp::ready;
}

void session_video_close_windows(bool destroy) {
    if (sdl_window && destroy) SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    if (s_headless_gl_window && destroy) SDL_DestroyWindow(s_headless_gl_window);
    s_headless_gl_window = nullptr;
}
