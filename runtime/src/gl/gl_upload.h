// The queue of CPU-side writes waiting for the GPU surfaces and what the
// upload path counts. Filled and drained by gl_upload.cpp; the other files
// read it through uploads().
#pragma once
#include <atomic>
#include <cstdint>

#include "gl/gl_types.h"

namespace gl {

// Upload flushes, their rectangles and pixels; with PSX_RUNTIME_PERF_DIAG
// also the performance-counter ticks spent converting, in texture uploads
// and in blits.
struct UploadDiag {
    std::atomic<uint64_t> flushes{0}, rects{0}, pixels{0}, convert_ticks{0}, texture_ticks{0}, blit_ticks{0};
};

struct Uploads {
    UploadQueue upq;
    UploadDiag up_diag;
};

extern Uploads upload_state;
inline const Uploads& uploads() { return upload_state; }

}  // namespace gl
