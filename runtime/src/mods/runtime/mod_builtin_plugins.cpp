// The runtime's own plugins: packages switch them on like any other, and at
// activation each hands its feature's options to a host setting. Also the two
// per-session requests they leave for start-up and the video layer.
#include "mods/runtime/mod_builtin_plugins.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "psx_memory.h"
#include "common/log.h"

namespace {

constexpr uint32_t kMinLines = 120, kMaxLines = 8192;

// What the mods of this session asked for; a default value means no request.
struct BuiltinRequests {
    bool debug_server = false;
    uint32_t lines = 0;
};
BuiltinRequests s_requests;
// The host fills this before main, possibly from another unit's static initialisation. constinit
// gives it its value before any such code runs, so nothing here can wipe the slots afterwards.
constinit ModBuiltinSetters s_host = {};

// A flag is on only when it reads exactly "true".
bool flag_text(const char* text) { return std::strcmp(text, "true") == 0; }

// A positive decimal number, or the default for anything else.
uint32_t number_text(const char* text, uint32_t fallback) {
    if (!*text) return fallback;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // spoil a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // The whole text must be the number: "12" gives 12, while "12x", "0", "-3" and "4294967296"
    // give the fallback.
    if (*end || errno == ERANGE || v <= 0 || v > 0xFFFFFFFFll) return fallback;
    return uint32_t(v);
}

bool package_option(const char* package, const char* feature, const char* option, char* out, uint32_t size) {
    // Zeroed first, so a lookup that writes nothing leaves an empty string. number_text turns that
    // into its default, which is why callers reading numbers can ignore the result.
    std::memset(out, 0, size);
    return psx_mod_option_value(package, feature, option, out, size) != 0;
}

// Uncapped wins over the multiplier and is passed on as 0. Otherwise a multiplier of "8" sends (8,
// 0), and an empty or unusable one sends (4, 0).
void builtin_fast_loading_activate() {
    constexpr const char* kPackage = "psx.enhancement.fast-loading";
    constexpr const char* kFeature = "fast-loading";
    char flag[16], number[32];
    if (package_option(kPackage, kFeature, "uncapped", flag, sizeof flag) && flag_text(flag)) {
        if (s_host.load_acceleration) s_host.load_acceleration(0, 0);
        return;
    }
    package_option(kPackage, kFeature, "multiplier", number, sizeof number);
    if (s_host.load_acceleration) s_host.load_acceleration(number_text(number, 4), 0);
}

// Exactly one of the two arguments is non-zero: instant sends 0 with the budget, 32 by default,
// and otherwise the multiplier, 4 by default, goes out with a budget of 0.
void builtin_cd_speed_activate() {
    constexpr const char* kPackage = "psx.enhancement.cd-speed";
    constexpr const char* kFeature = "cd-speed";
    char flag[16], number[32];
    if (package_option(kPackage, kFeature, "instant", flag, sizeof flag) && flag_text(flag)) {
        package_option(kPackage, kFeature, "instant_budget", number, sizeof number);
        if (s_host.disc_speed) s_host.disc_speed(0, number_text(number, 32));
        return;
    }
    package_option(kPackage, kFeature, "multiplier", number, sizeof number);
    if (s_host.disc_speed) s_host.disc_speed(number_text(number, 4), 0);
}

void builtin_debug_server_activate() { debug_server_request(1); }

void builtin_bezel_activate() {
    char path[1024] = {};
    if (psx_mod_current_resource_path("artwork", path, sizeof path) && path[0]) {
        if (s_host.bezel_artwork) s_host.bezel_artwork(path);
    } else PSX_I(MAIN, "bezel artwork enabled with no image selected\n");
}

void builtin_8mb_ram_activate() { psx_mod_set_main_ram_8mb(1); }

// These run as static initialisers and keep each result for mod_builtin_plugins_registered.
const int s_speed = psx_register_builtin_speed_plugins();
const int s_debug = psx_register_builtin_debug_plugin();
const int s_bezel = psx_register_builtin_bezel_plugin();
const int s_ram = psx_register_builtin_ram_plugins();

}  // namespace

namespace PSXVantroV4 {

// Drops both requests but leaves s_host alone, since the host sets that up once before main.
void mod_builtin_requests_reset() { s_requests = BuiltinRequests{}; }

bool mod_builtin_plugins_registered() { return s_speed && s_debug && s_bezel && s_ram; }

}  // namespace PSXVantroV4

extern "C" {

int psx_register_builtin_speed_plugins(void) {
    // Both calls are made before the results are joined, so a failure of the first does not skip
    // the second.
    const bool a = PSXVantroV4::mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    const bool b = PSXVantroV4::mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
    return a && b ? 1 : 0;
}
int psx_register_builtin_debug_plugin(void) {
    return PSXVantroV4::mod_register_activation_plugin("psx.debug-server", builtin_debug_server_activate) ? 1 : 0;
}
int psx_register_builtin_bezel_plugin(void) {
    return PSXVantroV4::mod_register_activation_plugin("psx.bezel", builtin_bezel_activate) ? 1 : 0;
}
int psx_register_builtin_ram_plugins(void) {
    return PSXVantroV4::mod_register_activation_plugin("psx.8mb-ram", builtin_8mb_ram_activate) ? 1 : 0;
}

// The table is copied, so the caller's need not outlive the call. Null empties the slots, and
// activations then drop their settings.
void mod_builtin_set_host_setters(const ModBuiltinSetters* setters) {
    s_host = setters ? *setters : ModBuiltinSetters{};
}

int debug_server_request(int flag) {
    s_requests.debug_server = flag != 0;
    return s_requests.debug_server ? 1 : 0;
}

// The environment outranks the mods: "1" forces the server on, "0" forces it off, and any other
// value or none leaves the mods' request to decide.
int debug_server_requested(void) {
    const char* e = psx_env_get("PSX_DEBUG_SERVER");
    if (e && std::strcmp(e, "1") == 0) return 1;
    if (e && std::strcmp(e, "0") == 0) return 0;
    return s_requests.debug_server ? 1 : 0;
}

int psx_mod_set_internal_resolution(uint32_t lines) {
    // 0 passes as "no request". A refused value such as 100 leaves the earlier request in place.
    if (lines != 0 && (lines < kMinLines || lines > kMaxLines)) return 0;
    s_requests.lines = lines;
    return 1;
}

uint32_t psx_mod_internal_resolution_request(void) { return s_requests.lines; }

void psx_mod_internal_resolution_reset(void) { s_requests.lines = 0; }

}  // extern "C"
