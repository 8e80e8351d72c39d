// What the kernel start-up leaves, laid out by the kernel tests: queue
// slots, one process on TCB 0, a second TCB, an empty event table, the
// kernel's own jump buffer.
#pragma once
#include <cstdint>
#include <cstring>

namespace bios_kernel {

constexpr uint32_t QSLOTS = 0x7000, PROC = 0x7020, TCB0 = 0x7100, TCB1 = 0x71C0, EVT = 0x7400;
constexpr uint32_t EVT_COUNT = 24;

inline void put_word(uint8_t* ram, uint32_t a, uint32_t v) { std::memcpy(ram + (a & 0x1FFFFF), &v, 4); }

inline void system_tables(uint8_t* ram) {
    std::memset(ram + QSLOTS, 0, 0x1000);
    const uint32_t words[][2] = {
        {0x100, QSLOTS},
        {0x104, 0x20},
        {0x108, PROC},
        {0x10C, 4},
        {PROC, TCB0},
        {0x110, TCB0},
        {0x114, 0xC0 * 2},
        {TCB0, 0x4000},
        {TCB1, 0x1000},
        {0x120, EVT},
        {0x124, 0x1C * EVT_COUNT},
        {0x4BF8, 0x4B4C},
    };
    for (const auto& w : words) put_word(ram, w[0], w[1]);
}

}  // namespace bios_kernel
