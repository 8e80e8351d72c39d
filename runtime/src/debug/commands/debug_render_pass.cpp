// Render passes, stereo pairs and the VR layer: the pass and pair
// statistics, forced refusal, pair dumps, and the VR layer's statistics,
// eye views, control, controller input and hand poses. This build carries
// no headset runtime, so the VR figures are those of the layer without one.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "debug/server/debug_internal.h"
#include "gl/gl_render_pass.h"
#include "psx_diag_paths.h"
#include "debug/debug_host_face.h"
#include "present/frame/plat_openxr.h"
#include "psx_dirty_ram.h"

namespace {

// Turns the state of render passes, stereo pairs and the headset layer into JSON replies. A
// typical handler zeroes a local struct, lets the owning module fill it and writes its fields
// through the small helpers at the top. The commands that change something check their arguments
// first, call the renderer or the layer, then reply. Field order in the writers is also the order
// in the reply, and a helper that opens an object or array closes it before it returns.
uint64_t u(uint64_t v) { return v; }

// Turns a null pointer into an empty string, so that a reason which was never set still yields a
// string member.
const char* text(const char* s) { return s ? s : ""; }

// Members of a rectangle as x, y, w, h.
template <typename T>
void rect(JsonWriter& w, const char* name, const T* r) {
    w.key(name).begin_object();
    w.member("x", r[0]).member("y", r[1]).member("w", r[2]).member("h", r[3]);
    w.end_object();
}

// Writes exactly one value for a key the caller has already written. No reason means no recorded
// failure, and null then takes the object's place so that the JSON stays well formed.
void failure_json(JsonWriter& w, const RenderPassAttempt& f) {
    if (!f.reason) {
        w.null();
        return;
    }
    const RenderPassGlDiag& g = f.gl;
    w.begin_object().member("reason", text(f.reason)).member("attempt", u(f.attempt)).member("plan", u(f.plan));
    w.member("guest_cycle", u(f.guest_cycle)).member("status", uint32_t(f.status));
    w.member("alpha_q16", uint32_t(f.alpha_q16)).member("struct_size", uint32_t(f.struct_size));
    // The copy gives rect plain 32-bit unsigned values to print, independent of how the record
    // stores them.
    const uint32_t r[4] = {f.rect[0], f.rect[1], f.rect[2], f.rect[3]};
    rect(w, "rect", r);
    w.key("gl").begin_object().member("reason", text(g.reason)).member("resource", text(g.resource));
    w.member("status", uint32_t(g.status)).member("active", int32_t(g.active)).member("open_gen", int32_t(g.open_gen));
    w.member("generation", int32_t(g.generation)).member("valid", int32_t(g.valid));
    w.member("promoted", int32_t(g.promoted)).member("hr_scale", int32_t(g.hr_scale));
    w.member("out_scale", int32_t(g.out_scale)).member("source_path", int32_t(g.source_path));
    w.member("wide", int32_t(g.wide)).member("requested_w", int32_t(g.requested_w));
    w.member("requested_h", int32_t(g.requested_h)).member("capture_w", int32_t(g.capture_w));
    w.member("capture_h", int32_t(g.capture_h));
    rect(w, "generation_rect", g.generation_rect);
    w.member("fbo_status", uint32_t(g.fbo_status)).member("gl_error_before", uint32_t(g.gl_error_before));
    // The first close ends the gl object and the second ends the failure object around it.
    w.member("gl_error", uint32_t(g.gl_error)).end_object().end_object();
}

// The stage text: "off" until the layer names one.
const char* stage_of(const OpenXrStats& st) { return st.stage && *st.stage ? st.stage : "off"; }

// Shared by the statistics command and the control command, so a client gets the same members from
// both.
void openxr_stats_reply(uint32_t id) {
    OpenXrStats st{};
    psx_openxr_stats(&st);
    JsonWriter w = dbg_reply(id);
    w.member("compiled", uint32_t(st.compiled)).member("enabled", uint32_t(st.enabled));
    w.member("initialized", uint32_t(st.initialized)).member("running", uint32_t(st.running));
    w.member("state", uint32_t(st.state)).member("tracking", uint32_t(st.tracking));
    w.member("frame_open", uint32_t(st.frame_open)).member("result", int32_t(st.result));
    // The runtime name sits in a fixed array. Bounding the length by the array size keeps the read
    // inside it even if the text fills it without a terminator.
    w.member("stage", stage_of(st))
        .member("runtime", std::string_view(st.runtime, strnlen(st.runtime, sizeof st.runtime)));
    w.member("last_failure", text(st.last_failure)).member("last_failure_result", int32_t(st.last_failure_result));
    w.member("view_flags", u(st.view_flags)).member("waits", u(st.waits)).member("submitted", u(st.submitted));
    w.member("empty", u(st.empty)).member("failures", u(st.failures));
    w.member("session_generation", u(st.session_generation));
    w.member("submitted_session_generation", u(st.submitted_session_generation));
    w.member("predicted_time", u(st.predicted_time));
    w.key("ipd_m").num(double(st.ipd_m), 6).key("origin_up_dot").num(double(st.origin_up_dot), 6);
    w.member("origin_inversion_streak", uint32_t(st.origin_inversion_streak));
    w.member("origin_ambiguous", uint32_t(st.origin_ambiguous));
    w.key("units_per_meter").num(double(st.units_per_meter), 6);
    w.member("gl_version", u(st.gl_version)).member("min_gl_version", u(st.min_gl_version));
    w.member("max_gl_version", u(st.max_gl_version)).member("swapchain_format", int64_t(st.swapchain_format));
    w.member("submitted_layer", uint32_t(st.submitted_layer)).member("quad_submitted", u(st.quad_submitted));
    w.member("submitted_source", uint32_t(st.submitted_source)).member("native_submitted", u(st.native_submitted));
    w.member("submitted_native_frame", u(st.submitted_native_frame));
    w.key("quad_distance_m").num(double(st.quad_distance_m), 6);
    w.key("quad_width_m").num(double(st.quad_width_m), 6).key("quad_height_m").num(double(st.quad_height_m), 6);
    w.member("losses", u(st.losses)).member("submitted_surfaces", uint32_t(st.submitted_surfaces));
    w.member("surface_uploads", u(st.surface_uploads)).member("surface_failures", u(st.surface_failures));
    dbg_send_line(w.end_object().text());
}

// An array of n values, with decimals places when they are not integers.
template <typename T>
void array(JsonWriter& w, const T* v, int n, int decimals = 0) {
    w.begin_array();
    for (int i = 0; i < n; i++) {
        // The branch is settled at compile time. Integers are printed as signed 32-bit numbers and
        // ignore decimals, which matters to floating-point callers alone.
        if constexpr (std::is_floating_point_v<T>) w.num(double(v[i]), decimals);
        else w.num(int32_t(v[i]));
    }
    w.end_array();
}

// An array of two arrays of three.
void pair_of_triples(JsonWriter& w, const char* name, const int32_t (*v)[3]) {
    // The argument points at the first of two rows of three, so v[0] and v[1] are whole triples.
    w.key(name).begin_array();
    array(w, v[0], 3);
    array(w, v[1], 3);
    w.end_array();
}

// Two values under one key, normally one for each hand. Floating-point values go through array,
// while integers are written here as unsigned, so a flag word with its top bit set does not turn
// negative.
template <typename T>
void pair(JsonWriter& w, const char* name, const T* v, int decimals = 0) {
    w.key(name);
    if constexpr (std::is_floating_point_v<T>) array(w, v, 2, decimals);
    else { w.begin_array().num(uint32_t(v[0])).num(uint32_t(v[1])).end_array(); }
}

}  // namespace

