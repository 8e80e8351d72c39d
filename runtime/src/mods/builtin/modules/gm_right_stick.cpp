// Built-in module "kw1.right-stick-camera": the right analog stick swings the
// title's camera around the followed character. Yaw and pitch offsets from
// the title's own camera direction ease toward the stick; releasing it eases
// them back to zero, which hands the camera back to the title.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "cpu_state.h"
#include "mods/builtin/modules/gm_common.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/builtin/modules/gm_reply.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/runtime/mod_plugins.h"

namespace gm {
namespace {

// Hooks one instruction of the title and swings the eye position and view direction about a pivot
// by eased yaw and pitch. The hook orbit asks checks_pass whether the guest state has the expected
// shape, reads the camera and stick, then writes the turned eye and direction back. One static
// Orbit carries the options, offsets and counters shared by the hook, the option callback, the
// resets and the debug command. Offsets survive from call to call, so whatever ends an orbit must
// clear them through drop_offsets or a reset.
constexpr const char* kPlugin = "kw1.right-stick-camera";
constexpr uint32_t kPad = 0x80122658u, kStickX = 0x8012265Cu, kStickY = 0x8012265Du;
constexpr uint32_t kMenuState = 0x80115C78u, kGameState = 0x8011BC98u;
enum Reg { V1 = 3, A2 = 6, S0 = 16, S1 = 17, GP = 28, SP = 29 };
constexpr double kHalfPi = 1.5707963267948966;

struct Orbit {
    int32_t option_on = 0, override_on = -1, inverted = 0, deadzone = 24;
    double sensitivity = 1.0;
    double yaw = 0, pitch = 0;
    uint32_t reserved_ctl = 0, orbits = 0, stock_handoffs = 0, registration_failed = 0;
    // Entries 0-2 are the eye, 3-5 the direction, 6-8 the pivot and 9-11 the eye last written. The
    // last three can be older than the rest, because a call that leaves the eye alone does not
    // refresh them.
    int32_t probe[12] = {};
};

Orbit& orb() {
    static Orbit o;
    return o;
}

// Accepts word-aligned addresses with the top bit set. The callers' bounds keep the furthest word
// they read below 0x80200000: the highest control record, 0x801FFF58, plus 164 gives 0x801FFFFC.
bool valid_below(uint32_t v, uint32_t bound) { return (v & 0x80000000u) && (v & 3u) == 0 && v < bound; }

uint32_t hook_pc() { return ws::k_kw1_sites[ws::KW1_RS_ORBIT].pc; }
bool hook_word_ok() { return psx_mod_read_word(hook_pc()) == ws::k_kw1_sites[ws::KW1_RS_ORBIT].word; }
// An override of 0 or 1 beats the option and -1 defers to it; a failed registration beats both.
bool module_on() {
    const Orbit& o = orb();
    return !o.registration_failed && (o.override_on == 0 || o.override_on == 1 ? o.override_on : o.option_on);
}

// Converting an out-of-range double to an integer is undefined in C++, so NaN becomes 0 and large
// values are clamped first.
int32_t rnd(double v) {
    const double r = std::round(v);
    return r != r ? 0 : (r < -2147483648.0 ? INT32_MIN : (r > 2147483647.0 ? INT32_MAX : int32_t(r)));
}

void read_options() {
    Orbit& o = orb();
    o.option_on = option_is("orbit", "on");
    o.inverted = option_is("invert_y", "true");
    o.sensitivity = option_is("sensitivity", "slow") ? 0.75 : (option_is("sensitivity", "fast") ? 1.3 : 1.0);
    o.deadzone = option_is("deadzone", "small") ? 12 : (option_is("deadzone", "large") ? 38 : 24);
}

// Counts a handoff only when an offset is cut off abruptly. An offset that eases to zero makes no
// jump in the view and is not counted.
void drop_offsets(bool release_record) {
    Orbit& o = orb();
    if (o.yaw != 0 || o.pitch != 0) ++o.stock_handoffs;
    o.yaw = o.pitch = 0;
    if (release_record) o.reserved_ctl = 0;
}

double ease(double current, double target, double limit) {
    const double gap = target - current;
    if (std::fabs(gap) <= 0.005) return target;
    return current + std::fmax(-limit, std::fmin(limit, 0.4 * gap));
}

bool checks_pass(const CPUState* cpu) {
    if (!module_on() || !hook_word_ok()) return false;
    if (psx_mod_read_word(kMenuState) != 0 || psx_mod_read_word(kGameState) == 0x04000400u) return false;
    const uint32_t t = cpu->gpr[S0], k = cpu->gpr[S1];
    if (!valid_below(t, 0x801FFF59u) || !valid_below(k, 0x801FFFDDu)) return false;
    // Each pointer is checked before it is read through, and the chain must end at the same record
    // that S1 holds.
    const uint32_t p1 = psx_mod_read_word(cpu->gpr[GP] + 284);
    if (!valid_below(p1, 0x801FFFFDu)) return false;
    const uint32_t p2 = psx_mod_read_word(p1);
    if (!valid_below(p2, 0x801FFFFDu) || psx_mod_read_word(p2) != k || psx_mod_read_word(k + 32) != 0) return false;
    // The direction must lie at this stack offset, since orbit writes two words through A2.
    if (cpu->gpr[A2] != cpu->gpr[SP] + 80) return false;
    return (psx_mod_read_word(kPad) & 0x0C08FFFFu) == 0x0C087300u;  // analog pad, Start, L1 and R1 released
}

void orbit(CPUState* cpu, uint32_t) {
    Orbit& o = orb();
    if (!checks_pass(cpu)) return drop_offsets(true);
    const uint32_t t = cpu->gpr[S0], k = cpu->gpr[S1], dir = cpu->gpr[A2];
    // A different control record means a different camera, so old offsets must not carry over to
    // it.
    if (t != o.reserved_ctl) {
        drop_offsets(false);
        o.reserved_ctl = t;
    }
    const int32_t p[3] = {int32_t(psx_mod_read_word(t + 156)), int32_t(psx_mod_read_word(t + 160)),
                          int32_t(psx_mod_read_word(t + 164))};
    const int32_t e[3] = {int32_t(psx_mod_read_word(k + 20)), int32_t(psx_mod_read_word(k + 24)),
                          int32_t(psx_mod_read_word(k + 28))};
    // The third component is taken from V1 rather than from memory, and the result goes back to V1
    // as well.
    const int32_t v[3] = {int32_t(psx_mod_read_word(dir)), int32_t(psx_mod_read_word(dir + 4)), int32_t(cpu->gpr[V1])};
    for (int i = 0; i < 3; ++i) o.probe[i] = e[i], o.probe[3 + i] = v[i], o.probe[6 + i] = p[i];
    // The pivot's y has the opposite sign to the eye's, hence the sum here and the subtraction of
    // p[1] when the new eye is built.
    const double dx = double(e[0]) - p[0], dz = double(e[2]) - p[2], dy = double(e[1]) + p[1];
    const double h = std::hypot(dx, dz), len = std::hypot(h, dy);
    // Nearly above or below the pivot the heading is ill-defined, and dx / h further down needs h
    // well away from zero.
    if (h < 16 || len > 1800) return drop_offsets(true);

    const double yaw_t = kw1_stick_axis(psx_mod_read_byte(kStickX), o.deadzone) * 2.85;
    const double pitch_t = kw1_stick_axis(psx_mod_read_byte(kStickY), o.deadzone) * (o.inverted ? -0.49 : 0.49);
    o.yaw = ease(o.yaw, yaw_t, 0.12 * o.sensitivity);
    o.pitch = ease(o.pitch, pitch_t, 0.063 * o.sensitivity);
    if (o.yaw == 0 && o.pitch == 0) return;

    ++o.orbits;
    const double a = std::atan2(dx, dz), el = std::atan2(-dy, h);
    // Elevation stops at straight up or down, so the turn actually made can be smaller than
    // o.pitch; dl below uses the clamped value.
    const double el2 = std::fmax(-kHalfPi, std::fmin(kHalfPi, el + o.pitch));
    const double b = a + o.yaw;
    const int32_t ne[3] = {rnd(p[0] + std::sin(b) * std::cos(el2) * len), rnd(-len * std::sin(el2) - p[1]),
                           rnd(p[2] + std::cos(b) * std::cos(el2) * len)};
    for (int i = 0; i < 3; ++i) {
        psx_mod_write_word(k + 20 + 4 * uint32_t(i), uint32_t(ne[i]));
        o.probe[9 + i] = ne[i];
    }
    // The view direction turned by the same change, through the boom's frame.
    const double ux = dx / h, uz = dz / h;
    // s is the part of the direction across the boom and q the part along it. Pitch turns q
    // against y, and rebuilding with the new heading b adds the yaw. With no yaw or pitch the
    // input comes back unchanged.
    const double s = uz * v[0] - ux * v[2], q = uz * v[2] + ux * v[0];
    const double dl = el2 - el;
    const double q2 = std::cos(dl) * q - std::sin(dl) * v[1], y2 = std::cos(dl) * v[1] + std::sin(dl) * q;
    psx_mod_write_word(dir, uint32_t(rnd(std::sin(b) * q2 + std::cos(b) * s)));
    psx_mod_write_word(dir + 4, uint32_t(rnd(y2)));
    cpu->gpr[V1] = uint32_t(rnd(std::cos(b) * q2 - std::sin(b) * s));
}

void reset_session() {
    Orbit& o = orb();
    o.override_on = -1;
    o.option_on = 0;
    o.orbits = o.stock_handoffs = o.reserved_ctl = 0;
    o.yaw = o.pitch = 0;
}

void reset_orbit() {
    Orbit& o = orb();
    o.reserved_ctl = 0;
    o.yaw = o.pitch = 0;
}

void activate() {
    static bool command_added = false;
    offer_command(command_added, "kw1_right_stick_camera", kw1_right_stick_camera_command);
    read_options();
    const char* v = psx_env_get("KW1_RIGHT_STICK_CAMERA");
    // Any value other than "0" or "1" clears the override, including one set earlier by the debug
    // command.
    orb().override_on = v && std::strcmp(v, "0") == 0 ? 0 : (v && std::strcmp(v, "1") == 0 ? 1 : -1);
    reset_orbit();
}

int32_t option_changed(const char*, const char*) {
    read_options();
    return 1;
}

}  // namespace
}  // namespace gm

