// ROM block 3, second half: the start-up sequence from the boot entry to the
// started program (configuration file, boot line, loading), the expansion
// hooks, the shell start and the card event flags. The file calls, the shell
// and the CD-ROM start-up are fakes served at the dispatch, so the sequence
// runs alone.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "bios_test_util.h"

#include "test_rom3_boot_util.h"

namespace {

using namespace rom3;

enum : uint32_t {
    BOOT_ENTRY = 0x1FC07390,
    STARTUP = 0x1FC06C7C,
    HOOK1 = 0x1FC0742C,
    HOOK2 = 0x1FC07484,
    SHELL_START = 0x1FC074DC,
    CARD_RESET = 0x1FC07578,
    CARD_WAIT = 0x1FC07604,
    CARD_WAIT_CODE = 0x1FC0767C,
};
constexpr uint32_t PROGRAM = 0x80010000u;  // where the test's executable loads and starts
constexpr uint32_t SHELL_PHYS = 0x30000u;

uint32_t rom_word(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, memory_get_bios_ptr() + (addr & 0x7FFFF), 4);
    return v;
}
std::string ram_text(uint32_t addr) { return reinterpret_cast<const char*>(memory_get_ram_ptr() + (addr & 0x1FFFFF)); }

// A PS-X EXE of one sector of header and `text` bytes, loaded and started at PROGRAM.
std::string exe_file(const std::string& text) {
    std::string f(2048, '\0');
    std::memcpy(f.data(), "PS-X EXE", 8);
    auto word = [&](size_t at, uint32_t v) { std::memcpy(f.data() + at, &v, 4); };
    word(0x10, PROGRAM);  // entry
    word(0x18, PROGRAM);  // text address
    word(0x1C, uint32_t(text.size()));
    word(0x30, 0x801FFFF0);  // the header's own stack base, replaced by the start-up
    return f + text;
}

// The machine the start-up runs on: files by path for B0:32/34/36, and what
// the sequence did at the fakes.
struct World {
    std::map<std::string, std::string> files;
    bool hold_on_start = true;  // the program's entry stops the run; else it returns at once
    int long_jumps = 0;         // the first opens long-jump to the stage buffer instead
    uint32_t long_jump_value = 0;

    struct Handle {
        std::string path;
        size_t pos = 0;
        bool open = true;
    };
    std::vector<Handle> handles;
    std::vector<std::string> opened;  // every path asked for, in order
    std::vector<uint8_t> progress;
    std::vector<uint32_t> fatal;
    int shell_runs = 0;
    uint32_t shell_a0 = 0, shell_ra = 0;
    bool started = false;
    CPUState at_start{};
};
World* g_world = nullptr;

int world_hook(CPUState* cpu, uint32_t phys) {
    World& w = *g_world;
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t fn = cpu->gpr[T1];
    if (phys == 0xB0 && fn == 0x32) {
        const std::string path = ram_text(cpu->gpr[A0]);
        w.opened.push_back(path);
        if (w.long_jumps > 0) {  // as a failing kernel call does: back to the stage last armed
            w.long_jumps--;
            const uint32_t buf = 0xAE58;
            const int regs[12] = {RA, SP, 30, 16, 17, 18, 19, 20, 21, 22, 23, 28};
            for (int i = 0; i < 12; i++) cpu->gpr[regs[i]] = get_word(ram, buf + 4 * i);
            cpu->gpr[V0] = w.long_jump_value;
            return 1;
        }
        if (!w.files.count(path)) {
            cpu->gpr[V0] = uint32_t(-1);
        } else {
            w.handles.push_back({path});
            cpu->gpr[V0] = uint32_t(w.handles.size() + 2);
        }
        return 1;
    }
    if (phys == 0xB0 && (fn == 0x34 || fn == 0x36)) {
        const uint32_t h = cpu->gpr[A0] - 3;
        if (h >= w.handles.size() || !w.handles[h].open) {
            cpu->gpr[V0] = uint32_t(-1);
            return 1;
        }
        World::Handle& f = w.handles[h];
        if (fn == 0x36) {
            f.open = false;
            cpu->gpr[V0] = 0;
            return 1;
        }
        const std::string& bytes = w.files[f.path];
        const size_t n = std::min<size_t>(cpu->gpr[A2], bytes.size() - f.pos);
        std::memcpy(ram + (cpu->gpr[A1] & 0x1FFFFF), bytes.data() + f.pos, n);
        f.pos += n;
        cpu->gpr[V0] = uint32_t(n);
        return 1;
    }
    if (phys == 0xA0 && fn == 0xA1 && cpu->gpr[A0] == 0x42) {  // the fatal start-up report ('B')
        w.fatal.push_back(cpu->gpr[A1]);
        psx_scheduler_request_stop(PSX_STOP_REQUESTED);
        return 1;
    }
    if (phys == 0x1FC02FB8) return 1;  // the CD-ROM start-up: no drive work in these tests
    if (phys == SHELL_PHYS) {
        w.shell_runs++;
        w.shell_a0 = cpu->gpr[A0];
        w.shell_ra = cpu->gpr[RA];
        return 1;  // the shell returns at once
    }
    if (phys == (PROGRAM & 0x1FFFFFFF)) {
        w.started = true;
        w.at_start = *cpu;
        if (w.hold_on_start) psx_scheduler_request_stop(PSX_STOP_REQUESTED);
        return 1;
    }
    return 0;
}

