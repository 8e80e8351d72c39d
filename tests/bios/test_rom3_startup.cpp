// ROM block 3: the kernel's RAM installation, the kernel-table requests and
// their patch check, the executable loader and the configuration lookup.
#include "test_rom3_util.h"

namespace {

using namespace rom3;

void put_code(uint8_t* ram, uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        put_word(ram, at, w);
        at += 4;
    }
}

TEST(Rom3Startup, InstallationRoutinesAgreeWithTheInterpreter) {
    for (uint32_t a : {COPY16, CALL_VECTORS, EXC_VECTOR, JMPBUF_DEFAULT, JMPBUF_SET, FCB_CLEAR, PATCH_A_TABLE,
                       INSTALL_KERNEL, RESTORE_A_TABLE, GET_B_TABLE, GET_C_TABLE})
        bios_diff(a, {{"booted", nullptr}}, 0);
}

TEST(Rom3Startup, VectorsAndTablesComeFromTheRomAndTheKernelImage) {
    // Call vectors: the three templates, in order; ra and sp are the caller's.
    const CPUState c = call(CALL_VECTORS, [](CPUState&, uint8_t* ram) { std::memset(ram + 0x80, 0, 0x50); });
    const uint8_t* ram = memory_get_ram_ptr();
    const uint8_t* rom = memory_get_bios_ptr();
    for (uint32_t v : {0xA0u, 0xB0u, 0xC0u}) EXPECT_EQ(0, std::memcmp(ram + v, rom + 0x6960 + (v - 0xA0), 16)) << v;
    EXPECT_EQ(c.gpr[SP], STACK_TOP);
    EXPECT_EQ(c.gpr[A0], 0xBFC06980u);
    EXPECT_EQ(c.gpr[A1], 0xC0u);
    call(EXC_VECTOR, nullptr);
    EXPECT_EQ(0, std::memcmp(memory_get_ram_ptr() + 0x80, rom + 0x6950, 16));

    // Kernel image: 0x46A0 bytes to 0x500, then the zero-filled area from 0x4BA0.
    const CPUState k = call(INSTALL_KERNEL, [](CPUState&, uint8_t* m) {
        std::memset(m + 0x500, 0xAA, 0x46A0);
        std::memset(m + 0x4BA0, 0x55, 0x65BC + 4);
    });
    ram = memory_get_ram_ptr();
    EXPECT_EQ(k.gpr[V0], 0x4BA0u);
    EXPECT_EQ(0, std::memcmp(ram + 0x500, rom + 0x1E4D4, 0x46A0));
    EXPECT_EQ(ram[0x4BA0], 0);
    EXPECT_EQ(ram[0x4BA0 + 0x65BB], 0);
    EXPECT_EQ(ram[0x4BA0 + 0x65BC], 0x55) << "the fill stops at its length";

    // A-table restore, then the patch from the B-table: entries 0-9 and 59-62, entry 11 made odd.
    call(PATCH_A_TABLE, [](CPUState&, uint8_t* m) {
        for (uint32_t n = 0; n < 96; n++) put_word(m, 0x49CC + 4 * n, 0x1000 + 4 * n);
        for (uint32_t n = 0; n < 192; n++) put_word(m, 0x200 + 4 * n, 0x7770000 + n);
        put_word(m, 0x22C, 0x1234);
    });
    ram = memory_get_ram_ptr();
    for (uint32_t n = 0; n < 10; n++) EXPECT_EQ(get_word(ram, 0x200 + 4 * n), 0x1000 + 4 * (50 + n)) << n;
    for (uint32_t n = 59; n < 63; n++) EXPECT_EQ(get_word(ram, 0x200 + 4 * n), 0x1000 + 4 * (n + 1)) << n;
    EXPECT_EQ(get_word(ram, 0x22C), 0x1235u);
    for (uint32_t n : {10u, 12u, 58u, 63u, 191u}) EXPECT_EQ(get_word(ram, 0x200 + 4 * n), 0x7770000 + n) << n;
    call(RESTORE_A_TABLE, nullptr);
    EXPECT_EQ(0, std::memcmp(memory_get_ram_ptr() + 0x200, memory_get_ram_ptr() + 0x464C, 0x300));

    // Jump-buffer pointer and the error word of a control block.
    call(JMPBUF_DEFAULT, nullptr);
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0x4BF8), 0x4B4Cu);
    call(JMPBUF_SET, [](CPUState& s, uint8_t*) { s.gpr[A0] = 0x801FFF00; });
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0x4BF8), 0x801FFF00u);
    const CPUState f = call(FCB_CLEAR, [](CPUState& s, uint8_t* m) {
        put_word(m, 0x1018, 0x16);
        s.gpr[A0] = 0x1000;
        s.gpr[V0] = 0x77;
    });
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0x1018), 0u);
    EXPECT_EQ(f.gpr[V0], 0x77u);
}

