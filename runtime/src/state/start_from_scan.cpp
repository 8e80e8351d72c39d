// Start-from scan. Save states: only the BIOS folder and entry PC of the
// newest state are shown. Replays: the recorder's boot names, checked as far
// as their entry headers; both replay versions the writer produces are listed.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/bytes.h"
#include "start_from.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

// Applied to states and replays separately, so a scan yields 48 entries at most.
constexpr int LIST_MAX = 24;

// Whole seconds since the Unix epoch; a file whose time can't be read gets 0 and so sorts as the
// oldest.
int64_t mtime_of(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec) return 0;
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

bool hash_in_file(const fs::path& p, uint32_t* out) {
    std::FILE* f = plat_file_fopen_read(p.c_str());
    if (!f) return false;
    char buf[2048];
    // One byte less than the buffer, which leaves room for the terminator that strstr relies on. A
    // key beyond the first 2047 bytes is not found.
    const size_t n = std::fread(buf, 1, 2047, f);
    std::fclose(f);
    buf[n] = 0;
    const char* key = "PSX_OVERLAY_CODEGEN_HASH";
    for (const char* s = buf; (s = std::strstr(s, key)); s += std::strlen(key)) {
        const char* q = s + std::strlen(key);
        // The key must be followed by a blank, so a longer name that merely begins with it is
        // passed over and the search goes on.
        if (*q != ' ' && *q != '\t') continue;
        const char* from = q;
        while (*q == ' ' || *q == '\t') ++q;
        if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) q += 2;
        uint32_t v = 0;
        while (std::isxdigit(uint8_t(*q)))
            v = v * 16 + uint32_t(std::isdigit(uint8_t(*q)) ? *q - '0' : (std::tolower(*q) - 'a' + 10)), ++q;
        if (q - from >= 3) {
            *out = v;
            return true;
        }
    }
    return false;
}

// Cuts the text to cap - 1 bytes and terminates it.
void copy(char* dst, size_t cap, const std::string& s) { std::snprintf(dst, cap, "%s", s.c_str()); }

// Falls back to the path on equal times, so the list comes out in the same order on every scan.
bool newer(const LauncherStartEntry& a, const LauncherStartEntry& b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return std::strcmp(a.path, b.path) < 0;
}

std::vector<fs::path> regular_files(const fs::path& dir) {
    std::vector<fs::path> out;
    // A missing or unreadable folder sets ec and gives an empty list rather than an exception.
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) out.push_back(it->path());
    // Directory order is unspecified; sorting also settles which of several equally new states
    // psx_start_scan takes as the newest.
    std::sort(out.begin(), out.end());
    return out;
}

// state_%8X[_IDENTITY][_disc%d]_slot%2d.pst, the identity being the disc's serial or digest.
bool state_name(const std::string& full, uint32_t* entry, int* disc, int* slot) {
    std::string n = full;
    // Cuts out the optional identity so that two fixed patterns cover all names:
    // state_80010000_ABC-123_slot03.pst becomes state_80010000_slot03.pst. Index 14 is the
    // underscore after the prefix and eight digits. A part starting with disc or slot belongs to
    // the pattern and stays; mods is no identity, so such a name matches neither pattern and is
    // refused.
    if (n.size() > 15 && !n.compare(0, 6, "state_") && n[14] == '_') {
        const size_t end = n.find('_', 15);
        const std::string part = end == std::string::npos ? "" : n.substr(15, end - 15);
        bool identity = !part.empty() && part.compare(0, 4, "disc") && part.compare(0, 4, "slot") && part != "mods";
        for (char c : part) identity = identity && (std::isalnum(static_cast<unsigned char>(c)) || c == '-');
        if (identity) n.erase(14, end - 14);
    }
    unsigned e = 0;
    int d = 0, s = 0, len = 0;
    char tail;
    // The conversion count alone doesn't prove a match, as it is reached before .pst is compared.
    // %n runs only after that text matched, so len equal to the name's size shows that the whole
    // name was consumed; otherwise len stays 0.
    if (std::sscanf(n.c_str(), "state_%8X_disc%d_slot%2d.pst%n%c", &e, &d, &s, &len, &tail) == 3 &&
        size_t(len) == n.size() && d > 0) {
    } else if (len = 0, d = 0,
               std::sscanf(n.c_str(), "state_%8X_slot%2d.pst%n%c", &e, &s, &len, &tail) == 2 &&
                   size_t(len) == n.size()) {
    } else {
        return false;
    }
    // %2d also accepts a sign, hence the lower bound; slot12 is already out of range.
    if (s < 0 || s >= 12) return false;
    *entry = e;
    *disc = d;
    *slot = s;
    return true;
}

