// The presentation GPU on a headless context: frames drawn and read back,
// whole-frame refusals that leave the previous output alone, shared and
// reference-counted snapshots, the provider's rectangle rules, PNG output
// and a generated frame shown by the present path in place of VRAM.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_internal.h"
#include "present/frame/present.h"
#include "present/scene/presentation.h"
#include "psx_gpu.h"

namespace fs = std::filesystem;

namespace {

// Cases here put known words into VRAM, turn rectangles into triangle pairs, submit them with one
// or more drawing states, and compare pixels, output versions or return values with hand-computed
// results. The OpenGL context is opened once for the suite, while the emulated GPU is set up again
// and the provider cleared before each case. Provider, dithering, aspect and snapshot pool are
// shared between cases, so a case that changes one has to put it back. Order matters: VRAM is
// filled before a snapshot is taken, and a screenshot is requested before the present that it
// captures.
PgpuState flat_state() {
    PgpuState s{};
    // Value initialisation leaves semi at 0, which is a blend mode number, so -1 is set explicitly
    // to make the triangles replace what lies under them.
    s.semi = -1;
    // Both bounds are inclusive: 1023 and 511 cover the full 1024 by 512 area, and 1024 in area_x1
    // is one of the refused cases further down.
    s.area_x1 = 1023, s.area_y1 = 511;
    return s;
}

// Two triangles covering [x0, x1) x [y0, y1) in native pixels.
void quad(std::vector<PgpuTriangle>& out, uint32_t state, double x0, double y0, double x1, double y1, float r, float g,
          float b, float u0 = 0, float v0 = 0, float u1 = 0, float v1 = 0) {
    // All corners get the same colour and the same q of 1, so there is no perspective weighting
    // and texture coordinates run linearly across the rectangle.
    auto vx = [&](double x, double y, float u, float v) {
        PgpuVertex p{};
        p.x = x, p.y = y, p.q = 1, p.u = u, p.v = v, p.r = r, p.g = g, p.b = b;
        return p;
    };
    // Zeroed triangles carry no flags and no depth. That matters because a depth flag combined
    // with z 0 makes the whole frame invalid.
    PgpuTriangle a{}, c{};
    a.state = c.state = state;
    // The halves share the diagonal from (x1, y0) to (x0, y1) and wind the same way, so together
    // they cover the rectangle without a gap.
    a.v[0] = vx(x0, y0, u0, v0), a.v[1] = vx(x1, y0, u1, v0), a.v[2] = vx(x0, y1, u0, v1);
    c.v[0] = vx(x1, y0, u1, v0), c.v[1] = vx(x1, y1, u1, v1), c.v[2] = vx(x0, y1, u0, v1);
    // Triangles are appended, so several calls can build one frame whose rectangles use different
    // state indices.
    out.push_back(a);
    out.push_back(c);
}

// Holds the one context result shared by the suite and a scratch directory for the image files.
// GoogleTest runs TearDown even when SetUp skips, which is why TearDown looks at ok_ before it
// touches dir_: after a skip the path was not assigned.
class PresentationGpu : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The final 0 keeps a driver that the environment already names; offscreen is just the
        // default. It has to be set before SDL picks its video driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The result is stored instead of asserted, so a machine without OpenGL skips the cases
        // and does not fail them.
        ok_ = gl_renderer_open_offscreen(1);
    }
    static void TearDownTestSuite() { gl_renderer_shutdown(); }
    void SetUp() override {
        if (!ok_) GTEST_SKIP() << "no OpenGL context";
        // The process id keeps test processes running side by side out of each other's files.
        // Cases in one process reuse the name, so TearDown deletes the directory.
        dir_ = fs::temp_directory_path() / ("psxv_pgpu_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // gpu_init runs first because gr_init is handed the VRAM pointer, and the backend is
        // selected before gr_init as well.
        gpu_init();
        gr_set_backend(1);
        gr_init(gpu_get_vram_ptr());
        psx_presentation_gpu_set_provider(nullptr, nullptr);
    }
    void TearDown() override {
        // Cases register a ProviderRect that lives on their own stack. Clearing the provider here
        // also covers a case that left early through an ASSERT, so no later present calls back
        // with a dead pointer.
        psx_presentation_gpu_set_provider(nullptr, nullptr);
        if (ok_) fs::remove_all(dir_);
    }
    // Fills a rectangle with one repeated word. Begin and commit must name the same rectangle, and
    // px holds exactly w * h words for it.
    static void upload(int x, int y, int w, int h, uint16_t word) {
        std::vector<uint16_t> px(size_t(w) * h, word);
        gr_vram_upload_begin(x, y, w, h);
        gr_vram_upload_commit(x, y, w, h, px.data());
    }
    // Reads the generated output as four bytes per pixel, row by row. It uses EXPECT because
    // ASSERT needs a function returning void; a refused read is recorded as a failure and the
    // vector is still returned.
    static std::vector<uint8_t> read(int x, int y, int w, int h) {
        std::vector<uint8_t> px(size_t(w) * h * 4);
        EXPECT_EQ(psx_presentation_gpu_read_rgba(px.data(), px.size(), x, y, w, h), 1);
        return px;
    }
    static int ok_;
    fs::path dir_;
};
int PresentationGpu::ok_ = 0;

