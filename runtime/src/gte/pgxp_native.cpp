// Precision shadows for code that moves guest words without the per-
// instruction hooks: native replacements capture and publish word images,
// and the enhancement modules place and mark vertices directly.
#include <cmath>

#include "cpu_state.h"
#include "gte/pgxp_internal.h"

using namespace PSXVantro::PGXP;

namespace {

// Moves bit 10 up to the sign position and shifts back arithmetically, so a half of 0x07FF gives
// -1, 0x0400 gives -1024, and bits 11 to 15 are ignored.
inline int32_t sext11(uint32_t v) { return int32_t(v << 21) >> 21; }

// A record is bound to the generation it was captured in: once pgxp_invalidate_all has moved the
// counter on, this refuses it and the caller has to capture again. The address must already be in
// normalised form, and a live record is refused while precision is disabled.
bool record_ok(const PGXPWordShadow* r) {
    return r && r->live <= 1 && r->generation == g_pgxp.gen && native_address_ok(r->address) &&
        r->address == normalised_address(r->address) && (!r->live || g_pgxp.enabled);
}

// Fills address, word and generation even when there is nothing precise to carry, so the result is
// still a valid record that says "this word, no shadow". It turns live only if the table entry was
// made for exactly this word. The source tag is left at its default; pgxp_native_capture_words
// adds it afterwards.
void fill_record(uint32_t address, uint32_t word, PGXPWordShadow* out) {
    *out = PGXPWordShadow{};
    out->address = normalised_address(address);
    out->word = word;
    out->generation = g_pgxp.gen;
    const PGXPValue* e = pgxp_ptr(address);
    if (!g_pgxp.enabled || !live(e) || e->word != word) return;
    out->live = 1;
    out->x = e->x;
    out->y = e->y;
    out->z = e->z;
    out->proj = e->proj;
    uint16_t f = e->flags;
    // The record does not carry the entry's field shifts, and write_image starts from a blank
    // entry. A field flag kept here would later make pv_validate test the wrong bits, so it is
    // dropped together with its rounding flag.
    if (f & PGXP_X_FIELD) f &= uint16_t(~(PGXP_X_FIELD | PGXP_X_ROUNDED));
    if (f & PGXP_Y_FIELD) f &= uint16_t(~(PGXP_Y_FIELD | PGXP_Y_ROUNDED));
    // Depth is not kept on its own: with neither coordinate valid, the depth flag goes as well.
    if (!(f & (PGXP_X_VALID | PGXP_Y_VALID))) f &= uint16_t(~(PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID));
    out->flags = f;
}

// A register or memory entry takes a record's image.
void write_image(PGXPValue* e, const PGXPWordShadow& r) {
    *e = PGXPValue{};
    // A record that is not live still overwrites the entry with a blank one for its word, which
    // wipes whatever precise value stood there before.
    if (r.live) {
        e->x = r.x;
        e->y = r.y;
        e->z = r.z;
        e->flags = r.flags;
        e->proj = r.proj;
    }
    e->word = r.word;
    e->generation = g_pgxp.gen;
    // The tag is written for live and non-live records alike, because source tracking can run
    // while precision itself is disabled.
    source_set(e, r.source);
}

// Shared by the register imports. It returns 0 for a refused record and 1 otherwise, including the
// case where tracking is inactive and nothing is written, so callers test g_pgxp_active again
// before they do follow-up work.
int import_reg(PGXPValue* e, PGXPScalar* s, const PGXPWordShadow* r) {
    if (!record_ok(r)) return 0;
    if (!g_pgxp_active) return 1;
    write_image(e, *r);
    // The scalar described the register's previous value. Generation 0 retires it, since
    // pgxp_invalidate_all steps past 0 when the counter wraps.
    s->generation = 0;
    return 1;
}

// Shadow numbering puts hi at 32 and lo at 33, after the 32 general registers, while the CPU state
// keeps them in separate members.
uint32_t ctx_gpr(const CPUState* cpu, uint32_t r) { return r == 32 ? cpu->hi : (r == 33 ? cpu->lo : cpu->gpr[r]); }

}  // namespace

