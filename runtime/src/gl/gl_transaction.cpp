// The render-pass transaction: admission, the GL pass, the checkpoint, the
// guest span under a frozen clock and a cycle watchdog, the GL end, the
// rollback and its verification.
//
// A span that must be cut short (the watchdog ran out, an uncheckpointed
// device was read) is not unwound by a jump: the watchdog and the read gate
// raise the stop request that every interpreter and dispatch level polls at
// its block boundaries, so each frame returns normally, destructors and all;
// the transaction then takes the request back and rolls the machine back,
// which also puts back every counter the cut-short frames left behind.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "common/log.h"
#include "gl/gl_counters.h"
#include "gl/gl_module.h"
#include "gl/gl_netplay_face.h"
#include "gl/gl_frame_trace.h"
#include "gl/gl_pass.h"
#include "gl/gl_present_face.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_resim.h"

namespace gl {

PassModule s_pm;

namespace {

// The frequency is asked for once and the result kept. A reported frequency of 0 gives a factor of
// 1.0 in place of a division by zero.
double ms_per_tick(void) {
    static double v = 0;
    if (v <= 0) {
        const uint64_t f = gl_renderer_perf_frequency();
        v = f ? 1000.0 / double(f) : 1.0;
    }
    return v;
}

// A running mean that weighs the new sample by a tenth: an average of 10 and a sample of 20 give
// 11. The first sample is taken whole, so the mean does not have to climb from zero.
void average(double& avg, double sample) { avg = avg > 0 ? 0.1 * sample + 0.9 * avg : sample; }

int gl_available(int type) {
    switch (type) {
    case 1: return gl_renderer_stereo_unavailable();
    case 2: return gl_renderer_local_view_unavailable();
    case 3: return gl_renderer_local_pair_unavailable();
    default: return gl_renderer_pass_unavailable();
    }
}

// Maps a transaction kind to the type that transaction_status expects. Kinds 0 and 1 are the eyes
// of a stereo pair, 2 and 3 those of a local pair, -2 is a local view, and the rest, -1 included,
// is the plain pass. In both pairs the low bit of the kind is the eye.
int type_of(int kind) { return kind == 0 || kind == 1 ? 1 : kind == 2 || kind == 3 ? 3 : kind == -2 ? 2 : 0; }

// For refusals before the guest callback has run: records why on the current attempt and copies
// that attempt to last_failure.
void fail_before_span(const char* reason, uint32_t status) {
    s_pm.attempt.reason = reason;
    s_pm.attempt.status = status;
    s_pm.stats.last_failure = s_pm.attempt;
}

int gl_begin(int kind, const RenderPassRequest* r, int reuse) {
    if (kind == 0 || kind == 1) return gl_renderer_stereo_begin(r->x, r->y, r->w, r->h, reuse);
    if (kind == 2 || kind == 3) return gl_renderer_local_pair_begin(r->x, r->y, r->w, r->h, reuse);
    if (kind == -2) return gl_renderer_local_view_begin(r->x, r->y, r->w, r->h);
    return gl_renderer_pass_begin();
}

// Closes what gl_begin opened; commit 0 asks for a rollback. The plain pass end gives no result
// here, so it counts as successful.
int gl_end(int kind, uint32_t param, int commit) {
    if (kind >= 0) return gl_renderer_stereo_end(kind & 1, commit);
    if (kind == -2) return gl_renderer_local_view_end(commit);
    gl_renderer_pass_end(int(param), commit);
    return 1;
}

// The environment is read only while the setting is negative. The value 0 that render_transaction
// stores after a failed verification therefore lasts, whatever the variable says.
bool baseline_reuse_enabled(void) {
    if (s_pm.baseline_enabled < 0) {
        const char* e = psx_env_get("PSX_STEREO_BASELINE");
        s_pm.baseline_enabled = (e && *e == '0') ? 0 : 1;
    }
    return s_pm.baseline_enabled == 1;
}

}  // namespace

// Does nothing unless a span is running. It disarms itself first, so a watchdog overrun and a
// device read in the same span raise the stop request once.
void pass_abort_span(void) {
    if (!s_pm.abort_armed) return;
    s_pm.abort_armed = false;
    s_pm.aborted = true;
    g_psx_stop_request = PSX_STOP_RENDER_PASS;
}

}  // namespace gl

