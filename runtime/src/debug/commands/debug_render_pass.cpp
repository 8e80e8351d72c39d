// Render passes, stereo pairs and the VR layer: the pass and pair
// statistics, forced refusal, pair dumps, and the VR layer's statistics,
// eye views, control, controller input and hand poses. This build carries
// no headset runtime, so the VR figures are those of the layer without one.
#include <sys/stat.h>

#include <cinttypes>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "gl/gl_render_pass.h"
#include "psx_diag_paths.h"
#include "host/input/mod_input.h"
#include "host/platform/plat_openxr.h"
#include "psx_dirty_ram.h"

namespace {

unsigned long long u(uint64_t v) { return static_cast<unsigned long long>(v); }

std::string text(const char* s) { return json_str(s ? s : ""); }

void failure_json(std::string& s, const RenderPassAttempt& f) {
    if (!f.reason) {
        s += "null";
        return;
    }
    const RenderPassGlDiag& g = f.gl;
    dbg_appendf(s,
                "{\"reason\":%s,\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,\"alpha_q16\":%u,"
                "\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},",
                text(f.reason).c_str(), u(f.attempt), u(f.plan), u(f.guest_cycle), f.status, f.alpha_q16, f.struct_size,
                f.rect[0], f.rect[1], f.rect[2], f.rect[3]);
    dbg_appendf(s,
                "\"gl\":{\"reason\":%s,\"resource\":%s,\"status\":%u,\"active\":%d,\"open_gen\":%d,\"generation\":%d,"
                "\"valid\":%d,\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,\"source_path\":%d,\"wide\":%d,",
                text(g.reason).c_str(), text(g.resource).c_str(), uint32_t(g.status), g.active, g.open_gen,
                g.generation, g.valid, g.promoted, g.hr_scale, g.out_scale, g.source_path, g.wide);
    dbg_appendf(s,
                "\"requested_w\":%d,\"requested_h\":%d,\"capture_w\":%d,\"capture_h\":%d,"
                "\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},\"fbo_status\":%u,\"gl_error_before\":%u,"
                "\"gl_error\":%u}}",
                g.requested_w, g.requested_h, g.capture_w, g.capture_h, g.generation_rect[0], g.generation_rect[1],
                g.generation_rect[2], g.generation_rect[3], uint32_t(g.fbo_status), uint32_t(g.gl_error_before),
                uint32_t(g.gl_error));
}

// The stage text: "off" until the layer names one.
const char* stage_of(const OpenXrStats& st) { return st.stage && *st.stage ? st.stage : "off"; }

void openxr_stats_reply(uint32_t id) {
    OpenXrStats st{};
    psx_openxr_stats(&st);
    std::string s;
    dbg_appendf(s,
                "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
                "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":%s,\"runtime\":%s,\"last_failure\":%s,"
                "\"last_failure_result\":%d,",
                int32_t(id), st.compiled, st.enabled, st.initialized, st.running, st.state, st.tracking, st.frame_open,
                st.result, text(stage_of(st)).c_str(),
                json_str(std::string(st.runtime, strnlen(st.runtime, sizeof st.runtime))).c_str(),
                text(st.last_failure).c_str(), st.last_failure_result);
    dbg_appendf(
        s,
        "\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,\"failures\":%llu,"
        "\"session_generation\":%llu,\"submitted_session_generation\":%llu,\"predicted_time\":%llu,\"ipd_m\":%.6f,"
        "\"origin_up_dot\":%.6f,\"origin_inversion_streak\":%u,\"origin_ambiguous\":%u,\"units_per_meter\":%.6f,",
        u(st.view_flags), u(st.waits), u(st.submitted), u(st.empty), u(st.failures), u(st.session_generation),
        u(st.submitted_session_generation), u(st.predicted_time), double(st.ipd_m), double(st.origin_up_dot),
        st.origin_inversion_streak, st.origin_ambiguous, st.units_per_meter);
    dbg_appendf(s,
                "\"gl_version\":%llu,\"min_gl_version\":%llu,\"max_gl_version\":%llu,\"swapchain_format\":%lld,"
                "\"submitted_layer\":%u,\"quad_submitted\":%llu,\"submitted_source\":%u,\"native_submitted\":%llu,"
                "\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,\"quad_height_m\":%.6f,"
                "\"losses\":%llu,\"submitted_surfaces\":%u,\"surface_uploads\":%llu,\"surface_failures\":%llu}",
                u(st.gl_version), u(st.min_gl_version), u(st.max_gl_version),
                static_cast<long long>(st.swapchain_format), st.submitted_layer, u(st.quad_submitted),
                st.submitted_source, u(st.native_submitted), u(st.submitted_native_frame), st.quad_distance_m,
                st.quad_width_m, st.quad_height_m, u(st.losses), st.submitted_surfaces, u(st.surface_uploads),
                u(st.surface_failures));
    debug_server_send_line(s.c_str());
}

template <typename T>
void array(std::string& s, const char* fmt, const T* v, int n) {
    s += '[';
    for (int i = 0; i < n; i++) {
        if (i) s += ',';
        dbg_appendf(s, fmt, v[i]);
    }
    s += ']';
}

}  // namespace

