#include "psx_relaunch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/plat_path.h"
#include "platform/plat_proc.h"

namespace {

bool cmdline_needs_quotes(const char* a) {
    if (!*a) return true;
    // A carriage return alone does not split an argument.
    return std::strpbrk(a, " \t\n\v\"") != nullptr;
}

// Emits one byte at pos when it fits with room left for the NUL.
struct CmdlineOut {
    char* buf;
    size_t cap;
    size_t pos = 0;
    void put(char c) {
        if (buf && pos + 1 < cap) buf[pos] = c;
        ++pos;
    }
    void put_n(char c, size_t n) {
        for (size_t i = 0; i < n; ++i) put(c);
    }
};

}  // namespace

extern "C" size_t psx_win_cmdline_quote(const char* arg, char* buf, size_t cap) {
    if (!arg) arg = "";
    CmdlineOut out{buf, cap};
    if (!cmdline_needs_quotes(arg)) {
        for (const char* p = arg; *p; ++p) out.put(*p);
    } else {
        out.put('"');
        const char* p = arg;
        for (;;) {
            size_t n = 0;
            while (*p == '\\') {
                ++n;
                ++p;
            }
            // Backslashes double only where the splitter would read them as
            // escapes: before a quote and before the closing quote.
            if (*p == '\0') {
                out.put_n('\\', 2 * n);
                break;
            }
            if (*p == '"') {
                out.put_n('\\', 2 * n + 1);
            } else {
                out.put_n('\\', n);
            }
            out.put(*p++);
        }
        out.put('"');
    }
    if (buf && cap > 0) buf[out.pos < cap ? out.pos : cap - 1] = '\0';
    return out.pos;
}

extern "C" char* psx_win_cmdline_join(int argc, const char* const* argv) {
    if (argc <= 0 || !argv) {
        char* empty = static_cast<char*>(std::malloc(1));
        if (empty) *empty = '\0';
        return empty;
    }
    size_t total = 1;
    for (int i = 0; i < argc; ++i) total += psx_win_cmdline_quote(argv[i], nullptr, 0) + (i + 1 < argc ? 1 : 0);
    char* line = static_cast<char*>(std::malloc(total));
    if (!line) return nullptr;
    size_t pos = 0;
    for (int i = 0; i < argc; ++i) {
        pos += psx_win_cmdline_quote(argv[i], line + pos, total - pos);
        if (i + 1 < argc) line[pos++] = ' ';
    }
    line[pos] = '\0';
    return line;
}

extern "C" void psx_relaunch_self_with(int argc, char** argv, const char* const* extra, int extra_count) {
    if (!argv || argc <= 0) return;
    if (extra_count < 0 || !extra) extra_count = 0;
    // The saved path, never /proc/self/exe: after a rebuild that would run the old image.
    const std::string& exe = plat_path_executable();
    if (exe.empty()) return;
    std::vector<std::string> args;
    try {
        args.reserve(size_t(argc) + size_t(extra_count));
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
        for (int i = 0; i < extra_count; ++i) args.emplace_back(extra[i] ? extra[i] : "");
    } catch (...) { return; }
    std::fflush(nullptr);
    SDL_Quit();
    // exec, like the immediate exit it stands for, runs no exit handlers.
    plat_proc_exec(exe, args);
}

extern "C" void psx_relaunch_self(int argc, char** argv) { psx_relaunch_self_with(argc, argv, nullptr, 0); }
