// The checker and probe commands: lockstep windows, the cross-call probe's
// watch list, and the segment-miss and unknown-dispatch rings, run in-process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "debug/server/debug_internal.h"
#include "debug/reports/exit_report.h"
#include "psx_dispatch.h"

using nlohmann::json;

namespace {

json run(const std::string& line) { return json::parse(debug_server_run_line(line.c_str())); }

TEST(ProbeCommands, LockstepWindowNeedsBothEndsAndRecordOnlyAnyNonNegative) {
    // The settings outlast a request, so a known window is set first for the cases to build on.
    run(R"({"cmd":"lockstep","lo":10,"hi":20,"record_only":0})");
    struct Case {
        const char* req;
        bool on;
        int lo, hi, record_only;
    } cases[] = {
        {R"({"cmd":"lockstep","lo":5})", true, 10, 20, 0},
        {R"({"cmd":"lockstep","hi":"0x40","record_only":1})", true, 10, 20, 1},
        {R"({"cmd":"lockstep","lo":-1,"hi":99,"record_only":-3})", true, 10, 20, 1},
        {R"({"cmd":"lockstep","lo":"0x10","hi":"0x20","record_only":0})", true, 16, 32, 0},
    };
    // The order matters, since each case is judged against what the one before left. One end
    // alone, or a negative one, keeps 10 to 20; a record_only of -3 leaves the 1 set before it;
    // only the last case moves the window.
    for (const Case& c : cases) {
        const json w = run(c.req)["lockstep"]["window"];
        EXPECT_EQ(w["on"], c.on) << c.req;
        EXPECT_EQ(w["lo"], c.lo) << c.req;
        EXPECT_EQ(w["hi"], c.hi) << c.req;
        EXPECT_EQ(w["record_only"], c.record_only) << c.req;
    }
    // A key that is not a number refuses the request and changes nothing.
    EXPECT_EQ(run(R"({"cmd":"lockstep","lo":"zz","hi":3})")["error"],
              "lo must be an integer from -2147483648 to 4294967295");
    // The refused request also held a valid hi of 3, which must not have been applied on its own.
    EXPECT_EQ(run(R"({"cmd":"lockstep"})")["lockstep"]["window"]["hi"], 32);
    // The function checker keeps its own settings.
    const json f = run(R"({"cmd":"lockstep_func","lo":1,"hi":2})")["lockstep_func"];
    EXPECT_EQ(f["window"]["lo"], 1);
    EXPECT_EQ(f["found"], false);
    EXPECT_EQ(run(R"({"cmd":"lockstep"})")["lockstep"]["window"]["lo"], 16);
}

TEST(ProbeCommands, XprobeWatchParsesMasksAndCaps) {
    struct Case {
        std::string targets;
        std::vector<std::string> want;
    } cases[] = {
        {"0x80010000, 0xA0020000", {"0x00010000", "0x00020000"}},
        {"16;0x20\t 0100", {"0x00000010", "0x00000020", "0x00000040"}},
        {"0x1 zz 0x2", {"0x00000001"}},
        {"0x1 0x2zz", {"0x00000001"}},
        {"", {}},
    };
    // Commas, semicolons, spaces and tabs separate addresses, and a leading 0 means octal, so 0100
    // is 0x40. The first malformed token ends the list and is dropped whole: 0x2zz does not count
    // as 2.
    for (const Case& c : cases) {
        const json r = run(R"({"cmd":"xprobe_watch","targets":")" + c.targets + "\"}");
        EXPECT_EQ(r["count"], c.want.size()) << c.targets;
        EXPECT_EQ(r["watching"], json(c.want)) << c.targets;
        EXPECT_EQ(r.contains("note"), c.want.empty()) << c.targets;
    }
    std::string many;
    for (int i = 0; i < 40; i++) many += std::to_string(i + 1) + ",";
    // Forty addresses are offered and the list stops at 32.
    EXPECT_EQ(run(R"({"cmd":"xprobe_watch","targets":")" + many + "\"}")["count"], 32);
    // Without targets the list stands.
    EXPECT_EQ(run(R"({"cmd":"xprobe_watch"})")["count"], 32);
    const json a = run(R"({"cmd":"xprobe_arm","frame_trip":7,"stk_kb":"0x10"})");
    EXPECT_EQ(a["warmup"], 0);
    const json x = run(R"({"cmd":"xprobe"})")["xprobe"];
    EXPECT_EQ(x["frame_trip"], 7);
    EXPECT_EQ(x["stk_kb_trip"], 16);
    // Arming sets the trip limits only; the watch list from the request before survives it.
    EXPECT_EQ(x["watched"].size(), 32u);
    EXPECT_EQ(x["tripped"], false);
}

