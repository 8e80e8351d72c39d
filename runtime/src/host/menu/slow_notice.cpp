/*
 * Shows and logs a single hint to lower the internal resolution once the slow-frame counter
 * differs from the value noted at the last reset. A reset notes the current count and allows the
 * hint again.
 */
#include "host/menu/slow_notice.h"

#include <cstdint>
#include <cstdio>

#include "psx_debug_server.h"
#include "host/menu/osd.h"
#include "present/frame/present.h"
#include "present/frame/video_resolution.h"
#include "common/log.h"

namespace {

constexpr int kNoteMs = 12000;
uint32_t s_seen_at_start = 0;
bool s_told = false;

}  // namespace

extern "C" {

void host_slow_notice_tick(void) {
    if (s_told) return;
    const uint32_t seen = freeze_slow_frames_seen();
    if (seen == s_seen_at_start) return;
    s_told = true;
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    const char* ir = psx_ir_id_for(v.internal_resolution);
    char text[200];
    std::snprintf(text, sizeof text, "Too slow at %s, %s: lower Internal resolution in Settings, Display",
                  ir ? ir : "native", v.renderer >= 1 ? "OpenGL" : "software");
    host_osd_push(text, kNoteMs);
    PSX_I(MAIN, "%s, or [video] internal_resolution in settings.toml\n", text);
    std::fflush(stdout);
}

void host_slow_notice_reset(void) {
    // The counter itself isn't cleared, so slow frames from before the reset don't trigger the
    // hint.
    s_seen_at_start = freeze_slow_frames_seen();
    s_told = false;
}

}  // extern "C"
