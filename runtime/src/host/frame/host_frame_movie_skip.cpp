#include "host/frame/host_frame_movie_skip.h"

#include "host/session_mod_setters.h"
#include "psx_audio.h"
#include "psx_netplay.h"
#include "state/selfcheck.h"
#include "psx_cdrom_debug.h"
#include "psx_mdec.h"
#include "psx_memory.h"
#include "psx_sio.h"

extern "C" {
int32_t g_fmv_skip_no_xa = 0;
int32_t g_fmv_skip_no_xa_hold = 4;
uint32_t g_fmv_skip_total_table = 0;
uint32_t g_fmv_skip_movie_id = 0;
uint32_t g_fmv_skip_end_total = 0;
}

namespace {

// A movie with XA audio is still playing this many frames after its last decoded picture.
constexpr int32_t kXaHoldFrames = 4;
constexpr int32_t kShownOneIn = 30;
// START pressed on its own, active low, on the first port (slot 0).
constexpr uint16_t kPadStartOnly = 0xFFF7;

struct MovieSkipState {
    uint32_t last_decodes = 0;
    int32_t hold = 0;
    int32_t present_skip = 0;
};
MovieSkipState s_skip;

}  // namespace

bool host_frame_movie_skip_step(void) {
    if (!g_auto_skip_fmv || psx_netplay_is_resimulating() || psx_selfcheck_resim_active()) return false;
    const uint32_t decodes = mdec_get_decode_count();
    const bool xa = cdrom_xa_stream_active() != 0;
    const bool arrived = decodes != s_skip.last_decodes;
    s_skip.last_decodes = decodes;
    bool skip = false;
    if (arrived) {
        if (xa) {
            s_skip.hold = kXaHoldFrames;
            skip = true;
        } else if (g_fmv_skip_no_xa) {
            s_skip.hold = g_fmv_skip_no_xa_hold;
            skip = s_skip.hold >= 1;
        }
    } else if (s_skip.hold > 0) {
        skip = --s_skip.hold >= 1;
    }
    if (!skip || !(xa || g_fmv_skip_no_xa)) return false;
    if (g_fmv_skip_total_table) {
        const uint32_t movie = psx_read_byte(g_fmv_skip_movie_id);
        psx_host_write_half(g_fmv_skip_total_table + 2 * movie, g_fmv_skip_end_total & 0xFFFF);
    } else {
        sio_set_pad_state_slot(0, kPadStartOnly);
    }
    return true;
}

bool host_frame_movie_skip_hides_present(void) {
    s_skip.present_skip = (s_skip.present_skip + 1) % kShownOneIn;
    return s_skip.present_skip != 0;
}

void host_frame_movie_skip_reset(void) { s_skip = MovieSkipState{}; }
