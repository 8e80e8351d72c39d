// Setup jobs: one host callback at a time on the prepare thread, polled by
// the frame loop. The launcher never leaves while the worker still runs.
#pragma once
#include <stdint.h>

#include "launcher.h"

struct LauncherModel;

enum { PREP_JOB_BIOS = 5 };

struct PrepJob {
    LauncherModel* owner;
    char input_path[512];
    char output_path[512];
    char message[640];
    char progress_text[256];
    float progress;
    int32_t kind;
    int32_t result;
    int32_t done;
    int32_t progress_updated;
    volatile int32_t cancel;
    // Copied when the job starts, so the worker never reads the model's table.
    VantroLauncherBiosPrepareFn bios_prepare;
    void* user;
};

void prep_progress_cb(void* job, float fraction, const char* text);
// Polled once per frame; applies a finished job's outcome to the model.
void launcher_model_poll_prepare_disc(LauncherModel* m);
// Starts the BIOS job on the settings' BiosPath; nothing while a job runs.
void launcher_model_begin_bios_prepare(LauncherModel* m);
// Asks a running job to stop; the poll collects it when it has.
void launcher_jobs_request_cancel(void);
// Asks a running job to stop and waits for its worker; harmless without one.
void launcher_jobs_shutdown(LauncherModel* m);
