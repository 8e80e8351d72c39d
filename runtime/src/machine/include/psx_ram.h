// Main RAM and the CPU's words as the machine and its devices read them
// without the bus: where RAM is, its size and mirrors, the console's physical
// map, the live SR word and, for diagnostics, the function dispatched last and
// the pc of the last guest store (machine/ram.cpp, machine/cpu_notes.cpp).
#pragma once
#include <cstdint>

#include "psx_overlay_abi.h"

struct CPUState;

extern "C" {

constexpr uint32_t PSX_RAM_2MB = 0x200000u;
constexpr uint32_t PSX_RAM_8MB = 0x800000u;
constexpr uint32_t PSX_BIOS_BYTES = 0x80000u;   // 512 KiB ROM at 0x1FC00000
constexpr uint32_t PSX_SCRATCH_BYTES = 0x400u;  // 1 KiB at 0x1F800000

// Physical map (P = guest address AND 0x1FFFFFFF below KSEG2).
constexpr uint32_t PSX_SEG_MASK = 0x1FFFFFFFu;
constexpr uint32_t PSX_KSEG2 = 0xC0000000u;
constexpr uint32_t PSX_P_RAM_WINDOW = 0x00800000u;
constexpr uint32_t PSX_P_EXP1 = 0x1F000000u;  // expansion 1, 8 MiB
constexpr uint32_t PSX_P_SCRATCH = 0x1F800000u;
constexpr uint32_t PSX_P_IO = 0x1F801000u;
constexpr uint32_t PSX_P_IO_END = 0x1F804000u;
constexpr uint32_t PSX_P_SIO = 0x1F801040u;  // the pad and card port's registers
constexpr uint32_t PSX_P_SIO_END = 0x1F801060u;
constexpr uint32_t PSX_P_EXP2 = 0x1F802000u;  // expansion 2, 4 KiB (inside the I/O window)
constexpr uint32_t PSX_P_EXP2_END = 0x1F803000u;
constexpr uint32_t PSX_P_EXP3 = 0x1FA00000u;  // expansion 3, 2 MiB
constexpr uint32_t PSX_P_EXP3_END = 0x1FC00000u;
constexpr uint32_t PSX_P_BIOS = 0x1FC00000u;
constexpr uint32_t PSX_CACHE_CTRL_ADDR = 0xFFFE0130u;

// Hidden where the interpreter reads them every block: the program links
// statically, so they are reached directly, not through the offset table.
extern __attribute__((visibility("hidden"))) uint8_t* g_psx_ram;  // null before memory_init
extern uint32_t g_psx_ram_mask;                                   // 0x1FFFFF or 0x7FFFFF
extern uint32_t g_psx_ram_size;
extern uint32_t* g_psx_memory_sr_ptr;
extern uint32_t g_debug_current_func_addr;

void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);
// The published register record (psx_cpu_publish); null until one is.
extern CPUState* debug_cpu_ptr;

#pragma GCC visibility push(hidden)
extern PsxUnitClock g_psx_unit_clock;
#pragma GCC visibility pop

}  // extern "C"

// The pc of the last guest store lives in the units' clock block, where
// their stores publish it in one instruction.
inline constexpr uint32_t& g_debug_last_store_pc = g_psx_unit_clock.last_store_pc;
