// Netplay commits: the own-view plan keeps only the features that change this
// player's view, the direct commit runs the user's selection under a
// portable fingerprint, and the session's end brings the user's selection back.
#include <gtest/gtest.h>

#include "cpu_state.h"
#include "psx_cpu_context.h"

#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "../mods_runtime_util.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "vantro_launcher_mods.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

void noop() {}

// Guest address the entry hook is registered on. The last test passes the same address to
// psx_mod_function_entry, and the two must match for the hook to run.
constexpr uint32_t kWatched = 0x80015000u;
// The finish result starts at -1, so the 0 expected later proves that the hook ran and was
// refused, not that nobody wrote the variable.
int g_output_runs = 0, g_output_finished = -1;
uint32_t g_output_services = 0;  // what the machine-changing services answered inside the scope
// The word 0xDEADBEEF in little-endian byte order. A DMA write of these bytes therefore reads back
// as the same word the hook tries to store through the CPU.
const uint8_t kDmaBytes[4] = {0xEF, 0xBE, 0xAD, 0xDE};
// Tries each way of changing the machine that the last test checks: a memory write, two
// allocations, a DMA write, a register write and finishing the function. The outcomes go to
// globals because the CPU state it receives is discarded.
void output_entry(CPUState* cpu, uint32_t) {
    ++g_output_runs;
    cpu->write_word(0x80016000u, 0xDEADBEEFu);  // a sandboxed hook only looks
    // The three answers are ORed together, so the result is zero just when all three services
    // refused. One granted address or one accepted DMA write would leave a bit set.
    g_output_services = psx_mod_alloc_guest_memory(16, 4) | psx_mod_alloc_gpu_dma_memory(64, 4) |
        uint32_t(psx_mod_dma_write_ram(0x80016000u, kDmaBytes, 4, -1));
    cpu->gpr[2] = 77;
    g_output_finished = psx_mod_finish_function(cpu);
}

bool register_plugins() {
    if (mod_plugin_registered("np.view")) return true;
    return mod_register_activation_plugin("np.view", noop) && mod_register_activation_plugin("np.game", noop) &&
        mod_register_function_entry_plugin("np.view", kWatched, output_entry);
}

// The two features differ in one point that matters: the plugin of view declares netplay =
// "host_output", the plugin of game declares nothing. The own-view commit separates them by that
// line.
std::string netplay_manifest() {
    return "format_version = 14\nid = \"np\"\nversion = \"1.0.0\"\nname = \"N\"\n[[target]]\ngame_id = \"*\"\n"
           "[[feature]]\nid = \"view\"\nname = \"View\"\ndefault_enabled = true\n"
           "[[feature]]\nid = \"game\"\nname = \"Game\"\ndefault_enabled = true\n"
           "[[plugin]]\nfeature = \"view\"\nid = \"np.view\"\nnetplay = \"host_output\"\n"
           "[[plugin]]\nfeature = \"game\"\nid = \"np.game\"\n";
}

// SetUp stops after initialization and leaves the commit to the test, since the kind of commit is
// what these tests compare.
struct NetplayCommit : RuntimeDir {
    fs::path iso;
    void SetUp() override {
        RuntimeDir::SetUp();
        ASSERT_TRUE(register_plugins());
        package("np", netplay_manifest());
        iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
    }
    // Lists one package/feature key per plugin in the current resolution, in plan order. Each
    // feature of np has exactly one plugin, so here the list also reads as the list of running
    // features.
    std::vector<std::string> plan_features() {
        std::vector<std::string> keys;
        for (const auto& p : mods_state().resolution.plugins) keys.push_back(p.package_id + "/" + p.feature_id);
        return keys;
    }
};

