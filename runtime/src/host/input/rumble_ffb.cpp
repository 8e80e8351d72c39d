// The pad's two rumble motors routed to the player's gamepad, and the
// JogCon's force-feedback motor played as SDL haptic effects on a wheel.
#include "host/input/rumble_ffb.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "common/env_registry.h"
#include "host/input/input_config.h"
#include "host/input/pad_devices.h"
#include "host/input/vi_haptics.h"
#include "host/startup/start_refusal_path.h"
#include "host/session_mod_setters.h"
#include "host/frame/host_frame.h"
#include "psx_sio.h"
#include "common/log.h"

// Carries the emulated pad's motor state to the host once per frame, for player slot 0.
// update_controller_rumble first handles the JogCon: it reads the motor command, turns it into a
// force with jogcon_force and plays it through ffb_play, or stops what was playing. It then hands
// the two plain rumble motors and any mod rumble to the ViHaptics router, which sends the result
// through emit_controller_rumble. The open haptic device, the last force and the playing flag live
// in g_players[0], which the setting functions also change.
bool g_jogcon_ffb_invert = false;

namespace {

// Effects are restarted on each frame that has a force, so a wheel goes quiet by itself about 120
// ms after the updates stop.
constexpr uint32_t FFB_LENGTH_MS = 120;
bool s_jogcon_ffb = false;

bool rumble_trace() {
    static const bool on = psx_env_on("PSX_RUMBLE_TRACE");
    return on;
}

}  // namespace

// Returns 1 when at least one of the two effects could be created. The fields are reset first, so
// a failed open leaves a closed device with both ids at -1. Close a device that is already open
// before calling this, as its handle is overwritten.
int psx_jogcon_haptic_open(PsxJogconHaptic* d, SDL_Joystick* joy) {
    if (!d) return 0;
    d->haptic = nullptr;
    d->constant_id = d->spring_id = -1;
    if (!joy) return 0;
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return 0;
    SDL_Haptic* h = SDL_HapticOpenFromJoystick(joy);
    if (!h) return 0;
    const unsigned features = SDL_HapticQuery(h);
    if (features & SDL_HAPTIC_CONSTANT) {
        SDL_HapticEffect e{};
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        e.constant.direction.dir[0] = 1;
        e.constant.length = FFB_LENGTH_MS;
        d->constant_id = SDL_HapticNewEffect(h, &e);
    }
    if (features & SDL_HAPTIC_SPRING) {
        SDL_HapticEffect e{};
        e.type = SDL_HAPTIC_SPRING;
        e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
        e.condition.length = FFB_LENGTH_MS;
        // Full saturation on both sides leaves the coefficient set by ffb_play to decide how
        // strong the spring is.
        e.condition.right_sat[0] = e.condition.left_sat[0] = 0xFFFF;
        d->spring_id = SDL_HapticNewEffect(h, &e);
    }
    if (d->constant_id < 0 && d->spring_id < 0) {
        SDL_HapticClose(h);
        return 0;
    }
    d->haptic = h;
    return 1;
}

void psx_jogcon_haptic_close(PsxJogconHaptic* d) {
    if (!d) return;
    if (d->haptic) {
        SDL_HapticStopAll(d->haptic);
        SDL_HapticClose(d->haptic);
    }
    d->haptic = nullptr;
    d->constant_id = d->spring_id = -1;
}

// The two effects are independent: one the wheel lacks has id -1 and is skipped. A nonzero value
// updates the effect and runs it once, which restarts its length; zero stops it.
void ffb_play(PsxJogconHaptic* d, const PsxJogconFfb* f, uint32_t length_ms) {
    if (!d || !d->haptic || !f) return;
    if (d->constant_id >= 0) {
        SDL_HapticEffect e{};
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        e.constant.direction.dir[0] = 1;
        e.constant.length = length_ms;
        e.constant.level = f->level;
        if (f->level && SDL_HapticUpdateEffect(d->haptic, d->constant_id, &e) == 0)
            SDL_HapticRunEffect(d->haptic, d->constant_id, 1);
        else if (!f->level) SDL_HapticStopEffect(d->haptic, d->constant_id);
    }
    if (d->spring_id >= 0) {
        SDL_HapticEffect e{};
        e.type = SDL_HAPTIC_SPRING;
        e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
        e.condition.length = length_ms;
        e.condition.right_sat[0] = e.condition.left_sat[0] = 0xFFFF;
        e.condition.right_coeff[0] = e.condition.left_coeff[0] = int16_t(f->spring);
        if (f->spring && SDL_HapticUpdateEffect(d->haptic, d->spring_id, &e) == 0)
            SDL_HapticRunEffect(d->haptic, d->spring_id, 1);
        else if (!f->spring) SDL_HapticStopEffect(d->haptic, d->spring_id);
    }
}

void ffb_stop(PsxJogconHaptic* d) {
    if (d && d->haptic) SDL_HapticStopAll(d->haptic);
}

// Commands 1 and 2 push in opposite directions, and other nonzero commands become a centring
// spring that invert does not touch. Strength 15 gives 32767 and strength 8 gives 8 * 32767 / 15 =
// 17475, so command 1 at 8 is +17475, or -17475 when inverted.
PsxJogconFfb jogcon_force(uint8_t command, uint8_t strength, bool invert) {
    const int c = command & 0x0F, s = strength & 0x0F;
    PsxJogconFfb f{0, 0};
    if (!c || !s) return f;
    const int value = s * 32767 / 15;
    if (c == 1 || c == 2) f.level = int16_t((c == 1) != invert ? value : -value);
    else f.spring = uint16_t(value);
    return f;
}

