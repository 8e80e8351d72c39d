// Built-in module "kw1.distant-characters": distant characters keep their
// full model instead of the title's simpler one, but only while the frame's
// primitive buffer has room. Each blank measures how much of the buffer the
// last frame used; a frame that came close to filling it starts a hold during
// which the title's own choice stands.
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
#include "common/log.h"

namespace gm {
namespace {

// Swaps in the full model for distant characters when the primitive buffer can take it. At each
// vertical blank track_frame_use measures the buffer and sets or counts down a hold; full_model
// reads that hold and the present room each time a model is picked. Both work on the one Distant,
// whose remaining counters feed the debug reply. Loading a state discards the measurement, since
// the buffer contents then belong to another moment.
constexpr const char* kPlugin = "kw1.distant-characters";
constexpr uint32_t kParity = 0x80116460u, kBase0 = 0x801168B8u, kBase1 = 0x801168BCu, kSize = 0x801164A4u,
                   kAlloc = 0x8012C8A0u;
// A hold of 60 blanks lasts about one second at 60 Hz.
constexpr uint32_t kMaxBuffer = 0x100000u, kFullRoom = 0x8000u, kNearLimit = 5120u, kHoldBlanks = 60u;
enum Reg { V1 = 3, S8 = 30 };

struct Distant {
    int32_t full_models = 1;
    uint32_t margin = 16384;
    // 0 or 1 names the buffer being filled; 2 means none has been seen yet.
    int32_t fill_buf = 2;
    // min_room starts at the highest value so that the first measured room replaces it.
    uint32_t fill_max = 0, last_use = 0, hold = 0, min_room = 0xFFFFFFFFu;
    uint32_t far_draws = 0, far_differ = 0, full_kept = 0, low_for_room = 0, peak_use = 0, frames = 0, max_grow = 0,
             over_margin = 0, near_limit = 0, hold_vbl = 0;
};

Distant& dc() {
    static Distant d;
    return d;
}

bool size_ok(uint32_t n) { return n >= 1 && n <= kMaxBuffer; }

// Bytes left between the allocation pointer p and the end of the buffer. Unusable values give 0,
// which full_model takes as no room. The 64-bit sums keep b + n from wrapping.
uint32_t room_of(uint32_t b, uint32_t n, uint32_t p) {
    if (!size_ok(n) || b == 0 || p < b || uint64_t(p) > uint64_t(b) + n) return 0;
    return uint32_t(uint64_t(b) + n - p);
}

uint32_t current_room() {
    // The low bit of the parity word selects which of the two buffers is current.
    const uint32_t base = psx_mod_read_word(psx_mod_read_word(kParity) & 1u ? kBase1 : kBase0);
    return room_of(base, psx_mod_read_word(kSize), psx_mod_read_word(kAlloc));
}

// Counts the draw before looking at the setting, so the statistics also grow while full models are
// off.
void full_model(CPUState* cpu, uint32_t) {
    Distant& d = dc();
    const uint32_t room = current_room();
    if (room < d.min_room) d.min_room = room;
    ++d.far_draws;
    if (cpu->gpr[V1] != cpu->gpr[S8]) ++d.far_differ;
    if (!d.full_models) return;
    // With b = 0x80100000, n = 0x10000 and p = 0x8010C000, the room is 16384, below the 32768
    // needed, so V1 keeps the title's choice.
    if (room < kFullRoom || d.hold != 0) {
        ++d.low_for_room;
        return;
    }
    cpu->gpr[V1] = cpu->gpr[S8];
    ++d.full_kept;
}

// The end address counts as outside, so with adjoining buffers a pointer on the border belongs to
// just one of them.
bool inside(uint32_t b, uint32_t n, uint32_t p) { return b != 0 && p >= b && uint64_t(p) < uint64_t(b) + n; }

void close_frame(Distant& d, uint32_t n) {
    const uint32_t u = d.fill_max;
    // A last_use of 0 means there is no earlier frame to compare with, so no growth is recorded.
    if (d.last_use != 0 && u > d.last_use && u - d.last_use > d.max_grow) d.max_grow = u - d.last_use;
    d.last_use = u;
    if (u > d.peak_use) d.peak_use = u;
    ++d.frames;
    if (uint64_t(u) + d.margin > n) ++d.over_margin;
    if (uint64_t(u) + kNearLimit > n) ++d.near_limit;
}

void track_frame_use() {
    Distant& d = dc();
    const uint32_t p = psx_mod_read_word(kAlloc), n = psx_mod_read_word(kSize);
    if (!size_ok(n)) return;
    const uint32_t b0 = psx_mod_read_word(kBase0), b1 = psx_mod_read_word(kBase1);
    int32_t which;
    uint32_t used;
    if (inside(b1, n, p)) which = 1, used = p - b1;
    else if (inside(b0, n, p)) which = 0, used = p - b0;
    else return;
    // A frame has ended when the pointer moves to the other buffer or falls back within the same
    // one. Readings of 1000, 5000 and then 200 close a frame that used 5000.
    if (which != d.fill_buf || used < d.fill_max) {
        if (d.fill_buf != 2) close_frame(d, n);
        d.fill_buf = which;
    }
    // Plain assignment is enough for a maximum, because a lower reading has just started a new
    // frame.
    d.fill_max = used;
    // Tested at each measured blank, so the hold stays at 60 while the last frame was too full.
    // With a size of 65536 and a margin of 16384, any use above 49152 starts it.
    if (uint64_t(d.last_use) + d.margin > n) {
        d.hold = kHoldBlanks;
        ++d.hold_vbl;
    } else if (d.hold != 0 && --d.hold != 0) {
        ++d.hold_vbl;
    }
}

// A loaded state starts the measurement over and ends any hold.
void forget_frame_use() {
    Distant& d = dc();
    // With 2 here the next blank starts a frame without closing one from before the load.
    d.fill_buf = 2;
    d.hold = d.last_use = d.fill_max = 0;
}

void read_setting() {
    Distant& d = dc();
    // Anything but exactly "false" means on; a non-empty KW1_FULL_MODELS then overrides the
    // option.
    d.full_models = option_is("full_models", "false") ? 0 : 1;
    if (const char* v = psx_env_get("KW1_FULL_MODELS"); v && v[0]) d.full_models = v[0] != '0';
}

void activate() {
    static bool command_added = false;
    offer_command(command_added, "kw1_dc", kw1_dc_command);
    read_setting();
    PSX_I(KW1, "distant characters %s\n", dc().full_models ? "full model" : "simpler model (original)");
    std::fflush(stdout);
}

int32_t option_changed(const char*, const char*) {
    read_setting();
    return 1;
}

}  // namespace
}  // namespace gm

