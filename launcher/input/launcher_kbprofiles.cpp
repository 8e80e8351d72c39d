/*
 * Saves, loads, renames and deletes one player's keyboard bindings as named ".ini" files in a
 * folder, and tells which saved profile the current keys match. The adapter supplies the console's
 * layout and the functions that read and write keys; this code owns the names, the folder and the
 * result codes. Operations on a named profile check the name, list the folder afresh and look the
 * name up there, so files added or removed by hand are noticed. "Default" is no file: it stands
 * for the adapter's default keys and can't be saved over, renamed or deleted.
 */
#include "launcher/input/launcher_kbprofiles.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "platform/plat_file.h"

namespace {

int s_changes = 0;

// The required part of an adapter: a layout name, the key functions, 1 to 32 keys and 1 or 2
// slots. The save, load, reset, match and default hooks are optional and are tested where they are
// used.
bool usable(const VuiKbAdapter* a) {
    return a && a->layout && *a->layout && a->get && a->default_key && a->apply && a->key_ids && a->keys >= 1 &&
        a->keys <= 32 && a->slots >= 1 && a->slots <= 2;
}
bool player_ok(const VuiKbAdapter* a, int p) { return p >= 0 && p < int(a->players) && p < 8; }

// Neither slash nor backslash is in the set, so a profile name can't lead into another folder.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(" ()+-._", c);
}

// Profiles in the folder: valid names of "*.ini" files, sorted without regard to case.
std::vector<std::string> list_folder(const char* folder) {
    std::vector<std::string> out;
    if (!folder || !*folder || std::strlen(folder) > 1016) return out;
    DIR* d = opendir(folder);
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // Five to 36 characters are a name of 1 to 32 plus the four of ".ini".
        if (n.size() < 5 || n.size() > 36 || strcasecmp(n.c_str() + n.size() - 4, ".ini")) continue;
        struct stat st;
        if (::stat((std::string(folder) + "/" + n).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        const std::string base = n.substr(0, n.size() - 4);
        // Files whose names would be refused for saving are left out too. Past 128 profiles, the
        // order in which the folder is read decides which ones are kept, as sorting comes later.
        if (vui_kbp_check_name(base.c_str()) == 0 && out.size() < 128) out.push_back(base);
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        // Names equal but for case are ordered by their bytes, so "Pad" comes before "pad" and the
        // order does not depend on the disk.
        return c ? c < 0 : a < b;
    });
    return out;
}

// The profile of that name: spelled the same first, else one differing only in
// case (a folder on a case-sensitive disk may hold both).
const std::string* find_listed(const std::vector<std::string>& list, const char* name) {
    // The result points into the caller's list, so that list must outlive it and stay unchanged.
    for (const std::string& n : list)
        if (n == name) return &n;
    for (const std::string& n : list)
        if (!strcasecmp(n.c_str(), name)) return &n;
    return nullptr;
}

std::string file_of(const char* folder, const std::string& name) { return std::string(folder) + "/" + name + ".ini"; }

void make_dirs(const std::string& dir) {
    // Creates each parent in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the leading
    // slash. Results are ignored because existing folders fail here as well; a folder that could
    // not be made shows up when the file is saved.
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0755);
}

// The adapter's own test wins when it has one; otherwise every key and slot must equal its
// default.
bool is_default(const VuiKbAdapter* a, const char* binds, int p) {
    if (a->is_default) return a->is_default(a, binds, p) != 0;
    for (uint32_t k = 0; k < a->keys; ++k)
        for (uint32_t s = 0; s < a->slots; ++s)
            if (a->get(a, binds, p, int(k), int(s)) != a->default_key(a, p, int(k), int(s))) return false;
    return true;
}

}  // namespace

