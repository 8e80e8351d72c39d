// ROM block 2's console routines (character output, line editing, the write
// callback, descriptors 0 and 1, printf) on fake devices, and the whole
// block's routines against the interpreter.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "bios_test_util.h"
#include "test_rom2_files_util.h"

namespace {

using namespace files;

// Descriptor 1 writes into the sink, descriptor 0 reads the feed.
void console(uint8_t* ram) {
    names(ram);
    // Both descriptors share this one device, so a routine that reads through 0 and echoes through
    // 1 needs just one record. The two routine words are set after device() has filled the record
    // in.
    const uint32_t dev = device(ram, 0, N_TTY, 0x10);
    put_word(ram, dev + 0x24, stub(FEED_ID));
    put_word(ram, dev + 0x28, stub(SINK_ID));
    open_entry(ram, 0, dev);
    open_entry(ram, 1, dev);
}

// The column decides how wide a tab is: from 13 the next multiple of 8 is 16, so three spaces go
// out. A line feed goes out as a CR and sets the column to 0. 0x141 prints as "A" because only the
// low byte counts.
TEST(Rom2Files, ConsoleCharactersExpandTabsAndEndLinesWithCR) {
    struct Row {
        uint32_t column, ch;
        std::string out;
        uint32_t column_after;
    };
    for (const Row& r :
         {Row{0, 9, std::string(8, ' '), 8}, Row{13, 9, "   ", 16}, Row{5, 10, "\r", 0}, Row{5, 0x141, "A", 6}}) {
        const Result res = run(PUTCHAR, {}, [&](CPUState& c, uint8_t* ram) {
            console(ram);
            put_word(ram, COLUMN, r.column);
            c.gpr[A0] = r.ch;
        });
        EXPECT_EQ(sink(res), r.out) << r.ch;
        EXPECT_EQ(get_word(res.ram, COLUMN), r.column_after);
    }
    // The tab comes after one character, so it takes seven spaces to reach column 8. This expects
    // the column to start at 0, which the setup leaves to the booted machine.
    const Result s = run(PUTS, {}, [](CPUState& c, uint8_t* ram) {
        console(ram);
        put(ram, P1, "a\tb\n");
        c.gpr[A0] = k(P1);
    });
    EXPECT_EQ(sink(s), "a       b\r");
    // A null pointer prints a string held in the ROM. The expected text is read from the loaded
    // image, so the test does not depend on its wording.
    const Result null = run(PUTS, {}, [](CPUState& c, uint8_t* ram) {
        console(ram);
        c.gpr[A0] = 0;
    });
    EXPECT_EQ(sink(null), std::string(reinterpret_cast<const char*>(memory_get_bios_ptr() + 0x97AC)));
    // The 0x99 put in v0 beforehand must still be there: an empty string calls no device and sets
    // no result.
    const Result empty = run(PUTS, {}, [](CPUState& c, uint8_t* ram) {
        console(ram);
        put(ram, P1, "");
        c.gpr[A0] = k(P1);
        c.gpr[V0] = 0x99;
    });
    EXPECT_EQ(empty.cpu.gpr[V0], 0x99u);
    EXPECT_TRUE(empty.calls.empty());
    World w;
    // Input loses its top bit: 0xC1 comes back as 0x41.
    w.feed = "\xc1";
    EXPECT_EQ(run(GETCHAR, w, [](CPUState&, uint8_t* ram) { console(ram); }).cpu.gpr[V0], 0x41u);
}

TEST(Rom2Files, LinesAreEditedAndEchoed) {
    struct Row {
        const char* what;
        std::string typed, line, echo;
    };
    // 125 characters are the most a line holds. The "y" and "z" typed after them each ring the
    // bell and are not stored, but the CR still ends the line.
    const std::string full(125, 'x');
    // An erased character is echoed as backspace, space, backspace. Backspace and delete differ
    // only on an empty line, where delete is stored like a printable character. 0x16 is neither
    // stored nor echoed itself; it makes the next character, even a CR, part of the line.
    const Row rows[] = {
        {"a plain line", "ab\r", "ab", "ab\r"},
        {"a line feed ends it too", "ab\n", "ab", "ab\r"},
        {"backspace erases", "ab\bc\r", "ac", "ab\b \bc\r"},
        {"delete erases", "ab\x7f\r", "a", "ab\b \b\r"},
        {"backspace on an empty line rings", "\ba\r", "a",
         "\x07"
         "a\r"},
        {"delete on an empty line is stored", "\x7f\r", "\x7f", "\x7f\r"},
        {"0x16 takes a CR as it is", "a\x16\rb\r", "a\rb", "a\rb\r"},
        {"a tab enters a space", "a\tb\r", "a b", "a b\r"},
        {"control characters ring",
         "a\x01"
         "b\r",
         "ab",
         "a\x07"
         "b\r"},
        {"a full line rings", full + "yz\r", full, full + "\x07\x07\r"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        World w;
        w.feed = r.typed;
        const Result res = run(GETS, w, [](CPUState& c, uint8_t* ram) {
            console(ram);
            // The buffer starts without a zero byte, so the comparison below finds the end of the
            // line only if the routine wrote the terminator itself.
            std::memset(ram + P1, 0xEE, 0x100);
            c.gpr[A0] = k(P1);
        });
        ASSERT_TRUE(res.returned);
        EXPECT_EQ(res.cpu.gpr[V0], k(P1));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(res.ram + P1)), r.line);
        EXPECT_EQ(sink(res), r.echo);
        EXPECT_EQ(get_word(res.ram, COLUMN), 0u);
    }
}

