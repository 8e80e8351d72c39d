// Setup jobs: one host callback at a time on the prepare thread, polled by
// the frame loop. The launcher never leaves while the worker still runs.
#pragma once
#include <stdint.h>

#include "launcher/launcher.h"

struct LauncherModel;

enum { PREP_JOB_DISC = 0, PREP_JOB_REBUILD = 1, PREP_JOB_TOOLCHAIN = 2, PREP_JOB_PGO = 3, PREP_JOB_BIOS = 5, PREP_JOB_PATCH = 6 };

struct PrepJob {
    LauncherModel* owner;
    char input_path[512];
    char output_path[512];
    char message[640];
    char progress_text[256];
    char toolchain_zip[512];
    // The patch job: the patch file, the cache folder, and the patched image's digests.
    char patch_path[512];
    char cache_dir[512];
    char patched_sha1[41];
    char patched_crc[9];
    float progress;
    int32_t kind;
    int32_t toolchain_action;  // 0 zip or installed tools, 1 download, 2 download an update
    int32_t result;
    int32_t done;
    int32_t progress_updated;
    volatile int32_t cancel;
    // Copied when the job starts, so the worker never reads the model's table.
    VantroLauncherBiosPrepareFn bios_prepare;
    void* user;
    decltype(VantroLauncherCGameInfo::prepare_generate) prepare_generate;
    decltype(VantroLauncherCGameInfo::rebuild_game) rebuild_game;
    decltype(VantroLauncherCGameInfo::pgo_optimize) pgo_optimize;
    decltype(VantroLauncherCGameInfo::ensure_toolchain) ensure_toolchain;
};

void prep_progress_cb(void* job, float fraction, const char* text);
// Polled once per frame; applies a finished job's outcome to the model.
void launcher_model_poll_prepare_disc(LauncherModel* m);
// A new job of the kind on the input: the record zeroed and filled with the
// model's callbacks; fill what else it needs, then launch it.
PrepJob* launcher_jobs_prepare(LauncherModel* m, int kind, const char* input);
void launcher_jobs_launch(LauncherModel* m, const char* title, const char* status);
// Starts the BIOS job on the settings' BiosPath; nothing while a job runs.
void launcher_model_begin_bios_prepare(LauncherModel* m);
// Starts patching the chosen disc for Play; Play goes on when the job succeeds.
void launcher_model_begin_rom_patch(LauncherModel* m);
// Asks a running job to stop; the poll collects it when it has.
void launcher_jobs_request_cancel(void);
// Asks a running job to stop and waits for its worker; harmless without one.
void launcher_jobs_shutdown(LauncherModel* m);
