#include "host/frame/performance_panel.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "gpu/gpu_backend.h"
#include "host/menu/osd.h"
#include "present/opengl/gl_present.h"
#include "present/frame/present.h"
#include "present/frame/present_telemetry.h"
#include "present/frame/video_resolution.h"
#include "psx_audio.h"

namespace {

struct PanelBase {
    uint64_t late = 0, underruns = 0;
    unsigned long long prims = 0, batches = 0;
    uint32_t ms = 0;
} s_base;

const char* vsync_name() { return g_video_vsync == 2 ? "VRR" : present_effective_swap_interval() != 0 ? "On" : "Off"; }

}  // namespace

const char* performance_panel_update(double game_fps, double speed, int reset) {
    static std::string text;
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, drops = 0;
    int legacy = 0, rate = 0;
    const bool pipe = psx_audio_out_stats(&fill, &target, &underruns, &drops, &correction, &legacy, &rate) != 0;
    unsigned long long prims = 0, batches = 0;
    const bool counted = gr_backend() == 1;
    if (counted) gl_renderer_draw_counts(&prims, &batches);
    const uint32_t now = SDL_GetTicks();
    if (reset) {
        s_base = PanelBase{psx_present_late_vblanks(), underruns, prims, batches, now};
        host_osd_set_status(nullptr);
        text = "Performance display: measuring...";
        host_osd_set_stats(text.c_str());
        return text.c_str();
    }
    PsxVideoCadence c{};
    psx_video_telemetry_cadence(1000, 0, &c);
    char line[6][72];
    std::snprintf(line[0], sizeof line[0], "Game %.1f fps  %.2fx   Present %.1f fps", game_fps, speed,
                  c.valid ? c.fps : 0.0);
    if (c.valid && c.swaps)
        std::snprintf(line[1], sizeof line[1], "Frame ms  p50 %.1f  p95 %.1f  p99 %.1f  max %.1f", c.p50_us / 1000.0,
                      c.p95_us / 1000.0, c.p99_us / 1000.0, c.max_us / 1000.0);
    else std::snprintf(line[1], sizeof line[1], "Frame ms  -");
    std::snprintf(line[2], sizeof line[2], "Hitches %u   Late frames %llu", c.valid ? c.hitches : 0u,
                  (unsigned long long)(psx_present_late_vblanks() - s_base.late));
    const unsigned long long lost = (unsigned long long)(underruns - s_base.underruns);
    if (pipe && !legacy) std::snprintf(line[3], sizeof line[3], "Audio buffer %d ms   Underruns %llu", int(fill), lost);
    else std::snprintf(line[3], sizeof line[3], "Audio underruns %llu", lost);
    const char* ir = psx_ir_label_for(g_video_internal_res);
    const double hz = g_host_refresh_hz > 0 ? g_host_refresh_hz : 0;
    std::snprintf(line[4], sizeof line[4], "%s  %s  VSync %s  %.0f Hz", g_video_renderer == 1 ? "OpenGL" : "Software",
                  ir ? ir : "Game default", vsync_name(), hz);
    const double dt = (now - s_base.ms) / 1000.0;
    if (counted && prims > s_base.prims && dt > 0)
        std::snprintf(line[5], sizeof line[5], "Draws %.1fk prims/s  %.2fk batches/s",
                      (prims - s_base.prims) / dt / 1000.0, (batches - s_base.batches) / dt / 1000.0);
    else std::snprintf(line[5], sizeof line[5], "Draws -");
    s_base.prims = prims;
    s_base.batches = batches;
    s_base.ms = now;
    text.clear();
    for (int i = 0; i < 6; i++) (text += i ? "\n" : "") += line[i];
    host_osd_set_stats(text.c_str());
    return text.c_str();
}
