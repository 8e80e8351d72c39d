// ROM block 3's kernel half: the process and thread tables, the chain table,
// threads, context save and restore, running and starting a program, the
// memory size, the fatal kernel-call report and load-and-run.
#include <array>
#include <vector>

#include "test_rom3_util.h"

namespace {

using namespace rom3;

// These are physical ROM addresses. Code on the emulated CPU reaches the same routines through
// 0xBFC00000, so SETJMP, 0x1FC066B0 here, is built by the caller below as lui 0xBFC0 and ori
// 0x66B0, and a run started at 0xBFC06C54 starts START.
enum : uint32_t {
    FATAL_REPORT = 0x1FC05C8C,
    SET_RAM = 0x1FC062A8,
    LOAD_AND_RUN = 0x1FC0648C,
    EXECUTE = 0x1FC06634,
    SETJMP = 0x1FC066B0,
    LONGJMP = 0x1FC066EC,
    TABLES = 0x1FC06728,
    FIND_FREE = 0x1FC06834,
    OPEN_THREAD = 0x1FC0688C,
    CLOSE_THREAD = 0x1FC068F8,
    CHANGE_THREAD = 0x1FC06924,
    CHAINS = 0x1FC06A38,
    START = 0x1FC06C54,
};

// Just enough of an assembler for the fakes and callers below.
namespace mips {
// The values are the hardware register numbers and go straight into the instruction fields.
// Unlisted values count on from the last one given, so v1 is 3, t0 is 8, and gp = 28 makes sp 29,
// fp 30 and ra 31.
enum R { zero = 0, v0 = 2, v1, a0, a1, a2, a3, t0, t1, t2, s0 = 16, s1, s7 = 23, gp = 28, sp, fp, ra };
// Immediate format. The mask keeps a negative immediate out of the register and opcode fields:
// addiu(sp, sp, -24) gives 0x27BD in the upper half and 0xFFE8 in the lower, 0x27BDFFE8.
constexpr uint32_t i_(uint32_t op, int rs, int rt, int32_t imm) {
    return op << 26 | uint32_t(rs) << 21 | uint32_t(rt) << 16 | (uint32_t(imm) & 0xFFFF);
}
// Register format, with opcode 0. The parameters follow the order of the fields (rs, rt, rd),
// while the wrappers below take the destination first as assembly does, so each wrapper reorders
// its arguments.
constexpr uint32_t r_(int rs, int rt, int rd, uint32_t fn, int sh = 0) {
    return uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11 | uint32_t(sh) << 6 | fn;
}
constexpr uint32_t lw(int rt, int32_t off, int base) { return i_(0x23, base, rt, off); }
// For stores rt is the register being written out, not a destination.
constexpr uint32_t sw(int rt, int32_t off, int base) { return i_(0x2B, base, rt, off); }
constexpr uint32_t lb(int rt, int32_t off, int base) { return i_(0x20, base, rt, off); }
constexpr uint32_t sb(int rt, int32_t off, int base) { return i_(0x28, base, rt, off); }
constexpr uint32_t addiu(int rt, int rs, int32_t imm) { return i_(0x09, rs, rt, imm); }
constexpr uint32_t lui(int rt, uint32_t imm) { return i_(0x0F, 0, rt, int32_t(imm)); }
// Branch offsets count instructions from the delay slot, not from the branch: offset 4 on word 8
// lands on word 13. Adding or removing a word between a branch and its target means recounting the
// offset by hand.
constexpr uint32_t beq(int rs, int rt, int32_t off) { return i_(0x04, rs, rt, off); }
constexpr uint32_t bne(int rs, int rt, int32_t off) { return i_(0x05, rs, rt, off); }
constexpr uint32_t addu(int rd, int rs, int rt) { return r_(rs, rt, rd, 0x21); }
constexpr uint32_t or_(int rd, int rs, int rt) { return r_(rs, rt, rd, 0x25); }
constexpr uint32_t sll(int rd, int rt, int sh) { return r_(0, rt, rd, 0x00, sh); }
constexpr uint32_t jr(int rs) { return r_(rs, 0, 0, 0x08); }
// The immediate is zero-extended, unlike that of addiu, so lui followed by ori builds a 32-bit
// constant without a correction to the upper half.
constexpr uint32_t ori(int rt, int rs, uint32_t imm) { return i_(0x0D, rs, rt, int32_t(imm)); }
constexpr uint32_t jalr(int rs) { return r_(rs, 0, ra, 0x09); }
// rd is the coprocessor 0 register number, so mfc0(t2, 12) reads the status register into t2.
constexpr uint32_t mfc0(int rt, int rd) { return 0x10u << 26 | uint32_t(rt) << 16 | uint32_t(rd) << 11; }
constexpr uint32_t nop = 0;
}  // namespace mips

// The address is an offset into RAM, without segment bits: code put at 0x7000 is run as
// 0x80007000.
void put_code(uint8_t* ram, uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        put_word(ram, at, w);
        at += 4;
    }
}
// The pointer is asked for at each use instead of being kept across runs.
const uint8_t* ram() { return memory_get_ram_ptr(); }
uint32_t word(uint32_t a) { return get_word(ram(), a); }

