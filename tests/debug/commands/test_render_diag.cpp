// The presentation, renderer and render-pass rows run in-process: the present
// image ring and the GPU timeline, renderer switches read back, the near-clip
// counters, function overrides, the VR layer without a headset, and the GL
// journals and comparison on an offscreen context.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "psx_dispatch.h"
#include "psx_func_override.h"
#include "psx_gpu.h"
#include "psx_gpu_timeline.h"
#include "psx_gte.h"
#include "present/frame/present_ring.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Drives the debug server in the test's own process: each test sets up state through direct calls,
// sends a JSON request line and checks the parsed reply. An empty reply becomes a null JSON value
// here instead of a parse error. Rings, counters and switches are shared by the whole process, so
// tests either read a total first and compare against it, or put back what they changed. The image
// ring test instead needs a ring that nothing has pushed to yet.
json run(const std::string& line) {
    const std::string r = debug_server_run_line(line.c_str());
    return r.empty() ? json() : json::parse(r);
}

// The width is the source width scaled to the thumbnail height of 120, so 320 x 240 gives 320 *
// 120 / 240 = 160. 1 x 1000 would round to nothing and is raised to 1, 10000 x 100 would give
// 12000 and is capped at 720, and a zero width or negative height gives 0.
TEST(PresentImageRing, ThumbnailWidthFollowsTheAspectWithinItsBounds) {
    const int cases[][3] = {{320, 240, 160},   {640, 480, 160}, {1, 1000, 1},
                            {10000, 100, 720}, {0, 240, 0},     {256, -1, 0}};
    for (const auto& c : cases) EXPECT_EQ(present_image_ring_thumb_w(c[0], c[1]), c[2]) << c[0] << "x" << c[1];
}

