// The sound processor: registers, 24 console voices and 24 private voices,
// sound RAM, the mixer and its output ring, the CD audio input, sample banks,
// the state sections and the diagnostics. Built in runtime/src/devices/spu_*.
// Everything here runs on the emulation thread.
#pragma once
#include <stdint.h>

#include "psx_devices.h"
#include "psx_sched_counters.h"

extern "C" {

constexpr uint32_t SPU_REG_BASE = 0x1F801C00u;
constexpr uint32_t SPU_RAM_BYTES = 0x80000u;
constexpr uint32_t SPU_SAMPLE_RATE = 44100u;
constexpr uint32_t SPU_OUT_RING_FRAMES = 16384u;
constexpr uint32_t SPU_BATCH_FRAMES = 2048u;
constexpr uint32_t SPU_CD_RING_FRAMES = 352800u;  // eight seconds
constexpr uint32_t SPU_CONSOLE_VOICES = 24u;
constexpr uint32_t SPU_ALL_VOICES = 48u;
constexpr uint32_t SPU_SNAPSHOT_BYTES = 3316u;
constexpr uint32_t SPU_SNAPSHOT_BYTES_PRIVATE = 6652u;
constexpr uint32_t SPU_EVENT_RING = 1048576u;
constexpr uint32_t AUDIO_TRACE_FRAMES = 4194304u;
constexpr uint32_t AUDIO_TRACE_EVENTS = 524288u;

// ---- registers and sound RAM ------------------------------------------------
// spu_init, spu_read, spu_write, spu_dma_write and spu_dma_read are declared
// in psx_devices.h.
int spu_dma_ready(void);
uint16_t spu_ctrl_read(void);
int spu_irq_can_raise(void);
uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
// Copies min(len, 0x80000 - addr) bytes; 0 for an address past the end or no dst.
uint32_t spu_ram_peek(uint32_t addr, void* dst, uint32_t len);

// Scheduler face: while the interrupt can be raised the SPU wants service at
// every output sample boundary, so an interrupt reaches the guest in time.
uint32_t spu_cycles_to_irq(void);
// A register store of width bytes from the bus, the unit brought up to now
// around it as far as the store can move its next event.
void spu_bus_store(uint32_t paddr, uint32_t value, int width);

// Counters of the SPU's render blocks, for the debug server (the scheduler's
// sample event counts its own, psx_sched_counters.h).
extern uint64_t g_spu_render_blocks;
void spu_advance(uint32_t cycles);

// ---- mixer and output ring ----------------------------------------------------
typedef struct SpuSweep {
    int16_t level;
    int32_t counter;
} SpuSweep;

typedef int (*SpuOutputGate)(void);                              // non-zero: keep the batch out of the ring
typedef void (*SpuPcmOverlay)(int16_t* frames, uint32_t count);  // interleaved L, R

// Mixes every output frame due up to the current cycle; the result means nothing.
int spu_catch_up(void);
uint32_t spu_output_available(void);
int32_t spu_output_pop(uint32_t* dst, uint32_t n);
void spu_output_drop(uint32_t n);
int32_t spu_output_peak(void);
void spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);
void spu_set_output_gate(SpuOutputGate gate);
void spu_set_pcm_overlay(SpuPcmOverlay hook);
void reverb_step(int32_t left, int32_t right, int write_enable);
extern const int16_t spu_gauss_table[512];

// Voice envelope and pitch inspection for tests and the debug server.
int16_t spu_voice_env_level(uint32_t voice);
uint8_t spu_voice_phase(uint32_t voice);  // 0 attack, 1 decay, 2 sustain, 3 release
int spu_voice_on(uint32_t voice);

// ---- CD audio input (frames: L in the low half, R in the high half, 44,100 Hz)
void spu_cd_audio_push(const uint32_t* frames, uint32_t count);
void spu_cd_audio_reset(void);
uint32_t spu_cd_snapshot_bytes(void);
void spu_cd_snapshot_write(uint8_t* dst);
int spu_cd_snapshot_read(const uint8_t* src, uint32_t size);
extern int g_spu_cd_restored;