extern "C" int32_t kw1_dc_command(const char* args, char* out, int32_t out_size) {
    using namespace gm;
    Distant& d = dc();
    const char* a = args ? args : "";
    if (std::strcmp(a, "reset") == 0) {
        // Clears the statistics only; a running hold, the margin and the last frame's use stay in
        // force.
        d.far_differ = d.far_draws = d.peak_use = d.low_for_room = d.full_kept = d.hold_vbl = d.near_limit =
            d.over_margin = d.max_grow = d.frames = 0;
        d.min_room = 0xFFFFFFFFu;
    } else if (std::strncmp(a, "full", 4) == 0) {
        // "full1" turns full models on, and any other ending turns them off.
        d.full_models = a[4] == '1';
    } else if (std::strncmp(a, "margin ", 7) == 0) {
        // Base 0 lets strtoul accept hexadecimal too: "margin 0x4000" sets 16384.
        d.margin = uint32_t(std::strtoul(a + 7, nullptr, 0));
    }
    Reply r(out, out_size);
    // min_room is printed as signed, so it shows -1 until a distant character has been drawn.
    r.add(0,
          "{\"full_models\":%d,\"far_draws\":%u,\"far_differ\":%u,\"full_kept\":%u,\"low_for_room\":%u,\"min_room\":%d,"
          "\"room\":%u,\"size\":%u,\"last_use\":%u,\"peak_use\":%u,\"hold\":%u,\"margin\":%u,\"frames\":%u,"
          "\"max_grow\":%u,\"over_margin\":%u,\"near_limit\":%u,\"hold_vbl\":%u}",
          d.full_models, d.far_draws, d.far_differ, d.full_kept, d.low_for_room, int32_t(d.min_room), current_room(),
          psx_mod_read_word(kSize), d.last_use, d.peak_use, d.hold, d.margin, d.frames, d.max_grow, d.over_margin,
          d.near_limit, d.hold_vbl);
    return r.length();
}

extern "C" int kw1_register_distant_characters(void) {
    using namespace PSXVantroV4;
    int ok = psx_mod_register_activation_plugin(gm::kPlugin, gm::activate);
    ok &= psx_mod_register_option_changed_plugin(gm::kPlugin, gm::option_changed);
    ok &= psx_mod_register_vblank_plugin(gm::kPlugin, gm::track_frame_use);
    ok &= mod_register_savestate_plugin(gm::kPlugin, gm::forget_frame_use);
    const ws::Kw1Hook hook = {ws::KW1_DC_MODEL, gm::full_model};
    ok &= ws::register_kw1_hooks(gm::kPlugin, &hook, 1);
    return ok;
}
