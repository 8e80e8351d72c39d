// The launcher's model without a window: settings normalisation, the disc
// roster and its sibling discs, the window-size file and fit rule, memory
// cards, and the setup job's end when the launcher closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "launcher/app/launcher_job_outcomes.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/app/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "psx_sio.h"

namespace fs = std::filesystem;

// Declared outside the anonymous namespace, because inside it these names would get internal
// linkage and would not resolve to the launcher's own definitions at link time.
void launcher_window_size_load(const char* path, int* width, int* height);
void launcher_window_size_save(const char* path, int width, int height);

namespace {

// Reads in binary so that sizes and line ends compare byte for byte. A file that is missing or
// cannot be opened gives an empty string, so such a case shows up as a failed comparison and not
// as an error of its own.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Gives each test a fresh model and a directory of its own. The directory name joins the process
// id and the test name, so tests running at the same time in separate processes do not share
// files.
struct Model : ::testing::Test {
    fs::path dir = fs::temp_directory_path() /
        ("psxv-lmodel-" + std::to_string(getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    LauncherModel* m = new LauncherModel();
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override {
        // The order matters: release stops and joins a worker that may still use the model, so it
        // comes before delete, and the directory goes last, when no job can write into it. One
        // test releases the model itself, so a second release must do no harm.
        launcher_model_release(m);
        delete m;
        fs::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
};

TEST_F(Model, InitNormalisesSettings) {
    launcher_model_init(m, nullptr, nullptr, nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_EQ(m->max_players, 2);
    // This is the profile when no game info is given, so a test that needs another one has to set
    // console_name before init.
    EXPECT_STREQ(m->profile->display_name, "SUPER NINTENDO");
    EXPECT_EQ(m->settings.RewindDepth, 50);
    EXPECT_EQ(m->settings.RewindInterval, 15);
    EXPECT_EQ(m->settings.HostCard[0], 1);
    // The first four columns go in and the last four must come out. In the first row a depth of
    // 120 becomes 50, an interval of 10 becomes 15, a deadzone of 47 becomes 45 and a host card of
    // -1 becomes 0. A host card of 0 or 3 becomes 1, and deadzones of 73 and -5 are held at 50 and
    // 0.
    struct Case {
        int depth, interval, deadzone, host_card;
        int want_depth, want_interval, want_deadzone, want_host_card;
    } cases[] = {
        {120, 10, 47, -1, 50, 15, 45, 0},
        {150, 12, 73, 0, 150, 12, 50, 1},
        // 30 is an interval the cycle offers: a saved 30 must come back as 30.
        {200, 30, -5, 3, 200, 30, 0, 1},
    };
    for (const Case& c : cases) {
        VantroLauncherCSettings s{};
        s.RewindDepth = c.depth;
        s.RewindInterval = c.interval;
        s.Deadzone[0] = c.deadzone;
        s.HostCard[0] = c.host_card;
        launcher_model_init(m, &s, nullptr, nullptr);
        EXPECT_EQ(m->settings.RewindDepth, c.want_depth);
        EXPECT_EQ(m->settings.RewindInterval, c.want_interval);
        EXPECT_EQ(m->settings.Deadzone[0], c.want_deadzone);
        // Only entry 0 was filled in and entry 1 went in as zero, so init has to carry the first
        // deadzone over to the second.
        EXPECT_EQ(m->settings.Deadzone[1], c.want_deadzone);
        EXPECT_EQ(m->settings.HostCard[0], c.want_host_card);
        VantroLauncherCSettings out{};
        // Commit followed by init stands for a save and the next start. A value that has been
        // normalised once must pass through unchanged, or the setting would drift from start to
        // start.
        launcher_model_commit(m, &out);
        launcher_model_init(m, &out, nullptr, nullptr);
        EXPECT_EQ(m->settings.RewindInterval, c.want_interval) << "after a restart";
    }
    // A stored renderer the game does not list becomes its OpenGL one; without labels, 0 or 1.
    VantroLauncherCGameInfo game{};
    const char* const renderers[] = {"Software", "Vulkan", "OpenGL (Recommended)"};
    game.renderer_choice = 1;
    for (const int labelled : {1, 0}) {
        game.renderer_labels = labelled ? renderers : nullptr;
        game.renderer_count = labelled ? 3 : 0;
        VantroLauncherCSettings s{};
        s.RendererKind = 7;
        launcher_model_init(m, &s, &game, nullptr);
        // The stored 7 lies outside both lists. With labels the model finds index 2, the entry
        // that names OpenGL, although renderer_choice is 1; without labels it falls back to 1.
        EXPECT_EQ(m->settings.RendererKind, labelled ? 2 : 1);
    }
    m->settings.RewindInterval = 15;
    // Starting from 15, the first step gives 30, which is the top of the cycle, so the next step
    // wraps to 1 and then goes on to 4.
    const char* cycle[] = {"30", "1", "4"};
    for (const char* want : cycle) {
        launcher_model_cycle_rewind_interval(m);
        EXPECT_STREQ(launcher_model_rewind_interval_label(m), want);
    }
}

// The title's languages: the stored index is held inside the list, the cycle
// wraps, and a list without its table (or count) is no list at all.
TEST_F(Model, LanguageRowStaysInsideTheTitlesLanguages) {
    // The literal is split after \xA7 because a hex escape takes in every hex digit that follows
    // it. The "a" of "ais" is one, so in a single literal it would become part of the escape.
    static const char* const kLabels[] = {"English",
                                          "Fran\xC3\xA7"
                                          "ais",
                                          "Deutsch"};
    // Each row gives the list, its count and the stored index, then the count and index after
    // init, the label shown and the label after one cycle step. With three languages a stored 7 is
    // held at 2 and -4 at 0, and a step from index 2 wraps to 0. Without a usable list the count
    // becomes 0, the label is empty and the stored index stays.
    const struct {
        const char* const* labels;
        int count, stored;
        int want_count, want_index;
        const char* want_label;
        const char* after_cycle;
    } cases[] = {
        {kLabels, 3, 1, 3, 1,
         "Fran\xC3\xA7"
         "ais",
         "Deutsch"},
        {kLabels, 3, 2, 3, 2, "Deutsch", "English"},
        {kLabels, 3, 7, 3, 2, "Deutsch", "English"},
        {kLabels, 3, -4, 3, 0, "English",
         "Fran\xC3\xA7"
         "ais"},
        {kLabels, 1, 5, 1, 0, "English", "English"},
        {nullptr, 3, 1, 0, 1, "", ""},
        {kLabels, 0, 1, 0, 1, "", ""},
        {kLabels, -2, 1, 0, 1, "", ""},
    };
    for (const auto& c : cases) {
        VantroLauncherCGameInfo g{};
        g.console_name = "PLAYSTATION";
        g.language_labels = c.labels;
        g.language_count = c.count;
        VantroLauncherCSettings s{};
        s.Language = c.stored;
        launcher_model_init(m, &s, &g, nullptr);
        // Names the row in any failure message until this turn of the loop ends, since the checks
        // below are the same lines for every row.
        SCOPED_TRACE(std::to_string(c.count) + " languages, stored " + std::to_string(c.stored));
        EXPECT_EQ(m->game.language_count, c.want_count);
        EXPECT_EQ(m->settings.Language, c.want_index);
        EXPECT_STREQ(launcher_model_language_label(m), c.want_label);
        launcher_model_cycle_language(m);
        EXPECT_STREQ(launcher_model_language_label(m), c.after_cycle);
        if (!c.want_count) EXPECT_EQ(m->settings.Language, c.stored) << "no list: the cycle changes nothing";
    }
}

// Stands in for the disc check and judges by the path text alone, without opening the file. The
// search covers the whole path, and the fixture's directory holds the test name, so a test with
// "bad" in its name would get verdict 3 for every disc.
int fake_verify(const char* path, VantroLauncherCDiscVerify* out) {
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->serial, sizeof out->serial, "%s", std::strstr(path, "Disc 2") ? "SLUS_000.02" : "SLUS_000.01");
    out->iso9660 = 1;
    out->verdict = std::strstr(path, "bad") ? 3 : 1;
    return 1;
}

TEST_F(Model, DiscRosterBindsChosenFilesAndFindsSiblings) {
    write("Game (Disc 1).cue", "cue1");
    write("Game (Disc 2).cue", "cue2");
    const std::string d1 = (dir / "Game (Disc 1).cue").string(), d2 = (dir / "Game (Disc 2).cue").string();
    // The first two paths name files that do not exist, so whatever opens later must come from a
    // chosen file or from the sibling search. The third path is empty, which cuts the roster to
    // two.
    VantroLauncherCDisc roster[3] = {{1, "Disc 1", "missing1.cue"}, {2, "Disc 2", "missing2.cue"}, {3, "Disc 3", ""}};
    VantroLauncherCGameInfo game{};
    game.console_name = "PLAYSTATION";
    game.discs = roster;
    game.disc_count = 3;
    game.disc_verify = fake_verify;
    launcher_model_init(m, nullptr, &game, nullptr);
    EXPECT_EQ(m->disc_count, 2) << "the empty third path ends the roster";
    EXPECT_EQ(m->disc_selected, 0);
    launcher_model_set_rom(m, d1.c_str());
    EXPECT_EQ(m->disc_selected, 0);
    EXPECT_STREQ(launcher_model_disc_effective_path(m, 0), d1.c_str());
    EXPECT_STREQ(m->disc_serial, "SLUS_000.01");
    EXPECT_EQ(m->disc_verdict, 1);
    // The return value is the number of discs filled in. Disc 2 is found next to the chosen disc 1
    // and takes the place of "missing2.cue".
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m), 1);
    EXPECT_STREQ(launcher_model_disc_effective_path(m, 1), d2.c_str());
    // Selecting a disc also moves rom_path to its file and checks it again, which is why the
    // serial changes to the second one.
    launcher_model_select_disc(m, 1);
    EXPECT_STREQ(m->rom_path, d2.c_str());
    EXPECT_STREQ(m->disc_serial, "SLUS_000.02");
    // The stored DiscIndex is 2 while disc_selected is 1: the selection counts from zero and the
    // saved setting does not.
    EXPECT_EQ(m->settings.DiscIndex, 2);
    // Choosing disc 1's file again selects disc 1 by its name.
    launcher_model_set_rom(m, d1.c_str());
    EXPECT_EQ(m->disc_selected, 0);
    // A missing file is refused by the launch gate with the reason shown.
    launcher_model_set_rom(m, (dir / "gone.iso").c_str());
    // The fake check would give "gone.iso" verdict 1, so the 3 comes from the model's own test
    // that the file opens.
    EXPECT_EQ(m->disc_verdict, 3);
    EXPECT_FALSE(launcher_model_can_launch(m));
    EXPECT_NE(std::string(launcher_model_launch_blocker(m)).find("could not be opened"), std::string::npos);
    launcher_model_set_rom(m, d1.c_str());
    // A refusal is not sticky: choosing a disc that opens lifts it without a new init.
    EXPECT_TRUE(launcher_model_can_launch(m));
    // With a roster of one disc nothing is filled.
    game.disc_count = 1;
    launcher_model_init(m, nullptr, &game, d1.c_str());
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m), 0);
}

