/*
 * Keeps extra state for each launcher model in a side table and uses it for Transfer Pak slots and
 * native save files. launcher_console_media_attach must come first; without it the lookups find
 * nothing and the model functions that need this state do nothing or return an empty result. Slot
 * setters store paths in m->settings and cache file checks and inspection results in the attached
 * state, which launcher_model_tpak_blocking_port reads later. Save import and clearing take their
 * target from launcher_model_native_save_path. The lm_ helpers at the end do the file work on
 * UTF-8 paths.
 */
#include "launcher/console_media/console_media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "launcher/app/launcher_model.h"
#include "vantro_launcher_mods.h"
#include "common/log.h"

namespace {

// Keyed by the model's address, so a model must be detached before it goes away; a later one at
// the same address would find the old state.
std::map<const LauncherModel*, std::unique_ptr<LauncherConsoleMedia>> s_media;
// The caller's table of pak kinds by port, not owned here. While it is set it takes the place of
// N64PakKind when kinds are read, and it must outlive its use.
int32_t* s_pak_choices = nullptr;
int s_pak_option_count = 1;

bool pak_choice_profile(const LauncherModel* m) { return m->profile && !std::strcmp(m->profile->key, "n64"); }

bool port_ok(const LauncherModel* m, int port) { return port >= 0 && port < launcher_model_tpak_ports(m); }

// Does not check port; callers must. An empty path counts as unreadable.
void check_files(LauncherModel* m, LauncherConsoleMedia* c, int port) {
    if (!c->info.tpak_offered) return;
    c->tpak_rom_readable[port] = launcher_model_tpak_file_readable(m->settings.TransferPakRom[port]);
    c->tpak_save_readable[port] = launcher_model_tpak_file_readable(m->settings.TransferPakSave[port]);
}

// Steps shared by the three pak file setters: forget the old inspection,
// check the files, inspect the pair again.
void reinspect(LauncherModel* m, LauncherConsoleMedia* c, int port) {
    // Wiped first, so that when no inspection succeeds the port does not keep results from the
    // earlier files.
    std::memset(&c->tpak_info[port], 0, sizeof c->tpak_info[port]);
    c->tpak_info_valid[port] = 0;
    check_files(m, c, port);
    const char* rom = m->settings.TransferPakRom[port];
    const char* save = m->settings.TransferPakSave[port];
    LauncherTpakInfo rec{};
    if (c->info.tpak_inspect && *rom && c->info.tpak_inspect(c->info.tpak_ctx, rom, *save ? save : nullptr, &rec)) {
        // The host filled this buffer, so the last byte is forced to zero before the text is used
        // as a string.
        rec.message[sizeof rec.message - 1] = 0;
        c->tpak_info[port] = rec;
        c->tpak_info_valid[port] = 1;
    }
}

// Returns true so that it can close the callers' && chains: the message is stored just when all
// earlier conditions hold, and the caller then leaves.
bool refuse(LauncherConsoleMedia* c, int port, const LauncherTpakInfo& rec) {
    lm_copy(c->tpak_message[port], sizeof c->tpak_message[port],
            rec.message[0] ? rec.message : "This file cannot be used here.");
    return true;
}

// The folders up to path's parent; the root part is never touched.
bool make_parent(const std::string& path) {
    // Without a slash the file lies in the current folder, and there is nothing to make.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;
    std::string parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (parent.empty() || lm_is_dir_utf8(parent.c_str())) return true;
    // Creates each level in turn: for "/a/b/f.sav" it tries "/a", then "/a/b". Starting at 1 skips
    // the leading slash.
    for (size_t i = 1; i <= parent.size(); ++i)
        if (i == parent.size() || parent[i] == '/') {
            const std::string part = parent.substr(0, i);
            // EEXIST is accepted because another process may have made the folder in between. If
            // the name belongs to a plain file, the final check of the parent fails.
            if (!lm_is_dir_utf8(part.c_str()) && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    return lm_is_dir_utf8(parent.c_str());
}

// Leaves fd open for the caller to close.
bool copy_into_fd(const char* source, int fd) {
    FILE* in = std::fopen(source, "rb");
    if (!in) return false;
    char buf[8192];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
        for (size_t off = 0; ok && off < n;) {
            // write may take fewer bytes than asked, so the rest is sent from off until the block
            // is done.
            ssize_t w = ::write(fd, buf + off, n - off);
            ok = w > 0;
            if (ok) off += size_t(w);
        }
    ok = ok && !std::ferror(in);
    ok = std::fclose(in) == 0 && ok;
    // The data must reach the disk before the caller renames the file over the old save.
    return ok && ::fsync(fd) == 0;
}

}  // namespace

// Null info detaches. Attaching again replaces the old state, so pointers obtained from
// launcher_console_media before that are no longer valid.
void launcher_console_media_attach(LauncherModel* m, const LauncherConsoleMediaInfo* info) {
    if (!m) return;
    if (!info) {
        s_media.erase(m);
        return;
    }
    auto c = std::make_unique<LauncherConsoleMedia>();
    std::memset(c.get(), 0, sizeof *c);
    // A shallow copy: the callbacks and contexts inside must stay usable until the model is
    // detached.
    c->info = *info;
    c->msu1_patch_prompt = info->msu1_patch_prompt;
    // A setting of -1 means off; 0, never chosen, counts as on just like 1.
    c->zapper_mouse = m->settings.ZapperMouse >= 0 ? 1 : 0;
    c->zapper_crosshair = m->settings.ZapperCrosshair >= 0 ? 1 : 0;
    s_media[m] = std::move(c);
}

void launcher_console_media_detach(LauncherModel* m) { s_media.erase(m); }

LauncherConsoleMedia* launcher_console_media(const LauncherModel* m) {
    auto it = s_media.find(m);
    return it == s_media.end() ? nullptr : it->second.get();
}

// For the n64 profile the player count decides, unless an options table with count 0 is set, or
// there is no table and the host reports no ports. For other profiles the smaller of player count
// and host ports holds: 2 players and 4 ports give 2. The result stays within 0 to 4, the size the
// per-port arrays are used with.
int launcher_model_tpak_ports(const LauncherModel* m) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c) return 0;
    int ports = launcher_model_player_count(m);
    if (!pak_choice_profile(m)) {
        ports = std::min(ports, c->info.tpak_ports < 0 ? 0 : c->info.tpak_ports);
    } else if ((s_pak_choices && s_pak_option_count == 0) || (!s_pak_choices && c->info.tpak_ports <= 0)) {
        return 0;
    }
    return ports < 0 ? 0 : ports > 4 ? 4 : ports;
}