// B0:00 as a bump allocator from the word at 0x7200: it records each size
// asked at 0x7210 + 4n and fails call number [0x7208] (1-based; 0 never).
constexpr uint32_t HEAP = 0x120000;
// The caller's setup has to run this before each run, because the fake changes its own state
// words: the next free address at 0x7200 and the call count at 0x7204.
void put_allocator(uint8_t* m, uint32_t fail_call) {
    using namespace mips;
    // The count goes up before it is compared, so a fail_call of 1 refuses the first request and 0
    // matches none. The branch on word 8 goes to word 13, which returns 0 and leaves the free
    // pointer alone. Otherwise v0 is the old pointer, and the delay slot of the return stores the
    // advanced one. The size is recorded on both paths.
    put_code(m, 0x7300,
             {lw(t0, 0x7204, zero), lw(v0, 0x7200, zero), sll(t1, t0, 2), sw(a0, 0x7210, t1), addiu(t0, t0, 1),
              sw(t0, 0x7204, zero), lw(t2, 0x7208, zero), nop, beq(t2, t0, 4), nop, addu(t0, v0, a0), jr(ra),
              sw(t0, 0x7200, zero), jr(ra), or_(v0, zero, zero)});
    // Entry 0 of the B table, which is where a B0:00 call finds its routine.
    put_word(m, 0x49CC, 0x7300);
    put_word(m, 0x7200, HEAP);
    put_word(m, 0x7204, 0);
    put_word(m, 0x7208, fail_call);
    // The fill makes memory the tested routine never wrote recognisable as 0xAAAAAAAA, and shows
    // that zeroes found there were really stored.
    std::memset(m + HEAP, 0xAA, 0x1000);
}

