// HD movie frames through a stand-in source: a 24-bit picture is replaced by
// the source's frame at the frame's own aspect, its texture uploaded once
// per serial; the source sees the picture's timeline, forgets its tracking
// at other presents, and is shut down with the renderer.
#include "gl_present_fixture.h"

using namespace gl_present_test;

namespace {

struct StandIn {
    int answer = 1, lookups = 0, resets = 0, shutdowns = 0;
    uint64_t serial = 1;
    uint32_t seen_decode = 0;
    int seen_limit = -1;
    std::vector<uint8_t> frame;  // 64x32: red | green
} s_in;

int lookup(const uint8_t*, int, int, int limit, const GlMovieTimeline* tl, GlMovieHdFrame* out) {
    s_in.lookups++;
    s_in.seen_limit = limit;
    s_in.seen_decode = tl ? tl->decode_serial : 0;
    if (!s_in.answer) return 0;
    *out = GlMovieHdFrame{s_in.frame.data(), 64, 32, s_in.serial};
    return 1;
}

TEST_F(GlPresent, AnHdMovieFrameTakesThePlaceOfTheTwentyFourBitPicture) {
    s_in = StandIn{};
    s_in.frame.assign(64 * 32 * 4, 0);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) {
            uint8_t* p = &s_in.frame[(size_t(y) * 64 + x) * 4];
            p[x < 32 ? 0 : 1] = 255, p[3] = 255;
        }
    const GlMovieHdHooks hooks{lookup, [] { s_in.resets++; }, [] { s_in.shutdowns++; }};
    gl_renderer_set_movie_hd_hooks(&hooks);
    gl_renderer_note_present_depth24(1);
    std::vector<uint32_t> blue(320 * 240, 0xFF0000FFu);
    const GlMovieTimeline tl{1000, 60, 0, 1, 100, 120, 7, 0};
    // 2:1 in 1280x720: 1280x640 from row 40.
    const Image im = shot_of([&] { gl_renderer_present_movie(blue.data(), 320, 240, 1, 1, 0, &tl); });
    ASSERT_EQ(im.w, 1280);
    EXPECT_TRUE(near(im.at(100, 360), 255, 0, 0));
    EXPECT_TRUE(near(im.at(1200, 360), 0, 255, 0));
    EXPECT_TRUE(near(im.at(640, 20), 0, 0, 0));
    EXPECT_TRUE(near(im.at(640, 700), 0, 0, 0));
    EXPECT_EQ(s_in.seen_decode, 7u);
    EXPECT_EQ(s_in.seen_limit, 0);
    uint64_t frames = 0, uploads = 0;
    gl_renderer_present_movie(blue.data(), 320, 240, 1, 1, 0, &tl);
    gl_renderer_movie_hd_counters(&frames, &uploads);
    EXPECT_EQ(uploads, 1u);  // the same serial: no upload
    s_in.serial = 2;
    gl_renderer_present_movie(blue.data(), 320, 240, 1, 1, 0, &tl);
    gl_renderer_movie_hd_counters(&frames, &uploads);
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(uploads, 2u);
    // No match: the picture itself.
    s_in.answer = 0;
    const Image plain = shot_of([&] { gl_renderer_present_movie(blue.data(), 320, 240, 1, 1, 0, &tl); });
    EXPECT_TRUE(near(plain.at(640, 360), 0, 0, 255));
    // Not a movie display: the lookup is not asked and forgets what it showed.
    gl_renderer_note_present_depth24(0);
    const int lookups = s_in.lookups, resets = s_in.resets;
    gl_renderer_present(blue.data(), 320, 240, 1, 1, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(s_in.lookups, lookups);
    EXPECT_EQ(s_in.resets, resets + 2);
    glp::movie_hd_shutdown();
    EXPECT_EQ(s_in.shutdowns, 1);
    gl_renderer_set_movie_hd_hooks(nullptr);
}

}  // namespace
