// The prepare thread. The worker is joined, never detached: a launcher that
// returned while the worker still ran would leave it writing into files and
// a model that no longer exist.
#include "launcher/jobs/launcher_jobs.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher/app/launcher_model.h"
#include "launcher/jobs/launcher_toolchain.h"
#include "launcher/look/launcher_cover.h"
#include "launcher/jobs/launcher_patch_cache.h"
#include "launcher/jobs/rom_patch.h"
#include "common/log.h"

namespace {

// Patched discs kept in the cache folder; the least recently played go first.
constexpr size_t kPatchedDiscsKept = 3;
// One record serves each job in turn. Progress and done pass between the threads under
// launcher_jobs_lock, and cancel is atomic; the rest is filled in before launch and left to the
// worker until done is set.
PrepJob g_prep_job;
std::thread g_prep_thread;

// The kind picks the work: patching is done here, BIOS work goes through its callback, and the
// other kinds go to launcher_codegen_run_job.
void prep_thread_main(PrepJob* job) {
    job->output_path[0] = job->message[0] = '\0';
    job->result = 0;
    int r = 0;
    if (job->kind == PREP_JOB_PATCH) {
        LauncherPatchedDisc done{};
        std::string why;
        // The same source with the same patch was patched before: that result is played again.
        prep_progress_cb(job, -1.0f, "Checking for an earlier patched copy…");
        const std::string stamp = launcher_patch_cache_stamp(job->input_path);
        std::string key;
        // The key is worked out only when the stamp finds nothing. The else branch runs after both
        // lookups failed, so the key is filled in by then.
        if (launcher_patch_cache_find_stamped(job->cache_dir, stamp, job->patch_path, &done) ||
            launcher_patch_cache_find(job->cache_dir, key = launcher_patch_cache_key(job->input_path, job->patch_path),
                                      stamp, &done)) {
            r = 1;
            PSX_I(VUI, "patched disc reused: %s\n", done.path);
        } else {
            const std::string folder = launcher_patch_cache_folder(job->cache_dir, key);
            r = launcher_patch_disc(
                job->input_path, job->patch_path, folder.empty() ? job->cache_dir : folder.c_str(),
                [job](float f) {
                    prep_progress_cb(job, f, "Patching the disc image…");
                    // Returning false asks the patcher to stop, so a cancel is noticed at a
                    // progress report.
                    return !__atomic_load_n(&job->cancel, __ATOMIC_ACQUIRE);
                },
                &done, why);
            if (r) {
                // Only a successful patch is recorded, and that happens before the cache is
                // pruned.
                launcher_patch_cache_remember(job->cache_dir, key, stamp, done);
                if (const std::string gone = launcher_patch_cache_prune(job->cache_dir, kPatchedDiscsKept);
                    !gone.empty())
                    PSX_I(VUI, "patch cache: removed the oldest patched discs: %s\n", gone.c_str());
            }
        }
        if (r) {
            lm_copy(job->output_path, sizeof job->output_path, done.path);
            lm_copy(job->patched_sha1, sizeof job->patched_sha1, done.sha1);
            lm_copy(job->patched_crc, sizeof job->patched_crc, done.crc);
        } else {
            lm_copy(job->message, sizeof job->message, why.c_str());
        }
    } else if (job->kind != PREP_JOB_BIOS) {
        r = launcher_codegen_run_job(job);
    } else if (job->bios_prepare) {
        r = job->bios_prepare(job->user, job->input_path, job->message, sizeof job->message, prep_progress_cb, job,
                              &job->cancel);
        // On success the BIOS callback's message is taken as the output path, as the call passes
        // it no separate buffer for one.
        if (r) lm_copy(job->output_path, sizeof job->output_path, job->message);
    } else {
        lm_copy(job->message, sizeof job->message, "No BIOS prepare callback.");
    }
    job->message[sizeof job->message - 1] = '\0';
    job->result = r;
    // Done is set last and under the lock, so a poll that sees it also sees the result, paths and
    // message written before it.
    std::lock_guard<std::mutex> lock(launcher_jobs_lock());
    job->done = 1;
}

// Joining a thread that is not joinable throws; the test lets this run before the first job and
// after an earlier join.
void join_worker() {
    if (g_prep_thread.joinable()) g_prep_thread.join();
}

}  // namespace

