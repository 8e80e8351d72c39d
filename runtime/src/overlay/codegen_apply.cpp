// The launcher's view of the code-generation host: the generate step, the
// rebuild and the build tools, written into the launcher's game information
// once per launcher start. Without a project folder only the host's presence
// (and a forced set-up) is told.
#include <cstring>

#include "overlay/codegen_host.h"
#include "psx_overlay_linked.h"
#include "vantro_launcher_records.h"

namespace cghost {
namespace {

void persist_setup(void*, const char* disc, const char* bios) { host_persist_setup(disc, bios); }
void persist_setup_discs(void*, const char* const* paths, int count, const char* bios) {
    host_persist_setup_discs(paths, count, bios);
}
int toolchain_ready() { return host_toolchain_is_ready(); }
const char* repair_note() { return host_toolchain_repair_note(); }

// The disc set as the launcher lists it; lives as long as the process.
std::vector<std::string> s_disc_paths;
std::vector<VantroLauncherCDisc> s_discs;
std::string s_description;

}  // namespace

int psxvantro_codegen_host_apply(VantroLauncherCGameInfo* g, const PsxCodegenConfig* cfg) {
    if (!g || !host_usable(cfg)) return 0;
    const bool forced =
        host_env_on(cfg->force_setup_env && *cfg->force_setup_env ? cfg->force_setup_env : "PSXVANTRO_FORCE_SETUP");
    g->codegen_host_present = 1;
    const auto require = [g] { g->codegen_setup_required = g->codegen_required_before_play = 1; };
    if (!codegen_host_prepare_state(cfg)) {
        // No project folder, or no generator or configuration in it.
        const HostState& h = host_state();
        if (forced || (!h.project_root.empty() && psxvantro_codegen_host_sources_missing(cfg))) require();
        return 0;
    }
    HostState& h = host_state();
    g->persist_setup = persist_setup;
    g->persist_setup_user = nullptr;
    s_disc_paths = read_disc_set(h.game_toml);
    if (s_disc_paths.size() >= 2) {
        s_discs.clear();
        for (size_t i = 0; i < s_disc_paths.size(); ++i)
            s_discs.push_back({int32_t(i + 1), nullptr, s_disc_paths[i].c_str()});
        g->discs = s_discs.data();
        g->disc_count = int32_t(s_discs.size());
        g->persist_setup_discs = persist_setup_discs;
    }
    g->prepare_generate = host_prepare_generate;
    g->codegen_generate_offered = 1;
    g->codegen_step_title = "Generate BIOS + game C & rebuild";
    g->codegen_busy_text = "Generating BIOS + game sources\xE2\x80\xA6";
    g->codegen_done_text = "Sources ready \xE2\x80\x94 building\xE2\x80\xA6";
    if (!h.build_dir.empty()) {
        g->rebuild_game = host_rebuild_game;
        g->rebuild_busy_text = "Scheduling rebuild\xE2\x80\xA6";
        g->rebuild_exit_text = "Exiting for the rebuild \xE2\x80\x94 the helper will finish the build\xE2\x80\xA6";
        g->rebuild_after_generate = g->rebuild_exits_for_relaunch = 1;
        g->pgo_optimize = host_pgo_optimize;
        g->pgo_busy_text = "Scheduling FMV PGO optimize\xE2\x80\xA6";
        g->pgo_exit_text = "Exiting for PGO train + rebuild\xE2\x80\xA6";
        g->toolchain_step_offered = 1;
        g->toolchain_ready = toolchain_ready;
        g->ensure_toolchain = host_ensure_toolchain_with_progress;
        g->toolchain_update_available = host_toolchain_update_available;
        g->toolchain_repair_note = repair_note;
        g->codegen_action_label = "Generate & rebuild\xE2\x80\xA6";
        s_description = cfg->describe_helper_rebuild && *cfg->describe_helper_rebuild
            ? cfg->describe_helper_rebuild
            : "Uses your disc with the local psxvantro SDK to regenerate generated/, then quits and "
              "rebuilds via a helper so the running program is not replaced under it.";
    } else {
        g->codegen_done_text = "Sources generated. Rebuild manually, then relaunch.";
        g->codegen_action_label = "Generate sources\xE2\x80\xA6";
        s_description = cfg->describe_manual_rebuild && *cfg->describe_manual_rebuild
            ? cfg->describe_manual_rebuild
            : "Regenerates generated/ with the local psxvantro SDK. Build dir could not be resolved "
              "\xE2\x80\x94 rebuild manually, then relaunch.";
    }
    if (!forced && !psxvantro_codegen_host_sources_missing(cfg)) {
        // Complete sources: a stamp left by an earlier generate has done its work.
        host_clear_generate_stamp();
    } else {
        require();
        if (!forced) {
            const std::string note = host_loop_breaker_note();
            if (!note.empty()) s_description = note;
        }
    }
    g->codegen_action_description = s_description.c_str();
    return 1;
}

}  // namespace cghost

extern "C" void psx_game_codegen_setup_apply(VantroLauncherCGameInfo* gameinfo) {
    // A product build links the game's code: it is what the set-up host builds, not a set-up host.
    if (psx_overlay_linked_module_count() > 0) return;
    cghost::psxvantro_codegen_host_apply(gameinfo, &cghost::kCodegenConfig);
}
