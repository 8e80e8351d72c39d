// Guest programs that drive SIO0 byte by byte under psxv-dev run-exe: a card
// save that reaches the card file, a save loop killed at random moments, and
// the port's handoff log of the card's interrupt-mask bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>

#include "psx_sio.h"
#include <nlohmann/json.hpp>

#include "tests/enhance/enhance_product_util.h"
#include "tests/host/host_test_util.h"

using host_test::read_file;
using host_test::run_capture;
using host_test::ScratchDir;

namespace {

const std::string kDev = PSXV_DEV_BIN;
std::string guest(const char* stem) { return std::string(PSXV_GUEST_DIR) + "/" + stem + ".exe"; }

TEST(SioGuest, FormatRefusesAnExistingCardWithoutOverwrite) {
    ScratchDir dir;
    const std::string card = dir.file("c.mcd");
    std::string said;
    ASSERT_EQ(run_capture({kDev, "memcard", "format", card}, &said), 0);
    EXPECT_NE(said.find("wrote a blank card"), std::string::npos) << said;
    const std::string blank = read_file(card);
    ASSERT_EQ(blank.size(), MEMCARD_BYTES);
    // The header frame ends in a checksum, the XOR of its first 127 bytes. With only 'M' (0x4D)
    // and 'C' (0x43) set, that is 0x0E.
    EXPECT_EQ(blank.substr(0, 2), "MC");
    EXPECT_EQ(uint8_t(blank[127]), 0x0E);
    // The contents are deliberately no card at all: format must refuse because the file exists,
    // not because it recognises a card.
    host_test::write_file(card, "somebody's saves");
    EXPECT_EQ(run_capture({kDev, "memcard", "format", card}, nullptr), 1);
    EXPECT_EQ(read_file(card), "somebody's saves");
    // A file that is not a card is no summary: status 1, as for a missing one.
    said.clear();
    EXPECT_EQ(run_capture({kDev, "memcard", "summary", card}, &said), 1);
    EXPECT_NE(said.find("\"valid\":0"), std::string::npos) << said;
    EXPECT_EQ(run_capture({kDev, "memcard", "summary", dir.file("none.mcd")}, nullptr), 1);
    EXPECT_EQ(run_capture({kDev, "memcard", "format", card, "--overwrite"}, nullptr), 0);
    // Formatting gives the same bytes each time, so the first blank image can be compared with the
    // second.
    EXPECT_EQ(read_file(card), blank);
    EXPECT_EQ(run_capture({kDev, "memcard", "summary", card}, nullptr), 0);
}

TEST(SioGuest, ProgramSavesASectorThroughTheByteProtocol) {
    ScratchDir dir;
    const std::string card = dir.file("c.mcd"), result = dir.file("r.bin");
    ASSERT_EQ(run_capture({kDev, "memcard", "format", card}, nullptr), 0);
    const std::string blank = read_file(card);
    std::string out;
    // The guest leaves its findings in eight bytes at 0x80100000, which the run dumps to a file
    // once it ends. The card file is read only after that.
    ASSERT_EQ(run_capture({kDev, "run-exe", guest("sio_card_save"), "--regs", "--cycles", "200000000", "--memcard1",
                           card, "--pad", "0:bfff", "--ram-dump", "0x80100000:8:" + result},
                          &out),
              0)
        << out;
    const std::string r = read_file(result);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(uint8_t(r[0]), 0x47) << "the save's end byte";
    EXPECT_EQ(uint8_t(r[1]), 0x4E) << "a wrong checksum";
    EXPECT_EQ(uint8_t(r[2]), 0x47) << "the read-back's end byte";
    EXPECT_EQ(r[3], 1) << "the read-back matches";
    EXPECT_EQ(uint8_t(r[4]), 0x41) << "a digital pad";
    // The pad sends the low byte first and a held button reads as 0. 0xFF and then 0xBF make
    // 0xBFFF, with only bit 14, cross, clear.
    EXPECT_EQ(uint8_t(r[5]) | uint8_t(r[6]) << 8, 0xBFFF) << "cross held by the pad script";
    EXPECT_EQ(r[7], 4) << "every poll byte but the last acknowledged";
    const std::string img = read_file(card);
    ASSERT_EQ(img.size(), MEMCARD_BYTES);
    // Sector 64 starts at byte 64 * 128 = 8192. The pattern wraps at 256: byte 0 is 0x35, and byte
    // 29 is 29 * 7 + 53 = 256, stored as 0. A shifted or repeated run of bytes would therefore
    // show.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(uint8_t(img[64 * 128 + i]), uint8_t(i * 7 + 0x35)) << i;
    EXPECT_EQ(img.substr(65 * 128, 128), blank.substr(65 * 128, 128)) << "the refused sector is untouched";
    EXPECT_EQ(img.substr(0, 64 * 128), blank.substr(0, 64 * 128));
}

TEST(SioGuest, SyncSwitchMakesPadAnswersReadableAtOnce) {
    ScratchDir dir;
    const std::string result = dir.file("r.bin");
    auto run = [&](bool sync) {
        std::vector<std::string> env_s;
        // A value inherited from the caller's environment is dropped first, or the paced run could
        // be switched to sync without notice.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("PSX_SIO_PAD_SYNC_RX=", 0) != 0) env_s.push_back(*e);
        if (sync) env_s.push_back("PSX_SIO_PAD_SYNC_RX=1");
        std::vector<char*> envp;
        // The pointers are taken only once env_s is complete. Adding to it later could move the
        // strings and leave envp pointing at freed memory.
        for (auto& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string out;
        // This is an EXPECT because gtest's ASSERT macros return without a value, which a lambda
        // returning a string cannot do.
        EXPECT_EQ(run_capture({kDev, "run-exe", guest("sio_sync_rx"), "--cycles", "2000000", "--ram-dump",
                               "0x80100000:2:" + result},
                              &out, 60, envp.data()),
                  0)
            << out;
        return read_file(result);
    };
    const std::string paced = run(false), sync = run(true);
    ASSERT_EQ(sync.size(), 2u);
    EXPECT_EQ(uint8_t(sync[1]), 0x41) << "the ID is there before any time passed";
    ASSERT_EQ(paced.size(), 2u);
    EXPECT_NE(uint8_t(paced[1]), 0x41) << "paced, the byte is still being clocked out";
}

TEST(SioGuest, SaveKilledAtAnyMomentLeavesTheCardWhole) {
    ScratchDir dir;
    const std::string card = dir.file("c.mcd");
    ASSERT_EQ(run_capture({kDev, "memcard", "format", card}, nullptr), 0);
    const std::string blank = read_file(card);
    // The fixed seed repeats the same delays on the same library, but where the guest stands when
    // the kill lands still depends on the machine.
    std::mt19937 rng(99);
    int rounds = 0, saved = 0, longest_ms = 120;
    const auto start = std::chrono::steady_clock::now();
    // Twelve rounds run in any case. After that the loop goes on only while no save has been seen,
    // and starts no new round past 40 seconds. The longest delay then grows 240, 480, 960, 1920
    // and stays at 3000 ms.
    while (rounds < 12 || (saved == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(40))) {
        // A slow or loaded machine may not reach the save in the first rounds' time: wait longer each round until one does.
        if (rounds >= 12 && saved == 0) longest_ms = std::min(longest_ms * 2, 3000);
        std::uniform_int_distribution<int> delay_ms(5, longest_ms);
        std::vector<std::string> args = {kDev,         "run-exe", guest("sio_card_loop"), "--cycles", "100000000000",
                                         "--memcard1", card};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
        // SIGKILL cannot be caught, so the program gets no chance to finish or tidy up a write.
        // The wait below ensures it is gone before the card is read.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string img = read_file(card);
        ASSERT_EQ(img.size(), MEMCARD_BYTES) << "round " << rounds;
        const std::string sector = img.substr(64 * 128, 128);
        const char first = sector[0];
        // A finished save fills the sector with a single value, so two different bytes in it mean
        // that a write was cut in half.
        ASSERT_TRUE(sector.find_first_not_of(first) == std::string::npos) << "a torn sector in round " << rounds;
        ASSERT_TRUE(sector == blank.substr(64 * 128, 128) || uint8_t(first) == 0xAA || uint8_t(first) == 0xBB);
        // The card is not formatted again between rounds, so once a save has landed the later
        // rounds count as well. The test only needs the number to be above zero.
        saved += sector != blank.substr(64 * 128, 128);
        EXPECT_EQ(img.substr(0, 64 * 128), blank.substr(0, 64 * 128));
        ++rounds;
    }
    EXPECT_GT(saved, 0) << "no save reached the file";
}

// After a card transfer, every write of the interrupt mask that turns the
// port's bit on or off is logged with the mask it left; writes that leave
// the bit as it was are not.
TEST(SioGuest, CardInterruptBitChangesAreLoggedAtTheMaskWrite) {
    ScratchDir dir;
    const std::string log = dir.file("run.log");
    enhance_test::Product p = enhance_test::start_with_debug_server(
        [&](int port) {
            // The time limit ends the run even if the test itself stops before it can kill the
            // program. The output goes to the log, which the failure messages print.
            return "exec timeout 60 '" + kDev + "' run-exe '" + guest("sio_card_imask") +
                "' --cycles 3000000000 --debug-port " + std::to_string(port) + " > '" + log + "' 2>&1";
        },
        log);
    ASSERT_GT(p.port, 0) << read_file(log);
    // The guest stores 1 at this address when it is done, and RAM is shown in little-endian byte
    // order, hence 01000000. A program that has died also ends the wait.
    enhance_test::wait_for([&] {
        return !p.running() ||
            enhance_test::debug_request(p.port, R"({"id":1,"cmd":"read_ram","addr":"0x80100000","len":4})")
                .find("\"hex\":\"01000000\"") != std::string::npos;
    });
    // With exceptions off, a broken or empty answer parses to a discarded value, not an object, so
    // the check below fails with the log and the test does not throw. The log is fetched before
    // the kill because the program itself has to answer.
    const nlohmann::json h = nlohmann::json::parse(
        enhance_test::debug_request(p.port, R"({"id":2,"cmd":"card_handoff","count":64})"), nullptr, false);
    ::kill(-p.pid, SIGKILL);
    p.finish();
    ASSERT_TRUE(h.is_object()) << read_file(log);
    EXPECT_EQ(h["armed"], 1) << "the card was addressed";
    std::vector<std::pair<std::string, std::string>> mask_entries;
    for (const auto& e : h["entries"]) {
        const std::string kind = e["kind"];
        if (kind == "b7_set" || kind == "b7_clear") mask_entries.emplace_back(kind, e["imask"]);
    }
    // The bit is 0x80. The write that sets it leaves 0x480, with bit 10 on as well, and the later
    // one leaves 0. An extra entry for a write that left the bit alone would break this
    // comparison.
    const std::vector<std::pair<std::string, std::string>> want = {{"b7_set", "0x480"}, {"b7_clear", "0x000"}};
    EXPECT_EQ(mask_entries, want) << h.dump();
}

}  // namespace
