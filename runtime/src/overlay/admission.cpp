// Which units may load: unit lines (a library's path below the game's cache
// folder), the admission list a replay plays back with, units published
// while the game runs (prepared on the publisher's thread, committed on the
// emulation thread), the code set, the interpreted seal and the load freeze.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "overlay/loader_state.h"
#include "overlay/unit_elf.h"
#include "overlay/overlay_debug_face.h"
#include "psx_resim.h"
#include "platform/plat_file.h"

// A unit opened ahead of its load. Whoever holds the record must pass it to a commit or to
// overlay_loader_discard_prepared; both free it, so it must not be used afterwards.
struct OverlayPreparedUnit {
    ov::UnitLibrary* lib;  // null once taken
    char path[ov::PATH_CAP];
};

namespace ov {
namespace {

// Bit 0 of the gate is the seal and the bits above count running preparations in steps of 2, so
// two preparations read 4. Sealing succeeds only from 0 and entering only while unsealed, so both
// are never set together.
constexpr uint32_t GATE_SEALED = 1u;
constexpr uint32_t GATE_PREPARING = 2u;

// Gives atomic access to a plain field, because publisher threads and the emulation thread both
// change it.
std::atomic_ref<uint32_t> gate() { return std::atomic_ref<uint32_t>(L.session_gate); }

// Each successful call needs one gate_leave, or the gate never returns to 0 and can no longer be
// sealed.
bool gate_enter() {
    uint32_t g = gate().load();
    do {
        if (g & GATE_SEALED) return false;
    } while (!gate().compare_exchange_weak(g, g + GATE_PREPARING));
    return true;
}

void gate_leave() { gate().fetch_sub(GATE_PREPARING); }

bool sep(char c) { return c == '/' || c == '\\'; }

bool lines_equal(const char* a, const char* b) { return paths_equal(a, b); }

bool admitted(const char* line) {
    for (int i = 0; i < L.admit_n; i++)
        if (lines_equal(L.admit[i], line)) return true;
    return false;
}

// A library path already loaded whose unit line equals line.
bool line_loaded(const char* line) {
    char have[PATH_CAP];
    for (int i = 0; i < L.nloaded_paths; i++) {
        unit_line(L.loaded_paths[i], have);
        if (lines_equal(have, line)) return true;
    }
    return false;
}

void free_prepared(OverlayPreparedUnit* rec) {
    if (!rec) return;
    // A commit that took the library leaves null here, so only the record is freed.
    if (rec->lib) {
        unit_library_close(rec->lib->handle);
        delete rec->lib;
    }
    delete rec;
}

}  // namespace

// Cuts everything up to and including the game's folder and turns backslashes into slashes. With
// game id "GAME", "/cache/game/a/b.so" becomes "a/b.so". Without a match the whole path is kept.
// out must hold PATH_CAP bytes; longer lines are cut.
size_t unit_line(const char* path, char* out) {
    std::string g = L.game_id;
    while (!g.empty() && sep(g.back())) g.pop_back();
    const char* from = path;
    if (!g.empty()) {
        const size_t n = g.size();
        for (const char* p = path; *p; p++) {
            // The folder must follow a separator, so a path that starts with the game id itself is
            // not shortened.
            if (!sep(*p)) continue;
            bool match = true;
            for (size_t i = 0; i < n && match; i++) {
                const char a = p[1 + i], b = g[i];
                // A terminator in p ends the match, so the comparison never reads past the path.
                match = a && (sep(a) && sep(b) ? true : std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)));
            }
            // No break here: when the folder name occurs more than once, the last one wins.
            if (match && sep(p[1 + n])) from = p + 2 + n;
        }
    }
    size_t k = 0;
    for (; from[k] && k < PATH_CAP - 1; k++) out[k] = from[k] == '\\' ? '/' : from[k];
    out[k] = 0;
    return k;
}

int unit_line_admitted(const char* path) {
    char line[PATH_CAP];
    unit_line(path, line);
    return admitted(line) ? 1 : 0;
}

}  // namespace ov

using namespace ov;

