// Guest programs under psxv-dev run-exe time the bus and the DMA controller
// with a root counter, as console programs do, and read back what registers
// keep; the figures are the console's.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs a guest program and returns its result words at 0x80100000.
std::vector<uint32_t> run_words(const std::string& stem, int words, nlohmann::json* regs = nullptr,
                                std::string* stats = nullptr) {
    const fs::path dir = fs::temp_directory_path() / ("psxv_" + stem + "_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path dump = dir / "out.bin", out = dir / "regs.json", err = dir / "stats.txt";
    const std::string cmd = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR + "/" + stem +
        ".exe' --regs --stats --cycles 20000000 --ram-dump 0x80100000:" + std::to_string(4 * words) + ":" +
        dump.string() + " > '" + out.string() + "' 2> '" + err.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    if (stats) {
        std::ifstream ef(err);
        *stats = std::string((std::istreambuf_iterator<char>(ef)), std::istreambuf_iterator<char>());
    }
    std::ifstream rf(out);
    std::stringstream ss;
    ss << rf.rdbuf();
    if (regs) *regs = nlohmann::json::parse(ss.str(), nullptr, false);
    std::ifstream df(dump, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(df)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    std::vector<uint32_t> w;
    for (size_t i = 0; i + 3 < b.size(); i += 4)
        w.push_back(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24);
    return w;
}

// Within 2 % of the console's figure.
void expect_near(double got, double console, const std::string& what) {
    EXPECT_NEAR(got, console, console * 0.02) << what;
}

// Cycles of one load: 64 loads took `extra` cycles more than 64 nops.
double per_load(uint32_t extra) { return 1.0 + extra / 64.0; }

TEST(GuestBusTiming, LoadsFromEachRegionTakeTheConsolesCycles) {
    nlohmann::json regs;
    const std::vector<uint32_t> w = run_words("bus_times", 58, &regs);
    ASSERT_EQ(w.size(), 58u);
    ASSERT_TRUE(regs.is_object());
    EXPECT_EQ(regs["stop"], "pc_zero");
    // Byte, halfword, word, with the delay registers the BIOS sets at boot.
    // A ROM byte averages 7.6 cycles on the console; whole bus cycles make it 7.
    struct Row {
        const char* region;
        int first;
        double console[3];
    } rows[] = {
        {"BIOS ROM", 0, {7.0, 12.9, 24.9}},
        {"expansion 2", 3, {11.0, 26.0, 56.0}},
        {"CD-ROM", 6, {8.0, 14.0, 26.0}},
        {"sound unit", 9, {18.0, 18.0, 39.0}},
        {"main RAM", 12, {5.0, 5.0, 5.0}},
        // Inside the CPU: the load's own cycle (the console: 1.05/1.01/0.94 and 0.95/1.09/1.09).
        {"scratchpad", 20, {1.0, 1.0, 1.0}},
        {"cache control", 23, {1.0, 1.0, 1.0}},
        // Behind the bridge like the I/O page's devices (the console: 6.07/6.01/9.95).
        {"expansion 3", 30, {6.0, 6.0, 10.0}},
        // The I/O page's registers answer in three cycles at every width (the
        // console: from 2.92 to 3.18), faster than main RAM.
        {"DPCR", 33, {3.0, 3.0, 3.0}},
        {"pad port status", 36, {3.0, 3.0, 3.0}},
        {"serial port status", 39, {3.0, 3.0, 3.0}},
        {"RAM size", 42, {3.0, 3.0, 3.0}},
        {"I_STAT", 45, {3.0, 3.0, 3.0}},
        {"counter 0 value", 48, {3.0, 3.0, 3.0}},
        {"GPUSTAT", 51, {3.0, 3.0, 3.0}},
        {"MDEC status", 54, {3.0, 3.0, 3.0}},
    };
    const char* width[] = {"8-bit", "16-bit", "32-bit"};
    for (const Row& r : rows)
        for (int k = 0; k < 3; ++k)
            expect_near(per_load(w[r.first + k]), r.console[k], std::string(r.region) + " " + width[k]);
    // A longer floating-release time in the common delay slows the ROM's first
    // bus cycle and its recovery the following ones: 9, 17 and 33 cycles.
    EXPECT_NEAR(per_load(w[15]), 9.0, 0.05);
    EXPECT_NEAR(per_load(w[16]), 17.0, 0.05);
    EXPECT_NEAR(per_load(w[17]), 33.0, 0.05);
    // With no device fitted an expansion read finds what the slow bus last
    // carried: the sound unit's control register, then a store nothing took.
    EXPECT_EQ(w[18], 0xC001u);
    EXPECT_EQ(w[19], 0x5AA5C33Cu);
    // Expansion 2 floats high whatever the bus carried before.
    EXPECT_EQ(w[26], 0xFFFFFFFFu);
    EXPECT_EQ(w[27], 0xFFFFu);
    // An LWL and LWR pair at the sound unit's odd halfword reads one half of
    // each of two words: together one word's time (the console: 38.94), not
    // two whole words (78).
    expect_near(1.0 + w[57] / 64.0, 38.94, "sound unit LWL+LWR pair");
    // The CD-ROM's 8-bit bus: a halfword store writes both bytes to the index
    // register, the second last; a word read gives its status four times.
    for (const auto& [word, index] : {std::pair{28, 2u}, std::pair{29, 0u}}) {
        const uint32_t v = w[word], b = v & 0xFFu;
        EXPECT_EQ(v, b * 0x01010101u) << std::hex << v;
        EXPECT_EQ(b & 3u, index) << std::hex << v;
    }
}

// Stores wait in the CPU's write queue for the bus; the delay registers give
// each region's write time as they give its read time, with the write delay
// and the hold time. Main RAM and the registers without a delay register
// take a store at once.
TEST(GuestBusTiming, StoresHoldTheBusAsTheDelayRegistersSetAndQueueFour) {
    nlohmann::json regs;
    const std::vector<uint32_t> w = run_words("bus_stores", 14, &regs);
    ASSERT_EQ(w.size(), 14u);
    ASSERT_TRUE(regs.is_object());
    EXPECT_EQ(regs["stop"], "pc_zero");
    const struct {
        const char* what;
        int word;
        double cycles;
    } cases[] = {
        {"BIOS ROM 8-bit", 0, 18},    {"BIOS ROM 16-bit", 1, 35},    {"BIOS ROM 32-bit", 2, 69},
        {"expansion 2 8-bit", 3, 12}, {"expansion 2 16-bit", 4, 28}, {"expansion 2 32-bit", 5, 60},
        {"sound unit 8-bit", 6, 5},   {"sound unit 16-bit", 7, 5},   {"sound unit 32-bit", 8, 13},
        {"CD-ROM 8-bit", 9, 8},       {"main RAM", 10, 1},           {"I_MASK", 11, 1},
    };
    // Within a quarter cycle: the counter read's block is charged before it
    // waits for the queue, so a few cycles of the wait are already paid.
    for (const auto& c : cases) EXPECT_NEAR(per_load(w[c.word]), c.cycles, 0.25) << c.what;
    // Four stores go into the queue and out while the nops run; the next four
    // each wait for the bus time (12 cycles) of the one four ahead.
    EXPECT_LE(w[12], 8u) << "four queued stores cost the CPU nothing more";
    EXPECT_NEAR(double(w[13]) - double(w[12]), 4 + 4 * 12, 2) << "a full queue holds the CPU";
}

// A state saved while the slow bus holds a value gives it back: the read
// after the load finds what the uncut run found.
TEST(GuestBusTiming, TheSlowBusValueLivesInTheStateImage) {
    const fs::path dir = fs::temp_directory_path() / ("psxv_open_bus_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string exe = std::string(PSXV_GUEST_DIR) + "/open_bus_state.exe";
    const fs::path state = dir / "cut.state", dump = dir / "out.bin";
    auto run = [&](const std::string& extra) {
        const std::string cmd = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + exe + "' " + extra +
            " --ram-dump 0x80100000:8:'" + dump.string() + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream df(dump, std::ios::binary);
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(df)), std::istreambuf_iterator<char>());
        std::vector<uint32_t> out;
        for (size_t i = 0; i + 3 < b.size(); i += 4)
            out.push_back(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 |
                          uint32_t(b[i + 3]) << 24);
        return out;
    };
    const std::vector<uint32_t> whole = run("--cycles 40000000");
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[1], 1u);
    EXPECT_EQ(whole[0], 0x5AA5C33Cu);
    const std::vector<uint32_t> cut = run("--cycles 3000000 --save-state '" + state.string() + "'");
    ASSERT_EQ(cut.size(), 2u);
    ASSERT_EQ(cut[1], 0u) << "the first run must stop inside the spin";
    const std::vector<uint32_t> resumed = run("--cycles 40000000 --load-state '" + state.string() + "'");
    ASSERT_EQ(resumed.size(), 2u);
    EXPECT_EQ(resumed[1], 1u);
    EXPECT_EQ(resumed[0], whole[0]);
    fs::remove_all(dir);
}

