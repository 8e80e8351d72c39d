// The in-game menu's enhancement rows: a row is offered only when the mod
// runtime lists its feature (and option), its changes are posted and reach
// the mod runtime in posting order at the pause service, netplay and missing
// texts refuse them, and antialiasing and dithering reach the renderer.
#include <gtest/gtest.h>
#include <SDL.h>

#include <string>

#include "../../mods/mods_runtime_util.h"
#include "gl/gl_renderer.h"
#include "host/menu/menu_host.h"
#include "menu_test_window.h"
#include "present/frame/session_services.h"
#include "mods/runtime/mod_runtime.h"
#include "present/frame/present.h"
#include "present/frame/video_resolution.h"
#include "vantro_launcher_mods.h"

using namespace mods_test;

namespace {

const PsxMenuHost* g_host = nullptr;

int f_attach(void*, SDL_Window*, void*, const PsxMenuHost* host) {
    g_host = host;
    return 1;
}
int f_is_open(void*) { return 0; }

const PsxMenuProvider kFake = {PSX_MENU_ABI, "fake", nullptr, f_attach, nullptr, f_is_open, nullptr, nullptr, nullptr};

constexpr const char* kFilter = "psx.enhancement.image-filtering";
constexpr const char* kPgxp = "psx.enhancement.pgxp";

std::string head(const char* id) {
    return std::string("format_version = 14\nid = \"") + id +
        "\"\nversion = \"1.0.0\"\nname = \"N\"\n[[target]]\ngame_id = \"*\"\n";
}

// Image filtering with smoothing but no texture filtering option; PGXP; nothing else.
struct MenuEnhancements : RuntimeDir {
    static void SetUpTestSuite() { menu_test::open_window("menu-enh"); }
    static void TearDownTestSuite() { menu_test::close_window(); }
    void SetUp() override {
        RuntimeDir::SetUp();
        package(kFilter,
                head(kFilter) +
                    "[[feature]]\nid = \"image-filtering\"\nname = \"Filtering\"\n"
                    "[[option]]\nfeature = \"image-filtering\"\nid = \"smoothing\"\nlabel = \"S\"\n"
                    "type = \"choice\"\ndefault = \"default\"\n"
                    "[[option.choice]]\nvalue = \"default\"\nlabel = \"D\"\n"
                    "[[option.choice]]\nvalue = \"smooth\"\nlabel = \"S\"\n"
                    "[[option.choice]]\nvalue = \"sharp\"\nlabel = \"H\"\n");
        package(kPgxp, head(kPgxp) + "[[feature]]\nid = \"pgxp\"\nname = \"PGXP\"\n");
        iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
        std::string error;
        ASSERT_TRUE(PSXVantroV4::mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
        ASSERT_TRUE(PSXVantroV4::mod_runtime_commit(iso.string(), &error, true)) << error;
        ASSERT_EQ(psx_menu_set_provider(&kFake), 1);
        g_gl_active = 1;
        ovl_set_settings_path((dir / "settings.toml").string().c_str());
        vantro_overlay_setup((dir / "psxvantro").string().c_str(), "disc.iso", 0, 0, nullptr);
        ASSERT_TRUE(vantro_overlay_attached());
        ovl_look_posted_reset();
    }
    void TearDown() override {
        vantro_overlay_teardown();
        psx_menu_set_provider(nullptr);
        g_gl_active = 0;
        gl_renderer_set_post_aa(0);
        gl_renderer_set_dithering(1);
        g_video_post_aa = 0;
        RuntimeDir::TearDown();
    }
    fs::path iso;
    // The selection's value (the running plan keeps its own until the next commit).
    static std::string smoothing() {
        const VantroLauncherCModProvider* mp = PSXVantroV4::mod_runtime_launcher_provider();
        VantroLauncherCModOption o{};
        return mp->feature_option_get(mp->context, kFilter, "image-filtering", 0, &o) ? o.value : "<none>";
    }
    // The next session: the selection committed into a new plan, the posted values reset.
    void next_session() {
        std::string error;
        ASSERT_TRUE(PSXVantroV4::mod_runtime_commit(iso.string(), &error, true)) << error;
        ovl_look_posted_reset();
    }
    static int get(int id) {
        int32_t v = -9;
        return g_host->session_get(id, &v) ? v : -1;
    }
};

TEST_F(MenuEnhancements, RowsAreOfferedOnlyForListedFeaturesAndOptions) {
    const struct {
        int id;
        int enabled;
    } rows[] = {{MENU_SESS_INTERNAL_RES, 0},
                {MENU_SESS_PGXP, 1},
                {MENU_SESS_CRT, 0},
                {MENU_SESS_AA, 1},
                {MENU_SESS_SCANLINES, 1},
                {MENU_SESS_SMOOTHING, 1},
                {MENU_SESS_TEXTURE_FILTER, 0},  // the package lacks the option
                {MENU_SESS_RESERVED, 0},
                {MENU_SESS_DITHERING, 1}};
    for (const auto& r : rows) {
        EXPECT_EQ(g_host->session_enabled(r.id), r.enabled) << r.id;
        int32_t v = -9;
        EXPECT_EQ(g_host->session_get(r.id, &v), r.enabled) << r.id;
        if (!r.enabled) EXPECT_EQ(g_host->session_set(r.id, 0), 0) << r.id;
    }
    EXPECT_EQ(get(MENU_SESS_SMOOTHING), 0);  // the feature is off
    EXPECT_EQ(get(MENU_SESS_PGXP), 0);
}

// Without a package offering the option the scanline row is the presentation's
// own scanlines, which F6 switches too: the row shows them and sets them.
TEST_F(MenuEnhancements, TheScanlineRowFollowsThePresentationsScanlines) {
    float strength = 0;
    const int was = psx_video_get_scanlines(&strength);
    psx_video_set_scanlines(1, strength);
    EXPECT_EQ(get(MENU_SESS_SCANLINES), 1);
    EXPECT_EQ(g_host->session_set(MENU_SESS_SCANLINES, 0), 1);
    EXPECT_EQ(psx_video_get_scanlines(nullptr), 0);
    EXPECT_EQ(get(MENU_SESS_SCANLINES), 0);
    EXPECT_EQ(g_host->session_set(MENU_SESS_SCANLINES, 2), 0);
    psx_video_set_scanlines(was, strength);
}

TEST_F(MenuEnhancements, ChangesReachTheModRuntimeInPostingOrderAtThePauseService) {
    EXPECT_EQ(g_host->session_set(MENU_SESS_SMOOTHING, 3), 0);  // beyond the row's texts
    // No plugin runs these features, so turning one on asks for a quick restart.
    EXPECT_EQ(g_host->session_set(MENU_SESS_SMOOTHING, 2), 2);
    EXPECT_EQ(g_host->session_set(MENU_SESS_PGXP, 1), 2);
    EXPECT_EQ(g_host->session_set(MENU_SESS_PGXP, 0), 1);
    EXPECT_EQ(g_host->session_set(MENU_SESS_SMOOTHING, 1), 2);
    EXPECT_EQ(get(MENU_SESS_SMOOTHING), 1);  // the posted value, before anything applied it
    EXPECT_EQ(get(MENU_SESS_PGXP), 0);
    EXPECT_EQ(psx_mod_feature_selected(kFilter, "image-filtering"), 0);
    EXPECT_EQ(smoothing(), "default");

    host_pause_service();
    EXPECT_EQ(psx_mod_feature_selected(kFilter, "image-filtering"), 1);
    EXPECT_EQ(smoothing(), "smooth") << "the later value wins";
    EXPECT_EQ(psx_mod_feature_selected(kPgxp, "pgxp"), 0) << "on, then off";
    EXPECT_NE(read_file(mods / "state.toml").find("smooth"), std::string::npos) << "the selection was saved";

    // A new session reads the rows back from the mod runtime.
    next_session();
    EXPECT_EQ(get(MENU_SESS_SMOOTHING), 1);
    EXPECT_EQ(get(MENU_SESS_PGXP), 0);
    EXPECT_EQ(g_host->session_set(MENU_SESS_SMOOTHING, 0), 2);  // selected: the option is posted
    host_pause_service();
    EXPECT_EQ(smoothing(), "default");
    EXPECT_EQ(psx_mod_feature_selected(kFilter, "image-filtering"), 1);
}

TEST_F(MenuEnhancements, MissingTextsAndNetplayRefuseModChanges) {
    EXPECT_EQ(g_host->mod_set(nullptr, "pgxp", nullptr, "true"), 0);
    EXPECT_EQ(g_host->mod_set(kPgxp, nullptr, nullptr, "true"), 0);
    EXPECT_EQ(g_host->mod_set(kPgxp, "pgxp", nullptr, nullptr), 0);
    ovl_set_netplay_flag(1);
    EXPECT_EQ(g_host->mod_set(kPgxp, "pgxp", nullptr, "true"), 0);
    EXPECT_EQ(g_host->mod_set(kFilter, "image-filtering", "smoothing", "sharp"), 0);  // not a host-only option
    EXPECT_EQ(g_host->session_enabled(MENU_SESS_PGXP), 0);
    EXPECT_EQ(g_host->session_set(MENU_SESS_PGXP, 1), 0);
    EXPECT_EQ(g_host->session_set(MENU_SESS_SMOOTHING, 2), 0);  // would turn the feature on
    EXPECT_EQ(g_host->session_set(MENU_SESS_SMOOTHING, 0), 1);  // off stays off: only recorded
    host_pause_service();
    EXPECT_EQ(psx_mod_feature_selected(kPgxp, "pgxp"), 0);
    EXPECT_EQ(psx_mod_feature_selected(kFilter, "image-filtering"), 0);
    EXPECT_EQ(smoothing(), "default");
}

TEST_F(MenuEnhancements, AntialiasingAndDitheringReachTheRendererAtThePauseService) {
    gl_renderer_set_post_aa(0);
    gl_renderer_set_dithering(1);
    EXPECT_EQ(get(MENU_SESS_AA), 0);
    EXPECT_EQ(get(MENU_SESS_DITHERING), 1);
    EXPECT_EQ(g_host->session_set(MENU_SESS_AA, 4), 0);
    EXPECT_EQ(g_host->session_set(MENU_SESS_DITHERING, 3), 0);
    EXPECT_EQ(g_host->session_set(MENU_SESS_AA, 3), 1);
    EXPECT_EQ(g_host->session_set(MENU_SESS_DITHERING, 0), 1);
    EXPECT_EQ(get(MENU_SESS_AA), 3);
    EXPECT_EQ(gl_renderer_post_aa(), 0);
    host_pause_service();
    EXPECT_EQ(gl_renderer_post_aa(), 3);
    EXPECT_EQ(g_video_post_aa, 3);
    EXPECT_EQ(gl_renderer_dithering(), 0);
    gl_renderer_set_dithering(2);
    host_pause_service();  // nothing posted since: the renderer keeps its own
    EXPECT_EQ(gl_renderer_dithering(), 2);
    ovl_look_posted_reset();
    EXPECT_EQ(get(MENU_SESS_DITHERING), 2);
    EXPECT_EQ(get(MENU_SESS_AA), 3);
}

}  // namespace
