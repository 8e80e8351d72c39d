// Debug replies that report the machine's own records, asked twice while the
// product runs a program that uploads into VRAM and reads it back, switches
// threads and counts frames in a byte its game_options.toml names: each reply
// follows its subject between the two questions.
#include <nlohmann/json.hpp>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

struct DiagReplies : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("dr.iso", "dbg_replies.exe", "dr"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        write_file(dir / "game_options.toml",
                   "[[option]]\nname = \"frames\"\naddr = \"0x80100020\"\nsize = 1\nmax = 255\n");
    }
};

// The number after "key": in a reply, from the position given on.
long long member(const std::string& reply, const std::string& key, size_t from = 0) {
    const size_t at = reply.find("\"" + key + "\":", from);
    return at == std::string::npos ? -1ll : std::atoll(reply.c_str() + at + key.size() + 3);
}

// The product on the disc in dir, headless, with its debug server.
Product start_headless(const fs::path& dir, const std::string& disc) {
    return start_with_debug_server(
        [&](int port) {
            return "cd " + quote(dir) +
                " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                "PSX_RENDERER=software timeout -k 5 200 ./psxvantro --disc " +
                disc + " --headless --debug-port " + std::to_string(port) + " > run.log 2>&1";
        },
        dir / "run.log");
}

TEST_F(DiagReplies, EachReplyFollowsTheRun) {
    Product p = start_headless(dir, "dr.iso");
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
    // The byte wraps every 256 frames, so one later answer may meet the first's
    // value again: the reply follows the run once some later answer differs.
    tb = ask("thread_ctx_ring");
    wait_for([&] {
        gb = ask("game_options");
        return !p.running() || member(gb, "cur") != member(ga, "cur");
    });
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
    for (const char* c :
         {"service_request_mmio", "service_request_other", "deadline_vblank", "service_before_deadline"})
        EXPECT_GT(member(hb, c), member(ha, c)) << c << "\n" << ha << "\n" << hb;
    // The program sends nothing by GPU DMA: the CPU is never held for the GPU.
    EXPECT_EQ(member(hb, "service_request_gpu_hold"), 0) << hb;
    EXPECT_EQ(member(hb, "dma_holds"), 0) << hb;
}

