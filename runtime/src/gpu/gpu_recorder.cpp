// Backend-call recorder: while a recording is open, a copy of the renderer
// table is in force whose slots write one record and then call the real
// operation, so a frame's drawing can be replayed and compared offline. The
// file is framed by the software rasteriser's state image at the start and
// the end. Files go only into the diagnostics folder, created new.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "common/log.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_raster_internal.h"
#include "gpu/sw_state_image.h"
#include "psx_diag_paths.h"
#include "psx_gpu_precision.h"

const GpuWsCensusRecord* gpu_ws_census_ring(uint64_t* seq, uint32_t* capacity);

namespace {

// The recorder's opcodes of the table's slots (0: not recorded), from the
// kind column of GR_BACKEND_OPS; opcode 0 itself ends the recording.
struct Grr {
#define GRR_KIND(name, R, need, gr, rt, ring, grr, kind, ...) static constexpr uint8_t name = kind;
    GR_BACKEND_OPS(GRR_KIND)
#undef GRR_KIND
};
constexpr int kKinds = [] {
    int n = 0;
#define GRR_MAX(name, ...) n = std::max(n, Grr::name + 1);
    GR_BACKEND_OPS(GRR_MAX)
#undef GRR_MAX
    return n;
}();
constexpr uint32_t kBufferBytes = 1u << 20;

struct Recorder {
    std::FILE* file = nullptr;
    bool failed = false;
    uint64_t counts[kKinds] = {};
    const GpuRendererBackend* real_table = nullptr;
    GpuRendererBackend real = {};
    GpuRendererBackend recording = {};
    std::string path;
    std::vector<char> buffer;
};
Recorder g_rec;

void put(const void* p, size_t n) {
    if (!g_rec.file || n == 0) return;
    if (std::fwrite(p, 1, n, g_rec.file) != n) g_rec.failed = true;
}

void op(uint8_t kind) {
    put(&kind, 1);
    ++g_rec.counts[kind];
}

// The arguments as words; pointers are left out (what they point at is
// written by the wrappers that need it).
template <typename... T>
void ints(T... v) {
    int32_t a[sizeof...(T) + 1];
    size_t n = 0;
    const auto one = [&](auto x) {
        if constexpr (!std::is_pointer_v<decltype(x)>) a[n++] = gr_word(x);
    };
    (one(v), ...);
    (void)one;  // a call without arguments writes none
    put(a, n * 4);
}

// One state block: size word and image. False when the image cannot be made.
bool put_state() {
    const uint32_t n = sw_state_size();
    uint8_t* img = static_cast<uint8_t*>(std::malloc(n));
    if (!img) return false;
    const bool ok = sw_state_save(img, n) != 0;
    if (ok) {
        put(&n, 4);
        put(img, n);
    }
    std::free(img);
    return ok;
}

const GpuRendererBackend& R() { return g_rec.real; }

// The wrappers of the kind column: ARGS writes the opcode and the arguments
// and then calls, AFTER calls first and writes the arguments and the result,
// BARE writes the opcode alone.
template <auto Slot, uint8_t Kind, typename Fn>
struct Wrap;
template <auto Slot, uint8_t Kind, typename Res, typename... A>
struct Wrap<Slot, Kind, Res (*)(A...)> {
    static Res args(A... a) {
        op(Kind);
        ints(a...);
        return (R().*Slot)(a...);
    }
    static Res after(A... a) {
        const Res r = (R().*Slot)(a...);
        op(Kind);
        ints(a..., r);
        return r;
    }
    static Res bare(A... a) {
        op(Kind);
        return (R().*Slot)(a...);
    }
};

void r_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    op(Grr::vram_transfer_in);
    ints(x, y, w, h);
    if (w > 0 && h > 0 && src) put(src, size_t(w) * size_t(h) * 2);
    R().vram_transfer_in(x, y, w, h, src);
}
void r_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    R().vram_transfer_out(x, y, w, h, dst);
    op(Grr::vram_transfer_out);
    ints(x, y, w, h);
    if (w > 0 && h > 0 && dst) put(dst, size_t(w) * size_t(h) * 2);
}
void r_get_draw_area(int* l, int* t, int* r, int* b) {
    R().get_draw_area(l, t, r, b);
    op(Grr::get_draw_area);
    ints(l ? *l : 0, t ? *t : 0, r ? *r : 0, b ? *b : 0);
}