TEST_F(PresentationGpu, DrawsFlatAndTexturedTrianglesAndAnEmptyFrameClears) {
    // A 15-bit texture page at x 640 holding pure green texels.
    upload(640, 0, 16, 16, 0x03E0);
    // The textured state refers to VRAM through this copy's id, so the upload has to come before
    // the snapshot.
    const uint64_t snap = psx_presentation_gpu_snapshot();
    ASSERT_NE(snap, 0u);
    PgpuState st[2] = {flat_state(), flat_state()};
    st[1].mode = kPgpuTextured | kPgpuRaw;
    st[1].snapshot = snap;
    // The page number counts steps of 64 pixels: 640 / 64 = 10. The depth field starts at bit 7,
    // and 2 there selects 15-bit texels, giving 10 + 256 = 266.
    st[1].texture_page = uint16_t(640 / 64 | (2 << 7));
    std::vector<PgpuTriangle> tris;
    quad(tris, 0, 10, 10, 30, 30, 1.0f, 0, 0);             // red
    // Sixteen texels spread over sixteen pixels, so one texel lands on one pixel and no scaling
    // affects the colour.
    quad(tris, 1, 40, 10, 56, 26, 1, 1, 1, 0, 0, 16, 16);  // the green page
    const uint64_t v0 = psx_presentation_gpu_output_version();
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), uint32_t(tris.size()), st, 2), 1);
    const uint64_t v1 = psx_presentation_gpu_output_version();
    EXPECT_GT(v1, v0);
    auto px = read(0, 0, 64, 32);
    // The capture is by reference, so the same helper reads the new pixels after px is assigned
    // again below. Its row length of 64 must match the width passed to read.
    auto at = [&](int x, int y) { return &px[(size_t(y) * 64 + x) * 4]; };
    // Colours are stored as the renderer stores them: 8 per 5-bit step.
    EXPECT_EQ(at(20, 20)[0], 248);
    EXPECT_EQ(at(20, 20)[1], 0);
    // The green word 0x03E0 has all five green bits set, step 31, and 31 x 8 = 248.
    EXPECT_EQ(at(48, 18)[1], 248);
    EXPECT_EQ(at(48, 18)[0], 0);
    EXPECT_EQ(at(5, 5)[0], 0);  // outside every triangle
    EXPECT_EQ(at(35, 20)[1], 0);
    uint64_t stats[7];
    psx_presentation_gpu_stats(stats);
    // Lower bounds are used because the counters may include work from earlier cases. This frame
    // alone adds one render and, from two rectangles, four triangles.
    EXPECT_GE(stats[0], 1u);
    EXPECT_GE(stats[1], 4u);

    // Null pointers are accepted when both counts are 0. Such a frame still counts as a new
    // output: it raises the version and wipes the red square.
    ASSERT_EQ(psx_presentation_gpu_render(nullptr, 0, nullptr, 0), 1);
    EXPECT_GT(psx_presentation_gpu_output_version(), v1);
    px = read(0, 0, 64, 32);
    EXPECT_EQ(at(20, 20)[0], 0);
    // A version one above the newest does not exist yet, so it must not be reported as ready.
    EXPECT_EQ(psx_presentation_gpu_output_ready(psx_presentation_gpu_output_version() + 1), 0);
    psx_presentation_gpu_release(snap);
}