TEST_F(NetplayCommit, TheOwnViewPlanKeepsOnlyViewFeaturesAndLeavesTheSelectionAlone) {
    // Writes the state file first, so there is a saved selection to compare with after the commit.
    ASSERT_TRUE(mods_state().manager.save_state(nullptr));
    const std::string state_before = slurp(mods / "state.toml");
    testing::internal::CaptureStderr();
    // Starts with old text to show that a successful commit empties the error string.
    std::string error = "stale";
    EXPECT_TRUE(mod_runtime_commit_netplay_view(iso.string(), &error));
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "");
    EXPECT_EQ(plan_features(), std::vector<std::string>{"np/view"});
    EXPECT_TRUE(mods_state().netplay_committed);
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    EXPECT_FALSE(mod_runtime_netplay_input_active());
    EXPECT_NE(out.find("psxvantro: netplay keeps np/view for this player's own view only\n"), std::string::npos) << out;
    // The plan dropped np/game, yet the manager still has it enabled: the filter works on the
    // resolved plan and not on the user's selection.
    EXPECT_TRUE(mods_state().manager.feature_enabled("np", "game"));
    EXPECT_EQ(slurp(mods / "state.toml"), state_before);

    // Without the view feature nothing is left: a session without mods.
    ASSERT_TRUE(mods_state().manager.set_feature_enabled("np", "view", false, &error)) << error;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mod_runtime_commit_netplay_view(iso.string(), &error));
    const std::string vanilla = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(plan_features().empty());
    // With an empty plan the commit still succeeds, but the session does not count as a modded
    // netplay commit.
    EXPECT_FALSE(mods_state().netplay_committed);
    EXPECT_EQ(vanilla, "psxvantro: mods cleared for netplay (vanilla session)\n");
}

TEST_F(NetplayCommit, ADirectCommitRunsTheSelectionUntilTheSessionEnds) {
    std::string error;
    // Puts an older fingerprint in place. The commit below replaces it with a 64-character one,
    // and ending the session leaves an empty string, so this text does not come back.
    mod_runtime_set_session_plan_fp("earlier");
    ASSERT_TRUE(mod_runtime_commit_for_direct_netplay(iso.string(), &error)) << error;
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    EXPECT_EQ(plan_features(), (std::vector<std::string>{"np/view", "np/game"}));
    // The lobby commit has no lobby match here: the same direct commit.
    ASSERT_TRUE(mods_state().manager.set_feature_enabled("np", "game", false, &error)) << error;
    ASSERT_TRUE(mod_runtime_commit_for_netplay(iso.string(), &error)) << error;
    EXPECT_EQ(plan_features(), std::vector<std::string>{"np/view"});

    // The game feature was switched off between the two commits. It is on again afterwards because
    // the second commit did not replace the manager saved by the first.
    mod_runtime_end_netplay();  // the manager from before the first commit
    EXPECT_TRUE(mods_state().manager.feature_enabled("np", "game"));
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_TRUE(plan_features().empty());
    mod_runtime_end_netplay();  // nothing saved any more: nothing changes
    EXPECT_TRUE(mods_state().manager.feature_enabled("np", "game"));
}

