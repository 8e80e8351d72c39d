// Debug replies that report the machine's own records, asked twice while the
// product runs a program that uploads into VRAM and reads it back, switches
// threads and counts frames in a byte its game_options.toml names: each reply
// follows its subject between the two questions.
#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

struct DiagReplies : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("dr.iso", "dbg_replies.exe", "dr")) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        write_file(dir / "game_options.toml", "[[option]]\nname = \"frames\"\naddr = \"0x80100020\"\nsize = 1\nmax = 255\n");
    }
};

// The number after "key": in a reply, from the position given on.
long long member(const std::string& reply, const std::string& key, size_t from = 0) {
    const size_t at = reply.find("\"" + key + "\":", from);
    return at == std::string::npos ? -1ll : std::atoll(reply.c_str() + at + key.size() + 3);
}

TEST_F(DiagReplies, EachReplyFollowsTheRun) {
    Product p = start_with_debug_server(
        [&](int port) {
            return "cd " + quote(dir) + " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                   "PSX_RENDERER=software timeout -k 5 200 ./psxvantro --disc dr.iso --headless --debug-port " +
                   std::to_string(port) + " > run.log 2>&1";
        },
        dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const auto ask = [&](const char* cmd) { return debug_request(p.port, std::string("{\"cmd\":\"") + cmd + "\"}"); };
    poll_until(p, R"({"cmd":"c0_history"})", "total", 3);
    const std::string c0a = ask("c0_history"), ta = ask("thread_ctx_ring"), ga = ask("game_options"),
                      ha = ask("hr_counters");
    // A few frames later.
    std::string c0b, tb, gb;
    wait_for([&] {
        c0b = ask("c0_history");
        return !p.running() || member(c0b, "total") >= member(c0a, "total") + 5;
    });
    tb = ask("thread_ctx_ring"), gb = ask("game_options");
    const std::string hb = ask("hr_counters");
    const std::string a0 = ask("a0_history");
    ::kill(-p.pid, SIGTERM);
    p.finish();

    // Reads: the total grows, and each read returned what the frame before uploaded.
    EXPECT_GE(member(c0b, "total"), member(c0a, "total") + 5) << c0b;
    EXPECT_EQ(member(c0b, "w"), 2) << c0b;
    EXPECT_EQ(member(c0b, "y"), 500) << c0b;
    // Uploads: the run's first ones, each with the frame number the program wrote.
    ASSERT_GE(member(a0, "count"), 3) << a0;
    EXPECT_NE(a0.find("\"fw0\":\"0x00000001\""), std::string::npos) << a0;
    EXPECT_NE(a0.find("\"fw0\":\"0x00000002\""), std::string::npos) << a0;
    EXPECT_EQ(member(a0, "words"), 1) << a0;
    // Thread switches: a save and a restore per switch, more of them later.
    EXPECT_GT(member(tb, "total"), member(ta, "total")) << tb;
    EXPECT_NE(tb.find("\"op\":\"save\""), std::string::npos) << tb;
    EXPECT_NE(tb.find("\"op\":\"restore\""), std::string::npos) << tb;
    // The option's byte as guest RAM holds it now.
    EXPECT_EQ(member(gb, "count"), 1) << gb;
    EXPECT_NE(gb.find("\"name\":\"frames\""), std::string::npos) << gb;
    EXPECT_NE(member(ga, "cur"), member(gb, "cur")) << ga << "\n" << gb;
    // The scheduler's services: the program's register reads ask for them, the
    // vertical blank is the earliest deadline of some, most find nothing due.
    for (const char* c : {"service_request_mmio", "service_request_other", "deadline_vblank", "service_before_deadline"})
        EXPECT_GT(member(hb, c), member(ha, c)) << c << "\n" << ha << "\n" << hb;
    EXPECT_EQ(member(hb, "service_request_gpu_hold"), 0) << hb;  // no synchronous GPU hold in this machine
}

// The option's value goes to its saved-values file beside the cards at the end of a run,
// comes back loaded in the next, and is put back once the game has stored its own.
TEST_F(DiagReplies, GameOptionsAreSavedAndPutBackOnTheNextRun) {
    const auto command = [&](int port) {
        return "cd " + quote(dir) + " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
               "PSX_RENDERER=software timeout -k 5 200 ./psxvantro --disc dr.iso --headless --debug-port " +
               std::to_string(port) + " > run.log 2>&1";
    };
    const auto options_file = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".options") return e.path();
        return fs::path();
    };
    Product first = start_with_debug_server(command, dir / "run.log");
    ASSERT_GT(first.port, 0) << slurp(dir / "run.log");
    std::string go;
    wait_for([&] {
        go = debug_request(first.port, R"({"cmd":"game_options"})");
        return !first.running() || member(go, "cur") >= 20;
    });
    EXPECT_EQ(member(go, "have_file"), 0) << go;
    // A quit ends the run through its exit handlers, where the options are saved.
    debug_request(first.port, R"({"cmd":"quit"})");
    first.finish();
    EXPECT_NE(slurp(dir / "run.log").find("psxvantro: game options persistence armed (1 field(s)) -> "), std::string::npos) << slurp(dir / "run.log");
    const fs::path saved = options_file();
    ASSERT_FALSE(saved.empty()) << slurp(dir / "run.log");
    const std::string text = slurp(saved);
    EXPECT_EQ(text.rfind("format_version = 1\n\n[[value]]\nname = \"frames\"\naddr = \"0x80100020\"\nsize = 1\nvalue = ", 0), 0u) << text;

    Product second = start_with_debug_server(command, dir / "run.log");
    ASSERT_GT(second.port, 0) << slurp(dir / "run.log");
    wait_for([&] {
        go = debug_request(second.port, R"({"cmd":"game_options"})");
        return !second.running() || member(go, "applied") == 1;
    });
    debug_request(second.port, R"({"cmd":"quit"})");
    second.finish();
    EXPECT_EQ(member(go, "have_file"), 1) << go;
    EXPECT_EQ(member(go, "matched"), 1) << go;
    EXPECT_EQ(member(go, "loaded"), 1) << go;
    EXPECT_EQ(member(go, "applied"), 1) << go;
}

}  // namespace
