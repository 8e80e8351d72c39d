// Predecoded instruction records and pages of the interpreter, and the
// pieces of it that live outside its step loop.
#pragma once
#include <cstdint>

enum InterpOpKind : uint8_t {
    OP_NOP,
    OP_SLL,
    OP_SRL,
    OP_SRA,
    OP_SLLV,
    OP_SRLV,
    OP_SRAV,
    OP_ADDU,
    OP_SUBU,
    OP_AND,
    OP_OR,
    OP_XOR,
    OP_NOR,
    OP_SLT,
    OP_SLTU,
    OP_ADDIU,
    OP_SLTI,
    OP_SLTIU,
    OP_ANDI,
    OP_ORI,
    OP_XORI,
    OP_LUI,
    OP_ADD,
    OP_SUB,
    OP_ADDI,
    OP_MFHI,
    OP_MFLO,
    OP_MTHI,
    OP_MTLO,
    OP_MULT,
    OP_MULTU,
    OP_DIV,
    OP_DIVU,
    // loads (kept together: the block charge counts them)
    OP_LB,
    OP_LBU,
    OP_LH,
    OP_LHU,
    OP_LW,
    OP_LWL,
    OP_LWR,
    OP_SB,
    OP_SH,
    OP_SW,
    OP_SWL,
    OP_SWR,
    // transfers (kept together: they end a block after their delay slot)
    OP_BEQ,
    OP_BNE,
    OP_BLEZ,
    OP_BGTZ,
    OP_BLTZ,
    OP_BGEZ,
    OP_BLTZAL,
    OP_BGEZAL,
    OP_J,
    OP_JAL,
    OP_JR,
    OP_JALR,
    OP_SYSCALL,
    OP_BREAK,
    OP_RESERVED,
    OP_COP_UNUSABLE,
    OP_MFC0,
    OP_MTC0,
    OP_RFE,
    OP_COP2_CMD,
    OP_MFC2,
    OP_CFC2,
    OP_MTC2,
    OP_CTC2,
    OP_LWC2,
    OP_SWC2,
    OP_PAGE_END,
    // A load or a transfer whose next instruction, in its block, is a NOP
    // (the R3000A's load delay and branch delay slots at their most common):
    // with nothing pending one step runs both, otherwise the two run apart
    // as the instruction's own kind. Only a page's ops hold these, never a
    // decode: interp_op_base gives the instruction's kind.
    OP_LB_NOP,
    OP_LBU_NOP,
    OP_LH_NOP,
    OP_LHU_NOP,
    OP_LW_NOP,
    OP_BEQ_NOP,
    OP_BNE_NOP,
    OP_BLEZ_NOP,
    OP_BGTZ_NOP,
    OP_BLTZ_NOP,
    OP_BGEZ_NOP,
    OP_BLTZAL_NOP,
    OP_BGEZAL_NOP,
    OP_J_NOP,
    OP_JAL_NOP,
    OP_JR_NOP,
    OP_JALR_NOP,
    OP_KINDS
};
constexpr uint8_t OP_FIRST_TRANSFER = OP_BEQ;
constexpr uint8_t OP_LAST_TRANSFER = OP_JALR;

constexpr uint8_t interp_op_base(uint8_t k) {
    return k <= OP_PAGE_END ? k : k < OP_BEQ_NOP ? uint8_t(k - OP_LB_NOP + OP_LB) : uint8_t(k - OP_BEQ_NOP + OP_BEQ);
}
// The kind that runs an instruction of kind k together with the NOP after it (k when there is none).
constexpr uint8_t interp_op_with_nop(uint8_t k) {
    return k >= OP_LB && k <= OP_LW                       ? uint8_t(k - OP_LB + OP_LB_NOP)
        : k >= OP_FIRST_TRANSFER && k <= OP_LAST_TRANSFER ? uint8_t(k - OP_BEQ + OP_BEQ_NOP)
                                                          : k;
}

struct InterpOp {
    uint8_t kind;
    uint8_t d;          // register the instruction writes (0 = none)
    uint8_t s, t;       // rs, rt
    uint32_t imm;       // immediate, shift amount, jump target bits, COP register or command
    uint16_t run;       // instructions from here to the end of the block, | OP_RUN_MARKED
    uint16_t cost;      // cycles of that run
    uint32_t ic_epoch;  // instruction-cache epoch at which the run's lines were last found present
    const void* quick;  // the step loop's quick copy for kind: a dispatch needs no table load
};
// The run is marked in the executed-word bitmap.
constexpr uint16_t OP_RUN_MARKED = 0x8000;
// The block at this op was found to be no I_STAT poll loop (kept until its page changes).
constexpr uint16_t OP_RUN_NOT_POLL = 0x4000;
constexpr uint16_t OP_RUN_MASK = 0x3FFF;
static_assert(sizeof(InterpOp) == 24);

// The step loop's quick copies by kind (interp.cpp, there from static initialisation on).
extern const void* const* g_interp_quick_handlers;
// Every kind change goes through here, so the op's quick copy stays its kind's.
inline void interp_op_set_kind(InterpOp& o, uint8_t k) {
    o.kind = k;
    o.quick = g_interp_quick_handlers[k];
}

