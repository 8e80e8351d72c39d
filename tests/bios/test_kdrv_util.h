// The kernel drivers' tests: the booted BIOS plus the system tables the
// kernel start-up builds (queue slots, one process, the event table), the
// drivers' queue entries and events, and a guest event handler that logs
// the kind of every event it is called for.
#pragma once
#include <cstring>
#include <vector>

#include "bios_diff.h"
#include "bios_kernel_tables.h"

namespace kdrv {

using namespace bios_diff_detail;

using bios_kernel::QSLOTS, bios_kernel::EVT, bios_kernel::EVT_COUNT;
constexpr uint32_t ENTRIES = 0x7A00;                  // the drivers' queue entries
constexpr uint32_t WAIT = 0x7C00;                     // guest loop: until [a0] == a1
constexpr uint32_t HANDLER = 0x7D00;                  // guest event handler
constexpr uint32_t LOG_COUNT = 0x7E00, LOG = 0x7E04;  // kinds the handler saw

inline uint32_t rd(const uint8_t* ram, uint32_t a) {
    uint32_t v;
    std::memcpy(&v, ram + (a & 0x1FFFFF), 4);
    return v;
}
inline void wr(uint8_t* ram, uint32_t a, uint32_t v) { std::memcpy(ram + (a & 0x1FFFFF), &v, 4); }
inline void code(uint8_t* ram, uint32_t a, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) wr(ram, a, w), a += 4;
}

inline void link(uint8_t* ram, uint32_t slot, uint32_t entry) {
    wr(ram, entry, rd(ram, QSLOTS + 8 * slot));
    wr(ram, QSLOTS + 8 * slot, entry);
}

// Queue slots, one process on TCB 0, the event table with one handler-mode
// block per kind of the given class, the wait loop and the handler.
inline void kernel_tables(uint8_t* ram, uint32_t cls, const std::vector<uint32_t>& kinds) {
    bios_kernel::system_tables(ram);
    for (size_t i = 0; i < kinds.size(); i++) {
        const uint32_t b = EVT + 0x1C * uint32_t(i);
        wr(ram, b + 0, cls);
        wr(ram, b + 4, 0x2000);
        wr(ram, b + 8, kinds[i]);
        wr(ram, b + 0xC, 0x1000);
        wr(ram, b + 0x10, HANDLER);
    }
    code(ram, HANDLER,
         {
             0x8C087E00,  // lw t0, LOG_COUNT(zero)
             0x00000000,  // nop
             0x00084880,  // sll t1, t0, 2
             0xAD257E04,  // sw a1, LOG(t1)
             0x25080001,  // addiu t0, t0, 1
             0x03E00008,  // jr ra
             0xAC087E00,  // sw t0, LOG_COUNT(zero)
         });
    code(ram, WAIT,
         {
             0x8C880000,  // lw t0, 0(a0)
             0x00000000,  // nop
             0x1505FFFD,  // bne t0, a1, WAIT
             0x00000000,  // nop
             0x03E00008,  // jr ra
             0x00000000,  // nop
         });
}

inline std::vector<uint32_t> events_seen(const uint8_t* ram) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < rd(ram, LOG_COUNT) && i < 64; i++) out.push_back(rd(ram, LOG + 4 * i));
    return out;
}
inline void forget_events(uint8_t* ram) { wr(ram, LOG_COUNT, 0); }

// Calls a guest routine natively on the machine as it stands; false when it
// did not return within the bound.
inline bool call(CPUState& cpu, uint32_t pc, std::initializer_list<uint32_t> args = {}, uint64_t bound = RUN_CYCLES) {
    int r = 4;
    for (uint32_t a : args) cpu.gpr[r++] = a;
    cpu.gpr[29] = STACK;
    cpu.gpr[31] = STOP;
    psx_scheduler_set_cycle_limit(psx_get_cycle_count() + bound);
    psx_dispatch_call(&cpu, pc, STOP);
    psx_scheduler_set_cycle_limit(0);
    const bool stopped = psx_scheduler_stop_requested();
    psx_scheduler_clear_stop();
    return !stopped;
}

// The guest waits, interrupts on, until the word at addr holds value.
inline bool wait_for(CPUState& cpu, uint32_t addr, uint32_t value, uint64_t bound = 20000000) {
    return call(cpu, 0x80000000u | WAIT, {addr, value}, bound);
}

}  // namespace kdrv
