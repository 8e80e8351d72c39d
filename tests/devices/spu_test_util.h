// Helpers of the SPU tests: a small ADPCM encoder of our own and a fixture
// that drives the SPU by CPU cycles.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_spu.h"

namespace spu_test {

constexpr uint32_t REG = SPU_REG_BASE;
constexpr uint32_t KON_LO = REG + 0x188, KOFF_LO = REG + 0x18C, PMON_LO = REG + 0x190, NON_LO = REG + 0x194,
                   EON_LO = REG + 0x198, ENDX_LO = REG + 0x19C, REV_BASE = REG + 0x1A2, IRQ_ADDR = REG + 0x1A4,
                   XFER_ADDR = REG + 0x1A6, FIFO = REG + 0x1A8, CTRL = REG + 0x1AA, STATUS = REG + 0x1AE,
                   MAIN_L = REG + 0x180, MAIN_R = REG + 0x182, REV_VOL_L = REG + 0x184, REV_VOL_R = REG + 0x186,
                   CD_VOL_L = REG + 0x1B0, CD_VOL_R = REG + 0x1B2, REVERB = REG + 0x1C0;
inline uint32_t voice_reg(uint32_t v, uint32_t off) { return REG + 16 * v + off; }
enum VoiceOff : uint32_t {
    VOL_L = 0,
    VOL_R = 2,
    PITCH = 4,
    START = 6,
    ADSR_LO = 8,
    ADSR_HI = 0xA,
    ENV = 0xC,
    REPEAT = 0xE
};
enum BlockFlag : uint8_t { END = 1, REPEAT_FLAG = 2, START_FLAG = 4 };

// Encodes PCM into 16-byte blocks, choosing per block the filter and shift
// that decode closest to the input. flags[i] goes into block i (missing: 0).
inline std::vector<uint8_t> adpcm_encode(const std::vector<int16_t>& pcm, const std::vector<uint8_t>& flags) {
    static const int F0[5] = {0, 60, 115, 98, 122}, F1[5] = {0, 0, -52, -55, -60};
    const size_t blocks = (pcm.size() + 27) / 28;
    std::vector<uint8_t> out(blocks * 16, 0);
    int32_t s1 = 0, s2 = 0;
    for (size_t b = 0; b < blocks; b++) {
        int best_f = 0, best_s = 0;
        double best_err = 1e300;
        uint8_t best_nib[28] = {};
        int32_t best_s1 = 0, best_s2 = 0;
        for (int f = 0; f < 5; f++) {
            for (int sh = 0; sh <= 12; sh++) {
                int32_t a1 = s1, a2 = s2;
                double err = 0;
                uint8_t nib[28];
                for (int i = 0; i < 28; i++) {
                    const size_t k = b * 28 + i;
                    const int32_t x = k < pcm.size() ? pcm[k] : 0;
                    const int32_t pred = (F0[f] * a1 + F1[f] * a2 + 32) >> 6;
                    const double unit = double(1 << (12 - sh));
                    int32_t n = int32_t(std::lround((x - pred) / unit));
                    n = std::clamp(n, -8, 7);
                    const int32_t t = int32_t(int16_t(uint16_t(n << 12))) >> sh;
                    const int32_t d = std::clamp(t + pred, -32768, 32767);
                    err += double(d - x) * double(d - x);
                    nib[i] = uint8_t(n & 0xF);
                    a2 = a1;
                    a1 = d;
                }
                if (err < best_err) {
                    best_err = err;
                    best_f = f;
                    best_s = sh;
                    std::memcpy(best_nib, nib, 28);
                    best_s1 = a1;
                    best_s2 = a2;
                }
            }
        }
        uint8_t* o = &out[b * 16];
        o[0] = uint8_t((best_f << 4) | best_s);
        o[1] = b < flags.size() ? flags[b] : 0;
        for (int i = 0; i < 14; i++) o[2 + i] = uint8_t(best_nib[2 * i] | (best_nib[2 * i + 1] << 4));
        s1 = best_s1;
        s2 = best_s2;
    }
    return out;
}

// n samples of a sine of the given period in samples.
inline std::vector<int16_t> sine(size_t n, double period, double amplitude) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * double(i) / period)));
    return v;
}

// Flags for a looping sample of n blocks: the first starts the loop, the last repeats it.
inline std::vector<uint8_t> loop_flags(size_t n) {
    std::vector<uint8_t> f(n, 0);
    f[0] |= START_FLAG;
    f[n - 1] |= END | REPEAT_FLAG;
    return f;
}

