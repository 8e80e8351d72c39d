// Pairs of render passes (one per eye) and the interface mods see: pair
// rendering and publishing, prepared local pairs, capture pairs, the pass
// callbacks' view setters and guest-span runner, and the session reset.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gl/gl_module.h"
#include "gl/gl_frame_trace.h"
#include "gl/gl_pass.h"
#include "gl/gl_present_face.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_host_clock.h"
#include "psx_memory.h"
#include "gl/stereo_shed.h"
#include "common/log.h"

namespace gl {
namespace {

// Limit handed to dirty_ram_run_span for each guest span a pass callback runs.
constexpr uint32_t kSpanBudget = 1000000;

// A local pair that is drawn and parked but not yet shown. A lease of zero means there is none.
// While one is held render_pair refuses every new pair, so the holder has to commit or cancel it.
// The other fields are copies taken at prepare time, for the publish and the statistics at commit.
struct Prepared {
    uint64_t lease = 0, pair_id = 0, guest_cycle = 0;
    int32_t views[2][3] = {};
    double pair_ms = 0;
};
Prepared s_prepared;

// Lives on the stack of render_pair and travels through the transaction as its user pointer. The
// eye is set before each transaction, so one object serves both.
struct Pair {
    RenderPassCallback cb;
    void* user;
    uint32_t eye;
};

// Hands the pair callback the eye index in place of the request's param.
int stereo_eye_draw(CPUState* cpu, void* user, uint32_t) {
    const Pair* p = static_cast<const Pair*>(user);
    return p->cb(cpu, p->user, p->eye);
}

// The rectangle must be non-empty and end inside 1024 by 512: x 704 with w 320 ends at 1024 and
// passes, x 705 with the same width is refused.
bool request_ok(const RenderPassRequest* r) {
    return r && r->struct_size >= 16 && r->w && r->h && r->x + r->w <= 1024 && r->y + r->h <= 512;
}

double ms_since(uint64_t t0) {
    const uint64_t f = gl_renderer_perf_frequency();
    return f ? double(gl_renderer_perf_ticks() - t0) * 1000.0 / double(f) : 0.0;
}

// Whole milliseconds, rounded down. A clock that reports no frequency gives 0 instead of a
// division by zero.
uint64_t host_ms(void) {
    const uint64_t f = gl_renderer_perf_frequency();
    return f ? uint64_t(double(gl_renderer_perf_ticks()) * 1000.0 / double(f)) : 0;
}

// Budget resets by the mod seen before the session's statistics started.
uint64_t s_mod_resets_base = 0;

// The shed policy learns what the pair cost; the statistics follow it.
void note_shed(double ms, bool rendered) {
    StereoShedPolicy* sp = stereo_shed_policy_session();
    StereoStats& ss = s_pm.stereo;
    const uint64_t now = host_ms();
    // The pair is noted first, because the average, the age and the shedding flag read below are
    // meant to include it.
    stereo_shed_policy_note_pair(sp, ms, now, rendered ? 1 : 0);
    ss.avg_pair_ms = stereo_shed_policy_avg_ms(sp);
    ss.last_pair_age_ms = stereo_shed_policy_pair_age_ms(sp, now);
    ss.shedding = sp->shedding;
}

}  // namespace

// Rounds down: at 10 MHz, 25 ticks are 2.5 and give 2. Without a frequency the ticks come back
// unconverted.
uint64_t trace_ticks_to_us(uint64_t ticks) {
    const uint64_t f = gl_renderer_perf_frequency();
    return f ? uint64_t(double(ticks) * (1000000.0 / double(f))) : ticks;
}

// Drops open stages without adding their time; a later stage end for one of them then finds it
// closed and returns 0.
void trace_stages_clear(void) {
    for (bool& o : s_pm.trace_open) o = false;
}

namespace {

// Both eyes of a pair; the reason of a failure in the stereo statistics.
int render_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user, bool local,
                bool prepare) {
    StereoStats& ss = s_pm.stereo;
    // Keeps a callback from starting a pair inside a pair, and a new pair from starting while a
    // prepared one waits. This return comes before the counter, so such a call is not an attempt.
    if (s_pm.pair_busy || s_prepared.lease) return 0;
    // The attempt number is also the id a pair is published under. Ids therefore rise but can have
    // gaps: if attempt 2 is shed between two good ones, the ids are 1 and 3.
    ss.attempts++;
    ss.last_eye = -1;
    if (!cpu || !cb || !request_ok(req) || req->param < 1 || req->param > 8) {
        ss.refused++;
        ss.last_failure = "arguments";
        return 0;
    }
    // Any status but zero refuses the pair; local pairs are asked about under 3, the others under
    // 1.
    if (transaction_status(local ? 3 : 1)) {
        ss.refused++;
        ss.last_failure = "status";
        return 0;
    }
    // A budget for pairs of this many frames; another geometry starts the
    // policy over.
    StereoShedPolicy* sp = stereo_shed_policy_session();
    int source = 0;
    ss.budget_ms = shed_budget_ms(int(req->param), &source);
    ss.budget_source = uint32_t(source);
    // Any change restarts the policy, but only the answer 1 is counted as a budget reset.
    if (const int changed = stereo_shed_geometry(int(req->param), int(req->w), int(req->h))) {
        stereo_shed_policy_reset(sp);
        if (changed == 1) ss.budget_resets++;
    }
    // Comes after the possible reset, so a restarted policy still works with the budget of this
    // pair.
    stereo_shed_policy_set_budget(sp, ss.budget_ms);
    // One frame-trace record a pair, opened with the time since the last one.
    const bool opened = !prepare && gl_trace::enabled() && gl_trace::open();
    if (opened) {
        const uint64_t now = host_ms();
        // Skipped for the first pair, when there is no earlier time to subtract. With 1000 stored
        // and 1017 now, 17 ms are added as 17000 microseconds.
        if (s_pm.trace_last_pair_ms) gl_trace::add(PSX_FT_GUEST_SIM, (now - s_pm.trace_last_pair_ms) * 1000);
        s_pm.trace_last_pair_ms = now;
        gl_trace::attempt(ss.attempts, 0, 0);
    }
    // Local pairs skip this block and are never shed. A shed pair runs no guest code and is not
    // noted as a cost; it returns before pair_busy is set, so nothing has to be undone.
    if (!local) {
        const uint64_t now = host_ms();
        if (stereo_shed_policy_should_shed(sp, now)) {
            // Skipped: the last good pair keeps being presented.
            ss.shed++;
            ss.stale_frames++;
            ss.shed_streak = stereo_shed_policy_streak_sheds(sp);
            ss.shed_streak_max = std::max(ss.shed_streak_max, ss.shed_streak);
            ss.shed_streak_ms = stereo_shed_policy_streak_ms(sp, now);
            ss.shedding = 1;
            if (opened) {
                gl_trace::attempt(ss.attempts, int(ss.shed_streak), int(ss.shed_streak_ms));
                gl_trace::flag(PSX_FT_FLAG_STALE | PSX_FT_FLAG_SHED);
                gl_trace::commit();
            }
            return 0;
        }
        if (ss.shedding)
            PSX_W(MAIN, "stereo shed streak ended after %llu skipped, %u ms\n", (unsigned long long)ss.shed_streak,
                  ss.shed_streak_ms);
        ss.shedding = sp->shedding;
    }
    // Cycles still held in the batch are flushed before the counter is read. Flushed later, they
    // would move the counter and look like a changed checkpoint between the eyes.
    psx_cyc_batch_flush();
    const uint64_t cycle0 = psx_get_cycle_count(), stores0 = g_guest_store_count;
    const uint64_t mismatch0 = s_pm.stats.verify_mismatch;
    ss.last_failure = nullptr;
    std::memset(ss.eye_cycles, 0, sizeof ss.eye_cycles);
    std::memset(ss.eye_hashes, 0, sizeof ss.eye_hashes);
    gl_renderer_stereo_stage_reset();
    // The param stays 0 here: the frame count has served its purpose in the budget, and the
    // callback receives the eye index through stereo_eye_draw.
    RenderPassRequest eye_req{16, 0, req->x, req->y, req->w, req->h};
    // Set until the pair is finished. Both ways out below, the prepared return and the common end,
    // must clear it, or every later pair would be refused.
    s_pm.pair_busy = true;
    s_pm.plan_serial++;
    s_pm.baseline_ready = false;
    const uint64_t t0 = gl_renderer_perf_ticks();
    Pair pair{cb, user, 0};
    bool ok = true;
    for (int eye = 0; eye < 2 && ok; eye++) {
        ss.last_eye = eye;
        // Both eyes must start from the same guest moment. If the first pass left the cycle or
        // store count changed, the second eye would show another state, so the pair fails instead.
        if (psx_get_cycle_count() != cycle0 || g_guest_store_count != stores0) {
            ss.last_failure = "checkpoint_changed";
            ok = false;
            break;
        }
        const uint64_t aborted0 = s_pm.stats.aborted;
        ss.last_failure = nullptr;
        pair.eye = uint32_t(eye);
        // The last argument tells the eyes apart by kind: 0 and 1 for an ordinary pair, 2 and 3
        // for a local one.
        if (!render_transaction(cpu, &eye_req, stereo_eye_draw, &pair, local ? eye + 2 : eye)) {
            // A reason already set during the transaction is kept. Otherwise the abort counter
            // decides: if it moved during this eye the pass was rolled back, if not the eye was
            // refused or discarded.
            if (!ss.last_failure)
                ss.last_failure = s_pm.stats.aborted == aborted0 ? "eye_refused_or_discarded" : "eye_abort";
            ok = false;
        }
    }
    // Two eyes drawn from one state by the same guest code should cost the same cycles. The hashes
    // are compared only while verification is on.
    if (ok &&
        (s_pm.stats.verify_mismatch != mismatch0 || ss.eye_cycles[0] != ss.eye_cycles[1] ||
         (render_pass_verification_enabled() && ss.eye_hashes[0] != ss.eye_hashes[1]))) {
        ss.last_failure = "eye_checkpoint_mismatch";
        ok = false;
    }
    ss.last_pair_ms = ms_since(t0);
    // A parked pair returns early with neither pairs nor the shed policy touched; the lease now
    // blocks new pairs in place of pair_busy. If parking gives no lease, the pair goes on to the
    // failure path.
    if (ok && prepare) {
        // Noted when committed: a prepared pair is not presented before.
        if (const uint64_t lease = gl_renderer_stereo_stage_park()) {
            s_prepared = Prepared{lease, ss.attempts, cycle0, {}, ss.last_pair_ms};
            std::memcpy(s_prepared.views, ss.eye_view, sizeof s_prepared.views);
            s_pm.pair_busy = false;
            return 1;
        }
        ss.last_failure = "pair_prepare";
        ok = false;
    }
    const uint64_t pub0 = gl_renderer_perf_ticks();
    if (ok && !gl_renderer_stereo_publish(ss.attempts, cycle0, ss.eye_view)) {
        ss.last_failure = "pair_publish";
        ok = false;
    }
    if (opened && ok) {
        const uint64_t ticks = gl_renderer_perf_ticks() - pub0;
        // A publish that took some ticks but less than a microsecond is recorded as 1, so that it
        // differs from one that took none.
        gl_trace::add(PSX_FT_SNAPSHOT_PUBLISH, std::max<uint64_t>(trace_ticks_to_us(ticks), ticks ? 1 : 0));
        double scene_ms = 0, present_ms = 0;
        uint32_t age = 0;
        if (gl_present::latest_gpu(&scene_ms, &present_ms, &age))
            gl_trace::gpu_sample(uint32_t(scene_ms * 1000.0), uint32_t(present_ms * 1000.0), age);
    }
    // A failed pair leaves last_pair_id alone and notes it as retained, and the stage is reset so
    // that one finished eye cannot be left over for the next pair.
    if (!ok) {
        ss.failed++;
        ss.last_failed_attempt = ss.attempts;
        ss.last_failed_eye = ss.last_eye;
        ss.last_failed_reason = ss.last_failure;
        ss.retained_pair_id = ss.last_pair_id;
        gl_renderer_stereo_stage_reset();
        ss.stale_frames++;
    } else {
        ss.pairs++;
        ss.last_pair_id = ss.attempts;
        ss.last_guest_cycle = cycle0;
    }
    // Failed pairs are noted too, since the time they took was spent all the same.
    note_shed(ss.last_pair_ms, ok);
    if (opened) {
        gl_trace::add(PSX_FT_PAIR_TOTAL, uint64_t(ss.last_pair_ms * 1000.0));
        gl_trace::result(ok ? 1 : 0, ok ? ss.attempts : 0, ok ? -1 : ss.last_eye, ok ? nullptr : ss.last_failure);
        gl_trace::commit();
    }
    s_pm.pair_busy = false;
    return ok ? 1 : 0;
}

// Both limits are included. Testing each side avoids negating the lowest int32, which has no
// positive counterpart.
bool in_range(int32_t v, int32_t lim) { return v >= -lim && v <= lim; }

}  // namespace
}  // namespace gl

