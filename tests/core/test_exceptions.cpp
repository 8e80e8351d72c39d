/*
 * Drives the core's exception paths directly, calling the trap functions on the fixture's CPU
 * state and checking the COP0 registers, the next pc and the return value. A trap has three
 * outcomes here: entry into the guest's vector, service inside the core, or process exit with a
 * written report. Which one applies depends on the vector word in guest memory and, for syscalls,
 * on the number in gpr 4. Each entry pushes the SR mode bits and sets a flag kept outside the CPU
 * state, so the tests pair it with psx_rfe before raising another trap.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include "core_fixture.h"
#include "psx_dispatch.h"

namespace {

class ExceptionsTest : public CoreTest {
  protected:
    // Stores to the RAM vector, the one used while SR's BEV bit is clear. Tests that expect a trap
    // to end the process leave this call out.
    void install_handler() { psx_write_word(0x80000080, 0x3C1A0000); }  // any non-zero word
    // The running test's name is part of the path, so two tests do not share a report. Rows inside
    // one test get the same path and must add their own suffix.
    std::string crash_file() {
        return (std::filesystem::temp_directory_path() /
                ("psxv_core_crash_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt"))
            .string();
    }
    // Returns the first line only. A missing file gives an empty string, so an absent report fails
    // the comparison instead of throwing.
    std::string read_file(const std::string& p) {
        std::ifstream f(p);
        std::string line;
        std::getline(f, line);
        return line;
    }
};

// One call of psx_exception_enter and its expected result. The epc passed in is already the
// branch's address when bd is 1: entry stores it as given and does not subtract 4. badvaddr tells
// whether the faulting address must reach BADVADDR.
struct EntryCase {
    uint32_t exccode;
    uint32_t epc;
    int bd;
    uint32_t expect_epc;
    bool badvaddr;
};

TEST_F(ExceptionsTest, EntrySetsEpcCauseModeStackAndVector) {
    const EntryCase cases[] = {
        {PSX_EXC_INT, 0x80010000, 0, 0x80010000, false},   {PSX_EXC_SYSCALL, 0x80010008, 0, 0x80010008, false},
        {PSX_EXC_BREAK, 0x80010008, 1, 0x80010008, false},  // in a delay slot: the branch's address
        {PSX_EXC_ADEL, 0x80010010, 0, 0x80010010, true},   {PSX_EXC_ADES, 0x80010010, 1, 0x80010010, true},
        {PSX_EXC_OVF, 0x80010018, 0, 0x80010018, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exccode);
        sr() = 0x0000040D;  // KUc=0 IEc=1, KUp=1 IEp=1
        // Starts with every ExcCode bit and BD set, so entry has to clear the stale ones as well
        // as set its own.
        cause() = 0x7C | (1u << 31) | 0x300;
        // All rows pass the same bad address; starting from zero shows that only the two address
        // errors store it.
        cpu.cop0[PSX_COP0_BADVADDR] = 0;
        psx_exception_enter(&cpu, c.exccode, c.epc, c.bd, 0x12345677);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.expect_epc);
        EXPECT_EQ((cause() >> 2) & 0x1F, c.exccode);
        EXPECT_EQ((cause() >> 31) != 0, c.bd != 0);
        EXPECT_EQ(cause() & 0x300, 0x300u);  // software interrupt bits survive
        // The low six bits go from 001101 to 110100: shifted left by two, with zeros entering as
        // the new current pair. Bit 10 lies outside the stack and stays.
        EXPECT_EQ(sr(), 0x00000434u);        // the KU/IE pairs moved up by one
        EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], c.badvaddr ? 0x12345677u : 0u);
        EXPECT_EQ(cpu.pc, 0x80000080u);
        EXPECT_TRUE(psx_get_in_exception());
        psx_rfe(&cpu);
        // The pop copies bits 5-2 down to 3-0 and leaves bits 5-4 alone, so 110100 becomes 111101.
        EXPECT_EQ(sr(), 0x0000043Du);  // the old pair stays
        EXPECT_FALSE(psx_get_in_exception());
    }
    sr() = PSX_RESET_SR;
    psx_exception_enter(&cpu, PSX_EXC_BREAK, 0xBFC00100, 0, 0);
    EXPECT_EQ(cpu.pc, PSX_EXC_VECTOR_ROM);
    psx_rfe(&cpu);
}

TEST_F(ExceptionsTest, RfePopsTheModeStackAndMarksTheEscapeOnce) {
    sr() = 0x3C;  // old and previous pairs set, current clear
    // The escape mark outlives a call, so one left by earlier code is taken first.
    psx_rfe_escape_take();
    psx_rfe(&cpu);
    EXPECT_EQ(sr(), 0x3Fu);
    EXPECT_EQ(psx_rfe_escape_take(), 1);
    EXPECT_EQ(psx_rfe_escape_take(), 0);
    psx_rfe_mark_escape();
    EXPECT_EQ(psx_rfe_escape_take(), 1);
}

TEST_F(ExceptionsTest, TrapsGoThroughTheGuestVectorWhenAHandlerIsInstalled) {
    install_handler();
    sr() = 0x401;
    EXPECT_EQ(psx_exception_vector_ready(&cpu), 1);

    EXPECT_EQ(psx_break(&cpu, 0x1C00, 0x80010100), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ((cause() >> 2) & 0x1F, PSX_EXC_BREAK);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010100u);
    uint32_t stats[3];
    psx_break_guest_vector_stats(stats);
    // A lower bound, because the counter is not tied to this CPU state and may already include
    // other breaks.
    EXPECT_GE(stats[0], 1u);
    psx_rfe(&cpu);

    // psx_arith_overflow has no address parameter and takes EPC from cpu.pc, as psx_syscall does
    // below.
    cpu.pc = 0x80010200;
    EXPECT_EQ(psx_arith_overflow(&cpu), 1);
    EXPECT_EQ((cause() >> 2) & 0x1F, PSX_EXC_OVF);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010200u);
    psx_rfe(&cpu);

    EXPECT_EQ(psx_unaligned_access(&cpu, 0x80001001, 0x80010300), 1);
    EXPECT_EQ((cause() >> 2) & 0x1F, PSX_EXC_ADEL);
    EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], 0x80001001u);
    psx_rfe(&cpu);

    // The last argument picks the cause: 1 gives a data bus error, 0 an instruction bus error.
    EXPECT_EQ(psx_bus_error(&cpu, 0x80010400, 1), 1);
    EXPECT_EQ((cause() >> 2) & 0x1F, PSX_EXC_DBE);
    psx_rfe(&cpu);

    // Code that runs off the end of RAM's mirrors with a branch in its last
    // word faults in the delay slot: BD, EPC the branch.
    psx_host_write_word(0x807FFFFC, 0x10000003);  // b
    // The fetch at 0x80800000 fails, and the word four bytes before it is a branch, so EPC steps
    // back to 0x807FFFFC.
    EXPECT_EQ(psx_bus_error(&cpu, 0x80800000, 0), 1);
    EXPECT_EQ(cause() & 0x8000007Cu, 0x80000000u | (PSX_EXC_IBE << 2));
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x807FFFFCu);
    psx_rfe(&cpu);

    cpu.gpr[4] = 0x20;  // not one the core serves itself
    cpu.pc = 0x80010500;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ((cause() >> 2) & 0x1F, PSX_EXC_SYSCALL);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010500u);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    psx_rfe(&cpu);
}

TEST_F(ExceptionsTest, CriticalSectionSyscallsAreServedInPlace) {
    sr() = 0x401;
    cpu.gpr[4] = 1;
    cpu.pc = 0x80010000;
    // Returns 0 because no vector was entered; a trap that redirects the guest returns 1 with the
    // target in cpu.pc.
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(sr() & 1u, 0u);
    EXPECT_EQ(cpu.pc, 0u);
    cpu.gpr[4] = 2;
    // A marker value: call 2 must leave gpr 2 alone, while call 1 writes its result there.
    cpu.gpr[2] = 0x55;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(sr() & 0x401u, 0x401u);
    EXPECT_EQ(cpu.gpr[2], 0x55u);
    EXPECT_FALSE(psx_get_in_exception());
}

TEST_F(ExceptionsTest, ChangeThreadSwitchesBetweenKernelThreadControlBlocks) {
    // Kernel tables: process block at 0x1000 -> current TCB; two TCBs at 0x2000.
    psx_write_word(0x108, 0x1000);
    psx_write_word(0x110, 0x2000);
    // The table's size in bytes, 0x180, which puts its entries at 0x2000 and 0x20C0.
    psx_write_word(0x114, 2 * 0xC0);
    psx_write_word(0x1000, 0x2000);
    const uint32_t next = 0x20C0;
    psx_write_word(next + 0x08 + 4 * 29, 0x801F0000);  // sp
    psx_write_word(next + 0x88, 0x80020000);           // epc
    // Saved in pushed form. Resuming pops it, so 000100 becomes 000001 and interrupts are enabled
    // again.
    psx_write_word(next + 0x94, 0x404);                // saved SR
    sr() = 0x401;
    cpu.gpr[4] = 3;
    cpu.gpr[5] = next;
    cpu.gpr[29] = 0x801FFF00;
    cpu.pc = 0x80010000;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80020000u);
    EXPECT_EQ(cpu.gpr[29], 0x801F0000u);
    EXPECT_EQ(sr() & 0xF, 0x1u);
    EXPECT_EQ(psx_read_word(0x1000), next);
    EXPECT_EQ(psx_read_word(0x2000 + 0x88), 0x80010004u);  // the old thread resumes after the call
    EXPECT_EQ(psx_read_word(0x2000 + 0x08 + 4 * 29), 0x801FFF00u);
    // The call's result goes into the old thread's saved gpr 2, since the live register now
    // belongs to the new thread.
    EXPECT_EQ(psx_read_word(0x2000 + 0x08 + 4 * 2), 1u);
    EXPECT_EQ(psx_read_word(0x2000 + 0x94) & 0x3F, 0x04u);  // pushed: the pop on resume gives IEc back
    // A target outside the table is the guest kernel's business.
    install_handler();
    cpu.gpr[4] = 3;
    // 0x2010 lies within the table's bytes but is not the start of an entry, so no switch is made.
    cpu.gpr[5] = 0x2010;
    cpu.pc = 0x80030000;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ((cause() >> 2) & 0x1F, PSX_EXC_SYSCALL);
}

// kind selects the trap in the switch below, and line is the exact first line its report must
// have.
struct FatalCase {
    const char* what;
    int kind;
    const char* line;
};

TEST_F(ExceptionsTest, TrapsTheGuestCannotTakeStopWithAOneLineReport) {
    const FatalCase cases[] = {
        {"break", 0, "BREAK @ PC=0x80010010, code=0x01C00"},
        {"overflow", 1, "OVERFLOW @ PC=0x80010020"},
        {"syscall", 2, "SYSCALL 32 with no handler @ PC=0x80010030"},
        {"address error", 3,
         "ADEL: addr=0x00000003 PC=0x80010040 ra=0x00000000 v0=0x00000000 a0=0x00000020 t9=0x00000000 (hit #1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = crash_file() + c.what;
        // A report left by an earlier run could otherwise satisfy the check.
        std::filesystem::remove(path);
        psx_fatal_set_report_path(path.c_str());
        auto run = [&] {
            // Set for all kinds: it is the unserved syscall number, printed as 32, and the a0
            // value in the address error line.
            cpu.gpr[4] = 0x20;
            switch (c.kind) {
            case 0: psx_break(&cpu, 0x1C00, 0x80010010); break;
            case 1:
                cpu.pc = 0x80010020;
                psx_arith_overflow(&cpu);
                break;
            case 2:
                cpu.pc = 0x80010030;
                psx_syscall(&cpu, 0);
                break;
            default: psx_unaligned_access(&cpu, 3, 0x80010040); break;
            }
        };
        // The trap runs in a child process, so its exit does not end the test and its register
        // changes are lost. Only the report file carries the result back, and the path must be set
        // beforehand.
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "");
        EXPECT_EQ(read_file(path), c.line);
        std::filesystem::remove(path);
    }
    psx_fatal_set_report_path(nullptr);
}

TEST_F(ExceptionsTest, TheRomVectorCountsWhileBevIsSet) {
    sr() = PSX_RESET_SR;
    EXPECT_EQ(psx_exception_vector_ready(&cpu), 0);  // empty ROM
    const uint8_t rom[0x184] = {};
    std::vector<uint8_t> img(rom, rom + sizeof rom);
    // Makes the word at the ROM vector's offset non-zero; the 0x184-byte image ends just after it.
    img[0x180] = 0x01;
    ASSERT_EQ(memory_load_bios(img.data(), uint32_t(img.size())), 1);
    EXPECT_EQ(psx_exception_vector_ready(&cpu), 1);
    EXPECT_EQ(psx_break(&cpu, 0, 0xBFC00200), 1);
    EXPECT_EQ(cpu.pc, PSX_EXC_VECTOR_ROM);
    const uint8_t zero[4] = {};
    memory_load_bios(zero, 4);
}

}  // namespace
