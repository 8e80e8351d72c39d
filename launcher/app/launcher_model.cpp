// Model record: commit; the game image, the disc roster, sibling discs; the
// rewind setting; launch gating.
#include "launcher/app/launcher_model.h"

#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "vantro_atomic_file.h"
#include "platform/plat_file.h"

namespace {

// The array order is the cycle order of launcher_model_cycle_rewind_interval. That function and
// the label fall back to 30 and 15, so both values have to stay in the list.
const int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};

// Returns a pointer into path, not a copy, and accepts both separators. A path that ends in a
// separator gives an empty name; path must not be null.
const char* file_name_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Path without the file name's extension, separators unified, letters lowered.
void path_key(const char* path, bool name_only, char* out, size_t size) {
    const char* start = name_only ? file_name_part(path) : path;
    const char* name = file_name_part(path);
    const char* dot = std::strrchr(name, '.');
    // The dot is looked for in the file name alone, so a dot in a folder name cuts nothing, and a
    // name that starts with its only dot is kept whole. "D:\Games\Set.CUE" becomes "d:/games/set".
    size_t n = (dot && dot != name) ? size_t(dot - start) : std::strlen(start);
    if (n >= size) n = size - 1;
    for (size_t i = 0; i < n; ++i) {
        char c = start[i] == '\\' ? '/' : start[i];
        out[i] = char(std::tolower(static_cast<unsigned char>(c)));
    }
    out[n] = '\0';
}

// Disc numbers count from 1. A roster entry without a positive number takes its position, so entry
// 0 becomes disc 1.
int disc_number(const LauncherModel* m, int i) {
    int n = m->discs[i].number;
    return n > 0 ? n : i + 1;
}

// Clears every result of the previous disc before the first early return, so no serial, note or
// verdict of another image survives. Without an image, or without a verify callback, the verdict
// stays 0, which launcher_model_launch_blocker does not block.
void run_verify(LauncherModel* m) {
    m->disc_verified = 0;
    m->disc_verdict = 0;
    m->disc_serial[0] = m->disc_region[0] = m->disc_verdict_text[0] = '\0';
    m->disc_serial_judgement = 0;
    m->iso_header_ok = -1;
    m->disc_expected_serials[0] = m->disc_note_text[0] = '\0';
    m->regional_handoff = 0;
    if (!m->rom_state) return;
    if (!lm_file_opens(m->rom_path)) {
        m->disc_verdict = 3;
        lm_copy(m->disc_verdict_text, sizeof m->disc_verdict_text,
                "This file could not be opened. It may have been moved or deleted.");
        return;
    }
    if (!m->game.disc_verify) return;
    // Zeroed first, so a field the callback leaves alone reads as empty or 0. The last byte of
    // each text is then forced to a terminator before anything reads it as a string.
    VantroLauncherCDiscVerify v{};
    int ok = m->game.disc_verify(m->rom_path, &v);
    v.serial[sizeof v.serial - 1] = v.region[sizeof v.region - 1] = '\0';
    v.content_message[sizeof v.content_message - 1] = v.expected[sizeof v.expected - 1] = '\0';
    m->disc_verified = ok ? 1 : 0;
    // A failed call counts as refused whatever verdict the record holds.
    m->disc_verdict = ok ? v.verdict : 3;
    lm_copy(m->disc_serial, sizeof m->disc_serial, v.serial);
    lm_copy(m->disc_region, sizeof m->disc_region, v.region);
    m->disc_serial_judgement = v.set_match;
    m->iso_header_ok = ok ? v.iso9660 : -1;
    lm_copy(m->disc_expected_serials, sizeof m->disc_expected_serials, v.expected);
    lm_copy(m->disc_note_text, sizeof m->disc_note_text, v.content_message);
    m->regional_handoff = v.handoff ? 1 : 0;
    const char* text = v.content_message[0] ? v.content_message : "";
    // The verifier's own message wins; these texts only fill in when it gave none. The unreadable
    // image is tested before the wrong disc, because an expected serial says little about an image
    // that has no volume.
    if (!text[0]) {
        if (m->disc_verdict == 1) text = "Disc verified.";
        else if (m->disc_verdict == 2) text = "This disc may not be the expected one.";
        else if (v.iso9660 != 1) text = "This is not a readable PlayStation disc image.";
        else if (v.expected[0]) text = "This is not the expected disc.";
        else text = "This disc cannot be used.";
    }
    lm_copy(m->disc_verdict_text, sizeof m->disc_verdict_text, text);
}

