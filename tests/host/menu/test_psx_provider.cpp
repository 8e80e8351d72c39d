// The built-in in-game menu over a host table of the test's own: when it
// attaches, the pages it builds, its restart confirmation and video rows,
// and the keys and pad chord it takes.
#include <gtest/gtest.h>
#include <SDL.h>

#include <string>
#include <vector>

#include "host/menu/menu_provider.h"
#include "host/menu/runtime_ui.h"
#include "host/menu/runtime_ui_model.h"
#include "launcher/launcher.h"
#include "present/frame/present.h"

namespace {

// Stands in for the running game behind the host table. Discs is how many discs the game has,
// mounted becomes 0 for an empty tray, exits collects the requested exit codes in order, and a
// zeroed video selects the software renderer.
struct FakeHost {
    int discs = 2, mounted = 1;
    std::vector<int> exits;
    PsxHostVideoSettings video{};
    int paused = 0;
};
// Global because the table's callbacks are lambdas without captures, which can reach only static
// state. SetUp replaces it before each test.
FakeHost H;

// The table starts zeroed, so callbacks that are not assigned here stay null.
PsxMenuHost host_table() {
    PsxMenuHost h{};
    h.abi = PSX_MENU_ABI;
    h.default_selection = 1;
    h.disc_count = [] { return H.discs; };
    h.disc_mounted = [] { return H.mounted; };
    h.request_exit = [](int code) { H.exits.push_back(code); };
    h.set_paused = [](int p) {
        H.paused = p;
        return 1;
    };
    h.video_get = [](PsxHostVideoSettings* out) { *out = H.video; };
    // Reports what a change would need without storing it, so video_get keeps returning the old
    // settings. Turning the render thread from 0 to 1 gives 4; other changes give 0.
    h.video_apply = [](const PsxHostVideoSettings* in) {
        const int bits = in->render_thread != H.video.render_thread ? 4 : 0;
        return bits;
    };
    h.session_get = [](int, int32_t* out) {
        *out = 1;
        return 1;
    };
    // Only id 5 answers 1 to a change, while session_get reads every setting as 1 and ids 1 to 5
    // count as enabled.
    h.session_set = [](int id, int) { return id == 5 ? 1 : 0; };
    h.session_enabled = [](int id) { return id >= 1 && id <= 5 ? 1 : 0; };
    return h;
}

// Reads the rows of the page now shown, marking the disabled ones with " (off)" so that one
// comparison covers order, label and state.
std::vector<std::string> rows(VantroRuntimeUi* ui) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < vantro_runtime_ui_view_row_count(ui); i++) {
        VantroRuntimeUiViewRow r;
        vantro_runtime_ui_view_row(ui, i, &r);
        out.push_back(std::string(r.label) + (r.enabled ? "" : " (off)"));
    }
    return out;
}

SDL_Event key(SDL_Keycode k, int repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.repeat = uint8_t(repeat);
    return e;
}

SDL_Event button(int b, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = uint8_t(b);
    return e;
}

// TearDown detaches even when a test never attached or has already detached, so detach has to
// accept both.
struct PsxProvider : ::testing::Test {
    const PsxMenuProvider* p = vantro_ui_psx_menu_provider();
    PsxMenuHost table = host_table();
    void SetUp() override { H = FakeHost{}; }
    void TearDown() override { p->detach(p->context); }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed
    // attach is recorded and the test goes on.
    VantroRuntimeUi* attach() {
        EXPECT_EQ(p->attach(p->context, nullptr, nullptr, &table), 1);
        return vantro_ui_psx_menu_model();
    }
    void send(const SDL_Event& e) { p->event(p->context, &e); }
};

TEST_F(PsxProvider, SingleDiscGamesKeepTheFallbackMenu) {
    H.discs = 1;
    EXPECT_EQ(p->attach(p->context, nullptr, nullptr, &table), 0);
    table.abi = 1;
    // Two discs again, so this refusal can only come from the abi value.
    H.discs = 2;
    EXPECT_EQ(p->attach(p->context, nullptr, nullptr, &table), 0);
}

