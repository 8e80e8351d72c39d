/*
 * Decides whether a chosen disc image may start this program, and explains a refusal in words. The
 * checks build on each other: the image must open and hold a game volume, its content must match
 * the required hashes or fingerprints, and its serial must match the expected one or the set's.
 * One entry point returns the refusal as text, one shows it in message boxes, and one fills the
 * launcher's answer with a verdict. They share the global roster, serial list and program disc
 * numbers, which have to be filled before a check for its result to reflect them.
 */
#include "host/startup/disc_choice.h"
#include "host/startup/regional.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "disc/disc_identify.h"
#include "disc/disc_image.h"
#include "host/startup/start_refusal_path.h"
#include "mods/runtime/mod_runtime.h"
#include "psx_startup_utils.h"
#include "state/start_refusal.h"
#include "common/log.h"

namespace fs = std::filesystem;

// Roster and serial list run in parallel: index i in both is disc number i + 1. g_program_discs
// holds such one-based numbers, so disc 1 is entry 0.
std::vector<fs::path> g_disc_metadata_roster;
std::vector<std::string> g_disc_serials;
std::vector<std::string> g_disc_netplay_fps;
std::vector<int> g_program_discs;
// The path last given to ae_disc_verify, stored before the checks and therefore also for a refused
// disc.
std::string g_launcher_disc_path;
std::string g_lnch_expected_serial;
// Meaningful just when g_lnch_has_crc is true; 0 alone does not say that no checksum is expected.
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
// This and the flag below are cleared by ae_disc_verify, so the result for an earlier disc does
// not carry over to the next one.
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;

namespace PSXVantroV4 {
std::vector<std::string> required_disc_sha256;
std::vector<std::string> required_disc_fps;

bool required_original_disc_matches(const fs::path& disc, std::string* reason) {
    return required_disc_content_matches(disc, required_disc_sha256, reason, required_disc_fps);
}
}

namespace {

// An empty list yields false for every number, which is why disc_belongs_to_other_program handles
// that case first.
bool program_boots(int number) {
    return std::find(g_program_discs.begin(), g_program_discs.end(), number) != g_program_discs.end();
}

std::string upper(std::string s) {
    // The cast keeps the argument non-negative; toupper is undefined for a negative char other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string expected_serial_for(const fs::path& path, const std::string& fallback) {
    return PSXVantroV4::disc_roster_expected_serial(g_disc_metadata_roster, g_disc_serials, g_program_discs, path,
                                                    fallback);
}

// 0 not judged, 1 in the set, 2 outside it.
int judge_against_set(const fs::path& path, const PSXVantroV4::DiscIdentity& id) {
    // An expected serial already settles the matter through serial_matches, so the set is
    // consulted just when none was given and the volume could be read.
    if (!id.opened || !id.iso9660 || id.expected_serial_given) return 0;
    // A path listed in the roster is not judged against the set.
    if (PSXVantroV4::disc_roster_index(g_disc_metadata_roster, path) >= 0) return 0;
    return PSXVantroV4::disc_roster_judge_serial(g_disc_serials, g_disc_serials.size(), id.serial);
}

bool content_matches(const fs::path& path, std::string* reason) {
    return PSXVantroV4::required_disc_content_matches(path, PSXVantroV4::required_disc_sha256, reason,
                                                      PSXVantroV4::required_disc_fps);
}

// The array size is deduced from the destination, so the copy is cut to fit and ends in a zero
// byte.
template <size_t N>
void copy_text(char (&dst)[N], const std::string& text) {
    std::snprintf(dst, N, "%s", text.c_str());
}

}  // namespace

fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int number, const fs::path& path) {
    // The number is one-based. With a single-disc roster, or a number outside it, the given path
    // is used as it is.
    if (roster.size() > 1 && number >= 1 && static_cast<size_t>(number) <= roster.size()) {
        // For number 2, a path found at index 1 is kept as given; a path at another index, or not
        // in the roster, is replaced by roster[1].
        if (PSXVantroV4::disc_roster_index(roster, path) + 1 == number) return path;
        return roster[static_cast<size_t>(number - 1)];
    }
    return path;
}

fs::path normalize_disc_path_for_launch(const fs::path& path) {
    return PSXVantroV4::resolve_disc_path(path).mount_path;
}

bool disc_belongs_to_other_program(const fs::path& path) {
    // Without a list of program discs there is no basis for assigning a disc elsewhere, so the
    // answer is no.
    if (g_program_discs.empty() || path.empty()) return false;
    int32_t i = PSXVantroV4::disc_roster_index(g_disc_metadata_roster, path);
    if (i >= 0) return !program_boots(i + 1);
    // A path outside the roster is identified by its serial, tried against the discs this program
    // does not boot. An image that cannot be read matches none and gives false.
    for (size_t k = 0; k < g_disc_serials.size(); ++k) {
        if (g_disc_serials[k].empty() || program_boots(static_cast<int>(k) + 1)) continue;
        auto id = PSXVantroV4::identify_disc(path, g_disc_serials[k], 0, false, false, nullptr);
        if (id.opened && id.iso9660 && id.serial_matches) return true;
    }
    return false;
}

