// The debug server's overlay commands: the loader's state, the fingerprint
// log, a capture on request, and the autocompile's status and runs.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"

// Reports the state of the overlay loader and the autocapture, and carries out three actions:
// writing the fingerprint log, writing a capture and requesting a compile. The status handlers
// fill zeroed locals through getters with output parameters and then write them out in groups; the
// values come from many separate calls, so they are not one snapshot. The action handlers do their
// work first and answer afterwards, because the reply depends on the result.
void handle_overlay_loader_status(uint32_t id, const char*) {
    int32_t active = 0, registered = 0, nchecked = 0, nlisted = 0, file_found = 0;
    char dir[512] = {}, game[64] = {};
    uint32_t checked[8] = {}, last_crc = 0;
    overlay_loader_get_status(&active, &registered, &nchecked, dir, sizeof dir, game, sizeof game, checked, 8, &nlisted,
                              &last_crc, &file_found);
    JsonWriter w = dbg_reply(id);
    w.member("active", active).member("registered", registered).member("regions_checked", nchecked);
    w.key("last_crc").hex(last_crc).member("file_found", file_found);
    // Paths, disc ids and messages are outside text: always escaped.
    w.member("cache_dir", dir).member("game_id", game).member("last_msg", overlay_loader_last_msg());
    // With no regions listed, the checked member is left out altogether, so a client must accept
    // its absence and not expect an empty array.
    if (nlisted > 0) {
        w.key("checked");
        dbg_word_array(w, checked, uint32_t(nlisted));
    }

    int32_t loads = 0, no_manifest = 0, wpc = 0, waddr = 0, wsize = 0, revals = 0;
    uint32_t invalidations = 0, loads2 = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    overlay_loader_get_counters(&loads, &invalidations, &no_manifest, &native, &interp, &stale, &wpc, &waddr, &wsize,
                                &loads2, &revals);
    // Local names and member names differ here: loads goes out as regions, loads2 as loads and
    // no_manifest as unregistered_funcs. Match a value by its position in the getter call, not by
    // its local name.
    w.member("regions", loads).member("loads", loads2).member("invalidations", invalidations);
    w.member("revalidations", revals).member("unregistered_funcs", no_manifest).member("dispatch_native", native);
    w.member("dispatch_interp_fallback", interp).member("stale_blocked", stale);
    // The getter delivers these as signed numbers; the casts restore the bit pattern, so an
    // address such as 0x80010000, negative as int32_t, is printed as that address.
    w.key("last_write_pc").hex(uint32_t(wpc)).key("last_write_addr").hex(uint32_t(waddr));
    w.member("last_write_size", uint32_t(wsize));

    int32_t r0_valid = 0, selfmod = 0, cand_n = 0, r0_loads = 0, rehashes = 0, rehash_miss = 0;
    uint32_t r0_crc = 0, reval_crc = 0;
    overlay_loader_get_reload_debug(&r0_valid, &selfmod, &cand_n, &r0_loads, &r0_crc, &rehashes, &rehash_miss,
                                    &reval_crc);
    w.member("r0_valid", r0_valid).member("r0_writes_since_invalid", uint32_t(selfmod));
    w.member("r0_candidates", cand_n).member("r0_loads", r0_loads).key("r0_crc_live").hex(r0_crc);
    w.member("reval_attempts", uint32_t(rehashes)).member("reval_crc_miss", uint32_t(rehash_miss));
    w.key("last_reval_crc").hex(reval_crc);
    w.member("gen_fastpath", uint64_t(overlay_loader_gen_fastpath()));
    w.member("range_links", int32_t(overlay_loader_range_link_count()));
    w.member("range_index_overflow", int32_t(overlay_loader_range_index_overflow()));
    w.member("lazy_manifests", int32_t(overlay_loader_lazy_manifest_count()));
    w.member("lazy_manifest_overflow", int32_t(overlay_loader_lazy_manifest_overflow()));
    w.member("candidate_overflow", uint64_t(overlay_loader_candidate_overflow()));
    w.member("pair_aliases", int32_t(overlay_loader_pair_aliases()));
    w.member("segment_alias_interp", uint64_t(overlay_loader_segment_alias_interp()));
    w.member("segment_native", uint64_t(overlay_loader_segment_native()));

    uint64_t ci[6] = {};
    overlay_loader_get_ci_skip_diag(&ci[0], &ci[1], &ci[2], &ci[3], &ci[4], &ci[5]);
    // The names follow the getter's argument order: ci[0] is ci_skip_unit and ci[5] is ci_enter.
    // Reordering one side alone would put counts under the wrong names.
    static const char* const skips[6] = {"ci_skip_unit", "ci_skip_supp",  "ci_skip_none",
                                         "ci_skip_sr",   "ci_skip_deliv", "ci_enter"};
    for (int i = 0; i < 6; i++) w.member(skips[i], uint64_t(ci[i]));
    w.member("call_unit_depth", int32_t(overlay_loader_call_unit_depth()));

    int32_t warm_pending = 0, warm_loaded = 0;
    overlay_loader_warm_counts(&warm_pending, &warm_loaded);
    w.member("image_warm_loaded", warm_loaded).member("image_warm_pending", warm_pending);
    // This reply ends with a line feed of its own.
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_overlay_fp_dump(uint32_t id, const char* line) {
    std::string name = dbg_str_arg(line, "file", 200);
    if (name.empty()) name = "overlay_fp.bin";
    std::string full;
    const char* why = nullptr;
    // Opening the file here yields the full path and shows that the path can be opened before the
    // loader is asked to write. On failure, why may hold a specific reason; otherwise the general
    // message is used.
    std::FILE* f = dbg_open_output(name, &full, &why);
    if (!f) {
        dbg_error(id, why ? why : "cannot open the file");
        return;
    }
    // The loader is given the path, not this handle, so the handle is closed first and the file is
    // not held open here while the loader writes it.
    std::fclose(f);
    if (overlay_loader_write_fp_file(full.c_str()) < 0) {
        dbg_error(id, "the fingerprint log could not be written");
        return;
    }
    dbg_ok_with_members(id, ("\"file\":" + json_str(full)).c_str());
}

void handle_overlay_capture_dump(uint32_t id, const char*) {
    // The signature doubles as the result: zero means nothing was written, so the members
    // formatted below are dropped and an error goes out. Otherwise it is sent as a string of 16
    // hexadecimal digits, which keeps all 64 bits even in readers that hold JSON numbers as
    // doubles.
    const uint64_t sig = overlay_capture_write_json();
    char b[128];
    std::snprintf(b, sizeof b, "\"signature\":\"%016" PRIX64 "\",\"entries\":%d", sig, overlay_capture_count());
    if (!sig) dbg_error(id, "no capture written (capture off, or the game has not started)");
    else dbg_ok_with_members(id, b);
}

void handle_autocompile_status(uint32_t id, const char*) {
    std::string compile = dbg_printed_whole([](char* b, size_t n) { return autocompile_status_json(b, int(n)); });
    // The text is inserted raw under compile, so an empty one would leave that key without a value
    // and make the whole reply invalid JSON.
    if (compile.empty()) compile = "{}";
    int on = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&on, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    int latch = 0, write_state = 0, job = 0, sig_pending = 0;
    uint32_t job_retries = 0, attempts = 0;
    overlay_autocapture_get_gates(&latch, &write_state, &job, &job_retries, &sig_pending, &attempts);
    // Read once and used for both wedged and ms_since_sample, so the two agree. With capture on,
    // 30000 gives wedged 0 and 30001 gives 1; with capture off it is 0 however long the gap.
    const uint64_t since = overlay_autocapture_ms_since_sample();
    // No sample for half a minute while capture is on: the sampler is stuck.
    const int wedged = on && since > 30000 ? 1 : 0;
    JsonWriter w = dbg_reply(id);
    w.member("autocapture_enabled", on ? 1 : 0).member("triggers", triggers).member("futile_skips", futile);
    w.member("backoff_mult", backoff).member("last_pressure", pressure);
    w.member("last_insns_pressure", uint64_t(overlay_autocapture_last_insns_delta()));
    w.key("autocapture").begin_object().member("wedged", wedged);
    w.member("gate", overlay_autocapture_gate_name(overlay_autocapture_gate())).member("ms_since_sample", since);
    w.member("capture_active", latch).member("write_state", write_state).member("write_job_pending", job);
    w.member("write_job_attempts", job_retries).member("provider_pending", sig_pending);
    // The autocapture object closes before compile is written, so the two stand side by side in
    // the reply.
    w.member("provider_attempts", attempts).end_object().key("compile").raw(compile);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_autocompile_run(uint32_t id, const char*) {
    const OverlayCodeProvider* p = code_provider_active();
    // A backend may have no request function; then nothing is started and the reply says 0. A
    // non-zero result is reported as 1, whatever its value.
    const int started = p->request ? p->request() : 0;
    dbg_ok_with_members(
        id, (std::string("\"started\":") + (started ? "1" : "0") + ",\"backend\":" + json_str(p->name)).c_str());
}