// One process-wide ring: the test walks it from empty through a wrap.
TEST(PresentImageRing, PushesWrapAtSixHundredAndReadBackByFrameOrSequence) {
    // These checks must come before the first push: sequence numbers start at 1, so a newest
    // sequence of 0 means nothing has been stored.
    const json empty = run(R"({"id":1,"cmd":"present_image_ring_stats"})");
    EXPECT_EQ(empty["count"], 0);
    EXPECT_EQ(empty["newest_sequence"], 0);
    EXPECT_EQ(run(R"({"cmd":"present_image_ring_get","frame":0,"path":"t.png"})")["error"],
              "image not in presented-image ring");
    ASSERT_EQ(present_image_ring_accepting(), 1);

    // Two rows told apart: a bottom-up image lands top-down.
    std::vector<uint8_t> rgba(size_t(4) * 2 * PSX_PIR_HEIGHT, 0);
    for (int x = 0; x < 2; x++) std::memset(&rgba[size_t(x) * 4], 0xFF, 4);  // row 0 white
    // The arguments are frame 7, the pixels, width 2, a stride of 8 bytes (two RGBA pixels) and
    // the flag that marks the image as bottom-up.
    present_image_ring_push(7, rgba.data(), 2, 8, 1);
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    // The getter hands over a malloc'd RGB buffer that the caller must free, hence the std::free
    // after each successful read.
    ASSERT_EQ(present_image_ring_get_rgb(7, &rgb, &w, &h), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, int(PSX_PIR_HEIGHT));
    const size_t last = size_t(PSX_PIR_HEIGHT - 1) * 2 * 3;
    // White comes back as 248, 252, 248 because the ring keeps 5, 6 and 5 bits per channel and the
    // low bits return as zero. The white source row 0 is now the last row, at byte 119 * 2 * 3 =
    // 714.
    EXPECT_EQ(std::vector<uint8_t>(rgb + last, rgb + last + 3), (std::vector<uint8_t>{248, 252, 248}));
    EXPECT_EQ(rgb[0], 0);
    std::free(rgb);

    // A 640 x 480 red frame box-averages down to 160 x 120.
    std::vector<uint32_t> argb(size_t(640) * 480, 0xFFFF0000u);
    // The last argument is the row pitch in pixels here, not bytes as in the RGBA push.
    present_image_ring_push_argb(8, argb.data(), 640, 480, 640);
    int32_t ident = 0;
    // This was the second accepted push, so it is sequence 2, while its frame number is 8; the two
    // ways of looking up an image are independent.
    ASSERT_EQ(present_image_ring_get_sequence_rgb(2, &rgb, &w, &h, &ident), 1);
    EXPECT_EQ(ident, 8);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(rgb[0], 248);
    EXPECT_EQ(rgb[1], 0);
    std::free(rgb);
    // Neither a null image nor a width of 721, one above the 720 limit, may use up a sequence
    // number. The total of 601 checked below depends on that.
    present_image_ring_push(8, nullptr, 2, 8, 0);  // ignored
    present_image_ring_push(8, rgba.data(), 721, 8, 0);

    // Two accepted pushes plus these 599 make 601 for 600 slots, so only sequence 1 (frame 7) is
    // lost. The oldest image left is sequence 2, frame 8, and the newest is sequence 601, frame
    // 100 + 598 = 698.
    for (int i = 0; i < 599; i++)
        present_image_ring_push(100 + i, rgba.data(), 2, 8, 0);  // the 601st overwrites slot 0
    int32_t lo = 0, hi = 0, slo = 0, shi = 0;
    uint32_t n = 0;
    EXPECT_EQ(present_image_ring_span(&lo, &hi, &n), 600u);
    EXPECT_EQ(lo, 8);
    EXPECT_EQ(hi, 698);
    EXPECT_EQ(present_image_ring_sequence_span(&slo, &shi), 601);
    EXPECT_EQ(slo, 2);
    EXPECT_EQ(present_image_ring_get_rgb(7, &rgb, &w, &h), 0);

    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const std::string dir = (fs::temp_directory_path() / ("psxv_pir_" + std::to_string(getpid()))).string();
    const char* before = std::getenv("PSX_DIAG_DIR");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = before ? before : "";
    setenv("PSX_DIAG_DIR", dir.c_str(), 1);
    const json got = run(R"({"id":3,"cmd":"present_image_ring_get","sequence":601,"path":"thumb.png"})");
    ASSERT_EQ(got["ok"], true) << got.dump();
    EXPECT_EQ(got["frame"], 698);
    EXPECT_EQ(got["sequence"], 601);
    std::ifstream png(dir + "/thumb.png", std::ios::binary);
    char sig[8] = {};
    png.read(sig, 8);
    // A PNG file starts with the byte 0x89 followed by the letters PNG, so the name is read from
    // offset 1. The zeroed array makes a missing file fail this check instead of comparing
    // garbage.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    // An existing file is not overwritten and a path that climbs out of the directory is refused;
    // both give the same error text.
    for (const char* bad : {R"({"cmd":"present_image_ring_get","sequence":601,"path":"thumb.png"})",  // exists
                            R"({"cmd":"present_image_ring_get","frame":698,"path":"../x.png"})"})
        EXPECT_EQ(run(bad)["error"], "png write failed") << bad;
    EXPECT_EQ(run(R"({"cmd":"present_image_ring_get","frame":698})")["error"], "need frame or sequence and path");

    // Frozen, a push changes nothing.
    present_image_ring_set_frozen(1);
    present_image_ring_push(999, rgba.data(), 2, 8, 0);
    // Null pointers are accepted for the bounds when only the newest sequence is wanted.
    EXPECT_EQ(present_image_ring_sequence_span(nullptr, nullptr), 601);
    EXPECT_EQ(run(R"({"cmd":"present_image_ring_stats"})")["frozen"], 1);
    present_image_ring_set_frozen(0);
    // A variable that was set but empty is treated like one that was not set, and ends up removed.
    if (saved.empty()) unsetenv("PSX_DIAG_DIR");
    else setenv("PSX_DIAG_DIR", saved.c_str(), 1);
    fs::remove_all(dir);
}

