// The translation tables: every "*.toml" file of the translations folder, in
// name order, read into the dispatch table and the fixed-address lists.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config/toml_front.h"
#include "config/toml_util.h"
#include "host/text/text_xlate.h"
#include "host/text/text_xlate_state.h"
#include "common/log.h"

namespace fs = std::filesystem;

namespace xlate {
namespace {

// An element that is not a table, or a value past its field: the whole file is skipped.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const toml::value* key(const toml::value& t, const char* name) {
    const auto& tab = t.as_table();
    const auto it = tab.find(name);
    return it == tab.end() ? nullptr : &it->second;
}

// A string value; a key of another type counts as absent.
const std::string* string_key(const toml::value& t, const char* name) {
    const toml::value* v = key(t, name);
    return v && v->is_string() ? &v->as_string().str : nullptr;
}

bool int_key(const toml::value& t, const char* name, int64_t* out) {
    const toml::value* v = key(t, name);
    if (!v || !v->is_integer()) return false;
    *out = v->as_integer();
    return true;
}

// An address or width: a value past 32 bits refuses the file instead of being cut to its low bits.
// A value of another type (an address written in quotes) refuses the file with the key's name.
bool u32_key(const toml::value& t, const char* table, const char* name, uint32_t* out) {
    int64_t v = 0;
    if (const toml::value* k = key(t, name); k && !k->is_integer())
        throw Refused(std::string(table) + " " + name + " must be a number, written without quotes (as 0x80010000)");
    if (!int_key(t, name, &v)) return false;
    try {
        *out = static_cast<uint32_t>(PSXVantroV4::toml_int_within(v, 0, 0xFFFFFFFFll, table, name));
    } catch (const std::runtime_error& e) { throw Refused(e.what()); }
    return true;
}

// The language's text, else "en" only when the language key is absent.
std::string pick_text(const toml::value& t, const std::string& lang) {
    if (const toml::value* v = key(t, lang.c_str())) return v->is_string() ? v->as_string().str : std::string();
    const std::string* en = string_key(t, "en");
    return en ? *en : std::string();
}

const toml::array* array_of(const toml::value& root, const char* name) {
    const toml::value* v = key(root, name);
    if (!v || !v->is_array()) return nullptr;
    for (const toml::value& e : v->as_array())
        if (!e.is_table()) throw Refused(std::string("an element of \"") + name + "\" is not a table");
    return &v->as_array();
}

// What one file adds; merged only when the whole file was read.
struct FileTables {
    std::vector<std::pair<uint64_t, TableEntry>> entries;
    std::vector<GlyphLabel> glyphs;
    std::vector<MsgInplace> msgs;
    std::vector<NulSep> seps;
    std::vector<VramPatch> vram;
};

uint32_t term_of(const toml::value& e) {
    const std::string* t = string_key(e, "term");
    if (!t) return TERM_NUL;
    if (*t == "ffff" || *t == "FFFF") return TERM_FFFF;
    if (*t == "none") return TERM_NONE;
    return TERM_NUL;
}

FileTables read_file(const toml::value& root, const std::string& lang, bool native) {
    FileTables f;
    if (!root.is_table()) return f;
    if (const toml::array* entries = array_of(root, "entry")) {
        for (const toml::value& e : *entries) {
            const std::string* hex = string_key(e, "src_hex");
            if (!hex) continue;
            std::vector<uint8_t> src = hex_to_bytes(*hex);
            if (src.empty()) continue;
            std::string text = pick_text(e, lang);
            if (text.empty()) continue;
            const uint32_t term = term_of(e);
            uint32_t ram = 0;
            if (u32_key(e, "entry", "ram_addr", &ram) && ram) f.msgs.push_back(MsgInplace{ram, src, text, term});
            f.entries.emplace_back(xlate_hash(src.data(), src.size()), TableEntry{std::move(text), term});
        }
    }
    if (native) return f;
    if (const toml::array* labels = array_of(root, "glyph_label")) {
        for (const toml::value& e : *labels) {
            uint32_t a = 0;
            const std::string* hex = string_key(e, "src_hex");
            if (!hex || !u32_key(e, "glyph_label", "addr", &a)) continue;
            std::vector<uint8_t> src = hex_to_bytes(*hex);
            if (src.empty()) continue;
            std::string text = pick_text(e, lang);
            if (text.empty()) continue;
            uint32_t w = static_cast<uint32_t>(src.size());
            u32_key(e, "glyph_label", "width", &w);
            if (!a || !w || src.size() > w) continue;
            f.glyphs.push_back(GlyphLabel{a, w, std::move(src), std::move(text)});
        }
    }
    if (const toml::array* patches = array_of(root, "vram_patch")) {
        for (const toml::value& e : *patches) {
            const std::string* hex = string_key(e, "src_hex");
            if (!hex) continue;
            int64_t x = -1, y = -1, w = 0, h = 0;
            int_key(e, "x", &x), int_key(e, "y", &y), int_key(e, "w", &w), int_key(e, "h", &h);
            // Placed inside VRAM as written, before any narrowing can wrap a value into range.
            if (x < 0 || y < 0 || x > 1024 || y > 512 || w <= 0 || h <= 0 || w > 1024 - x || h > 512 - y) continue;
            VramPatch p{static_cast<int32_t>(x),
                        static_cast<int32_t>(y),
                        static_cast<int32_t>(w),
                        static_cast<int32_t>(h),
                        {},
                        {}};
            p.src = hex_to_halfwords(*hex);
            const std::string* dst = string_key(e, (lang + "_hex").c_str());
            if (!key(e, (lang + "_hex").c_str())) dst = string_key(e, "en_hex");
            if (dst) p.dst = hex_to_halfwords(*dst);
            const size_t n = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
            if (p.src.size() != n || p.dst.size() != n) continue;
            f.vram.push_back(std::move(p));
        }
    }
    if (const toml::array* seps = array_of(root, "msg_sep")) {
        for (const toml::value& e : *seps) {
            uint32_t addr = 0;
            if (u32_key(e, "msg_sep", "addr", &addr) && addr) f.seps.push_back(NulSep{addr});
        }
    }
    return f;
}

}  // namespace