bool launcher_model_tpak_enabled(const LauncherModel* m, int port) {
    if (!m || !port_ok(m, port)) return false;
    if (s_pak_choices) return s_pak_choices[port] == 1;
    // Above 0 is on and below 0 is off. 0 means no explicit choice, and the slot is then on if a
    // ROM is set.
    const int kind = m->settings.N64PakKind[port];
    return kind > 0 || (kind == 0 && m->settings.TransferPakRom[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel* m, int port) {
    if (!m || !port_ok(m, port)) return;
    // Off is stored as -1, because 0 would turn the slot on again whenever a ROM is set.
    m->settings.N64PakKind[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

// Inspects a new ROM before any setting changes, so a refused one leaves the old choice in place
// with a message. If the host has no inspector, or it returns false, the path is accepted.
void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c || !port_ok(m, port)) return;
    if (!path) path = "";
    if (*path) {
        c->tpak_message[port][0] = 0;
        LauncherTpakInfo rec{};
        if (c->info.tpak_inspect && c->info.tpak_inspect(c->info.tpak_ctx, path, nullptr, &rec) && rec.rom_refused &&
            refuse(c, port, rec))
            return;
    }
    // A different ROM drops the save chosen for the old one. The comparison must run before the
    // copy below overwrites the old path.
    if (c->info.tpak_offered && std::strcmp(m->settings.TransferPakRom[port], path) != 0)
        m->settings.TransferPakSave[port][0] = 0;
    lm_copy(m->settings.TransferPakRom[port], sizeof m->settings.TransferPakRom[port], path);
    if (*path) m->settings.N64PakKind[port] = 1;
    reinspect(m, c, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c || !port_ok(m, port)) return;
    if (!path) path = "";
    c->tpak_message[port][0] = 0;
    // A save is judged together with its ROM, so without a ROM it is stored without this check.
    if (*path && m->settings.TransferPakRom[port][0]) {
        LauncherTpakInfo rec{};
        if (c->info.tpak_inspect &&
            c->info.tpak_inspect(c->info.tpak_ctx, m->settings.TransferPakRom[port], path, &rec) &&
            (rec.rom_refused || rec.save_refused) && refuse(c, port, rec))
            return;
    }
    lm_copy(m->settings.TransferPakSave[port], sizeof m->settings.TransferPakSave[port], path);
    reinspect(m, c, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c || !port_ok(m, port)) return;
    c->tpak_message[port][0] = 0;
    m->settings.TransferPakRom[port][0] = m->settings.TransferPakSave[port][0] = 0;
    // With the ROM path empty, 0 reads as off, and choosing a ROM later turns the slot on.
    m->settings.N64PakKind[port] = 0;
    reinspect(m, c, port);
}

void lm_refresh_tpak_files(LauncherModel* m, int port) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    // Tests against 4 rather than the active port count, so slots beyond the current player count
    // are refreshed too.
    if (c && port >= 0 && port < 4) check_files(m, c, port);
}

void launcher_model_refresh_tpak_files(LauncherModel* m) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c || !c->info.tpak_offered || m->game.settings_preloaded) return;
    for (int p = 0; p < launcher_model_tpak_ports(m); ++p)
        if (launcher_model_tpak_enabled(m, p)) check_files(m, c, p);
}