// Collects the figures from the pass module, the renderer and the dirty-RAM code before the reply
// is begun. They are separate reads one after another, not a single snapshot.
void handle_render_pass_stats(uint32_t id, const char*) {
    RenderPassStats st{};
    render_pass_get_stats(&st);
    GlPassPresentDiag pd{};
    gl_renderer_pass_diag(&pd);
    GlPassPlanDiag ad{};
    gl_renderer_pass_plan_diag(&ad);
    uint64_t image_bytes = 0;
    // The call gives two results: the number of textures as its return value and their size in
    // bytes through the pointer.
    const int image_textures = gl_renderer_pass_image_textures(&image_bytes);
    PsxSpanFailureRecord sf{};
    dirty_ram_span_last_failure(&sf);
    JsonWriter w = dbg_reply(id);
    w.member("plans", u(st.plans)).member("planned", u(st.planned)).member("wanted", u(st.wanted));
    w.member("refused", u(st.refused)).member("passes", u(st.passes)).member("aborted", u(st.aborted));
    w.member("discarded", u(st.discarded)).member("watchdog", u(st.watchdog)).member("vram_leaks", u(st.vram_leaks));
    w.member("nesting_repairs", u(st.nesting_repairs)).member("device_reads", u(st.device_reads));
    w.key("last_device_read").hex(st.last_device_read);
    w.member("last_device_read_width", uint32_t(st.last_device_read_width));
    w.member("verify_checks", u(st.verify_checks)).member("verify_mismatch", u(st.verify_mismatch));
    // The names label st.dropped by position, so this order has to follow the indices of that
    // array: entry 0 is reported as spu and entry 5 as other.
    static const char* const dropped[6] = {"spu", "cd", "timer", "dma", "gpu", "other"};
    w.key("dropped").begin_object();
    for (int i = 0; i < 6; i++) w.member(dropped[i], u(st.dropped[i]));
    w.end_object();
    w.key("last_pass_ms").num(st.last_pass_ms, 3).key("avg_pass_ms").num(st.avg_pass_ms, 3);
    w.key("avg_begin_ms").num(st.avg_begin_ms, 3).key("avg_guest_ms").num(st.avg_guest_ms, 3);
    w.key("avg_end_ms").num(st.avg_end_ms, 3).key("avg_restore_ms").num(st.avg_restore_ms, 3);
    w.member("guest_cycles_last", u(st.guest_cycles_last)).member("disabled", int32_t(st.disabled));
    w.member("promotions", u(pd.promotions)).member("pass_presents", u(pd.pass_presents));
    w.member("blended_presents", u(pd.blended_presents)).member("expired", u(pd.expired));
    w.member("late_presents", u(pd.late_presents)).member("unmatched_flips", u(pd.unmatched_flips));
    w.member("early_presents", u(pd.early_presents)).member("cost_us", u(pd.cost_us));
    w.member("cost_rewarms", u(pd.cost_rewarms)).member("frame_images", u(pd.frame_images));
    w.member("journaled", u(gl_renderer_pass_journaled())).member("image_textures", uint32_t(image_textures));
    w.member("image_bytes", u(image_bytes)).member("status", int32_t(psx_mod_render_pass_status()));
    w.member("backups_reused", u(gl_renderer_pass_backups_reused())).member("pass_attempts", u(st.pass_attempts));
    w.member("argument_refused", u(st.argument_refused)).member("status_refused", u(st.status_refused));
    w.member("begin_refused", u(st.begin_refused)).member("checkpoint_refused", u(st.checkpoint_refused));
    w.member("spans", u(st.spans)).member("span_failures", u(st.span_failures));
    w.member("local_views", u(st.local_views)).member("local_attempts", u(st.local_attempts));
    w.member("local_status", int32_t(psx_mod_render_local_view_status()));
    // The nested object keeps these plans, wanted and planned figures apart from the members of
    // the same names at the top level, which come from the pass statistics.
    w.key("admission").begin_object().member("plans", u(ad.plans)).member("frame", u(ad.frame));
    w.member("zero_credit_refusals", u(ad.zero_credit_refusals));
    w.key("idle_ms").num(ad.idle_ms, 3).key("present_ms").num(ad.present_ms, 3);
    w.key("prior_pass_ms").num(ad.prior_pass_ms, 3).key("present_reserve_ms").num(ad.present_reserve_ms, 3);
    w.key("spare_ms").num(ad.spare_ms, 3).key("frame_ms").num(ad.frame_ms, 3).key("cost_ms").num(ad.cost_ms, 3);
    w.key("budget_ms").num(ad.budget_ms, 3).member("wanted", uint32_t(ad.wanted));
    // The key is written here and its value by failure_json on the next line. Nothing may be
    // written between the two.
    w.member("planned", uint32_t(ad.planned)).end_object().key("last_failure");
    failure_json(w, st.last_failure);
    // Another fixed array, read no further than its own size.
    w.member("last_abort_detail",
             std::string_view(st.last_abort_detail, strnlen(st.last_abort_detail, sizeof st.last_abort_detail)));
    w.key("span_fail").begin_object().member("reason", uint32_t(sf.reason)).key("pc").hex(sf.pc);
    w.key("start").hex(sf.start).key("stop").hex(sf.stop).key("ra").hex(sf.ra).key("after").hex(sf.after);
    w.member("insns", u(sf.instructions)).end_object();
    dbg_send_line(w.end_object().text());
}