// A state marked for dithering draws as the renderer draws a dithered guest
// polygon; raw textures, unmarked states and the setting off stay flat. The
// colour 16 dithers to 15 where the matrix is negative.
TEST_F(PresentationGpu, MarkedStatesAreDitheredAsTheRenderersPolygons) {
    // The destructor runs on an early ASSERT return too, so the case that switches dithering off
    // cannot leave it off for the cases that follow.
    struct Restore {
        ~Restore() { gl_renderer_set_dithering(1); }
    } restore;
    // The renderer's own dithered gouraud square at (16, 16).
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_dither(1);
    // Step 16 in all three channels: 16 + 512 + 16384 = 0x4210. Undithered it is stored as 16 x 8
    // = 128.
    constexpr uint16_t kGrey = 16 | 16 << 5 | 16 << 10;
    // The reference uses the same position and the same diagonal as quad does below. Dithering
    // depends on the pixel position, so a shifted square could show a different pattern.
    gr_draw_gouraud_triangle(16, 16, kGrey, 24, 16, kGrey, 16, 24, kGrey);
    gr_draw_gouraud_triangle(24, 16, kGrey, 24, 24, kGrey, 16, 24, kGrey);
    std::vector<uint32_t> ref(64);
    ASSERT_EQ(gl_renderer_read_scaled(16, 16, 8, 8, ref.data()), 1);
    std::vector<int> dithered(64);
    // The colour is grey, so one channel is enough to describe the pattern; bits 16 to 23 are
    // taken here.
    for (size_t i = 0; i < 64; i++) dithered[i] = int((ref[i] >> 16) & 0xFF);
    // Without this check a reference that came out flat would equal 128 everywhere, and the
    // dithered rows of the table would prove nothing.
    ASSERT_NE(*std::min_element(dithered.begin(), dithered.end()), 128) << "the renderer did not dither";
    // A grey 16 page at x 640: neutral modulation leaves the texel at 16.
    upload(640, 0, 16, 16, kGrey);
    const uint64_t snap = psx_presentation_gpu_snapshot();
    ASSERT_NE(snap, 0u);
    // A row pairs a state mode with the global setting. The last member selects the expected
    // pixels: the renderer's pattern when true, a flat 128 when false.
    struct Case {
        const char* what;
        uint32_t mode;
        int setting;
        bool dithered;
    };
    const Case cases[] = {
        {"shaded", kPgpuDither, 1, true},
        {"shaded, unmarked", 0, 1, false},
        {"shaded, setting off", kPgpuDither, 0, false},
        {"modulated texture", kPgpuTextured | kPgpuDither, 1, true},
        {"modulated texture, unmarked", kPgpuTextured, 1, false},
        {"raw texture", kPgpuTextured | kPgpuRaw | kPgpuDither, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(gl_renderer_set_dithering(c.setting), c.setting);
        PgpuState st = flat_state();
        st.mode = c.mode;
        const bool textured = (c.mode & kPgpuTextured) != 0;
        if (textured) st.snapshot = snap, st.texture_page = uint16_t(640 / 64 | (2 << 7));
        // This one value suits both kinds of state. As a shade, 128 is step 16; as a texture
        // modulator, 128 is the neutral factor, so a texel of 16 stays 16.
        const float m = 128.0f / 255.0f;
        std::vector<PgpuTriangle> tris;
        quad(tris, 0, 16, 16, 24, 24, m, m, m, 0, 0, 8, 8);
        ASSERT_EQ(psx_presentation_gpu_render(tris.data(), 2, &st, 1), 1);
        const auto px = read(16, 16, 8, 8);
        // Both pictures are eight pixels wide and stored by rows, so index i names the same pixel
        // in each: i = 10 is column 2 of row 1, native (18, 17).
        for (size_t i = 0; i < 64; i++)
            ASSERT_EQ(int(px[i * 4]), c.dithered ? dithered[i] : 128)
                << "native (" << 16 + i % 8 << ", " << 16 + i / 8 << ")";
    }
    psx_presentation_gpu_release(snap);
}

TEST_F(PresentationGpu, ABadFrameIsRefusedWholeAndKeepsThePreviousOutput) {
    upload(640, 0, 16, 16, 0x7FFF);
    const uint64_t snap = psx_presentation_gpu_snapshot();
    ASSERT_NE(snap, 0u);
    // This accepted frame supplies the picture that must survive the refusals and the triangles
    // that the table then damages.
    std::vector<PgpuTriangle> good;
    quad(good, 0, 0, 0, 8, 8, 1, 1, 1);
    PgpuState st = flat_state();
    ASSERT_EQ(psx_presentation_gpu_render(good.data(), 2, &st, 1), 1);
    const uint64_t version = psx_presentation_gpu_output_version();
    // VRAM has not changed, so the same id comes back with a second reference. Both references are
    // dropped before the table runs, which turns snap into an id that no longer names a copy.
    const uint64_t released = psx_presentation_gpu_snapshot();  // the same copy, shared
    EXPECT_EQ(released, snap);
    psx_presentation_gpu_release(released);
    psx_presentation_gpu_release(snap);

    // A row damages one thing in an otherwise valid frame. The lambdas capture nothing, so they
    // convert to plain function pointers, and the dead snapshot id is passed in as an argument.
    struct Case {
        const char* what;
        void (*bad)(PgpuTriangle&, PgpuState&, uint64_t);
    } cases[] = {
        {"state index equals the count", [](PgpuTriangle& t, PgpuState&, uint64_t) { t.state = 1; }},
        {"NaN position", [](PgpuTriangle& t, PgpuState&, uint64_t) { t.v[1].x = NAN; }},
        {"released snapshot",
         [](PgpuTriangle&, PgpuState& s, uint64_t id) { s.mode = kPgpuTextured, s.snapshot = id; }},
        {"blend mode 4", [](PgpuTriangle&, PgpuState& s, uint64_t) { s.semi = 4; }},
        {"draw area past VRAM", [](PgpuTriangle&, PgpuState& s, uint64_t) { s.area_x1 = 1024; }},
        {"filter 4", [](PgpuTriangle&, PgpuState& s, uint64_t) { s.filter = 4; }},
        {"colour depth 3",
         [](PgpuTriangle&, PgpuState& s, uint64_t) { s.mode = kPgpuTextured, s.texture_page = 3 << 7; }},
        {"depth flag with z 0", [](PgpuTriangle& t, PgpuState&, uint64_t) { t.flags = kPgpuDepth; }},
        {"q negative", [](PgpuTriangle& t, PgpuState&, uint64_t) { t.v[0].q = -1; }},
        {"x beyond ten million", [](PgpuTriangle& t, PgpuState&, uint64_t) { t.v[2].x = 1e8; }},
    };
    for (const auto& c : cases) {
        // The row works on fresh copies, so damage does not carry over. Only the first triangle is
        // altered; the second stays valid, which shows that one bad triangle rejects the frame as
        // a whole.
        std::vector<PgpuTriangle> tris = good;
        PgpuState s = flat_state();
        c.bad(tris[0], s, snap);
        // The checker and the render call must agree, and the version must not move, because a
        // changed version would announce a new picture.
        EXPECT_EQ(presentation_gpu_validate(tris.data(), 2, &s, 1), 0) << c.what;
        EXPECT_EQ(psx_presentation_gpu_render(tris.data(), 2, &s, 1), 0) << c.what;
        EXPECT_EQ(psx_presentation_gpu_output_version(), version) << c.what;
    }
    EXPECT_EQ(presentation_gpu_validate(nullptr, 0, nullptr, 65537), 0);  // too many states, even when empty
    // A null state array is refused as soon as the count is not zero.
    EXPECT_EQ(presentation_gpu_validate(good.data(), 2, nullptr, 1), 0);
    auto px = read(0, 0, 4, 4);
    EXPECT_EQ(px[0], 248);  // the earlier picture
}

TEST_F(PresentationGpu, SnapshotsAreSharedUntilVramChangesAndFreedByTheLastRelease) {
    upload(0, 0, 8, 8, 0x1234);
    const uint64_t a = psx_presentation_gpu_snapshot();
    // No VRAM write lies between the two requests, so they share one copy. It now has two
    // references and needs two releases.
    const uint64_t b = psx_presentation_gpu_snapshot();
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, b);
    // Sized for all of VRAM, with the word for (x, y) at y * 1024 + x. The last uploaded word, (7,
    // 7), is therefore at 7175.
    std::vector<uint16_t> words(1024 * 512);
    ASSERT_EQ(psx_presentation_gpu_snapshot_read_vram(a, words.data()), 1);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[7 * 1024 + 7], 0x1234);
    upload(0, 0, 8, 8, 0x4321);
    // The upload changed VRAM, so a new copy is made while the old one keeps its earlier contents.
    const uint64_t c = psx_presentation_gpu_snapshot();
    EXPECT_NE(c, a);
    ASSERT_EQ(psx_presentation_gpu_snapshot_read_vram(c, words.data()), 1);
    EXPECT_EQ(words[0], 0x4321);
    psx_presentation_gpu_release(a);
    EXPECT_EQ(psx_presentation_gpu_snapshot_read_vram(a, words.data()), 1);  // one reference left
    psx_presentation_gpu_release(a);
    EXPECT_EQ(psx_presentation_gpu_snapshot_read_vram(a, words.data()), 0);
    // Retaining works on a live copy; it cannot bring back an id whose last reference is gone, and
    // id 0 is refused as well.
    EXPECT_EQ(psx_presentation_gpu_retain(a), 0);
    EXPECT_EQ(psx_presentation_gpu_retain(0), 0);
    // This is the second reference to c after the one from the snapshot call, hence the two
    // releases that follow.
    EXPECT_EQ(psx_presentation_gpu_retain(c), 1);
    psx_presentation_gpu_release(c);
    psx_presentation_gpu_release(c);

    // A full pool refuses; the provider has to release what it holds.
    std::vector<uint64_t> held;
    // A different word is written on each pass, because unchanged VRAM would return the shared id
    // and take no new slot. Sixteen copies fit and the seventeenth request returns 0. The count
    // works out because the earlier copies have been released.
    for (int i = 0; i < 17; i++) {
        upload(0, 0, 1, 1, uint16_t(i + 1));
        held.push_back(psx_presentation_gpu_snapshot());
    }
    for (int i = 0; i < 16; i++) EXPECT_NE(held[size_t(i)], 0u) << i;
    EXPECT_EQ(held[16], 0u);
    for (uint64_t id : held) psx_presentation_gpu_release(id);

    // Without a render thread an asynchronous request is served at once.
    struct Got {
        int calls = 0;
        uint64_t id = 0;
    } got;
    // Captures nothing so that it converts to a plain function pointer; the result travels through
    // the user pointer.
    auto cb = [](void* user, uint64_t id) {
        auto* g = static_cast<Got*>(user);
        g->calls++;
        g->id = id;
    };
    EXPECT_EQ(psx_presentation_gpu_snapshot_async(nullptr, &got), 0);
    // Id 0 means there is no older copy to give up, so this call just delivers a new one.
    ASSERT_EQ(psx_presentation_gpu_history_replace_async(0, cb, &got), 1);
    EXPECT_EQ(got.calls, 1);
    EXPECT_NE(got.id, 0u);
    // Saved now because the next callback overwrites got.id.
    const uint64_t first = got.id;
    upload(0, 0, 1, 1, 0x7777);
    ASSERT_EQ(psx_presentation_gpu_history_replace_async(first, cb, &got), 1);
    EXPECT_NE(got.id, first);
    EXPECT_EQ(psx_presentation_gpu_retain(first), 0);  // the old history copy was released
    // The delivered reference belongs to the receiver, which has to release it.
    psx_presentation_gpu_release(got.id);
}

