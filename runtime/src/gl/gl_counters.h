// What the renderer did, counted by every path that does it and reported by
// gl_report.cpp.
#pragma once
#include <atomic>
#include <cstdint>

namespace gl {

struct Counters {
    std::atomic<uint64_t> draws{0}, prims{0}, flushes{0}, packs{0}, readbacks{0}, uploads{0}, fills{0}, copies{0},
        stencil_rebuilds{0}, stencil_rebuild_px{0}, tex_prims{0}, upload_px{0};
};

extern Counters counters;

}  // namespace gl
