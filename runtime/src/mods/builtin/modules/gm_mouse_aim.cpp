// Built-in module "kw1.mouse-aim": relative host mouse motion turns and
// tilts the player's aim. Motion is kept in 1/1024 of a guest angle unit and
// added in whole steps to the new yaw and pitch just before the title stores
// them; what the title does not take within eight blanks is dropped, and the
// fractions left over travel with the machine state.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "common/env_registry.h"
#include "cpu_state.h"
#include "enhance/enhance_session_face.h"
#include "mods/builtin/modules/gm_common.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/builtin/modules/gm_reply.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/runtime/mod_plugins.h"
#include "psx_snapshot_provider.h"

namespace gm {
namespace {

// Carries host mouse motion into the title's aim registers. receive_motion adds scaled motion to
// one shared Motion, aim_hook takes whole steps from it, and count_vblank drops what has waited
// too long. The snapshot functions save and restore that Motion with the machine state.
// Registration has to come before activation, because a refused hook or record sets an error that
// keeps activate from enabling the module.
constexpr const char* kPlugin = "kw1.mouse-aim";
constexpr const char* kRecord = "kw1.enhancement.mouse-aim";
constexpr uint32_t kPlayer = 0x80115D84u, kMenuState = 0x80115C78u, kGameState = 0x8011BC98u;
// The record is two 8-byte and three 4-byte values, 28 bytes in all. kHalf is half of 1024, so the
// floor in take_whole rounds to the nearest step at first.
constexpr uint32_t kRecordBytes = 28, kHalf = 512;
enum Reg { V0 = 2, V1 = 3, A0 = 4, S2 = 18 };
enum Errors : uint32_t { kHookRefused = 1, kRecordRefused = 4 };

struct Motion {
    int64_t yaw = 0, pitch = 0;
    uint32_t yaw_rem = kHalf, pitch_rem = kHalf, age = 0;
    bool pending() const { return yaw != 0 || pitch != 0; }
    // Idle means equal to a fresh Motion, so a saved state needs no record for it.
    bool idle() const { return !pending() && yaw_rem == kHalf && pitch_rem == kHalf && age == 0; }
    // The remainders stay, so fractions of a step are carried into later motion.
    void clear_pending() { yaw = pitch = 0, age = 0; }
};

struct Counters {
    int64_t received_x = 0, received_y = 0, injected_yaw = 0, injected_pitch = 0;
    // modes counts the values 0 to 6 separately and puts everything higher in the last slot.
    uint32_t aim_updates = 0, dropped = 0, modes[8] = {};
};

struct Aim {
    Motion m;
    uint32_t gain = 6, errors = 0;
    bool invert_y = false;
    uint8_t enabled = 0;
    Counters debug;
};

Aim& aim() {
    static Aim a;
    return a;
}

bool game_allows() { return psx_mod_read_word(kMenuState) == 0 && psx_mod_read_word(kGameState) != 0x04000400u; }

// Needs bit 3 of the pad buttons, an enabled module and a game state that allows aiming.
int mouse_eligible(uint32_t pad_buttons) { return (pad_buttons & 8u) && aim().enabled && game_allows() ? 1 : 0; }
void ignore_event(const DEREviMouseEvent*) {}
void ignore_stick(uint64_t, DEREviMouseSample*) {}

// The event and stick callbacks do nothing, because motion arrives through receive_motion.
const DEREviMousePolicy k_policy = {32, 0, mouse_eligible, ignore_event, ignore_stick};

void receive_motion(int dx, int dy, uint16_t buttons) {
    Aim& a = aim();
    a.debug.received_x += dx;
    a.debug.received_y += dy;
    if (!mouse_eligible(buttons)) {
        // Drops the remainders as well as the pending motion, so nothing from before the
        // interruption shows up when aiming resumes.
        a.m = Motion{};
        return;
    }
    if (dx == 0 && dy == 0) return;
    // Opposite motions can cancel to 0 and leave an old age behind; new motion must get its full
    // waiting time.
    if (!a.m.pending()) a.m.age = 0;
    // Gain 6 adds 12 per mouse count, so 100 counts add 1200, a little over one guest angle unit.
    // The 64-bit type keeps the products from overflowing.
    const int64_t g2 = 2 * int64_t(a.gain);
    a.m.yaw += g2 * dx;
    a.m.pitch += (a.invert_y ? -g2 : g2) * dy;
}

// Whole steps of s = pending + remainder, the new remainder in 0..1023.
int64_t take_whole(int64_t pending, uint32_t& rem) {
    // 1200 with remainder 512 makes 1712: one step, 688 left. -1200 with 512 makes -688: the floor
    // gives -1 step and 336 left, so the remainder is never negative.
    const int64_t s = pending + int64_t(rem);
    const int64_t whole = s >> 10;  // floor
    rem = uint32_t(s - whole * 1024);
    return whole;
}

// Adds the pending motion to yaw in A0 and pitch in V1. In a nonzero mode the motion is left
// waiting; for another actor than the player, or while the game does not allow it, it is dropped.
void aim_hook(CPUState* cpu, uint32_t) {
    Aim& a = aim();
    if (a.enabled != 1) return;
    const uint32_t mode = psx_mod_read_word(cpu->gpr[S2] + 348);
    ++a.debug.modes[mode < 7 ? mode : 7];
    if (mode != 0 || !a.m.pending()) return;
    if (cpu->gpr[V0] != psx_mod_read_word(kPlayer) || !game_allows()) {
        ++a.debug.dropped;
        a.m.clear_pending();
        return;
    }
    ++a.debug.aim_updates;
    // Yaw is reduced modulo 4096 and keeps its sign, while pitch is clamped: 5000 steps become 904
    // of yaw but 4096 of pitch.
    const int64_t yaw_step = take_whole(a.m.yaw, a.m.yaw_rem) % 4096;
    int64_t pitch_step = take_whole(a.m.pitch, a.m.pitch_rem);
    pitch_step = pitch_step < -4096 ? -4096 : (pitch_step > 4096 ? 4096 : pitch_step);
    // Has to follow both take_whole calls, which read these values and have already stored the
    // remainders.
    a.m.clear_pending();
    // The unsigned addition wraps, so a negative step subtracts.
    cpu->gpr[A0] += uint32_t(int32_t(yaw_step));
    cpu->gpr[V1] += uint32_t(int32_t(pitch_step));
    a.debug.injected_yaw += yaw_step;
    a.debug.injected_pitch += pitch_step;
}

void count_vblank() {
    Aim& a = aim();
    if (!a.m.pending()) return;
    // Age rises to 8 over eight blanks, and the ninth drops the motion.
    if (a.m.age > 7) {
        ++a.debug.dropped;
        a.m.clear_pending();
        return;
    }
    ++a.m.age;
}

void reset_session() {
    // Gain, inversion and registration errors survive a session reset; activate reads the first
    // two again.
    Aim& a = aim();
    a.enabled = 0;
    a.m = Motion{};
    a.debug = Counters{};
}

void activate() {
    static bool command_added = false;
    offer_command(command_added, "kw1_mouse_aim", kw1_mouse_aim_command);
    Aim& a = aim();
    a.m = Motion{};
    a.gain = option_is("sensitivity", "slow") ? 3 : (option_is("sensitivity", "fast") ? 9 : 6);
    a.invert_y = option_is("invert_y", "true");
    const char* v = psx_env_get("KW1_MOUSE_AIM");
    // The variable comes before the option: "0" keeps the module off, "1" skips the option test,
    // and any other value leaves the decision to the option.
    if (v && std::strcmp(v, "0") == 0) return;
    if (!(v && std::strcmp(v, "1") == 0) && !option_is("aim", "on")) return;
    if (a.errors != 0) return;
    // The calls stop at the first refusal, and the module is enabled only if all four succeed.
    if (enhance_session::set_local_mouse_policy(&k_policy) &&
        enhance_session::set_local_mouse_relative_input(receive_motion) &&
        enhance_session::set_local_mouse_persistent_capture(1) &&
        enhance_session::set_local_mouse_capture_across_transitions(1))
        a.enabled = 1;
}

// ---- Machine-state record ----

uint32_t snapshot_bytes() { return aim().m.idle() ? 0 : kRecordBytes; }

// A null destination counts as success. A short buffer gets the leading bytes and the result 0.
int snapshot_write(uint8_t* dst, uint32_t capacity) {
    if (!dst) return 1;
    const Motion& m = aim().m;
    uint8_t rec[kRecordBytes];
    put64(rec, uint64_t(m.yaw));
    put64(rec + 8, uint64_t(m.pitch));
    put32(rec + 16, m.yaw_rem);
    put32(rec + 20, m.pitch_rem);
    put32(rec + 24, m.age);
    const uint32_t n = capacity < kRecordBytes ? capacity : kRecordBytes;
    std::memcpy(dst, rec, n);
    return n == kRecordBytes ? 1 : 0;
}

// Limits the upper word to 2^20 either way, about 2^52 for the whole value, so later additions
// stay far from overflow.
bool upper_half_ok(uint64_t v) {
    const int32_t hi = int32_t(uint32_t(v >> 32));
    return hi >= -0x100000 && hi <= 0x100000;
}

// The limits match what running code can leave: remainders up to 1023 and an age up to 8.
int snapshot_validate(const uint8_t* data, uint32_t size) {
    if (!data || size != kRecordBytes) return 0;
    return upper_half_ok(le64(data)) && upper_half_ok(le64(data + 8)) && le32(data + 16) < 1024 &&
        le32(data + 20) < 1024 && le32(data + 24) < 9;
}

void snapshot_read(const uint8_t* data, uint32_t size) {
    Motion& m = aim().m;
    // Resets first, so a null or wrongly sized record leaves no motion from before the load.
    m = Motion{};
    if (!data || size != kRecordBytes) return;
    m.yaw = int64_t(le64(data));
    m.pitch = int64_t(le64(data + 8));
    m.yaw_rem = le32(data + 16);
    m.pitch_rem = le32(data + 20);
    m.age = le32(data + 24);
}

const DEREviSnapshotProvider k_record = {1, snapshot_bytes, snapshot_write, snapshot_validate, snapshot_read, nullptr};

}  // namespace
}  // namespace gm

