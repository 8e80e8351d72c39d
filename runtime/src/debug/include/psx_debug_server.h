// The debug server: a loopback TCP service whose commands run on the
// emulation thread. The host frame calls debug_server_host_frame once per
// guest vertical blank; pause loops call debug_server_poll once per pass.
// Built in runtime/src/debug: the server, its hooks and the freeze watchdog.
#pragma once
#include <cstdint>

#include "psx_exit_trace.h"  // the freeze watch's pause

struct CPUState;

extern "C" {

// ---- Start, stop, status ----
// port <= 0 keeps the last port (4370 at first).
void debug_server_init(int port);
void debug_server_shutdown(void);
void debug_server_get_status(int* listening, unsigned* port, int* last_error);
int debug_server_is_connected(void);
uint64_t debug_server_get_tcp_stall_ms(void);
uint64_t debug_server_get_tcp_drops(void);
// Connections closed without being served: another user's, over-long lines, deadlines.
uint64_t debug_server_get_refused_connections(void);
// Replies refused because they did not fit the reply limit.
uint64_t debug_server_get_cut_replies(void);
typedef void (*DebugServerShutdownFn)(const char* reason);
void debug_server_set_shutdown_callback(DebugServerShutdownFn fn);
void debug_server_history_init(void);
// The guest CPU context the commands read; returns 0.
int debug_server_set_cpu(CPUState* cpu);

// ---- The emulation thread's safe points ----
// Once per guest vertical blank: counts the frame, records the frame's
// fingerprint, holds at the pause gate and serves pending requests.
void debug_server_host_frame(void);
// Serves one pending request, if any.
void debug_server_poll(void);
void debug_server_pause_gate_vblank(void);
void debug_server_history_frame(void);
void debug_server_wait_if_paused(void);
extern uint64_t s_frame_count;

// ---- Input overrides read by the pad code once per frame ----
int debug_server_input_override_active(void);
int32_t debug_server_get_input_override(void);
int32_t debug_server_get_input_override_port2(void);
int debug_server_get_axis_override(uint8_t out[4]);
void debug_server_get_mouse_override(int32_t* dx, int32_t* dy);
int debug_server_get_host_pad(uint16_t* buttons, uint8_t axes[4], uint8_t* lt, uint8_t* rt);
int32_t debug_server_get_pad_type_override(void);
int32_t debug_server_get_pad_connected_override(int port);
int debug_server_get_trigger_override(uint8_t* lt, uint8_t* rt);
int debug_server_turbo_enabled(void);
void debug_server_note_savestate_loaded(void);

// ---- Run control ----
int debug_server_dirty_break_maybe_pause(uint32_t addr, const CPUState* cpu);
int32_t debug_server_check_watchpoints(void);
int debug_server_set_fmv_quiet(int movie_recently_active);
int debug_server_fmv_quiet(void);

// ---- Guest write hook (RAM 0..0x7FFFFF or scratchpad 0x1F800000..) ----
void debug_server_trace_write_check(uint32_t addr, uint32_t old_value, uint32_t new_value, uint8_t width);
// I/O register accesses: the bus calls these after the device clock caught
// up (writes, before the device sees the value) or after it answered (reads).
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint8_t width);
void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint8_t width);
// RAM word reads while g_ram_read_watch_active is set (addr as reduced by the bus).
void debug_server_trace_ram_read_watch(uint32_t addr, uint32_t value);

// ---- Empty hooks other subsystems call ----
void debug_server_log_probe(void);
void debug_server_log_restore_event(int kind, uint32_t pc, uint32_t extra);
void debug_server_log_thread_event(int kind, const CPUState* cpu, uint32_t a, uint32_t b);
void debug_server_cyc_observe(void);
void debug_server_trace_dispatch(uint32_t key);

// Parses "lo,hi;lo,hi" into physical ranges; count, 0 empty, -1 bad, -2 too many.
struct TraceRange {
    uint32_t lo, hi;
};
int32_t psx_debug_parse_trace_ranges(const char* text, TraceRange* out, uint32_t capacity);

// ---- Freeze watchdog ----
void freeze_heartbeat_start(const char* label);
// The host showed a picture this frame (the display is on): a pinned guest is then idle, not frozen.
void freeze_heartbeat_note_picture(void);
// What a freeze dump reads (the all-writes ring), and the display ring: recorded from now on. Emulation thread.
void debug_server_arm_dump_recorders(void);
int freeze_heartbeat_running(void);
void freeze_heartbeat_fatal_dump(const char* reason);
// How many watchdog ticks found the game drawing too few frames to keep up (any thread).
uint32_t freeze_slow_frames_seen(void);

}  // extern "C"
