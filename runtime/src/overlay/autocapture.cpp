// The autocapture tick: once per host frame it joins a finished periodic
// capture write, turns a written capture into a compile request to the code
// provider, retries failed writes and requests, and decides when the next
// periodic capture is worth its copy of all RAM. A gate names what stopped
// the last tick, for the debug server.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/log.h"
#include "overlay/capture_internal.h"
#include "psx_cdrom_loads.h"
#include "psx_dirty_ram.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"

extern uint64_t s_frame_count;

namespace ovcap {
namespace {

// The order must match the name table in overlay_autocapture_gate_name.
enum Gate : int { G_NONE, G_WRITE_JOIN, G_WRITE_RETRY, G_PROVIDER_PENDING, G_DISABLED, G_WRITE_BUSY, G_INTERVAL };

struct AutocapState {
    bool enabled;
    int gate;
    // Owned here while it is being written or waits for a retry; while set, no new capture starts.
    CaptureSnapshot* job;
    uint64_t last_check, last_check_ms, last_sample_ms;
    uint64_t last_disp, last_insns, last_delta, last_insns_delta;
    // Earliest next capture in frames and in milliseconds; whichever is reached first opens the
    // way.
    uint64_t next_ok, next_ok_ms;
    // The signature of a written capture whose compile request is still open; 0 means none.
    uint64_t sig_pending, retry_frame;
    uint32_t attempts, initial_failures;
    // Signature and registered unit count at the last accepted request, kept to recognise a
    // request that would change nothing.
    uint64_t sig_at_req;
    int32_t reg_at_req;
    uint32_t triggers, futile, backoff;
    void (*observer)();
    int paced;
};

AutocapState s_ac = [] {
    AutocapState a{};
    a.reg_at_req = -1;
    a.backoff = 1;
    return a;
}();
// 0 is idle, 1 is writing, 2 is ended but not yet joined.
std::atomic<int> s_write_state{0};
std::thread s_write_thread;

uint64_t now_ms() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void update_autocap_only() { s_latest_autocap_only = (s_ac.observer != nullptr || s_ac.paced == 2) ? 1 : 0; }

// The priority is lowered for this thread alone, since Linux applies the call to the given thread
// id.
void write_thread_main(CaptureSnapshot* job) {
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10);
    // The signature must be stored before the state becomes 2: the tick reads it only after seeing
    // 2. A signature of 0 means the write failed.
    job->signature = write_snapshot(job, "autocap");
    s_write_state = 2;
}

bool start_thread(CaptureSnapshot* job) {
    // Registered once, on the first call. Destroying a joinable std::thread ends the process, so a
    // write still running at exit is joined first.
    static const bool at_exit = std::atexit([] {
                                    if (s_write_thread.joinable()) s_write_thread.join();
                                }) == 0;
    (void)at_exit;
    // A write that ended is joined by the next tick: a new thread never
    // replaces one still joinable (the assignment would end the process).
    if (s_write_thread.joinable()) return false;
    // The constructor throws when the system cannot create a thread; the callers then set the
    // state back to 0.
    try {
        s_write_thread = std::thread(write_thread_main, job);
        pthread_setname_np(s_write_thread.native_handle(), "overlay-capwrite");
        return true;
    } catch (...) { return false; }
}

// Waits 6 frames longer after each failure, up to 60, and records the same delay in milliseconds
// at 60 frames a second: 6 frames or 100 ms first, 60 frames or 1000 ms from the tenth on.
void schedule_retry(CaptureSnapshot* job, uint64_t frame, uint64_t tick) {
    if (++job->retries == 0) job->retries = 1;
    uint64_t delay = 6ull * job->retries;
    if (delay > 60) delay = 60;
    job->retry_frame = frame + delay;
    job->retry_tick = tick + delay * 1000 / 60;
}

void drop_pending() {
    s_ac.sig_pending = 0;
    s_ac.retry_frame = 0;
    s_ac.attempts = 0;
}

int autocap_write_start() {
    CaptureSnapshot* s = capture_snapshot_create(0, g_psx_ram_size);
    if (!s) return 0;
    s->signature = 0;
    s_ac.job = s;
    // Set before the thread starts; set afterwards, it could overwrite the 2 of a write that ended
    // quickly.
    s_write_state = 1;
    if (start_thread(s)) {
        // Evidence is cleared only once the writer runs, so a failed start leaves it for the next
        // capture.
        clear_evidence_all();
        return 1;
    }
    s_write_state = 0;
    s_ac.job = nullptr;
    capture_snapshot_free(s);
    return 0;
}

void autocap_provider_request_try(const OverlayCodeProvider* p, uint64_t frame) {
    // Paced mode ignores retry_frame and tries again on each tick.
    if (!s_ac.sig_pending || (!s_ac.paced && frame < s_ac.retry_frame)) return;
    if (p && p->busy && p->busy()) return;
    const int32_t reg = overlay_loader_registered_count();
    // The same capture with no change in registered units since the last accepted request would
    // only repeat that request, so it is dropped and captures are spaced out.
    if (s_ac.sig_pending == s_ac.sig_at_req && reg == s_ac.reg_at_req) {
        s_ac.futile++;
        // Doubling stops at 128. The first futile request waits 600 frames or 10 seconds, the
        // longest wait is 38400 frames or 640 seconds.
        if (s_ac.backoff <= 64) s_ac.backoff *= 2;
        s_ac.next_ok = frame + 300ull * s_ac.backoff;
        s_ac.next_ok_ms = now_ms() + 5000ull * s_ac.backoff;
        drop_pending();
        return;
    }
    bool configured = true, ok = false;
    // Only paced mode asks whether the provider is configured; otherwise the request is simply
    // tried.
    if (s_ac.paced && p && p->configured) configured = p->configured() != 0;
    if (p && p->request && configured) ok = p->request() != 0;
    if (ok) {
        s_ac.backoff = 1;
        s_ac.sig_at_req = s_ac.sig_pending;
        s_ac.reg_at_req = reg;
        s_ac.triggers++;
        drop_pending();
        return;
    }
    s_ac.attempts++;
    const auto retry = [&] {
        uint64_t d = 6ull * s_ac.attempts;
        s_ac.retry_frame = frame + (d > 60 ? 60 : d);
    };
    if (!s_ac.paced) {
        retry();
        return;
    }
    // Failures are counted from when the write was joined, or by attempts if the provider has no
    // counter. Paced mode gives up on the third, while normal mode keeps trying.
    const uint32_t fails = p && p->failure_count ? p->failure_count() - s_ac.initial_failures : s_ac.attempts;
    if (!configured || !p || !p->request || fails > 2) {
        PSX_W(MAIN, "replay overlay compiler could not start\n");
        drop_pending();
    } else {
        retry();
    }
}

}  // namespace