// Leaves "--" when there is no image, it does not open, or its size is zero or unknown. The shift
// by 17 turns bytes into Mbit (131072 bytes each): 734003200 bytes show as "700.00 MB (5600
// Mbit)".
void size_line(LauncherModel* m) {
    m->rom_report_head[0] = '\0';
    if (m->rom_state) {
        if (std::FILE* f = plat_file_fopen_read(m->rom_path)) {
            if (std::fseek(f, 0, SEEK_END) == 0) {
                long long size = std::ftell(f);
                if (size > 0)
                    std::snprintf(m->rom_report_head, sizeof m->rom_report_head, "%.2f MB (%llu Mbit)",
                                  double(size) / 1048576.0, (unsigned long long)size >> 17);
            }
            std::fclose(f);
        }
    }
    if (!m->rom_report_head[0]) lm_copy(m->rom_report_head, sizeof m->rom_report_head, "--");
}

}  // namespace

bool lm_rewind_interval_known(int v) {
    for (int k : kRewindIntervals)
        if (k == v) return true;
    return false;
}

bool lm_file_opens(const char* path) {
    if (!path || !*path) return false;
    std::FILE* f = plat_file_fopen_read(path);
    if (!f) return false;
    std::fclose(f);
    return true;
}

void lm_terminate_texts(VantroLauncherCSettings* s) {
    // A record from outside may hold unterminated texts; every reader relies on the terminator.
#define TERMINATE(f) s->f[sizeof s->f - 1] = '\0'
    // The macro takes sizeof of the member, so each one named here must be a char array; with a
    // pointer it would write at the wrong place.
    TERMINATE(Msu1Dir);
    TERMINATE(BiosPath);
    TERMINATE(MemcardPath[0]);
    TERMINATE(MemcardPath[1]);
    TERMINATE(AudioDevice);
    TERMINATE(HdPackDir);
    TERMINATE(PlayerName);
    TERMINATE(SolarPostalCode);
    TERMINATE(SolarCountry);
    TERMINATE(IdentityName);
    TERMINATE(Shader);
    TERMINATE(RomPatchPath);
    TERMINATE(RomPatchOutput);
    TERMINATE(RomPatchIdentity);
    TERMINATE(RomPatchCrc);
    TERMINATE(Renderer);
    TERMINATE(Msu1Pack);
    // The comma operators keep both calls inside the loop body. The bounds here and in the next
    // loop have to match the array lengths in the settings record.
    for (int i = 0; i < 4; ++i) TERMINATE(TransferPakRom[i]), TERMINATE(TransferPakSave[i]);
    for (int p = 0; p < 8; ++p) TERMINATE(Guid[p]), TERMINATE(Identity[p]), TERMINATE(Name[p]);
#undef TERMINATE
}

// The settings are copied only when out is given; the disc, BIOS and sidecar are persisted either
// way.
void launcher_model_commit(LauncherModel* m, VantroLauncherCSettings* out) {
    if (!m) return;
    if (out) *out = m->settings;
    launcher_model_persist_setup(m);
}

// Two separate steps: the host callback gets the disc paths and BIOS, then a single image without
// disc verification also gets a sidecar file. Leaving the second step early does not undo the
// first.
void launcher_model_persist_setup(LauncherModel* m) {
    if (!m) return;
    // The host remembers the chosen disc(s) and BIOS for the next start.
    if (m->game.persist_setup_discs && m->rom_state) {
        const char* paths[LM_MAX_DISCS];
        // Stays 0 for a refused disc, and the callback still runs so that the BIOS is kept. The
        // paths point into the model or its roster and are not copied here; disc_count must not
        // exceed LM_MAX_DISCS.
        int count = 0;
        // A disc the verification refused is not one to open on next time; the BIOS is still kept.
        const bool refused = m->profile->disc_verification == 1 && (m->disc_verdict == 0 || m->disc_verdict == 3);
        if (!refused && m->disc_count > 1)
            for (int i = 0; i < m->disc_count; ++i) paths[count++] = launcher_model_disc_effective_path(m, i);
        else if (!refused) paths[count++] = m->rom_path;
        m->game.persist_setup_discs(m->game.persist_user, paths, count,
                                    m->game.bios_selectable ? m->settings.BiosPath : "");
    }
    // Disc media with a roster or verification keep no ROM sidecar.
    if (m->game.sidecars_external || m->disc_count > 1 || m->profile->disc_verification == 1 || !m->rom_state) return;
    // An image that no longer opens leaves an earlier sidecar as it was.
    if (!lm_file_opens(m->rom_path)) return;
    const char* name = m->game.rom_sidecar_name && *m->game.rom_sidecar_name ? m->game.rom_sidecar_name : "rom.cfg";
    char full[1024];
    if (!realpath(m->rom_path, full)) return;
    // The file holds the resolved absolute path and a newline, so reading it later does not depend
    // on the working directory.
    psx::atomic_write_file(name, std::string(full) + "\n", nullptr);
}

