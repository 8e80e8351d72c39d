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
constexpr uint32_t QUARTERS = 4, QUARTER_WORDS = ROW_WORDS / QUARTERS, CELLS = SLOTS * ROWS * QUARTERS;
constexpr uint16_t NO_ROW = 0xFFFF;

// A frame copied from emulated VRAM keeps its rows in a shared pool: a row
// the frame before holds as it is is that row, not a copy, and a row of
// which the GPU wrote only some quarters holds the others' copies of the
// frame before (a game drawing 320 pixels wide writes one or two of them).
// A picture from the renderer or the presentation history lands whole in
// the slot's own block instead.
struct DisplayRingSlot {
    uint32_t frame;
    bool ready;
    GpuDisplayInfo display;
    uint16_t* pixels;     // the slot's own block, made on the first picture that needs it
    uint16_t rows[ROWS];  // pool rows, or NO_ROW
    uint32_t ticket;      // a renderer read not yet collected into pixels
    uint64_t gpu_frame;   // a presentation-history frame holding the picture
    std::atomic<int> lock;
    DisplayRingSlot() : frame(0), ready(false), display{}, pixels(nullptr), ticket(0), gpu_frame(0), lock(0) {
        std::memset(rows, 0xFF, sizeof rows);
    }
};

struct FreeRows {
    void operator()(uint16_t* p) const { std::free(p); }
};

// Every slot could hold a whole frame of rows of its own: the pool never
// runs out. A row is its four quarters' cells, each counted by the rows
// holding it; the cells' pixels start on 64-byte lines, for the wide copy.
struct RowPool {
    std::unique_ptr<uint16_t[], FreeRows> px;
    uint8_t refs[SLOTS * ROWS] = {};
    uint16_t free_rows[SLOTS * ROWS];
    uint32_t free_count = 0;
    uint32_t cells[SLOTS * ROWS][QUARTERS];
    uint8_t cell_refs[CELLS] = {};
    uint32_t free_cells[CELLS];
    uint32_t free_cell_count = 0;
    uint32_t present = 0;  // cells made present ahead of the game: below it
    int newest = -1;       // the slot last filled from VRAM
    uint16_t* cell(uint32_t i) const { return px.get() + size_t(i) * QUARTER_WORDS; }
};
RowPool s_pool;

// The history's completion may run on the render thread.
struct SlotLock {
    DisplayRingSlot& s;
    explicit SlotLock(DisplayRingSlot& slot) : s(slot) {
        while (s.lock.exchange(1, std::memory_order_acquire)) {}
    }
    ~SlotLock() { s.lock.store(0, std::memory_order_release); }
};

DisplayRingSlot s_disp_ring[SLOTS];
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
    for (uint32_t i = 0; i < SLOTS * ROWS; i++) s_pool.free_rows[i] = uint16_t(SLOTS * ROWS - 1 - i);
    s_pool.free_count = SLOTS * ROWS;
    for (uint32_t i = 0; i < CELLS; i++) s_pool.free_cells[i] = CELLS - 1 - i;
    s_pool.free_cell_count = CELLS;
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