TEST(GpuTimeline, HoldsTheNewestEntriesListsFramesAndFreezes) {
    // Other code in this process may have noted events already, so the checks count from this
    // total.
    const uint64_t start = gpu_timeline_total();
    const uint64_t saved = s_frame_count;
    for (int i = 0; i < 40000; i++) {
        // The timeline takes the frame of an event from this global, so stepping it every 1000
        // notes spreads the events over 40 frames. The old value goes back at the end because the
        // counter is shared.
        s_frame_count = 1000 + uint64_t(i) / 1000;  // frames 1000..1039
        gpu_timeline_note(PSX_GTL_FILL, i, -1);
    }
    const uint64_t total = gpu_timeline_total();
    ASSERT_EQ(total, start + 40000);
    GpuTimelineEvent e{};
    // Indices keep counting up and do not wrap with the storage: the oldest entry held is total
    // minus capacity, and the one before it is already overwritten.
    EXPECT_EQ(gpu_timeline_get(total - PSX_GTL_CAPACITY - 1, &e), 0);
    ASSERT_EQ(gpu_timeline_get(total - PSX_GTL_CAPACITY, &e), 1);
    // The note at index start + i carried i, so the oldest entry left must carry 40000 minus the
    // capacity.
    EXPECT_EQ(e.a, 40000 - int(PSX_GTL_CAPACITY));
    EXPECT_EQ(e.kind, PSX_GTL_FILL);
    EXPECT_STREQ(gpu_timeline_kind_name(e.kind), "fill");
    EXPECT_STREQ(gpu_timeline_kind_name(42), "?");

    // With only "to" given, the window begins seven frames earlier: 1030 - 7 = 1023. When the
    // listing is cut it keeps the oldest events of the window, so the first row is from frame
    // 1023.
    const json r = run(R"({"id":5,"cmd":"gpu_timeline","to":1030})");
    ASSERT_EQ(r["ok"], true);
    EXPECT_EQ(r["frames"][1], 1039);
    EXPECT_EQ(r["events"].size(), 4096u);  // frames 1023..1030 hold 8000 events: listing stops at 4096
    EXPECT_EQ(r["truncated"], true);
    EXPECT_EQ(r["events"][0][2], 1023);
    EXPECT_EQ(r["events"][0][3], "fill");
    EXPECT_EQ(r["events"][0][5], 4294967295u);  // b printed unsigned
    const json one = run(R"({"cmd":"gpu_timeline","from":1039,"to":1039})");
    EXPECT_EQ(one["events"].size(), 1000u);
    EXPECT_EQ(one["truncated"], false);
    EXPECT_EQ(run(R"({"cmd":"gpu_timeline","from":5,"to":4})")["error"], "to < from");

    gpu_timeline_set_frozen(1);
    gpu_timeline_note(PSX_GTL_VBLANK, 0, 0);
    EXPECT_EQ(gpu_timeline_total(), total);
    gpu_timeline_set_frozen(0);
    s_frame_count = saved;
}

TEST(RendererToggles, SettersKeepTheirRangesAndReadBack) {
    struct Case {
        const char* request;
        const char* key;
        int want;
    } cases[] = {
        {R"({"cmd":"dithering","mode":2})", "mode", 2},
        {R"({"cmd":"dithering","mode":3})", "mode", 0},
        {R"({"cmd":"gl_ws_ablate","mode":3})", "mode", 3},
        {R"({"cmd":"gl_ws_ablate","mode":7})", "mode", 0},
        {R"({"cmd":"accurate_blending","on":0})", "on", 0},
        {R"({"cmd":"accurate_blending","on":-1})", "on", 0},
        {R"({"cmd":"accurate_blending","on":5})", "on", 1},
        {R"({"cmd":"gl_wide_fast","on":0})", "on", 0},
        {R"({"cmd":"gl_wide_fast","on":1})", "on", 1},
        {R"({"cmd":"gl_texwin_batch","on":1})", "on", 1},
        {R"({"cmd":"gl_texwin_batch","on":0})", "on", 0},
        {R"({"cmd":"fmv_chroma","on":1})", "on", 1},
        {R"({"cmd":"fmv_chroma"})", "on", 1},
        {R"({"cmd":"fmv_chroma","on":0})", "on", 0},
        {R"({"cmd":"texture_lod","mode":1})", "mode", 1},
        {R"({"cmd":"texture_lod","aniso":32})", "aniso", 16},
        {R"({"cmd":"texture_lod","aniso":32})", "mode", 1},
        {R"({"cmd":"texture_lod","aniso":0})", "aniso", 1},
        {R"({"cmd":"texture_lod","mode":0,"aniso":4})", "aniso", 4},
    };
    // The rows run in order and some read what an earlier row left: fmv_chroma without "on"
    // reports the 1 set just before, and the second aniso 32 row reports mode 1 from two rows
    // above. Modes out of range fall back to 0, while aniso is clamped to 1..16.
    for (const Case& c : cases) {
        const json r = run(c.request);
        EXPECT_EQ(r["ok"], true) << c.request;
        EXPECT_EQ(r[c.key], c.want) << c.request << " -> " << r.dump();
    }
    gl_renderer_set_fmv_upload_filter(2);
    // An unknown filter is ignored and 2 stays, unlike the dithering mode, where an unknown value
    // becomes 0.
    gl_renderer_set_fmv_upload_filter(9);
    EXPECT_EQ(gl_renderer_fmv_upload_filter(), 2);
    // The table leaves dithering at 0 and aniso at 4, so both are set again for the tests that
    // follow.
    gl_renderer_set_dithering(1);
    gl_renderer_set_texture_lod(0, 1);
    // This command answers with no text at all. The raw call is used because run would turn the
    // empty string into a null value.
    EXPECT_EQ(debug_server_run_line(R"({"cmd":"synth_recurse"})"), "");
}

