// The player's binary boots guest programs from a disc and its debug server
// drives the devices from outside: pad words pushed on both ports, a state
// saved and loaded while the memory card is answering a read, and a 24-bit
// display whose height changes holding its picture back in a window.
#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../disc/player_disc_util.h"
#include "tests/enhance/enhance_product_util.h"
#include "tests/xvfb_test_util.h"

namespace {

namespace fs = std::filesystem;
using enhance_test::debug_request;
using enhance_test::Product;
using enhance_test::wait_for;

// Guest RAM as bytes, through read_ram; empty when the run gave no answer.
std::vector<uint8_t> ram(int port, uint32_t addr, int len) {
    char line[96];
    std::snprintf(line, sizeof line, R"({"id":1,"cmd":"read_ram","addr":"0x%08X","len":%d})", addr, len);
    const nlohmann::json j = nlohmann::json::parse(debug_request(port, line), nullptr, false);
    std::vector<uint8_t> out;
    if (!j.is_object() || !j.contains("hex") || !j["hex"].is_string()) return out;
    const std::string hex = j["hex"];
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

long long word(int port, uint32_t addr) {
    const std::vector<uint8_t> b = ram(port, addr, 4);
    return b.size() == 4 ? (long long)(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24) : -1;
}

std::string hex(const std::vector<uint8_t>& b) {
    std::string s;
    char t[4];
    for (uint8_t v : b) std::snprintf(t, sizeof t, "%02X", v), s += t;
    return s;
}

// psxvantro from the scratch folder, headless unless `window` is the xvfb-run prefix.
Product start(const fs::path& dir, const std::string& extra = {}, const std::string& window = {}) {
    const fs::path log = dir / "run.log";
    return enhance_test::start_with_debug_server(
        [&](int port) {
            return "cd " + disc_test::q(dir) + " && exec " + window + "env " + (window.empty() ? "-u DISPLAY " : "") +
                "SDL_AUDIODRIVER=dummy PSX_NO_LAUNCHER=1 timeout -k 5 200 ./psxvantro --disc x.iso " +
                (window.empty() ? "--headless " : "") + extra + " --debug-port " + std::to_string(port) + " > " +
                disc_test::q(log) + " 2>&1";
        },
        log);
}

struct ProductRun {
    disc_test::ScratchDir scratch;
    Product p;
    ~ProductRun() {
        if (p.pid > 0) {
            ::kill(-p.pid, SIGKILL);
            p.finish();
        }
    }
    std::string log() const { return enhance_test::slurp(scratch.p / "run.log"); }
};

// The debug server's pad words reach the game through the frame's sampling:
// port 1's word shows in the pad's answer the next frames. The pad device
// exists on one port only, so a word pushed for port 2 is kept by the server
// but the game still finds no controller there, and port 1 keeps its own.
TEST(DeviceProduct, PushedPadWordsReachPortOneAndPortTwoStaysEmpty) {
    if (!disc_test::have_builtin_bios()) GTEST_SKIP() << "no built-in BIOS image";
    ProductRun r;
    ASSERT_TRUE(disc_test::make_player_disc(r.scratch.p, "sio_two_pads.exe", "SLUS_777.11"));
    r.p = start(r.scratch.p);
    ASSERT_GT(r.p.port, 0) << r.log();
    const int port = r.p.port;
    auto frames_pass = [&](int n) {
        const long long at = word(port, 0x80100010);
        return wait_for([&] { return !r.p.running() || word(port, 0x80100010) >= at + n; });
    };
    ASSERT_TRUE(frames_pass(10)) << r.log();
    EXPECT_EQ(hex(ram(port, 0x80100000, 5)), "FF415AFFFF") << "a digital pad, nothing pressed";
    EXPECT_EQ(hex(ram(port, 0x80100008, 5)), "FFFFFFFFFF") << "no controller: the line floats high";

    const std::string set =
        debug_request(port, R"({"id":2,"cmd":"set_input","port":2,"buttons":"EFFF","connected":1})");
    ASSERT_NE(set.find("\"ok\":true"), std::string::npos) << set;
    ASSERT_TRUE(frames_pass(5)) << r.log();
    EXPECT_EQ(hex(ram(port, 0x80100008, 5)), "FFFFFFFFFF");
    EXPECT_EQ(hex(ram(port, 0x80100000, 5)), "FF415AFFFF") << "port 2's word is not port 1's";
    EXPECT_EQ(enhance_test::count(debug_request(port, R"({"id":3,"cmd":"pad_status"})"), "override_p2"), 0xEFFF);

    debug_request(port, R"({"id":4,"cmd":"set_input","buttons":"BFFF"})");
    ASSERT_TRUE(frames_pass(5)) << r.log();
    EXPECT_EQ(hex(ram(port, 0x80100000, 5)), "FF415AFFBF") << "cross held on port 1";
    debug_request(port, R"({"id":5,"cmd":"clear_input"})");
    ASSERT_TRUE(frames_pass(5)) << r.log();
    EXPECT_EQ(hex(ram(port, 0x80100000, 5)), "FF415AFFFF") << "released again";
}

long long status_member(int port, const std::string& key) {
    return enhance_test::count(debug_request(port, R"({"id":9,"cmd":"savestate_status"})"), key);
}

// Waits until the state request of this generation is served; whether it succeeded.
bool served(const Product& p, long long generation) {
    wait_for([&] { return !p.running() || status_member(p.port, "generation") > generation; });
    return status_member(p.port, "last_ok") == 1;
}

// The guest reads a card sector without pause, so every state lands inside a
// transfer. Saved and loaded again later, each interrupted read finishes with
// the sector's bytes and the card's end byte: the port, the card's protocol
// position and the pending acknowledge all come back with the state.
TEST(DeviceProduct, AStateSavedDuringACardReadResumesTheRead) {
    if (!disc_test::have_builtin_bios()) GTEST_SKIP() << "no built-in BIOS image";
    ProductRun r;
    ASSERT_TRUE(disc_test::make_player_disc(r.scratch.p, "sio_card_reads.exe", "SLUS_777.12"));
    fs::create_directories(r.scratch.p / "cards");
    r.p = start(r.scratch.p, "--memcard-dir cards");
    ASSERT_GT(r.p.port, 0) << r.log();
    const int port = r.p.port;
    ASSERT_TRUE(wait_for([&] { return !r.p.running() || word(port, 0x80100000) >= 5; })) << r.log();
    ASSERT_EQ(word(port, 0x80100004), 0) << "bad reads before any state";
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        long long gen = status_member(port, "generation");
        ASSERT_NE(debug_request(port, R"({"id":4,"cmd":"savestate","op":"save","slot":1})").find("\"ok\":true"),
                  std::string::npos);
        ASSERT_TRUE(served(r.p, gen)) << r.log();
        const std::string txn = debug_request(port, R"({"id":5,"cmd":"card_txn_dump","count":1})");
        const long long good = word(port, 0x80100000);
        ASSERT_TRUE(wait_for([&] { return !r.p.running() || word(port, 0x80100000) >= good + 3 + round; })) << r.log();
        gen = status_member(port, "generation");
        ASSERT_NE(debug_request(port, R"({"id":6,"cmd":"savestate","op":"load","slot":1})").find("\"ok\":true"),
                  std::string::npos);
        ASSERT_TRUE(served(r.p, gen)) << r.log();
        const long long loaded = word(port, 0x80100000);
        ASSERT_TRUE(wait_for([&] { return !r.p.running() || word(port, 0x80100000) >= loaded + 3; })) << r.log();
        EXPECT_EQ(word(port, 0x80100004), 0) << "a read resumed from the state went wrong; at the save: " << txn;
    }
}

// In a window, each change of a 24-bit display's height holds presentation
// back for three frames; every other frame is shown.
TEST(DeviceProduct, ATwentyFourBitHeightChangeHoldsThreeFramesBack) {
    if (!disc_test::have_builtin_bios()) GTEST_SKIP() << "no built-in BIOS image";
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    ProductRun r;
    ASSERT_TRUE(disc_test::make_player_disc(r.scratch.p, "gpu_d24_height.exe", "SLUS_777.13"));
    r.p = start(r.scratch.p, "--renderer software", xvfb_test::xvfb_run(xvfb_test::Displays::Session, "1024x768"));
    ASSERT_GT(r.p.port, 0) << r.log();
    ASSERT_TRUE(wait_for([&] { return !r.p.running() || word(r.p.port, 0x80100004) >= 20; }, 150)) << r.log();
    const nlohmann::json ring =
        nlohmann::json::parse(debug_request(r.p.port, R"({"id":7,"cmd":"present_ring","n":120})"), nullptr, false);
    ASSERT_TRUE(ring.is_object() && ring["events"].is_array()) << ring.dump();
    std::vector<long long> frames;
    for (const auto& e : ring["events"]) frames.push_back(e[1].get<long long>());
    ASSERT_GE(frames.size(), 100u);
    int held = 0, other = 0;
    for (size_t i = 1; i < frames.size(); i++) {
        const long long gap = frames[i] - frames[i - 1];
        held += gap == 4;
        other += gap != 1 && gap != 4;
    }
    // Ten frames a change, three of them held: seven shown, then a gap of four.
    EXPECT_GE(held, 12) << ring.dump();
    EXPECT_EQ(other, 0) << ring.dump();
}

}  // namespace