#include <cstdint>

#include "cpu_state.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

constexpr uint32_t INTERP_PAGE_BYTES = 4096;
constexpr uint32_t INTERP_PAGE_OPS = INTERP_PAGE_BYTES / 4;
constexpr uint32_t INTERP_SEG_MASK = 0x1FFFFFFFu;

struct InterpPage {
    uint32_t gen;                       // store-watch generation the ops were decoded at
    uint32_t base;                      // RAM offset of the page, or its physical ROM address
    uint32_t key;                       // interp_page_key() of the page
    int8_t shell;                       // holds shell code: -1 no, else whether its charges took it as the BIOS's
    InterpOp ops[INTERP_PAGE_OPS + 1];  // + the page-end sentinel
    uint32_t words[INTERP_PAGE_OPS];    // the instruction words the ops were decoded from
    uint32_t rest_gen, rest_hits;       // a later generation its blocks were found unchanged at, and how often
    // Whether an instruction hook may fire in the page as seen at hook_phys,
    // asked at hook epoch hook_epoch (0: not since the words last changed).
    uint32_t hook_epoch, hook_phys;
    bool hooked;
};

inline bool interp_op_is_transfer(uint8_t k) {
    k = interp_op_base(k);
    return k >= OP_FIRST_TRANSFER && k <= OP_LAST_TRANSFER;
}
inline bool interp_op_is_load(uint8_t k) {
    k = interp_op_base(k);
    return k >= OP_LB && k <= OP_LWR;
}

inline bool interp_pc_in_ram(uint32_t pc) { return (pc & INTERP_SEG_MASK) < PSX_RAM_8MB && pc < 0xC0000000u; }
// RAM pages by RAM offset (mirrors share one), ROM pages by physical address.
inline uint32_t interp_page_key(uint32_t pc) {
    return interp_pc_in_ram(pc) ? ((pc & INTERP_SEG_MASK & g_psx_ram_mask) & ~(INTERP_PAGE_BYTES - 1))
                                : (0x80000000u | ((pc & INTERP_SEG_MASK) & ~(INTERP_PAGE_BYTES - 1)));
}

// ---- Pages (interp_decode.cpp) ----

InterpOp interp_decode(uint32_t w);
// The predecoded page of pc, re-decoded when the page was written; null when
// pc is not in RAM or ROM.
InterpPage* interp_page_for(uint32_t pc);
void interp_pages_flush();
void interp_pages_forget_marks(uint32_t ram_off, uint32_t len);
// Whether the mod's instruction or memory-address hooks may fire in pg at pc's
// page: only there does the step loop ask them per instruction.
bool interp_page_hooked_ask(InterpPage* pg, uint32_t phys);
inline bool interp_page_hooked(InterpPage* pg, uint32_t pc) {
    const uint32_t phys = pc & INTERP_SEG_MASK & ~(INTERP_PAGE_BYTES - 1);
    if (pg->hook_epoch == g_psx_mod_hook_epoch && pg->hook_phys == phys) [[likely]]
        return pg->hooked;
    return interp_page_hooked_ask(pg, phys);
}

// ---- Out-of-line roads of the step loop (interp_traps.cpp, interp_poll.cpp) ----

// Enters a guest exception; with no handler behind the vector the machine
// stops with a report instead of running whatever the vector holds.
// In a delay slot EPC is the branch's address, normally the word before pc.
[[gnu::noinline]] void interp_exception(CPUState* cpu, uint32_t code, uint32_t pc, int in_ds, uint32_t branch_pc,
                                        uint32_t bad, uint32_t detail);

inline uint32_t interp_absorb_slot(const CPUState* cpu) {
    return cpu->read_absorb_which > PSX_NO_REG ? PSX_NO_REG : cpu->read_absorb_which;
}
// Load-use timing at block granularity; returns the block charge left.
[[gnu::noinline]] uint32_t interp_absorb_read_timing(CPUState* cpu, uint32_t cost, uint32_t run);

// Precision tracking of the instruction just executed.
[[gnu::noinline]] void interp_pgxp_after(CPUState* cpu, const InterpOp* op, uint32_t w, uint32_t pa, uint32_t pb,
                                         uint32_t ld_r, uint32_t nld_r, uint32_t nld_v);
// A delayed load into ld_r landing outside its delay slot's own step.
[[gnu::noinline, gnu::cold]] void interp_pgxp_land(uint32_t ld_r, int written);

// Turns of an I_STAT or GPUSTAT poll loop that may be taken at once (0 when the block
// is no such loop or the moment allows no skip).
[[gnu::noinline]] uint64_t interp_poll_skip(CPUState* cpu, const InterpPage* pg, InterpOp* op, uint32_t pc,
                                            uint32_t run, uint32_t cost, bool direct_reads);
// Poll-loop turns taken at once so far.
uint64_t interp_poll_turns_skipped();
// Drops the poll loop found last, as the pages it was found in are dropped:
// a page decoded again may start its generations over.
void interp_poll_forget();