TEST(NclipStats, TheReplyShowsTheCountersBeforeItsReset) {
    gte_nclip_stats_reset();
    const int exact = gte_nclip_exact_enabled();
    // Two calls with different signs from one address must share a single site with a count of 2.
    gte_nclip_exact_sign(-5, 0x80012340u);
    gte_nclip_exact_sign(7, 0x80012340u);
    const json first = run(R"({"cmd":"nclip_stats","reset":1,"exact":0})");
    ASSERT_EQ(first["sites"].size(), 1u) << first.dump();
    EXPECT_EQ(first["sites"][0][0], "0x80012340");
    EXPECT_EQ(first["sites"][0][1], 2);
    EXPECT_EQ(first["exact"], exact);  // the switch applies after the reply
    // This reply shows both delayed effects of the first request: the sites are gone and exact
    // reads 0. Its own "exact":1 is again applied only afterwards, which the direct getter
    // confirms.
    const json second = run(R"({"cmd":"nclip_stats","exact":1})");
    EXPECT_EQ(second["sites"].size(), 0u);
    EXPECT_EQ(second["exact"], 0);
    EXPECT_EQ(gte_nclip_exact_enabled(), 1);
    gte_nclip_exact_set_enabled(exact);
}

int body_calls = 0;
int body(CPUState*) { return ++body_calls, 1; }
// Passes the call straight to the body. Neither function touches the CPU pointer, which is why the
// hook can be called with null below.
int wrap(CPUState* cpu, PsxOverrideBody b, const void*) { return b(cpu); }

TEST(FuncOverride, ListsEntriesWithGuardMissesAndASelfCredit) {
    const uint32_t words[1] = {0xDEADBEEFu};  // never what RAM holds
    // The id contains quotes so that a reply without proper escaping would fail to parse. This
    // entry has one guard word and credit -1, listed as "self"; the next has no guard and a fixed
    // credit of 40.
    ASSERT_EQ(func_override_add_package_scoped("pack.fn\"quoted\"", 0x80012000u, body, words, 1, -1, wrap, &body_calls),
              0);
    ASSERT_EQ(func_override_add_package_scoped("pack.free", 0x80013000u, body, nullptr, 0, 40, wrap, &body_calls), 0);
    func_override_install();
    ASSERT_NE(g_psx_func_override_hook, nullptr);
    // The hook is given the address without its segment bits, and 0x12000 still finds the entry
    // registered at 0x80012000. The guard word does not match RAM, so it returns 0, counts a miss
    // and leaves the body uncalled.
    EXPECT_EQ(g_psx_func_override_hook(nullptr, 0x12000u), 0);
    EXPECT_EQ(g_psx_func_override_hook(nullptr, 0x13000u), 1);
    const json r = run(R"({"cmd":"func_override"})");
    ASSERT_EQ(r["count"], 2) << r.dump();
    EXPECT_EQ(r["overrides"][0]["id"], "pack.fn\"quoted\"");
    EXPECT_EQ(r["overrides"][0]["addr"], "0x80012000");
    EXPECT_EQ(r["overrides"][0]["guard_misses"], 1);
    EXPECT_EQ(r["overrides"][0]["calls"], 0);
    EXPECT_EQ(r["overrides"][0]["guarded"], 1);
    EXPECT_EQ(r["overrides"][0]["credit"], "self");
    EXPECT_EQ(r["overrides"][1]["calls"], 1);
    EXPECT_EQ(r["overrides"][1]["credit"], 40);
    EXPECT_EQ(body_calls, 1);
    func_override_reset_package_armed();
}

