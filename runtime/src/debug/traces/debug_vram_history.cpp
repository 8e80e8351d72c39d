// GPU VRAM transfer histories: the uploads (GP0 A0) the run began with and
// the last VRAM reads (GP0 C0), each with the guest context that started it.
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "gpu/gpu_xfer_history.h"

// Answers two commands by copying records one at a time from the GPU's transfer history into a
// JSON reply, one for uploads and one for reads. Both loops end at the record count, at a text
// size limit, or at the first record the getter refuses, so the count member can be larger than
// the number of entries sent.
void handle_a0_history(uint32_t id, const char*) {
    const int32_t n = gpu_get_a0_count();
    JsonWriter w = dbg_reply(id);
    w.member("count", n).key("uploads").begin_array();
    GpuA0Record r{};
    for (int32_t i = 0; i < n && w.text().size() < 65036 && gpu_get_a0_record(i, &r); ++i) {
        w.begin_object().member("i", i).member("x", int32_t(r.x)).member("y", int32_t(r.y)).member("w", int32_t(r.w));
        w.member("h", int32_t(r.h)).key("fw0").hex(r.first[0]).key("fw1").hex(r.first[1]);
        w.member("words", int32_t(r.words)).key("func").hex(r.func).key("sp").hex(r.sp).key("ra").hex(r.ra);
        w.key("s1").hex(r.s1).key("s2").hex(r.s2).key("a0").hex(r.a0).key("a1").hex(r.a1);
        w.member("frame", uint32_t(r.frame)).key("stk");
        dbg_word_array(w, r.stack, 10);
        w.end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_c0_history(uint32_t id, const char*) {
    const uint64_t total = gpu_get_c0_total();
    // The minimum is taken in 64 bits before narrowing, so a total beyond the int32_t range still
    // gives 256.
    const int32_t n = int32_t(total < 256 ? total : 256);
    JsonWriter w = dbg_reply(id);
    w.member("count", n).member("total", uint64_t(total)).key("reads").begin_array();
    GpuC0Record r{};
    // The size is tested before an entry is written, so the last entry may run past the limit but
    // is complete.
    for (int32_t i = 0; i < n && w.text().size() < 65236 && gpu_get_c0_record(i, &r); ++i) {
        w.begin_object().member("i", i).member("frame", uint32_t(r.frame)).member("x", int32_t(r.x));
        w.member("y", int32_t(r.y)).member("w", int32_t(r.w)).member("h", int32_t(r.h)).key("func").hex(r.func);
        w.key("sp").hex(r.sp).key("s1").hex(r.s1).key("fw0").hex(r.first[0]).key("fw1").hex(r.first[1]);
        w.member("reads", int32_t(r.words)).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}
