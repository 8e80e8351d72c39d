// The system tables the kernel start-up builds, laid out by a test: queue
// slots, one process on TCB 0, a second TCB, an empty event table, the
// kernel's own jump buffer, and a guest event handler that counts its calls.
#pragma once
#include <cstring>

#include "bios_diff.h"

namespace kernel_test {

constexpr uint32_t QSLOTS = 0x7000, PROC = 0x7020, TCB0 = 0x7100, TCB1 = 0x71C0, EVT = 0x7400;
constexpr uint32_t EVT_COUNT = 24;
constexpr uint32_t HANDLER = 0x7800;  // a guest event handler: counts its calls at 0x7880
constexpr uint32_t HANDLER_COUNT = 0x7880, HANDLER_ARGS = 0x7884;

inline uint32_t rd(const uint8_t* ram, uint32_t a) {
    uint32_t v;
    std::memcpy(&v, ram + (a & 0x1FFFFF), 4);
    return v;
}
inline void wr(uint8_t* ram, uint32_t a, uint32_t v) { std::memcpy(ram + (a & 0x1FFFFF), &v, 4); }

// What the kernel start-up leaves: queue slots, one process on TCB 0, a
// second TCB, an empty event table, the kernel's own jump buffer.
inline void kernel_tables(uint8_t* ram) {
    std::memset(ram + QSLOTS, 0, 0x1000);
    wr(ram, 0x100, QSLOTS);
    wr(ram, 0x104, 0x20);
    wr(ram, 0x108, PROC);
    wr(ram, 0x10C, 4);
    wr(ram, PROC, TCB0);
    wr(ram, 0x110, TCB0);
    wr(ram, 0x114, 0xC0 * 2);
    wr(ram, TCB0, 0x4000);
    wr(ram, TCB1, 0x1000);
    wr(ram, 0x120, EVT);
    wr(ram, 0x124, 0x1C * EVT_COUNT);
    wr(ram, 0x4BF8, 0x4B4C);
    // handler: [HANDLER_COUNT]++, [HANDLER_ARGS] = a0 ^ a1, clobbers a0/a1/t0
    const uint32_t code[] = {
        0x8C087880,  // lw t0, 0x7880(zero)
        0x00852026,  // xor a0, a0, a1
        0x25080001,  // addiu t0, t0, 1
        0xAC087880,  // sw t0, 0x7880(zero)
        0xAC047884,  // sw a0, 0x7884(zero)
        0x24050000,  // addiu a1, zero, 0
        0x03E00008,  // jr ra
        0x24040000,  // addiu a0, zero, 0
    };
    for (uint32_t i = 0; i < 8; i++) wr(ram, HANDLER + 4 * i, code[i]);
}

inline void link(uint8_t* ram, uint32_t slot, uint32_t entry) {
    wr(ram, entry, rd(ram, QSLOTS + 8 * slot));
    wr(ram, QSLOTS + 8 * slot, entry);
}

}  // namespace kernel_test
