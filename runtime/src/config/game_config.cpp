// game.toml: the title's own tables and the hand-off to the preference tables.
#include "config/game_config.h"
#include "config/game_config_ws.h"
#include "config/toml_front.h"
#include "config/toml_util.h"
#include "psx_digest.h"

#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace PSXVantroV4 {
namespace {

// An absent key gives an empty list, while a key written with an empty list is refused, so an
// empty result means the title named no hashes. Digests are folded to lower case, so two spellings
// of one hash come out equal.
std::vector<std::string> read_sha256_list(const toml::value& table, const char* key) {
    std::vector<std::string> out;
    const toml::value* v = toml_find(table, key);
    if (!v) return out;
    const std::string list =
        fmt::format("game.{} must be a list of hashes, each a text of 64 hexadecimal characters", key);
    if (!v->is_array()) config_fail(list);
    const auto& arr = v->as_array();
    if (arr.empty()) config_fail(fmt::format("game.{} must not be empty", key));
    for (const toml::value& e : arr) {
        if (!e.is_string()) config_fail(list);
        std::string digest = e.as_string().str;
        bool ok = digest.size() == 64;
        // std::isxdigit takes only unsigned char values or EOF; without the cast a UTF-8 byte
        // could reach it as a negative number.
        for (char c : digest) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
        if (!ok) config_fail(fmt::format("game.{} requires 64 hexadecimal characters per hash", key));
        out.push_back(text_lower(std::move(digest)));
    }
    return out;
}

// Appends to out without clearing it. The addresses are written as text in the file, and an entry
// of another type raises the TOML library's own exception instead of a config_fail message.
void read_cull_sites(const toml::value& table, const char* key, std::vector<uint32_t>& out) {
    const toml::value* v = toml_find(table, key);
    if (!v) return;
    const std::string label = fmt::format("widescreen.cull.{}", key);
    for (const toml::value& e : v->as_array()) out.push_back(parse_hex(e.as_string().str, label));
}

// toml::find throws when the key is absent, so callers look for the key first. The reference
// points into the parsed table and is good only as long as that table lives.
const toml::array& cone_triple(const toml::value& table, const char* key, const std::string& path) {
    const auto& arr = toml::find(table, key).as_array();
    if (arr.size() != 3)
        config_fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key));
    return arr;
}

void read_cone_ints(const toml::value& table, const char* key, const std::string& path, uint32_t (&out)[3]) {
    const auto& arr = cone_triple(table, key, path);
    // Values are gathered in tmp and copied at the end, so out is never left with some of its
    // three values replaced.
    uint32_t tmp[3];
    for (size_t i = 0; i < 3; i++) {
        const int64_t v = arr[i].as_integer();
        if (v < 0)
            config_fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", path, key));
        tmp[i] = static_cast<uint32_t>(
            toml_int_within(v, 0, INT32_MAX, fmt::format("{}: [widescreen.cull.aspect_cone]", path), key));
    }
    std::copy(tmp, tmp + 3, out);
}

void read_cone_hex(const toml::value& table, const char* key, const std::string& path, uint32_t (&out)[3]) {
    const auto& arr = cone_triple(table, key, path);
    const std::string label = fmt::format("widescreen.cull.aspect_cone.{}", key);
    uint32_t tmp[3];
    for (size_t i = 0; i < 3; i++) tmp[i] = parse_hex(arr[i].as_string().str, label);
    std::copy(tmp, tmp + 3, out);
}

// def is the table-level value as written, so one outside 0..31 is refused
// for each site that falls back on it.
uint32_t read_cone_register(const toml::value& site, const char* key, const std::string& path, int64_t def) {
    // Relies on toml_key_int leaving reg alone when the site does not write the key; the range
    // test then covers the site's own value and the inherited one alike.
    int64_t reg = def;
    toml_key_int(site, key, reg);
    if (reg < 0 || reg > 31)
        config_fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", path, key));
    return static_cast<uint32_t>(reg);
}

uint32_t read_bg2d_address(const toml::value& table, const char* key) {
    std::string s;
    // An absent address and one written as zero both read as 0, so a caller cannot tell them apart
    // from the result.
    if (!toml_key_string(table, key, s)) return 0;
    return parse_hex(s, fmt::format("widescreen.bg2d.{}", key));
}

// Zero is refused when written, but def is returned without a check, so the defaults in the
// PSXV_WS_BG2D_COUNTS list are taken as they stand.
uint32_t read_bg2d_count(const toml::value& table, const char* key, uint32_t def) {
    int64_t i;
    if (!toml_key_int(table, key, i)) return def;
    if (i < 1 || i > 0xFFFFFFFFll)
        config_fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return static_cast<uint32_t>(i);
}

