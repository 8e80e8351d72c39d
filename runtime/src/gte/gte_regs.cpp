// Register record: import from and export to the CPU context's 64 words, the
// MFC2/MTC2/CFC2/CTC2 moves with their read-back quirks, canonical form.
#include <bit>
#include <cstring>

#include "cpu_state.h"
#include "gte/gte_internal.h"

namespace PSXVantro::GTE {
namespace {

// Data registers.
enum : uint32_t {
    // Only the first and last number of a run get names where a run exists, so SZ1 and SZ2 are
    // reached as D_SZ0 plus an index, or as plain 17 and 18 in the switches.
    D_VXY0 = 0,
    D_VZ0 = 1,
    D_VXY1 = 2,
    D_VZ1 = 3,
    D_VXY2 = 4,
    D_VZ2 = 5,
    D_RGBC = 6,
    D_OTZ = 7,
    D_IR0 = 8,
    D_IR1 = 9,
    D_IR2 = 10,
    D_IR3 = 11,
    D_SXY0 = 12,
    D_SXY1 = 13,
    D_SXY2 = 14,
    D_SXYP = 15,
    D_SZ0 = 16,
    D_SZ3 = 19,
    D_RGB0 = 20,
    D_RES1 = 23,
    D_MAC0 = 24,
    D_MAC3 = 27,
    D_IRGB = 28,
    D_ORGB = 29,
    D_LZCS = 30,
    D_LZCR = 31,
};
// Control registers.
enum : uint32_t {
    // Each matrix takes five words (0-4, 8-12, 16-20) and is followed by a vector of three full
    // words (5-7, 13-15, 21-23).
    C_RT0 = 0,
    C_RT33 = 4,
    C_TR = 5,
    C_LLM0 = 8,
    C_L33 = 12,
    C_BK = 13,
    C_LCM0 = 16,
    C_LB3 = 20,
    C_FC = 21,
    C_OFX = 24,
    C_OFY = 25,
    C_H = 26,
    C_DQA = 27,
    C_DQB = 28,
    C_ZSF3 = 29,
    C_ZSF4 = 30,
    C_FLAG = 31,
};
// Control registers that hold one 16-bit field and read back sign-extended.
constexpr uint32_t GTE_CTRL_HALF_MASK = 0x6C101010u;

// Goes through int16_t so that bit 15 fills the upper half: 0x8000 becomes 0xFFFF8000, and
// whatever the upper half held is dropped.
inline uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(v))); }
inline uint32_t zext16(uint32_t v) { return v & 0xFFFFu; }
// The casts to uint16_t keep a negative low half from spilling ones into the high half: lo -1 with
// hi 2 gives 0x0002FFFF.
inline uint32_t pack_pair(int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16); }

// Three matrices of five words each: four packed pairs and one lone entry. On
// a little-endian host the pairs are exactly the record's first eight entries.
static_assert(std::endian::native == std::endian::little);
// The 16 bytes fill m[0][0] to m[2][1] in row order, so pairs cross rows: word 1 holds m[0][2] low
// and m[1][0] high. Only the low half of w[4] counts.
inline void import_matrix(int16_t m[3][3], const uint32_t* w) {
    std::memcpy(&m[0][0], w, 16);
    m[2][2] = int16_t(w[4]);
}
inline void export_matrix(uint32_t* w, const int16_t m[3][3]) {
    std::memcpy(w, &m[0][0], 16);
    // The lone entry is written sign-extended, the form gte_cfc2 returns for it.
    w[4] = uint32_t(int32_t(m[2][2]));
}

// The mask comes first, so an error bit that cannot be written cannot raise the summary either.
inline uint32_t ctrl_flag_value(uint32_t v) {
    v &= GTE_FLAG_WRITABLE;
    if (v & GTE_FLAG_ERROR_MASK) v |= GTE_FLAG_SUMMARY;
    return v;
}

inline uint32_t irgb_from_words(const uint32_t* d) {
    // The casts to int16_t make the result independent of the upper halves, so it holds for words
    // that are not yet sign-extended.
    return gte_pack_irgb(int16_t(d[D_IR1]), int16_t(d[D_IR2]), int16_t(d[D_IR3]));
}

}  // namespace