void psx_jogcon_ffb_set_default(bool on) {
    s_jogcon_ffb = on;
    PlayerInput& p = g_players[0];
    // Switching off silences the wheel here rather than at the next frame's update.
    if (!s_jogcon_ffb) {
        if (p.jogcon_ffb_playing) ffb_stop(&p.jogcon_haptic);
        p.jogcon_ffb_last = {0, 0};
        p.jogcon_ffb_playing = 0;
    }
}

void psx_jogcon_ffb_set_player_enabled(int on) {
    const bool was = s_jogcon_ffb;
    psx_jogcon_ffb_set_default(on != 0);
    if (was != s_jogcon_ffb)
        PSX_I(MAIN, "EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", s_jogcon_ffb ? "on" : "off");
}

bool psx_jogcon_ffb_player_enabled() { return s_jogcon_ffb; }

void rumble_reset() {}

void update_controller_rumble() {
    // With tracing on, a headless run still goes through the whole path so that the values can be
    // logged.
    if (g_headless && !rumble_trace()) return;
    PlayerInput& p = g_players[0];

    PsxJogconFfb force{0, 0};
    uint8_t cmd = 0, strength = 0;
    const bool applies = s_jogcon_ffb && sio_get_pad_analog(0) == 2;
    if (applies) {
        sio_get_pad_jogcon_motor(0, &cmd, &strength);
        if (p.gamepad && !p.jogcon_ffb_open_tried) {
            // Set before the attempt, so a pad without force feedback is not probed again on each
            // frame.
            p.jogcon_ffb_open_tried = true;
            if (psx_jogcon_haptic_open(&p.jogcon_haptic, SDL_GameControllerGetJoystick(p.gamepad)))
                PSX_I(RUNTIME, "EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n", 1,
                      p.jogcon_haptic.constant_id >= 0 ? "yes" : "no", p.jogcon_haptic.spring_id >= 0 ? "yes" : "no");
        }
        force = jogcon_force(cmd, strength, g_jogcon_ffb_invert);
    }
    const PsxJogconFfb last = p.jogcon_ffb_last;
    // State is recorded even when no wheel is open, so the trace can report the force with
    // host=none.
    if (applies && (force.level || force.spring)) {
        ffb_play(&p.jogcon_haptic, &force, FFB_LENGTH_MS);
        p.jogcon_ffb_playing = 1;
        p.jogcon_ffb_last = force;
    } else {
        if (p.jogcon_ffb_playing) ffb_stop(&p.jogcon_haptic);
        p.jogcon_ffb_playing = 0;
        p.jogcon_ffb_last = {0, 0};
    }
    if (rumble_trace() && (last.level != p.jogcon_ffb_last.level || last.spring != p.jogcon_ffb_last.spring))
        PSX_I(FFB, "slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", 1, cmd, strength,
              p.jogcon_ffb_last.level, p.jogcon_ffb_last.spring, p.jogcon_haptic.haptic ? "wheel" : "none");

    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    ViHaptics* h = pad_input_haptics();
    if (!h) return;  // no haptics on this host: the run goes on without rumble
    // The large motor has 256 levels, and 257 spreads them over 16 bits: 128 becomes 32896 and 255
    // becomes 65535. The small motor is on or off, so a nonzero value means full strength.
    vi_haptics_set(h, 0, 0, uint16_t(large * 257), small ? 0xFFFF : 0, 0, 0, 0);
    PsxModRumble mod{};
    // Without a mod rumble, source 1 keeps its old setting, which runs out by its own frame count.
    if (psx_mod_last_rumble(&mod))
        vi_haptics_set(h, 0, 1, uint16_t(mod.first_motor), uint16_t(mod.second_motor), 1, mod.start_vblank,
                       mod.vblanks);
    if (rumble_trace()) {
        uint16_t lo = 0, hi = 0;
        vi_haptics_values(h, 0, g_rumble_vblank, 0, &lo, &hi);
        const uint8_t ts = (small == 0 && hi) ? 0xFF : small;
        // Undoes the multiplication by 257 without a division: 32896 * 0xFF01 >> 24 is 128 again.
        const uint8_t tl = uint8_t((uint32_t(lo) * 0xFF01u) >> 24);
        if (!p.rumble_last_valid || ts != p.rumble_small_last || tl != p.rumble_large_last) {
            if (p.gamepad) PSX_I(RUMBLE, "slot=%d small=%u large=%u\n", 1, ts, tl);
            else PSX_I(RUMBLE, "slot=%d small=%u large=%u host=none\n", 1, ts, tl);
        }
        p.rumble_small_last = ts;
        p.rumble_large_last = tl;
        p.rumble_last_valid = true;
    }
    // Adding 1 keeps instance 0 apart from device 0, which means no device. The route is set
    // before the tick, so that a pad which has gone gets its stop in this same frame.
    vi_haptics_route(h, 0, p.gamepad ? uint32_t(p.instance + 1) : 0);
    vi_haptics_tick(h, g_rumble_vblank, 0, emit_controller_rumble, nullptr);
}
