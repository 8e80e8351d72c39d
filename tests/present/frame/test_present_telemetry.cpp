// Present telemetry: cadence statistics over the interval ring (median,
// percentiles, hitches, the window limit, resets, the 32-bit cap) and the
// composition snapshot.
#include <gtest/gtest.h>

#include <string>

#include "common/json_writer.h"
#include "present/frame/present_telemetry.h"

namespace {

// Empties the ring: the reset takes effect at the next successful present.
uint64_t fresh(uint64_t t) {
    PsxVideoCadence c{};
    psx_video_telemetry_cadence(0, 1, &c);
    psx_video_telemetry_present_at(1, t);
    return t;
}

TEST(PresentTelemetry, CadenceStatisticsOverTheNewestIntervals) {
    uint64_t t = fresh(1000000);
    for (int i = 0; i < 2; i++) psx_video_telemetry_present_at(1, t += 16667);
    PsxVideoCadence c{};
    psx_video_telemetry_cadence(1000, 0, &c);
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.swaps, 2u);
    EXPECT_EQ(c.mean_us, 16667u);
    EXPECT_NEAR(c.fps, 60.0, 0.01);
    EXPECT_EQ(c.hitches, 0u);

    t = fresh(t + 5000);
    for (uint64_t d : {16000, 16000, 16000, 40000}) psx_video_telemetry_present_at(1, t += d);
    psx_video_telemetry_cadence(0, 0, &c);
    EXPECT_EQ(c.swaps, 4u);
    EXPECT_EQ(c.p50_us, 16000u);
    EXPECT_EQ(c.p95_us, 16000u);
    EXPECT_EQ(c.p99_us, 16000u);
    EXPECT_EQ(c.max_us, 40000u);
    EXPECT_EQ(c.hitches, 1u);
    EXPECT_DOUBLE_EQ(c.span_ms, 88.0);
    // A window of 50 ms when the newest interval is 40 ms: that one only.
    psx_video_telemetry_cadence(50, 0, &c);
    EXPECT_EQ(c.swaps, 1u);
    psx_video_telemetry_present_at(1, t += 60000);
    psx_video_telemetry_cadence(50, 0, &c);
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.swaps, 0u);
    // A failed present counts an error and leaves the clock alone; a time
    // that does not move records nothing.
    PsxVideoTelemetry before{}, after{};
    psx_video_telemetry_snapshot(&before);
    psx_video_telemetry_present_at(0, t + 100);
    psx_video_telemetry_present_at(1, t);
    psx_video_telemetry_snapshot(&after);
    EXPECT_EQ(after.errors, before.errors + 1);
    EXPECT_EQ(after.presents, before.presents + 1);
    psx_video_telemetry_cadence(0, 0, &c);
    EXPECT_EQ(c.swaps, 5u);
    // The cap at 32 bits.
    t = fresh(t + 1);
    psx_video_telemetry_present_at(1, t + 5000000000ull);
    psx_video_telemetry_cadence(0, 0, &c);
    EXPECT_EQ(c.max_us, 4294967295u);
    JsonWriter w;
    psx_video_telemetry_cadence_json(0, 0, w.begin_object());
    const std::string json = w.end_object().text();
    EXPECT_EQ(json.rfind("{\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":1,", 0), 0u) << json;
}

TEST(PresentTelemetry, TheSnapshotHoldsTheLastComposition) {
    PsxVideoTelemetry s{};
    psx_video_telemetry_snapshot(&s);
    // Before any report (a process of this test alone) the composition is invalid.
    if (s.presents == 0 && s.errors == 0) { EXPECT_EQ(s.composition_valid, 0); }
    psx_video_telemetry_compose(2, 3, 320, 240, 1280, 720, 960, 720);
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.composition_valid, 1);
    EXPECT_EQ(s.path, 2);
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.source_w, 320);
    EXPECT_EQ(s.output_h, 720);
    EXPECT_EQ(s.view_w, 960);
    psx_video_telemetry_snapshot(nullptr);
}

}  // namespace