uint32_t gte_lzcr_of(uint32_t lzcs) {
    // Leading bits equal to bit 31: count leading zeros of the value or its complement.
    const uint32_t x = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
    // Zero is split off because __builtin_clz(0) is undefined; LZCS of 0 and of 0xFFFFFFFF both
    // give 32. Bit 31 of x is always clear, so the result lies in 1..32 and never is 0, which the
    // write functions rely on to spot a fresh context. Example: 0xFFFF0000 inverts to 0x0000FFFF,
    // count 16.
    return x == 0 ? 32 : uint32_t(__builtin_clz(x));
}

// Squeezes three IR values into 5 bits each, clamped to 0..31 rather than wrapped, so no field
// leaks into its neighbour. Example: 640, -3 and 4096 become 5, 0 and 31 (4096 >> 7 is 32,
// clamped), packed as 0x7C05.
uint32_t gte_pack_irgb(int32_t ir1, int32_t ir2, int32_t ir3) {
    auto c = [](int32_t v) -> uint32_t {
        if (v <= 0) return 0;
        v >>= 7;
        return v > 31 ? 31u : uint32_t(v);
    };
    return c(ir1) | (c(ir2) << 5) | (c(ir3) << 10);
}

// Reads the words without needing canonical form: halves are narrowed on the way in, and the
// derived words (SXYP, IRGB, ORGB, LZCR) are not read at all but rebuilt from their sources.
void gte_import_cpu_state(GTEState* s, const CPUState* cpu) {
    const uint32_t* d = cpu->gte_data;
    const uint32_t* c = cpu->gte_ctrl;
    for (int i = 0; i < 3; ++i) {
        // Relies on x and y lying next to each other in the record; the four bytes cover both.
        std::memcpy(&s->v[i].x, &d[2 * i], 4);  // x low half, y high half
        s->v[i].z = int16_t(d[2 * i + 1]);
    }
    std::memcpy(s->rgbc, &d[D_RGBC], 4);
    s->otz = uint16_t(d[D_OTZ]);
    for (int i = 0; i < 4; ++i) s->ir[i] = int16_t(d[D_IR0 + i]);
    std::memcpy(s->sxy, &d[D_SXY0], 12);
    s->sxy[3] = d[D_SXY2];  // SXYP mirrors SXY2, never the stored word 15
    for (int i = 0; i < 4; ++i) s->sz[i] = uint16_t(d[D_SZ0 + i]);
    std::memcpy(s->rgb, &d[D_RGB0], 12);
    s->res1 = d[D_RES1];
    std::memcpy(s->mac, &d[D_MAC0], 16);
    s->lzcs = int32_t(d[D_LZCS]);
    // Recomputed rather than copied, so a zeroed context comes in with a count of 32 instead of
    // its stored 0.
    s->lzcr = gte_lzcr_of(d[D_LZCS]);

    import_matrix(s->rt, c + C_RT0);
    import_matrix(s->llm, c + C_LLM0);
    import_matrix(s->lcm, c + C_LCM0);
    std::memcpy(s->tr, &c[C_TR], 12);
    std::memcpy(s->bk, &c[C_BK], 12);
    std::memcpy(s->fc, &c[C_FC], 12);
    s->ofx = int32_t(c[C_OFX]);
    s->ofy = int32_t(c[C_OFY]);
    s->h = uint16_t(c[C_H]);
    s->dqa = int16_t(c[C_DQA]);
    s->dqb = int32_t(c[C_DQB]);
    s->zsf3 = int16_t(c[C_ZSF3]);
    s->zsf4 = int16_t(c[C_ZSF4]);
    s->flag = c[C_FLAG] & GTE_FLAG_WRITABLE;
}