// Every change of image comes through here. The path and rom_state are stored first because the
// size line, the disc binding and the verification all read them from the model.
void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return;
    // With the selection locked, only the path already set is let through, which verifies the same
    // image again.
    if (m->disc_selection_locked && (!path || std::strcmp(path, m->rom_path))) return;
    m->setup_error[0] = '\0';
    // The patched image was made from the previous disc, and launcher_model_effective_rom_path
    // would prefer it over the new one.
    m->patched_rom_path[0] = m->patched_rom_digest[0] = '\0';
    m->rom_state = path && *path ? 1 : 0;
    lm_copy(m->rom_path, sizeof m->rom_path, path);
    lm_copy(m->rom_display_name, sizeof m->rom_display_name, m->rom_state ? file_name_part(m->rom_path) : "(none)");
    size_line(m);
    lm_bind_disc_selection(m);
    run_verify(m);
}

// A path set by the user goes before the roster's own. The result is never null: a bad index or a
// disc without a path gives "", which callers can measure or try to open directly.
const char* launcher_model_disc_effective_path(const LauncherModel* m, int i) {
    if (!m || i < 0 || i >= m->disc_count) return "";
    if (m->disc_paths[i][0]) return m->disc_paths[i];
    return m->discs[i].path ? m->discs[i].path : "";
}

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    if (m->patched_rom_path[0]) return m->patched_rom_path;
    return m->rom_state ? m->rom_path : "";
}

// Makes disc_selected, disc_paths and DiscIndex agree with rom_path. It looks for a roster disc
// with the same full path, then for one with the same file name, and otherwise gives the file to
// the selected disc.
void lm_bind_disc_selection(LauncherModel* m) {
    if (m->disc_count < 1) {
        m->disc_selected = -1;
        return;
    }
    if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
    int match = -1;
    if (m->rom_path[0]) {
        char key[512], other[512];
        size_t len = std::strlen(m->rom_path);
        if (len >= 1 && len <= 511) {
            path_key(m->rom_path, false, key, sizeof key);
            for (int i = 0; i < m->disc_count && match < 0; ++i) {
                const char* p = launcher_model_disc_effective_path(m, i);
                size_t n = std::strlen(p);
                if (n == 0 || n >= 512) continue;
                path_key(p, false, other, sizeof other);
                if (!std::strcmp(key, other)) match = i;
            }
        }
        // The set may have moved to another folder, or be named by another extension: "/new/Game
        // (Disc 2).cue" matches "/old/game (disc 2).bin". Paths too long for the full comparison
        // also end up here.
        if (match < 0) {
            char nkey[128], nother[128];
            path_key(m->rom_path, true, nkey, sizeof nkey);
            int found = 0;
            for (int i = 0; i < m->disc_count; ++i) {
                path_key(launcher_model_disc_effective_path(m, i), true, nother, sizeof nother);
                if (!std::strcmp(nkey, nother)) ++found, match = i;
            }
            // Two discs with the same file name in different folders cannot be told apart, so the
            // name decides only when exactly one fits.
            if (found != 1) match = -1;
        }
    }
    // A match moves the selection to that disc. Without one the selection stays, and the new file
    // becomes the selected disc's path.
    if (match >= 0) m->disc_selected = match;
    else if (m->rom_state) lm_copy(m->disc_paths[m->disc_selected], sizeof m->disc_paths[0], m->rom_path);
    // The setting holds the disc's number, not its index in the roster.
    m->settings.DiscIndex = disc_number(m, m->disc_selected);
}

void launcher_model_select_disc(LauncherModel* m, int i) {
    if (!m || i < 0 || i >= m->disc_count || i == m->disc_selected) return;
    m->disc_selected = i;
    launcher_model_set_rom(m, launcher_model_disc_effective_path(m, i));
}

// An empty path drops the user's choice, so the roster's path counts again. Only a change to the
// selected disc reloads and verifies the image.
void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path) {
    if (!m || i < 0 || i >= m->disc_count) return;
    lm_copy(m->disc_paths[i], sizeof m->disc_paths[0], path);
    if (i == m->disc_selected) launcher_model_set_rom(m, launcher_model_disc_effective_path(m, i));
}

