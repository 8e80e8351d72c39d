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
    std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char* k = line ? std::strstr(line, quoted) : nullptr;
    const char* colon = k ? std::strchr(k + std::strlen(quoted), ':') : nullptr;
    if (!colon) return def;
    char* end = nullptr;
    const double v = std::strtod(colon + 1, &end);
    return end == colon + 1 || !std::isfinite(v) ? def : v;
}

unsigned long long u(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

void handle_post_aa(uint32_t id, const char* line) {
    const int32_t mode = dbg_int_arg(line, "mode", -1);
    if (mode >= 0) gl_renderer_set_post_aa(mode);
    debug_server_send_fmt("{\"id\":%u,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          gl_renderer_post_aa(), u(gl_renderer_post_aa_passes()), gl_renderer_post_aa_gpu_us());
}

void handle_bloom(uint32_t id, const char* line) {
    GlBloomDebug d{};
    gl_renderer_bloom_debug(float(decimal_arg(line, "strength", -1)), float(decimal_arg(line, "threshold", -1)),
                            dbg_int_arg(line, "time", -1), &d);
    debug_server_send_fmt(
        "{\"id\":%u,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":0,"
        "\"us_mean\":0.0,\"gen_timed\":0,\"gen_us_mean\":0.0,\"reused\":0}",
        id, double(d.strength), double(d.threshold), u(d.passes));
}

void handle_fmv_filter(uint32_t id, const char* line) {
    const int32_t mode = dbg_int_arg(line, "mode", -2), measure = dbg_int_arg(line, "measure", -1);
    if (mode < -2 || mode > 4 || measure < -1 || measure > 1)
        return dbg_error(id, "mode must be -1..4 and measure must be 0 or 1");
    GlFmvFilterDebug d{};
    const int in_force = gl_renderer_fmv_filter_debug(mode, measure, &d);
    debug_server_send_fmt(
        "{\"id\":%u,\"ok\":true,\"mode\":%d,\"frames\":%llu,\"cache_hits\":%llu,"
        "\"present_gpu_samples\":%llu,\"present_gpu_ns\":%llu,\"upload_gpu_samples\":%llu,"
        "\"upload_gpu_ns\":%llu}",
        id, in_force, u(d.frames), u(d.cache_hits), u(d.present_gpu_samples), u(d.present_gpu_ns),
        u(d.upload_gpu_samples), u(d.upload_gpu_ns));
}
