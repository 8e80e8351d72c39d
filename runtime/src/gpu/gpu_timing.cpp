// GPU command timing model and the linked-list DMA pacer.
#include "gpu/gpu_timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "psx_clock.h"
#include "psx_gpu.h"

namespace {

// GPU clocks in Hz; GPU cycles are converted to CPU cycles with them.
constexpr uint64_t kGpuHzNtsc = 53693175u;
constexpr uint64_t kGpuHzPal = 53203425u;
constexpr uint32_t kFifoDepth = 16;
// Must equal the length of entry_time and entry_words in GpuTiming, since ring indices are taken
// modulo this value.
constexpr uint32_t kQueueSlots = 32;
constexpr uint32_t kSat = 0xFFFFFFFFu;

// Drops entries from the head whose command has started by now; a start time equal to now counts
// as started. gpu_timing_command appends start times that do not decrease, so the walk can stop at
// the first later one. The other queue functions call this first, so that queued reflects the time
// they are asked about.
void retire(GpuTiming* t, uint64_t now) {
    while (t->count > 0 && t->entry_time[t->head] <= now) {
        t->queued -= t->entry_words[t->head];
        t->head = (t->head + 1) % kQueueSlots;
        t->count--;
    }
}

uint32_t queued_words(const GpuTiming* t) { return t->queued; }

uint32_t sat32(uint64_t v) { return v > kSat ? kSat : static_cast<uint32_t>(v); }

// The shift pair sign-extends the low 11 bits: 0x7FF gives -1 and 0x400 gives -1024.
int vx(uint32_t w) { return static_cast<int>(static_cast<int32_t>(w << 21) >> 21); }
int vy(uint32_t w) { return static_cast<int>(static_cast<int32_t>((w >> 16) << 21) >> 21); }

// Rounds to nearest with halves going up, so 2.5 gives 3. Capping before the cast keeps the
// conversion in the 32-bit range.
uint64_t half_up(double v) {
    double m = std::min(v + 0.5, 4294967295.0);
    return m <= 0.0 ? 0 : static_cast<uint64_t>(m);
}

}  // namespace

// The video standard survives a reset; the queue, the remainder and the counters do not.
void gpu_timing_reset(GpuTiming* t, uint64_t now) {
    uint32_t pal = t->pal;
    std::memset(t, 0, sizeof *t);
    t->pal = pal;
    t->busy_until = now;
}

void gpu_timing_recount(GpuTiming* t) {
    t->queued = 0;
    for (uint32_t i = 0; i < t->count; i++) t->queued += t->entry_words[(t->head + i) % kQueueSlots];
}

void gpu_timing_set_pal(GpuTiming* t, int pal) {
    uint32_t p = pal ? 1u : 0u;
    // The remainder is counted in units of one divisor, so it means nothing under the other clock.
    // Setting the same standard again keeps it.
    if (p != t->pal) t->remainder = 0;
    t->pal = p;
}

void gpu_timing_abort(GpuTiming* t, uint64_t now) {
    t->head = 0;
    t->count = 0;
    t->queued = 0;
    // Work still ahead is cut off at now, but a GPU already idle keeps its earlier time.
    t->busy_until = std::min(t->busy_until, now);
}

void gpu_timing_command(GpuTiming* t, uint64_t now, uint32_t words, uint32_t gpu_cycles) {
    retire(t, now);
    uint64_t old_busy = t->busy_until;
    uint64_t start = std::max(old_busy, now);
    // The division's leftover is carried into the next command, so fractions of a CPU cycle add up
    // instead of being lost on each command.
    uint64_t total = static_cast<uint64_t>(gpu_cycles) * PSX_CPU_HZ + t->remainder;
    uint64_t div = t->pal ? kGpuHzPal : kGpuHzNtsc;
    t->busy_until = start + total / div;
    t->remainder = total % div;
    t->commands++;
    t->gpu_cycles += gpu_cycles;
    // A command that finds the GPU free starts at once and its words leave the FIFO, so nothing is
    // queued.
    if (old_busy <= now || words == 0) return;
    uint32_t w = std::min(words, 255u);
    // With all slots taken, the words join the newest entry, which then waits for the later start.
    // Its byte saturates, and queued grows by what was really added: 250 plus 10 stores 255 and
    // adds 5, keeping queued equal to the sum of the entries.
    if (t->count == kQueueSlots) {
        uint32_t slot = (t->head + kQueueSlots - 1) % kQueueSlots;
        const uint32_t merged = std::min<uint32_t>(t->entry_words[slot] + w, 255u);
        t->queued += merged - t->entry_words[slot];
        t->entry_words[slot] = static_cast<uint8_t>(merged);
        t->entry_time[slot] = start;
    } else {
        uint32_t slot = (t->head + t->count) % kQueueSlots;
        t->entry_time[slot] = start;
        t->entry_words[slot] = static_cast<uint8_t>(w);
        t->queued += w;
        t->count++;
    }
}