extern "C" {

// Reads the entry without validating it against the word, so a table entry that has gone stale
// stays as it is and simply yields a record that is not live.
int pgxp_capture_word_shadow(uint32_t address, uint32_t word, PGXPWordShadow* out) {
    if (!out || !native_address_ok(address)) return 0;
    fill_record(address, word, out);
    return 1;
}

int pgxp_native_capture_words(const uint32_t* addresses, const uint32_t* words, PGXPWordShadow* out, uint32_t count) {
    if (!addresses || !words || !out || count < 1 || count > 4) return 0;
    // Every address is checked before the first entry is touched, so a refused call has validated
    // nothing and written nothing to out.
    for (uint32_t i = 0; i < count; ++i)
        if (!native_address_ok(addresses[i])) return 0;
    PGXPWordShadow tmp[4];
    for (uint32_t i = 0; i < count; ++i) {
        if (g_pgxp_active) {
            PGXPValue* e = pgxp_ptr_w(addresses[i]);
            // Brings the entry up to the word the caller really read. If just the low half changed
            // since the entry was made, X and depth are dropped but a precise Y survives, and
            // fill_record can then still produce a live record.
            if (live(e)) pv_validate(e, words[i]);
        }
        fill_record(addresses[i], words[i], &tmp[i]);
        const PGXPValue* e = pgxp_ptr(addresses[i]);
        // Read separately from the live flag: with precision disabled and source tracking on, the
        // record is not live yet still carries the tag.
        if (live(e) && e->word == words[i]) tmp[i].source = source_get(e);
    }
    for (uint32_t i = 0; i < count; ++i) out[i] = tmp[i];
    g_pgxp.hook_stats[HS_NATIVE_CAPTURED] += count;
    return 1;
}

// Builds the image of a register after a halfword load. The loaded half becomes X whichever half
// of the word it came from, and Y is the extension. A signed 0xFFF6 gives word 0xFFFFFFF6 with Y
// at -1.0 in 16.16; loaded unsigned, Y is 0.
int pgxp_native_capture_half(uint32_t address, uint32_t value, int is_signed, PGXPWordShadow* out) {
    if (!out || (address & 1) || !native_address_ok(address & ~3u)) return 0;
    *out = PGXPWordShadow{};
    const uint32_t v16 = value & 0xFFFF;
    out->address = normalised_address(address);
    out->word = is_signed ? uint32_t(int32_t(int16_t(v16))) : v16;
    out->generation = g_pgxp.gen;
    // The record is live even without a matching shadow, because the extension in the upper half
    // is known exactly. In that case Y alone is flagged valid.
    out->live = g_pgxp.enabled ? 1 : 0;
    out->y = int32_t(out->word & 0xFFFF0000u);
    out->flags = PGXP_Y_VALID;
    const bool hi = (address >> 1) & 1;
    const PGXPValue* e = pgxp_ptr(address & ~3u);
    // The fraction is taken over only if the chosen half of the shadow is valid, still equals the
    // bits that were read, and does not belong to an unclamped position. Depth is not carried.
    if (live(e) && !(e->flags & PGXP_UNCLAMPED) && (e->flags & (hi ? PGXP_Y_VALID : PGXP_X_VALID)) &&
        (hi ? e->word >> 16 : e->word & 0xFFFF) == v16) {
        out->x = hi ? e->y : e->x;
        out->flags = PGXP_X_VALID | PGXP_Y_VALID;
        // Rounding follows the half: a rounded Y in the table becomes a rounded X in the record.
        if (e->flags & (hi ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED)) out->flags |= PGXP_X_ROUNDED;
    }
    ++g_pgxp.hook_stats[HS_NATIVE_CAPTURED];
    return 1;
}

// All or nothing as far as checking goes: one bad address or record refuses the whole batch before
// any entry changes. While tracking is inactive a good batch still returns 1.
int pgxp_native_publish_words(const uint32_t* addresses, const PGXPWordShadow* records, uint32_t count) {
    if (!addresses || !records || count < 1 || count > 4) return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!native_address_ok(addresses[i]) || !record_ok(&records[i])) return 0;
    if (!g_pgxp_active) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        PGXPValue* e = pgxp_ptr_w(addresses[i]);
        if (!e) continue;
        write_image(e, records[i]);
        // Comes after write_image because store_record also logs the destination entry, which
        // should show its new state.
        store_record(addresses[i], records[i].word, 0xFF, 0xFF, records[i].live != 0, records[i].flags, e);
    }
    g_pgxp.hook_stats[HS_NATIVE_PUBLISHED] += count;
    return 1;
}