// A program asks for the B-table address with a calling sequence no patch
// row knows, puts a routine of its own into entry 0x50 and calls it through
// the B vector: it gets its routine, and the machine goes on.
TEST(Rom3Startup, AnUnknownTableRequestGetsTheTableAndItsOwnPatchRuns) {
    bios_diff_detail::Run r = bios_diff_detail::run_native(0x80007000u, 0, [](CPUState&, uint8_t* ram) {
        put_code(ram, 0x7000,
                 {0x27BDFFE8,                                         // addiu sp, sp, -24
                  0xAFBF0014,                                         // sw ra, 20(sp)
                  0x3C08BFC0, 0x35085BB0,                             // t0 = the B-table request
                  0x0100F809, 0,                                      // jalr t0
                  0x34097100,                                         // ori t1, zero, 0x7100 (our routine)
                  0xAC490140,                                         // sw t1, 0x140(v0): B-table entry 0x50
                  0x24090050,                                         // addiu t1, zero, 0x50
                  0x240800B0,                                         // addiu t0, zero, 0xB0
                  0x0100F809, 0,                                      // jalr t0: B0:50
                  0x8FBF0014, 0,                                      // lw ra, 20(sp)
                  0x03E00008, 0x27BD0018});                           // jr ra; addiu sp, sp, 24
        put_code(ram, 0x7100, {0x3C021234, 0x03E00008, 0x34425678});  // v0 = 0x12345678
    });
    EXPECT_TRUE(r.returned);
    EXPECT_EQ(r.cpu.gpr[V0], 0x12345678u);
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0x49CC + 0x140), 0x7100u);
    // Both requests answer their table whatever code asks.
    EXPECT_EQ(call(GET_B_TABLE, nullptr).gpr[V0], 0x49CCu);
    EXPECT_EQ(call(GET_C_TABLE, nullptr).gpr[V0], 0x494Cu);
}

// The file calls the loader makes, as fakes in RAM: open answers the word at
// 0x7200, read the word at 0x7204, close counts itself at 0x7208.
void put_file_fakes(uint8_t* ram, int32_t open_result, int32_t read_result) {
    put_code(ram, 0x7300, {0x8C027200, 0, 0x03E00008, 0});
    put_code(ram, 0x7310, {0x8C027204, 0, 0x03E00008, 0});
    put_code(ram, 0x7320, {0x8C087208, 0, 0x25080001, 0xAC087208, 0x03E00008, 0});
    put_word(ram, 0x49CC + 4 * 0x32, 0x7300);
    put_word(ram, 0x49CC + 4 * 0x34, 0x7310);
    put_word(ram, 0x49CC + 4 * 0x36, 0x7320);
    put_word(ram, 0x7200, uint32_t(open_result));
    put_word(ram, 0x7204, uint32_t(read_result));
    put_word(ram, 0x7208, 0);
    for (uint32_t i = 0; i < 60; i++) ram[0x85A8 + i] = uint8_t(i + 1);  // the header sector's record
}

