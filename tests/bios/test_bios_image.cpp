// The built-in BIOS image, its translation and the tools around them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "bios_test_util.h"
#include "psx_bios.h"
#include "psx_digest.h"

namespace fs = std::filesystem;

namespace {

// A path that cannot be opened gives an empty vector rather than an error, so callers check the
// size before they index. The stream-buffer iterators copy raw bytes, whitespace included.
std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Cmd = ShellRun;
Cmd run(const std::string& cmd) { return shell_run(cmd); }

// A linear search by the routine's name, which is its physical address: the boot is 0x1FC001AC
// here though its blocks start at 0xBFC001AC. It gives nullptr when no routine has that name, and
// the pointer is into the module's own table.
const PsxBiosRoutineInfo* routine(uint32_t name) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    for (uint32_t i = 0; i < t.routine_count; i++)
        if (t.routines[i].name_addr == name) return &t.routines[i];
    return nullptr;
}

TEST(BiosImage, TheFileBesideTheExecutableIsTheImageTheModuleWasMadeFrom) {
    const std::vector<uint8_t> rom = read_file(PSXV_BIOS_IMAGE);
    // This has to be an ASSERT: the word loop and the fixed offset at the end index the vector
    // without further checks.
    ASSERT_EQ(rom.size(), 524288u);
    PsxBiosBackend* b = psx_bios_bundled();
    ASSERT_EQ(b, &DiraRUVO_psx_bios_backend);
    EXPECT_STREQ(b->image->image_id, "DIRARUVO");
    EXPECT_EQ(b->image->crc32, crc32_compute(rom.data(), rom.size()));
    uint32_t sum = 0;
    // Sums the image as little-endian words, wrapping modulo 2^32. The bytes CC 49 08 24 make
    // 0x240849CC. The top byte is widened first because shifting it as an int could reach the sign
    // bit.
    for (size_t i = 0; i < rom.size(); i += 4)
        sum += uint32_t(rom[i]) | rom[i + 1] << 8 | rom[i + 2] << 16 | uint32_t(rom[i + 3]) << 24;
    EXPECT_EQ(b->image->image_wordsum, sum);
    // Only the length is checked here: a SHA-256 written in hex is 64 digits.
    EXPECT_EQ(std::string(b->image->sha256).size(), 64u);
    EXPECT_EQ(b->image->kbless_ram_lo, 0x500u);
    EXPECT_EQ(b->image->kbless_ram_hi, 0x4BA0u);
    // A kernel RAM address a is found in the ROM at 0x1E4D4 + (a - 0x500), so 0x2AA0 is read from
    // 0x20A74 below.
    EXPECT_EQ(b->image->kbless_rom_off, 0x1E4D4u);
    EXPECT_EQ(b->image->shell_entry_phys, 0x30000u);
    // The kernel image sits at its ROM offset: the kernel-call dispatchers' first words.
    EXPECT_EQ(rom[0x1E4D4 + (0x2AA0 - 0x500)], 0xCC);  // addiu t0, zero, 0x49CC
}

