// Post-processing and movie-filter commands: anti-aliasing, bloom and the
// movie filter with its GPU timing.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "debug/server/debug_internal.h"
#include "gl/gl_renderer.h"
#include "present/opengl/gl_present.h"

namespace {

// A decimal number after the quoted key's colon; def when the key is absent
// or no number follows.
double decimal_arg(const char* line, const char* key, double def) {
    char quoted[40];
    // The quotes belong to the search text, so a longer key that merely contains the name does not
    // match. The buffer holds 39 characters and the terminator, which bounds the key to 37.
    std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char* k = line ? std::strstr(line, quoted) : nullptr;
    const char* colon = k ? std::strchr(k + std::strlen(quoted), ':') : nullptr;
    if (!colon) return def;
    char* end = nullptr;
    const double v = std::strtod(colon + 1, &end);
    // strtod leaves end at its start when it reads no number, and it also accepts words such as
    // inf and nan, which the finite test turns back into def. With def -1, a value of 0.5 gives
    // 0.5, while "x" or 1e999 gives -1.
    return end == colon + 1 || !std::isfinite(v) ? def : v;
}

}  // namespace

// A missing or negative mode changes nothing, which makes the command a plain query. The mode in
// the reply is read back from the renderer after the set, not echoed from the request.
void handle_post_aa(uint32_t id, const char* line) {
    const int32_t mode = dbg_int_arg(line, "mode", -1);
    if (mode >= 0) gl_renderer_set_post_aa(mode);
    JsonWriter w = dbg_reply(id);
    w.member("mode", int32_t(gl_renderer_post_aa())).member("passes", uint64_t(gl_renderer_post_aa_passes()));
    dbg_send_line(w.key("gpu_us").num(double(gl_renderer_post_aa_gpu_us()), 1).end_object().text());
}

// One renderer call takes the new settings and fills the figures for the reply. An absent key goes
// in as -1.
void handle_bloom(uint32_t id, const char* line) {
    GlBloomDebug d{};
    gl_renderer_bloom_debug(float(decimal_arg(line, "strength", -1)), float(decimal_arg(line, "threshold", -1)),
                            dbg_int_arg(line, "time", -1), &d);
    JsonWriter w = dbg_reply(id);
    w.key("strength").num(double(d.strength), 3).key("threshold").num(double(d.threshold), 3);
    // The timing members are constants; raw keeps the means written as 0.0 instead of a bare 0.
    w.member("passes", uint64_t(d.passes)).member("timed", 0).key("us_mean").raw("0.0").member("gen_timed", 0);
    dbg_send_line(w.key("gen_us_mean").raw("0.0").member("reused", 0).end_object().text());
}

void handle_fmv_filter(uint32_t id, const char* line) {
    // Absence is -2 here because -1 is itself a mode a client may ask for.
    const int32_t mode = dbg_int_arg(line, "mode", -2), measure = dbg_int_arg(line, "measure", -1);
    if (mode < -2 || mode > 4 || measure < -1 || measure > 1)
        return dbg_error(id, "mode must be -1..4 and measure must be 0 or 1");
    GlFmvFilterDebug d{};
    const int in_force = gl_renderer_fmv_filter_debug(mode, measure, &d);
    JsonWriter w = dbg_reply(id);
    w.member("mode", in_force).member("frames", uint64_t(d.frames)).member("cache_hits", uint64_t(d.cache_hits));
    w.member("present_gpu_samples", uint64_t(d.present_gpu_samples))
        .member("present_gpu_ns", uint64_t(d.present_gpu_ns));
    w.member("upload_gpu_samples", uint64_t(d.upload_gpu_samples)).member("upload_gpu_ns", uint64_t(d.upload_gpu_ns));
    dbg_send_line(w.end_object().text());
}
