// The title's netplay profile: one record a title module registers to say how
// its game takes part in netplay, and the questions the runtime asks of it.
// Emulation thread only.
#pragma once
#include <cstdint>

struct HostProfileRequest;
struct PsxHostProfileCatalog;

extern "C" {

typedef int (*DEREviHostProfilesFn)(const HostProfileRequest* request, PsxHostProfileCatalog* out);
typedef uint32_t (*DEREviStateDigestFn)(const void* context);

struct DEREviContentFeature {
    const char* package;
    const char* feature;
};

// Owned by the title module; must outlive the session (only its address is kept).
struct DEREviNetplayProfile {
    const char* simulation_plugin;
    const char* version;
    int32_t rollback_supported;
    int32_t savestates_supported;
    int32_t content_flag;
    uint32_t aspect_mask;  // bit n allows aspect mode n (0..2)
    const char* renderer_plugin;
    DEREviStateDigestFn state_digest;
    int32_t requires_texture_banks;
    const char* settings_package;
    const char* settings_feature;
    const char* renderer_option;
    const char* renderer_option_value;
    const char* loading_package;
    const char* loading_feature;
    const char* loading_plugin;
    DEREviHostProfilesFn host_profiles;
    const DEREviContentFeature* content_features;
    uint32_t content_feature_count;
};

int psx_mod_register_netplay_profile(const DEREviNetplayProfile* profile);
int psx_mod_register_vanilla_host_profiles(DEREviHostProfilesFn callback);
DEREviHostProfilesFn psx_mod_netplay_host_profiles(void);
const DEREviNetplayProfile* psx_mod_netplay_profile(void);

const char* psx_mod_netplay_version(const char* fallback);
int psx_mod_netplay_rollback_supported(void);
int psx_mod_netplay_savestates_supported(void);
void psx_mod_netplay_set_active(int flag);
int psx_mod_netplay_is_active(void);
int psx_mod_netplay_requires_texture_banks(void);
int psx_mod_netplay_renderer_allowed(int renderer);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(const void* context);
int psx_mod_netplay_set_aspect(uint32_t mode);
uint32_t psx_mod_netplay_aspect(void);
void psx_mod_netplay_set_loading(int flag);
int psx_mod_netplay_loading(void);
int psx_mod_netplay_loading_feature(const char* package, const char* feature);
int psx_mod_netplay_content_feature(const char* package, const char* feature);
int psx_mod_netplay_set_options_identity(const char* hex);
uint32_t psx_mod_netplay_session_id(uint32_t base);
// Writes 64 lower-case hex digits and a NUL (or, without a profile, the
// normalised input) into out[65]; 0 for a bad text or a null output.
int psx_mod_netplay_content_identity(const char* hex, char* out);

}  // extern "C"

// Tests only: forgets the registered profile and callback and resets the flags.
void psx_mod_netplay_profile_reset_for_test();
