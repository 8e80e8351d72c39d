// The present image ring (thumbnails of presented images) and the GPU
// timeline; the debug server's commands read them.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "gpu/gpu_backend.h"
#include "psx_clock.h"
#include "psx_gpu_timeline.h"

// The host frames so far, kept with the run's notes.
extern "C" uint64_t s_frame_count;

namespace {

// ---- Present image ring ----

struct PresentImageSlot {
    // The caller picks ident and may repeat it; sequence is the ring's own number and starts at 1.
    int32_t ident, sequence;
    uint16_t width;
    uint8_t valid;
    // Points into the ring's shared storage and is not owned by the slot.
    uint16_t* pixels;
};

// Each slot has room for the widest thumbnail, so changing widths need no new allocation.
constexpr size_t kSlotPixels = size_t(PSX_PIR_HEIGHT) * PSX_PIR_MAX_WIDTH;

// The pixel storage is allocated when a picture is first accepted. The fields are plain, so calls
// on this ring must not overlap between threads.
struct PresentImageRing {
    PresentImageSlot slots[PSX_PIR_SLOTS] = {};
    std::unique_ptr<uint16_t[]> storage;
    uint32_t cursor = 0;
    int32_t sequence = 0;
    int frozen = 0;
    int enabled = -1;  // -1 not read yet, 0 off, 1 on
};
PresentImageRing s_pir;

bool pir_enabled() {
    if (s_pir.enabled < 0) {
        // Only the first character counts, so any value starting with 0 turns the ring off. It is
        // read once.
        const char* e = psx_env_get("PSX_PRESENT_IMAGE_RING");
        s_pir.enabled = (e && e[0] == '0') ? 0 : 1;
    }
    return s_pir.enabled == 1;
}

// Takes over the oldest slot and marks it valid before its pixels are written, so the caller must
// fill it straight away. Storage must already exist, which present_image_ring_accepting ensures.
PresentImageSlot& pir_claim(int32_t ident, int width) {
    PresentImageSlot& s = s_pir.slots[s_pir.cursor];
    s_pir.cursor = (s_pir.cursor + 1) % PSX_PIR_SLOTS;
    s.ident = ident;
    s.sequence = ++s_pir.sequence;
    s.width = uint16_t(width);
    s.valid = 1;
    return s;
}

// When idents repeat, the lowest slot index wins, which need not be the newest picture. A sequence
// names one picture.
const PresentImageSlot* pir_find(bool by_sequence, int32_t key) {
    if (!s_pir.storage) return nullptr;
    for (const PresentImageSlot& s : s_pir.slots)
        if (s.valid && (by_sequence ? s.sequence : s.ident) == key) return &s;
    return nullptr;
}

// On success the caller owns the malloc'd buffer and releases it with free. On failure the outputs
// are left untouched.
int pir_rgb(const PresentImageSlot* s, uint8_t** rgb, int* width, int* height) {
    if (!s || !rgb) return 0;
    const size_t n = size_t(s->width) * PSX_PIR_HEIGHT;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(n * 3));
    if (!out) return 0;
    for (size_t i = 0; i < n; i++) {
        const uint16_t p = s->pixels[i];
        // The low bits lost in the 16-bit form stay zero, so white (0xFFFF) comes back as 248,
        // 252, 248.
        out[i * 3] = uint8_t((p >> 8) & 0xF8);
        out[i * 3 + 1] = uint8_t((p >> 3) & 0xFC);
        out[i * 3 + 2] = uint8_t((p << 3) & 0xF8);
    }
    *rgb = out;
    if (width) *width = s->width;
    if (height) *height = int(PSX_PIR_HEIGHT);
    return 1;
}

// ---- GPU timeline ----

// Notes come from the emulation thread and the present or render thread, so
// a slot is claimed by one atomic add and published by its sequence word;
// a reader that finds another sequence there (or the slot being written)
// skips it.
struct TimelineSlot {
    // The all-ones sequence marks a slot that is empty or being written; no real note reaches that
    // number.
    std::atomic<uint64_t> seq{~0ull}, cycle{0}, frame_kind{0}, ab{0};
};
struct Timeline {
    // The capacity must be a power of two, because slots are found by masking the sequence with
    // capacity minus one.
    TimelineSlot slots[PSX_GTL_CAPACITY];
    std::atomic<uint64_t> total{0};
    std::atomic<int> frozen{0};
};
Timeline s_tl;

}  // namespace

