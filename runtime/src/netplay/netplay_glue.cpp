/*
 * Checks at session start that this host may simulate a netplay match, and later ends that match
 * in an orderly way. The installation runs a chain of refusals, seals the overlay session,
 * collects the title's rules that fit this host and registers them as offers. The settlement check
 * must follow it and come before the guest runs, since it accepts only a profile agreed at zero
 * guest cycles. The soft exit shuts the session down and then either asks for the lobby or ends
 * the process, depending on g_netplay_from_lobby.
 */
#include "netplay/netplay_glue.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "common/log.h"
#include "psx_exit_trace.h"
#include "psx_bios.h"
#include "psx_dispatch.h"
#include "psx_host_facts.h"
#include "psx_netplay.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"
#include "netplay/host_caps.h"
#include "netplay/netplay.h"
#include "mods/runtime/netplay_profile.h"
#include "netplay/netplay_texts.h"

const char* g_netplay_exit_reason_text = nullptr;
// Decides how netplay_soft_exit ends: true returns to the caller with a lobby request pending,
// false leaves the process.
bool g_netplay_from_lobby = false;
int32_t g_netplay_local_viewport = 0, g_netplay_local_viewport_aspect = 0;
uint8_t g_netplay_vsync_forced_off = 0;

namespace {

// This build links no netplay engine.
constexpr int kBuiltWithNetplay = 0;

// Returned to callers by netplay_start_failure, so the text holds only until the next failure
// overwrites it.
char s_start_failure[192];
void (*s_exit_hook)(int) = nullptr;

void put(char* buf, size_t size, const char* text) {
    if (buf && size) std::snprintf(buf, size, "%s", text);
}

// Every refusal of the installation ends a sealed interpreted overlay session.
bool refuse(char* message, size_t size, const char* text) {
    // The result is always false, so a check can report and leave in one statement. Refusals come
    // both before and after the sealing step, hence the question whether a sealed session exists.
    put(message, size, text);
    if (overlay_loader_session_interpreted_sealed()) code_provider_session_end_interpreted();
    return false;
}

}  // namespace