// The start-up's own progress codes (the file-system and console set-up it
// calls write codes of their own) and the fatal report's.
void note_progress(uint32_t a, uint32_t v) {
    const uint32_t pc = g_debug_last_store_pc;
    const bool startup = (pc >= 0xBFC06C7Cu && pc < 0xBFC07390u) || (pc >= 0xBFC06A10u && pc < 0xBFC06A38u);
    if ((a & 0x1FFFFFFFu) == 0x1F802041u && startup) g_world->progress.push_back(uint8_t(v));
    psx_write_byte(a, v);
}

// The ROM texts the start-up reads, as this test's image holds them.
void put_rom_text(uint32_t addr, const char* text) {
    std::strcpy(reinterpret_cast<char*>(memory_get_bios_ptr() + (addr & 0x7FFFF)), text);
}
void put_boot_texts() {
    put_rom_text(0xBFC09C1C, "cdrom:");
    put_rom_text(0xBFC09C24, "\\SYSTEM.CNF;1");
    put_rom_text(0xBFC09C34, "\\PSX.EXE;1");
    put_rom_text(0xBFC09B38, "TCB");
    put_rom_text(0xBFC09B3C, "EVENT");
    put_rom_text(0xBFC09B44, "STACK");
    put_rom_text(0xBFC09B4C, "BOOT");
}

// Runs the boot entry natively from the booted machine until the program
// starts, a fatal report, or the cycle bound.
void run_boot(World& w, const rom3::Setup& setup = nullptr) {
    g_world = &w;
    run_hooked(
        BOOT_ENTRY,
        [&](CPUState& c, uint8_t* ram) {
            put_boot_texts();
            if (setup) setup(c, ram);
        },
        world_hook, [](CPUState& c) { c.write_byte = note_progress; }, 60000000);
    g_world = nullptr;
}

const std::string kProgramText = "\x08\x00\xE0\x03\x00\x00\x00\x00program text";  // jr ra; nop; ...

