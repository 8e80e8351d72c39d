// Placeholder GTE until the coprocessor is built: register moves reach the
// architectural copy in CPUState, commands compute nothing.
#include "cpu_state.h"
#include "psx_gte.h"

extern "C" {
void gte_execute(CPUState*, uint32_t) {}
uint32_t gte_read_data(CPUState* cpu, uint32_t reg) { return cpu->gte_data[reg & 31]; }
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t v) { cpu->gte_data[reg & 31] = v; }
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) { return cpu->gte_ctrl[reg & 31]; }
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t v) { cpu->gte_ctrl[reg & 31] = v; }
}
