// The widescreen questions the interpreter asks at guest instruction sites.
// The widescreen layer installs the table while it has sites or automatic
// hooks; with none installed the interpreter asks nothing. Kept as a pointer
// the core owns, so the core links without the layer.
#pragma once
#include <cstdint>

extern "C" {

struct PsxWsInterpSeam {
    // After an instruction that writes a register ran (SLTI, SLTIU, SLT,
    // SLTU, ADDI, ADDIU, ORI, LUI, SUB, SUBU, AND): rs and rt are its operand values before it ran,
    // vanilla its own result, gpr the registers with that result written.
    // 1 with *out the widened result at a site.
    int (*result)(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t vanilla,
                  uint32_t* out);
    // A conditional branch (BEQ, BNE, BLEZ, BGTZ and the REGIMM forms) just
    // decided: rs is the value it tested, taken its own decision; the answer
    // is the decision that stands.
    int (*branch)(uint32_t pc, uint32_t word, uint32_t rs, int taken);
    // The word an LW loaded, before it lands: the word that lands.
    uint32_t (*load_word)(uint32_t pc, uint32_t word, uint32_t value);
    // The halfword an SH is about to store: the halfword stored.
    uint32_t (*store_half)(uint32_t pc, uint32_t word, uint32_t value);
    // A bit per (pc >> 2) & 0xFFFF that may be a site; clear bits need no question,
    // except SLTI, SLTIU and BLTZ while *auto_hooks (they are judged by their code).
    const uint64_t* filter;
    const int32_t* auto_hooks;
};

#define PSX_WS_FILTER_WORDS 1024
inline bool psx_ws_may_be_site(const PsxWsInterpSeam* seam, uint32_t pc) {
    const uint32_t bit = (pc >> 2) & (PSX_WS_FILTER_WORDS * 64 - 1);
    return (seam->filter[bit >> 6] >> (bit & 63)) & 1;
}

extern const PsxWsInterpSeam* g_psx_ws_interp;

}  // extern "C"