// ---- private voices and sample banks ----------------------------------------
typedef struct SpuPrivateRegs {
    uint16_t vol_l, vol_r, pitch, start_addr, adsr_lo, adsr_hi, env_vol, repeat_addr;
} SpuPrivateRegs;

int spu_register_sample_bank(uint32_t index, const void* data, uint32_t length);
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);
uint32_t spu_sample_bank_epoch(void);
int spu_private_voice_claim(const void* owner, uint32_t mask);
int spu_private_voice_release(const void* owner, uint32_t mask);
const void* spu_private_voice_owner(uint32_t voice);
int spu_private_voice_play(uint32_t voice, uint32_t bank, const SpuPrivateRegs* regs, uint32_t mode);
int spu_private_voice_play_owned(const void* owner, uint32_t voice, uint32_t bank, const SpuPrivateRegs* regs,
                                 uint32_t mode);
int spu_private_voice_stop(uint32_t mask);
int spu_private_voice_stop_owned(const void* owner, uint32_t mask);
int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
int spu_private_voice_volume_owned(const void* owner, uint32_t voice, uint16_t left, uint16_t right);
uint32_t spu_private_voice_active(void);

// ---- machine-state sections 9 (registers and mixing state) and 10 (sound RAM)
uint32_t spu_snapshot_bytes(void);
int spu_snapshot_len_ok(uint32_t size);
void spu_snapshot_write(uint8_t* dst);
int spu_snapshot_read(const uint8_t* src, uint32_t size);
// CRC-32 of the register window, the console voices and the rest of section 9.
void spu_snapshot_part_digests(uint32_t out[3]);

// ---- diagnostics: events, getters ---------------------------------------------
enum SpuEventKind : uint8_t {
    SPU_EV_KEY_ON = 1,
    SPU_EV_KEY_OFF = 2,
    SPU_EV_LOOP_END = 3,
    SPU_EV_LOOP_REPEAT = 4,
    SPU_EV_IRQ = 5,
};

typedef struct SpuEvent {
    uint64_t sequence;
    uint32_t frame;
    uint8_t kind;
    uint8_t voice;  // 0..47, 0xFF for an interrupt
    int16_t pitch;
    uint32_t address;
    int16_t regs[4];  // adsr_lo, adsr_hi, vol_l, vol_r
} SpuEvent;

uint64_t spu_event_total(void);
uint32_t spu_event_get(SpuEvent* out, uint32_t n);
void spu_event_reset(void);