// Needs at least one readable byte, so an empty file counts as unreadable.
bool launcher_model_tpak_file_readable(const char* path) {
    FILE* f = path && *path ? lm_fopen_utf8(path, "rb") : nullptr;
    if (!f) return false;
    const bool ok = std::fgetc(f) != EOF;
    std::fclose(f);
    return ok;
}

// Returns the first enabled port whose ROM or save is unreadable or was refused, or -1. It reads
// cached flags, which start at 0 after an attach, so the files must have been checked before this
// is asked.
int launcher_model_tpak_blocking_port(const LauncherModel* m) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c || !c->info.tpak_offered || m->game.settings_preloaded) return -1;
    for (int p = 0; p < launcher_model_tpak_ports(m); ++p) {
        // When the host supplies a context, a slot without a ROM does not block.
        if (c->info.tpak_ctx && !m->settings.TransferPakRom[p][0]) continue;
        if (!launcher_model_tpak_enabled(m, p)) continue;
        const bool refused = c->tpak_info_valid[p] && (c->tpak_info[p].rom_refused || c->tpak_info[p].save_refused);
        if (!c->tpak_rom_readable[p] || !c->tpak_save_readable[p] || refused) return p;
    }
    return -1;
}

// Keeps the pointer, so the table needs an entry for every port in use. Null goes back to the
// stored settings and a count of 1.
int vantro_launcher_set_n64_pak_options(int count, int32_t* table) {
    s_pak_choices = table;
    s_pak_option_count = table ? count : 1;
    return s_pak_option_count;
}

int launcher_model_n64_pak_options(void) { return s_pak_option_count; }