TEST(Rom3Boot, AConfiguredDiscStartsItsProgramWithTheConfiguredStack) {
    World w;
    w.files["cdrom:\\SYSTEM.CNF;1"] = "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 8\r\nEVENT = 20\r\nSTACK = 801FF800\r\n";
    w.files["cdrom:\\MAIN.EXE;1"] = exe_file(kProgramText);
    run_boot(w);
    const uint8_t* ram = memory_get_ram_ptr();
    ASSERT_TRUE(w.started) << (w.fatal.empty() ? "no fatal report" : "fatal report " + hex32(w.fatal[0]));
    // The start-up's own codes; the file-system init reports 1, 3, 4, 5, 6, 2 of its own between them.
    EXPECT_EQ(w.progress, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(w.opened, (std::vector<std::string>{"cdrom:\\SYSTEM.CNF;1", "cdrom:\\MAIN.EXE;1"}));
    for (const World::Handle& h : w.handles) EXPECT_FALSE(h.open) << h.path << " left open";
    EXPECT_EQ(w.shell_runs, 1);
    EXPECT_EQ(w.shell_a0, 7u);
    // Values are hexadecimal; the program starts at its entry on the configured stack.
    EXPECT_EQ(get_word(ram, 0xAE88), 8u);
    EXPECT_EQ(get_word(ram, 0xAE8C), 0x20u);
    EXPECT_EQ(get_word(ram, 0xAE90), 0x801FF800u);
    EXPECT_EQ(ram_text(0xADD8), "cdrom:\\MAIN.EXE;1");
    EXPECT_EQ(ram_text(0x180), "");
    EXPECT_EQ(get_word(ram, 0x8D98 + 0x20), 0x801FF800u);
    EXPECT_EQ(get_word(ram, 0x8D98 + 0x24), 0u);
    EXPECT_EQ(w.at_start.gpr[SP], 0x801FF800u);
    EXPECT_EQ(w.at_start.gpr[30], 0x801FF800u);
    EXPECT_EQ(w.at_start.gpr[A0], 1u);
    EXPECT_EQ(w.at_start.gpr[A1], 0u);
    EXPECT_EQ(0, std::memcmp(ram + 0x10000, kProgramText.data(), kProgramText.size()));
    EXPECT_EQ(w.at_start.cop0[PSX_COP0_SR] & 1u, 0u) << "the program starts in the critical section";
}

// The boot line: where the path and the argument text come from.
TEST(Rom3Boot, TheBootLineGivesThePathAndTheArgumentText) {
    using namespace std::string_literals;
    struct Row {
        const char* what;
        std::string cnf, path, args;
    };
    const std::string long_args(140, 'a');
    const Row rows[] = {
        {"spaces around the equals sign", "BOOT = cdrom:\\X.EXE;1\n", "cdrom:\\X.EXE;1", ""},
        {"no spaces, after another line", "TCB=4\r\nBOOT=cdrom:\\X.EXE;1", "cdrom:\\X.EXE;1", ""},
        {"a tab and arguments", "BOOT = cdrom:\\X.EXE;1\targ1 arg2\r\nTCB=4\n", "cdrom:\\X.EXE;1", "arg1 arg2"},
        {"a space keeps the argument's own spaces", "BOOT=cdrom:\\X.EXE;1   two\n", "cdrom:\\X.EXE;1", "  two"},
        {"an empty value takes the next line", "BOOT =\n  cdrom:\\X.EXE;1\n", "cdrom:\\X.EXE;1", ""},
        {"after the key's 0 byte", "BOOT\0cdrom:\\X.EXE;1\n"s, "cdrom:\\X.EXE;1", ""},
        {"arguments cut to 127 bytes", "BOOT=cdrom:\\X.EXE;1 " + long_args + "\n", "cdrom:\\X.EXE;1",
         long_args.substr(0, 127)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        World w;
        w.files["cdrom:\\SYSTEM.CNF;1"] = r.cnf;
        w.files["cdrom:\\X.EXE;1"] = exe_file(kProgramText);
        run_boot(w);
        EXPECT_TRUE(w.started);
        EXPECT_EQ(ram_text(0xADD8), r.path);
        EXPECT_EQ(ram_text(0x180), r.args);
        EXPECT_EQ(memory_get_ram_ptr()[0x1FF], 0);
        EXPECT_EQ(w.opened.back(), r.path);
    }
}

// Without a usable configuration file the ROM defaults and the default
// executable; a configuration without a usable boot line loads nothing.
TEST(Rom3Boot, WithoutAUsableConfigurationTheDefaultsApply) {
    bios_diff_detail::booted();  // the image is loaded
    const uint32_t threads = rom_word(0xBFC095F8), events = rom_word(0xBFC095FC), stack = rom_word(0xBFC09600);
    {
        SCOPED_TRACE("no configuration file");
        World w;
        w.files["cdrom:\\PSX.EXE;1"] = exe_file(kProgramText);
        run_boot(w, [](CPUState&, uint8_t* ram) { put(ram, 0x180, "old"); });
        const uint8_t* ram = memory_get_ram_ptr();
        ASSERT_TRUE(w.started);
        EXPECT_EQ(w.opened, (std::vector<std::string>{"cdrom:\\SYSTEM.CNF;1", "cdrom:\\PSX.EXE;1"}));
        EXPECT_EQ(get_word(ram, 0xAE88), threads);
        EXPECT_EQ(get_word(ram, 0xAE8C), events);
        EXPECT_EQ(get_word(ram, 0xAE90), stack);
        EXPECT_EQ(w.at_start.gpr[SP], stack);
        EXPECT_EQ(get_word(ram, 0x180), 0u) << "the argument text is cleared";
    }
    {
        SCOPED_TRACE("an empty configuration file stays open");
        World w;
        w.files["cdrom:\\SYSTEM.CNF;1"] = "";
        w.files["cdrom:\\PSX.EXE;1"] = exe_file(kProgramText);
        run_boot(w, [](CPUState&, uint8_t* ram) { put(ram, 0x180, "old"); });
        ASSERT_TRUE(w.started);
        EXPECT_EQ(w.opened.back(), "cdrom:\\PSX.EXE;1");
        EXPECT_TRUE(w.handles[0].open);
        EXPECT_EQ(ram_text(0x180), "old") << "the argument text is left as it was";
        EXPECT_EQ(get_word(memory_get_ram_ptr(), 0xAE90), stack);
    }
    {
        SCOPED_TRACE("a missing key leaves its word at 0");
        World w;
        w.files["cdrom:\\SYSTEM.CNF;1"] = "BOOT = cdrom:\\X.EXE;1\nTCB = 4\nSTACK = 801FFF00\n";
        w.files["cdrom:\\X.EXE;1"] = exe_file(kProgramText);
        run_boot(w);
        ASSERT_TRUE(w.started);
        EXPECT_EQ(get_word(memory_get_ram_ptr(), 0xAE8C), 0u);
    }
    for (const char* cnf : {"TCB = 4\n", "BOOT: cdrom:\\X.EXE;1\n"}) {
        SCOPED_TRACE(cnf);
        World w;
        w.files["cdrom:\\SYSTEM.CNF;1"] = cnf;
        w.files["cdrom:\\X.EXE;1"] = exe_file(kProgramText);
        run_boot(w);
        EXPECT_FALSE(w.started);
        EXPECT_EQ(ram_text(0xADD8), "");
        EXPECT_EQ(w.opened.back(), "") << "the empty boot path goes to the loader";
        EXPECT_EQ(w.fatal, (std::vector<uint32_t>{0x38A}));
        EXPECT_EQ(w.progress.back(), 0x0F);
    }
}

// A long jump to the stage buffer comes back at the stage last armed (0x387
// before the configuration file is opened): a value ends the start-up with
// that stage's report, 0 goes on as if the stage had just been armed.
TEST(Rom3Boot, ALongJumpEndsInTheReportOfTheLastStage) {
    for (uint32_t value : {5u, 0u}) {
        SCOPED_TRACE(value);
        World w;
        w.long_jumps = 1;
        w.long_jump_value = value;
        w.files["cdrom:\\PSX.EXE;1"] = exe_file(kProgramText);
        run_boot(w);
        EXPECT_EQ(w.fatal, value ? std::vector<uint32_t>{0x387} : std::vector<uint32_t>{});
        EXPECT_EQ(w.started, value == 0);
        EXPECT_EQ(w.opened.size(), value ? 1u : 3u) << "the open again, then the default program";
    }
}

TEST(Rom3Boot, AProgramThatReturnsEndsInTheFatalReport) {
    World w;
    w.hold_on_start = false;
    w.files["cdrom:\\PSX.EXE;1"] = exe_file(kProgramText);
    run_boot(w);
    EXPECT_TRUE(w.started);
    EXPECT_EQ(w.fatal, (std::vector<uint32_t>{0x38C}));
}

// The shell image goes to 0x80030000 in three pieces and is entered with the
// caller's a0, ra and sp.
TEST(Rom3Boot, TheShellStartCopiesTheImageAndEntersItForTheCaller) {
    struct Copy {
        uint32_t dst, src, n;
    };
    static std::vector<Copy> copies;
    static World w;
    bios_diff_detail::booted();  // the boot itself runs without the hook
    copies.clear();
    w = World{};
    g_world = &w;
    const PsxHookFn before = g_psx_bios_hle_hook;
    psx_dispatch_set_bios_hle_hook([](CPUState* c, uint32_t phys) {
        if (phys == 0x1FC085D8) copies.push_back({c->gpr[A0], c->gpr[A1], c->gpr[A2]});
        return world_hook(c, phys);
    });
    const CPUState c = call(SHELL_START, [](CPUState& s, uint8_t* ram) {
        std::memset(ram + 0x30000, 0, 0x13D44);
        s.gpr[A0] = 7;
    });
    psx_dispatch_set_bios_hle_hook(before);
    g_world = nullptr;
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0].dst, 0x80030000u);
    EXPECT_EQ(copies[0].src, 0xBFC0A500u);
    EXPECT_EQ(copies[0].n, 0x8000u);
    EXPECT_EQ(copies[1].dst, 0x80038000u);
    EXPECT_EQ(copies[1].src, 0xBFC12500u);
    EXPECT_EQ(copies[2].dst, 0x80040000u);
    EXPECT_EQ(copies[2].src, 0xBFC1A500u);
    EXPECT_EQ(copies[2].n, 0x3D44u);
    EXPECT_EQ(0, std::memcmp(memory_get_ram_ptr() + 0x30000, memory_get_bios_ptr() + 0xA500, 0x13D44));
    EXPECT_EQ(w.shell_runs, 1);
    EXPECT_EQ(w.shell_a0, 7u);
    EXPECT_EQ(w.shell_ra, bios_diff_detail::STOP);
    EXPECT_EQ(c.gpr[SP], STACK_TOP);
}

