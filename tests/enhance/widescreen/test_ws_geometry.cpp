// The widescreen layer's pure geometry: HUD anchors and groups, the widened
// half view angle and the widened view pyramid.
#include <gtest/gtest.h>

#include <vector>

#include "psx_widescreen.h"

namespace {

WsUiBounds box(uint32_t key, int x, int w, int y, int h) { return WsUiBounds{key, x, w, y, h, -1, 999}; }

TEST(WsGeometry, AnchorsSplitTheScreenInThirdsWithTheBordersInTheMiddle) {
    struct Case {
        int x, w, width, anchor;
    } cases[] = {
        {0, 320, 320, 160},   // the whole screen: centre
        {0, 20, 320, 0},      // left third
        {300, 20, 320, 320},  // right third
        {96, 21, 320, 0},     // six times the centre 639, just left of 640
        {97, 20, 320, 160},   // 642
        {100, 13, 319, 159},  // 639 >= 638: a third and more is the middle (width / 2 rounded down)
        {0, 640, 960, 480},   // exactly one third
        {0, 1280, 960, 480},  // exactly two thirds
    };
    for (const Case& c : cases) EXPECT_EQ(ws_ui_anchor_for_bounds(c.x, c.w, c.width), c.anchor) << c.x << "," << c.w;
}

TEST(WsGeometry, GroupsJoinStackedNeighboursAndEqualKeysAndShareOneAnchor) {
    // Two stacked boxes 4 pixels apart join; 5 apart they stay apart.
    std::vector<WsUiBounds> e = {box(1, 10, 30, 10, 10), box(2, 20, 30, 24, 10), box(3, 10, 30, 39, 10)};
    e.push_back(box(4, 200, 10, 200, 5));  // far away: its own group
    ws_ui_group_assign(e.data(), e.size(), 320, 0, 0);
    EXPECT_EQ(e[0].group, 0u);
    EXPECT_EQ(e[1].group, 0u);
    // e[2] is 5 below e[1] (34..39) but its neighbour in the list: neighbours need gaps <= 24 and <= 4 too.
    EXPECT_EQ(e[2].group, 2u);
    EXPECT_EQ(e[3].group, 3u);
    EXPECT_EQ(e[0].anchor, 0);
    EXPECT_EQ(e[3].anchor, 160);  // d = 3 * 410 = 1230 within the middle

    // Equal keys join across a horizontal gap of 24, and the union spans the centre.
    std::vector<WsUiBounds> k = {box(7, 100, 50, 0, 10), box(9, 0, 1, 100, 1), box(7, 174, 50, 50, 10)};
    ws_ui_group_assign(k.data(), k.size(), 320, 0, 0);
    EXPECT_EQ(k[2].group, k[0].group);
    EXPECT_EQ(k[0].anchor, 160);
    EXPECT_EQ(k[2].anchor, 160);
    ws_ui_group_assign(k.data(), k.size(), 320, 0, 1);  // in place: the group's own midpoint
    EXPECT_EQ(k[0].anchor, 162);

    // Dense frames stay centred as a whole.
    ws_ui_group_assign(k.data(), k.size(), 321, 1, 0);
    for (size_t i = 0; i < k.size(); ++i) {
        EXPECT_EQ(k[i].anchor, 160);
        EXPECT_EQ(k[i].group, i);
    }
    WsUiBounds untouched = box(1, 0, 1, 0, 1);
    ws_ui_group_assign(&untouched, 1, 0, 0, 0);
    EXPECT_EQ(untouched.anchor, -1);
}

TEST(WsGeometry, WidenedAngleStaysInTheQuarterTurn) {
    EXPECT_EQ(psx_ws_widen_angle_q12(2000, 0), 2000);
    EXPECT_EQ(psx_ws_widen_angle_q12(0, 53), 0);
    EXPECT_EQ(psx_ws_widen_angle_q12(1500, 53), 1023);
    // 30 degrees (341.33 units) widened by 53: atan(tan(30) * 213/160) = 37.55 degrees = 427.2 units.
    EXPECT_EQ(psx_ws_widen_angle_q12(341, 53), 427);
    for (int a = 1; a <= 1023; a += 61) {
        const int r = psx_ws_widen_angle_q12(a, 400);
        EXPECT_GE(r, a);
        EXPECT_LE(r, 1023);
    }
}

TEST(WsGeometry, WidenedConeAcceptsTheRevealedSidesOnly) {
    // Camera looking along +x (4096 = 1.0), cone half angle 45 degrees (cos 724/1024).
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, 724, 0), 1);
    EXPECT_EQ(psx_ws_aspect_cone_contains(-1000, 0, 0, 4096, 0, 0, 724, 0), 0);     // behind
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 1200, 0, 4096, 0, 0, 724, 0), 0);   // beyond the side
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 1200, 0, 4096, 0, 0, 724, 53), 1);  // inside once widened
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 1200, 4096, 0, 0, 724, 53), 0);  // above: not widened
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 0, 1000, 0, 0, 4096, 724, 53), 0);     // vertical direction
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, 0, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, 1024, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, 724, 0x80000000u), 0);
}

}  // namespace