TEST(VrAndPasses, WithoutAHeadsetTheLayerAnswersItsOwnState) {
    // The stage must be read before any control request: it is "off" at first and becomes
    // "not_compiled" once a request has been handled.
    const json before = run(R"({"cmd":"openxr_stats"})");
    EXPECT_EQ(before["stage"], "off");
    EXPECT_EQ(before["runtime"], "");
    EXPECT_EQ(run(R"({"cmd":"openxr_control","enable":1})")["error"],
              "OpenXR enable refused (not compiled or rendering)");
    const json off = run(R"({"cmd":"openxr_control","enable":0})");
    EXPECT_EQ(off["stage"], "not_compiled");
    EXPECT_EQ(off["compiled"], 0);
    const uint64_t seq = run(R"({"cmd":"openxr_hands"})")["sequence"];
    EXPECT_EQ(run(R"({"cmd":"openxr_control","recenter":1})")["ok"], true);
    const json hands = run(R"({"cmd":"openxr_hands"})");
    EXPECT_EQ(hands["sequence"], seq + 1);
    // The largest 32-bit value stands for an age when no hand data has ever arrived.
    EXPECT_EQ(hands["age_ms"], 4294967295u);
    EXPECT_EQ(hands["pose"].size(), 2u);
    const json views = run(R"({"cmd":"openxr_views"})");  // sent in four lines, one object
    EXPECT_EQ(views["eyes"].size(), 2u);
    EXPECT_EQ(views["eyes"][1]["rotation_q12"].size(), 9u);

    // Leaving out "on" means 1, so the next request has to switch the refusal off again.
    EXPECT_EQ(run(R"({"cmd":"render_pass_refuse"})")["on"], 1);
    EXPECT_EQ(run(R"({"cmd":"render_pass_refuse","on":0})")["on"], 0);
    const json stats = run(R"({"cmd":"render_pass_stats"})");
    EXPECT_TRUE(stats["last_failure"].is_null());
    EXPECT_EQ(stats["last_abort_detail"], "");
    EXPECT_EQ(stats["admission"]["planned"], 0);
    for (const char* r :
         {R"({"cmd":"stereo_dump","count":0,"path":"p"})", R"({"cmd":"stereo_dump","count":101,"path":"p"})"})
        EXPECT_EQ(run(r)["error"], "count must be 1..100") << r;
    // The first request also has a count out of range, yet the missing path is reported: the path
    // is checked before the count.
    for (const char* r : {R"({"cmd":"stereo_dump","count":0})", R"({"cmd":"render_pass_dump","count":3})"})
        EXPECT_EQ(run(r)["error"], "missing path") << r;
    EXPECT_EQ(run(R"({"cmd":"stereo_dump","path":"../up"})")["ok"], false);
    EXPECT_TRUE(run(R"({"cmd":"stereo_stats"})")["captures"].is_array());
}

TEST(PresentRing, EachPresentIsRecordedWithItsKindAndSize) {
    gpu_init();
    const uint64_t base = present_ring_total();
    gpu_write_gp1(0x03000001u);  // display off
    present_ring_record_frame();
    gpu_write_gp1(0x03000000u);
    // The display has to be on again and have a mode before the second record, or it would be
    // another blank.
    gpu_write_gp1(0x08000001u);  // 320 x 240
    present_ring_record_frame();
    ASSERT_EQ(present_ring_total(), base + 2);
    const json r = run(R"({"cmd":"present_ring","n":2})");
    ASSERT_EQ(r["events"].size(), 2u) << r.dump();
    EXPECT_EQ(r["events"][0][2], "blank");
    EXPECT_EQ(r["events"][1][0], base + 1);
    EXPECT_EQ(r["events"][1][2], "canonical");  // no widescreen: the display as drawn
    EXPECT_EQ(r["events"][1][3], 320);
    EXPECT_EQ(r["events"][1][4], 320);
    EXPECT_EQ(r["events"][1][5], 240);
    // A request for zero events is raised to one.
    EXPECT_EQ(run(R"({"cmd":"present_ring","n":0})")["events"].size(), 1u);
}