// The expansion hooks: this image's first word is an instruction, so they
// read it and return; with the check word and a device text faked on the
// bus, the device's entry takes over only for a text equal through its 0.
struct Device {
    bool check_word = false;
    std::string text;  // at 0x1F000084 (first hook) and 0x1F000004 (second)
    std::vector<uint32_t> reads;
};
Device g_dev;
uint32_t dev_word(uint32_t a) {
    g_dev.reads.push_back(a);
    if (a == 0xBFC00000u && g_dev.check_word) return 0xBFC00000u;
    if (a == 0x1F000080u) return 0x80012000u;
    if (a == 0x1F000000u) return 0x80013000u;
    return psx_read_word(a);
}
uint32_t dev_byte(uint32_t a) {
    g_dev.reads.push_back(a);
    for (uint32_t base : {0x1F000084u, 0x1F000004u})
        if (a >= base && a < base + 0x40) return a - base < g_dev.text.size() ? uint8_t(g_dev.text[a - base]) : 0;
    return psx_read_byte(a);
}

TEST(Rom3Boot, ExpansionHooksHandOverOnlyToADeviceThatShowsTheRomText) {
    bios_diff(HOOK1, {{"this image", nullptr}}, 2);
    bios_diff(HOOK2, {{"this image", nullptr}}, 2);
    const std::string ident = "TEST ROM";  // this test's identification text at 0xBFC09C40
    struct Row {
        const char* what;
        bool check_word;
        std::string text;
        bool hands_over, first_differs;
    };
    const Row rows[] = {
        {"this image's first word", false, ident, false, false},
        {"the same text", true, ident, true, false},
        {"a text that goes on", true, ident + "X", false, false},
        {"a text that ends early", true, ident.substr(0, 7), false, false},
        {"the first byte differs", true, "X" + ident.substr(1), false, true},
    };
    static uint32_t entered;
    bios_diff_detail::booted();
    for (uint32_t hook : {HOOK1, HOOK2}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (hook == HOOK1 ? ", first hook" : ", second hook"));
            g_dev = Device{r.check_word, r.text, {}};
            entered = 0;
            const CPUState cpu = run_hooked(
                hook, [&](CPUState&, uint8_t*) { put_rom_text(0xBFC09C40, ident.c_str()); },
                [](CPUState*, uint32_t phys) {
                    if (phys != 0x12000u && phys != 0x13000u) return 0;
                    entered = phys;
                    return 1;  // the device returns straight to the hook's caller
                },
                [](CPUState& c) {
                    c.read_word = dev_word;
                    c.read_byte = dev_byte;
                });
            EXPECT_EQ(entered, r.hands_over ? (hook == HOOK1 ? 0x12000u : 0x13000u) : 0u);
            EXPECT_EQ(cpu.gpr[RA], bios_diff_detail::STOP);
            if (!r.check_word) {
                EXPECT_EQ(cpu.gpr[V0], 0xBFC10000u);
                EXPECT_EQ(g_dev.reads, (std::vector<uint32_t>{0xBFC00000u})) << "only the check word is read";
            }
            if (r.first_differs) {
                EXPECT_EQ(g_dev.reads.size(), 3u) << "the check word and one pair of bytes";
                EXPECT_EQ(cpu.gpr[V1], (hook == HOOK1 ? 0x1F000084u : 0x1F000004u) + 1);
                EXPECT_EQ(cpu.gpr[V0], 0xBFC09C40u);
            }
        }
    }
}

