// The interpreter's predecoded pages: code pages of RAM and ROM decoded once
// into flat op records, decoded again when the bus's store watch shows that
// the page was written, with every op carrying the length and charge of the
// block that starts at it.
#include <cstring>
#include <memory>

#include "core/interp_ops.h"
#include "core/io_fetch.h"
#include "psx_bios.h"
#include "psx_dispatch.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dma.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "psx_mod_hook_links.h"

namespace {

constexpr uint32_t RAM_PAGES = PSX_RAM_8MB / INTERP_PAGE_BYTES;
constexpr uint32_t ROM_PAGES = PSX_BIOS_BYTES / INTERP_PAGE_BYTES;
constexpr uint32_t ROM_BASE = 0x1FC00000u;
// Unchanged blocks found on a written page at one generation before the page is brought up to it.
constexpr uint32_t REST_HITS = 8;

struct InterpPages {
    std::unique_ptr<InterpPage> ram[RAM_PAGES];
    std::unique_ptr<InterpPage> rom[ROM_PAGES];
    std::unique_ptr<InterpPage> io;  // the I/O page, read again at every lookup
};
InterpPages s_pages;

inline uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }

}  // namespace

InterpOp interp_decode(uint32_t w) {
    InterpOp o{};
    const uint32_t opc = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    const uint32_t sa = (w >> 6) & 31, fn = w & 63;
    o.s = uint8_t(rs);
    o.t = uint8_t(rt);
    auto alu_r = [&](uint8_t k) {
        o.kind = rd ? k : uint8_t(OP_NOP);
        o.d = uint8_t(rd);
    };
    auto alu_i = [&](uint8_t k, uint32_t imm) {
        o.kind = rt ? k : uint8_t(OP_NOP);
        o.d = uint8_t(rt);
        o.imm = imm;
    };
    switch (opc) {
    case 0x00:
        switch (fn) {
        case 0x00:
            alu_r(OP_SLL);
            o.imm = sa;
            break;
        case 0x02:
            alu_r(OP_SRL);
            o.imm = sa;
            break;
        case 0x03:
            alu_r(OP_SRA);
            o.imm = sa;
            break;
        case 0x04: alu_r(OP_SLLV); break;
        case 0x06: alu_r(OP_SRLV); break;
        case 0x07: alu_r(OP_SRAV); break;
        case 0x08: o.kind = OP_JR; break;
        case 0x09:
            o.kind = OP_JALR;
            o.d = uint8_t(rd);
            break;
        case 0x0C: o.kind = OP_SYSCALL; break;
        case 0x0D:
            o.kind = OP_BREAK;
            o.imm = (w >> 6) & 0xFFFFF;
            break;
        case 0x10: alu_r(OP_MFHI); break;
        case 0x11: o.kind = OP_MTHI; break;
        case 0x12: alu_r(OP_MFLO); break;
        case 0x13: o.kind = OP_MTLO; break;
        case 0x18: o.kind = OP_MULT; break;
        case 0x19: o.kind = OP_MULTU; break;
        case 0x1A: o.kind = OP_DIV; break;
        case 0x1B: o.kind = OP_DIVU; break;
        case 0x20:
            o.kind = OP_ADD;
            o.d = uint8_t(rd);
            break;  // traps even with rd = 0
        case 0x21: alu_r(OP_ADDU); break;
        case 0x22:
            o.kind = OP_SUB;
            o.d = uint8_t(rd);
            break;
        case 0x23: alu_r(OP_SUBU); break;
        case 0x24: alu_r(OP_AND); break;
        case 0x25: alu_r(OP_OR); break;
        case 0x26: alu_r(OP_XOR); break;
        case 0x27: alu_r(OP_NOR); break;
        case 0x2A: alu_r(OP_SLT); break;
        case 0x2B: alu_r(OP_SLTU); break;
        default:
            o.kind = OP_RESERVED;
            o.imm = w;
            break;
        }
        break;
    case 0x01:
        // The R3000A links for rt = 0x10/0x11 only; other rt values alias BLTZ/BGEZ.
        o.kind = (rt & 1) ? OP_BGEZ : OP_BLTZ;
        if ((rt & 0x1E) == 0x10) {
            o.kind = (rt & 1) ? OP_BGEZAL : OP_BLTZAL;
            o.d = 31;
        }
        o.imm = simm(w) << 2;
        break;
    case 0x02:
        o.kind = OP_J;
        o.imm = (w & 0x3FFFFFF) << 2;
        break;
    case 0x03:
        o.kind = OP_JAL;
        o.imm = (w & 0x3FFFFFF) << 2;
        o.d = 31;
        break;
    case 0x04:
        o.kind = OP_BEQ;
        o.imm = simm(w) << 2;
        break;
    case 0x05:
        o.kind = OP_BNE;
        o.imm = simm(w) << 2;
        break;
    case 0x06:
        o.kind = OP_BLEZ;
        o.imm = simm(w) << 2;
        break;
    case 0x07:
        o.kind = OP_BGTZ;
        o.imm = simm(w) << 2;
        break;
    case 0x08:
        o.kind = OP_ADDI;
        o.d = uint8_t(rt);
        o.imm = simm(w);
        break;
    case 0x09: alu_i(OP_ADDIU, simm(w)); break;
    case 0x0A: alu_i(OP_SLTI, simm(w)); break;
    case 0x0B: alu_i(OP_SLTIU, simm(w)); break;
    case 0x0C: alu_i(OP_ANDI, w & 0xFFFF); break;
    case 0x0D: alu_i(OP_ORI, w & 0xFFFF); break;
    case 0x0E: alu_i(OP_XORI, w & 0xFFFF); break;
    case 0x0F: alu_i(OP_LUI, w << 16); break;
    case 0x10:
        if (rs == 0x00) {
            o.kind = OP_MFC0;
            o.d = uint8_t(rt);
            o.imm = rd;
        } else if (rs == 0x04) {
            o.kind = OP_MTC0;
            o.imm = rd;
        } else if ((rs & 0x10) && fn == 0x10) o.kind = OP_RFE;
        else {
            o.kind = OP_COP_UNUSABLE;
            o.imm = 0;
        }  // no effect where COP0 is usable
        break;
    case 0x12:
        if (rs & 0x10) {
            o.kind = OP_COP2_CMD;
            o.imm = w & 0x1FFFFFF;
        } else if (rs == 0x00) {
            o.kind = OP_MFC2;
            o.d = uint8_t(rt);
            o.imm = rd;
        } else if (rs == 0x02) {
            o.kind = OP_CFC2;
            o.d = uint8_t(rt);
            o.imm = rd;
        } else if (rs == 0x04) {
            o.kind = OP_MTC2;
            o.imm = rd;
        } else if (rs == 0x06) {
            o.kind = OP_CTC2;
            o.imm = rd;
        } else {
            o.kind = OP_RESERVED;
            o.imm = w;
        }
        break;
    case 0x11:
    case 0x13:
        o.kind = OP_COP_UNUSABLE;
        o.imm = opc & 3;
        break;
    case 0x20:
        o.kind = OP_LB;
        o.d = uint8_t(rt);
        o.imm = simm(w);
        break;
    case 0x21:
        o.kind = OP_LH;
        o.d = uint8_t(rt);
        o.imm = simm(w);
        break;
    case 0x22:
        o.kind = OP_LWL;
        o.d = uint8_t(rt);
        o.imm = simm(w);
        break;
    case 0x23:
        o.kind = OP_LW;
        o.d = uint8_t(rt);
        o.imm = simm(w);
        break;
    case 0x24:
        o.kind = OP_LBU;
        o.d = uint8_t(rt);
        o.imm = simm(w);
        break;
    case 0x25:
        o.kind = OP_LHU;
        o.d = uint8_t(rt);
        o.imm = simm(w);
        break;
    case 0x26:
        o.kind = OP_LWR;
        o.d = uint8_t(rt);
        o.imm = simm(w);
        break;
    case 0x28:
        o.kind = OP_SB;
        o.imm = simm(w);
        break;
    case 0x29:
        o.kind = OP_SH;
        o.imm = simm(w);
        break;
    case 0x2A:
        o.kind = OP_SWL;
        o.imm = simm(w);
        break;
    case 0x2B:
        o.kind = OP_SW;
        o.imm = simm(w);
        break;
    case 0x2E:
        o.kind = OP_SWR;
        o.imm = simm(w);
        break;
    case 0x32:
        o.kind = OP_LWC2;
        o.imm = simm(w);
        break;
    case 0x3A:
        o.kind = OP_SWC2;
        o.imm = simm(w);
        break;
    // COP0's own loads and stores need its usable bit even in kernel mode (bit 2 says so).
    case 0x30:
    case 0x38:
        o.kind = OP_COP_UNUSABLE;
        o.imm = 4;
        break;
    case 0x31:
    case 0x33:
    case 0x39:
    case 0x3B:
        o.kind = OP_COP_UNUSABLE;
        o.imm = opc & 3;
        break;
    default:
        o.kind = OP_RESERVED;
        o.imm = w;
        break;
    }
    interp_op_set_kind(o, o.kind);
    return o;
}