// Waits for a running write, then hands the snapshot to the caller, who owns it from then on. Null
// if there was none.
CaptureSnapshot* autocap_take_job_for_shutdown() {
    if (s_write_state.load() != 0 && s_write_thread.joinable()) s_write_thread.join();
    s_write_state = 0;
    CaptureSnapshot* j = s_ac.job;
    s_ac.job = nullptr;
    return j;
}

bool autocap_job_written(const CaptureSnapshot* s) { return s->signature != 0; }

}  // namespace ovcap

using namespace ovcap;

extern "C" {

void overlay_autocapture_set_enabled(int on) { s_ac.enabled = on != 0; }

// Earlier work goes first: join a finished write, retry a failed one, settle an open request, and
// only then consider a new capture. Each stage returns, so one tick handles one stage.
void overlay_autocapture_tick(void) {
    const uint64_t frame = s_frame_count, tick = now_ms();
    const OverlayCodeProvider* p = code_provider_active();
    // The writer's state read once: a write that ends during this tick is
    // still busy to it, and the next tick joins it.
    const int ws = s_write_state.load();
    if (ws == 2) {
        s_ac.gate = G_WRITE_JOIN;
        // The writer sets 2 as its last step, so this join hardly waits.
        s_write_thread.join();
        s_write_state = 0;
        CaptureSnapshot* job = s_ac.job;
        if (job && job->signature) {
            s_ac.job = nullptr;
            // The signature is copied out because the snapshot, with its copy of RAM, is freed
            // below while the request may stay open for many ticks.
            s_ac.sig_pending = job->signature;
            s_ac.retry_frame = frame;
            s_ac.attempts = 0;
            s_ac.initial_failures = p && p->failure_count ? p->failure_count() : 0;
            autocap_provider_request_try(p, frame);
            capture_snapshot_free(job);
        } else if (job) {
            // The failed snapshot stays in job, so the retry writes the same captured memory.
            schedule_retry(job, frame, tick);
        }
        return;
    }
    if (s_ac.job) {
        s_ac.gate = G_WRITE_RETRY;
        CaptureSnapshot* job = s_ac.job;
        // A paced job stops after three retries but stays held.
        if (s_ac.paced && job->retries >= 3) return;
        const bool due = s_ac.paced ? tick >= job->retry_tick : frame >= job->retry_frame;
        if (ws == 1 || !due) return;
        // Cleared so that an old value cannot make a failed retry look written.
        job->signature = 0;
        s_write_state = 1;
        if (!start_thread(job)) {
            s_write_state = 0;
            schedule_retry(job, frame, tick);
        }
        return;
    }
    if (s_ac.sig_pending) {
        s_ac.gate = G_PROVIDER_PENDING;
        autocap_provider_request_try(p, frame);
        return;
    }
    // Paced mode takes no periodic captures; they are started through
    // overlay_autocapture_replay_capture.
    if (!s_ac.enabled || !latch_set() || s_ac.paced) {
        s_ac.gate = G_DISABLED;
        return;
    }
    if (ws == 1) {
        s_ac.gate = G_WRITE_BUSY;
        return;
    }
    // Both clocks must be short to skip, so a sample falls due after 120 frames or 2 seconds,
    // whichever comes first.
    if (frame - s_ac.last_check < 120 && tick - s_ac.last_check_ms < 2000) {
        s_ac.gate = G_INTERVAL;
        return;
    }
    s_ac.last_check = frame;
    s_ac.last_check_ms = tick;
    s_ac.last_sample_ms = tick;
    s_ac.gate = G_NONE;
    const uint64_t disp = overlay_dirty_window_dispatches();
    s_ac.last_delta = disp - s_ac.last_disp;
    // The interpreter's count as it goes: a game in one long interpreted loop shows its activity.
    const uint64_t insns = psx_interp_instructions();
    s_ac.last_insns_delta = insns - s_ac.last_insns;
    // Stored before the activity test, so quiet samples do not add up: 100 dispatches in every
    // window never reach 128.
    s_ac.last_disp = disp;
    s_ac.last_insns = insns;
    // Either kind of activity is enough; only when both are low is the capture skipped.
    if (s_ac.last_delta < 128 && s_ac.last_insns_delta < 100000) return;
    if (turbo_loads_engaged()) return;
    if (p && p->busy && p->busy()) return;
    if (frame < s_ac.next_ok && tick < s_ac.next_ok_ms) return;
    // Set before the attempt, so a capture that fails to start also waits 300 frames or 5 seconds.
    s_ac.next_ok = frame + 300;
    s_ac.next_ok_ms = tick + 5000;
    if (autocap_write_start() && s_ac.observer) s_ac.observer();
}

void overlay_autocapture_replay_set(int mode) {
    // On entering paced mode, a waiting job gets its full three retries, whatever it used before.
    if (mode && !s_ac.paced && s_ac.job) s_ac.job->retries = 0;
    s_ac.paced = mode;
    update_autocap_only();
}

void overlay_autocapture_watch(void (*observer)(void)) {
    s_ac.observer = observer;
    update_autocap_only();
}

// Starts a capture at once, without the activity and interval tests. Returns 0 if one is still
// held or its request is open.
int overlay_autocapture_replay_capture(void) {
    if (!s_ac.enabled || !latch_set() || s_ac.job || s_ac.sig_pending) return 0;
    return autocap_write_start();
}

int overlay_autocapture_replay_has_work(void) {
    if (s_write_state.load() == 1) return 1;
    // Uses the tick's own limit: a paced job with three retries is not written again, so waiting
    // for it would not end.
    if (s_ac.job) return s_ac.paced ? s_ac.job->retries <= 2 : s_frame_count >= s_ac.job->retry_frame;
    if (s_ac.sig_pending) return s_ac.paced || s_frame_count >= s_ac.retry_frame;
    return 0;
}

// Waits for the writer and frees a snapshot that was written, without making a compile request for
// it.
void overlay_autocapture_shutdown(void) {
    // Read before the join, because the writer may move from 1 to 2 while it is waited for.
    const int st = s_write_state.load();
    if (st == 0) return;
    if (s_write_thread.joinable()) s_write_thread.join();
    s_write_state = 0;
    // A failed job waiting for its retry stays for the shutdown's preserve writer.
    if (s_ac.job && (st == 1 || s_ac.job->signature)) {
        if (s_ac.job->signature) {
            capture_snapshot_free(s_ac.job);
            s_ac.job = nullptr;
        }
    }
}

void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_delta) {
    if (enabled) *enabled = s_ac.enabled;
    if (triggers) *triggers = s_ac.triggers;
    if (last_delta) *last_delta = s_ac.last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_ac.last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile) {
    if (backoff) *backoff = s_ac.backoff;
    if (futile) *futile = s_ac.futile;
}