extern "C" {

size_t overlay_unit_line(const char* path, char* out) { return unit_line(path ? path : "", out); }

// Rewrites a line recorded on another platform into this host's form: "x/win-a/u.dll" becomes
// "x/", the host's architecture folder, then "/u.so". Lines without a known architecture folder or
// library extension pass unchanged. Returns 0 if the result and its terminator do not fit.
int overlay_loader_unit_local(const char* line, char* out, size_t size) {
    if (!line || !out || !size) return 0;
    std::string s = line;
    const size_t a = s.find_first_of("/\\");
    const size_t b = a == std::string::npos ? a : s.find_first_of("/\\", a + 1);
    if (b != std::string::npos) {
        const std::string arch = s.substr(a + 1, b - a - 1);
        // The minimum lengths require at least one character after the dash.
        const bool arch_ok = (arch.size() >= 5 && arch.rfind("win-", 0) == 0) ||
            (arch.size() >= 7 && (arch.rfind("linux-", 0) == 0 || arch.rfind("macos-", 0) == 0));
        const size_t dot = s.rfind('.');
        // A dot before the second separator belongs to a folder name and is not an extension.
        const std::string ext = dot == std::string::npos || dot < b ? "" : s.substr(dot);
        if (arch_ok && (ext == ".dll" || ext == ".so")) {
            s = s.substr(0, a + 1) + PSX_OVERLAY_ARCH_ABI + s.substr(b, dot - b) + ".so";
        }
    }
    if (s.size() + 1 > size) return 0;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 1;
}

// Starts with an empty list, so until lines are added nothing is admitted.
void overlay_loader_admit_begin(void) {
    overlay_loader_admit_end();
    L.admit_on = 1;
}

void overlay_loader_admit_end(void) {
    for (int i = 0; i < L.admit_n; i++) std::free(L.admit[i]);
    std::free(L.admit);
    L.admit = nullptr;
    L.admit_n = L.admit_cap = 0;
    L.admit_on = 0;
}

// Returns 1 if the line is on the list afterwards, duplicates included. Lines are stored in local
// form, which is what unit lines of this host's libraries are compared with.
int overlay_loader_admit(const char* line) {
    if (!L.admit_on || !line || !line[0]) return 0;
    char local[PATH_CAP];
    if (!overlay_loader_unit_local(line, local, sizeof local)) return 0;
    if (admitted(local)) return 1;
    if (L.admit_n == L.admit_cap) {
        const int cap = L.admit_cap ? L.admit_cap * 2 : 256;
        auto** grown = static_cast<char**>(std::realloc(L.admit, size_t(cap) * sizeof(char*)));
        // A failed realloc leaves the old block in place, so the list stays usable.
        if (!grown) return 0;
        L.admit = grown;
        L.admit_cap = cap;
    }
    char* copy = strdup(local);
    if (!copy) return 0;
    L.admit[L.admit_n++] = copy;
    return 1;
}

void overlay_loader_admit_rescan(void) {
    // The flag is raised only for the length of this one rescan.
    L.rescan_admitted = 1;
    overlay_loader_rescan();
    L.rescan_admitted = 0;
}

int overlay_loader_unit_present(const char* line) {
    // Refusing ".." keeps the path built below from climbing out of the game's cache folder.
    if (!line || !line[0] || std::strstr(line, "..") || !L.active) return 0;
    char local[PATH_CAP];
    if (!overlay_loader_unit_local(line, local, sizeof local)) return 0;
    // A loaded unit counts as present even if its file has gone since.
    if (line_loaded(local)) return 1;
    char path[PATH_CAP * 2];
    std::snprintf(path, sizeof path, "%s/%s/%s", L.cache_dir, L.game_id, local);
    std::FILE* f = plat_file_fopen_read(path);
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

// Returns 0 if the unit is not present, 1 if it is loaded, and -1 if it is present but could not
// be loaded.
int overlay_loader_load_unit(const char* line) {
    if (!overlay_loader_unit_present(line)) return 0;
    char local[PATH_CAP];
    if (!overlay_loader_unit_local(line, local, sizeof local)) return -1;
    if (line_loaded(local)) return 1;
    // The commit makes the same test; doing it here first avoids opening a library only to close
    // it.
    if (L.load_freeze || (L.session_gate & GATE_SEALED) || psx_resim_netplay()) return -1;
    char path[PATH_CAP * 2];
    std::snprintf(path, sizeof path, "%s/%s/%s", L.cache_dir, L.game_id, local);
    OverlayPreparedUnit* rec = overlay_loader_prepare_published(path);
    OverlaySpanScope span(kSpanPublishCommit);
    // The inner function is called directly because on_request must be 1 to pass an active
    // admission list. A failed preparation arrives as null and yields 0, hence -1 below.
    const int r = overlay_loader_commit_published_impl(rec, 1);
    span.arg = uint32_t(r);
    return r > 0 ? 1 : -1;
}

// Opens the library while counted in the gate, so the interpreted seal cannot be set meanwhile.
// The count ends on return, so a seal may still come before the commit, which checks again.
// Returns null on any failure.
OverlayPreparedUnit* overlay_loader_prepare_published(const char* path) {
    OverlaySpanScope span(kSpanAcPrepareImage);
    if (!gate_enter()) return nullptr;
    OverlayPreparedUnit* rec = nullptr;
    char canon[PATH_CAP];
    const char* root = published_path_valid(path, canon) ? cache_root_canon() : nullptr;
    if (root) {
        rec = new OverlayPreparedUnit{new UnitLibrary, {}};
        std::string why;
        if (unit_library_open(canon, root, rec->lib, &why)) {
            std::snprintf(rec->path, sizeof rec->path, "%s", canon);
        } else {
            // The open failed, so there is no handle to close and only the memory is released.
            delete rec->lib;
            delete rec;
            rec = nullptr;
        }
    }
    gate_leave();
    span.arg = rec ? 1 : 0;
    return rec;
}

int overlay_loader_commit_published(OverlayPreparedUnit* rec) {
    OverlaySpanScope span(kSpanPublishCommit);
    const int r = overlay_loader_commit_published_impl(rec, 0);
    span.arg = uint32_t(r);
    return r;
}

// Consumes the record on every path. A positive result means loaded, -2 turned away because an
// admission list is active, 0 refused for another reason.
int overlay_loader_commit_published_impl(OverlayPreparedUnit* rec, int on_request) {
    if (!rec) return 0;
    if (L.load_freeze || (L.session_gate & GATE_SEALED) || psx_resim_netplay()) {
        free_prepared(rec);
        return 0;
    }
    UnitLibrary* lib = rec->lib;
    // The library leaves the record here, so freeing the record later cannot close a library that
    // has been loaded.
    rec->lib = nullptr;
    char canon[PATH_CAP];
    auto drop = [&](int result) {
        if (lib) {
            unit_library_close(lib->handle);
            delete lib;
        }
        free_prepared(rec);
        return result;
    };
    // Time may have passed since preparation, so the path is checked again.
    if (!published_path_valid(rec->path, canon)) return drop(0);
    if (path_is_loaded(canon)) return drop(L.admit_on ? -2 : 0);
    char line[PATH_CAP];
    unit_line(canon, line);
    // With a list active, a unit published unasked is refused even if its line is listed; only a
    // requested and listed one passes.
    if (L.admit_on && !(on_request && admitted(line))) return drop(-2);
    const int got = load_one_dll(canon, lib);  // owns lib from here on
    lib = nullptr;
    if (got > 0 && L.code_observer) L.code_observer('L', line);
    free_prepared(rec);
    return got;
}

void overlay_loader_discard_prepared(OverlayPreparedUnit* rec) { free_prepared(rec); }

// Lists the cache index first, then loaded libraries missing from it, one line each. The caller
// frees the result with free. An inactive loader or failed allocation gives null and a count of 0.
char* overlay_loader_code_set_lines(uint32_t* count) {
    if (count) *count = 0;
    if (!L.active) return nullptr;
    std::string text;
    uint32_t n = 0;
    char line[PATH_CAP], other[PATH_CAP];
    for (int i = 0; i < L.cache_idx_count; i++) {
        unit_line(L.cache_idx[i].path, line);
        text += line;
        text += '\n';
        n++;
    }
    for (int i = 0; i < L.nloaded_paths; i++) {
        unit_line(L.loaded_paths[i], line);
        bool indexed = false;
        for (int k = 0; k < L.cache_idx_count && !indexed; k++) {
            unit_line(L.cache_idx[k].path, other);
            indexed = lines_equal(line, other);
        }
        if (indexed) continue;
        text += line;
        text += '\n';
        n++;
    }
    char* out = strdup(text.c_str());
    if (out && count) *count = n;
    return out;
}

void overlay_loader_set_code_observer(OverlayCodeObserver fn) { L.code_observer = fn; }

int overlay_loader_session_interpreted_sealed(void) { return int(gate().load() & GATE_SEALED); }

int overlay_loader_session_can_seal_interpreted(void) {
    if (session_seen() || L.session_dispatch_depth > 0) return 0;
    // Needs a gate of exactly 0, so a running preparation or an existing seal both answer 0.
    return gate().load() == 0 ? 1 : 0;
}

// Returns 1 if the requested state holds afterwards. Sealing twice is accepted, but a first seal
// needs no session seen, no dispatch under way and no preparation running.
int overlay_loader_session_set_interpreted(int interpreted) {
    if (interpreted) {
        if (gate().load() & GATE_SEALED) return 1;
        if (session_seen() || L.session_dispatch_depth > 0) return 0;
        uint32_t expect = 0;
        // The strong form is needed because there is no loop: a spurious failure would be reported
        // as a refusal.
        return gate().compare_exchange_strong(expect, GATE_SEALED) ? 1 : 0;
    }
    if (L.session_dispatch_depth > 0) return 0;
    uint32_t g = gate().load();
    if (g == 0) return 1;
    uint32_t expect = GATE_SEALED;
    if (!gate().compare_exchange_strong(expect, 0)) return 0;
    // Forgetting the seen session lets a later call seal again.
    session_seen_clear();
    return 1;
}

// Freezing stops commits, which then free their record, but preparation does not look at it.
int overlay_loader_set_load_freeze(int freeze) {
    L.load_freeze = freeze ? 1 : 0;
    return L.load_freeze;
}

int overlay_loader_load_frozen(void) { return L.load_freeze; }

}  // extern "C"
