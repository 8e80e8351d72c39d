// Operand-matched cull sites: an address together with the exact
// instruction word expected there, so an entry left over from other code
// never changes foreign instructions; and the native-wide back-face sites,
// whose NCLIP branch takes the sign of the precise test instead.
#include <cstdio>

#include "enhance/widescreen/ws_state.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "common/log.h"

namespace {

// The lists are plain arrays inside one static object, so nothing grows at run time. Each setter
// must clamp or refuse a count above the cap before it writes entries.
constexpr int kCap = 256;
constexpr int kSignedCap = 64;

// While the view is widened, the branch decision at such a site becomes whether the tested value
// has a bit of mask set.
struct Masked {
    uint32_t addr, word, mask;
};
struct Pair {
    uint32_t addr, word;
};
// result is stored as 0 or 1 because it stands in for the outcome of a comparison while the margin
// is above zero.
struct Keep {
    uint32_t addr, word, result;
};
// scale_rt picks the operand to be scaled, 1 for rt and 0 for rs. half is the divisor h in
// psx_ws_cull_scale, which leaves the operand alone when it is zero or negative.
struct Scale {
    uint32_t addr, word;
    int32_t scale_rt, half;
};
// previous chooses between the two sign queries in psx_ws_nclip_branch. It starts at 0 and is
// raised per site after the list has been set.
struct Backface {
    uint32_t addr, word;
    uint8_t previous;
};
// count is 3 or 4, since the setter skips other groups. The addr entries are physical, but
// guard_addr is kept as the caller gave it because it is handed unchanged to the read callback.
struct SxyGroup {
    uint32_t count;
    uint32_t addr[4], word[4], reg[4];
    uint32_t guard_addr, guard_word;
};
// A screen-XY site of the title's table: an AND whose register reg carries
// the vertex; the title names no instruction word, so the kind is checked.
struct SxySite {
    uint32_t addr, reg;
};

// Entries at index n and above are leftovers, so setting n to 0 is enough to empty a list. Loops
// must stop at n, not at cap.
template <class T, int32_t C>
struct List {
    T e[C];
    int32_t n = 0;
    static constexpr int32_t cap = C;
};

// The counters live beside the lists. rescues is shared by psx_ws_nclip_branch and
// psx_ws_nclip_title_branch, so it totals the changed decisions of both.
struct Operand {
    List<Masked, kCap> masked;
    List<Pair, kCap> packed;
    List<Keep, kCap> keep;
    List<Scale, kCap> scale;
    List<Pair, kCap> angle;
    List<Pair, kSignedCap> signed_x;
    List<Pair, kCap> zero;
    List<Backface, kCap> back;
    List<SxyGroup, 64> sxy;
    List<SxySite, kCap> sxy_title;
    // These two hold bare addresses without instruction words, so they are searched with listed()
    // rather than find().
    List<uint32_t, kCap> nclip_exact, nclip_keep;
    int32_t precise_nclip = 0;
    uint64_t rescues = 0, angle_calls = 0, angle_identity = 0;
    uint32_t angle_max_vanilla = 0, angle_max_widened = 0;
};
Operand s_op;

int32_t clamp_count(int32_t n, int32_t cap) { return n < 0 ? 0 : n > cap ? cap : n; }
// Drops the top three address bits, so the cached and uncached views of one location compare
// equal: 0x80012340 and 0xA0012340 both become 0x00012340. Stored addresses and looked-up ones
// must both go through this.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// Linear search in which the first match wins when a site is listed twice. The pointer refers into
// the list itself, so it is good only until a setter rewrites that list.
template <class T, int32_t C>
const T* find(const List<T, C>& list, uint32_t pc, uint32_t word) {
    for (int32_t i = 0; i < list.n; ++i)
        if (list.e[i].addr == phys(pc) && list.e[i].word == word) return &list.e[i];
    return nullptr;
}

// Makes the same choice as margin_width in ws_cull_sites.cpp. The two must stay alike, because the
// conversions here assume the width from which the margin was computed.
int32_t margin_width() {
    int32_t half;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
    return ws::displayed_width();
}

// A null array or a negative count empties the list, and a count above the cap is cut to it. The
// seam refresh comes last so that it sees the finished list.
template <int32_t C>
void set_pairs(List<Pair, C>& list, const uint32_t* a, const uint32_t* w, int32_t n) {
    list.n = (a && w) ? clamp_count(n, C) : 0;
    for (int32_t i = 0; i < list.n; ++i) list.e[i] = {phys(a[i]), w[i]};
    ws::interp_seam_refresh();
}

bool listed(const List<uint32_t, kCap>& list, uint32_t pc) {
    for (int32_t i = 0; i < list.n; ++i)
        if (list.e[i] == phys(pc)) return true;
    return false;
}

void set_addresses(List<uint32_t, kCap>& list, const uint32_t* a, int32_t n) {
    list.n = a ? clamp_count(n, kCap) : 0;
    for (int32_t i = 0; i < list.n; ++i) list.e[i] = phys(a[i]);
    ws::interp_seam_refresh();
}

// The decision of a sign branch (BLTZ, BGEZ, BLEZ, BGTZ) on a value of sign s.
int32_t sign_decision(uint32_t word, int32_t s) {
    // Primary opcode 7 is BGTZ and 6 is BLEZ. Any other word is read as BGEZ when its rt field is
    // 1 and as BLTZ otherwise, so callers should pass a real sign branch. For s = 0, BLEZ and BGEZ
    // are taken while BGTZ and BLTZ are not.
    const uint32_t op = word >> 26, rt = (word >> 16) & 31;
    return op == 7 ? s > 0 : op == 6 ? s <= 0 : rt == 1 ? s >= 0 : s < 0;
}

// Under opcode 1 the rt field selects the branch: 0 is BLTZ and 1 is BGEZ. The linking forms have
// rt 16 and 17 and are not accepted.
bool is_regimm_branch(uint32_t w) { return (w >> 26) == 1 && ((w >> 16) & 31) <= 1; }
bool is_blez_bgtz(uint32_t w) { return ((w >> 26) == 6 || (w >> 26) == 7) && ((w >> 16) & 31) == 0; }

}  // namespace

