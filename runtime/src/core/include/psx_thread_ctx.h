// The thread scheduler's context saves into and restores from thread control
// blocks, as a ring of the last 256 for the debug server.
#pragma once
#include <cstdint>

struct CPUState;

struct PsxThreadCtxRecord {
    uint32_t seq, frame;
    uint8_t op;  // 0 save, 1 restore
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
};

extern "C" {
void psx_thread_ctx_note(uint8_t op, uint32_t tcb, uint32_t resume_pc, const CPUState* cpu, uint32_t sr);
uint64_t psx_thread_ctx_total(void);
// i = 0 is the oldest record still held.
int psx_thread_ctx_record(uint32_t i, PsxThreadCtxRecord* out);
}
