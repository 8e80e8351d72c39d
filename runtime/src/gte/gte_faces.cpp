// The coprocessor's slots before the layers above fill them (psx_gte_faces.h).
// Constant-initialised, so a static initialiser that fills them may run in
// any order.
#include "psx_gte_faces.h"

namespace {

void no_note(uint32_t) {}
void no_sxy(int32_t, int32_t) {}
int32_t no32(void) { return 0; }
int no(void) { return 0; }
void nothing(void) {}
void no_switch(int) {}
int no_range(uint32_t, uint32_t) { return 0; }
void no_count(const char*, uint32_t) {}

}  // namespace

extern "C" {

PsxGteFaces g_psx_gte_faces = {no_note, no32, no_sxy, no32, no, nothing, no_switch, no_range, no_count, no, no};
int32_t g_ws_sxy_tracking = 0;

}  // extern "C"