uint64_t netplay_env_number(const char* name, uint64_t fallback) {
    // Only an unset or empty variable gives the fallback. Text with no leading number reads as 0,
    // and "12ms" reads as 12.
    const char* v = name ? psx_env_get(name) : nullptr;
    return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

// Passing null goes back to plain std::exit.
void netplay_set_exit_hook(void (*hook)(int)) { s_exit_hook = hook; }

bool psx_install_required_host_profile(PsxNetplayConfig* cfg, uint32_t allowed_backends, const PsxBiosBackend* bios,
                                       uint32_t caller_a, uint32_t caller_b, char* message, size_t size) {
    // Cleared first, so a message left from an earlier attempt cannot be taken for a refusal of
    // this one.
    put(message, size, "");
    // A null cfg counts as nothing to install and succeeds.
    if (!cfg || (!cfg->host_profile_required && !cfg->enabled)) return true;
    // Enabled netplay implies a required profile, and the record is updated so that later readers
    // see it.
    cfg->host_profile_required = 1;
    psx_netplay_host_profile_register(nullptr);
    if (psx_simulation_testing::first_configured_override())
        return refuse(message, size, "Simulation testing overrides are not qualified for netplay host profiles.");
    const DEREviHostProfilesFn catalog_fn = psx_mod_netplay_host_profiles();
    if (!catalog_fn) return refuse(message, size, "This title has no qualified host simulation catalog.");
    if (!psx_host_fp_environment_is_default())
        return refuse(message, size, "The host floating-point environment is not canonical.");
    PsxHostCpu cpu;
    psx_host_cpu_detect_sdl3(&cpu);
    const uint32_t fp = static_cast<uint32_t>(psx_host_fp_environment_contract());
    // The floating-point contract must be 2 on x86-64 and 1 on other known architectures. An
    // x86-64 host reporting 1 is refused, as is an architecture of 0.
    if (cpu.cpu_arch == 0 || fp != (cpu.cpu_arch == PSX_HOST_ARCH_X86_64 ? 2u : 1u))
        return refuse(message, size, "This host floating-point and CPU contract is not supported.");
    const uint32_t backend = static_cast<uint32_t>(psx_host_compiled_backend());
    // The backend needs at least one bit in common with the caller's mask: 2 against a mask of 5
    // is refused, against 6 it passes.
    if (!backend || !(backend & allowed_backends))
        return refuse(message, size, "The simulation backend has not initialized.");
    // Native modules have no image, and the request below reads the image's id and word sum, so
    // this test must come first.
    if (!bios || !bios->image)
        return refuse(message, size, "Native BIOS modules are not qualified for this host profile.");
    // No unit may appear mid-match: the compiler stops, then loader and autocompile seal together.
    autocompile_shutdown();
    // From here on a refusal has to undo the seal, which refuse() does. Success leaves the session
    // sealed for the match.
    if (!code_provider_session_seal_interpreted())
        return refuse(message, size, "The interpreted overlay session could not be sealed before gameplay.");
    uint8_t exe[32];
    if (!psx_running_executable_sha256(exe))
        return refuse(message, size, "The running executable could not be identified safely.");
    PsxHostCaps caps;
    if (!psx_host_caps_init(&caps, &cpu, static_cast<int32_t>(backend), static_cast<int32_t>(backend), exe))
        return refuse(message, size, "Host simulation capabilities are invalid.");

    // Filled by position, so the order must follow HostProfileRequest exactly; two swapped 32-bit
    // values would still compile. It points at the local exe digest, which lives only as long as
    // this call.
    const HostProfileRequest request{cpu.cpu_arch,
                                     cpu.features_known,
                                     cpu.features,
                                     backend,
                                     backend,
                                     fp,
                                     1,
                                     1,
                                     static_cast<uint32_t>(psx_netplay_direct_loopback_scope()),
                                     exe,
                                     "",
                                     bios->image->image_id,
                                     bios->image->image_wordsum,
                                     0,
                                     cfg->slots,
                                     cfg->launch_seats,
                                     cfg->seat_mask,
                                     cfg->mode,
                                     psx_mod_netplay_loading(),
                                     caller_a,
                                     caller_b,
                                     psx_mod_netplay_aspect(),
                                     cfg->spectator ? 1 : 0};
    PsxHostProfileCatalog catalog{nullptr, 0};
    // A callback that succeeds must still deliver 1 to 8 rules, which bounds the loop below.
    if (!catalog_fn(&request, &catalog) || !catalog.rules || catalog.count < 1 || catalog.count > 8)
        return refuse(message, size, "No qualified simulation profile is available for this host.");
    const int scope = psx_netplay_direct_loopback_scope();
    // Rules that do not fit are skipped without an error. A spectator needs a rule marked for
    // spectators, unknown CPU features leave only rules that need none, and a loopback rule needs
    // a direct loopback scope.
    for (uint32_t i = 0; i < catalog.count; ++i) {
        const PsxHostProfileRule& r = catalog.rules[i];
        if (cfg->spectator && !(r.flags & PSX_HOST_RULE_SPECTATOR)) continue;
        if (!(r.flags & PSX_HOST_RULE_NO_FEATURES) && !cpu.features_known) continue;
        if ((r.flags & PSX_HOST_RULE_LOOPBACK) && !scope) continue;
        psx_host_caps_offer(&caps, &r, backend);
    }
    // Skipping every rule ends here as a refusal.
    if (caps.entry_count == 0 || !psx_host_caps_validate(&caps, &catalog))
        return refuse(message, size, "No qualified simulation profile matches this CPU, backend and session route.");
    // This is the last step that can refuse, so what follows only logs.
    if (!psx_netplay_host_profile_register(&caps))
        return refuse(message, size, "Host simulation policy could not be installed before transport.");
    // Holds 32 bytes as 64 digits and a NUL, and is reused for each offer's digest.
    char hex[65];
    psx_host_hex(exe, 32, hex);
    PSX_D(MAIN,
          "actual-image-sha256=%s cpu-arch=%u features=%" PRIx64
          " backend=%u fp=%u overlays=interpreted offers=%d features-known=%u compiled-backends=%u "
          "available-backends=%u\n",
          hex, cpu.cpu_arch, cpu.features, backend, fp, caps.entry_count, cpu.features_known, backend, backend);
    for (int i = 0; i < caps.entry_count; ++i) {
        psx_host_hex(caps.entries[i].qualification_digest, 32, hex);
        PSX_D(MAIN, "host offer profile=%s revision=%u backend=%u qualification_sha256=%s\n", caps.entries[i].name,
              caps.entries[i].revision, caps.entries[i].backend, hex);
    }
    return true;
}

const char* netplay_start_failure(int code, const PsxNetplayConfig& cfg) {
    netplay_start_failure_text(code, kBuiltWithNetplay, cfg.bind, cfg.peer, -1, 0, "", s_start_failure,
                               sizeof s_start_failure);
    PSX_E(MAIN, "netplay start failed (%d) \xE2\x80\x94 %s%s%s%s (slot=%d bind=%s peer=%s)\n", code, s_start_failure,
          "", "", "", cfg.slot, cfg.bind, cfg.peer);
    return s_start_failure;
}

int psx_log_required_host_profile_settled(uint64_t cycles, uint32_t sim_tick, char* message, size_t size) {
    put(message, size, "");
    const PsxHostMatch* m = psx_netplay_host_profile_selection();
    // A profile that failed, is not ready or has no selection is refused before the selection is
    // dereferenced.
    if (psx_netplay_host_profile_failed() || !psx_netplay_host_profile_ready() || !m) {
        put(message, size, "The host simulation agreement did not settle before gameplay.");
        return 0;
    }
    uint64_t settled_cycles = 0;
    uint32_t settled_tick = 0;
    // A spectator is judged by the counters recorded at its settlement, not by the arguments.
    // Cycles must be zero but the tick may be anything: 0 cycles at tick 120 passes and logs 120.
    if (psx_netplay_is_spectator()) {
        if (!psx_netplay_host_profile_initial_settlement(&settled_cycles, &settled_tick) || settled_cycles) {
            put(message, size, "The observer did not settle its host profile before local guest execution.");
            return 0;
        }
    } else if (cycles || sim_tick) {
        // For a player both counters must still be zero, so cycle 0 with tick 1 is already too
        // late.
        put(message, size, "The host simulation agreement was reached after guest execution.");
        return 0;
    }
    char hex[65];
    psx_host_hex(m->match_digest, 32, hex);
    // The literal zero for cycles is exact, since both branches above have refused anything else.
    PSX_D(MAIN,
          "host profile settled profile=%.31s revision=%u selected_sha256=%s cycles=%llu "
          "sim_tick=%u before-enter-guest=1\n",
          m->name, m->revision, hex, 0ull, settled_tick);
    return 1;
}

void netplay_soft_exit(const char* reason) {
    // A peer that leaves while a boot mismatch stands is reported as the mismatch, the more
    // telling cause. The engine is asked here, before the shutdown below.
    if (reason && !std::strcmp(reason, "netplay_peer_disconnect") && psx_netplay_rb_boot_dig0_mismatch_since_ms())
        reason = "netplay_boot_mismatch";
    g_netplay_exit_reason_text = netplay_exit_reason_text(reason);
    // A null reason is recorded under a general name.
    psx_crash_trace_set_exit_origin(reason ? reason : "netplay_soft_exit");
    g_netplay_vsync_forced_off = 0;  // the next session presents with vsync again
    psx_netplay_shutdown();
    if (g_netplay_from_lobby) {
        PSX_I(MAIN, "netplay ended (%s) \xE2\x80\x94 returning to lobby\n", reason ? reason : "?");
        std::fflush(stdout);
        psx_request_return_to_lobby();
        // The only way back to the caller, which must then stop simulating and honour the lobby
        // request.
        return;
    }
    if (g_netplay_exit_reason_text) PSX_I(MAIN, "%s\n", g_netplay_exit_reason_text);
    if (s_exit_hook) s_exit_hook(0);
    // Reached also when the hook returns, so this path never goes back to the caller.
    std::exit(0);
}