using namespace gl;

extern "C" {

int render_pass_verification_enabled(void) { return pass_verify_enabled() ? 1 : 0; }

// Returns 0 when a transaction of this type may start, otherwise the code of the first obstacle,
// so the order of the tests decides which reason is reported.
int transaction_status(int type) {
    if (s_pm.stats.disabled) return 3;
    const bool net = gl_netplay::active() != 0;
    // Type 2 needs a netplay session, type 3 refuses one, and the other types accept one only when
    // netplay_allowed is set.
    if (type == 2 ? !net : type == 3 ? net : (net && !s_pm.netplay_allowed)) return 4;
    if (gl_netplay::resimulating() || psx_resim_selfcheck() || g_ls_mode || g_ls_replay_active) return 4;
    if (gl_present::fast_forward()) return 5;
    if (const int a = gl_available(type)) return a;
    // A transaction cannot nest in another, nor start under frozen guest time, inside an exception
    // or during a linked-list DMA to the GPU.
    if (s_pm.nesting || g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active()) return 6;
    return 0;
}

void render_pass_watchdog_overrun(uint64_t cycles) {
    (void)cycles;
    s_pm.stats.watchdog++;
    s_pm.stats.watchdog_fired = 1;
    if (s_pm.stats.watchdog <= 4 && s_pm.pass_cpu)
        PSX_D(MAIN, "render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n", s_pm.pass_cpu->pc,
              g_debug_current_func_addr, s_pm.pass_cpu->gpr[31], g_debug_last_store_pc);
    pass_abort_span();
}

// Refuses reads from devices the checkpoint does not cover, because the rollback could not undo
// their side effects. Outside a render pass everything is allowed. A refusal marks the span as
// faulty and asks for its early end.
int render_pass_mmio_read_allowed(uint32_t address, int width) {
    if (!g_psx_render_pass_active) return 1;
    // Drops the segment bits so that mirrored addresses compare equal: 0xBF801040 becomes
    // 0x1F801040. The masks then cover blocks of 32, 4, 8 and 1024 bytes, so 0x1F801044 is refused
    // while 0x1F801070 is allowed.
    const uint32_t a = address & 0x1FFFFFFFu;
    const bool uncheckpointed = (a & ~31u) == 0x1F801040u || (a & ~3u) == 0x1F801800u || (a & ~7u) == 0x1F801820u ||
        (a & ~1023u) == 0x1F801C00u;
    if (!uncheckpointed) return 1;
    RenderPassStats& st = s_pm.stats;
    s_pm.device_read_fault = true;
    st.device_reads++;
    st.last_device_read = address;
    st.last_device_read_width = uint32_t(width);
    if (st.device_reads <= 4 && s_pm.pass_cpu)
        PSX_D(MAIN, "render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n", address,
              s_pm.pass_cpu->pc, g_debug_current_func_addr, s_pm.pass_cpu->gpr[31], g_debug_last_store_pc);
    s_pm.attempt.reason = "device_read";
    st.last_failure = s_pm.attempt;
    pass_abort_span();
    return 0;
}

void render_pass_install_rules(void) { psx_render_pass_set_rules(render_pass_store_to, render_pass_mmio_read_allowed); }

// Runs cb as a trial on the live machine: open the GL pass, save a checkpoint, run the guest with
// the clock frozen, keep or discard the picture, then put the machine back. The guest state is
// rolled back on success too; only the picture may remain. Returns 1 if the result was kept.
int render_transaction(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user, int kind) {
    RenderPassStats& st = s_pm.stats;
    StereoStats& ss = s_pm.stereo;
    RenderPassAttempt& at = s_pm.attempt;
    render_pass_install_rules();
    at = RenderPassAttempt{};
    trace_stages_clear();
    st.pass_attempts++;
    at.attempt = st.pass_attempts;
    at.plan = s_pm.plan_serial;
    at.guest_cycle = psx_get_cycle_count();
    at.struct_size = req ? req->struct_size : 0;
    // The fields are read only when the caller's struct is large enough to contain them.
    if (req && req->struct_size >= 16) {
        at.alpha_q16 = req->param;
        at.rect[0] = req->x, at.rect[1] = req->y, at.rect[2] = req->w, at.rect[3] = req->h;
    }
    const int type = type_of(kind);
    if (!req || req->struct_size < 16 || !cpu || !cb || !req->w || !req->h ||
        (kind == -1 && (req->param < 1 || req->param > 65535))) {
        st.argument_refused++;
        fail_before_span("arguments", uint32_t(transaction_status(type)));
        return 0;
    }
    if (const int status = transaction_status(type)) {
        st.status_refused++;
        fail_before_span("status", uint32_t(status));
        return 0;
    }
    // Pending cycles are added to the clock first, so that the cycle recorded here and compared
    // below is exact.
    psx_cyc_batch_flush();
    at.guest_cycle = psx_get_cycle_count();
    const uint64_t t0 = gl_renderer_perf_ticks();
    const bool eye = kind >= 0;
    // Eyes of a pair (not of a capture) are traced, with what they drew and uploaded.
    const bool traced = eye && !s_pm.capture_only && gl_trace::enabled();
    const uint64_t prims0 = counters.prims.load(), tex0 = counters.tex_prims.load(), px0 = counters.upload_px.load();
    if (traced) s_pm.trace_eye = (kind == 0 || kind == 2) ? 0 : 1;
    // GL may reuse its saved copy only if nothing has happened since the last rollback: same plan,
    // same cycle and same count of guest stores.
    const bool gl_reuse = kind != -2 && s_pm.restored_valid && s_pm.restored_plan == s_pm.plan_serial &&
        s_pm.restored_cycle == psx_get_cycle_count() && s_pm.restored_stores == g_guest_store_count;
    if (!gl_begin(kind, req, gl_reuse ? 1 : 0)) {
        st.begin_refused++;
        gl_renderer_pass_begin_diag(&at.gl);
        fail_before_span(at.gl.reason ? at.gl.reason : "gl_begin", uint32_t(at.gl.status));
        return 0;
    }
    const uint32_t leaks0 = gl_renderer_pass_leaks();
    // An eye may reuse the checkpoint of the transaction before it, if that one was an eye that
    // succeeded and passed any verification.
    const bool ck_reuse = eye && s_pm.baseline_ready && baseline_reuse_enabled();
    const uint64_t ck0 = gl_renderer_perf_ticks();
    const int saved = render_pass_checkpoint_save(cpu, ck_reuse ? 1 : 0);
    if (traced) gl_trace::add(PSX_FT_SNAPSHOT_EXTRACT, trace_ticks_to_us(gl_renderer_perf_ticks() - ck0));
    if (!saved) {
        st.checkpoint_refused++;
        // The GL pass is already open, so it must be closed as a rollback before leaving.
        gl_end(kind, 0, 0);
        const char* why = render_pass_checkpoint_failure();
        fail_before_span(why ? why : "checkpoint", uint32_t(transaction_status(type)));
        return 0;
    }
    const bool projective = eye && !s_pm.capture_only;
    if (projective && !gpu_render_projective_begin()) {
        gl_end(kind, 0, 0);
        render_pass_checkpoint_restore(cpu);
        fail_before_span("projective_pgxp", uint32_t(transaction_status(type)));
        return 0;
    }
    if (ck_reuse) ss.checkpoint_reuses++;
    else ss.checkpoint_saves++, ss.checkpoint_ram_bytes += memory_get_ram_bytes();
    const bool verify = pass_verify_enabled();
    // Taken before the span and compared with a second hash after the restore; costly enough to be
    // skipped when verification is off.
    const uint64_t ref_hash = verify ? render_pass_state_hash(cpu) : 0;
    if (eye) {
        ss.eye_cycles[kind & 1] = psx_get_cycle_count();
        ss.eye_hashes[kind & 1] = ref_hash;
    }

    // The span.
    s_pm.nesting = 1;
    s_pm.device_read_fault = false;
    s_pm.aborted = false;
    const uint64_t span_cycle0 = psx_get_cycle_count();
    s_pm.freeze_defer = g_psx_cyc_bb_defer;
    psx_cycle_freeze_begin(&s_pm.freeze, render_pass_watchdog_cycles(), render_pass_watchdog_overrun);
    const bool local = kind == -2 || kind == 2 || kind == 3;
    s_pm.local_scope = local;
    const uint64_t t1 = gl_renderer_perf_ticks();
    // Saved before the abort is armed, because pass_abort_span overwrites the request and any
    // earlier one must survive the span.
    s_pm.saved_stop = g_psx_stop_request;
    s_pm.pass_cpu = cpu;
    s_pm.abort_armed = true;
    int drew = cb(cpu, user, req->param);
    // Disarmed as soon as the callback returns, so nothing in the clean-up below can raise a stop
    // request that would reach the real guest.
    s_pm.abort_armed = false;
    bool ok = drew != 0;
    if (s_pm.aborted) {
        // The span was cut short: the stop request was ours.
        g_psx_stop_request = s_pm.saved_stop;
        psx_cyc_batch_flush();
        if (render_pass_nesting_describe(s_pm.freeze_defer, s_pm.abort_detail, int(sizeof s_pm.abort_detail)))
            st.nesting_repairs++;
        std::memcpy(st.last_abort_detail, s_pm.abort_detail, sizeof st.last_abort_detail);
        ok = false;
    } else {
        if (!drew) st.discarded++;
        if (verify && !render_pass_nesting_balanced()) {
            st.verify_mismatch++;
            PSX_E(MAIN, "RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
            if (kind != -2) ok = false;
        }
    }
    // Must be read before the restore, which winds the clock back.
    st.guest_cycles_last = psx_get_cycle_count() - span_cycle0;
    trace_stages_clear();
    if (eye) gte_render_view_get(ss.eye_view[kind & 1]);
    s_pm.pass_cpu = nullptr;
    const uint64_t t2 = gl_renderer_perf_ticks();

    const uint32_t leaks1 = gl_renderer_pass_leaks();
    bool commit = ok && !s_pm.device_read_fault;
    // A changed leak count means VRAM was written outside the pass rect, so the picture is given
    // up even if the callback succeeded.
    if (leaks1 != leaks0) {
        st.vram_leaks += leaks1 - leaks0;
        commit = false;
    }
    // Called on failure as well, since the open pass has to be closed either way.
    const int end = gl_end(kind, commit ? req->param : 0, commit ? 1 : 0);
    int result = commit && end ? 1 : 0;
    if (eye && commit && !end) ss.last_failure = "eye_capture";
    const uint64_t t3 = gl_renderer_perf_ticks();

    s_pm.local_scope = false;
    if (projective) gpu_render_projective_end();
    // The machine is put back while the clock is still frozen, and nesting is cleared last, so no
    // new transaction can begin on a half-restored state.
    render_pass_checkpoint_restore(cpu);
    psx_cycle_freeze_end(&s_pm.freeze);
    s_pm.nesting = 0;
    // False only after a successful local view; the next transaction then gets no GL reuse.
    s_pm.restored_valid = result == 0 || kind != -2;
    s_pm.restored_plan = s_pm.plan_serial;
    // The stamps are taken after the restore, so that any guest cycle or store from now on makes
    // the reuse test fail.
    s_pm.restored_cycle = psx_get_cycle_count();
    s_pm.restored_stores = g_guest_store_count;
    const uint64_t t4 = gl_renderer_perf_ticks();
    const double mpt = ms_per_tick();
    average(st.avg_begin_ms, double(t1 - t0) * mpt);
    average(st.avg_guest_ms, double(t2 - t1) * mpt);
    average(st.avg_end_ms, double(t3 - t2) * mpt);
    average(st.avg_restore_ms, double(t4 - t3) * mpt);
    if (traced) {
        const unsigned first = kind == 0 ? PSX_FT_EYE_BEGIN_L : PSX_FT_EYE_BEGIN_R;
        const uint64_t spans[4] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3};
        for (unsigned i = 0; i < 4; i++) gl_trace::add(first + i, trace_ticks_to_us(spans[i]));
        const int e = (kind == 0 || kind == 2) ? 0 : 1;
        gl_trace::draw(e, uint32_t(counters.prims.load() - prims0), uint32_t(counters.tex_prims.load() - tex0));
        gl_trace::eye_cycles(e, uint32_t(st.guest_cycles_last));
        gl_trace::gpu(2 * (counters.upload_px.load() - px0), leaks1 - leaks0);
        if (ck_reuse) gl_trace::flag(PSX_FT_FLAG_BASELINE_REUSED);
        s_pm.trace_eye = -1;
    }

    bool verified = true;
    if (verify) {
        st.verify_checks++;
        const uint64_t h = render_pass_state_hash(cpu);
        // VRAM is compared only when the state hashes agree, as one difference is enough to fail.
        if (h != ref_hash || !gl_renderer_pass_verify_vram()) {
            verified = false;
            st.verify_mismatch++;
            // A mismatch withdraws the result of an eye; for the other kinds it is only counted
            // and logged.
            if (eye) {
                result = 0;
                ss.last_failure = "restore_verify";
            }
            // A reused checkpoint may have been the cause, so later eyes save their own from now
            // on.
            if (ck_reuse && baseline_reuse_enabled()) {
                s_pm.baseline_enabled = 0;
                PSX_E(MAIN, "pair baseline reuse disabled after a restore-verify mismatch\n");
            }
            if (st.verify_mismatch <= 8)
                PSX_E(MAIN, "RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n", (unsigned long long)ref_hash,
                      (unsigned long long)h);
        }
    }
    s_pm.baseline_ready = eye && result && verified;
    st.last_pass_ms = double(gl_renderer_perf_ticks() - t0) * mpt;
    average(st.avg_pass_ms, st.last_pass_ms);

    // The cost passed on stops at t4 and so leaves out verification, while last_pass_ms above
    // includes it.
    if (kind == -1) gl_renderer_pass_note_cost(t4 - t0);
    if (kind == -2 && result) {
        st.local_views++;
        gl_netplay::local_view_clear();
        st.watchdog_fired = 0;
        return 1;
    }
    // On failure only the first matching cause is noted, a leak before the watchdog before a
    // device read. A callback that merely returned 0 notes no fault.
    if (result) {
        st.passes++;
    } else if (leaks1 != leaks0) {
        render_pass_note_fault("VRAM write outside the pass rect");
    } else if (st.watchdog_fired) {
        render_pass_note_fault("guest-cycle watchdog");
    } else if (s_pm.device_read_fault) {
        render_pass_note_fault("read from an uncheckpointed device");
    }
    // Cleared after use, so an overrun is not blamed on the next transaction.
    st.watchdog_fired = 0;
    if (kind == -1) gl_renderer_pass_service_presents();
    return result;
}

void render_pass_get_stats(RenderPassStats* out) {
    if (!out) return;
    *out = s_pm.stats;
    // The dropped-write counts live in a separate array and are laid over the copied statistics
    // here.
    std::memcpy(out->dropped, g_render_pass_dropped_writes, sizeof out->dropped);
}

}  // extern "C"
