// The debug server's OpenGL requests, answered in-process.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "debug/server/debug_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"

using nlohmann::json;

namespace {

// An empty reply becomes a null value because json::parse throws on empty input. Looking up a key
// in that null yields null again, so the caller's comparison fails as an ordinary expectation.
json run(const std::string& line) {
    const std::string r = debug_server_run_line(line.c_str());
    return r.empty() ? json() : json::parse(r);
}

TEST(GlDebug, PeekReadsTheGpuSurfacesAndTheAuditReports) {
    // Has to run before the renderer is opened below, since it expects the refusal given while no
    // pipeline exists.
    EXPECT_EQ(run(R"({"id":1,"cmd":"gl_fbo_peek","x":0,"y":0})")["ok"], false);  // not active yet
    // SDL reads this when its video subsystem starts, so it is set before the context is opened.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!gl_renderer_open_offscreen(2)) GTEST_SKIP() << "no OpenGL context";
    gpu_init();
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    gr_fill_rect(16, 4, 16, 2, 0x7C1F);
    // The rectangle starts one column left of the fill, at x = 15, so each row reads one empty
    // word and then two filled ones: 0000 7c1f 7c1f, twice for h = 2.
    const json peek = run(R"({"id":2,"cmd":"gl_fbo_peek","x":15,"y":4,"w":3,"h":2})");
    ASSERT_EQ(peek["ok"], true) << peek.dump();
    EXPECT_EQ(peek["hex"], "00007c1f7c1f00007c1f7c1f") << "rows from the top, four digits a word";
    EXPECT_EQ(peek["gpu_dirty"], gl_renderer_gpu_dirty());
    EXPECT_EQ(peek["pending"], json::parse("[0,0,0,0,0]"));
    EXPECT_EQ(peek["pack"], json::parse("[0,0,0,0,0]")) << "the peek packed what it read";
    // The size defaults to 8 x 1 and is held to 1..128 a side; the rectangle must lie inside VRAM.
    struct Case {
        const char* request;
        // The size is clamped before the bounds check: w 200 becomes 128 and h 0 becomes 1. Then
        // 1016 + 8 = 1024 just fits, while 1020 + 8 = 1028 and 511 + 2 = 513 run past the edge.
        int w, h;  // 0: refused
    } cases[] = {
        {R"({"id":3,"cmd":"gl_fbo_peek","x":16,"y":4})", 8, 1},
        {R"({"id":4,"cmd":"gl_fbo_peek","x":0,"y":0,"w":200,"h":0})", 128, 1},
        {R"({"id":5,"cmd":"gl_fbo_peek","x":1016,"y":0,"w":8})", 8, 1},
        {R"({"id":6,"cmd":"gl_fbo_peek","x":1020,"y":0,"w":8})", 0, 0},
        {R"({"id":7,"cmd":"gl_fbo_peek","x":0,"y":511,"h":2})", 0, 0},
        {R"({"id":8,"cmd":"gl_fbo_peek","x":-1,"y":0})", 0, 0},
    };
    for (const Case& c : cases) {
        const json r = run(c.request);
        if (!c.w) {
            EXPECT_EQ(r["error"], "GL pipeline inactive or rect out of range") << c.request;
            continue;
        }
        ASSERT_EQ(r["ok"], true) << c.request;
        EXPECT_EQ(r["w"], c.w);
        EXPECT_EQ(r["h"], c.h);
        EXPECT_EQ(r["hex"].get<std::string>().size(), size_t(c.w) * c.h * 4) << c.request;
    }
    EXPECT_EQ(run(R"({"id":3,"cmd":"gl_fbo_peek","x":16,"y":4})")["hex"], "7c1f7c1f7c1f7c1f7c1f7c1f7c1f7c1f");
    const json audit = run(R"({"id":5,"cmd":"gl_sampler_audit","op":"report"})");
    ASSERT_EQ(audit["ok"], true) << audit.dump();
    EXPECT_TRUE(audit["records"].is_array());
    gl_renderer_shutdown();
}

}  // namespace