TEST(Rom2Files, TheWriteCallbackHandsEachByteToTheKernel) {
    const Result three = run(CONSOLE_OUT, {}, [](CPUState& c, uint8_t* ram) {
        // The literal is split because a "c" straight after \xe9 would be read as another hex
        // digit.
        put(ram, P1,
            "a\xe9"
            "c");
        c.gpr[A0] = k(P1);
        c.gpr[A1] = 3;
    });
    ASSERT_EQ(ids(three), (std::vector<uint32_t>{K_PUTC, K_PUTC, K_PUTC}));
    EXPECT_EQ(three.calls[0].a0, 0x61u);
    // Bytes are passed sign-extended, so 0xE9 reaches the kernel as 0xFFFFFFE9.
    EXPECT_EQ(three.calls[1].a0, 0xFFFFFFE9u);
    EXPECT_EQ(three.cpu.gpr[T1], 0x3Du);
    // With a count of zero there is no kernel call, and v0 keeps what the caller had in it.
    const Result none = run(CONSOLE_OUT, {}, [](CPUState& c, uint8_t*) {
        c.gpr[A0] = k(P1);
        c.gpr[A1] = 0;
        c.gpr[V0] = 0x1234;
    });
    EXPECT_TRUE(none.calls.empty());
    EXPECT_EQ(none.cpu.gpr[V0], 0x1234u);
}

TEST(Rom2Files, ConsoleSetUpReopensDescriptorsZeroAndOne) {
    // The reopening on a device the console path names: modes 1 and 2.
    const Result res = run(CONSOLE_REOPEN, {}, [](CPUState&, uint8_t* ram) {
        names(ram);
        const uint32_t dev = device(ram, 0, N_TTY);
        open_entry(ram, 0, dev);
        open_entry(ram, 1, dev);
        // The console path names our device whatever the image holds there.
        const char* path = reinterpret_cast<const char*>(memory_get_bios_ptr() + 0x97A0);
        // The name ends at the first colon or digit, so a path like "abc0:" gives "abc". It has to
        // be written after names(), which fills in the same string.
        std::string name(path, strcspn(path, ":0123456789"));
        put(ram, N_TTY, name);
    });
    // Both entries are closed before either is opened, which frees 0 and 1 for the two opens. The
    // result is the second descriptor, 1.
    EXPECT_EQ(ids(res), (std::vector<uint32_t>{CLOSE, CLOSE, OPEN, OPEN}));
    EXPECT_EQ(res.cpu.gpr[V0], 1u);
    EXPECT_EQ(entry_word(res, 0, 0), 1u);
    EXPECT_EQ(entry_word(res, 1, 0), 2u);
    // No such device: the first open fails and nothing more is opened.
    const Result none = run(CONSOLE_REOPEN, {}, nullptr);
    EXPECT_EQ(none.cpu.gpr[V0], 0xFFFFFFFFu);
    EXPECT_EQ(entry_word(none, 1, 0), 0u);
}

