// Host, renderer, mod and netplay status commands: each wraps what its
// subsystem reports. Texts from packages, plans and packs go through the
// escaper; grown buffers stop at a fixed largest size.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "disc/resident_pack.h"
#include "mods/runtime/mod_launch_timing.h"
#include "mods/runtime/mod_runtime.h"
#include "present/opengl/gl_present.h"
#include "psx_netplay.h"

namespace {

// Runs a writer over growing buffers until it reports that its text fitted.
bool grow_until_fits(const size_t* sizes, size_t n, const std::function<int(char*, size_t)>& write, std::string* out) {
    // Sizes are tried in the order given, and each attempt runs the writer again from the start on
    // a new buffer, so a writer must stand being called several times for one request. When no
    // size works, *out keeps its old value.
    for (size_t i = 0; i < n; i++) {
        // The nothrow form turns a failed allocation into a false result, which the callers answer
        // with the same error as a text that outgrew the last size.
        std::unique_ptr<char[]> buf(new (std::nothrow) char[sizes[i]]);
        if (!buf) return false;
        // The text is later copied up to its first zero byte, so the buffer starts as an empty
        // string.
        buf[0] = 0;
        // Zero and negative results both mean that the text did not fit, and lead on to the next
        // size.
        if (write(buf.get(), sizes[i]) > 0) {
            *out = buf.get();
            return true;
        }
    }
    return false;
}

}  // namespace

void handle_frame_queue(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    gl_renderer_frame_queue_json(w);
    dbg_send_line(w.end_object().text());
}

// No renderer of that kind exists here: its figures are an empty array.
void handle_vk_perf(uint32_t id, const char*) { dbg_ok_with_members(id, "\"vk_perf\":[]"); }

// The counters modules, plugins and the mod runtime keep, with the frame each last changed.
void handle_mod_counters(uint32_t id, const char*) {
    // One constant sizes all three arrays and is passed to the snapshot as their limit, so they
    // must change together.
    constexpr int kListed = 128;
    const char* names[kListed] = {};
    uint64_t values[kListed] = {}, vblanks[kListed] = {}, overflow = 0;
    const int total = psx_mod_counters_snapshot(names, values, vblanks, kListed, &overflow);
    JsonWriter w = dbg_reply(id);
    w.member("frame", s_frame_count).key("counters").begin_array();
    // Bounded by the returned total and by the array length: a total of 130 would list 128 rows
    // and stay inside the arrays.
    for (int i = 0; i < total && i < kListed; ++i) {
        w.begin_object().member("name", names[i] ? names[i] : "").member("count", uint64_t(values[i]));
        w.member("last_frame", uint64_t(vblanks[i])).end_object();
    }
    w.end_array().member("overflow", overflow);
    dbg_send_line(w.end_object().text());
}