extern "C" double kw1_stick_axis(uint32_t raw, int32_t deadzone) {
    // Subtracting the dead zone makes output start from 0 at its edge, and the two divisors make
    // both ends reach full scale. With 24, raw 152 gives 0, 255 gives 103/103 = 1 and 0 gives
    // -104/104 = -1.
    const double c = double(int32_t(raw & 0xFFu) - 128), z = double(deadzone);
    if (c > z) return (c - z) / (127.0 - z);
    if (c < -z) return (c + z) / (128.0 - z);
    return 0.0;
}

extern "C" uint32_t kw1_right_stick_camera_handoff(void) { return gm::orb().stock_handoffs; }

extern "C" int32_t kw1_right_stick_camera_command(const char* args, char* out, int32_t out_size) {
    using namespace gm;
    Orbit& o = orb();
    Reply r(out, out_size);
    const char* a = args ? args : "";
    if (std::strcmp(a, "probe") == 0) {
        const int32_t* p = o.probe;
        r.add(0, "eye %d %d %d dir %d %d %d pivot %d %d %d new %d %d %d", p[0], p[1], p[2], p[3], p[4], p[5], p[6],
              p[7], p[8], p[9], p[10], p[11]);
        return r.length();
    }
    // Turning the module off here leaves the offsets alone; the next hook call fails checks_pass
    // and drops them, counting the handoff.
    if (std::strcmp(a, "0") == 0 || std::strcmp(a, "1") == 0) o.override_on = a[0] - '0';
    const bool word_ok = hook_word_ok();
    r.add(
        0,
        "enabled=%d registration_failed=%u hook_word_ok=%d stock_handoffs=%u orbits=%u reserved=%d yaw=%.3f pitch=%.3f",
        module_on() && word_ok ? 1 : 0, o.registration_failed, word_ok ? 1 : 0, o.stock_handoffs, o.orbits,
        o.reserved_ctl != 0 ? 1 : 0, o.yaw, o.pitch);
    return r.length();
}

extern "C" int kw1_register_right_stick_camera(void) {
    using namespace PSXVantroV4;
    int ok = mod_register_session_reset_plugin(gm::kPlugin, gm::reset_session);
    // The &= does not short-circuit, so the remaining callbacks are still registered after one
    // fails.
    ok &= psx_mod_register_activation_plugin(gm::kPlugin, gm::activate);
    ok &= psx_mod_register_option_changed_plugin(gm::kPlugin, gm::option_changed);
    ok &= mod_register_savestate_plugin(gm::kPlugin, gm::reset_orbit);
    const ws::Kw1Hook hook = {ws::KW1_RS_ORBIT, gm::orbit};
    int hooked = ws::register_kw1_hooks(gm::kPlugin, &hook, 1);
    // Registering again (after a registry reset or twice) finds its own hook in place.
    for (const ModInstructionHook& h : mod_instruction_hooks(gm::kPlugin))
        if (h.instruction == gm::orbit) hooked = 1;
    gm::orb().registration_failed = hooked ? 0 : 1;
    return ok & hooked;
}
