// The guest memory bus: RAM with mirrors, scratchpad, BIOS ROM, expansion
// regions, the I/O register decode and memory control. Built in
// runtime/src/core/memory.cpp.
#pragma once
#include <cstdint>

extern "C" {

constexpr uint32_t PSX_RAM_2MB = 0x200000u;
constexpr uint32_t PSX_RAM_8MB = 0x800000u;
constexpr uint32_t PSX_BIOS_BYTES = 0x80000u;     // 512 KiB ROM at 0x1FC00000
constexpr uint32_t PSX_SCRATCH_BYTES = 0x400u;    // 1 KiB at 0x1F800000

extern uint8_t* g_psx_ram;        // null before memory_init
extern uint32_t g_psx_ram_mask;   // 0x1FFFFF or 0x7FFFFF
extern uint32_t g_psx_ram_size;
extern uint32_t* g_psx_memory_sr_ptr;
extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;

// The six default accessors installed in CPUState.
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);

// Writes made by host code through the bus.
void psx_host_write_word(uint32_t addr, uint32_t value);
void psx_host_write_half(uint32_t addr, uint32_t value);
void psx_host_write_byte(uint32_t addr, uint32_t value);
int psx_peek_word(uint32_t addr, uint32_t* out);

uint32_t mmio_read32(uint32_t paddr);
uint32_t mmio_read16(uint32_t paddr);
uint32_t mmio_read8(uint32_t paddr);
void mmio_write32(uint32_t paddr, uint32_t value);
void mmio_write16(uint32_t paddr, uint32_t value);
void mmio_write8(uint32_t paddr, uint32_t value);

void memory_init(void);
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);
uint8_t* memory_get_ram_ptr(void);
uint32_t memory_get_ram_bytes(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint8_t* memory_get_bios_ptr(void);
uint32_t memory_get_bios_checksum(void);
// Copies a ROM image into the BIOS region (at most 512 KiB; the rest is zero).
int memory_load_bios(const uint8_t* data, uint32_t size);

}  // extern "C"
