// Commands over the machine core's freeze and watch variables, the guest
// kernel's tables and the host spans, run in-process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

using nlohmann::json;

// Checks debug commands by writing the variables, guest memory and spans they report, then reading
// the JSON replies. The globals and guest RAM are shared by the process, so tests disarm what they
// armed or count from a total taken first. The two host span functions are declared here by hand
// and must match their definitions. Some tests skip the command line and call the server's own
// helpers for parsing levels and printing the opcode table.
uint64_t host_span_total();
void host_span_record(int kind, uint64_t start, uint64_t dur, uint32_t arg);

namespace {

// A reply that is empty or not JSON throws here and fails the test.
json run(const std::string& line) { return json::parse(debug_server_run_line(line.c_str())); }

TEST(InsnFreeze, ArmingKeepsTheAddressAndClearsTheFreeze) {
    run(R"({"cmd":"insn_freeze","addr":"0x80012340","nth":4})");
    // The hit counter and the frozen flag are set by hand, as if the fourth hit had just stopped
    // the log, since no guest code runs here.
    g_insn_freeze_count = 4;
    g_insn_log_frozen = 1;
    const json s = run(R"({"cmd":"insn_freeze_status"})");
    // The segment bits are dropped when the address is stored, so 0x80012340 reads back as
    // 0x00012340.
    EXPECT_EQ(s["freeze_addr"], "0x00012340");
    EXPECT_EQ(s["frozen"], 1);
    const json again = run(R"({"cmd":"insn_freeze"})");  // keeps the address, nth back to 1
    EXPECT_EQ(again["freeze_addr"], "0x00012340");
    EXPECT_EQ(again["nth"], 1);
    EXPECT_EQ(g_insn_log_frozen, 0u);
    EXPECT_EQ(g_insn_freeze_count, 0u);
    const json snap = run(R"({"cmd":"insn_freeze_snapshot"})");
    // Setting the variables by hand captured no registers, so the snapshot is not valid, but it
    // still lists all 32 with zero values.
    EXPECT_EQ(snap["valid"], 0);
    EXPECT_EQ(snap["regs"].size(), 32u);
    EXPECT_EQ(snap["regs"]["fp"], "0x00000000");
    // The address survives a plain re-arm, so it is set to 0 explicitly for the tests that follow.
    run(R"({"cmd":"insn_freeze","addr":"0"})");
}

TEST(CallRetWatch, WindowRules) {
    const struct {
        const char* request;
        bool ok;
        const char* armed_or_error;
    } cases[] = {
        {R"({"cmd":"callret_watch","lo":"0x80010000","hi":"0x80020000"})", true, "true"},
        {R"({"cmd":"callret_watch","lo":"0x5"})", false, "lo without hi"},
        {R"({"cmd":"callret_watch","lo":"0x80020000","hi":"0x80010000"})", true, "false"},
        {R"({"cmd":"callret_watch","lo":"0"})", true, "false"},
        {R"({"cmd":"callret_watch","disarm":true})", true, "false"},
    };
    // A window whose end lies below its start, or a start of 0 alone, disarms without an error; a
    // nonzero start alone is an error. The expected text is either the printed JSON boolean or the
    // error message, depending on ok.
    for (const auto& c : cases) {
        const json r = run(c.request);
        EXPECT_EQ(r["ok"], c.ok) << c.request;
        if (c.ok) EXPECT_EQ(r["armed"].dump(), c.armed_or_error) << c.request;
        else EXPECT_EQ(r["error"], c.armed_or_error) << c.request;
    }
    // Without a window the same command lists what was recorded and changes nothing that the
    // checks below rely on.
    const json dump = run(R"({"cmd":"callret_watch"})");
    EXPECT_EQ(dump["total"], 0);
    EXPECT_TRUE(dump["entries"].empty());
}

TEST(KernelTraces, EventTableIsReadFromGuestRam) {
    memory_init();
    CPUState cpu{};
    debug_server_set_cpu(&cpu);
    const struct {
        uint32_t size;
        size_t entries;
    } cases[] = {{20, 0}, {28, 1}, {56, 2}, {2000, 32}};
    // The kernel keeps the address of its event table at 0x120 and the table's size in bytes at
    // 0x124. Entries are 28 bytes, so size 20 holds none and 56 holds two; 2000 would give 71 but
    // the listing stops at 32.
    psx_write_word(0x80000120, 0x80001000);
    psx_write_word(0x80001000 + 28 + 16, 0xBFC01234);  // entry 1's handler
    for (const auto& c : cases) {
        psx_write_word(0x80000124, c.size);
        const json r = run(R"({"cmd":"evcb_snapshot"})");
        EXPECT_EQ(r["snapshot"]["entries"].size(), c.entries) << c.size;
        if (c.entries > 1) EXPECT_EQ(r["snapshot"]["entries"][1]["fhandler"], "0xBFC01234");
    }
    EXPECT_EQ(run(R"({"cmd":"restore_trace_window"})")["error"], "missing byte_seq");
    EXPECT_EQ(run(R"({"cmd":"restore_trace_window","byte_seq":7})")["byte_seq"], 7);
    // The CPU state is a local variable, so the server must let go of its address before the test
    // returns.
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(run(R"({"cmd":"evcb_snapshot"})")["error"], "no cpu ptr");
}

TEST(HostSpans, OnlySpansOfFiftyMicrosecondsOrMoreAreKept) {
    const uint64_t before = host_span_total();
    host_span_record(16, 1000, 49, 7);
    EXPECT_EQ(host_span_total(), before);
    host_span_record(16, 1000, 50, 7);
    // An unknown kind is still recorded and shown as "?". Its duration of 2^33 does not fit 32
    // bits and is held at the largest value instead of wrapping to 0.
    host_span_record(99, 2000, 1ull << 33, 8);
    EXPECT_EQ(host_span_total(), before + 2);
    const json r = run(R"({"cmd":"host_span_ring","from":)" + std::to_string(before) + "}");
    ASSERT_EQ(r["events"].size(), 2u);
    EXPECT_EQ(r["events"][0][1], "disc_read");
    EXPECT_EQ(r["events"][0][3], 50);
    EXPECT_EQ(r["events"][1][1], "?");
    EXPECT_EQ(r["events"][1][3], 0xFFFFFFFFu);
    // A start beyond the newest span gives an empty list, not an error.
    EXPECT_TRUE(run(R"({"cmd":"host_span_ring","from":2147483647})")["events"].empty());
}

TEST(DynamicResolution, CheckLevelsAreReadAsNumbers) {
    const struct {
        const char* seq;
        std::vector<int> levels;
    } cases[] = {{"0x2", {2}}, {"2,3,1", {2, 3, 1}}, {"", {}}, {"4,,0x3", {4, 3}}};
    // Hexadecimal and decimal numbers may be mixed, and an empty piece between two commas is
    // skipped, so "4,,0x3" gives 4 and 3.
    for (const auto& c : cases) EXPECT_EQ(dynres_levels(c.seq), c.levels) << c.seq;
    // The scanner rewrites a bare number into hexadecimal text; the check still steps to that level.
    char seq[32];
    ASSERT_TRUE(json_get_str(R"({"cmd":"dynres_check","seq":2})", "seq", seq, sizeof seq));
    EXPECT_EQ(dynres_levels(seq), std::vector<int>{2});
    EXPECT_EQ(run(R"({"cmd":"dynres_check"})")["error"], "need seq");
}

// Gives each opcode its own count. Even the last one, 4000000000 - 255 = 3999999745, still has ten
// digits.
uint32_t every_opcode(uint32_t op) { return 4000000000u - op; }

// Every opcode with a ten-digit count: more than the reply's old 4 KiB buffer held.
TEST(GpuOpcodes, AFullTableComesWhole) {
    const std::string text = gpu_opcodes_json(5, every_opcode);
    // Each entry takes at least 17 characters, six for the quoted key, one for the colon and ten
    // for the count, so 256 of them pass 4096 even before the commas.
    EXPECT_GT(text.size(), 4096u);
    const json r = json::parse(text);
    EXPECT_EQ(r["id"], 5);
    EXPECT_EQ(r["opcodes"].size(), 256u);
    EXPECT_EQ(r["opcodes"]["0x00"], 4000000000u);
    EXPECT_EQ(r["opcodes"]["0xFF"], 4000000000u - 255);
    EXPECT_EQ(run(R"({"cmd":"gpu_frame_dump"})")["error"], "missing frame");
    // No GP0 ring is kept: a frame's dump is empty.
    const json dump = run(R"({"cmd":"gpu_frame_dump","frame":3})");
    EXPECT_EQ(dump["frame"], 3);
    EXPECT_EQ(dump["count"], 0);
    // The request named no word limit, so this is the default.
    EXPECT_EQ(dump["max_words"], 12);
    EXPECT_TRUE(dump["entries"].empty());
}

}  // namespace
