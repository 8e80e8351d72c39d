// The console's reverb: a work area at the top of sound RAM addressed
// relative to a moving pointer, holding same-side and cross-side reflection
// buffers, four comb taps and two all-pass stages. It runs at 22,050 Hz.
#include "devices/spu_internal.h"

namespace spu {
namespace {

struct Area {
    uint32_t base;
    uint32_t size;
    const int16_t* r;  // the reverb registers as signed values

    // Byte address of a register offset (in bytes) from the current pointer.
    // The pointer stays within the area, so one wrap is nearly always enough.
    uint32_t at(int32_t off) const {
        int64_t rel = int64_t(off) + int64_t(g.rev_cur) - int64_t(base);
        const int64_t sz = size;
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
        irq_test(a, a + 1);
        return int16_t(uint16_t(g_ram[a] | (g_ram[a + 1] << 8)));
    }
    void write(int32_t o, int32_t v, bool enabled) const {
        if (!enabled) return;
        const uint32_t a = at(o);
        irq_test(a, a + 1);
        const uint16_t x = uint16_t(clamp16(v));
        g_ram[a] = uint8_t(x);
        g_ram[a + 1] = uint8_t(x >> 8);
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
    for (uint32_t i = 0; i < steps; i++) advance_pointer(base);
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
    const int16_t* r = w.r;
    const bool we = write_enable != 0;
    if (reverb_idles(write_enable)) {
        reverb_idle(1);
        return;
    }
    const int32_t lin = mul(left, r[IN_VOL_L]);
    const int32_t rin = mul(right, r[IN_VOL_R]);

    // Reflections: each buffer blends its previous sample toward the input plus a wall echo.
    auto reflect = [&](RevReg dst, int32_t in, RevReg src) {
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
