// Per-session arming of the precision settings: the title's configuration,
// the user's explicit choices, mod requests and environment overrides decide
// geometry and texture correction, CPU mode and culling.
#include <cstdlib>

#include "common/env_registry.h"
#include "gte/pgxp_internal.h"
#include "psx_gte_faces.h"
#include "psx_gte.h"

using namespace PSXVantro::PGXP;

namespace {

// -1 unset; an empty value or one beginning with "0" is off; anything else on.
int env_switch(const char* name) {
    const char* v = psx_env_get(name);
    if (!v) return -1;
    return (!*v || *v == '0') ? 0 : 1;
}

}  // namespace

extern "C" {

// Has an effect only if a mod request is pending too when the session is armed; on its own the
// choice is discarded there.
void psx_pgxp_session_request_corrections(int geometry, int texture) {
    g_pgxp.corrections_set = 1;
    g_pgxp.geometry = geometry != 0;
    g_pgxp.texture = texture != 0;
}

void psx_pgxp_session_reset(void) {
    g_pgxp.mod_request = g_pgxp.mod_request_cpu = g_pgxp.mod_request_cull = 0;
    g_pgxp.corrections_set = 0;
}

// Decides four settings from ranked inputs, applies them and reports both result and inputs. A
// null cfg leaves out untouched and applies nothing.
PGXPSessionResult* psx_pgxp_session_arm(PGXPSessionResult* out, const PGXPSessionConfig* cfg,
                                        PGXPSessionReport* report) {
    if (!out || !cfg) return out;
    const int e_geom = env_switch("PSX_GEOMETRY_CORRECTION");
    const int e_tex = env_switch("PSX_PERSPECTIVE_TEXTURING");
    const int e_cpu = env_switch("PSX_PGXP_CPU_MODE");
    const int e_cull = env_switch("PSX_PGXP_CULLING");

    int req_cpu = 0, req_cull = 0;
    // Requests are good for one arming: taking them clears them, and the corrections flag is
    // cleared just below. Arming again without a new request falls back to the configuration.
    const int req = pgxp_mod_request_take(&req_cpu, &req_cull);
    const int corrections_set = g_pgxp.corrections_set;
    g_pgxp.corrections_set = 0;
    const bool R = req != 0, C = R && corrections_set;

    // A mod that named its corrections decides alone, even against the configuration: configured 1
    // with a requested 0 gives 0. A request without named corrections turns the setting on. With
    // no request the configured value counts, unless the title reserves it for mods.
    const auto automatic = [&](uint32_t configured, int requested) {
        return ((C ? requested != 0 : R) || (configured != 0 && !C && !cfg->pgxp_mod_only)) ? 1u : 0u;
    };
    uint32_t geometry, texture, cpu, cull;
    // The environment comes first, then the player's explicit choice, then the automatic rule.
    // Texture correction follows the same ranking.
    if (e_geom >= 0) geometry = uint32_t(e_geom);
    else if (cfg->player_geometry_set) geometry = cfg->geometry_correction != 0;
    else geometry = automatic(cfg->geometry_correction, g_pgxp.geometry);
    if (e_tex >= 0) texture = uint32_t(e_tex);
    else if (cfg->player_texture_set) texture = cfg->perspective_texturing != 0;
    else texture = automatic(cfg->perspective_texturing, g_pgxp.texture);
    // Here a mod request is combined with the other inputs by "or", so it turns CPU mode on even
    // where the player chose off; only the environment can overrule it.
    if (e_cpu >= 0) cpu = uint32_t(e_cpu);
    else
        cpu = (R && req_cpu) ||
            (cfg->player_pgxp_cpu_set ? cfg->pgxp_cpu_mode != 0 : (cfg->pgxp_cpu_mode != 0 && !cfg->pgxp_mod_only));
    // Must follow the geometry decision. Netplay or disabled geometry correction forces culling
    // off, even when the environment asks for it.
    if (cfg->netplay || !geometry) cull = 0;
    else if (e_cull >= 0) cull = uint32_t(e_cull);
    else cull = (R && req_cull) || cfg->player_pgxp_culling != 0;

    // -1 disables the distance test in pgxp_accept when the title sets no tolerance.
    pgxp_set_tolerance(cfg->pgxp_tolerance_set ? cfg->pgxp_tolerance : -1.0f);
    pgxp_set_position_fallback(cfg->pgxp_position_fallback_set ? int(cfg->pgxp_position_fallback) : 0);
    pgxp_set_preserve_projection(int(cfg->pgxp_preserve_projection));
    pgxp_set_culling(int(cull));
    gte_geometry_correction_set(int(geometry));
    g_psx_gte_faces.texture_correction_set(int(texture));
    pgxp_set_cpu_mode(int(cpu));

    *out = PGXPSessionResult{geometry, texture, cpu, cull};
    // The report holds the raw inputs, so -1 marks an environment switch that was not set. The
    // geometry and texture requests are the last ones stored and mean nothing when the corrections
    // flag beside them is 0.
    if (report) {
        *report = PGXPSessionReport{cfg->geometry_correction != 0,
                                    cfg->perspective_texturing != 0,
                                    cfg->pgxp_cpu_mode != 0,
                                    e_geom,
                                    e_tex,
                                    e_cpu,
                                    e_cull,
                                    uint32_t(req),
                                    uint32_t(req_cpu),
                                    uint32_t(req_cull),
                                    cfg->pgxp_mod_only != 0,
                                    cfg->netplay != 0,
                                    uint32_t(corrections_set),
                                    uint32_t(g_pgxp.geometry),
                                    uint32_t(g_pgxp.texture),
                                    cfg->player_geometry_set,
                                    cfg->player_texture_set,
                                    cfg->player_pgxp_cpu_set != 0,
                                    cfg->player_pgxp_culling != 0};
    }
    return out;
}

}  // extern "C"
