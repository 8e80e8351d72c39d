// Play's last step before the game: the mod selection committed for the
// chosen disc, at once or after a background preparation, and the job class
// that also carries the native save import.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct LauncherModel;
struct LauncherTheme;
struct VantroLauncherCModProvider;

using LauncherJobProgress = int (*)(void* job, float fraction, const char* text);
using LauncherJobOperation = int (*)(void* ctx, const char* path);
using LauncherJobLongOperation = int (*)(void* ctx, const char* path, LauncherJobProgress progress, void* job);
using LauncherJobError = const char* (*)(void* ctx);

class LauncherModCommitJob {
  public:
    LauncherModCommitJob() = default;
    LauncherModCommitJob(const LauncherModCommitJob&) = delete;
    LauncherModCommitJob& operator=(const LauncherModCommitJob&) = delete;
    virtual ~LauncherModCommitJob();

    bool queue(LauncherJobOperation operation, LauncherJobError error_source, void* context, const char* path,
               LauncherJobLongOperation job_operation);
    void start();
    // The progress callback job operations receive; 0 asks them to stop.
    static int report(void* job, float fraction, const char* text);
    void join();
    bool cancellable() const { return job_operation != nullptr; }

    std::thread worker;
    // Written by the worker as its last act, read by the frame loop.
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    float progress = -1.0f;
    char status[1024] = "";
    bool busy = false;
    bool start_pending = false;
    bool succeeded = false;
    LauncherJobOperation operation = nullptr;
    LauncherJobLongOperation job_operation = nullptr;
    LauncherJobError error_source = nullptr;
    void* context = nullptr;
    std::string path;
    char failure_text[1024] = "";

  private:
    void run();
};

// The preparation of Play: 1 nothing left to do, 2 a job runs or is queued, 3 failed.
class LauncherModPreparation : public LauncherModCommitJob {
  public:
    int launch(const VantroLauncherCModProvider* provider, bool immediate, const char* path);
    int prepare_if_changed(const VantroLauncherCModProvider* provider, bool immediate, const char* path);
    // 0 not finished, 1 prepared, 2 prepared and committed, 3 failed or canceled, 4 finished while closing.
    int finish(bool closing);
    const char* text() const { return message[0] ? message : failure_text; }

    const VantroLauncherCModProvider* provider = nullptr;
    std::string prepared_path;
    bool cache_valid = false;
    uint8_t launch_after = 0;
    bool last_failed = false;
    char message[1024] = "";

  private:
    int commit_on_ui(const char* path);
};

// The frame loop's mod commit while it runs; null before and after.
extern LauncherModPreparation* s_launch_commit;
// The mod commit or the save import still working.
bool launcher_jobs_busy(void);

int press_play(LauncherModel* m);
bool launch_play_now(LauncherModel* m);
bool mod_commit_launch(LauncherModel* m);
void draw_provider_job_progress(const LauncherTheme* t, const char* window, const char* message,
                                LauncherModCommitJob& job, bool closing);