TEST(Rom3Threads, TheTablesHoldOneRunningThreadAndTheRestFree) {
    // v0 is the total size of both tables, 4 bytes per process and 0xC0 per thread: 3 processes
    // and 2 threads give 12 + 0x180 = 0x18C. The two size columns are the words expected at 0x10C
    // and 0x114 afterwards, on failure too.
    struct Row {
        const char* what;
        uint32_t procs, threads, fail_call;
        uint32_t v0, size_10c, size_114;
        bool built;
    };
    // The failure rows pin the order of the stores. The process table's size is written even when
    // its own allocation fails, while the thread table's size still holds the 0xEEEEEEEE marker
    // then and is written only once the first allocation has worked.
    const Row rows[] = {
        {"1 process, 4 threads", 1, 4, 0, 0x304, 4, 0x300, true},
        {"3 processes, 2 threads", 3, 2, 0, 0x18C, 12, 0x180, true},
        {"no room for the processes", 1, 4, 1, 0, 4, 0xEEEEEEEE, false},
        {"no room for the threads", 1, 4, 2, 0, 4, 0x300, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const rom3::Setup setup = [&](CPUState& c, uint8_t* m) {
            put_allocator(m, r.fail_call);
            // Markers in all four table words tell a word left alone from one written as 0.
            for (uint32_t a : {0x108u, 0x10Cu, 0x110u, 0x114u}) put_word(m, a, 0xEEEEEEEE);
            c.gpr[A0] = r.procs;
            c.gpr[A1] = r.threads;
        };
        bios_diff(TABLES, {{r.what, setup}}, 0);
        const CPUState c = call(TABLES, setup);
        EXPECT_EQ(c.gpr[V0], r.v0);
        EXPECT_EQ(word(0x10C), r.size_10c);
        EXPECT_EQ(word(0x114), r.size_114);
        if (!r.built) {
            EXPECT_EQ(word(0x108), 0xEEEEEEEEu) << "nothing is published after a failure";
            continue;
        }
        EXPECT_EQ(word(0x7204), 2u);
        EXPECT_EQ(word(0x7210), r.procs * 4) << "the process table's size asked";
        EXPECT_EQ(word(0x7214), r.threads * 0xC0) << "the thread table's size asked";
        // The bump allocator hands out adjacent blocks, so the thread table begins right after the
        // process table: at 0x12000C for 3 processes.
        const uint32_t procs = HEAP, tcbs = HEAP + r.procs * 4;
        EXPECT_EQ(word(0x108), procs);
        EXPECT_EQ(word(0x110), tcbs);
        EXPECT_EQ(word(procs), tcbs) << "process 0 runs thread 0";
        for (uint32_t p = 1; p < r.procs; p++) EXPECT_EQ(word(procs + 4 * p), 0u) << p;
        // Status 0x4000 marks a thread block in use and 0x1000 a free one, as the search for a
        // free block further down also expects.
        EXPECT_EQ(word(tcbs), 0x4000u);
        for (uint32_t t = 1; t < r.threads; t++) {
            EXPECT_EQ(word(tcbs + 0xC0 * t), 0x1000u) << t;
            EXPECT_EQ(word(tcbs + 0xC0 * t + 4), 0xAAAAAAAAu) << "only the status word is written";
        }
        EXPECT_EQ(c.gpr[SP], STACK_TOP);
        EXPECT_EQ(c.gpr[RA], bios_diff_detail::STOP);
    }
}

TEST(Rom3Threads, TheChainTableIsFourZeroedHeads) {
    for (uint32_t fail : {0u, 1u}) {
        const rom3::Setup setup = [&](CPUState&, uint8_t* m) {
            put_allocator(m, fail);
            // A previous value in the table pointer shows that a failed allocation leaves it as it
            // was.
            put_word(m, 0x100, 0x1234);
        };
        bios_diff(CHAINS, {{fail ? "no room" : "room", setup}}, 0);
        const CPUState c = call(CHAINS, setup);
        EXPECT_EQ(c.gpr[V0], fail ? 0u : 0x100u);
        EXPECT_EQ(word(0x7210), 0x20u);
        if (fail) {
            EXPECT_EQ(word(0x100), 0x1234u);
            continue;
        }
        EXPECT_EQ(word(0x100), HEAP);
        EXPECT_EQ(word(0x104), 0x20u);
        EXPECT_EQ(c.gpr[A0], 0u) << "the system-call service goes into queue slot 0 next";
        // The request is 0x20 bytes, eight words for four heads of two words each. The word after
        // them must keep the allocator's fill, which catches a clear that runs too far.
        for (uint32_t i = 0; i < 0x20; i += 4) EXPECT_EQ(word(HEAP + i), 0u) << i;
        EXPECT_EQ(word(HEAP + 0x20), 0xAAAAAAAAu);
    }
}

// Four thread blocks at 0x7400 with the given status words.
constexpr uint32_t TCBS = 0x7400;
// The lambda captures by copy because the returned setup outlives the arguments. Five blocks are
// filled although at most four are in use, so the memory after the table has a known content. The
// word at 0x114 is a length in bytes; an empty status list therefore gives a valid pointer with
// length 0.
rom3::Setup thread_table(std::vector<uint32_t> status, std::function<void(CPUState&)> regs) {
    return [=](CPUState& c, uint8_t* m) {
        std::memset(m + TCBS, 0xAA, 0xC0 * 5);
        for (size_t i = 0; i < status.size(); i++) put_word(m, TCBS + 0xC0 * uint32_t(i), status[i]);
        put_word(m, 0x110, TCBS);
        put_word(m, 0x114, 0xC0 * uint32_t(status.size()));
        regs(c);
    };
}

TEST(Rom3Threads, OpenFindAndCloseWorkOnTheThreadBlocks) {
    const auto open_args = [](CPUState& c) {
        c.gpr[A0] = 0x80012340;
        c.gpr[A1] = 0x801FF000;
        c.gpr[A2] = 0x8001ABCD;
    };
    const rom3::Setup one_in_use = thread_table({0x4000, 0x1000, 0x1000, 0x1000}, open_args);
    const rom3::Setup all_in_use = thread_table({0x4000, 0x4000, 0x4000, 0x4000}, open_args);
    const rom3::Setup no_table = thread_table({}, open_args);
    for (uint32_t fn : {FIND_FREE, OPEN_THREAD})
        bios_diff(fn, {{"one in use", one_in_use}, {"all in use", all_in_use}, {"no blocks", no_table}}, 0);

    // The registers left behind are checked as well as the result. The count comes from a
    // division, 0x300 / 0xC0 = 4, whose quotient stays in lo, and v1 has already moved on to block
    // 2 when the status of block 1 is tested.
    const CPUState f = call(FIND_FREE, one_in_use);
    EXPECT_EQ(f.gpr[V0], 1u);
    EXPECT_EQ(f.gpr[A0], 0x1000u);
    EXPECT_EQ(f.gpr[A1], 0x1000u) << "the last status read";
    EXPECT_EQ(f.gpr[V1], TCBS + 2 * 0xC0) << "past the last block read";
    EXPECT_EQ(f.lo, 4u);
    EXPECT_EQ(call(FIND_FREE, no_table).gpr[V0], 0xFFFFFFFFu);
    const CPUState full = call(FIND_FREE, all_in_use);
    EXPECT_EQ(full.gpr[V0], 0xFFFFFFFFu);
    EXPECT_EQ(full.gpr[A1], 4u) << "the count";

    // The handle is 0xFF000000 plus the block index. Register r of a thread is kept at offset 8 +
    // 4 * r of its block, so a1 goes to sp (0x7C) and fp (0x80), a2 to gp (0x78), and the entry
    // address in a0 to the pc word at 0x88.
    const CPUState o = call(OPEN_THREAD, one_in_use);
    EXPECT_EQ(o.gpr[V0], 0xFF000001u);
    const uint32_t t1 = TCBS + 0xC0;
    EXPECT_EQ(word(t1), 0x4000u);
    EXPECT_EQ(word(t1 + 4), 0x1000u);
    EXPECT_EQ(word(t1 + 0x7C), 0x801FF000u);
    EXPECT_EQ(word(t1 + 0x80), 0x801FF000u);
    EXPECT_EQ(word(t1 + 0x88), 0x80012340u);
    EXPECT_EQ(word(t1 + 0x78), 0x8001ABCDu);
    EXPECT_EQ(word(t1 + 0x84), 0xAAAAAAAAu) << "ra is left alone";
    EXPECT_EQ(word(TCBS + 2 * 0xC0), 0x1000u);
    EXPECT_EQ(o.gpr[SP], STACK_TOP);
    EXPECT_EQ(call(OPEN_THREAD, all_in_use).gpr[V0], 0xFFFFFFFFu);
    for (uint32_t t = 0; t < 4; t++) EXPECT_EQ(word(TCBS + 0xC0 * t + 4), 0xAAAAAAAAu) << "no block opened";

    // Both handles have 2 in their low half. The differing upper halves must not matter, and the
    // neighbouring block must stay in use.
    for (uint32_t handle : {0xFF000002u, 0x12340002u}) {
        const rom3::Setup s = thread_table({0x4000, 0x4000, 0x4000, 0x4000}, [=](CPUState& c) { c.gpr[A0] = handle; });
        bios_diff(CLOSE_THREAD, {{"close", s}}, 0);
        const CPUState c = call(CLOSE_THREAD, s);
        EXPECT_EQ(c.gpr[V0], 1u);
        EXPECT_EQ(word(TCBS + 2 * 0xC0), 0x1000u) << hex32(handle);
        EXPECT_EQ(word(TCBS + 3 * 0xC0), 0x4000u);
    }
}

// A caller in RAM saves a context, clobbers the saved registers and the
// stack, restores with the value at 0x7F00 and counts the returns at 0x7F04;
// the second return's v0 lands at 0x7F08.
void put_setjmp_caller(uint8_t* m, uint32_t value) {
    using namespace mips;
    // The buffer is at 0x100000. Both returns of the save arrive at word 7, which adds to the
    // count in RAM. The first time the code goes on to clobber registers and restore; the second
    // time the branch on word 12 skips to word 24 and v0 is stored. The last load of ra from
    // 20(sp) finds the return address only if the restore has undone the extra 64 bytes taken from
    // sp.
    put_code(m, 0x7000,
             {addiu(sp, sp, -24),
              sw(ra, 20, sp),
              lui(a0, 0x0010),
              lui(t2, 0xBFC0),
              ori(t2, t2, 0x66B0),
              jalr(t2),
              nop,
              lw(t0, 0x7F04, zero),
              nop,
              addiu(t0, t0, 1),
              sw(t0, 0x7F04, zero),
              addiu(t1, zero, 2),
              beq(t0, t1, 11),
              nop,
              lui(s0, 0xDEAD),
              lui(s7, 0xBEEF),
              lui(fp, 0x1234),
              lui(gp, 0x4321),
              addiu(sp, sp, -64),
              lui(a0, 0x0010),
              lw(a1, 0x7F00, zero),
              lui(t2, 0xBFC0),
              ori(t2, t2, 0x66EC),
              jalr(t2),
              nop,
              sw(v0, 0x7F08, zero),
              lw(ra, 20, sp),
              nop,
              jr(ra),
              addiu(sp, sp, 24)});
    put_word(m, 0x7F00, value);
    put_word(m, 0x7F04, 0);
}

TEST(Rom3Threads, ARestoredContextReturnsFromTheSaveAgain) {
    // Zero is a case of its own: the C library's longjmp turns a value of 0 into 1, but this
    // routine hands it back unchanged. The caller therefore tells the two returns apart by its
    // count, not by v0.
    for (uint32_t value : {5u, 0u}) {
        SCOPED_TRACE(value);
        const rom3::Setup setup = [=](CPUState& c, uint8_t* m) {
            put_setjmp_caller(m, value);
            // Each saved register gets its own value, 0x5010 to 0x5017, so two registers restored
            // in swapped order are noticed.
            for (int r = 16; r <= 23; r++) c.gpr[r] = 0x5000 + r;
            c.gpr[28] = 0x80017000;
            c.gpr[30] = 0x801FFF00;
        };
        const bios_diff_detail::Run nat = bios_diff_detail::run_native(0x80007000u, 0, setup);
        const bios_diff_detail::Run in = bios_diff_detail::run_interpreted(0x80007000u, 0, setup);
        ASSERT_TRUE(nat.returned);
        ASSERT_TRUE(in.returned);
        EXPECT_EQ(nat.cycles, in.cycles);
        for (int r = 1; r < 32; r++) EXPECT_EQ(nat.cpu.gpr[r], in.cpu.gpr[r]) << "register " << r;
        EXPECT_EQ(word(0x7F04), 2u) << "the save returned twice";
        EXPECT_EQ(word(0x7F08), value);
        for (int r = 16; r <= 23; r++) EXPECT_EQ(nat.cpu.gpr[r], 0x5000u + r) << r;
        EXPECT_EQ(nat.cpu.gpr[28], 0x80017000u);
        EXPECT_EQ(nat.cpu.gpr[30], 0x801FFF00u);
        EXPECT_EQ(nat.cpu.gpr[SP], STACK_TOP);
    }
    // The restore alone, from a buffer a save could have left: back at the
    // stop address with the buffer's registers and v0 = a1.
    bios_diff(LONGJMP,
              {{"saved buffer",
                [](CPUState& c, uint8_t* m) {
                    // The order of the buffer's words is ra, sp, fp, s0 to s7, gp. With the stop
                    // address as ra, the jump made by the restore ends the run.
                    const uint32_t regs[12] = {
                        bios_diff_detail::STOP, STACK_TOP, 0x801FFF00, 1, 2, 3, 4, 5, 6, 7, 8, 0x80017000};
                    for (uint32_t i = 0; i < 12; i++) put_word(m, BUF_A + 4 * i, regs[i]);
                    c.gpr[A0] = KSEG0 | BUF_A;
                    c.gpr[A1] = 77;
                }}},
              0);
}

// A header record at 0x7600 whose program at 0x7700 notes a0, a1, sp, fp
// and gp at 0x7F10.., then returns (keeping s0) with sp, fp, gp and ra clobbered.
constexpr uint32_t RECORD = 0x7600, PROGRAM = 0x7700;
// A stack_base of 0 asks for the caller's stack, and the 0x100 at offset 0x24 is then ignored. The
// program returns through t0 because it has overwritten ra, and since sp is 0x11110000 by then,
// the routine that started it cannot find its saved registers through sp.
void put_program(uint8_t* m, uint32_t fill_size, uint32_t stack_base) {
    using namespace mips;
    put_code(
        m, PROGRAM,
        {sw(a0, 0x7F10, zero), sw(a1, 0x7F14, zero), sw(sp, 0x7F18, zero), sw(fp, 0x7F1C, zero), sw(gp, 0x7F20, zero),
         lui(sp, 0x1111), lui(fp, 0x2222), lui(gp, 0x3333), or_(t0, ra, zero), lui(ra, 0x4444), jr(t0), nop});
    std::memset(m + RECORD, 0, 60);
    put_word(m, RECORD + 0x00, 0x80000000 | PROGRAM);
    put_word(m, RECORD + 0x04, 0x80019000);
    put_word(m, RECORD + 0x18, 0x80000000 | BUF_A);
    put_word(m, RECORD + 0x1C, fill_size);
    put_word(m, RECORD + 0x20, stack_base);
    put_word(m, RECORD + 0x24, 0x100);
    std::memset(m + BUF_A, 0xAA, 16);
}

TEST(Rom3Threads, TheExecuteRoutineRunsTheProgramAndComesBack) {
    struct Row {
        const char* what;
        // The fill writes whole words, so a length of 6 clears 8 bytes. With a stack of its own
        // the program starts at base plus offset, 0x801F0000 + 0x100 = 0x801F0100.
        uint32_t fill, base, cleared_words, program_sp;
    };
    const Row rows[] = {
        {"fill 8, caller's stack", 8, 0, 2, STACK_TOP},
        {"fill 6 clears two words", 6, 0, 2, STACK_TOP},
        {"no fill", 0, 0, 0, STACK_TOP},
        {"own stack", 4, 0x801F0000, 1, 0x801F0100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const rom3::Setup setup = [&](CPUState& c, uint8_t* m) {
            put_program(m, r.fill, r.base);
            c.gpr[A0] = 0x80000000 | RECORD;
            c.gpr[A1] = 0x11;
            c.gpr[A2] = 0x22;
            c.gpr[S0] = 0x600D;
            c.gpr[28] = 0x80017000;
            c.gpr[30] = 0x80180000;
        };
        bios_diff(EXECUTE, {{r.what, setup}}, 0);
        const CPUState c = call(EXECUTE, setup);
        EXPECT_EQ(c.gpr[V0], 1u);
        EXPECT_EQ(c.gpr[S0], 0x600Du);
        EXPECT_EQ(c.gpr[28], 0x80017000u);
        EXPECT_EQ(c.gpr[30], 0x80180000u);
        EXPECT_EQ(c.gpr[SP], STACK_TOP);
        EXPECT_EQ(word(0x7F10), 0x11u) << "the program's a0 is the caller's a1";
        EXPECT_EQ(word(0x7F14), 0x22u);
        EXPECT_EQ(word(0x7F18), r.program_sp);
        // fp is set equal to sp only when the record names a stack; otherwise the caller's fp
        // passes through.
        EXPECT_EQ(word(0x7F1C), r.base ? r.program_sp : 0x80180000u);
        EXPECT_EQ(word(0x7F20), 0x80019000u);
        // Four words are looked at for every row, so those beyond the fill are checked to be
        // untouched.
        for (uint32_t w = 0; w < 4; w++)
            EXPECT_EQ(word(BUF_A + 4 * w), w < r.cleared_words ? 0u : 0xAAAAAAAAu) << "fill word " << w;
    }
}

// The start: GP1 once, after both system calls (interrupts end up off),
// before the program's first access.
TEST(Rom3Threads, StartingAProgramTurnsTheDisplayOnFirst) {
    using namespace mips;
    // The program's first words are replaced by a shorter one that reads the interrupt mask at
    // 0x1F801074, an access that can be found in the log, and then saves the status register.
    // Interrupts are enabled beforehand, so a clear bit 0 in the saved copy shows that the start
    // turned them off.
    const rom3::Setup setup = [](CPUState& c, uint8_t* m) {
        put_program(m, 0, 0);
        put_code(m, PROGRAM,
                 {lui(t0, 0x1F80), lw(t1, 0x1074, t0), mfc0(t2, 12), nop, sw(t2, 0x7F30, zero), jr(ra), nop});
        c.gpr[A0] = 0x80000000 | RECORD;
        c.cop0[PSX_COP0_SR] |= 1;
    };
    bios_diff(START, {{"start", setup}}, 0);
    const bios_diff_detail::Run r = bios_diff_detail::run_native(0xBFC06C54, 0, setup);
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.cpu.gpr[V0], 1u);
    std::vector<bios_diff_detail::Access> gp1;
    size_t gp1_at = 0, read_at = 0;
    // The mask removes the segment bits, so an access counts whichever mirror of the address was
    // used. Should the program's read be absent, read_at stays 0 and the comparison below fails
    // instead of passing unnoticed.
    for (size_t i = 0; i < r.log.size(); i++) {
        const auto& a = r.log[i];
        if (a.kind == 'w' && (a.addr & 0x1FFFFFFF) == 0x1F801814) gp1.push_back(a), gp1_at = i;
        if (a.kind == 'r' && (a.addr & 0x1FFFFFFF) == 0x1F801074) read_at = i;
    }
    ASSERT_EQ(gp1.size(), 1u);
    // GP1 command 3 with parameter 0 switches the display on.
    EXPECT_EQ(gp1[0].value, 0x03000000u);
    EXPECT_LT(gp1_at, read_at);
    EXPECT_EQ(word(0x7F30) & 1, 0u) << "the program starts in the critical section";
}

// The formatted console output, answered from the dispatch hook: the
// format and the first argument of every call.
std::vector<std::array<uint32_t, 2>>& console_calls() {
    // The hook is a plain function without captures, so its records live in a static. They survive
    // from one run to the next and have to be cleared before each use.
    static std::vector<std::array<uint32_t, 2>> calls;
    return calls;
}
// Answers 1 for the call it has dealt with and 0 for every other address, which then takes its
// normal course.
int console_hook(CPUState* c, uint32_t phys) {
    if (phys != 0x1FC04F64) return 0;
    console_calls().push_back({c->gpr[A0], c->gpr[A1]});
    return 1;
}

TEST(Rom3Threads, TheMemorySizeFieldFollowsTheSizeAsked) {
    struct Row {
        int32_t mib;
        uint32_t before;
        bool set;
        uint32_t after, a1;
    };
    // An accepted size changes only bits 8 to 11 of the register: from 0xB88, 2 MiB gives 0x888
    // and 4 MiB gives 0xC88, with the low 0x88 kept. For refused sizes the last column is not the
    // size asked: 3 and below give 4, while 9 and 32 give 0x788, a value that is not written to
    // the register.
    const Row rows[] = {
        {2, 0xB88, true, 0x888, 2},   {8, 0xB88, true, 0xB88, 8},      {16, 0x088, true, 0x788, 16},
        {4, 0xB88, true, 0xC88, 4},   {3, 0xB88, false, 0xB88, 4},     {0, 0xB88, false, 0xB88, 4},
        {-1, 0xB88, false, 0xB88, 4}, {9, 0x088, false, 0x088, 0x788}, {32, 0x188, false, 0x188, 0x788},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mib);
        const rom3::Setup setup = [&](CPUState& c, uint8_t* m) {
            // The routine reads the register before changing it, so each run has to begin with the
            // row's own value.
            psx_write_word(0x1F801060, r.before);
            put_word(m, 0x60, 0x77);
            c.gpr[A0] = uint32_t(r.mib);
        };
        bios_diff(SET_RAM, {{"size", setup}}, 0);
        console_calls().clear();
        psx_dispatch_set_bios_hle_hook(console_hook);
        const bios_diff_detail::Run run = bios_diff_detail::run_native(0xBFC062A8, 0, setup);
        // The hook is removed before the first assertion, because a failing ASSERT leaves the test
        // at once and would otherwise leave the hook installed for later tests.
        psx_dispatch_set_bios_hle_hook(nullptr);
        ASSERT_TRUE(run.returned);
        std::vector<bios_diff_detail::Access> io;
        for (const auto& a : run.log)
            if ((a.addr & 0x1FFFFFFF) == 0x1F801060 || a.addr == 0x60) io.push_back(a);
        ASSERT_GE(io.size(), 1u);
        EXPECT_EQ(io[0].kind, 'r');
        if (r.set) {
            ASSERT_EQ(io.size(), 3u) << "read, write, then the size word";
            EXPECT_EQ(io[1].value, r.after);
            EXPECT_EQ(io[2].addr, 0x60u);
            EXPECT_EQ(word(0x60), uint32_t(r.mib));
        } else {
            EXPECT_EQ(io.size(), 1u) << "nothing written";
            EXPECT_EQ(word(0x60), 0x77u);
        }
        ASSERT_EQ(console_calls().size(), 1u);
        EXPECT_EQ(console_calls()[0][1], r.a1);
        EXPECT_EQ(console_calls()[0][0], r.set ? 0xBFC09A14u : 0xBFC099E8u);
    }
    // The register is not part of what the other setups prepare, so the loop's last value is
    // replaced here.
    psx_write_word(0x1F801060, 0xB88);
}

