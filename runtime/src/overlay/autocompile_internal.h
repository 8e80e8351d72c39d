// The autocompile's module state, shared by the run (request, poll, shutdown)
// and the child-output side (watch and prepare threads, reports). Everything
// that the run's threads share with the main thread is guarded by out_lock.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "psx_overlay.h"

namespace ovac {

constexpr int CMD_CAP = 8192;
constexpr int OUT_CAP = 8192;
constexpr int LINE_CAP = 1024;
constexpr int ERR_CAP = 240;
constexpr int CLASS_CAP = 8;
constexpr int PUB_PATH_CAP = 768;

struct FailClass {
    char name[32];
    uint32_t count;
    char first_line[ERR_CAP];
    char first_error[ERR_CAP];
};

struct PublishItem {
    PublishItem* next;
    OverlayPreparedUnit* unit;
    char path[PUB_PATH_CAP];
};

struct AutocompileState {
    // Configuration.
    char cmd[CMD_CAP];
    char** argv;  // the built command's argument vector; null: cmd through /bin/sh -c
    char cwd[512];
    char cache_dir[512], captures[512];
    char degraded[600];
    int32_t session_interpreted;
    bool out_lock_init;
    // Run.
    std::atomic<int32_t> state{0};
    pid_t pid;  // the child, its own process group; 0 none
    std::thread prepare_thread, watch_thread;
    std::atomic<int32_t> exit_code{-1};
    uint32_t shard_ok, shard_fail, shard_skipped;
    bool shard_result_seen;
    uint32_t publish_drops_run, publish_load_fail_run, publish_parse_fail_run;
    // Health.
    uint32_t runs, fails, consecutive_fails;
    uint64_t retry_not_before_ms;
    bool reported_broken;
    uint32_t rescans, runs_with_result, units_ok_total, shard_fail_total, units_skipped_total, runs_stopped_at_quit;
    char run_tmp[600];     // the running compile's scratch folder ("" none)
    char run_store[1200];  // the capture store as the running compile found it ("" unknown)
    bool run_is_earlier;   // the running compile is of the capture an earlier session left
    // Output (out_lock).
    char out[OUT_CAP];
    int32_t out_len;
    char child_line[LINE_CAP];
    int32_t child_line_len;
    bool child_line_overflow;
    char pending_error[ERR_CAP];
    bool after_compile_error;
    FailClass fail_class[CLASS_CAP];
    uint32_t fail_class_count, fail_lines, fail_lines_unclassed;
    bool classes_full_printed;
    // Publication (out_lock).
    PublishItem *raw_head, *raw_tail, *ready_head, *ready_tail;
    uint32_t ready_count, ready_highwater;
    int32_t preparing, commit_active;
    bool publish_stop, input_done;
    uint32_t prepare_count, prepare_fail, prepare_retry, prepare_giveup;
    uint64_t prepare_total_us, prepare_max_us, prepare_last_us;
};

extern AutocompileState S;
extern std::mutex s_out_lock;
extern std::condition_variable s_publish_cv;

uint64_t tick_ms();
// The output watcher and the publish-prepare thread of one run.
void watch_thread(int read_fd, pid_t pid);
void publish_prepare_thread_main();
int publish_discard_all();
int parse_shard_result();
// Starts the compile command (argv[0] a path) in a process group of its own
// under a keeper that kills the group should the runtime die; its output and
// error go to write_fd. The keeper's id (the group's) or -1.
pid_t spawn_compile_child(char* const* argv, char* const* envp, int write_fd, const char* cwd);
// Resets the per-run output state (out_lock held).
void reset_run_output_locked();
// The capture store's identity for the mark of a finished compile; false when it has none.
bool store_identity(char* out, size_t cap);
void note_store_compiled(const char* identity);

}  // namespace ovac
