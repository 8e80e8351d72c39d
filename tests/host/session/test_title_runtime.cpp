// The title's [runtime] and [localization] choices as the session applies
// them, with the command line, the environment and the player's settings over
// them where those decide.
#include <netinet/in.h>
#include <sys/socket.h>

#include "session_test_util.h"

using namespace session_test;

namespace {

using TitleRuntime = SessionDir;

const std::string kTitle = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";

// A loopback port nobody listens on now.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// The title's port replaces the server's default; --debug-port replaces the
// title's; the title never starts the server by itself, and a port it cannot
// name is refused with its reason.
TEST_F(TitleRuntime, DebugServerListensOnThePortTheTitleOrCommandLineGives) {
    write("ask.py", kAskScript);
    struct Case {
        const char* name;
        std::string runtime;  // game.toml [runtime]
        std::string env, args;
        int listen_port;   // 0: the server must not listen
        const char* line;  // a line of the log, or ""
        int status;
    };
    const int title_port = free_port(), cli_port = free_port();
    const std::string title_line = "debug_port = " + std::to_string(title_port) + "\n";
    const Case cases[] = {
        {"title port", title_line, "PSX_DEBUG_SERVER=1", "", title_port, "", 0},
        {"command line over title", title_line, "", "--debug-port " + std::to_string(cli_port), cli_port, "", 0},
        {"title alone starts nothing", title_line, "", "--exit-at-frame 30", 0, "", 0},
        {"port 0", "debug_port = 0\n", "", "--exit-at-frame 30", 0, "debug_port 0 is not a port to listen on", 0},
        {"out of range", "debug_port = 65536\n", "", "", 0, "[runtime] debug_port out of range (0..65535): 65536", 1},
    };
    for (const Case& c : cases) {
        write("game.toml", kTitle + "[runtime]\n" + c.runtime);
        const std::string start = "env -u DISPLAY -u WAYLAND_DISPLAY " + c.env + " $P --headless " + c.args;
        ProgramRun r = c.listen_port
            ? shell(start + " > run.log 2>&1 & p=$!; python3 ask.py " + std::to_string(c.listen_port) +
                        " run.log \"{\\\"cmd\\\":\\\"ping\\\"}\"; wait $p; echo status=$?",
                    90)
            : shell(start + " > run.log 2>&1; echo status=$?");
        const std::string log = read_file(dir / "run.log");
        EXPECT_TRUE(has(r.out, "status=" + std::to_string(c.status))) << c.name << "\n" << r.out << log;
        if (c.listen_port) {
            EXPECT_TRUE(has(log, "LISTENING on 127.0.0.1:" + std::to_string(c.listen_port) + "\n")) << c.name << log;
            EXPECT_TRUE(has(r.out, "\"ok\":true")) << c.name << r.out;
        } else {
            EXPECT_FALSE(has(log, "LISTENING")) << c.name << log;
        }
        if (*c.line) { EXPECT_TRUE(has(log, c.line)) << c.name << log; }
    }
}

// The title's language is the translation's unless the player chose one the
// title offers; the environment decides over both.
TEST_F(TitleRuntime, TranslationFollowsTheTitleAndThePlayersLanguage) {
    const std::string offered =
        "languages = [{code = \"en\", label = \"English\"}, {code = \"fr\", label = \"Fran\xC3\xA7"
        "ais\"}]\n";
    struct Case {
        std::string localization;  // game.toml [localization]
        const char* settings_language;
        const char* env;
        const char* lang;
        const char* line;
    } cases[] = {
        {"language = \"fr\"\n", "", "", "fr", ""},
        {"language = \"fr\"\n", "de", "", "de", ""},
        {"default = \"en\"\n" + offered, "fr", "", "fr", ""},
        {"default = \"en\"\n" + offered, "de", "", "en",
         "settings.toml language 'de' is not one of this game's languages (en, fr); using 'en'"},
        {"language = \"fr\"\n", "de", "PSX_LANG=es", "es", ""},
    };
    for (const Case& c : cases) {
        write("game.toml", kTitle + "[localization]\n" + c.localization);
        write("settings.toml",
              *c.settings_language
                  ? "settings_format = 2\n[localization]\nlanguage = \"" + std::string(c.settings_language) + "\"\n"
                  : std::string());
        std::string log;
        ProgramRun r = ask_product(*this, c.env, "", {R"({"cmd":"xlate"})"}, log);
        EXPECT_TRUE(has(r.out, std::string("\"lang\":\"") + c.lang + "\""))
            << c.localization << c.settings_language << "\n"
            << r.out << log;
        if (*c.line) { EXPECT_TRUE(has(log, c.line)) << log; }
    }
}

// The title's memory-card folder holds the cards (made where missing, a card
// already in it kept as it is); the player's [memcard] dir wins over it and
// --memcard-dir over both; a folder that cannot be made refuses the start and
// leaves what is there alone.
TEST_F(TitleRuntime, CardsLiveInTheTitlesFolder) {
    struct Case {
        const char* name;
        std::string runtime;   // game.toml [runtime]
        std::string settings;  // settings.toml [memcard]
        const char* args;
        const char* cards;  // the folder holding card2.mcd afterwards, or "" for a refusal
        const char* line;
    } cases[] = {
        {"title folder", "memcard_dir = \"saves/cards\"\n", "", "", "saves/cards", "game.toml writable-state"},
        {"command line over title", "memcard_dir = \"saves/cards\"\n", "", "--memcard-dir cli", "cli",
         "CLI writable-state"},
        {"player's folder over title", "memcard_dir = \"saves/cards\"\n", "dir = \"mine\"\n", "", "mine",
         "settings.toml writable-state"},
        {"player's folder alone", "", "dir = \"mine\"\n", "", "mine", ""},
        {"command line over player's", "", "dir = \"mine\"\n", "--memcard-dir cli", "cli", ""},
        {"folder is a file", "memcard_dir = \"plain\"\n", "", "", "", "cannot create [runtime] memcard_dir"},
        {"player's folder is a file", "memcard_dir = \"saves/cards\"\n", "dir = \"plain\"\n", "", "",
         "cannot create [memcard] dir"},
        {"NUL in the path", "memcard_dir = \"held\\u0000x\"\n", "", "", "", "the path holds a NUL character"},
    };
    for (const Case& c : cases) {
        for (const char* old : {"saves", "cli", "mine", "held", "card1.mcd", "card2.mcd", "settings.toml"})
            fs::remove_all(dir / old);
        write("plain", "not a folder");
        // A card the player already has in the title's folder.
        const std::string kept = std::string(131072, '\x5A');
        write("saves/cards/card1.mcd", kept);
        write("game.toml", kTitle + "[runtime]\n" + c.runtime);
        if (!c.settings.empty()) write("settings.toml", "[memcard]\n" + c.settings);
        ProgramRun r = run(std::string("--headless --exit-at-frame 5 ") + c.args);
        if (!*c.cards) {
            EXPECT_EQ(r.status, 1) << c.name << r.out;
            EXPECT_TRUE(has(r.out, "psxvantro: start refused (memcard_dir)")) << c.name << r.out;
            EXPECT_EQ(read_file(dir / "plain"), "not a folder") << c.name;
            EXPECT_FALSE(fs::exists(dir / "held")) << c.name;
        } else {
            EXPECT_EQ(r.status, 0) << c.name << r.out;
            EXPECT_TRUE(fs::exists(dir / c.cards / "card2.mcd")) << c.name << r.out;
        }
        EXPECT_TRUE(has(r.out, c.line)) << c.name << r.out;
        EXPECT_FALSE(fs::exists(dir / "card1.mcd")) << c.name << ": a card beside the program";
        EXPECT_EQ(read_file(dir / "saves/cards/card1.mcd"), kept) << c.name;
    }
    fs::remove(dir / "settings.toml");
}

// The title's warm routes reach the drive once its disc is in; the drive
// keeps at most 16 and says which it could not take.
TEST_F(TitleRuntime, WarmRoutesOfTheTitleReachTheDrive) {
    std::string many = "[runtime.warm_cd_route]\narm_lba = 10\nlbas = [11]\n";
    for (int i = 0; i < 16; i++)
        many += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(100 + i) + "\nlbas = [" +
            std::to_string(200 + i) + "]\n";
    struct Case {
        std::string runtime;
        std::vector<std::string> fragments;  // of the drive's answer
        const char* line;
    } cases[] = {
        {"[[runtime.warm_cd_routes]]\narm_lba = 1000\nlbas = [1200, 1300]\ninstant_max_per_frame = 8\n"
         "[[runtime.warm_cd_routes]]\narm_lba = 2000\nlbas = [2100]\n",
         {"\"configured\":1,\"enabled\":1,", "\"routes\":2,", "\"arm_lba\":1000,\"route_entries\":2,", "\"rate\":8,"},
         "psxvantro: warm CD route armed at LBA 2000 (1 entries, 32 sectors/frame)"},
        {"[runtime.warm_cd_route]\narm_lba = 500\nlbas = [501, 502, 503]\n",
         {"\"routes\":1,", "\"arm_lba\":500,\"route_entries\":3,", "\"rate\":32,"},
         "psxvantro: warm CD route armed at LBA 500 (3 entries, 32 sectors/frame)"},
        {many, {"\"routes\":16,", "\"arm_lba\":10,"}, "warm CD route at LBA 115 not armed"},
        {"", {"\"configured\":0,", "\"routes\":0,"}, ""},
    };
    for (const Case& c : cases) {
        write("game.toml", kTitle + "[runtime]\n" + c.runtime);
        std::string log;
        ProgramRun r = ask_product(*this, "", "", {R"({"cmd":"warm_cd_route"})"}, log);
        for (const std::string& f : c.fragments) EXPECT_TRUE(has(r.out, f)) << c.runtime << "\n" << r.out << log;
        if (*c.line) { EXPECT_TRUE(has(log, c.line)) << log; }
    }
}

// The title's thread-scheduler default, with PSX_HLE_SCHEDULER over it: the
// self-check that needs the scheduler follows.
TEST_F(TitleRuntime, TitleChoosesTheThreadSchedulerDefault) {
    struct Case {
        const char* runtime;
        const char* env;
        const char* scheduler;
        bool selfcheck;
    } cases[] = {
        {"", "", "HLE (deterministic TCB)", true},
        {"hle_scheduler = false\n", "", "LLE (host fibers)", false},
        {"hle_scheduler = false\n", "PSX_HLE_SCHEDULER=1", "HLE (deterministic TCB)", true},
        {"hle_scheduler = true\n", "PSX_HLE_SCHEDULER=0", "LLE (host fibers)", false},
    };
    for (const Case& c : cases) {
        write("game.toml", kTitle + "[runtime]\n" + c.runtime);
        ProgramRun r = shell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY PSX_RB_SELFCHECK=1 ") + c.env +
                             " $P --headless --exit-at-frame 5");
        EXPECT_TRUE(has(r.out, std::string("thread scheduler = ") + c.scheduler + " (PSX_HLE_SCHEDULER)"))
            << c.runtime << c.env << "\n"
            << r.out;
        EXPECT_EQ(has(r.out, "selfcheck disabled"), !c.selfcheck) << c.runtime << c.env << "\n" << r.out;
    }
}