// The low 16 bits of the record's word are what the guest stored; bit 1 of the address selects the
// half they land in. The entry itself is looked up by the aligned address.
int pgxp_native_publish_half(uint32_t address, const PGXPWordShadow* record, double scalar, int has_scalar) {
    if ((address & 1) || !native_address_ok(address & ~3u) || !record_ok(record)) return 0;
    if (has_scalar && !std::isfinite(scalar)) return 0;
    if (!g_pgxp_active) return 1;
    // A stack entry standing in for the source register. It belongs to no table, so entry_number
    // has no number for it, and the record's source tag is not passed along this way.
    PGXPValue image{};
    if (record->live) {
        image.x = record->x;
        image.y = record->y;
        image.z = record->z;
        image.flags = record->flags;
        image.proj = record->proj;
    }
    image.word = record->word;
    image.generation = g_pgxp.gen;
    PGXPValue* e = pgxp_ptr_w(address & ~3u);
    if (e) {
        publish_half_shadow(e, address, record->word & 0xFFFF, &image, has_scalar != 0, scalar);
        store_record(address, record->word & 0xFFFF, 41, 0xFF, record->live != 0, record->flags, e);
    }
    ++g_pgxp.hook_stats[HS_NATIVE_PUBLISHED];
    return 1;
}

// Register 0 is refused, and hi and lo cannot be imported here; pgxp_native_scalar_gpr reaches
// those two.
int pgxp_native_import_gpr(uint32_t reg, const PGXPWordShadow* record) {
    if (reg < 1 || reg > 31) return 0;
    if (!import_reg(&g_pgxp.r.gpr[reg], &g_pgxp.r.gpr_s[reg], record)) return 0;
    if (g_pgxp_active) {
        clear_plain_bit(reg);
        ++g_pgxp.hook_stats[HS_NATIVE_GPR_IMPORTS];
    }
    return 1;
}

// Writes the named register directly and does not shift the other SXY registers, so a native
// replacement that pushes a vertex has to import each of 12, 13 and 14 that changed.
int pgxp_native_import_sxy(uint32_t reg, const PGXPWordShadow* record) {
    if (reg < 12 || reg > 14) return 0;
    if (!import_reg(&g_pgxp.r.gte[reg], &g_pgxp.r.gte_s[reg], record)) return 0;
    if (g_pgxp_active) {
        // GTE data register 15 reads as a mirror of 14, so its shadow has to follow. This is why
        // 15 itself is refused as a target.
        if (reg == 14) pv_copy(&g_pgxp.r.gte[15], &g_pgxp.r.gte[14]);
        ++g_pgxp.hook_stats[HS_NATIVE_SXY_IMPORTS];
    }
    return 1;
}

// Registers 12 to 15 are turned away so that they go through pgxp_native_import_sxy, which keeps
// 14 and 15 in step.
int pgxp_native_import_data(uint32_t reg, const PGXPWordShadow* record) {
    if (reg > 31 || (reg >= 12 && reg <= 15)) return 0;
    return import_reg(&g_pgxp.r.gte[reg], &g_pgxp.r.gte_s[reg], record);
}

int pgxp_native_import_control(uint32_t reg, const PGXPWordShadow* record) {
    if (reg > 31) return 0;
    return import_reg(&g_pgxp.r.gtc[reg], &g_pgxp.r.gtc_s[reg], record);
}

// For native code that changed registers without knowing anything more precise. Bit r of a mask
// names register r, and the CPU state must already hold the new values, since the shadows are
// reset to them. GPR bit 0 has no effect.
int pgxp_native_clobber(const CPUState* cpu, uint32_t gpr_mask, uint32_t gte_mask) {
    if (!cpu) return 0;
    if (!g_pgxp_active) return 1;
    psx_pgxp_plain_mask &= ~gpr_mask;
    for (uint32_t r = 1; r < 32; ++r)
        if (gpr_mask & (1u << r)) {
            pv_reset(&g_pgxp.r.gpr[r], cpu->gpr[r]);
            g_pgxp.r.gpr_s[r].generation = 0;
        }
    for (uint32_t r = 0; r < 32; ++r)
        if ((gte_mask & (1u << r)) && (r < 12 || r > 15)) {
            pv_reset(&g_pgxp.r.gte[r], cpu->gte_data[r]);
            g_pgxp.r.gte_s[r].generation = 0;
        }
    ++g_pgxp.hook_stats[HS_NATIVE_CLOBBERS];
    return 1;
}

