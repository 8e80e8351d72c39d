#include <gtest/gtest.h>

// Composition on its own: guest texels as colour, the alpha rules of parts,
// the areas that cannot be composed, and the bounded cache.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "enhance/hdtex/hdtex_repl.h"
#include "enhance/hdtex/hdtex_session.h"

using namespace hdtex;

namespace {

ReplTextureMatch part(int32_t u, uint16_t w, bool semi) {
    ReplTextureMatch m{};
    m.key.semi_transparent = semi;
    m.entry = 1;
    m.u_origin = u;
    m.span_u = w;
    m.span_v = 1;
    m.part_u = u;
    m.part_width = w;
    m.part_height = 1;
    return m;
}

struct Fixture {
    Session s;
    std::vector<uint16_t> vram = std::vector<uint16_t>(kVramWords);
    // One opaque texel over texel 0, for the cases where only the composition's area matters.
    const uint8_t px[4] = {9, 9, 9, 255};
    ReplTexturePixels parts[1] = {{px, 1, 1, 4, nullptr}};
    const ReplTextureMatch m = part(0, 1, false);
    uint16_t palette[256];
    HdTextureDrawQuery query(uint16_t page_x, uint8_t mode, uint8_t u0, uint8_t u1) {
        return HdTextureDrawQuery{page_x, 0, mode, u0, u1, 0, 0, 0, 0, vram.data(), kVramWords};
    }
};

uint32_t rgba(const Composition& c, int x) {
    const uint8_t* p = &c.pixels[size_t(x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

TEST(HdTexCompose, GuestTexelsAndSemiTransparentPartsFollowTheAlphaRules) {
    Fixture f;
    const uint16_t words[] = {0x8000, 0x0000, 0x7FFF, 0x001F, 0x03E0, 0x7C00};
    std::copy(std::begin(words), std::end(words), f.vram.begin());
    HdTextureDrawQuery q = f.query(0, 2, 0, 5);
    // An ST part over texels 2..3: alpha 250 on black is transparent, alpha 200 half; an
    // ordinary part over 4..5: alpha below 128 is transparent.
    const ReplTextureMatch m[] = {part(2, 2, true), part(4, 2, false)};
    const uint8_t st[] = {0, 0, 0, 250, 10, 20, 30, 200}, plain[] = {1, 2, 3, 127, 40, 50, 60, 128};
    ReplTexturePixels parts[2] = {{st, 2, 1, 8, nullptr}, {plain, 2, 1, 8, nullptr}};
    uint16_t palette[256];
    auto c = compose(f.s, q, m, parts, 2, composition_signature(q, m, 2, palette), palette);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->width, 6u);
    EXPECT_EQ(rgba(*c, 0), 0x00000080u);  // black with bit 15: half
    EXPECT_EQ(rgba(*c, 1), 0x00000000u);  // the word 0: transparent
    EXPECT_EQ(rgba(*c, 2), 0x00000000u);
    EXPECT_EQ(rgba(*c, 3), 0x0A141E80u);
    EXPECT_EQ(rgba(*c, 4), 0x00000000u);
    EXPECT_EQ(rgba(*c, 5), 0x28323CFFu);
    EXPECT_EQ(c->part_mask, 3u);
    EXPECT_NE(c->key >> 63, 0u);
}

TEST(HdTexCompose, AreasPastTheVramEdgeAreNotComposed) {
    Fixture f;
    HdTextureDrawQuery q4 = f.query(960, 0, 0, 255), q8 = f.query(960, 1, 0, 200);
    EXPECT_TRUE(compose(f.s, q4, &f.m, f.parts, 1, composition_signature(q4, &f.m, 1, f.palette), f.palette));
    EXPECT_FALSE(compose(f.s, q8, &f.m, f.parts, 1, composition_signature(q8, &f.m, 1, f.palette), f.palette));
}

TEST(HdTexCompose, TheCacheKeepsTheNewest256AndFindsByMask) {
    Fixture f;
    HdTextureDrawQuery q = f.query(0, 2, 0, 0);
    for (uint64_t i = 0; i < 256; i++) ASSERT_TRUE(compose(f.s, q, &f.m, f.parts, 1, {i}, f.palette));
    ASSERT_TRUE(find_composition(f.s, {0}, 1));  // the oldest is used again
    ASSERT_TRUE(compose(f.s, q, &f.m, f.parts, 1, {256}, f.palette));
    EXPECT_EQ(f.s.compositions.size(), 256u);
    EXPECT_TRUE(find_composition(f.s, {0}, 1));
    EXPECT_FALSE(find_composition(f.s, {1}, 1));  // the least recently used went
    EXPECT_FALSE(find_composition(f.s, {2}, 2));  // another part mask never matches
    EXPECT_EQ(f.s.composition_bytes, 256u * 4);
    EXPECT_EQ(f.s.composition_builds, 257u);
    EXPECT_EQ(f.s.composition_hits, 2u);
}

// A coarse part magnified into a finer composition: with the pack's linear
// filter the colour blends its neighbours of the same alpha class only;
// without it the nearest source pixel is copied.
TEST(HdTexCompose, TheLinearFilterBlendsOnlyNeighboursOfTheSameClass) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("psxv-compose-linear-" + std::to_string(::getpid()));
    fs::create_directories(root / "replacements");
    std::ofstream(root / "config.yaml") << "ReplacementScaleLinearFilter: true\n";
    // Texel 0 from a 4x part (sets the scale), texels 1..2 from a 1x part of two pixels.
    const ReplTextureMatch m[] = {part(0, 1, false), part(1, 2, false)};
    const uint8_t fine[16] = {7, 7, 7, 255, 7, 7, 7, 255, 7, 7, 7, 255, 7, 7, 7, 255};
    struct Case {
        bool linear;
        uint8_t second_alpha;  // of the coarse part's right pixel
        uint32_t at7, at8;     // output pixels 7 and 8 (of 12)
    } cases[] = {
        {false, 255, 0x000000FFu, 0xC86428FFu},
        {true, 255, 0x4B260FFFu, 0x7D3F19FFu},  // 3/8 and 5/8 of the way to the right pixel
        {true, 100, 0x000000FFu, 0x00000000u},  // a transparent neighbour never bleeds in
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.linear) {
            char err[256] = {};
            ASSERT_EQ(repl_texture_pack_create(root.c_str(), &f.s.replacements_pack, err, sizeof err), 1) << err;
            ASSERT_EQ(repl_texture_pack_linear_filter(f.s.replacements_pack), 1);
        }
        const uint8_t coarse[8] = {0, 0, 0, 255, 200, 100, 40, c.second_alpha};
        ReplTexturePixels parts[2] = {{fine, 4, 1, 16, nullptr}, {coarse, 2, 1, 8, nullptr}};
        HdTextureDrawQuery q = f.query(0, 2, 0, 2);
        auto comp = compose(f.s, q, m, parts, 2, composition_signature(q, m, 2, f.palette), f.palette);
        ASSERT_TRUE(comp);
        ASSERT_EQ(comp->width, 12u);
        EXPECT_EQ(rgba(*comp, 3), 0x070707FFu);
        EXPECT_EQ(rgba(*comp, 7), c.at7) << c.linear << " " << int(c.second_alpha);
        EXPECT_EQ(rgba(*comp, 8), c.at8) << c.linear << " " << int(c.second_alpha);
    }
    fs::remove_all(root);
}