uint32_t gpu_timing_fifo_words(GpuTiming* t, uint64_t now, uint32_t base) {
    retire(t, now);
    return base + queued_words(t);
}

int gpu_timing_idle(GpuTiming* t, uint64_t now) {
    retire(t, now);
    return (t->count == 0 && t->busy_until <= now) ? 1 : 0;
}

// Returns 0 when the queued words plus the given ones come to at most 15. Otherwise it finds the
// entry whose start frees enough: with 4 words asked and entries of 6, 3 and 5, the total is 18, 3
// must go, and the first entry's start is the answer.
uint32_t gpu_timing_cycles_until_room(GpuTiming* t, uint64_t now, uint32_t words) {
    retire(t, now);
    uint64_t total = static_cast<uint64_t>(words) + queued_words(t);
    if (total < kFifoDepth) return 0;
    // At least one cycle, so a caller told to wait makes progress even when the GPU is already
    // free.
    auto idle_wait = [&]() -> uint32_t { return t->busy_until > now ? sat32(t->busy_until - now) : 1u; };
    if (t->count == 0) return idle_wait();
    uint64_t need = total - (kFifoDepth - 1);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < t->count; i++) {
        uint32_t slot = (t->head + i) % kQueueSlots;
        sum += t->entry_words[slot];
        if (sum >= need) {
            uint64_t wait = t->entry_time[slot] > now ? t->entry_time[slot] - now : 0;
            t->room_waits++;
            t->room_wait_cycles += wait;
            return sat32(wait);
        }
    }
    // Reached when words alone is 16 or more: draining the whole queue is then not enough, so the
    // wait lasts until the GPU is free. The room counters leave this case out.
    return idle_wait();
}

uint32_t gpu_timing_line_cost(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int64_t dx = std::llabs(static_cast<int64_t>(x1) - x0);
    int64_t dy = std::llabs(static_cast<int64_t>(y1) - y0);
    // An oversized line costs just the base. Otherwise the longer axis counts: 100 by 40 gives 16
    // + 200 = 216.
    if (dx >= 1024 || dy >= 512) return 16;
    return static_cast<uint32_t>(16 + 2 * std::max(dx, dy));
}