// Declares that the integer halves are the precise value, instead of leaving the register without
// one. For 0x0010FFF0, X becomes -16.0 and Y 16.0 in 16.16, with no depth.
int pgxp_native_exact_gpr(const CPUState* cpu, uint32_t gpr_mask) {
    if (!cpu) return 0;
    if (!g_pgxp_active) return 1;
    psx_pgxp_plain_mask &= ~gpr_mask;
    for (uint32_t r = 1; r < 32; ++r) {
        if (!(gpr_mask & (1u << r))) continue;
        PGXPValue& e = g_pgxp.r.gpr[r];
        const uint32_t v = cpu->gpr[r];
        pv_reset(&e, v);
        e.x = int32_t(v << 16);
        e.y = int32_t(v & 0xFFFF0000u);
        e.flags = PGXP_X_VALID | PGXP_Y_VALID;
        g_pgxp.r.gpr_s[r].generation = 0;
    }
    ++g_pgxp.hook_stats[HS_NATIVE_CLOBBERS];
    return 1;
}

// Drops the register's position shadow and, in CPU mode, attaches a double to it. Registers 32 and
// 33 are hi and lo. A scalar that is not finite refuses the call before anything changes.
int pgxp_native_scalar_gpr(const CPUState* cpu, uint32_t reg, double scalar, int has_scalar) {
    if (!cpu || reg < 1 || reg > 33 || (has_scalar && !std::isfinite(scalar))) return 0;
    if (!g_pgxp_active) return 1;
    clear_plain_bit(reg);
    const uint32_t v = ctx_gpr(cpu, reg);
    pv_reset(&g_pgxp.r.gpr[reg], v);
    PGXPScalar& s = g_pgxp.r.gpr_s[reg];
    // The scalar is stored with the word it belongs to, so pgxp_native_gpr_scalar can tell later
    // whether the register has been overwritten in the meantime.
    if (has_scalar && g_pgxp.cpu_mode) s = PGXPScalar{scalar, v, g_pgxp.gen};
    else s.generation = 0;
    ++g_pgxp.hook_stats[HS_NATIVE_CLOBBERS];
    return 1;
}

// Takes the register value from the caller, as there is no CPU state here to read it from. The SXY
// registers are excluded, as in pgxp_native_import_data.
int pgxp_native_scalar_data(uint32_t reg, uint32_t value, double scalar, int has_scalar) {
    if (reg > 31 || (reg >= 12 && reg <= 15) || (has_scalar && !std::isfinite(scalar))) return 0;
    if (!g_pgxp_active) return 1;
    pv_reset(&g_pgxp.r.gte[reg], value);
    PGXPScalar& s = g_pgxp.r.gte_s[reg];
    if (has_scalar && g_pgxp.cpu_mode) s = PGXPScalar{scalar, value, g_pgxp.gen};
    else s.generation = 0;
    return 1;
}

int pgxp_native_gpr_scalar(uint32_t reg, uint32_t value, double* out) {
    if (reg < 1 || reg > 33 || !g_pgxp_active || !g_pgxp.cpu_mode) return 0;
    const PGXPScalar& s = g_pgxp.r.gpr_s[reg];
    // A live scalar is not enough: the register must still hold the word the scalar was recorded
    // for. On failure out is left untouched.
    if (!scalar_live(s) || s.word != value) return 0;
    if (out) *out = s.value;
    return 1;
}

int pgxp_native_gte_scalar(uint32_t reg, uint32_t value, double* out) {
    if (reg > 31 || !g_pgxp_active || !g_pgxp.cpu_mode) return 0;
    const PGXPScalar& s = g_pgxp.r.gte_s[reg];
    if (!scalar_live(s) || s.word != value) return 0;
    if (out) *out = s.value;
    return 1;
}

