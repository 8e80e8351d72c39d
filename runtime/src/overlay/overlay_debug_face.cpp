// The native units' diagnostic slots before the debug layer fills them
// (overlay/overlay_debug_face.h). Constant-initialised, so the static
// initialiser that fills them may run in any order.
#include "overlay/overlay_debug_face.h"

namespace {

int no_note(CPUState*, uint32_t, uint32_t, int) { return 0; }
uint64_t no_start(void) { return 0; }
void no_span(int, uint64_t, uint64_t) {}

}  // namespace

OverlayDebugFace g_overlay_debug_face = {no_note, nullptr, no_start, no_span};
