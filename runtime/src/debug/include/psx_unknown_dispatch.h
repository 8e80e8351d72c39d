// The unknown-dispatch ring: every guest jump no road could serve, noted by the
// dispatcher and listed by the run report and the debug server. Built in
// runtime/src/debug/reports/exit_report.cpp.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UnknownDispatchRecord {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
} UnknownDispatchRecord;
void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
void crash_trace_unknown_get(UnknownDispatchRecord* out, uint32_t index);
uint64_t crash_trace_unknown_seq_get(void);
int32_t crash_trace_unknown_unique_count(void);
// Slot `slot` of the 1024-slot unique-target table (phys 0: empty); 0 past the end.
int crash_trace_unknown_unique_get(uint32_t slot, uint32_t* phys, uint64_t* count);

#ifdef __cplusplus
}
#endif
