/*
 * Strips the launcher switches from a command line, holds the game version text and the registered
 * text paths, and filters which mod features and packages are listed. The text paths live in one
 * list for all owners, keyed by owner, package, feature and option; registering, looking up and
 * removing work on that list, which has no lock. The filters keep no state and ask the provider's
 * callbacks anew on each call.
 */
#include "launcher/app/launcher_host_iface.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

namespace {

char s_version[128];

struct TextPathEntry {
    const void* owner;
    std::string package, feature, option;
    VantroLauncherCModTextPaths paths;
};
// The limit is shared by all owners.
constexpr size_t kMaxTextPaths = 128;
std::list<TextPathEntry> s_text_paths;

// An id may have up to 95 characters; strnlen stops at 96, so a longer or unterminated one is
// refused without reading on. Null passes only where empty does.
bool id_ok(const char* s, bool may_be_empty) {
    if (!s) return may_be_empty;
    const size_t n = strnlen(s, 96);
    return n < 96 && (may_be_empty || n > 0);
}

// The count is checked before it serves as an index, and each buffer must hold a terminator
// because it is later copied as a string. An empty pattern is refused.
bool paths_ok(const VantroLauncherCModTextPaths* p) {
    if (p->extra_count < 0 || p->extra_count > 8 || !memchr(p->path, 0, sizeof p->path)) return false;
    for (int i = 0; i < p->extra_count; ++i)
        if (!memchr(p->extras[i], 0, sizeof p->extras[i]) || !p->extras[i][0]) return false;
    return true;
}

// A null feature and an empty one are the same key. The owner is compared by address only.
TextPathEntry* find(const void* owner, const char* package, const char* feature, const char* option) {
    for (TextPathEntry& e : s_text_paths)
        if (e.owner == owner && e.package == package && e.feature == (feature ? feature : "") && e.option == option)
            return &e;
    return nullptr;
}

const char* kRuntimeSettings = "psx.runtime.settings";

}  // namespace

// Compacts argv in place: app --launcher x --no-launcher becomes app x, with *argc 2 and result 2,
// as the last switch wins.
extern "C" int vantro_launcher_parse_cli_args(int* argc, char** argv) {
    if (!argc || !argv || *argc <= 0) return 0;
    // A null entry is looked for before anything moves, so a refused argv is left unchanged.
    for (int i = 0; i < *argc; ++i)
        if (!argv[i]) return 0;
    int result = 0, kept = 1;
    bool rest = false;
    for (int i = 1; i < *argc; ++i) {
        const char* a = argv[i];
        // The "--" itself is kept, and every argument after it is passed on even if it looks like
        // a switch.
        if (!rest && !std::strcmp(a, "--")) rest = true;
        if (!rest && (!std::strcmp(a, "--no-launcher") || !std::strcmp(a, "--skip-launcher"))) result = 2;
        else if (!rest && !std::strcmp(a, "--launcher")) result = 1;
        else argv[kept++] = argv[i];
    }
    // With nothing removed this writes to argv[argc], so the array needs that extra slot, as
    // main's argv has.
    argv[kept] = nullptr;
    *argc = kept;
    return result;
}

// An explicit 2 skips and an explicit 1 shows the launcher whatever the default says; 0 follows
// the default.
extern "C" int vantro_launcher_cli_should_skip(int result, int skip_by_default) {
    return result == 2 || (skip_by_default && result != 1) ? 1 : 0;
}

// Keeps up to 127 characters. The returned pointer is the shared buffer, so the next call changes
// the text behind it.
extern "C" const char* vantro_launcher_set_game_version(const char* text) {
    std::snprintf(s_version, sizeof s_version, "%s", text ? text : "");
    return s_version;
}

extern "C" const char* vantro_launcher_get_game_version(void) { return s_version; }

