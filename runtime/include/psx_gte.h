// Geometry coprocessor face for the interpreter and translated code.
// Built in runtime/src/gte.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

// Runs one COP2 command (the instruction word's low 25 bits) on the context.
void gte_execute(CPUState* cpu, uint32_t command);
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);           // MFC2 / SWC2
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t v);  // MTC2 / LWC2
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);           // CFC2
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t v);  // CTC2

}  // extern "C"
