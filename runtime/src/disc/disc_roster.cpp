// The multi-disc roster: which roster disc a chosen file is, whether a found
// serial is one of the roster's, and the wrong-disc sentence.
#include <cctype>
#include <system_error>

#include "disc/disc_cue.h"
#include "disc/disc_identify.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

bool known_prefix(const std::string& p) {
    static const char* const kPrefixes[] = {"SCUS", "SLUS", "SCES", "SLES", "SCED", "SLED",
                                            "SCPS", "SLPS", "SLPM", "SCPM", "ESPM"};
    for (const char* k : kPrefixes)
        if (p == k) return true;
    return false;
}

}  // namespace

// Makes paths comparable: absolute, normalised, without extension, upper case and with '/'
// separators. "/games/a/../Disc 1.cue" and "/games/Disc 1.bin" both give "/GAMES/DISC 1", so a cue
// and its data file count as the same disc.
std::string disc_roster_key(fs::path path) {
    std::error_code ec;
    fs::path a = fs::absolute(path, ec);
    if (ec) a = path;
    a = a.lexically_normal();
    a.replace_extension();
    std::string s = a.string();
    for (char& c : s) c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A full path match wins. Failing that, the file name alone decides, which covers a moved folder,
// but only if exactly one roster entry has it. Two discs both called "game.cue" in different
// folders give -1.
int32_t disc_roster_index(const std::vector<fs::path>& roster, const fs::path& path) {
    if (path.empty()) return -1;
    const std::string key = disc_roster_key(path);
    for (size_t i = 0; i < roster.size(); ++i)
        if (disc_roster_key(roster[i]) == key) return static_cast<int32_t>(i);
    const std::string stem = vantro_image::disc_upper(path.stem().string());
    int32_t hit = -1;
    int hits = 0;
    for (size_t i = 0; i < roster.size(); ++i)
        if (vantro_image::disc_upper(roster[i].stem().string()) == stem) {
            hit = static_cast<int32_t>(i);
            ++hits;
        }
    return hits == 1 ? hit : -1;
}

// Brings spellings of one serial to the form "SLUS-12345", ignoring anything after ';'. Text
// without that shape comes back whole, in upper case.
std::string disc_roster_serial_key(const std::string& serial) {
    const size_t semi = serial.find(';');
    std::string n = vantro_image::disc_alnum_upper(semi == std::string::npos ? serial : serial.substr(0, semi));
    // Drops one extra letter after a known prefix: "SLUSP12345" becomes "SLUS12345".
    if (n.size() == 10 && known_prefix(n.substr(0, 4)) && std::isalpha(static_cast<unsigned char>(n[4]))) n.erase(4, 1);
    if (vantro_image::disc_serial_shape(n)) return n.substr(0, 4) + "-" + n.substr(4, 5);
    return vantro_image::disc_upper(serial);
}

// 0 means no verdict, 1 a serial of this roster, 2 a wrong disc. One blank or absent roster serial
// forces 0, because the disc found might be that very one. With a complete roster, a disc without
// a serial counts as wrong.
int disc_roster_judge_serial(const std::vector<std::string>& serials, uint64_t count, const std::string& found) {
    if (serials.empty() || serials.size() < count) return 0;
    for (const std::string& s : serials)
        if (s.empty()) return 0;
    if (found.empty()) return 2;
    const std::string key = disc_roster_serial_key(found);
    for (const std::string& s : serials)
        if (disc_roster_serial_key(s) == key) return 1;
    return 2;
}

std::string disc_roster_serial_list(const std::vector<std::string>& serials) {
    std::string out;
    for (const std::string& s : serials) {
        if (s.empty()) continue;
        if (!out.empty()) out += ", ";
        const std::string key = disc_roster_serial_key(s);
        // Shows the normal form only when the key has it; otherwise the roster's own spelling is
        // kept.
        out += (key.size() == 10 && key[4] == '-') ? key : s;
    }
    return out;
}

// Empty when both serials are unknown, as there is nothing to tell the user.
std::string disc_roster_wrong_disc_sentence(const std::string& found, const std::string& needed) {
    if (found.empty())
        return needed.empty() ? std::string() : "No serial was found on this disc. This build needs " + needed + ".";
    if (needed.empty()) return "This disc is " + found + ". This build is made for another disc.";
    return "This disc is " + found + ". This build needs " + needed + ".";
}

}  // namespace PSXVantroV4
