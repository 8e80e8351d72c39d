// The unit cache on disk: tier folders keyed by the code generator and the
// title configuration, the library file-name rule, the folder's segment, the
// ABI preflight that keeps libraries of another host ABI out of the index,
// BIOS-resident markers, and the path checks of published units.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "overlay/cache_prune.h"
#include "overlay/loader_state.h"
#include "overlay/unit_elf.h"
#include "platform/plat_file.h"
#include "vantro_atomic_file.h"

namespace ov {
namespace {

constexpr char LIB_EXT[] = ".so";
constexpr size_t LIB_EXT_LEN = 3;
// The short form is 8 digits, an underscore, 8 digits and ".so": 8 + 1 + 8 + 3 = 20 characters.
// The long form adds another underscore and group, 29 in all. The name parser picks the form by
// length alone, so the two must stay different.
constexpr size_t SHORT_NAME = 17 + LIB_EXT_LEN;  // 8 digits _ 8 digits .so
constexpr size_t LONG_NAME = 26 + LIB_EXT_LEN;   // three groups of 8
constexpr char RESIDENT_MARK[] = "psxvantro bios resident shard v1";
constexpr size_t RESIDENT_READ = 255;

// Holds 0 until overlay_backend_resolve has run, then 1 or 3. overlay_backend_name turns 0 into
// "auto".
int s_backend_active = 0;

bool ends_with(const char* s, const char* tail) {
    const size_t a = std::strlen(s), b = std::strlen(tail);
    return a >= b && std::strcmp(s + a - b, tail) == 0;
}

// warn_on_cgtag_mismatch builds the first four levels of this path by itself, so a change in the
// layout has to be made in both places.
void tier_folder(const char* backend, char* out, size_t cap) {
    char tag[64];
    overlay_cache_tag(L.config_hash, tag, sizeof tag);
    std::snprintf(out, cap, "%s/%s/%s/%s/%s", L.cache_dir, L.game_id, backend, PSX_OVERLAY_ARCH_ABI, tag);
}

// File names of a folder that look like unit libraries ("*_*.so"), sorted so
// that a scan does not depend on the directory's order.
std::vector<std::string> list_libraries(const char* folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder);
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        // Skipping names with a leading dot drops "." and ".." and also the ".abi_*.ok" markers of
        // the preflight.
        if (n[0] == '.' || !std::strchr(n, '_') || !ends_with(n, LIB_EXT)) continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

int64_t file_mtime(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) return 0;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The cache holds code this process maps: its folder is closed to everybody
// else. A folder of another user is left alone (its units are then refused).
void close_cache_folder(const char* dir) {
    struct stat st;
    // lstat does not follow a link, so a cache folder that is itself a symbolic link fails the
    // directory test and keeps its mode. A folder already at 0700 needs no chmod.
    if (::lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0777) == 0700)
        return;
    if (::chmod(dir, 0700) != 0)
        PSX_E(MAIN, "cannot close the overlay cache folder %s to other users: %s\n", dir, std::strerror(errno));
}

// Only success is remembered. While the folder does not exist realpath fails, and the next call
// tries again, so a cache created later is still picked up.
bool canonical_root() {
    if (L.cache_root_canon_ok) return true;
    close_cache_folder(L.cache_dir);
    char real[PATH_MAX];
    if (!::realpath(L.cache_dir, real) || std::strlen(real) >= sizeof L.cache_root_canon) return false;
    std::snprintf(L.cache_root_canon, sizeof L.cache_root_canon, "%s", real);
    L.cache_root_canon_ok = 1;
    return true;
}

void scan_one_cache_dir(const char* folder, int tier) {
    for (const std::string& name : list_libraries(folder)) {
        uint32_t base, crc;
        // list_libraries only looks for an underscore and the extension; this is where the lengths
        // and hex digits are checked.
        if (!psx_overlay_cache_name_parse(name.c_str(), &base, &crc)) continue;
        if (L.cache_idx_count >= CACHE_IDX_CAP) {
            loader_log(
                "*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED \xE2\x80\x94 their regions will "
                "run interpreted. Raise CACHE_IDX_CAP.",
                CACHE_IDX_CAP, folder);
            return;
        }
        char path[PATH_CAP];
        std::snprintf(path, sizeof path, "%s/%s", folder, name.c_str());
        // A path indexed by an earlier scan keeps its entry, with the state it has gathered, and
        // path_index_add never gets the same path twice from here.
        if (cache_index_find(path) >= 0) continue;
        OverlayCacheEntry& e = L.cache_idx[L.cache_idx_count++];
        // The slot may still hold an entry that abi_preflight_sweep moved away when it shortened
        // the table.
        std::memset(&e, 0, sizeof e);
        e.base = base;
        e.crc = crc;
        e.seg = folder_segment(path);
        e.mtime = file_mtime(path);
        e.tier = uint8_t(tier);
        e.loaded_seen_n = -1;
        std::snprintf(e.path, sizeof e.path, "%s", path);
        // The count has already grown, so the new entry sits at count - 1. Its path must be filled
        // in before this point, because it is what gets hashed here and compared in later lookups.
        path_index_add(L.cache_paths, e.path, L.cache_idx_count - 1);
        e.bios_resident = cache_path_is_bios_resident(path);
    }
}

// A library is kept when it maps and answers this host's ABI tag; a stale one
// leaves the index (not the disk: it may be mid-publication).
bool library_abi_ok(const char* path) {
    if (!canonical_root()) return false;
    UnitLibrary lib;
    std::string why;
    if (!unit_library_open(path, L.cache_root_canon, &lib, &why)) return false;
    auto fn = reinterpret_cast<PsxUnitAbiFn>(unit_library_symbol(lib.handle, "overlay_abi"));
    // A library without the symbol is refused. The call has to come before the close, since fn
    // points into the mapped library.
    const bool ok = fn && fn() == PSX_OVERLAY_ABI_TAG;
    unit_library_close(lib.handle);
    return ok;
}

// Opening every library is costly, so a folder that passes whole gets a marker named after the ABI
// tag, and later sweeps return as soon as they see it. Another tag means another marker name, so a
// host with a changed ABI checks the folder again.
void abi_preflight_sweep(const char* folder) {
    char marker[PATH_CAP + 32];
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", folder, PSX_OVERLAY_ABI_TAG);
    if (::access(marker, F_OK) == 0) return;
    struct stat st;
    if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    int rejected = 0, kept = 0;
    for (const std::string& name : list_libraries(folder)) {
        const size_t n = name.size();
        // Only length and underscores are tested, not the digits. A name the scan skipped can
        // therefore be opened here, and then cache_index_find returns -1 below.
        const bool shape = (n == SHORT_NAME && name[8] == '_') || (n == LONG_NAME && name[8] == '_' && name[17] == '_');
        if (!shape) continue;
        char path[PATH_CAP];
        std::snprintf(path, sizeof path, "%s/%s", folder, name.c_str());
        if (library_abi_ok(path)) {
            kept++;
            continue;
        }
        rejected++;
        L.libs_refused++;
        const int i = cache_index_find(path);
        if (i >= 0) {
            // The last entry fills the hole, so with 5 entries and i = 1, entry 4 moves to 1 and
            // the count becomes 4. Positions change, and emptying a single slot could cut a probe
            // chain, so the path index is rebuilt as a whole. An index kept across a sweep may
            // name another library.
            L.cache_idx[i] = L.cache_idx[L.cache_idx_count - 1];
            L.cache_idx_count--;
            cache_paths_rebuild();
        }
    }
    // With a rejection no marker is written: the stale files remain on disk, and the next sweep
    // has to test them again.
    if (rejected) {
        loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, folder);
        return;
    }
    // The file is empty because only its existence is tested. A folder that exists but holds no
    // libraries gets one too.
    vantro_atomic_file_store(marker, "", 0);
}

