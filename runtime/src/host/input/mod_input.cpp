// Pad input services for modules and the pad-extension resolver.
#include "host/input/mod_input.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "psx_debug_server.h"
#include "host/input/pad_read.h"
#include "host/input/psx_keybinds.h"
#include "host/session_mod_setters.h"
#include "psx_irq.h"
#include "common/log.h"

namespace {

// Lets a module supply, reshape or read the local pad. pad_ext_resolve() runs a fixed chain
// through the callbacks it is handed: controller source, local capture, pad transform, then mouse
// folding on port 0. The source and transform services keep their registration in s_src and s_xf,
// check each callback answer before use and deliver neutral input when it is malformed. Removing
// either leaves a release flag that yields one last neutral result. Source samples are cached
// until mod_controller_source_begin_frame(), so that call has to come once per frame. The rest
// picks a pad mode through the controller policy and turns press counters into words for a digital
// reader.
constexpr uint32_t kSourceSize = 28, kPolicySize = 48, kFrameSize = 44, kOutputSize = 40, kTransformSize = 24,
                   kReaderSize = 152;
// An error is logged on the first bad answer and then on every 600th after it: the 1st, 601st,
// 1201st.
constexpr uint32_t kLogEvery = 600;

const DEREviControllerState kNeutralState = {kSourceSize, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};

// release asks for one final sample that reports the source as gone. cache and cache_released hold
// the answer of the current frame, so repeated reads agree.
struct SourceState {
    DEREviControllerSourceFn fn = nullptr;
    bool connected = false;
    bool release = false;
    DEREviControllerState cache{};
    bool cache_valid = false;
    int cache_released = 0;
    uint32_t bad = 0;
} s_src;

struct TransformState {
    DEREviPadTransform reg{};
    bool active = false;
    bool release = false;
    uint32_t bad = 0;
} s_xf;

// All buttons up (the word is active low), sticks centred, and the pad type kept as the caller
// gives it.
DEREviPadOutput neutral_output(uint32_t type) { return {kOutputSize, 0xFFFF, type, 0x80, 0x80, 0x80, 0x80, 0, 0, 0}; }

// A round dead zone: an axis pair of 3000 and 4000 has length 5000, which is beyond 4999 but not
// beyond 5000.
bool stick_beyond(SDL_GameController* g, int deadzone) {
    const double x = SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_LEFTX);
    const double y = SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_LEFTY);
    return std::sqrt(x * x + y * y) > deadzone;
}

}  // namespace