// Card event flags: the waits answer which word ended them and clear all
// five; the reset makes its four event resets in order.
TEST(Rom3Boot, CardWaitsAnswerTheFirstFlagSetAndClearAll) {
    const uint32_t words[5] = {0x4C00, 0xAE9C, 0xAEA0, 0xAEA4, 0xAEA8};
    struct Row {
        const char* what;
        std::vector<int> set;
        uint32_t code, any;
    };
    const Row rows[] = {
        {"words 0 and 2", {0, 2}, 0, 1},
        {"word 3", {3}, 3, 0},
        {"words 1 and 4", {1, 4}, 1, 0},
        {"word 4", {4}, 4, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const rom3::Setup set = [&](CPUState&, uint8_t* ram) {
            for (int i : r.set) put_word(ram, words[i], 1);
        };
        bios_diff(CARD_WAIT_CODE, {{r.what, set}}, 0);
        bios_diff(CARD_WAIT, {{r.what, set}}, 0);
        EXPECT_EQ(call(CARD_WAIT_CODE, set).gpr[V0], r.code);
        for (uint32_t a : words) EXPECT_EQ(get_word(memory_get_ram_ptr(), a), 0u) << hex32(a);
        EXPECT_EQ(call(CARD_WAIT, set).gpr[V0], r.any);
        for (uint32_t a : words) EXPECT_EQ(get_word(memory_get_ram_ptr(), a), 0u) << hex32(a);
    }
    static std::vector<uint32_t> specs;
    specs.clear();
    bios_diff_detail::booted();
    const PsxHookFn before = g_psx_bios_hle_hook;
    psx_dispatch_set_bios_hle_hook([](CPUState* c, uint32_t phys) {
        if (phys == 0xB0 && c->gpr[T1] == 0x20) {
            EXPECT_EQ(c->gpr[A0], 0xF4000001u);
            specs.push_back(c->gpr[A1]);
            return 1;
        }
        return 0;
    });
    call(CARD_RESET, [&](CPUState&, uint8_t* ram) {
        for (uint32_t a : words) put_word(ram, a, 7);
    });
    psx_dispatch_set_bios_hle_hook(before);
    EXPECT_EQ(specs, (std::vector<uint32_t>{0x0004, 0x8000, 0x2000, 0x0100}));
    for (uint32_t a : words) EXPECT_EQ(get_word(memory_get_ram_ptr(), a), 0u) << hex32(a);
    bios_diff(CARD_RESET, {{"booted", nullptr}}, 2);
}

// The whole start-up against the interpreter, up to the shell's return and
// the configuration file (the fakes are not seen by the interpreter, so the
// runs part where the first file call is made).
TEST(Rom3Boot, TheStartUpAgreesWithTheInterpreterUpToItsFileCalls) {
    bios_diff(BOOT_ENTRY, {{"booted", nullptr}}, 0);
    bios_diff(STARTUP,
              {{"booted",
                [](CPUState& c, uint8_t*) {
                    c.gpr[A0] = 0xBFC09C1C;
                    c.gpr[A1] = 0xBFC09C1C;
                }}},
              0);
}

// psxv-dev boots a disc through the BIOS when no program is given: from the
// reset vector, the start-up sequence's own way (its boot defaults are in
// RAM by the time the shell runs). Without a disc there is nothing to boot.
TEST(Rom3Boot, PsxvDevBootsADiscFromTheResetVector) {
    namespace fs = std::filesystem;
    bios_diff_detail::booted();  // the image is loaded: its defaults are what the boot leaves
    const fs::path dir = fs::temp_directory_path() /
        ("psxv_boot_disc_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir / "disc");
    std::ofstream(dir / "disc" / "SYSTEM.CNF")
        << "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    std::ofstream(dir / "disc" / "MAIN.EXE", std::ios::binary) << exe_file(kProgramText);
    const std::string iso = (dir / "x.iso").string(), dump = (dir / "config.bin").string();
    ASSERT_EQ(
        std::system(
            ("xorriso -as mkisofs -quiet -o '" + iso + "' '" + (dir / "disc").string() + "' 2>/dev/null").c_str()),
        0);
    const std::string dev = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe --bios bundled";

    const ShellRun first = shell_run(dev + " --disc '" + iso + "' --cycles 20000 --regs");
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("{\"pc\":32170"), std::string::npos) << "still in the ROM: " << first.out;
    const ShellRun booted = shell_run(dev + " --disc '" + iso + "' --frames 5 --ram-dump 0x8000AE88:12:'" + dump + "'");
    EXPECT_EQ(booted.status, 0) << booted.out;
    std::ifstream in(dump, std::ios::binary);
    uint32_t words[3] = {};
    in.read(reinterpret_cast<char*>(words), sizeof words);
    EXPECT_EQ(words[0], rom_word(0xBFC095F8));
    EXPECT_EQ(words[1], rom_word(0xBFC095FC));
    EXPECT_EQ(words[2], rom_word(0xBFC09600));

    const ShellRun none = shell_run(dev + " --cycles 1000");
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.out.find("no EXE given"), std::string::npos) << none.out;
    fs::remove_all(dir);
}

}  // namespace