fs::path program_first_disc() {
    if (g_disc_metadata_roster.empty()) return {};
    // The order of g_program_discs decides, not roster order: with the list 3, 2 and four entries
    // the result is roster[2]. Numbers out of range are passed over.
    for (int n : g_program_discs)
        if (n >= 1 && static_cast<size_t>(n) <= g_disc_metadata_roster.size())
            return g_disc_metadata_roster[static_cast<size_t>(n - 1)];
    return g_disc_metadata_roster.front();
}

DiscValidation validate_disc_image(const fs::path& path, const std::string& explicit_serial) {
    DiscValidation v;
    std::string expected = expected_serial_for(path, explicit_serial);
    auto id = PSXVantroV4::identify_disc(path, expected, 0, false, false, nullptr);
    int judged = judge_against_set(path, id);
    v.mounted = id.opened;
    v.iso9660 = id.iso9660;
    // Without an expected serial, "not judged" counts as good and a result of 2 is the one that
    // fails.
    v.serial_ok = id.expected_serial_given ? id.serial_matches : judged != 2;
    v.problem = id.opened ? std::string() : id.message;
    if (id.opened && id.iso9660 && !v.serial_ok) {
        // The sentence names the one expected serial if there is one, otherwise the whole set.
        std::vector<std::string> wanted = expected.empty() ? g_disc_serials : std::vector<std::string>{upper(expected)};
        v.wrong_disc_sentence =
            PSXVantroV4::disc_roster_wrong_disc_sentence(id.serial, PSXVantroV4::disc_roster_serial_list(wanted));
    }
    // An opened image without an ISO9660 volume left problem empty above; here it gets its
    // message.
    if (id.opened && !id.iso9660) v.problem = id.message;
    return v;
}

namespace {

// What keeps an image from starting a game, or "": it must open (a cue sheet with every
// FILE it names), hold an ISO9660 volume, and name a program (SYSTEM.CNF, else PSX.EXE).
std::string unplayable_reason(const fs::path& path, bool* opened) {
    vantro_image::ImageReader r;
    *opened = r.Open(path);
    if (!*opened) return r.LastError().empty() ? path.string() + ": the disc image cannot be opened" : r.LastError();
    uint8_t pvd[2048];
    // ISO9660 volume descriptors start at sector 16; type 1 marks the primary one, followed by the
    // identifier "CD001".
    if (!r.ReadSector(16, pvd) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0)
        return path.string() +
            ": the image holds no ISO9660 volume, so it is not a PlayStation game disc (or it is "
            "damaged)";
    uint8_t cnf[64];
    // This tests that one of the files can be read and does not parse it, so a small buffer is
    // enough.
    if (r.ReadFile("SYSTEM.CNF", cnf, sizeof cnf) == 0 && r.ReadFile("PSX.EXE", cnf, sizeof cnf) == 0)
        return path.string() + ": the disc has no readable SYSTEM.CNF (nor a PSX.EXE), so it names no program to start";
    return {};
}

}  // namespace

// Runs the checks in the same order as validate_disc_for_launch but opens no boxes itself. An
// empty string means that no reason for refusal was found.
std::string disc_launch_refusal(const fs::path& path, const std::string& expected_serial) {
    bool opened = false;
    if (std::string why = unplayable_reason(path, &opened); !why.empty()) return why;
    std::string reason;
    if (!content_matches(path, &reason)) return reason;
    DiscValidation v = validate_disc_image(path, expected_serial);
    // validate_disc_image identifies the image anew, so its own failure to open is handled
    // although the first check passed.
    if (!v.mounted) return v.problem.empty() ? path.string() + ": the disc image cannot be opened" : v.problem;
    return v.wrong_disc_sentence;
}

