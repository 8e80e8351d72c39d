// The mod runtime's record, its start-up, and the commit that turns the
// user's selection into the plan a game run uses.
#include "mods/runtime/mod_runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/env_registry.h"
#include "common/log.h"
#include "disc/disc_identify.h"
#include "disc/disc_image.h"
#include "mods/runtime/mod_launch_timing.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_digest.h"
#include "psx_func_override.h"
#include "mods/runtime/netplay_profile.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

// One shared RuntimeMods record carries the state from start-up to game run.
// mod_runtime_initialize wipes it and loads the packages; mod_runtime_commit then measures the
// disc, prepares media, resolves the selection and hands the result to install_plan, which
// replaces the live plan after its checks have passed. Failures are mostly kept in the record's
// error text and copied to the caller. The session fingerprint and the required-disc lists live
// beside the record. The progress pointer here is set per thread while
// mod_runtime_prepare_for_launcher runs, and is null otherwise.
thread_local const ModPreparationProgress* t_progress = nullptr;
// Empty means there is no session plan to agree with, and the check against it passes at once.
std::string s_session_plan_fp;
// Set by mod_runtime_set_required_disc alone; neither initialising nor clearing a session plan
// resets them.
std::vector<std::string> s_required_disc_sha256, s_required_disc_fps;

// Changes just the log line for a dormant selection at start-up; the selection itself is kept
// either way.
const char* const kRetiredSelections[] = {"psx.enhancement.internal-resolution",
                                          "psx.enhancement.crt-filter",
                                          "psx.enhancement.image-filtering",
                                          "psx.enhancement.enhanced-audio",
                                          "psx.enhancement.post-processing",
                                          "psx.enhancement.pgxp",
                                          "psx.feature.rewind"};

// With no callback, or an empty one, preparation goes on. A callback that returns false cancels,
// and the message goes to the caller's error.
bool preparation_continues(float progress, const char* status, std::string* error) {
    if (!t_progress || !*t_progress) return true;
    if ((*t_progress)(progress, status)) return true;
    if (error) *error = "Preparation canceled.";
    return false;
}

// Wraps the hash with launch timing; an empty path is not counted as a hashed disc.
bool measure_disc(const fs::path& disc, std::string& digest, std::string* error) {
    HostLaunchTimingScope scope(HostLaunchStage::disc_hash);
    if (!disc.empty()) psx_mod_counter_add("startup.disc_hash", 1);
    bool ok = disc_content_sha256(disc, digest, error);
    scope.succeed(ok);
    return ok;
}

// The game a plan is for: the title configuration's serial, else the boot serial
// of the disc in the form SYSTEM.CNF names it (SLUS_000.01), else its digest.
void take_disc_game_id(RuntimeMods& m, const fs::path& disc) {
    // A configured title id is never replaced by what the disc says, and an empty path leaves
    // game_id as it is.
    if (!m.title_game_id.empty() || disc.empty()) return;
    const std::string serial = identify_disc(disc, "", 0, false, false, nullptr).serial;
    // "SLUS-00001" has ten characters with the dash at index 4; the pieces "SLUS", "000" and "01"
    // become "SLUS_000.01". A serial of another shape falls back to the digest.
    if (serial.size() == 10 && serial[4] == '-')
        m.game_id = serial.substr(0, 4) + "_" + serial.substr(5, 3) + "." + serial.substr(8, 2);
    else m.game_id = m.measured_disc_digest;
}

// Keeps the length and turns each other byte into an underscore, so "SLUS_000.01" becomes
// "SLUS_000_01" with no dots or separators left in the folder name.
std::string texture_folder_name(const std::string& game_id) {
    std::string out;
    for (char c : game_id) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += keep ? c : '_';
    }
    return out.empty() ? "game" : out;
}

