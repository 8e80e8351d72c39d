/*
 * Times nested launch steps and keeps a table of named command handlers. A scope object takes an
 * id and a start time when built, makes itself the calling thread's current parent, and writes its
 * finished record into a 256-entry ring when destroyed. The snapshot function copies the newest
 * records out under the ring's mutex. Scopes on one thread must end in reverse order of creation,
 * because each restores the parent it found. The command table is separate and keeps its own lock.
 */
#include "mods/runtime/mod_launch_timing.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace PSXVantroV4 {

constexpr size_t kRingSize = 256;

struct HostLaunchTimingRing {
    std::mutex mutex;
    HostLaunchTimingEntry entries[kRingSize];
    uint64_t scope_ids = 0;
    uint64_t total = 0;
};

namespace {

struct TimingParent {
    HostLaunchTimingRing* ring = nullptr;
    uint64_t id = 0;
};
// Per thread, so a scope opened on a worker thread starts with no parent even if the launching
// thread has one open.
thread_local TimingParent host_launch_timing_parent;

uint64_t now_us() {
    using namespace std::chrono;
    return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 1000;
}

// Copies at most 63 characters and ends them with a NUL. A 63-character label fits whole, while
// one of 64 is cut by one and sets the flag. The flag is never cleared here, so one record can
// share it between two labels. Null leaves the label as it was.
void copy_label(char (&out)[64], const char* label, uint32_t& truncated) {
    if (!label) return;
    size_t n = std::strlen(label);
    if (n >= sizeof out) truncated = 1;
    n = n < sizeof out - 1 ? n : sizeof out - 1;
    std::memcpy(out, label, n);
    out[n] = 0;
}

}  // namespace

HostLaunchTimingRing& host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                                             HostLaunchTimingRing& ring)
    : ring_(ring), saved_ring_(host_launch_timing_parent.ring), saved_id_(host_launch_timing_parent.id) {
    {
        std::lock_guard<std::mutex> lock(ring_.mutex);
        record_.scope_id = ++ring_.scope_ids;
    }
    // Ids count per ring, so a parent from another ring would be meaningless here and becomes 0.
    // Real ids start at 1.
    record_.parent_id = saved_ring_ == &ring_ ? saved_id_ : 0;
    record_.stage = stage;
    copy_label(record_.package, package, record_.labels_truncated);
    copy_label(record_.feature, feature, record_.labels_truncated);
    record_.start_us = now_us();
    host_launch_timing_parent = {&ring_, record_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    // Measured before taking the lock, so waiting for the ring does not count towards the step.
    record_.duration_us = now_us() - record_.start_us;
    host_launch_timing_parent = {saved_ring_, saved_id_};
    std::lock_guard<std::mutex> lock(ring_.mutex);
    // Entries are written at the end of a step, so a nested step comes before the one enclosing
    // it. With total at 256 the slot is 0 again and the oldest entry is replaced.
    HostLaunchTimingEntry& e = ring_.entries[ring_.total % kRingSize];
    e.seq = ring_.total + 1;
    e.record = record_;
    ++ring_.total;
}

size_t host_launch_timing_snapshot(HostLaunchTimingEntry* out, size_t capacity, uint64_t* total,
                                   uint64_t* overwritten) {
    HostLaunchTimingRing& ring = host_launch_timing_ring();
    std::lock_guard<std::mutex> lock(ring.mutex);
    if (total) *total = ring.total;
    if (overwritten) *overwritten = ring.total >= kRingSize ? ring.total - kRingSize : 0;
    if (!out) return 0;
    uint64_t n = capacity;
    if (n > kRingSize) n = kRingSize;
    if (n > ring.total) n = ring.total;
    // Copies oldest first. With total 300 and capacity 10, i runs from entry 290, slot 34, up to
    // entry 299, slot 43.
    for (uint64_t i = 0; i < n; ++i) out[i] = ring.entries[(ring.total - n + i) % kRingSize];
    return size_t(n);
}

const char* host_launch_timing_stage_name(uint32_t stage) {
    static const char* const names[] = {
        "provider_commit",   "runtime_commit",    "commit",           "disc_hash",
        "prepare_resources", "media_provider",    "resolve",          "overlay_verify",
        "derived_disc",      "save_state",        "build_disc_index", "overlay_worker",
        "overlay_join",      "plugin_activation", "plugin_callback",  "provider_netplay_commit"};
    return stage < sizeof names / sizeof names[0] ? names[stage] : "unknown";
}

}  // namespace PSXVantroV4

namespace psx {

constexpr int kMaxCommands = 16;

struct ModCommandRegistry {
    std::mutex mutex;
    struct Entry {
        char name[64];
        ModCommandFn handler;
    } entries[kMaxCommands] = {};
    int32_t count = 0;
};

ModCommandRegistry& mod_command_registry() {
    static ModCommandRegistry registry;
    return registry;
}

int mod_command_registry_add(ModCommandRegistry& r, const char* name, ModCommandFn handler) {
    // The 64 limit counts the NUL, which is what lets the strcpy below fit its array.
    if (!name || !*name || std::strlen(name) >= 64 || !handler) return 0;
    std::lock_guard<std::mutex> lock(r.mutex);
    for (int i = 0; i < r.count; ++i)
        if (std::strcmp(r.entries[i].name, name) == 0) {
            r.entries[i].handler = handler;
            return 1;
        }
    // Checked after the search, so a full table still accepts a new handler for a name it already
    // holds.
    if (r.count == kMaxCommands) return 0;
    std::strcpy(r.entries[r.count].name, name);
    r.entries[r.count].handler = handler;
    ++r.count;
    return 1;
}

// The lock covers just the lookup. The caller runs the returned handler after it is released, so a
// handler may itself use the registry.
ModCommandFn mod_command_registry_find(ModCommandRegistry& r, const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> lock(r.mutex);
    for (int i = 0; i < r.count; ++i)
        if (std::strcmp(r.entries[i].name, name) == 0) return r.entries[i].handler;
    return nullptr;
}

}  // namespace psx
