// The step loop's macros: they name the run's locals (pc, op, r, the branch and
// load-delay state), so this is included once, inside psx_interp_run, and
// every name is undefined again at the run's end.
#pragma once

// Raises a guest exception at the current instruction and continues at
// the vector.
#define BRANCH_PC (chain_pc ? chain_pc : pc - 4)
#define RAISE(code, bad)                                                     \
    do {                                                                     \
        const int in_ds = (br == 1);                                         \
        if (ld_r) {                                                          \
            LAND_EARLY(0);                                                   \
            r[ld_r] = ld_v;                                                  \
            ld_r = 0;                                                        \
        }                                                                    \
        interp_exception(cpu, (code), pc, in_ds, BRANCH_PC, (bad), op->imm); \
        br = 0;                                                              \
        pc = cpu->pc;                                                        \
        slow = span_mode;                                                    \
        goto block;                                                          \
    } while (0)

// A delayed load that lands before its delay slot finished (an exception,
// an interrupt, a branch in the slot, the run leaving) closes the precision
// window with it.
#define LAND_EARLY(written)                    \
    do {                                       \
        if (pgxp_mode) [[unlikely]]            \
            interp_pgxp_land(ld_r, (written)); \
    } while (0)

#define STORE_PREP(a) g_debug_last_store_pc = pc;

#define AFTER_STORE(a)                                                                \
    do {                                                                              \
        if ((a) >= 0xFFFE0000u) icache_below = psx_icache_active() ? 0xA0000000u : 0; \
    } while (0)

// A load's or store's address, as a mod's memory-address hook may redirect it.
#define HOOKED_ADDRESS() \
    (mod_hooks ? psx_mod_hook_memory_address(cpu, pc, pg->words[op - pg->ops], r[op->s] + op->imm) : r[op->s] + op->imm)
#define EFFECTIVE_ADDRESS() HOOKED_ADDRESS()
// Before each instruction: the mod's instruction hooks, then the operands precision tracking records.
#define BEFORE_OP()                                                                                               \
    do {                                                                                                          \
        if (before_mode) [[unlikely]] {                                                                           \
            if (mod_hooks && op->kind != OP_PAGE_END) psx_mod_hook_instruction(cpu, pc, pg->words[op - pg->ops]); \
            if (operand_mode) {                                                                                   \
                pa = r[op->s];                                                                                    \
                pb = r[op->t];                                                                                    \
            }                                                                                                     \
        }                                                                                                         \
    } while (0)

// pc's page and op: a misaligned pc takes its address error.
#define LOOKUP()                                                                           \
    if (pc & 3) [[unlikely]] {                                                             \
        /* A fetch from a misaligned pc: address error with BadVaddr = pc. */              \
        if (ld_r) {                                                                        \
            LAND_EARLY(0);                                                                 \
            r[ld_r] = ld_v;                                                                \
            ld_r = 0;                                                                      \
            slow = span_mode;                                                              \
        }                                                                                  \
        br = 0;                                                                            \
        interp_exception(cpu, PSX_EXC_ADEL, pc, 0, 0, pc, 0);                              \
        pc = cpu->pc;                                                                      \
        if (pc & 3) {                                                                      \
            cpu->pc = pc;                                                                  \
            goto leave_fail;                                                               \
        }                                                                                  \
        goto block;                                                                        \
    }                                                                                      \
    /* The same page as the last lookup (one RAM mask per run: same key) and not */        \
    /* written since: no lookup. */                                                        \
    if (((pc ^ pg_vpage) & ~(INTERP_PAGE_BYTES - 1)) || *pg_gen != pg->gen) [[unlikely]] { \
        pg = interp_page_for(pc);                                                          \
        if (!pg) goto leave; /* the trampoline hands pc to the next road */                \
        PAGE_ENTERED();                                                                    \
    }                                                                                      \
    op = &pg->ops[(pc >> 2) & (INTERP_PAGE_OPS - 1)]

// pg was just looked up for pc.
#define PAGE_ENTERED()                                                                                         \
    do {                                                                                                       \
        pg_vpage = pc;                                                                                         \
        pg_gen = (pg->key & 0x80000000u) ? &k_rom_page_gen : &g_psx_ram_page_gen[pg->key / INTERP_PAGE_BYTES]; \
        if (any_mod_hooks) [[unlikely]] {                                                                      \
            mod_hooks = interp_page_hooked(pg, pc);                                                            \
            before_mode = mod_hooks || operand_mode;                                                           \
            span_mode = span_base | uint32_t(mod_hooks);                                                       \
            slow |= span_mode;                                                                                 \
        }                                                                                                      \
    } while (0)

