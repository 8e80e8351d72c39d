// The display-frame ring: the VRAM image and display geometry of each of the
// last 64 displayed frames, so a client can fetch any of them as a picture
// after the fact; and the capture mark that freezes it with the GPU command
// ring. Frames are kept while the debug server runs (PSX_DISPLAY_RING=0 keeps
// none), once per vertical blank: under OpenGL a frame of the presentation
// history (read on demand), or a read of the renderer's VRAM surface after
// the frame (the CPU copy is not kept current there); otherwise copied from
// emulated VRAM.
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "debug/server/debug_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/scene/presentation.h"
#include "psx_gpu.h"
#include "psx_gpu_precision.h"
#include "psx_gpu_timeline.h"

namespace {

constexpr uint32_t SLOTS = 64, ROWS = 512, ROW_WORDS = 1024, WORDS = ROW_WORDS * ROWS;
constexpr uint32_t QUARTERS = 4, QUARTER_WORDS = ROW_WORDS / QUARTERS, FRAME_CELLS = ROWS * QUARTERS;
constexpr uint32_t CELLS = SLOTS * FRAME_CELLS, SOLID = CELLS;
constexpr bool pooled_cell(uint32_t c) { return c < SOLID; }

// A frame copied from emulated VRAM is its quarter rows' cells in a shared
// pool: a quarter the GPU left since the frame before is that frame's cell,
// not a copy (a game drawing 320 pixels wide writes one or two of a row's
// four), and a quarter a fill left all one colour is that colour, a number
// past the pool's cells (SOLID + colour) that owns no pixels. A cell lives
// from the take that made it to the one that drew over it, so the frames
// holding it follow one another in take order; it is noted on the newest
// kept frame holding it, and freed or handed to the next older kept frame
// when that one goes. A picture from the renderer or the presentation
// history lands whole in the slot's own block instead.
struct DisplayRingSlot {
    uint32_t frame;
    bool ready;
    bool pooled;  // cells holds the picture
    GpuDisplayInfo display;
    uint16_t* pixels;    // the slot's own block, made on the first picture that needs it
    uint32_t ticket;     // a renderer read not yet collected into pixels
    uint64_t gpu_frame;  // a presentation-history frame holding the picture
    uint64_t take;       // the pool's take that filled cells
    uint32_t ends;       // the count of its ended cells (SlotCells)
    std::atomic<int> lock;
    DisplayRingSlot()
        : frame(0),
          ready(false),
          pooled(false),
          display{},
          pixels(nullptr),
          ticket(0),
          gpu_frame(0),
          take(0),
          ends(0),
          lock(0) {}
};

// A slot's cells, apart from the slots so the per-blank walks over them stay short.
struct SlotCells {
    uint32_t cells[FRAME_CELLS];  // quarter q of row y at q * ROWS + y
    uint32_t ended[FRAME_CELLS];  // the cells no newer kept frame holds
};

struct FreeCells {
    void operator()(uint16_t* p) const { std::free(p); }
};

// Every slot could hold a whole frame of cells of its own: the pool never
// runs out. The cells' pixels start on 64-byte lines, for the wide copy.
struct CellPool {
    std::unique_ptr<uint16_t[], FreeCells> px;
    uint64_t born[CELLS];  // the take that made the cell
    uint32_t free_cells[CELLS];
    uint32_t free_count = 0;
    uint32_t present = 0;  // cells made present ahead of the game: below it
    uint64_t takes = 0;
    int newest = -1;  // the slot last filled from VRAM
    uint16_t* cell(uint32_t i) const { return px.get() + size_t(i) * QUARTER_WORDS; }
};
CellPool s_pool;

// The history's completion may run on the render thread.
struct SlotLock {
    DisplayRingSlot& s;
    explicit SlotLock(DisplayRingSlot& slot) : s(slot) {
        while (s.lock.exchange(1, std::memory_order_acquire)) {}
    }
    ~SlotLock() { s.lock.store(0, std::memory_order_release); }
};

DisplayRingSlot s_disp_ring[SLOTS];
SlotCells s_slot_cells[SLOTS];
SlotCells& cells_of(const DisplayRingSlot& s) { return s_slot_cells[&s - s_disp_ring]; }
std::unique_ptr<uint16_t[]> s_disp_ring_px;  // the slots' own blocks
bool s_alloc_warned = false;
int s_enabled = -1;

void warn_no_memory() {
    if (!s_alloc_warned) PSX_D(MAIN, "display ring unavailable (out of memory)\n");
    s_alloc_warned = true;
}

bool pool_ready() {
    if (s_pool.px) return true;
    s_pool.px.reset(static_cast<uint16_t*>(std::aligned_alloc(64, sizeof(uint16_t) * SLOTS * WORDS)));
    if (!s_pool.px) return false;
    for (uint32_t i = 0; i < CELLS; i++) s_pool.free_cells[i] = CELLS - 1 - i;
    s_pool.free_count = CELLS;
    return true;
}

// Cells are handed out from the lowest never used up, so a game that
// redraws a third of its rows a frame only ever uses about that share of
// the pool: its pages are made present a piece at a time, ahead of the
// highest cell taken, rather than all at once (zeroing pages nobody reads).
constexpr uint32_t PRESENT_STEP = 4096 * QUARTERS, PRESENT_AHEAD = 2048 * QUARTERS;
void present_to(uint32_t cell) {
    if (cell + PRESENT_AHEAD < s_pool.present || s_pool.present >= CELLS) return;
    const uint32_t lo = s_pool.present, hi = std::min(CELLS, lo + PRESENT_STEP);
    debug_prefault(s_pool.cell(lo), sizeof(uint16_t) * QUARTER_WORDS * (hi - lo));
    s_pool.present = hi;
}

// The slot's own block, made when a renderer or history picture first needs it.
uint16_t* own_pixels(DisplayRingSlot& s) {
    if (!s_disp_ring_px) {
        s_disp_ring_px.reset(new (std::nothrow) uint16_t[size_t(SLOTS) * WORDS]);
        if (!s_disp_ring_px) return nullptr;
        for (uint32_t i = 0; i < SLOTS; i++) s_disp_ring[i].pixels = s_disp_ring_px.get() + size_t(i) * WORDS;
    }
    return s.pixels;
}

// Cells a going frame held last: each made at or before the next older kept
// frame's take is held by that frame too (every take between kept it), the
// others by no frame.
void hand_on(DisplayRingSlot* older, const uint32_t* list, uint32_t n) {
    CellPool& p = s_pool;
    if (!older) {
        for (uint32_t i = 0; i < n; i++)
            if (pooled_cell(list[i])) p.free_cells[p.free_count++] = list[i];
        return;
    }
    const uint64_t last = older->take;
    uint32_t freed = p.free_count, kept = older->ends;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t c = list[i];
        if (!pooled_cell(c)) continue;
        if (p.born[c] <= last) cells_of(*older).ended[kept++] = c;
        else p.free_cells[freed++] = c;
    }
    p.free_count = freed;
    older->ends = kept;
}

