// The debug server's OpenGL requests, answered in-process.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "debug/debug_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"

using nlohmann::json;

namespace {

json run(const std::string& line) {
    const std::string r = debug_server_run_line(line.c_str());
    return r.empty() ? json() : json::parse(r);
}

TEST(GlDebug, PeekReadsTheGpuSurfacesAndTheAuditReports) {
    EXPECT_EQ(run(R"({"id":1,"cmd":"gl_fbo_peek","x":0,"y":0})")["ok"], false);  // not active yet
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!gl_renderer_open_offscreen(2)) GTEST_SKIP() << "no OpenGL context";
    gpu_init();
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    gr_fill_rect(16, 4, 16, 2, 0x7C1F);
    const json peek = run(R"({"id":2,"cmd":"gl_fbo_peek","x":15,"y":4,"w":3,"h":2})");
    ASSERT_EQ(peek["ok"], true) << peek.dump();
    EXPECT_EQ(peek["words"], json::parse("[0,31775,31775,0,31775,31775]"));
    for (const char* bad : {R"({"id":3,"cmd":"gl_fbo_peek","x":1020,"y":0,"w":5})",
                            R"({"id":4,"cmd":"gl_fbo_peek","x":0,"y":0,"w":100,"h":100})"})
        EXPECT_EQ(run(bad)["ok"], false) << bad;
    const json audit = run(R"({"id":5,"cmd":"gl_sampler_audit","op":"report"})");
    ASSERT_EQ(audit["ok"], true) << audit.dump();
    EXPECT_TRUE(audit["records"].is_array());
    gl_renderer_shutdown();
}

}  // namespace