void handle_render_pass_stats(uint32_t id, const char*) {
    RenderPassStats st{};
    render_pass_get_stats(&st);
    GlPassPresentDiag pd{};
    gl_renderer_pass_diag(&pd);
    GlPassPlanDiag ad{};
    gl_renderer_pass_plan_diag(&ad);
    uint64_t image_bytes = 0;
    const int image_textures = gl_renderer_pass_image_textures(&image_bytes);
    PsxSpanFailureRecord sf{};
    dirty_ram_span_last_failure(&sf);
    std::string s;
    dbg_appendf(
        s,
        "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
        "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
        "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,\"verify_checks\":%llu,"
        "\"verify_mismatch\":%llu,",
        int32_t(id), u(st.plans), u(st.planned), u(st.wanted), u(st.refused), u(st.passes), u(st.aborted),
        u(st.discarded), u(st.watchdog), u(st.vram_leaks), u(st.nesting_repairs), u(st.device_reads),
        st.last_device_read, st.last_device_read_width, u(st.verify_checks), u(st.verify_mismatch));
    dbg_appendf(
        s,
        "\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},"
        "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,\"avg_end_ms\":%.3f,"
        "\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,",
        u(st.dropped[0]), u(st.dropped[1]), u(st.dropped[2]), u(st.dropped[3]), u(st.dropped[4]), u(st.dropped[5]),
        st.last_pass_ms, st.avg_pass_ms, st.avg_begin_ms, st.avg_guest_ms, st.avg_end_ms, st.avg_restore_ms,
        u(st.guest_cycles_last), st.disabled);
    dbg_appendf(s,
                "\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,"
                "\"late_presents\":%llu,\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,"
                "\"cost_rewarms\":%llu,\"frame_images\":%llu,",
                u(pd.promotions), u(pd.pass_presents), u(pd.blended_presents), u(pd.expired), u(pd.late_presents),
                u(pd.unmatched_flips), u(pd.early_presents), u(pd.cost_us), u(pd.cost_rewarms), u(pd.frame_images));
    dbg_appendf(s,
                "\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,\"status\":%d,\"backups_reused\":%llu,"
                "\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,"
                "\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,"
                "\"local_attempts\":%llu,\"local_status\":%d,",
                u(gl_renderer_pass_journaled()), unsigned(image_textures), u(image_bytes), psx_mod_render_pass_status(),
                u(gl_renderer_pass_backups_reused()), u(st.pass_attempts), u(st.argument_refused), u(st.status_refused),
                u(st.begin_refused), u(st.checkpoint_refused), u(st.spans), u(st.span_failures), u(st.local_views),
                u(st.local_attempts), psx_mod_render_local_view_status());
    dbg_appendf(
        s,
        "\"admission\":{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,"
        "\"present_ms\":%.3f,\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,"
        "\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u},\"last_failure\":",
        u(ad.plans), u(ad.frame), u(ad.zero_credit_refusals), ad.idle_ms, ad.present_ms, ad.prior_pass_ms,
        ad.present_reserve_ms, ad.spare_ms, ad.frame_ms, ad.cost_ms, ad.budget_ms, ad.wanted, ad.planned);
    failure_json(s, st.last_failure);
    dbg_appendf(
        s,
        ",\"last_abort_detail\":%s,\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\","
        "\"stop\":\"0x%08X\",\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}}",
        json_str(std::string(st.last_abort_detail, strnlen(st.last_abort_detail, sizeof st.last_abort_detail))).c_str(),
        sf.reason, sf.pc, sf.start, sf.stop, sf.ra, sf.after, u(sf.instructions));
    debug_server_send_line(s.c_str());
}

