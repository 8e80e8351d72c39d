/*
 * Carries chosen guest RAM values from one run to the next. Configuring fills the field list and
 * matches the saved-values file against it; the vertical blank then watches each field until the
 * game changes it, and may put the saved value over the game's. Saving collects the current values
 * into a new file. All of them share one store, and each public function holds its mutex
 * throughout, so the helpers here must not lock it again.
 */
#include "host/game_options_store.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "common/json_writer.h"
#include "config/toml_front.h"
#include "config/toml_util.h"
#include "psx_memory.h"
#include "common/log.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kFormatVersion = 1;

// A field's progress runs one way: snapped at the first readable vertical blank, then written once
// RAM differs from at_start. Only configuring again resets it.
struct Field {
    std::string name;
    uint32_t addr = 0;
    int32_t size = 1;
    int64_t min = 0, max = 0;
    bool has_range = false;
    bool loaded = false;  // the saved-values file held a value for it
    int64_t saved = 0;
    bool snapped = false;  // RAM's value at the game's start was taken
    int64_t at_start = 0;
    bool written = false;  // the game stored its own value since (or ours was put back)
    bool applied = false;
};

struct Store {
    std::mutex m;
    std::vector<Field> fields;
    std::string path;
    bool have_file = false, fopen = false, version_rejected = false;
    int matched = 0, rejected = 0;
    int64_t format_version = 0;
};
// Allocated once and never deleted, so a save running as an exit handler still finds a live mutex
// and field list, whatever the order of static destruction.
Store& store() {
    static Store* s = new Store();
    return *s;
}

// Masking drops the segment bits, so 0x80012344 and 0xA0012344 both read offset 0x12344. Two-byte
// values are little-endian and unsigned: bytes 0x34, 0x12 give 0x1234. Returns false and leaves
// out untouched when there is no RAM or the field would run past its end.
bool ram_value(const Field& f, int64_t* out) {
    const uint32_t a = f.addr & 0x1FFFFFFFu;
    if (!g_psx_ram || a >= g_psx_ram_size || a + uint32_t(f.size) > g_psx_ram_size) return false;
    *out = f.size == 1 ? g_psx_ram[a] : int64_t(g_psx_ram[a] | g_psx_ram[a + 1] << 8);
    return true;
}

void ram_put(const Field& f, int64_t v) {
    const uint32_t a = f.addr & 0x1FFFFFFFu;
    if (!g_psx_ram || a >= g_psx_ram_size || a + uint32_t(f.size) > g_psx_ram_size) return;
    g_psx_ram[a] = uint8_t(v);
    if (f.size == 2) g_psx_ram[a + 1] = uint8_t(v >> 8);
}

bool in_range(const Field& f, int64_t v) {
    if (f.has_range) return v >= f.min && v <= f.max;
    return v >= 0 && v <= (f.size == 1 ? 0xFF : 0xFFFF);
}

// The saved-values file: format_version, then one [[value]] per field.
void read_saved(Store& s) {
    std::error_code ec;
    s.have_file = fs::exists(s.path, ec);
    if (!s.have_file) return;
    std::string bytes, why;
    if (PSXVantroV4::config_read_file(s.path, bytes, &why) != PSXVantroV4::ConfigFileRead::ok) {
        PSX_I(MAIN, "game options file %s not read: %s\n", s.path.c_str(), why.c_str());
        return;
    }
    s.fopen = true;
    try {
        const toml::value root = PSXVantroV4::toml_parse_text(bytes, s.path);
        PSXVantroV4::toml_key_int(root, "format_version", s.format_version);
        if (s.format_version != kFormatVersion) {
            s.version_rejected = true;
            PSX_I(MAIN, "game options file %s has format_version %lld (want %lld); its values are not used\n",
                  s.path.c_str(), static_cast<long long>(s.format_version), static_cast<long long>(kFormatVersion));
            return;
        }
        const toml::value* list = PSXVantroV4::toml_find(root, "value");
        if (!list) return;
        for (const toml::value& e : list->as_array()) {
            std::string name, addr_text;
            int64_t size = 0, value = 0;
            const bool whole = PSXVantroV4::toml_key_string(e, "name", name) &&
                PSXVantroV4::toml_key_string(e, "addr", addr_text) && PSXVantroV4::toml_key_int(e, "size", size) &&
                PSXVantroV4::toml_key_int(e, "value", value);
            uint32_t addr = 0;
            // A malformed address is caught here, so that it spoils one entry and not the rest of
            // the list; the outer catch would end the reading.
            try {
                if (whole) addr = PSXVantroV4::parse_hex(addr_text, "game options value addr");
            } catch (const std::exception&) { addr = 0; }
            Field* hit = nullptr;
            // Name, address and size must all agree, so a saved value is not put into a field that
            // has since moved or changed width. A field already loaded is passed over: of two
            // entries for the same field the first wins and the second counts as rejected.
            for (Field& f : s.fields)
                if (whole && !f.loaded && f.name == name && f.addr == addr && f.size == size) hit = &f;
            // A value for a field the title no longer names, or out of its range, is dropped.
            if (!hit || !in_range(*hit, value)) {
                ++s.rejected;
                continue;
            }
            hit->loaded = true;
            hit->saved = value;
            ++s.matched;
        }
    } catch (const std::exception& e) { PSX_I(MAIN, "game options file %s not read: %s\n", s.path.c_str(), e.what()); }
}

}  // namespace

