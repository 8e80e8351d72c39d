// GTE inspection: the coprocessor's registers from the CPU context and its
// diagnostic rings, which the coprocessor of this system keeps empty.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_gte.h"

namespace {

// Takes an integer argument into 1..max. With a default of 64 and a maximum of 4096, a missing
// count gives 64, 0 gives 1 and 5000 gives 4096. The callers size a buffer from the result, so the
// upper bound also caps the allocation.
int32_t clamped(const char* line, const char* key, int32_t def, int32_t max) {
    const int32_t v = dbg_int_arg(line, key, def);
    return v < 1 ? 1 : v > max ? max : v;
}

// One ring dump: its text from the coprocessor into a buffer sized for count
// records, inside the reply as the array's contents.
void ring_reply(uint32_t id, const std::string& head, const char* array, int (*dump)(char*, int), size_t bytes,
                const std::string& after = "") {
    // The nothrow form turns a failed allocation into an error reply instead of an exception.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[bytes]);
    if (!buf) return dbg_error(id, "oom");
    // Keeps the buffer a valid empty string even if the dump writes nothing.
    buf[0] = 0;
    // The dump gets only the buffer and its size, so the requested count acts through the size
    // alone.
    const int emitted = dump(buf.get(), int(bytes));
    // head and after are spliced in raw, so each must be empty or begin with a comma. A zero or
    // negative result is reported as 0 emitted with an empty array.
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true" + head +
        ",\"emitted\":" + std::to_string(emitted < 0 ? 0 : emitted) + after + ",\"" + array + "\":[" +
        (emitted > 0 ? buf.get() : "") + "]}";
    debug_server_send_line(s.c_str());
}

}  // namespace

// The registers are read straight from the CPU context, so without one there is nothing to report
// and the request fails.
void handle_gte_state(uint32_t id, const char*) {
    if (!s_cpu) return dbg_error(id, "no cpu");
    JsonWriter w = dbg_reply(id);
    w.member("gte_exec", uint64_t(gte_get_exec_count())).key("gte_ctrl");
    dbg_word_array(w, s_cpu->gte_ctrl, 32);
    w.key("gte_data");
    dbg_word_array(w, s_cpu->gte_data, 32);
    dbg_send_line(w.end_object().text());
}

void handle_gte_ring_dump(uint32_t id, const char* line) {
    const int32_t count = clamped(line, "count", 64, 4096);
    // 720 bytes per record plus 256 spare: the default 64 records give 46336 bytes, the maximum
    // 4096 give 2949376, well within the int passed to the dump.
    ring_reply(id, ",\"total\":" + std::to_string(gte_rtp_ring_total()), "entries", gte_rtp_ring_dump_json,
               size_t(count) * 720 + 256);
}

void handle_gte_intpl_dump(uint32_t id, const char* line) {
    const int32_t count = clamped(line, "count", 64, 512);
    int32_t offset = dbg_int_arg(line, "offset", 0);
    if (offset < 0) offset = 0;
    ring_reply(id, ",\"total\":" + std::to_string(gte_intpl_ring_total()), "entries", gte_intpl_ring_dump_json,
               size_t(count) * 420 + 256, ",\"offset\":" + std::to_string(offset));
}

void handle_gte_frame_stats(uint32_t id, const char* line) {
    const int32_t frames = clamped(line, "frames", 120, 512);
    ring_reply(id, "", "frames", gte_fstat_dump_json, size_t(frames) * 96 + 256);
}

void handle_gte_latch_dump(uint32_t id, const char* line) {
    const int32_t count = clamped(line, "count", 64, 256);
    ring_reply(id, ",\"latch_total\":" + std::to_string(gte_latch_total()), "entries", gte_latch_dump_json,
               size_t(count) * 720 + 256);
}
