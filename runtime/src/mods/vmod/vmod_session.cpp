// The generic mod runtime in a game session: packages installed from .vmod
// archives below mods/vmod are committed against the disc being played and
// their plugins activated. The plugin code is the runtime's own: every plugin
// the runtime registers can be named by a .vmod feature, and each one
// activated runs its frame hook once per guest frame, counted as
// "vmod.frame.<plugin id>" for the debug server.
#include "mods/vmod/vmod_session.h"

#include <cctype>
#include <cstdio>
#include <deque>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "mods/vmod/vmod_runtime.h"
#include "vantro_mod.h"
#include "common/log.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

struct Activated {
    ModResolution::Plugin plugin;
    // The .vmod selection's options and resources, for the plugin's queries.
    ModPluginAnswers answers;
    const char* counter = nullptr;
};

struct VmodSession {
    vmod_context* context = nullptr;
    std::deque<Activated> activated;  // the frame hook holds on to each record
};
VmodSession s_vmod;

// Counters keep the name text they are given: one lasting copy per name.
const char* counter_name(const std::string& plugin_id) {
    static std::set<std::string> names;
    return names.insert("vmod.frame." + plugin_id).first->c_str();
}

void frame_hook() {
    for (const Activated& a : s_vmod.activated) {
        ModCallbackScope scope(&a.plugin, nullptr, &a.answers);
        mod_invoke_vblank_plugin(a.plugin.id);
        psx_mod_counter_add(a.counter, 1);
    }
}

// The one activation function behind every bridged id: the generic runtime says
// which plugin it is activating.
void bridge_activate() {
    const VantroMod::ResolvedPlugin* p = VantroMod::active().activating;
    if (!p) return;
    Activated& a = s_vmod.activated.emplace_back();
    a.plugin.id = p->plugin_id;
    a.plugin.package_id = p->package_id;
    a.plugin.feature_id = p->feature_id;
    a.counter = counter_name(p->plugin_id);
    // Asked through the runtime's own queries, while it still names the plugin it activates.
    for (const auto& [id, value] : p->options) {
        std::vector<char> text(value.size() + 1);
        if (internal_mod_option(id.c_str(), text.data(), uint32_t(text.size()))) a.answers.options[id] = text.data();
    }
    for (const auto& [id, path] : p->resources) {
        std::vector<char> text(path.size() + 1);
        if (internal_mod_resource(id.c_str(), text.data(), uint32_t(text.size())))
            a.answers.resources[id] = text.data();
    }
    {
        ModCallbackScope scope(&a.plugin, nullptr, &a.answers);
        mod_invoke_activation_plugin(a.plugin.id);
    }
    internal_mod_register_frame_callback(frame_hook);
}

// Something installed below packages/: only then is the disc hashed.
bool has_packages(const fs::path& root) {
    std::error_code ec;
    for (fs::directory_iterator it(root / "packages", ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) return true;
    return false;
}

}  // namespace

fs::path vmod_session_root(const fs::path& mods_root) { return mods_root / "vmod"; }

bool vmod_archive_name(const fs::path& archive) {
    std::string ext = archive.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".vmod";
}

bool vmod_install_package(const fs::path& mods_root, const fs::path& archive, std::string* package_id,
                          std::string* version, std::string* error) {
    VantroMod::Runtime r;
    r.root = vmod_session_root(mods_root);
    std::error_code ec;
    fs::create_directories(r.root / "packages", ec);
    if (ec) {
        if (error) *error = "cannot create " + VantroMod::path_utf8(r.root / "packages") + ": " + ec.message();
        return false;
    }
    return VantroMod::install_archive(r, archive, package_id, version, error);
}

void vmod_session_end() {
    s_vmod.activated.clear();
    if (s_vmod.context) vmod_destroy(s_vmod.context);
    s_vmod.context = nullptr;
}

bool vmod_session_begin(const fs::path& mods_root, const std::string& game_id, const fs::path& disc) {
    vmod_session_end();
    const fs::path root = vmod_session_root(mods_root);
    if (mods_root.empty() || disc.empty() || !has_packages(root)) return true;
    auto refuse = [&](const std::string& why) {
        PSX_I(MAIN, ".vmod packages not activated: %s\n", why.c_str());
        vmod_session_end();
        return false;
    };
    std::string digest, why;
    if (!VantroMod::sha256_file(disc, digest, &why)) return refuse(why);
    s_vmod.context = vmod_create();
    if (!s_vmod.context) return refuse("cannot allocate the mod context");
    vmod_context* c = s_vmod.context;
    for (const std::string& id : mod_registered_plugin_ids()) vmod_register_plugin(c, id.c_str(), "", bridge_activate);
    const std::string game = game_id.empty() ? digest : game_id;
    if (!vmod_initialize(c, VantroMod::path_utf8(root).c_str(), game.c_str(), digest.c_str()))
        return refuse(vmod_error(c));
    if (!vmod_commit(c, VantroMod::path_utf8(disc).c_str())) {
        // There is no conflict list to look at here: each finding is the reason.
        std::string findings;
        vmod_diagnostic d{};
        for (uint64_t i = 0, n = vmod_diagnostic_count(c); i < n; i++)
            if (vmod_diagnostic_at(c, i, &d))
                findings +=
                    std::string(findings.empty() ? "" : "; ") + d.package_id + "/" + d.feature_id + ": " + d.message;
        return refuse(findings.empty() ? std::string(vmod_error(c)) : findings);
    }
    if (!vmod_activate(c)) {
        // The plugins that did activate stay; the refusal names the one that threw.
        PSX_I(MAIN, "%s\n", vmod_error(c));
    }
    std::string ids;
    for (const Activated& a : s_vmod.activated) ids += (ids.empty() ? "" : ", ") + a.plugin.id;
    PSX_I(MAIN, ".vmod plan active: %zu plugin(s)%s%s\n", s_vmod.activated.size(), ids.empty() ? "" : ": ",
          ids.c_str());
    return true;
}

void vmod_session_frame_tick() {
    if (!s_vmod.context || s_vmod.activated.empty()) return;
    VantroMod::ActiveScope scope(&s_vmod.context->runtime);
    try {
        internal_mod_runtime_frame_tick_c();
    } catch (const std::exception& e) {
        // A hook that throws is not run again this session.
        PSX_E(MAIN, ".vmod frame hook failed: %s; the hooks stop\n", e.what());
        s_vmod.activated.clear();
    } catch (...) {
        PSX_E(MAIN, ".vmod frame hook failed; the hooks stop\n");
        s_vmod.activated.clear();
    }
}

}  // namespace PSXVantroV4