// The option's value goes to its saved-values file beside the cards at the end of a run,
// comes back loaded in the next, and is put back once the game has stored its own.
TEST_F(DiagReplies, GameOptionsAreSavedAndPutBackOnTheNextRun) {
    const auto command = [&](int port) {
        return "cd " + quote(dir) +
            " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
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
    EXPECT_NE(slurp(dir / "run.log").find("psxvantro: game options persistence armed (1 field(s)) -> "),
              std::string::npos)
        << slurp(dir / "run.log");
    const fs::path saved = options_file();
    ASSERT_FALSE(saved.empty()) << slurp(dir / "run.log");
    const std::string text = slurp(saved);
    EXPECT_EQ(
        text.rfind("format_version = 1\n\n[[value]]\nname = \"frames\"\naddr = \"0x80100020\"\nsize = 1\nvalue = ", 0),
        0u)
        << text;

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

// Options with long names, a quote among them, and more of them than the
// reply once had room for: each comes back whole and escaped, in file order.
TEST_F(DiagReplies, GameOptionsComeWholeHoweverLongTheirNames) {
    std::string toml;
    const std::string stem(150, 'n');
    for (int i = 0; i < 40; i++)
        toml += "[[option]]\nname = \"say \\\"" + std::to_string(i) + "\\\" " + stem + "\"\naddr = \"0x" +
            std::to_string(80100100 + i * 2) + "\"\nsize = 1\n";
    write_file(dir / "game_options.toml", toml);
    Product p = start_headless(dir, "dr.iso");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    std::string go;
    wait_for([&] {
        go = debug_request(p.port, R"({"cmd":"game_options","id":5})");
        return !p.running() || member(go, "count") == 40;
    });
    ::kill(-p.pid, SIGTERM);
    p.finish();
    const nlohmann::json r = nlohmann::json::parse(go, nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << go.substr(0, 400);
    ASSERT_EQ(r["go"]["count"], 40) << go.substr(0, 400);
    ASSERT_EQ(r["go"]["fields"].size(), 40u) << go.substr(go.size() - 400);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(r["go"]["fields"][i]["name"], "say \"" + std::to_string(i) + "\" " + stem) << i;
}

// A program that uploads into VRAM by GPU slice and block DMA every frame:
// the hold counters move with its transfers and the hold ring lists each one
// as it was sent.
struct GpuHoldReplies : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("gh.iso", "dbg_gpu_hold.exe", "gh"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    }
};

TEST_F(GpuHoldReplies, CountersAndRingFollowTheTransfers) {
    Product p = start_headless(dir, "gh.iso");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const auto ask = [&](const std::string& line) { return debug_request(p.port, line); };
    std::string ha, hb;
    wait_for([&] {
        ha = ask(R"({"cmd":"hr_counters"})");
        return !p.running() || member(ha, "dma_holds") >= 4;
    });
    wait_for([&] {
        hb = ask(R"({"cmd":"hr_counters","frames":8})");
        return !p.running() || member(hb, "dma_holds") >= member(ha, "dma_holds") + 10;
    });
    const std::string ring = ask(R"({"cmd":"dma_hold_ring","count":16})"), stats = ask(R"({"cmd":"dma_hold_stats"})");
    ::kill(-p.pid, SIGTERM);
    p.finish();

    // Two holds a frame, 4 + 8 words, 2 + 1 blocks; nothing inside exception handling.
    const long long holds = member(hb, "dma_holds") - member(ha, "dma_holds");
    ASSERT_GE(holds, 10) << ha << "\n" << hb;
    const long long words = member(hb, "dma_hold_words") - member(ha, "dma_hold_words");
    EXPECT_GE(words, 4 * holds) << hb;
    EXPECT_LE(words, 8 * holds) << hb;
    EXPECT_GT(member(hb, "dma_hold_cycles") - member(ha, "dma_hold_cycles"), words) << hb;
    EXPECT_EQ(member(hb, "dma_exc_holds"), 0) << hb;
    // Each hold asks for at least its drain; the catch-ups inside are a part of those.
    const long long asked = member(hb, "service_request_gpu_hold") - member(ha, "service_request_gpu_hold");
    EXPECT_GE(asked, holds) << hb;
    EXPECT_LE(member(hb, "service_gpu_hold_implicit"), member(hb, "service_request_gpu_hold")) << hb;
    // The per-frame history shows the frame's pair.
    const nlohmann::json h = nlohmann::json::parse(hb, nullptr, false);
    ASSERT_TRUE(h.is_object() && h["history"].is_array() && !h["history"].empty()) << hb;
    ASSERT_EQ(h["fields"][49], "dma_holds");
    bool pair = false;
    for (const auto& r : h["history"]) pair |= r["counts"][49] == 2 && r["counts"][52] == 12 && r["counts"][53] == 3;
    EXPECT_TRUE(pair) << hb;

    // The ring: the newest 16 holds, oldest first, alternating the two uploads.
    const nlohmann::json rj = nlohmann::json::parse(ring, nullptr, false);
    ASSERT_TRUE(rj.is_object() && rj["entries"].is_array()) << ring;
    ASSERT_EQ(rj["emitted"], 16) << ring;
    EXPECT_GE(rj["total"].get<long long>(), member(hb, "dma_holds")) << ring;
    EXPECT_GE(member(stats, "count"), rj["total"].get<long long>()) << stats;  // asked later
    const auto& e = rj["entries"];
    EXPECT_EQ(e[15]["seq"].get<long long>(), rj["total"].get<long long>() - 1) << ring;
    std::string kick[2];  // each upload's CHCR store, in the program's text
    for (size_t i = 0; i < e.size(); ++i) {
        const auto& r = e[i];
        const bool slice = r["madr"] == "0x00100100";
        EXPECT_TRUE(slice || r["madr"] == "0x00100200") << r;
        EXPECT_EQ(r["words"], slice ? 4 : 8) << r;
        EXPECT_EQ(r["steps"], slice ? 2 : 1) << r;
        EXPECT_GT(r["held_cycles"].get<long long>(), r["words"].get<long long>()) << r;
        EXPECT_EQ(r["in_exc"], 0) << r;
        EXPECT_EQ(r["still_active"], 0) << r;  // the bus is back when the CPU goes on
        if (i) {
            EXPECT_NE(r["madr"], e[i - 1]["madr"]) << ring;
            EXPECT_GE(r["frame"].get<long long>(), e[i - 1]["frame"].get<long long>()) << ring;
            EXPECT_GT(r["cycle"].get<unsigned long long>(), e[i - 1]["cycle"].get<unsigned long long>()) << ring;
        }
        std::string& k = kick[slice ? 0 : 1];
        if (k.empty()) k = r["kick_pc"];
        EXPECT_EQ(r["kick_pc"], k) << r;
        const unsigned long pc = std::stoul(k, nullptr, 16);
        EXPECT_TRUE(pc >= 0x80010000ul && pc < 0x80020000ul) << r;
    }
}

}  // namespace
