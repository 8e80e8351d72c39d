// Matrix and vector commands: MVMVA, OP, SQR, GPF, GPL.
#include "gte/gte_internal.h"

namespace PSXVantro::GTE {

// Computes the matrix and vector commands, each reading its operands from the register record and
// leaving results in MAC1..3 and IR1..3. MVMVA picks matrix, vector and translation from command
// bits and tests its partial sums for 44-bit overflow, while the other commands share a plain
// store without that test. FLAG is cleared first and summarised last, and GPF and GPL also push a
// colour.
void gte_mvmva(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int shift = gte_shift(cmd);
    const bool lm = gte_lm(cmd);
    const uint32_t mx = (cmd >> 17) & 3, vsel = (cmd >> 15) & 3, cv = (cmd >> 13) & 3;

    int16_t mix[3][3];
    const int16_t(*m)[3] = s->rt;
    if (mx == 1) m = s->llm;
    else if (mx == 2) m = s->lcm;
    else if (mx == 3) {
        // Selector 3 has no matrix of its own; the console reads this mix of wires.
        const int16_t r4 = int16_t(s->rgbc[0] << 4);
        // With red 0x80 the first row starts with -0x800 and 0x800; the casts keep the elements
        // 16-bit.
        mix[0][0] = int16_t(-r4);
        mix[0][1] = r4;
        mix[0][2] = s->ir[0];
        mix[1][0] = mix[1][1] = mix[1][2] = s->rt[0][2];
        mix[2][0] = mix[2][1] = mix[2][2] = s->rt[1][1];
        m = mix;
    }
    int64_t vx, vy, vz;
    // Selector 3 uses IR1..3 as the vector. The copy is needed because the row loop overwrites IR
    // while later rows still need the old values.
    if (vsel < 3) {
        vx = s->v[vsel].x;
        vy = s->v[vsel].y;
        vz = s->v[vsel].z;
    } else {
        vx = s->ir[1];
        vy = s->ir[2];
        vz = s->ir[3];
    }
    // Selector 3 means no translation, shown by a null pointer that the row loop tests.
    const int32_t* t = cv == 0 ? s->tr : cv == 1 ? s->bk : cv == 2 ? s->fc : nullptr;

    for (int r = 0; r < 3; ++r) {
        const int i = r + 1;
        int64_t a;
        if (cv == 2) {
            // The far-colour translation is faulty: its first partial sum only
            // raises flags and the result keeps the other two columns.
            int64_t f = int64_t(t[r]) * 0x1000 + m[r][0] * vx;
            gte_check_mac(s, i, f);
            f = gte_wrap44(f) >> shift;
            // Sets the IR saturation bit of the row, bit 24, 23 or 22 for i = 1, 2, 3, using the
            // signed range whatever lm says.
            if (f < -0x8000 || f > 0x7FFF) s->flag |= 1u << (25 - i);
            a = gte_wrap44(m[r][1] * vy) + m[r][2] * vz;
            gte_check_mac(s, i, a);
        } else {
            a = (t ? int64_t(t[r]) * 0x1000 : 0) + m[r][0] * vx;
            gte_check_mac(s, i, a);
            a = gte_wrap44(a) + m[r][1] * vy;
            gte_check_mac(s, i, a);
            a = gte_wrap44(a) + m[r][2] * vz;
            gte_check_mac(s, i, a);
        }
        s->mac[i] = int32_t(gte_wrap44(a) >> shift);
        s->ir[i] = gte_sat_ir(s, i, s->mac[i], lm);
    }
    gte_flag_summary(s);
    // Runs after the summary because the hook reports the finished FLAG, MAC and IR.
    if (!g_gte.replay_sandbox) gte_seam_pgxp_mvmva(s, cmd);
}

// MAC_i = v_i >> shift and IR_i saturated, with no MAC overflow test.
static inline void gte_set_mac_ir_plain(GTEState* s, int i, int64_t v, int shift, bool lm) {
    s->mac[i] = int32_t(v >> shift);
    s->ir[i] = gte_sat_ir(s, i, s->mac[i], lm);
}

void gte_op(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int shift = gte_shift(cmd);
    const bool lm = gte_lm(cmd);
    // The vector operand is the diagonal of the rotation matrix; the command forms its cross
    // product with IR1..3.
    const int64_t d1 = s->rt[0][0], d2 = s->rt[1][1], d3 = s->rt[2][2];
    // Copied first, since each output line overwrites an IR that the next ones read.
    const int64_t i1 = s->ir[1], i2 = s->ir[2], i3 = s->ir[3];
    gte_set_mac_ir_plain(s, 1, i3 * d2 - i2 * d3, shift, lm);
    gte_set_mac_ir_plain(s, 2, i1 * d3 - i3 * d1, shift, lm);
    gte_set_mac_ir_plain(s, 3, i2 * d1 - i1 * d2, shift, lm);
    gte_flag_summary(s);
}

void gte_sqr(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int shift = gte_shift(cmd);
    const bool lm = gte_lm(cmd);
    // Each lane reads its own IR alone, so squaring in place is sound.
    for (int i = 1; i <= 3; ++i) gte_set_mac_ir_plain(s, i, int64_t(s->ir[i]) * s->ir[i], shift, lm);
    gte_flag_summary(s);
}

void gte_gpf(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int shift = gte_shift(cmd);
    const bool lm = gte_lm(cmd);
    for (int i = 1; i <= 3; ++i) gte_set_mac_ir_plain(s, i, int64_t(s->ir[0]) * s->ir[i], shift, lm);
    gte_push_color(s);
    gte_flag_summary(s);
}

void gte_gpl(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int shift = gte_shift(cmd);
    const bool lm = gte_lm(cmd);
    // The old MAC is raised by the same shift that the store takes off. With shift 12, MAC 0x100,
    // IR0 0x800 and IR 0x200, the sum is 0x100000 + 0x100000 and the new MAC is 0x200. The shift
    // goes through uint64_t so that a negative MAC is moved as plain bits.
    for (int i = 1; i <= 3; ++i)
        gte_set_mac_ir_plain(s, i, int64_t(uint64_t(int64_t(s->mac[i])) << shift) + int64_t(s->ir[0]) * s->ir[i], shift,
                             lm);
    gte_push_color(s);
    gte_flag_summary(s);
}

}  // namespace PSXVantro::GTE