[[noreturn]] void sxy_site_error(const std::string& path, const std::string& detail) {
    config_fail(fmt::format("{}: [[widescreen.cull.sxy]] {}", path, detail));
}

// The present flag, not the value, tells whether the key was written: an absent key returns 0,
// which is also a valid address to write.
uint32_t read_game_hex(const toml::value& t, const char* key, bool& present) {
    std::string s;
    present = toml_key_string(t, key, s);
    return present ? parse_hex(s, fmt::format("game.{}", key)) : 0;
}

// The discs must be read before program_discs, whose entries are checked against the number of
// discs found. With two discs, 1 and 2 are accepted and 3 is refused; with no discs at all, every
// entry is refused. The numbers are stored as written, counting from 1.
void read_disc_roster(const toml::value& t, const std::string& path, GameConfig& gc) {
    if (t.contains("discs")) {
        const auto& discs = toml::get<toml::array>(t.at("discs"));
        for (size_t i = 0; i < discs.size(); ++i) {
            GameDiscEntry d;
            std::string file;
            if (!toml_key_string(discs[i], "path", file) || file.empty())
                config_fail(fmt::format("{}: [[game.discs]] entry {} needs a path", path, i + 1));
            d.path = host_resolve(gc.project_root, fs::path(file));
            toml_key_string(discs[i], "serial", d.serial);
            toml_key_string(discs[i], "netplay_fp", d.netplay_fp);
            gc.discs.push_back(std::move(d));
        }
    }
    if (t.contains("program_discs")) {
        for (const auto& v : toml::get<toml::array>(t.at("program_discs"))) {
            int64_t n = toml::get<int64_t>(v);
            if (n < 1 || n > static_cast<int64_t>(gc.discs.size()))
                config_fail(fmt::format("{}: game.program_discs entries must be set disc numbers from 1 to {}", path,
                                        gc.discs.size()));
            gc.program_discs.push_back(static_cast<int>(n));
        }
    }
}

// The serial names files (the saved game options beside the cards, the unit
// cache), so it must be a plain name: no folder part, no "." or "..".
void check_serial(const std::string& path, const std::string& where, const std::string& serial) {
    // An empty serial passes, since the loop has nothing to test. Bytes above 0x7F pass too, so a
    // UTF-8 name is accepted.
    bool plain = serial != "." && serial != "..";
    for (unsigned char c : serial) plain = plain && c >= 0x20 && c != 0x7F && c != '/' && c != '\\';
    if (!plain)
        config_fail(
            fmt::format("{}: {} serial {} is not a plain name (no folder separators, \".\" or \"..\", "
                        "no control characters)",
                        path, where, toml_quote(serial)));
}

void read_game_table(const toml::value& t, const std::string& path, GameConfig& gc) {
    toml_key_string(t, "name", gc.name);
    toml_key_string(t, "serial", gc.serial);
    check_serial(path, "[game]", gc.serial);
    std::string exe;
    // An exe written as empty text counts as absent and leaves gc.exe as it was.
    if (toml_key_string(t, "exe", exe) && !exe.empty()) gc.exe = host_resolve(gc.project_root, fs::path(exe));
    gc.load_address = read_game_hex(t, "load_address", gc.has_load_address);
    gc.text_end = read_game_hex(t, "text_end", gc.has_text_end);
    bool has_start = false, has_end = false;
    gc.code_start = read_game_hex(t, "code_start", has_start);
    gc.code_end = read_game_hex(t, "code_end", has_end);
    // Since one bound without the other is refused here, has_start alone can stand for the pair
    // below. Equal bounds are accepted.
    if (has_start != has_end) config_fail(fmt::format("{}: [game] code_start and code_end go together", path));
    if (has_start && gc.code_start > gc.code_end)
        config_fail(fmt::format("{}: [game] code_start 0x{:08X} lies above code_end 0x{:08X}", path, gc.code_start,
                                gc.code_end));
    gc.has_code_range = has_start;
    gc.required_disc_sha256 = read_sha256_list(t, "required_disc_sha256");
    gc.required_disc_fps = read_sha256_list(t, "required_disc_fps");
    read_disc_roster(t, path, gc);
}