void release_cells(DisplayRingSlot& s) {
    if (!s.pooled) return;
    s.pooled = false;
    DisplayRingSlot* older = nullptr;
    for (DisplayRingSlot& o : s_disp_ring)
        if (o.pooled && o.take < s.take && (!older || o.take > older->take)) older = &o;
    hand_on(older, cells_of(s).ended, s.ends);
    s.ends = 0;
    // The newest frame's cells are the ones the next take builds on.
    if (s_pool.newest == int(&s - s_disp_ring)) {
        s_pool.newest = -1;
        hand_on(older, cells_of(s).cells, FRAME_CELLS);
    }
}

struct CaptureMark {
    bool frozen = false;
    uint64_t frame = 0, count = 0;
    std::string wide_path;  // the wide picture of the last mark, when written
    bool wide_ok = false;
} s_mark;

bool ring_enabled() {
    if (s_enabled < 0) {
        const char* e = psx_env_get("PSX_DISPLAY_RING");
        s_enabled = e && *e == '0' ? 0 : 1;
    }
    return s_enabled != 0;
}

// A VRAM quarter row into the pool. A cell is read back only if a client
// asks, so the copy goes around the caches: it would otherwise fetch the old
// cell's lines first and push the game's own out. Where the host has them,
// 32 bytes a move: half the moves of the 16-byte road. The pool's cells start
// on 64-byte lines; the take is built once for each road, the copy in line.
#if defined(__x86_64__)
struct WideCopy {
    [[gnu::target("avx2")]] static void cell(uint16_t* to, const uint16_t* from) {
        auto* d = reinterpret_cast<__m256i*>(to);
        const auto* s = reinterpret_cast<const __m256i*>(from);
#pragma GCC unroll 16
        for (size_t i = 0; i < size_t(QUARTER_WORDS) * 2 / 32; i++)
            _mm256_stream_si256(d + i, _mm256_loadu_si256(s + i));
    }
};
#endif