void scan_tier_cache_dirs(const char* backend, int tier) {
    char folder[PATH_CAP], sub[800];
    tier_folder(backend, folder, sizeof folder);
    // The scan must come before the sweep, which takes refused libraries out of the index the scan
    // has just filled.
    scan_one_cache_dir(folder, tier);
    abi_preflight_sweep(folder);
    // Libraries for KSEG0 lie directly in the tier folder, since folder_segment answers KSEG0 for
    // any folder name it does not know.
    for (const char* s : {"seg-kuseg", "seg-kseg1"}) {
        std::snprintf(sub, sizeof sub, "%s/%s", folder, s);
        scan_one_cache_dir(sub, tier);
        abi_preflight_sweep(sub);
    }
}

void warn_on_cgtag_mismatch(const char* backend) {
    char arch[PATH_CAP], own[64];
    std::snprintf(arch, sizeof arch, "%s/%s/%s/%s", L.cache_dir, L.game_id, backend, PSX_OVERLAY_ARCH_ABI);
    overlay_cache_tag(L.config_hash, own, sizeof own);
    DIR* d = ::opendir(arch);
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        // "cg" is how overlay_cache_tag starts each tag. The folder this build reads is passed
        // over, so only those of other tags are reported.
        if (std::strncmp(e->d_name, "cg", 2) != 0 || std::strcmp(e->d_name, own) == 0) continue;
        char folder[PATH_CAP + 256];
        std::snprintf(folder, sizeof folder, "%s/%s", arch, e->d_name);
        struct stat st;
        if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || list_libraries(folder).empty()) continue;
        loader_log(
            "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
            "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
            "overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include "
            "to match THIS build's framework.",
            backend, own, backend, e->d_name);
    }
    ::closedir(d);
}

}  // namespace