extern "C" {

void gpu_ws_set_masked_reject_sites(const uint32_t* a, const uint32_t* w, const uint32_t* m, int32_t n) {
    // Too many entries here empty the whole list with an error line, whereas the other gpu_ws
    // setters quietly keep the first entries up to the cap.
    if (n > kCap) {
        PSX_E(MAIN, "invalid masked reject site count %d\n", n);
        n = 0;
    }
    s_op.masked.n = (a && w && m) ? clamp_count(n, kCap) : 0;
    for (int32_t i = 0; i < s_op.masked.n; ++i) s_op.masked.e[i] = {phys(a[i]), w[i], m[i]};
    ws::interp_seam_refresh();
}

void gpu_ws_set_packed_x_sites(const uint32_t* a, const uint32_t* w, int32_t n) { set_pairs(s_op.packed, a, w, n); }

void gpu_ws_set_cull_keep_sites(const uint32_t* a, const uint32_t* w, const uint32_t* r, int32_t n) {
    s_op.keep.n = (a && w && r) ? clamp_count(n, kCap) : 0;
    for (int32_t i = 0; i < s_op.keep.n; ++i) s_op.keep.e[i] = {phys(a[i]), w[i], r[i] ? 1u : 0u};
    ws::interp_seam_refresh();
}

void gpu_ws_set_cull_scale_sites(const uint32_t* a, const uint32_t* w, const int32_t* rt, const int32_t* h, int32_t n) {
    s_op.scale.n = (a && w && rt && h) ? clamp_count(n, kCap) : 0;
    // The flag is reduced to 0 or 1, but half is stored unchecked. A value of zero or below is
    // dealt with when the site is evaluated.
    for (int32_t i = 0; i < s_op.scale.n; ++i) s_op.scale.e[i] = {phys(a[i]), w[i], rt[i] ? 1 : 0, h[i]};
    ws::interp_seam_refresh();
}

void gpu_ws_set_angle_sites(const uint32_t* a, const uint32_t* w, int32_t n) {
    set_pairs(s_op.angle, a, w, n);
    // The statistics describe the current site list, so a new list starts them again from zero.
    s_op.angle_calls = s_op.angle_identity = 0;
    s_op.angle_max_vanilla = s_op.angle_max_widened = 0;
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t* a, const uint32_t* w, int32_t n) {
    set_pairs(s_op.signed_x, a, w, n);
}

// The back-face setters are offered to plugins: bad input is refused with one
// line and leaves the lists as they were, rather than ending the process.
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* a, const uint32_t* w, int32_t n) {
    // A count of 0 is accepted even with null arrays, which is how a caller clears the list.
    if (n < 0 || n > kCap || (n > 0 && (!a || !w))) {
        PSX_E(MAIN, "native-wide back-face zero sites refused: count %d\n", n);
        return 0;
    }
    // Every entry is checked before the first one is stored. Checking and storing in one pass
    // would leave a half-replaced list after a refusal.
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t op = w[i] >> 26, rs = (w[i] >> 21) & 31, rt = (w[i] >> 16) & 31;
        // Opcode 6 with rt 0 is BLEZ. Register 0 as rs is refused because it always reads as zero,
        // which would make the branch unconditional.
        if ((a[i] & 3) || op != 6 || rt != 0 || rs == 0) {
            PSX_E(MAIN,
                  "native-wide back-face zero site 0x%08X refused: word 0x%08X is not BLEZ "
                  "reg or the address is not aligned\n",
                  a[i], w[i]);
            return 0;
        }
    }
    s_op.zero.n = n;
    // This mask also clears the two low bits, and psx_ws_nclip_branch applies the same mask to pc.
    // Change both together or the sites stop matching.
    for (int32_t i = 0; i < n; ++i) s_op.zero.e[i] = {a[i] & 0x1FFFFFFCu, w[i]};
    ws::interp_seam_refresh();
    return 1;
}