using namespace gl;

extern "C" {

int psx_mod_render_stereo(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user) {
    return render_pair(cpu, req, cb, user, false, false);
}

int psx_mod_render_local_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user) {
    return render_pair(cpu, req, cb, user, true, false);
}

// Zero means no pair was prepared. Any other value is the lease that the commit or cancel call
// must give back.
uint64_t psx_mod_prepare_local_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user) {
    return render_pair(cpu, req, cb, user, true, true) ? s_prepared.lease : 0;
}

// A zero or outdated lease is ignored, so a late cancel cannot drop a newer pair.
void psx_mod_cancel_prepared_local_pair(uint64_t lease) {
    if (!lease || lease != s_prepared.lease) return;
    gl_renderer_stereo_parked_cancel(lease);
    s_prepared = Prepared{};
}

// Two kinds of failure look alike to the caller: a wrong lease, a busy pair or frozen guest time
// leaves the parked pair in place for another try, while the checks after that cancel it and free
// the lease.
int psx_mod_commit_prepared_local_pair(uint64_t lease) {
    if (!lease || lease != s_prepared.lease || s_pm.pair_busy || g_psx_guest_time_frozen) return 0;
    const uint64_t now = psx_get_cycle_count();
    // The pair may be at most four vblanks old: with 500000 cycles a vblank, one drawn at cycle
    // 1000000 can be committed up to 3000000. The first test catches a counter that went back,
    // which would make the unsigned difference huge. Publishing stands last, so it runs only when
    // the other tests pass.
    if (now < s_prepared.guest_cycle || now - s_prepared.guest_cycle > 4ull * g_psx_vblank_cycles ||
        transaction_status(3) ||
        !gl_renderer_stereo_parked_publish(lease, s_prepared.pair_id, s_prepared.guest_cycle, s_prepared.views)) {
        gl_renderer_stereo_parked_cancel(lease);
        s_prepared = Prepared{};
        return 0;
    }
    StereoStats& ss = s_pm.stereo;
    ss.pairs++;
    ss.last_pair_id = s_prepared.pair_id;
    // Records the cycle of the commit, not the one the pair was drawn at, which went to the
    // publish call.
    ss.last_guest_cycle = now;
    note_shed(s_prepared.pair_ms, true);
    s_prepared = Prepared{};
    return 1;
}