bool validate_disc_for_launch(const fs::path& path, const std::string& expected_serial) {
    // Cleared first so that the sentence of an earlier attempt does not remain when this one
    // succeeds or fails for another reason.
    s_wrong_disc_sentence.clear();
    bool opened = false;
    if (std::string why = unplayable_reason(path, &opened); !why.empty()) {
        launcher_warning(opened ? "Disc Image Not Usable" : "Disc Image Not Found",
                         why + "\n\nSelected path:\n" + path.string());
        return false;
    }
    std::string reason;
    if (!content_matches(path, &reason)) {
        // This refusal goes to the log, and s_wrong_disc_sentence stays empty because it is kept
        // for serial mismatches.
        PSX_I(MAIN, "%s\n", reason.c_str());
        return false;
    }
    DiscValidation v = validate_disc_image(path, expected_serial);
    if (!v.mounted) {
        launcher_warning("Disc Image Not Found", v.problem + "\n\nSelected path:\n" + path.string());
        return false;
    }
    if (!v.wrong_disc_sentence.empty()) {
        s_wrong_disc_sentence = v.wrong_disc_sentence;
        PSX_E(NONE, "Disc verification failed: %s\n", v.wrong_disc_sentence.c_str());
        player_warning_box("Disc verification failed", v.wrong_disc_sentence);
        return false;
    }
    if (!v.iso9660)
        launcher_warning(
            "Disc Image Warning",
            v.problem + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.");
    return true;
}

std::string session_disc_path(const fs::path& path) {
    // A path from the mod runtime replaces what is mounted, while the log still names the chosen
    // disc; an empty one means the chosen disc is mounted itself.
    std::string priv = PSXVantroV4::mod_runtime_effective_disc_path();
    if (priv.empty()) return path.string();
    PSX_I(MAIN, "stock disc remains %s; mounting private mod cache %s\n", path.string().c_str(), priv.c_str());
    return priv;
}

int ae_disc_verify(const char* path, VantroLauncherCDiscVerify* out) {
    // A return of 0 means there was no path or no place for the answer. A refused disc still
    // returns 1, with the refusal in out->verdict.
    if (!path || !out || !*path) return 0;
    g_launcher_disc_path = path;
    std::memset(out, 0, sizeof *out);
    // The title's serial stays as it is: one check must not change what the next one expects.
    const std::string expected = expected_serial_for(path, g_lnch_expected_serial);
    auto id = PSXVantroV4::identify_disc(path, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc, nullptr);
    copy_text(out->serial, id.serial.empty() ? expected : id.serial);
    copy_text(out->region, id.region);
    // -1: the image (or a cue sheet's track) could not be opened, so its volume was never read.
    out->iso9660 = !id.opened || !id.toc_mounted ? -1 : id.iso9660 ? 1 : 0;
    int judged = judge_against_set(path, id);
    bool serial_mismatch = !expected.empty() && !id.serial_matches;
    std::string expected_text;
    if (!expected.empty()) {
        // The serial was prefilled with the expected one in case none was read. On a mismatch it
        // is set back to what the disc gave, even if empty, so the two fields do not falsely
        // agree.
        if (serial_mismatch) copy_text(out->serial, id.serial);
        if (id.opened && id.iso9660) out->set_match = id.serial_matches ? 1 : 2;
        expected_text = expected;
    } else if (judged != 0) {
        out->set_match = judged == 1 ? 1 : 2;
        expected_text = PSXVantroV4::disc_roster_serial_list(g_disc_serials);
    }
    copy_text(out->expected, expected_text);
    out->content_ok = 1;
    g_session_disc_fp.clear();
    g_session_netplay_disc_ok = false;
    // The most severe result is tested first: 3 refused, 2 warning, 1 ok. A disc with the right
    // serial but a different checksum gets 2.
    if (!id.opened || !id.iso9660 || judged == 2 || serial_mismatch) out->verdict = 3;
    else if (g_lnch_has_crc && id.crc_computed && !id.crc_matches) out->verdict = 2;
    else out->verdict = 1;
    std::string reason;
    bool opened = false;
    // The start's own refusals: what the launcher calls verified, Play starts.
    if (std::string why = unplayable_reason(path, &opened); !why.empty() && id.opened) {
        out->verdict = 3;
        out->content_ok = 0;
        reason = why;
        copy_text(out->content_message, reason);
    } else if (!content_matches(path, &reason)) {
        out->verdict = 3;
        out->content_ok = 0;
        g_session_netplay_disc_ok = false;
        copy_text(out->content_message, reason);
    }
    // An image that cannot be mounted says why, as the command line does (a cue sheet names its missing track).
    if (!id.toc_mounted && reason.empty()) {
        // Opened again just to obtain the reader's own error text; the verdict does not change
        // here.
        vantro_image::ImageReader r;
        if (!r.Open(PSXVantroV4::resolve_disc_path(path).mount_path) && !r.LastError().empty())
            copy_text(out->content_message, r.LastError());
        else if (!id.opened && !id.message.empty()) copy_text(out->content_message, id.message);
    }
    // In a regional package the disc may belong to another build: accepted, with a hand-off due.
    const int regional = PSXVantroV4::regional::picked(path);
    // Has to follow the checks above because it overrides their verdict: a 3 becomes 1 with a
    // hand-off. The content fields keep their earlier values, and a result of 0 changes nothing.
    if (regional == 1) {
        out->verdict = 1;
        out->handoff = 1;
    } else if (regional < 0) {
        out->verdict = 3;
    }
    std::string note_text;
    if (!reason.empty()) note_text = reason;
    else if (!id.opened && !id.message.empty()) note_text = id.message;
    else if (judged == 2 || serial_mismatch) note_text = "the disc does not carry the expected serial";
    else note_text = id.message;
    // Indexed by the verdict, which is 1 to 3 by now; the empty entry fills slot 0.
    static const char* const words[] = {"", "ok", "warning", "refused"};
    std::string note = "verdict=" + std::string(words[out->verdict]) + " serial=" + out->serial +
        " expected=" + expected_text + " tracks=" + std::to_string(id.track_count);
    if (!note_text.empty()) note += "; " + note_text;
    psx_start_note_launcher("disc", note.c_str());
    return 1;
}
