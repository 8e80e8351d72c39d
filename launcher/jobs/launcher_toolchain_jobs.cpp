// The set-up host's jobs: generate the game's sources from the chosen disc,
// the rebuild that follows it (which ends the launcher for a relaunch), and
// installing or checking the build tools.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/jobs/launcher_jobs.h"
#include "launcher/app/launcher_model.h"
#include "launcher/jobs/launcher_toolchain.h"
#include "common/log.h"

namespace {

// An update the user chose to skip no longer holds up the tools step. The test for going on and
// the start of an install both ask here, so they agree.
bool update_wanted(const LauncherCodegenState& c) { return c.toolchain_has_update && !c.toolchain_update_skipped; }

}  // namespace

// A call while a job runs, or for a host without a generate callback, does nothing and says
// nothing; a path of 512 characters or more leaves a message instead. The disc becomes the model's
// ROM before the choices are kept and the job starts, so model, host and job name the same disc.
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (!m || m->job_running || !m->game.prepare_generate || !path || !*path) return;
    if (std::strlen(path) >= 512) {
        lm_copy(m->setup_error, sizeof m->setup_error, "The system source path is too long.");
        return;
    }
    if (std::strcmp(m->rom_path, path)) launcher_model_set_rom(m, path);
    // The host keeps the choices where the generator and the product read them.
    if (m->game.persist_setup) m->game.persist_setup(m->game.persist_setup_user, path, m->settings.BiosPath);
    launcher_jobs_prepare(m, PREP_JOB_DISC, path);
    launcher_jobs_launch(m, "",
                         m->game.codegen_busy_text ? m->game.codegen_busy_text : "Preparing disc image\xE2\x80\xA6");
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (!m || m->job_running || !m->game.rebuild_game) return;
    if (!m->rom_path[0]) {
        lm_copy(m->setup_error, sizeof m->setup_error, "Select a ROM before rebuilding.");
        return;
    }
    // launcher_model_begin_rebuild_locked shows job_title as it stands, so a rebuild started from
    // here first clears what an earlier job left there.
    m->job_title[0] = '\0';
    launcher_model_begin_rebuild_locked(m);
}

// Makes no checks of its own: the caller sees to it that m is set, no job is running and the host
// offers rebuild_game, as launcher_model_start_rebuild does. The title is taken from the model, so
// a caller can keep the one already shown.
void launcher_model_begin_rebuild_locked(LauncherModel* m) {
    launcher_jobs_prepare(m, PREP_JOB_REBUILD, m->rom_path);
    launcher_jobs_launch(m, m->job_title,
                         m->game.rebuild_busy_text ? m->game.rebuild_busy_text : "Building game\xE2\x80\xA6");
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->game.pgo_optimize) m->pgo_confirm = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    // The conditions are tested again, since a job may have started while the dialog was open and
    // the script command pgo-accept comes here without a request. The flag is lowered before the
    // disc check, so the dialog is closed when that message shows.
    if (!m || m->job_running || !m->game.pgo_optimize) return;
    m->pgo_confirm = 0;
    if (!m->rom_path[0]) {
        lm_copy(m->setup_error, sizeof m->setup_error, "Select a disc image before optimizing FMV.");
        return;
    }
    launcher_jobs_prepare(m, PREP_JOB_PGO, m->rom_path);
    launcher_jobs_launch(m, "Optimize FMV Playback",
                         m->game.pgo_busy_text
                             ? m->game.pgo_busy_text
                             : "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6");
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->game.fmv_timing_optimize) m->fmv_timing_confirm = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->fmv_timing_confirm = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    // The same order as for the FMV optimization above, with its own flag, callback and job kind,
    // so a host may offer either one without the other.
    if (!m || m->job_running || !m->game.fmv_timing_optimize) return;
    m->fmv_timing_confirm = 0;
    if (!m->rom_path[0]) {
        lm_copy(m->setup_error, sizeof m->setup_error, "Select a disc image before applying FMV timing.");
        return;
    }
    launcher_jobs_prepare(m, PREP_JOB_FMV_TIMING, m->rom_path);
    launcher_jobs_launch(m, "Apply FMV Timing Opt",
                         m->game.fmv_timing_busy_text ? m->game.fmv_timing_busy_text
                                                      : "Regenerating sources and rebuilding\xE2\x80\xA6");
}

