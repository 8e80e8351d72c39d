// Display and video commands: frame generation, the kernel bless table, the
// presentation cadence, the window size, scanlines and dynamic resolution,
// including a determinism check that steps through levels and compares VRAM.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug/debug_internal.h"
#include "gl/gl_renderer.h"
#include "present/dynres_feed.h"
#include "present/frame_filters.h"
#include "present/present.h"
#include "present/present_telemetry.h"
#include "present/video_resolution.h"
#include "psx_bios.h"
#include "psx_gpu_precision.h"

namespace {

// Members another subsystem writes, inside {"id":N,"ok":true,...}; fallback when it writes nothing.
void members_reply(uint32_t id, int written, const char* text, const char* fallback) {
    // Callers empty the buffer before the other subsystem runs, so reading text[0] is defined even
    // when nothing was written. Both a count of 0 or less and an empty text select the fallback.
    dbg_ok_with_members(id, written > 0 && text[0] ? text : fallback);
}

// FNV-1a 64 over VRAM as the guest sees it, each pixel low byte first.
uint64_t vram_hash() {
    uint64_t h = 0x14650FB0739D0383ull;
    // The hash depends on the order of its input, so the walk is fixed: 512 rows from the top,
    // 1024 pixels each. Only the low 16 bits of a peeked pixel enter it.
    for (uint32_t y = 0; y < 512; y++)
        for (uint32_t x = 0; x < 1024; x++) {
            const uint32_t p = gpu_vram_peek(x, y);
            h = (h ^ (p & 0xFFu)) * 0x100000001B3ull;
            h = (h ^ ((p >> 8) & 0xFFu)) * 0x100000001B3ull;
        }
    return h;
}

// Keeps the sync and the hash together, so no hash in handle_dynres_check is taken without syncing
// first.
uint64_t synced_hash() {
    gl_renderer_sync_cpu();
    return vram_hash();
}

}  // namespace

std::vector<int> dynres_levels(const char* seq) {
    std::vector<int> out;
    // strtok_r overwrites the separators, so it works on a copy; a null seq becomes an empty list.
    // Empty pieces vanish and a piece that is no number counts as 0: "2,,0x3,x" gives 2, 3, 0.
    std::string text(seq ? seq : "");
    char* save = nullptr;
    // Levels are numbers in any base: the key scanner hands a bare number over as hexadecimal text.
    for (char* tok = strtok_r(text.data(), ",", &save); tok; tok = strtok_r(nullptr, ",", &save)) out.push_back(int(std::strtol(tok, nullptr, 0)));
    return out;
}

void handle_render_thread(uint32_t id, const char*) { dbg_ok_with_members(id, "\"active\":0"); }

void handle_frame_gen(uint32_t id, const char*) {
    char b[4096];
    b[0] = 0;
    members_reply(id, gl_renderer_frame_gen_json(b, sizeof b), b, "\"enabled\":0");
}

void handle_kernel_bless(uint32_t id, const char*) {
    // Zeroed first, so a counter the call leaves alone is reported as 0.
    PsxKernelBlessStats k{};
    psx_kernel_bless_stats(&k);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%" PRIu64 ",\"clean\":%" PRIu64 ",\"mismatch\":%" PRIu64 ",\"native_hits\":%" PRIu64
                          ",\"verifies\":%" PRIu64 ",\"invalidations\":%" PRIu64 ",\"patch_ranges\":%" PRIu64 ",\"patch_skips\":%" PRIu64 "}",
                          int32_t(id), k.entries, k.clean, k.mismatch, k.native_hits, k.verifies, k.invalidations, k.patch_ranges, k.patch_skips);
}

void handle_perf(uint32_t id, const char* line) {
    char b[512];
    b[0] = 0;
    const int n = psx_video_telemetry_cadence_json(dbg_int_arg(line, "window_ms", 0), dbg_int_arg(line, "reset", 0), b, sizeof b);
    members_reply(id, n, b, "\"valid\":0");
}