struct NarrowCopy {
    static void cell(uint16_t* to, const uint16_t* from) {
#if defined(__SSE2__)
        auto* d = reinterpret_cast<__m128i*>(to);
        const auto* s = reinterpret_cast<const __m128i*>(from);
#pragma GCC unroll 32
        for (size_t i = 0; i < size_t(QUARTER_WORDS) * 2 / 16; i++) _mm_stream_si128(d + i, _mm_loadu_si128(s + i));
#else
        std::memcpy(to, from, size_t(QUARTER_WORDS) * 2);
#endif
    }
};

uint32_t s_unheld[FRAME_CELLS];  // a first take's replaced cells, which no frame holds

// Whether a kept cell holds the quarter row's words.
bool cell_holds(uint32_t c, const uint16_t* words) {
    if (pooled_cell(c)) return std::memcmp(s_pool.cell(c), words, QUARTER_WORDS * 2) == 0;
    return std::all_of(words, words + QUARTER_WORDS, [c](uint16_t w) { return w == uint16_t(c - SOLID); });
}

// The rows of 64 from first whose quarter q differs from the kept cells'.
[[gnu::noinline]] uint64_t compared_quarters(const uint32_t* cells, const uint16_t* vram, uint32_t q, uint32_t first) {
    uint64_t changed = 0;
    for (uint32_t b = 0; b < 64; b++)
        if (!cell_holds(cells[q * ROWS + first + b], vram + size_t(first + b) * ROW_WORDS + q * QUARTER_WORDS))
            changed |= uint64_t(1) << b;
    return changed;
}