// Works out the folder without creating it. The adapter's own variable is used as it stands, the
// common one gets the layout name appended, and the user's configuration folder comes last. On
// failure out is empty and the result is 0.
int vui_kbp_dir(const VuiKbAdapter* a, char* out, int cap) {
    if (!out || cap <= 0) return 0;
    out[0] = '\0';
    if (!a || !a->layout || !*a->layout) return 0;
    std::string dir;
    const char* env = a->profile_env ? psx_env_get(a->profile_env) : nullptr;
    const char* common = psx_env_get("VANTRO_UI_KEYBOARD_PROFILES_DIR");
    if (env && *env) {
        dir = env;
    } else if (common && *common) {
        dir = std::string(common) + "/" + a->layout;
    } else {
        // The user's configuration folder stands for the application-data folder.
        const char* xdg = psx_env_get("XDG_CONFIG_HOME");
        const char* home = psx_env_get("HOME");
        std::string base = xdg && *xdg ? xdg : (home && *home ? std::string(home) + "/.config" : std::string());
        if (base.empty()) return 0;
        std::string rel =
            a->profile_subdir ? a->profile_subdir : "vantro-ui/keyboard-profiles/" + std::string(a->layout);
        if (rel.size() > 299) return 0;
        dir = base + "/" + rel;
    }
    // A path that does not fit with its terminator is refused, since a cut one would name a
    // different folder.
    if (dir.empty() || dir.size() >= size_t(cap)) return 0;
    std::memcpy(out, dir.c_str(), dir.size() + 1);
    return 1;
}

int vui_kbp_check_name(const char* name) {
    if (!name) return KBP_BAD_NAME;
    const size_t n = std::strlen(name);
    if (n < 1 || n > 32) return KBP_BAD_NAME;
    // Tested ahead of the character rules so that callers can tell the reserved name, in any case,
    // from a malformed one.
    if (!strcasecmp(name, "Default")) return KBP_RESERVED;
    for (size_t i = 0; i < n; ++i)
        if (!name_char(name[i])) return KBP_BAD_NAME;
    if (name[0] == ' ' || name[0] == '.' || name[n - 1] == ' ' || name[n - 1] == '.') return KBP_BAD_NAME;
    // Names the system keeps for devices, with or without an extension.
    std::string stem(name, std::strcspn(name, "."));
    for (char& c : stem) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return KBP_BAD_NAME;
    // "COM1.old" is refused because its part before the dot is "com1"; "com10" passes, being five
    // characters long.
    if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '0' &&
        stem[3] <= '9')
        return KBP_BAD_NAME;
    return KBP_OK;
}

int vui_kbp_list(const char* folder, char (*names)[33], int cap) {
    if (!names || cap <= 0) return 0;
    int n = 0;
    // "Default" takes the first place, so a cap of 1 returns it alone.
    std::snprintf(names[n++], 33, "Default");
    for (const std::string& p : list_folder(folder)) {
        if (n >= cap) break;
        std::snprintf(names[n++], 33, "%s", p.c_str());
    }
    return n;
}

int vui_kbp_save_as(const VuiKbAdapter* a, const char* folder, const char* name, const char* binds, int p,
                    int replace) {
    if (int c = vui_kbp_check_name(name)) return c;
    if (!usable(a) || !player_ok(a, p) || !folder || !*folder) return KBP_FAILED;
    const std::vector<std::string> list = list_folder(folder);
    std::string target;
    if (const std::string* had = find_listed(list, name)) {
        if (!replace) return KBP_EXISTS;
        // Replacing keeps the spelling on disk: saving as "racing" over "Racing" writes
        // "Racing.ini" and leaves no second file.
        target = file_of(folder, *had);
    } else {
        target = file_of(folder, name);
        if (target.size() > 1023) return KBP_FAILED;
        // Needed just for a new name; a listed profile shows that the folder exists.
        make_dirs(folder);
    }
    if (!a->save_file || !a->save_file(a, binds, p, target.c_str())) return KBP_FAILED;
    ++s_changes;
    return KBP_OK;
}

