// The fast-loading switch with the frames the host ran engaged, and the load
// sink that discards audio while it runs.
#include "debug/server/debug_internal.h"
#include "psx_audio.h"
#include "psx_cdrom_loads.h"
#include "psx_dispatch.h"
#include "host/frame/host_frame_load.h"

void handle_turbo_loads(uint32_t id, const char* line) {
    int32_t n = 0;
    // Only 0 and 1 set the switch. A missing n or another number leaves it alone, and the reply
    // then shows the current state.
    if (dbg_has_int_arg(line, "n", &n) && (n == 0 || n == 1)) g_turbo_loads_enabled = n;
    JsonWriter w = dbg_reply(id);
    w.member("enabled", int32_t(g_turbo_loads_enabled)).member("load_active", int32_t(cdrom_load_in_progress()));
    w.member("game_started", int32_t(fntrace_is_game_started())).member("turbo_frames", uint64_t(g_turbo_loads_frames));
    dbg_send_line(w.end_object().text());
}

void handle_turbo_audio_sink(uint32_t id, const char* line) {
    // One variable serves three arguments. Each test first requires that its own key was found, so
    // a value left from an earlier key is not applied to a later one.
    int32_t v = 0;
    if (dbg_has_int_arg(line, "n", &v) && (v == 0 || v == 1)) g_turbo_audio_sink_enabled = v;
    if (dbg_has_int_arg(line, "force", &v) && (v == 0 || v == 1)) g_turbo_load_force = v;
    // A value outside 0 to 10000 is ignored, not clamped: 10001 keeps the former setting.
    if (dbg_has_int_arg(line, "quiet_ms", &v) && v >= 0 && v <= 10000) g_turbo_load_quiet_ms = v;
    AudioPumpStats st{};
    psx_audio_pump_stats(&st);
    JsonWriter w = dbg_reply(id);
    w.member("enabled", int32_t(g_turbo_audio_sink_enabled)).member("active", int32_t(g_turbo_audio_sink_active));
    w.member("discarded_spu_frames", uint64_t(st.discarded_spu_frames)).key("sound").begin_object();
    w.member("held", uint64_t(g_turbo_load_sound_holds)).member("kept", uint64_t(st.kept));
    // quiet_ms is reported through turbo_load_quiet_ms(), not straight from the variable set
    // above.
    w.member("quiet_ms", int32_t(turbo_load_quiet_ms())).member("force", int32_t(g_turbo_load_force)).end_object();
    dbg_send_line(w.end_object().text());
}