// Writes all 64 words in canonical form, derived ones included. It goes straight to the context:
// the nclip flag and the precision seam that gte_write_data handles are not touched here.
void gte_export_cpu_state(CPUState* cpu, const GTEState* s) {
    uint32_t* d = cpu->gte_data;
    uint32_t* c = cpu->gte_ctrl;
    for (int i = 0; i < 3; ++i) {
        std::memcpy(&d[2 * i], &s->v[i].x, 4);
        d[2 * i + 1] = uint32_t(int32_t(s->v[i].z));
    }
    std::memcpy(&d[D_RGBC], s->rgbc, 4);
    d[D_OTZ] = s->otz;
    for (int i = 0; i < 4; ++i) d[D_IR0 + i] = uint32_t(int32_t(s->ir[i]));
    // Sixteen bytes here against twelve on import: sxy[3] goes out as SXYP, so the record must
    // hold it equal to sxy[2].
    std::memcpy(&d[D_SXY0], s->sxy, 16);
    for (int i = 0; i < 4; ++i) d[D_SZ0 + i] = s->sz[i];
    std::memcpy(&d[D_RGB0], s->rgb, 12);
    d[D_RES1] = s->res1;
    std::memcpy(&d[D_MAC0], s->mac, 16);
    // IRGB and ORGB are two views of IR1-IR3, so both words get the same packed value.
    d[D_IRGB] = d[D_ORGB] = gte_pack_irgb(s->ir[1], s->ir[2], s->ir[3]);
    d[D_LZCS] = uint32_t(s->lzcs);
    d[D_LZCR] = s->lzcr;

    export_matrix(c + C_RT0, s->rt);
    export_matrix(c + C_LLM0, s->llm);
    export_matrix(c + C_LCM0, s->lcm);
    std::memcpy(&c[C_TR], s->tr, 12);
    std::memcpy(&c[C_BK], s->bk, 12);
    std::memcpy(&c[C_FC], s->fc, 12);
    c[C_OFX] = uint32_t(s->ofx);
    c[C_OFY] = uint32_t(s->ofy);
    c[C_H] = sext16(s->h);  // an H of 0x8000 or more reads back negative
    c[C_DQA] = uint32_t(int32_t(s->dqa));
    c[C_DQB] = uint32_t(s->dqb);
    c[C_ZSF3] = uint32_t(int32_t(s->zsf3));
    c[C_ZSF4] = uint32_t(int32_t(s->zsf4));
    c[C_FLAG] = s->flag;
}

// The words a command can change. The inputs (vectors, RGBC, RES1, LZCS/LZCR
// and control registers 0-30) are never written by a command and every route
// that writes them keeps them canonical, so the command path leaves them be.
void gte_export_results(CPUState* cpu, const GTEState* s) {
    // The set of words below must cover every field a command changes, since a change to any other
    // field stays in the record and is lost to the context.
    uint32_t* d = cpu->gte_data;
    d[D_OTZ] = s->otz;
    for (int i = 0; i < 4; ++i) d[D_IR0 + i] = uint32_t(int32_t(s->ir[i]));
    std::memcpy(&d[D_SXY0], s->sxy, 16);
    for (int i = 0; i < 4; ++i) d[D_SZ0 + i] = s->sz[i];
    std::memcpy(&d[D_RGB0], s->rgb, 12);
    std::memcpy(&d[D_MAC0], s->mac, 16);
    // A command that changes IR1-IR3 changes these two words as well, although it never names
    // them.
    d[D_IRGB] = d[D_ORGB] = gte_pack_irgb(s->ir[1], s->ir[2], s->ir[3]);
    cpu->gte_ctrl[C_FLAG] = s->flag;
}

