// The host audio pump: moves the SPU's mixed frames into the audio pipe (or,
// in legacy mode, straight into SDL's queue) once per vertical blank and from
// the mid-frame hook, with the fade-in after a break in output, the host
// volume and offline capture on the way. Also the output gate, the device
// callback and the audio settings. Emulation thread, except the callback.
#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "psx_audio.h"
#include "state/selfcheck.h"
#include "host/frame/host_frame.h"
#include "present/frame/present.h"
#include "psx_cdrom_loads.h"
#include "psx_clock.h"
#include "psx_netplay.h"
#include "psx_sdl_glue.h"
#include "psx_spu.h"
#include "state/capture_cli.h"
#include "psx_env_number.h"
#include "common/log.h"

namespace {

constexpr uint32_t LEGACY_QUEUE_LIMIT = 35280;  // bytes: 200 ms of 16-bit stereo
constexpr int32_t AUDIBLE = 32;
constexpr int32_t MOVIE_SKIP_HANG_OVER = 8;
constexpr int32_t SYNC_TARGET_DEFAULT = 70;
constexpr double FAST_RESUME_MS = 30.0;
constexpr uint32_t PCM_FORMAT_S16LE = 0x8010u;

struct PumpState {
    VapPipe drc;
    int drc_ready;
    uint32_t device;
    int32_t gate;
    int cycle_resync;
    int unmute_resync;
    uint32_t fadein_left;
    int load_sink_keeps_sound;
    int load_sound_rule;          // the host frame's load sound rule applied this frame
    int movie_skip;               // the host frame skips a movie this frame
    int skip_hang_over;           // silent frames still to come after a skipped movie
    int sank;                     // the last frame that was not muted sank its audio
    int catch_up;                 // the catch-up sink is on
    uint64_t catch_up_underruns;  // the pipe's underrun count at the last frame
    uint32_t buf[AUDIO_PUMP_FRAMES];
    uint64_t prev_underruns;
    int had_audio;
    uint64_t legacy_underruns;
    uint64_t stream_clears;
    uint64_t discarded_spu_frames;
    uint64_t kept;
    int heard_audio;
    uint64_t last_audible_frame;
    uint64_t frame;
    int32_t host_rate;
    int legacy_cached;  // 0 unknown, else answer + 1
    int sync_enabled;
    int32_t sync_target = SYNC_TARGET_DEFAULT;
    int sync_diag;
    int test_pipe;  // a test attached the pipe without a device
};
PumpState s;

inline int16_t lo16(uint32_t f) { return int16_t(uint16_t(f)); }
inline int16_t hi16(uint32_t f) { return int16_t(uint16_t(f >> 16)); }
inline uint32_t pack(int32_t l, int32_t r) { return uint32_t(uint16_t(l)) | (uint32_t(uint16_t(r)) << 16); }

bool any_audible(const uint32_t* f, uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        if (std::abs(lo16(f[i])) >= AUDIBLE || std::abs(hi16(f[i])) >= AUDIBLE) return true;
    return false;
}

// Scales frames by a factor that moves linearly from e by d per frame, truncating.
void ramp(uint32_t* f, uint32_t n, double e, double d) {
    for (uint32_t k = 0; k < n; k++) {
        const double g = e + k * d;
        f[k] = pack(int32_t(lo16(f[k]) * g), int32_t(hi16(f[k]) * g));
    }
}

void push_to_pipe(const uint32_t* frames, uint32_t n) {
    int16_t pcm[AUDIO_PUMP_FRAMES * 2];
    std::memcpy(pcm, frames, size_t(n) * 4);
    psx_sdl_audio_lock(s.device);
    vap_push(&s.drc, pcm, n);
    psx_sdl_audio_unlock(s.device);
}

void queue_legacy(const uint32_t* frames, uint32_t n) {
    audio_trace_pcm(2, frames, n);
    psx_sdl_audio_queue(s.device, frames, n * 4u);
    s.had_audio = 1;
}

// Before output is suppressed: what is waiting fades from the current gain to silence.
void fade_out_waiting() {
    spu_catch_up();
    const double volume = std::min(std::max(host_volume_get(), 0), 100) / 100.0;
    const uint32_t fadein = s.fadein_left;
    s.fadein_left = 0;
    const int32_t n = spu_output_pop(s.buf, AUDIO_FADE_IN_FRAMES);
    audio_trace_event(AUDIO_EV_MUTE, std::max(n, 0), 0);
    if (n <= 0) return;
    const double from = (1.0 - double(fadein) / AUDIO_FADE_IN_FRAMES) * volume;
    // The gain reaches 0 at the last frame popped.
    ramp(s.buf, uint32_t(n), from, n > 1 ? -from / (n - 1) : -from);
    if (audio_legacy_mode()) {
        if (s.device) queue_legacy(s.buf, uint32_t(n));
    } else if ((s.device || s.test_pipe) && s.drc_ready) {
        push_to_pipe(s.buf, uint32_t(n));
    }
}

}  // namespace

