// [localization], [runtime], [tovello_timing], [timing] and [controller] of
// game.toml, and the order in which all preference tables are read.
#include "config/runtime_config.h"
#include "config/toml_util.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include "common/log.h"

namespace fs = std::filesystem;

namespace PSXVantroV4 {
namespace {

// The persist folder is joined to the project root later, so it must not be
// able to name anything outside it.
void check_project_relative_dir(const std::string& text, const char* label) {
    // A std::string can carry a NUL, but a call that takes a C string would stop there and see a
    // different path from the one checked here.
    if (text.find('\0') != std::string::npos) config_fail(fmt::format("{} must not contain a NUL byte", label));
    // A drive letter counts even without a slash after it, so "C:saves" is refused like
    // "C:/saves". The cast keeps isalpha defined for bytes above 127.
    const bool drive = text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
    if (!text.empty() && (text[0] == '/' || text[0] == '\\' || drive))
        config_fail(fmt::format("{} must be project-relative", label));
    // Goes through the path one component at a time and splits at both kinds of slash on any
    // platform. "a/../b" is refused even though it would end up inside the project, while
    // "..saves" passes because the whole component must be "..". An empty text is one empty
    // component and passes.
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0 && end - start == 2)
            config_fail(fmt::format("{} must stay inside the project", label));
        // After a trailing slash start equals the text size, which find_first_of and compare still
        // accept. The next step goes past it and ends the loop.
        start = end + 1;
    }
}

// Appends to whatever the list already holds and keeps duplicates. A missing key changes nothing,
// but a value that is no array, or an entry that is no string, throws.
void read_hex_list(const toml::value& table, const char* key, const char* label, std::vector<uint32_t>& out) {
    const toml::value* v = toml_find(table, key);
    if (!v) return;
    for (const toml::value& e : v->as_array()) out.push_back(parse_hex(e.as_string().str, label));
}

// The physical address without its low 16 bits and segment bits must lie
// in 0x10000..0x7FFFFF, so KUSEG, KSEG0 and KSEG1 forms all pass.
constexpr uint32_t kFloorPhysMask = 0x1FFF0000u;
constexpr uint32_t kFloorLow = 0x10000u;
// The low 16 bits are masked off before the comparison, so this bound lets through everything up
// to 0x7FFFFF.
constexpr uint32_t kFloorHigh = 0x7F0000u;

// Takes the address as a hex string or as a TOML integer; as_integer throws for other types.
void read_overlay_region_floor(const toml::value& v, RuntimeConfig& rc) {
    uint32_t value;
    if (v.is_string()) {
        value = parse_hex(v.as_string().str, "runtime.overlay_region_floor");
    } else {
        const int64_t i = v.as_integer();
        // TOML integers are signed 64-bit, so the range is tested before the cast. Otherwise
        // 0x180010000 would lose its top bit and pass as 0x80010000.
        if (i < 0 || i > 0xFFFFFFFFll)
            config_fail(
                fmt::format("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, "
                            "KSEG0/KSEG1 prefix allowed): {}",
                            i));
        value = static_cast<uint32_t>(i);
    }
    // 0x80010000 becomes 0x00010000 and passes. 0x8000FFFF becomes 0 and is refused.
    const uint32_t p = value & kFloorPhysMask;
    if (p < kFloorLow || p > kFloorHigh)
        config_fail(
            fmt::format("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, "
                        "KSEG0/KSEG1 prefix allowed): 0x{:08X}",
                        value));
    // Stored as written, with its segment bits and low bits, not in the masked form used for the
    // test.
    rc.overlay_region_floor = value;
    rc.has_overlay_region_floor = true;
}

// The largest signed 32-bit value, so a checked LBA fits signed and unsigned 32-bit fields alike.
constexpr int64_t kMaxLba = 0x7FFFFFFF;