// The record's counterpart of gte_write_data. Narrow fields take the low half of v and drop the
// rest; widening is left to the read and export side.
void gte_mtc2(GTEState* s, uint8_t reg, uint32_t v) {
    switch (reg) {
    case D_VXY0:
    case D_VXY1:
    case D_VXY2:
        // Numbers 0, 2 and 4 halve to vectors 0, 1 and 2; the odd z numbers 1, 3 and 5 round down
        // to the same three.
        s->v[reg / 2].x = int16_t(v);
        s->v[reg / 2].y = int16_t(v >> 16);
        break;
    case D_VZ0:
    case D_VZ1:
    case D_VZ2: s->v[reg / 2].z = int16_t(v); break;
    case D_RGBC:
        for (int i = 0; i < 4; ++i) s->rgbc[i] = uint8_t(v >> (8 * i));
        break;
    case D_OTZ: s->otz = uint16_t(v); break;
    case D_IR0:
    case D_IR1:
    case D_IR2:
    case D_IR3: s->ir[reg - D_IR0] = int16_t(v); break;
    case D_SXY0:
    case D_SXY1: s->sxy[reg - D_SXY0] = v; break;
    // Both entries are set so that a later read of SXYP, or an export, sees the new SXY2.
    case D_SXY2: s->sxy[2] = s->sxy[3] = v; break;
    case D_SXYP:
        // A write to SXYP pushes onto a queue of three, oldest first. The moves must run in this
        // order, or SXY1 would be overwritten before it is passed down: A, B, C with a write of D
        // becomes B, C, D.
        s->sxy[0] = s->sxy[1];
        s->sxy[1] = s->sxy[2];
        s->sxy[2] = s->sxy[3] = v;
        break;
    case 16:
    case 17:
    case 18:
    case 19: s->sz[reg - D_SZ0] = uint16_t(v); break;
    case 20:
    case 21:
    case 22: s->rgb[reg - D_RGB0] = v; break;
    case D_RES1: s->res1 = v; break;
    case 24:
    case 25:
    case 26:
    case 27: s->mac[reg - D_MAC0] = int32_t(v); break;
    case D_IRGB:
        // Each 5-bit field lands in bits 7-11 of its IR register, the inverse of gte_pack_irgb.
        // 0x7C05 gives 640, 0 and 3968, which pack back to 0x7C05. IRGB has no storage of its own
        // in the record.
        s->ir[1] = int16_t((v & 0x1F) << 7);
        s->ir[2] = int16_t((v << 2) & 0xF80);
        s->ir[3] = int16_t((v >> 3) & 0xF80);
        break;
    case D_LZCS:
        s->lzcs = int32_t(v);
        s->lzcr = gte_lzcr_of(v);
        break;
    default: break;  // ORGB, LZCR and numbers above 31 are read-only
    }
}

// Signed 16-bit fields come back sign-extended, OTZ and SZ zero-extended, the rest as full words.
// These must match the forms gte_export_cpu_state writes, or a read would differ by route.
uint32_t gte_mfc2(const GTEState* s, uint8_t reg) {
    switch (reg) {
    case D_VXY0:
    case D_VXY1:
    case D_VXY2: return pack_pair(s->v[reg / 2].x, s->v[reg / 2].y);
    case D_VZ0:
    case D_VZ1:
    case D_VZ2: return uint32_t(int32_t(s->v[reg / 2].z));
    case D_RGBC:
        return uint32_t(s->rgbc[0]) | (uint32_t(s->rgbc[1]) << 8) | (uint32_t(s->rgbc[2]) << 16) |
            (uint32_t(s->rgbc[3]) << 24);
    case D_OTZ: return s->otz;
    case D_IR0:
    case D_IR1:
    case D_IR2:
    case D_IR3: return uint32_t(int32_t(s->ir[reg - D_IR0]));
    case D_SXY0:
    case D_SXY1:
    case D_SXY2:
    case D_SXYP: return s->sxy[reg - D_SXY0];
    case 16:
    case 17:
    case 18:
    case 19: return s->sz[reg - D_SZ0];
    case 20:
    case 21:
    case 22: return s->rgb[reg - D_RGB0];
    case D_RES1: return s->res1;
    case 24:
    case 25:
    case 26:
    case 27: return uint32_t(s->mac[reg - D_MAC0]);
    case D_IRGB:
    // Packed anew from IR1-IR3 on each read, so it follows later changes to those registers and
    // not the last value written to IRGB.
    case D_ORGB: return gte_pack_irgb(s->ir[1], s->ir[2], s->ir[3]);
    case D_LZCS: return uint32_t(s->lzcs);
    case D_LZCR: return s->lzcr;
    default: return 0;
    }
}

