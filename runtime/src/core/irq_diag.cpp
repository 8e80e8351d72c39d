// The interrupt-context and guest-word rings of psx_irq_diag.h.
#include "psx_irq_diag.h"

#include "psx_dma.h"
#include "psx_irq.h"
#include "psx_memory.h"

extern "C" {

PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RECORDS];
uint64_t g_irqctx_seq = 0;
uint64_t g_exc_exits_total = 0, g_exc_cycles_total = 0;
uint64_t g_exc_src_deliveries[PSX_EXC_SOURCES], g_exc_src_cycles[PSX_EXC_SOURCES];
PsxD44Record g_d44_ring[PSX_D44_RECORDS];
uint64_t g_d44_seq = 0;

void d44_note(uint32_t old_value, uint32_t new_value) {
    g_d44_ring[g_d44_seq % PSX_D44_RECORDS] =
        PsxD44Record{g_d44_seq, new_value, old_value, g_debug_last_store_pc, g_dma_exec_depth, g_dma_exec_depth > 0 ? g_dma_cur_ch : -1,
                     g_dma_cur_madr, g_dma_cur_bcr, uint32_t(g_vblank_raise_count)};
    g_d44_seq++;
}

}  // extern "C"
