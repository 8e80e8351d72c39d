// The frame trace ring of the render-pass pairs and its exporters. Written by
// the render-pass code, read by the debug command; no lock: a reader checks
// each slot's sequence and may see a record half overwritten.
#include "psx_frame_trace.h"
#include "common/json_writer.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/env_registry.h"
#include "debug/server/debug_internal.h"
#include "gl/gl_frame_trace.h"

namespace {

constexpr unsigned DEFAULT_CAPACITY = 2048;
constexpr uint32_t SAT32 = 0xFFFFFFFFu;

const char* const STAGE_NAMES[PSX_FRAME_TRACE_STAGES] = {
    "guest_sim",        "pair_total",    "eye_begin_l",  "eye_guest_l",   "eye_end_l",     "eye_restore_l",
    "eye_begin_r",      "eye_guest_r",   "eye_end_r",    "eye_restore_r", "xr_wait_frame", "xr_begin_frame",
    "xr_acquire",       "xr_wait_image", "xr_copy",      "xr_release",    "xr_end_frame",  "pose_age",
    "hud_capture",      "hud_draw",      "hud_readback", "game_env",      "game_world",    "game_text",
    "game_traverse",    "game_icon",     "game_submit",  "game_laser",    "game_select",   "snapshot_extract",
    "snapshot_publish", "xr_locate",     "host_prep",
};
const char* const FLAG_NAMES[10] = {"published", "stale", "shed",         "failed",          "xr_empty",
                                    "scene",     "io",    "no_telemetry", "baseline_reused", "xr_repeat"};

struct FrameTraceState {
    FrameTraceRecord ring[PSX_FRAME_TRACE_MAX_CAPACITY];
    unsigned capacity = DEFAULT_CAPACITY;
    uint64_t opened = 0, committed = 0, missing = 0, clock_high = 0, last_published_ms = 0;
    bool have_published = false, have_open = false, enabled = false, configured = false;
    FrameTraceRecord open;
    PsxFrameTraceClock clock = nullptr;
    char runtime[128] = {};
    uint32_t target_period_us = 0;
};
FrameTraceState s_ft;

void configure_lazily() {
    if (!s_ft.configured) psx_frame_trace_configure_from_env();
}

void copy_text(char (&dst)[24], const char* src) {
    std::strncpy(dst, src, sizeof dst - 1);
    dst[sizeof dst - 1] = 0;
}

uint32_t sat_add(uint32_t a, uint64_t b) {
    const uint64_t s = uint64_t(a) + b;
    return s > SAT32 ? SAT32 : uint32_t(s);
}

// Formats at pos while pos is inside the buffer; always answers pos plus
// the full formatted length, so a measuring pass sizes the export.
int put(char* buf, int size, int pos, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
int put(char* buf, int size, int pos, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n;
    if (buf && pos >= 0 && pos < size) n = std::vsnprintf(buf + pos, size_t(size - pos), fmt, ap);
    else n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    return n < 0 ? pos : pos + n;
}

// The escaped text, at most limit characters; stops before an escape that
// would not fit.
std::string escape_limited(const char* s, size_t limit) {
    std::string out;
    json_escape_into(out, s, {.short_controls = "\n", .limit = limit});
    return out;
}

// The records an exporter visits: the newest k of the held window, oldest first.
template <typename Fn>
void for_selected(unsigned max, Fn&& fn) {
    const uint64_t n = s_ft.committed < s_ft.capacity ? s_ft.committed : s_ft.capacity;
    const uint64_t k = max && max < n ? max : n;
    uint64_t written = 0;
    for (uint64_t seq = s_ft.committed - k + 1; seq <= s_ft.committed && written < k; seq++) {
        const FrameTraceRecord& r = s_ft.ring[(seq - 1) & (s_ft.capacity - 1)];
        if (r.seq != seq) continue;
        fn(r, written);
        written++;
    }
}

bool bad_target(char* buf, int size) { return size < 0 || (buf && size == 0); }

}  // namespace

extern "C" {

void psx_frame_trace_configure_from_env(void) {
    s_ft.configured = true;
    s_ft.enabled = psx_env_on("PSX_FRAME_TRACE");
    const char* cap = psx_env_get("PSX_FRAME_TRACE_CAP");
    if (cap && *cap) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(cap, &end, 0);
        if (end != cap && v >= 64) {
            const uint64_t cap_max = PSX_FRAME_TRACE_MAX_CAPACITY, want = v < cap_max ? v : cap_max;
            unsigned c = 64;
            while (c < want) c <<= 1;
            s_ft.capacity = c;
        }
    }
}

void psx_frame_trace_set_clock(PsxFrameTraceClock clock) { s_ft.clock = clock; }

void psx_frame_trace_set_enabled(int on) {
    configure_lazily();
    s_ft.enabled = on != 0;
}

int psx_frame_trace_enabled(void) {
    configure_lazily();
    return s_ft.enabled ? 1 : 0;
}

void psx_frame_trace_reset(void) {
    std::memset(s_ft.ring, 0, sizeof s_ft.ring);
    s_ft.clock_high = s_ft.missing = s_ft.committed = s_ft.opened = s_ft.last_published_ms = 0;
    s_ft.have_published = s_ft.have_open = false;
    s_ft.runtime[0] = 0;
    s_ft.target_period_us = 0;
}

int psx_frame_trace_open(void) {
    configure_lazily();
    if (!s_ft.enabled || s_ft.have_open) return 0;
    s_ft.open = FrameTraceRecord{};
    s_ft.open.seq = s_ft.opened + 1;
    s_ft.open.eye_failed = -1;
    const uint64_t now = s_ft.clock ? s_ft.clock() : 0;
    if (now > s_ft.clock_high) s_ft.clock_high = now;
    s_ft.open.open_ms = s_ft.clock_high;
    s_ft.opened = s_ft.open.seq;
    s_ft.have_open = true;
    return 1;
}

void psx_frame_trace_add(unsigned stage, uint64_t us) {
    if (!s_ft.have_open || stage >= PSX_FRAME_TRACE_STAGES) return;
    s_ft.open.stages[stage] = sat_add(s_ft.open.stages[stage], us);
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle) {
    if (!s_ft.have_open) return;
    s_ft.open.guest_frame = guest_frame;
    s_ft.open.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(uint64_t attempt, int shed, int shed_ms) {
    if (!s_ft.have_open) return;
    s_ft.open.attempt = attempt;
    s_ft.open.shed = uint32_t(shed);
    s_ft.open.shed_ms = uint32_t(shed_ms);
    if (shed) s_ft.open.flags |= PSX_FT_FLAG_SHED;
}

void psx_frame_trace_result(int published, uint64_t pair_id, int failed_eye, const char* failure) {
    if (!s_ft.have_open) return;
    s_ft.open.pair_id = pair_id;
    s_ft.open.eye_failed = failed_eye < 0 ? -1 : failed_eye;
    if (published) {
        s_ft.open.flags |= PSX_FT_FLAG_PUBLISHED;
        s_ft.open.source = 1;
    } else {
        s_ft.open.flags |= PSX_FT_FLAG_STALE;
        if (failure && *failure) {
            s_ft.open.flags |= PSX_FT_FLAG_FAILED;
            copy_text(s_ft.open.failure, failure);
        }
    }
}

void psx_frame_trace_source(int source) {
    if (s_ft.have_open && s_ft.open.source == 0) s_ft.open.source = uint8_t(source);
}

void psx_frame_trace_draw(int eye, uint32_t prims, uint32_t tex_prims) {
    if (!s_ft.have_open || eye < 0 || eye > 1) return;
    (eye ? s_ft.open.prims_r : s_ft.open.prims_l) = prims;
    (eye ? s_ft.open.tex_prims_r : s_ft.open.tex_prims_l) = tex_prims;
    s_ft.open.prims = prims;
    s_ft.open.tex_prims = tex_prims;
}

void psx_frame_trace_eye_cycles(int eye, uint32_t cycles) {
    if (!s_ft.have_open || eye < 0 || eye > 1) return;
    (eye ? s_ft.open.cycles_r : s_ft.open.cycles_l) = cycles;
}

void psx_frame_trace_gpu(uint64_t bytes, unsigned count) {
    if (!s_ft.have_open) return;
    s_ft.open.tex_bytes += bytes;
    s_ft.open.vram_leaks = sat_add(s_ft.open.vram_leaks, count);
}

void psx_frame_trace_gpu_sample(uint32_t scene_us, uint32_t present_us, uint32_t age_frames) {
    if (!s_ft.have_open) return;
    s_ft.open.gpu_scene_us = scene_us;
    s_ft.open.gpu_present_us = present_us;
    s_ft.open.gpu_sample_age_frames = age_frames;
}

void psx_frame_trace_xr_cadence(uint32_t display_delta_us, int fresh) {
    if (!s_ft.have_open) return;
    s_ft.open.xr_display_delta_us = display_delta_us;
    s_ft.open.xr_submit_fresh = fresh != 0;
    if (!fresh) s_ft.open.flags |= PSX_FT_FLAG_XR_REPEAT;
}

void psx_frame_trace_flag(uint32_t bits) {
    if (s_ft.have_open) s_ft.open.flags |= bits;
}

void psx_frame_trace_note(const char* text) {
    if (s_ft.have_open && text) copy_text(s_ft.open.note, text);
}

void psx_frame_trace_io(const char* text) {
    if (!s_ft.have_open) return;
    s_ft.open.flags |= PSX_FT_FLAG_IO;
    if (text) copy_text(s_ft.open.note, text);
}

void psx_frame_trace_session(const char* runtime_name, uint32_t target_period_us) {
    if (!s_ft.enabled) return;
    s_ft.target_period_us = target_period_us;
    if (runtime_name && std::strncmp(runtime_name, s_ft.runtime, sizeof s_ft.runtime - 1) != 0) {
        std::strncpy(s_ft.runtime, runtime_name, sizeof s_ft.runtime - 1);
        s_ft.runtime[sizeof s_ft.runtime - 1] = 0;
    }
}

void psx_frame_trace_commit(void) {
    if (!s_ft.have_open) return;
    FrameTraceRecord& r = s_ft.open;
    bool any = false;
    for (uint32_t v : r.stages) any |= v != 0;
    if (!any && !(r.flags & PSX_FT_FLAG_SHED)) {
        s_ft.missing++;
        r.flags |= PSX_FT_FLAG_NO_TELEMETRY;
    }
    if (r.flags & PSX_FT_FLAG_PUBLISHED) {
        s_ft.last_published_ms = r.open_ms;
        s_ft.have_published = true;
        r.pair_age_ms = 0;
    } else if (s_ft.have_published) {
        r.pair_age_ms = r.open_ms - s_ft.last_published_ms;
    }
    s_ft.ring[(r.seq - 1) & (s_ft.capacity - 1)] = r;
    s_ft.committed++;
    s_ft.have_open = false;
}

const char* psx_frame_trace_stage_name(unsigned stage) {
    return stage < PSX_FRAME_TRACE_STAGES ? STAGE_NAMES[stage] : "?";
}

unsigned psx_frame_trace_capacity(void) { return s_ft.capacity; }
uint64_t psx_frame_trace_committed(void) { return s_ft.committed; }
uint64_t psx_frame_trace_dropped(void) { return s_ft.committed < s_ft.capacity ? 0 : s_ft.committed - s_ft.capacity; }
uint64_t psx_frame_trace_missing(void) { return s_ft.missing; }

unsigned psx_frame_trace_read(FrameTraceRecord* out, unsigned max) {
    if (!out || !max) return 0;
    unsigned n = 0;
    for_selected(max, [&](const FrameTraceRecord& r, uint64_t) { out[n++] = r; });
    return n;
}

const char* psx_frame_trace_flag_names(uint32_t flags, char* buf, int size) {
    static const char empty[1] = "";
    if (!buf || size <= 0) return empty;
    size_t pos = 0;
    buf[0] = 0;
    for (unsigned b = 0; b < 10; b++) {
        if (!(flags & (1u << b))) continue;
        const size_t len = std::strlen(FLAG_NAMES[b]) + (pos ? 1 : 0);
        if (pos + len + 1 > size_t(size)) break;
        std::snprintf(buf + pos, size_t(size) - pos, "%s%s", pos ? "|" : "", FLAG_NAMES[b]);
        pos += len;
    }
    return buf;
}

int psx_frame_trace_to_json(char* buf, int size, unsigned max) {
    if (bad_target(buf, size)) return 0;
    int p = put(buf, size, 0,
                "{\"enabled\":%d,\"capacity\":%u,\"count\":%" PRIu64 ",\"dropped\":%" PRIu64 ",\"missing\":%" PRIu64
                ",\"runtime\":\"%s\",\"target_period_us\":%u,\"records\":[",
                s_ft.enabled ? 1 : 0, s_ft.capacity, s_ft.committed, psx_frame_trace_dropped(), s_ft.missing,
                escape_limited(s_ft.runtime, 255).c_str(), s_ft.target_period_us);
    for_selected(max, [&](const FrameTraceRecord& r, uint64_t i) {
        p = put(
            buf, size, p,
            "%s{\"seq\":%" PRIu64 ",\"open_ms\":%" PRIu64 ",\"guest_frame\":%" PRIu64 ",\"guest_cycle\":%" PRIu64
            ",\"attempt\":%" PRIu64 ",\"pair_id\":%" PRIu64 ",\"pair_age_ms\":%" PRIu64
            ",\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,"
            "\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,"
            "\"tex_bytes\":%" PRIu64
            ",\"flags\":%u,\"gpu_scene_us\":%u,\"gpu_present_us\":%u,\"gpu_sample_age_frames\":%u,"
            "\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\",\"note\":\"%s\",\"stages_us\":{",
            i ? "," : "", r.seq, r.open_ms, r.guest_frame, r.guest_cycle, r.attempt, r.pair_id, r.pair_age_ms, r.source,
            r.eye_failed, r.shed, r.shed_ms, r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r,
            r.cycles_l, r.cycles_r, r.vram_leaks, r.tex_bytes, r.flags, r.gpu_scene_us, r.gpu_present_us,
            r.gpu_sample_age_frames, r.xr_display_delta_us, r.xr_submit_fresh, escape_limited(r.failure, 55).c_str(),
            escape_limited(r.note, 55).c_str());
        for (unsigned s = 0; s < PSX_FRAME_TRACE_STAGES; s++)
            p = put(buf, size, p, "%s\"%s\":%u", s ? "," : "", STAGE_NAMES[s], r.stages[s]);
        p = put(buf, size, p, "}}");
    });
    return put(buf, size, p, "]}");
}

int psx_frame_trace_to_csv(char* buf, int size, unsigned max) {
    if (bad_target(buf, size)) return 0;
    int p = put(
        buf, size, 0,
        "seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,streak_ms,prims,"
        "tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,tex_bytes,xr_display_delta_us,"
        "xr_submit_fresh,gpu_scene_us,gpu_present_us,gpu_sample_age_frames");
    for (unsigned s = 0; s < PSX_FRAME_TRACE_STAGES; s++) p = put(buf, size, p, ",%s", STAGE_NAMES[s]);
    p = put(buf, size, p, ",failure,note\n");
    for_selected(max, [&](const FrameTraceRecord& r, uint64_t) {
        char names[96];
        psx_frame_trace_flag_names(r.flags, names, sizeof names);
        p = put(buf, size, p,
                "%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64
                ",%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%" PRIu64 ",%u,%u,%u,%u,%u",
                r.seq, r.open_ms, r.guest_frame, r.guest_cycle, r.attempt, r.pair_id, r.pair_age_ms, r.source,
                r.eye_failed, names, r.shed, r.shed_ms, r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l,
                r.tex_prims_r, r.cycles_l, r.cycles_r, r.vram_leaks, r.tex_bytes, r.xr_display_delta_us,
                r.xr_submit_fresh, r.gpu_scene_us, r.gpu_present_us, r.gpu_sample_age_frames);
        for (uint32_t v : r.stages) p = put(buf, size, p, ",%u", v);
        p = put(buf, size, p, ",\"%s\",\"%s\"\n", r.failure, r.note);
    });
    return p;
}

int psx_frame_trace_to_chrome_json(char* buf, int size, unsigned max) {
    if (bad_target(buf, size)) return 0;
    int p = put(buf, size, 0, "{\"traceEvents\":[");
    bool first = true;
    for_selected(max, [&](const FrameTraceRecord& r, uint64_t) {
        char names[96];
        psx_frame_trace_flag_names(r.flags, names, sizeof names);
        uint64_t ts = r.open_ms * 1000;
        for (unsigned s = 0; s < PSX_FRAME_TRACE_STAGES; s++) {
            if (r.stages[s]) {
                p = put(buf, size, p,
                        "%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%" PRIu64
                        ",\"dur\":%u,\"pid\":1,\"tid\":1,\"args\":{\"seq\":%" PRIu64 ",\"attempt\":%" PRIu64
                        ",\"pair_id\":%" PRIu64 ",\"flags\":\"%s\"}}",
                        first ? "" : ",", STAGE_NAMES[s], ts, r.stages[s], r.seq, r.attempt, r.pair_id, names);
                first = false;
            }
            ts += r.stages[s];
        }
    });
    return put(buf, size, p, "]}");
}

}  // extern "C"

namespace {

// The renderer's eye-pair transactions write into this ring.
const bool s_renderer_observed = [] {
    static const GlFrameTraceObserver observer{
        psx_frame_trace_configure_from_env,
        psx_frame_trace_set_clock,
        psx_frame_trace_reset,
        psx_frame_trace_enabled,
        psx_frame_trace_open,
        psx_frame_trace_add,
        psx_frame_trace_attempt,
        psx_frame_trace_result,
        psx_frame_trace_draw,
        psx_frame_trace_eye_cycles,
        psx_frame_trace_gpu,
        psx_frame_trace_gpu_sample,
        psx_frame_trace_flag,
        psx_frame_trace_note,
        psx_frame_trace_commit,
    };
    gl_frame_trace_observe(&observer);
    return true;
}();

}  // namespace

void handle_frame_trace(uint32_t id, const char* line) {
    int32_t max = 240;
    dbg_has_int_arg(line, "max", &max);
    if (max < 0) max = 0;
    std::string format = dbg_str_arg(line, "format", 16);
    if (format.empty() && !dbg_has_key(line, "format")) format = "json";
    const bool chrome = format == "chrome";
    auto exporter = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    const int len = exporter(nullptr, 0, unsigned(max));
    if (len <= 0) return dbg_error(id, "frame trace export failed");
    char* text = static_cast<char*>(std::malloc(size_t(len) + 1));
    if (!text) return dbg_error(id, "out of memory");
    exporter(text, len + 1, unsigned(max));
    char head[320];
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%" PRIu64 ",\"dropped\":%" PRIu64
                  ",\"missing\":%" PRIu64 ",\"format\":%s,\"max\":%d,\"trace\":",
                  int32_t(id), psx_frame_trace_enabled(), psx_frame_trace_capacity(), psx_frame_trace_committed(),
                  psx_frame_trace_dropped(), psx_frame_trace_missing(), json_str(format).c_str(), max);
    std::string reply;
    try {
        reply.reserve(std::strlen(head) + size_t(len) + 2);
    } catch (const std::bad_alloc&) {
        std::free(text);
        return dbg_error(id, "out of memory");
    }
    reply += head;
    reply.append(text, size_t(len));
    reply += "}";
    std::free(text);
    debug_server_send_line(reply.c_str());
}
