// The CPU's words that the machine and its devices read without the bus: the
// live SR word (cache isolation, the interrupt enable), and for diagnostics
// the published register record, the function dispatched last and the pc of
// the last guest store.
#include "cpu_state.h"
#include "psx_ram.h"

namespace {
// With no CPU published the bus reads a status register of 0 (no cache
// isolation): the pointer is never null, so a store's test is one read.
uint32_t s_no_sr = 0;
}  // namespace

extern "C" {

uint32_t* g_psx_memory_sr_ptr = &s_no_sr;
uint32_t g_debug_current_func_addr = 0;
CPUState* debug_cpu_ptr = nullptr;

void memory_set_sr_ptr(uint32_t* sr) { g_psx_memory_sr_ptr = sr ? sr : &s_no_sr; }
uint32_t memory_get_sr(void) { return *g_psx_memory_sr_ptr; }

}  // extern "C"

// The interpreter's inline store reads it through a hidden local name (no GOT
// indirection); an alias lives with the storage it names.
extern "C" uint32_t* l_memory_sr_ptr __attribute__((alias("g_psx_memory_sr_ptr"), visibility("hidden")));