// Gives the area of the triangle's part inside the drawing area, halved when interlaced. An edge
// spanning 1024 or more across, or 512 or more down, makes the whole triangle count as nothing.
double triangle_pixels(const double* xs, const double* ys, const GpuTimingContext* ctx) {
    for (int i = 0; i < 3; i++) {
        int j = (i + 1) % 3;
        if (std::fabs(xs[j] - xs[i]) >= 1024.0 || std::fabs(ys[j] - ys[i]) >= 512.0) return 0.0;
    }
    if (ctx->right < ctx->left || ctx->bottom < ctx->top) return 0.0;
    // Right and bottom are inclusive pixels, so one is added to get the far edge: 0 to 319 is 320
    // wide.
    const double bound[4] = {double(ctx->left), double(ctx->right) + 1.0, double(ctx->top), double(ctx->bottom) + 1.0};
    // A triangle inside the area comes out of every pass as it went in: its
    // area is the sum below over its own corners, in the same order.
    bool inside = true;
    for (int i = 0; i < 3; i++)
        inside = inside && xs[i] >= bound[0] && xs[i] <= bound[1] && ys[i] >= bound[2] && ys[i] <= bound[3];
    if (inside) {
        double sum = 0;
        sum += xs[0] * ys[1] - xs[1] * ys[0];
        sum += xs[1] * ys[2] - xs[2] * ys[1];
        sum += xs[2] * ys[0] - xs[0] * ys[2];
        const double area = std::fabs(sum) / 2.0;
        return ctx->interlaced ? area / 2.0 : area;
    }
    // Sutherland-Hodgman against the four edges of the drawing area, each
    // pass from one pair of buffers into the other: the polygon is not copied.
    double bx[2][16], by[2][16];
    double *px = bx[0], *py = by[0], *qx = bx[1], *qy = by[1];
    int n = 3;
    for (int i = 0; i < 3; i++) {
        px[i] = xs[i];
        py[i] = ys[i];
    }
    for (int pass = 0; pass < 4; pass++) {
        // Distance to the current edge, zero or positive on the side that is kept.
        auto dist = [&](int k) {
            switch (pass) {
            case 0: return px[k] - bound[0];
            case 1: return bound[1] - px[k];
            case 2: return py[k] - bound[2];
            default: return bound[3] - py[k];
            }
        };
        int m = 0;
        for (int a = 0; a < n; a++) {
            const int b = a + 1 == n ? 0 : a + 1;
            double da = dist(a), db = dist(b);
            if (da >= 0) {
                qx[m] = px[a];
                qy[m] = py[a];
                m++;
            }
            // The signs differ, so da - db cannot be zero. With da 3 and db -1 the crossing lies
            // at 0.75 of the way from a to b.
            if ((da >= 0) != (db >= 0)) {
                double tt = da / (da - db);
                qx[m] = px[a] + tt * (px[b] - px[a]);
                qy[m] = py[a] + tt * (py[b] - py[a]);
                m++;
            }
            // One corner can add two points, so stopping at 15 keeps m within the 16 slots of the
            // buffers.
            if (m >= 15) break;
        }
        if (m == 0) return 0.0;
        n = m;
        std::swap(px, qx);
        std::swap(py, qy);
    }
    if (n < 3) return 0.0;
    double sum = 0;
    // The next corner without a division: n is only known at run time.
    for (int i = 0; i < n; i++) {
        const int j = i + 1 == n ? 0 : i + 1;
        sum += px[i] * py[j] - px[j] * py[i];
    }
    double area = std::fabs(sum) / 2.0;
    if (ctx->interlaced) area /= 2.0;
    return area;
}