// Draws both eyes with separate user pointers and reads them back into dst instead of publishing
// them. It does not update the pair counters or the shed policy itself.
int psx_mod_render_capture_rgba_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                                     void* left_user, void* right_user, uint8_t* dst, uint32_t length) {
    if (!cpu || !cb || !left_user || !right_user || !dst || s_pm.pair_busy || !request_ok(req)) return 0;
    // Room for two images of four bytes a pixel: 320 by 240 needs 614400 bytes. The product is
    // taken in 64 bits so that it cannot wrap before the comparison.
    if (uint64_t(length) < uint64_t(req->w) * req->h * 8 || transaction_status(1)) return 0;
    psx_cyc_batch_flush();
    const uint64_t cycle0 = psx_get_cycle_count(), stores0 = g_guest_store_count;
    const uint64_t t0 = gl_renderer_perf_ticks();
    s_pm.pair_busy = true;
    s_pm.plan_serial++;
    gl_renderer_stereo_stage_reset();
    s_pm.capture_only = true;
    RenderPassRequest eye_req{16, 0, req->x, req->y, req->w, req->h};
    int ok = render_transaction(cpu, &eye_req, cb, left_user, 0);
    // The second eye may build on the baseline of the first only while the guest counters stand
    // still. If they moved, the baseline is dropped; unlike in render_pair, the capture goes on.
    if (psx_get_cycle_count() != cycle0 || g_guest_store_count != stores0) s_pm.baseline_ready = false;
    if (ok) ok = render_transaction(cpu, &eye_req, cb, right_user, 1);
    s_pm.capture_only = false;
    // The guest runs on after this call, so a baseline kept for later would describe an old state.
    s_pm.baseline_ready = false;
    const uint64_t t1 = gl_renderer_perf_ticks();
    int result = 0;
    // Must come before the stage reset below, which discards the images being read.
    if (ok) result = gl_renderer_stereo_stage_readback_pair(req->w, req->h, dst);
    gl_renderer_stereo_stage_reset();
    s_pm.pair_busy = false;
    // Into the record of the pair whose eye asked for the capture, if any.
    const uint64_t t2 = gl_renderer_perf_ticks();
    gl_trace::add(PSX_FT_HUD_DRAW, trace_ticks_to_us(t1 - t0));
    gl_trace::add(PSX_FT_HUD_READBACK, trace_ticks_to_us(t2 - t1));
    gl_trace::add(PSX_FT_HUD_CAPTURE, trace_ticks_to_us(t2 - t0));
    return result;
}