// ---- formatted output entry

TEST(Rom2Files, PrintfLaysItsArgumentsOutAsWords) {
    const Result res = run(PRINTF, {}, [](CPUState& c, uint8_t* ram) {
        put(ram, P1, "");
        // The four home words get marker values first, which shows which of them the routine
        // overwrites.
        for (uint32_t i = 0; i < 4; i++) put_word(ram, SP0 + 4 * i, 0xEE00 + i);
        put_word(ram, SP0 + 0x10, 0x4444);
        c.gpr[A0] = k(P1);
        c.gpr[A1] = 0x1111;
        c.gpr[A2] = 0x2222;
        c.gpr[A3] = 0x3333;
    });
    ASSERT_TRUE(res.returned);
    EXPECT_EQ(get_word(res.ram, SP0 + 0x0), 0xEE00u) << "the format's home word is not written";
    EXPECT_EQ(get_word(res.ram, SP0 + 0x4), 0x1111u);
    EXPECT_EQ(get_word(res.ram, SP0 + 0x8), 0x2222u);
    EXPECT_EQ(get_word(res.ram, SP0 + 0xC), 0x3333u);
    EXPECT_EQ(get_word(res.ram, SP0 + 0x10), 0x4444u);
    // The pointer leads to the home word of a1, so the formatter finds 0x1111, 0x2222, 0x3333 and
    // the caller's own 0x4444 in consecutive words.
    EXPECT_EQ(get_word(res.ram, SP0 - 0x20 + 0x10), 0x80000000u | (STACK_TOP + 4))
        << "the argument pointer in the fifth-argument word";
    EXPECT_EQ(res.cpu.gpr[SP], STACK_TOP);
}