// The debug-port printer the report calls is not in the image yet: a fake
// answers it from the dispatch hook (so the report runs natively only) and
// keeps a0-a3 and the fifth argument of every line.
std::vector<std::array<uint32_t, 5>>& printed() {
    static std::vector<std::array<uint32_t, 5>> lines;
    return lines;
}
// The fifth argument is read from sp + 16 because the MIPS calling convention reserves the first
// 16 bytes of the stack for a0 to a3.
int printer_hook(CPUState* c, uint32_t phys) {
    if (phys != 0x1FC091EC) return 0;
    printed().push_back({c->gpr[A0], c->gpr[A1], c->gpr[A2], c->gpr[A3], psx_read_word(c->gpr[SP] + 16)});
    return 1;
}

TEST(Rom3Threads, TheFatalReportPrintsTheFirstThreadAndStops) {
    const rom3::Setup setup = [](CPUState& c, uint8_t* m) {
        put_word(m, 0x110, TCBS);
        // Every word of the thread block holds 0x1000 plus its own offset, so a printed value
        // tells where it was read: 0x1088 is the word at 0x88.
        for (uint32_t i = 0; i < 0xC0; i += 4) put_word(m, TCBS + i, 0x1000 + i);
        c.gpr[T0] = 0xB0;
        c.gpr[T1] = 0x5B;
        c.gpr[RA] = 0x80012344;
        // The bad address is taken from the live coprocessor register, while the other values on
        // that line come from the thread block.
        c.cop0[PSX_COP0_BADVADDR] = 0xBAD0;
    };
    printed().clear();
    psx_dispatch_set_bios_hle_hook(printer_hook);
    const bios_diff_detail::Run r = bios_diff_detail::run_native(0x2AFC, 0, setup);
    psx_dispatch_set_bios_hle_hook(nullptr);
    EXPECT_FALSE(r.returned) << "the report never returns";
    const auto& lines = printed();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0][0], 0xBFC09830u);
    EXPECT_EQ(lines[0][1], 0xB0u);
    EXPECT_EQ(lines[0][2], 0x5Bu);
    EXPECT_EQ(lines[0][3], 0x80012344u);
    EXPECT_EQ(lines[1][0], 0xBFC09860u);
    EXPECT_EQ(lines[1][1], 0x1088u) << "pc";
    EXPECT_EQ(lines[1][2], 0x1094u) << "status";
    EXPECT_EQ(lines[1][3], 0x1098u) << "cause";
    EXPECT_EQ(lines[1][4], 0xBAD0u) << "bad address";
    // Eight lines of four registers, with format strings 40 bytes apart. Line k, column j shows
    // register 4 * k + j, so the last one, k = 7 and j = 3, is ra at 0x1084.
    for (uint32_t k = 0; k < 8; k++) {
        EXPECT_EQ(lines[2 + k][0], 0xBFC09894u + 40 * k) << k;
        for (uint32_t j = 0; j < 4; j++) EXPECT_EQ(lines[2 + k][1 + j], 0x1008u + 16 * k + 4 * j) << k << " " << j;
    }
    EXPECT_EQ(lines[10][0], 0xBFC099D4u);
    EXPECT_EQ(lines[10][1], 0x1088u);
    EXPECT_EQ(lines[10][2], 0x108Cu) << "hi";
    EXPECT_EQ(lines[11][0], 0xBFC09670u);
    bool stop_byte = false;
    for (const auto& a : r.log) stop_byte |= a.kind == 'w' && a.width == 1 && (a.addr & 0x1FFFFFFF) == 0x1F802081;
    EXPECT_TRUE(stop_byte);
    EXPECT_EQ(r.cpu.pc, 0xBFC05E08u) << "spinning in the final block";
    // The routine's 40-byte stack frame is still in place, since it never gets to release it.
    EXPECT_EQ(r.cpu.gpr[SP], STACK_TOP - 40);
}

