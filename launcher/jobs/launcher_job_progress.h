// One setup job's record, shared by the frame loop and the worker: what it works on, its progress and its
// result. The host's callbacks are copied in when the job starts.
#pragma once
#include <stdint.h>

#include <mutex>

#include "launcher/launcher.h"

struct LauncherModel;

enum {
    PREP_JOB_DISC = 0,
    PREP_JOB_REBUILD = 1,
    PREP_JOB_TOOLCHAIN = 2,
    PREP_JOB_PGO = 3,
    PREP_JOB_FMV_TIMING = 4,
    PREP_JOB_BIOS = 5,
    PREP_JOB_PATCH = 6
};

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
    decltype(VantroLauncherCGameInfo::fmv_timing_optimize) fmv_timing_optimize;
    decltype(VantroLauncherCGameInfo::ensure_toolchain) ensure_toolchain;
};

// The lock between the worker's progress and the poll.
std::mutex& launcher_jobs_lock(void);
void prep_progress_cb(void* job, float fraction, const char* text);
