// Turns the file a user chose into the image to mount: a track file becomes
// the cue sheet that owns it, an unusable cue sheet falls back to its data file.
#include <system_error>

#include "disc/disc_cue.h"
#include "disc/disc_identify.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;
using vantro_image::CueSheet;
using vantro_image::path_has_extension_ci;

namespace {

// The order is a priority: resolve_chosen_cue tries these beside the sheet from left to right.
const char* const kDataExtensions[] = {".bin", ".img", ".iso", ".car"};

bool has_data_extension(const fs::path& p) {
    for (const char* e : kDataExtensions)
        if (path_has_extension_ci(p, e)) return true;
    return false;
}

fs::path absolute_or_self(const fs::path& p) {
    if (vantro_image::host_path_is_absolute(p)) return p;
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// fs::equivalent needs existing files, so it sees through links only when both are there.
// Otherwise the normalised spellings are compared, which makes "d/./a.bin" equal "d/a.bin" even if
// the file is missing.
bool same_file_path(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb, eq;
    const fs::file_status sa = fs::status(a, ea), sb = fs::status(b, eb);
    if (!ea && !eb && fs::exists(sa) && fs::exists(sb)) {
        const bool same = fs::equivalent(a, b, eq);
        if (!eq) return same;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

// An unusable sheet owns nothing, so a chosen track file is not swapped for a cue that cannot be
// mounted.
bool cue_owns(const fs::path& cue, const fs::path& file) {
    const CueSheet s = vantro_image::parse_cue_sheet(cue);
    if (!s.usable()) return false;
    for (const auto& f : s.files)
        if (same_file_path(f.path, file)) return true;
    return false;
}

std::string quoted(const fs::path& p) { return "\"" + p.filename().string() + "\""; }

// Ends in one of three ways: the sheet itself, a fallback data file with cue_fallback set, or only
// a message. In the last case mount_path still holds the cue path that resolve_disc_path put
// there.
void resolve_chosen_cue(DiscPathResolution& r) {
    const CueSheet s = vantro_image::parse_cue_sheet(r.requested);
    const uint64_t di = s.data_file_index();
    if (s.usable()) {
        r.via_cue = true;
        r.mount_path = r.requested;
        // The index can lie past the end when the sheet has no data file, hence the bound check
        // here and below.
        r.data_file = di < s.files.size() ? s.files[di].path : r.requested;
        return;
    }
    fs::path fallback;
    // Candidates go from most to least certain: the sheet's data file, its first present BINARY
    // file, a file with the cue's stem and a known extension, then a folder scan. Each step runs
    // only while fallback is empty.
    if (di < s.files.size() && s.files[di].binary && s.files[di].present) fallback = s.files[di].path;
    for (size_t i = 0; fallback.empty() && i < s.files.size(); ++i)
        if (s.files[i].binary && s.files[i].present) fallback = s.files[i].path;
    for (const char* e : kDataExtensions) {
        if (!fallback.empty()) break;
        fs::path c = r.requested;
        c.replace_extension(e);
        if (is_file(c)) fallback = c;
    }
    std::error_code ec;
    const fs::path folder = r.requested.parent_path();
    // The scan can find spellings the exact names above miss, such as "GAME.BIN" style extensions
    // on a case-sensitive file system. Using increment(ec) ends the loop on an error instead of
    // throwing.
    if (fallback.empty() && fs::is_directory(folder, ec)) {
        const std::string stem = r.requested.stem().string();
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path p = it->path();
            if (p.stem().string() == stem && has_data_extension(p)) {
                fallback = p;
                break;
            }
        }
    }
    if (!fallback.empty()) {
        r.mount_path = absolute_or_self(fallback);
        r.data_file = r.mount_path;
        r.cue_fallback = true;
        r.message = "The cue sheet " + quoted(r.requested) +
            " does not resolve to a usable BINARY payload; falling back to " + quoted(fallback) +
            ". CD audio tracks described by the cue will not be available.";
        return;
    }
    // The tests run from the most basic cause down: an unread sheet would also have no files, so
    // it must be reported first.
    if (!s.opened) {
        r.message = "The cue sheet " + quoted(r.requested) + " could not be read.";
    } else if (s.has_non_binary_file()) {
        r.message = "The cue sheet " + quoted(r.requested) +
            " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be "
            "mounted.";
    } else if (s.files.empty()) {
        r.message = "The cue sheet " + quoted(r.requested) + " names no FILE.";
    } else {
        // Lists just the absent files, by the name the sheet gives them.
        std::string list;
        for (const auto& f : s.files) {
            if (f.present) continue;
            if (!list.empty()) list += ", ";
            list += "\"" + f.name + "\"";
        }
        r.message = "The cue sheet " + quoted(r.requested) + " references files that are not next to it: " + list + ".";
    }
}

// The cue with the same stem is tried first, then the other cues in the folder. Sharing a name is
// not enough: the sheet must list the chosen file. With no owner, r keeps the chosen file as
// mount_path.
void resolve_chosen_data_file(DiscPathResolution& r) {
    fs::path candidate = r.requested;
    candidate.replace_extension(".cue");
    fs::path owner;
    std::error_code ec;
    if (fs::exists(candidate, ec) && cue_owns(candidate, r.requested)) owner = candidate;
    const fs::path folder = r.requested.parent_path();
    if (owner.empty() && fs::is_directory(folder, ec)) {
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path p = it->path();
            // The same-stem candidate has already been tried, so it is skipped here to avoid
            // parsing it again.
            if (path_has_extension_ci(p, ".cue") && !same_file_path(p, candidate) && cue_owns(p, r.requested)) {
                owner = p;
                break;
            }
        }
    }
    if (owner.empty()) return;
    const CueSheet s = vantro_image::parse_cue_sheet(owner);
    const uint64_t di = s.data_file_index();
    r.mount_path = absolute_or_self(owner);
    // This can differ from the chosen file: picking an audio track's file still yields the sheet's
    // data file.
    r.data_file = di < s.files.size() ? s.files[di].path : r.requested;
    r.via_cue = true;
    r.cue_upgraded = true;
    // A single-track sheet is mounted without a message, since the switch adds no tracks;
    // cue_upgraded is set either way.
    if (s.tracks.size() > 1)
        r.message = "Mounting " + quoted(owner) + " instead of " + quoted(r.requested) + " so the disc's " +
            std::to_string(s.tracks.size()) + " tracks (including CD audio) are available.";
}

}  // namespace

// An empty choice stays empty. A .chd or an unknown extension is mounted as chosen, with no search
// for a cue and no check that the file exists.
DiscPathResolution resolve_disc_path(const fs::path& chosen) {
    DiscPathResolution r;
    r.requested = chosen.empty() ? chosen : absolute_or_self(chosen);
    r.mount_path = r.data_file = r.requested;
    if (r.requested.empty()) return r;
    if (path_has_extension_ci(r.requested, ".chd")) return r;
    if (path_has_extension_ci(r.requested, ".cue")) resolve_chosen_cue(r);
    else if (has_data_extension(r.requested)) resolve_chosen_data_file(r);
    return r;
}

}  // namespace PSXVantroV4
