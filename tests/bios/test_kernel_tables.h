// The kernel tests' machine: the system tables of bios_kernel_tables.h, a
// guest event handler that counts its calls, and queue links.
#pragma once
#include <cstring>

#include "bios_diff.h"
#include "bios_kernel_tables.h"

namespace kernel_test {

using bios_kernel::QSLOTS, bios_kernel::PROC, bios_kernel::TCB0, bios_kernel::TCB1, bios_kernel::EVT,
    bios_kernel::EVT_COUNT;
constexpr uint32_t HANDLER = 0x7800;  // a guest event handler: counts its calls at 0x7880
constexpr uint32_t HANDLER_COUNT = 0x7880, HANDLER_ARGS = 0x7884;

inline uint32_t rd(const uint8_t* ram, uint32_t a) {
    uint32_t v;
    std::memcpy(&v, ram + (a & 0x1FFFFF), 4);
    return v;
}
inline void wr(uint8_t* ram, uint32_t a, uint32_t v) { std::memcpy(ram + (a & 0x1FFFFF), &v, 4); }

// The start-up's tables and the handler.
inline void kernel_tables(uint8_t* ram) {
    bios_kernel::system_tables(ram);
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