// The renderer is armed with the request; it keeps no pass images, so nothing is dumped.
void handle_render_pass_dump(uint32_t id, const char* line) {
    const std::string path = dbg_str_arg(line, "path", 400);
    if (path.empty()) return dbg_error(id, "missing path");
    const int count = dbg_int_arg(line, "count", 1);
    gl_renderer_pass_dump_arm(path.c_str(), count);
    dbg_send_line(dbg_reply(id).member("count", count).end_object().text());
}

void handle_render_pass_refuse(uint32_t id, const char* line) {
    const int on = dbg_int_arg(line, "on", 1) != 0;
    gl_renderer_pass_force_refuse(on);
    JsonWriter w = dbg_reply(id);
    dbg_send_line(w.member("on", on).member("status", int32_t(psx_mod_render_pass_status())).end_object().text());
}

void handle_stereo_stats(uint32_t id, const char*) {
    StereoStats st{};
    render_stereo_get_stats(&st);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    std::vector<StereoCaptureRecord> caps(100);
    caps.resize(gl_renderer_stereo_capture_records(caps.data(), 100));
    std::string c = "[";
    for (size_t i = 0; i < caps.size(); i++) {
        const StereoCaptureRecord& r = caps[i];
        dbg_appendf(
            c,
            "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,\"right_eye\":1,"
            "\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
            i ? "," : "", u(r.pair_id), u(r.guest_cycle), r.width, r.height, r.view_offset[0][0], r.view_offset[0][1],
            r.view_offset[0][2], r.view_offset[1][0], r.view_offset[1][1], r.view_offset[1][2]);
        if (c.size() + 1 >= 32768) return dbg_error(id, "capture metadata response overflow");
    }
    c += ']';
    std::string s;
    dbg_appendf(
        s,
        "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
        "\"status\":%d,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],"
        "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,",
        int32_t(id), u(st.attempts), u(st.pairs), u(st.refused), u(st.failed), u(st.shed),
        psx_mod_render_stereo_status(), u(st.last_pair_id), u(st.last_guest_cycle), u(st.eye_cycles[0]),
        u(st.eye_cycles[1]), u(st.eye_hashes[0]), u(st.eye_hashes[1]), st.eye_view[0][0], st.eye_view[0][1],
        st.eye_view[0][2], st.eye_view[1][0], st.eye_view[1][1], st.eye_view[1][2], st.last_eye);
    dbg_appendf(
        s,
        "\"last_failure\":%s,\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":%s,"
        "\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":%llu,\"shed_streak_ms\":%u,\"shed_streak_max\":%llu,"
        "\"stale_frames\":%llu,\"budget_resets\":%llu,\"budget_ms\":%.3f,\"budget_source\":%u,",
        text(st.last_failure).c_str(), u(st.last_failed_attempt), st.last_failed_eye,
        text(st.last_failed_reason).c_str(), u(st.retained_pair_id), st.shedding, u(st.shed_streak), st.shed_streak_ms,
        u(st.shed_streak_max), u(st.stale_frames), u(st.budget_resets), st.budget_ms, st.budget_source);
    dbg_appendf(
        s,
        "\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,\"checkpoint_ram_bytes\":%llu,\"last_pair_age_ms\":%llu,"
        "\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,\"published\":{\"valid\":%d,\"pair_id\":%llu,\"guest_cycle\":%llu,"
        "\"width\":%d,\"height\":%d,\"staged_mask\":%d,\"mode\":%d,\"presents\":%llu},\"captures\":",
        u(st.checkpoint_saves), u(st.checkpoint_reuses), u(st.checkpoint_ram_bytes), u(st.last_pair_age_ms),
        st.last_pair_ms, st.avg_pair_ms, d.valid, u(d.pair_id), u(d.guest_cycle), d.width, d.height, d.staged_mask,
        d.mode, u(d.presents));
    s += c;
    s += '}';
    debug_server_send_line(s.c_str());
}

// The pairs go into a folder inside the diagnostics folder, named by the
// request with the rules every output name follows.
void handle_stereo_dump(uint32_t id, const char* line) {
    const std::string path = dbg_str_arg(line, "path", 400);
    if (path.empty()) return dbg_error(id, "missing path");
    const int32_t count = dbg_int_arg(line, "count", 1);
    if (count < 1 || count > 100) return dbg_error(id, "count must be 1..100");
    if (!diag_name_ok(path.c_str())) return dbg_error(id, "path must be a relative name inside the diagnostics folder");
    std::string dir = dbg_diag_dir();
    size_t start = 0;
    while (start < path.size()) {  // each folder of the name, made as needed
        const size_t end = std::min(path.find('/', start), path.size());
        dir += "/" + path.substr(start, end - start);
        struct stat sb;
        if (::mkdir(dir.c_str(), 0755) != 0 && (::lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)))
            return dbg_error(id, "cannot create the dump folder");
        start = end + 1;
    }
    gl_renderer_stereo_dump_arm(dir.c_str(), count);
    dbg_send_line(dbg_reply(id).member("count", count).end_object().text());
}

