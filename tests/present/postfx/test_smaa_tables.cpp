// The SMAA lookup tables against what defines them:
// - sizes: area 160 x 560 with two channels, search 64 x 16 with one;
// - area, orthogonal part (columns 0..79, first 80-row band): an end with no
//   crossing or with crossings on both sides bends nothing, so a run with
//   such ends covers nothing; a single crossing bends the line towards its
//   side only (1: the far pixel takes from the near one, green; 3: the
//   other way, red); the shares shrink away from the bending end; swapping
//   the ends and their distances gives the same shares; a one-pixel run
//   bent at one end covers exactly 1/8 of the pixel (a triangle of half a
//   pixel by half a pixel); with crossings on opposite sides each end bends
//   its own half of the run;
// - the diagonal part (columns 80..159) is not used and stays 0;
// - search: every quarter-weighted fetch of two pixels' flags decodes to
//   the pixels that continue the run and whether the search goes on.
#include <gtest/gtest.h>

#include <vector>

#include "present/postfx/postfx_preset.h"

namespace {

struct Area {
    std::vector<uint8_t> t = std::vector<uint8_t>(160 * 560 * 2);
    Area() { pfx_smaa_area_table(t.data()); }
    int near(int e1, int e2, int i, int j, int band = 0) const { return t[idx(e1, e2, i, j, band)]; }
    int far(int e1, int e2, int i, int j, int band = 0) const { return t[idx(e1, e2, i, j, band) + 1]; }
    static size_t idx(int e1, int e2, int i, int j, int band) {
        return (size_t(band * 80 + e2 * 16 + j) * 160 + size_t(e1 * 16 + i)) * 2;
    }
};

TEST(SmaaTables, AreaSharesFollowTheBentLine) {
    const Area a;
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 16; j++) {
            for (int e1 : {0, 4})
                for (int e2 : {0, 4}) {
                    EXPECT_EQ(a.near(e1, e2, i, j), 0);
                    EXPECT_EQ(a.far(e1, e2, i, j), 0);
                }
            // One crossing: only its side's share, and the mirror image agrees.
            EXPECT_EQ(a.near(1, 0, i, j), 0);
            EXPECT_EQ(a.far(3, 0, i, j), 0);
            EXPECT_EQ(a.far(1, 0, i, j), a.far(0, 1, j, i));
            EXPECT_EQ(a.near(3, 0, i, j), a.near(0, 3, j, i));
            EXPECT_EQ(a.far(1, 0, i, j), a.near(3, 0, i, j));  // the two sides are alike
            if (i > 0) { EXPECT_LE(a.far(1, 0, i, j), a.far(1, 0, i - 1, j)); }
            // Crossings on opposite sides (the Z): each end bends its own half.
            EXPECT_EQ(a.far(1, 3, i, j), a.far(1, 0, i, j));
            EXPECT_EQ(a.near(1, 3, i, j), a.near(0, 3, i, j));
        }
    EXPECT_EQ(a.far(1, 0, 0, 0), 32);  // 1/8 of 255
    EXPECT_EQ(a.near(3, 0, 0, 0), 32);
    EXPECT_GT(a.far(1, 0, 1, 1), 0);
    for (int y = 0; y < 560; y++)
        for (int x = 80; x < 160; x++)
            ASSERT_EQ(a.t[(size_t(y) * 160 + x) * 2] | a.t[(size_t(y) * 160 + x) * 2 + 1], 0);
    // The sub-sample bands shift the line: the first band is the unshifted one.
    EXPECT_NE(a.far(1, 0, 0, 0, 1), a.far(1, 0, 0, 0, 0));
}

TEST(SmaaTables, SearchDecodesEveryPairOfFlags) {
    std::vector<uint8_t> s(64 * 16);
    pfx_smaa_search_table(s.data());
    const double w[2] = {0.25, 0.75};  // far, near
    for (int bits = 0; bits < 16; bits++) {
        const bool near_edge = bits & 8, far_edge = bits & 4, near_cross = bits & 2, far_cross = bits & 1;
        const double edges = w[1] * near_edge + w[0] * far_edge, cross = w[1] * near_cross + w[0] * far_cross;
        // The texel a linear lookup at that value lands on (either neighbour decodes the same).
        for (double off : {-0.49, 0.49}) {
            const int x = std::min(63, std::max(0, int(cross * 63 + 0.5 + off)));
            const int y = std::min(15, std::max(0, int(edges * 15 + 0.5 + off)));
            const int k = s[y * 64 + x] / 40;
            const int count = near_edge ? (near_cross || !far_edge ? 1 : 2) : 0;
            const int go_on = count == 2 && !far_cross;
            EXPECT_EQ(k, count + 3 * go_on) << bits;
        }
    }
}

}  // namespace