// Carries the rectangle to answer with and records what the last call saw. The -1 defaults tell a
// value that was not set apart from a real 0.
struct ProviderRect {
    int32_t rect[4];
    int calls = 0, late = -1;
    int wide_w = -1, wide_off = -1, display_w = -1;
};

// Accepts every request and returns the prepared rectangle, even a bad one, so the checks under
// test are those of the caller. The wide layout is queried here because it is available only while
// a provider call is running.
int provider(void* user, int, int, int dw, int, int late, int32_t* rect) {
    auto* p = static_cast<ProviderRect*>(user);
    p->calls++;
    p->late = late;
    p->display_w = dw;
    psx_presentation_gpu_wide_layout(&p->wide_w, &p->wide_off);
    for (int i = 0; i < 4; i++) rect[i] = p->rect[i];
    return 1;
}

TEST_F(PresentationGpu, SourcingFollowsTheProvidersRectangle) {
    std::vector<PgpuTriangle> tris;
    // The picture fills the whole output, so a refusal below comes from the rectangle and not from
    // an area that was left undrawn.
    quad(tris, 0, 0, 0, 1024, 512, 1, 0, 0);
    PgpuState st = flat_state();
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), 2, &st, 1), 1);
    int32_t rect[4];
    uint32_t fbo = 0, tex = 0;
    int scale = 0;
    EXPECT_EQ(presentation_gpu_source(0, 0, 320, 240, 0, 0, 0, rect, &fbo, &tex, &scale), 0);  // no provider
    ProviderRect pr{{0, 0, 320, 240}};
    psx_presentation_gpu_set_provider(provider, &pr);
    EXPECT_EQ(presentation_gpu_source(0, 0, 320, 240, 0, 0, 0, rect, &fbo, &tex, &scale), 1);
    EXPECT_EQ(pr.late, 0);
    EXPECT_NE(fbo, 0u);
    EXPECT_NE(tex, 0u);
    EXPECT_EQ(scale, 1);
    // Only the seventh argument differs from the call before, and it must reach the provider as
    // its late value.
    EXPECT_EQ(presentation_gpu_source(0, 0, 320, 240, 0, 0, 1, rect, &fbo, &tex, &scale), 1);
    EXPECT_EQ(pr.late, 1);
    // A row breaks one rule for a request of 320 by 240: 273 + 240 = 513 exceeds 512 lines, 800 +
    // 320 = 1120 exceeds 1024 columns, and the others have a negative origin and a width of 321.
    const struct {
        int32_t r[4];
        const char* what;
    } bad[] = {{{0, 273, 320, 240}, "one line too low"},
               {{-1, 0, 320, 240}, "negative x"},
               {{0, 0, 321, 240}, "another width"},
               {{800, 0, 320, 240}, "past the right edge"}};
    for (const auto& b : bad) {
        for (int i = 0; i < 4; i++) pr.rect[i] = b.r[i];
        EXPECT_EQ(presentation_gpu_source(0, 0, 320, 240, 0, 0, 0, rect, &fbo, &tex, &scale), 0) << b.what;
    }
    EXPECT_EQ(presentation_gpu_source(0, 0, 1025, 240, 0, 0, 0, rect, &fbo, &tex, &scale), 0);
    // Starting from 5 shows that a refused query still writes the width back as 0.
    int w = 5, off = 5;
    EXPECT_EQ(psx_presentation_gpu_wide_layout(&w, &off), 0);  // only inside a provider call
    EXPECT_EQ(w, 0);
}

