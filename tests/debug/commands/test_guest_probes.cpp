// Guest-side profiling and probes run in-process: the guest cycle profile's
// sampling contract and ranking, the PC probe table, and the function-trace
// commands over the machine core's ring.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "debug/traces/guest_cycle_profile.h"
#include "psx_clock.h"
#include "psx_dispatch.h"

using nlohmann::json;

namespace {

// Runs one request line inside this process, with no socket between. A reply that is not valid
// JSON makes the parse throw, which fails the test that asked.
json run(const std::string& line) { return json::parse(debug_server_run_line(line.c_str())); }

// Samples with the given function address at a frame of their own, so the
// never-cleared ring does not mix tests.
void samples_at(uint32_t frame, uint32_t fn, uint32_t weight, int n = 1) {
    // A sample takes its frame and function from these two globals, not from arguments, so both
    // are set for the loop and put back for whatever runs next.
    const uint64_t saved = s_frame_count;
    const uint32_t saved_fn = g_psx_last_fn_entry;
    s_frame_count = frame;
    g_psx_last_fn_entry = fn;
    for (int i = 0; i < n; i++) gcp_record(1000, weight);
    s_frame_count = saved;
    g_psx_last_fn_entry = saved_fn;
}

// The text starts with a comma and has no closing brace: it is appended after a request's last
// member and the caller closes the object. Both ends are inclusive, so frames(f, f) selects
// exactly frame f.
std::string frames(uint32_t lo, uint32_t hi) {
    return ",\"frame_lo\":" + std::to_string(lo) + ",\"frame_hi\":" + std::to_string(hi);
}

// Never reset, so the expected call counts below are running totals: 0, then 1, then 2.
uint32_t s_hook_calls = 0, s_hook_weight = 0;
void count_hook(uint64_t, uint32_t w) {
    s_hook_calls++;
    s_hook_weight = w;
}

TEST(GuestCycleProfile, CatchUpSamplesOncePerCrossingWithItsWeight) {
    // Period, hook and clock are machine-wide. They are saved here and restored in the last lines,
    // which are reached even after a failed EXPECT.
    const uint32_t period = psx_cycle_sample_period;
    const PsxCycleSampleHook hook = psx_cycle_sample_hook;
    const uint64_t now = psx_cycle_count;
    psx_cycle_sample_set(256, count_hook);
    psx_cycle_count = 10000;
    psx_devices_service_to_now();  // an unset point is placed a period ahead, no sample
    EXPECT_EQ(s_hook_calls, 0u);
    // The first point was placed at 10256. The clock now reads 10773, past 10256, 10512 and 10768,
    // so one call carries weight 3 instead of three calls with weight 1.
    psx_cycle_count = 10000 + 256 * 3 + 5;  // three points crossed in one step
    psx_devices_service_to_now();
    EXPECT_EQ(s_hook_calls, 1u);
    EXPECT_EQ(s_hook_weight, 3u);
    psx_cycle_count = 100;  // the clock went back: the point starts over
    psx_devices_service_to_now();
    // Service at 100 placed the point at 356, and the clock now stands exactly on it: reaching a
    // point already counts as crossing it.
    psx_cycle_count = 100 + 256;
    psx_devices_service_to_now();
    EXPECT_EQ(s_hook_calls, 2u);
    EXPECT_EQ(s_hook_weight, 1u);
    psx_cycle_sample_set(0, count_hook);  // period 0: never called
    psx_cycle_count = 1u << 30;
    psx_devices_service_to_now();
    EXPECT_EQ(s_hook_calls, 2u);
    psx_cycle_sample_set(period, hook);
    psx_cycle_count = now;
}

// The profile as the server installs it, each test run in a process of its own or not.
class GuestCycleProfileRing : public ::testing::Test {
  protected:
    void SetUp() override {
        // The install reads the period from the environment and returns it. The hexadecimal text
        // checks the parsing too, and the variable is removed again so that it cannot reach a
        // later install.
        setenv("PSX_GCP_PERIOD", "0x100", 1);
        ASSERT_EQ(guest_cycle_profile_install(), 256);
        unsetenv("PSX_GCP_PERIOD");
    }
};

TEST_F(GuestCycleProfileRing, RanksAddressesByWeight) {
    const uint32_t f = 900001;
    // Frame f gets 3 * 5 + 7 + 7 = 29 weight in five rows. The first address holds 15 of it, and
    // 15 / 29 = 0.51724 is reported rounded to 0.5172.
    samples_at(f, 0x80010384, 5, 3);
    samples_at(f, 0x80020000, 7);
    samples_at(f, 0x80030000, 7);  // equal weights list in slot order
    // One frame later, so the first query must leave it out. The second query spans both frames,
    // where its 100 outranks the 15.
    samples_at(f + 1, 0x80040000, 100);
    const json r = run(R"({"cmd":"gcp_ring","key":"fn","top":0)" + frames(f, f) + "}");
    EXPECT_EQ(r["period"], 256);
    EXPECT_EQ(r["rows"], 5);
    EXPECT_EQ(r["weight"], 29);
    ASSERT_EQ(r["top"].size(), 1u);  // top 0 counts as 1
    EXPECT_EQ(r["top"][0]["addr"], "0x80010384");
    EXPECT_DOUBLE_EQ(r["top"][0]["share"].get<double>(), 0.5172);
    const json all = run(R"({"cmd":"gcp_ring","key":"fn","top":1000)" + frames(f, f + 1) + "}");
    ASSERT_EQ(all["top"].size(), 4u);
    EXPECT_EQ(all["top"][0]["addr"], "0x80040000");
    // A range whose low end lies above its high end selects nothing; it is not an error.
    const json none = run(R"({"cmd":"gcp_ring","key":"fn")" + frames(f + 1, f) + "}");
    EXPECT_EQ(none["rows"], 0);
    EXPECT_TRUE(none["top"].empty());
    const json plain = run(R"({"cmd":"gcp_ring"})");
    EXPECT_FALSE(plain.contains("top"));
    // The total ignores frame ranges and may include other tests' samples, hence at least the six
    // recorded here.
    EXPECT_GE(plain["total"].get<uint64_t>(), 6u);
    GuestCycleSample s;
    // Sequence numbers start at 0, so the total itself is one past the newest sample and must be
    // refused.
    EXPECT_EQ(guest_cycle_profile_get(guest_cycle_profile_total(), &s), 0);
}

TEST_F(GuestCycleProfileRing, ProbeChainOverflowGoesToDrops) {
    // Addresses 0x10000 << 2 apart share one hash: 64 fill one chain, the 65th drops.
    const uint32_t f = 900010;
    // The step is 0x10000, from address 0 up to 0x400000. Address 0 is ranked like the others: 64
    // listed plus 1 dropped accounts for all 65.
    for (uint32_t i = 0; i < 65; i++) samples_at(f, i * (16384u << 2), 1);
    const json r = run(R"({"cmd":"gcp_ring","key":"f","top":256)" + frames(f, f) + "}");
    EXPECT_EQ(r["drops"], 1);
    EXPECT_EQ(r["top"].size(), 64u);
}

TEST_F(GuestCycleProfileRing, CsvGoesToTheDiagnosticsFolderOnly) {
    const std::string dir = ::testing::TempDir() + "gcp_diag_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    // The CSV path is resolved below this folder, which was just removed, so the request also has
    // to work when the folder does not exist yet.
    setenv("PSX_DIAG_DIR", dir.c_str(), 1);
    const uint32_t f = 900020;
    samples_at(f, 0x80010000, 2, 2);
    const json r = run(R"({"cmd":"gcp_ring","path":"p.csv")" + frames(f, f) + "}");
    EXPECT_EQ(r["rows"], 2);
    EXPECT_EQ(r["weight"], 4);
    // Climbing out, an absolute path and an existing file all get the same error. The last case
    // means an export never overwrites an earlier one.
    for (const char* bad : {"../p.csv", "/tmp/p.csv", "p.csv"})  // the last one exists now
        EXPECT_EQ(run(std::string(R"({"cmd":"gcp_ring","path":")") + bad + "\"}")["error"], "cannot open path") << bad;
    unsetenv("PSX_DIAG_DIR");
    std::filesystem::remove_all(dir);
}

// The second number in statm counts resident pages, so it is scaled by the page size. An
// unreadable file gives 0, which the caller must rule out before comparing.
uint64_t resident_bytes() {
    unsigned long size = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
}

// The ring costs no memory until samples reach it, and once it wraps it holds
// exactly the newest capacity samples.
TEST(GuestCycleProfileInstall, TheRingIsFreeUntilSamplesLandAndKeepsTheNewestOnWrap) {
    const uint64_t before = resident_bytes();
    setenv("PSX_GCP_PERIOD", "4096", 1);
    ASSERT_EQ(guest_cycle_profile_install(), 4096);
    unsetenv("PSX_GCP_PERIOD");
    ASSERT_GT(before, 0u);
    // Reserved pages become resident only when touched, so the install must not write through the
    // ring. The 4 MB leave room for unrelated allocations.
    EXPECT_LT(resident_bytes(), before + (4u << 20))
        << "the ring is " << (GCP_CAPACITY * sizeof(GuestCycleSample) >> 20) << " MB";

    // Other tests in the same process may have recorded already, so everything below is counted
    // from this start.
    const uint64_t start = guest_cycle_profile_total(), cap = GCP_CAPACITY;
    const uint32_t f = 900030;
    const uint64_t saved = s_frame_count;
    const uint32_t saved_fn = g_psx_last_fn_entry;
    s_frame_count = f;
    // Three more than fit: samples 0, 1 and 2 are overwritten and 3 to cap + 2 remain. Cycle and
    // function both carry i, so a surviving record shows which one it is.
    for (uint64_t i = 0; i < cap + 3; i++) {
        g_psx_last_fn_entry = uint32_t(i);
        gcp_record(i, 1);
    }
    s_frame_count = saved;
    g_psx_last_fn_entry = saved_fn;
    const uint64_t total = guest_cycle_profile_total();
    ASSERT_EQ(total, start + cap + 3);
    EXPECT_EQ(guest_cycle_profile_oldest(), total - cap);
    GuestCycleSample s{};
    // The sequence number just before the oldest has been overwritten and must be refused, not
    // answered with the newer record in its slot.
    EXPECT_EQ(guest_cycle_profile_get(total - cap - 1, &s), 0);
    for (const uint64_t seq : {total - cap, total - 1}) {
        ASSERT_EQ(guest_cycle_profile_get(seq, &s), 1) << seq;
        EXPECT_EQ(s.cycle, seq - start);
        EXPECT_EQ(s.fn, uint32_t(seq - start));
        EXPECT_EQ(s.frame, f);
        EXPECT_EQ(s.weight, 1u);
    }
    const json r = run(R"({"cmd":"gcp_ring"})");
    EXPECT_EQ(r["oldest_cycle"], 3);
    EXPECT_EQ(r["newest_cycle"], cap + 2);
}

TEST(PcProbes, ArmingRules) {
    const struct {
        const char* request;
        int n_pcs;
        int sample_max;
    } cases[] = {
        {R"({"cmd":"pc_probe_arm","qn_intro":1,"pcs":"0x44580 0x1234"})", 10, 32},
        {R"({"cmd":"pc_probe_arm","qn_intro":7,"n":0})", 9, 1},
        {R"({"cmd":"pc_probe_arm","pcs":"0x80044580","n":100})", 1, 64},
        {R"({"cmd":"pc_probe_arm","pcs":"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"})", 16, 32},
        {R"({"cmd":"pc_probe_arm","qn_intro":4})", 9, 32},
    };
    // Each arm replaces the former list, as the single address after nine shows. The sample limit
    // defaults to 32 and is held within 1 to 64, and twenty addresses are cut to 16.
    for (const auto& c : cases) {
        const json r = run(c.request);
        EXPECT_EQ(r["n_pcs"], c.n_pcs) << c.request;
        EXPECT_EQ(r["sample_max"], c.sample_max) << c.request;
    }
    run(R"({"cmd":"pc_probe_arm","pcs":"0x80044580"})");
    // Addresses are stored without their segment bits, so 0x80044580 is listed as 0x00044580.
    EXPECT_EQ(run(R"({"cmd":"pc_probe_dump"})")["slots"][0]["pc"], "0x00044580");
    // A lone 0 counts as no address. The refused request still drops the list armed before it, as
    // the dump below shows.
    EXPECT_EQ(run(R"({"cmd":"pc_probe_arm","pcs":"0"})")["error"], "pc_probe_arm needs pcs=... and/or qn_intro=1..5");
    const json d = run(R"({"cmd":"pc_probe_dump"})");
    EXPECT_EQ(d["armed"], 0);
    EXPECT_EQ(d["n_pcs"], 0);
    EXPECT_TRUE(d["samples"].empty());
}

TEST(PcProbes, DispatchCountsAndKeepsTheCycleWatchBit) {
    run(R"({"cmd":"pc_probe_clear"})");
    g_psx_debug_block_interest |= 1u;  // as an armed cycle watch leaves it
    run(R"({"cmd":"pc_probe_arm","pcs":"0x800100C4"})");
    // Bit 0 belongs to the cycle watch and bit 1 to the probes. Arming must add its bit and
    // clearing must remove only that one, or the other watch would go silent.
    EXPECT_EQ(g_psx_debug_block_interest & 3u, 3u);
    CPUState cpu{};
    // Register 8 is t0 and register 2 is v0. The probe sorts its hits by whether t0 is zero and
    // keeps the v0 of the latest hit.
    cpu.gpr[8] = 0;
    debug_server_dispatch_watch(&cpu, 0x800100C4);
    cpu.gpr[8] = 5;
    cpu.gpr[2] = 0x77;
    debug_server_dispatch_watch(&cpu, 0xA00100C4);  // any segment of the same address
    debug_server_dispatch_watch(&cpu, 0x800100C8);
    const json s = run(R"({"cmd":"pc_probe_dump"})")["slots"][0];
    EXPECT_EQ(s["count"], 2);
    EXPECT_EQ(s["t0_zero"], 1);
    EXPECT_EQ(s["t0_nonzero"], 1);
    EXPECT_EQ(s["last_v0"], "0x00000077");
    run(R"({"cmd":"pc_probe_clear"})");
    EXPECT_EQ(g_psx_debug_block_interest & 3u, 1u);
    g_psx_debug_block_interest &= ~1u;
}

TEST(FnTrace, ArmListAndDumpWindows) {
    run(R"({"cmd":"fntrace_arm_clear"})");
    EXPECT_EQ(run(R"({"cmd":"fntrace_arm"})")["error"], "missing target");
    EXPECT_EQ(run(R"({"cmd":"fntrace_arm","target":"0x80010000"})")["armed"], 1);
    EXPECT_EQ(run(R"({"cmd":"fntrace_arm","target":"0xFFFFFFFF"})")["armed"], 1);  // record-all, list unchanged
    EXPECT_EQ(run(R"({"cmd":"fntrace_armed"})")["targets"][0], "0x80010000");
    // Target 0 empties the list instead of arming address 0.
    EXPECT_EQ(run(R"({"cmd":"fntrace_arm","target":"0"})").size(), 2u);
    EXPECT_EQ(run(R"({"cmd":"fntrace_armed"})")["count"], 0);

    CPUState cpu{};
    run(R"({"cmd":"fntrace_clear"})");
    EXPECT_EQ(run(R"({"cmd":"fntrace_dump"})")["available"], 0);
    fntrace_arm(0xFFFFFFFFu);
    const uint32_t frozen = g_insn_log_frozen;
    // Cleared so that the hundred records land whatever state the flag was left in, and put back
    // right after.
    g_insn_log_frozen = 0;
    for (uint32_t i = 0; i < 100; i++) fntrace_record(&cpu, 0x80100000u + i * 4);
    g_insn_log_frozen = frozen;
    fntrace_arm_clear();
    ASSERT_EQ(g_fntrace_seq, 100u);
    // Without a window the dump runs from the newest entry backwards, so the first one is 99.
    const json newest = run(R"({"cmd":"fntrace_dump","count":3})");
    EXPECT_EQ(newest["entries"][0]["seq"], 99);
    EXPECT_EQ(newest["emitted"], 3);
    // With a window it runs forward from seq_lo. A seq_hi of 0 means the end, so 5 to 99 gives 95
    // entries, the first at 0x80100000 + 5 * 4.
    const json window = run(R"({"cmd":"fntrace_dump","seq_lo":"5","seq_hi":"0","count":1000})");
    EXPECT_EQ(window["seq_lo"], 5);
    EXPECT_EQ(window["seq_hi"], 100);
    EXPECT_EQ(window["emitted"], 95);
    EXPECT_EQ(window["entries"][0]["target"], "0x80100014");
    EXPECT_EQ(run(R"({"cmd":"fntrace_dump","seq_lo":"500"})")["emitted"], 0);
    // A count below 1 is raised to 1.
    EXPECT_EQ(run(R"({"cmd":"fntrace_dump","count":-3})")["emitted"], 1);
    // The upper address is exclusive: 0x80100010 and 0x80100014 match, 0x80100018 does not.
    const json filtered = run(R"({"cmd":"fntrace_dump","target_lo":"0x80100010","target_hi":"0x80100018","count":50})");
    EXPECT_EQ(filtered["emitted"], 2);
    run(R"({"cmd":"fntrace_clear"})");
}

}  // namespace
