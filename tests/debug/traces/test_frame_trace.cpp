// The frame trace of render-pass pairs: the ring, its counters and the three
// exporters, driven as the renderer drives them, and the frame_trace command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "psx_frame_trace.h"

using nlohmann::json;

namespace {

// The trace reads its milliseconds from this variable through test_clock, so a test sets it before
// it opens a record and can then expect exact open times and ages.
uint64_t s_now_ms = 0;
uint64_t test_clock() { return s_now_ms; }

// The first call, with no buffer, only measures; the second gets one byte more for the terminator
// and must report the same length. The last resize drops that terminator from the string.
std::string export_with(int (*fn)(char*, int, unsigned), unsigned max) {
    const int n = fn(nullptr, 0, max);
    std::string s(size_t(n) + 1, '\0');
    EXPECT_EQ(fn(s.data(), n + 1, max), n);
    s.resize(size_t(n));
    return s;
}

json run(const std::string& line) { return json::parse(debug_server_run_line(line.c_str())); }

class FrameTrace : public ::testing::Test {
  protected:
    // The trace is one global state for the whole process, so each test starts from a cleared
    // environment, an empty ring and the fake clock. The variables are unset before the configure
    // call, which reads them.
    void SetUp() override {
        unsetenv("PSX_FRAME_TRACE_CAP");
        unsetenv("PSX_FRAME_TRACE");
        psx_frame_trace_configure_from_env();
        psx_frame_trace_set_clock(test_clock);
        psx_frame_trace_reset();
        psx_frame_trace_set_enabled(1);
        s_now_ms = 0;
    }
    // A test may have left a small ring behind. Unsetting the capacity and configuring again
    // undoes that before the next test, and the null clock takes test_clock out of use.
    void TearDown() override {
        unsetenv("PSX_FRAME_TRACE_CAP");
        psx_frame_trace_configure_from_env();
        psx_frame_trace_set_enabled(0);
        psx_frame_trace_reset();
        psx_frame_trace_set_clock(nullptr);
    }
    // One pair as the renderer reports it.
    static void pair(uint64_t at_ms, bool published, uint32_t guest_us = 100, const char* note = nullptr) {
        s_now_ms = at_ms;
        ASSERT_EQ(psx_frame_trace_open(), 1);
        // With guest_us at zero the record gets no stage time, which is how TelemetryAgeAndClock
        // makes a pair without telemetry.
        if (guest_us) psx_frame_trace_add(PSX_FT_GUEST_SIM, guest_us);
        if (note) psx_frame_trace_note(note);
        // The 7 and -5 are not kept as given: TelemetryAgeAndClock reads them back as source 1 and
        // eye_failed -1.
        psx_frame_trace_result(published ? 1 : 0, 7, -5, published ? nullptr : "eye lost");
        psx_frame_trace_commit();
    }
};

TEST_F(FrameTrace, CapacityFromEnvironment) {
    const struct {
        const char* value;
        unsigned capacity;
    } cases[] = {{"100", 128}, {"5000", 4096}, {"63", 2048}, {"0x400", 1024}, {"64", 64}, {"junk", 2048}};
    for (const auto& c : cases) {
        // Each case starts from 2048, so the result of a refused value does not depend on the case
        // before it. 100 goes up to 128, 5000 stops at 4096, and 63 and "junk" end at 2048.
        setenv("PSX_FRAME_TRACE_CAP", "2048", 1);
        psx_frame_trace_configure_from_env();
        setenv("PSX_FRAME_TRACE_CAP", c.value, 1);
        psx_frame_trace_configure_from_env();
        EXPECT_EQ(psx_frame_trace_capacity(), c.capacity) << c.value;
    }
}

TEST_F(FrameTrace, DisabledTraceRecordsNothingAndTheCommandStillAnswers) {
    psx_frame_trace_set_enabled(0);
    EXPECT_EQ(psx_frame_trace_open(), 0);
    // No record is open here, so the add and the commit must both pass without effect and the
    // committed count stays 0.
    psx_frame_trace_add(0, 5);
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
    const json r = run(R"({"cmd":"frame_trace","id":3})");
    EXPECT_EQ(r["id"], 3);
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["count"], 0);
    EXPECT_EQ(r["format"], "json");
    EXPECT_EQ(r["max"], 240);
    EXPECT_TRUE(r["trace"]["records"].empty());
}

TEST_F(FrameTrace, WrappedRingKeepsTheNewestCapacityRecordsInOrder) {
    setenv("PSX_FRAME_TRACE_CAP", "64", 1);
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_enabled(1);
    for (int i = 0; i < 69; i++) pair(uint64_t(i), true);
    // 69 commits into 64 slots overwrite the first five. Numbers start at 1, so the oldest record
    // left is 6 and the newest 69; a max of 0 exports them all.
    EXPECT_EQ(psx_frame_trace_dropped(), 5u);
    const json doc = json::parse(export_with(psx_frame_trace_to_json, 0));
    ASSERT_EQ(doc["records"].size(), 64u);
    for (size_t i = 0; i < 64; i++) EXPECT_EQ(doc["records"][i]["seq"], 6 + i);
    // A limit picks the newest records but still lists them oldest first: 67, 68, 69.
    const json last3 = json::parse(export_with(psx_frame_trace_to_json, 3));
    ASSERT_EQ(last3["records"].size(), 3u);
    EXPECT_EQ(last3["records"][0]["seq"], 67);
    std::vector<FrameTraceRecord> out(10);
    EXPECT_EQ(psx_frame_trace_read(out.data(), 10), 10u);
    EXPECT_EQ(out[9].seq, 69u);
    EXPECT_EQ(psx_frame_trace_read(nullptr, 10), 0u);
}