// Generated "pack" folders for selected texture-pack features of this game.
// A pack that names its game is validated against that name, so its folder
// carries it: the title's serial may be unknown here (the shipped game.toml).
void make_texture_pack_folders(RuntimeMods& m, const std::string& game_id) {
    for (const auto& [id, versions] : m.manager.packages) {
        const ModPackage* p = m.manager.selected_package(id);
        if (!p) continue;
        bool targeted = false;
        for (const auto& t : p->targets) targeted = targeted || t.game_id == game_id || t.game_id == "*";
        if (!targeted) continue;
        for (const auto& pl : p->plugins) {
            if (pl.id != "psx.hd-textures") continue;
            // A folder that is already set is left alone, so the generated default fills gaps
            // only.
            if (!m.manager.feature_resource_path(id, pl.feature, "pack").empty()) continue;
            const ModResource* r = find_resource(*p, pl.feature, "pack");
            if (!r || (r->format != "folder" && r->format != "directory")) continue;
            const std::string folder = texture_folder_name(r->texture_game_id.empty() ? game_id : r->texture_game_id);
            std::string why;
            if (!m.manager.set_generated_feature_resource_default(id, pl.feature, "pack",
                                                                  fs::path("texture-packs") / folder, &why)) {
                // Trouble with a texture folder is logged and skipped here; it does not stop
                // initialisation.
                PSX_I(MAIN, "texture pack folder: %s\n", why.c_str());
                continue;
            }
            // A pack that replaces textures must be there already (a missing one refuses the
            // start); an empty one made here would sit where the player moves the pack back.
            if (m.manager.feature_option_value(id, pl.feature, "replacements") != "false") continue;
            // Asked again now that the default is set, because the path given above was relative.
            const fs::path pack = m.manager.feature_resource_path(id, pl.feature, "pack");
            for (const char* sub : {"replacements", "dumps"}) {
                std::error_code ec;
                fs::create_directories(pack / sub, ec);
                if (ec) {
                    PSX_I(MAIN, "texture pack folder: %s\n", ec.message().c_str());
                    break;
                }
            }
        }
    }
}

// The private folder prepared media are imported into: under the user's
// cache, owner-only, never through a link.
bool imports_folder(fs::path& out, std::string* error) {
    // An absolute XDG_CACHE_HOME wins; a relative one is ignored in favour of .cache under HOME.
    const char* xdg = psx_env_get("XDG_CACHE_HOME");
    const char* home = psx_env_get("HOME");
    fs::path base;
    if (xdg && *xdg && fs::path(xdg).is_absolute()) base = xdg;
    else if (home && *home) base = fs::path(home) / ".cache";
    else return (error && (*error = "cannot find the user's cache folder for imports", true)), false;
    std::error_code ec;
    // The error is not looked at here: if the base is still missing, mkdir below fails and reports
    // it.
    fs::create_directories(base, ec);
    fs::path p = base;
    // Both levels are made and checked one at a time, so the parent is known to be a real folder
    // of this user before the child is made in it.
    for (const char* part : {"psxvantro", "imports"}) {
        p /= part;
        // An existing entry is no failure yet; lstat below decides whether it is acceptable.
        if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = "cannot create imports folder " + p.string();
            return false;
        }
        struct stat st {};
        // lstat does not follow a link, so a symbolic link fails the directory test. The owner
        // must be the effective user.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
            if (error) *error = "imports folder is not a private folder of this user: " + p.string();
            return false;
        }
        // An existing folder with group or other bits, such as 0755 (0755 & 077 = 055), is set to
        // 0700.
        if ((st.st_mode & 077) != 0) ::chmod(p.c_str(), 0700);
    }
    out = p;
    return true;
}

// Before initialisation this succeeds and does nothing. A null manager means the record's own;
// passing a copy keeps the prepared paths out of the user's selection.
bool prepare_resources_step(RuntimeMods& m, const fs::path& disc, std::string* error, bool measure,
                            ModPackageManager* manager) {
    HostLaunchTimingScope scope(HostLaunchStage::prepare_resources);
    if (!m.initialized) {
        scope.succeed();
        return true;
    }
    // Hashing a disc is costly, so it is skipped when the path is unchanged and a digest is
    // already held.
    if (measure && !disc.empty() && (disc != m.disc_path || m.measured_disc_digest.empty())) {
        std::string digest;
        if (!measure_disc(disc, digest, &m.error)) {
            mods_copy_error(m, error);
            return false;
        }
        // Path and digest are stored together and after success, so the record never pairs the new
        // path with the old digest.
        m.disc_path = disc;
        m.measured_disc_digest = digest;
        take_disc_game_id(m, disc);
    }
    ModPackageManager& target = manager ? *manager : m.manager;
    // The folder is made only when a selected package prepares media.
    bool preparing = false;
    for (const auto& [id, versions] : target.packages)
        if (const ModPackage* p = target.selected_package(id)) preparing = preparing || !p->prepare.empty();
    fs::path imports;
    if (preparing && !imports_folder(imports, &m.error)) {
        mods_copy_error(m, error);
        return false;
    }
    ModPackageManager::Progress progress;
    // Without a launcher callback progress stays empty, and prepare_resources then neither reports
    // nor cancels.
    if (t_progress) progress = *t_progress;
    if (!target.prepare_resources(m.game_id, disc, imports, &m.error, false, progress)) {
        mods_copy_error(m, error);
        return false;
    }
    scope.succeed();
    return true;
}