// The file calls of load-and-run: open answers [0x7200] the first time,
// recording the name at 0x7C00, and -1 after that; read answers 2048 with
// the record of the program at 0x7700 already in the sector; close returns.
void put_files(uint8_t* m, int32_t open_result) {
    using namespace mips;
    // The word at 0x720C is both the destination of the copy and the flag for the first call.
    // While it is not 0, the name is copied up to and including its terminating zero, then the
    // word is cleared and the next answer set to -1. v0 was loaded before that, so the first call
    // still gives the result asked for. Later calls branch from word 3 straight to the return.
    put_code(m, 0x7300,
             {lw(v0, 0x7200, zero), lw(t0, 0x720C, zero), nop, beq(t0, zero, 9), nop, lb(t2, 0, a0), addiu(a0, a0, 1),
              sb(t2, 0, t0), bne(t2, zero, -4), addiu(t0, t0, 1), sw(zero, 0x720C, zero), addiu(t1, zero, -1),
              sw(t1, 0x7200, zero), jr(ra), nop});
    put_code(m, 0x7360, {lw(v0, 0x7204, zero), jr(ra), nop});
    put_code(m, 0x7370, {jr(ra), or_(v0, zero, zero)});
    put_word(m, 0x49CC + 4 * 0x32, 0x7300);
    put_word(m, 0x49CC + 4 * 0x34, 0x7360);
    put_word(m, 0x49CC + 4 * 0x36, 0x7370);
    put_word(m, 0x7200, uint32_t(open_result));
    put_word(m, 0x7204, 2048);
    put_word(m, 0x720C, 0x7C00);
    std::memset(m + 0x7C00, 0xEE, 64);
    put_program(m, 0, 0);
    // The record goes where the loader looks for it in the header sector, so the fake read has no
    // data to deliver.
    std::memcpy(m + 0x85A8, m + RECORD, 60);
    put_word(m, 0x85A8 + 0x0C, 0);  // no text to read
}