void handle_openxr_stats(uint32_t id, const char*) { openxr_stats_reply(id); }

void handle_openxr_views(uint32_t id, const char*) {
    OpenXrStats st{};
    psx_openxr_stats(&st);
    JsonWriter w = dbg_reply(id);
    w.member("predicted_time", uint64_t(st.predicted_time)).member("submitted_pair_id", uint64_t(st.submitted_pair_id));
    w.member("submitted_guest_cycle", uint64_t(st.submitted_guest_cycle));
    w.member("submitted_predicted_time", uint64_t(st.submitted_predicted_time)).key("eyes").begin_array();
    for (int e = 0; e < 2; e++) {
        const VrGteView& v = st.eye_view[e];
        std::string s;
        dbg_appendf(s, "{\"eye\":%d,\"position_m\":", e);
        array(s, "%.6f", st.eye_pose[e].position_m, 3);
        s += ",\"orientation_xyzw\":";
        array(s, "%.6f", st.eye_pose[e].orientation_xyzw, 4);
        s += ",\"fov_lrud\":";
        array(s, "%.6f", st.fov_lrud[e], 4);
        s += ",\"rotation_q12\":";
        array(s, "%d", v.rot, 9);
        s += ",\"translation\":";
        array(s, "%d", v.tr, 3);
        dbg_appendf(s, ",\"projection_q16\":[%d,%d,%d,%d]}", v.focal_x, v.focal_y, v.offset_x, v.offset_y);
        w.raw(s);
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_openxr_control(uint32_t id, const char* line) {
    if (dbg_int_arg(line, "recenter", 0) != 0) psx_mod_openxr_recenter();
    const int32_t enable = dbg_int_arg(line, "enable", -1);
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0))
        return dbg_error(id, "OpenXR enable refused (not compiled or rendering)");
    openxr_stats_reply(id);
}

void handle_openxr_input(uint32_t id, const char*) {
    OpenXrInput in{};
    psx_openxr_input_snapshot(&in);
    std::string s;
    dbg_appendf(s,
                "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
                "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],",
                int32_t(id), u(in.sequence), in.synthetic, in.focused, in.active[0], in.active[1],
                double(in.stick[0][0]), double(in.stick[0][1]), double(in.stick[1][0]), double(in.stick[1][1]),
                double(in.trigger[0]), double(in.trigger[1]), double(in.squeeze[0]), double(in.squeeze[1]));
    dbg_appendf(s,
                "\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],"
                "\"p1_source\":%d}",
                in.trigger_active[0], in.trigger_active[1], in.squeeze_active[0], in.squeeze_active[1], in.buttons[0],
                in.buttons[1], in.buttons_active[0], in.buttons_active[1], mod_controller_source_present(0) ? 1 : 0);
    debug_server_send_line(s.c_str());
}

void handle_openxr_hands(uint32_t id, const char*) {
    OpenXrHands h{};
    h.size = sizeof h;
    if (!psx_openxr_hands(&h)) return dbg_error(id, "hand snapshot unavailable");
    std::string s;
    s.reserve(4096);
    dbg_appendf(s,
                "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
                "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":",
                int32_t(id), u(h.sequence), h.synthetic, h.focused, h.origin_valid, u(h.predicted_time),
                uint32_t(h.age_ms));
    array(s, "%.9f", h.origin_position_m, 3);
    s += ",\"origin_orientation_xyzw\":";
    array(s, "%.9f", h.origin_orientation_xyzw, 4);
    s += ",\"pose\":[";
    for (int hand = 0; hand < 2; hand++) {
        s += hand ? ",[" : "[";
        for (int k = 0; k < 2; k++) {
            const OpenXrHandPose& p = h.pose[hand][k];
            dbg_appendf(s, "%s{\"active\":%u,\"flags\":%u,\"position_m\":", k ? "," : "", p.active, p.flags);
            array(s, "%.9f", p.position_m, 3);
            s += ",\"orientation_xyzw\":";
            array(s, "%.9f", p.orientation_xyzw, 4);
            s += '}';
        }
        s += ']';
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}
