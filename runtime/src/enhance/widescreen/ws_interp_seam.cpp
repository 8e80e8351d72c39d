// The widened results the interpreter asks for: the instruction ran with
// its own result, and at a cull site of its kind (or an automatic screen-X
// hook) the layer hands back the widened one.
#include <cstring>

#include "enhance/widescreen/ws_state.h"
#include "psx_memory.h"
#include "psx_ws_interp.h"

namespace {

// Changes the outcome of single guest instructions so that cull tests made for a narrow picture
// keep what a wider one shows. The four functions reached through k_seam each start from the plain
// result and return it, or report no change, where no site matches. Sites known by address are
// looked up directly; for the automatic hooks, window_answer scans the words around the
// instruction and caches its verdict. interp_seam_refresh rebuilds the address filter, drops those
// verdicts and installs or removes k_seam, so it has to run again after a site list changes.
constexpr uint32_t kOpSpecial = 0, kOpAddi = 8, kOpAddiu = 9, kOpSlti = 10, kOpSltiu = 11, kOpOri = 13, kOpLui = 15;
constexpr uint32_t kFnSub = 0x22, kFnSubu = 0x23, kFnAnd = 0x24, kFnSlt = 0x2A, kFnSltu = 0x2B;

// Per instruction address, what the code around it is: bit 0 a screen-space
// cull, bit 1 a screen-X BLTZ at that address; an entry holds only while
// the instruction word is unchanged.
struct AutoEntry {
    uint32_t pc, word;
    int8_t answer;  // -1 empty
};
constexpr uint32_t kAutoSlots = 4096;
AutoEntry s_auto_cache[kAutoSlots];
bool s_auto_cache_ready = false;

int window_answer(uint32_t pc, uint32_t word) {
    // Static storage starts with answer 0, which would pass as a real verdict for pc 0 and word 0,
    // so the first call marks the entries empty.
    if (!s_auto_cache_ready) {
        for (AutoEntry& e : s_auto_cache) e = {0, 0, -1};
        s_auto_cache_ready = true;
    }
    // Direct mapped: instructions 16 KiB apart share an entry and displace each other, which is
    // why pc and word are both compared before an answer is used.
    AutoEntry& e = s_auto_cache[(pc >> 2) & (kAutoSlots - 1)];
    if (e.answer >= 0 && e.pc == pc && e.word == word) return e.answer;
    // The words from 512 bytes before to 512 bytes after, clipped to RAM.
    const uint32_t seg = pc & 0xE0000000u, phys = pc & 0x1FFFFFFFu, ram = g_psx_ram_mask + 1;
    // For pc 0x80010000 the window runs from 0xFE00 to 0x10200, which is 257 words with the
    // instruction itself at index 128. Near address 0 or the end of RAM it is shorter, so the
    // index is worked out from lo and not assumed.
    const uint32_t lo = phys >= 512 ? phys - 512 : 0;
    uint32_t hi = phys + 512;
    if (hi >= ram) hi = ram - 4;
    uint32_t words[257];
    int32_t n = 0;
    for (uint32_t a = lo & ~3u; a <= hi && n < 257; a += 4) words[n++] = psx_read_word(seg | a);
    int answer = 0;
    // The BLTZ question is asked only inside code that already looks like a cull, so the answer is
    // 0, 1 or 3 and never 2 alone.
    if (psx_ws_func_has_screen_cull(words, n)) {
        answer = 1;
        if (psx_ws_cull_bltz_at(words, n, int32_t((phys - (lo & ~3u)) / 4))) answer |= 2;
    }
    e = {pc, word, int8_t(answer)};
    return answer;
}

bool in_ram(uint32_t pc) { return (pc & 0x1FFFFFFFu) < g_psx_ram_mask + 1; }

bool auto_width_hook(uint32_t pc, uint32_t word) {
    // The cheap tests come first, and in_ram has to come before window_answer, which reads guest
    // memory around pc.
    return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(word & 0xFFFF) && in_ram(pc) && (window_answer(pc, word) & 1);
}

bool auto_bltz_hook(uint32_t pc, uint32_t word) {
    return psx_ws_auto_cull_on() && in_ram(pc) && (window_answer(pc, word) & 2);
}

// Returns 1 with *out set only when the widened value differs from vanilla; on 0, *out is left
// alone and the instruction's own result stands. Within each opcode the first matching site kind
// decides.
int ws_interp_result(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t vanilla,
                     uint32_t* out) {
    const uint32_t op = word >> 26, imm_s = uint32_t(int32_t(int16_t(word & 0xFFFF))), imm_u = word & 0xFFFF;
    uint32_t v = vanilla;
    const uint32_t rs_field = (word >> 21) & 31, rt_field = (word >> 16) & 31;
    // A 2D background site settles the instruction by itself: even when its value equals vanilla,
    // none of the cull kinds below is tried.
    if (ws::bg2d_site_result(pc, word, rs, vanilla, &v)) {
        if (v == vanilla) return 0;
        *out = v;
        return 1;
    }
    switch (op) {
    case kOpSlti:
        if (psx_ws_aspect_cone_site(gpr, pc, word, vanilla, &v) || psx_ws_cull_keep_site(pc, word, vanilla, &v)) break;
        if (psx_ws_is_cull_depth_site(pc)) v = int32_t(rs) < psx_ws_depth_bound(int32_t(imm_s));
        else if (imm_u != 0 || !psx_ws_is_cull_screen_x_site(pc)) {
            if (psx_ws_is_cull_slti_lower_site(pc)) v = psx_ws_cull_slti_lower(rs, word);
            else if (psx_ws_is_cull_slti_site(pc) || auto_width_hook(pc, word)) v = psx_ws_cull_slti(rs, imm_s);
        } else {
            // A compare with immediate 0 at a screen-X site asks whether the value is negative,
            // the same question as BLTZ, so it shares the BLTZ helper.
            v = psx_ws_cull_bltz_hi(rs);
        }
        break;
    case kOpSltiu:
        if (psx_ws_cull_keep_site(pc, word, vanilla, &v)) break;
        // A range site widens by twice the margin because the bias site before such a test shifts
        // by one. With bias 32, range 384 and margin 40, x from -32 to 351 becomes bias 72, range
        // 464 and x from -72 to 391.
        if (psx_ws_is_cull_depth_site(pc)) v = rs < uint32_t(psx_ws_depth_bound(int32_t(imm_s)));
        else if (psx_ws_is_cull_vxrange_site(pc)) v = psx_ws_cull_vxrange(rs, word);
        else if (psx_ws_is_cull_range_site(pc)) v = rs < imm_s + 2 * psx_ws_activation_margin();
        else if (psx_ws_is_cull_screen_x_site(pc) || auto_width_hook(pc, word)) v = psx_ws_cull_sltiu(rs, imm_s);
        break;
    case kOpAddi:
    case kOpAddiu:
        if (psx_ws_angle_site(pc, word, &v)) break;
        // The trapping ADDI takes part in the angle sites only; the bounds and biases below are
        // for ADDIU.
        if (op == kOpAddi) break;
        if (rs_field == 0 && rt_field != 0 && psx_ws_is_signed_x_bound_site(pc, word))
            v = uint32_t(psx_ws_screen_x_bound(int32_t(imm_s)));
        else if (psx_ws_is_cull_bias_lower_site(pc)) v = rs + imm_s - psx_ws_activation_margin();
        else if (psx_ws_is_cull_bias_site(pc)) v = rs + imm_s + psx_ws_activation_margin();
        break;
    case kOpOri:
        if (rs_field == 0 && rt_field != 0 && psx_ws_is_signed_x_bound_site(pc, word))
            v = uint32_t(psx_ws_screen_x_bound(int32_t(imm_u)));
        break;
    case kOpLui:
        if (psx_ws_is_signed_x_bound_site(pc, word)) v = uint32_t(psx_ws_player_x_bound(int32_t(imm_u << 16)));
        else if (psx_ws_is_cull_screen_x_site(pc)) v = psx_ws_cull_lui_hi(imm_u);
        break;
    case kOpSpecial: {
        const uint32_t fn = word & 63;
        if ((fn == kFnSub || fn == kFnSubu) && rs_field == 0 && psx_ws_is_cull_negsub_site(pc)) {
            // Subtracting from register zero makes a negative bound, and the margin pushes it
            // further out: rt 160 with margin 53 gives -213 instead of -160.
            v = 0u - rt - uint32_t(psx_ws_x_margin());
        } else if (fn == kFnAnd) {
            // Register 0 means that this AND is no vertex test. Otherwise the value from the
            // reported register goes in as the second operand, whichever side of the AND it stood
            // on.
            if (const uint32_t reg = psx_ws_sxy_cull_vertex_reg(pc, word, psx_read_word))
                v = reg == rs_field ? psx_ws_cull_sxy_and(rt, rs) : psx_ws_cull_sxy_and(rs, rt);
        } else if (fn == kFnSlt) {
            if (!psx_ws_cull_scale_site(pc, word, rs, rt, &v) && !psx_ws_aspect_cone_site(gpr, pc, word, vanilla, &v))
                psx_ws_cull_keep_site(pc, word, vanilla, &v);
        } else if (fn == kFnSltu) {
            if (psx_ws_cull_packed_x_site(pc, word, rs, rt, &v) || psx_ws_cull_scale_site(pc, word, rs, rt, &v) ||
                psx_ws_cull_keep_site(pc, word, vanilla, &v))
                break;
            if (psx_ws_is_cull_screen_x_site(pc)) v = psx_ws_cull_sltu_band(rs, rt);
        }
        break;
    }
    default: break;
    }
    if (v == vanilla) return 0;
    *out = v;
    return 1;
}

constexpr uint32_t kOpRegimm = 1, kOpBne = 5, kOpBlez = 6, kOpBgtz = 7;

int ws_interp_branch(uint32_t pc, uint32_t word, uint32_t rs, int taken) {
    const uint32_t op = word >> 26, rt_field = (word >> 16) & 31;
    const bool regimm = op == kOpRegimm;
    // The mask also lets in the linking forms, rt 16 and 17. They reach the shared steps further
    // down, while the site rewrites just below want exactly 0 or 1.
    const bool bltz = regimm && (rt_field & 15) == 0, bgez = regimm && (rt_field & 15) == 1;
    int t = taken;
    if (regimm && rt_field == 0) {
        if (psx_ws_is_cull_bltz_site(pc)) t = int(psx_ws_cull_bltz(rs));
        else if (psx_ws_is_cull_screen_x_site(pc)) t = int(psx_ws_cull_bltz_hi(rs));
        else if (auto_bltz_hook(pc, word)) t = int(psx_ws_cull_bltz(rs));
    } else if (regimm && rt_field == 1) {
        if (psx_ws_is_cull_bgez_site(pc)) t = int(psx_ws_cull_bgez(rs));
        else if (psx_ws_is_cull_screen_x_site(pc)) t = int(psx_ws_cull_bgez_hi(rs));
    }
    // At a keep site a taken branch is turned into a fall-through, but only while there is a
    // margin; with none the guest's own decision holds.
    if (t && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0) t = 0;
    if (op == kOpBne || bltz || bgez) t = psx_ws_masked_reject_site(pc, word, rs, t);
    if (op == kOpBlez || op == kOpBgtz || bltz || bgez) {
        // Each step takes the decision so far and returns the new one, so a later step can
        // overrule an earlier one and the order matters.
        t = psx_ws_nclip_branch(pc, word, rs, t);
        t = psx_ws_nclip_title_branch(pc, word, rs, t);
    }
    return t != 0;
}

uint32_t ws_interp_load_word(uint32_t pc, uint32_t word, uint32_t v) {
    // The first matching kind wins and the rest are not asked. b is read only when the call
    // reports that it filled it.
    if (uint32_t b; ws::bg2d_site_result(pc, word, 0, v, &b)) return b;
    if (psx_ws_is_local_viewport_width_site(pc)) return uint32_t(psx_ws_local_viewport_width(int32_t(v)));
    if (psx_ws_is_cull_plane_nx_site(pc)) return uint32_t(psx_ws_plane_nx(int32_t(v)));
    if (psx_ws_is_cull_xclip_load_site(pc)) return psx_ws_xclip_bound(v);
    if (psx_ws_is_cull_clip_edge_x_load_site(pc)) return psx_ws_clip_edge_x(v, psx_ws_clip_edge_width());
    return v;
}

uint32_t ws_interp_store_half(uint32_t pc, uint32_t, uint32_t v) {
    return psx_ws_is_backdrop_site(pc) ? uint32_t(psx_ws_backdrop_x(int32_t(v))) & 0xFFFF : v;
}

uint64_t s_filter[PSX_WS_FILTER_WORDS];
int32_t s_auto_on = 0;

const PsxWsInterpSeam k_seam = {ws_interp_result,     ws_interp_branch, ws_interp_load_word,
                                ws_interp_store_half, s_filter,         &s_auto_on};

}  // namespace