// A lobby match: the host's plan replaces the user's selection for the
// session when this machine resolves it to the host's fingerprint; otherwise
// the commit fails and the user's selection and fingerprint stay.
TEST_F(NetplayCommit, ALobbyMatchRunsTheHostsPlanOnlyWhenItResolvesTheSame) {
    std::string error;
    ASSERT_TRUE(mod_runtime_commit_for_direct_netplay(iso.string(), &error)) << error;
    // This machine's own fingerprint for both features, taken from a direct commit. It serves
    // below as the fingerprint a host with the same plan would send.
    const std::string both = mod_runtime_session_plan_fp();  // the plan of view and game
    mod_runtime_end_netplay();
    // The user's selection now differs from the host's plan. Whether game is enabled therefore
    // tells which of the two is in force after each commit.
    ASSERT_TRUE(mods_state().manager.set_feature_enabled("np", "game", false, &error)) << error;

    // The match is zeroed first and then names one package, np 1.0.0, the version the manifest
    // declares.
    PsxLobbyMatchCaps match{};
    match.valid = 1;
    match.mod_count = 1;
    std::snprintf(match.mods[0].package_id, sizeof match.mods[0].package_id, "np");
    std::snprintf(match.mods[0].version, sizeof match.mods[0].version, "1.0.0");
    // The refused cases come first on purpose: a successful commit replaces the selection until
    // the session ends, and the later checks for a disabled game feature would then fail.
    struct Case {
        const char* fp;
        bool ok;
        const char* error;
    } cases[] = {
        {"", false, "Netplay mod plan is missing its fingerprint."},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", false,
         "this machine resolves the session's mods differently from the host"},
        {both.c_str(), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::snprintf(match.mod_plan_fp, sizeof match.mod_plan_fp, "%s", c.fp);
        psx_lobby_set_match_caps_for_test(&match);
        // Set again for every case, so a refused commit can be seen to keep exactly this
        // fingerprint.
        mod_runtime_set_session_plan_fp("mine");
        error.clear();
        EXPECT_EQ(mod_runtime_commit_for_netplay(iso.string(), &error), c.ok);
        // Searching for an empty string succeeds at position 0, so the accepted case puts no
        // demand on the error text.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        if (c.ok) {
            EXPECT_EQ(mod_runtime_session_plan_fp(), both);
            EXPECT_EQ(plan_features(), (std::vector<std::string>{"np/view", "np/game"}));
        } else {
            EXPECT_EQ(mod_runtime_session_plan_fp(), "mine");
        }
        // One check covers both outcomes: game is on when the host's plan took over and off when
        // the user's selection stayed.
        EXPECT_EQ(mods_state().manager.feature_enabled("np", "game"), c.ok);
    }
    mod_runtime_end_netplay();  // the user's own selection again
    EXPECT_FALSE(mods_state().manager.feature_enabled("np", "game"));
    // A host without mods: only this player's host-only features would stay, and np has none.
    match.mod_count = 0;
    psx_lobby_set_match_caps_for_test(&match);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mod_runtime_commit_for_netplay(iso.string(), &error));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vanilla session"), std::string::npos);
    EXPECT_TRUE(plan_features().empty());
    // The match is held outside the fixture, so it is withdrawn here before another test commits.
    psx_lobby_set_match_caps_for_test(nullptr);
}

TEST_F(NetplayCommit, ResourcesMustBeVerifiedMedia) {
    ModResolution r;
    // A plan without resources passes, and a null error pointer is accepted when there is nothing
    // to report.
    EXPECT_TRUE(netplay_resources_verified(r, nullptr));
    auto bytes = std::make_shared<const ModBytes>();
    // A digest of 64 characters, the length of SHA-256 in hex. The first bad case below cuts one
    // character off and the second keeps the digest but has no data; either one is enough to fail.
    const std::string sha(64, 'a');
    r.resources.push_back({"pkg", "feat", "good", {}, {}, sha, bytes});
    std::string error = "kept";
    EXPECT_TRUE(netplay_resources_verified(r, &error));
    EXPECT_EQ(error, "kept");
    for (const auto& [digest, data] :
         {std::pair{sha.substr(1), bytes}, std::pair{sha, std::shared_ptr<const ModBytes>()}}) {
        // Copying r keeps the good resource in front of the bad one. The message must name art,
        // which shows that the check goes past the first entry.
        ModResolution bad = r;
        bad.resources.push_back({"pkg", "feat", "art", {}, {}, digest, data});
        EXPECT_FALSE(netplay_resources_verified(bad, &error));
        EXPECT_EQ(error, "pkg/feat: netplay requires a verified size and SHA-256 for resource art");
    }
}

TEST_F(NetplayCommit, OwnViewFeaturesHoldOnlyPluginsWithANetplayRole) {
    ModResolution r;
    auto plugin = [](const char* package, const char* feature, bool view) {
        ModResolution::Plugin p;
        p.id = "x";
        p.package_id = package;
        p.feature_id = feature;
        p.local_view = view;
        return p;
    };
    // Of the five features, a/mixed falls out because one of its two plugins is not a view plugin,
    // d/patched because it also writes to the game, and c/look because its package derives a disc.
    // That leaves b/hud and a/cam.
    r.plugins = {plugin("b", "hud", true),    plugin("a", "cam", true),  plugin("a", "mixed", true),
                 plugin("a", "mixed", false), plugin("c", "look", true), plugin("d", "patched", true)};
    ModResolution::Write w;
    w.package_id = "d";
    w.feature_id = "patched";
    r.writes.push_back(w);
    ModResolution::DerivedDisc disc;
    // The feature is left unset on this disc, so naming the package alone is enough to exclude
    // c/look.
    disc.package_id = "c";
    r.derived_discs.push_back(disc);
    // The result is ordered by key and not by plan order: b/hud stands first in the plan but
    // second here.
    EXPECT_EQ(mod_runtime_netplay_view_features(r), (std::vector<std::string>{"a/cam", "b/hud"}));
}