void clear_tables_locked() {
    State& S = state();
    S.table.clear();
    S.glyph_labels.clear();
    S.msg_inplace.clear();
    S.msg_seps.clear();
    S.vram_patches.clear();
    S.glyph_pending = S.msg_inplace_pending = S.msg_sep_pending = S.vram_patch_n = 0;
    for (auto& [h, rec] : S.inv) rec.xl = false;
    S.skipped_files = 0;
}

void load_tables_locked() {
    State& S = state();
    clear_tables_locked();
    std::error_code ec;
    if (S.dir.empty() || !fs::exists(S.dir, ec)) {
        S.apply_armed = 0;
        update_dispatch_watch();
        return;
    }
    const bool native = S.lang.empty() || S.lang == "off" || S.lang == "jp";
    // Name order, so the later of two files holding one source text always wins.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(S.dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".toml") continue;
        std::error_code tec;
        const fs::file_status st = fs::status(it->path(), tec);
        if (fs::is_regular_file(st)) {
            files.push_back(it->path());
            continue;
        }
        // A folder, FIFO, device or broken link named like a table: said, not read.
        ++S.skipped_files;
        const char* what = tec || st.type() == fs::file_type::not_found ? "a link to nothing"
            : fs::is_directory(st)                                      ? "a folder"
            : st.type() == fs::file_type::fifo                          ? "a FIFO"
            : st.type() == fs::file_type::socket                        ? "a socket"
                                                                        : "a device";
        PSX_W(XLATE, "skipped %s: it is %s, not a regular file\n", it->path().filename().string().c_str(), what);
    }
    std::sort(files.begin(), files.end());
    size_t entries = 0, glyphs = 0, vram = 0, counted_files = 0;
    for (const fs::path& p : files) {
        FileTables f;
        try {
            // The size is checked before a byte is read: a huge file costs nothing.
            f = read_file(PSXVantroV4::toml_parse_file(p), S.lang, native);
        } catch (const std::exception& e) {
            // One line each: the parser's report runs over several, its first says what is wrong.
            ++S.skipped_files;
            std::string why = e.what();
            why = why.substr(0, why.find('\n'));
            const std::string prefix = p.string() + ": ";
            if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
            PSX_W(XLATE, "skipped %s: %s\n", p.filename().string().c_str(), why.c_str());
            continue;
        }
        for (auto& [h, e] : f.entries) S.table[h] = std::move(e);
        entries += f.entries.size();
        ++counted_files;
        for (auto& m : f.msgs) S.msg_inplace.push_back(std::move(m));
        if (native) continue;
        glyphs += f.glyphs.size();
        vram += f.vram.size();
        for (auto& g : f.glyphs) S.glyph_labels.push_back(std::move(g));
        for (auto& v : f.vram) S.vram_patches.push_back(std::move(v));
        for (auto& s : f.seps) S.msg_seps.push_back(s);
    }
    S.glyph_pending = static_cast<int>(S.glyph_labels.size());
    S.msg_inplace_pending = static_cast<int>(S.msg_inplace.size());
    S.msg_sep_pending = static_cast<int>(S.msg_seps.size());
    S.vram_patch_n = static_cast<int>(S.vram_patches.size());
    const bool any = !S.table.empty() || !S.glyph_labels.empty() || !S.vram_patches.empty() || !S.msg_inplace.empty() ||
        !S.msg_seps.empty();
    S.apply_armed = !native && any ? 1 : 0;
    for (auto& [h, rec] : S.inv) rec.xl = S.table.count(h) != 0;
    update_dispatch_watch();
    PSX_I(XLATE,
          "loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) in "
          "%s (lang=%s apply=%s)\n",
          entries, glyphs, vram, S.msg_inplace.size(), counted_files, S.dir.c_str(), S.lang.c_str(),
          S.apply_armed ? "on" : "off");
}

}  // namespace xlate
