// The CPU's write queue: stores to the slow regions wait in it for the bus
// while the CPU runs on; reads on the bus wait until it is empty.
#pragma once

#include <algorithm>
#include <cstdint>

namespace psx_bus_timing {

struct WriteQueue {
    static constexpr int DEPTH = 4;
    static constexpr uint32_t MAX_WAIT = 0xFFFFu;  // no entry holds the bus longer
    uint64_t done[DEPTH];                          // the cycle each entry is out on the bus (0 = free)
    uint32_t next;                                 // the entry the next store takes: the oldest
    uint64_t last;                                 // when the newest is out; 0 when all are

    void clear() { *this = WriteQueue{}; }
    // A store at now holding the bus busy cycles after the ones queued before
    // it; the cycles the CPU waits first, for a full queue's oldest entry.
    uint32_t store(uint64_t now, uint32_t busy) {
        uint64_t& slot = done[next];
        const uint32_t wait = slot > now ? uint32_t(std::min<uint64_t>(slot - now, MAX_WAIT)) : 0u;
        slot = last = std::max(now + wait, last) + busy;
        next = (next + 1) % DEPTH;
        return wait;
    }
    // The cycles a read at now waits for the queue to empty; it is then empty.
    uint32_t drain(uint64_t now) {
        const uint64_t l = last;
        clear();
        return l > now ? uint32_t(std::min<uint64_t>(l - now, MAX_WAIT)) : 0u;
    }
    // Oldest first, as cycles still to go from now.
    void save(uint64_t now, uint32_t* out) const {
        for (int i = 0; i < DEPTH; ++i) {
            const uint64_t d = done[(next + i) % DEPTH];
            out[i] = d > now ? uint32_t(std::min<uint64_t>(d - now, MAX_WAIT)) : 0u;
        }
    }
    // Entries go out in order, each within the bound.
    static bool valid(const uint32_t* in) {
        for (int i = 0; i < DEPTH; ++i)
            if (in[i] > MAX_WAIT || (i && in[i] && in[i] < in[i - 1])) return false;
        return true;
    }
    void restore(uint64_t now, const uint32_t* in) {
        clear();
        for (int i = 0; i < DEPTH; ++i)
            if (in[i]) last = done[i] = now + in[i];
    }
};

}  // namespace psx_bus_timing
