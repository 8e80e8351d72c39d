// A finished setup job's outcome applied to the model: the BIOS taken, the set-up host's step done, or the
// patched disc ready and Play going on where it waited for it.
#include "launcher/app/launcher_job_outcomes.h"

#include "launcher/app/launcher_commit.h"
#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_script.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/jobs/launcher_toolchain.h"

namespace {

void play_refused(LauncherModel* m) {
    launcher_model_launch_finish(m, 0);  // Play is free again
    lm_copy(m->play_refusal, sizeof m->play_refusal, m->status_message);
    launcher_debug_launch_refused();
}

}  // namespace

void launcher_model_poll_prepare_disc(LauncherModel* m) {
    const PrepJob* job = launcher_jobs_poll(m);
    if (!job) return;
    const PrepJob& j = *job;
    if (j.kind == PREP_JOB_PATCH) {
        const int r =
            launcher_rom_patch_outcome(m, j.result != 0, j.output_path, j.patched_sha1, j.patched_crc, j.message);
        // Play waited for the patch: it goes on, or is free again with the reason where it was pressed.
        if (r > 0 && !launch_play_now(m)) play_refused(m);
        else if (r < 0) play_refused(m);
    } else if (j.kind != PREP_JOB_BIOS) {
        launcher_codegen_job_outcome(m, job);
    } else {
        if (j.result && j.output_path[0]) {
            launcher_model_set_bios(m, j.output_path);
            lm_copy(m->job_status, sizeof m->job_status, "BIOS ready.");
        } else {
            lm_copy(m->setup_error, sizeof m->setup_error,
                    j.message[0] ? j.message : "The BIOS could not be prepared.");
            m->job_status[0] = '\0';
        }
    }
}
