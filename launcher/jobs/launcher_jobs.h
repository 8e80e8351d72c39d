// Setup jobs: one host callback at a time on the prepare thread, polled by
// the frame loop. The launcher never leaves while the worker still runs.
#pragma once
#include <stdint.h>

#include "launcher/jobs/launcher_job_progress.h"

struct LauncherModel;

// Polled once per frame: the progress copied to the model; the job once it has finished (its worker joined),
// else null.
PrepJob* launcher_jobs_poll(LauncherModel* m);
// A new job of the kind on the input: the record zeroed and filled with the
// model's callbacks; fill what else it needs, then launch it.
PrepJob* launcher_jobs_prepare(LauncherModel* m, int kind, const char* input);
void launcher_jobs_launch(LauncherModel* m, const char* title, const char* status);
// Starts the BIOS job on the settings' BiosPath; nothing while a job runs.
void launcher_model_begin_bios_prepare(LauncherModel* m);
// Asks a running job to stop; the poll collects it when it has.
void launcher_jobs_request_cancel(void);
// Asks a running job to stop and waits for its worker; harmless without one.
void launcher_jobs_shutdown(LauncherModel* m);
// The model's workers stopped and joined (the prepare job, the cover fetch); the model itself stays.
void launcher_model_release(LauncherModel* m);
