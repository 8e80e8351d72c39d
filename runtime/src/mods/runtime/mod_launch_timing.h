// Two small facilities of the mod runtime that other threads read: the ring
// of the last launch steps with their durations, and the registry of named
// commands the debug server runs. Each has its own mutex; no operation holds both.
#pragma once
#include <cstddef>
#include <cstdint>

namespace PSXVantroV4 {

enum class HostLaunchStage : uint32_t {
    provider_commit = 0,
    runtime_commit = 1,
    commit = 2,
    disc_hash = 3,
    prepare_resources = 4,
    media_provider = 5,
    resolve = 6,
    overlay_verify = 7,
    derived_disc = 8,
    save_state = 9,
    build_disc_index = 10,
    overlay_worker = 11,
    overlay_join = 12,
    plugin_activation = 13,
    plugin_callback = 14,
    provider_netplay_commit = 15,
};

struct HostLaunchTimingRecord {
    uint64_t scope_id = 0;
    uint64_t parent_id = 0;
    uint64_t start_us = 0;
    uint64_t duration_us = 0;
    HostLaunchStage stage = HostLaunchStage::provider_commit;
    uint32_t ok = 0;
    uint32_t labels_truncated = 0;
    char package[64] = {};
    char feature[64] = {};
};

struct HostLaunchTimingEntry {
    uint64_t seq = 0;
    HostLaunchTimingRecord record;
};

struct HostLaunchTimingRing;
HostLaunchTimingRing& host_launch_timing_ring();

// One launch step: measured from construction to destruction; the owner sets ok.
class HostLaunchTimingScope {
  public:
    HostLaunchTimingScope(HostLaunchStage stage, const char* package = nullptr, const char* feature = nullptr,
                          HostLaunchTimingRing& ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;
    void succeed(bool ok = true) { record_.ok = ok ? 1 : 0; }
    const HostLaunchTimingRecord& record() const { return record_; }

  private:
    HostLaunchTimingRing& ring_;
    HostLaunchTimingRecord record_;
    HostLaunchTimingRing* saved_ring_;
    uint64_t saved_id_;
};

size_t host_launch_timing_snapshot(HostLaunchTimingEntry* out, size_t capacity, uint64_t* total, uint64_t* overwritten);
const char* host_launch_timing_stage_name(uint32_t stage);

}  // namespace PSXVantroV4

namespace psx {

using ModCommandFn = int32_t (*)(const char* args, char* out, int32_t out_size);
struct ModCommandRegistry;
ModCommandRegistry& mod_command_registry();
// 1 registered or replaced; 0 for a bad name, no handler or a full registry.
int mod_command_registry_add(ModCommandRegistry& registry, const char* name, ModCommandFn handler);
// The handler of that exact name, or null.
ModCommandFn mod_command_registry_find(ModCommandRegistry& registry, const char* name);

}  // namespace psx
