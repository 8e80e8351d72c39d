// The translator on small images: what it finds in the code, and the code it
// refuses because native and interpreted runs of it could not agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bios_test_util.h"

namespace fs = std::filesystem;

namespace {

using Out = ShellRun;
Out sh(const std::string& cmd) { return shell_run(cmd); }

// Assembles body as ROM block 1 of an otherwise empty image and runs the
// translator on it with the given arguments.
Out translate(const std::string& body, const std::string& args) {
    // The running test's name and the process id name the directory, so tests in parallel
    // processes keep apart. Calls within one test share it, which is why it is emptied first: a
    // failed build returns early and leaves its files behind.
    const fs::path dir = fs::temp_directory_path() /
        ("psxv-xlate-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
         std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The stream is a temporary that closes at the end of the statement, so the assembler finds
    // the whole file on disk.
    std::ofstream(dir / "t.s") << "        .include \"bios.inc\"\n        BLOCK rom1, 0xBFC00000\n" << body;
    std::ofstream(dir / "t.ld") << "SECTIONS { .bios.rom1 0xBFC00000 : { KEEP(*(.bios.rom1)) } "
                                   "/DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) } }\n";
    // d opens a single quote that each use closes after the file name, as in '/tmp/x/t.o', so a
    // path with spaces stays one shell word.
    const std::string d = "'" + dir.string() + "/";
    // Joined by &&, the three tools stop at the first failure, and its status is what the caller
    // gets.
    Out built = sh(std::string(PSXV_MIPSEL_AS) + " -march=r3000 -EL -I'" PSXV_SOURCE_DIR "/bios' -o " + d + "t.o' " +
                   d + "t.s' && " PSXV_MIPSEL_LD " -T " + d + "t.ld' -o " + d + "t.elf' " + d +
                   "t.o' && " PSXV_MIPSEL_OBJCOPY " -O binary " + d + "t.elf' " + d + "t.bin'");
    if (built.status != 0) return built;
    // Block 1 starts the image, so growing the file at its end keeps each offset equal to the
    // address minus 0xBFC00000.
    fs::resize_file(dir / "t.bin", 524288);  // the rest of the ROM is zero
    Out r =
        sh(std::string(PSXV_PYTHON) + " '" PSXV_BIOS_XLATE "' --elf " + d + "t.elf' --image " + d + "t.bin' " + args);
    fs::remove_all(dir);
    return r;
}

TEST(BiosXlate, ResumePointsAndChargesFollowFromTheCode) {
    Out r = translate(R"(
FUNC f, 0xBFC00000
        addiu   $v0, $zero, 0
1:      lw      $t0, 0($a0)             # loop head: a resume point
        addiu   $a0, $a0, 4
        bne     $t0, $zero, 1b
        addu    $v0, $v0, $t0
        jal     g                       # the fall-through of the bne and the return point
        nop
        jr      $ra
        nop
        ENTRY f_table_target            # reached through a table: a resume point too
        jr      $ra
        addiu   $v0, $zero, 1
FUNC g, 0xBFC00040
        j       f + 4                   # into the middle of another routine
        nop
)",
                      "--list");
    ASSERT_EQ(r.status, 0) << r.out;
    // f: entry 1 insn (5); loop 4 insns, 1 load (22); jal block 2 (10); return 2 (10); table entry 2 (10).
    const std::string want_f =
        "\"resume\": [\n   \"BFC00004\",\n   \"BFC00014\",\n   \"BFC0001C\",\n   \"BFC00024\"\n  ]";
    // The match includes the indentation and both brackets, so a missing or an extra address
    // fails. BFC00004 is the target of both the bne and g's jump, yet it is listed once.
    EXPECT_NE(r.out.find(want_f), std::string::npos) << r.out;
    // Each string pairs a block's address with its charge. The numbers fit 5 per instruction plus
    // 2 per load: the loop gives 4 * 5 + 2 = 22, a jump with its delay slot 10.
    for (const char* block : {"\"BFC00000\",\n    5", "\"BFC00004\",\n    22", "\"BFC00014\",\n    10",
                              "\"BFC0001C\",\n    10", "\"BFC00024\",\n    10", "\"BFC00040\",\n    10"})
        EXPECT_NE(r.out.find(block), std::string::npos) << block << "\n" << r.out;
}

// On the R3000 the instruction right after a load still reads the register's old value. In the
// third case the load sits in the beq's delay slot, so only the taken path reaches jr $t0 too
// early; the fall-through has a nop between. The check therefore has to follow both ways out of a
// block.
TEST(BiosXlate, CodeThatCannotRunAlikeIsRefused) {
    struct Case {
        const char* what;
        const char* body;
        const char* message;
    } cases[] = {
        {"load delay", "FUNC f, 0xBFC00000\n lw $t0, 0($a0)\n addu $v0, $t0, $t0\n jr $ra\n nop\n",
         "which the load at 0xBFC00000 has not delivered yet"},
        {"coprocessor move delay", "FUNC f, 0xBFC00000\n mfc0 $t0, $12\n jr $t0\n nop\n",
         "reads t0, which the load at 0xBFC00000"},
        {"load delay over a block end",
         "FUNC f, 0xBFC00000\n beq $a0, $zero, 1f\n lw $t0, 0($a1)\n nop\n1: jr $t0\n nop\n",
         "reads t0, which the load at 0xBFC00004"},
        {"falls into data", "FUNC f, 0xBFC00000\n bne $a0, $zero, f\n nop\nDATA d, 0xBFC00008\n .word 7\n",
         "the branch at 0xBFC00000 falls through into words that are not code"},
        {"jump in a delay slot", "FUNC f, 0xBFC00000\n jr $ra\n j f\n nop\n", "a jump in the delay slot at 0xBFC00004"},
        {"runs into data", "FUNC f, 0xBFC00000\n addiu $v0, $zero, 1\nDATA d, 0xBFC00004\n .word 7\n",
         "runs off the routine into data"},
        {"untranslatable", "FUNC f, 0xBFC00000\n .word 0x4A000000\n jr $ra\n nop\n", "unknown instruction 0x4A000000"},
    };
    for (const Case& c : cases) {
        Out r = translate(c.body, "--list");
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << r.out;
        // An uncaught Python exception also exits with status 1, so only the message and the
        // missing traceback tell a refusal from a crash.
        EXPECT_EQ(r.out.find("Traceback"), std::string::npos) << c.what << "\n" << r.out;
    }
    // A bad layout option is a usage error, not a crash.
    Out bad = translate("FUNC f, 0xBFC00000\n jr $ra\n nop\n", "--list --fold 0x500:0x4BA0:0x1E4D4:heap");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("--fold takes LO:HI:ROM_OFFSET:kernel|shell"), std::string::npos) << bad.out;
}

}  // namespace