// PREFIX-boot-YYYYMMDD-HHMMSSZ[-N].psxrpl
bool replay_name(const std::string& n) {
    const std::string ext = ".psxrpl";
    if (n.size() <= ext.size() || n.compare(n.size() - ext.size(), ext.size(), ext)) return false;
    const std::string b = n.substr(0, n.size() - ext.size());
    const size_t at = b.find("-boot-");
    if (at == std::string::npos || at == 0) return false;
    // The prefix can't hold a dash, so the first -boot- found is the only one that can fit.
    for (size_t i = 0; i < at; ++i)
        if (!std::isalnum(uint8_t(b[i])) && b[i] != '_') return false;
    const std::string t = b.substr(at + 6);
    if (t.size() < 16) return false;
    // Checks the 16 characters by position: eight digits, a dash at 8, six digits, Z at 15. Values
    // aren't checked, so month 99 passes.
    for (int i = 0; i < 16; ++i) {
        const bool digit = std::isdigit(uint8_t(t[i]));
        if (i == 8 ? t[i] != '-' : i == 15 ? t[i] != 'Z' : !digit) return false;
    }
    if (t.size() == 16) return true;
    const std::string num = t.substr(16);
    // The suffix runs from -1 to -99 without a leading zero; -05 and -100 are refused.
    if (num.size() < 2 || num.size() > 3 || num[0] != '-' || num[1] == '0') return false;
    for (size_t i = 1; i < num.size(); ++i)
        if (!std::isdigit(uint8_t(num[i]))) return false;
    return true;
}

