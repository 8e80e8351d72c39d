/*
 * Reads a cue sheet into lists of files and tracks and finds the named files on disk.
 * parse_cue_sheet goes line by line, holding the current track's details until its INDEX 01
 * arrives and commits it. Bad lines clear the sheet's ok flag but do not stop the parse, so
 * callers ask usable() before relying on the result. File names go through
 * resolve_cue_relative_file, which tries the exact name and then falls back to a case-insensitive
 * search.
 */
#include "disc/disc_cue.h"
#include "platform/plat_file_stream.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace vantro_image {

namespace fs = std::filesystem;

namespace {

bool cue_is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// mm:ss:ff into frames; seconds and frames read unsigned so negatives fail.
bool cue_time_frames(int mm, int ss, int ff, uint32_t* out) {
    // Casting to unsigned turns a negative value into a huge one, so a single comparison covers
    // both ends of the range.
    if (mm < 0 || static_cast<unsigned>(ss) > 59u || static_cast<unsigned>(ff) > 74u) return false;
    // A minute is 60 * 75 = 4500 frames, so 02:30:10 gives 9000 + 2250 + 10 = 11260. The sum is
    // 64-bit because a large minute count would overflow 32 bits.
    uint64_t total = static_cast<uint64_t>(mm) * 4500u + static_cast<uint64_t>(ss) * 75u + static_cast<uint64_t>(ff);
    if (total > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(total);
    return true;
}

bool cue_exists(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing and no other spelling is searched for.
    return fs::exists(fs::symlink_status(p, ec)) || fs::exists(p, ec);
}

}  // namespace

std::string disc_upper(std::string s) {
    // The cast matters because toupper is undefined for negative char values. The length never
    // changes, so an offset in the result is valid in the input too.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Strips the punctuation from a name, so "SLUS_012.34" becomes "SLUS01234", the form
// disc_serial_shape tests.
std::string disc_alnum_upper(const std::string& s) {
    std::string n;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)))
            n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return n;
}

bool disc_serial_shape(const std::string& n) {
    // Only the first nine characters are examined, and longer text passes.
    if (n.size() < 9) return false;
    for (int k = 0; k < 4; ++k)
        if (!std::isalpha(static_cast<unsigned char>(n[k]))) return false;
    for (int k = 4; k < 9; ++k)
        if (!std::isdigit(static_cast<unsigned char>(n[k]))) return false;
    return true;
}

bool host_path_is_absolute(const fs::path& path) {
    const std::string s = path.string();
    // Just a leading slash counts, so a name with a drive letter is treated as relative.
    return !s.empty() && s[0] == '/';
}

// The extension is passed with its dot, as in ".chd".
bool path_has_extension_ci(const fs::path& path, const std::string& extension) {
    std::string ext = path.extension().string();
    return ext.size() == extension.size() && disc_upper(ext) == disc_upper(extension);
}

// Returns the candidate unchanged when no entry matches, so the result may not exist and the
// caller has to check. If several entries differ only in case, the first one the directory yields
// wins.
fs::path find_path_ci(const fs::path& candidate) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
    fs::path parent = candidate.parent_path();
    // A bare name has no parent, so the current folder is searched; the result is still built from
    // the original parent and stays bare.
    if (parent.empty()) parent = ".";
    if (!fs::is_directory(parent, ec)) return candidate;
    const std::string want = disc_upper(candidate.filename().string());
    fs::directory_iterator it(parent, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (disc_upper(it->path().filename().string()) == want) return candidate.parent_path() / it->path().filename();
    }
    return candidate;
}

fs::path resolve_cue_relative_file(const fs::path& folder, const std::string& name) {
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    fs::path candidate = host_path_is_absolute(n) ? fs::path(n) : folder / fs::path(n);
    if (cue_exists(candidate)) return candidate;
    return find_path_ci(candidate);
}

// One missing or non-binary file rejects the whole sheet, even if no track refers to it.
bool CueSheet::usable() const {
    if (!opened || !ok || files.empty() || tracks.empty()) return false;
    for (const CueFileRef& f : files)
        if (!f.binary || !f.present) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFileRef& f : files)
        if (!f.binary) return true;
    return false;
}

// Gives the file of the first data track. Zero is also the answer when there is none, so it does
// not prove that a data track or file exists.
uint64_t CueSheet::data_file_index() const {
    for (const CueTrackRef& t : tracks)
        if (!t.audio && t.file < files.size()) return t.file;
    return 0;
}

