// Precision-geometry entry points that translated code and the renderers
// already call. No shadow tables exist yet, so the reports change nothing and
// every query answers that no precise value is known.
#include "gte/gte_internal.h"

extern "C" {

int gte_geometry_correction_enabled(void) { return 0; }
int gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
void gte_precision_store_word(uint32_t, uint32_t) {}
void gte_precision_checkpoint_begin(void) {}
void gte_precision_checkpoint_rollback(void) {}

void psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

}  // extern "C"
