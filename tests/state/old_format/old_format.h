// The previous format's writers and readers of the device sections, frozen
// as test-only code: what states saved before the one-list walks were
// written with, and how they were read.
#pragma once
#include <cstdint>

// Declares the functions that turn each device's state into a flat byte section and back. No
// writer takes a buffer size, so the caller must provide enough room beforehand, using the
// section's size function where there is one. Readers take the section's length and report the
// outcome as an int.
struct CPUState;

namespace old_format {

uint32_t cdrom_bytes(void);
void cdrom_write(uint8_t* buffer);
int cdrom_validate(const uint8_t* d, uint32_t size);
int cdrom_read(const uint8_t* d, uint32_t size);

// Judges the length alone; the contents are checked inside spu_read, which leaves the SPU state as
// it was when they fail.
int spu_len_ok(uint32_t size);
void spu_write(uint8_t* dst);
int spu_read(const uint8_t* src, uint32_t size);

uint32_t mdec_bytes(void);
void mdec_write(uint8_t* b);
int mdec_validate(const uint8_t* d, uint32_t size);
int mdec_read(const uint8_t* d, uint32_t size);

uint32_t sio_bytes(void);
void sio_write(uint8_t* buffer);
int sio_validate(const uint8_t* buffer, uint32_t size);
int sio_read(const uint8_t* buffer, uint32_t size);

void gpu_write(uint8_t* buffer);
int gpu_validate(const uint8_t* data, uint32_t size);
int gpu_read(const uint8_t* data, uint32_t size);

void dma_write(uint8_t* dst);
int dma_read(const uint8_t* data, uint32_t len);

void irq_write(uint8_t* dst);
// Accepts 12 or 8 bytes without looking at the contents; irq_read sets the cycles since vblank to
// 0 for the 8-byte form.
int irq_validate(const uint8_t* d, uint32_t len);
int irq_read(const uint8_t* d, uint32_t len);

void timers_write(uint8_t* dst);
int timers_validate(const uint8_t* d, uint32_t len);
int timers_read(const uint8_t* d, uint32_t len);

void cpu_timing_write(const CPUState* cpu, uint8_t* dst);
int cpu_timing_read(CPUState* cpu, const uint8_t* data, uint32_t len);

void mod_memory_write(uint8_t* dst);
int mod_memory_validate(const uint8_t* data, uint32_t len);
int mod_memory_read(const uint8_t* data, uint32_t len);

void cycle_scale_write(uint8_t* dst);
int cycle_scale_validate(const uint8_t* d, uint32_t len);
int cycle_scale_read(const uint8_t* d, uint32_t len);

void spu_cd_write(uint8_t* dst);
int spu_cd_read(const uint8_t* src, uint32_t size);

void memory_control_write(uint8_t* dst);
int memory_control_validate(const uint8_t* data, uint32_t len);
int memory_control_read(const uint8_t* data, uint32_t len);

}  // namespace old_format