TEST_F(PsxProvider, PagesOfATwoDiscGame) {
    VantroRuntimeUi* ui = attach();
    ASSERT_NE(ui, nullptr);
    send(key(SDLK_F10));
    ASSERT_TRUE(p->is_open(p->context));
    EXPECT_EQ(H.paused, 1);
    EXPECT_EQ(rows(ui), (std::vector<std::string>{"Display", "Audio", "System", "Graphics", "Disc", "Input"}));
    ASSERT_TRUE(vantro_runtime_ui_open_section(ui, "Disc"));
    EXPECT_EQ(rows(ui), (std::vector<std::string>{"Selected disc", "Insert disc and resume", "Reinsert current disc"}));
    // Software renderer: the render and present threads are greyed out.
    ASSERT_TRUE(vantro_runtime_ui_open_section(ui, "Graphics"));
    const std::vector<std::string> g = rows(ui);
    ASSERT_GE(g.size(), 3u);
    EXPECT_EQ(g[1], "Render thread (off)");
    EXPECT_EQ(g[2], "Present thread (off)");
    send(key(SDLK_F10));
    EXPECT_EQ(H.paused, 0);
}

TEST_F(PsxProvider, RestartNeedsASecondPressInOneVisit) {
    VantroRuntimeUi* ui = attach();
    send(key(SDLK_F10));
    ASSERT_TRUE(vantro_runtime_ui_open_section(ui, "System"));
    uint64_t restart = 0;
    // Finds the row by key, so adding entries above it does not break the test. A folder row
    // yields null, hence the check before the key is read.
    for (uint64_t i = 0; i < vantro_runtime_ui_page_entry_count(ui); i++)
        if (const VantroRuntimeUiItem* it = vantro_runtime_ui_page_entry(ui, i, nullptr, 0);
            it && std::string(it->key) == "system.restart_game")
            restart = i;
    // One Down per row reaches the entry only while the rows above it are enabled, because the
    // selection passes over disabled ones.
    for (uint64_t i = 0; i < restart; i++) send(key(SDLK_DOWN));
    send(key(SDLK_RETURN));
    EXPECT_TRUE(H.exits.empty());
    // Closing and reopening forgets the first press.
    send(key(SDLK_F10));
    send(key(SDLK_F10));
    vantro_runtime_ui_open_section(ui, "System");
    // The page opens with its first row selected again, so the same number of Downs is needed.
    for (uint64_t i = 0; i < restart; i++) send(key(SDLK_DOWN));
    send(key(SDLK_RETURN));
    // This was the first press of the new visit. Had the press before the menu closed still
    // counted, the exit would already be here.
    EXPECT_TRUE(H.exits.empty());
    send(key(SDLK_RETURN));
    EXPECT_EQ(H.exits, std::vector<int>{2});
    EXPECT_FALSE(p->is_open(p->context));
}

TEST_F(PsxProvider, ThreadChangeRelaunchesWhenTheMenuCloses) {
    // With renderer 0 the thread rows are greyed out, and Down would pass over the row this test
    // changes.
    H.video.renderer = 1;
    VantroRuntimeUi* ui = attach();
    send(key(SDLK_F10));
    ASSERT_TRUE(vantro_runtime_ui_open_section(ui, "Graphics"));
    send(key(SDLK_DOWN));
    send(key(SDLK_RIGHT));  // Render thread on
    // The change waits while the menu is open; closing it then requests exit code 2, the same code
    // a confirmed restart gives.
    EXPECT_TRUE(H.exits.empty());
    send(key(SDLK_F10));
    EXPECT_EQ(H.exits, std::vector<int>{2});
}

