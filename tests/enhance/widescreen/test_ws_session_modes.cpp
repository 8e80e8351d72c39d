// The session's widescreen mode from the display aspect, the native-wide
// choice and a local-view-only game: the mode the layer runs and the
// projection the geometry coprocessor widens to.
#include <gtest/gtest.h>

#include <string>

#include "present/frame/present.h"
#include "psx_gte.h"
#include "psx_widescreen.h"

namespace {

struct WsSessionModes : ::testing::Test {
    void TearDown() override {
        gpu_ws_reset_for_tests();
        gte_set_display_aspect(0, 0);
        g_video_aspect_num = 4, g_video_aspect_den = 3;
    }
};

TEST_F(WsSessionModes, ALocalViewOnlyGameKeepsItsFourThreeProjection) {
    struct Case {
        uint32_t num, den;
        int native_wide, local_view_only;
        int mode;
        bool widened;  // the projection takes num:den
    } cases[] = {
        {4, 3, 0, 0, 0, false}, {4, 3, 0, 1, 0, false},  {16, 9, 1, 0, 2, false}, {16, 9, 1, 1, 2, false},
        {16, 9, 0, 0, 1, true}, {16, 9, 0, 1, 0, false}, {21, 9, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        gpu_ws_reset_for_tests();
        gte_set_display_aspect(0, 0);
        gpu_ws_configure(16, 9, 0, 0, 1);  // a previous session's choice, undone by the new one
        g_video_aspect_num = c.num, g_video_aspect_den = c.den;
        gpu_ws_set_local_view_only(c.local_view_only);
        gpu_ws_configure_session(c.native_wide);
        const std::string what = std::to_string(c.num) + ":" + std::to_string(c.den) + " native " +
            std::to_string(c.native_wide) + " local " + std::to_string(c.local_view_only);
        EXPECT_EQ(gpu_ws_mode(), c.mode) << what;
        int32_t rn = 0, rd = 0;
        gte_get_ws_ratio(&rn, &rd);
        if (c.widened) {
            EXPECT_EQ(int64_t(rn) * 3 * c.num, int64_t(rd) * 4 * c.den)
                << what << ": X squeezed by 4:3 over the aspect";
        } else {
            EXPECT_EQ(rn, rd) << what << ": a 4:3 projection";
        }
    }
}

}  // namespace