// Register-only operations, each in two copies: one for runs with nothing
// pending (no slow test, straight to the next one) and one that ends at the
// slow tail.
#define ALU_OPS(X)                                                     \
    X(NOP, (void)0)                                                    \
    X(SLL, r[op->d] = r[op->t] << op->imm)                             \
    X(SRL, r[op->d] = r[op->t] >> op->imm)                             \
    X(SRA, r[op->d] = uint32_t(int32_t(r[op->t]) >> op->imm))          \
    X(SLLV, r[op->d] = r[op->t] << (r[op->s] & 31))                    \
    X(SRLV, r[op->d] = r[op->t] >> (r[op->s] & 31))                    \
    X(SRAV, r[op->d] = uint32_t(int32_t(r[op->t]) >> (r[op->s] & 31))) \
    X(ADDU, r[op->d] = r[op->s] + r[op->t])                            \
    X(SUBU, r[op->d] = r[op->s] - r[op->t])                            \
    X(AND, r[op->d] = r[op->s] & r[op->t])                             \
    X(OR, r[op->d] = r[op->s] | r[op->t])                              \
    X(XOR, r[op->d] = r[op->s] ^ r[op->t])                             \
    X(NOR, r[op->d] = ~(r[op->s] | r[op->t]))                          \
    X(SLT, r[op->d] = int32_t(r[op->s]) < int32_t(r[op->t]))           \
    X(SLTU, r[op->d] = r[op->s] < r[op->t])                            \
    X(ADDIU, r[op->d] = r[op->s] + op->imm)                            \
    X(SLTI, r[op->d] = int32_t(r[op->s]) < int32_t(op->imm))           \
    X(SLTIU, r[op->d] = r[op->s] < op->imm)                            \
    X(ANDI, r[op->d] = r[op->s] & op->imm)                             \
    X(ORI, r[op->d] = r[op->s] | op->imm)                              \
    X(XORI, r[op->d] = r[op->s] ^ op->imm)                             \
    X(LUI, r[op->d] = op->imm)
// Branches and jumps, decided now and taken after the delay slot, in two
// copies: one for a quick run (nothing pending, so no delay slot either)
// and one that looks for both.
#define BRANCH_OPS(X)                                                                                            \
    X(BEQ, br_target = (r[op->s] == r[op->t]) ? pc + 4 + op->imm : pc + 8;)                                      \
    X(BNE, br_target = (r[op->s] != r[op->t]) ? pc + 4 + op->imm : pc + 8;)                                      \
    X(BLEZ, br_target = (int32_t(r[op->s]) <= 0) ? pc + 4 + op->imm : pc + 8;)                                   \
    X(BGTZ, br_target = (int32_t(r[op->s]) > 0) ? pc + 4 + op->imm : pc + 8;)                                    \
    X(BLTZ, br_target = (int32_t(r[op->s]) < 0) ? pc + 4 + op->imm : pc + 8;)                                    \
    X(BGEZ, br_target = (int32_t(r[op->s]) >= 0) ? pc + 4 + op->imm : pc + 8;)                                   \
    X(BLTZAL, const bool t = int32_t(r[op->s]) < 0; r[31] = pc + 8; br_target = t ? pc + 4 + op->imm : pc + 8;)  \
    X(BGEZAL, const bool t = int32_t(r[op->s]) >= 0; r[31] = pc + 8; br_target = t ? pc + 4 + op->imm : pc + 8;) \
    X(J, br_target = ((pc + 4) & 0xF0000000u) | op->imm; jumped = true; reg_call = 1;)                           \
    X(JAL, br_target = ((pc + 4) & 0xF0000000u) | op->imm; r[31] = pc + 8; jumped = true; reg_call = 1;)         \
    X(JR, br_target = r[op->s]; jumped = true; reg_call = 1;)                                                    \
    X(JALR, br_target = r[op->s]; if (op->d) r[op->d] = pc + 8; jumped = true;                                   \
      dirty_ram_note_indirect_call(br_target); if (op->d == 31) reg_call = br_target;)