// Fills a replay entry from the file's header and entry headers; false to skip it.
bool read_replay(const fs::path& p, LauncherStartEntry& e, bool* has_codegen, uint32_t* codegen) {
    std::FILE* f = plat_file_fopen_read(p.c_str());
    if (!f) return false;
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    // The fixed header is 28 bytes: the magic with its terminator, then version at 8, record size
    // at 12, record count at 16, a word that must be 0 at 20 and the size of the entry area at 24.
    uint8_t h[28];
    if (std::fread(h, 1, 28, f) != 28) return false;
    const bool v3 = !std::memcmp(h, "PSXVTI3", 8), v4 = !std::memcmp(h, "PSXVTI4", 8);
    if (!v3 && !v4) return false;
    const uint32_t rec = v3 ? 12 : 20;
    if (le32(h + 8) != (v3 ? 3u : 4u) || le32(h + 12) != rec) return false;
    const uint32_t n = le32(h + 16), ext = le32(h + 24);
    if (n < 1 || n > 1000000 || le32(h + 20) || (ext & 3) || ext > 16777216u || ext == 0) return false;
    std::error_code ec;
    // The size must match exactly, so a truncated or still growing file is skipped. Version 4 with
    // 100 records and 64 bytes of entries needs 28 + 64 + 2000 = 2092 bytes.
    if (fs::file_size(p, ec) != 28ull + ext + uint64_t(rec) * n || ec) return false;
    int starts = 0;
    bool power_on = false;
    uint64_t pos = 28;
    std::string label;
    *has_codegen = false;
    while (pos < 28ull + ext) {
        uint8_t eh[8];
        // Seeking to pos each time lets the branches below read as much or as little of a payload
        // as they like.
        if (28ull + ext - pos < 8 || std::fseek(f, long(pos), SEEK_SET) || std::fread(eh, 1, 8, f) != 8) return false;
        const uint32_t tag = le32(eh), len = le32(eh + 4);
        // Payloads are padded to four bytes: a len of 5 takes 8, so pos moves on by 16. The 64-bit
        // sum can't wrap for a len near the 32-bit limit.
        const uint64_t padded = (uint64_t(len) + 3) & ~3ull;
        if (pos + 8 + padded > 28ull + ext) return false;
        const uint64_t payload = pos + 8;
        // Either tag marks a start, and the file must hold exactly one; 0x306 also means power-on.
        if (tag == 0x301 || tag == 0x306) {
            ++starts;
            power_on = power_on || tag == 0x306;
        } else if (tag == 0x302 || tag == 0x303 || tag == 0x307) {
        } else if (!(tag & 0x80000000u)) {
            return false;
        } else if ((tag & 0xFFFFFF00u) == 0x80000100u) {
            if (!((tag >= 0x80000101u && tag <= 0x80000105u) || tag == 0x80000110u || tag == 0x80000111u)) return false;
        } else if (tag == 0x80000305u && len >= 1 && len <= 96) {
            char name[97];
            if (std::fread(name, 1, len, f) != len) return false;
            name[len] = 0;
            bool ok = true;
            // A control character discards this label but not the replay; bytes from 128 up pass,
            // so UTF-8 text is kept.
            for (uint32_t i = 0; i < len; ++i) ok = ok && uint8_t(name[i]) >= 32 && uint8_t(name[i]) != 127;
            if (ok) label = name;
        } else if (tag == 0x80000308u) {
            std::string t(std::min<uint32_t>(len, 1024), '\0');
            if (std::fread(t.data(), 1, t.size(), f) != t.size()) return false;
            // Looks for codegen= at the start of a line only, within the first 1024 bytes, and
            // stops at the first such line even if no hex number follows.
            for (size_t at = 0; at < t.size();) {
                if (!t.compare(at, 8, "codegen=")) {
                    unsigned v = 0;
                    if (std::sscanf(t.c_str() + at + 8, "%x", &v) == 1) *has_codegen = true, *codegen = v;
                    break;
                }
                const size_t nl = t.find('\n', at);
                if (nl == std::string::npos) break;
                at = nl + 1;
            }
        } else if (tag == 0x80000304u && len >= 4) {
            uint8_t wh[4];
            if (std::fread(wh, 1, 4, f) != 4) return false;
            const uint32_t w = wh[0] | wh[1] << 8, hh = wh[2] | wh[3] << 8;
            // A thumbnail of the wrong size is ignored without rejecting the replay; 64 by 48
            // needs a len of 4 + 12288 = 12292.
            if (w >= 1 && w <= 256 && hh >= 1 && hh <= 256 && len == 4 + w * hh * 4) {
                copy(e.thumb_path, sizeof e.thumb_path, p.string());
                // The pixels stay in the replay file itself, so the offset counts from the file's
                // start and skips the four size bytes.
                e.thumb_offset = uint32_t(payload + 4);
                e.thumb_width = w;
                e.thumb_height = hh;
            }
        }
        pos += 8 + padded;
    }
    if (starts != 1) return false;
    e.power_on = power_on;
    e.frames = int32_t(n);
    copy(e.label, sizeof e.label, !label.empty() ? label : power_on ? "Replay from power-on" : "Replay");
    return true;
}

}  // namespace

// The toolchain header wins and the copy directly under root is tried only if that gives no hash.
// When both fail, out is left alone.
int psx_start_codegen_hash(const char* root, uint32_t* out) {
    if (!root || !out) return 0;
    const fs::path r(root);
    return hash_in_file(r / "overlay_toolchain" / "include" / "overlay_codegen_hash.h", out) ||
        hash_in_file(r / "overlay_codegen_hash.h", out);
}

