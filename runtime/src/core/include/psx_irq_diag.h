// Diagnostic rings of interrupt delivery kept by the machine core: one
// record per delivered interrupt with the state on entry and on return, the
// time spent in exception handling by source, and the stores to one guest
// word the diagnosis of a wedge needed (RAM 0x79D44).
#pragma once

#include <cstdint>

extern "C" {

constexpr uint32_t PSX_IRQCTX_RECORDS = 4096;
struct PsxIrqCtxRecord {
    uint64_t seq, cycle;
    uint32_t frame, istat, imask, sr, d44, cdrom_active, vblank;
    int32_t dma_depth;
    uint32_t take_pc, real_epc, exit_pc, exit_reason, same_thread, restored;
    uint32_t v0_exit, v0_saved, v1_exit, v1_saved, ra_exit, ra_saved;
    uint32_t redirects, entry_sp, pump_site;
    uint8_t reserved[4];
    uint64_t exit_cycle;
};
extern PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RECORDS];
extern uint64_t g_irqctx_seq;

// Exception exits and the cycles inside handling, in all and by the source
// of the delivery (the lowest pending enabled line 0..10, or 11 when none).
constexpr int PSX_EXC_SOURCES = 12;
extern uint64_t g_exc_exits_total, g_exc_cycles_total;
extern uint64_t g_exc_src_deliveries[PSX_EXC_SOURCES], g_exc_src_cycles[PSX_EXC_SOURCES];

constexpr uint32_t PSX_D44_ADDR = 0x79D44;
constexpr uint32_t PSX_D44_RECORDS = 32;
struct PsxD44Record {
    uint64_t seq;
    uint32_t new_value, old_value, store_pc;
    int32_t dma_depth, dma_ch;
    uint32_t dma_madr, dma_bcr, frame;
};
extern PsxD44Record g_d44_ring[PSX_D44_RECORDS];
extern uint64_t g_d44_seq;
void d44_note(uint32_t old_value, uint32_t new_value);

// Every guest write to I_MASK and to I_STAT, kept in two rings. Bit 7 of the
// mask is the serial-port line, whose sets and clears are counted apart.
constexpr uint32_t PSX_IRQ_WRITE_RECORDS = 4096;
struct PsxImaskWrite {
    uint32_t old_mask, new_mask, func, pc;
    uint8_t width, b7_set, b7_clear, in_exc;
};
struct PsxIstatWrite {
    uint32_t before, after, value, func, pc, vblanks;
    uint8_t in_exc;
};
struct PsxImaskTrace {
    PsxImaskWrite ring[PSX_IRQ_WRITE_RECORDS];
    uint32_t bit7_sets, bit7_clears, next;
    int32_t total;
};
struct PsxIstatTrace {
    PsxIstatWrite ring[PSX_IRQ_WRITE_RECORDS];
    uint32_t next;
    int32_t total;
};
const PsxImaskTrace* psx_imask_trace(void);
const PsxIstatTrace* psx_istat_trace(void);
// The two rings record only while something may read them: the debug
// server listening, or PSX_IRQ_TRACE=1 at start. Off, a write costs one test.
extern int32_t g_psx_irq_write_trace;
void psx_irq_write_trace_set(int on);
// width: the bits the store covered (8, 16 or 32).
void psx_imask_write_note(uint32_t old_mask, uint32_t new_mask, uint32_t width);
void psx_istat_write_note(uint32_t before, uint32_t after, uint32_t value);

}  // extern "C"
