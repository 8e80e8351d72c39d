// Per-section rules of the state image: the size and content checks made
// before anything is applied, and the applies themselves.
#pragma once
#include <cstdint>
#include <span>

struct CPUState;

// The sections the container itself singles out.
enum : uint32_t {
    kSectionRam = 2,
    kSectionVram = 8,
    kSectionSpuRam = 10,
    kSectionDirtyPages = 14,
    kSectionModRecords = 22,
    kSectionReturnTcb = 24,
};

// What the writer knows of the image it is writing.
struct BootStateWrite {
    CPUState* ctx;
    const uint8_t* mods;  // the mod records, captured first
    uint32_t mods_len;
    uint32_t modmem;             // the mod memory's bytes; 0: none
    bool scale;                  // the guest cycle scale is not 1
    const uint32_t* load_delay;  // section 23's nine words
};

// One section of the image: its number and name, how the writer emits it and
// the reader's rules. A row the writer never emits has Out::none.
struct BootStateSection {
    // device: filled in place or staged; memory: bytes as they stand; small:
    // a few bytes never compressed; vram: the writer's own road.
    enum class Out : uint8_t { none, device, memory, small, vram };
    uint32_t id;
    const char* name;
    Out out = Out::none;
    bool (*written)(const BootStateWrite&) = nullptr;  // nullptr: in every image
    uint32_t (*len)(const BootStateWrite&) = nullptr;
    void (*fill)(const BootStateWrite&, uint8_t* dst) = nullptr;  // device and small
    const uint8_t* (*data)(const BootStateWrite&) = nullptr;      // memory
    uint32_t (*max_len)() = nullptr;
    bool (*valid)(const uint8_t* data, uint32_t len, uint32_t version) = nullptr;  // nullptr: any payload
    bool (*apply)(const uint8_t* data, uint32_t len, CPUState* ctx) = nullptr;     // nullptr: not applied here
    bool (*required)(uint32_t version) = nullptr;                                  // nullptr: optional
    bool once = false;                                                             // a second one refuses the image
};

// Every section, in the order the writer emits them; rows only read come last.
std::span<const BootStateSection> boot_state_sections();
// The row of id; nullptr for an id this format does not define.
const BootStateSection* boot_state_section(uint32_t id);
// The ids an image of version must hold, as a mask of 1 << id.
uint32_t boot_state_sections_required(uint32_t version);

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
