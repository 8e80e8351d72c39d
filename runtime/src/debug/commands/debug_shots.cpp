// Screenshots and overlay pictures. The pictures this headless runtime can
// make are the ones of the emulated GPU; stages of the video path that are
// not built here answer their own "unavailable" errors.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_raster.h"
#include "present/frame/present_host_face.h"
#include "platform/plat_path.h"
#include "present/opengl/gl_present.h"
#include "present/frame/present.h"
#include "present/opengl/present_gl.h"
#include "psx_gpu.h"
#include "psx_widescreen.h"
#include "state/rewind.h"
#include "state/savestate_menu.h"

namespace {

void open_error(uint32_t id, const char* text, const char* why) {
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", false).member("error", text).member("reason", why);
    dbg_send_line(w.end_object().text());
}

// Writes the rgb picture to the named diagnostics file; false after replying.
// A name given as "stem.png" with `numbered` set takes the first free
// "stem_0001.png", "stem_0002.png", ...: unnamed shots never collide.
bool save_png(uint32_t id, const std::string& name, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h,
              std::string* full, const char* write_error = "png encode failed", bool numbered = false) {
    const char* why = nullptr;
    std::FILE* f = nullptr;
    if (!numbered) {
        f = dbg_open_output(name, full, &why);
    } else {
        const std::string stem = name.substr(0, name.size() - 4);
        for (unsigned n = 1; n <= 9999 && !f; n++) {
            char num[16];
            std::snprintf(num, sizeof num, "_%04u.png", n);
            f = dbg_open_output(stem + num, full, &why);
            if (!f && (!why || std::strcmp(why, "file exists") != 0)) break;
        }
    }
    if (!f) {
        open_error(id, "cannot open file", why ? why : "");
        return false;
    }
    const int ok = png_write_rgb(f, rgb.data(), w, h);
    if (std::fclose(f) != 0 || !ok) {
        std::remove(full->c_str());
        dbg_error(id, write_error);
        return false;
    }
    return true;
}

// The displayed area at the console's resolution, or false when it is off.
bool read_display(std::vector<uint8_t>& rgb, uint32_t* w, uint32_t* h) {
    // What the GL surfaces drew reaches the CPU copy the pixels are read from.
    if (gr_backend() == 1) gl_renderer_sync_cpu();
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled || di.width <= 0 || di.height <= 0) return false;
    *w = uint32_t(di.width < 640 ? di.width : 640);
    *h = uint32_t(di.height < 512 ? di.height : 512);
    rgb.resize(size_t(*w) * *h * 3);
    for (uint32_t y = 0; y < *h; y++)
        for (uint32_t x = 0; x < *w; x++) {
            uint8_t* p = &rgb[(size_t(y) * *w + x) * 3];
            gpu_display_pixel_rgb(&di, int(x), int(y), p, p + 1, p + 2);
        }
    return true;
}

}  // namespace

void handle_screenshot_file(uint32_t id, const char* line) {
    std::string name = dbg_str_arg(line, "path", 512);
    const bool numbered = name.empty();
    if (numbered) name = "psx_screenshot.png";
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    if (!read_display(rgb, &w, &h)) return dbg_error(id, "display disabled");
    std::string full;
    if (!save_png(id, name, rgb, w, h, &full, "png encode failed", numbered)) return;
    dbg_send_line(dbg_reply(id).member("path", full).member("width", w).member("height", h).end_object().text());
}

// The wide picture when the renderer composes one and the game is wide, else the plain one.
void handle_present_screenshot(uint32_t id, const char* line) {
    if (gr_wide_supported() && ws_nw_extra() > 0) return handle_wide_shot(id, line);
    handle_screenshot_file(id, line);
}

