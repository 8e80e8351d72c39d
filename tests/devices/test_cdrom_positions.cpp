// Where the drive says its head is: GetlocP and GetlocL around seeks, the
// seeking status of a read, seeks past the lead-out and the lid-open notice,
// asked by guest programs under psxv-dev run-exe as the console answers them.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cdrom_fixture.h"
#include "tests/enhance/enhance_product_util.h"

namespace {

using disc_test::images;
namespace fs = std::filesystem;

// Runs a guest under psxv-dev run-exe with the test disc; the bytes it left
// at 0x80100000, or nothing when the run failed or a step went wrong.
std::vector<uint8_t> run_locate(const fs::path& dir, uint32_t bytes) {
    const fs::path dump = dir / "out.bin", regs = dir / "regs.json";
    const std::string cmd = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR +
        "/cdrom_locate.exe' --disc " + disc_test::q(images().iso) +
        " --regs --cycles 80000000 --ram-dump 0x80100000:" + std::to_string(bytes) + ":" + dump.string() + " > " +
        disc_test::q(regs);
    if (std::system(cmd.c_str()) != 0) return {};
    const std::vector<uint8_t> r = disc_test::read_file(regs);
    const nlohmann::json js = nlohmann::json::parse(std::string(r.begin(), r.end()), nullptr, false);
    if (!js.is_object() || js["stop"] != "pc_zero") return {};
    EXPECT_EQ(js["gpr"][2], 0) << "number of the first failed step";
    return disc_test::read_file(dump);
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
    return std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at + n));
}

TEST(CdromPositions, GuestProgramGetsTheConsolesAnswers) {
    ASSERT_TRUE(images().ok);
    disc_test::ScratchDir tmp;
    const std::vector<uint8_t> b = run_locate(tmp.p, 0x48);
    ASSERT_EQ(b.size(), 0x48u);

    // Before any seek the head rests in the first track's pregap: index 0,
    // the relative time counting down to 00:00:00 on the pregap's last sector
    // (the console: absolute 00:01:68 with relative 00:00:06, 00:00:33 with
    // 00:01:41).
    EXPECT_EQ(b[0x08], 3);
    EXPECT_EQ(b[0x00], 0x01) << "track";
    EXPECT_EQ(b[0x01], 0x00) << "index: the pregap";
    const int abs = (b[0x05] >> 4) * 10 * 4500 + (b[0x05] & 15) * 4500 + ((b[0x06] >> 4) * 10 + (b[0x06] & 15)) * 75 +
        (b[0x07] >> 4) * 10 + (b[0x07] & 15);
    const int rel = ((b[0x03] >> 4) * 10 + (b[0x03] & 15)) * 75 + (b[0x04] >> 4) * 10 + (b[0x04] & 15);
    EXPECT_LT(abs, 150) << "absolute time before 00:02:00";
    EXPECT_EQ(rel, 149 - abs) << "relative time counts down to the track";

    // After SeekL to 00:02:16 the console answers absolute 00:02:11,
    // relative 00:00:11: the resting head a few sectors behind the target.
    EXPECT_EQ(slice(b, 0x10, 8), (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00, 0x11, 0x00, 0x02, 0x11}));
    // GetlocL after that seek, no sector read: the sector header, not an error.
    EXPECT_EQ(b[0x20], 3) << "GetlocL's interrupt";
    EXPECT_EQ(b[0x21], 8) << "GetlocL's bytes";
    EXPECT_EQ(slice(b, 0x18, 4), (std::vector<uint8_t>{0x00, 0x02, 0x16, 0x02})) << "header and mode";

    // A read that has to seek shows the seeking bit until its first sector.
    EXPECT_EQ(b[0x28], 0x42) << "ReadN";
    EXPECT_EQ(b[0x29], 0x42) << "Getstat while the read seeks";
    EXPECT_EQ(b[0x2A], 0x22) << "the first sector";

    // SeekL four minutes past the lead-out: acknowledged, then INT5 with
    // status 0x04; GetlocP there fails as well, as on the console.
    EXPECT_EQ(b[0x30], 3);
    EXPECT_EQ(b[0x32], 5) << "the seek fails";
    EXPECT_EQ(b[0x33], 1) << "one status byte";
    EXPECT_EQ(b[0x34], 0x04) << "seek error, spindle stopped";
    EXPECT_EQ(b[0x3F], 5) << "GetlocP with the spindle stopped past the lead-out";
    EXPECT_EQ(slice(b, 0x38, 2), (std::vector<uint8_t>{0x01, 0x80})) << "no position to give";
    // A sector just before the lead-out's second is found.
    EXPECT_EQ(b[0x40], 2);
}

// The lid opened under a running guest (by the run's debug server): INT5 with
// status 0x01 as on the console, then Getstat shows the shell open.
TEST(CdromPositions, LidOpenNoticeCarriesTheConsolesStatus) {
    ASSERT_TRUE(images().ok);
    disc_test::ScratchDir tmp;
    const fs::path dump = tmp.p / "lid.bin", log = tmp.p / "run.log";
    enhance_test::Product p = enhance_test::start_with_debug_server(
        [&](int port) {
            return std::string("exec timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR +
                "/cdrom_lid.exe' --disc " + disc_test::q(images().iso) + " --debug-port " + std::to_string(port) +
                " --ram-dump 0x80100000:32:" + dump.string() + " > " + disc_test::q(log) + " 2>&1";
        },
        log);
    ASSERT_GT(p.port, 0) << enhance_test::slurp(log);
    // A request the run cannot take in time is answered busy and may still be
    // carried out: asked again only while the guest has not seen the lid open.
    std::string reply;
    for (int i = 0; i < 20 && p.running(); ++i) {
        reply = enhance_test::debug_request(p.port, R"({"id":1,"cmd":"cd_reinsert"})");
        if (reply.find("\"ok\":true") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    EXPECT_EQ(p.finish(), 0) << reply << enhance_test::slurp(log);
    const std::vector<uint8_t> b = disc_test::read_file(dump);
    ASSERT_EQ(b.size(), 32u);
    EXPECT_EQ(b[0], 5) << "the notice's interrupt";
    EXPECT_EQ(slice(b, 1, 3), (std::vector<uint8_t>{2, 0x01, 0x08})) << "its bytes";
    EXPECT_EQ(b[0x10] & 0x10, 0x10) << "Getstat after: the shell is open";
}

}  // namespace
