// Recorders of machine traffic run in-process: the event ring, the card read
// summary and data-write watch, the latency ring and the parity and device
// traces, each through its recorder and its commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "debug/server/debug_internal.h"
#include "debug/reports/exit_report.h"
#include "psx_latency_ring.h"

using nlohmann::json;
namespace fs = std::filesystem;

extern "C" {
// These are declared here by hand. C linkage keeps parameter types out of the symbol names, so a
// signature that drifts from its definition still links and passes wrong arguments; change both
// together.
void event_ring_record_aux(int kind, int detail, uint32_t aux);
void event_ring_record(int kind, int detail);
void card_read_summary_record(int slot, uint8_t command, uint16_t sector, uint8_t checksum, int32_t data_index,
                              const uint8_t* data);
void card_data_writes_arm(uint8_t byte, uint32_t card_state, int32_t data_index, int slot);
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t* list,
                         int count);
void parity_trace_arm(int on);
// The caller supplies the way guest memory is read, which lets a small array take the place of RAM
// below.
typedef uint32_t (*ParityReadFn)(void* ctx, uint32_t addr);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn read,
                         void* ctx);
void device_trace_arm(int on);
void device_trace_note(uint32_t source, uint32_t detail);
}

namespace {

// Runs a command in-process, without a socket. A reply that is not valid JSON throws in parse and
// fails the test.
json run(const std::string& line) { return json::parse(debug_server_run_line(line.c_str())); }

// Points PSX_DIAG_DIR at a folder named after the process, and removes it before and after each
// test so that no dump of an earlier run can be read by mistake. The fixture does not create the
// folder.
class DiagDir : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = ::testing::TempDir() + "diag_rings_" + std::to_string(getpid());
        fs::remove_all(dir);
        setenv("PSX_DIAG_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PSX_DIAG_DIR");
        fs::remove_all(dir);
    }
};

TEST_F(DiagDir, EventRingKeepsTheNewestEntriesInFileAndTail) {
    run(R"({"cmd":"event_ring_clear"})");
    // With the two records after the loop, 70002 go into a ring of 65536, so the oldest 4466 fall
    // out. Sequence numbers start at 0 after the clear, which makes 4466 the first one in the
    // file.
    for (int i = 0; i < 70000; i++) event_ring_record_aux(9, 17, uint32_t(i));
    event_ring_record(0, 0);
    event_ring_record(11, 0);
    const json d = run(R"({"cmd":"event_ring_dump","path":"ev.json"})");
    EXPECT_EQ(d["entries"], 65536);
    std::ifstream f(dbg_diag_dir() + "/ev.json");
    std::stringstream ss;
    ss << f.rdbuf();
    const json file = json::parse(ss.str());
    ASSERT_EQ(file.size(), 65536u);
    EXPECT_EQ(file[0]["seq"], 70002 - 65536);
    EXPECT_EQ(file[0]["kind"], "ENQ");
    EXPECT_EQ(file[65535]["kind"], "NONE");  // kind 11
    // A path that climbs out of the diagnostics folder is refused, and the refusal is reported as
    // a failed open.
    EXPECT_EQ(run(R"({"cmd":"event_ring_dump","path":"../ev.json"})")["error"], "event_ring file open failed");
    const struct {
        const char* n;
        size_t events;
    } tails[] = {{"0", 1}, {"-5", 1}, {"3", 3}, {"10000", 4000}};
    // The requested length is clamped: 0 and -5 still give one event, and 10000 stops at 4000. The
    // total counts everything recorded since the clear, not what the reply carries.
    for (const auto& t : tails) {
        const json r = run(std::string(R"({"cmd":"event_ring_tail","n":)") + t.n + "}");
        EXPECT_EQ(r["ring"]["events"].size(), t.events) << t.n;
        EXPECT_EQ(r["ring"]["total"], 70002);
    }
    run(R"({"cmd":"event_ring_clear"})");
    const json empty = run(R"({"cmd":"event_ring_tail"})");
    EXPECT_EQ(empty["ring"]["total"], 0);
    EXPECT_TRUE(empty["ring"]["events"].empty());
}

