/*
 * Holds the one netplay profile a process registers, together with the session choices made under
 * it, and answers questions about what that profile permits. Registration validates the profile
 * once, and the later functions read it through the shared registry without checking its structure
 * again. The setters for aspect, loading and options identity change that registry, and the
 * session id and content identity are computed from its current state. Those choices therefore
 * have to be made before either value is taken, or it will describe the earlier state.
 */
#include "mods/runtime/netplay_profile.h"

#include <cstring>

#include "common/text.h"
#include "psx_digest.h"

namespace {

struct Registry {
    // Only the pointer is kept, so the profile and its strings must stay alive and unchanged for
    // as long as it is registered.
    const DEREviNetplayProfile* profile = nullptr;
    DEREviHostProfilesFn vanilla = nullptr;
    uint32_t aspect = 0;
    bool active = false;
    bool loading = false;
    // Either empty or 64 lowercase hex digits with a NUL.
    char options_identity[65] = {};
};
Registry s_reg;

bool present(const char* s) { return s != nullptr; }
bool filled(const char* s) { return s && *s; }
const char* or_empty(const char* s) { return s ? s : ""; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Exactly 64 hex digits, lowered into out[65].
bool hex64(const char* s, char* out) {
    if (!s || std::strlen(s) != 64) return false;
    for (int i = 0; i < 64; ++i) {
        if (!is_hex(s[i])) return false;
        // Digits are written as they are checked, so a bad character late in the text leaves out
        // partly filled. Callers pass a scratch buffer for this reason.
        out[i] = text_lower(s[i]);
    }
    out[64] = '\0';
    return true;
}

// A pair of optional texts: both absent, or both present and not empty.
bool pair_ok(const char* a, const char* b) {
    if (!present(a) && !present(b)) return true;
    return filled(a) && filled(b);
}

// Rejects any profile whose parts contradict each other, which lets the rest of the code test one
// pointer of a group and use the others.
bool profile_valid(const DEREviNetplayProfile* p) {
    if (!p || !filled(p->simulation_plugin) || !filled(p->version) || std::strlen(p->version) >= 64) return false;
    // One bit for each of the modes 0 to 2, so 7 allows all three.
    if (p->aspect_mask > 7) return false;
    if (present(p->renderer_plugin) && !filled(p->renderer_plugin)) return false;
    if (!pair_ok(p->settings_package, p->settings_feature)) return false;
    if (!pair_ok(p->renderer_option, p->renderer_option_value)) return false;
    if (present(p->renderer_option) && (!present(p->renderer_plugin) || !present(p->settings_package))) return false;
    const bool any_loading = present(p->loading_package) || present(p->loading_feature) || present(p->loading_plugin);
    if (any_loading) {
        if (!filled(p->loading_package) || !filled(p->loading_feature) || !filled(p->loading_plugin)) return false;
        // Loading and settings exclude each other, so the content identity hashes at most one of
        // its two optional blocks.
        if (present(p->settings_package)) return false;
    }
    // Count and array must be both set or both absent, so loops over the count can index the array
    // without a null test.
    if ((p->content_feature_count == 0) != (p->content_features == nullptr)) return false;
    if (p->content_feature_count) {
        if (!present(p->settings_package)) return false;
        for (uint32_t i = 0; i < p->content_feature_count; ++i) {
            const DEREviContentFeature& f = p->content_features[i];
            if (!filled(f.package) || !filled(f.feature)) return false;
            if (!std::strcmp(f.package, p->settings_package)) return false;
        }
    }
    return true;
}

// Mask 6 gives mode 1 and mask 4 gives mode 2. An empty mask gives 0, the same as a mask that
// allows mode 0.
uint32_t lowest_aspect(uint32_t modes) {
    if (modes == 0 || (modes & 1u)) return 0;
    return (modes & 2u) ? 1 : 2;
}

// Every text of the content identity goes in with its NUL.
void feed_text(VmodSha256Ctx* c, const char* s) {
    s = or_empty(s);
    // The NUL marks where each text ends, so "ab" then "c" hashes differently from "a" then "bc".
    // A null text counts as empty and adds a single zero byte.
    psx_sha256_update(c, s, std::strlen(s) + 1);
}

}  // namespace

void psx_mod_netplay_profile_reset_for_test() { s_reg = Registry{}; }

extern "C" {

int psx_mod_register_netplay_profile(const DEREviNetplayProfile* profile) {
    if (!profile_valid(profile)) return 0;
    // The first profile stays. Registering the same pointer again succeeds without resetting the
    // chosen aspect, and a different pointer is refused even if its contents match.
    if (s_reg.profile) return s_reg.profile == profile ? 1 : 0;
    s_reg.profile = profile;
    s_reg.aspect = lowest_aspect(profile->aspect_mask);
    return 1;
}

int psx_mod_register_vanilla_host_profiles(DEREviHostProfilesFn callback) {
    if (!callback) return 0;
    if (s_reg.vanilla) return s_reg.vanilla == callback ? 1 : 0;
    s_reg.vanilla = callback;
    return 1;
}

DEREviHostProfilesFn psx_mod_netplay_host_profiles(void) {
    // A registered profile decides alone: if its host_profiles is null, null is returned and the
    // vanilla callback is not used.
    return s_reg.profile ? s_reg.profile->host_profiles : s_reg.vanilla;
}

const DEREviNetplayProfile* psx_mod_netplay_profile(void) { return s_reg.profile; }

const char* psx_mod_netplay_version(const char* fallback) { return s_reg.profile ? s_reg.profile->version : fallback; }

int psx_mod_netplay_rollback_supported(void) { return !s_reg.profile || s_reg.profile->rollback_supported != 0; }

int psx_mod_netplay_savestates_supported(void) {
    // Savestates are restricted only while netplay is active, whereas the rollback answer above
    // follows the profile from registration on.
    return !(s_reg.active && s_reg.profile && s_reg.profile->savestates_supported == 0);
}

// Without a profile the flag stays false, so the profile has to be registered first.
void psx_mod_netplay_set_active(int flag) { s_reg.active = s_reg.profile && flag; }
int psx_mod_netplay_is_active(void) { return s_reg.active; }

int psx_mod_netplay_requires_texture_banks(void) { return s_reg.profile && s_reg.profile->requires_texture_banks != 0; }

int psx_mod_netplay_renderer_allowed(int renderer) {
    return !s_reg.profile || renderer == 1 || !s_reg.profile->requires_texture_banks;
}

int psx_mod_netplay_has_state_digest(void) { return s_reg.active && s_reg.profile && s_reg.profile->state_digest; }

uint32_t psx_mod_netplay_state_digest(const void* context) {
    // A return of 0 can also mean that no digest is available; psx_mod_netplay_has_state_digest
    // tells the cases apart.
    return psx_mod_netplay_has_state_digest() ? s_reg.profile->state_digest(context) : 0;
}

int psx_mod_netplay_set_aspect(uint32_t mode) {
    // The range test comes first to keep the shift within the mask. With mask 5, modes 0 and 2 are
    // accepted and 1 is refused, leaving the current aspect in place.
    if (mode >= 3 || !s_reg.profile || !(s_reg.profile->aspect_mask & (1u << mode))) return 0;
    s_reg.aspect = mode;
    return 1;
}

uint32_t psx_mod_netplay_aspect(void) { return s_reg.aspect; }
void psx_mod_netplay_set_loading(int flag) { s_reg.loading = flag != 0; }
int psx_mod_netplay_loading(void) { return s_reg.loading; }

int psx_mod_netplay_loading_feature(const char* package, const char* feature) {
    const DEREviNetplayProfile* p = s_reg.profile;
    if (!p || !package || !feature || !p->loading_package || !p->loading_feature) return 0;
    return !std::strcmp(package, p->loading_package) && !std::strcmp(feature, p->loading_feature);
}

int psx_mod_netplay_content_feature(const char* package, const char* feature) {
    const DEREviNetplayProfile* p = s_reg.profile;
    if (!p || !package || !feature) return 0;
    for (uint32_t i = 0; i < p->content_feature_count; ++i)
        if (!std::strcmp(package, p->content_features[i].package) &&
            !std::strcmp(feature, p->content_features[i].feature))
            return 1;
    return 0;
}

int psx_mod_netplay_set_options_identity(const char* hex) {
    if (!hex) return 0;
    // Empty text clears the identity and works even without a profile.
    if (!*hex) {
        s_reg.options_identity[0] = '\0';
        return 1;
    }
    const DEREviNetplayProfile* p = s_reg.profile;
    char digits[65];
    // Decoding into a local buffer keeps the previous identity intact when the text is refused.
    if (!p || !(p->settings_package || p->loading_plugin) || !hex64(hex, digits)) return 0;
    std::memcpy(s_reg.options_identity, digits, sizeof digits);
    return 1;
}

uint32_t psx_mod_netplay_session_id(uint32_t base) {
    const DEREviNetplayProfile* p = s_reg.profile;
    if (!p) return base;
    // 32-bit FNV-1a over the version, then over aspect and loading if the profile uses them. Peers
    // must agree on these to derive the same id from the same base.
    uint32_t h = 0x811C9DC5u;
    for (const char* c = p->version; *c; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 16777619u;
    if (p->aspect_mask) h = (h ^ s_reg.aspect) * 16777619u;
    if (p->loading_plugin) h = (h ^ (s_reg.loading ? 1u : 0u)) * 16777619u;
    return base ^ h;
}

// Needs room for 65 bytes in out. Without a profile the result is just the lowered input, or an
// empty string for null or empty input; with one it is always a 64-digit SHA-256. Malformed input
// returns 0 and leaves out untouched.
int psx_mod_netplay_content_identity(const char* hex, char* out) {
    if (!out) return 0;
    char norm[65] = {};
    const char* text = hex ? hex : "";
    if (*text && !hex64(text, norm)) return 0;
    const DEREviNetplayProfile* p = s_reg.profile;
    if (!p) {
        std::memcpy(out, norm, std::strlen(norm) + 1);
        return 1;
    }
    VmodSha256Ctx c;
    psx_sha256_init(&c);
    feed_text(&c, "psx-trusted-netplay-profile-v1");
    feed_text(&c, norm);
    feed_text(&c, p->simulation_plugin);
    feed_text(&c, p->version);
    // Switches are reduced to 0 or 1, so two profiles that use different nonzero values for the
    // same setting still hash alike.
    const uint8_t flags[6] = {
        static_cast<uint8_t>(p->aspect_mask & 0xFF),         static_cast<uint8_t>(p->aspect_mask ? s_reg.aspect : 0),
        static_cast<uint8_t>(p->rollback_supported ? 1 : 0), static_cast<uint8_t>(p->savestates_supported ? 1 : 0),
        static_cast<uint8_t>(p->content_flag ? 1 : 0),       static_cast<uint8_t>(p->requires_texture_banks ? 1 : 0)};
    psx_sha256_update(&c, flags, sizeof flags);
    // At aspect 0 an empty text takes the plugin's place, so the renderer choice doesn't affect
    // this part of the hash.
    feed_text(&c, s_reg.aspect ? p->renderer_plugin : "");
    if (p->settings_package) {
        feed_text(&c, p->settings_package);
        feed_text(&c, p->settings_feature);
        feed_text(&c, s_reg.options_identity);
        feed_text(&c, p->renderer_plugin);
        feed_text(&c, p->renderer_option);
        feed_text(&c, p->renderer_option_value);
    }
    if (p->loading_plugin) {
        const uint8_t loading = s_reg.loading ? 1 : 0;
        psx_sha256_update(&c, &loading, 1);
        feed_text(&c, p->loading_package);
        feed_text(&c, p->loading_feature);
        feed_text(&c, p->loading_plugin);
        feed_text(&c, s_reg.options_identity);
    }
    uint8_t digest[32];
    psx_sha256_final(&c, digest);
    static const char kHex[] = "0123456789abcdef";
    // High nibble first: byte 0xA5 becomes "a5".
    for (int i = 0; i < 32; ++i) out[2 * i] = kHex[digest[i] >> 4], out[2 * i + 1] = kHex[digest[i] & 15];
    out[64] = '\0';
    return 1;
}

}  // extern "C"