// Answers whether the plain word says everything the shadow knows, so 1 also covers a word with no
// live shadow. An address outside the tracked ranges gives 0.
int pgxp_native_word_exact(uint32_t address, uint32_t word) {
    if (!native_address_ok(address)) return 0;
    const PGXPValue* e = pgxp_ptr(address);
    if (!e || !g_pgxp_active || !live(e)) return 1;
    if (e->word == word && (e->flags & (PGXP_PROJECTION | PGXP_UNCLAMPED))) return 0;
    // Each half is judged only while its own bits still match, so a stale half does not count
    // against the word. With word 0x00200010, an X of 16.5 (0x00108000) differs from 0x00100000
    // and the answer is 0.
    if ((e->flags & PGXP_X_VALID) && ((e->word ^ word) & 0xFFFF) == 0 && e->x != int32_t(word << 16)) return 0;
    if ((e->flags & PGXP_Y_VALID) && ((e->word ^ word) >> 16) == 0 && uint32_t(e->y) != (word & 0xFFFF0000u)) return 0;
    return 1;
}

// ---- Mod interface ----

static PGXPValue* mod_entry(uint32_t address) {
    // Unaligned addresses are refused here, whereas psx_mod_pgxp_forget_word and marked_entry
    // round them down to their word.
    if ((address & 3) || !g_pgxp_active) return nullptr;
    return pgxp_ptr_w(address);
}

void psx_mod_pgxp_forget_word(uint32_t address) {
    if (!g_pgxp_active) return;
    if (PGXPValue* e = pgxp_ptr_w(address & ~3u)) e->generation = 0;
}

void psx_mod_pgxp_mark_expand(uint32_t address) {
    PGXPValue* e = mod_entry(address);
    // Bits 0 and 1 are the X and Y valid flags; a mark is not placed on an entry that lacks either
    // coordinate.
    if (live(e) && (e->flags & 3) == 3) e->flags |= PGXP_MARK_EXPAND;
}

// Needs a valid, non-zero depth already in the entry, so the vertex has to be stored or placed
// before it is marked. Otherwise the call has no effect.
void psx_mod_pgxp_mark_depth(uint32_t address) {
    PGXPValue* e = mod_entry(address);
    if (live(e) && (e->flags & PGXP_Z_VALID) && e->z != 0) e->flags |= PGXP_MARK_DEPTH;
}

void psx_mod_pgxp_mark_painter_order(uint32_t address) {
    PGXPValue* e = mod_entry(address);
    if (live(e) && (e->flags & PGXP_Z_VALID) && e->z != 0) e->flags |= PGXP_MARK_PAINTER;
}

// Moves a vertex while keeping its depth, provided the entry still describes this word and the
// depth is usable; otherwise the entry is rebuilt with a position alone. x and y are 16.16.
static void set_position(PGXPValue* e, uint32_t word, int32_t x, int32_t y) {
    if (live(e) && e->word == word && (e->flags & PGXP_Z_VALID) && e->z != 0) {
        // Assigned, not merged: marks, rounding and projection flags are lost. A caller that wants
        // a mark on a moved vertex has to set the position first and mark it afterwards.
        e->flags = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
    } else {
        pv_reset(e, word);
        e->flags = PGXP_X_VALID | PGXP_Y_VALID;
    }
    e->x = x;
    e->y = y;
    // The new position no longer stems from the store that the tag pointed to.
    source_set(e, 0);
}

void psx_mod_pgxp_set_position(uint32_t address, uint32_t word, int32_t x, int32_t y) {
    if (PGXPValue* e = mod_entry(address)) set_position(e, word, x, y);
}

void psx_mod_pgxp_place_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, float depth) {
    PGXPValue* e = mod_entry(address);
    if (!e) return;
    pv_reset(e, word);
    e->x = x;
    e->y = y;
    // The placed flag makes pgxp_accept take this position at once, however far it lies from the
    // coordinates in the word.
    e->flags = PGXP_X_VALID | PGXP_Y_VALID | PGXP_MOD_PLACED;
    // A NaN fails both comparisons and so gives no depth.
    if (depth >= 1.0f && depth < 65535.0f) {
        // Depth is an unsigned 16-bit quantity kept in a signed member: 40000 is stored as -25536,
        // and readers cast it back to uint16_t.
        e->z = int16_t(uint16_t(std::lround(depth)));
        e->flags |= PGXP_Z_VALID;
    }
}