// The displayed area at the renderer's scale: the GL surfaces at the output
// scale, else the backend's high-resolution rendition, else the native picture.
void handle_screenshot_hires(uint32_t id, const char* line) {
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled || di.width <= 0 || di.height <= 0) return dbg_error(id, "display disabled");
    if (di.depth24) return dbg_error(id, "24bpp scanout (unsupported)");
    std::string name = dbg_str_arg(line, "path", 512);
    const bool numbered = name.empty();
    if (numbered) name = "psx_screenshot_hires.png";
    const int scale = std::max(gr_scale(), 1);
    const int w = std::min(di.width, 640), h = std::min(di.height, 512), W = w * scale, H = h * scale;
    std::vector<uint32_t> px;
    try {
        px.assign(size_t(W) * size_t(H), 0);
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    int got_w = 0, got_h = 0, out_w = W, out_h = H, out_scale = scale;
    bool ok = gr_backend() == 1 && scale > 1 &&
        gl_renderer_read_display_hires(di.x, di.y, w, h, px.data(), W * H, &got_w, &got_h) >= 1 && got_w == W &&
        got_h == H;
    if (!ok) ok = gr_render_display_hires(px.data(), 4 * W, di.x, di.y, w, h) >= W * H;
    if (!ok) {
        if (gr_render_display(px.data(), 4 * w, di.x, di.y, w, h) < w * h) return dbg_error(id, "no display surface");
        out_w = w, out_h = h, out_scale = 1;
    }
    std::vector<uint8_t> rgb(size_t(out_w) * size_t(out_h) * 3);
    for (size_t i = 0; i < size_t(out_w) * size_t(out_h); i++) {
        rgb[i * 3] = uint8_t(px[i] >> 16), rgb[i * 3 + 1] = uint8_t(px[i] >> 8), rgb[i * 3 + 2] = uint8_t(px[i]);
    }
    std::string full;
    if (!save_png(id, name, rgb, uint32_t(out_w), uint32_t(out_h), &full, "png encode failed", numbered)) return;
    JsonWriter j = dbg_reply(id);
    j.member("path", full).member("width", out_w).member("height", out_h).member("scale", out_scale);
    dbg_send_line(j.end_object().text());
}

void handle_dump_buffer(uint32_t id, const char* line) {
    const int32_t y0 = dbg_int_arg(line, "y", 0);
    std::string name = dbg_str_arg(line, "path", 512);
    if (name.empty()) name = "psx_buffer.png";
    GpuDisplayInfo di{};
    di.x = 0;
    // VRAM rows wrap at 512: the same window, without a sum past the int range.
    di.y = y0 & 0x1FF;
    di.width = 512;
    di.height = 240;
    std::vector<uint8_t> rgb(512 * 240 * 3);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 512; x++) {
            uint8_t* p = &rgb[(size_t(y) * 512 + size_t(x)) * 3];
            gpu_display_pixel_rgb(&di, x, y, p, p + 1, p + 2);
        }
    std::string full;
    if (!save_png(id, name, rgb, 512, 240, &full)) return;
    dbg_send_line(dbg_reply(id).member("path", full).member("y", y0).end_object().text());
}

void handle_present_shot(uint32_t id, const char* line) {
    static const char* unavailable =
        "present_shot unavailable (headless, or the Vulkan backend which has no present readback)";
    std::string name = dbg_str_arg(line, "path", 512);
    if (name.empty()) name = "psx_present_shot.png";
    // The presenter writes the file later; the name is made new in the
    // diagnostics folder now, so it cannot point anywhere else.
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(name, &full, &why);
    if (!f) return open_error(id, "cannot open file", why ? why : "");
    std::fclose(f);
    if (!present_shot_request(full.c_str())) {
        std::remove(full.c_str());
        return dbg_error(id, unavailable);
    }
    // Held by the debug pause no frame comes to take the shot: the picture
    // on screen is presented again now, and the shot is taken from it.
    if (debug_run_paused()) {
        if (present_gl_active()) {
            present_gl_redraw_held();
        } else {
            present_sw_hold_redraw();
        }
    }
    JsonWriter w = dbg_reply(id);
    w.member("path", full).member("staged", true).member("seq", uint32_t(present_shot_seq()));
    dbg_send_line(w.end_object().text());
}

void handle_present_shot_seq(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    dbg_send_line(
        w.member("seq", uint32_t(present_shot_seq())).member("wrote", int32_t(present_shot_ok())).end_object().text());
}

// The text layer over black: each colour weighted by its alpha, as it looks
// over a dark picture.
void handle_host_osd_shot(uint32_t id, const char* line) {
    const std::string name = dbg_str_arg(line, "path", 512);
    if (name.empty()) return dbg_error(id, "need path");
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (!present_host::osd_image(&px, &w, &h) || !px || w <= 0 || h <= 0)
        return dbg_error(id, "no host OSD text image");
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
        const uint32_t p = px[i], a = p >> 24;
        rgb[i * 3] = uint8_t(((p >> 16) & 0xFF) * a / 255);
        rgb[i * 3 + 1] = uint8_t(((p >> 8) & 0xFF) * a / 255);
        rgb[i * 3 + 2] = uint8_t((p & 0xFF) * a / 255);
    }
    std::string full;
    if (!save_png(id, name, rgb, uint32_t(w), uint32_t(h), &full, "png write failed")) return;
    dbg_send_line(dbg_reply(id).member("width", w).member("height", h).end_object().text());
}