TEST(BiosImage, VerifyAnswersTheBuiltInImageAndAOneByteChangeIsAMismatch) {
    const std::string dev = PSXV_DEV_BIN;
    // The single quotes let the shell take paths with spaces as one argument.
    Cmd ok = run("'" + dev + "' bios verify '" PSXV_BIOS_IMAGE "'");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("\"backend\":\"DIRARUVO\""), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("\"bundled\":1"), std::string::npos) << ok.out;
    // The bundled image named by its path is one the start takes.
    EXPECT_NE(ok.out.find("\"ok\":1"), std::string::npos) << ok.out;
    Cmd missing = run("'" + dev + "' bios verify /nonexistent/psxv-bios.bin");
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_NE(missing.out.find("does not exist"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("\"exists\":0"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("BIOS file not found."), std::string::npos) << missing.out;
    std::vector<uint8_t> rom = read_file(PSXV_BIOS_IMAGE);
    // Flipping one bit keeps the size right, so only the contents can give the file away, and a
    // CRC32 changes with any single-bit flip.
    rom[0x1234] ^= 1;
    // The process id keeps test processes running at the same time from sharing the file.
    const fs::path bad = fs::temp_directory_path() / ("psxv-bios-onebyte-" + std::to_string(getpid()) + ".bin");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file.
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), rom.size());
    Cmd mismatch = run("'" + dev + "' bios verify '" + bad.string() + "'");
    EXPECT_EQ(mismatch.status, 1) << mismatch.out;
    EXPECT_NE(mismatch.out.find("\"backend\":null"), std::string::npos) << mismatch.out;
    // Told as a changed copy of the built-in image, by its checksum, whole: not as a retail BIOS.
    EXPECT_NE(mismatch.out.find("\"crc_mismatch\":1"), std::string::npos) << mismatch.out;
    EXPECT_NE(mismatch.out.find("(this build expects DiraRUVO, CRC32 "), std::string::npos) << mismatch.out;
    // The closing quote in the pattern requires this sentence to be the last of its JSON string.
    EXPECT_NE(mismatch.out.find("Clear the BIOS field to play.\""), std::string::npos) << mismatch.out;
    EXPECT_EQ(mismatch.out.find("retail"), std::string::npos) << mismatch.out;
    fs::remove(bad);
}

// Routines whose block charges and resume points are fixed: the charges the
// translation makes must be those.
TEST(BiosImage, BlockChargesOfTheFixedRoutines) {
    struct Want {
        uint32_t name;
        std::vector<uint32_t> charges;
    } wants[] = {
        {0x1FC00000, {150}},
        {0x1FC001AC, {315, 135, 37, 30, 20, 50, 25, 10}},
        {0x1FC00144, {65, 10, 20, 15}},
        {0x1FC0019C, {22}},
    };
    for (const Want& w : wants) {
        const PsxBiosRoutineInfo* r = routine(w.name);
        ASSERT_NE(r, nullptr) << std::hex << w.name;
        // Comparing whole vectors checks the number of blocks and their order as well as each
        // charge.
        EXPECT_EQ(std::vector<uint32_t>(r->block_charges, r->block_charges + r->block_count), w.charges)
            << std::hex << w.name;
    }
    // The boot's blocks start at its entry and its seven resume points.
    const PsxBiosRoutineInfo* boot = routine(0x1FC001AC);
    // The pointer needs no null check: the loop above has already asserted that this routine
    // exists. The starts are uncached-segment addresses, and 0xBFC001AC is physical 0x1FC001AC.
    EXPECT_EQ(std::vector<uint32_t>(boot->block_starts, boot->block_starts + boot->block_count),
              (std::vector<uint32_t>{0xBFC001AC, 0xBFC002A8, 0xBFC00314, 0xBFC00330, 0xBFC00348, 0xBFC00358, 0xBFC00380,
                                     0xBFC00394}));
}

TEST(BiosImage, DispatchTableRowsAreAscendingAndKernelRowsCarryTheirBodies) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    // Strictly less, so a duplicate key fails as well as a misplaced one.
    for (uint32_t i = 1; i < t.dispatch_count; i++) EXPECT_LT(t.dispatch[i - 1].key, t.dispatch[i].key) << i;
    const PsxBiosBackend& b = DiraRUVO_psx_bios_backend;
    uint32_t kernel_rows = 0;
    for (uint32_t i = 0; i < t.dispatch_count; i++)
        if (t.dispatch[i].key >= 0x500 && t.dispatch[i].key < 0x4BA0) {
            // kernel_rows doubles as the cursor into the bodies: the nth row with a key in 0x500
            // to 0x4B9F must pair with the nth body. The bound is asserted before the index is
            // used.
            ASSERT_LT(kernel_rows, b.kernel_body_count);
            const PsxBiosKernelBody& body = b.kernel_bodies[kernel_rows++];
            EXPECT_EQ(body.key, t.dispatch[i].key);
            // A key may lie inside its body, not just at its start; the end is exclusive.
            EXPECT_LE(body.start, body.key);
            EXPECT_LT(body.key, body.end);
        }
    // Catches bodies left over with no row of their own.
    EXPECT_EQ(kernel_rows, b.kernel_body_count);
    EXPECT_EQ(b.patch_range_count, 3u);
    // The entry stubs have rows; a RAM stub carries a 4-byte body.
    EXPECT_NE(psx_dispatch_table_find(t.dispatch, t.dispatch_count, 0x1FC095F8u), nullptr);
    EXPECT_NE(psx_dispatch_table_find(t.dispatch, t.dispatch_count, 0x46A0u), nullptr);
}