extern "C" {

int present_image_ring_thumb_w(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    // Keeps the aspect ratio at the fixed thumbnail height, rounded to nearest, with 64-bit
    // products against overflow. The clamp leaves a very narrow picture one column.
    const int64_t t = (int64_t(w) * PSX_PIR_HEIGHT + h / 2) / h;
    return int(std::clamp<int64_t>(t, 1, PSX_PIR_MAX_WIDTH));
}

// Frozen is tested first, so a frozen ring does not allocate. If the allocation fails the ring
// turns itself off, and later calls do not try again.
int present_image_ring_accepting(void) {
    if (s_pir.frozen || !pir_enabled()) return 0;
    if (!s_pir.storage) {
        s_pir.storage.reset(new (std::nothrow) uint16_t[size_t(PSX_PIR_SLOTS) * kSlotPixels]());
        if (!s_pir.storage) {
            PSX_D(MAIN, "present image ring unavailable (out of memory)\n");
            s_pir.enabled = 0;
            return 0;
        }
        for (uint32_t i = 0; i < PSX_PIR_SLOTS; i++) s_pir.slots[i].pixels = s_pir.storage.get() + i * kSlotPixels;
    }
    return 1;
}

// Does no scaling: the source must already be PSX_PIR_HEIGHT rows tall. A width outside the slot's
// range is dropped before a slot is claimed.
void present_image_ring_push(int32_t ident, const uint8_t* rgba, int width, int stride_bytes, int bottom_up) {
    if (!rgba || width < 1 || width > int(PSX_PIR_MAX_WIDTH) || !present_image_ring_accepting()) return;
    PresentImageSlot& s = pir_claim(ident, width);
    for (uint32_t row = 0; row < PSX_PIR_HEIGHT; row++) {
        // For a bottom-up source the first row written comes from the last row in memory, so
        // stored pictures are always top-down.
        const uint8_t* src = rgba + ptrdiff_t(bottom_up ? PSX_PIR_HEIGHT - 1 - row : row) * stride_bytes;
        // Rows are packed at the picture's own width, not the slot's maximum; pir_rgb reads them
        // back as one continuous run.
        uint16_t* dst = s.pixels + size_t(row) * width;
        for (int x = 0; x < width; x++, src += 4)
            dst[x] = uint16_t((src[0] >> 3) << 11 | (src[1] >> 2) << 5 | (src[2] >> 3));
    }
}

// Scales down by averaging the block of source pixels under each thumbnail pixel. stride_pixels
// counts pixels, where the RGBA push takes bytes.
void present_image_ring_push_argb(int32_t ident, const uint32_t* argb, int w, int h, int stride_pixels) {
    if (!argb || w <= 0 || h <= 0 || !present_image_ring_accepting()) return;
    const int t = present_image_ring_thumb_w(w, h);
    PresentImageSlot& s = pir_claim(ident, t);
    const int rows = int(PSX_PIR_HEIGHT);
    for (int i = 0; i < rows; i++) {
        const int y0 = int(int64_t(h) * i / rows);
        const int y1 = std::min(h, std::max(y0 + 1, int(int64_t(h) * (i + 1) / rows)));
        for (int j = 0; j < t; j++) {
            const int x0 = int(int64_t(w) * j / t);
            // Shrinking 640 columns to 160, column 1 averages source columns 4 to 7. Forcing at
            // least one column, as with the rows, lets a source smaller than the thumbnail repeat
            // pixels and keeps n from being zero in the division.
            const int x1 = std::min(w, std::max(x0 + 1, int(int64_t(w) * (j + 1) / t)));
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) {
                    const uint32_t p = argb[size_t(y) * stride_pixels + x];
                    r += (p >> 16) & 0xFF, g += (p >> 8) & 0xFF, b += p & 0xFF, n++;
                }
            r /= n, g /= n, b /= n;
            // Packs 5, 6 and 5 bits with red on top, so pure red becomes 0xF800.
            s.pixels[size_t(i) * t + j] = uint16_t((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
        }
    }
}

void present_image_ring_set_frozen(int on) { s_pir.frozen = on != 0; }
int present_image_ring_frozen(void) { return s_pir.frozen; }

uint32_t present_image_ring_span(int32_t* lowest, int32_t* highest, uint32_t* count) {
    int32_t lo = 0, hi = 0;
    uint32_t n = 0;
    for (const PresentImageSlot& s : s_pir.slots) {
        if (!s.valid) continue;
        // The first valid slot seeds both ends, so idents of zero or below are reported correctly.
        // With no pictures both ends are 0.
        lo = n ? std::min(lo, s.ident) : s.ident;
        hi = n ? std::max(hi, s.ident) : s.ident;
        n++;
    }
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
    if (count) *count = n;
    return n;
}

int32_t present_image_ring_sequence_span(int32_t* lowest, int32_t* highest) {
    int32_t lo = 0, hi = 0;
    for (const PresentImageSlot& s : s_pir.slots) {
        if (!s.valid) continue;
        // Zero can mean "none yet" here because sequences start at 1.
        lo = (lo == 0 || s.sequence < lo) ? s.sequence : lo;
        hi = std::max(hi, s.sequence);
    }
    if (hi == 0) lo = 0;
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
    return hi;
}

int present_image_ring_get_rgb(int32_t ident, uint8_t** rgb, int* width, int* height) {
    return pir_rgb(pir_find(false, ident), rgb, width, height);
}

int present_image_ring_get_sequence_rgb(int32_t sequence, uint8_t** rgb, int* width, int* height, int32_t* ident) {
    const PresentImageSlot* s = pir_find(true, sequence);
    if (!pir_rgb(s, rgb, width, height)) return 0;
    if (ident) *ident = s->ident;
    return 1;
}

// Can be called from several threads without a lock. The total rises before the slot is filled, so
// a reader may ask for a counted note that is not published yet and gets 0.
void gpu_timeline_note(int kind, int a, int b) {
    if (s_tl.frozen.load(std::memory_order_relaxed)) return;
    const uint64_t seq = s_tl.total.fetch_add(1, std::memory_order_relaxed);
    TimelineSlot& s = s_tl.slots[seq & (PSX_GTL_CAPACITY - 1)];
    // The slot is marked unreadable first, and the release fence keeps the new contents from being
    // seen ahead of that mark. The final release store publishes them together.
    s.seq.store(~0ull, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s.cycle.store(psx_cycle_count, std::memory_order_relaxed);
    // The frame sits above the low 8 bits that hold the kind: frame 5 with kind 6 is stored as
    // 0x506.
    s.frame_kind.store(uint64_t(uint32_t(s_frame_count)) << 8 | uint8_t(kind), std::memory_order_relaxed);
    // Each value passes through uint32_t so that a negative b does not spread its sign over a.
    // With a = -1 and b = 2 the word is 0xFFFFFFFF00000002.
    s.ab.store(uint64_t(uint32_t(a)) << 32 | uint32_t(b), std::memory_order_relaxed);
    s.seq.store(seq, std::memory_order_release);
}

int gpu_timeline_set_frozen(int on) {
    s_tl.frozen.store(on != 0);
    return on != 0;
}

uint64_t gpu_timeline_total(void) { return s_tl.total.load(); }

int gpu_timeline_get(uint64_t sequence, GpuTimelineEvent* out) {
    const uint64_t total = s_tl.total.load();
    if (!out || sequence >= total || total - sequence > PSX_GTL_CAPACITY) return 0;
    const TimelineSlot& s = s_tl.slots[sequence & (PSX_GTL_CAPACITY - 1)];
    if (s.seq.load(std::memory_order_acquire) != sequence) return 0;
    const uint64_t cycle = s.cycle.load(std::memory_order_relaxed);
    const uint64_t fk = s.frame_kind.load(std::memory_order_relaxed);
    const uint64_t ab = s.ab.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // The second look at the sequence, behind the acquire fence, rejects a slot that a writer took
    // over during the three loads, so fields of two notes are not mixed.
    if (s.seq.load(std::memory_order_relaxed) != sequence) return 0;
    *out = GpuTimelineEvent{cycle, uint32_t(fk >> 8), int32_t(uint32_t(ab >> 32)), int32_t(uint32_t(ab)), uint8_t(fk)};
    return 1;
}

const char* gpu_timeline_kind_name(int kind) {
    static const char* const names[] = {"vblank",  "disp_start",   "draw_area",    "ll_start", "ll_end",
                                        "present", "present_skip", "disp_capture", "fill"};
    // Kinds count from 1, so 1 is "vblank" and 9 is "fill"; 0 and 10 both give "?".
    return kind >= 1 && kind <= 9 ? names[kind - 1] : "?";
}

}  // extern "C"
