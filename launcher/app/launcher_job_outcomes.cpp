// A finished setup job's outcome applied to the model: the BIOS taken, the set-up host's step done, or the
// patched disc ready and Play going on where it waited for it.
#include "launcher/app/launcher_job_outcomes.h"

#include <cstdio>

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

// A failed job brings the wizard back on its BIOS and disc page.
void wizard_return(LauncherModel* m) {
    if (!m->codegen.setup_required) return;
    m->setup_wizard_open = 1;
    m->codegen.setup_page = 1;
}

// A finished generate, rebuild or build-tools job applied to the model.
void launcher_codegen_job_outcome(LauncherModel* m, const PrepJob* j) {
    LauncherCodegenState& c = m->codegen;
    const bool ok = j->result && (j->kind == PREP_JOB_TOOLCHAIN || j->output_path[0]);
    if (j->kind == PREP_JOB_TOOLCHAIN) {
        m->job_title[0] = '\0';
        if (ok) {
            c.toolchain_present = 1;
            c.toolchain_has_update = c.toolchain_update_skipped = 0;
            c.setup_page = 1;
            m->setup_error[0] = '\0';
            lm_copy(m->job_status, sizeof m->job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
        } else {
            m->job_status[0] = '\0';
            lm_copy(m->setup_error, sizeof m->setup_error, j->message[0] ? j->message : "Toolchain install failed.");
        }
        return;
    }
    if (j->kind == PREP_JOB_REBUILD || j->kind == PREP_JOB_PGO || j->kind == PREP_JOB_FMV_TIMING) {
        const bool pgo = j->kind == PREP_JOB_PGO, timing = j->kind == PREP_JOB_FMV_TIMING;
        if (!ok) {
            // A BIOS that waited for this build goes back to the one before it.
            lm_bios_revert_uncommitted(m);
            m->job_status[0] = '\0';
            lm_copy(m->setup_error, sizeof m->setup_error,
                    j->message[0] ? j->message
                        : pgo     ? "FMV optimize failed."
                        : timing  ? "FMV timing apply failed."
                                  : "Rebuild failed.");
            wizard_return(m);
            return;
        }
        lm_copy(m->built_exe_path, sizeof m->built_exe_path, j->output_path);
        lm_bios_commit_uncommitted(m);
        c.build_done = 1;
        m->setup_error[0] = '\0';
        const char* done = pgo ? "FMV optimize complete" : timing ? "FMV timing applied" : "Build complete";
        char line[96];
        if (c.restart_after_build) {
            std::snprintf(line, sizeof line, "%s \xE2\x80\x94 restarting\xE2\x80\xA6", done);
            m->close_request = 3;
        } else {
            std::snprintf(line, sizeof line, "%s.", done);
        }
        lm_copy(m->job_status, sizeof m->job_status, line);
        return;
    }
    if (!ok) {
        lm_bios_revert_uncommitted(m);
        m->job_status[0] = '\0';
        lm_copy(m->setup_error, sizeof m->setup_error, j->message[0] ? j->message : "Disc prepare failed.");
        wizard_return(m);
        return;
    }
    char disc[512];
    lm_copy(disc, sizeof disc, j->output_path);
    launcher_model_set_rom(m, disc);
    m->setup_error[0] = '\0';
    if (m->game.rebuild_after_generate && m->game.rebuild_game) {
        launcher_model_begin_rebuild_locked(m);
        return;
    }
    lm_bios_commit_uncommitted(m);
    c.build_done = 1;
    lm_copy(m->job_status, sizeof m->job_status, m->game.codegen_done_text ? m->game.codegen_done_text : "Disc ready.");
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