// Without a tools step there is nothing to wait for, hence true even for no model. Otherwise it
// takes usable tools or a way to get them: with tools present, an update offered, no download and
// no zip, the answer is false until launcher_model_skip_toolchain_update makes update_wanted
// false.
bool launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m || !m->codegen.toolchain_mode) return true;
    if (m->job_running) return false;
    const LauncherCodegenState& c = m->codegen;
    return (c.toolchain_present && !update_wanted(c)) || c.toolchain_download || c.toolchain_zip[0];
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
    LauncherCodegenState& c = m->codegen;
    if (!c.toolchain_mode || !c.toolchain_present || !c.toolchain_has_update) return;
    c.toolchain_update_skipped = 1;
    c.setup_page = 1;
    m->setup_error[0] = '\0';
    lm_copy(m->job_status, sizeof m->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->job_running) return;
    LauncherCodegenState& c = m->codegen;
    if (!c.toolchain_mode) {
        c.toolchain_present = 1;
        c.setup_page = 1;
        return;
    }
    const bool update = update_wanted(c);
    // toolchain_ready is asked only when the model has no tools on record and no update is wanted;
    // a yes is then kept in toolchain_present. This comes before the test for ensure_toolchain, so
    // a host that cannot install still passes with tools in place.
    if ((c.toolchain_present && !update) ||
        (!c.toolchain_present && !update && m->game.toolchain_ready && m->game.toolchain_ready())) {
        c.toolchain_present = 1;
        c.setup_page = 1;
        m->setup_error[0] = '\0';
        lm_copy(m->job_status, sizeof m->job_status, "Using existing portable toolchain.");
        return;
    }
    if (!m->game.ensure_toolchain) {
        lm_copy(m->setup_error, sizeof m->setup_error, "Toolchain install is not available in this build.");
        return;
    }
    if (!c.toolchain_download && !c.toolchain_zip[0]) {
        lm_copy(m->setup_error, sizeof m->setup_error,
                "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    PrepJob* j = launcher_jobs_prepare(m, PREP_JOB_TOOLCHAIN, "");
    // 0 installs from the zip, 1 downloads, 2 downloads an update. Download wins over a zip that
    // is also set, and the zip is then not handed to the job. An update from a zip alone is action
    // 0, though its title says updating.
    j->toolchain_action = c.toolchain_download ? (update ? 2 : 1) : 0;
    if (!c.toolchain_download) lm_copy(j->toolchain_zip, sizeof j->toolchain_zip, c.toolchain_zip);
    launcher_jobs_launch(m, update ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6",
                         !c.toolchain_download ? "Installing toolchain from zip\xE2\x80\xA6"
                             : update          ? "Downloading toolchain update\xE2\x80\xA6"
                                               : "Downloading portable cmake/clang\xE2\x80\xA6");
}

// 0 means that the command was known, not that its action was taken: rebuild returns 0 also while
// another job is running.
int launcher_codegen_script_command(LauncherModel* m, const char* cmd) {
    // On a match arg points at the rest of cmd, without a copy: generate:/d/a.cue gives /d/a.cue.
    const auto take = [cmd](const char* prefix, const char** arg) {
        const size_t n = std::strlen(prefix);
        if (std::strncmp(cmd, prefix, n)) return false;
        *arg = cmd + n;
        return true;
    };
    const char* a;
    LauncherCodegenState& c = m->codegen;
    if (take("toolchain-zip:", &a))
        return lm_copy(c.toolchain_zip, sizeof c.toolchain_zip, a), m->setup_error[0] = '\0', 0;
    if (!std::strcmp(cmd, "toolchain-download")) return c.toolchain_download = 1, 0;
    if (!std::strcmp(cmd, "toolchain-next")) return launcher_model_start_ensure_toolchain(m), 0;
    if (!std::strcmp(cmd, "pgo-accept")) return launcher_model_pgo_confirm_accept(m), 0;
    if (!std::strcmp(cmd, "fmv-timing")) return launcher_model_request_fmv_timing_optimize(m), 0;
    if (take("generate:", &a)) return launcher_model_start_prepare_disc(m, a), 0;
    if (!std::strcmp(cmd, "rebuild")) return launcher_model_start_rebuild(m), 0;
    if (!std::strcmp(cmd, "codegen")) {
        PSX_D(DBG,
              "codegen host=%d required=%d page=%d wizard=%d tools_offered=%d tools=%d job=%d built=%d "
              "close=%d exe=%s\n[dbg] codegen status: %s\n[dbg] codegen error: %s\n[dbg] codegen action: %s | %s\n",
              c.setup_host, c.setup_required, c.setup_page, m->setup_wizard_open, c.toolchain_mode, c.toolchain_present,
              m->job_running, c.build_done, m->close_request, m->built_exe_path, m->job_status, m->setup_error,
              m->game.codegen_action_label ? m->game.codegen_action_label : "",
              m->game.codegen_action_description ? m->game.codegen_action_description : "");
        return 0;
    }
    return -1;
}