extern "C" {

int32_t g_turbo_audio_sink_enabled = 0;
int32_t g_turbo_audio_sink_active = 0;
int32_t g_turbo_load_force = 0;
int32_t g_turbo_load_quiet_ms = -1;
uint64_t g_turbo_load_sound_holds = 0;

__attribute__((weak)) int psx_selfcheck_resim_active(void) { return 0; }
__attribute__((weak)) int host_volume_get(void) { return 100; }

bool audio_legacy_mode(void) {
    if (!s.legacy_cached) { s.legacy_cached = psx_env_on("PSXVANTRO_AUDIO_LEGACY") ? 2 : 1; }
    return s.legacy_cached == 2;
}

void audio_legacy_mode_reset_for_tests(void) { s.legacy_cached = 0; }

double audio_fast_resume_from_env(void) {
    const char* e = psx_env_get("PSX_X_AUDIO_FAST_RESUME");
    if (!e || !*e) return 0.0;
    std::string v(e);
    for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (v == "0" || v == "no" || v == "off" || v == "false") return 0.0;
    if (v == "1" || v == "on" || v == "true" || v == "yes") return FAST_RESUME_MS;
    char* end = nullptr;
    const double ms = std::strtod(v.c_str(), &end);
    if (!end || *end || ms < 10.0 || ms > 1000.0) return 0.0;
    return ms;
}

double psx_audio_fast_resume_ms(void) { return s.drc_ready ? s.drc.cfg.resume_start_ms : 0.0; }

int spu_output_suppressed(void) {
    return psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || s.gate == AUDIO_GATE_SUPPRESSED;
}

void sdl_drc_callback(void*, uint8_t* buffer, int len) {
    if (!buffer || len <= 0) return;
    if (!s.drc_ready) {
        std::memset(buffer, 0, size_t(len));
        return;
    }
    const uint32_t frames = uint32_t(len) / 4u;
    vap_pull(&s.drc, reinterpret_cast<int16_t*>(buffer), frames, nullptr);
    uint32_t traced[1024];
    for (uint32_t done = 0; done < frames;) {
        const uint32_t k = std::min<uint32_t>(frames - done, 1024);
        std::memcpy(traced, buffer + size_t(done) * 4, size_t(k) * 4);
        audio_trace_pcm(2, traced, k);
        done += k;
    }
}

void sdl_audio_pump(bool sink) {
    const bool legacy = audio_legacy_mode();
    bool way_out = false;
    uint32_t size = 0;
    if (!sink) {
        if (legacy && s.device) {
            const uint32_t queued = uint32_t(psx_sdl_audio_queued_size());
            if (queued == 0 && s.had_audio) {
                s.legacy_underruns++;
                audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
            }
            size = queued;
            if (queued > LEGACY_QUEUE_LIMIT) audio_trace_event(AUDIO_EV_PUMP_SKIP, int32_t(queued), 0);
            else way_out = true;
        } else if (!legacy && (s.device || s.test_pipe) && s.drc_ready) {
            VapStats st;
            psx_sdl_audio_lock(s.device);
            vap_get_stats(&s.drc, &st);
            const double fill = vap_fill_ms(&s.drc);
            psx_sdl_audio_unlock(s.device);
            if (s.unmute_resync) {
                s.prev_underruns = st.underruns;
                s.unmute_resync = 0;
            } else if (st.underruns > s.prev_underruns) {
                audio_trace_event(AUDIO_EV_UNDERRUN, int32_t(st.underruns - s.prev_underruns), 1);
            }
            s.prev_underruns = st.underruns;
            size = uint32_t(fill);
            way_out = true;
        }
    }
    spu_catch_up();
    if (s.cycle_resync) {
        spu_output_flush();
        s.cycle_resync = 0;
        if (legacy && s.device) {
            psx_sdl_audio_clear();
            s.stream_clears++;
        } else {
            s.unmute_resync = 1;
        }
        return;
    }
    uint32_t n = spu_output_available();
    if (n == 0) return;
    if (sink && s.load_sink_keeps_sound && spu_output_peak() >= AUDIBLE) {
        s.heard_audio = 1;
        s.last_audible_frame = s.frame;
        s.kept++;
        return;
    }
    if (n > AUDIO_PUMP_FRAMES) {
        spu_output_drop(n - AUDIO_PUMP_FRAMES);
        if (sink) s.discarded_spu_frames += n - AUDIO_PUMP_FRAMES;
        n = AUDIO_PUMP_FRAMES;
    }
    audio_trace_event(AUDIO_EV_PUMP, int32_t(n), size);
    n = uint32_t(spu_output_pop(s.buf, n));
    psx_capture_audio(reinterpret_cast<const short*>(s.buf), int(n));
    if (any_audible(s.buf, n)) {
        s.heard_audio = 1;
        s.last_audible_frame = s.frame;
    }
    if (sink) {
        s.discarded_spu_frames += n;
        audio_trace_event(AUDIO_EV_SINK_DISCARD, int32_t(n), 0);
        return;
    }
    if (!way_out) return;  // no device, no ready pipe or a full legacy queue: the frames are lost
    if (s.fadein_left > 0) {
        const uint32_t f = s.fadein_left, m = std::min(f, n);
        const double e = 1.0 - double(f) / AUDIO_FADE_IN_FRAMES;
        const double d = ((1.0 - double(f - m) / AUDIO_FADE_IN_FRAMES) - e) / m;
        ramp(s.buf, m, e, d);
        s.fadein_left -= m;
    }
    const int vol = host_volume_get();
    if (vol < 100) ramp(s.buf, n, std::max(vol, 0) / 100.0, 0.0);
    if (legacy) queue_legacy(s.buf, n);
    else push_to_pipe(s.buf, n);
}

void sdl_audio_pump_midframe(void) {
    if (s.gate == AUDIO_GATE_SUPPRESSED) return;
    sdl_audio_pump(s.gate == AUDIO_GATE_SINK);
}

void psx_audio_vblank(uint64_t frame, int32_t gate_mode, int load_sink_keeps_sound) {
    s.frame = frame;
    audio_trace_note_frame(uint32_t(frame));
    if (gate_mode < AUDIO_GATE_NORMAL || gate_mode > AUDIO_GATE_SINK) gate_mode = AUDIO_GATE_NORMAL;
    const int32_t was = s.gate;
    if (gate_mode == AUDIO_GATE_SUPPRESSED) {
        if (was != AUDIO_GATE_SUPPRESSED) fade_out_waiting();
    } else {
        if (was == AUDIO_GATE_SUPPRESSED) {
            // After a mute the output always fades in: the pipe's own resume would start at full level.
            s.fadein_left = AUDIO_FADE_IN_FRAMES;
            audio_trace_event(AUDIO_EV_UNMUTE, int32_t(AUDIO_FADE_IN_FRAMES), 0);
            s.unmute_resync = 1;
        }
        if (gate_mode == AUDIO_GATE_NORMAL && s.sank) {
            // The pipe carries on from the sound it last played; without it the output fades in.
            if (s.sync_enabled && (s.device || s.test_pipe) && s.drc_ready && !audio_legacy_mode()) {
                psx_sdl_audio_lock(s.device);
                vap_resume_after_sink(&s.drc);
                psx_sdl_audio_unlock(s.device);
                s.fadein_left = 0;
            } else {
                s.fadein_left = AUDIO_FADE_IN_FRAMES;
            }
            audio_trace_event(AUDIO_EV_UNMUTE, int32_t(s.fadein_left), AUDIO_GATE_SINK);
            s.unmute_resync = 1;
        } else if (gate_mode == AUDIO_GATE_SINK && !s.sank) {
            audio_trace_event(AUDIO_EV_MUTE, 0, AUDIO_GATE_SINK);
        }
        s.sank = gate_mode == AUDIO_GATE_SINK;
    }
    s.gate = gate_mode;
    s.load_sink_keeps_sound = load_sink_keeps_sound;
    sdl_audio_pump(gate_mode == AUDIO_GATE_SINK);
}

void psx_audio_set_frame_rules(int load_sound_rule, int movie_skip) {
    s.load_sound_rule = load_sound_rule ? 1 : 0;
    s.movie_skip = movie_skip ? 1 : 0;
}

// The catch-up sink: when the host fell a whole frame behind its pacer and the
// device ran dry, the pipe is refilled faster than real time by discarding
// what goes over its target, until the pacer is caught up.
static bool catch_up_sinks(bool other_sink, const AudioFramePacing* p) {
    if (!(s.device || s.test_pipe) || !s.drc_ready) {
        s.catch_up = 0;
        return false;
    }
    VapStats st;
    psx_sdl_audio_lock(s.device);
    vap_get_stats(&s.drc, &st);
    const double fill = vap_fill_ms(&s.drc), target = s.drc.cfg.target_ms;
    psx_sdl_audio_unlock(s.device);
    const bool allowed = s.sync_enabled && !psx_netplay_active() && !psx_capture_requested() && p &&
        p->period_ticks > 0 && !other_sink && !s.movie_skip && (!s.sank || s.catch_up);
    const bool behind = allowed && p->deadline && p->now > p->deadline;
    if (!behind || st.underruns < s.catch_up_underruns) s.catch_up = 0;
    else if (!s.catch_up && p->now - p->deadline >= p->period_ticks && st.underruns > s.catch_up_underruns)
        s.catch_up = 1;
    s.catch_up_underruns = st.underruns;
    return s.catch_up && target > 0 && fill >= target;
}

void psx_audio_host_frame_paced(uint64_t frame, int fast_forward, const AudioFramePacing* pacing) {
    // Fast forward at 1.0x runs in real time, so its audio stays; without audio sync nothing sinks for it.
    const bool ff_sink = fast_forward && s.sync_enabled && manual_fast_forward_multiplier() != 1.0;
    const bool load_sink = g_turbo_audio_sink_enabled && turbo_loads_engaged();
    const bool catch_up = catch_up_sinks(ff_sink || load_sink, pacing);
    const bool sink = ff_sink || load_sink || catch_up;
    // A skipped movie fades out and stays silent for a few frames after it, so its tail is never heard.
    if (s.movie_skip || s.skip_hang_over > 0) {
        if (s.movie_skip) s.skip_hang_over = MOVIE_SKIP_HANG_OVER;
        else --s.skip_hang_over;
        g_turbo_audio_sink_active = 0;
        psx_audio_vblank(frame, AUDIO_GATE_SUPPRESSED, 0);
        return;
    }
    g_turbo_audio_sink_active = sink ? 1 : 0;
    // A load sink keeps what is still audible only where the load's sound rule looked at it.
    const int keeps = load_sink && !s.catch_up && !ff_sink && s.load_sound_rule ? 1 : 0;
    psx_audio_vblank(frame, sink ? AUDIO_GATE_SINK : AUDIO_GATE_NORMAL, keeps);
}

void psx_audio_host_frame(uint64_t frame, int fast_forward) {
    AudioFramePacing p{};
    p.now = SDL_GetPerformanceCounter();
    p.deadline = host_frame_pacer_deadline();
    if (g_frame_period_ms > 0)
        p.period_ticks = uint64_t(g_frame_period_ms * double(SDL_GetPerformanceFrequency()) / 1000.0);
    psx_audio_host_frame_paced(frame, fast_forward, &p);
}

int32_t turbo_load_quiet_ms(void) {
    if (g_turbo_load_quiet_ms < 0) {
        const char* e = psx_env_get("PSX_TURBO_LOAD_QUIET_MS");
        g_turbo_load_quiet_ms = int(psx_env_number_text("PSX_TURBO_LOAD_QUIET_MS", e, 0, 10000, 500));
    }
    return g_turbo_load_quiet_ms;
}

void psx_audio_request_flush(void) { s.cycle_resync = 1; }

void psx_audio_pause_leave(void) {
    s.fadein_left = 0;
    s.cycle_resync = 1;
}

namespace {
int32_t s_output_rate = 0;
}

void psx_audio_set_output_rate(int32_t hz) { s_output_rate = hz >= 8000 && hz <= 192000 ? hz : 0; }

int psx_audio_startup(int32_t buffer_ms, int capture) {
    const bool legacy = audio_legacy_mode();
    if (!capture) {
        if (!SDL_WasInit(SDL_INIT_AUDIO)) SDL_InitSubSystem(SDL_INIT_AUDIO);
        PsxAudioSpec want{};
        // The queued path has no resampler, so only the callback path takes the player's rate.
        want.freq = s_output_rate && !legacy ? s_output_rate : int32_t(SPU_SAMPLE_RATE);
        want.format = int32_t(PCM_FORMAT_S16LE);
        want.channels = 2;
        want.samples = 1024;
        want.callback = legacy ? nullptr : sdl_drc_callback;
        PsxAudioSpec have{};
        s.device = psx_sdl_audio_open(&want, &have);
        if (s.device) {
            if (!legacy) {
                VapConfig cfg;
                vap_config_defaults(&cfg);
                cfg.channels = 2;
                cfg.in_rate = double(SPU_SAMPLE_RATE);
                cfg.out_rate = double(have.freq);
                cfg.target_ms = psx_audio_sync_target(buffer_ms);
                cfg.resume_start_ms = audio_fast_resume_from_env();
                psx_sdl_audio_lock(s.device);
                s.drc_ready = vap_init(&s.drc, &cfg) == VAP_OK;
                psx_sdl_audio_unlock(s.device);
            }
            s.host_rate = have.freq;
            if (s_output_rate && !legacy) PSX_I(MAIN, "audio output %d Hz\n", have.freq);
            audio_trace_set_tap_rate(2, uint32_t(have.freq));
            psx_sdl_audio_resume(s.device);
        }
    }
    // A long frame still feeds the device (and the capture) as it goes.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    sdl_audio_pump(false);
    return s.device != 0;
}

void psx_audio_shutdown(void) {
    psx_set_midframe_audio_pump(nullptr);
    if (s.device) psx_sdl_audio_close();
    s.device = 0;
    s.drc_ready = 0;
    s.test_pipe = 0;
    vap_free(&s.drc);
}

int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* drops, double* correction,
                        int* legacy, int* host_rate) {
    const bool leg = audio_legacy_mode();
    if (legacy) *legacy = leg ? 1 : 0;
    if (host_rate) *host_rate = s.host_rate;
    if (!leg && s.drc_ready) {
        VapStats st;
        psx_sdl_audio_lock(s.device);
        vap_get_stats(&s.drc, &st);
        const double fill = vap_fill_ms(&s.drc);
        psx_sdl_audio_unlock(s.device);
        if (fill_ms) *fill_ms = fill;
        if (target_ms) *target_ms = s.drc.cfg.target_ms;
        if (underruns) *underruns = st.underruns;
        if (drops) *drops = st.drops;
        if (correction) *correction = st.adjust_out;
        return 1;
    }
    if (fill_ms) *fill_ms = double(psx_sdl_audio_queued_size()) / 176400.0 * 1000.0;
    if (target_ms) *target_ms = 0;
    if (drops) *drops = 0;
    if (correction) *correction = 0;
    if (underruns) *underruns = s.legacy_underruns;
    return s.device != 0;
}