// The first-run set-up ends only when Play could go: every disc of a set there, the
// sources built when they were missing, no refused disc; ending it closes the wizard.
TEST_F(Model, SetupFinishesOnlyWithEveryDiscAndTheBuild) {
    write("Game (Disc 1).cue", "cue1");
    const std::string d1 = (dir / "Game (Disc 1).cue").string(), d2 = (dir / "Game (Disc 2).cue").string();
    VantroLauncherCDisc roster[2] = {{1, "Disc 1", "x1.cue"}, {2, "Disc 2", "x2.cue"}};
    VantroLauncherCGameInfo game{};
    game.console_name = "PLAYSTATION";
    game.discs = roster;
    game.disc_count = 2;
    game.disc_verify = fake_verify;
    launcher_model_init(m, nullptr, &game, nullptr);
    EXPECT_FALSE(launcher_model_can_finish_setup(m)) << "no disc";
    launcher_model_set_rom(m, d1.c_str());
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m), 0) << "disc 2 is not there";
    // The path is taken although no file is there yet; the missing file only counts when the
    // set-up is asked to finish.
    launcher_model_set_disc_path(m, 1, d2.c_str());
    EXPECT_FALSE(launcher_model_can_finish_setup(m)) << "disc 2's file does not open";
    write("Game (Disc 2).cue", "cue2");
    // Only the file was written since the last refusal, with no model call in between. The check
    // therefore has to look at the disk each time it is asked, not at a result kept from when the
    // path was set.
    ASSERT_TRUE(launcher_model_can_finish_setup(m));
    m->codegen.setup_required = 1;
    EXPECT_FALSE(launcher_model_can_finish_setup(m)) << "the sources are still to be built";
    m->setup_wizard_open = 1;
    // An error left by an earlier job must survive the refused finish and be cleared by the one
    // that succeeds.
    std::snprintf(m->setup_error, sizeof m->setup_error, "an earlier job's error");
    launcher_model_finish_setup(m);
    EXPECT_EQ(m->setup_wizard_open, 1) << "refused: the wizard stays";
    // setup_required stays 1 throughout; build_done is what satisfies it.
    m->codegen.build_done = 1;
    launcher_model_finish_setup(m);
    EXPECT_EQ(m->setup_wizard_open, 0);
    EXPECT_STREQ(m->setup_error, "");
    launcher_model_set_rom(m, (dir / "bad.cue").c_str());
    EXPECT_FALSE(launcher_model_can_finish_setup(m)) << "a refused disc";
}