TEST_F(PresentationGpu, WritesPngsOnlyInsideVram) {
    std::vector<PgpuTriangle> tris;
    quad(tris, 0, 0, 0, 64, 64, 0, 0, 1);
    PgpuState st = flat_state();
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), 2, &st, 1), 1);
    const fs::path bad = dir_ / "bad.png", good = dir_ / "good.png";
    // 1000 + 25 = 1025 is one column too wide. The refusal must come before the file is created,
    // as the next check confirms.
    EXPECT_EQ(psx_presentation_gpu_write_png(bad.c_str(), 1000, 0, 25, 10), 0);
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_EQ(psx_presentation_gpu_write_png(bad.c_str(), 0, 0, 0, 10), 0);
    ASSERT_EQ(psx_presentation_gpu_write_png(good.c_str(), 0, 0, 32, 16), 1);
    // Outside tools judge the file independently of the code that wrote it. Both pngcheck and
    // convert must be installed, or the case fails.
    EXPECT_EQ(std::system(("pngcheck -q '" + good.string() + "' >/dev/null").c_str()), 0);
    FILE* f = popen(("convert '" + good.string() + "' -format '%w %h %[pixel:p{5,5}]' info:").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[128] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    pclose(f);
    // The tool prints width, height and pixel in that order, so the first five characters hold the
    // size.
    EXPECT_EQ(std::string(buf).substr(0, 5), "32 16");
    EXPECT_NE(std::string(buf).find("248"), std::string::npos) << buf;  // blue 31 stored as 248
}