void psx_audio_sync_set_enabled(int on) {
    s.sync_enabled = on ? 1 : 0;
    if (!on) {
        s.sync_target = SYNC_TARGET_DEFAULT;
        s.sync_diag = 0;
    }
}

int psx_audio_sync_enabled(void) { return s.sync_enabled; }

int psx_audio_sync_set_target(int ms) {
    if (ms < 20 || ms > 180 || ms % 5 != 0) return 0;
    s.sync_target = ms;
    return 1;
}

int psx_audio_sync_target(int fallback) { return s.sync_enabled ? s.sync_target : fallback; }

int psx_audio_sync_set_diagnostics(int on) {
    s.sync_diag = on ? 1 : 0;
    return s.sync_diag;
}

int psx_audio_sync_diagnostics(void) { return s.sync_enabled ? s.sync_diag : 0; }

void psx_audio_pump_stats(AudioPumpStats* out) {
    if (!out) return;
    out->discarded_spu_frames = s.discarded_spu_frames;
    out->kept = s.kept;
    out->legacy_underruns = s.legacy_underruns;
    out->stream_clears = s.stream_clears;
    out->heard_audio = s.heard_audio;
    out->last_audible_frame = s.last_audible_frame;
    out->fadein_left = s.fadein_left;
    out->gate = s.gate;
    out->pipe_ready = s.drc_ready;
}

VapPipe* psx_audio_pipe(void) { return s.drc_ready ? &s.drc : nullptr; }

void psx_audio_test_attach_pipe(int32_t buffer_ms) {
    vap_free(&s.drc);
    VapConfig cfg;
    vap_config_defaults(&cfg);
    cfg.in_rate = cfg.out_rate = double(SPU_SAMPLE_RATE);
    cfg.target_ms = buffer_ms;
    s.drc_ready = vap_init(&s.drc, &cfg) == VAP_OK;
    s.test_pipe = s.drc_ready;
}

}  // extern "C"