// Packed matrix words go low half first, then high half.
void gte_ctc2(GTEState* s, uint8_t reg, uint32_t v) {
    auto set_pair = [v](int16_t* e) {
        e[0] = int16_t(v);
        e[1] = int16_t(v >> 16);
    };
    switch (reg) {
    case 0:
    case 1:
    case 2:
    // Treats the matrix as a flat run of nine entries: register 1 starts at entry 2 and so sets
    // rt[0][2] and rt[1][0].
    case 3: set_pair(&s->rt[0][0] + 2 * reg); break;
    case C_RT33: s->rt[2][2] = int16_t(v); break;
    case 5:
    case 6:
    case 7: s->tr[reg - C_TR] = int32_t(v); break;
    case 8:
    case 9:
    case 10:
    case 11: set_pair(&s->llm[0][0] + 2 * (reg - C_LLM0)); break;
    case C_L33: s->llm[2][2] = int16_t(v); break;
    case 13:
    case 14:
    case 15: s->bk[reg - C_BK] = int32_t(v); break;
    case 16:
    case 17:
    case 18:
    case 19: set_pair(&s->lcm[0][0] + 2 * (reg - C_LCM0)); break;
    case C_LB3: s->lcm[2][2] = int16_t(v); break;
    case 21:
    case 22:
    case 23: s->fc[reg - C_FC] = int32_t(v); break;
    case C_OFX: s->ofx = int32_t(v); break;
    case C_OFY: s->ofy = int32_t(v); break;
    // H is held unsigned, so 0x8000 counts as 32768 in the record; only the read-back shows it as
    // negative.
    case C_H: s->h = uint16_t(v); break;
    case C_DQA: s->dqa = int16_t(v); break;
    case C_DQB: s->dqb = int32_t(v); break;
    case C_ZSF3: s->zsf3 = int16_t(v); break;
    case C_ZSF4: s->zsf4 = int16_t(v); break;
    case C_FLAG: s->flag = ctrl_flag_value(v); break;
    default: break;
    }
}

uint32_t gte_cfc2(const GTEState* s, uint8_t reg) {
    auto pair = [](const int16_t* e) { return pack_pair(e[0], e[1]); };
    switch (reg) {
    case 0:
    case 1:
    case 2:
    case 3: return pair(&s->rt[0][0] + 2 * reg);
    case C_RT33: return uint32_t(int32_t(s->rt[2][2]));
    case 5:
    case 6:
    case 7: return uint32_t(s->tr[reg - C_TR]);
    case 8:
    case 9:
    case 10:
    case 11: return pair(&s->llm[0][0] + 2 * (reg - C_LLM0));
    case C_L33: return uint32_t(int32_t(s->llm[2][2]));
    case 13:
    case 14:
    case 15: return uint32_t(s->bk[reg - C_BK]);
    case 16:
    case 17:
    case 18:
    case 19: return pair(&s->lcm[0][0] + 2 * (reg - C_LCM0));
    case C_LB3: return uint32_t(int32_t(s->lcm[2][2]));
    case 21:
    case 22:
    case 23: return uint32_t(s->fc[reg - C_FC]);
    case C_OFX: return uint32_t(s->ofx);
    case C_OFY: return uint32_t(s->ofy);
    // H is unsigned in the record but reads back sign-extended: 0x8000 returns 0xFFFF8000.
    case C_H: return sext16(s->h);
    case C_DQA: return uint32_t(int32_t(s->dqa));
    case C_DQB: return uint32_t(s->dqb);
    case C_ZSF3: return uint32_t(int32_t(s->zsf3));
    case C_ZSF4: return uint32_t(int32_t(s->zsf4));
    case C_FLAG: return s->flag;
    default: return 0;
    }
}

