// What finished compiles saw: the capture store as it was when each such run
// started and the command it ran, the last few kept in the cache folder. A
// start that finds the store as one of them has nothing new to compile and
// skips the compile command (a run costs its interpreter's start-up even when
// every unit is in place). Each session writes the store again with what it
// interpreted, which, once its code is native, is mostly what an earlier
// session left too.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "overlay/autocompile_internal.h"

namespace ovac {
namespace {

constexpr char MARK_NAME[] = "/.compiled-store";
constexpr size_t MARKS_KEPT = 64;

uint64_t fnv1a(const char* s) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (; *s; s++) h = (h ^ uint8_t(*s)) * 0x100000001B3ull;
    return h;
}

bool mark_path(char* out, size_t cap) {
    if (!S.cache_dir[0]) return false;
    return std::snprintf(out, cap, "%s%s", S.cache_dir, MARK_NAME) < int(cap);
}

}  // namespace

// By content: every session's end writes the store again, mostly with the same captures.
bool store_identity(char* out, size_t cap) {
    if (!S.captures[0]) return false;
    std::FILE* f = std::fopen(S.captures, "rb");
    if (!f) return false;
    uint64_t h = 0xCBF29CE484222325ull, size = 0;
    unsigned char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0; size += n)
        for (size_t i = 0; i < n; i++) h = (h ^ buf[i]) * 0x100000001B3ull;
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok || size == 0) return false;
    std::snprintf(out, cap, "store %s size %llu content %016llx command %016llx\n", S.captures,
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(fnv1a(S.cmd)));
    return true;
}

void note_store_compiled(const char* identity) {
    char path[600], tmp[640];
    if (!identity || !identity[0] || !mark_path(path, sizeof path)) return;
    std::vector<std::string> kept{identity};
    if (std::FILE* f = std::fopen(path, "rb")) {
        char line[sizeof S.run_store];
        while (kept.size() < MARKS_KEPT && std::fgets(line, sizeof line, f))
            if (std::strcmp(line, identity) != 0) kept.emplace_back(line);
        std::fclose(f);
    }
    std::snprintf(tmp, sizeof tmp, "%s.%d", path, int(::getpid()));
    std::FILE* f = std::fopen(tmp, "wb");
    if (!f) return;
    bool ok = true;
    for (const std::string& k : kept) ok = ok && std::fputs(k.c_str(), f) >= 0;
    if (std::fclose(f) != 0 || !ok || std::rename(tmp, path) != 0) std::remove(tmp);
}

}  // namespace ovac

using namespace ovac;

extern "C" int autocompile_store_compiled(void) {
    char now[sizeof S.run_store], path[600], line[sizeof S.run_store];
    if (!store_identity(now, sizeof now) || !mark_path(path, sizeof path)) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    bool seen = false;
    while (!seen && std::fgets(line, sizeof line, f)) seen = std::strcmp(now, line) == 0;
    std::fclose(f);
    return seen ? 1 : 0;
}
