// The fast-loading switch with the frames the host ran engaged, and the load
// sink that discards audio while it runs.
#include "debug/server/debug_internal.h"
#include "psx_audio.h"
#include "psx_cdrom_loads.h"
#include "psx_dispatch.h"
#include "present/frame/host_frame_load.h"

void handle_turbo_loads(uint32_t id, const char* line) {
    int32_t n = 0;
    // Without n, or with a value other than 0 or 1, the switch keeps its state and the command
    // serves as a plain query.
    if (dbg_has_int_arg(line, "n", &n) && (n == 0 || n == 1)) g_turbo_loads_enabled = n;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}",
        int32_t(id), int32_t(g_turbo_loads_enabled), cdrom_load_in_progress(), fntrace_is_game_started(),
        (unsigned long long)g_turbo_loads_frames);
}

void handle_turbo_audio_sink(uint32_t id, const char* line) {
    int32_t v = 0;
    // The three settings share v, but each test first asks for its own argument, so a value read
    // for one is not applied to another. Values out of range are ignored without an error.
    if (dbg_has_int_arg(line, "n", &v) && (v == 0 || v == 1)) g_turbo_audio_sink_enabled = v;
    if (dbg_has_int_arg(line, "force", &v) && (v == 0 || v == 1)) g_turbo_load_force = v;
    if (dbg_has_int_arg(line, "quiet_ms", &v) && v >= 0 && v <= 10000) g_turbo_load_quiet_ms = v;
    // Read after the settings are stored, so one reply shows the new switches beside the counters.
    // The quiet time comes from turbo_load_quiet_ms(), not straight from the stored setting.
    AudioPumpStats st{};
    psx_audio_pump_stats(&st);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu,"
        "\"sound\":{\"held\":%llu,\"kept\":%llu,\"quiet_ms\":%d,\"force\":%d}}",
        int32_t(id), g_turbo_audio_sink_enabled, g_turbo_audio_sink_active, (unsigned long long)st.discarded_spu_frames,
        (unsigned long long)g_turbo_load_sound_holds, (unsigned long long)st.kept, turbo_load_quiet_ms(),
        g_turbo_load_force);
}
