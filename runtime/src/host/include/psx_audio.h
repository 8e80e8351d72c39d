// Host audio: the rate-controlled audio pipe (vap_*) between the SPU's output
// ring and the SDL audio device, the pump that moves frames into it once per
// vertical blank, the output gate, and the audio settings and statistics.
// Built in runtime/src/host/audio_pipe.cpp and audio_pump.cpp.
#pragma once
#include <stdint.h>

extern "C" {

// ---- the audio pipe: the emulation thread pushes, the SDL thread pulls --------
struct VapPipe;
typedef void (*VapHook)(void* user, VapPipe* pipe, int event, uint64_t extra);

enum VapEvent { VAP_EV_DROP = 1, VAP_EV_UNDERRUN = 2, VAP_EV_START = 3 };

typedef struct VapConfig {
    int32_t channels;
    double in_rate;
    double out_rate;
    int32_t taps;
    int32_t phases;
    double target_ms;
    double capacity_ms;
    double kp;
    double ki;
    double max_adjust;
    double error_tc_ms;
    double slew_pct;
    double deadband_ms;
    double resume_start_ms;
    VapHook hook;
    void* user;
} VapConfig;

typedef struct VapPipe {
    VapConfig cfg;
    int32_t half_taps;
    float* bank;
    float* ring;
    int64_t capacity;
    uint64_t write_pos;
    double read_pos;
    double step;
    double err;
    double adjust;
    double integ;
    double gain;
    int32_t playing;
    int32_t restarted;
    float last[2];
    float hold[2];
    int32_t fade_left, fade_len;
    uint64_t pushed, pulled;
    uint64_t underruns;
    uint64_t drops;
    double fill_ms;
    double adjust_out;
} VapPipe;

typedef struct VapStats {
    uint64_t pushed, pulled, underruns, drops;
    double fill_ms, adjust_out;
} VapStats;

enum VapInitResult {
    VAP_OK = 0,
    VAP_ERR_ARGS = 1,
    VAP_ERR_CHANNELS = 2,
    VAP_ERR_TAPS = 3,
    VAP_ERR_PHASES = 4,
    VAP_ERR_RATE = 5,
    VAP_ERR_FILTER_ALLOC = 6,
    VAP_ERR_RING_ALLOC = 7,
};

void vap_config_defaults(VapConfig* cfg);
int32_t vap_init(VapPipe* pipe, const VapConfig* cfg);
void vap_free(VapPipe* pipe);
uint32_t vap_push(VapPipe* pipe, const int16_t* frames, uint32_t count);
void vap_pull(VapPipe* pipe, int16_t* out, uint32_t count, void* extra);
double vap_resume_after_sink(VapPipe* pipe);
double vap_fill_ms(const VapPipe* pipe);
void vap_get_stats(const VapPipe* pipe, VapStats* out);

// ---- the host pump and the device ---------------------------------------------
constexpr uint32_t AUDIO_FADE_IN_FRAMES = 1764;  // 40 ms
constexpr uint32_t AUDIO_PUMP_FRAMES = 2048;

enum AudioGateMode { AUDIO_GATE_NORMAL = 0, AUDIO_GATE_SUPPRESSED = 1, AUDIO_GATE_SINK = 2 };

// Start-up: opens the device (pipe mode unless PSXVANTRO_AUDIO_LEGACY) and the
// pipe with the configured buffer as its target, installs the output gate and
// pumps once. With capture set no device is opened. 1 when a device is open.
int psx_audio_startup(int32_t buffer_ms, int capture);
// The device rate the player asked for (0: the SPU's own); the pump resamples to it.
void psx_audio_set_output_rate(int32_t hz);
// Closes the device first, then frees the pipe.
void psx_audio_shutdown(void);

// The host frame's one call per vertical blank: stamps the frame into the
// audio trace, applies the gate mode it decided (fading out before output is
// suppressed, fading in after a mute, resuming the pipe or fading in after a
// sink), and pumps.
void psx_audio_vblank(uint64_t frame, int32_t gate_mode, int load_sink_keeps_sound);
// The frame pacer as the audio update sees it, in performance-counter ticks
// (deadline 0: none).
typedef struct AudioFramePacing {
    uint64_t now, deadline, period_ticks;
} AudioFramePacing;
// The host frame's audio decision before psx_audio_vblank: the output is
// discarded while fast forward runs faster than 1.0x with audio sync on, with
// the load sink opted in while load acceleration is engaged, and while the
// catch-up sink is on (the pacer fell a frame behind after an underrun) with
// the pipe at its target fill. The first form reads the host frame's pacer.
void psx_audio_host_frame(uint64_t frame, int fast_forward);
void psx_audio_host_frame_paced(uint64_t frame, int fast_forward, const AudioFramePacing* pacing);
// The host frame's rules for this frame's audio: the load sound rule applied (a
// load sink then keeps what is still audible); a movie is being skipped (muted).
void psx_audio_set_frame_rules(int load_sound_rule, int movie_skip);
// The load sink's switches: the opt-in, whether this frame sinks, a mod's
// forcing of load acceleration, the quiet time (ms) the sound rule waits for
// (-1 until first read) and the frames that rule held back.
extern int32_t g_turbo_audio_sink_enabled;
extern int32_t g_turbo_audio_sink_active;
extern int32_t g_turbo_load_force;
extern int32_t g_turbo_load_quiet_ms;
extern uint64_t g_turbo_load_sound_holds;
// The quiet time: PSX_TURBO_LOAD_QUIET_MS read once (0..10000, else 500) unless set since.
int32_t turbo_load_quiet_ms(void);
// A state load and the end of a pause or menu: drop what the SPU holds.
void psx_audio_request_flush(void);
void psx_audio_pause_leave(void);

void sdl_audio_pump(bool sink);
void sdl_audio_pump_midframe(void);
int spu_output_suppressed(void);
void sdl_drc_callback(void* user, uint8_t* buffer, int len);
// PSXVANTRO_AUDIO_LEGACY, read once per process: the device is opened for one mode.
bool audio_legacy_mode(void);
// Tests: the next audio_legacy_mode() reads the variable again.
void audio_legacy_mode_reset_for_tests(void);
double audio_fast_resume_from_env(void);
double psx_audio_fast_resume_ms(void);
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* drops, double* correction,
                        int* legacy, int* host_rate);

void psx_audio_sync_set_enabled(int on);
int psx_audio_sync_enabled(void);
int psx_audio_sync_set_target(int ms);
int psx_audio_sync_target(int fallback);
int psx_audio_sync_set_diagnostics(int on);
int psx_audio_sync_diagnostics(void);

// Counters of the pump, for diagnostics and tests.
typedef struct AudioPumpStats {
    uint64_t discarded_spu_frames;
    uint64_t kept;
    uint64_t legacy_underruns;
    uint64_t stream_clears;
    int32_t heard_audio;
    uint64_t last_audible_frame;
    uint32_t fadein_left;
    int32_t gate;
    int32_t pipe_ready;
} AudioPumpStats;
void psx_audio_pump_stats(AudioPumpStats* out);
// The pipe the device pulls from (null before start-up), for tests and the debug server.
VapPipe* psx_audio_pipe(void);
// Test seam: makes the pump treat the pipe as ready without a device.
void psx_audio_test_attach_pipe(int32_t buffer_ms);

// Services of other subsystems the pump calls: the netplay query is in
// psx_netplay.h, the self-check's in state/selfcheck.h (a weak default, no
// self-check, stands in until it links); offline capture is psx_capture_audio
// of state/capture_cli.h. A weak default answers full volume.
int host_volume_get(void);

}  // extern "C"
