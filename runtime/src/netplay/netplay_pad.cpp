/*
 * Brings a pad sample into the form the session works with, and prints optional traces of the
 * Start button. Normalisation works on the caller's record and keeps no state. The traces are
 * turned on by environment variables, which read_switch looks up once and caches. Their line
 * counters and the last state seen per slot live in s_trace, which is not locked.
 */
#include "netplay/netplay_pad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "common/log.h"
#include "psx_host_clock.h"
#include "psx_netplay.h"

namespace {

// Also the value that a reading inside the dead zone is replaced with.
constexpr uint8_t kCentre = 0x80;
constexpr uint16_t kStartBit = 1u << 3;  // active low

// Stick bytes this close to the centre read as centred.
uint8_t dead_zone(uint8_t v) { return v >= 0x69 && v <= 0x97 ? kCentre : v; }

struct Switch {
    const char* variable;
    const char* message;  // printed once when the switch is found on
    // -1 until the variable is read, then 0 or 1.
    int cached = -1;
};

Switch s_bisect{"PSX_START_BISECT",
                "psxvantro: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; "
                "hold Start 1s offline + online; compare streams)\n"};
Switch s_no_gc{"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
               "psxvantro: start-bisect NO GameControllerUpdate in admit spin\n"};
Switch s_no_tiphold{"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "psxvantro: start-bisect NO TipHold capture refresh\n"};
Switch s_no_catchup{"PSX_START_BISECT_NO_CATCHUP", "psxvantro: start-bisect NO catch-up budget\n"};
Switch s_no_replay{"PSX_START_BISECT_NO_REPLAY_PRODUCE", "psxvantro: start-bisect NO Replay tip produce\n"};
// Has no message, so switching it on prints nothing.
Switch s_spin{"PSX_START_BISECT_SPIN", nullptr};
Switch s_consumer{"PSX_START_CONSUMER",
                  "psxvantro: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; "
                  "hold Start offline + online; compare game-visible timelines)\n"};

int read_switch(Switch& s) {
    // The environment is read on the first call only, so later changes have no effect. Just the
    // exact text "1" switches on; "true" or "01" counts as off.
    if (s.cached < 0) {
        const char* v = psx_env_get(s.variable);
        s.cached = v && !std::strcmp(v, "1") ? 1 : 0;
        if (s.cached && s.message) {
            psx_log(PSX_LOG_INFO, "%s", s.message);
            std::fflush(stderr);
        }
    }
    return s.cached;
}

// The last state printed for a slot, against which the next note is compared.
struct ConsumerSlot {
    uint32_t sim = 0;
    int start = 0;
    bool seen = false;
};

struct Trace {
    uint32_t bisect_lines = 0;
    uint32_t consumer_lines = 0;
    uint32_t offline_frames = 0;
    ConsumerSlot slots[2];
};
Trace s_trace;

// A negative sample means there was none to show.
const char* sample_text(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

// Cut to 32 bits, so it wraps after about 49 days; use it for differences between nearby lines.
uint32_t wall_ms() { return static_cast<uint32_t>(psx_host_mono_ms()); }

}  // namespace

extern "C" {

void psx_netplay_normalize_pad(PsxNetPad* p) {
    if (!p) return;
    p->connected = 1;
    // Must come before the switch, or an unknown type would fall into the default case and keep
    // three raw axes.
    if (p->type > 3) p->type = 0;
    switch (p->type) {
    case 0: p->lx = p->ly = p->rx = p->ry = kCentre; break;
    // Readings up to 23 steps from the centre snap to it: 0x69 and 0x97 become 0x80, while 0x68
    // and 0x98 stay.
    case 1:
    case 2:
        p->lx = dead_zone(p->lx), p->ly = dead_zone(p->ly);
        p->rx = dead_zone(p->rx), p->ry = dead_zone(p->ry);
        break;
    default: p->lx = dead_zone(p->lx); break;  // neGcon: only the twist is centred
    }
}

int psx_start_bisect_enabled(void) { return read_switch(s_bisect); }
int psx_start_bisect_no_gc_update_in_admit(void) { return read_switch(s_no_gc); }
int psx_start_bisect_no_tiphold_capture(void) { return read_switch(s_no_tiphold); }
int psx_start_bisect_no_catchup(void) { return read_switch(s_no_catchup); }
int psx_start_bisect_no_replay_produce(void) { return read_switch(s_no_replay); }
int psx_start_bisect_spin_log(void) { return read_switch(s_spin); }
int psx_start_consumer_enabled(void) { return read_switch(s_consumer); }

void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim) {
    // Leaves before the counter moves, so line numbers count printed samples.
    if (!psx_start_bisect_enabled()) return;
    PSX_D(MAIN,
          "start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
          "tip_hold=%d resim=%d\n",
          ++s_trace.bisect_lines, "offline", path ? path : "?", wall_ms(), sim, sample_text(sdl), sample_text(cap),
          sample_text(deb), sample_text(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
    std::fflush(stderr);
}

// The first frame is 1, which leaves 0 to mean that the trace is off.
uint32_t psx_start_consumer_offline_frame(void) { return psx_start_consumer_enabled() ? ++s_trace.offline_frames : 0; }

void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons) {
    if (!psx_start_consumer_enabled() || slot < 0 || slot > 1) return;
    ConsumerSlot& s = s_trace.slots[slot];
    // A clear bit means pressed: 0xFFF7 gives 1 and 0xFFFF gives 0.
    const int start = (buttons & kStartBit) ? 0 : 1;
    const char* edge;
    // The first note has nothing to compare with, so it is printed without an edge. After that,
    // going from released to pressed prints the down arrow even within one tick, a new tick with
    // the same state prints "-", and a repeat of both prints nothing.
    if (!s.seen) edge = "-";
    else if (start != s.start) edge = start ? "\xE2\x86\x93" : "\xE2\x86\x91";  // down, up arrows
    else if (sim != s.sim) edge = "-";
    else return;  // same tick, same state
    PSX_D(MAIN,
          "start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
          "resim=%d\n",
          ++s_trace.consumer_lines, "offline", sim, slot, start, edge, buttons, wall_ms(), 0);
    std::fflush(stderr);
    // Stored only after a line is printed. The silent return above needs no update, as its values
    // are the same.
    s.sim = sim, s.start = start, s.seen = true;
}

}  // extern "C"
