// Haptics router and binding source test of the input core.
#include "host/input/vi_haptics.h"

#include <algorithm>
#include <new>

namespace {

// Merges the rumble of several emulated ports into one motor pair per host device and sends it
// through a callback. vi_haptics_set and vi_haptics_route just store sources and routes;
// vi_haptics_tick then matches the slots to the routes, takes the strongest level for each motor
// and calls out when something changed or a refresh is due. Each slot remembers what its device
// was last sent. vi_binding_held stands apart and reads nothing but the device state it is given.
struct ViSource {
    uint16_t low, high;
    uint32_t mode;  // 0 always, 1 for duration frames from start, 2 for duration time units
    uint64_t start, duration;
};

// One host device being driven; device 0 marks a free slot. The slot's index says nothing about
// the port.
struct ViSlot {
    uint32_t device;
    uint16_t last_low, last_high;
    uint64_t next_refresh;
};

// Unsigned subtraction keeps this right when the frame counter wraps: start 0xFFFFFFFE and frame 1
// are 3 frames apart. A start still ahead gives a huge difference and counts as inactive.
bool source_active(const ViSource& s, uint32_t frame, uint64_t time) {
    if (s.mode == 2) return time - s.start < s.duration;
    if (s.mode == 1) return uint32_t(frame - uint32_t(s.start)) < s.duration;
    return true;
}

}  // namespace

struct ViHaptics {
    uint32_t ports;
    uint32_t duration;
    uint32_t refresh;
    ViSource src[VI_MAX_PORTS][2];
    uint32_t route[VI_MAX_PORTS];
    ViSlot slot[VI_MAX_PORTS];
};

extern "C" {

// The packed value 0x0000000A00000064 means duration 100 and refresh 10. A zero duration or a port
// count outside 1..8 gives null. Sources start zeroed, hence silent.
ViHaptics* vi_haptics_create(uint32_t ports, uint64_t packed) {
    const uint32_t duration = uint32_t(packed);
    if (ports < 1 || ports > VI_MAX_PORTS || duration == 0) return nullptr;
    ViHaptics* h = new (std::nothrow) ViHaptics{};
    if (!h) return nullptr;
    h->ports = ports;
    h->duration = duration;
    h->refresh = uint32_t(packed >> 32);
    return h;
}

void vi_haptics_destroy(ViHaptics* h) { delete h; }

void vi_haptics_set(ViHaptics* h, uint32_t port, uint32_t source, uint16_t low, uint16_t high, uint32_t mode,
                    uint64_t start, uint64_t duration) {
    if (!h || port >= h->ports || source > 1) return;
    h->src[port][source] = ViSource{low, high, mode, start, duration};
}

void vi_haptics_route(ViHaptics* h, uint32_t port, uint32_t device) {
    if (h && port < h->ports) h->route[port] = device;
}

void vi_haptics_values(const ViHaptics* h, uint32_t port, uint32_t frame, uint64_t time, uint16_t* low,
                       uint16_t* high) {
    uint16_t l = 0, hi = 0;
    if (h && port < h->ports) {
        const ViSource& s0 = h->src[port][0];
        if (source_active(s0, frame, time)) {
            if (s0.low) l = s0.low;
            hi = s0.high;
        }
        const ViSource& s1 = h->src[port][1];
        if (source_active(s1, frame, time)) {
            // The larger level wins instead of the sum, so two sources cannot overflow 16 bits.
            l = std::max(l, s1.low);
            hi = std::max(hi, s1.high);
        }
    }
    if (low) *low = l;
    if (high) *high = hi;
}

void vi_haptics_release_device(ViHaptics* h, uint32_t device, ViRumbleFn fn, void* user) {
    if (!h || device == 0) return;
    for (uint32_t i = 0; i < h->ports; ++i) {
        ViSlot& s = h->slot[i];
        if (s.device != device) continue;
        if (fn && (s.last_low || s.last_high)) fn(user, device, 0, 0, 0);
        s = ViSlot{};
    }
    // The routes must go too, or the next tick would give the device a slot again.
    for (uint32_t p = 0; p < h->ports; ++p)
        if (h->route[p] == device) h->route[p] = 0;
}

uint32_t vi_haptics_tick(ViHaptics* h, uint32_t frame, uint64_t time, ViRumbleFn fn, void* user) {
    if (!h) return 1;
    if (!fn) return 0;
    auto routed = [&](uint32_t dev) {
        for (uint32_t p = 0; p < h->ports; ++p)
            if (h->route[p] == dev) return true;
        return false;
    };
    // Devices that lost their last route are stopped and their slots freed first. There are as
    // many slots as ports, so each newly routed device below then finds a free one.
    for (uint32_t i = 0; i < h->ports; ++i) {
        ViSlot& s = h->slot[i];
        if (!s.device || routed(s.device)) continue;
        if (s.last_low || s.last_high) fn(user, s.device, 0, 0, 0);
        s = ViSlot{};
    }
    for (uint32_t p = 0; p < h->ports; ++p) {
        const uint32_t dev = h->route[p];
        if (!dev) continue;
        bool has = false;
        // Ports that share a device share its slot.
        for (uint32_t i = 0; i < h->ports; ++i) has |= h->slot[i].device == dev;
        if (has) continue;
        for (uint32_t i = h->ports; i-- > 0;)
            if (!h->slot[i].device) {
                h->slot[i] = ViSlot{dev, 0, 0, 0};
                break;
            }
    }
    for (uint32_t i = 0; i < h->ports; ++i) {
        ViSlot& s = h->slot[i];
        if (!s.device) continue;
        uint16_t low = 0, high = 0;
        for (uint32_t p = 0; p < h->ports; ++p) {
            if (h->route[p] != s.device) continue;
            uint16_t l, hi;
            vi_haptics_values(h, p, frame, time, &l, &hi);
            low = std::max(low, l);
            high = std::max(high, hi);
        }
        // Silence is sent once, on the change from sound to none.
        if (!low && !high) {
            if (s.last_low || s.last_high) fn(user, s.device, 0, 0, 0);
            // With refresh 10, unchanged levels sent at time 100 go out again from time 110;
            // refresh 0 sends them on each tick.
            s.next_refresh = 0;
        } else if (h->refresh == 0 || time >= s.next_refresh || low != s.last_low || high != s.last_high) {
            fn(user, s.device, low, high, h->duration);
            s.next_refresh = time + h->refresh;
        }
        s.last_low = low;
        s.last_high = high;
    }
    return h->ports;
}

// Codes 1..32 are single buttons. Codes 100..111 are axis halves, odd for positive: 103 is axis 1
// above the threshold. Above 1000 the rest is a mask whose buttons must all be down, so 1003 needs
// buttons 1 and 2.
int vi_binding_held(const ViDeviceState* st, uint32_t code, int32_t threshold) {
    if (!st || code == 0) return 0;
    if (code <= 32) return (st->buttons >> (code - 1)) & 1;
    if (code >= 100 && code <= 111) {
        const int32_t v = st->axes[(code - 100) / 2];
        return (code & 1) ? v > threshold : v < -threshold;
    }
    if (code > 1000) {
        const uint32_t mask = code - 1000;
        return (st->buttons & mask) == mask;
    }
    return 0;
}

}  // extern "C"