namespace {

// What the block lengths depend on: transfers end blocks, loads cost more.
inline uint32_t op_class(uint8_t k) { return interp_op_is_transfer(k) ? 2u : interp_op_is_load(k) ? 1u : 0u; }

// Gives every op the length and charge of the block that starts at it
// (through the delay slot of the next transfer, cut at the page end). A block
// whose run changed is marked again and probes the cache again.
void block_runs(InterpPage* pg) {
    const uint32_t insn = psx_insn_cycles(pg->base);  // a RAM offset or a physical ROM address
    uint32_t lo, hi, rom;
    const bool ram = pg->base < PSX_P_RAM_WINDOW;
    pg->shell = ram && psx_bios_shell_range(&lo, &hi, &rom) && pg->base < hi && pg->base + INTERP_PAGE_BYTES > lo
        ? int8_t(psx_bios_shell_intact(lo, hi, rom))
        : int8_t(-1);
    // Only a page where the shell ends holds code of both kinds.
    const uint32_t load_first = psx_load_cycles(pg->base);
    const bool mixed = load_first != psx_load_cycles(pg->base + INTERP_PAGE_BYTES - 4);
    auto load = [&](int i) { return mixed ? psx_load_cycles(pg->base + 4 * uint32_t(i)) : load_first; };
    uint32_t run = 0, cost = 0;
    for (int i = int(INTERP_PAGE_OPS) - 1; i >= 0; i--) {
        InterpOp& o = pg->ops[i];
        if (interp_op_is_transfer(o.kind) && uint32_t(i) + 1 < INTERP_PAGE_OPS) {
            const InterpOp& ds = pg->ops[i + 1];
            run = 2;
            cost = 2 * insn + (interp_op_is_load(ds.kind) ? load(i + 1) : 0);
        } else {
            run += 1;
            cost += insn + (interp_op_is_load(o.kind) ? load(i) : 0);
        }
        if ((o.run & OP_RUN_MASK) != run || o.cost != cost) {
            o.run = uint16_t(run);
            o.cost = uint16_t(cost);
            o.ic_epoch = 0;
        }
    }
}

// Gives a load or a transfer followed by a NOP the kind that runs both in
// one step (a load into r0 leaves nothing to land and keeps its own); the
// page's last op is followed by the page end, never by its NOP.
void fuse_nops(InterpPage* pg) {
    for (uint32_t i = 0; i + 1 < INTERP_PAGE_OPS; i++) {
        InterpOp& o = pg->ops[i];
        const uint8_t k = interp_op_base(o.kind);
        const bool fuse = pg->ops[i + 1].kind == OP_NOP && (o.d || interp_op_is_transfer(k));
        interp_op_set_kind(o, fuse ? interp_op_with_nop(k) : k);
    }
}

// Decodes a whole page.
void decode_page(InterpPage* pg, const uint8_t* src) {
    std::memcpy(pg->words, src, INTERP_PAGE_BYTES);
    for (uint32_t i = 0; i < INTERP_PAGE_OPS; i++) pg->ops[i] = interp_decode(pg->words[i]);
    fuse_nops(pg);
    InterpOp& end = pg->ops[INTERP_PAGE_OPS];
    end = InterpOp{};
    interp_op_set_kind(end, OP_PAGE_END);
    block_runs(pg);
    pg->hook_epoch = 0;
}

// After a store into the page: only the words that changed are decoded again
// (data sharing a page with a loop must not cost a page decode per turn), and
// the block lengths only when a change can move a block boundary or charge.
void refresh_page(InterpPage* pg, const uint8_t* src) {
    if (!std::memcmp(pg->words, src, INTERP_PAGE_BYTES)) return;  // only data beside the code was written
    bool reclass = false, changed = false;
    for (uint32_t i = 0; i < INTERP_PAGE_OPS; i++) {
        uint32_t w;
        std::memcpy(&w, src + i * 4, 4);
        if (w == pg->words[i]) continue;
        pg->words[i] = w;
        changed = true;
        InterpOp o = interp_decode(w);
        InterpOp& old = pg->ops[i];
        if (op_class(o.kind) != op_class(old.kind)) reclass = true;
        o.run = old.run;
        o.cost = old.cost;
        o.ic_epoch = old.ic_epoch;
        old = o;
    }
    pg->hook_epoch = 0;
    if (changed) {
        for (InterpOp& o : pg->ops) o.run &= uint16_t(~OP_RUN_NOT_POLL);  // a changed word may make a poll loop
        fuse_nops(pg);
    }
    if (reclass) block_runs(pg);
}

// A store anywhere over the shell makes its code the program's: charged so.
inline InterpPage* shell_checked(InterpPage* pg) {
    if (pg->shell >= 0) [[unlikely]] {
        uint32_t lo, hi, rom;
        if (psx_bios_shell_range(&lo, &hi, &rom) && psx_bios_shell_intact(lo, hi, rom) != pg->shell) block_runs(pg);
    }
    return pg;
}

// The I/O page as its answering registers hold it now; the words of the
// other registers decode as no-ops, so a run that leaves the answering blocks
// ends at the page end, where no fetch is answered. Keyed like ROM: kept for
// the run that looked it up, decoded again at the next lookup.
InterpPage* io_page() {
    using namespace psx_io_fetch;
    if (!s_pages.io) s_pages.io = std::make_unique<InterpPage>();
    InterpPage* pg = s_pages.io.get();
    uint32_t words[INTERP_PAGE_OPS] = {};
    for (uint32_t a = DMA_LO; a < DMA_HI; a += 4) words[(a - PAGE_BASE) / 4] = dma_read(a);
    for (uint32_t a = SPU_LO; a < SPU_HI; a += 4)
        words[(a - PAGE_BASE) / 4] = (spu_read(a) & 0xFFFFu) | ((spu_read(a + 2) & 0xFFFFu) << 16);
    pg->gen = 0;
    pg->base = PAGE_BASE;
    pg->key = 0x80000000u | PAGE_BASE;
    decode_page(pg, reinterpret_cast<const uint8_t*>(words));
    return pg;
}

}  // namespace