TEST(Rom3Startup, TheLoaderTakesTheHeaderOnlyFromAWholeSector) {
    struct Row {
        const char* what;
        int32_t open, read;
        uint32_t v0, closes;
        bool record;
    };
    const Row rows[] = {
        {"whole sector", 3, 2048, 1, 1, true},
        {"short sector", 3, 2047, 0, 1, false},
        {"read error", 3, -1, 0, 1, false},
        {"no file", -1, 2048, 0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        bios_diff(0x1FC063E4,
                  {{r.what,
                    [&](CPUState& s, uint8_t* ram) {
                        put_file_fakes(ram, r.open, r.read);
                        s.gpr[A0] = KSEG0 | BUF_A;
                        s.gpr[A1] = KSEG0 | BUF_B;
                    }}},
                  0);
        const CPUState c = call(0x1FC063E4, [&](CPUState& s, uint8_t* ram) {
            put_file_fakes(ram, r.open, r.read);
            std::memset(ram + BUF_B, 0xEE, 64);
            s.gpr[A0] = KSEG0 | BUF_A;
            s.gpr[A1] = KSEG0 | BUF_B;
        });
        const uint8_t* ram = memory_get_ram_ptr();
        EXPECT_EQ(c.gpr[V0], r.v0);
        EXPECT_EQ(get_word(ram, 0x7208), r.closes);
        EXPECT_EQ(ram[BUF_B], r.record ? 1 : 0xEE);
        EXPECT_EQ(ram[BUF_B + 59], r.record ? 60 : 0xEE);
        EXPECT_EQ(ram[BUF_B + 60], 0xEE) << "60 bytes, no more";
    }
}

// Configuration lookup: the text at 0x8598, the key, the word stored (or
// untouched) and the result.
TEST(Rom3Startup, ConfigurationValuesFollowTheirLineRules) {
    struct Row {
        const char* what;
        std::string text, key;
        bool stored;
        uint32_t value;
    };
    using namespace std::string_literals;
    const Row rows[] = {
        {"first line", "TCB = 1F", "TCB", true, 0x1F},
        {"lower-case digits", "TCB=1f\n", "TCB", true, 0x1F},
        {"last eight digits", "TCB=123456789\n", "TCB", true, 0x23456789},
        {"a 0x prefix", "TCB=0x10\n", "TCB", false, 0},
        {"more words after", "TCB=4 threads\n", "TCB", true, 4},
        {"a semicolon", "TCB=4;\n", "TCB", false, 0},
        {"second line after CR LF", "BOOT=x\r\nEVENT = 10\r\n", "EVENT", true, 0x10},
        {"second line after LF", "BOOT=x\nEVENT=10\n", "EVENT", true, 0x10},
        {"a longer name ends the search", "TCBX=1\nTCB=2\n", "TCB", false, 0},
        {"value on the next line", "STACK =\n801FFF00\n", "STACK", true, 0x801FFF00},
        {"equals then the end", "TCB=", "TCB", true, 0},
        {"missing key", "EVENT=10\n", "TCB", false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const rom3::Setup setup = [&](CPUState& s, uint8_t* ram) {
            std::memset(ram + 0x8598, 0, 0x800);
            put(ram, 0x8598, r.text);
            put(ram, BUF_A, r.key);
            put_word(ram, BUF_B, 0xDEADBEEF);
            s.gpr[A0] = KSEG0 | BUF_B;
            s.gpr[A1] = KSEG0 | BUF_A;
        };
        const CPUState c = call(0x1FC06AE4, setup);
        EXPECT_EQ(get_word(memory_get_ram_ptr(), BUF_B), r.stored ? r.value : 0xDEADBEEFu);
        // The value goes on to the formatted print, which keeps it in its second argument word.
        if (r.stored) EXPECT_EQ(get_word(memory_get_ram_ptr(), (STACK_TOP & 0x1FFFFFu) + 8), r.value);
        else EXPECT_EQ(c.gpr[V0], 0u);
    }
}

TEST(Rom3Startup, StringHelpersOfTheStartUpAnswerZero) {
    for (uint32_t a : {0x1FC0699Cu, 0x1FC069B8u, 0x1FC06A8Cu, 0x1FC06AA8u, 0x1FC06324u, 0x1FC0637Cu})
        bios_diff(a, {}, 0);
    struct Row {
        uint32_t a0, v0;
    };
    for (const Row& r : {Row{0x20, 1}, Row{0x09, 1}, Row{0x0D, 1}, Row{0x08, 0}, Row{0x0E, 0}, Row{0, 0}, Row{0x109, 0},
                         Row{0xFFFFFFFF, 0}}) {
        const CPUState c = call(0x1FC0699C, [&](CPUState& s, uint8_t*) { s.gpr[A0] = r.a0; });
        EXPECT_EQ(c.gpr[V0], r.v0) << hex32(r.a0);
    }
    const CPUState w = call(0x1FC0699C, [](CPUState& s, uint8_t*) { s.gpr[A0] = 0x41; });
    EXPECT_EQ(w.gpr[A0], 0x38u);
    EXPECT_EQ(w.gpr[V1], 0x20u);
    // Copy then append, each answering 0 and leaving a0 on what it wrote last.
    const CPUState cp = call(0x1FC06A8C, [](CPUState& s, uint8_t* ram) {
        put(ram, BUF_B, "cdrom:");
        s.gpr[A0] = KSEG0 | BUF_A;
        s.gpr[A1] = KSEG0 | BUF_B;
    });
    EXPECT_EQ(cp.gpr[V0], 0u);
    EXPECT_EQ(cp.gpr[A0], (KSEG0 | BUF_A) + 7);
    const CPUState ct = call(0x1FC06AA8, [](CPUState& s, uint8_t* ram) {
        put(ram, BUF_A, "cdrom:");
        put(ram, BUF_B, "\\SYSTEM.CNF;1");
        s.gpr[A0] = KSEG0 | BUF_A;
        s.gpr[A1] = KSEG0 | BUF_B;
    });
    EXPECT_EQ(ct.gpr[V0], 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory_get_ram_ptr() + BUF_A)), "cdrom:\\SYSTEM.CNF;1");
    EXPECT_EQ(ct.gpr[A0], (KSEG0 | BUF_A) + 19);
}

