// Access times of the slow regions, worked out from the memory control's
// delay/size registers and its common delay register as the bus would.
#pragma once

#include <cstdint>

namespace psx_bus_timing {

// The regions with a delay/size register of their own, in the order of the
// registers' indices in the memory control block (words 2 to 7).
enum Region : int { EXP1 = 0, EXP3 = 1, BIOS = 2, SPU = 3, CDROM = 4, EXP2 = 5, REGIONS = 6 };
constexpr int delay_index(int region) { return region + 2; }
constexpr int COMMON_DELAY_INDEX = 8;

// CPU cycles of one access of 1, 2 or 4 bytes. The first bus cycle waits for
// its lead time (a read's floating release, common delay 2; a write's hold,
// common delay 1) and the access delay; every following one also for the
// recovery time (common delay 0), and the strobe-early time (common delay 3)
// sets a floor on both. The devices on the I/O page and expansion 3 answer
// one cycle later through the bridge. An 8-bit bus takes a word in four bus cycles, a 16-bit
// one in two.
constexpr uint32_t access_cycles(uint32_t delay_size, uint32_t common, int width, bool bridged, bool write) {
    const uint32_t access = write ? delay_size & 15u : (delay_size >> 4) & 15u;
    const uint32_t recovery = common & 15u, strobe = (common >> 12) & 15u;
    const uint32_t lead = write ? (common >> 4) & 15u : (common >> 8) & 15u;
    uint32_t first = (delay_size & (write ? 1u << 9 : 1u << 10)) ? lead : 0;
    uint32_t seq = first + ((delay_size & (1u << 8)) ? recovery : 0);
    if (first < 6) first += 1;
    first += access + 2;
    seq += access + 2;
    if (delay_size & (1u << 11)) {
        if (first < strobe + 6) first = strobe + 6;
        if (seq < strobe + 2) seq = strobe + 2;
    }
    if (bridged) first += 1;
    const bool wide = (delay_size & (1u << 12)) != 0;
    const uint32_t cycles = wide ? (width == 4 ? 2u : 1u) : uint32_t(width);
    return first + (cycles - 1) * seq;
}
constexpr uint32_t read_cycles(uint32_t delay_size, uint32_t common, int width, bool bridged) {
    return access_cycles(delay_size, common, width, bridged, false);
}
// A partial-word load (LWL, LWR) of the bytes in lanes (bit n: byte n of
// the word) runs only the bus cycles that carry them. The cycles it skips
// still set the timing of the first it runs: one past the word's first pays
// the recovery time, as the word's later cycles do.
constexpr uint32_t partial_read_cycles(uint32_t delay_size, uint32_t common, uint32_t lanes, bool bridged) {
    const bool wide = (delay_size & (1u << 12)) != 0;
    const uint32_t per = wide ? 2u : 1u, n = 4u / per, one = (1u << per) - 1u;
    const uint32_t first = access_cycles(delay_size, common, 1, bridged, false);
    const uint32_t seq = access_cycles(delay_size, common, wide ? 4 : 2, bridged, false) - first;
    int lo = -1, hi = -1;
    for (uint32_t i = 0; i < n; ++i)
        if (lanes & (one << (i * per))) {
            if (lo < 0) lo = int(i);
            hi = int(i);
        }
    if (lo < 0) return 0;
    return (lo == 0 ? first : seq) + uint32_t(hi - lo) * seq;
}
static_assert(partial_read_cycles(0x200931E1u, 0x00031125u, 0x3u, true) +
                      partial_read_cycles(0x200931E1u, 0x00031125u, 0xCu, true) ==
                  read_cycles(0x200931E1u, 0x00031125u, 4, true),
              "the two halves of a word split over two partial loads cost the word");
constexpr uint32_t write_cycles(uint32_t delay_size, uint32_t common, int width, bool bridged) {
    return access_cycles(delay_size, common, width, bridged, true);
}

// What a load of the program's code already pays in the block charge: its
// issue cycle and the four of a main-RAM load (the BIOS's code never waits).
constexpr uint32_t CHARGED_PER_LOAD = 5;
// Loads from the scratchpad and the cache control, faster than main RAM:
// they answer in the load's own cycle.
constexpr uint32_t SCRATCH_LOAD_CYCLES = 1;
// Loads from the registers of the I/O page outside the regions with a delay
// register of their own answer two cycles after their issue, at every width.
constexpr uint32_t IO_LOAD_CYCLES = 3;
constexpr uint32_t IO_READ_REFUND = CHARGED_PER_LOAD - IO_LOAD_CYCLES;

}  // namespace psx_bus_timing