// Serves both the single table and the list of tables. The route is built in a local and appended
// after the last check, so a refused one never reaches rc.
void read_warm_route(const toml::value& t, const std::string& label, RuntimeConfig& rc) {
    const toml::value* arm = toml_find(t, "arm_lba");
    const toml::value* lbas = toml_find(t, "lbas");
    // config_fail must not return here, because the lines below dereference both pointers.
    if (!arm || !lbas) config_fail(label + " arm_lba and lbas are required");
    const int64_t a = arm->as_integer();
    if (a < 0 || a > kMaxLba) config_fail(fmt::format("{} arm_lba out of range: {}", label, a));
    const auto& list = lbas->as_array();
    if (list.empty() || list.size() > 64) config_fail(label + " lbas must contain 1..64 entries");
    RuntimeConfig::WarmCdRoute route;
    route.arm_lba = static_cast<uint32_t>(a);
    for (const toml::value& e : list) {
        const int64_t l = e.as_integer();
        if (l < 0 || l > kMaxLba) config_fail(fmt::format("{} LBA out of range: {}", label, l));
        route.lbas.push_back(static_cast<uint32_t>(l));
    }
    int64_t cap;
    if (toml_key_int(t, "instant_max_per_frame", cap)) {
        if (cap < 1 || cap > 4096)
            config_fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", label, cap));
        route.instant_max_per_frame = static_cast<uint32_t>(cap);
    }
    // A route is known by its arm LBA and its first LBA. Arm 100 with 200, 201 clashes with arm
    // 100 with 200, 300, but not with arm 100 with 300. Calling front() is valid because the size
    // check above refuses empty lists.
    for (const auto& r : rc.warm_cd_routes)
        if (r.arm_lba == route.arm_lba && r.lbas.front() == route.lbas.front())
            config_fail(
                fmt::format("{} duplicates route arm {} / first LBA {}", label, route.arm_lba, route.lbas.front()));
    rc.warm_cd_routes.push_back(std::move(route));
}

// Gives the same numbers as pad_mode_from_string, so the boolean keys and the word keys can
// override one another.
int pad_mode_from_bool(bool analog) { return analog ? 1 : 2; }

}  // namespace

// Ignores letter case. An unknown word gives the fallback silently, while "hybrid" stops the whole
// read with a message.
int pad_mode_from_string(const std::string& text, int fallback) {
    const std::string s = text_lower(text);
    if (s == "digital") return 2;
    if (s == "analog") return 1;
    if (s == "hybrid")
        config_fail(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
            "game.toml value. Use \"analog\" or \"digital\" here.");
    return fallback;
}

void runtime_config_read_localization(const toml::value& t, RuntimeConfig& rc) {
    toml_key_string(t, "language", rc.language);
    // Read second, so "default" wins when both keys are present.
    toml_key_string(t, "default", rc.language);
    const toml::value* langs = toml_find(t, "languages");
    // A "languages" value that is no array is ignored, not refused.
    if (!langs || !langs->is_array()) return;
    for (const toml::value& e : langs->as_array()) {
        (void)e.as_table();
        RuntimeConfig::LanguageOption opt;
        toml_key_string(e, "code", opt.code);
        // Needs the code to be read first, since an entry without a label shows its code instead.
        if (!toml_key_string(e, "label", opt.label)) opt.label = opt.code;
        // An entry without a code is dropped without an error, even when it has a label.
        if (opt.code.empty()) continue;
        rc.languages.push_back(std::move(opt));
    }
}