int launcher_model_n64_pak_kind(const LauncherModel* m, int port) {
    if (!m || !port_ok(m, port)) return 0;
    if (s_pak_choices) return s_pak_choices[port];
    return launcher_model_tpak_enabled(m, port) ? 1 : 0;
}

void launcher_model_set_n64_pak_kind(LauncherModel* m, int port, int kind) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    // Setting the kind already in force does nothing, so a stored 0 that reads as off is not
    // turned into -1.
    if (!c || !port_ok(m, port) || launcher_model_n64_pak_kind(m, port) == kind) return;
    if (s_pak_choices) s_pak_choices[port] = kind;
    else m->settings.N64PakKind[port] = kind ? 1 : -1;
    if (kind == 1) check_files(m, c, port);
}

// Gives -1 when the file cannot be opened or measured, and 0 for an empty one.
long launcher_native_save_size(const char* path) {
    FILE* f = path && *path ? lm_fopen_utf8(path, "rb") : nullptr;
    if (!f) return -1;
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fclose(f);
    return size;
}

// The host's callback wins over the fixed path; the result may be null.
const char* launcher_model_native_save_path(const LauncherModel* m) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c) return nullptr;
    if (c->info.native_save_path) return c->info.native_save_path(c->info.native_save_path_user, m->rom_path);
    return c->info.native_save_path_fixed;
}

// Copies the source to a temporary file beside the target, backs up the old save as ".bak", then
// renames the copy into place. Until that rename the existing save is not changed, so a failure at
// any earlier step keeps it.
void launcher_model_import_sram(LauncherModel* m, const char* source) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    const char* target = launcher_model_native_save_path(m);
    if (!c || !source || !*source || !target || !*target) return;
    char* msg = c->native_save_message;
    if (!std::strcmp(source, target)) {
        lm_copy(msg, sizeof c->native_save_message, "That file is already the current save.");
        return;
    }
    const long size = launcher_native_save_size(source);
    const size_t expected = size_t(c->info.native_save_expected_size);
    // An expected size of 0 means unknown, and any nonempty file passes. Otherwise the size must
    // match exactly.
    if (size <= 0 || (expected && size_t(size) != expected)) {
        if (!expected)
            lm_copy(msg, sizeof c->native_save_message, "Save import rejected: the file is empty or unreadable.");
        else
            std::snprintf(msg, sizeof c->native_save_message,
                          "Save import rejected: %ld bytes; expected %zu native save bytes.", size, expected);
        PSX_W(NONE, "[launcher:save-import] rejected source=\"%s\" target=\"%s\" bytes=%ld expected=%zu\n", source,
              target, size, expected);
        return;
    }
    const std::string t = target, tmp = t + ".import.tmp";
    int fd = -1;
    bool ok = tmp.size() <= 599 && make_parent(t);
    if (ok) {
        // O_EXCL fails if the name exists, so a file or link already there is not written through.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        ok = fd >= 0;
    }
    if (ok) ok = copy_into_fd(source, fd);
    // Closes the descriptor even after a failed copy; an error from close also stops the import.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (ok) {
        FILE* old = lm_fopen_utf8(target, "rb");
        if (old) {
            std::fclose(old);
            ok = lm_copy_file(target, (t + ".bak").c_str());
        } else {
            // Just a missing old save lets the import go on without a backup. Any other open error
            // stops it, since the save may exist. No call may come between the open and this test,
            // or errno could change.
            ok = errno == ENOENT;
        }
    }
    if (ok) ok = std::rename(tmp.c_str(), target) == 0;
    if (ok) {
        std::snprintf(msg, sizeof c->native_save_message, "Imported %ld native save bytes.", size);
        PSX_I(NONE, "[launcher:save-import] imported source=\"%s\" target=\"%s\" bytes=%ld\n", source, target, size);
        return;
    }
    // A valid fd shows that this call created the temporary file; one that was there before is not
    // removed.
    if (fd >= 0) std::remove(tmp.c_str());
    lm_copy(msg, sizeof c->native_save_message, "Could not import the save; the existing save was kept.");
    PSX_E(NONE, "[launcher:save-import] failed source=\"%s\" target=\"%s\"\n", source, target);
}