// Replaces the precise position with the whole pixel the word decodes to, but keeps depth. With no
// usable depth the entry would add nothing, so it is forgotten instead.
void psx_mod_pgxp_snap_keep_depth(uint32_t address) {
    PGXPValue* e = mod_entry(address);
    if (!e) return;
    if (live(e) && (e->flags & PGXP_Z_VALID) && e->z != 0) {
        // The shift is done on the unsigned value because a decoded coordinate may be negative: -1
        // becomes 0xFFFF0000, which is -1.0 in 16.16.
        set_position(e, e->word, int32_t(uint32_t(sext11(e->word)) << 16),
                     int32_t(uint32_t(sext11(e->word >> 16)) << 16));
    } else {
        e->generation = 0;
    }
}

int psx_mod_pgxp_attach_projection(uint32_t address, uint32_t word, float a, float b, float depth, float aux) {
    PGXPValue* e = mod_entry(address);
    if (!e || !g_pgxp.projection_tracking) return 0;
    // An entry that is stale or lacks a coordinate is rebuilt from the word's decoded pixels,
    // because pgxp_load_projection insists on both coordinates. The rebuild also discards earlier
    // flags, including a projection requirement.
    if (!live(e) || e->word != word || (e->flags & 3) != 3) {
        pv_reset(e, word);
        e->flags = PGXP_X_VALID | PGXP_Y_VALID;
        e->x = int32_t(uint32_t(sext11(word)) << 16);
        e->y = int32_t(uint32_t(sext11(word >> 16)) << 16);
    }
    // Read after the possible rebuild. A depth that was already there wins; the one passed in
    // fills the gap, cut down to an integer (1.9 gives 1), while the projection keeps the full
    // float.
    const bool had_z = e->flags & PGXP_Z_VALID;
    e->proj = PGXPProjection{a, b, depth, aux};
    e->flags |= PGXP_PROJECTION | PGXP_MOD_PROJECTION;
    if (depth >= 1.0f && depth < 65535.0f && !had_z) {
        e->z = int16_t(uint16_t(depth));
        e->flags |= PGXP_Z_VALID;
    }
    return 1;
}

// Marks a word whose drawing depends on a projection. If the entry does not match, it is reset to
// carry just this flag and no coordinates, and a later attach would then rebuild it and lose the
// flag. Attach first, then require.
int psx_mod_pgxp_require_projection(uint32_t address, uint32_t word) {
    PGXPValue* e = mod_entry(address);
    if (!e || !g_pgxp.projection_tracking) return 0;
    if (live(e) && e->word == word) {
        e->flags |= PGXP_REQUIRES_PROJECTION;
    } else {
        pv_reset(e, word);
        e->flags = PGXP_REQUIRES_PROJECTION;
    }
    return 1;
}

// The word comparison voids the marks once the guest has put something else at the address, even
// if nobody told the shadow table.
static const PGXPValue* marked_entry(uint32_t address, uint32_t word) {
    if (!g_pgxp.enabled) return nullptr;
    const PGXPValue* e = pgxp_ptr(address & ~3u);
    return (live(e) && e->word == word) ? e : nullptr;
}

int pgxp_word_marked_expand(uint32_t address, uint32_t word) {
    const PGXPValue* e = marked_entry(address, word);
    return (e && (e->flags & PGXP_MARK_EXPAND)) ? 1 : 0;
}

int pgxp_word_marked_depth(uint32_t address, uint32_t word) {
    const PGXPValue* e = marked_entry(address, word);
    return (e && (e->flags & PGXP_MARK_DEPTH)) ? 1 : 0;
}

// Hands back the raw flag bits rather than 0 or 1, so one lookup tells the depth and painter marks
// apart.
int pgxp_word_depth_flags(uint32_t address, uint32_t word) {
    const PGXPValue* e = marked_entry(address, word);
    return e ? (e->flags & (PGXP_MARK_DEPTH | PGXP_MARK_PAINTER)) : 0;
}

}  // extern "C"