PrepJob* launcher_jobs_prepare(LauncherModel* m, int kind, const char* input) {
    // The old worker must have ended before its record is zeroed. This waits for it without asking
    // it to cancel.
    join_worker();
    PrepJob& j = g_prep_job;
    // This works only while PrepJob stays plain data; a std::string member would be corrupted.
    std::memset(&j, 0, sizeof j);
    j.owner = m;
    j.progress = -1.0f;
    j.kind = kind;
    j.bios_prepare = m->game.bios_prepare;
    j.user = m->game.bios_user;
    j.prepare_generate = m->game.prepare_generate;
    j.rebuild_game = m->game.rebuild_game;
    j.pgo_optimize = m->game.pgo_optimize;
    j.fmv_timing_optimize = m->game.fmv_timing_optimize;
    j.ensure_toolchain = m->game.ensure_toolchain;
    lm_copy(j.input_path, sizeof j.input_path, input ? input : "");
    return &j;
}

void launcher_model_begin_bios_prepare(LauncherModel* m) {
    if (!m || m->job_running || !m->game.bios_prepare || !m->settings.BiosPath[0]) return;
    launcher_jobs_prepare(m, PREP_JOB_BIOS, m->settings.BiosPath);
    launcher_jobs_launch(
        m, m->game.bios_prepare_title ? m->game.bios_prepare_title : "Prepare this BIOS",
        m->game.bios_prepare_status ? m->game.bios_prepare_status : "Compiling your BIOS for this build…");
}

void launcher_jobs_launch(LauncherModel* m, const char* title, const char* status) {
    m->job_running = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->setup_error[0] = m->setup_error_seen[0] = '\0';
    m->setup_error_reveal = 0;
    lm_copy(m->job_title, sizeof m->job_title, title);
    lm_copy(m->job_status, sizeof m->job_status, status);
    try {
        // Assigning over a joinable thread ends the program, so launcher_jobs_prepare, which joins
        // the old one, must come first.
        g_prep_thread = std::thread(prep_thread_main, &g_prep_job);
    } catch (...) {
        // Without this the poll would keep waiting for a done flag that no worker will set.
        m->job_running = 0;
        lm_copy(m->setup_error, sizeof m->setup_error, "Failed to start prepare thread.");
        m->job_status[0] = '\0';
    }
}

PrepJob* launcher_jobs_poll(LauncherModel* m) {
    if (!m || !m->job_running) return nullptr;
    m->job_spinner += 1.0f / 60.0f;
    if (m->job_spinner >= 1.0f) m->job_spinner -= 1.0f;
    int done;
    {
        std::lock_guard<std::mutex> lock(launcher_jobs_lock());
        if (g_prep_job.progress_updated) {
            m->job_progress = g_prep_job.progress;
            if (g_prep_job.progress_text[0]) lm_copy(m->job_status, sizeof m->job_status, g_prep_job.progress_text);
            g_prep_job.progress_updated = 0;
        }
        // A finished job is handed only to the model that started it.
        done = g_prep_job.done && g_prep_job.owner == m;
    }
    if (!done) return nullptr;
    // Setting done was the worker's last step, so this join is short. The returned record stays
    // readable until the next launcher_jobs_prepare zeroes it.
    join_worker();
    PrepJob& j = g_prep_job;
    j.owner = nullptr;
    m->job_running = 0;
    m->job_progress = -1.0f;
    return &j;
}

// Sets the flag and returns without waiting. The patch job reads it in its progress callback, and
// the BIOS callback is given a pointer to it.
void launcher_jobs_request_cancel(void) { __atomic_store_n(&g_prep_job.cancel, 1, __ATOMIC_RELEASE); }

void launcher_jobs_shutdown(LauncherModel* m) {
    // A job that finished but was not yet polled is still joinable, so it goes on to be joined
    // below and its result is not handed out.
    if (!g_prep_thread.joinable()) return;
    launcher_jobs_request_cancel();
    join_worker();
    if (m && g_prep_job.owner == m) {
        g_prep_job.owner = nullptr;
        m->job_running = 0;
    }
}

void launcher_model_release(LauncherModel* m) {
    if (!m) return;
    launcher_jobs_shutdown(m);
    launcher_cover_job_join();
}