// Loads, each leaving its value in v, in three copies: one for any state, one
// for nothing pending and one for a load in the delay slot of a load made with
// nothing pending (the last two see no mod hook and no branch: either would
// have made the run slow). The whole-word and narrower ones have two copies
// more, the quick two run together with a NOP after them.
#define LOAD_OPS(X) PLAIN_LOAD_OPS(X) PARTIAL_LOAD_OPS(X)
#define PLAIN_LOAD_OPS(X)                                                                           \
    X(LB, const uint32_t v = uint32_t(int32_t(int8_t(rd8(cpu, mem, EFFECTIVE_ADDRESS(), PLACE))));) \
    X(LBU, const uint32_t v = rd8(cpu, mem, EFFECTIVE_ADDRESS(), PLACE);)                           \
    X(LH, const uint32_t a = EFFECTIVE_ADDRESS(); if (a & 1) RAISE(PSX_EXC_ADEL, a);                \
      const uint32_t v = uint32_t(int32_t(int16_t(rd16(cpu, mem, a, PLACE))));)                     \
    X(LHU, const uint32_t a = EFFECTIVE_ADDRESS(); if (a & 1) RAISE(PSX_EXC_ADEL, a);               \
      const uint32_t v = rd16(cpu, mem, a, PLACE);)                                                 \
    X(LW, const uint32_t a = EFFECTIVE_ADDRESS(); if (a & 3) RAISE(PSX_EXC_ADEL, a);                \
      const uint32_t v = rd32(cpu, mem, a, PLACE);)
// The partial-word loads, which merge with the register's value.
#define PARTIAL_LOAD_OPS(X)                                                                                           \
    /* A load still in flight to the same register is merged, not the stale value. */                                 \
    X(LWL, const uint32_t a = EFFECTIVE_ADDRESS();                                                                    \
      const uint32_t w = rd32_lanes(cpu, mem, a & ~3u, (2u << (a & 3)) - 1u, PLACE); const uint32_t sh = (a & 3) * 8; \
      const uint32_t cur = (ld_r == op->d && ld_r) ? ld_v : r[op->t];                                                 \
      const uint32_t v = (cur & (0x00FFFFFFu >> sh)) | (w << (24 - sh));)                                             \
    X(LWR, const uint32_t a = EFFECTIVE_ADDRESS();                                                                    \
      const uint32_t w = rd32_lanes(cpu, mem, a & ~3u, (0xFu << (a & 3)) & 0xFu, PLACE);                              \
      const uint32_t sh = (a & 3) * 8; const uint32_t cur = (ld_r == op->d && ld_r) ? ld_v : r[op->t];                \
      const uint32_t v = (cur & ~(0xFFFFFFFFu >> sh)) | (w >> sh);)
// Stores, in two copies: one for any state and one for nothing pending.
// The bus's own byte and half stores take the whole register: the I/O page's
// 32-bit files write all of it.
#define STORE_OPS(X)                                                                                         \
    X(SB, const uint32_t a = EFFECTIVE_ADDRESS(); STORE_PREP(a);                                             \
      wr<1>(mem, cpu->write_byte, a, cpu->write_byte == psx_write_byte ? r[op->t] : r[op->t] & 0xFF, PLACE); \
      AFTER_STORE(a);)                                                                                       \
    X(SH, const uint32_t a = EFFECTIVE_ADDRESS(); if (a & 1) RAISE(PSX_EXC_ADES, a); STORE_PREP(a);          \
      uint32_t h = r[op->t] & 0xFFFF; if (ws_seam && psx_ws_may_be_site(ws_seam, pc)) [[unlikely]] h =       \
                                          ws_seam->store_half(pc, pg->words[op - pg->ops], h) & 0xFFFF;      \
      else if (cpu->write_half == psx_write_half) h = r[op->t]; wr<2>(mem, cpu->write_half, a, h, PLACE);    \
      AFTER_STORE(a);)                                                                                       \
    X(SW, const uint32_t a = EFFECTIVE_ADDRESS(); if (a & 3) RAISE(PSX_EXC_ADES, a); STORE_PREP(a);          \
      wr<4>(mem, cpu->write_word, a, r[op->t], PLACE); AFTER_STORE(a);)
