// Built-in module "kw1.character-geometry": how the precision layer treats
// the vertices of the title's characters and the objects they carry. The
// hooks sit where the character renderers finish each vertex word of a
// packet; they mark that word's shadow as corrected (left alone), snapped to
// the console's integer position, grown, or anchored to the model origin's
// sub-pixel fraction so the integer shape moves as one body.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "cpu_state.h"
#include "mods/builtin/modules/gm_common.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/builtin/modules/gm_reply.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/runtime/mod_plugins.h"
#include "psx_gpu_precision.h"
#include "psx_env_flag.h"
#include "psx_pgxp.h"
#include "common/log.h"

namespace gm {
namespace {

// Decides how character vertices are treated and applies that choice as packets are built.
// Options, environment variables and the debug command all write one CharGeometry, which the hooks
// consult for each vertex. The anchor hook stores the model origin's sub-pixel fraction, and place
// then adds it to the packet words that follow, so anchor has to run first for each model. In the
// same way object_entry makes one decision per object that object_tri obeys for its triangles.
constexpr const char* kPlugin = "kw1.character-geometry";
// The values double as the digits of the debug command and as indexes into kModeName, so the two
// lists must stay in step.
enum Mode : int32_t { kCorrected = 0, kOriginal = 1, kSmooth = 2, kAnchored = 3 };
enum Reg { S1 = 17, S3 = 19, S4 = 20 };
// Indexes of GTE control registers: translation, screen offset and projection distance.
enum Gte { TRX = 5, TRY = 6, TRZ = 7, OFX = 24, OFY = 25, H = 26 };
constexpr const char* kModeName[] = {"corrected", "original", "smooth", "anchored"};

struct CharGeometry {
    int32_t mode = kCorrected, char_depth = 1, obj_depth = 1, obj_attached = 0;
    float expand = 0.35f;
    // Fractions of a pixel in 1/65536, from 0 to 65535.
    uint32_t frac_x = 0, frac_y = 0;
    uint32_t anchor_draws = 0, attached_draws = 0, attached_marked = 0, flat_tris = 0;
};

CharGeometry& cg() {
    static CharGeometry g;
    return g;
}

// A grow amount from text: non-numbers and values a float cannot hold read as 0 (off).
float parse_expand(const char* text) {
    const float f = float(std::strtod(text, nullptr));
    return std::isfinite(f) ? f : 0.0f;
}

// Passes on the grow amount in smooth mode and 0 in the others, so leaving that mode also ends the
// growing. Call it after any change to mode or expand.
void hand_expand() {
    const CharGeometry& g = cg();
    psx_mod_set_precise_expand(g.mode == kSmooth ? g.expand : 0.0f);
}

// An on/off switch: the variable when set (off when empty or '0...'), else
// the option (off only when exactly "false"), else on.
int switch_on(const char* var, const char* option) {
    if (const char* v = psx_env_get(var)) return v[0] != 0 && v[0] != '0';
    return !option_is(option, "false");
}

// 'c' has no case here and falls to otherwise, which is why the environment variable is tested for
// it separately.
int32_t mode_from_letter(char c, int32_t otherwise) {
    switch (c) {
    case 'a': return kAnchored;
    case 's': return kSmooth;
    case 'o': return kOriginal;
    default: return otherwise;
    }
}

// Later sources win: the option first, then KW1_CHAR_GEOMETRY, then KW1_CHAR_PGXP, which forces
// corrected. An unknown letter in KW1_CHAR_GEOMETRY keeps the option's choice.
void apply_settings() {
    CharGeometry& g = cg();
    char text[32];
    g.mode =
        psx_mod_current_option_value("mode", text, sizeof text) ? mode_from_letter(text[0], kCorrected) : kCorrected;
    if (const char* v = psx_env_get("KW1_CHAR_GEOMETRY"))
        g.mode = v[0] == 'c' ? kCorrected : mode_from_letter(v[0], g.mode);
    if (psx_env_flag("KW1_CHAR_PGXP")) g.mode = kCorrected;
    if (const char* v = psx_env_get("KW1_CHAR_EXPAND")) g.expand = parse_expand(v);
    // Has to wait until both mode and expand are final.
    hand_expand();
    g.char_depth = switch_on("KW1_CHAR_DEPTH", "depth");
    psx_mod_set_selective_depth(g.char_depth);
    gpu_pgxp_weld_set(switch_on("PSX_PGXP_WELD", "weld"));
}

// Moves bit 10 up to the sign bit and back down, dropping the higher bits: 0x7FF becomes -1 and
// 0x400 becomes -1024.
int32_t sext11(uint32_t v) { return int32_t(v << 21) >> 21; }

// Treats one vertex word, with x in its low half and y in its high half, according to the mode.
// Corrected mode leaves the position alone, but the word can still be marked for the depth test.
void place(uint32_t packet, uint32_t offset, bool depth) {
    const CharGeometry& g = cg();
    const uint32_t a = packet + offset;
    switch (g.mode) {
    case kAnchored: {
        const uint32_t w = psx_mod_read_word(a);
        // Positions are passed on in 16.16 form: x = 100 with frac_x = 0x8000 gives 6586368, which
        // is 100.5. The shift is done unsigned because x may be negative.
        const int32_t x = sext11(w), y = sext11(w >> 16);
        // Coordinates at the projection clamp have no true position to anchor.
        if (x >= -1022 && x <= 1022 && y >= -1022 && y <= 1022)
            psx_mod_pgxp_set_position(a, w, int32_t(uint32_t(x) << 16) + int32_t(g.frac_x),
                                      int32_t(uint32_t(y) << 16) + int32_t(g.frac_y));
        else psx_mod_pgxp_forget_word(a);
        break;
    }
    case kSmooth: psx_mod_pgxp_mark_expand(a); break;
    case kOriginal: psx_mod_pgxp_snap_keep_depth(a); break;
    default: break;
    }
    if (depth) psx_mod_pgxp_mark_depth(a);
}

// Floor keeps the fraction positive below zero: -0.25 gives 0.75, or 49152. For a tiny negative v
// the difference can round to exactly 1.0, and the mask turns that 65536 into 0.
uint32_t fraction16(double v) { return uint32_t((v - std::floor(v)) * 65536.0) & 0xFFFFu; }

// Projects the model origin the way the GTE would, but in double precision, and keeps just the
// part below a whole pixel.
void anchor(CPUState* cpu, uint32_t) {
    CharGeometry& g = cg();
    if (g.mode != kAnchored) return;
    const int32_t trz = int32_t(cpu->gte_ctrl[TRZ]);
    // An origin at or behind the eye has no usable projection, and 0 would divide by zero. Zero
    // fractions leave the vertices on whole pixels.
    if (trz <= 0) {
        g.frac_x = g.frac_y = 0;
        return;
    }
    const double h = double(cpu->gte_ctrl[H] & 0xFFFFu);
    // The offset registers are 16.16. With TRX 101, H 300, TRZ 1000 and an offset of 160 pixels, x
    // is 30.3 + 160 = 190.3 and frac_x becomes 19660.
    const double x = double(int32_t(cpu->gte_ctrl[TRX])) * h / trz + int32_t(cpu->gte_ctrl[OFX]) / 65536.0;
    const double y = double(int32_t(cpu->gte_ctrl[TRY])) * h / trz + int32_t(cpu->gte_ctrl[OFY]) / 65536.0;
    g.frac_x = fraction16(x);
    g.frac_y = fraction16(y);
    ++g.anchor_draws;
}

bool depth_flag() { return cg().char_depth != 0; }
// S4 holds the packet address. The A packets keep their vertex words 12 bytes apart and the B
// packets 8 bytes apart, with one hook per vertex.
void after_a0(CPUState* cpu, uint32_t) { place(cpu->gpr[S4], 8, depth_flag()); }
void after_a1(CPUState* cpu, uint32_t) { place(cpu->gpr[S4], 20, depth_flag()); }
void after_a2(CPUState* cpu, uint32_t) { place(cpu->gpr[S4], 32, depth_flag()); }
void after_b0(CPUState* cpu, uint32_t) { place(cpu->gpr[S4], 8, depth_flag()); }
void after_b1(CPUState* cpu, uint32_t) { place(cpu->gpr[S4], 16, depth_flag()); }
void after_b2(CPUState* cpu, uint32_t) { place(cpu->gpr[S4], 24, depth_flag()); }
// Here one hook handles the three vertex words, 4 bytes apart, and they are never marked for
// depth.
void after_c(CPUState* cpu, uint32_t) {
    for (uint32_t off : {8u, 12u, 16u}) place(cpu->gpr[S4], off, false);
    ++cg().flat_tris;
}

void object_entry(CPUState* cpu, uint32_t) {
    CharGeometry& g = cg();
    // Guest memory is read only when both depth switches are on; a nonzero word at S1 + 24 then
    // counts the object as attached.
    g.obj_attached = g.char_depth && g.obj_depth && psx_mod_read_word(cpu->gpr[S1] + 24) != 0 ? 1 : 0;
    g.attached_draws += uint32_t(g.obj_attached);
}

void object_tri(CPUState* cpu, uint32_t) {
    CharGeometry& g = cg();
    if (!g.obj_attached) return;
    for (uint32_t off : {8u, 20u, 32u}) {
        const uint32_t a = cpu->gpr[S3] + off;
        psx_mod_pgxp_mark_depth(a);
        // Reads the mark back, so the counter shows words where it took hold, at most three per
        // triangle.
        g.attached_marked += uint32_t(pgxp_word_marked_depth(a, psx_mod_read_word(a)) != 0);
    }
}

const char* activation_text(int32_t mode) {
    switch (mode) {
    case kOriginal: return "original PS1";
    case kSmooth: return "smooth (grown)";
    case kAnchored: return "anchored (smooth motion)";
    default: return "corrected";
    }
}

void activate() {
    static bool command_added = false;
    offer_command(command_added, "kw1_char", kw1_char_command);
    // Settings are applied before the log line, which reports the resulting mode and switches.
    apply_settings();
    pgxp_mod_request(1, 0, 1);
    PSX_I(KW1,
          "characters use %s geometry, weld %s, depth test %s, precise culling requested "
          "(kw1.enhancement.character-geometry 1.0)\n",
          activation_text(cg().mode), gpu_pgxp_weld_enabled(nullptr) ? "on" : "off", cg().char_depth ? "on" : "off");
    std::fflush(stdout);
}

// Reads everything again whichever option changed, which also replaces a mode or depth set by the
// debug command.
int32_t option_changed(const char*, const char*) {
    apply_settings();
    return 1;
}

}  // namespace
}  // namespace gm

