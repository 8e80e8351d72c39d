// The interrupt-context and guest-word rings of psx_irq_diag.h.
#include "psx_irq_diag.h"

#include <cstdint>
#include <cstdlib>

#include "psx_dma.h"
#include "psx_env_flag.h"
#include "psx_irq.h"
#include "psx_memory.h"

extern "C" {

// Keeps the recent history of interrupt activity for diagnostics, without influencing the machine.
// The interrupt check fills the delivery ring and the exception totals directly, while the note
// functions here append guest-word changes and controller writes. Each ring overwrites its oldest
// entry once full. The two write rings sit behind read-only accessors and are fed only while the
// trace flag is on.
PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RECORDS];
// Counts up without wrapping; the slot is this modulo the ring size. The interrupt check puts it
// back when nothing was delivered, so that slot is reused.
uint64_t g_irqctx_seq = 0;
uint64_t g_exc_exits_total = 0, g_exc_cycles_total = 0;
// Indexed by the lowest pending line: status and mask sharing 0x9 counts under source 0. The last
// entry takes deliveries with no pending line.
uint64_t g_exc_src_deliveries[PSX_EXC_SOURCES], g_exc_src_cycles[PSX_EXC_SOURCES];
PsxD44Record g_d44_ring[PSX_D44_RECORDS];
uint64_t g_d44_seq = 0;

void d44_note(uint32_t old_value, uint32_t new_value) {
    g_d44_ring[g_d44_seq % PSX_D44_RECORDS] = PsxD44Record{g_d44_seq,
                                                           new_value,
                                                           old_value,
                                                           g_debug_last_store_pc,
                                                           g_dma_exec_depth,
                                                           g_dma_exec_depth > 0 ? g_dma_cur_ch : -1,
                                                           g_dma_cur_madr,
                                                           g_dma_cur_bcr,
                                                           uint32_t(g_vblank_raise_count)};
    g_d44_seq++;
}

namespace {
// Must stay defined above the trace flag, whose initial value is read from it.
const bool s_irq_trace_env = psx_env_flag("PSX_IRQ_TRACE");
PsxImaskTrace s_imask;
PsxIstatTrace s_istat;
// The write count saturates rather than turning negative in a long run.
void count(int32_t& total) {
    if (total < INT32_MAX) total++;
}
}  // namespace

int32_t g_psx_irq_write_trace = s_irq_trace_env;
// Passing 0 cannot switch tracing off when the environment asked for it.
void psx_irq_write_trace_set(int on) { g_psx_irq_write_trace = on || s_irq_trace_env; }

const PsxImaskTrace* psx_imask_trace(void) { return &s_imask; }
const PsxIstatTrace* psx_istat_trace(void) { return &s_istat; }

void psx_imask_write_note(uint32_t old_mask, uint32_t new_mask, uint32_t width) {
    // Only edges of bit 7 count: 0x08 to 0x88 is a set, 0x88 to 0x89 is neither.
    const uint8_t set = !(old_mask & 0x80) && (new_mask & 0x80), clear = (old_mask & 0x80) && !(new_mask & 0x80);
    s_imask.bit7_sets += set;
    s_imask.bit7_clears += clear;
    s_imask.ring[s_imask.next] = PsxImaskWrite{old_mask,
                                               new_mask,
                                               g_debug_current_func_addr,
                                               g_debug_last_store_pc,
                                               uint8_t(width),
                                               set,
                                               clear,
                                               uint8_t(psx_get_in_exception() ? 1 : 0)};
    s_imask.next = (s_imask.next + 1) % PSX_IRQ_WRITE_RECORDS;
    count(s_imask.total);
}

// With all lanes written, before 0x9 and value 0xFFFFFFFE give after 0x8: zero bits acknowledge.
void psx_istat_write_note(uint32_t before, uint32_t after, uint32_t value) {
    s_istat.ring[s_istat.next] = PsxIstatWrite{before,
                                               after,
                                               value,
                                               g_debug_current_func_addr,
                                               g_debug_last_store_pc,
                                               uint32_t(g_vblank_raise_count),
                                               uint8_t(psx_get_in_exception() ? 1 : 0)};
    s_istat.next = (s_istat.next + 1) % PSX_IRQ_WRITE_RECORDS;
    count(s_istat.total);
}

}  // extern "C"
