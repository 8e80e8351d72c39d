// Ring of the scheduler's thread context saves and restores.
#include "cpu_state.h"
#include "psx_core_observer.h"
#include "psx_thread_ctx.h"

extern "C" uint64_t s_frame_count;

namespace {

constexpr uint32_t kSlots = 256;
PsxThreadCtxRecord s_ring[kSlots];
uint64_t s_total = 0;

}  // namespace

extern "C" {

void psx_thread_ctx_note(uint8_t op, uint32_t tcb, uint32_t resume_pc, const CPUState* cpu, uint32_t sr) {
    PsxThreadCtxRecord& r = s_ring[s_total % kSlots];
    r = PsxThreadCtxRecord{
        uint32_t(s_total),      uint32_t(s_frame_count), op, tcb, resume_pc, cpu->gpr[29], cpu->gpr[31], sr,
        cpu->cop0[PSX_COP0_EPC]};
    ++s_total;
    // 1: a thread's context saved, 2: a thread resumed from its block.
    g_psx_core_observer.thread_event(op ? 2 : 1, cpu, tcb, resume_pc);
}

uint64_t psx_thread_ctx_total(void) { return s_total; }

int psx_thread_ctx_record(uint32_t i, PsxThreadCtxRecord* out) {
    const uint64_t held = s_total < kSlots ? s_total : kSlots;
    if (i >= held || !out) return 0;
    *out = s_ring[(s_total - held + i) % kSlots];
    return 1;
}

}  // extern "C"