extern "C" int vantro_launcher_register_mod_text_path_v1(const void* owner, const char* package, const char* feature,
                                                         const char* option, const VantroLauncherCModTextPaths* paths) {
    if (!owner || !id_ok(package, false) || !id_ok(feature, true) || !id_ok(option, false) ||
        (paths && !paths_ok(paths)))
        return 0;
    TextPathEntry* e = find(owner, package, feature, option);
    if (!paths) {
        if (e) s_text_paths.remove_if([e](const TextPathEntry& x) { return &x == e; });
        return 1;
    }
    if (!e) {
        // Only a new key meets the limit; an existing entry can still be replaced when the list is
        // full.
        if (s_text_paths.size() >= kMaxTextPaths) return 0;
        s_text_paths.push_back({owner, package, feature ? feature : "", option, {}});
        e = &s_text_paths.back();
    }
    // Clearing first removes old patterns: going from five extras to two leaves no trace of the
    // other three.
    std::memset(&e->paths, 0, sizeof e->paths);
    std::snprintf(e->paths.path, sizeof e->paths.path, "%s", paths->path);
    e->paths.extra_count = paths->extra_count;
    for (int i = 0; i < paths->extra_count; ++i)
        std::snprintf(e->paths.extras[i], sizeof e->paths.extras[i], "%s", paths->extras[i]);
    return 1;
}

// A given out is zeroed before the checks, so it holds no old data after a 0. With a null out the
// call only tells whether the entry exists.
extern "C" int vantro_launcher_get_mod_text_path_v1(const void* owner, const char* package, const char* feature,
                                                    const char* option, VantroLauncherCModTextPaths* out) {
    if (out) std::memset(out, 0, sizeof *out);
    if (!id_ok(package, false) || !id_ok(feature, true) || !id_ok(option, false)) return 0;
    const TextPathEntry* e = find(owner, package, feature, option);
    if (!e) return 0;
    if (out) *out = e->paths;
    return 1;
}

extern "C" void vantro_launcher_unregister_mod_text_paths(const void* owner) {
    s_text_paths.remove_if([owner](const TextPathEntry& e) { return e.owner == owner; });
}

int launcher_mod_text_path_set(const VantroLauncherCModProvider* p, const char* package, const char* feature,
                               const char* option, const char* path) {
    if (!p || !package || !option || !path || std::strlen(path) >= 128) return 0;
    // A feature id with no feature_set_option callback fails; it does not fall back to the
    // package-level option.
    if (feature && *feature)
        return p->feature_set_option && p->feature_set_option(p->context, package, feature, option, path) ? 1 : 0;
    return p->set_option && p->set_option(p->context, package, option, path) ? 1 : 0;
}

const char* launcher_i18n_language(void) { return "en"; }

int launcher_mod_feature_concealed(const VantroLauncherCModProvider* p, const VantroLauncherCModFeature* f) {
    return p && f && f->hidden && p->hide_hidden_features ? 1 : 0;
}

// The runtime settings package is never listed. A hidden feature is listed only while it is
// enabled and the provider does not conceal hidden ones.
int launcher_mod_feature_listed(const VantroLauncherCModProvider* p, const VantroLauncherCModFeature* f) {
    if (!f || !std::strcmp(f->package_id, kRuntimeSettings)) return 0;
    if (!f->hidden) return 1;
    return !launcher_mod_feature_concealed(p, f) && f->enabled ? 1 : 0;
}

// A package drops out only if the provider hides hidden features and all the features read for it
// are hidden; one without features stays listed.
int launcher_mod_package_listed(const VantroLauncherCModProvider* p, const char* package) {
    if (!p || !package || !p->feature_count || !p->feature_get || !p->hide_hidden_features) return 1;
    bool any = false;
    VantroLauncherCModFeature f;
    for (int32_t i = 0, n = p->feature_count(p->context); i < n; ++i) {
        if (!p->feature_get(p->context, i, &f) || std::strcmp(f.package_id, package)) continue;
        if (!f.hidden) return 1;
        any = true;
    }
    return any ? 0 : 1;
}

int launcher_mod_listed_feature_count(const VantroLauncherCModProvider* p) {
    if (!p || !p->feature_count || !p->feature_get) return 0;
    int listed = 0;
    VantroLauncherCModFeature f;
    // The && matters: f is tested only after feature_get has filled it, and an entry that can't be
    // read adds 0.
    for (int32_t i = 0, n = p->feature_count(p->context); i < n; ++i)
        listed += p->feature_get(p->context, i, &f) && launcher_mod_feature_listed(p, &f);
    return listed;
}