// The BIOS by its file name: "good" plays, "build" needs a build, anything else is refused.
int fake_bios_verify(void*, const char* path, char* message, int size) {
    // An empty path counts as ready, since that is what the setting holds when no BIOS file is
    // chosen. "/b/build1.bin" gives 2 and "/b/wrong.bin" gives 0; the files need not exist,
    // because only the name is read.
    const int verdict = !*path || std::strstr(path, "good") ? 1 : std::strstr(path, "build") ? 2 : 0;
    std::snprintf(message, size_t(size), "%s", verdict == 1 ? "ready" : verdict == 2 ? "needs a build" : "not a BIOS");
    return verdict;
}

// A pick is taken, refused (the choice before it stays) or asked about; inside the set-up a
// pick that needs a build is taken uncommitted and a failed build brings back the BIOS
// chosen before all of them; without a set-up host an accepted switch goes back at once.
TEST_F(Model, BiosPicksAreTakenRefusedOrAskedAbout) {
    VantroLauncherCGameInfo game{};
    game.console_name = "PLAYSTATION";
    game.bios_selectable = 1;
    game.bios_verify = fake_bios_verify;
    game.disc_verify = fake_verify;
    // A disc that really opens, so that the Play checks further down depend on the BIOS alone.
    write("x.cue", "cue");
    launcher_model_init(m, nullptr, &game, (dir / "x.cue").c_str());
    launcher_model_request_bios_path(m, "/b/good.bin");
    EXPECT_STREQ(m->settings.BiosPath, "/b/good.bin");
    launcher_model_request_bios_path(m, "/b/wrong.bin");
    EXPECT_STREQ(m->settings.BiosPath, "/b/good.bin") << "a refused pick leaves the choice";
    EXPECT_EQ(m->bios_rejected, 1);
    EXPECT_STREQ(m->bios_message, "not a BIOS");
    launcher_model_request_bios_path(m, "/b/build.bin");
    EXPECT_EQ(m->bios_confirm, 1);
    // Outside the set-up a pick that needs a build is only parked here; the setting keeps the old
    // path until the question is answered.
    EXPECT_STREQ(m->bios_pending_path, "/b/build.bin");
    EXPECT_STREQ(m->settings.BiosPath, "/b/good.bin");
    // Answer 2 drops the parked pick and the earlier good.bin as well, leaving the path empty.
    // Answer 1, used next, accepts the switch.
    launcher_model_bios_answer(m, 2);
    EXPECT_EQ(m->bios_confirm, 0);
    EXPECT_STREQ(m->settings.BiosPath, "") << "Use DiraRUVO";
    // No set-up host: accepting cannot build, so the choice comes straight back.
    launcher_model_request_bios_path(m, "/b/build.bin");
    launcher_model_bios_answer(m, 1);
    // The choice goes back to the empty path, not to good.bin, because the answer before had
    // already replaced good.bin.
    EXPECT_STREQ(m->settings.BiosPath, "");
    EXPECT_EQ(m->bios_uncommitted, 0);
    // In the set-up: taken at once, uncommitted; the first choice is what a revert restores.
    launcher_model_set_bios(m, "/b/good.bin");
    m->setup_wizard_open = 1;
    launcher_model_request_bios_path(m, "/b/build1.bin");
    launcher_model_request_bios_path(m, "/b/build2.bin");
    EXPECT_STREQ(m->settings.BiosPath, "/b/build2.bin");
    EXPECT_EQ(m->bios_confirm, 0);
    // The second uncommitted pick must not overwrite the remembered path. If build1.bin were kept
    // here, a revert would restore a BIOS that itself still needs a build.
    EXPECT_STREQ(m->bios_previous_path, "/b/good.bin");
    lm_bios_revert_uncommitted(m);
    EXPECT_STREQ(m->settings.BiosPath, "/b/good.bin");
    // A BIOS that needs a build leaves Play on, and Play asks first.
    m->setup_wizard_open = 0;
    launcher_model_set_bios(m, "/b/build.bin");
    EXPECT_TRUE(launcher_model_can_launch(m));
    // Two separate conditions: can_launch says whether Play is offered at all, and this one says
    // whether Play must ask about the BIOS before starting.
    EXPECT_TRUE(launcher_model_bios_blocks_play(m));
    launcher_model_bios_play_prompt(m);
    // The same answer call serves the question asked on a pick and the one asked by Play, with the
    // same meaning for 2.
    launcher_model_bios_answer(m, 2);
    EXPECT_EQ(m->bios_play_prompt, 0);
    EXPECT_STREQ(m->settings.BiosPath, "") << "Use DiraRUVO from the Play question";
    EXPECT_FALSE(launcher_model_bios_blocks_play(m));
    launcher_model_set_bios(m, "/b/build.bin");
    // A refused file gets in here because set_bios takes the path directly, whereas
    // request_bios_path above left the earlier choice in place.
    launcher_model_set_bios(m, "/b/wrong.bin");
    EXPECT_FALSE(launcher_model_can_launch(m)) << "a refused BIOS keeps Play off";
}