// Rewrites the context's words in canonical form without changing their meaning.
static void gte_cpu_canonicalize_backing(CPUState* cpu) {
    uint32_t* d = cpu->gte_data;
    uint32_t* c = cpu->gte_ctrl;
    d[D_OTZ] = zext16(d[D_OTZ]);
    for (uint32_t r = D_SZ0; r <= D_SZ3; ++r) d[r] = zext16(d[r]);
    d[D_VZ0] = sext16(d[D_VZ0]);
    d[D_VZ1] = sext16(d[D_VZ1]);
    d[D_VZ2] = sext16(d[D_VZ2]);
    for (uint32_t r = D_IR0; r <= D_IR3; ++r) d[r] = sext16(d[r]);
    d[D_SXYP] = d[D_SXY2];
    d[D_IRGB] = d[D_ORGB] = irgb_from_words(d);
    // Derived from LZCS whatever was stored, which also turns the 0 of a zeroed context into 32.
    d[D_LZCR] = gte_lzcr_of(d[D_LZCS]);
    // The same seven registers as the bits of GTE_CTRL_HALF_MASK; the two lists must stay in step.
    for (uint32_t r : {C_RT33, C_L33, C_LB3, C_H, C_DQA, C_ZSF3, C_ZSF4}) c[r] = sext16(c[r]);
}

}  // namespace PSXVantro::GTE

using namespace PSXVantro::GTE;

extern "C" {

// Extends or rederives on every read, so the result is right even for words that are not
// canonical, and the context is left unchanged. The range test also keeps the index inside the 32
// data words.
uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    if (reg > 31) return 0;
    const uint32_t* d = cpu->gte_data;
    switch (reg) {
    case D_VZ0:
    case D_VZ1:
    case D_VZ2:
    case D_IR0:
    case D_IR1:
    case D_IR2:
    case D_IR3: return sext16(d[reg]);
    case D_OTZ:
    case 16:
    case 17:
    case 18:
    case 19: return zext16(d[reg]);
    case D_SXYP: return d[D_SXY2];
    case D_IRGB:
    case D_ORGB: return irgb_from_words(d);
    case D_LZCR: return gte_lzcr_of(d[D_LZCS]);
    default: return d[reg];
    }
}

// Every road that writes the context keeps it canonical (state loads
// canonicalise once), so a move rewrites only its own words and those derived
// from them. A zeroed context holds LZCR 0, a count no LZCS has: the first
// move has always left the count of LZCS in its place.
[[gnu::noinline]] static void gte_write_data_other(CPUState* cpu, uint32_t reg, uint32_t v);

// A vector move's rare part: the first move of a zeroed context, and the
// precise tracker's note.
[[gnu::noinline]] static void gte_write_vector_rest(uint32_t* d, uint32_t reg, uint32_t v) {
    // No LZCS yields a count of 0, so a stored 0 can only mean that the word was never derived.
    // After this line the test fails for the rest of the context's life, unless it is zeroed
    // again.
    if (d[D_LZCR] == 0) d[D_LZCR] = gte_lzcr_of(d[D_LZCS]);
    if (!g_gte.replay_sandbox) gte_seam_pgxp_reg_written(reg, v);
}

void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t v) {
    // The vectors, most moves by far (six for a projection of three vertices):
    // the xy words go in as written, the z halves sign-extended.
    if (reg <= D_VZ2) [[likely]] {
        // Cleared by each register write in range, here, in gte_write_data_other and in
        // gte_write_ctrl; a new write route needs it too.
        g_gte.nclip.last_zero_safe = 0;
        uint32_t* d = cpu->gte_data;
        // Odd numbers up to 5 are the z registers.
        d[reg] = (reg & 1u) ? sext16(v) : v;
        // The single | evaluates both tests without a second branch, which keeps the common path
        // to one rarely taken jump.
        if ((d[D_LZCR] == 0) | (g_pgxp_active != 0)) [[unlikely]]
            gte_write_vector_rest(d, reg, v);
        return;
    }
    gte_write_data_other(cpu, reg, v);
}

