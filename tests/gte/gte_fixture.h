// Shared fixture of the coprocessor tests: a zeroed CPU context driven only
// through the register moves, as guest code would.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_gte.h"

// Short names follow the guest instructions: ctc/cfc move control registers, mtc/mfc data
// registers. Tests load inputs through them, issue a command with run() and read the results back
// the same way.
class GteTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override { cpu = CPUState{}; }

    void ctc(uint32_t r, uint32_t v) { gte_write_ctrl(&cpu, r, v); }
    void mtc(uint32_t r, uint32_t v) { gte_write_data(&cpu, r, v); }
    uint32_t cfc(uint32_t r) { return gte_read_ctrl(&cpu, r); }
    uint32_t mfc(uint32_t r) { return gte_read_data(&cpu, r); }
    void run(uint32_t cmd) { psx_hle_gte_execute(&cpu, cmd); }
    uint32_t flag() { return cfc(31); }
    // x is masked so that its sign bits cannot overwrite y: xy(-1, 2) is 0x0002FFFF.
    static uint32_t xy(int32_t x, int32_t y) { return (uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF); }
    int32_t smfc(uint32_t r) { return int32_t(mfc(r)); }

    // A 3x3 matrix of 16-bit entries into control registers base..base+4.
    void matrix(uint32_t base, const int16_t m[9]) {
        // Entries are packed in row order, two to a word, so the second word holds the end of row
        // one and the start of row two. The ninth entry has a word to itself, sign-extended.
        for (int i = 0; i < 4; ++i) ctc(base + i, xy(m[2 * i], m[2 * i + 1]));
        ctc(base + 4, uint32_t(int32_t(m[8])));
    }
    void identity(uint32_t base) {
        // 0x1000 is 1.0 in the 4.12 format of the matrix entries.
        const int16_t m[9] = {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000};
        matrix(base, m);
    }
    // n must be 0 to 2; 3 would write registers 6 and 7, which are RGBC and OTZ.
    void vec(int n, int16_t x, int16_t y, int16_t z) {
        mtc(2 * n, xy(x, y));
        mtc(2 * n + 1, uint32_t(int32_t(z)));
    }
};

constexpr uint32_t SF = GTE_CMD_SF;
constexpr uint32_t LM = GTE_CMD_LM;
// C_ numbers go with ctc/cfc and D_ numbers with mtc/mfc. The two banks overlap: 24 is OFX in one
// and MAC0 in the other.
constexpr uint32_t C_RT = 0, C_TR = 5, C_LLM = 8, C_BK = 13, C_LCM = 16, C_FC = 21, C_OFX = 24, C_OFY = 25, C_H = 26,
                   C_DQA = 27, C_DQB = 28, C_ZSF3 = 29, C_ZSF4 = 30, C_FLAG = 31;
constexpr uint32_t D_RGBC = 6, D_OTZ = 7, D_IR0 = 8, D_SXY0 = 12, D_SXY2 = 14, D_SXYP = 15, D_SZ0 = 16, D_RGB0 = 20,
                   D_MAC0 = 24, D_IRGB = 28, D_ORGB = 29, D_LZCS = 30, D_LZCR = 31;

// The selectors are shifted in unmasked and must be 0 to 3: v = 4 would set bit 17, which belongs
// to mx. For example mx = 1, v = 2, cv = 3 adds 0x36000; extra takes the SF and LM bits.
inline uint32_t mvmva_cmd(uint32_t mx, uint32_t v, uint32_t cv, uint32_t extra) {
    return GTE_CMD_MVMVA | (mx << 17) | (v << 15) | (cv << 13) | extra;
}
