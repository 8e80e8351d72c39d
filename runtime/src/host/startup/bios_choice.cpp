/*
 * Finds the BIOS image a session plays on and gets its backend activated. A file is matched by
 * size and CRC32 against the registered backends; one without a match may still be an image for
 * which the module builder can make a backend. The launcher's checks only report on a file,
 * whereas validate_bios_for_launch also activates the backend it finds. resolve_bios_for_runtime
 * ties this together at start, trying the command line, the cached choice, the bundled image and
 * at last a file picker. It also fills s_bios_exe_dir, which the builder calls read, so it does
 * that before its first probe.
 */
#include "host/startup/bios_choice.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <vector>

#include "common/text.h"
#include "disc/disc_identify.h"
#include "host/startup/pickers.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/start_refusal_path.h"
#include "platform/plat_file_read.h"
#include "psx_bios.h"
#include "psx_digest.h"
#include "state/start_refusal.h"
#include "common/log.h"

namespace fs = std::filesystem;

// Order matters: entry 0 is the image that discover_retail_bios_near looks for when no backend is
// registered, and the one bios_verify_fill names as expected. The other entries serve lookups that
// walk the whole table.
const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, kPsxBiosBytes},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, kPsxBiosBytes},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, kPsxBiosBytes},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, kPsxBiosBytes},
};

// Gates the bundled image wherever no BIOS is named: while this is false, an empty path means that
// a BIOS file is still needed, even if a bundled backend is registered.
bool s_diraruvo_allowed = false;
std::string s_picker_game_name = "PSXVantro";
// Folder of the executable, handed to the builder calls. While it is empty, bios_accepted_images
// leaves out the images that could be built on first use.
std::string s_bios_exe_dir;
// Read by the verify call: when set, an image that is neither registered nor known to the builder
// is reported as preparable through a rebuild instead of being turned down.
bool g_lnch_can_regen = false;
// The launcher's verify and prepare calls carry no argv0 of their own, so they resolve relative
// paths with this one.
const char* g_lnch_argv0 = nullptr;
// Relative on purpose: it is joined to the executable's folder for the lookup and printed as it
// stands in the messages to the player.
const char* const s_bundled_bios_rel = "bios/diraruvo.bin";