static void gte_write_data_other(CPUState* cpu, uint32_t reg, uint32_t v) {
    if (reg > 31) return;
    g_gte.nclip.last_zero_safe = 0;
    uint32_t* d = cpu->gte_data;
    const bool notify = !g_gte.replay_sandbox;
    switch (reg) {
    case D_VZ0:
    case D_VZ1:
    case D_VZ2:
    case D_IR0: d[reg] = sext16(v); break;
    case D_IR1:
    case D_IR2:
    case D_IR3:
        d[reg] = sext16(v);
        // Must follow the store above, since the packed value is read back from the IR words just
        // written.
        d[D_IRGB] = d[D_ORGB] = irgb_from_words(d);
        break;
    case D_OTZ:
    case 16:
    case 17:
    case 18:
    case 19: d[reg] = zext16(v); break;
    case D_SXY0:
    case D_SXY1: d[reg] = v; break;
    case D_SXY2: d[D_SXY2] = d[D_SXYP] = v; break;
    case D_SXYP:
        // Same push as in gte_mtc2, done on the context words, with the same need for oldest
        // first.
        d[D_SXY0] = d[D_SXY1];
        d[D_SXY1] = d[D_SXY2];
        d[D_SXY2] = d[D_SXYP] = v;
        break;
    case D_IRGB:
        // No sign extension is needed: the largest value is 0xF80, so bit 15 is never set.
        d[D_IR1] = (v & 0x1F) << 7;
        d[D_IR2] = (v << 2) & 0xF80;
        d[D_IR3] = (v >> 3) & 0xF80;
        // Equals what irgb_from_words would give, because each field was shifted up by 7 without
        // loss; bit 15 and above of v are dropped.
        d[D_IRGB] = d[D_ORGB] = v & 0x7FFF;
        break;
    case D_ORGB: d[D_IRGB] = d[D_ORGB] = irgb_from_words(d); break;  // read-only: the words are made anew
    case D_LZCS:
        d[D_LZCS] = v;
        d[D_LZCR] = gte_lzcr_of(v);
        break;
    case D_LZCR: break;  // read-only
    default: d[reg] = v; break;
    }
    // Tested after the switch, so a write of LZCS has already set its own count, and a write to
    // LZCR leaves only the count of LZCS behind.
    if (d[D_LZCR] == 0) [[unlikely]]
        d[D_LZCR] = gte_lzcr_of(d[D_LZCS]);
    // Comes after the words are stored, and passes v as the caller gave it, before any extension
    // or masking.
    if (notify) gte_seam_pgxp_reg_written(reg, v);
}

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    if (reg > 31) return 0;
    const uint32_t v = cpu->gte_ctrl[reg];
    // Bit n of the mask stands for register n. Register 26 (H) has its bit set, so a word of
    // 0x8000 reads as 0xFFFF8000; register 28 (DQB) does not and returns all 32 bits.
    return (GTE_CTRL_HALF_MASK >> reg) & 1 ? sext16(v) : v;
}

void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t v) {
    if (reg > 31) return;
    g_gte.nclip.last_zero_safe = 0;
    // A control write can be the first move of a zeroed context too, so the count, a data word, is
    // filled in here as well.
    if (cpu->gte_data[D_LZCR] == 0) [[unlikely]]
        cpu->gte_data[D_LZCR] = gte_lzcr_of(cpu->gte_data[D_LZCS]);
    // FLAG is not in the half mask and takes its own rule, so the stored word already carries the
    // summary and gte_read_ctrl can return it as is.
    if (reg == C_FLAG) v = ctrl_flag_value(v);
    else if ((GTE_CTRL_HALF_MASK >> reg) & 1) v = sext16(v);
    cpu->gte_ctrl[reg] = v;
}

// For words that reached the context by some way other than the write functions. The seam call
// comes last, once the words have their final form.
void gte_canonicalize_cpu_state(CPUState* cpu) {
    gte_cpu_canonicalize_backing(cpu);
    gte_seam_precision_invalidate();
}

}  // extern "C"

void psx_hle_gte_packet_load(GTEState& state, const CPUState& cpu) {
    // Clears the whole record first, so a field that the import does not set cannot carry over
    // from an earlier use.
    state = GTEState{};
    gte_import_cpu_state(&state, &cpu);
}

// Uses the full export, not gte_export_results, so changes to inputs and control registers in the
// record also reach the context.
void psx_hle_gte_packet_store(CPUState& cpu, const GTEState& state) { gte_export_cpu_state(&cpu, &state); }