TEST(Rom3Startup, BootConfigurationWordsAndKernelFlags) {
    for (uint32_t a :
         {0x1FC073E0u, 0x1FC073F8u, 0x1FC07704u, 0x1FC07714u, 0x1FC07724u, 0x1FC07734u, 0x1FC07744u, 0x1FC07750u})
        bios_diff(a, {{"booted", nullptr}}, 0);
    // Stored in memory order (threads, events, stack), given and fetched as events, threads, stack.
    const CPUState set = call(0x1FC073E0, [](CPUState& s, uint8_t*) {
        s.gpr[A0] = 0x10;
        s.gpr[A1] = 4;
        s.gpr[A2] = 0x8000;
    });
    EXPECT_EQ(set.gpr[V0], 0xAE88u);
    const CPUState get = call(0x1FC073F8, [](CPUState& s, uint8_t* ram) {
        put_word(ram, 0xAE88, 4);
        put_word(ram, 0xAE8C, 0x10);
        put_word(ram, 0xAE90, 0x8000);
        s.gpr[A0] = KSEG0 | BUF_A;
        s.gpr[A1] = KSEG0 | (BUF_A + 4);
        s.gpr[A2] = KSEG0 | (BUF_A + 8);
    });
    const uint8_t* ram = memory_get_ram_ptr();
    EXPECT_EQ(get.gpr[V0], 4u);
    EXPECT_EQ(get_word(ram, BUF_A), 0x10u);
    EXPECT_EQ(get_word(ram, BUF_A + 4), 4u);
    EXPECT_EQ(get_word(ram, BUF_A + 8), 0x8000u);
    // One pointer for all three: the thread count is stored last.
    call(0x1FC073F8, [](CPUState& s, uint8_t* m) {
        put_word(m, 0xAE88, 4);
        put_word(m, 0xAE8C, 0x10);
        s.gpr[A0] = s.gpr[A1] = s.gpr[A2] = KSEG0 | BUF_A;
    });
    EXPECT_EQ(get_word(memory_get_ram_ptr(), BUF_A), 4u);
    // Flag setters: on then off leaves 0; each sets only its word.
    struct Row {
        uint32_t fn, word, value, v0;
    };
    for (const Row& r :
         {Row{0x1FC07704, 0xAEF4, 1, 0x10000}, Row{0x1FC07714, 0xAEF0, 1, 0x10000}, Row{0x1FC07724, 0xAEEC, 1, 0x10000},
          Row{0x1FC07734, 0xAEE8, 1, 0x10000}, Row{0x1FC07744, 0xAEE8, 0, 0x10000}, Row{0x1FC07750, 0x4C44, 1, 0}}) {
        const CPUState c = call(r.fn, [&](CPUState&, uint8_t* m) { put_word(m, r.word, 0xFFFF); });
        EXPECT_EQ(get_word(memory_get_ram_ptr(), r.word), r.value) << hex32(r.fn);
        EXPECT_EQ(c.gpr[V0], r.v0) << hex32(r.fn);
    }
}

}  // namespace
