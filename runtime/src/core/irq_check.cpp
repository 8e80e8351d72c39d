// The interrupt check of translated code. Kept apart from the controller
// because it runs the handler through the dispatcher (nested dispatch).
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_core_observer.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_event_interest.h"
#include "psx_irq.h"
#include "psx_irq_diag.h"
#include "psx_memory.h"
#include "psx_state_links.h"
#include "psx_thread_fibers.h"

namespace {

struct IrqCheckState {
    uint32_t resume_pc;  // resume pc of the check in progress (0 = none)
    uint32_t last_pc;
    uint64_t last_cycle;
    uint64_t checks, fast_sr, fast_none, mid, eval, deliv;
};
IrqCheckState s_chk;

constexpr uint32_t SR_IEC = 1u;

uint32_t guest_word(uint32_t addr) {
    uint32_t v = 0;
    return psx_peek_word(addr, &v) ? v : 0;
}

// The delivery's record, opened before the handler runs.
PsxIrqCtxRecord& open_irqctx(const CPUState* cpu, uint32_t resume) {
    PsxIrqCtxRecord& r = g_irqctx_ring[g_irqctx_seq % PSX_IRQCTX_RECORDS];
    r = PsxIrqCtxRecord{};
    r.seq = g_irqctx_seq++;
    r.cycle = psx_cycle_count;
    r.frame = uint32_t(g_vblank_raise_count);
    r.istat = i_stat;
    r.imask = i_mask;
    r.sr = cpu->cop0[PSX_COP0_SR];
    r.d44 = guest_word(PSX_D44_ADDR);
    r.cdrom_active = g_dma_exec_depth > 0 && g_dma_cur_ch == PSX_DMA_CDROM;
    r.vblank = (i_stat & i_mask & (1u << PSX_IRQ_VBLANK)) != 0;
    r.dma_depth = g_dma_exec_depth;
    r.take_pc = resume;
    r.entry_sp = cpu->gpr[29];
    r.v0_saved = cpu->gpr[2];
    r.v1_saved = cpu->gpr[3];
    r.ra_saved = cpu->gpr[31];
    return r;
}

void close_irqctx(PsxIrqCtxRecord& r, const CPUState* cpu, uint32_t resume, uint32_t tcb_before) {
    r.exit_pc = cpu->pc;
    r.restored = cpu->pc == resume;
    r.exit_reason = r.restored ? 0 : 1;  // 1: the handler left for somewhere else
    r.same_thread = psx_sched_current_tcb_raw() == tcb_before;
    r.v0_exit = cpu->gpr[2];
    r.v1_exit = cpu->gpr[3];
    r.ra_exit = cpu->gpr[31];
    r.exit_cycle = psx_cycle_count;
    const uint32_t pending = r.istat & r.imask & 0x7FFu;
    const int src = pending ? __builtin_ctz(pending) : PSX_EXC_SOURCES - 1;
    const uint64_t spent = r.exit_cycle - r.cycle;
    g_exc_exits_total++;
    g_exc_cycles_total += spent;
    g_exc_src_deliveries[src]++;
    g_exc_src_cycles[src] += spent;
}

}  // namespace

extern "C" {

uint64_t psx_hr_interrupt_at_calls = 0;
int32_t g_psx_check_every_block_end = 0;

void psx_check_interrupts(CPUState* cpu) {
    // A guest that never reaches a frame still answers the debug server; a pending save is served at once.
    if ((++s_chk.checks & 0x3FFFu) == 0 || *g_psx_state_links.savestate_pending) [[unlikely]]
        g_psx_core_observer.poll();
    if (g_psx_event_interest) [[unlikely]]
        g_psx_core_observer.irq_check();
    if (g_psx_guest_time_frozen) {
        if (g_psx_event_interest) [[unlikely]]
            g_psx_core_observer.irq_gate(4);
        return;
    }
    psx_cyc_batch_flush();
    const uint32_t resume = s_chk.resume_pc ? s_chk.resume_pc : cpu->pc;
    s_chk.last_pc = resume;
    s_chk.last_cycle = psx_cycle_count;
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!(sr & SR_IEC)) {
        ++s_chk.fast_sr;
        if (g_psx_event_interest) [[unlikely]]
            g_psx_core_observer.irq_gate(1);
        return;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        ++s_chk.fast_none;
        return;
    }
    ++s_chk.mid;
    // A handler that has just returned (its rfe done, the way back to the
    // check that delivered it not yet taken) takes no interrupt inside
    // itself: that check takes the next one, so a steady interrupt never
    // nests handlers.
    if (psx_dispatch_exception_nesting() > 0 && psx_rfe_escape_pending()) {
        if (g_psx_event_interest) [[unlikely]]
            g_psx_core_observer.irq_gate(2);
        return;
    }
    for (;;) {
        ++s_chk.eval;
        const uint32_t tcb = psx_sched_current_tcb_raw();
        const uint64_t seq = g_irqctx_seq;
        PsxIrqCtxRecord& r = open_irqctx(cpu, resume);
        if (!psx_interrupt_deliver_pending(cpu, resume)) {
            g_irqctx_seq = seq;  // not delivered after all
            return;
        }
        ++s_chk.deliv;
        r.real_epc = cpu->cop0[PSX_COP0_EPC];
        // The handler returns through rfe to EPC = resume; the nested dispatch
        // comes back here then, or leaves the chain when the guest goes elsewhere.
        psx_dispatch_exception_nested(cpu);
        // A handler that delivered again meanwhile has moved the ring on past this slot's owner.
        if (r.seq == seq) close_irqctx(r, cpu, resume, tcb);
        g_psx_core_observer.restore_event(3, resume, cpu->pc == resume ? 1u : 0u);
        if (cpu->pc == resume) continue;
        // The handler went on with another thread: on fibers, this chain
        // waits here for its thread's next turn.
        if (!psx_thread_fibers_active()) return;
        const uint32_t next = psx_sched_current_tcb(cpu);
        if (!next || next == tcb || !psx_sched_tcb_valid(tcb) || !psx_thread_fibers_switch(cpu, tcb, next, resume))
            return;
    }
}

void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc) {
    ++psx_hr_interrupt_at_calls;
    const uint32_t saved = s_chk.resume_pc;
    s_chk.resume_pc = resume_pc;
    psx_check_interrupts(cpu);
    s_chk.resume_pc = saved;
}

uint32_t psx_compiled_irq_resume_pc(void) { return s_chk.resume_pc; }
uint32_t psx_last_irq_check_pc(void) { return s_chk.last_pc; }
uint64_t psx_last_irq_check_cycle(void) { return s_chk.last_cycle; }

void psx_interrupt_check_path_diag(uint64_t* checks, uint64_t* fsr, uint64_t* fnone, uint64_t* mid, uint64_t* eval,
                                   uint64_t* deliv) {
    if (checks) *checks = s_chk.checks;
    if (fsr) *fsr = s_chk.fast_sr;
    if (fnone) *fnone = s_chk.fast_none;
    if (mid) *mid = s_chk.mid;
    if (eval) *eval = s_chk.eval;
    if (deliv) *deliv = s_chk.deliv;
}

}  // extern "C"