// A guest program prints through the ROM's entry, the formatter and the
// kernel's character output; the console shows the formatted line after the
// start-up's own lines.
TEST(Rom2Files, GuestPrintfReachesTheConsole) {
    namespace fs = std::filesystem;
    // The process id keeps test binaries running at the same time from sharing an output file.
    const fs::path tty = fs::temp_directory_path() / ("psxv-printf-" + std::to_string(getpid()) + ".txt");
    const ShellRun r = shell_run("timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR
                                 "/files_printf.exe' --bios bundled --regs --tty '" +
                                 tty.string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream in(tty);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line = "printf: -0042 0xbeef 23rd <ok    >\n";
    // The size is checked first because the subtraction below would wrap around on a shorter text.
    ASSERT_GE(text.size(), line.size()) << text;
    EXPECT_EQ(text.substr(text.size() - line.size()), line) << text;
    fs::remove(tty);
}

// ---- native against interpreted, from the states above

TEST(Rom2Files, AgreeWithTheInterpreter) {
    // The returned setup runs after this lambda has ended, so it captures its arguments by value.
    auto open_on = [](uint32_t flags, uint32_t block, uint32_t pos) {
        return [=](CPUState& c, uint8_t* ram) {
            names(ram);
            const uint32_t dev = device(ram, 0, N_CD, flags, block);
            open_entry(ram, 4, dev, 0x1001, pos);
            open_entry(ram, 1, dev);
            c.gpr[A0] = 4;
            c.gpr[A1] = k(P1);
            c.gpr[A2] = 5000;
        };
    };
    auto paths = [](const char* p1, const char* p2) {
        return [=](CPUState& c, uint8_t* ram) {
            names(ram);
            device(ram, 0, N_CD);
            device(ram, 2, N_BU);
            put(ram, P1, p1);
            put(ram, P2, p2);
            c.gpr[A0] = k(P1);
            c.gpr[A1] = k(P2);
        };
    };
    // Each device call answers -5 and leaves error 6, so the routines take their failure paths.
    World fail;
    for (uint32_t id = 1; id < 16; id++) {
        fail.answer[id] = 0xFFFFFFFB;
        fail.error[id] = 6;
    }
    World ok;
    // The transfer answers 4096, fewer than the 5000 bytes that open_on asks for.
    ok.answer[XFER] = 4096;
    // As a line this edits down to "ac": "b" is erased, the CR after 0x16 is stored, delete
    // removes it again and the last CR ends the line.
    ok.feed = "ab\bc\x16\r\x7f\r";
    // Position 1000 is not a multiple of the 2048-byte block, which makes the first case
    // misaligned. Descriptor 16 is the first one past the table's sixteen entries.
    for (uint32_t a : {FD_READ, FD_WRITE, FD_CLOSE, FD_CONTROL, FD_SEEK, FD_DEVFLAG, FD_GETC, FD_PUTC, FD_SWEEP}) {
        // An aligned block transfer is left out: its quotient's mflo sits in
        // a block that falls into a resume point, which the interpreter
        // charges together with the next block, so its divide stall differs.
        bios_diff(a,
                  {diff_case("misaligned", ok, open_on(4, 2048, 1000)), diff_case("direct", ok, open_on(0x10, 0, 0)),
                   diff_case("device fails", fail, open_on(0, 0, 7)),
                   diff_case("bad descriptor", ok, [](CPUState& c, uint8_t*) { c.gpr[A0] = 16; })},
                  0);
    }
    for (uint32_t a : {FD_OPEN, DEV_FIRST, DEV_PATHCALL, DEV_PATH1, DEV_PATH2, DEV_PARSE, DEV_FIND, DEV_REMOVE}) {
        bios_diff(a,
                  {diff_case("found", ok, paths("  bu1:A", "bu1:B")), diff_case("fails", fail, paths("bu1:A", "bu1:B")),
                   diff_case("two units", ok, paths("bu1:A", "cdrom2:B")),
                   diff_case("no device", ok, paths("disk:A", "bu:B"))},
                  0);
    }
    auto console_state = [](CPUState& c, uint8_t* ram) {
        console(ram);
        put(ram, P1, "x\ty\n");
        // With a0 = 9 from the next line, PUTCHAR expands a tab from column 3, five spaces up to
        // 8.
        put_word(ram, COLUMN, 3);
        c.gpr[A0] = 9;
    };
    for (uint32_t a : {PUTCHAR, GETCHAR, GETS, PUTS, CONSOLE_OUT, CONSOLE_REOPEN, CONSOLE_SETUP, FS_INIT, FS_RESET,
                       DEV_INSTALL, DEV_NEXT, DEV_LIST, FREE_ENTRY, PRINTF}) {
        bios_diff(a,
                  {diff_case("console", ok,
                             [&](CPUState& c, uint8_t* ram) {
                                 // The shared state comes first, because the lines after it
                                 // replace a0 for the routines that need an address or a flag
                                 // there.
                                 console_state(c, ram);
                                 put_word(ram, HELD, FILETAB + 44);
                                 if (a == PUTS || a == GETS || a == PRINTF) c.gpr[A0] = k(P1);
                                 if (a == CONSOLE_OUT) c.gpr[A1] = 4;
                                 if (a == DEV_INSTALL) c.gpr[A0] = k(DEVTAB);
                                 if (a == CONSOLE_SETUP || a == FS_INIT) c.gpr[A0] = 1;
                             }),
                   diff_case("full table", ok,
                             [&](CPUState& c, uint8_t* ram) {
                                 console_state(c, ram);
                                 // A nonzero first word marks an entry as in use, so no descriptor
                                 // is free. This also overwrites the two entries console() opened.
                                 for (uint32_t d = 0; d < 16; d++) put_word(ram, FILETAB + 44 * d, 1);
                                 // Slot 0 is filled too, so the console's device record is
                                 // replaced as well.
                                 for (uint32_t s = 0; s < 10; s++) device(ram, s, N_BU);
                                 c.gpr[A0] = a == PUTCHAR ? 10 : 2;
                             })},
                  0);
    }
}

}  // namespace