int psx_mod_set_native_wide_nclip_sites(const uint32_t* a, const uint32_t* w, int32_t n) {
    if (n < 0 || n > kCap || (n > 0 && (!a || !w))) {
        PSX_E(MAIN, "native-wide back-face sites refused: count %d\n", n);
        return 0;
    }
    // As with the zero sites, the whole input is checked first, so a refusal keeps the former list
    // and its flags.
    for (int32_t i = 0; i < n; ++i)
        if (!is_regimm_branch(w[i]) && !is_blez_bgtz(w[i])) {
            PSX_E(MAIN, "native-wide back-face site 0x%08X refused: word 0x%08X is not a sign branch\n", a[i], w[i]);
            return 0;
        }
    s_op.back.n = n;
    // Storing the list clears every previous flag, so psx_mod_set_native_wide_nclip_previous_site
    // has to be called after this setter, and again whenever the list is replaced.
    for (int32_t i = 0; i < n; ++i) s_op.back.e[i] = {phys(a[i]), w[i], 0};
    s_op.rescues = 0;
    ws::interp_seam_refresh();
    return 1;
}

// Flags a site that is already in the list and adds none. It returns 0 when no entry has both this
// address and this word.
int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word) {
    for (int32_t i = 0; i < s_op.back.n; ++i)
        if (s_op.back.e[i].addr == phys(address) && s_op.back.e[i].word == word) {
            s_op.back.e[i].previous = 1;
            return 1;
        }
    PSX_I(MAIN, "native-wide back-face site 0x%08X (word 0x%08X) is not set\n", address, word);
    return 0;
}

uint64_t gpu_ws_native_wide_nclip_rescues(void) { return s_op.rescues; }

void gpu_ws_set_precise_nclip(int32_t on) {
    s_op.precise_nclip = on != 0;
    gpu_pgxp_rederive_enable();  // the verdicts need the precision shadow
}
int32_t gpu_ws_precise_nclip_configured(void) { return s_op.precise_nclip; }
// Depends on the margin at the moment of the call, so the answer can change without the setting
// being touched.
int32_t gpu_ws_precise_nclip_enabled(void) { return s_op.precise_nclip && psx_ws_x_margin() > 0; }

