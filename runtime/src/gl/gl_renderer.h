// The OpenGL renderer's face: context set-up, the backend table it puts
// behind the GPU's renderer seam, and its settings and reports.
#pragma once
#include <cstdint>

struct SDL_Window;
struct GpuRendererBackend;

extern "C" {

extern const GpuRendererBackend GL_BACKEND;

// GL attributes for a 3.3 core context; set before the window is created.
void gl_renderer_configure_attributes(void);
// The internal scale wanted at the next initialisation (1..16 after limits).
void gl_renderer_set_requested_scale(int scale);
// Creates the context on the window and everything that lives with it;
// 1 when the pipeline is ready, 0 when the caller keeps the software path.
int gl_renderer_init_context(SDL_Window* window);
// A hidden window of the current video driver (offscreen when headless) and
// the context on it.
int gl_renderer_open_offscreen(int scale);
// Reads every GPU-drawn area back and releases the context.
void gl_renderer_shutdown(void);
int gl_renderer_ready(void);
// Changes the internal scale while running (limits apply); VRAM keeps its
// words. 1 on success (or no change), 0 when refused or the surfaces failed.
int gl_renderer_step_internal_scale_now(int scale);
int gl_renderer_scale(void);
SDL_Window* gl_renderer_window(void);

// Counts all of VRAM as drawn, so the next read takes every word from the
// scaled surface (a check of the upload and pack paths).
void gl_renderer_mark_all_drawn(void);
// Brings the CPU VRAM copy up to date with everything drawn so far.
void gl_renderer_sync_cpu(void);
// The scaled surface's pixels of a native rectangle inside VRAM as 0xAARRGGBB
// words (alpha is the mask bit), (w*S) x (h*S), rows top first.
int gl_renderer_read_scaled(int x, int y, int w, int h, uint32_t* out);
// Debug peek of GPU VRAM words straight from the GPU surfaces.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
// The deferred form: the words are read (on the render thread when it
// records) into a buffer of the renderer's; the ticket (0: refused) collects
// them. The result is 1 with the words copied out, 0 while they are not read
// yet, -1 for an unknown or collected ticket or too small a buffer.
uint32_t gl_renderer_fbo_peek_deferred(int x, int y, int w, int h);
int gl_renderer_fbo_peek_result(uint32_t ticket, uint16_t* out, int capacity_words);
// Minimal present: the scaled surface's rectangle stretched into the window.
void gl_renderer_present_area(int x, int y, int w, int h);

// Texture banks: a bank's image (16-bit words at VRAM coordinates) comes
// from the source on its first selection; the source answers 1 with the
// pixels, which must stay valid until the call returns.
typedef int (*GlTextureBankSource)(uint16_t bank, const uint16_t** pixels, int* width, int* height);
void gl_renderer_set_texture_bank_source(GlTextureBankSource source);
int gl_renderer_texture_banks_supported(void);
// Selects bank (mod 65536; 0 selects none) for the textured primitives that
// follow, with palettes from the bank or (live) from VRAM; 0 when refused.
int gl_renderer_select_texture_bank(int bank);
int gl_renderer_select_texture_bank_live_clut(int bank);
void gl_renderer_forget_texture_bank_range(int first, int count);

// Status members for the debug server (no enclosing braces); the length written.
int gl_renderer_status_json(char* buf, int size);
// Sampler-audit report; closes its array and says "truncated":true when the
// buffer is short.
int gl_sampler_audit_json(const char* command, char* buf, int size);
}
