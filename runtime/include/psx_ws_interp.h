// The widescreen questions the interpreter asks at guest instruction sites.
// The widescreen layer installs the table while it has sites or automatic
// hooks; with none installed the interpreter asks nothing. Kept as a pointer
// the core owns, so the core links without the layer.
#pragma once
#include <cstdint>

extern "C" {

struct PsxWsInterpSeam {
    // After an instruction that writes a register ran (SLTI, SLTIU, SLT,
    // SLTU, ADDI, ADDIU, ORI, LUI, SUB, SUBU): rs and rt are its operand values before it ran,
    // vanilla its own result, gpr the registers with that result written.
    // 1 with *out the widened result at a site.
    int (*result)(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t vanilla, uint32_t* out);
    // A conditional branch (BEQ, BNE, BLEZ, BGTZ and the REGIMM forms) just
    // decided: rs is the value it tested, taken its own decision; the answer
    // is the decision that stands.
    int (*branch)(uint32_t pc, uint32_t word, uint32_t rs, int taken);
    // The word an LW loaded, before it lands: the word that lands.
    uint32_t (*load_word)(uint32_t pc, uint32_t word, uint32_t value);
    // The halfword an SH is about to store: the halfword stored.
    uint32_t (*store_half)(uint32_t pc, uint32_t word, uint32_t value);
};

extern const PsxWsInterpSeam* g_psx_ws_interp;

}  // extern "C"