TEST(CardRecorders, ReadSummaryStopsAtItsCapacityAndTheWatchTakesOneStore) {
    run(R"({"cmd":"card_read_summary_reset"})");
    const uint8_t data[16] = {0x4D, 0x43};
    // The summary keeps the first 32 records and drops later ones, so the 33rd (sector 32) is lost
    // and entry 31 holds sector 31. Only the first call passes data; a null pointer reads back as
    // 16 zero bytes.
    for (int i = 0; i < 33; i++) card_read_summary_record(0, 0xD2, uint16_t(i), 0x11, 128, i ? nullptr : data);
    const json s = run(R"({"cmd":"card_read_summary"})");
    EXPECT_EQ(s["count"], 32);
    EXPECT_EQ(s["entries"][0]["cmd"], "0x52");  // top bit cleared
    EXPECT_EQ(s["entries"][0]["data_peek"], "4D430000000000000000000000000000");
    EXPECT_EQ(s["entries"][1]["data_peek"], std::string(32, '0'));
    EXPECT_EQ(s["entries"][31]["sector"], 31);

    run(R"({"cmd":"card_data_writes_reset"})");
    card_data_writes_arm(0x41, 10, 5, 1);
    EXPECT_EQ(card_data_writes_check(0x1000, 0x42, 1), 0);  // another byte: still armed
    // The armed byte is matched inside a wider store: the low byte of 0x12345641 is 0x41.
    EXPECT_EQ(card_data_writes_check(0x1004, 0x12345641, 4), 1);
    EXPECT_EQ(card_data_writes_check(0x1008, 0x41, 1), 0);  // disarmed by the first match
    const json w = run(R"({"cmd":"card_data_writes","count":0})");
    ASSERT_EQ(w["entries"].size(), 1u);
    EXPECT_EQ(w["entries"][0]["width"], 4);
    EXPECT_EQ(w["entries"][0]["mc_state"], 10);
    EXPECT_EQ(w["entries"][0]["addr"], "0x00001004");
    // A match disarms the watch, so each round arms it again. With the earlier match that makes
    // 5000 records, of which 4096 are kept, and the oldest has sequence number 5000 - 4096 = 904.
    for (int i = 0; i < 4999; i++) {
        card_data_writes_arm(7, 10, 0, 0);
        card_data_writes_check(uint32_t(i), 7, 1);
    }
    const json many = run(R"({"cmd":"card_data_writes","count":4096})");
    EXPECT_EQ(many["total_seq"], 5000);
    EXPECT_EQ(many["avail"], 4096);
    EXPECT_EQ(many["entries"][0]["seq"], 904);
    EXPECT_EQ(many["entries"].back()["seq"], 904 + many["entries"].size() - 1);
}

TEST(LatencyRing, StampsOnlyTheirOwnFrameAndSummarise) {
    // The ring is shared by the whole process, so frame numbers are checked relative to the
    // current one.
    const uint64_t before = latency_ring_current_frame();
    EXPECT_EQ(latency_ring_mark_frame(before + 5, 1), 0);  // not begun
    latency_ring_frame_begin();
    const uint64_t f = latency_ring_current_frame();
    EXPECT_EQ(f, before + 1);
    // Marks 0 and 4 lie just outside the accepted range; 1, 2 and 3 are all taken in this test.
    EXPECT_EQ(latency_ring_mark_frame(f, 0), 0);
    EXPECT_EQ(latency_ring_mark_frame(f, 4), 0);
    EXPECT_EQ(latency_ring_mark_frame(f, 2), 1);
    EXPECT_EQ(latency_ring_mark(3), f);
    latency_ring_frame_begin();
    latency_ring_replay_frame(f);  // a replayed present lands in its own frame
    EXPECT_EQ(latency_ring_mark(1), f);
    latency_ring_replay_frame(~0ull);
    latency_ring_set_backend("a-very-long-backend-name");
    const json r = run(R"({"cmd":"latency","raw":1,"count":2})");
    // The 24-character name is cut to its first 15 characters.
    EXPECT_EQ(r["summary"]["backend"], "a-very-long-bac");
    EXPECT_GE(r["summary"]["swap_block"]["n"].get<int>(), 1);
    // The two newest frames come oldest first: f, which received the marks, then the frame begun
    // after it, which received none and so shows -1 for paced.
    ASSERT_EQ(r["frames"].size(), 2u);
    EXPECT_EQ(r["frames"][0]["input"], 0.0);
    EXPECT_EQ(r["frames"][1]["paced"], -1.0);
    EXPECT_GE(r["frames"][0]["paced"].get<double>(), 0.0);
}

uint32_t s_guest[0x400];
// Addresses fold into 4 KB, so 0x108 and 0x80000108 read the same word.
uint32_t read_guest(void*, uint32_t addr) { return s_guest[(addr & 0xFFF) / 4]; }