CueSheet parse_cue_sheet(const fs::path& cue_path) {
    CueSheet sheet;
    std::ifstream in = plat_file_ifstream(cue_path, std::ios::binary);
    // ok is still true on this return; opened is what tells that the sheet could not be read.
    if (!in) return sheet;
    sheet.opened = true;
    const fs::path folder = cue_path.parent_path();

    // -1 means no track is waiting for its INDEX 01.
    int current_track = -1;
    bool current_audio = false;
    uint32_t current_size = 0;
    // Number of the track that a POSTGAP line may still extend, or -1 for none.
    int last_committed = -1;
    uint32_t pending_pregap = 0;
    bool has_pending_index0 = false;
    uint32_t pending_index0 = 0;

    std::string line;
    bool first_line = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Sheets saved by some editors begin with a UTF-8 byte order mark,
        // which would otherwise hide the first line's keyword.
        if (first_line && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first_line = false;
        const std::string up = disc_upper(line);
        size_t k = 0;
        while (k < up.size() && cue_is_blank(up[k])) ++k;
        size_t k_end = k;
        while (k_end < up.size() && !cue_is_blank(up[k_end])) ++k_end;
        const std::string keyword = up.substr(k, k_end - k);

        if (keyword == "FILE") {
            // A new FILE closes any open track, so a track's TRACK and INDEX lines must follow the
            // same FILE line.
            current_track = -1;
            last_committed = -1;
            pending_pregap = 0;
            has_pending_index0 = false;
            // Matching is done on the upper-case copy, but the name is cut from the original line
            // to keep its case; both have the same offsets.
            const size_t at = up.find("FILE");
            std::string rest = line.substr(at + 4);
            size_t p = 0;
            while (p < rest.size() && cue_is_blank(rest[p])) ++p;
            std::string name;
            size_t after = 0;
            if (p < rest.size() && rest[p] == '"') {
                const size_t close = rest.find('"', p + 1);
                // An unclosed quote or an empty name adds no file and marks the sheet as bad.
                if (close == std::string::npos || close == p + 1) {
                    sheet.ok = false;
                    continue;
                }
                name = rest.substr(p + 1, close - p - 1);
                after = close + 1;
            } else {
                // Without quotes the name ends at the first blank.
                size_t e = p;
                while (e < rest.size() && !cue_is_blank(rest[e])) ++e;
                if (e == p) {
                    sheet.ok = false;
                    continue;
                }
                name = rest.substr(p, e - p);
                after = e;
            }
            size_t t = after;
            while (t < rest.size() && cue_is_blank(rest[t])) ++t;
            size_t te = t;
            while (te < rest.size() && !cue_is_blank(rest[te])) ++te;
            CueFileRef ref;
            ref.name = name;
            // Another type, or none at all, is recorded as not binary and the file is still
            // listed, so has_non_binary_file can report it.
            ref.binary = disc_upper(rest.substr(t, te - t)) == "BINARY";
            ref.path = resolve_cue_relative_file(folder, name);
            std::error_code ec;
            // Only a plain file: opening a pipe or a device the sheet names would wait forever.
            ref.present = fs::is_regular_file(ref.path, ec);
            sheet.files.push_back(std::move(ref));
            continue;
        }

        int a = 0, b = 0, c = 0, d = 0;
        char type[32] = {};
        // The width 31 leaves room for the terminator in type. "TRACK 01 MODE2/2352" gives number
        // 1 and a sector size of 2352.
        if (std::sscanf(up.c_str(), " TRACK %d %31s", &a, type) == 2) {
            current_track = a;
            if (a < 1 || a > 99) sheet.ok = false;
            const std::string ty(type);
            current_audio = ty.find("AUDIO") != std::string::npos;
            current_size = 0;
            if (current_audio) {
                current_size = 2352;
            } else {
                const size_t slash = ty.find('/');
                if (slash != std::string::npos) {
                    const long v = std::strtol(ty.c_str() + slash + 1, nullptr, 10);
                    // Other sizes leave 0, meaning the sheet did not give a usable one.
                    if (v == 2048 || v == 2336 || v == 2352) current_size = static_cast<uint32_t>(v);
                }
            }
            has_pending_index0 = false;
            pending_pregap = 0;
            // Keeps a POSTGAP that comes before this track's INDEX 01 from landing on the previous
            // track.
            last_committed = -1;
        } else if (std::sscanf(up.c_str(), " PREGAP %d:%d:%d", &a, &b, &c) == 3) {
            uint32_t total = 0;
            if (!cue_time_frames(a, b, c, &total)) sheet.ok = false;
            else if (current_track != -1) pending_pregap = total;
        } else if (std::sscanf(up.c_str(), " POSTGAP %d:%d:%d", &a, &b, &c) == 3) {
            uint32_t total = 0;
            if (!cue_time_frames(a, b, c, &total)) sheet.ok = false;
            else if (last_committed != -1 && !sheet.tracks.empty() && sheet.tracks.back().number == last_committed)
                sheet.tracks.back().postgap = total;
        } else if (current_track != -1 && !sheet.files.empty() &&
                   std::sscanf(up.c_str(), " INDEX %d %d:%d:%d", &a, &b, &c, &d) == 4) {
            uint32_t total = 0;
            if (!cue_time_frames(b, c, d, &total)) {
                sheet.ok = false;
            } else if (a == 0) {
                // Held back because the track entry is not created until INDEX 01.
                has_pending_index0 = true;
                pending_index0 = total;
            } else if (a == 1) {
                CueTrackRef ref;
                ref.number = current_track;
                ref.audio = current_audio;
                // The track belongs to the latest file; the check on the branch ensures there is
                // one.
                ref.file = sheet.files.size() - 1;
                ref.index1 = total;
                ref.has_index0 = has_pending_index0;
                ref.index0 = has_pending_index0 ? pending_index0 : 0;
                ref.pregap = pending_pregap;
                ref.sector_size = current_size;
                sheet.tracks.push_back(ref);
                last_committed = current_track;
                // Closes the track, so INDEX 02 and higher, or a late PREGAP, no longer affect it.
                current_track = -1;
            }
        }
    }
    return sheet;
}

}  // namespace vantro_image
