// The interrupt check of translated code. Kept apart from the controller
// because it runs the handler through the dispatcher (nested dispatch).
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_irq.h"

namespace {

struct IrqCheckState {
    uint32_t resume_pc;        // resume pc of the check in progress (0 = none)
    uint32_t last_pc;
    uint64_t last_cycle;
    uint64_t checks, fast_sr, fast_none, mid, eval, deliv;
};
IrqCheckState s_chk;

constexpr uint32_t SR_IEC = 1u;

}  // namespace

extern "C" {

uint64_t psx_hr_interrupt_at_calls = 0;

void psx_check_interrupts(CPUState* cpu) {
    ++s_chk.checks;
    if (g_psx_guest_time_frozen) return;
    psx_cyc_batch_flush();
    const uint32_t resume = s_chk.resume_pc ? s_chk.resume_pc : cpu->pc;
    s_chk.last_pc = resume;
    s_chk.last_cycle = psx_cycle_count;
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!(sr & SR_IEC)) { ++s_chk.fast_sr; return; }
    if (!psx_interrupt_delivery_needed(cpu)) {
        ++s_chk.fast_none;
        return;
    }
    ++s_chk.mid;
    // A handler that has just returned (its rfe done, the way back to the
    // check that delivered it not yet taken) takes no interrupt inside
    // itself: that check takes the next one, so a steady interrupt never
    // nests handlers.
    if (psx_dispatch_exception_nesting() > 0 && psx_rfe_escape_pending()) return;
    for (;;) {
        ++s_chk.eval;
        if (!psx_interrupt_deliver_pending(cpu, resume)) return;
        ++s_chk.deliv;
        // The handler returns through rfe to EPC = resume; the nested dispatch
        // comes back here then, or leaves the chain when the guest goes elsewhere.
        psx_dispatch_exception_nested(cpu);
        if (cpu->pc != resume) return;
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

void psx_interrupt_check_path_diag(uint64_t* checks, uint64_t* fsr, uint64_t* fnone, uint64_t* mid,
                                   uint64_t* eval, uint64_t* deliv) {
    if (checks) *checks = s_chk.checks;
    if (fsr) *fsr = s_chk.fast_sr;
    if (fnone) *fnone = s_chk.fast_none;
    if (mid) *mid = s_chk.mid;
    if (eval) *eval = s_chk.eval;
    if (deliv) *deliv = s_chk.deliv;
}

}  // extern "C"