// "d1" or "d0" switches the depth test, "o1" or "o0" that of attached objects, and a digit picks
// the mode. "2 0.5" selects smooth with a grow amount of 0.5; a digit alone keeps the earlier
// amount.
extern "C" int32_t kw1_char_command(const char* args, char* out, int32_t out_size) {
    using namespace gm;
    CharGeometry& g = cg();
    const char* a = args ? args : "";
    if (a[0] == 'd') {
        g.char_depth = a[1] == '1';
        psx_mod_set_selective_depth(g.char_depth);
    } else if (a[0] == 'o') {
        g.obj_depth = a[1] == '1';
    } else if (a[0] >= '0' && a[0] <= '3') {
        g.mode = a[0] - '0';
        if (a[1] == ' ') g.expand = parse_expand(a + 2);
        hand_expand();
    }
    const int32_t m = g.mode >= 0 && g.mode <= 3 ? g.mode : 0;
    Reply r(out, out_size);
    r.add(0,
          "{\"mode\":%d,\"name\":\"%s\",\"expand\":%.2f,\"weld\":%d,\"depth\":%d,\"culling\":%d,\"anchors\":%u,"
          "\"attached_draws\":%u,\"attached_marked\":%u,\"flat\":%u}",
          g.mode, kModeName[m], double(g.expand), gpu_pgxp_weld_enabled(nullptr), psx_mod_selective_depth_enabled(),
          pgxp_culling(), g.anchor_draws, g.attached_draws, g.attached_marked, g.flat_tris);
    return r.length();
}

