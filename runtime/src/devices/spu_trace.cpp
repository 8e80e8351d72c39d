// The SPU event ring (key-ons, key-offs, loop ends, interrupts) and the audio
// trace: four taps along the audio road with level counters, a ring of audio
// road events, and WAV dumps of any tap. Tap 2 is written by the SDL audio
// thread as well, so its ring's words are stored and read as atomics and the
// counters of every tap are atomics; the other taps are written and read on
// the emulation thread only, their rings copied plainly.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/spu_internal.h"
#include "psx_env_flag.h"
#include "vantro_atomic_file.h"

namespace spu {
namespace {

constexpr uint32_t TAPS = 4, SHARED_TAP = 2;
constexpr int32_t AUDIBLE_LEVEL = 256;

struct EventRing {
    SpuEvent records[SPU_EVENT_RING];
    uint32_t idx;  // records written, modulo 2^32
    uint64_t seq;  // records written in total
};
EventRing s_ev;

struct Tap {
    uint32_t ring[AUDIO_TRACE_FRAMES];
    std::atomic<uint64_t> total, nonzero, audible;
    std::atomic<int32_t> peak;
};

struct AudioTrace {
    Tap taps[TAPS];
    AudioTraceEvent events[AUDIO_TRACE_EVENTS];
    uint64_t event_total;
    uint32_t frame;
    uint64_t pump_calls, pump_skips, underruns, mutes, unmutes;
    uint32_t high_water;
    int64_t low_water;  // 0 or below: unset (it keeps the value plus one)
};
// Zeroed at compile time: the big rings take no room in the program file and
// no pass at start-up (the atomics would otherwise be stored one by one).
constinit AudioTrace s_tr{};
uint32_t s_tap_rate[TAPS] = {SPU_SAMPLE_RATE, SPU_SAMPLE_RATE, SPU_SAMPLE_RATE, SPU_SAMPLE_RATE};

// The taps record only while something may read them: the debug server
// (level counters, WAV dumps) or PSX_AUDIO_TRACE=1. Off, a tap is one test.
struct Recording {
    bool env = false;
    std::atomic<int32_t> on{0};
    Recording() {
        env = psx_env_flag("PSX_AUDIO_TRACE");
        on.store(env, std::memory_order_relaxed);
    }
};
Recording s_rec;

// A batch's levels, apart from the ring's atomic stores so that the
// compiler takes several frames a step: a tap sees a video frame's audio
// at every pump while the debug server listens.
struct Levels {
    uint32_t nonzero, audible;
    int32_t peak;
};
[[gnu::always_inline]] inline Levels levels_of(const uint32_t* frames, uint32_t count, int32_t peak) {
    uint32_t nonzero = 0, audible = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t f = frames[i];
        const int32_t m = std::max(std::abs(int32_t(int16_t(f))), std::abs(int32_t(int16_t(f >> 16))));
        nonzero += m != 0;
        audible += m > AUDIBLE_LEVEL;
        peak = std::max(peak, m);
    }
    return {nonzero, audible, peak};
}
[[gnu::optimize("tree-vectorize")]] Levels levels_narrow(const uint32_t* frames, uint32_t count, int32_t peak) {
    return levels_of(frames, count, peak);
}
// Eight frames a step where the host has the wide lanes.
[[gnu::target("avx2"), gnu::optimize("tree-vectorize")]] Levels levels_wide(const uint32_t* frames, uint32_t count,
                                                                            int32_t peak) {
    return levels_of(frames, count, peak);
}
Levels levels(const uint32_t* frames, uint32_t count, int32_t peak) {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide ? levels_wide(frames, count, peak) : levels_narrow(frames, count, peak);
}

// A run of frames into the shared tap's ring, eight stores a step: each
// store is its own relaxed atomic, which the compiler takes one at a time.
void ring_store_shared(uint32_t* to, const uint32_t* from, uint32_t n) {
    for (const uint32_t* const end = from + (n & ~7u); from != end; from += 8, to += 8) {
#pragma GCC unroll 8
        for (uint32_t k = 0; k < 8; k++) std::atomic_ref<uint32_t>(to[k]).store(from[k], std::memory_order_relaxed);
    }
    for (uint32_t k = 0; k < (n & 7u); k++) std::atomic_ref<uint32_t>(to[k]).store(from[k], std::memory_order_relaxed);
}

}  // namespace

