// The interpreter report (where guest code ran without a translation, split
// by place and by before/after the game's entry) and the BIOS-phase line.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct PcTableEntry {
    uint32_t pc;  // 0 = empty row
    uint64_t hits, insns, entries;
    uint32_t unit_crc;
    uint8_t unit_valid;
    uint32_t last_caller_ra;
};

struct InterpPreloadRecord {
    int32_t closed;
    uint64_t frame;
    uint32_t addresses[3];
    uint64_t hits[3], entries[3];
    uint64_t interpreter[5];  // blocks, instructions, aborts, guard yields, native hand-offs
    uint64_t miss_above_kernel[10], miss_kernel[10];
};

struct InterpMismatch {
    uint32_t range, len, at, live_byte, image_byte;
};

struct InterpReportInput {
    int32_t armed;
    uint32_t lo, hi;
    uint64_t native_blocked;
    uint32_t diverged_pages;
    uint64_t exact_mismatches;
    InterpMismatch last_mismatch;
    uint32_t kernel_end, text_lo, text_hi;
    uint64_t blocks_run, insns_run, aborts, guard_yields, native_handoffs;
    const PcTableEntry* pc_table;
    uint32_t pc_table_size;
    uint64_t miss_above_kernel[10], miss_kernel[10];
    InterpPreloadRecord preload;
};

struct BiosPhaseCounts {
    uint64_t hits[4];
    int32_t pcs[4];
    int32_t min_pc[4], max_pc[4];
};

void psx_interp_preload_counters(InterpPreloadRecord* rec, const uint64_t* interp5, const uint64_t* miss20);
InterpPreloadRecord* psx_interp_preload_close(PcTableEntry* table, uint32_t rows, uint32_t kernel_end, uint32_t text_lo,
                                              uint32_t text_hi, uint64_t frame, InterpPreloadRecord* rec);
uint64_t psx_interp_after_entry(uint64_t current, uint64_t preload, int closed);
const char* psx_interp_miss_reason_name(uint32_t index);
int psx_interp_report_json(char* buf, int size, const InterpReportInput* in);

// The report's input from the running machine: the interpreter's counters,
// the text guard, the loader's misses and the record taken at the game's entry.
void psx_interp_report_fill(InterpReportInput* in);

void bios_phase_report_install(void);
int bios_phase_report_lines(void);
int bios_phase_place(uint32_t addr);
void bios_phase_count_table(const PcTableEntry* rows, uint32_t count, BiosPhaseCounts* out);
int bios_phase_format(char* buf, int size, const char* end_name, uint64_t frame, const BiosPhaseCounts* counts);
// The interpreter's per-address table, when one is kept (null: none).
void bios_phase_set_pc_table(const PcTableEntry* rows, uint32_t count);

}  // extern "C"