void handle_host_launch_timings(uint32_t id, const char* line) {
    // A missing count asks for 256 records, 0 or a negative one for 1, and 1000 is cut to 256, the
    // capacity the reply states.
    int32_t count = dbg_int_arg(line, "count", 256);
    count = count < 1 ? 1 : count > 256 ? 256 : count;
    std::vector<PSXVantroV4::HostLaunchTimingEntry> recs;
    // The resize may throw; catching it here turns a lack of memory into an error reply.
    try {
        recs.resize(size_t(count));
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    uint64_t total = 0, overwritten = 0;
    // The loop below runs to the returned n, not to the requested count.
    const size_t n = PSXVantroV4::host_launch_timing_snapshot(recs.data(), recs.size(), &total, &overwritten);
    JsonWriter w = dbg_reply(id);
    // Durations must not be summed across nested scopes: a parent of 100 us with a child of 30 us
    // inside it still took 100 us, not 130.
    w.member("clock", "steady_us").member("nested_durations_overlap", true).member("capacity", 256);
    w.member("total", uint64_t(total)).member("overwritten", uint64_t(overwritten)).key("entries").begin_array();
    for (size_t i = 0; i < n; i++) {
        const auto& e = recs[i];
        const auto& r = e.record;
        w.begin_object().member("seq", uint64_t(e.seq)).member("scope_id", uint64_t(r.scope_id));
        w.member("parent_id", uint64_t(r.parent_id));
        w.member("stage", PSXVantroV4::host_launch_timing_stage_name(uint32_t(r.stage)));
        w.member("start_us", uint64_t(r.start_us)).member("duration_us", uint64_t(r.duration_us));
        // The length is bounded by the array's size, so a label that fills its array without a
        // terminating zero is not read past its end.
        w.member("ok", uint32_t(r.ok))
            .member("package", std::string_view(r.package, strnlen(r.package, sizeof r.package)));
        w.member("feature", std::string_view(r.feature, strnlen(r.feature, sizeof r.feature)));
        w.member("labels_truncated", int32_t(r.labels_truncated)).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_resident_status(uint32_t id, const char*) {
    // Each size is four times the one before, from 4 KiB to 4 MiB. The count passed below has to
    // match the number of entries.
    static const size_t sizes[] = {4u << 10, 16u << 10, 64u << 10, 256u << 10, 1u << 20, 4u << 20};
    std::string packs;
    if (!grow_until_fits(
            sizes, 6, [](char* b, size_t n) { return psx_resident_status_json(b, n); }, &packs))
        return dbg_error(id, "resident status too large");
    // The writer's text goes in unquoted as the value of "packs", so it must be a complete JSON
    // value by itself.
    debug_server_send_line(
        ("{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"packs\":" + packs + "}").c_str());
}

void handle_resident_events(uint32_t id, const char* line) {
    int32_t lo = dbg_int_arg(line, "frame_lo", 0), hi = dbg_int_arg(line, "frame_hi", -1);
    const int32_t count = dbg_int_arg(line, "count", 4096);
    if (count <= 0) return dbg_error(id, "count must be positive");
    // A negative bound must go before the cast to unsigned: -5 would turn into a huge first frame
    // and shut out nearly all events.
    if (lo < 0) lo = 0;
    if (hi < 0) hi = -1;
    static const size_t sizes[] = {64u << 10, 256u << 10, 1u << 20, 4u << 20, 16u << 20};
    std::string obj;
    // Any negative frame_hi, and a missing one, means no upper limit, expressed as the largest
    // 64-bit value.
    const uint64_t last = hi < 0 ? ~0ull : uint64_t(hi);
    if (!grow_until_fits(
            sizes, 5,
            [&](char* b, size_t n) { return psx_resident_events_json(b, n, uint64_t(lo), last, uint32_t(count)); },
            &obj))
        return dbg_error(id, "resident events too large");
    // The writer's object, embedded without its own opening brace.
    const size_t open = obj.find('{');
    // {"a":1} becomes "a":1} and is joined with a comma. An empty object leaves a lone closing
    // brace of length one, so no comma is added, and a text without a brace is treated the same
    // way.
    const std::string members = open == std::string::npos ? "}" : obj.substr(open + 1);
    debug_server_send_line(
        ("{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true" + (members.size() > 1 ? "," : "") + members)
            .c_str());
}

void handle_netplay_status(uint32_t id, const char*) {
    // All outputs start empty or zero, so whatever the three calls leave unwritten is reported as
    // an empty string or 0.
    char arch[32] = {}, stall[64] = {};
    int max_players = 0, players = 0, lead = 0;
    uint32_t tick = 0, desync_tick = 0, local_hash = 0, remote_hash = 0;
    psx_netplay_diag_snapshot(arch, sizeof arch, &max_players, &players);
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
    const int desync = psx_netplay_input_desync(&desync_tick, &local_hash, &remote_hash);
    JsonWriter w = dbg_reply(id);
    w.member("active", int32_t(psx_netplay_active())).member("host", int32_t(psx_netplay_is_host()));
    w.member("rollback", int32_t(psx_netplay_rollback_mode()))
        .member("architecture", arch)
        .member("max_players", max_players);
    w.member("players", players)
        .member("tick", tick)
        .member("resolved_through", int32_t(psx_netplay_resolved_through()));
    w.member("stall", stall).member("remote_lead", lead).member("desync", desync).member("desync_tick", desync_tick);
    dbg_send_line(w.member("local_hash", local_hash).member("remote_hash", remote_hash).end_object().text());
}