// Answers 6 while a pair is being drawn, otherwise the transaction status for an ordinary pair.
int psx_mod_render_stereo_status(void) { return s_pm.pair_busy ? 6 : transaction_status(1); }

int psx_mod_set_stereo_presentation(int mode) {
    return mode == 0 || mode == 1 ? gl_renderer_stereo_set_presentation(mode) : 0;
}

// Any flag but zero becomes 1, so a caller passing 2 does not reach the wide presentation, which
// has its own function.
int psx_mod_set_local_pair_presentation(int flag) { return gl_renderer_local_pair_set_presentation(flag ? 1 : 0); }
int psx_mod_set_local_pair_wide_presentation(void) { return gl_renderer_local_pair_set_presentation(2); }

void render_stereo_get_stats(StereoStats* out) {
    if (!out) return;
    *out = s_pm.stereo;
    // The reset counter outlives a session, so only what came after the base is added: a base of 3
    // and a counter of 5 add 2.
    out->budget_resets += stereo_shed_budget_resets() - s_mod_resets_base;
}

// Brings statistics, shed policy, trace and prepared pair back to their starting state. Settings
// made by a mod, such as the netplay permission and projective rendering, are switched off too and
// must be made again afterwards.
int render_pass_reset_session(void) {
    psx_mod_set_render_projective(0);
    s_pm.netplay_allowed = false;
    s_pm.stats = RenderPassStats{};
    std::memset(g_render_pass_dropped_writes, 0, sizeof g_render_pass_dropped_writes);
    s_pm.device_read_fault = false;
    s_pm.restored_valid = false;
    s_pm.attempt = RenderPassAttempt{};
    s_pm.stereo = StereoStats{};
    s_pm.stereo.last_eye = -1;
    StereoShedPolicy* sp = stereo_shed_policy_session();
    stereo_shed_policy_init(sp);
    stereo_shed_policy_configure_from_env(sp);
    stereo_shed_policy_reset(sp);
    // Taken after the policy restart, so resets counted up to here do not show in the new session.
    s_mod_resets_base = stereo_shed_budget_resets();
    // The renderer is told first, while the lease is still known; clearing the record alone would
    // leave the parked pair without an owner.
    if (s_prepared.lease) gl_renderer_stereo_parked_cancel(s_prepared.lease);
    s_prepared = Prepared{};
    s_pm.pair_busy = false;
    s_pm.baseline_ready = false;
    s_pm.baseline_enabled = -1;
    gl_trace::configure_from_env();
    gl_trace::set_clock(psx_host_mono_ms);
    gl_trace::reset();
    s_pm.trace_last_pair_ms = 0;
    return gl_renderer_stereo_reset();
}