void event_record(uint8_t kind, uint32_t voice, uint32_t address) {
    SpuEvent& e = s_ev.records[s_ev.idx % SPU_EVENT_RING];
    e = SpuEvent{};
    e.sequence = s_ev.seq;
    e.frame = s_tr.frame;
    e.kind = kind;
    e.voice = uint8_t(voice);
    e.address = address;
    if (voice < SPU_ALL_VOICES) {
        const uint16_t* r = voice_regs(voice);
        e.pitch = int16_t(r[V_PITCH]);
        e.regs[0] = int16_t(r[V_ADSR_LO]);
        e.regs[1] = int16_t(r[V_ADSR_HI]);
        e.regs[2] = int16_t(r[V_VOL_L]);
        e.regs[3] = int16_t(r[V_VOL_R]);
    }
    s_ev.idx++;
    s_ev.seq++;
}

void events_clear(void) {
    s_ev.idx = 0;
    s_ev.seq = 0;
}

}  // namespace spu

using namespace spu;

extern "C" {

uint64_t spu_event_total(void) { return s_ev.seq; }

uint32_t spu_event_get(SpuEvent* out, uint32_t n) {
    if (!out || n == 0) return 0;
    const uint32_t k = uint32_t(std::min<uint64_t>({n, s_ev.seq, SPU_EVENT_RING}));
    for (uint32_t i = 0; i < k; i++) out[i] = s_ev.records[(s_ev.idx - k + i) % SPU_EVENT_RING];
    return k;
}

void spu_event_reset(void) { events_clear(); }

void audio_trace_init(void) {
    for (Tap& t : s_tr.taps) {
        t.total.store(0, std::memory_order_relaxed);
        t.nonzero.store(0, std::memory_order_relaxed);
        t.audible.store(0, std::memory_order_relaxed);
        t.peak.store(0, std::memory_order_relaxed);
    }
    s_tr.event_total = 0;
    s_tr.frame = 0;
    s_tr.pump_calls = s_tr.pump_skips = s_tr.underruns = s_tr.mutes = s_tr.unmutes = 0;
    s_tr.high_water = 0;
    s_tr.low_water = 0;
}

void audio_trace_set_recording(int on) { s_rec.on.store(on || s_rec.env, std::memory_order_relaxed); }
int audio_trace_recording(void) { return s_rec.on.load(std::memory_order_relaxed); }

void audio_trace_pcm(uint32_t tap, const uint32_t* frames, uint32_t count) {
    if (!s_rec.on.load(std::memory_order_relaxed)) [[likely]]
        return;
    if (tap >= TAPS || !frames || count == 0) return;
    Tap& t = s_tr.taps[tap];
    const uint64_t base = t.total.load(std::memory_order_relaxed);
    const Levels l = levels(frames, count, t.peak.load(std::memory_order_relaxed));
    // The ring's stores in runs up to its end, each a plain copy loop.
    for (uint32_t i = 0; i < count;) {
        const uint32_t at = uint32_t((base + i) % AUDIO_TRACE_FRAMES), n = std::min(count - i, AUDIO_TRACE_FRAMES - at);
        if (tap == SHARED_TAP) ring_store_shared(&t.ring[at], frames + i, n);
        else std::memcpy(&t.ring[at], frames + i, size_t(n) * 4);
        i += n;
    }
    t.nonzero.fetch_add(l.nonzero, std::memory_order_relaxed);
    t.audible.fetch_add(l.audible, std::memory_order_relaxed);
    t.peak.store(l.peak, std::memory_order_relaxed);
    t.total.store(base + count, std::memory_order_release);
}

void audio_trace_event(uint32_t kind, int32_t value, uint32_t extra) {
    AudioTraceEvent& e = s_tr.events[s_tr.event_total % AUDIO_TRACE_EVENTS];
    e.sequence = s_tr.event_total;
    e.tap0_total = s_tr.taps[0].total.load(std::memory_order_relaxed);
    e.frame = s_tr.frame;
    e.kind = uint16_t(kind);
    e.reserved = 0;
    e.value = value;
    e.extra = extra;
    s_tr.event_total++;
    switch (kind) {
    case AUDIO_EV_PUMP:
        s_tr.pump_calls++;
        s_tr.high_water = std::max(s_tr.high_water, extra);
        if (s_tr.low_water <= 0 || int64_t(extra) + 1 < s_tr.low_water) s_tr.low_water = int64_t(extra) + 1;
        break;
    case AUDIO_EV_PUMP_SKIP: s_tr.pump_skips++; break;
    case AUDIO_EV_UNDERRUN: s_tr.underruns++; break;
    case AUDIO_EV_MUTE: s_tr.mutes++; break;
    case AUDIO_EV_UNMUTE: s_tr.unmutes++; break;
    default: break;
    }
}

void audio_trace_note_frame(uint32_t frame) { s_tr.frame = frame; }

void audio_trace_set_tap_rate(uint32_t tap, uint32_t rate) {
    if (tap < TAPS && rate != 0) s_tap_rate[tap] = rate;
}

uint32_t audio_trace_tap_rate(uint32_t tap) { return tap < TAPS ? s_tap_rate[tap] : SPU_SAMPLE_RATE; }

void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    *out = AudioTraceStats{};
    for (uint32_t i = 0; i < TAPS; i++) {
        const Tap& t = s_tr.taps[i];
        out->total[i] = t.total.load(std::memory_order_relaxed);
        out->nonzero[i] = t.nonzero.load(std::memory_order_relaxed);
        out->audible[i] = t.audible.load(std::memory_order_relaxed);
        out->peak[i] = t.peak.load(std::memory_order_relaxed);
    }
    out->pump_calls = s_tr.pump_calls;
    out->pump_skips = s_tr.pump_skips;
    out->underruns = s_tr.underruns;
    out->high_water = s_tr.high_water;
    out->low_water = s_tr.low_water <= 0 ? 0 : int32_t(s_tr.low_water - 1);
    out->mutes = s_tr.mutes;
    out->unmutes = s_tr.unmutes;
    out->event_total = s_tr.event_total;
}