// An entry with `vertices` names a whole polygon: each vertex an AND reading
// its register, plus a guard word that must hold before any of them is taken.
void read_sxy_group(const toml::value& e, const std::string& path, size_t index, WidescreenCull& ws) {
    // The two forms of an entry exclude each other: a single site carries site and reg at its top
    // level, a group carries them inside each vertex.
    if (toml_find(e, "site") || toml_find(e, "reg"))
        sxy_site_error(path, fmt::format("entry {} has both site and vertices", index));
    const toml::value& v = *toml_find(e, "vertices");
    if (!v.is_array() || v.as_array().size() < 3 || v.as_array().size() > 4)
        sxy_site_error(path, fmt::format("entry {} vertices must be 3 or 4 tables", index));
    if (ws.sxy_groups.size() == 64) sxy_site_error(path, fmt::format("entry {} is past 64 vertex groups", index));
    WidescreenSxyGroup g;
    g.count = uint32_t(v.as_array().size());
    for (uint32_t j = 0; j < g.count; ++j) {
        const toml::value& x = v.as_array()[j];
        std::string site, word;
        int64_t reg = 0;
        if (!x.is_table() || !toml_key_string(x, "site", site) || !toml_key_string(x, "word", word) ||
            !toml_key_int(x, "reg", reg))
            sxy_site_error(path, fmt::format("entry {} vertex {} needs site, word and reg", index, j));
        g.site[j] = parse_hex(site, "widescreen.cull.sxy.vertices.site");
        g.word[j] = parse_hex(word, "widescreen.cull.sxy.vertices.word");
        g.reg[j] = uint32_t(reg);
        // The fields of a MIPS register instruction: rs in bits 21 to 25, rt in bits 16 to 20, and
        // AND is opcode 0 with function 0x24. For 0x00A41024, rs is 5 and rt is 4, so reg may be 5
        // or 4; the destination, register 2, is refused because the instruction does not read it.
        const uint32_t w = g.word[j], rs = (w >> 21) & 31, rt = (w >> 16) & 31;
        const bool is_and = (w >> 26) == 0 && (w & 63) == 0x24;
        // The range is tested on the 64-bit reg and not on the copy already cast: 4294967301
        // becomes 5 in the cast but is still refused here. Register 0, which always reads as zero
        // on MIPS, is refused for a vertex.
        if (!is_and || reg <= 0 || reg > 31 || (g.reg[j] != rs && g.reg[j] != rt))
            sxy_site_error(
                path, fmt::format("entry {} vertex {} word 0x{:08X} is not an AND reading reg {}", index, j, w, reg));
    }
    std::string guard_site, guard_word;
    if (!toml_key_string(e, "guard_site", guard_site) || !toml_key_string(e, "guard_word", guard_word))
        sxy_site_error(path, fmt::format("entry {} needs guard_site and guard_word", index));
    g.guard_site = parse_hex(guard_site, "widescreen.cull.sxy.guard_site");
    g.guard_word = parse_hex(guard_word, "widescreen.cull.sxy.guard_word");
    // The group is stored only after its vertices and guard have been accepted.
    ws.sxy_groups.push_back(g);
}

void read_sxy_sites(const toml::value& cull, const std::string& path, WidescreenCull& ws) {
    const toml::value* v = toml_find(cull, "sxy");
    if (!v) return;
    if (!v->is_array()) sxy_site_error(path, "must be an array of tables");
    // Counts entries of both kinds from 0, so the number in a message is the entry's place in the
    // file's array. The disc messages count from 1 instead.
    size_t index = 0;
    for (const toml::value& e : v->as_array()) {
        if (!e.is_table()) sxy_site_error(path, fmt::format("entry {} must be a table", index));
        if (toml_find(e, "vertices")) {
            read_sxy_group(e, path, index++, ws);
            continue;
        }
        std::string site;
        int64_t reg = 0;
        if (!toml_key_string(e, "site", site)) sxy_site_error(path, fmt::format("entry {} needs site", index));
        if (!toml_key_int(e, "reg", reg)) sxy_site_error(path, fmt::format("entry {} needs reg", index));
        // Must come before the cast below, which would otherwise wrap a negative or oversized
        // number into another register index.
        if (reg < 0 || reg > 31) sxy_site_error(path, fmt::format("entry {} reg must be in [0, 31]: {}", index, reg));
        WidescreenSxySite s{parse_hex(site, "widescreen.cull.sxy.site"), static_cast<uint32_t>(reg)};
        // Compares the parsed addresses, so the same site spelled in two ways is still caught.
        // Only the single sites read so far are looked at.
        for (const auto& prev : ws.sxy)
            if (prev.site == s.site) sxy_site_error(path, fmt::format("entry {} repeats site 0x{:08X}", index, s.site));
        ws.sxy.push_back(s);
        index++;
    }
}