// The title's guest-site lists reach the vsync-query replacement, the
// draw-distance and immediate tables and the netplay local viewport; a list
// that is not one of hex addresses refuses the start and names its key.
TEST_F(TitleRuntime, TitleSiteListsReachTheirTables) {
    write("game.toml",
          kTitle +
              "[runtime]\nvsync_query_horizon_sites = [\"0x80012340\", \"80012358\"]\n"
              "vsync_query_extra_horizon_sites = [\"0x80012400\"]\n"
              "draw_distance_clamp_sites = [\"0x80013000\"]\n"
              "immediate_sites = [\"0x80014000\", \"0x80014010\", \"0x80014020\"]\n"
              "[netplay]\nlocal_viewport_width_sites = [\"0x80015000\", \"0x80015008\"]\n"
              "local_viewport_rendering = \"native_wide\"\n");
    std::string log;
    ProgramRun r = ask_product(*this, "", "", {R"({"cmd":"vsync_query_hle"})"}, log);
    EXPECT_TRUE(has(r.out, "\"horizon_any\":1,")) << r.out << log;
    EXPECT_TRUE(has(r.out, "\"horizon_sites\":2,")) << r.out;
    EXPECT_TRUE(has(r.out, "\"extra_horizon_sites\":1,")) << r.out;
    EXPECT_TRUE(has(log, "psxvantro: 1 draw-distance clamp site(s), 3 immediate site(s)\n")) << log;
    EXPECT_TRUE(has(log, "psxvantro: netplay local viewport: 2 width site(s), native-wide rendering\n")) << log;

    // Without the lists the tables stay empty and nothing is said of them.
    write("game.toml", kTitle);
    r = ask_product(*this, "", "", {R"({"cmd":"vsync_query_hle"})"}, log);
    EXPECT_TRUE(has(r.out, "\"horizon_sites\":0,")) << r.out << log;
    EXPECT_FALSE(has(log, "immediate site(s)")) << log;
    EXPECT_FALSE(has(log, "netplay local viewport")) << log;

    struct Case {
        std::string tables;
        const char* line;
    } bad[] = {
        {"[runtime]\ndraw_distance_clamp_sites = \"0x80013000\"\n",
         "[runtime] draw_distance_clamp_sites must be a list of hex address strings"},
        {"[runtime]\nvsync_query_horizon_sites = [0x80012340]\n",
         "[runtime] vsync_query_horizon_sites must be a list of hex address strings"},
        {"[runtime]\nimmediate_sites = [\"0x80014000\", \"zz\"]\n",
         "config field 'runtime.immediate_sites': expected hex string, got 'zz'"},
        {"[netplay]\nlocal_viewport_rendering = \"wide\"\n",
         "[netplay] local_viewport_rendering must be \"native_wide\" or \"projection\""},
        {"[[netplay]]\nlocal_viewport_rendering = \"projection\"\n", "[netplay] must be a table"},
    };
    for (const Case& c : bad) {
        write("game.toml", kTitle + c.tables);
        ProgramRun b = run("--headless --exit-at-frame 5");
        EXPECT_EQ(b.status, 1) << c.tables << b.out;
        EXPECT_TRUE(has(b.out, "psxvantro: failed to load --game ")) << c.tables << b.out;
        EXPECT_TRUE(has(b.out, c.line)) << c.tables << b.out;
        EXPECT_FALSE(has(b.out, "executing from PC")) << c.tables << b.out;
    }
}

}  // namespace