TEST(BiosImage, XlatePrintsTheGeneratedCodeOfOneRoutine) {
    const std::string dev = PSXV_DEV_BIN;
    // The physical address, its uncached alias, and a lower-case address 8 bytes into the routine
    // must all find the same routine.
    for (const char* addr : {"1FC0019C", "BFC0019C", "bfc001a4"}) {
        Cmd c = run("'" + dev + "' bios xlate " + addr);
        EXPECT_EQ(c.status, 0) << addr << c.out;
        // rfind from position 0 can match only at the very start, so nothing may be printed before
        // the header.
        EXPECT_EQ(c.out.rfind("// ---- routine 1FC0019C", 0), 0u) << addr << c.out;
        EXPECT_NE(c.out.find("bx_charge(ctx, R, 22u);"), std::string::npos) << c.out;
        // Searching from 10 skips the header at 0, so a hit would be a second routine.
        EXPECT_EQ(c.out.find("// ---- routine", 10), std::string::npos) << "one routine only";
    }
    Cmd none = run("'" + dev + "' bios xlate 12345678");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("no routine of the built-in BIOS at 0x12345678"), std::string::npos) << none.out;
}

TEST(BiosImage, RunExeBootsTheBundledBiosAndKeepsTheConsoleText) {
    const fs::path tty = fs::temp_directory_path() / ("psxv-bios-tty-" + std::to_string(getpid()) + ".txt");
    Cmd c =
        run("timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR "/bios_tty.exe' --bios bundled --regs --tty '" +
            tty.string() + "'");
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find("\"stop\":\"pc_zero\""), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("\"gpr\":[0,"), std::string::npos);
    std::ifstream in(tty);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The start-up's own lines come first.
    const std::string line = "hello from the kernel\n";
    // Without this check a shorter text would make the unsigned subtraction below wrap.
    ASSERT_GE(text.size(), line.size()) << text;
    EXPECT_EQ(text.substr(text.size() - line.size()), line) << text;
    fs::remove(tty);
    // A BIOS that is not there is an error before anything runs.
    Cmd missing = run("'" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR "/bios_tty.exe' --bios /nonexistent/bios.bin");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("cannot read the BIOS /nonexistent/bios.bin"), std::string::npos) << missing.out;
}

// A program's _exit (A0:3A) is the exit routine: its registered handlers run
// with their arguments and the CPU stays in the final halt; nothing after the
// call runs.
TEST(BiosImage, ExitEndsTheProgramThroughTheExitHandlers) {
    const std::string stem = (fs::temp_directory_path() / ("psxv-bios-exit-" + std::to_string(getpid()))).string();
    // The final halt does not return, so the frame count ends the run; timeout only guards against
    // a hang.
    Cmd c = run("timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR
                "/kernel_exit.exe' --bios bundled --frames 60 "
                "--regs --tty '" +
                stem + ".txt' --ram-dump 0x80100000:4:'" + stem + ".bin'");
    EXPECT_EQ(c.status, 0) << c.out;
    // The register is printed in decimal: 3217064848 is 0xBFC08390.
    EXPECT_NE(c.out.find("\"pc\":3217064848,"), std::string::npos) << "in the halt loop 0xBFC08390: " << c.out;
    std::ifstream in(stem + ".txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("before _exit\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("after _exit"), std::string::npos) << text;
    std::ifstream word(stem + ".bin", std::ios::binary);
    // Zeroed first, so a missing or empty dump leaves 0 and fails the comparison with 0x35.
    char arg[4] = {};
    word.read(arg, 4);
    EXPECT_EQ(arg[0], 0x35) << "the handler ran with its argument";
    fs::remove(stem + ".txt");
    fs::remove(stem + ".bin");
}

}  // namespace