namespace {

// Surface words to RGB; with alpha set the picture is the alpha channel as grey.
std::vector<uint8_t> wide_rgb(const uint32_t* px, size_t n, bool alpha) {
    std::vector<uint8_t> rgb(n * 3);
    for (size_t i = 0; i < n; i++) {
        const uint32_t p = px[i];
        if (alpha) {
            rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = uint8_t(p >> 24);
        } else {
            rgb[i * 3] = uint8_t(p >> 16), rgb[i * 3 + 1] = uint8_t(p >> 8), rgb[i * 3 + 2] = uint8_t(p);
        }
    }
    return rgb;
}

// A pixel buffer left unzeroed: the larger dumps reserve far more than the surface fills.
std::unique_ptr<uint32_t[]> wide_buffer(size_t n) {
    return std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[n]);
}

}  // namespace

void handle_wide_full(uint32_t id, const char* line) {
    const int32_t base_x = dbg_int_arg(line, "base_x", 0);
    const bool alpha = dbg_int_arg(line, "alpha", 0) != 0;
    std::string name = dbg_str_arg(line, "path", 512);
    if (name.empty()) name = "psx_wide_full.png";
    constexpr int kCapacity = 4194304;
    const std::unique_ptr<uint32_t[]> px = wide_buffer(kCapacity);
    if (!px) return dbg_error(id, "alloc failed");
    if (gr_backend() == 1) gl_renderer_sync_cpu();
    int w = 0, h = 0;
    const int n = gr_wide_dump_full(px.get(), kCapacity, &w, &h, base_x);
    if (n <= 0 || w <= 0 || h <= 0 || int64_t(w) * h > n)
        return dbg_error(id, "no wide surface (SW backend? native-wide engaged?)");
    std::vector<uint8_t> rgb;
    try {
        rgb = wide_rgb(px.get(), size_t(w) * size_t(h), alpha);
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    std::string full;
    if (!save_png(id, name, rgb, uint32_t(w), uint32_t(h), &full)) return;
    dbg_send_line(dbg_reply(id).member("path", full).member("width", w).member("height", h).end_object().text());
}

// The lines of the widescreen surface that hold the displayed picture, at the
// renderer's scale, the margins included.
void handle_screenshot_wide_hires(uint32_t id, const char* line) {
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled || di.height <= 0) return dbg_error(id, "display disabled");
    const int32_t base_x = dbg_int_arg(line, "base_x", di.x);
    std::string name = dbg_str_arg(line, "path", 512);
    if (name.empty()) name = "psx_screenshot_wide_hires.png";
    const int64_t scale = std::max(gr_scale(), 1);
    // Room for the surface down to the displayed lines; a smaller guess takes the standard 64 Mi pixels.
    const int64_t d = scale * scale * ws_nw_present_width() * (int64_t(di.y) + di.height);
    const int64_t cap = d >= 0x4000001 && d <= 0xFFFFFFF ? d : 0x4000000;
    const std::unique_ptr<uint32_t[]> px = wide_buffer(size_t(cap));
    if (!px) return dbg_error(id, "alloc failed");
    if (gr_backend() == 1) gl_renderer_sync_cpu();
    int w = 0, h = 0;
    const int n = gr_wide_dump_full(px.get(), int(cap), &w, &h, base_x);
    if (n <= 0 || w <= 0 || h <= 0 || int64_t(w) * h > n)
        return dbg_error(id, "no wide surface (native-wide not engaged?)");
    const int64_t first = std::max<int64_t>(0, scale * di.y);
    const int64_t rows = std::min<int64_t>(scale * di.height, h - first);
    if (rows <= 0) return dbg_error(id, "display band outside the surface");
    std::vector<uint8_t> rgb;
    try {
        rgb = wide_rgb(px.get() + size_t(first) * size_t(w), size_t(w) * size_t(rows), false);
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    std::string full;
    if (!save_png(id, name, rgb, uint32_t(w), uint32_t(rows), &full)) return;
    JsonWriter j = dbg_reply(id);
    j.member("path", full).member("width", w).member("height", int(rows)).member("scale", int(scale));
    dbg_send_line(j.end_object().text());
}

const char* write_wide_png(const std::string& name, int* width, int* height, std::string* full) {
    if (gr_backend() == 1) gl_renderer_sync_cpu();
    if (!gr_wide_supported()) return "active backend has no wide compositor";
    const int32_t extra = ws_nw_extra();
    if (extra < 1) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled || di.width <= 0 || di.height <= 0) return "display disabled";
    // Netplay's local viewport never applies in this build: the source is the displayed buffer widened.
    // A surface still made for another width would not fit the rows; the OpenGL targets keep their own scale.
    const bool gl = gr_backend() == 1;
    const int surface_w = gl ? gl_renderer_wide_width() : gr_backend_is_software() ? sw_wide_width() : 0;
    if (surface_w != extra + di.width) return "no wide surface for displayed buffer";
    const int scale = gl ? std::max(gl_renderer_wide_scale(), 1) : std::max(gr_scale(), 1);
    const int W = scale * surface_w, H = scale * di.height;
    std::vector<uint32_t> px;
    std::vector<uint8_t> rgb;
    try {
        px.assign(size_t(W) * size_t(H), 0);
        if (gr_render_wide_display(px.data(), 4 * W, di.x, di.y, di.height) < 1)
            return "no wide surface for displayed buffer";
        rgb = wide_rgb(px.data(), px.size(), false);
    } catch (const std::bad_alloc&) { return "alloc failed"; }
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(name, full, &why);
    if (!f) return "cannot open file";
    const int ok = png_write_rgb(f, rgb.data(), uint32_t(W), uint32_t(H));
    if (std::fclose(f) != 0 || !ok) {
        std::remove(full->c_str());
        return "png encode failed";
    }
    if (width) *width = W;
    if (height) *height = H;
    return nullptr;
}

