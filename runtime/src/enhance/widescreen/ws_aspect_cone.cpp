// Aspect-cone cull sites: a game that drops objects outside the camera's
// view cone gets a cone widened by the margin, and an object kept only
// because of the widening gives way when the queue it joins is nearly full.
#include <cstring>

#include "enhance/widescreen/ws_state.h"
#include "psx_memory.h"

using ws::st;

namespace {

// Decides for each culled object whether the wider view cone keeps it, answering 0 for keep and 1
// for drop. gpu_ws_set_aspect_cone rebuilds the shared table in s_cone. psx_ws_aspect_cone_site
// then matches an instruction to a site, pulls the object and its coordinates from the registers
// and passes them to psx_ws_aspect_cone_result. That function tries the game's own answer first,
// then the visible margin, the guard margin and the hysteresis margin. The last answer per site
// and object is remembered in a small hash table, which the hysteresis step depends on.
constexpr int kSites = 256;
constexpr uint32_t kSlots = 512;
constexpr uint32_t kForgetFrames = 120;

// The order here is the order in which the debug getters hand the counters out. A call on a known
// site adds one to kCalls and one to exactly one of the others, so kCalls equals their sum.
enum Stat {
    kCalls,
    kIdentity,
    kVanillaKeep,
    kVisibleKeep,
    kGuardKeep,
    kHysteresisKeep,
    kOutside,
    kQueueReject,
    kStats
};

struct Site {
    uint32_t addr, word;
    int32_t threshold;
    uint8_t obj_reg, x_reg, z_reg, y_reg, queue_guard;
    uint64_t stats[kStats];
};

// Keyed by site and object together, because one object can be tested at several sites with
// different answers. An object of 0 marks an entry as free.
struct Slot {
    uint32_t site, object, frame;
    int32_t kept;
};

struct Cone {
    Site sites[kSites];
    int32_t n = 0;
    uint32_t forward_addr = 0;
    int32_t forward_off[3] = {0, 2, 4};
    int32_t type_off = 0, hysteresis = 0;
    uint32_t reserve = 0;
    uint32_t queue_addr[3] = {}, queue_cap[3] = {}, queue_types[3] = {};
    Slot slots[kSlots];
    int32_t latched = 0;
    uint64_t stats[kStats] = {};
    uint32_t highwater[3] = {};
};
Cone s_cone;

void count(Site* s, Stat k) {
    ++s_cone.stats[k];
    ++s->stats[k];
}

// Pixels of the displayed width in 320-pixel units.
int32_t in_320(int32_t px) {
    // Adding w / 4, half of the divisor w / 2, rounds to nearest. At a width of 640, 40 pixels
    // give (6400 + 160) / 320 = 20. Widths under 64 pass the value through, which also keeps the
    // divisor from being zero.
    const int32_t w = ws_disp_w();
    if (w < 64 || w == 320 || w == 321) return px;
    return int32_t((int64_t(px) * 160 + w / 4) / (w / 2));
}

Site* find_site(uint32_t pc) {
    // Dropping the top three bits makes the cached and uncached mirrors of an address equal:
    // 0x80012340 and 0xA0012340 both become 0x00012340, the form the table stores.
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int32_t i = 0; i < s_cone.n; ++i)
        if (s_cone.sites[i].addr == key) return &s_cone.sites[i];
    return nullptr;
}

// Probes up to eight neighbouring entries from a hash of both addresses, wrapping at the table's
// end. A newly claimed entry starts with kept at 0, so an object has to enter by the normal
// margins before hysteresis can help it.
Slot& slot_for(uint32_t site, uint32_t object, uint32_t now) {
    const uint32_t h = (((object / 4) * 433u) ^ ((site / 4) * 119u)) & (kSlots - 1);
    Slot* oldest = nullptr;
    for (uint32_t i = 0; i < 8; ++i) {
        Slot& s = s_cone.slots[(h + i) & (kSlots - 1)];
        if (s.site == site && s.object == object) {
            s.frame = now;
            return s;
        }
        // The unsigned difference stays correct when the frame counter wraps. An entry untouched
        // for more than 120 frames may be reused.
        if (s.object == 0 || now - s.frame > kForgetFrames) {
            s = {site, object, now, 0};
            return s;
        }
        if (!oldest || now - s.frame > now - oldest->frame) oldest = &s;
    }
    *oldest = {site, object, now, 0};
    return *oldest;
}