namespace {

constexpr const char* kExpectedImageLabel = "SCPH1001.BIN";

fs::path make_absolute(const fs::path& p) {
    // The error_code overload does not throw on a filesystem error; if the path cannot be made
    // absolute, the caller gets back the one it passed in.
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// Opens a ROM file positioned at its end. A folder opens as a stream here but
// has no size worth the name, so only regular files count.
bool open_rom_file(const fs::path& path, std::ifstream& in, std::streamoff* size) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    // Opening at the end lets tellg give the size without reading anything. A caller that wants
    // the bytes must seek back to 0 first, as bios_verify_fill does.
    in.open(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    *size = in.tellg();
    return true;
}

// The bundled ROM; its name may have been spelt in other letter cases by the
// person who put it there, so the last component is matched without case.
// It belongs to the installation, so it is looked for beside the executable (then
// above it, as in a build tree), never in the working folder.
fs::path bundled_bios_file(const char* argv0) {
    std::error_code ec;
    fs::path file = anchor_on_exe_dir(argv0, s_bundled_bios_rel);
    // The exact spelling beside the executable wins, then the same relative path in a folder
    // above; the search without regard to case runs only when both fail.
    if (fs::exists(file, ec)) return file;
    if (fs::path up = find_upward(exe_dir_from_argv(argv0), s_bundled_bios_rel); !up.empty())
        return make_absolute(up / s_bundled_bios_rel);
    const fs::path rel(s_bundled_bios_rel);
    const std::string want = text_lower(rel.filename().string());
    const fs::path folder = exe_dir_from_argv(argv0) / rel.parent_path();
    // A folder that is missing or unreadable sets ec and ends the loop instead of throwing, so the
    // function falls through to the plain path below.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (text_lower(it->path().filename().string()) == want && it->is_regular_file(ec)) return it->path();
    // Nothing was found, yet the expected path is returned rather than an empty one, so callers
    // must test that it exists before relying on it.
    return file;
}

bool builder_supported() { return psx_bios_module_supported(s_bios_exe_dir.c_str()) != 0; }

// Text longer than 159 bytes is cut to fit; snprintf still ends it with a null byte.
void copy_message(char (&dst)[160], const std::string& text) { std::snprintf(dst, sizeof dst, "%s", text.c_str()); }

}  // namespace

PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc_out, uint64_t* size_out) {
    // Nothing larger than the largest image any backend or builder takes can match, so a
    // disc image or other big file given as the BIOS is never read into memory.
    uint64_t largest = kPsxBiosBytes;
    // The limit starts at the standard image size and rises to the largest registered image, so a
    // backend with a bigger image can still be matched.
    for (int i = 0; i < psx_bios_registry_count(); ++i) {
        PsxBiosBackend* b = psx_bios_registry_get(i);
        if (b && b->image && b->image->size > largest) largest = b->image->size;
    }
    std::vector<uint8_t> bytes;
    const PlatFileRead read = plat_file_read_all(path.c_str(), &bytes, {.max_bytes = largest});
    const uint64_t size = read.size;
    // The size is handed out before the read is checked, but the checksum only after a good,
    // non-empty read. Callers that build a message or query the builder from both therefore start
    // them at 0.
    if (size_out) *size_out = size;
    // A null result covers an unreadable or empty file as well as an unknown image; only the
    // output values help to tell them apart.
    if (!read || bytes.empty()) return nullptr;
    uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    if (crc_out) *crc_out = crc;
    for (int i = 0; i < psx_bios_registry_count(); ++i) {
        PsxBiosBackend* b = psx_bios_registry_get(i);
        // Both values must agree: a file with the right checksum but another length is no match.
        if (b && b->image && b->image->size == size && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

std::string bios_accepted_images() {
    std::string text;
    auto add = [&](const std::string& item) {
        if (!text.empty()) text += ", ";
        text += item;
    };
    for (int i = 0; i < psx_bios_registry_count(); ++i) {
        PsxBiosBackend* b = psx_bios_registry_get(i);
        // The bundled image is left out, because this list tells the player which files of their
        // own would be taken.
        if (b && b->image && !b->image->bundled && b->image->image_id)
            add(fmt::format("{} ({} KB)", b->image->image_id, b->image->size / 1024));
    }
    if (!s_bios_exe_dir.empty() && builder_supported()) {
        // The text built so far doubles as the record of what is listed: a known image whose label
        // already appears in it, say from a registered backend, is not added a second time as one
        // to be built.
        for (const auto& k : psx_known_bios_images)
            if (text.find(k.label) == std::string::npos)
                add(fmt::format("{} ({} KB, built on first use)", k.label, k.size / 1024));
    }
    // bios_refusal compares against this exact sentence to learn that no file of the player's
    // would do, so the wording must change in both places together.
    return text.empty() ? "(this build ships its own BIOS)" : text;
}

fs::path resolve_bios_path(const std::string& text, const char* argv0) {
    if (text.empty()) return {};
    fs::path path(text);
    // An existing path is taken first as given, which for a relative one means relative to the
    // working folder. Only after that do the searches around the executable begin.
    if (path_entry_exists(path)) return path.is_absolute() ? path : make_absolute(path);
    // A result that differs from the input is how a repaired name is recognised; an unchanged path
    // means the search goes on.
    fs::path repaired = PSXVantroV4::resolve_bios_rom(path);
    if (repaired != path) return make_absolute(repaired);
    // An absolute path names one place, so it is returned even though it does not exist, and the
    // caller can report it as missing.
    if (path.is_absolute()) return path;
    fs::path exe_dir = exe_dir_from_argv(argv0);
    if (fs::path up = find_upward(exe_dir, path); !up.empty()) return up / path;
    // Climbs from the executable's folder and tries the name repair at each level. The parent of a
    // root is the root itself, so the check at the end of the body is what stops the loop there.
    for (fs::path dir = make_absolute(exe_dir); !dir.empty(); dir = dir.parent_path()) {
        fs::path joined = dir / path;
        fs::path found = PSXVantroV4::resolve_bios_rom(joined);
        if (found != joined && path_entry_exists(found)) return found;
        if (dir == dir.parent_path()) break;
    }
    fs::path alt = fs::path("psxvantro-v4") / path;
    if (fs::path up = find_upward(exe_dir, alt); !up.empty()) return up / alt;
    // The text comes back unresolved when every search fails. An empty result thus means empty
    // input, not a missing file.
    return path;
}

fs::path discover_retail_bios_near(const char* argv0) {
    static const char* const names[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
    static const char* const subdirs[] = {"bios", "", "system", "firmware", "psxvantro/bios", "psxvantro-v4/bios"};
    std::error_code ec;
    // Each folder is searched through all its subfolders before the climb goes one level up, so
    // the image nearest the executable wins; within a folder, the order of the two lists decides.
    for (fs::path dir = exe_dir_from_argv(argv0);;) {
        for (const char* sub : subdirs) {
            for (const char* name : names) {
                fs::path f = (*sub ? dir / sub : dir) / name;
                if (!fs::is_regular_file(f, ec)) continue;
                bool accept = false;
                // With backends registered, a file counts if it matches one that is not bundled or
                // if the builder can prepare it. With none registered there is nothing to match,
                // so only the first known image is taken, by size and checksum.
                if (psx_bios_registry_count() > 0) {
                    uint32_t crc = 0;
                    uint64_t size = 0;
                    PsxBiosBackend* b = bios_backend_for_file(f, &crc, &size);
                    if (b && b->image && !b->image->bundled) accept = true;
                    else if (!b && builder_supported() && psx_bios_module_known_id(crc, size)) accept = true;
                } else {
                    uint32_t crc = 0;
                    uint64_t size = 0;
                    // Called for its size and checksum alone; with an empty registry the returned
                    // backend is null.
                    bios_backend_for_file(f, &crc, &size);
                    accept = size == kPsxBiosBytes && crc == psx_known_bios_images[0].crc32;
                }
                if (!accept) continue;
                // Gives the caller one settled spelling with links resolved; if that fails, the
                // absolute form of the path serves instead.
                fs::path canon = fs::weakly_canonical(f, ec);
                if (!ec) return canon;
                return f.is_absolute() ? f : make_absolute(f);
            }
        }
        fs::path parent = dir.parent_path();
        // The top of the tree is reached without a match, and the empty path tells the caller so.
        if (parent.empty() || parent == dir) return {};
        dir = parent;
    }
}

namespace {

std::string file_name_of(const fs::path& path) {
    const std::string name = path.filename().string();
    // A path that ends in a separator, such as "bios/", has an empty last component, so the whole
    // path is shown rather than a blank name.
    return name.empty() ? path.string() : name;
}

// The refusal of a file that is no BIOS this build runs, and what to do instead.
std::string bios_refusal(const fs::path& path, uint64_t size, uint32_t crc) {
    const std::string name = file_name_of(path);
    const std::string accepted = bios_accepted_images();
    const bool own_only = accepted == "(this build ships its own BIOS)";
    const std::string instead = own_only
        ? "This build plays only on its built-in BIOS: choose \"Use DiraRUVO\" in the launcher, or leave out --bios."
        : "Choose one this build accepts (" + accepted + "), or press \"Use DiraRUVO\" for the built-in BIOS.";
    // Size is judged before checksum, since a file of another length is better described as no
    // BIOS image at all. A 700 KB file gets this message, and a 512 KB file with an unknown
    // checksum gets the next one.
    if (size != kPsxBiosBytes)
        return fmt::format(
            "{} is not a PlayStation BIOS image: a BIOS image is {} bytes (512 KB) and this file is {} bytes. {}", name,
            kPsxBiosBytes, size, instead);
    return fmt::format(
        "{} is not a BIOS this build can run: its checksum (CRC32 {:08X}) is none of the BIOS images "
        "the game was built with. {}",
        name, crc, instead);
}

}  // namespace

BiosAcceptance bios_acceptance(const fs::path& path, const char* argv0) {
    BiosAcceptance a;
    // Without a single backend no file could be run, so this is answered before the path is looked
    // at.
    if (psx_bios_registry_count() == 0) {
        a.reason = "This is the set-up program: finish Generate & rebuild, then start the built game.";
        return a;
    }
    PsxBiosBackend* bundled = psx_bios_bundled();
    if (path.empty()) {
        if (!s_diraruvo_allowed || !bundled) {
            a.reason = "This game needs a PlayStation BIOS: choose your console's BIOS file with Browse.";
            return a;
        }
        const fs::path file = bundled_bios_file(argv0);
        // The bundled file must match the bundled backend itself; a file of the same name that
        // matches nothing, or another backend, is reported as missing or damaged.
        if (path_entry_exists(file) && bios_backend_for_file(file, nullptr, nullptr) == bundled) {
            a.accepted = true;
            a.reason = "BIOS ready: the built-in DiraRUVO (" + std::string(s_bundled_bios_rel) + ")";
        } else {
            a.reason = "The built-in BIOS is missing or damaged: " + std::string(s_bundled_bios_rel) +
                " should be beside the program. Reinstall or rebuild the program, or choose a BIOS file with Browse.";
        }
        return a;
    }
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        a.reason = fs::exists(path, ec)
            ? file_name_of(path) + " is not a file: choose the BIOS image itself."
            : "The BIOS file " + path.string() + " cannot be found: choose it again with Browse.";
        return a;
    }
    uint32_t crc = 0;
    uint64_t size = 0;
    if (PsxBiosBackend* b = bios_backend_for_file(path, &crc, &size)) {
        a.accepted = true;
        a.reason = b == bundled
            ? "BIOS ready: the built-in DiraRUVO (" + file_name_of(path) + ")"
            : "BIOS ready: " + std::string(b->image->image_id ? b->image->image_id : "retail BIOS") + " (" +
                file_name_of(path) + ")";
        return a;
    }
    // Accepts the file on the builder's word without building anything, so a launcher can ask
    // cheaply. The backend is made later, by validate_bios_for_launch or ae_bios_prepare.
    if (builder_supported()) {
        if (const char* known = psx_bios_module_known_id(crc, size)) {
            a.accepted = true;
            a.reason = fmt::format("BIOS ready: {} ({}); the first start prepares it for this build.", known,
                                   file_name_of(path));
            return a;
        }
    }
    a.reason = bios_refusal(path, size, crc);
    return a;
}

bool validate_bios_for_launch(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        // A folder opens as no file: say so, not that some file has the wrong size.
        launcher_warning(
            "BIOS Not Found",
            "BIOS file not found. " + path.string() + " is a folder, not a file: name the BIOS image itself (512 KB).");
        return false;
    }
    uint32_t crc = 0;
    uint64_t size = 0;
    // Success means that the backend is now active, not merely that the file was recognised; a
    // failed activation returns false without a warning from here.
    if (PsxBiosBackend* b = bios_backend_for_file(path, &crc, &size)) return psx_bios_activate(b) != 0;
    if (builder_supported() && psx_bios_module_known_id(crc, size)) {
        // No window here: the builder only runs where a toolchain probe succeeds,
        // and then it is acquired directly on this thread.
        char err[256] = {0};
        // May have to build the backend, so this call can take long and blocks the start until it
        // returns. A null result leaves the reason in err for the warning below.
        PsxBiosBackend* b = psx_bios_module_acquire(path.string().c_str(), s_bios_exe_dir.c_str(), 1, err, sizeof err);
        if (b) return psx_bios_activate(b) != 0;
        launcher_warning("BIOS Not Prepared",
                         std::string("Could not build a backend for this BIOS: ") + err +
                             "\n\nSee the log beside the executable. Clear the BIOS field to "
                             "play on the bundled DiraRUVO.");
        return false;
    }
    // The same words the launcher shows for this file.
    launcher_warning("BIOS Mismatch", bios_refusal(path, size, crc));
    return false;
}

fs::path resolve_bios_for_runtime(const std::string& arg, const char* argv0, bool from_cli) {
    // Must come before builder_supported() a few lines down, which passes this folder to the
    // builder.
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    PsxBiosBackend* bundled = psx_bios_bundled();
    bool builtin_choice = s_diraruvo_allowed && bundled;
    // True when no file the player could name would run: no selectable backend and no builder. If
    // the bundled image is also allowed, the cached choice below is skipped and the start goes
    // straight to the bundled one.
    bool nothing_selectable = !psx_bios_has_selectable() && !builder_supported();
    if (psx_bios_registry_count() == 0) {
        launcher_warning("Setup host \xE2\x80\x94 finish Generate & rebuild",
                         "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
                         "rebuild in the launcher. After that succeeds, open this same shortcut again \xE2\x80\x94 it "
                         "starts the game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                         "build-release/<game>.exe directly.");
        return {};
    }
    if (from_cli && !arg.empty()) {
        // A BIOS the player named is run or refused with the reason, never swapped for another.
        fs::path candidate = resolve_bios_path(arg, argv0);
        if (!path_entry_exists(candidate)) {
            std::string text = "The BIOS file given on the command line does not exist:\n" + candidate.string();
            if (std::string note = relative_path_note(argv0, arg); !note.empty()) text += "\n(" + note + ")";
            launcher_warning("BIOS Not Found", text);
            return {};
        }
        // An empty path tells the caller that the start was refused; validate_bios_for_launch has
        // activated the backend when the candidate is returned.
        return validate_bios_for_launch(candidate) ? candidate : fs::path();
    }
    if (!(builtin_choice && nothing_selectable)) {
        fs::path candidate = read_cached_path(argv0, "bios.cfg");
        if (path_entry_exists(candidate)) {
            if (validate_bios_for_launch(candidate)) return candidate;
            // A cached file that is refused falls through to the bundled image where that is
            // allowed. Otherwise the start ends here, without opening the picker; the picker is
            // for the case where no cached file exists.
            if (!builtin_choice) return {};
        }
    }
    if (builtin_choice) {
        fs::path file = bundled_bios_file(argv0);
        // The checks run in this order so that the bundled backend is activated only after its
        // file was found and its size and checksum matched.
        if (path_entry_exists(file) && bios_backend_for_file(file, nullptr, nullptr) == bundled &&
            psx_bios_activate(bundled))
            return file;
        launcher_warning("Bundled BIOS Missing",
                         std::string("This build ships its own BIOS (") +
                             (bundled->image->image_id ? bundled->image->image_id : "") +
                             "), but the bundled image is missing or does not match.\n\nExpected next to the "
                             "executable:\n" +
                             s_bundled_bios_rel + "\n\nReinstall or rebuild.");
        return {};
    }
    std::string accepted = bios_accepted_images();
    std::string title = s_picker_game_name + " \xE2\x80\x94 PlayStation BIOS needed";
    std::string text = s_picker_game_name +
        " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next "
        "window, select your PlayStation BIOS dump. This build requires the exact image it was "
        "compiled from: " +
        accepted + ". Usually named " + kExpectedImageLabel +
        " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This "
        "is NOT the game disc \xE2\x80\x94 that is asked for next.)";
    // Logged in every case, since the box below is not shown in headless or hidden-window runs.
    PSX_I(NONE, "%s: %s\n", title.c_str(), text.c_str());
    if (!g_headless && !g_hidden_window) player_info_box(title, text);
    // A refused file brings the picker up again after its warning, so the loop ends only with an
    // accepted file or when the picker returns none.
    for (;;) {
        std::string picked;
        if (!pick_runtime_file(
                s_picker_game_name + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")",
                kBiosPickerFilters, &picked, "--bios"))
            return {};
        if (validate_bios_for_launch(picked)) {
            // Written only after validation succeeded, so a refused pick does not replace the
            // cached choice that the next start reads.
            write_cached_path(argv0, "bios.cfg", picked);
            return picked;
        }
    }
}

namespace {

// The file a verify call looks at: the resolved path, else the text as given.
fs::path verify_target(const char* path) {
    fs::path resolved = resolve_bios_path(path, g_lnch_argv0);
    // Keeps the launcher's text if resolving gave nothing, so the checks that follow have a path
    // to test.
    return resolved.empty() ? fs::path(path) : resolved;
}

bool rom_file_readable(const fs::path& path) {
    std::ifstream in;
    std::streamoff size = 0;
    return open_rom_file(path, in, &size);
}

bool known_retail_crc(uint32_t crc) {
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc) return true;
    return false;
}

// Fills the verify record's flags and returns its message.
std::string bios_verify_fill(const char* path, VantroLauncherCBiosVerify* out) {
    std::string msg;
    // Zero marks the set-up program, which has no BIOS code linked in; several answers below
    // differ for it.
    int registered = psx_bios_registry_count();
    if (!path || !*path) {
        PsxBiosBackend* bundled = psx_bios_bundled();
        if (s_diraruvo_allowed && bundled) {
            // Promise the bundled ROM only when the start would accept it.
            fs::path file = bundled_bios_file(g_lnch_argv0);
            if (path_entry_exists(file) && bios_backend_for_file(file, nullptr, nullptr) == bundled) {
                // The record arrives zeroed from ae_bios_verify, so each branch sets only the
                // flags that apply, and a branch that sets none leaves the file not ok.
                out->ok = 1;
                msg = "Using bundled DiraRUVO.";
            } else {
                msg = fmt::format("Bundled BIOS missing or does not match (expected {} next to the executable).",
                                  s_bundled_bios_rel);
            }
        } else if (s_diraruvo_allowed && registered == 0) {
            // Nothing is registered yet, but the rebuild will supply the bundled image, so an
            // empty field is no obstacle here.
            out->ok = 1;
            msg = fmt::format(
                "DiraRUVO will be emitted on Generate & rebuild (optional: pick {}). Play uses "
                "build-release/ after rebuild.",
                kExpectedImageLabel);
        } else {
            msg = fmt::format("PlayStation BIOS required ({}).", kExpectedImageLabel);
        }
    } else if (!rom_file_readable(verify_target(path))) {
        msg = "BIOS file not found.";
    } else if (PsxBiosBackend* own = psx_bios_bundled();
               own && bios_backend_for_file(verify_target(path), nullptr, nullptr) == own) {
        // The bundled image itself, named by its path: the start takes it.
        out->ok = 1;
        msg = "Bundled DiraRUVO (CRC OK).";
    } else {
        // Size and checksum first: a damaged copy of the bundled image is told as one.
        const bool bundled_only =
            !g_lnch_can_regen && !builder_supported() && registered > 0 && !psx_bios_has_selectable();
        fs::path resolved = resolve_bios_path(path, g_lnch_argv0);
        if (resolved.empty()) resolved = path;
        std::ifstream in;
        // Starts at -1, a length no opened file has, so it cannot pass for a measured size.
        std::streamoff size = -1;
        std::vector<uint8_t> bytes;
        if (!open_rom_file(resolved, in, &size)) {
            msg = "BIOS file not found.";
        } else if (size != static_cast<std::streamoff>(kPsxBiosBytes)) {
            msg = fmt::format("BIOS must be exactly {} bytes (got {}). Use {}.", kPsxBiosBytes,
                              static_cast<long long>(size), kExpectedImageLabel);
        } else {
            bytes.resize(kPsxBiosBytes);
            // open_rom_file leaves the stream at its end; without this seek the read would get no
            // bytes.
            in.seekg(0);
            in.read(reinterpret_cast<char*>(bytes.data()), kPsxBiosBytes);
            // The size was measured before the read, so a file that shrinks or fails in between
            // shows up here as a short count.
            if (in.gcount() != static_cast<std::streamsize>(kPsxBiosBytes)) {
                msg = "Failed to read BIOS file.";
            } else {
                uint32_t crc = crc32_compute(bytes.data(), bytes.size());
                // The first table entry is the reference for the messages. A file with CRC32
                // 8D8CB7E4 differs from its 37157331, so it is first marked as a mismatch, and the
                // backend and builder checks below then settle whether it can be used.
                const PsxKnownBiosImage& expected = psx_known_bios_images[0];
                const PsxBiosBackend* own = psx_bios_bundled();
                if (bundled_only && known_retail_crc(crc)) {
                    msg =
                        "This build runs its bundled DiraRUVO only; a retail BIOS cannot be selected. Clear the BIOS "
                        "field to play.";
                } else if (bundled_only) {
                    // Not a retail dump: a changed copy of the image this build expects, told by its checksum.
                    out->crc_mismatch = 1;
                    msg = fmt::format(
                        "CRC32 {:08X} (this build expects DiraRUVO, CRC32 {:08X}). Clear the BIOS field to play.", crc,
                        own && own->image ? own->image->crc32 : 0u);
                } else if (crc == expected.crc32) {
                    msg = fmt::format("{} (CRC OK).", kExpectedImageLabel);
                } else {
                    out->crc_mismatch = 1;
                    msg = fmt::format("CRC32 {:08X} (this build expects {}, CRC32 {:08X}).", crc, expected.label,
                                      expected.crc32);
                }
                // The branches above chose a message from the checksum alone; from here the flags
                // follow from what this build can run, and some cases replace that message.
                if (bundled_only) {
                    // The refusal above stands: nothing but the bundled image starts.
                } else if (registered == 0 || bios_backend_for_file(resolved, nullptr, nullptr)) {
                    out->ok = 1;
                } else if (const char* known =
                               builder_supported() ? psx_bios_module_known_id(crc, kPsxBiosBytes) : nullptr) {
                    // Undoes the mark set above: the checksum differs from the first table entry,
                    // but it is that of another image the builder knows, so the file is not
                    // damaged.
                    out->crc_mismatch = 0;
                    if (psx_bios_module_is_cached(resolved.string().c_str(), s_bios_exe_dir.c_str())) {
                        out->ok = 1;
                        msg = fmt::format("{} (CRC OK, ready).", known);
                    } else {
                        // Not ok yet, but preparable: this flag reports that the image can be made
                        // ready, which is the work ae_bios_prepare does.
                        out->can_prepare = 1;
                        msg = fmt::format(
                            "{} (CRC OK). Prepare it once for this build (about a minute); then it is "
                            "ready every launch.",
                            known);
                    }
                } else if (g_lnch_can_regen) {
                    out->can_prepare = 1;
                    msg =
                        "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use "
                        "DiraRUVO).";
                } else {
                    msg =
                        "This BIOS is not compiled into this build and cannot be added to it. Use one this build "
                        "accepts, or clear the field for DiraRUVO.";
                }
            }
        }
    }
    return msg;
}

}  // namespace

int ae_bios_verify(const char* path, VantroLauncherCBiosVerify* out) {
    // The only case that returns 0. A return of 1 means that the record was filled in, not that
    // the BIOS was accepted; that is what the ok flag tells.
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    std::string msg;
    // The launcher calls this across its C boundary: nothing may escape.
    try {
        msg = bios_verify_fill(path, out);
    } catch (const std::exception& e) {
        // The check may have set either flag before it threw, so both are cleared to keep a failed
        // check from reading as a usable BIOS.
        out->ok = out->can_prepare = 0;
        msg = *e.what() ? std::string("BIOS check failed: ") + e.what() : "BIOS check failed.";
    }
    copy_message(out->message, msg);
    // Notes the shortened text from the record, so the note and the launcher's message are the
    // same words.
    psx_start_note_launcher("bios", out->message);
    return 1;
}

int ae_bios_prepare(const char* path, char* error, int error_size, VantroLauncherProgressFn progress, void* user) {
    if (error && error_size > 0) error[0] = '\0';
    // Returns 0 so that each failure can be written as a single return statement; the text is
    // dropped when the caller gave no buffer.
    auto fail = [&](const char* text) {
        if (error && error_size > 0) std::snprintf(error, static_cast<size_t>(error_size), "%s", text);
        return 0;
    };
    if (!path || !*path) return fail("No BIOS selected.");
    fs::path resolved = resolve_bios_path(path, g_lnch_argv0);
    if (resolved.empty()) resolved = path;
    // Lives on this function's stack and is reached by the builder through a bare pointer, so it
    // is valid only until this function returns.
    struct Ctx {
        VantroLauncherProgressFn fn;
        void* user;
    } ctx{progress, user};
    psx_bios_module_set_progress(
        [](void* c, float v, const char* t) {
            auto* x = static_cast<Ctx*>(c);
            if (x && x->fn && x->user) x->fn(x->user, v, t);
        },
        &ctx);
    char err[256] = {0};
    // Makes the backend ready but does not activate it; that happens at the start, in
    // validate_bios_for_launch.
    PsxBiosBackend* b = psx_bios_module_acquire(resolved.string().c_str(), s_bios_exe_dir.c_str(), 1, err, sizeof err);
    // Removes the hook before the result is looked at, so the success and failure paths alike
    // leave no pointer to ctx behind.
    psx_bios_module_set_progress(nullptr, nullptr);
    if (!b) return fail(err);
    // Reports completion directly to the caller's function, as the hook is already gone by now.
    if (progress) progress(user, 1.0f, "BIOS ready.");
    return 1;
}
