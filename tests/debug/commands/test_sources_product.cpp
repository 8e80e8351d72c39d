// What the debug server reads from the rest of a real run: the host audio
// pipe behind audio_stats, the frame numbers PGXP stamps on its store
// records with the store PC, and player 1's keyboard table in menu_host. The demo disc runs headless with the dummy audio device.
#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

struct SourcesProduct : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("demo.iso", "demo.exe", "demo"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    }
    // The replies to the requests once the run reached the frame.
    std::vector<std::string> ask_at(const std::string& env, long long frame, const std::vector<std::string>& lines,
                                    std::string* log) {
        Product p = start_with_debug_server(
            [&](int port) {
                return "cd " + quote(dir) +
                    " && exec env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_RENDERER=software PSX_X_DEBUG_PAUSE=1 " + env +
                    " timeout -k 5 200 ./psxvantro --disc demo.iso --headless --no-launcher --debug-port " +
                    std::to_string(port) + " > run.log 2>&1";
            },
            dir / "run.log");
        std::vector<std::string> replies;
        if (p.port > 0) {
            hold_at(p, frame);
            for (const std::string& l : lines) replies.push_back(debug_request(p.port, l));
            debug_request(p.port, R"({"cmd":"quit"})");
            p.finish();
        }
        *log = slurp(dir / "run.log");
        return replies;
    }
};

// The member's text in a reply ("key":text up to the next , or }).
std::string member(const std::string& reply, const std::string& key) {
    const size_t at = reply.find("\"" + key + "\":");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 3;
    return reply.substr(from, reply.find_first_of(",}", from) - from);
}

TEST_F(SourcesProduct, AudioStatsShowsTheHostPipe) {
    struct Case {
        const char* env;
        const char* active;
        const char* mode;
        const char* target_ms;
        const char* fast_resume_ms;
    } cases[] = {
        {"", "1", "\"bridge-pull\"", "180.0", "0.0"},
        {"PSX_X_AUDIO_FAST_RESUME=45", "1", "\"bridge-pull\"", "180.0", "45.0"},
        {"PSX_X_AUDIO_FAST_RESUME=on", "1", "\"bridge-pull\"", "180.0", "30.0"},
        // No pipe on the queued path: no target, no fast resume.
        {"PSX_X_AUDIO_FAST_RESUME=45 PSXVANTRO_AUDIO_LEGACY=1", "1", "\"legacy-push\"", "0.0", "0.0"},
    };
    for (const Case& c : cases) {
        std::string log;
        const auto r = ask_at(c.env, 60, {R"({"cmd":"audio_stats"})"}, &log);
        ASSERT_EQ(r.size(), 1u) << c.env << "\n" << log;
        const size_t out = r[0].find("\"out\":{");
        ASSERT_NE(out, std::string::npos) << r[0];
        const std::string o = r[0].substr(out, r[0].find('}', out) - out);
        EXPECT_EQ(member(o, "active"), c.active) << c.env << " " << o;
        EXPECT_EQ(member(o, "mode"), c.mode) << c.env << " " << o;
        EXPECT_EQ(member(o, "host_rate"), "44100") << c.env << " " << o;
        EXPECT_EQ(member(o, "target_ms"), c.target_ms) << c.env << " " << o;
        EXPECT_EQ(member(o, "fast_resume_ms"), c.fast_resume_ms) << c.env << " " << o;
        EXPECT_NE(member(r[0], "late_vblanks"), "") << r[0];
    }
}

TEST_F(SourcesProduct, PgxpStoreRecordsCarryTheFrameAndPcTheyWereMadeAt) {
    write_file(dir / "game.toml", slurp(dir / "game.toml") + "[video]\ngeometry_correction = true\n");
    std::string log;
    const auto r = ask_at("", 420, {R"({"cmd":"frame"})", R"({"cmd":"pgxp_store_ring","count":64})"}, &log);
    ASSERT_EQ(r.size(), 2u) << log;
    ASSERT_NE(log.find("geometry correction on"), std::string::npos) << log;
    const long long now = count(r[0], "frame");
    ASSERT_GE(now, 420) << r[0];
    ASSERT_GT(count(r[1], "count"), 0) << r[1];
    // Every record of the newest stores was made while the program ran: it
    // starts at about frame 358, and the run goes on between the two requests.
    int records = 0;
    for (size_t at = r[1].find("\"f\":"); at != std::string::npos; at = r[1].find("\"f\":", at + 1)) {
        const long long f = std::atoll(r[1].c_str() + at + 4);
        EXPECT_GE(f, 350) << r[1].substr(at, 80);
        EXPECT_LE(f, now + 120) << r[1].substr(at, 80);
        // And at the store's own PC, in the program's text.
        const unsigned long pc = std::strtoul(member(r[1].substr(at), "pc").c_str() + 1, nullptr, 16);
        EXPECT_GE(pc, 0x80010000ul) << r[1].substr(at, 80);
        EXPECT_LT(pc, 0x80010800ul) << r[1].substr(at, 80);
        records++;
    }
    EXPECT_EQ(records, count(r[1], "count"));
}

TEST_F(SourcesProduct, MenuHostShowsPlayerOnesCrossKeyFromTheKeybindsFile) {
    struct Case {
        const char* key;
        const char* scancode;  // SDL's
    } cases[] = {{"X", "27"}, {"K", "14"}, {"None", "0"}};
    for (const Case& c : cases) {
        write_file(dir / "keybinds.ini", std::string("[player1]\ncross = ") + c.key + "\n");
        std::string log;
        const auto r = ask_at("", 10, {R"({"cmd":"menu_host"})"}, &log);
        ASSERT_EQ(r.size(), 1u) << log;
        EXPECT_EQ(member(r[0], "p1_cross_scancode"), c.scancode) << c.key << " " << r[0];
    }
}

}  // namespace
