// The set-up host's steps in the launcher: the build tools, the generate job
// on the chosen disc and the rebuild that follows it, for a game whose host
// generates and rebuilds its sources from the user's disc.
#pragma once
#include <stdint.h>

struct LauncherModel;
struct LauncherTheme;
struct PrepJob;

struct LauncherCodegenState {
    int32_t setup_host;      // the host generates and rebuilds the game
    int32_t setup_required;  // sources missing (or the set-up forced)
    int32_t setup_page;      // 0 build tools, 1 BIOS and disc
    int32_t toolchain_mode;  // the build-tools step is offered
    int32_t toolchain_download;
    int32_t toolchain_present;
    int32_t toolchain_has_update;
    int32_t toolchain_update_skipped;
    char toolchain_zip[512];
    char installed_version[32];
    char latest_version[32];
    int32_t build_done;
    int32_t restart_after_build;
};

// From the game information, at model initialisation.
// Job kinds 0 (generate), 1 (rebuild) and 2 (build tools) on the worker; the callback's result.
int launcher_codegen_run_job(PrepJob* job);

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
void launcher_model_start_rebuild(LauncherModel* m);
// The profile-guided FMV rebuild: asked for on the System card, confirmed in a dialog, then the job.
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_begin_rebuild_locked(LauncherModel* m);
// The FMV timing rebuild: the same road, for a host that offers it.
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
bool launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);

// The wizard's build-tools page while it is due; false when the media page shows.
bool launcher_toolchain_step_due(const LauncherModel* m);
void draw_toolchain_step(LauncherModel* m, const LauncherTheme* t);
// The generate section of the media page (nothing without the host's generate job).
void draw_generate_section(LauncherModel* m, const LauncherTheme* t);
// Automation commands of these steps; -1 when the command is not one of them.
int launcher_codegen_script_command(LauncherModel* m, const char* cmd);
