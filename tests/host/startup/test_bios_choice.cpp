#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/startup/bios_choice.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/start_refusal_path.h"
#include "psx_bios.h"
#include "psx_digest.h"

namespace fs = std::filesystem;

namespace {

struct BiosFixture : ::testing::Test {
    fs::path dir;
    std::vector<uint8_t> rom = std::vector<uint8_t>(kPsxBiosBytes, 0x5A);
    PsxBiosImage image{};
    PsxBiosBackend backend{};

    void SetUp() override {
        dir = fs::temp_directory_path() /
            ("psxv-bios-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bios");
        runtime_paths_set_exe_dir_for_testing(dir);
        // Warnings go to the log only; no box may open in a test.
        g_headless = 1;
        psx_bios_registry_clear();
        s_diraruvo_allowed = true;
        g_lnch_can_regen = false;
        image.size = kPsxBiosBytes;
        image.crc32 = crc32_compute(rom.data(), rom.size());
        image.image_id = "DIRARUVO";
        image.bundled = 1;
        backend.image = &image;
    }
    void TearDown() override {
        psx_bios_registry_clear();
        runtime_paths_set_exe_dir_for_testing({});
        g_headless = 0;
        fs::remove_all(dir);
    }
    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return dir / name;
    }
    std::string verify(const char* path, VantroLauncherCBiosVerify* v) {
        *v = {};
        EXPECT_EQ(ae_bios_verify(path, v), 1);
        return v->message;
    }
};

TEST_F(BiosFixture, SetupHostChecksSizeAndCrc) {
    VantroLauncherCBiosVerify v;
    std::vector<uint8_t> shorter(kPsxBiosBytes - 1), longer(kPsxBiosBytes + 1);
    EXPECT_EQ(verify(write("a.bin", shorter).c_str(), &v),
              "BIOS must be exactly 524288 bytes (got 524287). Use SCPH1001.BIN.");
    EXPECT_EQ(v.ok, 0);
    EXPECT_EQ(verify(write("b.bin", longer).c_str(), &v),
              "BIOS must be exactly 524288 bytes (got 524289). Use SCPH1001.BIN.");
    // A setup host takes any image of the right size, noting the CRC.
    verify(write("c.bin", rom).c_str(), &v);
    EXPECT_EQ(v.ok, 1);
    EXPECT_EQ(v.crc_mismatch, 1);
    EXPECT_EQ(verify((dir / "missing.bin").c_str(), &v), "BIOS file not found.");
    EXPECT_EQ(verify(dir.c_str(), &v), "BIOS file not found.");
    EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");
}

TEST_F(BiosFixture, BundledPromiseNeedsTheMatchingFile) {
    ASSERT_EQ(psx_bios_register(&backend), 1);
    VantroLauncherCBiosVerify v;
    // No file beside the executable: the launcher hears what the start would refuse.
    verify("", &v);
    EXPECT_EQ(v.ok, 0);
    EXPECT_NE(std::string(v.message).find("Bundled BIOS missing"), std::string::npos);
    // A file of the right size but other bytes does not match either.
    write("bios/diraruvo.bin", std::vector<uint8_t>(kPsxBiosBytes, 1));
    verify("", &v);
    EXPECT_EQ(v.ok, 0);
    write("bios/diraruvo.bin", rom);
    EXPECT_EQ(verify("", &v), "Using bundled DiraRUVO.");
    EXPECT_EQ(v.ok, 1);
    // Only the bundled backend and no builder: a retail file can't be chosen, but the bundled
    // image under any name is the one the start takes; a missing file is said to be missing.
    // A changed copy is told by its checksum, a short file by its size.
    const std::string other = verify(write("r.bin", std::vector<uint8_t>(kPsxBiosBytes, 2)).c_str(), &v);
    EXPECT_EQ(other.rfind("CRC32 ", 0), 0u) << other;
    EXPECT_NE(other.find("(this build expects DiraRUVO, CRC32 "), std::string::npos) << other;
    EXPECT_EQ(other.find("retail"), std::string::npos) << other;
    EXPECT_NE(other.find("Clear the BIOS field to play."), std::string::npos) << other;
    EXPECT_EQ(v.ok, 0);
    EXPECT_EQ(v.crc_mismatch, 1);
    EXPECT_EQ(
        verify(write("s.bin", std::vector<uint8_t>(1000, 2)).c_str(), &v).rfind("BIOS must be exactly 524288 bytes", 0),
        0u);
    EXPECT_EQ(verify(write("copy.bin", rom).c_str(), &v), "Bundled DiraRUVO (CRC OK).");
    EXPECT_EQ(v.ok, 1);
    EXPECT_EQ(verify((dir / "gone.bin").string().c_str(), &v), "BIOS file not found.");
    EXPECT_EQ(v.ok, 0);
    // The runtime resolution takes the bundled image when nothing else is asked for.
    EXPECT_EQ(resolve_bios_for_runtime("", nullptr, false), dir / "bios/diraruvo.bin");
    // Spelt in other letter cases by whoever put it there, it is still found.
    fs::remove(dir / "bios/diraruvo.bin");
    write("bios/DiraRUVO.BIN", rom);
    EXPECT_EQ(verify("", &v), "Using bundled DiraRUVO.");
    EXPECT_EQ(resolve_bios_for_runtime("", nullptr, false), dir / "bios/DiraRUVO.BIN");
}

TEST_F(BiosFixture, DiscoveryNearExecutableWithoutBackends) {
    // Without backends only the SCPH1001 CRC is adopted; this image has another.
    write("bios/SCPH1001.BIN", rom);
    EXPECT_TRUE(discover_retail_bios_near(nullptr).empty());
    EXPECT_EQ(bios_backend_for_file(dir / "bios/SCPH1001.BIN", nullptr, nullptr), nullptr);
}

TEST_F(BiosFixture, HugeFileIsRefusedWithoutBeingRead) {
    ASSERT_EQ(psx_bios_register(&backend), 1);
    // A sparse terabyte: reading it whole would exhaust memory long before a CRC.
    fs::path huge = dir / "disc-as-bios.bin";
    std::ofstream(huge, std::ios::binary).put('x');
    fs::resize_file(huge, uint64_t(1) << 40);
    uint64_t size = 0;
    EXPECT_EQ(bios_backend_for_file(huge, nullptr, &size), nullptr);
    EXPECT_EQ(size, uint64_t(1) << 40);
    EXPECT_FALSE(validate_bios_for_launch(huge));
    EXPECT_EQ(s_player_message_title, "BIOS Mismatch");
    // A folder is no ROM either, and is refused as a folder.
    s_player_message_title.clear();
    EXPECT_FALSE(validate_bios_for_launch(dir));
    EXPECT_EQ(s_player_message_title, "BIOS Not Found");
    EXPECT_NE(s_player_message_text.find("is a folder, not a file"), std::string::npos) << s_player_message_text;
}

}  // namespace