// Takes the first disc whose file opens as the reference and builds the other discs' paths by
// changing the disc number in it. A candidate is kept only when that file opens; the result is the
// number of discs filled.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->disc_count <= 1) return 0;
    int ref = -1;
    for (int i = 0; i < m->disc_count && ref < 0; ++i)
        if (lm_file_opens(launcher_model_disc_effective_path(m, i))) ref = i;
    if (ref < 0) return 0;
    // A copy, so the source of the pattern stays fixed while the loop writes disc paths into the
    // model.
    char ref_path[1024];
    lm_copy(ref_path, sizeof ref_path, launcher_model_disc_effective_path(m, ref));
    const int ref_num = disc_number(m, ref);
    static const struct {
        const char* word;
        const char* sep;
    } kPatterns[] = {{"disc", " "}, {"disc", ""}, {"cd", " "}, {"cd", ""}};
    int filled = 0;
    for (int t = 0; t < m->disc_count; ++t) {
        // A disc with the reference's own number would only get the reference file again.
        if (t == ref || disc_number(m, t) == ref_num) continue;
        for (const auto& pat : kPatterns) {
            // A disc whose file already opens keeps its path.
            if (lm_file_opens(launcher_model_disc_effective_path(m, t))) break;
            char num[16];
            std::snprintf(num, sizeof num, "%d", ref_num);
            const size_t wl = std::strlen(pat.word), sl = std::strlen(pat.sep), nl = std::strlen(num);
            char cand[1024];
            size_t o = 0;
            int replaced = 0;
            bool too_long = false;
            // Every occurrence is replaced, folders included: for disc 2, "/Set Disc 1/Game (Disc
            // 1).cue" becomes "/Set Disc 2/Game (Disc 2).cue".
            for (size_t i = 0; ref_path[i] && !too_long;) {
                // The word matches in either case, and the number must not run on into another
                // digit, so "disc 1" is not found in "disc 12". Each test runs only after the one
                // before has matched, which keeps the reads inside the string.
                bool hit = strncasecmp(ref_path + i, pat.word, wl) == 0 &&
                    !std::strncmp(ref_path + i + wl, pat.sep, sl) && !std::strncmp(ref_path + i + wl + sl, num, nl) &&
                    !std::isdigit(static_cast<unsigned char>(ref_path[i + wl + sl + nl]));
                if (hit) {
                    char repl[128];
                    // Word and separator are copied from the reference path, so "DISC 1" becomes
                    // "DISC 2" and the name still fits on a file system that tells case apart.
                    int n = std::snprintf(repl, sizeof repl, "%.*s%d", int(wl + sl), ref_path + i, disc_number(m, t));
                    if (o + size_t(n) >= sizeof cand) too_long = true;
                    else std::memcpy(cand + o, repl, size_t(n)), o += size_t(n);
                    i += wl + sl + nl;
                    ++replaced;
                } else {
                    if (o + 1 >= sizeof cand) too_long = true;
                    else cand[o++] = ref_path[i++];
                }
            }
            cand[o] = '\0';
            // Without a replacement the candidate is the reference path itself, which opens and
            // would be given to every other disc. 511 is also the longest path
            // lm_bind_disc_selection compares in full.
            if (too_long || o > 511 || !replaced || !lm_file_opens(cand)) continue;
            launcher_model_set_disc_path(m, t, cand);
            ++filled;
            break;
        }
    }
    return filled;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    if (!m) return;
    int& v = m->settings.RewindInterval;
    // Stays 30 when the current value is not in the list: 7 goes to 30, 15 to 30, and 30 wraps
    // round to 1.
    int next = 30;
    for (size_t i = 0; i < sizeof kRewindIntervals / sizeof kRewindIntervals[0]; ++i)
        if (kRewindIntervals[i] == v)
            next = kRewindIntervals[(i + 1) % (sizeof kRewindIntervals / sizeof kRewindIntervals[0])];
    v = next;
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    // One buffer shared by all calls: the next call overwrites the text returned before.
    static char buf[16];
    int v = m && lm_rewind_interval_known(m->settings.RewindInterval) ? m->settings.RewindInterval : 15;
    std::snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