// Returns 1 when out holds a pad and 0 when there is none. The order matters: the transform sees
// the merged source and local buttons, and the mouse sees the transformed type.
int pad_ext_resolve(const PadExtOps* ops, int port, PsxNetPad* out) {
    if (!ops || !out) return 0;
    const int guard = ops->guard_active ? ops->guard_active(ops->user) : 0;
    DEREviControllerState st = kNeutralState;
    int released = 0;
    const bool delivered = ops->source_sample && ops->source_sample(ops->user, port, &st, &released);
    // The source has just been removed: this frame carries only what source_release writes, and
    // neither the transform nor the mouse runs.
    if (delivered && released) {
        ops->source_release(ops->user, port, out);
        if (port == 0 && ops->mouse_reset) ops->mouse_reset(ops->user);
        return 1;
    }
    bool source_present = false;
    if (delivered) {
        PsxNetPad local;
        const int ok = ops->capture_local(ops->user, port, &local, guard);
        *out = PsxNetPad{uint16_t(st.buttons), 0x80, 0x80, 0x80, 0x80, 0, 1};
        // Active-low words merge with AND, so a button pressed on either side is pressed: 0xFFF7 &
        // 0xBFFF = 0xBFF7. Local sticks are not merged.
        if (ok) out->buttons &= local.buttons;
        if (ops->source_resolve) ops->source_resolve(ops->user, port, &st, guard, out);
        source_present = true;
    } else if (!ops->capture_local(ops->user, port, out, guard)) {
        if (port == 0 && ops->mouse_reset) ops->mouse_reset(ops->user);
        return 0;
    }
    if (ops->pad_transform) {
        DEREviPadFrame fr{kFrameSize, uint32_t(port), out->buttons, out->lx, out->ly, out->rx, out->ry, out->type, 0, 0,
                          0};
        uint16_t hb;
        uint8_t hs[4];
        // For a digital pad the frame can carry the host pad's own buttons and sticks, so the
        // transform sees stick positions the digital type lacks. The current output passed beside
        // it keeps the resolved values.
        if (!source_present && !guard && out->type == 0 && ops->host_pad && ops->host_pad(ops->user, port, &hb, hs)) {
            fr.buttons = hb;
            fr.lx = hs[0];
            fr.ly = hs[1];
            fr.rx = hs[2];
            fr.ry = hs[3];
        }
        if (ops->host_extras) ops->host_extras(ops->user, port, &fr.host_flags, &fr.left_trigger, &fr.right_trigger);
        if (source_present) fr.host_flags |= 8;
        // While the guard is active no trigger value reaches the transform, and its result is cut
        // to released buttons and centred sticks below.
        if (guard) fr.left_trigger = fr.right_trigger = 0;
        const DEREviPadOutput cur{kOutputSize, out->buttons, out->type, out->lx, out->ly, out->rx, out->ry, 0, 0, 0};
        DEREviPadOutput res{};
        if (ops->pad_transform(ops->user, port, &fr, &cur, &res)) {
            out->buttons = guard ? 0xFFFF : uint16_t(res.buttons);
            out->type = uint8_t(res.type);
            if (guard || res.type == 0) {
                out->lx = out->ly = out->rx = out->ry = 0x80;
            } else if (res.type == 3) {
                // Type 3 has no second stick: its I, II and L values travel in the rx, ry and ly
                // bytes, and lx stays as it is.
                out->lx = uint8_t(res.lx);
                out->rx = uint8_t(res.negcon_i);
                out->ry = uint8_t(res.negcon_ii);
                out->ly = uint8_t(res.negcon_l);
            } else {
                out->lx = uint8_t(res.lx);
                out->ly = uint8_t(res.ly);
                out->rx = uint8_t(res.rx);
                out->ry = uint8_t(res.ry);
            }
        }
    }
    if (port >= 1) return 1;
    // With type 3, rx and ry hold button pressure, so folding mouse motion into them would press
    // buttons. The mouse is reset instead.
    if (guard || out->type == 3) {
        if (ops->mouse_reset) ops->mouse_reset(ops->user);
    } else if (ops->mouse_fold) {
        ops->mouse_fold(ops->user, out->connected, out->type, out->buttons, &out->rx, &out->ry);
    }
    return 1;
}

bool mod_controller_source_present(int player) { return player == 0 && s_src.fn; }
bool mod_controller_source_connected(int player) { return player == 0 && s_src.fn && s_src.connected; }
void mod_controller_source_begin_frame() { s_src.cache_valid = false; }

void mod_controller_source_reset() {
    // Set only if a source was present; a release already waiting is kept.
    if (s_src.fn) s_src.release = true;
    s_src.fn = nullptr;
    s_src.connected = false;
    s_src.cache_valid = false;
    s_src.bad = 0;
}

