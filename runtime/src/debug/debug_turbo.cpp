// The fast-loading switch. Nothing in this build paces frames faster while a
// load runs, so no frame is counted as run fast.
#include "debug/debug_internal.h"
#include "psx_cdrom.h"
#include "psx_dispatch.h"

extern "C" int32_t g_turbo_loads_enabled;

void handle_turbo_loads(uint32_t id, const char* line) {
    int32_t n = 0;
    if (dbg_has_int_arg(line, "n", &n) && (n == 0 || n == 1)) g_turbo_loads_enabled = n;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":0}", int32_t(id),
                          int32_t(g_turbo_loads_enabled), cdrom_load_in_progress(), fntrace_is_game_started());
}