int32_t psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t v, int32_t taken) {
    const Masked* e = find(s_op.masked, pc, word);
    if (!e || psx_ws_x_margin() <= 0) return taken;
    // The mask test replaces the original decision instead of being combined with it. With mask
    // 0x10, v = 0x12 gives 1 and v = 0x03 gives 0, whatever taken was.
    return (v & e->mask) != 0;
}

// The return value says whether the site was handled and out receives the comparison result. With
// a null out the call is a pure site query.
int32_t psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out) {
    if (!find(s_op.packed, pc, word)) return 0;
    if (!out) return 1;
    const int32_t m = psx_ws_x_margin();
    // The widened test needs X alone in the upper halfword of both operands and a width of 1 to
    // 1024. Anything else, or no margin, gets the plain unsigned comparison.
    if (m <= 0 || b < 1 || b > 0x0400FFFFu || (a & 0xFFFF) || (b & 0xFFFF)) {
        *out = a < b;
        return 1;
    }
    // Accepts -m <= x < w + m. With m = 53 and b = 0x01400000 (w = 320), a = 0xFFD80000 is x =
    // -40: 13 lies in 0..425, so the result is 1, where the unsigned comparison gives 0.
    const int64_t x = int32_t(a) >> 16, w = b >> 16;
    *out = x + m >= 0 && x + m < w + 2 * m;
    return 1;
}

int32_t psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out) {
    const Keep* e = find(s_op.keep, pc, word);
    if (!e) return 0;
    // A listed site counts as handled even without a margin. It then passes the vanilla result
    // through, so the caller needs no second path.
    if (out) *out = psx_ws_x_margin() <= 0 ? vanilla : e->result;
    return 1;
}

int32_t psx_ws_cull_scale(int32_t v, int32_t h) {
    const int32_t m = psx_ws_x_margin(), w = margin_width();
    // Converts the margin to units of a 320-wide screen, rounded to nearest. With w = 640 and m =
    // 107 this is (17120 + 160) / 320 = 54. Widths under 64, or with a half of 160, use the margin
    // as it is.
    const int64_t e = (w >= 64 && w / 2 != 160) ? (int64_t(m) * 160 + w / 4) / (w / 2) : m;
    if (h <= 0 || e <= 0) return v;
    // Widens v by the ratio (h + e) / h. With h = 160, e = 53 and v = 100 the result is 21300 /
    // 160 = 133. The product needs 64 bits, and the next line saturates it so that a large v
    // cannot wrap and change sign.
    const int64_t r = int64_t(v) * (h + e) / h;
    return int32_t(r < INT32_MIN ? INT32_MIN : r > INT32_MAX ? INT32_MAX : r);
}

int32_t psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t* out) {
    const Scale* e = find(s_op.scale, pc, word);
    if (!e) return 0;
    if (e->scale_rt) rt = uint32_t(psx_ws_cull_scale(int32_t(rt), e->half));
    else rs = uint32_t(psx_ws_cull_scale(int32_t(rs), e->half));
    // Function code 0x2A is SLT and compares signed; any other word compares unsigned. The scaling
    // before it treats the operand as signed in both cases. Without a margin it returns the
    // operand unchanged, so the result is the vanilla one.
    if (out) *out = (word & 63) == 0x2A ? int32_t(rs) < int32_t(rt) : rs < rt;
    return 1;
}

int32_t psx_ws_angle_widen(int32_t a) {
    ++s_op.angle_calls;
    const int32_t w = margin_width();
    const int32_t d = (w < 64 || w == 320 || w == 321) ? psx_ws_x_margin() : psx_ws_x_margin_320();
    // Calls without a margin count as identity and leave the two maxima alone, so the maxima cover
    // widened calls only.
    if (d <= 0) {
        ++s_op.angle_identity;
        return a;
    }
    const int32_t r = psx_ws_widen_angle_q12(a, d);
    if (uint32_t(a) > s_op.angle_max_vanilla) s_op.angle_max_vanilla = uint32_t(a);
    if (uint32_t(r) > s_op.angle_max_widened) s_op.angle_max_widened = uint32_t(r);
    return r;
}

int32_t psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out) {
    if (!find(s_op.angle, pc, word)) return 0;
    // The angle is the immediate in the instruction word itself, sign-extended from 16 bits: word
    // 0x24040200 supplies 512. No register value is needed.
    if (out) *out = uint32_t(psx_ws_angle_widen(int16_t(word & 0xFFFF)));
    return 1;
}