TEST_F(Model, WindowSizeFileAndFitRule) {
    const fs::path ini = dir / "launcher-window.ini";
    // Both values must be good or the pair falls back to 1100 x 880. The limits 200 and 16384 are
    // themselves allowed, while 199 and 16385 are not. Text after the digits spoils a value,
    // blanks and a carriage return around it do not, and a bad repeat of a key spoils the good
    // line before it.
    struct Case {
        const char* text;
        int w, h;
    } cases[] = {
        {"logical_width=900\nlogical_height=700\n", 900, 700},
        {"logical_width=900\n", 1100, 880},
        {"logical_width=900abc\nlogical_height=700\n", 1100, 880},
        {"logical_width=199\nlogical_height=700\n", 1100, 880},
        {"logical_width=16385\nlogical_height=700\n", 1100, 880},
        {"logical_width=200\nlogical_height=16384\n", 200, 16384},
        {"logical_width=900\nlogical_width=x\nlogical_height=700\n", 1100, 880},
        {"logical_width= 900\t\r\nlogical_height=700  \n", 900, 700},
    };
    for (const Case& c : cases) {
        write("launcher-window.ini", c.text);
        // Starting from zero shows that load fills in both values even when it rejects the file.
        int w = 0, h = 0;
        launcher_window_size_load(ini.c_str(), &w, &h);
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
    launcher_window_size_save(ini.c_str(), 950, 720);
    EXPECT_EQ(slurp(ini), "# Launcher dimensions in logical UI units.\nlogical_width=950\nlogical_height=720\n");
    // A width of 150 is below the limit of 200 that load accepts, so the save is dropped and the
    // 950 written before stays.
    launcher_window_size_save(ini.c_str(), 150, 720);
    EXPECT_NE(slurp(ini).find("950"), std::string::npos) << "a too-small window writes nothing";

    // Wanted size, available size, expected size. The expected numbers leave 64 units of the
    // available size free and keep the shape. For 1280 x 800 the height may be 800 - 64 = 736, and
    // 736 * 1100 / 880 = 920. For 900 x 2000 the width may be 836, and 836 * 880 / 1100 = 668.8 is
    // cut to 668. At 60 x 60 nothing would remain, so the request passes unchanged.
    struct Fit {
        int w, h, aw, ah, want_w, want_h;
    } fits[] = {
        {1100, 880, 1280, 800, 920, 736}, {1100, 880, 800, 600, 670, 536},  {1100, 880, 1920, 1080, 1100, 880},
        {1100, 880, 60, 60, 1100, 880},   {1100, 880, 900, 2000, 836, 668},
    };
    for (const Fit& f : fits) {
        LauncherFit r = launcher_platform_fit(f.w, f.h, f.aw, f.ah);
        EXPECT_EQ(r.width, f.want_w) << f.aw << "x" << f.ah;
        EXPECT_EQ(r.height, f.want_h) << f.aw << "x" << f.ah;
    }
}

// Turns the card summary into the bit mask the model takes: bit i is set when in_use[i] is, so
// entries 0 and 2 in use give 5. A card that is missing or unreadable returns -1 and leaves both
// outputs untouched.
int card_inspect(void*, const char* path, uint16_t* flags, int32_t* valid) {
    MemcardSummary s;
    if (memcard_summary_path(path, &s) != 0 || !s.exists) return -1;
    *flags = 0;
    for (int i = 0; i < 15; ++i)
        if (s.in_use[i]) *flags = uint16_t(*flags | (1u << i));
    *valid = s.valid;
    return 0;
}
int card_create(void*, const char* path) { return vantroui_memcard_format_file(path); }

TEST_F(Model, NewMemoryCardNeverOverwritesSilently) {
    VantroLauncherCGameInfo game{};
    game.console_name = "PLAYSTATION";
    game.memcard.inspect = card_inspect;
    game.memcard.create = card_create;
    VantroLauncherCSettings s{};
    const fs::path c1 = dir / "card1.mcd", c2 = dir / "card2.mcd";
    std::snprintf(s.MemcardPath[0], sizeof s.MemcardPath[0], "%s", c1.c_str());
    std::snprintf(s.MemcardPath[1], sizeof s.MemcardPath[1], "%s", c2.c_str());
    launcher_model_init(m, &s, &game, nullptr);
    ASSERT_EQ(launcher_model_card_tabs(m), 2);
    // No file exists at this path yet, so the card is created at once, without a question.
    EXPECT_EQ(launcher_model_new_memcard(m, 0), 1);
    std::string card = slurp(c1);
    // A card is 16 blocks of 8192 bytes. The first holds the directory, which leaves 15 for saves.
    ASSERT_EQ(card.size(), 131072u);
    EXPECT_EQ(card.substr(0, 2), "MC");
    EXPECT_TRUE(m->memcard_valid[0]);
    EXPECT_EQ(launcher_model_card_blocks_used(m, 0), 0);

    // A save in block 1 (directory frame 1 marked in use).
    card[128] = char(0x51);
    // The file is changed behind the model's back, so the card has to be inspected again before
    // the model can know of the save. Byte 128 begins the second 128-byte frame, the directory
    // entry of block 1.
    std::ofstream(c2, std::ios::binary) << card;
    lm_inspect_memcard(m, 1);
    EXPECT_EQ(launcher_model_card_blocks_used(m, 1), 1);
    EXPECT_EQ(launcher_model_new_memcard(m, 1), 0) << "waits for the user's yes";
    EXPECT_NE(std::string(m->memcard_message[1]).find("1 block of saves"), std::string::npos) << m->memcard_message[1];
    EXPECT_EQ(slurp(c2), card);
    EXPECT_EQ(launcher_model_new_memcard_confirm(m, 1, 0), 0);
    EXPECT_EQ(slurp(c2), card) << "no leaves the card as it was";
    // The "no" above ended that question, so the new card has to be asked for again before a "yes"
    // can count.
    EXPECT_EQ(launcher_model_new_memcard(m, 1), 0);
    EXPECT_EQ(launcher_model_new_memcard_confirm(m, 1, 1), 1);
    EXPECT_EQ(slurp(fs::path(c2.string() + ".bak")), card) << "the old card is kept";
    EXPECT_EQ(launcher_model_card_blocks_used(m, 1), 0);
    EXPECT_EQ(slurp(c2).substr(0, 2), "MC");
    // A confirmation that was never asked for does nothing.
    EXPECT_EQ(launcher_model_new_memcard_confirm(m, 0, 1), -1);
}

// A job that writes until it is told to stop, counting what it wrote.
std::atomic<int> g_writes{0};
// Set as the worker's last act, after its final write, so finding it true right after release
// shows that release waited for the worker. It is atomic because one thread sets it and another
// reads it.
std::atomic<bool> g_job_ended{false};
// Left alone, this would run for at least 100000 * 2 ms = 200 seconds, so within the test only the
// cancel flag ends it.
int slow_job(void*, const char*, char* message, int size, VantroLauncherProgressFn progress, void* job,
             const volatile int32_t* cancel) {
    // The flag is a plain integer that another thread sets. Volatile gives no ordering between
    // threads, so it is read with an atomic acquire load.
    for (int i = 0; i < 100000 && !__atomic_load_n(cancel, __ATOMIC_ACQUIRE); ++i) {
        ++g_writes;
        progress(job, i / 100000.0f, "working");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::snprintf(message, size_t(size), "stopped");
    g_job_ended = true;
    return 0;
}

TEST_F(Model, ClosingDuringAJobStopsAndJoinsTheWorker) {
    VantroLauncherCGameInfo game{};
    game.console_name = "PLAYSTATION";
    game.bios_prepare = slow_job;
    VantroLauncherCSettings s{};
    std::snprintf(s.BiosPath, sizeof s.BiosPath, "bios.bin");
    launcher_model_init(m, &s, &game, nullptr);
    // The job keeps the callback it started with, whatever the model holds later.
    launcher_model_begin_bios_prepare(m);
    // This has to stop the test on failure: if no job had started, the wait below for five writes
    // would never end.
    ASSERT_TRUE(m->job_running);
    m->game.bios_prepare = nullptr;
    EXPECT_FALSE(launcher_model_can_launch(m)) << "no Play while a job runs";
    while (g_writes < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    launcher_model_poll_prepare_disc(m);
    EXPECT_GE(m->job_progress, 0.0f);
    launcher_model_release(m);
    EXPECT_TRUE(g_job_ended) << "the worker has ended when release returns";
    EXPECT_FALSE(m->job_running);
    const int after = g_writes;
    // Fifty milliseconds is room for about 25 turns of the job's 2 ms loop, so a worker still
    // alive would move the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_writes, after) << "nothing is written after the launcher closed";
}

}  // namespace

namespace {

// Passwords: kept as a record in the save; a save that exists but cannot be
// opened is never replaced by a new one.
TEST_F(Model, PasswordRecordInTheSave) {
    const std::string save = (dir / "game.sav").string();
    VantroLauncherCGameInfo game{};
    game.console_name = "PLAYSTATION";
    game.password_save_path = save.c_str();
    game.password_save_min_size = 64;
    game.password_record_offset = 100;
    launcher_model_init(m, nullptr, &game, nullptr);
    // The first ends in 9, the second has only 11 digits and the third ends in 0; the password
    // accepted below uses the digits 1 to 8.
    for (const char* bad : {"1234-5678-1239", "1234-5678-123", "1234-5678-1230"})
        EXPECT_EQ(launcher_model_password_commit(m, bad), 0) << bad;
    EXPECT_FALSE(fs::exists(save)) << "a refused password writes nothing";
    ASSERT_EQ(launcher_model_password_commit(m, " 1234-5678 1234\n"), 1);
    // Spaces, hyphens and the line end in the input are ignored, and the digits are put back in
    // groups of four.
    EXPECT_STREQ(m->password_text, "1234-5678-1234");
    const std::string bytes = slurp(save);
    // The record starts at offset 100 and takes 22 bytes, which gives 122 and already exceeds the
    // minimum size of 64.
    ASSERT_EQ(bytes.size(), 122u) << "padded up to the record's end";
    // The length is given because the text holds a zero byte; without it the string would end
    // after the seven letters.
    EXPECT_EQ(bytes.substr(100, 9), std::string("VRLPASS\0\1", 9));
    // A damaged record shows nothing.
    std::string damaged = bytes;
    // Bytes 100 to 108 are the record's head compared above, so the head stays correct and only
    // the first byte after it is changed.
    damaged[109] = 9;
    write("game.sav", damaged);
    launcher_model_password_reload(m);
    EXPECT_STREQ(m->password_text, "");
    // Something at the save's path that is no file: left exactly as it is.
    fs::remove(save);
    // The inner directory makes the path non-empty, so a plain delete of it would fail and any
    // clearing away would show.
    fs::create_directories(dir / "game.sav" / "keep");
    EXPECT_EQ(launcher_model_password_commit(m, "1111-2222-3333"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "game.sav" / "keep"));
    // Root ignores file permissions, so the unreadable save cannot be set up for that user.
    if (geteuid() != 0) {
        // Writable but not readable: a new save would truncate the player's.
        fs::remove_all(dir / "game.sav");
        write("game.sav", bytes);
        fs::permissions(save, fs::perms::owner_write);
        EXPECT_EQ(launcher_model_password_commit(m, "1111-2222-3333"), 0);
        // Read permission has to come back before the comparison, or slurp could not open the file
        // and would return an empty string.
        fs::permissions(save, fs::perms::owner_all);
        EXPECT_EQ(slurp(save), bytes);
    }
}

}  // namespace

namespace {

// A provider's presets through the model: offered only with all four operations and
// 1..64 of them; an unknown id is not applied; a refusal names its reason.
struct PresetProvider {
    // These switches are static because the callbacks are plain functions that ignore their
    // context pointer; the test changes them between calls.
    static inline int count = 2;
    static inline bool refuse = false;
    static inline const char* why = "";
    static int32_t n(void*) { return count; }
    static int32_t get(void*, int32_t i, VantroLauncherCModPreset* o) {
        std::snprintf(o->id, sizeof o->id, "p%d", i);
        std::snprintf(o->label, sizeof o->label, "Preset %d", i);
        return 1;
    }
    // Null means that no preset is current. What the model needs for offering presets is that the
    // operation exists.
    static const char* current(void*, const VantroLauncherCSettings*) { return nullptr; }
    // The comma expression writes VSync and then yields 1 for success; a refusal returns 0 and
    // leaves the settings alone.
    static int32_t apply(void*, const char*, VantroLauncherCSettings* s) { return refuse ? 0 : (s->VSync = 3, 1); }
    static const char* error(void*) { return why; }
};

TEST_F(Model, PresetsOfTheModProvider) {
    VantroLauncherCModProvider p{};
    p.preset_count = PresetProvider::n, p.preset_get = PresetProvider::get, p.preset_apply = PresetProvider::apply;
    p.error = PresetProvider::error;
    VantroLauncherCGameInfo game{};
    game.console_name = "PLAYSTATION";
    game.mod_provider = &p;
    launcher_model_init(m, nullptr, &game, nullptr);
    EXPECT_EQ(launcher_model_preset_count(m), 0) << "no current-preset operation";
    // Set after init and still noticed, so the model reads the provider through its pointer and p
    // has to live as long as the model uses it.
    p.preset_current = PresetProvider::current;
    // The values just outside the allowed range of 1 to 64. The count is asked for anew each time,
    // so no new init is needed.
    for (int c : {0, 65}) {
        PresetProvider::count = c;
        EXPECT_EQ(launcher_model_preset_count(m), 0) << c;
    }
    PresetProvider::count = 2;
    ASSERT_EQ(launcher_model_preset_count(m), 2);
    VantroLauncherCModPreset r;
    ASSERT_TRUE(launcher_model_preset_get(m, 1, &r));
    EXPECT_STREQ(r.label, "Preset 1");
    std::snprintf(m->status_message, sizeof m->status_message, "earlier");
    // The provider is not refusing at this point and would accept any id, so the false result
    // shows that the model looks the id up among p0 and p1 first.
    EXPECT_FALSE(launcher_model_apply_preset(m, "p7"));
    EXPECT_STREQ(m->status_message, "earlier") << "an unknown id says nothing";
    PresetProvider::refuse = true;
    EXPECT_FALSE(launcher_model_apply_preset(m, "p1"));
    // The provider gives an empty reason here, so the model uses its own text; once there is a
    // reason, that is shown instead.
    EXPECT_STREQ(m->status_message, "Unable to apply preset");
    PresetProvider::why = "The renderer cannot be changed now.";
    EXPECT_FALSE(launcher_model_apply_preset(m, "p1"));
    EXPECT_STREQ(m->status_message, "The renderer cannot be changed now.");
    PresetProvider::refuse = false;
    EXPECT_TRUE(launcher_model_apply_preset(m, "p0"));
    // A preset that is applied also clears the message of the refusal before it.
    EXPECT_STREQ(m->status_message, "");
    EXPECT_EQ(m->settings.VSync, 3) << "the provider wrote the model's settings";
}

}  // namespace