// Prices a packet in GPU cycles from its top opcode byte. A packet too short for its command, or
// an opcode outside the ranges below, costs 2.
uint32_t gpu_timing_command_cost(const uint32_t* w, uint32_t n, const GpuTimingContext* ctx) {
    if (n == 0) return 2;
    uint32_t c = w[0] >> 24;
    if (c == 0x02) {
        if (n < 3) return 2;
        uint64_t width = w[2] & 0x3FF, height = (w[2] >> 16) & 0x1FF;
        // Width is charged in 16-pixel blocks, rounded up: 320 by 240 is 240 * (2 * 20 + 9) + 46 =
        // 11806.
        return sat32(height * (2 * ((width + 15) >> 4) + 9) + 46);
    }
    if (c >= 0x20 && c <= 0x3F) {
        bool textured = c & 0x04, quad = c & 0x08, gouraud = c & 0x10, semi = c & 0x02;
        int nv = quad ? 4 : 3;
        double xs[4], ys[4];
        uint32_t idx = 1;
        for (int v = 0; v < nv; v++) {
            // Shaded vertices after the first have a colour word in front, and textured ones a
            // texture word behind. With both, the vertices sit at words 1, 4, 7 and 10.
            if (gouraud && v > 0) idx++;
            if (idx >= n) return 2;
            xs[v] = vx(w[idx]) + ctx->offset_x;
            ys[v] = vy(w[idx]) + ctx->offset_y;
            idx += textured ? 2 : 1;
        }
        uint64_t extra = (textured && gouraud) ? 450 : gouraud ? 288 : textured ? 180 : 0;
        // Twice the cycles per pixel, so the 1.5 rate stays whole. Blending and mask checking add
        // nothing once the polygon is textured or shaded.
        double factor = (textured || gouraud) ? 4 : ((semi || ctx->check_mask) ? 3 : 2);
        uint64_t cost = half_up(triangle_pixels(xs, ys, ctx) * factor / 2) + extra + 82;
        // The second triangle shares the edge between vertices 1 and 2; it pays the extra again
        // but a smaller base.
        if (quad) {
            double bx[3] = {xs[1], xs[2], xs[3]}, by[3] = {ys[1], ys[2], ys[3]};
            cost += half_up(triangle_pixels(bx, by, ctx) * factor / 2) + extra + 46;
        }
        return sat32(cost);
    }
    if (c >= 0x40 && c <= 0x5F) {
        // A shaded line has its second colour at word 2, which pushes the second vertex to word 3.
        uint32_t second = (c & 0x10) ? 3 : 2;
        if (second >= n) return 2;
        int64_t dx = std::llabs(int64_t(vx(w[second])) - vx(w[1]));
        int64_t dy = std::llabs(int64_t(vy(w[second])) - vy(w[1]));
        if (dx > 1023 || dy > 511) return 16;
        return static_cast<uint32_t>(16 + 2 * std::max(dx, dy));
    }
    if (c >= 0x60 && c <= 0x7F) {
        if (n < 2) return 2;
        bool textured = c & 0x04, semi = c & 0x02;
        int64_t x = vx(w[1]) + ctx->offset_x, y = vy(w[1]) + ctx->offset_y;
        int64_t width, height;
        switch ((c >> 3) & 3) {
        case 0: {
            uint32_t sw = textured ? 3 : 2;
            if (sw >= n) return 2;
            width = w[sw] & 0x3FF;
            height = (w[sw] >> 16) & 0x1FF;
            break;
        }
        case 1: width = height = 1; break;
        case 2: width = height = 8; break;
        default: width = height = 16; break;
        }
        if (width == 0 || height == 0) return 16;
        // The visible span, with both ends inclusive: x -8 and width 16 against left 0 leaves 8
        // columns. No overlap gives zero or less, clamped below.
        int64_t vw = std::min<int64_t>(x + width - 1, ctx->right) - std::max<int64_t>(x, ctx->left) + 1;
        int64_t vh = std::min<int64_t>(y + height - 1, ctx->bottom) - std::max<int64_t>(y, ctx->top) + 1;
        if (vw < 0) vw = 0;
        if (vh < 0) vh = 0;
        if (ctx->interlaced) vh = (vh + 1) / 2;
        // Blending or mask checking adds half a cycle per pixel, rounded up per row: 16 by 16
        // costs 272 plain and 400 blended.
        int64_t half = (semi || ctx->check_mask) ? (vw + 1) / 2 : 0;
        return sat32(static_cast<uint64_t>((vw + half) * vh + 16));
    }
    if (c >= 0x80 && c <= 0x9F) {
        if (n < 4) return 2;
        // Subtracting before masking makes a size of 0 mean the maximum, 1024 by 512.
        uint64_t width = ((w[3] - 1) & 0x3FF) + 1;
        uint64_t height = (((w[3] >> 16) - 1) & 0x1FF) + 1;
        return sat32(2 * width * height);
    }
    return 2;
}

// ---- Linked-list pacer ----

void dma_gpu_ll_start(GpuLinkedListState* st, uint32_t list_address, uint32_t limit) {
    std::memset(st, 0, sizeof *st);
    st->active = 1;
    st->phase = 1;
    st->start_address = st->node_address = list_address;
    st->countdown = 1;
    st->limit = limit;
    st->empty_nodes = 0xFFFFFFFFu;
}

// Clearing active makes dma_gpu_ll_cycles_to_event report no event.
void dma_gpu_ll_cancel(GpuLinkedListState* st) { std::memset(st, 0, sizeof *st); }

uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListState* st) {
    if (!st->active) return 0xFFFFFFFFu;
    // An active walk reports at least one cycle, even with its countdown run out.
    return st->countdown ? st->countdown : 1;
}