// An object kept only because of the widening is dropped when its queue holds
// capacity - reserve entries or more.
bool queue_full(uint32_t object) {
    // Without an object there is no type byte to read, so the widening gives it no place in a
    // queue.
    if (object == 0) return true;
    const uint32_t type = psx_read_byte(object + uint32_t(s_cone.type_off));
    // The type selects a bit of a 32-bit mask, and a shift by 32 or more would be undefined.
    if (type > 31) return false;
    for (int q = 0; q < 3; ++q) {
        if (!(s_cone.queue_types[q] & (1u << type))) continue;
        if (!s_cone.queue_cap[q] || !s_cone.queue_addr[q]) return false;
        // With capacity 64 and reserve 8 the queue counts as full from 56 entries on. A reserve
        // larger than the capacity gives a limit of 0, so the queue always counts as full instead
        // of the subtraction wrapping.
        const uint32_t limit = s_cone.queue_cap[q] < s_cone.reserve ? 0 : s_cone.queue_cap[q] - s_cone.reserve;
        return psx_read_half(s_cone.queue_addr[q]) >= limit;
    }
    return false;
}

}  // namespace

void ws::mark_cone_sites() {
    for (int32_t i = 0; i < s_cone.n; ++i) ws::filter_mark(s_cone.sites[i].addr);
}