void handle_window_size(uint32_t id, const char* line) {
    const int32_t w = dbg_int_arg(line, "w", -1), h = dbg_int_arg(line, "h", -1);
    // The limits are tested before the call, so psx_debug_window_size only sees sizes from 64 to
    // 16384. A missing w or h arrives as -1 and fails here.
    if (w < 64 || h < 64 || w > 16384 || h > 16384 || !psx_debug_window_size(w, h)) return dbg_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", int32_t(id), w, h);
}

void handle_scanline(uint32_t id, const char* line) {
    const int32_t on = dbg_int_arg(line, "on", -1), pct = dbg_int_arg(line, "pct", -1);
    float strength = 0.0f;
    // The current state is read first because an argument left out must keep its value. A pct
    // outside 0 to 100 is ignored in the same way, while 50 becomes a strength of 0.5.
    const int current = psx_video_get_scanlines(&strength);
    const int next_on = on < 0 ? current : on != 0;
    const float next_strength = pct >= 0 && pct <= 100 ? float(pct) / 100.0f : strength;
    psx_video_set_scanlines(next_on, next_strength);
    float now = 0.0f;
    // Read back after the set, so the reply tells what is in force rather than what was asked for.
    // Adding 0.5 rounds to the nearest percent, since the float product may fall just below a
    // whole number.
    const int state = psx_video_get_scanlines(&now);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", int32_t(id), state ? 1 : 0, int(now * 100.0f + 0.5f));
}

void handle_dynres(uint32_t id, const char*) {
    char b[2048];
    b[0] = 0;
    members_reply(id, psx_dynres_status_json(b, sizeof b), b, "\"enabled\":0");
}

void handle_dynres_force(uint32_t id, const char* line) {
    int32_t scale = -1;
    // Scale 0 is a valid request and is answered with forced 0; a missing or negative scale is
    // refused before anything changes.
    if (!dbg_has_int_arg(line, "scale", &scale) || scale < 0) return dbg_error(id, "need scale (0 releases)");
    const int32_t level = psx_dynres_force(scale);
    if (level < 0) return dbg_error(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", int32_t(id), level, scale != 0 ? 1 : 0);
}

void handle_dynres_check(uint32_t id, const char* line) {
    char seq[256];
    if (!json_get_str(line, "seq", seq, sizeof seq)) return dbg_error(id, "need seq");
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    if (st.ceiling <= 1) return dbg_error(id, "runtime scale steps are not available");
    // Saved now because the loop overwrites st after each step, and the level has to be put back
    // at the end.
    const int32_t start = st.level;
    // The reference for every later comparison, taken before the first step. Changing the scale
    // must leave the guest's VRAM as it was, so each later hash has to equal this one.
    const uint64_t hash0 = synced_hash();
    uint32_t mismatches = 0;
    std::string steps;
    for (const int to : dynres_levels(seq)) {
        // An entry adds at most 159 characters, so stopping at 3936 keeps the list below 4096.
        // Levels left over are not run and do not appear in steps, but the starting level is still
        // restored.
        if (steps.size() >= 3936) break;
        const int ok = gl_renderer_step_internal_scale_now(to);
        gl_renderer_dynres_stats(&st);
        // Compared even when the step reports ok 0, so a refused step that disturbed VRAM is
        // counted as well.
        const bool same = synced_hash() == hash0;
        if (!same) mismatches++;
        char b[160];
        std::snprintf(b, sizeof b, "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}", steps.empty() ? "" : ",", to, ok, st.level,
                      same ? 1 : 0, st.last_ms, st.rects);
        steps += b;
    }
    gl_renderer_step_internal_scale_now(start);
    // The way back is checked too, so three listed levels can give up to four mismatches; this
    // last one shows only in the total, not in steps.
    if (synced_hash() != hash0) mismatches++;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016" PRIx64 "\",\"mismatches\":%u,\"restored\":%d,\"steps\":[%s]}", int32_t(id), hash0,
                          mismatches, start, steps.c_str());
}