// Works only while an eye is being traced. Beginning an open stage again restarts its time and
// drops what had run so far.
int psx_mod_frame_trace_stage_begin(int stage) {
    if (stage < 0 || stage >= int(PSX_FRAME_TRACE_STAGES) || s_pm.trace_eye < 0) return 0;
    s_pm.trace_open[stage] = true;
    s_pm.trace_tick[stage] = gl_renderer_perf_ticks();
    return 1;
}

// Needs a matching begin. Closing the stage keeps a second end from adding the same time twice.
int psx_mod_frame_trace_stage_end(int stage) {
    if (stage < 0 || stage >= int(PSX_FRAME_TRACE_STAGES) || s_pm.trace_eye < 0 || !s_pm.trace_open[stage]) return 0;
    gl_trace::add(unsigned(stage), trace_ticks_to_us(gl_renderer_perf_ticks() - s_pm.trace_tick[stage]));
    s_pm.trace_open[stage] = false;
    return 1;
}

int psx_mod_frame_trace_note(const char* text) {
    gl_trace::note(text);
    gl_trace::flag(PSX_FT_FLAG_SCENE);
    return 1;
}

int psx_mod_set_render_pass_netplay(int flag) {
    s_pm.netplay_allowed = flag != 0;
    return 1;
}

int render_pass_netplay_enabled(void) { return s_pm.netplay_allowed ? 1 : 0; }

