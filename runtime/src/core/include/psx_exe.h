// The PS-X EXE format: a 2048-byte header beginning "PS-X EXE", then the
// text image that is copied to its load address in guest RAM. Built in
// runtime/src/core/psx_exe.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

extern "C" {

constexpr uint32_t PSX_EXE_HEADER_BYTES = 2048;

struct PsxExeHeader {
    uint32_t pc;            // +0x10 initial pc
    uint32_t gp;            // +0x14 initial gp
    uint32_t text_addr;     // +0x18 load address
    uint32_t text_size;     // +0x1C bytes after the header, whole 2048-byte sectors
    uint32_t data_addr;     // +0x20
    uint32_t data_size;     // +0x24
    uint32_t bss_addr;      // +0x28 zero-filled on load
    uint32_t bss_size;      // +0x2C
    uint32_t stack_base;    // +0x30 (0 = keep the caller's sp)
    uint32_t stack_offset;  // +0x34
    char region[64];        // +0x4C, the marker text (NUL-terminated here)
};

// Checks the header and sizes against the current RAM size. 1 and the header
// on success; 0 with a message naming the offending field in err otherwise.
int psx_exe_parse(const uint8_t* data, size_t size, PsxExeHeader* out, char* err, size_t err_len);
// Parses, then copies the text into guest RAM and zero-fills the BSS; on a
// refusal nothing is written.
int psx_exe_load(const uint8_t* data, size_t size, PsxExeHeader* out, char* err, size_t err_len);
// Reads the file and loads it as psx_exe_load does.
int psx_exe_load_file(const char* path, PsxExeHeader* out, char* err, size_t err_len);
// pc, gp and (when the header gives a stack) sp and fp from the header.
void psx_exe_apply_registers(CPUState* cpu, const PsxExeHeader* hdr);

}  // extern "C"