int mod_controller_source_sample(int player, DEREviControllerState* state, int* released) {
    if (released) *released = 0;
    // Past this test and the two branches on cache_valid and release, fn is known to be set. After
    // the final release sample fn is null, but the cache still answers for the rest of that frame.
    if (player != 0 || !state || (!s_src.fn && !s_src.cache_valid && !s_src.release)) return 0;
    if (s_src.cache_valid) {
        *state = s_src.cache;
        if (released) *released = s_src.cache_released;
        return 1;
    }
    *state = kNeutralState;
    int rel = 0;
    if (s_src.release) {
        s_src.release = false;
        rel = 1;
    } else if (!s_src.fn(state)) {
        *state = kNeutralState;
    } else {
        // The fields are wider than the pad's 16-bit and 8-bit values, so they are range-checked
        // before later casts would cut them off.
        const bool ok = state->struct_size == kSourceSize && state->buttons <= 0xFFFF && state->lx <= 255 &&
            state->ly <= 255 && state->rx <= 255 && state->ry <= 255 && state->analog <= 1;
        if (!ok) {
            if (s_src.bad % kLogEvery == 0)
                PSX_E(MAIN,
                      "mod controller source (player %u) returned an invalid state (struct_size %u, "
                      "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so far)\n",
                      0u, state->struct_size, kSourceSize, state->buttons, state->lx, state->ly, state->rx, state->ry,
                      state->analog, s_src.bad + 1);
            ++s_src.bad;
            *state = kNeutralState;
        } else if (state->analog == 0) {
            state->lx = state->ly = state->rx = state->ry = 0x80;
        }
    }
    s_src.cache = *state;
    s_src.cache_released = rel;
    s_src.cache_valid = true;
    if (released) *released = rel;
    return 1;
}

int mod_pad_transform_initial_type(int player) { return player == 0 && s_xf.active ? int(s_xf.reg.initial_type) : -1; }

// Returns whether a transform was active. Only then is the neutral release frame requested.
bool mod_pad_transform_reset() {
    const bool was = s_xf.active;
    if (was) s_xf.release = true;
    s_xf.active = false;
    return was;
}

// Returns 1 when out is to be used and 0 when the pad passes unchanged. After a removal it gives
// one neutral frame and then 0.
int mod_pad_transform_run(int player, const DEREviPadFrame* frame, const DEREviPadOutput* current,
                          DEREviPadOutput* out) {
    if (player != 0 || !frame || !out) return 0;
    if (!s_xf.active) {
        if (!s_xf.release) return 0;
        s_xf.release = false;
        *out = neutral_output(frame->type);
        return 1;
    }
    DEREviPadOutput cand =
        current ? *current : DEREviPadOutput{kOutputSize, frame->buttons, frame->type, frame->lx, frame->ly,
                                             frame->rx,   frame->ry,      0,           0,         0};
    // Kept because the callback may write into cand before it returns false; the untouched copy is
    // then delivered.
    const DEREviPadOutput prefilled = cand;
    if (!s_xf.reg.transform(frame, &cand, current, out)) {
        *out = prefilled;
        return 1;
    }
    // type is limited to 3 before it is used as a shift count. allowed_types has one bit per type:
    // 9 allows types 0 and 3 and makes type 1 an error.
    const bool ok = cand.struct_size == kOutputSize && cand.buttons <= 0xFFFF && cand.type <= 3 &&
        (s_xf.reg.allowed_types & (1u << cand.type)) && cand.lx <= 255 && cand.ly <= 255 && cand.rx <= 255 &&
        cand.ry <= 255 && cand.negcon_i <= 255 && cand.negcon_ii <= 255 && cand.negcon_l <= 255;
    if (ok) {
        *out = cand;
        return 1;
    }
    if (s_xf.bad % kLogEvery == 0)
        PSX_E(MAIN,
              "mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
              "buttons 0x%x); delivering neutral (%u so far)\n",
              0u, cand.struct_size, cand.type, cand.buttons, s_xf.bad + 1);
    ++s_xf.bad;
    *out = neutral_output(frame->type);
    return 1;
}

bool mod_controller_policy_installed(int port) { return port == 0 && g_mod_controller_policy.fn; }
int32_t mod_controller_mode_override(int player) { return player == 0 ? g_mod_controller_mode_override : -1; }
uint32_t mod_controller_policy_initial_mode(int port) {
    return port == 0 ? uint32_t(g_mod_controller_policy.initial_mode) : 0;
}
bool mod_controller_policy_config_capable(int port) { return port == 0 && g_mod_controller_policy.flag; }