extern "C" int kw1_register_character_geometry(void) {
    using namespace PSXVantroV4;
    // Several sites share a handler, because the same packet layout is finished at more than one
    // place in the title's code.
    static const ws::Kw1Hook k_hooks[] = {
        {ws::KW1_SM_ACTOR_ENTRY_0, gm::anchor},  {ws::KW1_SM_ACTOR_ENTRY_1, gm::anchor},
        {ws::KW1_CG_A0, gm::after_a0},           {ws::KW1_CG_A1, gm::after_a1},
        {ws::KW1_SM_ACTOR_PKT_A, gm::after_a2},  {ws::KW1_CG_B0_0, gm::after_b0},
        {ws::KW1_CG_B1_0, gm::after_b1},         {ws::KW1_SM_ACTOR_PKT_B_0, gm::after_b2},
        {ws::KW1_SM_ACTOR_PKT_C_0, gm::after_c}, {ws::KW1_CG_B0_1, gm::after_b0},
        {ws::KW1_CG_B1_1, gm::after_b1},         {ws::KW1_SM_ACTOR_PKT_B_1, gm::after_b2},
        {ws::KW1_SM_ACTOR_PKT_C_1, gm::after_c}, {ws::KW1_SM_OBJECT_ENTRY, gm::object_entry},
        {ws::KW1_NC_OBJECT_TRI, gm::object_tri},
    };
    int ok = psx_mod_register_activation_plugin(gm::kPlugin, gm::activate);
    // Using &= still makes the later registrations after one fails, while the result remembers the
    // failure.
    ok &= psx_mod_register_option_changed_plugin(gm::kPlugin, gm::option_changed);
    ok &= ws::register_kw1_hooks(gm::kPlugin, k_hooks, sizeof k_hooks / sizeof k_hooks[0]);
    return ok;
}