TEST(ProbeCommands, SegmentMissTailAndSummary) {
    // More misses than the ring holds: the ring then holds only these.
    for (uint32_t i = 0; i < 5000; i++) {
        // Multiples of ten are tested first. They are all even, so they thin out only the
        // 0x80010000 group and odd i keeps its full half.
        const uint32_t pc = i % 10 == 0 ? 0x80030000u : i % 2 ? 0x80020000u : 0x80010000u;
        // The second address is reported as the miss's home, and the last argument, 1, marks a
        // BIOS miss.
        psx_segment_miss_record_kind(pc, pc + 4, 0x80000100u + i, 0x801FFF00u, i, pc == 0x80030000u ? 1u : 0u);
    }
    const uint64_t total = psx_segment_miss_total();
    // The tail is cut to the 4096 records the ring holds, listed oldest first. The last is i =
    // 4999, whose ra is 0x80000100 + 0x1387 = 0x80001487.
    const json t = run(R"({"cmd":"segment_misses","tail":10000})");
    EXPECT_EQ(t["total"], total);
    ASSERT_EQ(t["tail"], 4096);
    ASSERT_EQ(t["entries"].size(), 4096u);
    EXPECT_EQ(t["entries"][0]["seq"], total - 4096);
    EXPECT_EQ(t["entries"][4095]["seq"], total - 1);
    EXPECT_EQ(t["entries"][4095]["ra"], "0x80001487");
    EXPECT_EQ(run(R"({"cmd":"segment_misses","tail":3})")["entries"].size(), 3u);

    const json s = run(R"({"cmd":"segment_misses"})");
    EXPECT_FALSE(s.contains("entries"));
    ASSERT_EQ(s["summary"].size(), 3u);
    // 4096 records: odd i (2048) at 0x80020000, even i not a multiple of ten
    // (1638 or 1639) at 0x80010000, the rest at 0x80030000 as BIOS misses.
    EXPECT_EQ(s["summary"][0]["pc"], "0x80020000");
    // The summary is sorted by falling count. With i from 904 to 4999 in the ring, the groups are
    // 2048, 1639 and 409.
    EXPECT_EQ(s["summary"][0]["count"], 2048);
    EXPECT_EQ(s["summary"][1]["pc"], "0x80010000");
    EXPECT_EQ(s["summary"][2]["kind"], "bios");
    EXPECT_EQ(s["summary"][2]["home"], "0x80030004");
    uint64_t sum = 0;
    for (const json& e : s["summary"]) sum += e["count"].get<uint64_t>();
    EXPECT_EQ(sum, 4096u);
    EXPECT_EQ(psx_segment_miss_total(), total);
}

TEST(ProbeCommands, UnknownDispatchTailAndASummaryThatChangesNothing) {
    // The sequence counter may already stand above 0 in this process, so all totals are taken
    // relative to it.
    const uint64_t before = crash_trace_unknown_seq_get();
    for (uint32_t i = 0; i < 30; i++)
        psx_unknown_dispatch_record(0x80050000u + (i % 3) * 4, 0x00050000u + (i % 3) * 4, 0x80001000u + i, i, 0);
    // The 31st record has an address of its own, which marks the end of the tail. The entry before
    // it is i = 29, with ra 0x80001000 + 0x1D.
    psx_unknown_dispatch_record(0x80060000u, 0x00060000u, 0, 0, 0);
    const json t = run(R"({"cmd":"unknown_dispatch_log","tail":"0x4"})");
    ASSERT_EQ(t["tail"], 4);
    EXPECT_EQ(t["total"], before + 31);
    EXPECT_EQ(t["entries"][0]["seq"], before + 27);
    EXPECT_EQ(t["entries"][3]["phys"], "0x00060000");
    EXPECT_EQ(t["entries"][2]["ra"], "0x8000101D");

    const json st = run(R"({"cmd":"dispatch_stats"})");
    EXPECT_EQ(st["miss_total"], before + 31);
    // The static dispatches are the machine's own count.
    const uint64_t hits = g_dispatch_static_hits;
    // A value wider than 32 bits, so a reply that cut the counter short would show.
    g_dispatch_static_hits = 0x123456789ull;
    EXPECT_EQ(run(R"({"cmd":"dispatch_stats"})")["static_hits"], 0x123456789ull);
    g_dispatch_static_hits = hits;
    // A missing, zero or negative tail each selects the summary instead of entries.
    for (const char* req : {R"({"cmd":"unknown_dispatch_log"})", R"({"cmd":"unknown_dispatch_log","tail":0})",
                            R"({"cmd":"unknown_dispatch_log","tail":-5})"}) {
        const json s = run(req);
        ASSERT_TRUE(s.contains("summary")) << req;
        EXPECT_EQ(s["unique"], st["miss_unique"]) << req;
        uint64_t mine = 0, last = UINT64_MAX;
        // Counts must not rise from one row to the next; last starts at the largest value so the
        // first row passes. The three addresses recorded above must add up to at least their 30
        // records.
        for (const json& e : s["summary"]) {
            const uint64_t c = e["count"];
            EXPECT_LE(c, last) << req;
            last = c;
            const uint32_t phys = std::stoul(e["phys"].get<std::string>(), nullptr, 16);
            if (phys >= 0x00050000u && phys <= 0x00050008u) mine += c;
        }
        EXPECT_GE(mine, 30u) << req;
    }
    // Building the summaries must not have changed the number of distinct misses.
    EXPECT_EQ(run(R"({"cmd":"dispatch_stats"})")["miss_unique"], st["miss_unique"]);
    // A tail that is not a number is refused; it does not fall back to the summary.
    EXPECT_EQ(run(R"({"cmd":"unknown_dispatch_log","tail":"x"})")["error"],
              "tail must be an integer from -2147483648 to 4294967295");
}

}  // namespace