TEST_F(NetplayCommit, TheLaunchersMatchCommitClearsModsUnlessContentIsNegotiated) {
    VantroLauncherCModProvider* provider = mod_runtime_launcher_provider();
    ASSERT_NE(provider->commit_netplay, nullptr);
    std::string error;
    // An ordinary commit comes first, so there is a running plan for the launcher's commit to
    // clear.
    ASSERT_TRUE(mod_runtime_commit(iso.string(), &error, true)) << error;
    EXPECT_FALSE(plan_features().empty());
    testing::internal::CaptureStderr();
    EXPECT_EQ(provider->commit_netplay(provider->context, iso.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "psxvantro: mods cleared for netplay (vanilla session)\n");
    EXPECT_TRUE(plan_features().empty());

    // The switch belongs to the runtime and not to the call, so it is turned off straight
    // afterwards to keep it from affecting later commits.
    mod_runtime_set_netplay_content_negotiation(true);
    EXPECT_EQ(provider->commit_netplay(provider->context, iso.c_str()), 1);
    mod_runtime_set_netplay_content_negotiation(false);
    EXPECT_EQ(plan_features().size(), 2u);
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    mod_runtime_end_netplay();

    // A disc requirement that this image does not meet makes the provider return 0 and leave text
    // in its error. The requirement stays in force until the empty lists below remove it.
    mod_runtime_set_required_disc({std::string(64, '0')}, {});
    EXPECT_EQ(provider->commit_netplay(provider->context, iso.c_str()), 0);  // not the title's disc
    EXPECT_STRNE(provider->error(provider->context), "");
    mod_runtime_set_required_disc({}, {});
}

TEST_F(NetplayCommit, UnderNetplayAHostOutputEntryHookRunsOnACopyThatCannotWriteOrFinish) {
    std::string error;
    ASSERT_TRUE(mod_runtime_commit_netplay_view(iso.string(), &error));
    ASSERT_TRUE(mods_state().netplay_committed);
    mod_runtime_activate_plugins();
    memory_init();
    // A known word at the address the hook writes to. Both the CPU write and the DMA write aim
    // here, so a single read afterwards covers the two.
    psx_host_write_word(0x80016000u, 0x11111111u);
    CPUState cpu{};
    psx_cpu_reset(&cpu);
    // The registers are filled in after the reset so that they survive it. The hook puts 77 into
    // register 2 of its copy, and the 5 must still be here afterwards.
    cpu.gpr[2] = 5;
    // Register 31 holds the return address on MIPS. With pc at 0, a finish that took effect on the
    // real state could be seen as a jump to this address.
    cpu.gpr[31] = 0x80020000u;
    cpu.pc = 0;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kWatched), 0);  // the guest function still runs
    EXPECT_EQ(g_output_runs, 1);
    EXPECT_EQ(g_output_finished, 0);
    EXPECT_EQ(cpu.gpr[2], 5u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_read_word(0x80016000u), 0x11111111u);
    EXPECT_EQ(g_output_services, 0u) << "allocations and DMA writes are refused inside the scope";
    EXPECT_EQ(psx_mod_host_output_scope(), 0);  // the scope closed behind the hook
    // Outside it the same services act: the bytes enter RAM as a DMA transfer, the areas give addresses.
    EXPECT_EQ(psx_mod_dma_write_ram(0x80016000u, kDmaBytes, 4, -1), 1);
    EXPECT_EQ(psx_read_word(0x80016000u), 0xDEADBEEFu);
    // The address 0x80016002 lies two bytes into a word, so the transfer is refused although the
    // length of 4 is fine.
    EXPECT_EQ(psx_mod_dma_write_ram(0x80016002u, kDmaBytes, 4, -1), 0) << "DMA words only";
    EXPECT_NE(psx_mod_alloc_guest_memory(16, 4), 0u);
    EXPECT_NE(psx_mod_alloc_gpu_dma_memory(64, 4), 0u);
}

}  // namespace
