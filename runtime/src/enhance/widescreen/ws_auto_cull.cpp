// Automatic screen-X cull hooks: many titles cull with an SLTI/SLTIU against
// the screen width next to one against the screen height, so a window of code
// holding both is taken as a screen-space cull without a configured site.
#include "enhance/widescreen/ws_state.h"

namespace {

struct AutoCull {
    uint32_t w_imms[8] = {320, 321};
    int32_t w_n = 2;
    uint32_t h_imms[8] = {224, 241};
    int32_t h_n = 2;
    int32_t cull_on = 0, backdrop_on = 0;
};
AutoCull s_auto;

constexpr uint32_t kOpRegimm = 1, kOpSlti = 10, kOpSltiu = 11;
constexpr uint32_t kFnAddu = 0x21, kFnSubu = 0x23;

uint32_t opcode(uint32_t w) { return w >> 26; }
uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
bool is_slti_type(uint32_t w) { return opcode(w) == kOpSlti || opcode(w) == kOpSltiu; }
bool is_special(uint32_t w, uint32_t fn) { return opcode(w) == 0 && (w & 63) == fn; }

bool in_list(const uint32_t* list, int32_t n, uint32_t v) {
    for (int32_t i = 0; i < n; ++i)
        if (list[i] == v) return true;
    return false;
}

bool width_test(uint32_t w) { return is_slti_type(w) && in_list(s_auto.w_imms, s_auto.w_n, w & 0xFFFF); }

void copy_list(uint32_t* dst, int32_t* n, const uint32_t* src, int32_t count) {
    if (!src || count <= 0) return;
    const int32_t k = count < 8 ? count : 8;
    for (int32_t i = 0; i < k; ++i) dst[i] = src[i];
    *n = k;
}

}  // namespace

extern "C" {

void gpu_ws_set_cull_imms(const uint32_t* w, int32_t nw, const uint32_t* h, int32_t nh) {
    copy_list(s_auto.w_imms, &s_auto.w_n, w, nw);
    copy_list(s_auto.h_imms, &s_auto.h_n, h, nh);
}

void gpu_ws_set_auto_hooks(int32_t cull, int32_t backdrop) {
    s_auto.cull_on = cull != 0;
    s_auto.backdrop_on = backdrop != 0;
    ws::interp_seam_refresh();
}

int32_t psx_ws_auto_cull_on(void) { return s_auto.cull_on; }
int32_t psx_ws_auto_backdrop_on(void) { return s_auto.backdrop_on; }

int32_t psx_ws_is_cull_w_imm(uint32_t imm) { return in_list(s_auto.w_imms, s_auto.w_n, imm) ? 1 : 0; }

int32_t psx_ws_func_has_screen_cull(const uint32_t* words, int32_t count) {
    if (!words || count <= 0) return 0;
    bool width = false, height = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        if (!is_slti_type(w)) continue;
        const uint32_t imm = w & 0xFFFF;
        // A width immediate counts as a width test even when it is also a height.
        if (in_list(s_auto.w_imms, s_auto.w_n, imm)) width = true;
        else if (in_list(s_auto.h_imms, s_auto.h_n, imm)) height = true;
        if (width && height) return 1;
    }
    return 0;
}

// ADDU t, a, b; BLTZ t; ... SUBU u, a, b; SLTI u2, u, 320: the sum's sign
// tests the left edge, the difference against the width the right edge.
int32_t psx_ws_cull_bltz_at(const uint32_t* words, int32_t n, int32_t k) {
    if (!words || k < 0 || k >= n) return 0;
    const uint32_t b = words[k];
    if (opcode(b) != kOpRegimm || rt(b) != 0) return 0;
    if (k + 1 < n && width_test(words[k + 1])) return 1;
    if (k == 0) return 0;
    const uint32_t a = words[k - 1];
    if (!is_special(a, kFnAddu) || rd(a) != rs(b)) return 0;
    for (int32_t j = k + 1; j <= k + 4 && j < n; ++j) {
        const uint32_t s = words[j];
        if (!is_special(s, kFnSubu) || (s >> 16) != (a >> 16) || j + 1 >= n) continue;
        if (width_test(words[j + 1]) || (j + 2 < n && width_test(words[j + 2]))) return 1;
    }
    return 0;
}

}  // extern "C"