// Bytes of the stock image under every overlay that names its stock digest.
bool stock_range_digest(RuntimeMods& m, const ModResolution::Overlay& o, std::string& digest) {
    VmodSha256Ctx ctx;
    psx_sha256_init(&ctx);
    const uint64_t length = o.payload.size();
    std::string ext = m.disc_path.extension().string();
    // Lower-cased so that ".CHD" takes the CHD branch as well.
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    if (ext == ".chd") {
        vantro_image::ImageReader reader;
        if (!reader.Open(m.disc_path))
            return mods_fail(m, nullptr, "cannot open stock CHD range: " + m.disc_path.string());
        // The overlay's offset counts whole 2352-byte sectors for a raw target and 2048-byte user
        // areas otherwise.
        const uint32_t size = o.target == ModPatchTarget::disc_raw ? 2352 : 2048;
        uint8_t sector[2352];
        for (uint64_t pos = o.offset, left = length; left > 0;) {
            // With 2048-byte sectors, offset 5000 falls in sector 2 at byte 904, so the first
            // piece is at most 1144 bytes; later pieces start at byte 0.
            const uint64_t lba = pos / size, start = pos % size;
            if (lba >= reader.GetSectorCount())
                return mods_fail(m, nullptr, "overlay expected range exceeds stock CHD");
            const bool ok =
                size == 2352 ? reader.ReadRawSector(uint32_t(lba), sector) : reader.ReadSector(uint32_t(lba), sector);
            if (!ok) return mods_fail(m, nullptr, "cannot decode stock CHD overlay range");
            const uint64_t n = std::min<uint64_t>(size - start, left);
            psx_sha256_update(&ctx, sector + start, n);
            pos += n;
            left -= n;
        }
    } else {
        std::string why;
        const fs::path file = raw_image_path(m.disc_path, &why);
        if (file.empty()) return mods_fail(m, nullptr, why);
        std::ifstream in(file, std::ios::binary);
        if (!in) return mods_fail(m, nullptr, "cannot open stock image range: " + file.string());
        std::error_code ec;
        const uint64_t file_size = fs::file_size(file, ec);
        if (ec) return mods_fail(m, nullptr, "cannot size stock image: " + file.string());
        bool raw = false;
        // Sector geometry matters just for user-data overlays; a raw target's offset is used as
        // the file offset directly.
        if (o.target == ModPatchTarget::disc_user && !vantro_image::ImageReader::FirstFileIsRaw(m.disc_path, &raw))
            return mods_fail(m, nullptr, "cannot determine stock image sector geometry: " + m.disc_path.string());
        const bool user_on_raw = o.target == ModPatchTarget::disc_user && raw;
        char chunk[2048];
        for (uint64_t pos = o.offset, left = length; left > 0;) {
            uint64_t at = pos, n = std::min<uint64_t>(left, 2048);
            if (user_on_raw) {
                // User offset 5000 on a raw image maps to 2 * 2352 + 904 + 24 = 5632 in the file.
                at = (pos / 2048) * 2352 + pos % 2048 + 24;
                // A piece stops at the end of the sector's user data, because the next user byte
                // lies 304 bytes further on in the file.
                n = std::min<uint64_t>(n, 2048 - pos % 2048);
            }
            // Checked before the read, so an overlay past the end gets its own message instead of
            // a read error.
            if (at + n > file_size) return mods_fail(m, nullptr, "overlay expected range exceeds stock image");
            in.seekg(std::streamoff(at));
            if (!in.read(chunk, std::streamsize(n)))
                return mods_fail(m, nullptr, "cannot read stock image overlay range");
            psx_sha256_update(&ctx, chunk, n);
            pos += n;
            left -= n;
        }
    }
    uint8_t out[32];
    psx_sha256_final(&ctx, out);
    digest = disc_digest_hex(out);
    return true;
}