void game_options_configure(int count, const uint32_t* addrs, const int32_t* sizes, const char* const* names,
                            const int64_t* mins, const int64_t* maxs, const char* path) {
    Store& s = store();
    std::lock_guard<std::mutex> l(s.m);
    s.fields.clear();
    s.have_file = s.fopen = s.version_rejected = false;
    s.matched = s.rejected = 0;
    s.format_version = 0;
    s.path = path ? path : "";
    for (int i = 0; i < count; i++) {
        Field f;
        f.name = names[i] ? names[i] : "";
        f.addr = addrs[i];
        // Any size other than 2 is handled as one byte.
        f.size = sizes[i] == 2 ? 2 : 1;
        f.min = mins[i];
        f.max = maxs[i];
        // Both bounds 0 mean no range, so the limits become 0..255 for one byte and 0..65535 for
        // two.
        f.has_range = mins[i] != 0 || maxs[i] != 0;
        s.fields.push_back(f);
    }
    // Runs after the loop because saved entries are matched against the finished field list.
    if (count > 0 && !s.path.empty()) read_saved(s);
}

void game_options_vblank(bool game_started, bool apply) {
    Store& s = store();
    std::lock_guard<std::mutex> l(s.m);
    if (!game_started) return;
    for (Field& f : s.fields) {
        int64_t now = 0;
        if (f.written || !ram_value(f, &now)) continue;
        // The first readable value is only the baseline. With 0 at the start and 9 saved, nothing
        // happens while RAM holds 0; when the game stores 5, the 9 replaces it. From then on the
        // field is skipped, so a later change by the player stands.
        if (!f.snapped) {
            f.snapped = true;
            f.at_start = now;
            continue;
        }
        if (now == f.at_start) continue;
        // The game has stored its own first value: the player's saved one goes over it, once.
        f.written = true;
        if (apply && f.loaded) {
            ram_put(f, f.saved);
            f.applied = true;
        }
    }
}

void game_options_save_now(void) {
    Store& s = store();
    std::lock_guard<std::mutex> l(s.m);
    // A file with another format_version is left untouched, since writing here would replace it
    // with this format.
    if (s.fields.empty() || s.path.empty() || s.version_rejected) return;
    std::string out = fmt::format("format_version = {}\n", kFormatVersion);
    int kept = 0;
    for (const Field& f : s.fields) {
        int64_t v = f.saved;
        bool have = f.loaded;
        // RAM counts only after the game has written the field and while the value is in range;
        // otherwise the loaded value is written again. A loaded 3 thus survives a run that ends
        // before the game sets its options. A field with neither is left out.
        if (int64_t now = 0; f.written && ram_value(f, &now) && in_range(f, now)) v = now, have = true;
        if (!have) continue;
        // The address is written as configured, segment bits included, because the reader compares
        // it unmasked.
        out += fmt::format("\n[[value]]\nname = {}\naddr = \"0x{:08X}\"\nsize = {}\nvalue = {}\n",
                           PSXVantroV4::toml_quote(f.name), f.addr, f.size, v);
        ++kept;
    }
    if (!kept) return;  // nothing the game wrote yet: an older file stays as it is
    std::string why;
    if (!PSXVantroV4::config_write_file(s.path, out, &why))
        PSX_I(MAIN, "game options not saved to %s: %s\n", s.path.c_str(), why.c_str());
}

std::string game_options_status_json() {
    Store& s = store();
    std::lock_guard<std::mutex> l(s.m);
    JsonWriter w;
    w.begin_object().member("count", uint64_t(s.fields.size())).member("have_file", s.have_file ? 1 : 0);
    w.member("fopen", s.fopen ? 1 : 0).member("matched", s.matched).member("rejected", s.rejected);
    w.member("version_rejected", s.version_rejected ? 1 : 0).member("format_version", s.format_version);
    w.member("path", s.path).key("fields").begin_array();
    for (const Field& f : s.fields) {
        int64_t cur = 0;
        // An unreadable field reports cur 0 and valid 0, which tells it apart from a field that
        // really holds 0.
        const bool readable = ram_value(f, &cur);
        w.begin_object().member("name", f.name).key("addr").hex(f.addr).member("size", f.size);
        w.member("min", f.min).member("max", f.max).member("loaded", f.loaded ? 1 : 0);
        w.member("valid", readable && in_range(f, cur) ? 1 : 0).member("cur", cur);
        w.member("applied", f.applied ? 1 : 0).end_object();
    }
    return w.end_array().end_object().take();
}
