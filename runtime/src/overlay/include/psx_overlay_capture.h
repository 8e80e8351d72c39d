// Overlay capture, the autocapture tick, the autocompile (the code provider)
// and the overlay worker: how code the game loads at run time is recorded,
// compiled by the compile command into units, and taken in by the loader.
// Built in runtime/src/overlay/.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Capture ----
int overlay_capture_set_path(const char* path);
void overlay_capture_set_out_dir(const char* folder);
void overlay_capture_init(const char* folder);
void overlay_capture_set_enabled(int on);
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
uint64_t overlay_capture_write_json(void);
uint64_t overlay_capture_write_current(const char* reason, uint32_t first, uint32_t end, int widen);
int overlay_capture_count(void);
uint32_t overlay_capture_get_region_crc(uint32_t offset, uint32_t size);
void overlay_capture_wait_pending(void);
const char* overlay_capture_path(void);
// Counters of the preserve queue: queued, peak, synchronous commits, lost, write failures, abandoned.
void overlay_capture_get_preserve_counts(uint32_t* queued, uint32_t* peak, uint32_t* sync, uint32_t* lost,
                                         uint32_t* failures, uint32_t* abandoned);
// Forgets every entry and setting (tests, a new machine in the same process).
void overlay_capture_reset(void);

// ---- Autocapture ----
void overlay_autocapture_tick(void);
void overlay_autocapture_set_enabled(int on);
void overlay_autocapture_replay_set(int mode);
void overlay_autocapture_watch(void (*observer)(void));
int overlay_autocapture_replay_capture(void);
int overlay_autocapture_replay_has_work(void);
void overlay_autocapture_shutdown(void);
void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
const char* overlay_autocapture_gate_name(int gate);
int overlay_autocapture_gate(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int* latch, int* write_state, int* job, uint32_t* job_retries, int* sig_pending,
                                   uint32_t* attempts);

// ---- Code provider and autocompile ----
struct OverlayCodeProvider {
    const char* name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll)(void);
    unsigned (*failure_count)(void);
};
const OverlayCodeProvider* code_provider_active(void);
int code_provider_init(const char* backend, int toolchain_available);
int code_provider_session_seal_interpreted(void);
int code_provider_session_end_interpreted(void);
int code_provider_session_interpreted_sealed(void);

// argv: the compile command as an argument vector (null-terminated; the
// built command); null with cmd: a user-supplied command line run by /bin/sh -c.
void autocompile_configure(const char* cmd, const char* cwd);
void autocompile_configure_argv(const char* const* argv, const char* cwd);
void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
int autocompile_configured(void);
int autocompile_busy(void);
int autocompile_request(void);
void autocompile_poll_main(void);
// Ends a run at once: the child's whole group is killed, its threads joined;
// the units it published stay (each was written whole), the rest is dropped.
void autocompile_shutdown(void);
// A game that ended by itself, within seconds maybe: lets a running compile
// of the capture an earlier session left finish, for at most 30 s, committing
// what it publishes. A quit never calls this.
void autocompile_finish_earlier_capture(void);
unsigned autocompile_failure_count(void);
const char* autocompile_degraded_reason(void);
void autocompile_set_degraded(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int autocompile_toolchain_available(void);
int autocompile_check_toolchain_hash(const char* include_dir, uint32_t runtime_hash);
int autocompile_session_set_interpreted(int on);
int autocompile_session_interpreted_sealed(void);
int autocompile_status_json(char* buf, int size);
int autocompile_report_json(char* buf, int size);
// JSON string body in plain ASCII into dst: each byte above 0x7F as its own
// \u00XX, carriage returns dropped, cut to dst_len.
void json_escape_ascii(char* dst, int dst_len, const char* src, int len);
// Milliseconds until the next run may start (0: now); the consecutive failures.
uint64_t autocompile_retry_ms(void);
uint32_t autocompile_consecutive_fails(void);
// 1 when one of the last compiles that finished saw the capture store as it is now
// (with the same command): the store holds nothing new to compile.
int autocompile_store_compiled(void);
// Marks the next run as the compile of an earlier session's capture: its end is reported.
void autocompile_mark_earlier_run(void);
// Forgets the process-wide state (tests only; no run may be active).
void autocompile_reset_for_tests(void);
}