typedef struct SpuDebugInfo {
    uint16_t ctrl;
    uint32_t voices_on;
    int16_t main_l, main_r;
    int16_t cd_l, cd_r;
    uint32_t key_on_count;
    uint64_t render_frames, nonzero_frames;
    int32_t last_peak, peak;
    uint32_t cd_frame_count;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuGlobalState {
    uint16_t ctrl, main_l, main_r;
    uint32_t kon_latch, koff_latch;
    uint32_t pmon, non, eon;
    uint32_t endx_latch;
    uint32_t voices_on;
    uint8_t irq_flag;
    uint8_t reverb_on;
    uint32_t irq_addr, reverb_base;
    uint32_t rev_cur, capture_pos;
    uint16_t noise_lfsr, zero;
    uint32_t sweep_l_mask, sweep_r_mask;
    uint32_t main_sweep_bits;
} SpuGlobalState;

typedef struct SpuMixVoiceState {
    int32_t on;
    uint16_t vol_l, vol_r, pitch, start_addr, adsr_lo, adsr_hi;
    uint16_t repeat_addr;
    uint32_t addr, loop_addr;
    uint8_t block_flags;
    uint8_t pos;
    uint16_t pitch_frac;
    int16_t env_level;
    uint8_t phase;
    int16_t vol_l_now, vol_r_now;
    uint32_t bank, next_bank;
    uint8_t flags;
} SpuMixVoiceState;

void spu_debug_info(SpuDebugInfo* out);
void spu_get_global_state(SpuGlobalState* out);
void spu_get_mix_voice_state(uint32_t voice, SpuMixVoiceState* out);
void spu_get_voice_state(uint32_t voice, SpuMixVoiceState* out);
int spu_get_private_voice_state(uint32_t voice, SpuMixVoiceState* out);

// ---- audio trace: four taps (0 mixer out, 1 CD in, 2 device, 3 voice sum) ----
enum AudioTraceKind : uint16_t {
    AUDIO_EV_SPU_WRITE = 1,
    AUDIO_EV_PUMP = 2,
    AUDIO_EV_PUMP_SKIP = 3,
    AUDIO_EV_UNDERRUN = 4,
    AUDIO_EV_MUTE = 5,
    AUDIO_EV_UNMUTE = 6,
    AUDIO_EV_CD_PUSH = 7,
    AUDIO_EV_DMA_IN = 8,
    AUDIO_EV_CD_SILENCE = 9,
    AUDIO_EV_SINK_DISCARD = 10,
    AUDIO_EV_DMA_OUT = 11,
};

typedef struct AudioTraceEvent {
    uint64_t sequence;
    uint64_t tap0_total;
    uint32_t frame;
    uint16_t kind;
    uint16_t reserved;
    int32_t value;
    uint32_t extra;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    uint64_t total[4], nonzero[4], audible[4];
    int32_t peak[4];
    uint64_t pump_calls, pump_skips, underruns;
    uint32_t high_water;
    int32_t low_water;
    uint64_t mutes, unmutes, event_total;
} AudioTraceStats;

void audio_trace_init(void);
// The taps' rings and level counters record only while asked (the debug
// server listening, or PSX_AUDIO_TRACE=1 at start): a frame played before
// is in neither. The SPU's register writes join the event ring only then.
void audio_trace_set_recording(int on);
int audio_trace_recording(void);
void audio_trace_pcm(uint32_t tap, const uint32_t* frames, uint32_t count);
void audio_trace_event(uint32_t kind, int32_t value, uint32_t extra);
void audio_trace_note_frame(uint32_t frame);
void audio_trace_set_tap_rate(uint32_t tap, uint32_t rate);
uint32_t audio_trace_tap_rate(uint32_t tap);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(uint32_t tap);
uint64_t audio_trace_events_total(void);
uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t n);
// Frames written, or -1. first < 0: from the oldest kept frame; max 0: all.
int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t first, uint32_t max);
// The 44-byte header of a 16-bit stereo PCM WAV of count frames.
void spu_wav_header(uint8_t out[44], uint32_t rate, uint32_t count);

// ---- shadow mixer ---------------------------------------------------------------
typedef struct SpuShadowInfo {
    int32_t enabled;
    int32_t proven;
    uint64_t reverts;
    float correlation;
    float level_ratio;
    float gain;
    char reason[160];
} SpuShadowInfo;

typedef struct ShadowVerifier {
    float canon_level[2], shadow_level[2];
    uint32_t decim;
    uint32_t hist_count;
    float canon_hist[1024][2];
    float shadow_hist[1024][2];
    float gain;
    int32_t calibrated;
    float cal_ratio[3];
    int32_t cal_count;
    int32_t cal_tries;
    int32_t accepted;
    int32_t strikes;
    int32_t good_windows;
    int32_t good_required;
    uint64_t reverts;
    char reason[160];
    float last_corr;
    float last_ratio;
    int32_t just_lost;
} ShadowVerifier;

void spu_shadow_set_enabled(int on);
int spu_shadow_enabled(void);
void spu_shadow_reset(void);
void spu_shadow_process(int16_t* frames, uint32_t count);
void spu_shadow_get_info(SpuShadowInfo* out);
const void* spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);
void shadow_verifier_init(ShadowVerifier* v);
void shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r);

}  // extern "C"
