// Per-section rules of the state image: the size and content checks made
// before anything is applied, and the applies themselves.
#pragma once
#include <cstdint>

struct CPUState;

// 1 when the payload of section id may be applied (ids without a rule are accepted).
bool boot_state_section_valid(uint32_t id, const uint8_t* data, uint32_t len, uint32_t version);
// 1 for the ids this image format defines.
bool boot_state_section_known(uint32_t id);
// The largest payload a section of id can validly hold, so a compressed one is
// inflated only to a size its rule could accept; 0 for ids without a rule.
uint32_t boot_state_section_max_len(uint32_t id);
// Applies one checked section; false when the device refused it.
bool boot_state_section_apply(uint32_t id, const uint8_t* data, uint32_t len, CPUState* ctx);
// Section 5 payload (48 bytes) from the root counters.
void boot_state_timers_write(uint8_t* dst);
// Section 19 payload (12 bytes) from the guest cycle scale's gates.
void boot_state_cycle_scale_write(uint8_t* dst);
// Section 23 words; false when the pending load cannot be saved.
bool boot_state_load_delay_words(uint32_t out[9]);
// Section 24 against the kernel's TCB table in the image's RAM.
bool boot_state_tcb_valid(const uint8_t* data, uint32_t len, const uint8_t* ram, uint32_t ram_len);
// VRAM just loaded: the raw-sink mirror follows it while dirty tracking is on.
extern "C" void boot_state_vram_mirror_store(const uint8_t* vram);