// The Graphics page's renderer and VSync rows as the host's launcher record
// describes them; a running feature that holds vsync off greys VSync out.
TEST_F(PsxProvider, GraphicsRowsFollowTheHostsLauncherRecord) {
    static const char* const kLabels[] = {"Soft", "GL"};
    // Static, so the lambdas below can use them without captures and still convert to plain
    // function pointers.
    static bool vrr, feature_on;
    static VantroLauncherCModProvider mods{};
    mods.feature_count = [](void*) { return int32_t(1); };
    mods.feature_get = [](void*, int32_t, VantroLauncherCModFeature* f) {
        f->enabled = feature_on;
        // The feature always asks for vsync off, so enabled alone decides: the second case leaves
        // VSync usable, the third greys it out.
        f->vsync_off = 1;
        return int32_t(1);
    };
    struct Case {
        bool record, vrr, feature_on;
        const char* renderer;
        uint64_t vsync_choices;
        const char* vsync_row;
    } cases[] = {
        {false, false, false, "Software", 3, "VSync"},
        {true, true, false, "Soft", 4, "VSync"},
        {true, false, true, "Soft", 3, "VSync (off)"},
    };
    for (const Case& c : cases) {
        vrr = c.vrr;
        feature_on = c.feature_on;
        // The table outlives each pass, so the callback set by an earlier case must be cleared
        // first.
        table.launcher_game_info = nullptr;
        if (c.record)
            table.launcher_game_info = [](void* out) {
                auto* g = static_cast<VantroLauncherCGameInfo*>(out);
                g->renderer_labels = kLabels;
                g->renderer_count = 2;
                g->vsync_extended = vrr;
                g->mod_provider = &mods;
            };
        VantroRuntimeUi* ui = attach();
        ASSERT_NE(ui, nullptr);
        send(key(SDLK_F10));
        ASSERT_TRUE(vantro_runtime_ui_open_section(ui, "Graphics"));
        // Entries 0 and 3 are the renderer and VSync; the two thread rows lie between them.
        const VantroRuntimeUiItem* renderer = vantro_runtime_ui_page_entry(ui, 0, nullptr, 0);
        ASSERT_NE(renderer, nullptr);
        EXPECT_STREQ(renderer->choices[0], c.renderer);
        EXPECT_EQ(renderer->choice_count, 2u);
        const std::vector<std::string> g = rows(ui);
        ASSERT_GE(g.size(), 4u);
        EXPECT_EQ(g[3], c.vsync_row);
        const VantroRuntimeUiItem* vsync = vantro_runtime_ui_page_entry(ui, 3, nullptr, 0);
        ASSERT_NE(vsync, nullptr);
        EXPECT_EQ(vsync->choice_count, c.vsync_choices);
        // The value is an index, so four choices give a max of 3.
        EXPECT_EQ(vsync->max, int32_t(c.vsync_choices) - 1);
        send(key(SDLK_F10));
        // Detaching lets the next case attach afresh with its own record.
        p->detach(p->context);
    }
}

TEST_F(PsxProvider, KeysAndTheBackL3Chord) {
    VantroRuntimeUi* ui = attach();
    // The chord toggles in either order, once per completion.
    send(button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true));
    send(button(SDL_CONTROLLER_BUTTON_BACK, true));
    EXPECT_TRUE(p->is_open(p->context));
    // Back and L3 are both still held here, yet another button does not complete the chord again.
    send(button(SDL_CONTROLLER_BUTTON_A, true));  // a third button: no toggle, but a confirm
    EXPECT_TRUE(p->is_open(p->context));
    send(button(SDL_CONTROLLER_BUTTON_BACK, false));
    // L3 was never released, so pressing Back alone completes the chord a second time and closes
    // the menu.
    send(button(SDL_CONTROLLER_BUTTON_BACK, true));
    EXPECT_FALSE(p->is_open(p->context));

    // Escape held down leaves one page, not more; closed menus let keys through.
    send(key(SDLK_F10));
    vantro_runtime_ui_open_section(ui, "Audio");
    send(key(SDLK_ESCAPE));
    // The first Escape went from Audio to the section list. If the repeat counted as well, it
    // would close the menu.
    send(key(SDLK_ESCAPE, 1));
    EXPECT_TRUE(p->is_open(p->context));
    send(key(SDLK_F10));
    // Calls event directly because send drops the result, and 0 is what tells the caller that the
    // key was not taken.
    const SDL_Event right = key(SDLK_RIGHT);
    EXPECT_EQ(p->event(p->context, &right), 0);
}

}  // namespace

namespace {

// After an insert that failed the tray holds no disc and the menu opens again:
// its status line says the disc could not be inserted.
TEST_F(PsxProvider, TheMenuReopenedAfterAFailedInsertSaysSo) {
    VantroRuntimeUi* ui = attach();
    // Emptied after the attach, so the menu has to look at the tray when it opens.
    H.mounted = 0;
    send(key(SDLK_F10));
    ASSERT_TRUE(p->is_open(p->context));
    EXPECT_NE(std::string(ui->status).find("could not be inserted"), std::string::npos) << ui->status;
}

}  // namespace
