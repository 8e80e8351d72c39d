// When the host frame hands the frames to the render and present workers:
// swaps must be able to follow the guest's field rate.
#include <gtest/gtest.h>

#include "host/frame/host_frame.h"

namespace {

TEST(HostFrameWorkers, SynchronisedSwapsNeedOpenGlVsyncAndAPanelNearTheGuestsRate) {
    const struct {
        int gl, interval;
        double hz;
        int pal, want;
    } cases[] = {
        {1, 1, 60.0, 0, 1},  {1, 1, 50.0, 0, 0},    // NTSC on 60 Hz yes, on 50 Hz no
        {1, 0, 60.0, 0, 0},  {1, -1, 60.0, 0, 1},   // vsync off never; adaptive counts as on
        {0, 1, 60.0, 0, 0},                         // the software path
        {1, 1, 50.0, 1, 1},  {1, 1, 48.7, 1, 0},    // PAL: 98 % of 49.75 Hz
        {1, 1, 58.62, 0, 0}, {1, 1, 58.621, 0, 1},  // NTSC: 98 % of 59.82 Hz
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_frame_swaps_synchronised(c.gl, c.interval, c.hz, c.pal), c.want)
            << c.gl << " " << c.interval << " " << c.hz << " " << c.pal;
}

}  // namespace