// The predecoded page of pc, re-decoded when the page was written; null when
// pc is not in RAM, ROM or the answering registers of the I/O page.
InterpPage* interp_page_for(uint32_t pc) {
    const uint32_t phys = pc & INTERP_SEG_MASK;
    if (phys < PSX_RAM_8MB && pc < 0xC0000000u) {
        const uint32_t off = phys & g_psx_ram_mask;
        const uint32_t idx = off / INTERP_PAGE_BYTES;
        InterpPage* pg = s_pages.ram[idx].get();
        const uint32_t gen = g_psx_ram_page_gen[idx];
        if (pg && pg->gen == gen && g_psx_ram_page_watch[idx]) [[likely]]
            return shell_checked(pg);
        if (pg && pg->gen && gen && g_psx_ram_page_watch[idx]) {
            // Written since it was decoded, often only in data beside the code:
            // the block at pc runs as decoded while its own words are unchanged.
            // Once the page has stayed at one generation a while, it is brought
            // up to it, so its blocks need neither this lookup nor the compare.
            const uint32_t i = (off / 4) & (INTERP_PAGE_OPS - 1);
            const uint32_t n = pg->ops[i].run & OP_RUN_MASK;
            if (!std::memcmp(g_psx_ram + pg->base + i * 4, pg->words + i, n * 4)) {
                if (pg->rest_gen != gen) pg->rest_gen = gen, pg->rest_hits = 0;
                if (++pg->rest_hits < REST_HITS) return shell_checked(pg);
            }
        }
        if (!pg) {
            s_pages.ram[idx] = std::make_unique<InterpPage>();
            pg = s_pages.ram[idx].get();
        }
        // A page decoded before a bus reset (generation 0) is decoded again;
        // the note moves the page to generation 1 at least.
        const bool fresh = !pg->gen || !g_psx_ram_page_gen[idx] || !g_psx_ram_page_watch[idx];
        dirty_ram_note_exec_page(off);
        pg->gen = g_psx_ram_page_gen[idx];
        pg->base = off & ~(INTERP_PAGE_BYTES - 1);
        pg->key = pg->base;
        if (fresh) decode_page(pg, g_psx_ram + pg->base);
        else refresh_page(pg, g_psx_ram + pg->base);
        return shell_checked(pg);
    }
    if (phys >= ROM_BASE && phys < ROM_BASE + PSX_BIOS_BYTES && pc < 0xC0000000u) {
        const uint32_t idx = (phys - ROM_BASE) / INTERP_PAGE_BYTES;
        InterpPage* pg = s_pages.rom[idx].get();
        if (pg) [[likely]]
            return pg;
        const uint8_t* rom = memory_get_bios_ptr();
        if (!rom) return nullptr;
        s_pages.rom[idx] = std::make_unique<InterpPage>();
        pg = s_pages.rom[idx].get();
        pg->gen = 0;
        pg->base = phys & ~(INTERP_PAGE_BYTES - 1);
        pg->key = 0x80000000u | pg->base;
        decode_page(pg, rom + idx * INTERP_PAGE_BYTES);
        return pg;
    }
    if (pc < 0xC0000000u && psx_io_fetch::answers(phys)) return io_page();
    return nullptr;
}

bool interp_page_hooked_ask(InterpPage* pg, uint32_t phys) {
    pg->hooked = g_psx_mod_hook_links.instruction_page_armed(phys, pg->words, INTERP_PAGE_OPS) != 0;
    pg->hook_epoch = g_psx_mod_hook_epoch;
    pg->hook_phys = phys;
    return pg->hooked;
}

void interp_pages_flush() {
    for (auto& p : s_pages.ram) p.reset();
    for (auto& p : s_pages.rom) p.reset();
    s_pages.io.reset();
}

void interp_pages_forget_marks(uint32_t ram_off, uint32_t len) {
    if (!len) return;
    const uint32_t first = (ram_off & (PSX_RAM_8MB - 1)) / INTERP_PAGE_BYTES;
    const uint64_t last = (uint64_t(ram_off & (PSX_RAM_8MB - 1)) + len - 1) / INTERP_PAGE_BYTES;
    for (uint64_t i = first; i <= last && i < RAM_PAGES; i++)
        if (InterpPage* pg = s_pages.ram[i].get())
            for (InterpOp& o : pg->ops) o.run &= uint16_t(~OP_RUN_MARKED);
}