TEST_F(FrameTrace, TelemetryAgeAndClock) {
    pair(10, false, 0);  // no stage time, no shed: missing
    s_now_ms = 12;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    EXPECT_EQ(psx_frame_trace_open(), 0);  // one record open at a time
    psx_frame_trace_attempt(4, 2, 30);     // shed with no stage time is not missing
    psx_frame_trace_flag(PSX_FT_FLAG_STALE);
    psx_frame_trace_commit();
    pair(20, true);
    pair(60, false);
    pair(5, false);  // the clock went back
    std::vector<FrameTraceRecord> r(8);
    ASSERT_EQ(psx_frame_trace_read(r.data(), 8), 5u);
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
    EXPECT_TRUE(r[0].flags & PSX_FT_FLAG_NO_TELEMETRY);
    EXPECT_FALSE(r[1].flags & PSX_FT_FLAG_NO_TELEMETRY);
    EXPECT_TRUE(r[1].flags & PSX_FT_FLAG_SHED);
    EXPECT_EQ(r[1].pair_age_ms, 0u);  // nothing published yet
    EXPECT_EQ(r[2].pair_age_ms, 0u);
    EXPECT_EQ(r[2].source, 1);
    // The age counts from the last published pair: that one opened at 20 and this one at 60, hence
    // 40.
    EXPECT_EQ(r[3].pair_age_ms, 40u);
    EXPECT_EQ(r[3].eye_failed, -1);
    EXPECT_STREQ(r[3].failure, "eye lost");
    // The clock said 5 after a record opened at 60. The open time holds at 60, so times in the
    // ring do not run backwards.
    EXPECT_EQ(r[4].open_ms, 60u);
}

TEST_F(FrameTrace, FlagNamesAndStageNames) {
    char buf[128];
    const std::string all = psx_frame_trace_flag_names(0x3FF, buf, sizeof buf);
    EXPECT_EQ(all, "published|stale|shed|failed|xr_empty|scene|io|no_telemetry|baseline_reused|xr_repeat");
    EXPECT_EQ(all.size(), 84u);
    // Names are dropped whole, not cut: "published|stale" takes 15 characters, and "|shed" would
    // make 20 with no room left for the terminator.
    EXPECT_STREQ(psx_frame_trace_flag_names(0x3FF, buf, 20), "published|stale");
    EXPECT_STREQ(psx_frame_trace_flag_names(1, nullptr, 8), "");
    EXPECT_STREQ(psx_frame_trace_stage_name(32), "host_prep");
    EXPECT_STREQ(psx_frame_trace_stage_name(33), "?");
}

TEST_F(FrameTrace, ChromeEventsFollowTheirStages) {
    s_now_ms = 12;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 100);
    psx_frame_trace_add(2, 50);
    psx_frame_trace_add(3, 25);
    psx_frame_trace_add(40, 9);  // no such stage
    psx_frame_trace_commit();
    const json doc = json::parse(export_with(psx_frame_trace_to_chrome_json, 0));
    const json& ev = doc["traceEvents"];
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[2]["name"], "eye_guest_l");
    // Timestamps are in microseconds and stages are laid end to end: 12 ms is 12000, and the 100
    // and 50 before this stage bring it to 12150.
    EXPECT_EQ(ev[2]["ts"], 12150);
    EXPECT_EQ(ev[2]["dur"], 25);
    for (size_t i = 1; i < ev.size(); i++) EXPECT_GE(ev[i]["ts"], ev[i - 1]["ts"]);
    const json cmd = run(R"({"cmd":"frame_trace","format":"chrome","max":-4})");
    // A negative max becomes 0, meaning no limit, so the command's trace equals the direct export
    // above.
    EXPECT_EQ(cmd["max"], 0);
    EXPECT_EQ(cmd["trace"], doc);
}

TEST_F(FrameTrace, TextsAreEscapedInJsonAndRawInCsv) {
    pair(1, true, 100, "say \"hi\"\\\n");
    const json doc = json::parse(export_with(psx_frame_trace_to_json, 0));
    EXPECT_EQ(doc["records"][0]["note"], "say \"hi\"\\\n");
    EXPECT_EQ(doc["records"][0]["stages_us"].size(), 33u);
    const std::string csv = export_with(psx_frame_trace_to_csv, 0);
    // The CSV writes the note between quotes with its own quotes, backslash and line break
    // unchanged, after an empty text column.
    EXPECT_NE(csv.find(",\"\",\"say \"hi\"\\\n\"\n"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("seq,open_ms,"), 0u);
    EXPECT_NE(csv.find(",\"published\","), std::string::npos);
    // A short buffer is cut but the full length is still reported.
    char small[16];
    EXPECT_EQ(psx_frame_trace_to_csv(small, sizeof small, 0), int(csv.size()));
    // A buffer of size 0 gives 0, unlike the null buffer of size 0 that export_with uses to ask
    // for the length.
    EXPECT_EQ(psx_frame_trace_to_csv(small, 0, 0), 0);
    EXPECT_EQ(psx_frame_trace_to_json(nullptr, -1, 0), 0);
    EXPECT_EQ(run(R"({"cmd":"frame_trace","max":"x"})")["error"],
              "max must be an integer from -2147483648 to 4294967295");
    const json cmd = run(R"({"cmd":"frame_trace","format":"csv"})");
    EXPECT_EQ(cmd["format"], "csv");
    EXPECT_EQ(cmd["max"], 240);
    EXPECT_EQ(cmd["trace"], doc);  // anything but chrome is the JSON export
}

}  // namespace
