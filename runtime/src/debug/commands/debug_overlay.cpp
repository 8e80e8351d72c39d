// The debug server's overlay commands: the loader's state, the fingerprint
// log, a capture on request, and the autocompile's status and runs.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"

void handle_overlay_loader_status(uint32_t id, const char*) {
    int32_t active = 0, registered = 0, nchecked = 0, nlisted = 0, file_found = 0;
    char dir[512] = {}, game[64] = {};
    uint32_t checked[8] = {}, last_crc = 0;
    overlay_loader_get_status(&active, &registered, &nchecked, dir, sizeof dir, game, sizeof game, checked, 8, &nlisted,
                              &last_crc, &file_found);
    std::string m;
    dbg_appendf(m, "\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\",\"file_found\":%d,",
                active, registered, nchecked, last_crc, file_found);
    // Paths, disc ids and messages are outside text: always escaped.
    m += "\"cache_dir\":" + json_str(dir) + ",\"game_id\":" + json_str(game) +
        ",\"last_msg\":" + json_str(overlay_loader_last_msg());
    if (nlisted > 0) {
        m += ",\"checked\":[";
        for (int32_t i = 0; i < nlisted; i++) dbg_appendf(m, "%s\"0x%08X\"", i ? "," : "", checked[i]);
        m += "]";
    }

    int32_t loads = 0, no_manifest = 0, wpc = 0, waddr = 0, wsize = 0, revals = 0;
    uint32_t invalidations = 0, loads2 = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    overlay_loader_get_counters(&loads, &invalidations, &no_manifest, &native, &interp, &stale, &wpc, &waddr, &wsize,
                                &loads2, &revals);
    dbg_appendf(m,
                ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%d,\"unregistered_funcs\":%d,"
                "\"dispatch_native\":%" PRIu64 ",\"dispatch_interp_fallback\":%" PRIu64 ",\"stale_blocked\":%" PRIu64
                ",\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
                loads, loads2, invalidations, revals, no_manifest, native, interp, stale, uint32_t(wpc),
                uint32_t(waddr), uint32_t(wsize));

    int32_t r0_valid = 0, selfmod = 0, cand_n = 0, r0_loads = 0, rehashes = 0, rehash_miss = 0;
    uint32_t r0_crc = 0, reval_crc = 0;
    overlay_loader_get_reload_debug(&r0_valid, &selfmod, &cand_n, &r0_loads, &r0_crc, &rehashes, &rehash_miss,
                                    &reval_crc);
    dbg_appendf(m,
                ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_candidates\":%d,\"r0_loads\":%d,\"r0_crc_live\":"
                "\"0x%08X\","
                "\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\"",
                r0_valid, uint32_t(selfmod), cand_n, r0_loads, r0_crc, uint32_t(rehashes), uint32_t(rehash_miss),
                reval_crc);

    dbg_appendf(m,
                ",\"gen_fastpath\":%" PRIu64
                ",\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
                "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%" PRIu64
                ",\"pair_aliases\":%d,"
                "\"segment_alias_interp\":%" PRIu64 ",\"segment_native\":%" PRIu64,
                overlay_loader_gen_fastpath(), overlay_loader_range_link_count(), overlay_loader_range_index_overflow(),
                overlay_loader_lazy_manifest_count(), overlay_loader_lazy_manifest_overflow(),
                overlay_loader_candidate_overflow(), overlay_loader_pair_aliases(),
                overlay_loader_segment_alias_interp(), overlay_loader_segment_native());

    uint64_t ci[6] = {};
    overlay_loader_get_ci_skip_diag(&ci[0], &ci[1], &ci[2], &ci[3], &ci[4], &ci[5]);
    dbg_appendf(m,
                ",\"ci_skip_unit\":%" PRIu64 ",\"ci_skip_supp\":%" PRIu64 ",\"ci_skip_none\":%" PRIu64
                ",\"ci_skip_sr\":%" PRIu64 ",\"ci_skip_deliv\":%" PRIu64 ",\"ci_enter\":%" PRIu64
                ",\"call_unit_depth\":%d",
                ci[0], ci[1], ci[2], ci[3], ci[4], ci[5], overlay_loader_call_unit_depth());

    int32_t warm_pending = 0, warm_loaded = 0;
    overlay_loader_warm_counts(&warm_pending, &warm_loaded);
    dbg_appendf(m, ",\"image_warm_loaded\":%d,\"image_warm_pending\":%d", warm_loaded, warm_pending);
    dbg_ok_with_members(id, m.c_str(), true);
}

void handle_overlay_fp_dump(uint32_t id, const char* line) {
    std::string name = dbg_str_arg(line, "file", 200);
    if (name.empty()) name = "overlay_fp.bin";
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(name, &full, &why);
    if (!f) {
        dbg_error(id, why ? why : "cannot open the file");
        return;
    }
    std::fclose(f);
    if (overlay_loader_write_fp_file(full.c_str()) < 0) {
        dbg_error(id, "the fingerprint log could not be written");
        return;
    }
    dbg_ok_with_members(id, ("\"file\":" + json_str(full)).c_str());
}

void handle_overlay_capture_dump(uint32_t id, const char*) {
    const uint64_t sig = overlay_capture_write_json();
    char b[128];
    std::snprintf(b, sizeof b, "\"signature\":\"%016" PRIX64 "\",\"entries\":%d", sig, overlay_capture_count());
    if (!sig) dbg_error(id, "no capture written (capture off, or the game has not started)");
    else dbg_ok_with_members(id, b);
}

void handle_autocompile_status(uint32_t id, const char*) {
    char compile[4096];
    if (autocompile_status_json(compile, sizeof compile) < 0) std::snprintf(compile, sizeof compile, "{}");
    int on = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&on, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    int latch = 0, write_state = 0, job = 0, sig_pending = 0;
    uint32_t job_retries = 0, attempts = 0;
    overlay_autocapture_get_gates(&latch, &write_state, &job, &job_retries, &sig_pending, &attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    // No sample for half a minute while capture is on: the sampler is stuck.
    const int wedged = on && since > 30000 ? 1 : 0;
    std::string m;
    dbg_appendf(
        m,
        "\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,\"last_pressure\":%" PRIu64
        ",\"last_insns_pressure\":%" PRIu64 ",\"autocapture\":{\"wedged\":%d,\"gate\":",
        on ? 1 : 0, triggers, futile, backoff, pressure, overlay_autocapture_last_insns_delta(), wedged);
    m += json_str(overlay_autocapture_gate_name(overlay_autocapture_gate()));
    dbg_appendf(m,
                ",\"ms_since_sample\":%" PRIu64
                ",\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
                "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u}",
                since, latch, write_state, job, job_retries, sig_pending, attempts);
    m += std::string(",\"compile\":") + compile;
    dbg_ok_with_members(id, m.c_str(), true);
}

void handle_autocompile_run(uint32_t id, const char*) {
    const OverlayCodeProvider* p = code_provider_active();
    const int started = p->request ? p->request() : 0;
    dbg_ok_with_members(
        id, (std::string("\"started\":") + (started ? "1" : "0") + ",\"backend\":" + json_str(p->name)).c_str());
}