void handle_wide_shot(uint32_t id, const char* line) {
    std::string name = dbg_str_arg(line, "path", 512);
    if (name.empty()) name = "psx_wide.png";
    int w = 0, h = 0;
    std::string full;
    if (const char* err = write_wide_png(name, &w, &h, &full)) return dbg_error(id, err);
    dbg_send_line(dbg_reply(id).member("path", full).member("width", w).member("height", h).end_object().text());
}

// The save-state menu's or the rewind strip's picture as it is drawn now; the
// alpha is left out.
void handle_overlay_image(uint32_t id, const char* line) {
    const std::string panel = dbg_str_arg(line, "panel", 64), path = dbg_str_arg(line, "path", 1024);
    if (panel.empty() || path.empty()) return dbg_error(id, "panel and path required");
    if (panel != "save_states" && panel != "rewind") return dbg_error(id, "panel must be save_states or rewind");
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    const int shown =
        panel == "rewind" ? psx_rewind_overlay_image(&px, &w, &h) : psx_savestate_menu_overlay_image(&px, &w, &h);
    if (!shown || !px || w < 1 || h < 1 || w > 2048 || h > 2048) return dbg_error(id, "overlay is not open");
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(size_t(w) * size_t(h) * 3);
    } catch (const std::bad_alloc&) { return dbg_error(id, "overlay allocation failed"); }
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
        rgb[i * 3] = uint8_t(px[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(px[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(px[i]);
    }
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(path, &full, &why);
    if (!f) return dbg_error(id, "overlay PNG write failed");
    const int ok = png_write_rgb(f, rgb.data(), uint32_t(w), uint32_t(h));
    if (std::fclose(f) != 0 || !ok) {
        std::remove(full.c_str());
        return dbg_error(id, "overlay PNG write failed");
    }
    dbg_send_line(dbg_reply(id).member("width", w).member("height", h).end_object().text());
}

void handle_overlay_status(uint32_t id, const char*) {
    int open = 0, slot = -1, unavailable = 0;
    psx_savestate_menu_get_state(&open, &slot, &unavailable);
    JsonWriter w = dbg_reply(id);
    w.member("save_menu_open", open != 0).member("save_slot", slot).member("save_unavailable", unavailable != 0);
    w.member("rewind_open", psx_rewind_is_open() != 0).member("rewind_blocked", psx_rewind_title_blocked() != 0);
    dbg_send_line(w.end_object().text());
}

void handle_rewind_status(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("enabled", psx_rewind_enabled() != 0).member("open", psx_rewind_is_open() != 0);
    w.member("title_blocked", psx_rewind_title_blocked() != 0).member("snaps", int32_t(psx_rewind_snap_count()));
    w.member("hd_residency_bytes", uint64_t(psx_rewind_hd_residency_bytes()));
    dbg_send_line(w.end_object().text() + "\n");
}

// A preset from the shipped presets folder beside the executable, by its
// file name only: a request cannot point the presenter at any other file.
// "off" clears the preset; no name reports the current one.
void handle_post_shader(uint32_t id, const char* line) {
    const std::string name = dbg_str_arg(line, "name", 256);
    if (name == "off") {
        gl_renderer_set_post_shader("");
    } else if (!name.empty()) {
        const bool plain = name.find_first_of("/\\:") == std::string::npos && name[0] != '.' && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".pfx") == 0;
        if (!plain) return dbg_error(id, "name must be a .pfx file of the presets folder");
        const std::string dir = plat_path_executable_dir();
        if (dir.empty()) return dbg_error(id, "presets folder unknown");
        gl_renderer_set_post_shader((dir + "/presets/" + name).c_str());
    }
    JsonWriter w = dbg_reply(id);
    w.member("loaded", int32_t(gl_renderer_post_shader_loaded()));
    if (!gl_renderer_post_shader_debug(w)) return dbg_error(id, "post shader uniform is not a finite number");
    dbg_send_line(w.end_object().text());
}