namespace ws {

void filter_mark(uint32_t addr) {
    // Address 0x80012340 gives bit 0x48D0, which is bit 16 of word 291. Addresses 256 KiB apart
    // share a bit, so a set bit means only that a site is possible, and the exact site tests still
    // have to decide.
    const uint32_t bit = (addr >> 2) & (PSX_WS_FILTER_WORDS * 64 - 1);
    s_filter[bit >> 6] |= uint64_t(1) << (bit & 63);
}

// The interpreter asks only while there is something to ask about, and
// then only at instructions whose address may be a site.
void interp_seam_refresh() {
    s_auto_on = psx_ws_auto_cull_on();
    // The filter is emptied before any marking, so a site that was removed leaves no bit behind;
    // the rooms' mark functions must therefore run after this.
    std::memset(s_filter, 0, sizeof s_filter);
    int32_t marked = 0;
    for (int k = 0; k < WS_SITE_KINDS; ++k) {
        const SiteTable& t = st().tables[k];
        for (int32_t i = 0; i < t.count; ++i) filter_mark(t.sites[i]);
        marked += t.count;
    }
    for (int32_t i = 0; i < st().width_count; ++i) filter_mark(st().width_sites[i]);
    mark_operand_sites();
    mark_cone_sites();
    mark_backdrop_sites();
    mark_bg2d_sites();
    // Automatic hooks have no marks in the filter, so s_auto_on counts here as a reason of its own
    // to install the seam.
    const bool any = s_auto_on || marked > 0 || psx_ws_operand_sites_present() != 0 ||
        psx_ws_backdrop_site_count() > 0 || bg2d_sites_present() || st().width_count > 0 ||
        psx_ws_aspect_cone_site_count() > 0;
    g_psx_ws_interp = any ? &k_seam : nullptr;
    // Verdicts are tied to one instruction word and not to its neighbours, so a refresh discards
    // them all and the next question scans again.
    for (AutoEntry& e : s_auto_cache) e.answer = -1;
}

}  // namespace ws
