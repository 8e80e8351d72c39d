// The CD audio input: a queue of up to eight seconds of 44,100 Hz stereo
// frames between the CD-ROM controller, which pushes whole sectors' worth,
// and the mixer, which takes one frame per output frame.
#include <algorithm>
#include <cstring>

#include "devices/spu_internal.h"
#include "psx_clock.h"
#include "psx_state_walk.h"

int g_spu_cd_restored = 0;  // declared extern "C" in psx_spu.h

namespace spu {

CdQueue s_cd;

namespace {

// A copy of every pushed frame for tests of the producer; off until a test first drains it.
struct CdTap {
    bool on;
    uint64_t head, tail;
    uint32_t ring[SPU_CD_RING_FRAMES];
};
CdTap s_tap;

void tap_push(const uint32_t* frames, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) s_tap.ring[s_tap.head++ % SPU_CD_RING_FRAMES] = frames[i];
    if (s_tap.head - s_tap.tail > SPU_CD_RING_FRAMES) s_tap.tail = s_tap.head - SPU_CD_RING_FRAMES;
}

// Only the frame_count frames from read_pos are ever read, so the ring's
// eight seconds of words need no clearing, and a reset comes with every Setmode.
void clear_queue() {
    s_cd.read_pos = s_cd.write_pos = s_cd.frame_count = 0;
    s_cd.push_frames = s_cd.overflow_frames = s_cd.underflow_frames = 0;
}

// State section 21: the frames queued, then each, oldest first. Saved from
// the ring at from, wrapping; loaded to the ring's start. With no ring a
// load steps over the frames, so a payload is checked before it lands.
template <class V>
void walk_cd_queue(V& v, uint32_t& n, uint32_t* ring, uint32_t from) {
    v.f(n, 0u, SPU_CD_RING_FRAMES);
    if (!ring) {
        v.pad(4u * size_t(n));
        return;
    }
    const uint32_t first = std::min(n, SPU_CD_RING_FRAMES - from);
    v.bytes(ring + from, 4u * size_t(first));
    v.bytes(ring, 4u * size_t(n - first));
}

}  // namespace

uint32_t cd_take(bool cd_enabled) {
    if (s_cd.frame_count == 0) {
        if (cd_enabled && s_cd.push_frames != 0) s_cd.underflow_frames++;
        return 0;
    }
    const uint32_t f = s_cd.ring[s_cd.read_pos];
    s_cd.read_pos = s_cd.read_pos + 1 == SPU_CD_RING_FRAMES ? 0 : s_cd.read_pos + 1;
    s_cd.frame_count--;
    s_cd.consumed++;
    return f;
}

void cd_clear_all(void) {
    clear_queue();
    s_cd.consumed = 0;
}

uint32_t cd_frame_count(void) { return s_cd.frame_count; }
uint64_t cd_push_frames(void) { return s_cd.push_frames; }
uint64_t cd_overflow_frames(void) { return s_cd.overflow_frames; }
uint64_t cd_underflow_frames(void) { return s_cd.underflow_frames; }
uint64_t cd_consumed_frames(void) { return s_cd.consumed; }

}  // namespace spu

using namespace spu;

extern "C" {

void spu_cd_audio_push(const uint32_t* frames, uint32_t count) {
    spu_catch_up();
    if (!frames || count == 0) return;
    if (count > SPU_CD_RING_FRAMES) {
        s_cd.overflow_frames += count - SPU_CD_RING_FRAMES;
        frames += count - SPU_CD_RING_FRAMES;
        count = SPU_CD_RING_FRAMES;
    }
    if (s_cd.frame_count + count > SPU_CD_RING_FRAMES) {
        const uint32_t excess = s_cd.frame_count + count - SPU_CD_RING_FRAMES;
        s_cd.read_pos = uint32_t((uint64_t(s_cd.read_pos) + excess) % SPU_CD_RING_FRAMES);
        s_cd.frame_count -= excess;
        s_cd.overflow_frames += excess;
    }
    uint32_t done = 0;
    while (done < count) {
        const uint32_t room = std::min(count - done, SPU_CD_RING_FRAMES - s_cd.write_pos);
        std::memcpy(&s_cd.ring[s_cd.write_pos], frames + done, size_t(room) * 4u);
        s_cd.write_pos = (s_cd.write_pos + room) % SPU_CD_RING_FRAMES;
        done += room;
    }
    s_cd.frame_count += count;
    s_cd.push_frames += count;
    if (s_tap.on) tap_push(frames, count);
    audio_trace_pcm(1, frames, count);
    audio_trace_event(AUDIO_EV_CD_PUSH, int32_t(uint32_t(psx_get_cycle_count())), s_cd.frame_count);
}

uint32_t spu_cd_audio_test_take(uint32_t* out, uint32_t max) {
    s_tap.on = true;
    uint32_t n = 0;
    while (out && n < max && s_tap.tail < s_tap.head) out[n++] = s_tap.ring[s_tap.tail++ % SPU_CD_RING_FRAMES];
    return n;
}

void spu_cd_audio_reset(void) {
    spu_catch_up();
    clear_queue();
}

uint32_t spu_cd_snapshot_bytes(void) {
    uint32_t n = s_cd.frame_count;
    psx_state::Saver count(nullptr);
    walk_cd_queue(count, n, s_cd.ring, s_cd.read_pos);
    return count.size();
}

void spu_cd_snapshot_write(uint8_t* dst) {
    if (!dst) return;
    uint32_t n = s_cd.frame_count;
    psx_state::Saver sv(dst);
    walk_cd_queue(sv, n, s_cd.ring, s_cd.read_pos);
}

int spu_cd_snapshot_read(const uint8_t* src, uint32_t size) {
    uint32_t n = 0;
    psx_state::Loader check(src, size);
    walk_cd_queue(check, n, nullptr, 0);
    if (!check.ok()) return 0;
    psx_state::Loader ld(src, size);
    walk_cd_queue(ld, n, s_cd.ring, 0);
    s_cd.read_pos = 0;
    s_cd.write_pos = n == SPU_CD_RING_FRAMES ? 0 : n;
    s_cd.frame_count = n;
    g_spu_cd_restored = 1;
    return 1;
}

}  // extern "C"
