// The interpreter's rare roads: guest exceptions, load-use timing carried
// between blocks, and precision tracking after each instruction.
#include <cstdio>

#include "core/interp_ops.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_irq.h"

namespace {

const char* exception_name(uint32_t code) {
    switch (code) {
    case PSX_EXC_ADEL: return "ADEL";
    case PSX_EXC_ADES: return "ADES";
    case PSX_EXC_SYSCALL: return "SYSCALL";
    case PSX_EXC_BREAK: return "BREAK";
    case PSX_EXC_RI: return "RESERVED INSTRUCTION";
    case PSX_EXC_CPU: return "COPROCESSOR UNUSABLE";
    case PSX_EXC_OVF: return "OVERFLOW";
    default: return "EXCEPTION";
    }
}

}  // namespace

void interp_exception(CPUState* cpu, uint32_t code, uint32_t pc, int in_ds, uint32_t branch_pc, uint32_t bad,
                      uint32_t detail) {
    if (!psx_exception_vector_ready(cpu)) {
        char msg[128];
        if (code == PSX_EXC_BREAK)
            std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X (no exception handler)", pc, detail);
        else if (code == PSX_EXC_ADEL || code == PSX_EXC_ADES)
            std::snprintf(msg, sizeof msg, "%s: addr=0x%08X PC=0x%08X (no exception handler)", exception_name(code),
                          bad, pc);
        else std::snprintf(msg, sizeof msg, "%s @ PC=0x%08X (no exception handler)", exception_name(code), pc);
        psx_fatal_halt(msg);
    }
    psx_exception_enter(cpu, code, in_ds ? branch_pc : pc, in_ds, bad);
}

// Load-use timing at block granularity: each instruction of the block may
// absorb one cycle from the counter read_absorb_which names, then a pending
// delayed load (MFC0, a GTE read) lands its absorb count in its register's
// counter. Returns the block charge left.
uint32_t interp_absorb_read_timing(CPUState* cpu, uint32_t cost, uint32_t run) {
    uint8_t& c = cpu->read_absorb[interp_absorb_slot(cpu)];
    uint32_t a = c < run ? c : run;
    if (a > cost) a = cost;
    c = uint8_t(c - a);
    cost -= a;
    if (cpu->ld_which != PSX_NO_REG) {
        const uint32_t w = cpu->ld_which > PSX_NO_REG ? PSX_NO_REG : cpu->ld_which;
        cpu->read_absorb[w] = uint8_t(cpu->ld_absorb);
        cpu->read_fudge = uint8_t(w);
        cpu->read_absorb_which = uint8_t(cpu->read_absorb_which | (w & 31));
        cpu->ld_which = PSX_NO_REG;
    }
    return cost;
}

// Precision tracking of the instruction just executed: its word, the operand
// values it read (rs and rt before it ran), the delayed load pending from the
// previous instruction (ld_r) and the one this instruction started (nld_r).
// The load-delay window keeps a loaded register's shadow out of the delay
// slot, as the register itself is.
void interp_pgxp_after(CPUState* cpu, const InterpOp* op, uint32_t w, uint32_t pa, uint32_t pb, uint32_t ld_r,
                       uint32_t nld_r, uint32_t nld_v) {
    const uint8_t k = interp_op_base(op->kind);
    const uint32_t* r = cpu->gpr;
    if (nld_r) psx_pgxp_load_delay_prepare(nld_r);
    if (k >= OP_SLL && k <= OP_ADDI) {
        uint32_t a = pa, b = pb;
        if (k <= OP_SRA) {
            a = pb;
            b = op->imm;
        } else if (k <= OP_SRAV) {
            a = pb;
            b = pa;
        } else if (k >= OP_ADDIU && k <= OP_XORI) b = op->imm;
        else if (k == OP_LUI) a = b = 0;
        else if (k == OP_ADDI) b = op->imm;
        psx_pgxp_alu(cpu, w, r[op->d], a, b);
    } else if (k == OP_MFHI || k == OP_MFLO) {
        psx_pgxp_alu(cpu, w, r[op->d], k == OP_MFHI ? cpu->hi : cpu->lo, 0);
    } else if (k == OP_MTHI || k == OP_MTLO) {
        psx_pgxp_alu(cpu, w, k == OP_MTHI ? cpu->hi : cpu->lo, pa, 0);
    } else if (k >= OP_MULT && k <= OP_DIVU) {
        psx_pgxp_muldiv(cpu, w, cpu->hi, cpu->lo, pa, pb);
    } else if (k >= OP_LB && k <= OP_LWR) {
        psx_pgxp_load(cpu, w, pa + op->imm, nld_v);
    } else if (k >= OP_SB && k <= OP_SWR) {
        psx_pgxp_store(cpu, w, pa + op->imm, pb);
    } else if (k == OP_MFC0) {
        psx_pgxp_alu(cpu, w, nld_v, 0, 0);
    } else if (k == OP_MFC2 || k == OP_CFC2) {
        psx_pgxp_cop2(cpu, w, nld_v, 0);
    } else if (k == OP_MTC2 || k == OP_CTC2) {
        psx_pgxp_cop2(cpu, w, pb, 0);
    }
    if (ld_r) psx_pgxp_load_delay_end(ld_r, op->d == ld_r);
    if (nld_r) {
        psx_pgxp_load_delay_arm(nld_r);
        psx_pgxp_load_delay_begin(nld_r);
    }
}

// The register takes its loaded shadow back (unless the slot's instruction
// wrote it) and the window closes: no later step may complete it again.
void interp_pgxp_land(uint32_t ld_r, int written) {
    psx_pgxp_load_delay_end(ld_r, written);
    psx_pgxp_load_delay_discard();
}