TEST_F(PresentationGpu, ThePresentShowsTheGeneratedFrameInsteadOfVram) {
    // VRAM and the generated frame get different colours, so one pixel of the screenshot tells
    // which source was shown.
    upload(0, 0, 320, 240, 0x001F);  // VRAM is red
    std::vector<PgpuTriangle> tris;
    quad(tris, 0, 0, 0, 320, 240, 0, 1, 0);  // the generated frame is green
    PgpuState st = flat_state();
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), 2, &st, 1), 1);
    ProviderRect pr{{0, 0, 320, 240}};
    psx_presentation_gpu_set_provider(provider, &pr);
    gl_renderer_invalidate_present();
    const fs::path shot = dir_ / "present.png";
    // The sequence number is read before the request; read afterwards, it might already include
    // the finished shot and the wait would run to its limit.
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(shot.c_str()), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    // The shot may finish after the present returns. The wait ends when the number changes or
    // after 2000 sleeps of a millisecond, and present_shot_ok then decides.
    for (int i = 0; i < 2000 && present_shot_seq() == seq; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(present_shot_ok(), 1);
    EXPECT_GE(pr.calls, 1);
    // The centre pixel lies inside the picture even if the present adds bars at the edges.
    FILE* f =
        popen(("convert '" + shot.string() + "' -gravity center -crop 1x1+0+0 +repage -format '%[pixel:p{0,0}]' info:")
                  .c_str(),
              "r");
    ASSERT_NE(f, nullptr);
    char buf[128] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    pclose(f);
    // The screenshot has full 255 where reading the stored output gives 248, so the two checks use
    // different numbers for the same green.
    EXPECT_NE(std::string(buf).find("(0,255,0)"), std::string::npos) << buf;
    // The journal records the generated present as kind 6 with its rectangles.
    const uint64_t total = gl_renderer_pres_total();
    // Stops here on an empty journal, where total - 1 would wrap round to a huge unsigned index.
    ASSERT_GT(total, 0u);
    GlPresentEvent ev{};
    ASSERT_EQ(gl_renderer_pres_get(total - 1, &ev), 1);
    EXPECT_EQ(ev.kind, kPresentGeometry);
    EXPECT_EQ(ev.src[2], 320);
    EXPECT_EQ(ev.src[3], 240);
    EXPECT_GT(ev.view[2], 0);
    // Valid indices end at total - 1, so total itself is refused.
    EXPECT_EQ(gl_renderer_pres_get(total, &ev), 0);
    // Without the provider the same present shows VRAM again.
    psx_presentation_gpu_set_provider(nullptr, nullptr);
    const fs::path shot2 = dir_ / "vram.png";
    // A new starting number is needed, since the first shot already moved the sequence on.
    const uint32_t seq2 = present_shot_seq();
    ASSERT_EQ(present_shot_request(shot2.c_str()), 1);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    for (int i = 0; i < 2000 && present_shot_seq() == seq2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f = popen(("convert '" + shot2.string() + "' -gravity center -crop 1x1+0+0 +repage -format '%[pixel:p{0,0}]' info:")
                  .c_str(),
              "r");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    pclose(f);
    EXPECT_NE(std::string(buf).find("(255,0,0)"), std::string::npos) << buf;
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &ev), 1);
    EXPECT_EQ(ev.kind, kPresentVram);
}

