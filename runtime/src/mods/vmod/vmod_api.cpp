// The flat vmod_* operations beyond the patch path: each makes its context
// the active one for the call and turns anything thrown into last_error.
#include <exception>

#include "mods/vmod/vmod_runtime.h"
#include "psx_digest.h"
#include "vantro_mod.h"

using namespace VantroMod;

namespace {

// Runs body with the context active; 0 and last_error for anything thrown.
template <class Body>
auto guarded(vmod_context* context, Body body) -> decltype(body(context->runtime)) {
    using Result = decltype(body(context->runtime));
    // With no context there is nowhere to record an error, so the caller just gets a zero value.
    if (!context) return Result{};
    Runtime& r = context->runtime;
    // The scope must be in place before body runs: the internal_mod_* functions take no context
    // and find their Runtime through active().
    ActiveScope scope(&r);
    try {
        return body(r);
    } catch (const std::exception& e) {
        // An exception with an empty what() gets the fallback text, so a throw cannot leave
        // last_error blank.
        r.last_error = *e.what() ? e.what() : "Mod core operation failed";
    } catch (...) { r.last_error = "Mod core operation failed"; }
    // Reached after a catch; Result{} is 0 for both the int and the uint64_t bodies, which callers
    // read as failure or as a count of none.
    return Result{};
}

// Keeps a null C string from reaching a std::string or path constructor.
const char* text_or(const char* text, const char* fallback) { return text ? text : fallback; }

// The selected packages' features in id order, then manifest order.
template <class Visit>
bool walk_features(Runtime& r, Visit visit) {
    // The catalog can hold several versions of a package, but just the selected one is visited,
    // and a package with no selected version is skipped. The walk stops as soon as visit returns
    // true, and that result tells the caller whether anything matched.
    for (const auto& [id, versions] : r.catalog) {
        const Package* p = selected_package(r, id);
        if (!p) continue;
        for (const Feature& f : p->features)
            if (visit(*p, f)) return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Null data is accepted when size is 0, which gives the digest of empty input. There is no context
// here, so a refusal shows in the return value alone.
int vmod_sha256_bytes(const void* data, uint64_t size, uint8_t out[32]) {
    if (!out || (!data && size > 0)) return 0;
    vmod_sha256_compute(data, size, out);
    return 1;
}

int vmod_initialize(vmod_context* context, const char* mods_root, const char* game_id, const char* rom_sha256) {
    return guarded(context,
                   [&](Runtime&) { return internal_mod_runtime_initialize_c(mods_root, game_id, rom_sha256); });
}

// The cast matters because guarded takes its return type from the body: without it the result
// would be bool.
int vmod_install(vmod_context* context, const char* archive_path) {
    return guarded(context, [&](Runtime&) { return int(internal_mod_install_archive(archive_path)); });
}

int vmod_enable(vmod_context* context, const char* package_id, const char* feature_id, int32_t enabled) {
    return guarded(context, [&](Runtime&) { return internal_mod_enable(package_id, feature_id, enabled); });
}

int vmod_option_set(vmod_context* context, const char* package_id, const char* feature_id, const char* option_id,
                    const char* value) {
    return guarded(context,
                   [&](Runtime&) { return internal_mod_set_option(package_id, feature_id, option_id, value); });
}

int vmod_resource_set(vmod_context* context, const char* package_id, const char* feature_id, const char* resource_id,
                      const char* path) {
    // A null argument returns 0 and leaves last_error as it was; an unknown resource sets a
    // message.
    return guarded(context, [&](Runtime& r) {
        if (!package_id || !feature_id || !resource_id || !path) return 0;
        const Package* p = selected_package(r, package_id);
        if (!p) return 0;
        // Checked before the assignment because operator[] below would otherwise add an entry for
        // a resource the manifest does not declare.
        if (!find_resource(*p, feature_id, resource_id)) {
            r.last_error = "Unknown feature resource";
            return 0;
        }
        // The path is stored without being opened; commit reads and hashes it if the feature is in
        // force. An empty path counts as unselected there and is left out of state.toml.
        feature_selection(r, *p, feature_id).resources[resource_id] = path;
        r.last_error.clear();
        return 1;
    });
}

int vmod_commit(vmod_context* context, const char* source_image_path) {
    return guarded(context, [&](Runtime&) { return internal_mod_runtime_commit_c(source_image_path); });
}

// Copies the 32 bytes that the last successful commit stored; out must have room for all of them.
// A null argument leaves out untouched.
void vmod_identity(vmod_context* context, uint8_t out[32]) {
    if (context && out) std::copy(context->runtime.identity.begin(), context->runtime.identity.end(), out);
}

int vmod_register_plugin(vmod_context* context, const char* plugin_id, const char* exclusive, void (*activate)(void)) {
    return guarded(context, [&](Runtime&) {
        // A null or empty exclusive name means the plugin claims no exclusivity and goes through
        // the ordinary registration.
        return exclusive && *exclusive ? internal_mod_register_exclusive_plugin(plugin_id, exclusive, activate)
                                       : internal_mod_register_activation_plugin(plugin_id, activate);
    });
}

int vmod_activate(vmod_context* context) {
    // Plugins can start only after a successful commit; before that the call returns 0 without a
    // message.
    return guarded(context, [&](Runtime& r) { return r.committed ? int(mod_runtime_activate_plugins()) : 0; });
}

int vmod_option_get(vmod_context* context, const char* option_id, char* out, uint32_t capacity) {
    return guarded(context, [&](Runtime&) { return internal_mod_option(option_id, out, capacity); });
}

int vmod_asset_get(vmod_context* context, const char* relative_path, char* out, uint32_t capacity) {
    return guarded(context, [&](Runtime&) { return internal_mod_asset(relative_path, out, capacity); });
}

int vmod_resource_get(vmod_context* context, const char* resource_id, char* out, uint32_t capacity) {
    return guarded(context, [&](Runtime&) { return internal_mod_resource(resource_id, out, capacity); });
}

uint64_t vmod_feature_count(vmod_context* context) {
    return guarded(context, [&](Runtime& r) {
        uint64_t n = 0;
        // The comma expression counts the feature and then yields false, so the walk runs to the
        // end instead of stopping at the first feature.
        walk_features(r, [&](const Package&, const Feature&) { return ++n, false; });
        return n;
    });
}

// Fills out with pointers into the catalog's own strings, so they last until the catalog is
// rebuilt, which install and initialise both do. Copy the text to keep it longer.
int vmod_feature_at(vmod_context* context, uint64_t index, vmod_feature* out) {
    return guarded(context, [&](Runtime& r) {
        if (!out) return 0;
        uint64_t n = 0;
        return int(walk_features(r, [&](const Package& p, const Feature& f) {
            // The index is zero-based and each call walks from the start: for index 2 the first
            // two features return false and the third fills out. An index past the end leaves out
            // unchanged and returns 0.
            if (n++ != index) return false;
            *out = {p.id.c_str(), f.id.c_str(), f.name.c_str(), f.description.c_str(), in_force(r, p, f) ? 1 : 0};
            return true;
        }));
    });
}

uint64_t vmod_diagnostic_count(vmod_context* context) {
    return context ? context->runtime.validation.diagnostics.size() : 0;
}

// The strings belong to the current validation result, which install, commit and initialise
// replace, so fetch count and entries again after any of them.
int vmod_diagnostic_at(vmod_context* context, uint64_t index, vmod_diagnostic* out) {
    // The bound is tested on the full 64-bit index, so the narrowing to size_t below cannot turn a
    // huge index into a valid one.
    if (!context || !out || index >= context->runtime.validation.diagnostics.size()) return 0;
    const Diagnostic& d = context->runtime.validation.diagnostics[size_t(index)];
    *out = {d.package_id.c_str(),       d.feature_id.c_str(), d.other_package_id.c_str(),
            d.other_feature_id.c_str(), d.code.c_str(),       d.message.c_str()};
    return 1;
}

}  // extern "C"

int internal_mod_runtime_initialize_c(const char* root, const char* game_id, const char* rom_sha256) {
    active();
    // The local copy is dropped because mod_runtime_initialize also writes the message to
    // last_error.
    std::string error;
    // A null root means the relative folder "mods". A null game id or digest becomes empty text,
    // and an empty game id is refused as an invalid target.
    return mod_runtime_initialize(utf8_path(text_or(root, "mods")), text_or(game_id, ""), text_or(rom_sha256, ""),
                                  &error);
}

int internal_mod_runtime_commit_c(const char* source_image) {
    active();
    std::string error;
    // A null image becomes an empty path, which the commit refuses before it opens anything.
    return mod_runtime_commit(utf8_path(text_or(source_image, "")), &error);
}

void internal_mod_runtime_identity_c(uint8_t* out) {
    Runtime& r = active();
    if (out) std::copy(r.identity.begin(), r.identity.end(), out);
}

// The pointer is into last_error itself, so the next operation that changes the message can
// invalidate it.
const char* internal_mod_runtime_last_error_c() { return active().last_error.c_str(); }