int vui_kbp_load(const VuiKbAdapter* a, const char* folder, const char* name, const char* binds, int p) {
    if (!usable(a) || !player_ok(a, p)) return KBP_FAILED;
    if (!name) return KBP_BAD_NAME;
    if (!strcasecmp(name, "Default")) {
        if (a->reset) a->reset(a, binds, p);
        ++s_changes;
        // The keys are compared after the reset, so a missing or incomplete reset is reported as a
        // failure unless the keys are at their defaults anyway.
        return is_default(a, binds, p) ? KBP_OK : KBP_FAILED;
    }
    if (vui_kbp_check_name(name)) return KBP_BAD_NAME;
    const std::vector<std::string> list = list_folder(folder);
    const std::string* had = find_listed(list, name);
    if (!had) return KBP_MISSING;
    const int ok = a->load_file && a->load_file(a, binds, p, file_of(folder, *had).c_str());
    ++s_changes;
    return ok ? KBP_OK : KBP_NO_KEYS;
}

// Takes a path from anywhere, with no name check or folder lookup, and answers 1 or 0 instead of a
// KBP code.
int vui_kbp_load_file(const VuiKbAdapter* a, const char* binds, int p, const char* path) {
    if (!usable(a) || !player_ok(a, p) || !path || !*path) return 0;
    const int ok = a->load_file && a->load_file(a, binds, p, path);
    ++s_changes;
    return ok ? 1 : 0;
}

int vui_kbp_rename(const char* folder, const char* old_name, const char* new_name) {
    if (old_name && !strcasecmp(old_name, "Default")) return KBP_RESERVED;
    if (int c = vui_kbp_check_name(new_name)) return c;
    if (vui_kbp_check_name(old_name)) return KBP_BAD_NAME;
    const std::vector<std::string> list = list_folder(folder);
    // The clash check below leaves out this one entry by its address, not its text, so "pad" can
    // become "Pad" unless another file already stands for that name.
    const std::string* had = find_listed(list, old_name);
    if (!had) return KBP_MISSING;
    // Any other profile the new name would stand for, whatever its case, is kept.
    for (const std::string& n : list)
        if (&n != had && !strcasecmp(n.c_str(), new_name)) return KBP_EXISTS;
    const std::string from = file_of(folder, *had), to = file_of(folder, new_name);
    if (from == to) return KBP_OK;
    bool from_left = false;
    int r = plat_file_rename_noreplace(from.c_str(), to.c_str(), &from_left);
    // A disk that ignores case sees a change of case as the same file.
    struct stat a, b;
    // The same device and inode show that the target is the source itself, so a plain rename can
    // change the case without losing another profile.
    if (r == EEXIST && !strcasecmp(had->c_str(), new_name) && ::stat(from.c_str(), &a) == 0 &&
        ::stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        r = std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    ++s_changes;
    if (r == EEXIST) return KBP_EXISTS;
    return r == 0 ? KBP_OK : KBP_FAILED;
}

int vui_kbp_delete(const char* folder, const char* name) {
    if (name && !strcasecmp(name, "Default")) return KBP_RESERVED;
    if (vui_kbp_check_name(name)) return KBP_BAD_NAME;
    const std::vector<std::string> list = list_folder(folder);
    const std::string* had = find_listed(list, name);
    if (!had) return KBP_MISSING;
    const int r = std::remove(file_of(folder, *had).c_str());
    ++s_changes;
    return r == 0 ? KBP_OK : KBP_FAILED;
}

void vui_kbp_invalidate(void) { ++s_changes; }

// The defaults are tried first, then the files in sorted order; of two files with equal keys the
// first is named. Up to the whole folder may be read in one call. With no match out stays empty
// and the result is 0.
int vui_kbp_in_use(const VuiKbAdapter* a, const char* folder, const char* binds, int p, char* out, int cap) {
    if (out && cap > 0) out[0] = '\0';
    if (!usable(a) || !player_ok(a, p) || !out || cap <= 0) return 0;
    std::string answer;
    if (is_default(a, binds, p)) {
        answer = "Default";
    } else if (a->matches_file) {
        for (const std::string& n : list_folder(folder))
            if (a->matches_file(a, binds, p, file_of(folder, n).c_str())) {
                answer = n;
                break;
            }
    }
    if (answer.empty()) return 0;
    std::snprintf(out, size_t(cap), "%s", answer.c_str());
    return 1;
}