int psx_start_scan(const char* saves, const char* root, LauncherStartEntry* out, int capacity,
                   StartScanSummary* summary) {
    uint32_t own = 0;
    const bool known = root && psx_start_codegen_hash(root, &own);
    StartScanSummary sum{uint32_t(known), 0, 0, 0};
    // Written before the early return, so the caller learns whether the hash is known even when
    // nothing is scanned; the counts follow at the end.
    if (summary) *summary = sum;
    if (!saves || !saves[0] || capacity <= 0 || !out) return 0;
    const fs::path base(saves);
    // Carries the folder and entry PC beside the list entry, since they decide below which states
    // are shown.
    struct State {
        LauncherStartEntry e;
        int folder;
        uint32_t entry, codegen;
    };
    std::vector<State> states;
    const char* folders[2] = {"scph1001", "diraruvo"};
    for (int fi = 0; fi < 2; ++fi)
        for (const fs::path& p : regular_files(base / folders[fi])) {
            State s{};
            uint32_t entry;
            int disc, slot;
            if (!state_name(p.filename().string(), &entry, &disc, &slot)) continue;
            uint8_t h[36];
            std::FILE* f = plat_file_fopen_read(p.c_str());
            if (!f) continue;
            const bool ok = std::fread(h, 1, 36, f) == 36 && le32(h) == 0x50535842u;
            std::fclose(f);
            if (!ok) continue;
            s.folder = fi;
            s.entry = entry;
            s.codegen = le32(h + 16);
            s.e.kind = 1;
            s.e.slot = slot;
            s.e.disc = disc;
            s.e.mtime = mtime_of(p);
            s.e.codegen = known ? (s.codegen == own ? 1 : 2) : 0;
            // Slots count from 0 in the file name but from 1 in the label: slot03 shows as Slot 4.
            std::snprintf(s.e.label, sizeof s.e.label, "Slot %d", slot + 1);
            copy(s.e.path, sizeof s.e.path, p.string());
            fs::path thumb = p;
            thumb.replace_extension(".thumb");
            if (std::FILE* t = plat_file_fopen_read(thumb.c_str())) {
                uint8_t th[12];
                std::error_code ec;
                if (std::fread(th, 1, 12, t) == 12 && !std::memcmp(th, "PSTH", 4)) {
                    const uint32_t w = le32(th + 4), hh = le32(th + 8);
                    // The file may be longer than needed but not shorter: 128 by 96 takes 12 +
                    // 49152 = 49164 bytes. A bad thumbnail leaves the state listed without one.
                    if (w >= 1 && w <= 512 && hh >= 1 && hh <= 512 && fs::file_size(thumb, ec) >= 12 + w * hh * 4ull) {
                        copy(s.e.thumb_path, sizeof s.e.thumb_path, thumb.string());
                        s.e.thumb_offset = 12;
                        s.e.thumb_width = w;
                        s.e.thumb_height = hh;
                    }
                }
                std::fclose(t);
            }
            states.push_back(s);
        }
    std::vector<LauncherStartEntry> shown;
    if (!states.empty()) {
        // Picked over both folders together, so one new state in one folder hides all states of
        // the other. On equal times the first one found stays.
        const State* newest = &states[0];
        for (const State& s : states)
            if (s.e.mtime > newest->e.mtime) newest = &s;
        for (const State& s : states) {
            if (s.folder == newest->folder && s.entry == newest->entry) {
                shown.push_back(s.e);
            } else {
                ++sum.hidden_states;
            }
        }
    }
    std::sort(shown.begin(), shown.end(), newer);
    // Runs after the sort, so the oldest go: 30 matching states leave 24 and count 6 as dropped.
    if (shown.size() > LIST_MAX) {
        sum.dropped_states = uint32_t(shown.size() - LIST_MAX);
        shown.resize(LIST_MAX);
    }
    std::error_code ec;
    // An absolute path keeps the replay entries independent of the current directory; if it can't
    // be formed, the given base is used.
    fs::path rdir = fs::absolute(base / "replays", ec);
    if (ec) rdir = base / "replays";
    std::vector<LauncherStartEntry> replays;
    for (const fs::path& p : regular_files(rdir)) {
        // A longer path would be cut by the 512-byte path fields and no longer name this file.
        if (!replay_name(p.filename().string()) || p.string().size() > 511) continue;
        std::error_code e2;
        if (fs::file_size(p, e2) == 0 || e2) continue;
        LauncherStartEntry e{};
        e.kind = 2;
        e.slot = -1;
        bool has = false;
        uint32_t cg = 0;
        if (!read_replay(p, e, &has, &cg)) continue;
        e.mtime = mtime_of(p);
        // Both hashes must be known for a comparison, else the entry says unknown.
        e.codegen = known && has ? (cg == own ? 1 : 2) : 0;
        copy(e.path, sizeof e.path, p.string());
        replays.push_back(e);
    }
    std::sort(replays.begin(), replays.end(), newer);
    if (replays.size() > LIST_MAX) {
        sum.dropped_replays = uint32_t(replays.size() - LIST_MAX);
        replays.resize(LIST_MAX);
    }
    // States come first and replays after them, each newest first; the two are not merged by time.
    shown.insert(shown.end(), replays.begin(), replays.end());
    // A small capacity therefore costs replays first: 30 with both lists full gives 24 states and
    // 6 replays. This cut isn't counted in the summary.
    const int n = std::min<int>(capacity, int(shown.size()));
    std::copy(shown.begin(), shown.begin() + n, out);
    if (summary) *summary = sum;
    return n;
}