extern "C" {

void gpu_ws_set_aspect_cone(const uint32_t* addrs, const uint32_t* words, const int32_t* thresholds,
                            const uint8_t* obj_regs, const uint8_t* x_regs, const uint8_t* z_regs,
                            const uint8_t* y_regs, const uint8_t* queue_guards, int32_t count, uint32_t forward_addr,
                            const int32_t* forward_offsets, int32_t type_offset, int32_t hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t* queue_count_addrs, const uint32_t* queue_capacities,
                            const uint32_t* queue_type_masks) {
    Cone& c = s_cone;
    // Also forgets the remembered answers, counters and highwater marks, and restores the default
    // forward offsets for a caller that passes none.
    c = Cone{};
    const int32_t n = !addrs || count < 0 ? 0 : count > kSites ? kSites : count;
    for (int32_t i = 0; i < n; ++i) {
        Site& s = c.sites[i];
        s.addr = addrs[i] & 0x1FFFFFFFu;
        s.word = words ? words[i] : 0;
        s.threshold = thresholds ? thresholds[i] : 0;
        s.obj_reg = obj_regs ? obj_regs[i] & 31 : 0;
        s.x_reg = x_regs ? x_regs[i] & 31 : 0;
        s.z_reg = z_regs ? z_regs[i] & 31 : 0;
        s.y_reg = y_regs ? y_regs[i] & 31 : 0;
        s.queue_guard = queue_guards ? queue_guards[i] != 0 : 1;
    }
    c.n = n;
    c.forward_addr = forward_addr;
    if (forward_offsets) std::memcpy(c.forward_off, forward_offsets, sizeof c.forward_off);
    c.type_off = type_offset;
    c.hysteresis = hysteresis_pixels;
    c.reserve = queue_reserve;
    for (int q = 0; q < 3; ++q) {
        c.queue_addr[q] = queue_count_addrs ? queue_count_addrs[q] : 0;
        c.queue_cap[q] = queue_capacities ? queue_capacities[q] : 0;
        c.queue_types[q] = queue_type_masks ? queue_type_masks[q] : 0;
    }
    ws::interp_seam_refresh();
}

int32_t psx_ws_aspect_cone_site_count(void) { return s_cone.n; }

int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t vanilla, uint32_t object, int32_t x, int32_t z, int32_t y) {
    Site* site = find_site(pc);
    if (!site) return vanilla;
    count(site, kCalls);
    const int32_t m = in_320(psx_ws_x_margin());
    if (m <= 0) {
        count(site, kIdentity);
        // Clears the remembered answers once when the margin disappears, so that old ones do not
        // feed hysteresis when it returns. The latch spares later calls the repeated clearing.
        if (s_cone.latched) {
            std::memset(s_cone.slots, 0, sizeof s_cone.slots);
            s_cone.latched = 0;
        }
        return vanilla;
    }
    s_cone.latched = 1;
    for (int q = 0; q < 3; ++q)
        if (s_cone.queue_addr[q]) {
            const uint32_t len = psx_read_half(s_cone.queue_addr[q]);
            if (len > s_cone.highwater[q]) s_cone.highwater[q] = len;
        }
    Slot& slot = slot_for(site->addr, object, gpu_ws_frame());
    // The widening only ever adds objects: what the game keeps stays kept, whatever its queue
    // holds.
    if (vanilla == 0) {
        slot.kept = 1;
        count(site, kVanillaKeep);
        return 0;
    }
    const uint32_t f = s_cone.forward_addr;
    const int32_t fx = int16_t(psx_read_half(f + uint32_t(s_cone.forward_off[0])));
    const int32_t fz = int16_t(psx_read_half(f + uint32_t(s_cone.forward_off[1])));
    const int32_t fy = int16_t(psx_read_half(f + uint32_t(s_cone.forward_off[2])));
    const int32_t g = in_320(st().cull_guard);
    // The outer part of the margin is a guard band. With a margin of 53 and a guard of 16, 37 is
    // treated as visible; a guard as large as the margin leaves 0.
    const int32_t visible = g < m ? m - g : 0;
    const auto inside = [&](int32_t margin) {
        return psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site->threshold, uint32_t(margin)) != 0;
    };
    Stat keep;
    if (inside(visible)) {
        slot.kept = 1;
        count(site, kVisibleKeep);
        return 0;
    }
    // An object kept last time may go a little further out before it is dropped, which stops it
    // from flickering at the edge. Both outcomes here still face the queue test below, unlike the
    // visible keep above.
    if (inside(m)) keep = kGuardKeep;
    else if (slot.kept && inside(m + in_320(s_cone.hysteresis))) keep = kHysteresisKeep;
    else {
        slot.kept = 0;
        count(site, kOutside);
        return 1;
    }
    if (site->queue_guard && queue_full(object)) {
        slot.kept = 0;
        count(site, kQueueReject);
        return 1;
    }
    slot.kept = 1;
    count(site, keep);
    return 0;
}

int32_t psx_ws_aspect_cone_site(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out) {
    const Site* site = find_site(pc);
    // A word of 0 on either side skips the comparison. Otherwise a different instruction at the
    // address leaves the site unhandled.
    if (!site || (word != 0 && site->word != 0 && site->word != word)) return 0;
    const int32_t r = psx_ws_aspect_cone_result(pc, int32_t(vanilla), gpr[site->obj_reg], int16_t(gpr[site->x_reg]),
                                                int16_t(gpr[site->z_reg]), int16_t(gpr[site->y_reg]));
    if (out) *out = uint32_t(r);
    return 1;
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint32_t* out) {
    const Site* site = find_site(address);
    if (!site || !out) return 0;
    out[0] = site->addr | 0x80000000u;
    out[1] = 0;
    // Eight 64-bit counters fill 16 words after the two header words, so the caller's buffer must
    // hold 18.
    std::memcpy(out + 2, site->stats, sizeof site->stats);
    return 1;
}

void gpu_ws_get_aspect_cone_stats(uint64_t out[8], uint32_t highwater[3]) {
    if (out) std::memcpy(out, s_cone.stats, sizeof s_cone.stats);
    if (highwater) std::memcpy(highwater, s_cone.highwater, sizeof s_cone.highwater);
}

}  // extern "C"