// Each case: the register after the store; a store that kept only its own 8
// or 16 bits would leave the rest of it 0.
TEST(GuestBusTiming, NarrowStoresWriteWholeRegisters) {
    nlohmann::json regs;
    const std::vector<uint32_t> w = run_words("narrow_stores", 6, &regs);
    ASSERT_EQ(w.size(), 6u);
    ASSERT_TRUE(regs.is_object());
    EXPECT_EQ(regs["stop"], "pc_zero");
    const struct {
        const char* what;
        uint32_t whole;
    } cases[] = {
        {"DMA address, byte 0", 0x00123456u},      {"DMA address, byte 1", 0x00123400u},
        {"DICR, halfword 0", 0x00840000u},         {"I_MASK, byte 0", 0x00000401u},
        {"counter 2 target, byte 0", 0x00001234u}, {"sound unit control, byte 0", 0x0000C001u},
    };
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w[i], cases[i].whole) << cases[i].what;
}

// What a register reads back after 0x12345678 went to it in a store of one
// width, read with a load of another; the console's figures. A 16-bit
// register's word read shows in its upper half what the store drove there.
TEST(GuestBusTiming, RegistersReadBackWhatTheirWidthAndTheBusLeave) {
    nlohmann::json regs;
    const struct {
        const char* what;
        uint32_t console;
    } cases[] = {
        {"I_MASK: sb, lw", 0x12340678u},
        {"I_MASK: sh, lw", 0x12340678u},
        {"I_MASK: sw, lw", 0x12340678u},
        {"I_MASK: sb, lhu", 0x678u},
        {"I_MASK: sb, lbu", 0x78u},
        {"counter 0 target: sb, lw", 0x12345678u},
        {"counter 0 target: sh, lw", 0x12345678u},
        {"counter 0 target: sh, lhu", 0x5678u},
        {"DMA 0 address: sb, lw", 0x345678u},
        {"pad port mode: sb, lw", 0x38u},
        {"pad port mode: sw, lw", 0x38u},
        {"pad port mode: sh, lhu", 0x38u},
        {"pad port mode: sb, lbu", 0x38u},
        {"second port mode: sh, lw", 0x78u},
        {"second port mode: sw, lw", 0x78u},
        {"second port mode: sh, lhu", 0x78u},
        {"expansion 3: sb, lw", 0xFF785678u},
        {"expansion 3: sh, lw", 0xFF785678u},
        {"expansion 3: sw, lw", 0xFF341234u},
        {"expansion 3: sb, lhu", 0xFF78u},
        {"expansion 3: sb, lbu", 0x78u},
        {"second port control: sb, lhu", 0u},
        {"second port control: sh, lhu", 0u},
    };
    constexpr int n = int(std::size(cases));
    const std::vector<uint32_t> w = run_words("io_widths", n, &regs);
    ASSERT_EQ(w.size(), size_t(n));
    ASSERT_TRUE(regs.is_object());
    EXPECT_EQ(regs["stop"], "pc_zero");
    for (int i = 0; i < n; ++i) EXPECT_EQ(w[i], cases[i].console) << cases[i].what << ": 0x" << std::hex << w[i];
}