uint64_t audio_trace_tap_total(uint32_t tap) {
    return tap < TAPS ? s_tr.taps[tap].total.load(std::memory_order_acquire) : 0;
}

uint64_t audio_trace_events_total(void) { return s_tr.event_total; }

uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t n) {
    if (!out || n == 0) return 0;
    const uint32_t k = uint32_t(std::min<uint64_t>({n, s_tr.event_total, AUDIO_TRACE_EVENTS}));
    for (uint32_t i = 0; i < k; i++) out[i] = s_tr.events[(s_tr.event_total - k + i) % AUDIO_TRACE_EVENTS];
    return k;
}

void spu_wav_header(uint8_t out[44], uint32_t rate, uint32_t count) {
    auto u32 = [&](int at, uint32_t v) { std::memcpy(out + at, &v, 4); };
    auto u16 = [&](int at, uint16_t v) { std::memcpy(out + at, &v, 2); };
    std::memcpy(out, "RIFF", 4);
    u32(4, count * 4u + 36u);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    u32(16, 16);
    u16(20, 1);
    u16(22, 2);
    u32(24, rate);
    u32(28, rate * 4u);
    u16(32, 4);
    u16(34, 16);
    std::memcpy(out + 36, "data", 4);
    u32(40, count * 4u);
}

int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t first, uint32_t max) {
    if (tap >= TAPS || !path || !*path) return -1;
    Tap& t = s_tr.taps[tap];  // tap 2 read through atomic references
    const uint64_t total = t.total.load(std::memory_order_acquire);
    if (total == 0) return -1;
    const uint64_t kept = std::min<uint64_t>(total, AUDIO_TRACE_FRAMES);
    uint64_t start = total - kept;
    if (first >= 0) {
        start = std::max<uint64_t>(uint64_t(first), total - kept);
        if (start >= total) return -1;
    }
    uint64_t count = total - start;
    if (max != 0) count = std::min<uint64_t>(count, max);
    count = std::min<uint64_t>(count, AUDIO_TRACE_FRAMES);
    psx::AtomicFileStream out(path);
    std::FILE* f = out.get();
    if (!f) return -1;
    uint8_t hdr[44];
    spu_wav_header(hdr, s_tap_rate[tap], uint32_t(count));
    bool ok = std::fwrite(hdr, 1, 44, f) == 44;
    uint32_t chunk[4096];
    for (uint64_t done = 0; ok && done < count;) {
        const uint32_t k = uint32_t(std::min<uint64_t>(count - done, 4096));
        for (uint32_t i = 0; i < k; i++) {
            uint32_t& w = t.ring[(start + done + i) % AUDIO_TRACE_FRAMES];
            chunk[i] = tap == SHARED_TAP ? std::atomic_ref<uint32_t>(w).load(std::memory_order_relaxed) : w;
        }
        ok = std::fwrite(chunk, 4, k, f) == k;
        done += k;
    }
    ok = ok && out.commit();
    return ok ? int64_t(count) : -1;
}

}  // extern "C"