// The index is a Gate value; anything outside 0 to 6 reads as "none".
const char* overlay_autocapture_gate_name(int gate) {
    static const char* const k[] = {"none",     "write-join", "write-retry", "provider-pending",
                                    "disabled", "write-busy", "interval"};
    return gate >= 0 && gate <= 6 ? k[gate] : "none";
}

int overlay_autocapture_gate(void) { return s_ac.gate; }

// Gives 0 when no sample has been taken yet.
uint64_t overlay_autocapture_ms_since_sample(void) {
    const uint64_t t = now_ms();
    return !s_ac.last_sample_ms || t < s_ac.last_sample_ms ? 0 : t - s_ac.last_sample_ms;
}

// Each output may be null and is then skipped; without a job the retry count reads 0.
void overlay_autocapture_get_gates(int* latch, int* write_state, int* job, uint32_t* job_retries, int* sig_pending,
                                   uint32_t* attempts) {
    if (latch) *latch = latch_set();
    if (write_state) *write_state = s_write_state.load();
    if (job) *job = s_ac.job != nullptr;
    if (job_retries) *job_retries = s_ac.job ? s_ac.job->retries : 0;
    if (sig_pending) *sig_pending = s_ac.sig_pending != 0;
    if (attempts) *attempts = s_ac.attempts;
}

}  // extern "C"
