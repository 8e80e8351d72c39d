// The job's progress as the worker reports it, under the one lock the frame loop's poll takes too.
#include "launcher/jobs/launcher_job_progress.h"

#include <mutex>

#include "launcher/app/launcher_model.h"

std::mutex& launcher_jobs_lock(void) {
    static std::mutex lock;
    return lock;
}

void prep_progress_cb(void* job, float fraction, const char* text) {
    PrepJob* j = static_cast<PrepJob*>(job);
    if (!j) return;
    std::lock_guard<std::mutex> lock(launcher_jobs_lock());
    j->progress = fraction;
    if (text && *text) lm_copy(j->progress_text, sizeof j->progress_text, text);
    j->progress_updated = 1;
}