// The renderer is armed with the request; it keeps no pass images, so nothing is dumped.
void handle_render_pass_dump(uint32_t id, const char* line) {
    const std::string path = dbg_str_arg(line, "path", 400);
    if (path.empty()) return dbg_error(id, "missing path");
    // One pass is asked for when the request gives no count, and the reply echoes the number
    // handed to the renderer.
    const int count = dbg_int_arg(line, "count", 1);
    gl_renderer_pass_dump_arm(path.c_str(), count);
    dbg_send_line(dbg_reply(id).member("count", count).end_object().text());
}

void handle_render_pass_refuse(uint32_t id, const char* line) {
    // An absent key means on, so the refusal is lifted only by an explicit 0. Other numbers are
    // folded to 1 before they reach the renderer.
    const int on = dbg_int_arg(line, "on", 1) != 0;
    gl_renderer_pass_force_refuse(on);
    // The status is read after the switch has been made, so the reply can show its effect.
    JsonWriter w = dbg_reply(id);
    dbg_send_line(w.member("on", on).member("status", int32_t(psx_mod_render_pass_status())).end_object().text());
}

void handle_stereo_stats(uint32_t id, const char*) {
    StereoStats st{};
    render_stereo_get_stats(&st);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    // The vector offers room for 100 records and is then cut to the number the renderer returns,
    // so the loop below sees filled records and no blank ones.
    std::vector<StereoCaptureRecord> caps(100);
    caps.resize(gl_renderer_stereo_capture_records(caps.data(), 100));
    // The capture list gets a writer of its own, since it may still turn out too long. The command
    // can then answer with an error before the real reply is started.
    JsonWriter c;
    c.begin_array();
    for (const StereoCaptureRecord& r : caps) {
        c.begin_object().member("pair_id", u(r.pair_id)).member("guest_cycle", u(r.guest_cycle));
        c.member("width", r.width).member("height", r.height).member("left_eye", 0).member("right_eye", 1);
        pair_of_triples(c, "view_offset", r.view_offset);
        c.end_object();
        // The extra byte counts the closing bracket still to come. A text of 32767 bytes is
        // therefore refused already, and the client gets an error instead of a shortened list.
        if (c.text().size() + 1 >= 32768) return dbg_error(id, "capture metadata response overflow");
    }
    c.end_array();
    JsonWriter w = dbg_reply(id);
    w.member("attempts", u(st.attempts)).member("pairs", u(st.pairs)).member("refused", u(st.refused));
    w.member("failed", u(st.failed)).member("shed", u(st.shed));
    w.member("status", int32_t(psx_mod_render_stereo_status())).member("last_pair_id", u(st.last_pair_id));
    w.member("last_guest_cycle", u(st.last_guest_cycle));
    w.key("eye_cycles").begin_array().num(u(st.eye_cycles[0])).num(u(st.eye_cycles[1])).end_array();
    // Sixteen hex digits and a terminator take 17 of the 20 bytes. The hashes travel as strings
    // because a JSON reader that stores numbers as doubles loses exactness above 2 to the power
    // 53. A hash of 42 becomes 000000000000002a.
    char hash[2][20];
    for (int e = 0; e < 2; e++) std::snprintf(hash[e], sizeof hash[e], "%016llx", (unsigned long long)st.eye_hashes[e]);
    w.key("eye_hashes").begin_array().str(hash[0]).str(hash[1]).end_array();
    pair_of_triples(w, "eye_view", st.eye_view);
    w.member("last_eye", st.last_eye);
    w.member("last_failure", text(st.last_failure)).member("last_failed_attempt", u(st.last_failed_attempt));
    w.member("last_failed_eye", st.last_failed_eye).member("last_failed_reason", text(st.last_failed_reason));
    w.member("retained_pair_id", u(st.retained_pair_id)).member("shedding", st.shedding);
    w.member("shed_streak", u(st.shed_streak)).member("shed_streak_ms", st.shed_streak_ms);
    w.member("shed_streak_max", u(st.shed_streak_max)).member("stale_frames", u(st.stale_frames));
    w.member("budget_resets", u(st.budget_resets)).key("budget_ms").num(st.budget_ms, 3);
    w.member("budget_source", st.budget_source);
    w.member("checkpoint_saves", u(st.checkpoint_saves)).member("checkpoint_reuses", u(st.checkpoint_reuses));
    w.member("checkpoint_ram_bytes", u(st.checkpoint_ram_bytes)).member("last_pair_age_ms", u(st.last_pair_age_ms));
    w.key("last_pair_ms").num(st.last_pair_ms, 3).key("avg_pair_ms").num(st.avg_pair_ms, 3);
    // This part comes from the renderer's diagnostics, while the members before it come from the
    // stereo statistics. The pair_id here can thus be compared with last_pair_id above.
    w.key("published").begin_object().member("valid", d.valid).member("pair_id", u(d.pair_id));
    w.member("guest_cycle", u(d.guest_cycle)).member("width", d.width).member("height", d.height);
    w.member("staged_mask", d.staged_mask).member("mode", d.mode).member("presents", u(d.presents)).end_object();
    // The list was closed earlier, so it is inserted as it stands.
    w.key("captures").raw(c.text());
    dbg_send_line(w.end_object().text());
}