// The frame's VRAM into the slot, the newest frame's cells kept where they
// are the same. With the GPU's written quarters known, one it did not write
// since is kept and one it wrote is copied without a compare: the newest
// frame's cells were written around the caches, and reading them back to
// find a quarter drawn again as it was cost the game more than the copy.
template <class Copy>
[[gnu::always_inline]] inline void take_cells_by(DisplayRingSlot& s, const uint16_t* vram) {
    CellPool& p = s_pool;
    DisplayRingSlot* before = p.newest >= 0 ? &s_disp_ring[p.newest] : nullptr;
    uint64_t written[QUARTERS][ROWS / 64], solid[QUARTERS][ROWS / 64] = {};
    const uint16_t* colour = nullptr;
    const bool tracked = gpu_vram_dirty_take_quarters(written);
    if (tracked) gpu_vram_solid_quarters(solid, &colour);
    const uint64_t take = ++p.takes;
    uint32_t present = p.present;
    uint32_t* const cells = cells_of(s).cells;
    // Without a frame before, the cells replaced are nobody's: noted aside.
    uint32_t* const ended = before ? cells_of(*before).ended : s_unheld;
    if (before) std::memcpy(cells, cells_of(*before).cells, sizeof(uint32_t) * FRAME_CELLS);
    // The pool's arrays in locals: the compiler cannot tell the stores below from them.
    const uint32_t* pop = p.free_cells + p.free_count;
    uint32_t* end_at = ended + (before ? before->ends : 0);
    uint64_t* const born = p.born;
    uint16_t* const px = p.px.get();
    for (uint32_t q = 0; q < QUARTERS; q++)
        for (uint32_t w = 0; w < ROWS / 64; w++) {
            uint32_t* const at = cells + q * ROWS + w * 64;
            const uint32_t from = w * 64 * ROW_WORDS + q * QUARTER_WORDS;
            uint64_t rows = !before ? ~uint64_t(0)
                : tracked           ? written[q][w]
                                    : compared_quarters(cells, vram, q, w * 64);
            const uint64_t one = rows & solid[q][w];
            for (; rows; rows &= rows - 1) {
                const uint32_t b = uint32_t(std::countr_zero(rows));
                if (pooled_cell(at[b])) *end_at++ = at[b];
                if (one >> b & 1) {
                    at[b] = SOLID + colour[q * ROWS + w * 64 + b];
                    continue;
                }
                const uint32_t c = *--pop;
                at[b] = c;
                born[c] = take;
                if (c + PRESENT_AHEAD >= present) [[unlikely]] {
                    present_to(c);
                    present = p.present;
                }
                Copy::cell(px + size_t(c) * QUARTER_WORDS, vram + from + b * ROW_WORDS);
            }
        }
#if defined(__SSE2__)
    _mm_sfence();
#endif
    p.free_count = uint32_t(pop - p.free_cells);
    if (before) before->ends = uint32_t(end_at - ended);
    s.take = take;
    s.ends = 0;
    s.pooled = true;
    p.newest = int(&s - s_disp_ring);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void take_cells_wide(DisplayRingSlot& s, const uint16_t* vram) {
    take_cells_by<WideCopy>(s, vram);
}
#endif

void take_cells(DisplayRingSlot& s, const uint16_t* vram) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return take_cells_wide(s, vram);
#endif
    take_cells_by<NarrowCopy>(s, vram);
}

// The slot's picture as one VRAM image: its own block, or its cells gathered into keep.
const uint16_t* picture(const DisplayRingSlot& s, std::vector<uint16_t>& keep) {
    if (!s.pooled) return s.pixels;
    keep.resize(WORDS);
    for (uint32_t y = 0; y < ROWS; y++)
        for (uint32_t q = 0; q < QUARTERS; q++) {
            uint16_t* const to = keep.data() + size_t(y) * ROW_WORDS + q * QUARTER_WORDS;
            const uint32_t c = cells_of(s).cells[q * ROWS + y];
            if (pooled_cell(c)) std::memcpy(to, s_pool.cell(c), QUARTER_WORDS * 2);
            else std::fill(to, to + QUARTER_WORDS, uint16_t(c - SOLID));
        }
    return keep.data();
}

// Moves a finished renderer read into the slot; a read the renderer dropped
// leaves the slot without a picture.
void collect(DisplayRingSlot& s) {
    if (!s.ticket) return;
    const int r = gl_renderer_fbo_peek_result(s.ticket, s.pixels, int(WORDS));
    if (r == 0) return;
    s.ticket = 0;
    if (r < 0) s.ready = false;
}

// The slot holding frame, or null with the reason replied.
const DisplayRingSlot* slot_for(uint32_t id, const char* line) {
    int32_t frame = -1;
    if (!dbg_has_int_arg(line, "frame", &frame) || frame < 0) {
        dbg_error(id, "missing frame");
        return nullptr;
    }
    if (!dbg_has_key(line, "path") || dbg_str_arg(line, "path", 512).empty()) {
        dbg_error(id, "missing path");
        return nullptr;
    }
    if (!s_pool.px) {
        dbg_error(id, "display ring not started");
        return nullptr;
    }
    DisplayRingSlot& s = s_disp_ring[uint32_t(frame) & (SLOTS - 1)];
    if (!s.ready || s.frame != uint32_t(frame)) {
        dbg_error(id, "frame not in display ring");
        return nullptr;
    }
    if (s.gpu_frame) {
        if (!psx_presentation_gpu_snapshot_read_vram(s.gpu_frame, s.pixels)) {
            dbg_error(id, "history readback failed");
            return nullptr;
        }
        psx_presentation_gpu_release(s.gpu_frame);
        s.gpu_frame = 0;
    }
    if (s.ticket) {
        gr_render_thread_take("display_ring");
        collect(s);
        if (s.ticket || !s.ready) {
            s.ticket = 0;
            s.ready = false;
            dbg_error(id, "history readback failed");
            return nullptr;
        }
    }
    return &s;
}