// Returns the mode to use, 1 or 2 from the policy. Without a policy, or on another answer, the
// requested value comes back as it was given.
int controller_policy_resolve_mode(int port, int player, int requested, const PadSources& sources,
                                   const PlayerInput& rec, uint16_t buttons, const uint8_t sticks[4]) {
    if (!mod_controller_policy_installed(port)) return requested;
    DEREviControllerPolicyRequest r{};
    r.struct_size = kPolicySize;
    r.player = uint32_t(player);
    r.port = uint32_t(port);
    // The policy is asked in terms of 1 and 2 only, so a requested mode of 3 is put to it as 1.
    r.requested_mode = r.current_mode = requested == 2 ? 2 : 1;
    const bool own_pad = sources.device && rec.kind == PK_GAMEPAD && rec.gamepad;
    if (own_pad) r.stick_active = stick_beyond(rec.gamepad, rec.deadzone > 0 ? rec.deadzone : controller_deadzone);
    if (own_pad) {
        const uint16_t w = controller_pad_buttons(controller_map_for(rec), rec.gamepad, true, rec.deadzone, 0);
        // Bits 4 to 7 are the direction buttons, active low: 0xFFEF leaves 0xE0 under the mask, so
        // one direction is held.
        r.dpad_active = (w & 0x00F0) != 0x00F0;
    } else if (sources.keyboard) {
        r.dpad_active = psx_keybinds_dpad_active(SDL_GetKeyboardState(nullptr), player);
    }
    r.buttons = buttons;
    r.lx = sticks[0];
    r.ly = sticks[1];
    r.rx = sticks[2];
    r.ry = sticks[3];
    // The installed callback answers from the player and the requested mode.
    const uint32_t res = uint32_t(g_mod_controller_policy.fn(int(r.player), int(r.requested_mode)));
    if (res == 1 || res == 2) return int(res);
    PSX_E(MAIN, "mod controller policy returned invalid mode %u (player %u)\n", res, uint32_t(player));
    return requested;
}

// Returns 1 with a word whose set bits are pressed buttons, or 0 after a resync, when out is not
// written. The reader belongs to the caller, who must set struct_size beforehand.
int digital_pad_reader_read(DEREviDigitalPadReader* r, const PSXResolvedDigitalPad& pad, uint64_t frame,
                            uint16_t start_word, uint32_t* out) {
    if (!r || r->struct_size != kReaderSize) return 0;
    if (r->valid && r->generation == pad.generation && (frame == r->last_frame || frame == r->last_frame + 1)) {
        // A second read in one frame repeats the word and consumes no pending presses.
        if (frame == r->last_frame) {
            *out = r->last_word;
            return 1;
        }
        bool fits = true;
        for (int i = 0; i < 16 && fits; ++i) {
            const uint32_t d = pad.counters[i] - r->seen_counts[i];
            // At most 4 presses per button may wait. With 3 pending and 2 new ones the sum is 5,
            // and the reader resyncs instead of lagging behind.
            fits = d <= 4 && r->pending[i] + d <= 4;
        }
        if (fits) {
            uint32_t word = 0;
            for (int i = 0; i < 16; ++i) {
                const uint32_t bit = 1u << i;
                const uint32_t p = r->pending[i] + (pad.counters[i] - r->seen_counts[i]);
                r->seen_counts[i] = pad.counters[i];
                const bool down_now = pad.pressed & bit;
                // A button that was on goes off for a frame when more presses wait, so each one
                // shows as its own edge. Two quick taps within one frame give on, off, on, off
                // over four reads.
                if (r->last_word & bit) {
                    if (down_now && p == 0) word |= bit;
                    r->pending[i] = p;
                } else if (p > 0) {
                    word |= bit;
                    r->pending[i] = p - 1;
                } else {
                    if (down_now) word |= bit;
                    r->pending[i] = 0;
                }
            }
            r->last_word = word;
            r->last_frame = frame;
            *out = word;
            return 1;
        }
    }
    // Starts afresh after a skipped frame, a new generation or too many presses. The present
    // counters are taken as seen, so older presses are not replayed, and start_word serves as the
    // previous word.
    std::memset(r, 0, sizeof *r);
    r->struct_size = kReaderSize;
    r->generation = pad.generation;
    r->last_frame = frame;
    r->last_word = start_word;
    r->valid = 1;
    std::memcpy(r->seen_counts, pad.counters, sizeof r->seen_counts);
    return 0;
}