void read_aspect_cone(const toml::value& cone, const std::string& path, WidescreenAspectCone& ac) {
    // Set as soon as the table exists, even if it is empty. The four arrays below are replaced
    // only when their key is written, and otherwise keep the values WidescreenAspectCone starts
    // with.
    ac.present = true;
    if (toml_find(cone, "forward_offsets")) read_cone_ints(cone, "forward_offsets", path, ac.forward_offsets);
    if (toml_find(cone, "queue_capacities")) read_cone_ints(cone, "queue_capacities", path, ac.queue_capacities);
    if (toml_find(cone, "queue_count_addrs")) read_cone_hex(cone, "queue_count_addrs", path, ac.queue_count_addrs);
    if (toml_find(cone, "queue_type_masks")) read_cone_hex(cone, "queue_type_masks", path, ac.queue_type_masks);
    // Table-level indices are the default of every site; they are checked per site.
    auto table_default = [&cone](const char* key, int64_t def) {
        // def is the lambda's own copy, overwritten only when the table has the key, so what comes
        // back is either the written value or the built-in default.
        toml_key_int(cone, key, def);
        return def;
    };
    // Kept as int64_t so that a bad value reaches the check in its original form. With x_reg = 40
    // at table level, a site that writes x_reg = 5 is accepted, and one that writes none is
    // refused.
    const int64_t def_object = table_default("object_reg", kConeDefaultObjectReg);
    const int64_t def_x = table_default("x_reg", kConeDefaultXReg);
    const int64_t def_z = table_default("z_reg", kConeDefaultZReg);
    const int64_t def_y = table_default("y_reg", kConeDefaultYReg);
    const toml::value* sites = toml_find(cone, "sites");
    if (!sites) return;
    for (const toml::value& e : sites->as_array()) {
        (void)e.as_table();
        WidescreenConeSite s;
        // The site address is the one required key of an entry: toml::find throws without it,
        // while the registers can fall back.
        s.site = parse_hex(toml::find(e, "site").as_string().str, "widescreen.cull.aspect_cone.sites.site");
        s.object_reg = read_cone_register(e, "object_reg", path, def_object);
        s.x_reg = read_cone_register(e, "x_reg", path, def_x);
        s.z_reg = read_cone_register(e, "z_reg", path, def_z);
        s.y_reg = read_cone_register(e, "y_reg", path, def_y);
        ac.sites.push_back(s);
    }
}

void read_widescreen(const toml::value& ws, const std::string& path, GameConfig& gc) {
    toml_key_bool(ws, "native_wide", gc.ws_native_wide);
    toml_key_bool(ws, "auto_cull_hooks", gc.ws_auto_cull_hooks);
    toml_key_bool(ws, "auto_ui_squash", gc.ws_auto_ui_squash);
    // The cull table is looked up without a test, so read_widescreen_title is handed a null
    // pointer when the title has none.
    read_widescreen_title(ws, toml_find_table(ws, "cull"), path, gc.ws);
    if (const toml::value* cull = toml_find_table(ws, "cull")) {
// #name turns the field's name into the TOML key, so the two always match. The same list macro
// drives overlay_codegen_config_hash, so a list added there is both read and hashed, and renaming
// one changes the file's key and the hash together.
#define PSXV_WS_READ_LIST(name) read_cull_sites(*cull, #name, gc.ws_cull.name);
        PSXV_WS_CULL_SITE_LISTS(PSXV_WS_READ_LIST)
#undef PSXV_WS_READ_LIST
        read_sxy_sites(*cull, path, gc.ws_cull);
        if (const toml::value* cone = toml_find_table(*cull, "aspect_cone"))
            read_aspect_cone(*cone, path, gc.ws_cull.aspect_cone);
    }
    if (const toml::value* bg = toml_find_table(ws, "bg2d")) {
        WidescreenBg2d& b = gc.ws_bg2d;
        // Tells an empty bg2d table from an absent one, which the addresses alone could not do, as
        // they read as 0 in both cases.
        b.present = true;
#define PSXV_WS_READ_ADDR(name) b.name = read_bg2d_address(*bg, #name);
        PSXV_WS_BG2D_ADDRESSES(PSXV_WS_READ_ADDR)
#undef PSXV_WS_READ_ADDR
#define PSXV_WS_READ_COUNT(name, def) b.name = read_bg2d_count(*bg, #name, def);
        PSXV_WS_BG2D_COUNTS(PSXV_WS_READ_COUNT)
#undef PSXV_WS_READ_COUNT
    }
}

