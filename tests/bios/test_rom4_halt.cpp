// ROM block 4's end: the debug-port printer and its two writers, the
// start-up sequence and the exit halt.
#include "bios_diff.h"

#include <algorithm>
#include <string>

using namespace bios_diff_detail;
using GuestRun = bios_diff_detail::Run;

namespace {

// Entry points in the uncached 0xBFC0xxxx form. The interpreter comparison at the end of the file
// names the same routines physically, so PRINTF appears there as 0x1FC091EC.
constexpr uint32_t PRINTF = 0xBFC091EC, RUN = 0xBFC09198, BYTE = 0xBFC091E0;
constexpr uint32_t HALT = 0xBFC09108, START = 0xBFC0912C;
// Block 4's start-up hooks, text output and halt loop.
constexpr uint32_t TEXT_OUT = 0xBFC08338, HALT_LOOP = 0xBFC08390, EXIT_HOOK = 0xBFC08388;
// Guest addresses, 0x1000 bytes apart to keep the format and its text from overlapping. The
// helpers below mask them before they index RAM.
constexpr uint32_t FMT = 0x80100000, TEXT = 0x80101000;

// The mask drops the segment bits and keeps an offset within the 2 MB of RAM: 0x80101000 becomes
// 0x101000.
uint32_t rd32(const uint8_t* ram, uint32_t a) {
    uint32_t v;
    std::memcpy(&v, ram + (a & 0x1FFFFFu), 4);
    return v;
}
void wr32(uint8_t* ram, uint32_t a, uint32_t v) { std::memcpy(ram + (a & 0x1FFFFFu), &v, 4); }
// The + 1 copies the terminating zero as well, so an empty string still writes one byte.
void put_text(uint8_t* ram, uint32_t a, const std::string& s) {
    std::memcpy(ram + (a & 0x1FFFFFu), s.c_str(), s.size() + 1);
}

// What the debug port received, in order.
std::string port_text(const GuestRun& r) {
    // Only byte-wide writes count. Masking the address lets a write through any segment match, for
    // example 0xBF802080, and the cast keeps the low 8 bits of the logged value.
    std::string out;
    for (const Access& a : r.log)
        if (a.kind == 'w' && a.width == 1 && (a.addr & 0x1FFFFFFFu) == 0x1F802080u) out += char(a.value);
    return out;
}

// The format in RAM, the first three arguments in a1 to a3 and the rest on
// the caller's stack from sp + 16. An argument of TEXT names the text.
Setup printf_state(const std::string& fmt, std::vector<uint32_t> args, const std::string& text = "") {
    // Captures by value, because the returned setup runs after this function's parameters are
    // gone.
    return [=](CPUState& c, uint8_t* ram) {
        put_text(ram, FMT, fmt);
        put_text(ram, TEXT, text);
        // Arguments 0 to 2 go to a1, a2 and a3. Argument 3 lands at STACK + 16 and argument 5 at
        // STACK + 24, as the 16 bytes from sp up are the slots of a0 to a3.
        for (size_t i = 0; i < args.size(); i++) {
            if (i < 3) c.gpr[5 + i] = args[i];
            else wr32(ram, STACK + 16 + 4 * uint32_t(i - 3), args[i]);
        }
        c.gpr[4] = FMT;
    };
}

TEST(Rom4Printer, FormatsEachConversion) {
    const std::string unknown = "<unknown conversion: %";
    // Each row gives a format, its argument words, the string stored at TEXT and the exact bytes
    // expected on the port. An argument of 0 for %s is a null pointer: it prints no text, but the
    // width still pads, so %3s gives three blanks. The first wrapping width is 4294967299 = 2^32 +
    // 3, which acts as 3 and puts one blank before "ab"; 2147483648 becomes negative. For %c only
    // the low byte counts, so 0x1234 prints 0x34, the character '4'.
    const struct {
        const char* fmt;
        std::vector<uint32_t> args;
        std::string text, want;
    } cases[] = {
        {"", {}, "", ""},
        {"abc", {}, "", "abc"},
        {"a%%b%d", {7}, "", "a%b7"},  // %% takes no argument
        {"ab%", {}, "", "ab%"},
        {"ab%12", {}, "", "ab%"},
        {"%5d|", {42}, "", "42|"},  // the width is for %s only
        {"%d", {0x80000000u}, "", "-2147483648"},
        {"%i,%u", {0xFFFFFFFFu, 7}, "", "-1,7"},
        {"%u %u", {0, 0xFFFFFFFFu}, "", "0 4294967295"},
        {"%x %x %x", {0, 0x00AB00CDu, 0xF0000001u}, "", "0 AB00CD F0000001"},
        {"%p %p", {0, 0x1234ABCDu}, "", "0x00000000 0x1234ABCD"},
        {"[%5s][%2s][%s]", {TEXT, TEXT, TEXT}, "abc", "[  abc][abc][abc]"},
        {"[%3s][%s]", {0, 0}, "", "[   ][]"},
        {"%q%d", {5}, "", unknown + "q>5"},  // 'q' takes no argument
        {"%-d", {5}, "", unknown + "->d"},   // no flags: the 'd' is literal text
        {"%c%c", {0x1234, 0x41}, "", "4A"},
        {"%4294967299s|%2147483648s", {TEXT, TEXT}, "ab", " ab|ab"},   // widths wrap; negative fills nothing
        {"%d %d %d %d %d %d", {1, 2, 3, 4, 5, 6}, "", "1 2 3 4 5 6"},  // the caller's stack words follow a3
    };
    for (const auto& c : cases) {
        const GuestRun r = run_native(PRINTF, 0, printf_state(c.fmt, c.args, c.text));
        // ASSERT ends the whole test here, so the rows after a run that does not return are not
        // tried.
        ASSERT_TRUE(r.returned) << c.fmt;
        EXPECT_EQ(port_text(r), c.want) << c.fmt;
    }
}

TEST(Rom4Printer, KeepsTheCallersRegistersAndStoresTheArgumentsFirst) {
    const GuestRun r = run_native(PRINTF, 0, [](CPUState& c, uint8_t* ram) {
        // The shared setup is applied first and the saved registers are filled in on top. It only
        // sets a0 to a3 here, since three arguments need no stack words.
        printf_state("x%dy", {9, 0x2222, 0x3333})(c, ram);
        for (int i = 16; i < 24; i++) c.gpr[i] = 0x5000 + i;
        c.gpr[30] = 0x6000;
    });
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(port_text(r), "x9y");
    // Registers 16 to 23 are s0 to s7 and 30 is the frame pointer. The callee has to preserve
    // them, and distinct values also show a swap between two of them.
    for (int i = 16; i < 24; i++) EXPECT_EQ(r.cpu.gpr[i], 0x5000u + i) << "s" << i - 16;
    EXPECT_EQ(r.cpu.gpr[30], 0x6000u);
    EXPECT_EQ(r.cpu.gpr[29], STACK);
    EXPECT_EQ(r.cpu.gpr[6], 0x2222u) << "a2 keeps its value";
    EXPECT_EQ(r.cpu.gpr[7], 0x3333u) << "a3 keeps its value";
    // The port address 0x1F802080 is 0x1F800000 + 0x2080; v0 still holds the upper part after the
    // last byte.
    EXPECT_EQ(r.cpu.gpr[2], 0x1F800000u) << "v0 as the byte output leaves it";

    // No format: nothing printed, the arguments still stored in the caller's slots.
    const GuestRun none = run_native(PRINTF, 0, [](CPUState& c, uint8_t*) {
        c.gpr[4] = 0;
        c.gpr[5] = 0x11;
        c.gpr[6] = 0x22;
        c.gpr[7] = 0x33;
    });
    ASSERT_TRUE(none.returned);
    EXPECT_EQ(port_text(none), "");
    // RAM is read straight from the machine, so these checks must come before another run changes
    // it.
    const uint8_t* ram = memory_get_ram_ptr();
    // The slots for a1, a2 and a3 start 4 bytes above the caller's sp, one word each.
    EXPECT_EQ(rd32(ram, STACK + 4), 0x11u);
    EXPECT_EQ(rd32(ram, STACK + 8), 0x22u);
    EXPECT_EQ(rd32(ram, STACK + 12), 0x33u);
}

TEST(Rom4Printer, WritersPutBytesOnThePort) {
    const GuestRun run = run_native(RUN, 0, [](CPUState& c, uint8_t* ram) {
        put_text(ram, TEXT, "hello");
        // Starting one byte in with a count of 3 must give "ell". The remaining 'o' shows that the
        // count ends the output, not the terminating zero.
        c.gpr[4] = TEXT + 1;
        c.gpr[5] = 3;
        // Marks s0 and s1, so that the checks after the run can tell whether the writer restores
        // them.
        c.gpr[16] = 0xAA;
        c.gpr[17] = 0xBB;
    });
    ASSERT_TRUE(run.returned);
    EXPECT_EQ(port_text(run), "ell");
    EXPECT_EQ(run.cpu.gpr[16], 0xAAu);
    EXPECT_EQ(run.cpu.gpr[17], 0xBBu);
    // A count of 0 must write nothing, not even a first byte.
    const GuestRun empty = run_native(RUN, 0, [](CPUState& c, uint8_t*) {
        c.gpr[4] = TEXT;
        c.gpr[5] = 0;
    });
    ASSERT_TRUE(empty.returned);
    EXPECT_EQ(port_text(empty), "");
    const GuestRun byte = run_native(BYTE, 0, [](CPUState& c, uint8_t* ram) {
        // The byte writer takes an address and not a value. The 'z' behind the first byte shows
        // that it stops after one, and 0xE9 shows that the top bit survives.
        put_text(ram, TEXT, "\xE9z");
        c.gpr[4] = TEXT;
    });
    ASSERT_TRUE(byte.returned);
    EXPECT_EQ(port_text(byte), "\xE9");
}

// Every address the trampoline dispatches during a native run (calls,
// returns and jumps between routines), physical.
std::vector<uint32_t>& dispatched() {
    // A function-local static, because the hook is a plain function without captures and the tests
    // need to read the same list afterwards.
    static std::vector<uint32_t> v;
    return v;
}
// Only observes: the 0 it returns lets the dispatch go on as usual. Past 100000 entries new
// addresses are dropped, which bounds the list for runs that loop until the cycle limit.
int note_dispatch(CPUState*, uint32_t phys) {
    if (dispatched().size() < 100000) dispatched().push_back(phys);
    return 0;
}
// Clears the list first, so it describes this run alone and stays readable until the next watched
// run. The previous hook is put back afterwards so that later runs are not recorded.
GuestRun run_watched(uint32_t entry, const Setup& setup) {
    dispatched().clear();
    PsxHookFn before = g_psx_func_override_hook;
    psx_dispatch_set_func_override_hook(note_dispatch);
    GuestRun r = run_native(entry, 0, setup);
    psx_dispatch_set_func_override_hook(before);
    return r;
}
// The list holds physical addresses, so the argument is masked to match: 0xBFC08390 is looked up
// as 0x1FC08390.
bool visits(uint32_t pc) {
    for (uint32_t p : dispatched())
        if (p == (pc & 0x1FFFFFFFu)) return true;
    return false;
}

TEST(Rom4Halt, TheExitStatusChoosesTheLoop) {
    // 0x80000000 is included to show that a negative status takes the same path as 1: the choice
    // is zero or non-zero, not the sign.
    for (uint32_t status : {0u, 1u, 0x80000000u}) {
        const GuestRun r = run_watched(HALT, [status](CPUState& c, uint8_t*) { c.gpr[4] = status; });
        EXPECT_FALSE(r.returned) << status;
        EXPECT_GE(r.cycles, RUN_CYCLES) << "the loop stands until the bound";
        // For status 0 the run stands at 0xBFC09124, inside the halt routine itself, whose code
        // lies below START at 0xBFC0912C. Otherwise it has moved to the separate halt loop.
        EXPECT_EQ(r.cpu.pc, status ? HALT_LOOP : 0xBFC09124u) << status;
        EXPECT_EQ(visits(EXIT_HOOK), status == 0) << "the exit hook only for status 0";
        EXPECT_EQ(visits(HALT_LOOP), status != 0);
        // The return address is stored one word below the entry sp, although neither path returns.
        EXPECT_EQ(rd32(memory_get_ram_ptr(), STACK - 4), 0x8000FFF0u) << "ra in the frame";
    }
}

TEST(Rom4Halt, StartUpRunsTheHooksAndTheTextBeforeTheMainRoutine) {
    // No registers or RAM need preparing. Whether the run returns is not checked, as only the
    // order of calls and the text matter here.
    const GuestRun r = run_watched(START, nullptr);
    // The calls in order, up to the main routine: each callee's entry, then
    // the return point after it.
    const std::vector<uint32_t> want = {0xBFC08370, 0xBFC0913C, 0xBFC08398, 0xBFC09144, 0xBFC08330,
                                        0xBFC0914C, TEXT_OUT,   0xBFC09158, 0xBFC083B8, 0xBFC09160,
                                        0xBFC08378, 0xBFC09168, 0xBFC083A0, 0xBFC09170, 0xBFC08380,
                                        0xBFC09178, 0xBFC083A8, 0xBFC09180, 0xBFC00144};
    // The first pass through the listed addresses, in the order they were dispatched.
    std::vector<uint32_t> seen;
    for (uint32_t p : dispatched()) {
        // Turns the recorded physical address back into the form used in the list: 0x1FC08370 |
        // 0xA0000000 is 0xBFC08370.
        const uint32_t pc = p | 0xA0000000u;
        // Dispatches outside the list, such as those within a hook, are skipped, so they neither
        // fail the test nor show up in a mismatch.
        if (std::find(want.begin(), want.end(), pc) == want.end()) continue;
        // Immediate repeats count once. An address that returns after a different listed one is
        // added again and fails the comparison, so a hook called twice is noticed.
        if (seen.empty() || seen.back() != pc) seen.push_back(pc);
        // Stops at the main routine, so whatever it dispatches later cannot disturb the order.
        if (pc == 0xBFC00144u) break;
    }
    EXPECT_EQ(seen, want);
    // The start-up text once, first thing on the port.
    const std::string text = port_text(r), start = "DIRARUVO BIOS start\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
    // Searching from position 1 skips the match at the start, so a hit would mean the text was
    // printed a second time.
    EXPECT_EQ(text.find(start, 1), std::string::npos);
}

TEST(Rom4Halt, AgreeWithTheInterpreter) {
    // The first format uses seven arguments: %q and %% take none, and the last lone % ends the
    // string. From 'c' onwards they come from the caller's stack, at STACK + 16 to STACK + 28.
    bios_diff(
        0x1FC091EC,
        {{"every conversion", printf_state("%d%i%u%c%s%x%p%q%%%", {0x80000000u, 5, 0, 'c', TEXT, 0xA0B, 7}, "text")},
         {"padded text", printf_state("[%6s]", {TEXT}, "abc")}});
    bios_diff(0x1FC09198, {{"three bytes", [](CPUState& c, uint8_t* ram) {
                                put_text(ram, TEXT, "xyz");
                                c.gpr[4] = TEXT;
                                c.gpr[5] = 3;
                            }}});
    // TEXT is not filled here, so the byte written is whatever the starting RAM holds there.
    bios_diff(0x1FC091E0, {{"a byte", [](CPUState& c, uint8_t*) { c.gpr[4] = TEXT; }}});
    bios_diff(0x1FC09108,
              {{"status 0", [](CPUState& c, uint8_t*) { c.gpr[4] = 0; }},
               {"status 1", [](CPUState& c, uint8_t*) { c.gpr[4] = 1; }}},
              0);
    bios_diff(0x1FC0912C, {}, 1);
}

}  // namespace