TEST(ShadedQuads, AGouraudQuadInsideTheAreaIsCapturedOnceArmed) {
    gpu_init();
    gr_set_backend(0);
    gr_init(gpu_get_vram_ptr());
    gpu_write_gp0(0xE3000000u);  // area from 0,0
    // The lower right corner packs y above bit 10 and x below it, so 1023, 511 opens the whole of
    // VRAM for drawing.
    gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
    gpu_write_gp0(0xE5000000u | 10u);  // offset x 10
    auto quad = [] {
        // Colours and vertices alternate, with command 0x38 in the top byte of the first colour. A
        // vertex holds y in the high half and x in the low half: 0x00100010 is 16, 16, which the
        // drawing offset moves to 26, 16 in the capture.
        const uint32_t w[] = {0x38FF0000u, 0x00000000u, 0x0000FF00u, 0x00000010u,
                              0x000000FFu, 0x00100000u, 0x00123456u, 0x00100010u};
        for (uint32_t v : w) gpu_write_gp0(v);
    };
    quad();  // not armed
    EXPECT_EQ(run(R"({"cmd":"capture_quads"})")["ok"], true);
    quad();
    const json r = run(R"({"cmd":"get_quads"})");
    ASSERT_EQ(r["count"], 1) << r.dump();
    EXPECT_EQ(r["quads"][0]["v"], json::parse("[10,0,26,0,10,16,26,16]"));
    EXPECT_EQ(r["quads"][0]["c"], json::parse(R"(["0xFF0000","0x00FF00","0x0000FF","0x123456"])"));
    quad();  // taking the capture disarmed it: what it holds stays, nothing is added
    EXPECT_EQ(run(R"({"cmd":"get_quads"})")["count"], 1);
    // Arming again discards the quad held so far, so the count is back to 0 before anything is
    // drawn.
    run(R"({"cmd":"capture_quads"})");
    EXPECT_EQ(run(R"({"cmd":"get_quads"})")["count"], 0);
}

TEST(GlJournals, FillsPeeksAndTheComparisonShowInTheCoherenceRing) {
    EXPECT_EQ(run(R"({"cmd":"gl_vram_diff"})")["error"], "GL pipeline inactive");
    // The video driver is read when SDL starts its video, so this has to be set before the context
    // is opened.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!gl_renderer_open_offscreen(1)) GTEST_SKIP() << "no OpenGL context";
    gpu_init();
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    // Both copies of VRAM must agree before the fill, or the comparison would count older
    // differences as well.
    gl_renderer_sync_cpu();
    const uint64_t base = gl_renderer_coh_total();
    gr_fill_rect(32, 8, 16, 4, 0x7C1F);
    // The fill is on the GPU surfaces only: the CPU copy still differs.
    const json diff = run(R"({"cmd":"gl_vram_diff"})");
    ASSERT_EQ(diff["ok"], true) << diff.dump();
    // 16 x 4 pixels differ. The box has inclusive corners: 32 + 16 - 1 = 47 and 8 + 4 - 1 = 11.
    EXPECT_EQ(diff["mismatches"], 64);
    EXPECT_EQ(diff["bbox"], json::parse("[32,8,47,11]"));
    EXPECT_EQ(diff["gpu_dirty"], 1);
    ASSERT_EQ(diff["samples_xy_fbo_cpu"].size(), 1u);
    EXPECT_EQ(diff["samples_xy_fbo_cpu"][0], json::parse(R"([32,8,"0x7C1F","0x0000"])"));
    gl_renderer_sync_cpu();
    const json same = run(R"({"cmd":"gl_vram_diff"})");
    EXPECT_EQ(same["mismatches"], 0);
    // With no mismatch the box keeps its starting values, minimum at the VRAM size and maximum at
    // -1, so an empty box has its corners crossed.
    EXPECT_EQ(same["bbox"], json::parse("[1024,512,-1,-1]"));
    EXPECT_EQ(same["gpu_dirty"], 0);

    const json ring = run(R"({"cmd":"gl_coh_ring","n":8192})");
    ASSERT_EQ(ring["ok"], true);
    std::vector<std::string> kinds;
    // Events from before the fill are skipped by their running number, the first element of each
    // row.
    for (const json& e : ring["events"])
        if (e[0].get<uint64_t>() >= base) kinds.push_back(e[2]);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), "fill");
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "diff"), kinds.end());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "ensure"), kinds.end());
    // The ring lists events in ascending order, so the kept ones sit at its end and the first of
    // them is this many places from the back.
    const json fill = ring["events"][ring["events"].size() - kinds.size()];
    EXPECT_EQ(fill, json::array({base, uint32_t(s_frame_count), "fill", 32, 8, 47, 11}));
    EXPECT_EQ(run(R"({"cmd":"gl_coh_ring","n":0})")["events"].size(), 1u);
    EXPECT_EQ(run(R"({"cmd":"gl_coh_ring","frame_min":2147483647})")["events"].size(), 0u);
    gl_renderer_shutdown();
    // Later tests must not draw through the renderer that was just shut down.
    gr_set_backend(0);
}

}  // namespace
