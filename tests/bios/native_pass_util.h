// Accessors that pass every access on to the bus's own and count it: with
// one of them in a CPU, translated code's inline and direct roads for that
// width and direction are shut and its accesses take the span services.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "psx_memory.h"

namespace native_pass {

inline uint32_t g_reads, g_writes;
inline uint32_t byte(uint32_t a) { return ++g_reads, psx_read_byte(a); }
inline uint32_t half(uint32_t a) { return ++g_reads, psx_read_half(a); }
inline uint32_t word(uint32_t a) { return ++g_reads, psx_read_word(a); }
inline void store_byte(uint32_t a, uint32_t v) { ++g_writes, psx_write_byte(a, v); }
inline void store_half(uint32_t a, uint32_t v) { ++g_writes, psx_write_half(a, v); }
inline void store_word(uint32_t a, uint32_t v) { ++g_writes, psx_write_word(a, v); }

// The passing accessor for accesses of width bytes, loads or stores.
inline void install(CPUState& cpu, int width, bool load) {
    switch (width * (load ? 1 : -1)) {
    case 1: cpu.read_byte = byte; break;
    case 2: cpu.read_half = half; break;
    case 4: cpu.read_word = word; break;
    case -1: cpu.write_byte = store_byte; break;
    case -2: cpu.write_half = store_half; break;
    case -4: cpu.write_word = store_word; break;
    default: break;
    }
}

inline void defaults(CPUState& cpu) {
    cpu.read_byte = psx_read_byte;
    cpu.read_half = psx_read_half;
    cpu.read_word = psx_read_word;
    cpu.write_byte = psx_write_byte;
    cpu.write_half = psx_write_half;
    cpu.write_word = psx_write_word;
}

}  // namespace native_pass
