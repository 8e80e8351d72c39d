/*
 * Checks the PS-X EXE loader against a small valid image built in memory, then against copies with
 * one defect each. A good file must fill guest RAM and yield a header from which the registers are
 * set in a separate, later call. A bad one must return 0, name the offending field and leave RAM
 * as it was. The same image then goes through the disk path, and guest programs from the build
 * directory are parsed without being loaded.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "psx_exe.h"

namespace {

class ExeTest : public CoreTest {
  protected:
    // Copies in host byte order, which matches the file's little-endian fields on a little-endian
    // host. The vector must already reach off + 4.
    static void put32(std::vector<uint8_t>& f, uint32_t off, uint32_t v) { std::memcpy(&f[off], &v, 4); }

    // A well-formed file: one sector of text at 0x80010000.
    static std::vector<uint8_t> good_exe() {
        std::vector<uint8_t> f(2048 + 2048, 0);
        std::memcpy(f.data(), "PS-X EXE", 8);
        put32(f, 0x10, 0x80010000);  // pc
        put32(f, 0x14, 0x80090000);  // gp
        put32(f, 0x18, 0x80010000);  // text address
        put32(f, 0x1C, 2048);        // text size
        // Text ends at 0x80010800, so the bss is a separate range and clearing it cannot hide a
        // text error.
        put32(f, 0x28, 0x80011000);  // bss
        put32(f, 0x2C, 0x100);
        put32(f, 0x30, 0x801FFF00);  // stack base
        put32(f, 0x34, 0xF0);
        std::memcpy(&f[0x4C], "Region marker", 13);
        // Since 7 is odd, any 256 consecutive bytes all differ, and text placed a few bytes off
        // does not match.
        for (uint32_t i = 0; i < 2048; ++i) f[2048 + i] = uint8_t(i * 7 + 1);
        return f;
    }
};

TEST_F(ExeTest, LoadsTheTextZeroesTheBssAndSetsTheRegisters) {
    // Dirties the bss first, so that the zero read back later must come from the loader.
    psx_write_word(0x80011000, 0xFFFFFFFF);
    const auto f = good_exe();
    PsxExeHeader h{};
    char err[256] = "";
    ASSERT_EQ(psx_exe_load(f.data(), f.size(), &h, err, sizeof err), 1) << err;
    EXPECT_EQ(h.text_addr, 0x80010000u);
    EXPECT_STREQ(h.region, "Region marker");
    for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(psx_read_byte(0x80010000 + i), uint8_t(i * 7 + 1)) << i;
    EXPECT_EQ(psx_read_word(0x80011000), 0u);
    psx_exe_apply_registers(&cpu, &h);
    EXPECT_EQ(cpu.pc, 0x80010000u);
    EXPECT_EQ(cpu.gpr[28], 0x80090000u);
    // Stack base plus offset: 0x801FFF00 + 0xF0. The frame pointer, gpr 30, gets the same value.
    EXPECT_EQ(cpu.gpr[29], 0x801FFFF0u);
    EXPECT_EQ(cpu.gpr[30], 0x801FFFF0u);
}

// mutate damages a fresh good image, and field is text the error message must contain.
struct BadCase {
    const char* what;
    void (*mutate)(std::vector<uint8_t>&);
    const char* field;
};

void put(std::vector<uint8_t>& f, uint32_t off, uint32_t v) { std::memcpy(&f[off], &v, 4); }

TEST_F(ExeTest, MalformedFilesAreRefusedByFieldAndLoadNothing) {
    // Some values sit just past a limit. Text at 0x801FFC00 is inside RAM but its 0x800 bytes end
    // at 0x80200400. The size 0xFFFFF800 is a whole number of sectors, and adding the 2048-byte
    // header in 32 bits would wrap to 0.
    const BadCase cases[] = {
        {"empty file", [](std::vector<uint8_t>& f) { f.clear(); }, "header"},
        {"shorter than the header", [](std::vector<uint8_t>& f) { f.resize(2047); }, "header"},
        {"bad magic", [](std::vector<uint8_t>& f) { f[3] = 'Y'; }, "magic"},
        {"text cut short", [](std::vector<uint8_t>& f) { f.resize(2048 + 1024); }, "text size"},
        {"text size not whole sectors", [](std::vector<uint8_t>& f) { put(f, 0x1C, 1000); }, "text size"},
        {"text size zero", [](std::vector<uint8_t>& f) { put(f, 0x1C, 0); }, "text size"},
        {"text size huge", [](std::vector<uint8_t>& f) { put(f, 0x1C, 0xFFFFF800); }, "text size"},
        {"text beyond RAM", [](std::vector<uint8_t>& f) { put(f, 0x18, 0x801FFC00); }, "text address"},
        {"text in a mirror past RAM", [](std::vector<uint8_t>& f) { put(f, 0x18, 0x80200000); }, "text address"},
        {"text in the ROM", [](std::vector<uint8_t>& f) { put(f, 0x18, 0xBFC00000); }, "text address"},
        {"text in KSEG2", [](std::vector<uint8_t>& f) { put(f, 0x18, 0xC0000000); }, "text address"},
        {"text misaligned", [](std::vector<uint8_t>& f) { put(f, 0x18, 0x80010002); }, "text address"},
        {"pc misaligned", [](std::vector<uint8_t>& f) { put(f, 0x10, 0x80010001); }, "initial pc"},
        {"bss beyond RAM", [](std::vector<uint8_t>& f) { put(f, 0x2C, 0x01000000); }, "bss"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        memory_init();
        // The filled range covers both the text and the bss of the good image, so a partial copy
        // or an early clear shows up.
        for (uint32_t a = 0x80010000; a < 0x80011200; a += 4) psx_write_word(a, 0x5A5A5A5A);
        auto f = good_exe();
        c.mutate(f);
        char err[256] = "";
        PsxExeHeader h{};
        EXPECT_EQ(psx_exe_load(f.data(), f.size(), &h, err, sizeof err), 0);
        EXPECT_NE(std::string(err).find(c.field), std::string::npos) << err;
        // Folds 1,152 word checks into one result, so a bad row gives one failure rather than
        // hundreds.
        bool untouched = true;
        for (uint32_t a = 0x80010000; a < 0x80011200; a += 4) untouched &= psx_read_word(a) == 0x5A5A5A5A;
        EXPECT_TRUE(untouched);
    }
}

TEST_F(ExeTest, FilesAreReadFromDiskAndMissingOnesNamed) {
    const auto f = good_exe();
    const auto path = std::filesystem::temp_directory_path() /
        ("psxv_core_exe_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".exe");
    {
        // The inner scope closes the stream, so the data is flushed before the loader opens the
        // file.
        std::ofstream o(path, std::ios::binary);
        o.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
    char err[256] = "";
    PsxExeHeader h{};
    EXPECT_EQ(psx_exe_load_file(path.string().c_str(), &h, err, sizeof err), 1) << err;
    EXPECT_EQ(h.pc, 0x80010000u);
    // Deleting the file turns the path that just loaded into the missing-file case.
    std::filesystem::remove(path);
    EXPECT_EQ(psx_exe_load_file(path.string().c_str(), &h, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("cannot open"), std::string::npos);
    EXPECT_EQ(psx_exe_load_file(nullptr, &h, err, sizeof err), 0);
}

TEST_F(ExeTest, GuestProgramsBuiltByTheToolchainParse) {
    // Whatever guest programs the build made must be accepted.
    int seen = 0;
    // With an error code, a directory that cannot be opened gives an empty iteration instead of an
    // exception, and the test ends in the skip below.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(PSXV_GUEST_DIR, ec)) {
        if (e.path().extension() != ".exe") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char err[256] = "";
        PsxExeHeader h{};
        // A non-fatal check, so one rejected program does not keep the others from being tried.
        EXPECT_EQ(psx_exe_parse(bytes.data(), bytes.size(), &h, err, sizeof err), 1) << e.path() << ": " << err;
        ++seen;
    }
    // Reports a skip when nothing was found, so an empty directory does not count as a pass.
    if (!seen) GTEST_SKIP() << "no guest programs built";
}

}  // namespace
