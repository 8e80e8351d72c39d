// psxv-dev config dump game.toml: the parsed title configuration as JSON.
// psxv-dev settings roundtrip settings.toml OUT: the parsed settings as JSON,
// then written back to OUT by the settings writer.
#include "psxv_dev.h"

#include "config/game_config.h"
#include "config/user_settings.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <iostream>

using nlohmann::json;
using namespace PSXVantroV4;

namespace {

// Turns a parsed title configuration or the user settings into JSON on standard output. The jv
// overloads convert single field types, and the object builders call them through macro field
// lists, so a field added to such a list appears in the dump under its own name, provided its type
// has a jv overload. The config command only loads and prints, while the settings command also
// writes the settings back through their writer.
json jv(bool v) { return v; }
json jv(uint16_t v) { return v; }
json jv(uint32_t v) { return v; }
json jv(int32_t v) { return v; }
// json keeps floating numbers as double, so the widened value is what prints: 0.1f comes out as
// 0.10000000149011612.
json jv(float v) { return static_cast<double>(v); }
json jv(double v) { return v; }
json jv(const std::string& v) { return v; }
json jv(const std::filesystem::path& v) { return v.string(); }
// For this exact type the compiler prefers this overload to the template below, and json converts
// the list in one go.
json jv(const std::vector<uint32_t>& v) { return v; }
// A braced list whose items are all pairs starting with a string becomes a JSON object, not an
// array of arrays.
json jv(const RuntimeConfig::LanguageOption& v) { return {{"code", v.code}, {"label", v.label}}; }
json jv(const RuntimeConfig::WarmCdRoute& v) {
    return {{"arm_lba", v.arm_lba}, {"lbas", v.lbas}, {"instant_max_per_frame", v.instant_max_per_frame}};
}
json jv(const RuntimeConfig::GuestCycleScaleGatePred& v) {
    return {{"addr", v.addr}, {"size", v.size}, {"mask", v.mask}, {"value", v.value}};
}
// Serves lists of the structs above by calling jv on each element. Starting from json::array()
// makes an empty list print as [] and not as null.
template <class T>
json jv(const std::vector<T>& list) {
    json a = json::array();
    for (const T& e : list) a.push_back(jv(e));
    return a;
}
// The reference to an array of exactly three keeps its length in the type, so an array of another
// length does not compile.
json triple(const uint32_t (&v)[3]) { return json::array({v[0], v[1], v[2]}); }

json runtime_json(const RuntimeConfig& rc) {
    json j = json::object();
// The key is the member's own name in the source, so renaming a member also renames its key in the
// dump. The list's type and default are ignored here; the member's real type picks the jv
// overload.
#define PSXV_DUMP_FIELD(type, name, def) j[#name] = jv(rc.name);
    PSXV_RUNTIME_CONFIG_FIELDS(PSXV_DUMP_FIELD)
#undef PSXV_DUMP_FIELD
    return j;
}

// The has_ flags go out beside their values, and a value is printed even when its flag is false,
// so a reader of the dump must look at both.
json game_json(const GameConfig& gc) {
    json cull = json::object();
// These lists bypass jv, so their type must be one json converts by itself.
#define PSXV_DUMP_LIST(name) cull[#name] = gc.ws_cull.name;
    PSXV_WS_CULL_SITE_LISTS(PSXV_DUMP_LIST)
#undef PSXV_DUMP_LIST
    json sxy = json::array();
    // Entries here carry a register beside the site, so they are built by hand and not through the
    // macro list.
    for (const auto& s : gc.ws_cull.sxy) sxy.push_back({{"site", s.site}, {"reg", s.reg}});
    cull["sxy"] = sxy;
    const WidescreenAspectCone& ac = gc.ws_cull.aspect_cone;
    json sites = json::array();
    for (const auto& s : ac.sites)
        sites.push_back({{"site", s.site},
                         {"object_reg", s.object_reg},
                         {"x_reg", s.x_reg},
                         {"z_reg", s.z_reg},
                         {"y_reg", s.y_reg}});
    cull["aspect_cone"] = {{"present", ac.present},
                           {"forward_offsets", triple(ac.forward_offsets)},
                           {"queue_capacities", triple(ac.queue_capacities)},
                           {"queue_count_addrs", triple(ac.queue_count_addrs)},
                           {"queue_type_masks", triple(ac.queue_type_masks)},
                           {"sites", sites}};
    // One pair in double braces makes an object with a single key; the macros below add the others
    // to it.
    json bg2d = {{"present", gc.ws_bg2d.present}};
#define PSXV_DUMP_ADDR(name) bg2d[#name] = gc.ws_bg2d.name;
    PSXV_WS_BG2D_ADDRESSES(PSXV_DUMP_ADDR)
#undef PSXV_DUMP_ADDR
#define PSXV_DUMP_COUNT(name, def) bg2d[#name] = gc.ws_bg2d.name;
    PSXV_WS_BG2D_COUNTS(PSXV_DUMP_COUNT)
#undef PSXV_DUMP_COUNT
    return {{"path", gc.path.string()},
            {"project_root", gc.project_root.string()},
            {"game",
             {{"name", gc.name},
              {"serial", gc.serial},
              {"exe", gc.exe.string()},
              {"has_load_address", gc.has_load_address},
              {"load_address", gc.load_address},
              {"has_text_end", gc.has_text_end},
              {"text_end", gc.text_end},
              {"has_code_range", gc.has_code_range},
              {"code_start", gc.code_start},
              {"code_end", gc.code_end},
              {"required_disc_sha256", gc.required_disc_sha256},
              {"required_disc_fps", gc.required_disc_fps}}},
            {"widescreen", {{"cull", cull}, {"bg2d", bg2d}}},
            {"overlay_codegen_config_hash", overlay_codegen_config_hash(gc)},
            {"runtime", runtime_json(gc.runtime)}};
}

// The switch has no default, so a compiler can warn when a new status lacks a text; the last
// return serves values outside the enum.
const char* load_status_text(UserSettingsLoad s) {
    switch (s) {
    case UserSettingsLoad::defaults: return "defaults";
    case UserSettingsLoad::loaded: return "loaded";
    case UserSettingsLoad::unreadable: return "unreadable";
    case UserSettingsLoad::syntax_error: return "syntax_error";
    }
    return "?";
}

json settings_json(const UserSettings& s) {
    json j = {{"load_status", load_status_text(s.load_status)},
              {"settings_format", s.settings_format},
              {"legacy_builtin_settings_migrated", s.legacy_builtin_settings_migrated},
              {"parse_failed", s.parse_failed},
              {"legacy_boot_keys_dropped", s.legacy_boot_keys_dropped}};
// Each optional setting yields two keys, the flag and the value. With the flag false, the value is
// whatever the loader left in the member.
#define PSXV_DUMP_OPT(type, name, def) \
    j["has_" #name] = s.has_##name;    \
    j[#name] = jv(s.name);
    PSXV_USER_SETTINGS_OPTIONAL(PSXV_DUMP_OPT)
#undef PSXV_DUMP_OPT
    j["has_aspect_ratio"] = s.has_aspect_ratio;
    // The remaining settings do not fit the one flag, one value pattern by name: has_aspect_ratio
    // covers two numbers, and has_fast_forward_mode belongs to fast_forward_toggle.
    j["aspect_num"] = s.aspect_num;
    j["aspect_den"] = s.aspect_den;
    j["has_fast_forward_mode"] = s.has_fast_forward_mode;
    j["fast_forward_toggle"] = s.fast_forward_toggle;
    j["has_port_device"] = s.has_port_device;
    j["port_device"] = s.port_device;
    j["has_port_mode"] = s.has_port_mode;
    j["port_mode"] = s.port_mode;
    j["has_port_deadzone"] = s.has_port_deadzone;
    j["port_deadzone"] = s.port_deadzone;
    j["extra_settings"] = s.extra_settings;
    return j;
}

int cmd_config(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0] != "dump") return psxv_dev_usage_error("usage: config dump game.toml");
    try {
        // The whole text is built before any of it is printed, so an exception here leaves no half
        // document on standard output.
        const GameConfig gc = load_game_config(args[1]);
        std::cout << game_json(gc).dump(2) << "\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psxv-dev: %s\n", e.what());
        return 1;
    }
    return 0;
}

// The JSON is printed whatever the load status, so a failed load can still be examined. OUT is
// written only after a real load; otherwise defaults would land there as if they were the user's
// own settings.
int cmd_settings(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "roundtrip")
        return psxv_dev_usage_error("usage: settings roundtrip settings.toml OUT");
    const UserSettings s = load_user_settings(args[1]);
    std::cout << settings_json(s).dump(2) << "\n";
    // This includes the defaults status, so that case also ends with exit code 1.
    if (s.load_status != UserSettingsLoad::loaded) {
        std::fprintf(stderr, "psxv-dev: %s: %s; nothing written\n", args[1].c_str(), load_status_text(s.load_status));
        return 1;
    }
    if (!save_user_settings(args[2], s)) {
        std::fprintf(stderr, "psxv-dev: cannot write %s\n", args[2].c_str());
        return 1;
    }
    return 0;
}

// These objects are built before main runs, and each ties a command name and its help text to its
// function.
PsxvDevCommand reg_config("config", "config dump game.toml", cmd_config);
PsxvDevCommand reg_settings("settings", "settings roundtrip settings.toml OUT", cmd_settings);

}  // namespace