// Gives the first reason that applies, so the order decides what the player reads. Only verdict 3
// blocks; unknown (0) and warning (2) let Play go on. The text may point into the model, so it
// changes with it.
const char* launcher_model_launch_blocker(const LauncherModel* m) {
    if (!m) return "";
    if (m->job_running) return "Wait for the setup job to finish.";
    if (!m->rom_state) return "Choose a disc image.";
    if (m->disc_verdict == 3) return m->disc_verdict_text[0] ? m->disc_verdict_text : "This disc cannot be used.";
    // A BIOS that a build can add leaves Play on: pressing it asks what to do.
    if (m->game.bios_verify && !m->bios_ok && !m->bios_needs_build)
        return m->bios_message[0] ? m->bios_message : "Choose a BIOS.";
    return "";
}

// The null test is needed here because the blocker answers a null model with "", which would
// otherwise read as ready.
int launcher_model_can_launch(const LauncherModel* m) { return m && !launcher_model_launch_blocker(m)[0]; }

void launcher_model_request_launch(LauncherModel* m) {
    if (launcher_model_can_launch(m)) m->close_request = 1;
}

void choose_disc(LauncherModel* m, const char* path) {
    launcher_model_set_rom(m, path);
    // The other discs of a set are usually beside the first, named alike.
    launcher_model_autofill_sibling_discs(m);
}

// Judgement 1, another disc of the same set, still counts as good.
int launcher_model_disc_serial_ok(const LauncherModel* m) {
    return m && m->disc_serial[0] && m->disc_serial_judgement != 2;
}

const char* launcher_model_iso_header_word(const LauncherModel* m) {
    if (!m || !m->rom_state) return "\xE2\x80\x94";
    return m->iso_header_ok == 1 ? "OK" : m->iso_header_ok == 0 ? "Mismatch" : "Not read";
}

// Needs both the refused verdict and the refused serial, so a disc refused for another reason,
// such as a file that does not open, is not counted.
int launcher_model_disc_serial_refused(const LauncherModel* m) {
    return m && m->rom_state == 1 && m->disc_verdict == 3 && m->disc_serial_judgement == 2;
}

// Writes the note into the caller's buffer, cut to size, and returns that buffer. With judgement 2
// but neither serial known there is nothing to say: the note stays empty and *refused stays 0.
const char* launcher_model_disc_note(const LauncherModel* m, char* buf, size_t size, int* refused) {
    if (refused) *refused = 0;
    if (!buf || !size) return "";
    buf[0] = '\0';
    if (!m || !m->rom_state) return buf;
    const char* serial = m->disc_serial;
    const char* expected = m->disc_expected_serials;
    if (m->disc_serial_judgement == 2 && (serial[0] || expected[0])) {
        if (refused) *refused = 1;
        if (serial[0] && expected[0])
            std::snprintf(buf, size, "This disc is %s. This build needs %s.", serial, expected);
        else if (serial[0]) std::snprintf(buf, size, "This disc is %s. This build is made for another disc.", serial);
        else std::snprintf(buf, size, "No serial was found on this disc. This build needs %s.", expected);
    }
    // The content note stands alone only beside a netplay lobby, which this launcher has none of.
    return buf;
}

namespace {

// True on the first two polls after a text appears or changes (seen and count
// keep what was revealed); an empty text resets them.
bool reveal_twice(const char* text, char* seen, size_t seen_size, int32_t* count) {
    if (!text[0]) {
        seen[0] = '\0';
        *count = 0;
        return false;
    }
    // The copy in seen must hold the whole text. If it were cut, the two would differ at each poll
    // and the reveal would never end, so both callers pass a buffer as large as the text's own.
    if (std::strcmp(text, seen)) {
        lm_copy(seen, seen_size, text);
        *count = 2;
    }
    // A new text sets the count to 2, so the polls answer true, true, then false until the text
    // changes.
    if (*count <= 0) return false;
    --*count;
    return true;
}

}  // namespace

bool launcher_model_disc_note_reveal(LauncherModel* m) {
    if (!m) return false;
    char note[256];
    int refused = 0;
    launcher_model_disc_note(m, note, sizeof note, &refused);
    // Anything but a refusal is passed as empty, which resets the record; the same refusal coming
    // back later is then revealed again.
    return reveal_twice(refused ? note : "", m->disc_note_seen, sizeof m->disc_note_seen, &m->disc_note_reveal_count);
}

// launcher_model_set_rom empties setup_error, so once a poll has seen it empty, the same error is
// revealed anew.
bool launcher_model_setup_error_reveal(LauncherModel* m) {
    return m && reveal_twice(m->setup_error, m->setup_error_seen, sizeof m->setup_error_seen, &m->setup_error_reveal);
}