int32_t psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) { return find(s_op.signed_x, pc, word) ? 1 : 0; }

int32_t psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t v, int32_t taken) {
    if (!gpu_ws_precise_nclip_enabled()) return taken;
    // The zero list is asked first and settles the matter for its sites, so an address and word
    // present in both lists never reach the back list.
    for (int32_t i = 0; i < s_op.zero.n; ++i)
        if (s_op.zero.e[i].addr == (pc & 0x1FFFFFFCu) && s_op.zero.e[i].word == word) {
            // BLEZ is taken on 0, so returning 0 here makes the branch fall through for an edge-on
            // value that the precise test finds positive. A nonzero v keeps the original decision.
            if (v == 0 && gte_nclip_zero_positive(0, pc)) {
                ++s_op.rescues;
                return 0;
            }
            return taken;
        }
    const Backface* e = find(s_op.back, pc, word);
    if (!e) return taken;
    int32_t s = 0;
    const int have =
        e->previous ? gte_nclip_native_wide_previous_sign(int32_t(v), &s) : gte_nclip_native_wide_sign(int32_t(v), &s);
    // Without a precise verdict the original decision stands, so s is read only after a query has
    // filled it.
    if (!have) return taken;
    const int32_t d = sign_decision(word, s);
    // taken may be any nonzero value, so it is normalised before the comparison. A change in
    // either direction is counted.
    if (d != (taken != 0)) ++s_op.rescues;
    return d;
}

void gpu_ws_set_sxy_cull_sites(const uint32_t* counts, const uint32_t* addrs, const uint32_t* words,
                               const uint32_t* regs, const uint32_t* guard_addrs, const uint32_t* guard_words,
                               int32_t n) {
    s_op.sxy.n = 0;
    if (counts && addrs && words && regs && guard_addrs && guard_words)
        for (int32_t i = 0; i < clamp_count(n, 64); ++i) {
            if (counts[i] != 3 && counts[i] != 4) continue;  // later groups move up
            SxyGroup& g = s_op.sxy.e[s_op.sxy.n++];
            g.count = counts[i];
            // The input arrays have a stride of four even for groups of three: group 2 starts at
            // index 8. All four slots are read, so callers must supply 4 * n entries.
            for (uint32_t j = 0; j < 4; ++j) {
                g.addr[j] = phys(addrs[4 * i + j]);
                g.word[j] = words[4 * i + j];
                g.reg[j] = regs[4 * i + j] & 31;
            }
            g.guard_addr = guard_addrs[i], g.guard_word = guard_words[i];
        }
    ws::interp_seam_refresh();
}

void gpu_ws_set_sxy_title_sites(const uint32_t* addrs, const uint32_t* regs, int32_t n) {
    s_op.sxy_title.n = (addrs && regs) ? clamp_count(n, kCap) : 0;
    for (int32_t i = 0; i < s_op.sxy_title.n; ++i) s_op.sxy_title.e[i] = {phys(addrs[i]), regs[i] & 31};
    ws::interp_seam_refresh();
}

// Returns the number of the register that carries the vertex, or 0 for no site. Groups are tried
// before the title's table, and a null read skips the groups but not the table.
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read)(uint32_t)) {
    for (int32_t i = 0; i < s_op.sxy.n; ++i) {
        const SxyGroup& g = s_op.sxy.e[i];
        int32_t hit = -1;
        for (uint32_t j = 0; j < g.count; ++j)
            if (g.addr[j] == phys(pc) && g.word[j] == word) hit = int32_t(j);
        // The guard word must be in memory as well, otherwise the group is passed over and the
        // search goes on.
        if (hit < 0 || !read || read(g.guard_addr) != g.guard_word) continue;
        bool agree = true;
        // The other instructions of the group must still hold their expected words. The hit is
        // left out because word has already matched it. Setting the top bit turns the physical
        // address back into a cached guest address for read.
        for (uint32_t j = 0; j < g.count && agree; ++j)
            if (int32_t(j) != hit) agree = read(0x80000000u | g.addr[j]) == g.word[j];
        if (agree) return g.reg[hit];
    }
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    // Opcode 0 with function code 0x24 is AND. The title's register must also be one of its two
    // sources.
    const bool is_and = (word >> 26) == 0 && (word & 63) == 0x24;
    for (int32_t i = 0; i < s_op.sxy_title.n; ++i) {
        const SxySite& t = s_op.sxy_title.e[i];
        if (t.addr == phys(pc) && is_and && t.reg != 0 && (t.reg == rs || t.reg == rt)) return t.reg;
    }
    return 0;
}

