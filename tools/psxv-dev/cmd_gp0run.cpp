// psxv-dev gp0run: feeds GP0/GP1 words from a text file straight to the GPU
// and writes pictures or a raw dump of VRAM.
//
// Text format, one command per line; '#' starts a comment; numbers are hex
// with 0x or decimal:
//   gp0 WORD [WORD ...]   write each word to the GP0 port
//   gp1 WORD [WORD ...]   write each word to the GP1 port
//   read N                read N words from GPUREAD, printed as "gpuread 0xXXXXXXXX"
//   stat                  print GPUSTAT as "gpustat 0xXXXXXXXX"
//   vblank                let one frame's time pass and run its vertical blank
//
// --renderer opengl draws with the OpenGL renderer (a hidden window of the
// current video driver; SDL_VIDEODRIVER=offscreen when headless) at internal
// scale --scale S; the outputs are read back from it. --texture-filter samples
// textures with that filter.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_png.h"
#include "psx_clock.h"
#include "psx_gpu.h"
#include "psxv_dev.h"
#include "platform/plat_file_stream.h"
#include "vantro_atomic_file.h"

namespace {

bool parse_u32(const std::string& s, uint32_t* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || !end || *end || v > 0xFFFFFFFFull || s[0] == '-') return false;
    *out = uint32_t(v);
    return true;
}

int run_script(std::istream& in, const std::string& name) {
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        lineno++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::string op;
        if (!(ls >> op)) continue;
        auto bad = [&](const std::string& why) {
            std::fprintf(stderr, "psxv-dev: %s:%d: %s\n", name.c_str(), lineno, why.c_str());
            return 1;
        };
        std::string tok;
        if (op == "gp0" || op == "gp1") {
            int n = 0;
            while (ls >> tok) {
                uint32_t w;
                if (!parse_u32(tok, &w)) return bad("not a 32-bit number: '" + tok + "'");
                if (op == "gp0") gpu_write_gp0(w);
                else gpu_write_gp1(w);
                n++;
            }
            if (n == 0) return bad(op + " needs at least one word");
        } else if (op == "read") {
            uint32_t n;
            if (!(ls >> tok) || !parse_u32(tok, &n) || n > (1u << 20)) return bad("read needs a word count");
            for (uint32_t i = 0; i < n; i++) std::printf("gpuread 0x%08X\n", gpu_read_gpuread());
        } else if (op == "stat") {
            std::printf("gpustat 0x%08X\n", gpu_read_gpustat());
        } else if (op == "vblank") {
            // A frame's time passes, so what the GPU was drawing is done by then.
            psx_cycle_count += g_psx_vblank_cycles;
            gpu_vblank_tick();
        } else {
            return bad("unknown command '" + op + "'");
        }
        if (ls >> tok) return bad("unexpected text '" + tok + "'");
    }
    return 0;
}

int write_raw(const std::string& path) {
    return vantro_atomic_file_store(path.c_str(), gpu_get_vram(), gpu_get_vram_bytes());
}

int cmd_gp0run(const std::vector<std::string>& args) {
    std::string script, vram_png, display_png, vram_raw, renderer = "software";
    int scale = 1, filter = 0;
    bool from_surface = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        auto value = [&](std::string* dst) {
            if (i + 1 >= args.size()) return false;
            *dst = args[++i];
            return true;
        };
        if (a == "--vram-png") {
            if (!value(&vram_png)) return psxv_dev_usage_error("--vram-png needs a file name");
        } else if (a == "--display-png") {
            if (!value(&display_png)) return psxv_dev_usage_error("--display-png needs a file name");
        } else if (a == "--vram-raw") {
            if (!value(&vram_raw)) return psxv_dev_usage_error("--vram-raw needs a file name");
        } else if (a == "--renderer") {
            if (!value(&renderer) || (renderer != "software" && renderer != "opengl"))
                return psxv_dev_usage_error("--renderer needs software or opengl");
        } else if (a == "--scale") {
            std::string v;
            uint32_t n = 0;
            if (!value(&v) || !parse_u32(v, &n) || n < 1 || n > 16)
                return psxv_dev_usage_error("--scale needs a whole number from 1 to 16");
            scale = int(n);
        } else if (a == "--texture-filter") {
            static const char* const names[] = {"nearest", "bilinear", "stable", "xbr"};
            std::string v;
            if (!value(&v)) return psxv_dev_usage_error("--texture-filter needs nearest, bilinear, stable or xbr");
            filter = -1;
            for (int k = 0; k < 4; k++)
                if (v == names[k]) filter = k;
            if (filter < 0) return psxv_dev_usage_error("--texture-filter needs nearest, bilinear, stable or xbr");
        } else if (a == "--read-from-surface") {
            from_surface = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return psxv_dev_usage_error("gp0run: unknown option " + a);
        } else if (script.empty()) {
            script = a;
        } else {
            return psxv_dev_usage_error("gp0run: more than one word file");
        }
    }
    if (script.empty()) return psxv_dev_usage_error("gp0run: no word file given");
    const bool gl = renderer == "opengl";
    if (gl) {
        if (!gl_renderer_open_offscreen(scale)) {
            std::fprintf(stderr, "psxv-dev: the OpenGL renderer could not start\n");
            return 1;
        }
        gr_set_backend(1);
    } else if (scale != 1) {
        return psxv_dev_usage_error("--scale needs --renderer opengl");
    }
    struct GlDone {
        bool on;
        ~GlDone() {
            if (on) gl_renderer_shutdown();
        }
    } gl_done{gl};
    gpu_init();
    gr_set_texture_filter(filter);
    int rc;
    if (script == "-") {
        rc = run_script(std::cin, "<stdin>");
    } else {
        std::ifstream in = plat_file_ifstream(script);
        if (!in) {
            std::fprintf(stderr, "psxv-dev: cannot open %s\n", script.c_str());
            return 1;
        }
        rc = run_script(in, script);
    }
    if (rc) return rc;
    if (gl) {
        if (from_surface) gl_renderer_mark_all_drawn();
        gl_renderer_sync_cpu();
    }
    if (!vram_png.empty() && !gpu_png_write_vram(vram_png.c_str())) {
        std::fprintf(stderr, "psxv-dev: cannot write %s\n", vram_png.c_str());
        return 1;
    }
    if (!display_png.empty() && !gpu_png_write_display(display_png.c_str())) {
        std::fprintf(stderr, "psxv-dev: cannot write %s\n", display_png.c_str());
        return 1;
    }
    if (!vram_raw.empty() && !write_raw(vram_raw)) {
        std::fprintf(stderr, "psxv-dev: cannot write %s\n", vram_raw.c_str());
        return 1;
    }
    return 0;
}

PsxvDevCommand reg(
    "gp0run",
    "gp0run WORDS.txt [--vram-png OUT] [--display-png OUT] [--vram-raw OUT] [--renderer software|opengl] "
    "[--scale S] [--texture-filter nearest|bilinear|stable|xbr] [--read-from-surface]  feed GP0/GP1 words to the GPU",
    cmd_gp0run);

}  // namespace