TEST(Rom3Threads, LoadAndRunNormalisesTheNameAndRunsWithTheStackGiven) {
    struct Row {
        const char* given;
        const char* opened;
    };
    // Only letters a to z after the colon become capitals, and ;1 is added when the name has no
    // version. Without a colon the name keeps its case. The last row tests the edges of the range:
    // z changes, but {, the character after it, and bytes from 0x80 up do not.
    const Row rows[] = {
        {"cdrom:\\psx.exe;1", "cdrom:\\PSX.EXE;1"},
        {"cdrom:\\psx.exe", "cdrom:\\PSX.EXE;1"},
        {"ab:cd", "ab:CD;1"},
        {"abc", "abc;1"},
        {"xy:\x80z\xE9{", "xy:\x80Z\xE9{;1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.given);
        const rom3::Setup setup = [&](CPUState& c, uint8_t* m) {
            // The open fails, which is enough here: the fake has noted the name by then.
            put_files(m, -1);
            put(m, BUF_A, r.given);
            c.gpr[A0] = KSEG0 | BUF_A;
        };
        bios_diff(LOAD_AND_RUN, {{r.given, setup}}, 0);
        bios_diff_detail::run_native(0xBFC0648C, 0, setup);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram() + 0x7C00)), r.opened);
    }
    // A load that works runs the program with the stack given, both 0 too;
    // once it returns, the retry (with the old stack) finds no file.
    for (uint32_t base : {0x801F0000u, 0u}) {
        const rom3::Setup setup = [&](CPUState& c, uint8_t* m) {
            put_files(m, 3);
            put(m, BUF_A, "cdrom:\\main.exe;1");
            // The stack in force before the call, base and offset. The routine must put these
            // aside at 0x8554 and 0x8550 before storing the ones it was given.
            put_word(m, 0x8578, 0xAAAA0000);
            put_word(m, 0x857C, 0x40);
            c.gpr[A0] = KSEG0 | BUF_A;
            c.gpr[A1] = base;
            c.gpr[A2] = base ? 0x200 : 0;
        };
        bios_diff(LOAD_AND_RUN, {{"loads", setup}}, 0);
        const bios_diff_detail::Run run = bios_diff_detail::run_native(0xBFC0648C, 0, setup);
        EXPECT_FALSE(run.returned);
        EXPECT_EQ(word(0x8554), 0xAAAA0000u) << "the old stack base kept";
        EXPECT_EQ(word(0x8550), 0x40u);
        EXPECT_EQ(word(0x8578), base);
        EXPECT_EQ(word(0x857C), base ? 0x200u : 0u);
        EXPECT_EQ(word(0x7F10), 1u) << "the program's a0";
        EXPECT_EQ(word(0x7F14), 0u);
        // The given stack replaces the record's: the program starts at 0x801F0000 + 0x200 =
        // 0x801F0200, without the record's offset of 0x100. With base 0 it runs on the caller's
        // stack, 80 bytes further down.
        EXPECT_EQ(word(0x7F18), base ? base + 0x200 : STACK_TOP - 80);
        EXPECT_EQ(run.cpu.pc, 0xBFC065D4u) << "halted";
    }
}

}  // namespace
