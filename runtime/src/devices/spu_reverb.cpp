// The console's reverb: a work area at the top of sound RAM addressed
// relative to a moving pointer, holding same-side and cross-side reflection
// buffers, four comb taps and two all-pass stages. It runs at 22,050 Hz.
#include <cstring>

#include "devices/spu_internal.h"

namespace spu {
namespace {

struct Area {
    uint32_t base;
    uint32_t size;
    const int16_t* r;  // the reverb registers as signed values
    bool armed;        // the interrupt test at the step's start: its accesses can only disarm it
    int64_t cur;       // the pointer's place in the area, fixed for a step

    // Byte address of a register offset (in bytes) from the current pointer.
    // The pointer stays within the area, so one wrap is nearly always enough.
    uint32_t at(int32_t off) const {
        int64_t rel = int64_t(off) + cur;
        const int64_t sz = size;
        if (uint64_t(rel) < uint64_t(sz)) [[likely]]
            return (base + uint32_t(rel)) & 0x7FFFEu;
        if (rel >= sz) rel -= sz;
        else if (rel < 0) rel += sz;
        if (rel >= sz || rel < 0) {
            rel %= sz;
            if (rel < 0) rel += sz;
        }
        return (base + uint32_t(rel)) & 0x7FFFEu;
    }
    int32_t off(RevReg reg) const { return int32_t(uint16_t(r[reg])) * 8; }
    int32_t read(int32_t o) const {
        const uint32_t a = at(o);
        if (armed) irq_test(a, a + 1);
        int16_t x;
        std::memcpy(&x, &g_ram[a], 2);  // little-endian, like the console
        return x;
    }
    void write(int32_t o, int32_t v, bool enabled) const {
        if (!enabled) return;
        const uint32_t a = at(o);
        if (armed) irq_test(a, a + 1);
        const int16_t x = clamp16(v);
        std::memcpy(&g_ram[a], &x, 2);
    }
};

inline int32_t mul(int32_t value, int16_t k) { return int32_t((int64_t(k) * value) >> 15); }

inline void advance_pointer(uint32_t base) {
    const uint32_t next = (g.rev_cur + 2u) & 0x7FFFEu;
    g.rev_cur = next < base ? base : next;
}

}  // namespace

void reverb_idle(uint32_t steps) {
    const uint32_t base = uint32_t(g.regs[R_REV_BASE]) * 8u;
    g.rev_out_l = g.rev_out_r = 0;
    if (steps == 0) return;
    // After one step the pointer lies on the area's even cycle of
    // (top - base) / 2 places, which the other steps go round at once.
    advance_pointer(base);
    if (steps == 1) return;  // a frame's step: no divisions
    const uint32_t places = (SPU_RAM_BYTES - base) / 2u;
    g.rev_cur = base + ((g.rev_cur - base) / 2u + (steps - 1u) % places) % places * 2u;
}

bool reverb_idles(int write_enable) {
    return !write_enable && g.regs[R_REV_VOL_L] == 0 && g.regs[R_REV_VOL_R] == 0 && !irq_armed();
}

}  // namespace spu

using namespace spu;

extern "C" void reverb_step(int32_t left, int32_t right, int write_enable) {
    Area w;
    w.base = uint32_t(g.regs[R_REV_BASE]) * 8u;
    w.size = SPU_RAM_BYTES - w.base;
    w.r = reinterpret_cast<const int16_t*>(&g.regs[R_REVERB]);
    w.armed = irq_armed();
    w.cur = int64_t(g.rev_cur) - int64_t(w.base);
    const int16_t* r = w.r;
    const bool we = write_enable != 0;
    if (reverb_idles(write_enable)) {
        reverb_idle(1);
        return;
    }
    const int32_t lin = mul(left, r[IN_VOL_L]);
    const int32_t rin = mul(right, r[IN_VOL_R]);

    // Reflections: each buffer blends its previous sample toward the input plus a wall echo.
    auto reflect = [&](RevReg dst, int32_t in, RevReg src) __attribute__((always_inline)) {
        const int32_t prev = w.read(w.off(dst) - 2);
        const int32_t echo = w.read(w.off(src));
        w.write(w.off(dst), prev + mul(in + mul(echo, r[WALL_VOL]) - prev, r[IIR_VOL]), we);
    };
    reflect(SAME_L, lin, DSAME_L);
    reflect(SAME_R, rin, DSAME_R);
    reflect(DIFF_L, lin, DDIFF_R);
    reflect(DIFF_R, rin, DDIFF_L);

    int32_t l = mul(w.read(w.off(COMB1_L)), r[COMB1_VOL]) + mul(w.read(w.off(COMB2_L)), r[COMB2_VOL]) +
        mul(w.read(w.off(COMB3_L)), r[COMB3_VOL]) + mul(w.read(w.off(COMB4_L)), r[COMB4_VOL]);
    int32_t rr = mul(w.read(w.off(COMB1_R)), r[COMB1_VOL]) + mul(w.read(w.off(COMB2_R)), r[COMB2_VOL]) +
        mul(w.read(w.off(COMB3_R)), r[COMB3_VOL]) + mul(w.read(w.off(COMB4_R)), r[COMB4_VOL]);

    const int32_t apf1 = w.off(APF1_OFF), apf2 = w.off(APF2_OFF);
    l = clamp16(l - mul(w.read(w.off(APF1_L) - apf1), r[APF1_VOL]));
    w.write(w.off(APF1_L), l, we);
    const int32_t t1 = w.read(w.off(APF1_L) - apf1);
    rr = clamp16(rr - mul(w.read(w.off(APF1_R) - apf1), r[APF1_VOL]));
    w.write(w.off(APF1_R), rr, we);
    const int32_t t2 = w.read(w.off(APF1_R) - apf1);

    l = mul(l, r[APF1_VOL]) + t1;
    l = clamp16(l - mul(w.read(w.off(APF2_L) - apf2), r[APF2_VOL]));
    w.write(w.off(APF2_L), l, we);
    const int32_t t3 = w.read(w.off(APF2_L) - apf2);
    rr = mul(rr, r[APF1_VOL]) + t2;
    rr = clamp16(rr - mul(w.read(w.off(APF2_R) - apf2), r[APF2_VOL]));
    w.write(w.off(APF2_R), rr, we);
    const int32_t t4 = w.read(w.off(APF2_R) - apf2);

    g.rev_out_l = mul(clamp16(t3 + mul(l, r[APF2_VOL])), int16_t(g.regs[R_REV_VOL_L]));
    g.rev_out_r = mul(clamp16(t4 + mul(rr, r[APF2_VOL])), int16_t(g.regs[R_REV_VOL_R]));

    advance_pointer(w.base);
}