// A native-wide present asks for the whole wide picture (the wide width and
// margin during the provider's call) and shows the generated frame, margins
// included, in place of the target.
TEST_F(PresentationGpu, TheWidePresentShowsAGeneratedWideFrame) {
    // The wide picture is the normal 320 columns plus a margin on both sides: 320 + 2 x 54 = 428.
    constexpr int kW = 428, kM = 54;
    upload(0, 0, 320, 240, 0x001F);  // VRAM is red
    gr_set_draw_area(0, 0, 319, 239);
    // The target is configured before it is selected and cleared. The clear leaves black margins,
    // which the last two checks tell apart from generated green.
    gr_wide_configure(kW, kM);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, 0);
    gl_renderer_set_display_aspect(16, 9);
    std::vector<PgpuTriangle> tris;
    quad(tris, 0, 0, 0, kW, 240, 0, 1, 0);  // green across the wide width
    PgpuState st = flat_state();
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), 2, &st, 1), 1);
    // The shot's pixel at (x, y) thousandths of its size, as six hexadecimal digits.
    const auto shot_at = [&](const char* name, int fx, int fy) {
        const fs::path shot = dir_ / name;
        const uint32_t seq = present_shot_seq();
        EXPECT_EQ(present_shot_request(shot.c_str()), 1);
        gl_renderer_invalidate_present();
        EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        for (int i = 0; i < 2000 && present_shot_seq() == seq; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Returns the first output line of a command, or an empty string if it cannot start or
        // prints nothing.
        const auto ask = [](const std::string& cmd) {
            char buf[128] = {};
            FILE* f = popen(cmd.c_str(), "r");
            if (!f) return std::string();
            if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
            pclose(f);
            return std::string(buf);
        };
        int w = 0, h = 0;
        // The shot's size is not known in advance, so it is read first and the thousandths are
        // then scaled to it.
        if (std::sscanf(ask("convert '" + shot.string() + "' -format '%w %h' info:").c_str(), "%d %d", &w, &h) != 2)
            return std::string();
        return ask("convert '" + shot.string() + "' -format '%[hex:p{" + std::to_string(w * fx / 1000) + "," +
                   std::to_string(h * fy / 1000) + "}]' info:");
    };
    ProviderRect pr{{0, 0, kW, 240}};
    psx_presentation_gpu_set_provider(provider, &pr);
    // One per cent across is well inside the left margin, which takes 54 / 428, about 12.6 per
    // cent, of the width.
    EXPECT_EQ(shot_at("wide_gen.png", 10, 500), "00FF00");  // the left margin
    EXPECT_EQ(shot_at("wide_gen2.png", 500, 500), "00FF00");
    EXPECT_EQ(pr.wide_w, kW);
    EXPECT_EQ(pr.wide_off, kM);
    // The provider is still given the normal width, 428 - 108 = 320, as its argument; the wide
    // size reaches it through the layout query.
    EXPECT_EQ(pr.display_w, kW - 2 * kM);
    GlPresentEvent ev{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &ev), 1);
    EXPECT_EQ(ev.kind, kPresentGeometry);
    EXPECT_EQ(ev.src[2], kW);
    psx_presentation_gpu_set_provider(nullptr, nullptr);
    EXPECT_EQ(shot_at("wide_target.png", 10, 500), "000000");  // the target's cleared margin
    EXPECT_EQ(shot_at("wide_target2.png", 500, 500), "FF0000");
    // Aspect and wide layout outlive the case, so both are put back for the ones that follow.
    gl_renderer_set_display_aspect(4, 3);
    gr_wide_configure(0, 0);
}