// CRC-32 of the lists, fed as NUL-ended names and little-endian words.
struct Crc32 {
    // The running value starts with all bits set, and the closing inversion is left to the user of
    // the struct, so crc is not the finished checksum.
    uint32_t crc = 0xFFFFFFFFu;
    // The + 1 feeds the ending NUL as well, which keeps neighbouring names apart: "ab", "c" and
    // "a", "bc" give different bytes.
    void text(const char* s) { crc = crc32_update(crc, s, std::strlen(s) + 1); }
    void word(uint32_t w) {
        // Split by shifts and not copied from memory, so the hash is the same on any host:
        // 0x12345678 is fed as 78 56 34 12.
        const uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        crc = crc32_update(crc, b, sizeof(b));
    }
    void list(const char* name, const std::vector<uint32_t>& values) {
        text(name);
        // The count goes ahead of the values, so the end of one list cannot be mistaken for the
        // start of the next item.
        word(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values) word(v);
    }
};

}  // namespace

// Reads the file, parses it, then fills GameConfig table by table. A missing game or widescreen
// table is no error and leaves its fields at their defaults, but the runtime block is parsed in
// every case.
GameConfig load_game_config(const fs::path& path) {
    const std::string path_text = path.string();
    std::string bytes, reason;
    switch (config_read_file(path, bytes, &reason)) {
    // config_fail does not return, so the three failing cases need no break.
    case ConfigFileRead::missing: config_fail(fmt::format("cannot open {}: no such file", path_text));
    case ConfigFileRead::unreadable: config_fail(fmt::format("cannot open {}: {}", path_text, reason));
    case ConfigFileRead::refused: config_fail(fmt::format("TOML file refused: {}: {}", path_text, reason));
    case ConfigFileRead::ok: break;
    }
    toml::value root;
    // Only the parse is covered: a wrong type met later by the table readers leaves this function
    // as the TOML library's exception, without the wording used here.
    try {
        root = toml_parse_text(bytes, path_text);
    } catch (const TomlRefused& e) {
        config_fail(fmt::format("TOML file refused: {}", e.what()));
    } catch (const toml::syntax_error& e) {
        config_fail(fmt::format("TOML syntax error in {}: {}", path_text, e.what()));
    }
    GameConfig gc;
    gc.path = path;
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    // Must be set before the tables are read, because the exe and disc paths are resolved against
    // it. If no absolute path can be made, the search starts from the path as given.
    gc.project_root = find_project_root(ec ? path : abs);
    if (const toml::value* t = toml_find_table(root, "game")) read_game_table(*t, path_text, gc);
    if (const toml::value* t = toml_find_table(root, "widescreen")) read_widescreen(*t, path_text, gc);
    gc.runtime = parse_runtime_block(root, gc.project_root);
    return gc;
}

// The names, counts and order fed here are all part of the result, so reordering the calls, or
// even the sites within one list, gives a different hash for the same settings.
uint32_t overlay_codegen_config_hash(const GameConfig& config) {
    Crc32 c;
#define PSXV_WS_HASH_LIST(name) c.list(#name, config.ws_cull.name);
    PSXV_WS_CULL_SITE_LISTS(PSXV_WS_HASH_LIST)
#undef PSXV_WS_HASH_LIST
    c.text("sxy");
    c.word(static_cast<uint32_t>(config.ws_cull.sxy.size()));
    for (const auto& s : config.ws_cull.sxy) {
        c.word(s.site);
        c.word(s.reg);
    }
    if (!config.ws_cull.sxy_groups.empty()) {  // only then, so other titles keep their cache key
        c.text("sxy_groups");
        for (const auto& g : config.ws_cull.sxy_groups) {
            c.word(g.count);
            // All four vertex places are fed even when count is 3, so the hash of a triangle also
            // depends on what WidescreenSxyGroup holds in its unused fourth place.
            for (uint32_t j = 0; j < 4; ++j) c.word(g.site[j]), c.word(g.word[j]), c.word(g.reg[j]);
            c.word(g.guard_site);
            c.word(g.guard_word);
        }
    }
    c.text("aspect_cone.sites");
    c.word(static_cast<uint32_t>(config.ws_cull.aspect_cone.sites.size()));
    for (const auto& s : config.ws_cull.aspect_cone.sites)
        for (uint32_t w : {s.site, s.object_reg, s.x_reg, s.z_reg, s.y_reg}) c.word(w);
    c.list("overlay_native_block", config.runtime.overlay_native_block);
    // The closing inversion of the CRC-32, which matches the all-ones start.
    return ~c.crc;
}

}  // namespace PSXVantroV4