void gpu_ws_set_nclip_title_sites(const uint32_t* exact, int32_t n_exact, const uint32_t* keep, int32_t n_keep) {
    set_addresses(s_op.nclip_exact, exact, n_exact);
    set_addresses(s_op.nclip_keep, keep, n_keep);
}

// The title's back-face branches: at an exact site the branch takes the
// exact sign of the NCLIP it tests; at a keep site an edge-on polygon (a
// value of 0) counts as facing the camera. Both only while widened.
int32_t psx_ws_nclip_title_branch(uint32_t pc, uint32_t word, uint32_t v, int32_t taken) {
    // Unlike psx_ws_nclip_branch, this path does not depend on the precise_nclip setting, only on
    // the margin.
    if (psx_ws_x_margin() <= 0) return taken;
    int32_t d = taken;
    // The exact list wins for an address in both lists. At a keep site with v = 0, the sign 1 lets
    // BLEZ and BLTZ fall through and makes BGTZ and BGEZ taken.
    if (listed(s_op.nclip_exact, pc)) d = sign_decision(word, gte_nclip_exact_sign(int32_t(v), pc));
    else if (listed(s_op.nclip_keep, pc) && v == 0) d = sign_decision(word, 1);
    else return taken;
    if (d != (taken != 0)) ++s_op.rescues;
    return d;
}

}  // extern "C"

// Every list in Operand has to be marked here and counted in psx_ws_operand_sites_present. A list
// added to one place only would be missed by the other.
void ws::mark_operand_sites() {
    const auto mark = [](const auto& list) {
        for (int32_t i = 0; i < list.n; ++i) ws::filter_mark(list.e[i].addr);
    };
    mark(s_op.masked), mark(s_op.packed), mark(s_op.keep), mark(s_op.scale), mark(s_op.angle);
    mark(s_op.signed_x), mark(s_op.zero), mark(s_op.back), mark(s_op.sxy_title);
    for (int32_t i = 0; i < s_op.sxy.n; ++i)
        for (uint32_t j = 0; j < s_op.sxy.e[i].count; ++j) ws::filter_mark(s_op.sxy.e[i].addr[j]);
    // These lists hold plain integers with no addr member, so the generic lambda cannot take them.
    for (int32_t i = 0; i < s_op.nclip_exact.n; ++i) ws::filter_mark(s_op.nclip_exact.e[i]);
    for (int32_t i = 0; i < s_op.nclip_keep.n; ++i) ws::filter_mark(s_op.nclip_keep.e[i]);
}

extern "C" {

// Each output pointer may be null, so a caller can ask for just the figures it wants.
void gpu_ws_angle_stats(uint64_t* calls, uint64_t* identity, uint32_t* max_vanilla, uint32_t* max_widened) {
    if (calls) *calls = s_op.angle_calls;
    if (identity) *identity = s_op.angle_identity;
    if (max_vanilla) *max_vanilla = s_op.angle_max_vanilla;
    if (max_widened) *max_widened = s_op.angle_max_widened;
}

// Whether any operand-matched list holds a site (the interpreter asks only then).
int32_t psx_ws_operand_sites_present(void) {
    // The setters keep each count at zero or above, so the OR is nonzero exactly when some list
    // has an entry.
    return (s_op.masked.n | s_op.packed.n | s_op.keep.n | s_op.scale.n | s_op.angle.n | s_op.signed_x.n | s_op.zero.n |
            s_op.back.n | s_op.sxy.n | s_op.sxy_title.n | s_op.nclip_exact.n | s_op.nclip_keep.n) != 0;
}

}  // extern "C"