// A slot's rows are all pool rows (filled from VRAM) or none, and the pool's
// counts are kept in locals: the counters are bytes, which the compiler
// must otherwise take as touching everything.
void release_rows(DisplayRingSlot& s) {
    if (s_pool.newest == int(&s - s_disp_ring)) s_pool.newest = -1;
    if (s.rows[0] == NO_ROW) return;
    RowPool& p = s_pool;
    uint32_t rows_free = p.free_count, cells_free = p.free_cell_count;
    for (const uint16_t r : s.rows) {
        if (--p.refs[r]) continue;
        for (const uint32_t c : p.cells[r])
            if (--p.cell_refs[c] == 0) p.free_cells[cells_free++] = c;
        p.free_rows[rows_free++] = r;
    }
    p.free_count = rows_free;
    p.free_cell_count = cells_free;
    std::memset(s.rows, 0xFF, sizeof s.rows);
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

// A VRAM quarter row into the pool. A row is read back only if a client
// asks, so the copy goes around the caches: it would otherwise fetch the old
// row's lines first and push the game's own out. Where the host has them, 32
// bytes a move: half the moves of the 16-byte road. The pool's cells start on
// 64-byte lines, so the road is chosen once for the host.
using CopyCell = void (*)(uint16_t*, const uint16_t*);

#if defined(__x86_64__)
[[gnu::target("avx2")]] void copy_cell_wide(uint16_t* to, const uint16_t* from) {
    auto* d = reinterpret_cast<__m256i*>(to);
    const auto* s = reinterpret_cast<const __m256i*>(from);
#pragma GCC unroll 16
    for (size_t i = 0; i < size_t(QUARTER_WORDS) * 2 / 32; i++) _mm256_stream_si256(d + i, _mm256_loadu_si256(s + i));
}
#endif

#if defined(__SSE2__)
void copy_cell_sse(uint16_t* to, const uint16_t* from) {
    auto* d = reinterpret_cast<__m128i*>(to);
    const auto* s = reinterpret_cast<const __m128i*>(from);
#pragma GCC unroll 32
    for (size_t i = 0; i < size_t(QUARTER_WORDS) * 2 / 16; i++) _mm_stream_si128(d + i, _mm_loadu_si128(s + i));
}
#endif

#if !defined(__SSE2__)
void copy_cell_plain(uint16_t* to, const uint16_t* from) { std::memcpy(to, from, size_t(QUARTER_WORDS) * 2); }
#endif

CopyCell cell_copier() {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return copy_cell_wide;
#endif
#if defined(__SSE2__)
    return copy_cell_sse;
#else
    return copy_cell_plain;
#endif
}

// A row of which the quarters `changed` differ from the newest frame's row
// had (all of them without one): a row of its own, sharing had's other cells.
[[gnu::noinline]] uint16_t new_row(const uint16_t* line, uint16_t had, unsigned changed, CopyCell copy) {
    RowPool& p = s_pool;
    const uint16_t r = p.free_rows[--p.free_count];
    p.refs[r] = 1;
    for (uint32_t q = 0; q < QUARTERS; q++) {
        uint32_t c;
        if (changed >> q & 1) {
            c = p.free_cells[--p.free_cell_count];
            present_to(c);
            p.cell_refs[c] = 1;
            copy(p.cell(c), line + q * QUARTER_WORDS);
        } else {
            c = p.cells[had][q];
            p.cell_refs[c]++;
        }
        p.cells[r][q] = c;
    }
    return r;
}

// The quarters of VRAM row line that differ from pool row had's.
[[gnu::noinline]] unsigned compared_quarters(uint16_t had, const uint16_t* line) {
    unsigned changed = 0;
    for (uint32_t q = 0; q < QUARTERS; q++)
        if (std::memcmp(s_pool.cell(s_pool.cells[had][q]), line + q * QUARTER_WORDS, QUARTER_WORDS * 2))
            changed |= 1u << q;
    return changed;
}

// The frame's VRAM into the slot, a row or quarter of the newest frame kept
// where it is the same. With the GPU's written quarters known, one it did
// not write since is kept and one it wrote is copied without a compare: the
// newest frame's cells were written around the caches, and reading them
// back to find a quarter drawn again as it was cost the game more than the
// copy.
void take_rows(DisplayRingSlot& s, const uint16_t* vram) {
    const DisplayRingSlot* before = s_pool.newest >= 0 ? &s_disp_ring[s_pool.newest] : nullptr;
    uint64_t written[QUARTERS][8] = {};
    const bool tracked = gpu_vram_dirty_take_quarters(written);
    const CopyCell copy = cell_copier();
    uint8_t* const refs = s_pool.refs;
    for (uint32_t w = 0; w < ROWS / 64; w++) {
        uint16_t* const to = s.rows + w * 64;
        const uint16_t* const from = before ? before->rows + w * 64 : nullptr;
        // Sixty-four rows the GPU left, all the newest frame's pool rows: shared at once.
        const uint64_t any = written[0][w] | written[1][w] | written[2][w] | written[3][w];
        if (from && tracked && !any) [[likely]] {
            std::memcpy(to, from, 64 * sizeof *to);
            for (uint32_t b = 0; b < 64; b++) refs[to[b]]++;
            continue;
        }
        for (uint32_t b = 0; b < 64; b++) {
            const uint32_t y = w * 64 + b;
            const uint16_t* line = vram + size_t(y) * ROW_WORDS;
            const uint16_t had = from ? from[b] : NO_ROW;
            if (had != NO_ROW && tracked && !(any >> b & 1)) {
                refs[had]++;
                to[b] = had;
                continue;
            }
            const unsigned changed = had == NO_ROW ? 0xFu
                : tracked ? unsigned(written[0][w] >> b & 1) | unsigned(written[1][w] >> b & 1) << 1 |
                    unsigned(written[2][w] >> b & 1) << 2 | unsigned(written[3][w] >> b & 1) << 3
                          : compared_quarters(had, line);
            if (!changed) {
                refs[had]++;
                to[b] = had;
                continue;
            }
            to[b] = new_row(line, had, changed, copy);
        }
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
    s_pool.newest = int(&s - s_disp_ring);
}

// The slot's picture as one VRAM image: its own block, or its rows gathered into keep.
const uint16_t* picture(const DisplayRingSlot& s, std::vector<uint16_t>& keep) {
    if (s.rows[0] == NO_ROW) return s.pixels;
    keep.resize(WORDS);
    for (uint32_t y = 0; y < ROWS; y++)
        for (uint32_t q = 0; q < QUARTERS; q++)
            std::memcpy(keep.data() + size_t(y) * ROW_WORDS + q * QUARTER_WORDS,
                        s_pool.cell(s_pool.cells[s.rows[y]][q]), QUARTER_WORDS * 2);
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
    release_rows(s);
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
    take_rows(s, vram);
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