extern "C" {

int psx_mod_set_controller_source(uint32_t player, DEREviControllerSourceFn source) {
    if (player != 0) return 0;
    // Only going from a source to none asks for a release. Swapping sources does not, and clearing
    // an empty slot leaves a waiting release alone.
    if (s_src.fn || source) s_src.release = s_src.fn && !source;
    s_src.connected = source != nullptr;
    s_src.fn = source;
    s_src.cache_valid = false;
    s_src.bad = 0;
    return 1;
}

int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected) {
    if (player != 0 || connected > 1 || !s_src.fn) return 0;
    s_src.connected = connected;
    return 1;
}

int psx_mod_set_pad_transform(uint32_t player, const DEREviPadTransform* reg) {
    if (player != 0) return 0;
    if (!reg) {
        mod_pad_transform_reset();
        return 1;
    }
    // allowed_types must name at least one of the types 0 to 3, and the initial type must be among
    // them.
    const bool ok = reg->struct_size == kTransformSize && reg->transform && reg->allowed_types >= 1 &&
        reg->allowed_types <= 15 && reg->initial_type <= 3 && (reg->allowed_types & (1u << reg->initial_type));
    if (!ok) {
        PSX_W(MAIN,
              "mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
              "allowed_types 0x%x, initial_type %u\n",
              0u, reg->struct_size, kTransformSize, reg->transform ? "set" : "NULL", reg->allowed_types,
              reg->initial_type);
        return 0;
    }
    s_xf.reg = *reg;
    s_xf.active = true;
    // A new transform cancels the neutral frame still owed by an earlier removal.
    s_xf.release = false;
    s_xf.bad = 0;
    return 1;
}

int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]) {
    if (!out) return 0;
    // Written before the player test, so a caller that ignores a 0 result still finds centred
    // sticks.
    std::memset(out, 0x80, 4);
    if (player != 0) return 0;
    const PlayerInput& p = g_players[0];
    if (p.kind == PK_KEYBOARD || (p.kind == PK_GAMEPAD && p.gamepad)) {
        if (!debug_server_get_axis_override(out)) pad_sticks_for(p, 1, out);
        return 1;
    }
    // Reached when the player has no keyboard or opened gamepad. The keyboard fills the sticks
    // first, then the controllers are applied on top.
    if (dev_any_input_enabled()) {
        if (!debug_server_get_axis_override(out)) {
            psx_keybinds_sticks(SDL_GetKeyboardState(nullptr), 1, out);
            dev_any_controller_sticks(out);
        }
        return 1;
    }
    return 0;
}

int psx_mod_read_digital_pad(uint32_t player, DEREviDigitalPadReader* reader, uint16_t start_word, uint32_t* out) {
    if (!reader || !out || reader->struct_size != kReaderSize) return 0;
    PSXResolvedDigitalPad pad;
    // The reader works only on the plain digital pad: a source, a transform, a policy or a mode
    // override refuses it. Wiping the reader clears valid, so the next accepted read resyncs and
    // does not report presses from the refused period.
    const bool refused = player != 0 || s_src.fn || s_xf.active || g_mod_controller_policy.fn ||
        g_mod_controller_mode_override > 0 || !sio_get_resolved_digital_pad(0, &pad);
    if (refused) {
        std::memset(reader, 0, sizeof *reader);
        reader->struct_size = kReaderSize;
        return 0;
    }
    return digital_pad_reader_read(reader, pad, g_vblank_raise_count, start_word, out);
}

}  // extern "C"