// The pairs go into a folder inside the diagnostics folder, named by the
// request with the rules every output name follows.
void handle_stereo_dump(uint32_t id, const char* line) {
    const std::string path = dbg_str_arg(line, "path", 400);
    if (path.empty()) return dbg_error(id, "missing path");
    const int32_t count = dbg_int_arg(line, "count", 1);
    // Both ends are allowed. The check comes before the folder is made, so a request with a bad
    // count leaves nothing on disk.
    if (count < 1 || count > 100) return dbg_error(id, "count must be 1..100");
    // The name is judged before diag_make_folders sees it, and a refused name creates no folder.
    if (!diag_name_ok(path.c_str())) return dbg_error(id, "path must be a relative name inside the diagnostics folder");
    // Each folder entered without following a link, as every output name is.
    std::string dir;
    if (!diag_make_folders(path.c_str(), &dir, nullptr)) return dbg_error(id, "cannot create the dump folder");
    // The renderer gets the folder that was made, from dir, and not the relative name from the
    // request. The reply confirms that the dump is armed and says nothing about pairs already
    // written.
    gl_renderer_stereo_dump_arm(dir.c_str(), count);
    dbg_send_line(dbg_reply(id).member("count", count).end_object().text());
}

void handle_openxr_stats(uint32_t id, const char*) { openxr_stats_reply(id); }