void close_file() {
    if (g_rec.file) std::fclose(g_rec.file);
    g_rec.file = nullptr;
}

}  // namespace

extern "C" {

int gr_record_start(const char* name) {
    if (g_rec.file || !gr_backend_is_software()) return 0;
    std::string error;
    const int fd = diag_create_exclusive(name, &g_rec.path, &error);
    if (fd < 0) {
        PSX_W(MAIN, "recording refused: %s\n", error.c_str());
        return 0;
    }
    g_rec.file = fdopen(fd, "wb");
    if (!g_rec.file) {
        ::close(fd);
        ::unlink(g_rec.path.c_str());
        return 0;
    }
    g_rec.buffer.resize(kBufferBytes);
    std::setvbuf(g_rec.file, g_rec.buffer.data(), _IOFBF, kBufferBytes);
    g_rec.failed = false;
    std::memset(g_rec.counts, 0, sizeof g_rec.counts);
    const uint32_t version = 1;
    put("PSXGRR1", 8);
    put(&version, 4);
    if (!put_state() || g_rec.failed) {
        close_file();
        ::unlink(g_rec.path.c_str());
        return 0;
    }
    // The state image holds no dither bit: a recording that starts while
    // dithering says so first.
    if (g_sw.dither) {
        op(Grr::set_dither);
        ints(g_sw.dither);
    }

    g_rec.real_table = gr_backend_table();
    g_rec.real = *g_rec.real_table;
    GpuRendererBackend& t = g_rec.recording;
    t = g_rec.real;
    const GpuRendererBackend& r = g_rec.real;
#define GRR_WRAP_WITH(name, kind, how) \
    if (r.name) t.name = Wrap<&GpuRendererBackend::name, kind, decltype(GpuRendererBackend::name)>::how;
#define GRR_WRAP_ARGS(name, kind) GRR_WRAP_WITH(name, kind, args)
#define GRR_WRAP_AFTER(name, kind) GRR_WRAP_WITH(name, kind, after)
#define GRR_WRAP_BARE(name, kind) GRR_WRAP_WITH(name, kind, bare)
#define GRR_WRAP_OWN(name, kind) \
    if (r.name) t.name = r_##name;
#define GRR_WRAP_NONE(name, kind)
#define GRR_WRAP(name, R, need, gr, rt, ring, grr, kind, ...) GRR_WRAP_##grr(name, kind)
    GR_BACKEND_OPS(GRR_WRAP)
#undef GRR_WRAP
#undef GRR_WRAP_NONE
#undef GRR_WRAP_OWN
#undef GRR_WRAP_BARE
#undef GRR_WRAP_AFTER
#undef GRR_WRAP_ARGS
#undef GRR_WRAP_WITH
    gr_backend_table_replace(&g_rec.recording);
    gr_record_set_stop_hook([] { gr_record_stop(); });
    return 1;
}

int gr_record_stop(void) {
    if (!g_rec.file) return 0;
    gr_backend_table_replace(g_rec.real_table);
    gr_record_set_stop_hook(nullptr);
    op(0);
    const bool state = put_state();
    const bool flushed = std::fflush(g_rec.file) == 0;
    const bool closed = std::fclose(g_rec.file) == 0;
    g_rec.file = nullptr;
    return (!g_rec.failed && state && flushed && closed) ? 1 : 0;
}

int gr_record_active(void) { return g_rec.file ? 1 : 0; }
uint64_t gr_record_count(uint32_t opcode) { return opcode < kKinds ? g_rec.counts[opcode] : 0; }

int64_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* name) {
    uint64_t seq;
    uint32_t cap;
    const GpuWsCensusRecord* ring = gpu_ws_census_ring(&seq, &cap);
    if (!ring) return 0;
    std::string path, error;
    const int fd = diag_create_exclusive(name, &path, &error);
    if (fd < 0) {
        PSX_W(MAIN, "census dump refused: %s\n", error.c_str());
        return -1;
    }
    std::FILE* f = fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        return -1;
    }
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    const uint64_t n = seq < cap ? seq : cap;
    int64_t lines = 0;
    for (uint64_t i = seq - n; i < seq; ++i) {
        const GpuWsCensusRecord& r = ring[i % cap];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src_addr, r.cam_x, r.cam_y, r.x, r.y,
                     r.xmin, r.xmax, r.base_x, r.opcode, r.tagged);
        ++lines;
    }
    std::fclose(f);
    return lines;
}

}  // extern "C"