void ready_span(uint32_t* lo, uint32_t* hi, uint32_t* valid) {
    *lo = *hi = *valid = 0;
    for (const DisplayRingSlot& s : s_disp_ring) {
        if (!s.ready) continue;
        if (!*valid || s.frame < *lo) *lo = s.frame;
        if (!*valid || s.frame > *hi) *hi = s.frame;
        (*valid)++;
    }
}

// The history captured the frame tagged user (or had no room: id 0).
void disp_ring_gpu_ready(void* user, uint64_t id) {
    const uint32_t frame = uint32_t(reinterpret_cast<uintptr_t>(user));
    DisplayRingSlot& s = s_disp_ring[frame & (SLOTS - 1)];
    SlotLock hold(s);
    if (s.frame != frame) {
        if (id) psx_presentation_gpu_release(id);  // the slot was taken by a later frame
        return;
    }
    s.gpu_frame = id;
    s.ready = id || gl_renderer_fbo_peek(0, 0, 1024, 512, s.pixels);
}

// Before the GPU context goes, every history frame is read into its slot.
void disp_ring_preserve_gpu() {
    for (DisplayRingSlot& s : s_disp_ring) {
        SlotLock hold(s);
        if (!s.gpu_frame) continue;
        const bool kept = s.ready && psx_presentation_gpu_snapshot_read_vram(s.gpu_frame, s.pixels);
        psx_presentation_gpu_release(s.gpu_frame);
        s.gpu_frame = 0;
        if (!kept) {
            s.ready = false;
            PSX_E(NONE, "display history: cannot preserve frame %u at context teardown\n", s.frame);
        }
    }
}

}  // namespace

// Once per vertical blank, after the frame counter moved on.
void debug_display_ring_record() {
    static bool registered = false;
    if (!registered) psx_presentation_gpu_history_set_shutdown(disp_ring_preserve_gpu);
    registered = true;
    if (!ring_enabled() || s_mark.frozen) return;
    if (!pool_ready()) return warn_no_memory();
    for (DisplayRingSlot& p : s_disp_ring) collect(p);
    const uint32_t frame = uint32_t(s_frame_count);
    DisplayRingSlot& s = s_disp_ring[frame & (SLOTS - 1)];
    uint64_t old = 0;
    {
        SlotLock hold(s);
        old = s.gpu_frame;
        s.gpu_frame = 0;
        s.frame = frame;
        s.ready = false;
        s.ticket = 0;  // an older frame's read still on its way is not this frame's
        gpu_get_display_info(&s.display);
    }
    release_cells(s);
    const uint16_t* vram = gpu_get_vram();
    if (s.display.disabled || s.display.width <= 0 || s.display.height <= 0 || !vram) {
        if (old) psx_presentation_gpu_release(old);
        return;
    }
    gpu_timeline_note(PSX_GTL_DISP_CAPTURE, 0, int(uint32_t(s.display.y) << 16 | uint32_t(s.display.x & 0xFFFF)));
    // The history recycles the old frame and fills the slot when its capture is done.
    const bool own = !s.display.depth24 && own_pixels(s);
    if (own &&
        psx_presentation_gpu_history_replace_async(old, disp_ring_gpu_ready, reinterpret_cast<void*>(uintptr_t(frame))))
        return;
    if (old) psx_presentation_gpu_release(old);
    s.ready = true;
    if (own && gr_backend() == 1) {
        s.ticket = gl_renderer_fbo_peek_deferred(0, 0, 1024, 512);
        if (s.ticket) return collect(s);
    }
    take_cells(s, vram);
}