TEST(ParityTrace, WatchesWritesFollowsOneThreadAndFreezesAtTheTrigger) {
    // The recorder finds the running thread through two pointers: the word at 0x108 gives 0x200,
    // and the word there gives 0x300, which must equal the control block configured below for a
    // record to be taken.
    s_guest[0x108 / 4] = 0x200;
    s_guest[0x200 / 4] = 0x300;  // the current thread's control block
    const uint32_t watch[] = {0x80000400, 0x80000404};
    parity_trace_config(0x300, 0x80001234, 136, 0, watch, 2);
    parity_trace_arm(1);
    run(R"({"cmd":"parity_ctl","reset":1})");
    // Without their segment bits 0xA0000402 and 0x80000400 fall in the same word, so this store's
    // pc becomes the last writer of the first watch. The next store starts just after the second
    // word (0x404 to 0x407) and leaves its writer at 0.
    parity_trace_note_write(0xA0000402, 2, 0x80010010);  // another segment, inside the first word
    parity_trace_note_write(0x80000408, 1, 0x80010020);  // past both words
    for (int i = 0; i < 5; i++) parity_trace_record(0, 0x80020000, 0, 0, 0x80020000, read_guest, nullptr);
    parity_trace_record(0, 0x80001234, 0, 0, 0x80001234, read_guest, nullptr);
    parity_trace_record(0, 0x80020000, 0, 0, 0x80020000, read_guest, nullptr);  // frozen: not recorded
    // The total counts all six records, but with transitions set the five identical ones fold into
    // one entry with reps 5. The trigger's own record is kept before the freeze takes hold.
    const json d = run(R"({"cmd":"parity_dump","transitions":1})");
    EXPECT_EQ(d["total"], 6);
    EXPECT_EQ(d["frozen"], 1);
    ASSERT_EQ(d["entries"].size(), 2u);
    EXPECT_EQ(d["entries"][0]["reps"], 5);
    EXPECT_EQ(d["entries"][0]["wwpc"][0], "0x80010010");
    EXPECT_EQ(d["entries"][0]["wwpc"][1], "0x00000000");
    EXPECT_EQ(d["entries"][1]["kind"], "trigger");
    EXPECT_EQ(run(R"({"cmd":"parity_ctl","arm":2})")["armed"], 1);
    s_guest[0x200 / 4] = 0x500;  // another thread: not recorded
    run(R"({"cmd":"parity_ctl","reset":1})");
    parity_trace_record(0, 0x80020000, 0, 0, 0x80020000, read_guest, nullptr);
    EXPECT_EQ(run(R"({"cmd":"parity_ctl"})")["total"], 0);
    // Recording state outlives the test, so the trace is disarmed again.
    run(R"({"cmd":"parity_ctl","arm":0})");

    device_trace_arm(1);
    run(R"({"cmd":"devtrace_ctl","reset":1})");
    for (uint32_t src : {0u, 2u, 2u, 7u}) device_trace_note(src, 9);
    const json dev = run(R"({"cmd":"devtrace_dump","src":2})");
    EXPECT_EQ(dev["emitted"], 2);
    EXPECT_EQ(dev["events"][0]["src"], "cdrom");
    EXPECT_EQ(run(R"({"cmd":"devtrace_dump","cyc_lo":"5","cyc_hi":"5"})")["emitted"], 0);
    run(R"({"cmd":"devtrace_ctl","arm":0})");
}

TEST(FrameHistory, TheWriterNeverAdvancesTheSharedFrameCounter) {
    // The counter is a global, so the test puts its old value back at the end.
    const uint64_t saved = s_frame_count;
    s_frame_count = 500;
    debug_history_alloc();
    debug_server_record_frame();
    debug_server_record_frame();  // twice in one frame: still one frame
    EXPECT_EQ(s_frame_count, 500u);
    s_frame_count = saved;
}

TEST(RunReport, TheSignalSafeReportKeepsRoomForItsClosing) {
    // Enough long step names to overfill the smaller buffers, so the report has to cut its content
    // and still write the closing brace.
    for (int i = 0; i < 64; i++) psx_run_report_note_teardown("a-teardown-step-with-a-long-name");
    for (size_t size : {300u, 1200u, 1500u, 4096u}) {
        std::string buf(size, '\0');
        const size_t n = psx_run_report_format_signal_safe(buf.data(), size, "why \"quoted\"");
        buf.resize(n);
        ASSERT_GE(n, 3u) << size;
        EXPECT_EQ(buf.substr(n - 3), "\n}\n") << size;
        if (size >= 1200) EXPECT_NO_THROW((void)json::parse(buf)) << size << ": " << buf;  // room for the registers
    }
    char tiny[3];
    // Three bytes are too few for a report, so the returned length is 0.
    EXPECT_EQ(psx_run_report_format_signal_safe(tiny, sizeof tiny, "x"), 0u);
}

}  // namespace
