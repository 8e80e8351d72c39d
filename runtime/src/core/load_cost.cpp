// Guest loads through the cycle-cost model, for translated code that takes
// them out of line: a load costs what its code region charges one (the
// interpreter's block charge counts the same), then reads through the CPU's
// accessors. And a block run precisely by the interpreter when an event
// falls inside it.
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_gte.h"
#include "psx_interp.h"

extern "C" {

uint32_t psx_cyc_load_cost(uint32_t pc) { return psx_load_cycles(pc); }

uint32_t psx_cyc_lwc2_cost(uint32_t pc) { return psx_load_cycles(pc); }

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t pc, uint32_t addr) {
    psx_cyc_charge(psx_load_cycles(pc));
    return cpu->read_word(addr);
}

uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t pc, uint32_t addr) {
    psx_cyc_charge(psx_load_cycles(pc));
    return cpu->read_half(addr) & 0xFFFFu;
}

uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t pc, uint32_t addr) {
    psx_cyc_charge(psx_load_cycles(pc));
    return cpu->read_byte(addr) & 0xFFu;
}

void psx_cyc_lwc2_read(CPUState* cpu, uint32_t pc, uint32_t addr, uint32_t reg) {
    psx_cyc_charge(psx_load_cycles(pc));
    gte_write_data(cpu, reg & 31u, cpu->read_word(addr));
}

// The block of run instructions at pc, interpreted; 1 when it ran (the next
// pc is in cpu->pc), 0 when pc is no code the interpreter can run.
int psx_slice_block_impl(CPUState* cpu, uint32_t pc, uint32_t run) {
    if (!cpu || !run || (pc & 3)) return 0;
    const uint32_t end = pc + 4u * run;
    if (dirty_ram_run_span(cpu, pc, end, 0)) {
        cpu->pc = end;  // it ran through to the block's end
        return 1;
    }
    PsxSpanFailureRecord f{};
    dirty_ram_span_last_failure(&f);
    return f.reason == PSX_SPAN_LEFT ? 1 : 0;  // a branch left the block
}

}  // extern "C"
