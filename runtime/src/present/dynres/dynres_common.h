// What the two dynamic-resolution controllers share: the load predicted at
// another level and the time a level stays blocked from being stepped up to.
#pragma once
#include <algorithm>
#include <cstdint>

namespace dynres_common {

// The scaled share of the load grows with the pixel count, the rest stays.
template <class C>
double predict(const C* c, double load, int32_t from, int32_t to) {
    if (from <= 0 || to <= 0) return load;
    return load * ((double(to) * to) / (double(from) * from) * c->share + (1 - c->share));
}

template <class C>
double up_blocked_s(const C* c, int32_t level, double now) {
    if (level < 0 || level > 32) return 0;
    return std::max(0.0, c->up_blocked_until[level] - now);
}

// Forcing and holding drop the open window (counted as held when it had samples).
template <class C>
int32_t force(C* c, int32_t level, int samples) {
    if (level > 0) {
        c->forced = c->level = std::clamp(level, c->floor, c->ceiling);
        c->reason = "forced";
    } else {
        c->forced = 0;
        c->reason = "force released";
    }
    if (samples > 0) c->held_windows++;
    return c->level;
}

}  // namespace dynres_common