// Only reports; the arguments are ignored and nothing is changed.
extern "C" int32_t kw1_mouse_aim_command(const char*, char* out, int32_t out_size) {
    const gm::Aim& a = gm::aim();
    const gm::Counters& d = a.debug;
    gm::Reply r(out, out_size);
    r.add(0,
          "enabled=%d errors=0x%x aim_updates=%u dropped=%u injected_yaw=%lld injected_pitch=%lld received_dx=%lld "
          "received_dy=%lld pending_yaw=%lld pending_pitch=%lld modes=%u,%u,%u,%u,%u,%u,%u,%u",
          int(a.enabled), a.errors, d.aim_updates, d.dropped, (long long)d.injected_yaw, (long long)d.injected_pitch,
          (long long)d.received_x, (long long)d.received_y, (long long)a.m.yaw, (long long)a.m.pitch, d.modes[0],
          d.modes[1], d.modes[2], d.modes[3], d.modes[4], d.modes[5], d.modes[6], d.modes[7]);
    return r.length();
}

extern "C" int kw1_register_mouse_aim(void) {
    using namespace PSXVantroV4;
    gm::Aim& a = gm::aim();
    a.errors = 0;
    const ws::Kw1Hook hook = {ws::KW1_MA_AIM, gm::aim_hook};
    int hooked = ws::register_kw1_hooks(gm::kPlugin, &hook, 1);
    // Registering again (after a registry reset or twice) finds its own hook and record in place.
    for (const ModInstructionHook& h : mod_instruction_hooks(gm::kPlugin))
        if (h.instruction == gm::aim_hook) hooked = 1;
    if (!hooked) a.errors |= gm::kHookRefused;
    // A refusal counts as an error only when this same record is not already registered.
    if (!enhance_session::register_optional_snapshot_provider(gm::kRecord, &gm::k_record) &&
        !enhance_session::snapshot_provider_registered(gm::kRecord, &gm::k_record))
        a.errors |= gm::kRecordRefused;
    int ok = mod_register_session_reset_plugin(gm::kPlugin, gm::reset_session);
    ok &= psx_mod_register_activation_plugin(gm::kPlugin, gm::activate);
    ok &= psx_mod_register_vblank_plugin(gm::kPlugin, gm::count_vblank);
    return ok && a.errors == 0;
}