TEST(GuestBusTiming, TransfersTakeTheirTimeByChannelAndMode) {
    nlohmann::json regs;
    std::string stats;
    const std::vector<uint32_t> w = run_words("dma_times", 17, &regs, &stats);
    ASSERT_EQ(w.size(), 17u);
    ASSERT_TRUE(regs.is_object());
    EXPECT_EQ(regs["stop"], "pc_zero");
    expect_near(w[0], 2196, "8 KB ordering-table clear");
    expect_near(w[1] * 8.0, 81926, "8 KB to the sound unit in block mode");
    expect_near(w[2], 2196, "8 KB to the GPU in block mode");
    // 128 DMA windows of 16 words leave the CPU 127 windows of 64 cycles,
    // each followed by the controller's taking the bus back: the console's
    // 11,034 cycles against 2,196 unchopped.
    expect_near(double(w[3]) - double(w[2]), 11034 - 2196, "chopping");
    // The CPU's read of the controller in the transfer's last window waits
    // for the bus, which comes back as the transfer ends: a poll sees the end
    // at once, whatever the loop's phase, and the console's chopped figures
    // (dma/chopping: 4,998, 7,031, 11,034 ...) are not counts of the loop's
    // 8-cycle turns.
    for (int k = 13; k <= 16; ++k) EXPECT_EQ(w[k], w[13]) << k - 13 << " turns of work before the poll";
    expect_near(w[13], 11034, "chopped, timed with a poll started at once");
    expect_near(w[7], 7309, "blocks of 4 words: the controller takes the bus back for each");
    expect_near(w[8] * 8.0, 80007, "CPU windows of 128 cycles between single words last 32");
    // The sound unit asks for a slice transfer's blocks one by one: the
    // program runs between them, the console's 1 KB taking from a tenth of
    // 16 cycles a byte to a tenth more than that.
    for (const auto& [turns, cycles, what] : {std::tuple{9, 10, "to the sound unit"}, std::tuple{11, 12, "from it"}}) {
        EXPECT_GT(w[turns], 0u) << "1 KB " << what << ": the program polls while the blocks go";
        EXPECT_GT(w[cycles], 1024 * 16 / 10) << "1 KB " << what;
        EXPECT_LT(w[cycles], 1024 * 16 * 11 / 10) << "1 KB " << what;
    }
    EXPECT_EQ(w[4], 1u) << "the ordering-table clear waits for its trigger";
    // The list's 1,024 words and headers hold the bus while the loop runs
    // (the few moved before the loop's first count are not seen).
    EXPECT_GE(double(w[6]) - double(w[5]), 1000.0) << "a GPU list takes time from the CPU";
    EXPECT_LE(double(w[6]) - double(w[5]), 1100.0) << "waits for the GPU's room leave the CPU free";
    // The lone fill reaches the idle GPU in one piece; the nops go word by word.
    EXPECT_NE(stats.find("GPU lists: 2 walked, 1 nodes handed to the GPU whole (3 words)"), std::string::npos) << stats;
}

}  // namespace
