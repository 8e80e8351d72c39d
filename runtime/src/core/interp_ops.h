// Predecoded instruction records of the interpreter.
#pragma once
#include <cstdint>

enum InterpOpKind : uint8_t {
    OP_NOP,
    OP_SLL, OP_SRL, OP_SRA, OP_SLLV, OP_SRLV, OP_SRAV,
    OP_ADDU, OP_SUBU, OP_AND, OP_OR, OP_XOR, OP_NOR, OP_SLT, OP_SLTU,
    OP_ADDIU, OP_SLTI, OP_SLTIU, OP_ANDI, OP_ORI, OP_XORI, OP_LUI,
    OP_ADD, OP_SUB, OP_ADDI,
    OP_MFHI, OP_MFLO, OP_MTHI, OP_MTLO, OP_MULT, OP_MULTU, OP_DIV, OP_DIVU,
    // loads (kept together: the block charge counts them)
    OP_LB, OP_LBU, OP_LH, OP_LHU, OP_LW, OP_LWL, OP_LWR,
    OP_SB, OP_SH, OP_SW, OP_SWL, OP_SWR,
    // transfers (kept together: they end a block after their delay slot)
    OP_BEQ, OP_BNE, OP_BLEZ, OP_BGTZ, OP_BLTZ, OP_BGEZ, OP_BLTZAL, OP_BGEZAL,
    OP_J, OP_JAL, OP_JR, OP_JALR,
    OP_SYSCALL, OP_BREAK, OP_RESERVED, OP_COP_UNUSABLE,
    OP_MFC0, OP_MTC0, OP_RFE,
    OP_COP2_CMD, OP_MFC2, OP_CFC2, OP_MTC2, OP_CTC2, OP_LWC2, OP_SWC2,
    OP_PAGE_END,
};
constexpr uint8_t OP_FIRST_TRANSFER = OP_BEQ;
constexpr uint8_t OP_LAST_TRANSFER = OP_JALR;

struct InterpOp {
    uint8_t kind;
    uint8_t d;       // register the instruction writes (0 = none)
    uint8_t s, t;    // rs, rt
    uint32_t imm;    // immediate, shift amount, jump target bits, COP register or command
    uint16_t run;       // instructions from here to the end of the block, | OP_RUN_MARKED
    uint16_t cost;      // cycles of that run
    uint32_t ic_epoch;  // instruction-cache epoch at which the run's lines were last found present
};
// The run is marked in the executed-word bitmap.
constexpr uint16_t OP_RUN_MARKED = 0x8000;
constexpr uint16_t OP_RUN_MASK = 0x7FFF;
static_assert(sizeof(InterpOp) == 16);
