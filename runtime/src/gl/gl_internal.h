// What the present and debug code outside this folder use of the renderer's
// private side: the files' face, the parts of the state they read (through
// their const accessors), and the few things they change, named here.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_counters.h"
#include "gl/gl_depth24.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gl/gl_upload.h"

namespace gl {

// The present's skip rule: the blocks changed since they were last presented
// (inclusive rectangles, already clipped to VRAM).
void present_mark(int x0, int y0, int x1, int y1, bool set);
bool present_changed(int x0, int y0, int x1, int y1);
void present_mark_all(void);
// The bloom and 3D marks the post chain asks of the drawing.
void set_post_marks(bool glow, bool m3d, SourceSite at = SourceSite::current());
// The display-rate timing the render thread left, handed over once.
void take_display_rate_timing(uint64_t out[3]);
inline const Counters& stats() { return counters; }

}  // namespace gl
