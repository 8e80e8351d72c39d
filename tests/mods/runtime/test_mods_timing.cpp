// The launch timing ring and the command registry the debug server reads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "mods/runtime/mod_launch_timing.h"

using namespace PSXVantroV4;

namespace {

TEST(LaunchTiming, TheRingKeepsTheLast256RecordsAndTheirNesting) {
    uint64_t base = 0, outer_id = 0, inner_parent = 0, other_thread_parent = 1;
    // A null buffer of size 0 just reads the running total. The ring is shared by the whole
    // process, so later figures are counted from this base.
    host_launch_timing_snapshot(nullptr, 0, &base, nullptr);
    {
        // A label holds 63 characters. The package name fits exactly, and the 64-character feature
        // name loses its last one, which sets labels_truncated.
        HostLaunchTimingScope outer(HostLaunchStage::commit, std::string(63, 'p').c_str(),
                                    std::string(64, 'f').c_str());
        outer_id = outer.record().scope_id;
        {
            HostLaunchTimingScope inner(HostLaunchStage::resolve);
            inner_parent = inner.record().parent_id;
        }
        // The thread runs while outer is still open. Its scope nevertheless has parent 0, because
        // nesting is tracked per thread.
        std::thread([&] {
            HostLaunchTimingScope other(HostLaunchStage::disc_hash);
            other_thread_parent = other.record().parent_id;
        }).join();
        outer.succeed();
    }
    EXPECT_EQ(inner_parent, outer_id);
    EXPECT_EQ(other_thread_parent, 0u);

    HostLaunchTimingEntry last[3];
    uint64_t total = 0, overwritten = 0;
    // Records are stored when a scope closes, so the three newest are inner, the other thread's
    // scope and then outer.
    ASSERT_EQ(host_launch_timing_snapshot(last, 3, &total, &overwritten), 3u);
    EXPECT_EQ(total, base + 3);
    const HostLaunchTimingRecord& o = last[2].record;  // the outer scope closed last
    EXPECT_EQ(o.stage, HostLaunchStage::commit);
    EXPECT_EQ(o.ok, 1u);
    EXPECT_EQ(std::strlen(o.package), 63u);
    EXPECT_EQ(std::strlen(o.feature), 63u);
    EXPECT_EQ(o.labels_truncated, 1u);
    EXPECT_EQ(last[0].record.labels_truncated, 0u);

    // Earlier tests of this process may have filled the ring already: count from where it stood.
    const uint64_t end = base + 300;
    // The scope is created and closed again in each round, adding 297 records to the three above.
    // That is more than the 256 places, so the ring wraps whatever it held before.
    for (uint64_t i = base + 3; i < end; ++i) HostLaunchTimingScope s(HostLaunchStage::plugin_callback);
    std::vector<HostLaunchTimingEntry> all(1000);
    ASSERT_EQ(host_launch_timing_snapshot(all.data(), all.size(), &total, &overwritten), 256u);
    // Sequence numbers start at 1 and the snapshot runs from oldest to newest, so 256 records
    // ending at end begin at end - 255.
    EXPECT_EQ(all[0].seq, end - 255);
    EXPECT_EQ(all[255].seq, end);
    EXPECT_EQ(total, end);
    EXPECT_EQ(overwritten, end - 256);
    EXPECT_EQ(host_launch_timing_snapshot(all.data(), 0, &total, nullptr), 0u);
    EXPECT_EQ(total, end);

    // Stage 15 is the last one with a name, and numbers beyond it share one fallback instead of
    // reading outside the table.
    EXPECT_STREQ(host_launch_timing_stage_name(15), "provider_netplay_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
    EXPECT_STREQ(host_launch_timing_stage_name(uint32_t(-1)), "unknown");
}

// The comma operator drops the length snprintf returns, so the reply code is 1 whatever the text.
int32_t reply_a(const char*, char* out, int32_t n) { return std::snprintf(out, size_t(n), "a"), 1; }
int32_t reply_b(const char*, char* out, int32_t n) { return std::snprintf(out, size_t(n), "b"), 2; }

TEST(CommandRegistry, SixteenNamesAtMostAndReplacementAlwaysWorks) {
    psx::ModCommandRegistry& r = psx::mod_command_registry();
    EXPECT_EQ(psx::mod_command_registry_add(r, std::string(64, 'n').c_str(), reply_a), 0);
    EXPECT_EQ(psx::mod_command_registry_add(r, "", reply_a), 0);
    EXPECT_EQ(psx::mod_command_registry_add(r, "x", nullptr), 0);
    // The longest name allowed takes the first of the sixteen places, and the loop fills the other
    // fifteen.
    EXPECT_EQ(psx::mod_command_registry_add(r, std::string(63, 'n').c_str(), reply_a), 1);
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(psx::mod_command_registry_add(r, ("cmd" + std::to_string(i)).c_str(), reply_a), 1);
    EXPECT_EQ(psx::mod_command_registry_add(r, "one-too-many", reply_a), 0);
    // The registry is full, but a name it already holds needs no new place, so its callback is
    // swapped.
    EXPECT_EQ(psx::mod_command_registry_add(r, "cmd3", reply_b), 1);
    EXPECT_EQ(psx::mod_command_registry_find(r, "cmd3"), reply_b);
    // A prefix of existing names finds nothing, since the whole name must match.
    EXPECT_EQ(psx::mod_command_registry_find(r, "cmd"), nullptr);
}

}  // namespace