// Two runs of one case's steps, a mixing road off and on: the traces they
// left must be long, not all silence, and the same entry for entry.
inline void expect_sounding_traces_agree(const std::vector<uint32_t> (&got)[2]) {
    ASSERT_GT(got[0].size(), 100u);
    EXPECT_TRUE(std::any_of(got[0].begin(), got[0].end(), [](uint32_t x) { return x != 0; }));
    ASSERT_EQ(got[0].size(), got[1].size());
    for (size_t i = 0; i < got[0].size(); i++) ASSERT_EQ(got[0][i], got[1][i]) << "entry " << i;
}

// The event ring in its order (emptied), then a hash of sound RAM's first
// ram_bytes, onto a trace.
inline void trace_events_and_ram(std::vector<uint32_t>& trace, uint32_t events, uint32_t ram_bytes) {
    std::vector<SpuEvent> ev(events);
    ev.resize(spu_event_get(ev.data(), uint32_t(ev.size())));
    for (const SpuEvent& e : ev) trace.push_back((uint32_t(e.kind) | uint32_t(e.voice) << 8) ^ e.address << 12);
    spu_event_reset();
    std::vector<uint8_t> ram(ram_bytes);
    spu_ram_peek(0, ram.data(), uint32_t(ram.size()));
    uint32_t h = 2166136261u;
    for (uint8_t b : ram) h = (h ^ b) * 16777619u;
    trace.push_back(h);
}

class SpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_cycles_reset_for_boot();
        i_stat = 0;
        i_mask = 0;
        spu_init();
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
    }
    void w(uint32_t addr, uint32_t v) { spu_write(addr, v); }
    uint32_t r(uint32_t addr) { return spu_read(addr); }
    void key_on(uint32_t v) { w(v < 16 ? KON_LO : KON_LO + 2, 1u << (v & 15)); }
    void key_off(uint32_t v) { w(v < 16 ? KOFF_LO : KOFF_LO + 2, 1u << (v & 15)); }
    // Each case's steps from a fresh SPU with a mixing road off, then on; the
    // traces they leave must agree.
    template <class Cases, class Prepare>
    void expect_roads_agree(const Cases& cases, void (*road)(bool), std::vector<uint32_t>& trace, Prepare prepare) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<uint32_t> got[2];
            for (int on = 0; on < 2; on++) {
                SetUp();
                road(on != 0);
                trace.clear();
                prepare();
                c.steps();
                got[on] = trace;
            }
            expect_sounding_traces_agree(got);
        }
    }
    // Guest time passes by whole output frames and the mixer catches up.
    void frames(uint64_t n) {
        psx_cycle_count += n * SPU_CYCLES_PER_SAMPLE;
        spu_catch_up();
    }
    // Writes bytes into sound RAM through the FIFO port.
    void upload(uint32_t addr, const std::vector<uint8_t>& bytes) {
        w(XFER_ADDR, addr / 8);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) w(FIFO, uint32_t(bytes[i]) | (uint32_t(bytes[i + 1]) << 8));
    }
    std::vector<uint32_t> pop_all() {
        std::vector<uint32_t> v(spu_output_available());
        v.resize(size_t(spu_output_pop(v.data(), uint32_t(v.size()))));
        return v;
    }
    // A voice at full volume that sounds the blocks at addr.
    void voice_at(uint32_t v, uint32_t addr, uint16_t pitch = 0x1000, uint16_t adsr_lo = 0x000F, uint16_t adsr_hi = 0) {
        w(voice_reg(v, VOL_L), 0x3FFF);
        w(voice_reg(v, VOL_R), 0x3FFF);
        w(voice_reg(v, PITCH), pitch);
        w(voice_reg(v, START), addr / 8);
        w(voice_reg(v, ADSR_LO), adsr_lo);
        w(voice_reg(v, ADSR_HI), adsr_hi);
    }
    void spu_on(uint16_t extra = 0) {
        w(CTRL, 0x8000 | extra);
        w(MAIN_L, 0x3FFF);
        w(MAIN_R, 0x3FFF);
    }
};

inline int16_t left(uint32_t f) { return int16_t(uint16_t(f)); }
inline int16_t right(uint32_t f) { return int16_t(uint16_t(f >> 16)); }

}  // namespace spu_test
