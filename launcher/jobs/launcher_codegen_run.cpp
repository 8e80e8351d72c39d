// The set-up host's work on the job thread: generate, rebuild, optimise or install the build tools through
// the host's callbacks, with the job's progress.
#include "launcher/app/launcher_model.h"
#include "launcher/jobs/launcher_job_progress.h"
#include "launcher/jobs/launcher_toolchain.h"

namespace {

// A build job on the job's disc: the host's callback, or the message of its absence.
int run_build(PrepJob* j, decltype(VantroLauncherCGameInfo::rebuild_game) build, const char* missing) {
    if (build)
        return build(j->input_path, j->output_path, sizeof j->output_path, j->message, sizeof j->message,
                     prep_progress_cb, j);
    lm_copy(j->message, sizeof j->message, missing);
    return 0;
}

}  // namespace

int launcher_codegen_run_job(PrepJob* j) {
    switch (j->kind) {
    case PREP_JOB_REBUILD: return run_build(j, j->rebuild_game, "No rebuild callback.");
    case PREP_JOB_PGO: return run_build(j, j->pgo_optimize, "No PGO optimize callback.");
    case PREP_JOB_FMV_TIMING: return run_build(j, j->fmv_timing_optimize, "No FMV timing optimize callback.");
    case PREP_JOB_TOOLCHAIN:
        if (j->ensure_toolchain) {
            const int r = j->ensure_toolchain(j->toolchain_action, j->toolchain_zip[0] ? j->toolchain_zip : nullptr,
                                              j->message, sizeof j->message, prep_progress_cb, j);
            if (r) lm_copy(j->output_path, sizeof j->output_path, "ok");
            return r;
        }
        lm_copy(j->message, sizeof j->message, "No toolchain ensure callback.");
        return 0;
    default:
        if (j->prepare_generate)
            return j->prepare_generate(j->input_path, j->output_path, sizeof j->output_path, j->message,
                                       sizeof j->message, prep_progress_cb, j);
        lm_copy(j->message, sizeof j->message, "No prepare callback.");
        return 0;
    }
}