void launcher_model_clear_sram(LauncherModel* m) {
    const char* path = launcher_model_native_save_path(m);
    if (!path || !*path) return;
    const std::string bak = std::string(path) + ".bak";
    if (bak.size() > 599) return;
    // With no save to clear it returns here, and an earlier ".bak" is kept.
    FILE* f = lm_fopen_utf8(path, "rb");
    if (!f || std::fclose(f) != 0) return;
    // The save is removed once its backup is complete, not before.
    if (lm_copy_file(path, bak.c_str())) lm_remove_utf8(path);
}

// Presets: launcher_model_preset_count, _get and launcher_model_apply_preset (app/launcher_model_ui.cpp),
// which the Mods view shares.

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m) lm_copy(m->settings.AudioDevice, sizeof m->settings.AudioDevice, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
    if (!m) return "";
    return m->settings.AudioDevice[0] ? m->settings.AudioDevice : "(system default)";
}

FILE* lm_fopen_utf8(const char* path, const char* mode) {
    if (!path || !mode || std::strlen(mode) > 3) {
        errno = EINVAL;
        return nullptr;
    }
    char16_t* wide = lm_native_save_path_wide(path);  // refuses text that is not UTF-8
    // The conversion serves as a check and its result is freed; fopen gets the original bytes.
    if (!wide) return nullptr;
    std::free(wide);
    return std::fopen(path, mode);
}

// The two paths must differ, because opening the target empties it. The source is opened first, so
// a missing one leaves the target untouched. After a later failure the target may hold part of the
// data.
bool lm_copy_file(const char* source, const char* target) {
    FILE* in = lm_fopen_utf8(source, "rb");
    if (!in) return false;
    FILE* out = lm_fopen_utf8(target, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buf[8192];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
    ok = ok && std::feof(in) && !std::ferror(in);
    ok = std::fclose(in) == 0 && ok;
    // fclose writes out buffered data, so its failure means an incomplete copy. It stands before
    // && so that the file is closed in any case.
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

void lm_remove_utf8(const char* path) {
    if (path) std::remove(path);
}

// Decodes UTF-8 strictly into UTF-16. The caller releases the result with std::free; null comes
// with errno set to EINVAL or ENOMEM.
char16_t* lm_native_save_path_wide(const char* path) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    std::u16string w;
    const auto* s = reinterpret_cast<const unsigned char*>(path);
    while (*s) {
        uint32_t cp;
        int extra;
        if (*s < 0x80) cp = *s, extra = 0;
        else if ((*s & 0xE0) == 0xC0) cp = *s & 0x1F, extra = 1;
        else if ((*s & 0xF0) == 0xE0) cp = *s & 0x0F, extra = 2;
        else if ((*s & 0xF8) == 0xF0) cp = *s & 0x07, extra = 3;
        else {
            errno = EINVAL;
            return nullptr;
        }
        ++s;
        for (int i = 0; i < extra; ++i, ++s) {
            // The terminating zero is no continuation byte either, so a sequence cut short ends
            // here and the loop does not run past the string.
            if ((*s & 0xC0) != 0x80) {
                errno = EINVAL;
                return nullptr;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (*s & 0x3F);
        }
        static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // kMin rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes require.
        // Surrogate values and those above 0x10FFFF are refused too.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            errno = EINVAL;
            return nullptr;
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and
            // 0xDE00.
            cp -= 0x10000;
            w += char16_t(0xD800 + (cp >> 10));
            w += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            w += char16_t(cp);
        }
    }
    auto* out = static_cast<char16_t*>(std::malloc((w.size() + 1) * sizeof(char16_t)));
    if (!out) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    return out;
}

bool lm_is_dir_utf8(const char* path) {
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