int psx_mod_set_render_pass_flip(int value) {
    if (value < 0 || value > 1) return 0;
    gl_renderer_pass_set_flip_shown(value == 1);
    return 1;
}
int psx_mod_render_pass_status(void) { return transaction_status(0); }
int psx_mod_render_local_view_status(void) { return transaction_status(2); }
int psx_mod_local_view_scope(void) { return s_pm.local_scope ? 1 : 0; }

// Each call counts as an attempt, also a refused one. Bad arguments are recorded here, with the
// status at that moment, because the transaction that follows is not reached.
int psx_mod_render_local_view(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user) {
    s_pm.stats.local_attempts++;
    if (!request_ok(req)) {
        s_pm.stats.argument_refused++;
        s_pm.attempt.reason = "arguments";
        s_pm.attempt.status = uint32_t(transaction_status(2));
        s_pm.stats.last_failure = s_pm.attempt;
        return 0;
    }
    // Works on a copy, so clearing the param does not alter the caller's request.
    RenderPassRequest r = *req;
    r.param = 0;
    return render_transaction(cpu, &r, cb, user, -2);
}

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
    if (!g_psx_render_pass_active) return 0;
    const int32_t v[3] = {x, y, z};
    gte_render_view_set(v);
    return 1;
}

// The whole pose is checked before it is set, so a refused one leaves the current pose as it was.
// Matrix entries may reach 4096 either way, which is 1.0 in the GTE's fixed point.
int psx_mod_render_view(const GteRenderPose* p, uint32_t size) {
    if (!g_psx_render_pass_active || !p || size < sizeof(GteRenderPose)) return 0;
    for (const auto& row : p->matrix)
        for (int32_t m : row)
            if (!in_range(m, 4096)) return 0;
    for (int32_t v : p->view)
        if (!in_range(v, 65536)) return 0;
    if (p->projective != 0 && p->projective != 1) return 0;
    if (p->ref_h > 65535) return 0;
    // The scales matter only for a projective pose; with projective 0 they may hold anything.
    if (p->projective == 1 && (p->scale_x <= 0 || p->scale_y <= 0)) return 0;
    if (p->use_double != 0 && p->use_double != 1) return 0;
    if (p->use_double) {
        // The limit of 1.001 leaves room for rounding in a rotation matrix. The finite test is
        // needed because a NaN compares false against any limit and would get through.
        for (const auto& row : p->dmatrix)
            for (double m : row)
                if (!std::isfinite(m) || std::fabs(m) > 1.001) return 0;
        for (double t : p->dtrans)
            if (!std::isfinite(t) || std::fabs(t) > 65536.0) return 0;
    }
    gte_render_pose_set(p);
    return 1;
}

int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t stop) {
    if (!g_psx_render_pass_active) return 0;
    const int ok = dirty_ram_run_span(cpu, start, stop, kSpanBudget);
    if (ok) s_pm.stats.spans++;
    else s_pm.stats.span_failures++;
    return ok;
}

int psx_mod_render_pass(void) { return 0; }
int psx_mod_render_pass_plan(void) { return 0; }
int psx_mod_activate_render_pass_rate(void) { return 0; }
int psx_mod_render_pass_frame(void) { return 0; }

}  // extern "C"
