// The write hook's append of a guest store to its all-writes ring
// (PsxWriteLog), made in line by the bus's store and by translated code's
// logged road: one record of the address and width, the new value, the
// store's pc and the return address.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "psx_core_observer.h"
#include "psx_ram.h"

extern "C" uint64_t s_frame_count;

// False sends the store to the hook: it wants more of this store than the record.
template <int W>
[[gnu::always_inline]] inline bool psx_write_log_append(uint32_t phys, uint32_t page, uint32_t value) {
    PsxWriteLog& log = g_psx_write_log;
    if ((log.slow | log.interest[page]) != 0 || log.seq >= log.fast_until || s_frame_count != log.mark_frame)
        return false;
    const CPUState* cpu = debug_cpu_ptr;
    const uint32_t ra = cpu ? cpu->gpr[31] : 0;
    log.ring[log.seq++ & log.mask] = PsxWriteLogRecord{phys | uint32_t(W) << 29, value, g_debug_last_store_pc, ra};
    return true;
}