// Compares the stock bytes under an overlay with the digest it expects, before the plan goes live.
// Overlays without an expected digest are passed over.
bool verify_stock_overlays(RuntimeMods& m, const ModResolution& r) {
    for (const auto& o : r.overlays) {
        if (o.expected_sha256.empty()) continue;
        std::string digest;
        // Cleared so that the test after a failure can tell whether stock_range_digest left a
        // message of its own.
        m.error.clear();
        if (!stock_range_digest(m, o, digest)) {
            if (m.error.empty()) m.error = o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
            return false;
        }
        if (digest != o.expected_sha256)
            return mods_fail(m, nullptr, o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed");
    }
    return true;
}

// Checks come first and the live plan is replaced last, so a refused plan leaves the installed one
// in force. The local flag lets the selection be saved; netplay_check adds the comparison with the
// session.
bool install_plan(RuntimeMods& m, ModResolution r, bool local, bool netplay_check, std::string* error) {
    // Stored before the checks, so a refused resolution can still be looked at.
    m.last_resolution = r;
    for (const auto& f : r.implicit_features)
        PSX_I(MAIN, "mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package_id.c_str(),
              f.feature_id.c_str(), f.required_by_package.c_str(), f.required_by_feature.c_str());
    auto fail = [&] {
        mods_copy_error(m, error);
        return false;
    };
    if (!r.ok) {
        m.error.clear();
        // Joins the messages with line breaks, none before the first.
        for (size_t i = 0; i < r.errors.size(); ++i) m.error += (i ? "\n" : "") + r.errors[i];
        return fail();
    }
    for (const auto& p : r.plugins) {
        if (p.id != "psx.hd-textures") continue;
        for (const ModPackage* pkg : r.packages)
            if (pkg && pkg->id == p.package_id) {
                // A refused pack refuses the start; the player's selection stays as it was.
                if (!texture_install_check(*pkg, p.feature_id, m.error, true)) return fail();
                break;
            }
    }
    if (netplay_check && !netplay_resources_verified(r, &m.error)) return fail();
    // Resolves the selection once more through the portable fingerprint, which may measure the
    // disc and prepare media again.
    if (netplay_check && !mod_runtime_verify_session_plan_fp(&m.error)) return fail();
    {
        HostLaunchTimingScope scope(HostLaunchStage::overlay_verify);
        if (!verify_stock_overlays(m, r)) return fail();
        scope.succeed();
    }
    fs::path effective;
    // Without a derived disc the effective path stays empty.
    if (!r.derived_discs.empty()) {
        HostLaunchTimingScope scope(HostLaunchStage::derived_disc);
        if (!mods_derived_disc(m, r.derived_discs.front(), r.fingerprint, effective)) return fail();
        scope.succeed();
    }
    // Last point at which the user can cancel; the selection is saved and the plan replaced after
    // it.
    if (!preparation_continues(1.0f, "Content ready", &m.error)) return fail();
    if (local) {
        HostLaunchTimingScope scope(HostLaunchStage::save_state);
        if (!m.manager.save_state(&m.error)) {
            // With no package in the plan the saved selection changes nothing this run:
            // a read-only install (or a file named "mods") still plays its discs.
            if (!r.packages.empty()) return fail();
            PSX_I(MAIN, "the mods folder is unusable (%s); starting without mods\n", m.error.c_str());
            m.error.clear();
        } else {
            scope.succeed();
        }
    }
    // From here on nothing returns failure. What the previous plan installed is removed before the
    // new resolution is stored.
    psx_mod_set_disc_request_provider(nullptr);
    clear_function_entry_hooks();
    clear_disc_additions(m);
    // r is emptied by the move, so later steps must read m.resolution instead.
    m.resolution = std::move(r);
    m.plan_installed = true;
    mod_runtime_reset_live_option_overrides();
    psx_mod_clear_function_replacements();
    {
        HostLaunchTimingScope scope(HostLaunchStage::build_disc_index);
        // The index builder is given just the record, so the new resolution has to be in it
        // already.
        PSXVantroV4::build_disc_index(m);
        scope.succeed();
    }
    // Held in a local until now, so that a refusal above leaves the old path untouched.
    m.effective_disc_path = effective;
    m.main_plan_applied = false;
    mods_update_entry_watch(m);
    m.error.clear();
    return true;
}

}  // namespace