// Asked for every loaded library whenever the loader looks for one to load:
// equal bytes need no folding, and the folding is ASCII's, one character for
// one. The names of a cache share their folders and differ in their last
// characters, so the comparison runs from the end.
bool paths_equal(const char* a, const char* b) {
    const size_t n = std::strlen(a);
    if (std::strlen(b) != n) return false;
    // i is unsigned, so it is tested before it is decremented: the body sees n - 1 down to 0, and
    // an empty string skips the loop.
    for (size_t i = n; i-- > 0;) {
        char x = a[i], y = b[i];
        if (x == y) continue;
        if (x == '\\') x = '/';
        if (y == '\\') y = '/';
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// FNV-1a over the folded characters: paths equal as paths_equal has them hash the same.
uint32_t path_hash(const char* path) {
    // The folding has to stay the same as in paths_equal. If one changed alone, two spellings of a
    // path could get different hashes, and path_index_find would miss an entry that is there.
    uint32_t h = 2166136261u;
    for (const char* p = path; *p; p++) {
        char c = *p;
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed.
        h = (h ^ uint8_t(c)) * 16777619u;
    }
    return h;
}

// An index1 of 0 marks a free slot, so zeroing the array empties the table.
void path_index_clear(PathIndex& x) { std::memset(x.slot, 0, sizeof x.slot); }

// Linear probing: a taken slot sends the search to the next, wrapping at the end. The mask needs
// SLOTS to be a power of two, and the loop ends only if a slot is free, so the table must stay
// larger than the number of paths. Duplicates are not detected; look the path up first.
void path_index_add(PathIndex& x, const char* path, int32_t index) {
    const uint32_t h = path_hash(path);
    for (uint32_t s = h & (PathIndex::SLOTS - 1);; s = (s + 1) & (PathIndex::SLOTS - 1))
        if (x.slot[s].index1 == 0) {
            // Stored one higher, so that entry 0 becomes 1 and differs from a free slot.
            x.slot[s] = PathIndex::Slot{h, index + 1};
            return;
        }
}

int32_t path_index_find(const PathIndex& x, const char* path, const char* (*path_of)(int32_t)) {
    const uint32_t h = path_hash(path);
    // The first free slot ends the search, which is why entries are never cleared one by one. The
    // stored hash is compared first, so the strings are read only when it matches. path_of
    // supplies the text, as the slots hold no paths.
    for (uint32_t s = h & (PathIndex::SLOTS - 1); x.slot[s].index1; s = (s + 1) & (PathIndex::SLOTS - 1))
        if (x.slot[s].hash == h && paths_equal(path_of(x.slot[s].index1 - 1), path)) return x.slot[s].index1 - 1;
    return -1;
}

// Needed after any change that moves entries of L.cache_idx, since the slots refer to them by
// position.
void cache_paths_rebuild() {
    path_index_clear(L.cache_paths);
    for (int i = 0; i < L.cache_idx_count; i++) path_index_add(L.cache_paths, L.cache_idx[i].path, i);
}

int cache_index_find(const char* path) {
    return path_index_find(L.cache_paths, path, [](int32_t i) -> const char* { return L.cache_idx[i].path; });
}

// The folder that directly holds the library names its segment.
uint32_t folder_segment(const char* lib_path) {
    const char* slash = std::strrchr(lib_path, '/');
    if (!slash) return KSEG0;
    const char* start = slash;
    while (start > lib_path && start[-1] != '/') start--;
    // For "c/seg-kseg1/x.so" the last slash is at 11 and start walks back to 2, so n is 9 and
    // start[8] is '1': KSEG1.
    const size_t n = size_t(slash - start);
    if (n == 9 && strncasecmp(start, "seg-kuseg", 9) == 0) return KUSEG;
    if (n == 9 && strncasecmp(start, "seg-kseg", 8) == 0) return start[8] == '1' ? KSEG1 : KSEG0;
    return KSEG0;
}

int tier_of_path(const char* path) {
    const int ci = cache_index_find(path);
    // An indexed library has the tier its scan gave it; the folder names are consulted only for
    // other paths.
    if (ci >= 0) return L.cache_idx[ci].tier;
    int tier = 0;
    const char* p = path;
    while (*p) {
        const char* e = p;
        while (*e && *e != '/') e++;
        const size_t n = size_t(e - p);
        // Whole components are compared, so "gcc-old" does not count. "gcc" returns at once while
        // "tcc" is only noted, so "tcc/a/gcc/b.so" gives 2. With neither the answer is 0.
        if (n == 3 && strncasecmp(p, "gcc", 3) == 0) return 2;
        if (n == 3 && strncasecmp(p, "tcc", 3) == 0) tier = 1;
        p = *e ? e + 1 : e;
    }
    return tier;
}

// out_canon must have room for PATH_CAP bytes. It may already be written when the answer is 0, so
// use it only after a 1.
int published_path_valid(const char* path, char* out_canon) {
    if (!L.active || !path || !path[0]) return 0;
    if (!canonical_root()) {
        loader_log("publication rejected: cache root %s does not canonicalize", L.cache_dir);
        return 0;
    }
    // Links and ".." are resolved before the containment test, which then compares two canonical
    // paths. realpath needs the file to exist, so a library has to be in place before it is
    // announced.
    if (!overlay_path_canonicalize(path, out_canon, PATH_CAP)) return 0;
    if (!path_inside_root(out_canon, L.cache_root_canon)) return 0;
    const char* name = std::strrchr(out_canon, '/');
    return name && psx_overlay_cache_name_parse(name + 1, nullptr, nullptr) ? 1 : 0;
}

const char* cache_root_canon() { return canonical_root() ? L.cache_root_canon : nullptr; }

void cache_note_use(const char* path) {
    if (!path || !L.game_id[0]) return;
    const std::string p = path;
    // The path may be spelled under the configured root or under the canonical one, so both are
    // tried and the first match is recorded.
    for (const char* root : {static_cast<const char*>(L.cache_dir), cache_root_canon()}) {
        if (!root || !root[0]) continue;
        const std::string title = std::string(root) + "/" + L.game_id;
        // The slash test keeps title "AB" from claiming a file of "ABC", and the length test
        // demands a name after the slash.
        if (p.size() <= title.size() + 1 || p.compare(0, title.size(), title) != 0 || p[title.size()] != '/') continue;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // overlay_cache_prune reads these lines back: time, one space, then the path relative to
        // the title folder. It looks libraries up by that same relative path, so both sides must
        // agree on it.
        const std::string line =
            std::to_string(int64_t(now.tv_sec) * 1000000000 + now.tv_nsec) + " " + p.substr(title.size() + 1) + "\n";
        const std::string record = title + "/" + ovworker::k_overlay_cache_use_file;
        // O_APPEND puts each record at the current end of the file. The title folder is not
        // created here; without it the open fails and the use goes unrecorded.
        const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        // One write of a short line: records of two runtimes at once stay whole.
        if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
            loader_log("cannot note the use of %s", path);
        ::close(fd);
        return;
    }
}

void scan_cache_dir_tiers() {
    // gcc goes first, so its libraries take the places in the index before tcc's when there is not
    // room for all.
    scan_tier_cache_dirs("gcc", 2);
    scan_tier_cache_dirs("tcc", 1);
    if (L.cache_idx_count == 0) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
}

}  // namespace ov

using namespace ov;

extern "C" {

// Reads exactly 8 digits and ignores what follows, which is the caller's to check. A shorter
// string fails at its terminator, before anything beyond it is read, and null fails at once. value
// is written only on success.
int parse_hex8(const char* text, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        const char c = text ? text[i] : 0;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        // Each digit shifts in 4 bits, so eight fill the 32 exactly: "0000001F" goes through 1 to
        // 0x1F.
        v = (v << 4) | uint32_t(d);
    }
    if (value) *value = v;
    return 1;
}

// "80010000_0000ABCD.so" gives base 0x80010000 and crc 0xABCD. The third group of a long name must
// be valid hex but is not handed out. Either output may be null, and neither is touched on
// failure.
int psx_overlay_cache_name_parse(const char* name, uint32_t* base, uint32_t* crc) {
    if (!name) return 0;
    const size_t n = std::strlen(name);
    uint32_t b, c, third;
    // The length is settled first, so the fixed offsets below stay inside the string.
    if (n == SHORT_NAME) {
        if (name[8] != '_' || !parse_hex8(name, &b) || !parse_hex8(name + 9, &c)) return 0;
    } else if (n == LONG_NAME) {
        if (name[8] != '_' || name[17] != '_' || !parse_hex8(name, &b) || !parse_hex8(name + 9, &c) ||
            !parse_hex8(name + 18, &third))
            return 0;
    } else {
        return 0;
    }
    if (std::strcmp(name + n - LIB_EXT_LEN, LIB_EXT) != 0) return 0;
    if (base) *base = b;
    if (crc) *crc = c;
    return 1;
}

const char* overlay_cache_title_folder(const char* serial) { return serial && serial[0] ? serial : "game"; }

// The tag names the folder under the ABI level. A change in the generator's version or hash, the
// title configuration or the flags selects another folder, and units already built stay where they
// are, unread.
void overlay_cache_tag(uint32_t config_hash, char* out, size_t cap) {
    std::snprintf(out, cap, "cg%d_%08x_gc%08x_f%u", PSX_OVERLAY_CODEGEN_VERSION, PSX_OVERLAY_CODEGEN_HASH, config_hash,
                  PSX_OVERLAY_CACHE_FLAGS);
}

int overlay_path_canonicalize(const char* path, char* out, size_t cap) {
    char real[PATH_MAX];
    if (!path || !::realpath(path, real)) return 0;
    const size_t n = std::strlen(real);
    // The terminator counts: with cap 16 the longest path that fits has 15 characters. out is not
    // written on failure.
    if (n == 0 || n + 1 > cap) return 0;
    std::memcpy(out, real, n + 1);
    return 1;
}

int cache_path_is_bios_resident(const char* path) {
    const size_t n = path ? std::strlen(path) : 0;
    if (n < LIB_EXT_LEN || std::strcmp(path + n - LIB_EXT_LEN, LIB_EXT) != 0) return 0;
    char marker[800];
    // The extension is replaced, not extended: "a/x.so" has its marker at "a/x.resident".
    std::snprintf(marker, sizeof marker, "%.*s.resident", int(n - LIB_EXT_LEN), path);
    std::FILE* f = plat_file_fopen_read(marker);
    if (!f) return 0;
    char buf[RESIDENT_READ + 1];
    const size_t got = std::fread(buf, 1, RESIDENT_READ, f);
    std::fclose(f);
    // got is at most 255, and the buffer has one byte more for this terminator.
    buf[got] = 0;
    for (size_t i = 0; i < got; i++)
        if (!buf[i]) buf[i] = ' ';  // a zero byte must not end the search early
    return std::strstr(buf, RESIDENT_MARK) ? 1 : 0;
}

// The environment wins over the configuration. With "gcc" configured, "auto" in the environment
// and no gcc present, the result is 3. An unknown environment value leaves result at -1 and the
// configuration decides. The answer is always 1 or 3, as "auto-no-gcc" is settled to 3.
int overlay_backend_resolve(const char* configured, int gcc_present) {
    int req = 0;
    if (configured && !std::strcmp(configured, "gcc")) req = 1;
    else if (configured && !std::strcmp(configured, "tcc")) req = 3;
    else if (configured && !std::strcmp(configured, "auto-no-gcc")) req = 4;
    int result = -1;
    const char* env = psx_env_get("PSX_OVERLAY_BACKEND");
    if (env && env[0]) {
        if (!std::strcmp(env, "gcc")) result = 1;
        else if (!std::strcmp(env, "tcc") || !std::strcmp(env, "auto-no-gcc")) result = 3;
        else if (!std::strcmp(env, "auto")) result = gcc_present ? 1 : 3;
    }
    if (result < 0) {
        if (req == 4) result = 3;
        else if (req == 1 || req == 3) result = req;
        else result = gcc_present ? 1 : 3;
    }
    s_backend_active = result;
    return result;
}

const char* overlay_backend_name(int code) {
    switch (code) {
    case 1: return "gcc";
    case 3: return "tcc";
    case 4: return "auto-no-gcc";
    default: return "auto";
    }
}

int overlay_backend_active(void) { return s_backend_active; }

}  // extern "C"