// The predicted time, the submitted pair and both eyes come out of one call to psx_openxr_stats,
// so they belong to the same reading of the layer.
void handle_openxr_views(uint32_t id, const char*) {
    OpenXrStats st{};
    psx_openxr_stats(&st);
    JsonWriter w = dbg_reply(id);
    w.member("predicted_time", uint64_t(st.predicted_time)).member("submitted_pair_id", uint64_t(st.submitted_pair_id));
    w.member("submitted_guest_cycle", uint64_t(st.submitted_guest_cycle));
    w.member("submitted_predicted_time", uint64_t(st.submitted_predicted_time)).key("eyes").begin_array();
    for (int e = 0; e < 2; e++) {
        // The entry for an eye joins two sources: the pose and field of view in floating point,
        // and the integer view in v. The integers are printed as stored, without scaling.
        const VrGteView& v = st.eye_view[e];
        w.begin_object().member("eye", e).key("position_m");
        array(w, st.eye_pose[e].position_m, 3, 6);
        w.key("orientation_xyzw");
        array(w, st.eye_pose[e].orientation_xyzw, 4, 6);
        w.key("fov_lrud");
        array(w, st.fov_lrud[e], 4, 6);
        w.key("rotation_q12");
        array(w, v.rot, 9);
        w.key("translation");
        array(w, v.tr, 3);
        // The four values are separate fields, so they are gathered into an array to be printed as
        // one list. A client has to read them by position: focal x, focal y, offset x, offset y.
        const int32_t projection[4] = {v.focal_x, v.focal_y, v.offset_x, v.offset_y};
        w.key("projection_q16");
        array(w, projection, 4);
        w.end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_openxr_control(uint32_t id, const char* line) {
    // Recentring is done before the enable key is looked at, so it has already been requested even
    // if enabling is then refused.
    if (dbg_int_arg(line, "recenter", 0) != 0) psx_mod_openxr_recenter();
    const int32_t enable = dbg_int_arg(line, "enable", -1);
    // A missing or negative enable leaves the layer as it is, 0 asks for off and a positive number
    // for on. The layer is called only when the key was given, and a refusal returns the error in
    // place of the statistics.
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0))
        return dbg_error(id, "OpenXR enable refused (not compiled or rendering)");
    // Read after the changes, so the reply describes the layer as the request left it.
    openxr_stats_reply(id);
}