// Opens the file-local install_plan to other sources; the two functions below do the same for
// measuring and preparing.
bool mods_install_plan(RuntimeMods& m, ModResolution r, bool local, bool netplay_check, std::string* error) {
    return install_plan(m, std::move(r), local, netplay_check, error);
}

bool mods_measure_disc(const fs::path& disc, std::string& digest, std::string* error) {
    return measure_disc(disc, digest, error);
}

bool mods_prepare_resources(RuntimeMods& m, const fs::path& disc, std::string* error, ModPackageManager* manager) {
    return prepare_resources_step(m, disc, error, true, manager);
}

// Allocated once and never deleted, so the record is still usable while static objects are being
// destroyed at exit.
RuntimeMods& mods_state() {
    static RuntimeMods* m = new RuntimeMods();
    return *m;
}

// Its result is false in every case, so a caller can fail with a single return statement. With a
// null error the message stays in the record for a later mods_copy_error.
bool mods_fail(RuntimeMods& m, std::string* error, const std::string& message) {
    m.error = message;
    mods_copy_error(m, error);
    return false;
}

// Callers may pass the record's own error text as the target; that case is skipped.
void mods_copy_error(RuntimeMods& m, std::string* error) {
    if (error && error != &m.error) *error = m.error;
}

// Everything from an earlier start is cleared before the new root is read. If scanning or loading
// then fails, initialized stays false and no old plan, hook or index is left behind.
bool mod_runtime_initialize(const std::string& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::string& main_exe, std::string* error) {
    psx_mod_set_disc_request_provider(nullptr);
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& m = mods_state();
    mod_runtime_set_session_plan_fp("");
    mod_netplay_forget_offline_manager();
    m.manager.set_root({});
    clear_function_entry_hooks();
    clear_disc_additions(m);
    psx_mod_clear_function_replacements();
    m.resolution = ModResolution{};
    m.plan_installed = false;
    mod_runtime_reset_live_option_overrides();
    m.last_resolution = ModResolution{};
    m.raw_write_index.clear();
    m.user_write_index.clear();
    m.raw_overlay_index.clear();
    m.user_overlay_index.clear();
    m.game_id.clear();
    m.title_game_id.clear();
    m.error.clear();
    m.exe_sha256.clear();
    m.measured_disc_digest.clear();
    m.disc_path.clear();
    m.effective_disc_path.clear();
    m.entry_pc = 0;
    m.initialized = m.main_plan_applied = m.disc_patches_enabled = m.disc_overlay_rejected = false;
    m.netplay_committed = false;
    mods_update_entry_watch(m);

    m.manager.set_root(mods_root);
    m.manager.excluded_package_ids.clear();
    // A non-empty id here also fixes title_game_id, which stops take_disc_game_id from replacing
    // it later.
    m.game_id = m.title_game_id = game_id;
    // Drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
    m.entry_pc = entry_pc & 0x1FFFFFFFu;
    // The saved state is loaded only after a successful scan, and the first failure supplies the
    // message.
    if (!m.manager.scan(&m.error) || !m.manager.load_state(&m.error)) {
        mods_copy_error(m, error);
        return false;
    }
    for (const auto& w : m.manager.scan_warnings) PSX_W(MAIN, "mod manifest ignored: %s\n", w.c_str());
    for (const auto& id : m.manager.dormant_selections()) {
        bool retired = false;
        for (const char* r : kRetiredSelections) retired = retired || id == r;
        if (retired) PSX_I(MAIN, "retired mod selection kept inactive: %s is now controlled by Settings\n", id.c_str());
        else PSX_I(MAIN, "mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
    }
    make_texture_pack_folders(m, game_id);
    // The executable's digest is optional: if it cannot be read, it stays empty and start-up goes
    // on without an error.
    if (!main_exe.empty() && !disc_content_sha256(main_exe, m.exe_sha256, &m.error)) {
        m.exe_sha256.clear();
        m.error.clear();
    }
    m.initialized = true;
    if (error) error->clear();
    return true;
}

// Entry address 0 means not known yet; mod_runtime_set_entry_pc can fill it in later.
bool mod_runtime_initialize(const std::string& mods_root, const std::string& game_id, std::string* error) {
    return mod_runtime_initialize(mods_root, game_id, 0, {}, error);
}

void mod_runtime_set_session_plan_fp(const std::string& fp) {
    mods_state();
    s_session_plan_fp = fp;
}

std::string mod_runtime_session_plan_fp() { return s_session_plan_fp; }

void mod_runtime_set_required_disc(const std::vector<std::string>& sha256, const std::vector<std::string>& fps) {
    s_required_disc_sha256 = sha256;
    s_required_disc_fps = fps;
}

// Tests a disc against the stored lists without committing; mod_runtime_commit makes the same test
// first.
bool mod_runtime_required_disc_matches(const std::string& disc, std::string* error) {
    return required_disc_content_matches(disc, s_required_disc_sha256, error, s_required_disc_fps);
}

// Leaves an empty plan that counts as installed, unlike initialisation, which leaves none. The
// manager, the disc path and its digest are kept, so a local commit of the same disc need not hash
// it again. The stored session fingerprint is not touched.
void mod_runtime_clear_session_plan(std::string* error) {
    mod_reset_plugin_sessions();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_loading(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& m = mods_state();
    // The plugin and netplay resets above run regardless; the record is rewritten only once it has
    // been initialised.
    if (m.initialized) {
        clear_function_entry_hooks();
        clear_disc_additions(m);
        m.resolution = ModResolution{};
        m.plan_installed = true;
        mod_runtime_reset_live_option_overrides();
        psx_mod_clear_function_replacements();
        m.last_resolution = ModResolution{};
        m.raw_write_index.clear();
        m.user_write_index.clear();
        m.raw_overlay_index.clear();
        m.user_overlay_index.clear();
        m.effective_disc_path.clear();
        m.main_plan_applied = m.disc_patches_enabled = m.disc_overlay_rejected = m.netplay_committed = false;
        m.error.clear();
        func_override_reset_package_armed();
        mods_update_entry_watch(m);
    }
    if (error) error->clear();
}

// The steps depend on each other: the digest may supply the game id, preparation needs that id to
// choose packages, and resolving needs the prepared paths. Local is true for the player's own
// start and false for a session, which adds the netplay checks and leaves the selection unsaved.
bool mod_runtime_commit(const std::string& disc_text, std::string* error, bool local) {
    HostLaunchTimingScope scope(HostLaunchStage::commit);
    RuntimeMods& m = mods_state();
    const fs::path disc = disc_text;
    // Comes before the initialized test, so a run without mods is held to the required disc as
    // well.
    if (!required_disc_content_matches(disc, s_required_disc_sha256, error, s_required_disc_fps)) return false;
    m.netplay_committed = false;
    if (!m.initialized) {
        scope.succeed();
        return true;
    }
    if (!preparation_continues(-1.0f, "Checking selected content", error)) return false;
    // Only a local commit of the same path reuses the held digest; a session commit measures the
    // disc afresh.
    if (!(local && disc == m.disc_path)) {
        std::string digest, scratch;
        // The failure is not reported here. An empty digest makes the preparation step below
        // measure a named disc again, and that attempt returns the error.
        if (!measure_disc(disc, digest, &scratch)) digest.clear();
        m.disc_path = disc;
        m.measured_disc_digest = digest;
        take_disc_game_id(m, disc);
    }
    if (!prepare_resources_step(m, disc, error, true, nullptr)) return false;
    ModResolution r;
    {
        HostLaunchTimingScope resolving(HostLaunchStage::resolve);
        // Must follow preparation, which writes the prepared files into the manager's selections
        // that are resolved here.
        r = m.manager.resolve(m.game_id, m.exe_sha256, m.measured_disc_digest, false);
        resolving.succeed(r.ok);
    }
    const bool ok = install_plan(m, std::move(r), local, !local, error);
    scope.succeed(ok);
    return ok;
}

bool mod_runtime_prepare_for_launcher(const std::string& disc, std::string* error,
                                      const ModPreparationProgress& progress) {
    const ModPreparationProgress* saved = t_progress;
    t_progress = &progress;
    // Puts the previous callback back on each way out, exceptions included, so the pointer never
    // outlives the caller's progress object and nested calls work.
    struct Restore {
        const ModPreparationProgress* saved;
        ~Restore() { t_progress = saved; }
    } restore{saved};
    return mod_runtime_commit(disc, error, true);
}

bool mod_runtime_prepare_resources(const std::string& disc, std::string* error) {
    return prepare_resources_step(mods_state(), disc, error, true, nullptr);
}

bool mod_runtime_try_prepare_cached(const std::string&) { return false; }

// Only fills a missing address: one given at initialisation wins. The entry watch is refreshed in
// both cases.
void mod_runtime_set_entry_pc(uint32_t pc) {
    RuntimeMods& m = mods_state();
    if (m.entry_pc == 0) m.entry_pc = pc & 0x1FFFFFFFu;
    mods_update_entry_watch(m);
}

std::string mod_runtime_fingerprint() { return mods_state().resolution.fingerprint; }

// Resolves a copy of the manager, so the user's selections do not change, though the record's disc
// path and digest may. An empty result means no usable fingerprint, whether from an uninitialised
// runtime, a failed measurement or preparation, or a refused resolution.
std::string mod_runtime_plan_fingerprint_portable(const std::string& disc_text, std::string* error) {
    RuntimeMods& m = mods_state();
    if (!m.initialized) return {};
    const fs::path disc = disc_text;
    ModPackageManager copy;
    const DEREviNetplayProfile* profile = psx_mod_netplay_profile();
    if (profile && profile->loading_plugin) {
        // The title's loading plan alone is what peers compare.
        m.disc_path = disc;
        // Cleared first, so a failed measurement leaves no digest of another disc beside the new
        // path.
        m.measured_disc_digest.clear();
        if (!measure_disc(disc, m.measured_disc_digest, error)) return {};
        copy = title_loading_selection(m.manager);
        // Works on the copy, so prepared paths for the loading plan do not reach the user's
        // selection.
        if (!prepare_resources_step(m, disc, error, true, &copy)) return {};
    } else {
        if (!disc.empty() && (disc != m.disc_path || m.measured_disc_digest.empty())) {
            std::string digest;
            if (!measure_disc(disc, digest, error)) return {};
            m.disc_path = disc;
            m.measured_disc_digest = digest;
            take_disc_game_id(m, disc);
        }
        copy = m.manager;
    }
    ModResolution r = copy.resolve(m.game_id, m.exe_sha256, m.measured_disc_digest, false);
    if (!r.ok) return {};
    // A resource that has bytes but no 64-character digest gives an empty result, because its
    // content could not be compared between machines.
    for (const auto& res : r.resources)
        if (res.bytes && res.sha256.size() != 64) return {};
    return r.fingerprint;
}

// Uses the disc already held in the record and drops the error text.
std::string mod_runtime_plan_fingerprint_portable() {
    return mod_runtime_plan_fingerprint_portable(mods_state().disc_path.string(), nullptr);
}

// Passes when no session fingerprint is set. A local plan that cannot be resolved counts as a
// mismatch, and the message then leaves out the shortened fingerprints.
bool mod_runtime_verify_session_plan_fp(std::string* error) {
    if (s_session_plan_fp.empty()) return true;
    const std::string local = mod_runtime_plan_fingerprint_portable();
    if (!local.empty() && local == s_session_plan_fp) return true;
    if (error) {
        *error = "this machine resolves the session's mods differently from the host";
        if (!local.empty())
            *error += " (host " + s_session_plan_fp.substr(0, 16) + ", here " + local.substr(0, 16) + ")";
    }
    return false;
}

std::filesystem::path mod_runtime_root() { return mods_state().manager.root; }

// Empty when the installed plan derives no disc of its own.
std::string mod_runtime_effective_disc_path() { return mods_state().effective_disc_path.string(); }

// Refers to the record's live text, which later calls overwrite or clear; copy it to keep it.
const std::string& mod_runtime_error() { return mods_state().error; }

}  // namespace PSXVantroV4