// Bezel artwork from an image file (here beside the fixture, not shipped).
TEST_F(PresentationGpu, BezelArtworkComesFromItsImageFile) {
    const fs::path png = dir_ / "bezel.png", broken = dir_ / "broken.png";
    ASSERT_EQ(std::system(("convert -size 64x36 xc:'#336699' '" + png.string() + "'").c_str()), 0);
    {
        // This file exists but cannot be decoded, which is a different failure from the path that
        // does not exist.
        FILE* f = std::fopen(broken.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not an image", f);
        std::fclose(f);
    }
    // Capture starts before the first load and ends before the messages are checked, so it holds
    // the text of all three attempts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(gl_present_load_bezel_artwork(broken.c_str()), 0);
    EXPECT_EQ(gl_present_load_bezel_artwork((dir_ / "missing.png").c_str()), 0);
    EXPECT_EQ(gl_present_load_bezel_artwork(png.c_str()), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("bezel artwork not loaded: " + broken.string()), std::string::npos) << said;
    EXPECT_NE(said.find("bezel artwork 64x36 from " + png.string()), std::string::npos) << said;
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    // A null image of size 0 removes the artwork, so it does not stay loaded for later cases.
    gl_renderer_set_bezel(nullptr, 0, 0);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

// The frame profile reads its queries three presents late into its ring.
TEST_F(PresentationGpu, FrameProfileRecordsFromTheFourthPresentOn) {
    setenv("PSX_FRAME_TRACE", "1", 1);
    // The variable takes effect when the profile reads the environment again, so the reread must
    // follow setenv.
    glp::profile_reread_env();
    double agg[18];
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, agg), 0);
    upload(0, 0, 320, 240, 0x001F);
    // Results arrive three presents late, so six presents leave 6 - 3 = 3 finished records.
    for (int i = 0; i < 6; i++) {
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    }
    unsetenv("PSX_FRAME_TRACE");
    // The totals are fetched before the second reread, which then sees the variable removed. That
    // reread also precedes the skip, so skipping does not leave profiling on.
    const int n = gl_renderer_perf_aggregate(-1, agg);
    glp::profile_reread_env();
    if (n == 0) GTEST_SKIP() << "no time-elapsed queries on this driver";
    EXPECT_EQ(n, 3);
    EXPECT_EQ(agg[0], 3.0);
    EXPECT_GT(agg[1], 0.0);  // mean frame total
    EXPECT_GE(agg[2], agg[1]);
    EXPECT_GT(agg[4], 0.0);                            // mean present wall time
    EXPECT_EQ(gl_renderer_perf_aggregate(1, agg), 0);  // no wide presents
}

}  // namespace
