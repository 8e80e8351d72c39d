// The step loop's dispatch tables by op kind: label addresses of
// psx_interp_run, so this is included once, inside it, before its first use.
#pragma once

// Threaded dispatch: every handler jumps straight to the next one.
static const void* const k_ops[] = {
    &&L_OP_NOP,          &&L_OP_SLL,  &&L_OP_SRL,  &&L_OP_SRA,     &&L_OP_SLLV,     &&L_OP_SRLV,
    &&L_OP_SRAV,         &&L_OP_ADDU, &&L_OP_SUBU, &&L_OP_AND,     &&L_OP_OR,       &&L_OP_XOR,
    &&L_OP_NOR,          &&L_OP_SLT,  &&L_OP_SLTU, &&L_OP_ADDIU,   &&L_OP_SLTI,     &&L_OP_SLTIU,
    &&L_OP_ANDI,         &&L_OP_ORI,  &&L_OP_XORI, &&L_OP_LUI,     &&L_OP_ADD,      &&L_OP_SUB,
    &&L_OP_ADDI,         &&L_OP_MFHI, &&L_OP_MFLO, &&L_OP_MTHI,    &&L_OP_MTLO,     &&L_OP_MULT,
    &&L_OP_MULTU,        &&L_OP_DIV,  &&L_OP_DIVU, &&L_OP_LB,      &&L_OP_LBU,      &&L_OP_LH,
    &&L_OP_LHU,          &&L_OP_LW,   &&L_OP_LWL,  &&L_OP_LWR,     &&L_OP_SB,       &&L_OP_SH,
    &&L_OP_SW,           &&L_OP_SWL,  &&L_OP_SWR,  &&L_OP_BEQ,     &&L_OP_BNE,      &&L_OP_BLEZ,
    &&L_OP_BGTZ,         &&L_OP_BLTZ, &&L_OP_BGEZ, &&L_OP_BLTZAL,  &&L_OP_BGEZAL,   &&L_OP_J,
    &&L_OP_JAL,          &&L_OP_JR,   &&L_OP_JALR, &&L_OP_SYSCALL, &&L_OP_BREAK,    &&L_OP_RESERVED,
    &&L_OP_COP_UNUSABLE, &&L_OP_MFC0, &&L_OP_MTC0, &&L_OP_RFE,     &&L_OP_COP2_CMD, &&L_OP_MFC2,
    &&L_OP_CFC2,         &&L_OP_MTC2, &&L_OP_CTC2, &&L_OP_LWC2,    &&L_OP_SWC2,     &&L_OP_PAGE_END,
    &&L_OP_LB,           &&L_OP_LBU,  &&L_OP_LH,   &&L_OP_LHU,     &&L_OP_LW,       &&L_OP_BEQ,
    &&L_OP_BNE,          &&L_OP_BLEZ, &&L_OP_BGTZ, &&L_OP_BLTZ,    &&L_OP_BGEZ,     &&L_OP_BLTZAL,
    &&L_OP_BGEZAL,       &&L_OP_J,    &&L_OP_JAL,  &&L_OP_JR,      &&L_OP_JALR,
};
// The count check catches a kind added without an entry, which would otherwise make the dispatch
// read past the array. It cannot see order: two swapped labels still pass, so a new kind needs its
// label at the same position in all four tables. Positions 72 to 88, after the page end at 71,
// belong to the kinds fuse_nops gives to a load or transfer with a NOP behind it. Here they share
// the plain handlers, and the NOP still has its own record in the page.
static_assert(sizeof k_ops / sizeof k_ops[0] == OP_KINDS);
// The same with the register-only operations and the branches that skip the slow test.
static const void* const k_fast[] = {
    &&F_OP_NOP,          &&F_OP_SLL,  &&F_OP_SRL,  &&F_OP_SRA,     &&F_OP_SLLV,     &&F_OP_SRLV,
    &&F_OP_SRAV,         &&F_OP_ADDU, &&F_OP_SUBU, &&F_OP_AND,     &&F_OP_OR,       &&F_OP_XOR,
    &&F_OP_NOR,          &&F_OP_SLT,  &&F_OP_SLTU, &&F_OP_ADDIU,   &&F_OP_SLTI,     &&F_OP_SLTIU,
    &&F_OP_ANDI,         &&F_OP_ORI,  &&F_OP_XORI, &&F_OP_LUI,     &&L_OP_ADD,      &&L_OP_SUB,
    &&L_OP_ADDI,         &&L_OP_MFHI, &&L_OP_MFLO, &&L_OP_MTHI,    &&L_OP_MTLO,     &&L_OP_MULT,
    &&L_OP_MULTU,        &&L_OP_DIV,  &&L_OP_DIVU, &&F_OP_LB,      &&F_OP_LBU,      &&F_OP_LH,
    &&F_OP_LHU,          &&F_OP_LW,   &&F_OP_LWL,  &&F_OP_LWR,     &&F_OP_SB,       &&F_OP_SH,
    &&F_OP_SW,           &&L_OP_SWL,  &&L_OP_SWR,  &&F_OP_BEQ,     &&F_OP_BNE,      &&F_OP_BLEZ,
    &&F_OP_BGTZ,         &&F_OP_BLTZ, &&F_OP_BGEZ, &&F_OP_BLTZAL,  &&F_OP_BGEZAL,   &&F_OP_J,
    &&F_OP_JAL,          &&F_OP_JR,   &&F_OP_JALR, &&L_OP_SYSCALL, &&L_OP_BREAK,    &&L_OP_RESERVED,
    &&L_OP_COP_UNUSABLE, &&L_OP_MFC0, &&L_OP_MTC0, &&L_OP_RFE,     &&L_OP_COP2_CMD, &&L_OP_MFC2,
    &&L_OP_CFC2,         &&L_OP_MTC2, &&L_OP_CTC2, &&L_OP_LWC2,    &&L_OP_SWC2,     &&L_OP_PAGE_END,
    &&N_OP_LB,           &&N_OP_LBU,  &&N_OP_LH,   &&N_OP_LHU,     &&N_OP_LW,       &&N_OP_BEQ,
    &&N_OP_BNE,          &&N_OP_BLEZ, &&N_OP_BGTZ, &&N_OP_BLTZ,    &&N_OP_BGEZ,     &&N_OP_BLTZAL,
    &&N_OP_BGEZAL,       &&N_OP_J,    &&N_OP_JAL,  &&N_OP_JR,      &&N_OP_JALR,
};
// An entry that stays on an L_ label shares the full handler with k_ops. ADDU at position 7 has a
// quick form, while ADD at 22, which can trap on overflow, does not; HI/LO, multiply, divide and
// coprocessor work stay on the full handlers too. Loads and the plain stores SB, SH and SW also
// have quick forms. From position 72 on, the paired kinds get N_ handlers of their own. LWL and
// LWR have no paired kind, so they appear once.
static_assert(sizeof k_fast / sizeof k_fast[0] == OP_KINDS);
// Delay slots of quickly decided branches.
static const void* const k_ds[] = {
    &&D_OP_NOP,   &&D_OP_SLL,   &&D_OP_SRL,   &&D_OP_SRA,   &&D_OP_SLLV,  &&D_OP_SRLV,  &&D_OP_SRAV,  &&D_OP_ADDU,
    &&D_OP_SUBU,  &&D_OP_AND,   &&D_OP_OR,    &&D_OP_XOR,   &&D_OP_NOR,   &&D_OP_SLT,   &&D_OP_SLTU,  &&D_OP_ADDIU,
    &&D_OP_SLTI,  &&D_OP_SLTIU, &&D_OP_ANDI,  &&D_OP_ORI,   &&D_OP_XORI,  &&D_OP_LUI,   &&L_DS_OTHER, &&L_DS_OTHER,
    &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER,
    &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER,
    &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER,
    &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER,
    &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER,
    &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER,
    &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER,
    &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER, &&L_DS_OTHER,
    &&L_DS_OTHER,
};
// Positions 0 to 21, NOP to LUI, write at most one register and can neither trap nor touch memory;
// from ADD at 22 on, everything shares one label. That includes the page end at 71, which a branch
// in the page's last word finds as its slot, since the real slot lies on the next page. Paired
// kinds land there too: a slot load with a NOP behind it is marked as a pair, though block_runs
// ends the block at the slot, so that NOP is not part of it.
static_assert(sizeof k_ds / sizeof k_ds[0] == OP_KINDS);
// The instruction after a load made with nothing else pending: a
// register-only one or another load lands it at once; anything else
// takes the slow tail with the load in flight.
static const void* const k_ld[] = {
    &&K_OP_NOP,          &&K_OP_SLL,  &&K_OP_SRL,  &&K_OP_SRA,     &&K_OP_SLLV,     &&K_OP_SRLV,
    &&K_OP_SRAV,         &&K_OP_ADDU, &&K_OP_SUBU, &&K_OP_AND,     &&K_OP_OR,       &&K_OP_XOR,
    &&K_OP_NOR,          &&K_OP_SLT,  &&K_OP_SLTU, &&K_OP_ADDIU,   &&K_OP_SLTI,     &&K_OP_SLTIU,
    &&K_OP_ANDI,         &&K_OP_ORI,  &&K_OP_XORI, &&K_OP_LUI,     &&L_OP_ADD,      &&L_OP_SUB,
    &&L_OP_ADDI,         &&L_OP_MFHI, &&L_OP_MFLO, &&L_OP_MTHI,    &&L_OP_MTLO,     &&L_OP_MULT,
    &&L_OP_MULTU,        &&L_OP_DIV,  &&L_OP_DIVU, &&C_OP_LB,      &&C_OP_LBU,      &&C_OP_LH,
    &&C_OP_LHU,          &&C_OP_LW,   &&C_OP_LWL,  &&C_OP_LWR,     &&L_OP_SB,       &&L_OP_SH,
    &&L_OP_SW,           &&L_OP_SWL,  &&L_OP_SWR,  &&L_OP_BEQ,     &&L_OP_BNE,      &&L_OP_BLEZ,
    &&L_OP_BGTZ,         &&L_OP_BLTZ, &&L_OP_BGEZ, &&L_OP_BLTZAL,  &&L_OP_BGEZAL,   &&L_OP_J,
    &&L_OP_JAL,          &&L_OP_JR,   &&L_OP_JALR, &&L_OP_SYSCALL, &&L_OP_BREAK,    &&L_OP_RESERVED,
    &&L_OP_COP_UNUSABLE, &&L_OP_MFC0, &&L_OP_MTC0, &&L_OP_RFE,     &&L_OP_COP2_CMD, &&L_OP_MFC2,
    &&L_OP_CFC2,         &&L_OP_MTC2, &&L_OP_CTC2, &&L_OP_LWC2,    &&L_OP_SWC2,     &&L_OP_PAGE_END,
    &&CN_OP_LB,          &&CN_OP_LBU, &&CN_OP_LH,  &&CN_OP_LHU,    &&CN_OP_LW,      &&L_OP_BEQ,
    &&L_OP_BNE,          &&L_OP_BLEZ, &&L_OP_BGTZ, &&L_OP_BLTZ,    &&L_OP_BGEZ,     &&L_OP_BLTZAL,
    &&L_OP_BGEZAL,       &&L_OP_J,    &&L_OP_JAL,  &&L_OP_JR,      &&L_OP_JALR,
};
// The R3000A shows a loaded value one instruction late: after LW r2, an ADDU r3, r2, r1 still
// reads the old r2. The instruction dispatched here must therefore take its operands before the
// load lands. Another load goes to a C_ label, or to CN_ when it is paired with a NOP, whereas
// stores and transfers, paired or not, use the full handlers. NOP needs its entry because LWL, LWR
// and loads into r0 are never paired, so a NOP may still follow them as an op of its own.
static_assert(sizeof k_ld / sizeof k_ld[0] == OP_KINDS);