void runtime_config_read_runtime(const toml::value& t, const fs::path& project_root, RuntimeConfig& rc) {
    std::string s;
    // parse_runtime_block reads [localization] earlier, so a language given here replaces the one
    // from that table.
    toml_key_string(t, "language", rc.language);
    // The has_ flags record that the key was written, which the value alone cannot tell: a
    // debug_port of 0 is in range and counts as set.
    if (toml_key_int_range(t, "debug_port", 0, 65535, rc.debug_port,
                           "[runtime] debug_port out of range (0..65535): {}"))
        rc.has_debug_port = true;
    if (toml_key_string(t, "window_title", rc.window_title)) rc.has_window_title = true;
    if (toml_key_string(t, "controller", s)) {
        // Lowered before the test and the store, so "DualShock" is accepted and later code sees
        // "dualshock".
        s = text_lower(s);
        if (s != "digital" && s != "dualshock")
            config_fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", s));
        rc.controller = s;
        rc.has_controller = true;
    }
    if (toml_key_string(t, "memcard_dir", s)) {
        rc.memcard_dir = host_resolve(project_root, fs::path(s));
        rc.has_memcard_dir = true;
    }
    if (toml_key_string(t, "disc_speed", rc.disc_speed)) rc.has_disc_speed = true;
    if (toml_key_int_range(t, "instant_max_per_frame", 1, 4096, rc.instant_max_per_frame,
                           "[runtime] instant_max_per_frame out of range (1..4096): {}"))
        rc.has_instant_max_per_frame = true;
    // Read before the list, so a list entry that repeats this route is caught as a duplicate. This
    // route does not count towards the limit of 16.
    if (const toml::value* route = toml_find(t, "warm_cd_route")) {
        PSX_W(MAIN, "warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
        (void)route->as_table();
        read_warm_route(*route, "[runtime.warm_cd_route]", rc);
    }
    if (const toml::value* routes = toml_find(t, "warm_cd_routes")) {
        // An empty list is an error; a file that wants no routes leaves the key out.
        if (!routes->is_array() || routes->as_array().empty() || routes->as_array().size() > 16)
            config_fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        size_t index = 0;
        for (const toml::value& e : routes->as_array()) {
            if (!e.is_table()) config_fail("[[runtime.warm_cd_routes]] entries must be tables");
            // Messages count entries from 0, so the first table in the file is "entry 0".
            read_warm_route(e, fmt::format("[[runtime.warm_cd_routes]] entry {}", index++), rc);
        }
    }
    toml_key_bool(t, "fast_boot", rc.fast_boot);
    toml_key_bool(t, "diraruvo", rc.diraruvo);
    toml_key_bool(t, "bios_hle", rc.bios_hle);
    toml_key_bool(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    toml_key_bool(t, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
    toml_key_bool(t, "hle_scheduler", rc.hle_scheduler);
    toml_key_bool(t, "overlay_cache", rc.overlay_cache);
    toml_key_bool(t, "overlay_capture_history", rc.overlay_capture_history);
    if (toml_key_string(t, "overlay_capture_persist_dir", s)) {
        // Must come before the store, because the folder is kept as plain text here. An empty text
        // passes and is stored.
        check_project_relative_dir(s, "runtime.overlay_capture_persist_dir");
        rc.overlay_capture_persist_dir = s;
    }
    if (toml_key_bool(t, "turbo_loads", rc.turbo_loads)) rc.has_turbo_loads = true;
    toml_key_bool(t, "fast_loading_optout", rc.fast_loading_optout);
    if (toml_key_bool(t, "offer_turbo_loads", rc.offer_turbo_loads)) rc.has_offer_turbo_loads = true;
    toml_key_bool(t, "turbo_audio_sink", rc.turbo_audio_sink);
    toml_key_bool(t, "idle_skip_store_counters", rc.idle_skip_store_counters);
    read_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                  rc.idle_skip_store_counter_sites);
    toml_key_bool(t, "idle_skip", rc.idle_skip);
    // An empty string counts as not set here, unlike window_title above, where an empty title
    // still sets its flag.
    if (toml_key_string(t, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd))
        rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
    if (toml_key_string(t, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc))
        rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
    toml_key_string(t, "overlay_backend", rc.overlay_backend);
    if (const toml::value* floor = toml_find(t, "overlay_region_floor")) read_overlay_region_floor(*floor, rc);
    read_hex_list(t, "overlay_native_block", "runtime.overlay_native_block", rc.overlay_native_block);
}

void runtime_config_read_tovello_timing(const toml::value& t, RuntimeConfig& rc) {
    // The caller comes here when the table exists, so even an empty [tovello_timing] sets the
    // flag.
    rc.has_tovello_timing = true;
    std::string s;
    // Stored in lower case without a check against known words, so an unknown mode raises no error
    // at this point.
    if (toml_key_string(t, "mode", s)) rc.tovello_mode = text_lower(s);
    toml_key_int_range(t, "extra_early", 0, 60, rc.tovello_extra_early,
                       "[tovello_timing] extra_early out of range (0..60): {}");
    toml_key_int_range(t, "extra_late", 0, 60, rc.tovello_extra_late,
                       "[tovello_timing] extra_late out of range (0..60): {}");
}

namespace {
constexpr size_t kMaxGatePreds = 8;
// Bits 29 to 31 are left out of the mask, so 0x00012340 and 0x80012340 both pass, while 0x1F801000
// is refused.
constexpr uint32_t kMainRamAlignMask = 0x1F800000u;  // bits that must be clear below 8 MiB

// A required key goes through toml::find, which throws when it is missing, so def matters for
// optional keys alone. The value must be a TOML integer; a quoted "0x10" throws. Negative numbers
// are refused, so -1 cannot stand for 0xFFFFFFFF.
uint32_t read_gate_word(const toml::value& entry, const char* key, uint32_t def, bool required) {
    const toml::value* v = required ? &toml::find(entry, key) : toml_find(entry, key);
    if (!v) return def;
    const int64_t i = v->as_integer();
    if (i < 0 || i > 0xFFFFFFFFll)
        config_fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
    return static_cast<uint32_t>(i);
}
}  // namespace

void runtime_config_read_timing(const toml::value& t, RuntimeConfig& rc) {
    int64_t i;
    if (toml_key_int(t, "guest_cycle_scale", i)) {
        if (i < 1 || i > 64) config_fail("[timing] guest_cycle_scale must be 1..64");
        rc.guest_cycle_scale = static_cast<uint32_t>(i);
    }
    toml_key_bool(t, "guest_cycle_scale_gated", rc.guest_cycle_scale_gated);
    toml_key_bool(t, "guest_cycle_scale_batch", rc.guest_cycle_scale_batch);
    const toml::value* gate = toml_find(t, "guest_cycle_scale_gate");
    if (!gate) return;
    // Lets a single table and an array of tables share the loop below. The pointers lead into the
    // parsed document, which outlives this call.
    std::vector<const toml::value*> entries;
    if (gate->is_table()) {
        entries.push_back(gate);
    } else {
        const auto& arr = gate->as_array();
        if (arr.size() > kMaxGatePreds) config_fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
        for (const toml::value& e : arr) entries.push_back(&e);
    }
    // Counts predicates already in rc as well, so reading into a filled config cannot pass the
    // limit either.
    if (rc.guest_cycle_scale_gate.size() + entries.size() > kMaxGatePreds)
        config_fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
    for (const toml::value* e : entries) {
        (void)e->as_table();
        RuntimeConfig::GuestCycleScaleGatePred p;
        p.addr = read_gate_word(*e, "addr", 0, true);
        p.value = read_gate_word(*e, "value", 0, true);
        p.size = read_gate_word(*e, "size", 4, false);
        p.mask = read_gate_word(*e, "mask", 0xFFFFFFFFu, false);
        // The size test has to come first, because size - 1 is an alignment mask just for powers
        // of two. With size 4 the mask is 3, so 0x80010002 is refused; with size 2 the mask is 1
        // and the same address passes.
        if ((p.size != 1 && p.size != 2 && p.size != 4) || (p.addr & ((p.size - 1) | kMainRamAlignMask)) != 0)
            config_fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
        rc.guest_cycle_scale_gate.push_back(p);
    }
}

void runtime_config_read_controller(const toml::value& t, RuntimeConfig& rc) {
    bool b;
    std::string s;
    int64_t i;
    // A null pointer leaves that player's mode alone. Both players share one flag, so setting
    // either marks the pad mode as given.
    auto set_modes = [&rc](int* p1, int* p2, int mode) {
        if (p1) *p1 = mode;
        if (p2) *p2 = mode;
        rc.has_pad_mode = true;
    };
    // The order of these six reads decides which key wins: later ones overwrite earlier ones. With
    // default_analog = true and p2_mode = "digital", player 1 gets 1 and player 2 gets 2. The word
    // keys come last, so default_mode also overrides p1_analog.
    if (toml_key_bool(t, "default_analog", b)) set_modes(&rc.p1_mode, &rc.p2_mode, pad_mode_from_bool(b));
    if (toml_key_bool(t, "p1_analog", b)) set_modes(&rc.p1_mode, nullptr, pad_mode_from_bool(b));
    if (toml_key_bool(t, "p2_analog", b)) set_modes(nullptr, &rc.p2_mode, pad_mode_from_bool(b));
    // The fallback of 1 turns an unknown word into analog, and has_pad_mode is still set.
    if (toml_key_string(t, "default_mode", s)) set_modes(&rc.p1_mode, &rc.p2_mode, pad_mode_from_string(s, 1));
    if (toml_key_string(t, "p1_mode", s)) set_modes(&rc.p1_mode, nullptr, pad_mode_from_string(s, 1));
    if (toml_key_string(t, "p2_mode", s)) set_modes(nullptr, &rc.p2_mode, pad_mode_from_string(s, 1));
    // An empty device name counts as not set.
    if (toml_key_string(t, "p1_device", rc.p1_device)) rc.has_p1_device = !rc.p1_device.empty();
    if (toml_key_string(t, "p2_device", rc.p2_device)) rc.has_p2_device = !rc.p2_device.empty();
    toml_key_bool(t, "lock_mode", rc.lock_mode);
    toml_key_bool(t, "lock_device", rc.lock_device);
    if (toml_key_int_range(t, "deadzone", 0, 32767, rc.deadzone, "[controller] deadzone out of range (0..32767): {}"))
        rc.has_deadzone = true;
    if (toml_key_int(t, "multitap_port", i)) {
        // Tested in 64 bits before narrowing; 4294967297 would otherwise turn into 1.
        if (i != 1 && i != 2) config_fail(fmt::format("[controller] multitap_port must be 1 or 2, got {}", i));
        rc.multitap_port = static_cast<int32_t>(i);
        rc.has_multitap_port = true;
    }
    if (toml_key_bool(t, "multitap", rc.multitap)) rc.has_multitap = true;
    if (toml_key_bool(t, "multitap_analog", rc.multitap_analog)) rc.has_multitap_analog = true;
    toml_key_bool(t, "legacy_pad_config", rc.legacy_pad_config);
    if (toml_key_string(t, "direct_shortcut", s)) {
        // Matched with letter case, unlike the pad mode words, so "Rewind" is refused.
        if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
            config_fail(
                fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                            "fast_forward_toggle, got '{}'",
                            s));
        rc.direct_shortcut = s;
        // The two keys go together in one direction: a shortcut without a button is an error, but
        // a button without a shortcut is never read.
        if (!toml_key_string(t, "direct_shortcut_button", rc.direct_shortcut_button))
            config_fail("[controller] direct_shortcut needs direct_shortcut_button");
    }
    toml_key_bool(t, "select_shortcuts", rc.select_shortcuts);
    toml_key_bool(t, "experimental_jogcon_force_feedback", rc.experimental_jogcon_force_feedback);
    toml_key_bool(t, "experimental_jogcon_force_feedback_invert", rc.experimental_jogcon_force_feedback_invert);
    if (toml_key_int_range(t, "anti_deadzone", 0, 32767, rc.anti_deadzone,
                           "[controller] anti_deadzone out of range (0..32767): {}"))
        rc.has_anti_deadzone = true;
}

// Starts from the defaults, and an absent table leaves its fields as they are. [localization] must
// stay ahead of [runtime], since both write the language and the later one wins. An error in any
// table throws out of here, so the caller never gets a half-read config.
RuntimeConfig parse_runtime_block(const toml::value& root, const fs::path& project_root) {
    RuntimeConfig rc;
    if (const toml::value* t = toml_find_table(root, "localization")) runtime_config_read_localization(*t, rc);
    if (const toml::value* t = toml_find_table(root, "runtime")) runtime_config_read_runtime(*t, project_root, rc);
    if (const toml::value* t = toml_find_table(root, "tovello_timing")) runtime_config_read_tovello_timing(*t, rc);
    if (const toml::value* t = toml_find_table(root, "timing")) runtime_config_read_timing(*t, rc);
    if (const toml::value* t = toml_find_table(root, "video")) runtime_config_read_video(*t, project_root, rc);
    if (const toml::value* t = toml_find_table(root, "launcher")) runtime_config_read_launcher(*t, rc);
    if (const toml::value* t = toml_find_table(root, "audio")) runtime_config_read_audio(*t, rc);
    if (const toml::value* t = toml_find_table(root, "controller")) runtime_config_read_controller(*t, rc);
    return rc;
}

}  // namespace PSXVantroV4