void handle_openxr_input(uint32_t id, const char*) {
    OpenXrInput in{};
    psx_openxr_input_snapshot(&in);
    JsonWriter w = dbg_reply(id);
    w.member("sequence", u(in.sequence)).member("synthetic", in.synthetic).member("focused", in.focused);
    pair(w, "active", in.active);
    // The sticks have two axes for each of two entries, so they need an array of arrays, which
    // pair does not write.
    w.key("stick").begin_array();
    array(w, in.stick[0], 2, 6);
    array(w, in.stick[1], 2, 6);
    w.end_array();
    pair(w, "trigger", in.trigger, 6);
    pair(w, "squeeze", in.squeeze, 6);
    pair(w, "trigger_active", in.trigger_active);
    pair(w, "squeeze_active", in.squeeze_active);
    pair(w, "buttons", in.buttons);
    pair(w, "buttons_active", in.buttons_active);
    // The host may supply no callback, so the pointer is tested first and the call is skipped when
    // it is null. The reply then reports 0, the same as for a source that is not present. Index 0
    // goes out as p1_source.
    const bool p1_source =
        g_debug_host_face.controller_source_present && g_debug_host_face.controller_source_present(0);
    w.member("p1_source", p1_source ? 1 : 0);
    dbg_send_line(w.end_object().text());
}

void handle_openxr_hands(uint32_t id, const char*) {
    OpenXrHands h{};
    // The size must be in place before the call, because the struct takes it along to the function
    // that fills it.
    h.size = sizeof h;
    // On failure the client gets an error and no partly filled poses.
    if (!psx_openxr_hands(&h)) return dbg_error(id, "hand snapshot unavailable");
    JsonWriter w = dbg_reply(id);
    w.member("sequence", u(h.sequence)).member("synthetic", h.synthetic).member("focused", h.focused);
    w.member("origin_valid", h.origin_valid).member("predicted_time", u(h.predicted_time));
    w.member("age_ms", uint32_t(h.age_ms)).key("origin_position_m");
    // Nine decimals are written here, against six in the eye view reply, so smaller differences
    // between two readings stay visible.
    array(w, h.origin_position_m, 3, 9);
    w.key("origin_orientation_xyzw");
    array(w, h.origin_orientation_xyzw, 4, 9);
    w.key("pose").begin_array();
    // The nesting of the reply follows the array: the outer index is the hand and the inner one
    // selects one of its two poses. A client finds h.pose[1][0] at pose[1][0].
    for (int hand = 0; hand < 2; hand++) {
        w.begin_array();
        for (int k = 0; k < 2; k++) {
            const OpenXrHandPose& p = h.pose[hand][k];
            // The active and flags members go out with the pose in each case, so a client can tell
            // whether the numbers after them are usable. An inactive pose is still listed, which
            // keeps the positions in the array fixed.
            w.begin_object().member("active", p.active).member("flags", p.flags).key("position_m");
            array(w, p.position_m, 3, 9);
            w.key("orientation_xyzw");
            array(w, p.orientation_xyzw, 4, 9);
            w.end_object();
        }
        w.end_array();
    }
    dbg_send_line(w.end_array().end_object().text());
}