void handle_display_ring_stats(uint32_t id, const char*) {
    uint32_t lo, hi, valid;
    ready_span(&lo, &hi, &valid);
    JsonWriter w = dbg_reply(id);
    w.member("capacity", SLOTS).member("valid", valid).member("oldest_frame", lo).member("newest_frame", hi);
    dbg_send_line(w.end_object().text());
}

void handle_display_ring_get(uint32_t id, const char* line) {
    const DisplayRingSlot* s = slot_for(id, line);
    if (!s) return;
    const uint32_t w = uint32_t(s->display.width < 640 ? s->display.width : 640);
    const uint32_t h = uint32_t(s->display.height < 512 ? s->display.height : 512);
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(size_t(w) * h * 3);
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    std::vector<uint16_t> keep;
    const uint16_t* vram = picture(*s, keep);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            gpu_display_pixel_rgb_in(vram, &s->display, int(x), int(y), p, p + 1, p + 2);
        }
    const std::string path = dbg_str_arg(line, "path", 512);
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(path, &full, &why);
    if (!f) return dbg_error(id, "cannot open file");
    const int ok = png_write_rgb(f, rgb.data(), w, h);
    if (std::fclose(f) != 0 || !ok) {
        std::remove(full.c_str());
        return dbg_error(id, "png encode failed");
    }
    JsonWriter j = dbg_reply(id);
    j.member("frame", s->frame).member("path", full).member("width", w).member("height", h);
    dbg_send_line(j.member("depth24", s->display.depth24 ? 1 : 0).end_object().text());
}

void handle_display_ring_aux(uint32_t id, const char* line) {
    const DisplayRingSlot* s = slot_for(id, line);
    if (!s) return;
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(dbg_str_arg(line, "path", 512), &full, &why);
    if (!f) return dbg_error(id, "cannot open file");
    // Little-endian words, as VRAM holds them on this host.
    std::vector<uint16_t> keep;
    const size_t n = std::fwrite(picture(*s, keep), 2, WORDS, f);
    std::fclose(f);
    dbg_send_line(
        dbg_reply(id).member("frame", s->frame).member("path", full).member("vram_words", n).end_object().text());
}

void handle_capture_mark(uint32_t id, const char* line) {
    std::string op = dbg_str_arg(line, "op", 16);
    if (op.empty()) op = "status";
    if (op == "mark") {
        if (!s_mark.frozen) {
            s_mark.frame = s_frame_count;
            s_mark.count++;
            // The picture as the player saw it, margins and all, before anything is frozen.
            char name[64];
            std::snprintf(name, sizeof name, "capture_mark_%llu_wide.png",
                          static_cast<unsigned long long>(s_mark.frame));
            std::string full;
            s_mark.wide_ok = write_wide_png(name, nullptr, nullptr, &full) == nullptr;
            s_mark.wide_path = s_mark.wide_ok ? full : "";
            s_mark.frozen = true;
            gpu_gp0_ring_set_frozen(1);
            gr_render_thread_take("capture_mark");
            present_image_ring_set_frozen(1);
            gpu_timeline_set_frozen(1);
        }
    } else if (op == "release") {
        s_mark.frozen = false;
        gpu_gp0_ring_set_frozen(0);
        present_image_ring_set_frozen(0);
        gpu_timeline_set_frozen(0);
    } else if (op != "status") {
        return dbg_error(id, "op must be status|mark|release");
    }
    uint32_t lo, hi, valid;
    ready_span(&lo, &hi, &valid);
    int first = 0, last = 0;
    gpu_gp0_ring_frame_span(&first, &last);
    JsonWriter w = dbg_reply(id);
    w.member("frozen", s_mark.frozen ? 1 : 0).member("mark_frame", s_mark.frame).member("count", s_mark.count);
    w.member("wide_path", s_mark.wide_path).member("wide_ok", s_mark.wide_ok ? 1 : 0);
    w.key("display_ring").begin_array().num(lo).num(hi).end_array();
    w.key("gp0_ring").begin_array().num(first).num(last).end_array();
    dbg_send_line(w.member("frame", s_frame_count).end_object().text());
}
