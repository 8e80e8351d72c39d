// The game options reply: which options the title's file names and what
// guest RAM holds at each of them right now.
#include "debug/debug_game_options.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "debug/debug_internal.h"
#include "psx_memory.h"

namespace {

// The last note handed over, with m guarding all the other members. Until the first note the
// options are empty and the reply lists no fields.
struct Noted {
    std::mutex m;
    PSXVantroV4::GameOptions options;
    std::string path;
    bool have_file = false, rejected = false;
};
Noted& noted() {
    // Never deleted, so the note stays usable even while static objects are destroyed at exit.
    static Noted* n = new Noted();
    return *n;
}

// A 1- or 2-byte value of main RAM; false outside it.
bool ram_value(uint32_t addr, int32_t size, int64_t* out) {
    // The masked address is at most 0x1FFFFFFF, so adding the size below cannot wrap. 0x80010000
    // reads RAM offset 0x10000.
    const uint32_t a = addr & 0x1FFFFFFFu;
    if (!g_psx_ram || size < 1 || size > 2 || a + uint32_t(size) > g_psx_ram_size) return false;
    *out = size == 1 ? g_psx_ram[a] : int64_t(g_psx_ram[a] | g_psx_ram[a + 1] << 8);
    return true;
}

std::string escaped(const std::string& s) {
    std::string o;
    for (const char c : s) {
        // Control bytes turn into spaces instead of escapes, so the text stays a legal JSON string
        // but need not match the original exactly.
        if (c == '"' || c == '\\') o += '\\', o += c;
        else if (static_cast<unsigned char>(c) < 0x20) o += ' ';
        else o += c;
    }
    return o;
}

}  // namespace

void game_options_debug_note(const PSXVantroV4::GameOptions& options, const std::string& path, bool have_file,
                             bool rejected) {
    Noted& n = noted();
    // Held over all four assignments, so a reply cannot pair new options with an old path.
    std::lock_guard<std::mutex> l(n.m);
    n.options = options, n.path = path, n.have_file = have_file, n.rejected = rejected;
}

int game_options_debug_json(char* buf, size_t size) {
    Noted& n = noted();
    std::lock_guard<std::mutex> l(n.m);
    std::string s = "{\"count\":" + std::to_string(n.options.options.size()) +
                    ",\"have_file\":" + (n.have_file ? "1" : "0") + ",\"fopen\":" + (n.have_file ? "1" : "0") +
                    ",\"matched\":" + std::to_string(n.options.options.size()) +
                    ",\"rejected\":" + (n.rejected ? "1" : "0") + ",\"version_rejected\":0,\"format_version\":0" +
                    ",\"path\":\"" + escaped(n.path) + "\",\"fields\":[";
    bool first = true;
    for (const PSXVantroV4::GameOption& o : n.options.options) {
        int64_t cur = 0;
        const bool loaded = ram_value(o.addr, o.size, &cur);
        // The range is inclusive: with 0 to 3, a value of 3 is valid and 4 is not. An option that
        // could not be read is never valid and shows cur as 0.
        const bool valid = loaded && (!o.has_range || (cur >= o.min && cur <= o.max));
        char e[320];
        std::snprintf(e, sizeof e, "%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%lld,\"max\":%lld,"
                                   "\"loaded\":%d,\"valid\":%d,\"cur\":%lld}",
                      first ? "" : ",", escaped(o.name.substr(0, 64)).c_str(), o.addr, o.size,
                      static_cast<long long>(o.min), static_cast<long long>(o.max), loaded ? 1 : 0, valid ? 1 : 0,
                      static_cast<long long>(cur));
        // Entries go in whole or not at all; the 3 keeps room for the closing "]}" and the
        // terminator. After a stop here, count still gives the full number of options.
        if (s.size() + std::strlen(e) + 3 >= size) break;
        s += e;
        first = false;
    }
    s += "]}";
    const int len = std::snprintf(buf, size, "%s", s.c_str());
    return len;
}

void handle_game_options(uint32_t id, const char*) {
    char b[3072];
    game_options_debug_json(b, sizeof b);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", int32_t(id), b);
}
