// game.toml [widescreen] switches, addresses and lists, and the operand-matched
// [[widescreen.cull.<kind>]] sites, each checked against the instruction kind
// the widescreen layer widens there.
#include "config/game_config_ws.h"

#include <fmt/format.h>

#include "config/toml_util.h"

namespace PSXVantroV4 {
namespace {

// An explicit false in the file is stored as a set optional holding false, which is not the same
// as unset. The local v keeps the two apart: out is written only when toml_key_bool reports that
// it read the key.
void read_flag(const toml::value& ws, const char* key, std::optional<bool>& out) {
    bool v = false;
    if (toml_key_bool(ws, key, v)) out = v;
}

// An absent key gives nullopt, so 0 stays usable as a real setting. lo and hi are the inclusive
// limits for the key; each caller passes limits well inside int32_t, which the narrowing cast
// relies on.
std::optional<int32_t> read_int(const toml::value& ws, const char* key, const std::string& path, int64_t lo,
                                int64_t hi) {
    int64_t v = 0;
    if (!toml_key_int(ws, key, v)) return std::nullopt;
    return int32_t(toml_int_within(v, lo, hi, fmt::format("{}: [widescreen]", path), key));
}

// A list of hex texts; more than cap entries is refused rather than cut.
bool read_hex_list(const toml::value& ws, const char* key, const std::string& path, size_t cap,
                   std::vector<uint32_t>& out) {
    // The return value tells presence, not content: an absent key gives false, while an empty
    // array gives true and adds nothing. Callers that need entries must check the size themselves.
    // Entries are appended in file order and out is not cleared first.
    const toml::value* v = toml_find(ws, key);
    if (!v) return false;
    const auto& arr = v->as_array();
    // The cap is tested before any entry is parsed, so an oversized list is refused without out
    // being touched.
    if (arr.size() > cap)
        config_fail(fmt::format("{}: [widescreen] {} holds {} entries; at most {}", path, key, arr.size(), cap));
    const std::string label = fmt::format("widescreen.{}", key);
    for (const toml::value& e : arr) out.push_back(parse_hex(e.as_string().str, label));
    return true;
}

// The gate is both keys or neither. Comparing the two presence flags catches a lone key of either
// sort, and has_gameplay_state_gate is raised last, after the address and the values have passed.
void read_gameplay_gate(const toml::value& ws, const std::string& path, WidescreenTitle& t) {
    std::string addr;
    const bool has_addr = toml_key_string(ws, "gameplay_state_addr", addr);
    const bool has_values = read_hex_list(ws, "gameplay_state_values", path, 16, t.gameplay_state_values);
    if (has_addr != has_values)
        config_fail(fmt::format("{}: [widescreen] gameplay_state_addr and gameplay_state_values go together", path));
    if (!has_addr) return;
    t.gameplay_state_addr = parse_hex(addr, "widescreen.gameplay_state_addr");
    // An empty values array still counts as present above, so it gets past the pairing test and
    // has to be refused here.
    if (t.gameplay_state_addr == 0 || t.gameplay_state_values.empty())
        config_fail(
            fmt::format("{}: [widescreen] the gameplay state gate needs a non-zero address and 1..16 values", path));
    t.has_gameplay_state_gate = true;
}

void read_left_hud_packets(const toml::value& ws, const std::string& path, WidescreenTitle& t) {
    std::vector<uint32_t> range;
    if (!read_hex_list(ws, "nw_left_hud_packets", path, 2, range)) return;
    // The cap of 2 already refuses longer lists, so the size test catches empty and one-entry
    // lists, and it must come first because range[0] and range[1] are read next. Equal addresses
    // are accepted.
    if (range.size() != 2 || range[0] > range[1])
        config_fail(fmt::format("{}: [widescreen] nw_left_hud_packets must be two addresses, lowest first", path));
    t.has_left_hud_packets = true;
    t.left_hud_packet_lo = range[0];
    t.left_hud_packet_hi = range[1];
}

// Without the table nothing changes. With it all four addresses are required and must be non-zero,
// even when the optional bounds are given too.
void read_view_anchor(const toml::value& ws, const std::string& path, WidescreenTitle& t) {
    const toml::value* va = toml_find_table(ws, "view_anchor");
    if (!va) return;
    const struct {
        const char* key;
        uint32_t* out;
    } keys[] = {{"camera_addr", &t.view_camera_addr},
                {"min_addr", &t.view_min_addr},
                {"max_addr", &t.view_max_addr},
                {"active_addr", &t.view_active_addr}};
    // Each row pairs a key with the field it fills, so the missing-key and zero checks are written
    // once and their messages name the exact key.
    for (const auto& k : keys) {
        std::string s;
        if (!toml_key_string(*va, k.key, s))
            config_fail(fmt::format("{}: [widescreen.view_anchor] needs {}", path, k.key));
        *k.out = parse_hex(s, fmt::format("widescreen.view_anchor.{}", k.key));
        if (*k.out == 0) config_fail(fmt::format("{}: [widescreen.view_anchor] {} must not be 0", path, k.key));
    }
    t.has_view_anchor = true;
    const toml::value* b = toml_find(*va, "bounds");
    if (!b) return;
    const std::string where = fmt::format("{}: [widescreen.view_anchor]", path);
    // The order of these tests matters: as_array is only valid once is_array holds, and the
    // elements may be indexed only once the size is known to be 2.
    if (!b->is_array() || b->as_array().size() != 2 || !b->as_array()[0].is_integer() || !b->as_array()[1].is_integer())
        config_fail(fmt::format("{} bounds must be two integers, least first", where));
    // Both bounds are held to the signed 16-bit range. Equal bounds pass the test below, so [0, 0]
    // is accepted while [10, 5] is refused.
    t.view_bounds_min = int32_t(toml_int_within(b->as_array()[0].as_integer(), -32768, 32767, where, "bounds"));
    t.view_bounds_max = int32_t(toml_int_within(b->as_array()[1].as_integer(), -32768, 32767, where, "bounds"));
    if (*t.view_bounds_max < *t.view_bounds_min)
        config_fail(fmt::format("{} bounds must be two integers, least first", where));
}

// MIPS fields of an instruction word.
struct Insn {
    // Every field is cut from the word whatever the instruction is, so a predicate must test op
    // before it trusts rd, fn or imm. For example 0x0043082A gives op 0, rs 2, rt 3, rd 1 and fn
    // 0x2A, which is SLT $1, $2, $3.
    uint32_t op, rs, rt, rd, fn, imm;
    explicit Insn(uint32_t w)
        : op(w >> 26), rs((w >> 21) & 31), rt((w >> 16) & 31), rd((w >> 11) & 31), fn(w & 63), imm(w & 0xFFFF) {}
    bool slt_or_sltu() const { return op == 0 && (fn == 0x2A || fn == 0x2B); }
};

// One row of the table in read_widescreen_title. The name serves as the TOML key, as part of the
// error texts and as the selector in read_operand_value, so all three change together.
struct OperandKind {
    const char* name;
    size_t cap;
    const char* word_rule;  // what the word must be, for the refusal
    bool (*word_ok)(const Insn&, uint32_t site);
};

// Opcodes 10 and 11 are SLTI and SLTIU, the immediate forms of the two register compares.
bool keep_word(const Insn& i, uint32_t) { return i.slt_or_sltu() || i.op == 10 || i.op == 11; }
bool packed_x_word(const Insn& i, uint32_t) { return i.op == 0 && i.fn == 0x2B && i.rd && i.rs && i.rt; }
// Opcode 1 covers a family of branches told apart by the rt field, where 0 means BLTZ. The same rt
// test makes a BNE (opcode 5) compare against $zero, so one condition serves both.
bool masked_reject_word(const Insn& i, uint32_t site) {
    return (site & 3) == 0 && i.rt == 0 && (i.op == 5 || i.op == 1);
}
bool scale_word(const Insn& i, uint32_t) { return i.slt_or_sltu(); }
// With rs as $zero the instruction loads a plain constant. 0x24020200 decodes to op 9, rs 0, imm
// 512 and passes; a negative immediate such as 0xFFFF reads as 65535 here and is refused.
bool angle_word(const Insn& i, uint32_t) {
    return (i.op == 8 || i.op == 9) && i.rs == 0 && i.imm >= 1 && i.imm <= 1023;
}
// A LUI is accepted with any register and immediate; the other two forms must load a non-zero
// constant into a register other than $zero.
bool signed_x_bound_word(const Insn& i, uint32_t) {
    if (i.op == 15) return true;
    return (i.op == 9 || i.op == 13) && i.rs == 0 && i.rt != 0 && int16_t(i.imm) != 0;
}

// Being noreturn, it lets callers use a value straight after the failed check. The index counts
// from 0 in file order.
[[noreturn]] void operand_fail(const std::string& path, const char* kind, size_t index, const std::string& detail) {
    config_fail(fmt::format("{}: [[widescreen.cull.{}]] entry {} {}", path, kind, index, detail));
}

// Only keep, masked_reject and scale carry a value of their own. The other kinds match no branch
// and leave value and half_extent at 0.
void read_operand_value(const toml::value& e, const std::string& path, const char* kind, size_t index,
                        WidescreenOperandSite& s) {
    const std::string k = kind;
    if (k == "keep") {
        int64_t r = -1;
        // r starts at -1, outside the accepted pair, and the range is tested on the 64-bit number
        // before the cast.
        if (!toml_key_int(e, "result", r) || (r != 0 && r != 1)) operand_fail(path, kind, index, "needs result 0 or 1");
        s.value = uint32_t(r);
    } else if (k == "masked_reject") {
        std::string mask;
        if (!toml_key_string(e, "mask", mask)) operand_fail(path, kind, index, "needs mask");
        s.value = parse_hex(mask, "widescreen.cull.masked_reject.mask");
        if (s.value == 0) operand_fail(path, kind, index, "mask must not be 0");
    } else if (k == "scale") {
        std::string operand;
        if (!toml_key_string(e, "operand", operand) || (operand != "rs" && operand != "rt"))
            operand_fail(path, kind, index, "needs operand \"rs\" or \"rt\"");
        s.value = operand == "rt";
        int64_t h = 0;
        if (!toml_key_int(e, "half_extent", h) || h < 1 || h > 1024)
            operand_fail(path, kind, index, "needs half_extent 1..1024");
        s.half_extent = int32_t(h);
    }
}

void read_operand_sites(const toml::value& cull, const std::string& path, const OperandKind& kind,
                        std::vector<WidescreenOperandSite>& out) {
    const toml::value* v = toml_find(cull, kind.name);
    if (!v) return;
    if (!v->is_array())
        config_fail(fmt::format("{}: [[widescreen.cull.{}]] must be an array of tables", path, kind.name));
    const auto& arr = v->as_array();
    if (arr.size() > kind.cap)
        config_fail(fmt::format("{}: [[widescreen.cull.{}]] holds {} entries; at most {}", path, kind.name, arr.size(),
                                kind.cap));
    const std::string label = fmt::format("widescreen.cull.{}", kind.name);
    for (size_t i = 0; i < arr.size(); ++i) {
        const toml::value& e = arr[i];
        if (!e.is_table()) operand_fail(path, kind.name, i, "must be a table");
        std::string site, word;
        if (!toml_key_string(e, "site", site)) operand_fail(path, kind.name, i, "needs site");
        if (!toml_key_string(e, "word", word)) operand_fail(path, kind.name, i, "needs word");
        WidescreenOperandSite s;
        s.site = parse_hex(site, label + ".site");
        s.word = parse_hex(word, label + ".word");
        // The word is checked before the kind's own keys, so an entry of the wrong instruction is
        // reported as such even if its mask or result is missing too. The site goes along because
        // masked_reject also tests its alignment.
        if (!kind.word_ok(Insn(s.word), s.site))
            operand_fail(path, kind.name, i, fmt::format("word 0x{:08X} is not {}", s.word, kind.word_rule));
        read_operand_value(e, path, kind.name, i, s);
        out.push_back(s);
    }
}

}  // namespace

// Fills t from the [widescreen] table; cull may be null, in which case the operand lists stay
// empty. A failed check leaves by exception with t partly filled, so the caller must discard it.
void read_widescreen_title(const toml::value& ws, const toml::value* cull, const std::string& path,
                           WidescreenTitle& t) {
    std::string anchor;
    if (toml_key_string(ws, "sprite_anchor_addr", anchor))
        t.sprite_anchor_addr = parse_hex(anchor, "widescreen.sprite_anchor_addr");
// The macro turns the field name into the TOML key, so renaming a field also renames the key that
// users write.
#define PSXV_WS_FLAG(name) read_flag(ws, #name, t.name)
    PSXV_WS_FLAG(hud_sprite_squash);
    PSXV_WS_FLAG(auto_ui_in_place);
    PSXV_WS_FLAG(auto_ui_proportional);
    PSXV_WS_FLAG(full_2d);
    PSXV_WS_FLAG(gte_game_mode);
    PSXV_WS_FLAG(precise_nclip);
    PSXV_WS_FLAG(nw_hud_corners);
    PSXV_WS_FLAG(nw_backdrop);
    PSXV_WS_FLAG(nw_flat_backdrop);
    PSXV_WS_FLAG(nw_phase_backdrop);
    PSXV_WS_FLAG(nw_textured_edges);
    PSXV_WS_FLAG(clear_reveal);
    PSXV_WS_FLAG(wide_fast);
    PSXV_WS_FLAG(auto_backdrop_hooks);
#undef PSXV_WS_FLAG
    t.nw_textured_edge_pct = read_int(ws, "nw_textured_edge_pct", path, 0, 400);
    // The range check alone would let 1 to 99 through. So 0 and 100 are accepted, and 50 is
    // refused here.
    if (t.nw_textured_edge_pct && *t.nw_textured_edge_pct != 0 && *t.nw_textured_edge_pct < 100)
        config_fail(fmt::format("{}: [widescreen] nw_textured_edge_pct must be 0 or 100..400: {}", path,
                                *t.nw_textured_edge_pct));
    t.cull_guard_pixels = read_int(ws, "cull_guard_pixels", path, 0, 256);
    t.activation_guard_pixels = read_int(ws, "activation_guard_pixels", path, 0, 256);
    t.manual_view_anchor = read_int(ws, "manual_view_anchor", path, -1024, 1024);
    read_gameplay_gate(ws, path, t);
    read_left_hud_packets(ws, path, t);
    read_view_anchor(ws, path, t);
    // This tests whether manual_view_anchor is set, not its value, so an explicit 0 conflicts as
    // well. Both settings must have been read before this point.
    if (t.has_view_anchor && t.manual_view_anchor)
        config_fail(
            fmt::format("{}: [widescreen] manual_view_anchor and [widescreen.view_anchor] exclude each other", path));
    read_hex_list(ws, "backdrop_sites", path, 16, t.backdrop_sites);
    read_hex_list(ws, "dome_sites", path, 32, t.dome_sites);
    if (!cull) return;
    static const OperandKind kinds[] = {
        {"keep", 256, "an SLT, SLTU, SLTI or SLTIU", keep_word},
        {"packed_x", 256, "an SLTU rd, rs, rt with no $zero register", packed_x_word},
        {"masked_reject", 256, "a BNE reg, $zero or BLTZ at an aligned site", masked_reject_word},
        {"scale", 256, "an SLT or SLTU", scale_word},
        {"angle", 256, "an ADDI or ADDIU rt, $zero, 1..1023", angle_word},
        {"signed_x_bound", 64, "a LUI, or an ADDIU or ORI rt, $zero with a non-zero edge", signed_x_bound_word},
    };
    // Entries must stand in the same order as kinds, since the loop pairs them by index; a swap
    // would file sites under the wrong kind without an error. A new kind needs a row in both
    // arrays and a higher loop bound.
    std::vector<WidescreenOperandSite>* lists[] = {&t.keep,  &t.packed_x, &t.masked_reject,
                                                   &t.scale, &t.angle,    &t.signed_x_bound};
    for (size_t k = 0; k < 6; ++k) read_operand_sites(*cull, path, kinds[k], *lists[k]);
}

}  // namespace PSXVantroV4
