// GP0 image transfer history: who uploaded what, and who read VRAM back.
#include "gpu/gpu_xfer_history.h"

#include "cpu_state.h"
#include "psx_ram.h"

extern "C" uint64_t s_frame_count;

namespace {

constexpr int32_t kUploads = 128, kReads = 256;

struct History {
    GpuA0Record up[kUploads];
    int32_t n_up = 0;
    int32_t open_up = -1;  // the upload taking words, when it is recorded
    GpuC0Record rd[kReads];
    uint64_t n_rd = 0;
    bool open_rd = false;
};
History s_h;

enum { kSp = 29, kRa = 31, kS1 = 17, kS2 = 18, kA0 = 4, kA1 = 5 };

// Reads 0 while no CPU state is attached, so transfers can be recorded without one.
uint32_t reg(int r) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[r] : 0; }

// A stack word, 0 where it would lie past the end of RAM.
uint32_t stack_word(uint32_t sp, uint32_t k) {
    // Strips the segment bits and aligns the address to a word before it indexes RAM.
    const uint32_t a = (sp & 0x1FFFFFFCu) + 4 * k;
    if (!g_psx_ram || a + 4 > g_psx_ram_size) return 0;
    const uint8_t* p = g_psx_ram + a;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" {

void gpu_xfer_a0_open(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Closed first, so that when the table is full the words of this upload are not added to the
    // last recorded one.
    s_h.open_up = -1;
    if (s_h.n_up >= kUploads) return;  // the first uploads of the run tell how it began
    GpuA0Record& r = s_h.up[s_h.n_up];
    r = GpuA0Record{};
    r.x = uint16_t(x), r.y = uint16_t(y), r.w = uint16_t(w), r.h = uint16_t(h);
    r.func = g_debug_current_func_addr;
    r.sp = reg(kSp), r.ra = reg(kRa), r.s1 = reg(kS1), r.s2 = reg(kS2), r.a0 = reg(kA0), r.a1 = reg(kA1);
    r.frame = uint32_t(s_frame_count);
    for (uint32_t k = 0; k < 10; ++k) r.stack[k] = stack_word(r.sp, k);
    s_h.open_up = s_h.n_up++;
}

void gpu_xfer_a0_word(uint32_t word) {
    if (s_h.open_up < 0) return;
    GpuA0Record& r = s_h.up[s_h.open_up];
    // Only the first two words are kept, but all are counted.
    if (r.words < 2) r.first[r.words] = word;
    ++r.words;
}

void gpu_xfer_c0_open(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // n_rd counts all reads of the run; its remainder picks the slot, so the oldest read is
    // overwritten once 256 are held.
    GpuC0Record& r = s_h.rd[s_h.n_rd % kReads];
    r = GpuC0Record{};
    r.x = uint16_t(x), r.y = uint16_t(y), r.w = uint16_t(w), r.h = uint16_t(h);
    r.func = g_debug_current_func_addr;
    r.sp = reg(kSp), r.s1 = reg(kS1);
    r.frame = uint32_t(s_frame_count);
    ++s_h.n_rd;
    s_h.open_rd = true;
}

void gpu_xfer_c0_word(uint32_t word) {
    // The test of n_rd keeps the index below from wrapping under zero.
    if (!s_h.open_rd || !s_h.n_rd) return;
    GpuC0Record& r = s_h.rd[(s_h.n_rd - 1) % kReads];
    if (r.words < 2) r.first[r.words] = word;
    ++r.words;
}

int32_t gpu_get_a0_count(void) { return s_h.n_up; }

// Copies the record out; a bad index or null out returns 0 and writes nothing.
int gpu_get_a0_record(int32_t i, GpuA0Record* out) {
    if (i < 0 || i >= s_h.n_up || !out) return 0;
    *out = s_h.up[i];
    return 1;
}

uint64_t gpu_get_c0_total(void) { return s_h.n_rd; }

int gpu_get_c0_record(int32_t i, GpuC0Record* out) {
    // After 300 reads 256 are held, and i = 0 maps to slot (300 - 256) % 256 = 44, the oldest one
    // left.
    const uint64_t held = s_h.n_rd < kReads ? s_h.n_rd : kReads;
    if (i < 0 || uint64_t(i) >= held || !out) return 0;
    *out = s_h.rd[(s_h.n_rd - held + uint64_t(i)) % kReads];
    return 1;
}

}  // extern "C"
