// The shell's GPU set-up, clear and flip, and its vertical-blank wait; and
// the boot screen as a whole, entered as the boot enters it.
#include "test_shell_util.h"

#include <stb/stb_image.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace shell_test;
namespace fs = std::filesystem;

namespace {

// Entry points of the routines, called directly by address. INDEX below is the word that selects
// the frame buffer, and CALLBACK is free guest RAM where a test places its own small routine.
constexpr uint32_t GPU_WAIT = 0x80031428, GPU_CLEAR = 0x8003144C, GPU_SETUP = 0x80031694, VBLANK = 0x800315A8;
constexpr uint32_t INDEX = 0x80044D9C, CALLBACK = 0x80100000;

// The words stored to GP0 ('0') and GP1 ('1'), in order.
std::vector<std::pair<char, uint32_t>> gpu_writes(const Result& r) {
    // Both ports go into one list so that the order between GP0 and GP1 writes can be checked too.
    // The mask removes the segment bits, so an access through a cached or an uncached address
    // counts alike; the test on 'w' matters because reads use the same two addresses.
    std::vector<std::pair<char, uint32_t>> out;
    for (const auto& a : r.log)
        if (a.kind == 'w' && (a.addr & 0x1FFFFFFFu) == 0x1F801810u) out.push_back({'0', a.value});
        else if (a.kind == 'w' && (a.addr & 0x1FFFFFFFu) == 0x1F801814u) out.push_back({'1', a.value});
    return out;
}

TEST(ShellGpu, ClearAndFlipWriteTheirCommandsInOrder) {
    using W = std::vector<std::pair<char, uint32_t>>;
    // A fill is three GP0 words: command 0x02 with the colour, the position, and the size, where
    // 0x01E00280 is 480 lines by 640 pixels. A flip puts four words before it: display start
    // through GP1, then the drawing area's two corners and the drawing offset through GP0.
    const struct {
        const char* what;
        // a0 = 0 just fills; a nonzero a0 flips first. In these rows index_after equals index with
        // bit 0 toggled: 0 to 1, 1 to 0, and 2 to 3. Display and drawing use opposite halves, so
        // from 0 the display moves to x 640 and drawing to x 0.
        uint32_t a0, index, colour, index_after;
        W want;
    } cases[] = {
        {"clear drops the top byte", 0, 1, 0xFF123456u, 1, {{'0', 0x02123456u}, {'0', 0}, {'0', 0x01E00280u}}},
        {"flip from 0",
         1,
         0,
         0x00405060u,
         1,
         {{'1', 0x05000280u},
          {'0', 0xE3000000u},
          {'0', 0xE4077E7Fu},
          {'0', 0xE5000000u},
          {'0', 0x02405060u},
          {'0', 0},
          {'0', 0x01E00280u}}},
        {"flip from 1",
         1,
         1,
         0x00405060u,
         0,
         {{'1', 0x05000000u},
          {'0', 0xE3000280u},
          {'0', 0xE4077CFFu},
          {'0', 0xE5000280u},
          {'0', 0x02405060u},
          {'0', 0x280u},
          {'0', 0x01E00280u}}},
        // Not 0 or 1: display at x 640 (old is not 1) and drawing at x 0 (the new value is not 0).
        {"flip from 2",
         7,
         2,
         0,
         3,
         {{'1', 0x05000280u},
          {'0', 0xE3000000u},
          {'0', 0xE4077E7Fu},
          {'0', 0xE5000000u},
          {'0', 0x02000000u},
          {'0', 0},
          {'0', 0x01E00280u}}},
    };
    for (const auto& c : cases) {
        Result r = call(GPU_CLEAR, [&](CPUState& cpu, uint8_t* ram) {
            // The index must be in RAM before the call because it decides both the display start
            // and the place of the fill.
            wr32(ram, INDEX, c.index);
            cpu.gpr[4] = c.a0;
            cpu.gpr[5] = c.colour;
        });
        ASSERT_TRUE(r.returned) << c.what;
        EXPECT_EQ(gpu_writes(r), c.want) << c.what;
        EXPECT_EQ(rd32(r.ram.data(), INDEX), c.index_after) << c.what;
        // The stack pointer must come back unchanged, so the routine has to release its whole
        // frame on the clear path and on the flip path.
        EXPECT_EQ(r.cpu.gpr[29], bios_diff_detail::STACK) << c.what;
    }
}

TEST(ShellGpu, SetUpProgramsTheInterlacedDisplayForTheRegion) {
    // The two modes differ in bit 3, which selects PAL. The third entry shows that a0 is tested as
    // a whole word against zero: 0x80000000 has an empty low byte and still selects PAL.
    for (const auto& [a0, mode] :
         std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x08000027u}, {1, 0x0800002Fu}, {0x80000000u, 0x0800002Fu}}) {
        // The init capture makes a plain copy, since before C++20 a lambda can't capture a
        // structured binding directly.
        Result r = call(GPU_SETUP, [a0 = a0](CPUState& cpu, uint8_t*) { cpu.gpr[4] = a0; });
        ASSERT_TRUE(r.returned);
        // GP1 reset comes first because it would undo the settings that follow. Mode 0x27 sets 640
        // pixels, 480 lines and interlace. The horizontal range runs from 0x260 to 0xC60, which is
        // 2560 GPU clocks or 640 pixels of 4 clocks.
        const std::vector<std::pair<char, uint32_t>> want = {{'1', 0},           {'1', mode},        {'1', 0x06C60260u},
                                                             {'1', 0x0703FC10u}, {'1', 0x05000800u}, {'0', 0xE3000000u},
                                                             {'0', 0xE4077E7Fu}, {'0', 0xE5000000u}};
        EXPECT_EQ(gpu_writes(r), want) << std::hex << a0;
    }
}

// A callback that counts its calls in t9.
void put_callback(CPUState& cpu, uint8_t* ram) {
    // The increment sits in the delay slot of the jump, so it runs before control is back in the
    // caller and a call adds exactly one.
    wr32(ram, CALLBACK, 0x03E00008u);      // jr ra
    wr32(ram, CALLBACK + 4, 0x27390001u);  // addiu t9, t9, 1
    // The counter starts from zero, so a nonzero t9 after the wait means that the callback ran.
    cpu.gpr[25] = 0;
    cpu.gpr[5] = CALLBACK;
}

TEST(ShellGpu, VerticalBlankWaitOnTheInterruptController) {
    // Already pending: the mask is set and put back, only bit 0 is acknowledged, no callback.
    Result now = call(VBLANK, [](CPUState& cpu, uint8_t* ram) {
        // Both interrupts are raised here, before the routine starts, so its first look at the
        // status finds the vertical blank. The mask starts with bit 2 set, the CD-ROM, and bit 0
        // clear.
        put_callback(cpu, ram);
        cpu.gpr[4] = 0;
        psx_write_word(0x1F801074u, 0x4);
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
        psx_irq_raise(PSX_IRQ_CDROM, 0);
    });
    ASSERT_TRUE(now.returned);
    EXPECT_EQ(reads_of(now, 0x1F802080u), 0u) << "a0 = 0 never reads the Expansion 2 register";
    EXPECT_EQ(now.cpu.gpr[25], 0u) << "no callback";
    // 0x5 is the old mask 0x4 with the vertical blank's bit added, and 0x4 is the old mask written
    // back.
    EXPECT_EQ(writes_to(now, 0x1F801074u), (std::vector<uint32_t>{0x5, 0x4}));
    const std::vector<uint32_t> acks = writes_to(now, 0x1F801070u);
    ASSERT_EQ(acks.size(), 1u);
    // In the interrupt status register a written 0 clears a bit and a written 1 leaves it. The
    // acknowledge must therefore have bit 0 clear and bit 2 set; writing 0x1 would do the reverse
    // and lose the CD-ROM interrupt.
    EXPECT_EQ(acks[0] & 0x5u, 0x4u) << "the other pending bit survives";
    // This reads the live register and not the recorded log, so it has to stay before the next
    // call, which changes the device state.
    EXPECT_EQ(psx_read_word(0x1F801070u) & 0x5u, 0x4u);

    // Not yet pending: the callback runs until the vertical blank comes.
    Result later = call(VBLANK, [](CPUState& cpu, uint8_t* ram) {
        put_callback(cpu, ram);
        cpu.gpr[4] = 0;
        // Writing zero acknowledges whatever is pending, which forces the routine to wait for a
        // new vertical blank.
        psx_write_word(0x1F801070u, 0);
    });
    ASSERT_TRUE(later.returned);
    // The number of calls depends on how long the wait lasts, so the test asks for at least one
    // and no exact count.
    EXPECT_GT(later.cpu.gpr[25], 0u);
    EXPECT_EQ(psx_read_word(0x1F801070u) & 1u, 0u);
    const std::vector<uint32_t> masks = writes_to(later, 0x1F801074u);
    ASSERT_EQ(masks.size(), 2u);
    // The starting mask is not set in this case, so the two writes are checked against one
    // another: the first must be the restored value with bit 0 added.
    EXPECT_EQ(masks[0], masks[1] | 1u);
}

TEST(ShellGpu, VerticalBlankWaitOnTheGpuStatusTogglesItsFieldFlag) {
    // Two waits in a row: each returns once its awaited field comes and the flag alternates.
    for (uint32_t flag : {0u, 1u}) {
        Result r = call(VBLANK, [flag](CPUState& cpu, uint8_t* ram) {
            put_callback(cpu, ram);
            cpu.gpr[4] = 1;
            wr32(ram, 0x80044D98u, flag);
            psx_write_word(0x1F801814u, 0x08000027u);  // 480 lines, interlaced: bit 31 follows the field
        });
        ASSERT_TRUE(r.returned) << flag;
        // With a0 = 1 the Expansion 2 register is read once, in contrast to the a0 = 0 path, which
        // leaves it alone.
        EXPECT_EQ(reads_of(r, 0x1F802080u), 1u);
        EXPECT_EQ(rd32(r.ram.data(), 0x80044D98u), flag ? 0u : 1u);
        // The last status read is the awaited one.
        uint32_t last = 0;
        for (const auto& a : r.log)
            if (a.kind == 'r' && (a.addr & 0x1FFFFFFFu) == 0x1F801814u) last = a.value;
        // Bit 31 and bit 13 (0x2000) of the status must disagree in both cases. A flag of 1 waits
        // for bit 31 clear with bit 13 set, a flag of 0 for the reverse.
        if (flag) EXPECT_TRUE(!(last >> 31) && (last & 0x2000u)) << std::hex << last;
        else EXPECT_TRUE((last >> 31) && !(last & 0x2000u)) << std::hex << last;
    }
}

TEST(ShellGpu, AgreeWithTheInterpreter) {
    bios_diff(rom_name(GPU_WAIT));
    bios_diff(rom_name(GPU_SETUP), {{"NTSC", [](CPUState& c, uint8_t*) { c.gpr[4] = 0; }}});
    bios_diff(rom_name(GPU_CLEAR),
              {{"clear", [](CPUState& c, uint8_t*) { c.gpr[4] = 0; }}, {"flip from 1", [](CPUState& c, uint8_t* ram) {
                                                                            c.gpr[4] = 1;
                                                                            wr32(ram, INDEX, 1);
                                                                        }}});
    // a0 selects the path, so both values are run. The callback is placed in both set-ups because
    // the wait may jump to the address in a1 and must find real code there.
    bios_diff(rom_name(VBLANK),
              {{"interrupt controller",
                [](CPUState& c, uint8_t* ram) {
                    put_callback(c, ram);
                    c.gpr[4] = 0;
                }},
               {"GPU status", [](CPUState& c, uint8_t* ram) {
                    put_callback(c, ram);
                    c.gpr[4] = 1;
                    psx_write_word(0x1F801814u, 0x08000027u);
                }}});
    bios_diff(rom_name(0x80030000u), {}, 1);
    bios_diff(rom_name(0x80030064u), {}, 1);
}

// The boot screen as the front end shows it: the built-in BIOS from reset
// with a disc in the drive, frames 100 to 110 captured (the shell counts
// down for five seconds before the boot goes on) with the sound.
struct Capture {
    std::vector<uint8_t> first, last;
    int w = 0, h = 0;
    std::vector<int16_t> sound;
};
std::vector<uint8_t> load_png(const fs::path& png, int* w, int* h) {
    int comp = 0;
    // The last argument makes the library deliver three channels whatever the file holds; comp
    // receives the file's own count and is not used.
    uint8_t* img = stbi_load(png.c_str(), w, h, &comp, 3);
    if (!img) return {};
    // The pixels are copied so that the library's buffer can be freed here. The size is computed
    // in size_t from the first factor on.
    std::vector<uint8_t> out(img, img + size_t(*w) * *h * 3);
    stbi_image_free(img);
    return out;
}
// Builds a self-contained directory with the program, BIOS, disc image and settings, runs the
// program inside it and reads back what it captured. Failures are recorded with EXPECT because the
// ASSERT macros need a function returning void, so the caller must check the pictures for being
// empty.
Capture boot_screen(const fs::path& dir) {
    const fs::path main_bin = PSXV_MAIN_BIN;
    fs::create_directories(dir / "bios");
    fs::create_directories(dir / "disc");
    fs::copy_file(main_bin, dir / "psxvantro");
    fs::copy_file(PSXV_BIOS_IMAGE, dir / "bios" / "diraruvo.bin");
    fs::copy_file(fs::path(PSXV_GUEST_DIR) / "shell_boot_screen.exe", dir / "disc" / "SLUS_123.45");
    // The stream is a temporary that is destroyed at the end of the statement, so the file is
    // complete on disk before the image is made. The name after BOOT must match the executable
    // copied above.
    std::ofstream(dir / "disc" / "SYSTEM.CNF")
        << "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::string mk = "xorriso -as mkisofs -quiet -o '" + (dir / "x.iso").string() + "' '" +
        (dir / "disc").string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(mk.c_str()), 0);
    // The relative paths work because the shell changes into the directory first. The run needs no
    // display or sound device, and timeout ends a hang after 120 seconds with a nonzero status,
    // which fails the check below.
    const std::string cmd = "cd '" + dir.string() +
        "' && env -u DISPLAY SDL_AUDIODRIVER=dummy timeout -k 5 120 ./psxvantro --disc x.iso "
        "--headless --capture-out D --capture-wav D/sound.wav --capture-from 100 --capture-to 110 "
        "--exit-at-frame 110 > run.log 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Capture c;
    c.first = load_png(dir / "D" / "frame_000100.png", &c.w, &c.h);
    // Separate variables keep the second picture from overwriting the size of the first.
    int w = 0, h = 0;
    c.last = load_png(dir / "D" / "frame_000110.png", &w, &h);
    std::ifstream wav(dir / "D" / "sound.wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    // Samples start after the 44-byte WAV header and are little-endian. Going through uint8_t
    // prevents sign extension of the low byte: 0x80, 0x01 gives 0x0180 = 384. The bound drops an
    // odd last byte and makes a missing or short file yield no samples.
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        c.sound.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return c;
}

TEST(ShellBoot, TheBootScreenTurnsALitSolidToMusic) {
    // The clock value in the name keeps separate runs out of each other's directory.
    const fs::path dir = fs::temp_directory_path() /
        ("psxv_shell_boot_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const Capture c = boot_screen(dir);
    ASSERT_FALSE(c.first.empty());
    ASSERT_FALSE(c.last.empty());
    EXPECT_EQ(c.w, 640);
    EXPECT_GE(c.h, 400) << "480 interlaced lines less the blanking";
    ASSERT_EQ(c.first.size(), c.last.size());
    // Lit: the solid in its own colour over the background, on a good part of the screen.
    std::array<size_t, 4096> shades{};
    size_t lit = 0;
    for (size_t i = 0; i < c.first.size(); i += 3) {
        // Keeping four bits per channel gives 4096 buckets and lets slightly different shades
        // count together. The colour 0x12, 0x34, 0x56 falls into bucket 0x135.
        shades[(c.first[i] >> 4) << 8 | (c.first[i + 1] >> 4) << 4 | c.first[i + 2] >> 4]++;
        lit += (c.first[i] | c.first[i + 1] | c.first[i + 2]) != 0;
    }
    size_t big = 0;
    for (size_t n : shades) big += n > 2000;
    EXPECT_GE(big, 2u) << "the background and the lit solid";
    // Dividing by 3 turns bytes into pixels, and by 20 asks for five percent of them: 15360 for a
    // picture of 640 by 480.
    EXPECT_GT(lit, c.first.size() / 3 / 20);
    EXPECT_NE(c.first, c.last) << "the solid turns between the captures";
    int peak = 0;
    // Widening to int first gives -32768 a representable absolute value.
    for (int16_t v : c.sound) peak = std::max(peak, std::abs(int(v)));
    // The limit is 4410 values. Ten frames at 60 Hz last a sixth of a second, about 7350 samples
    // per channel at 44100 Hz, so the check leaves a wide margin.
    EXPECT_GT(c.sound.size(), 44100u / 10) << "a sixth of a second of sound";
    EXPECT_GT(peak, 100) << "the music is not silent";
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing. A failed ASSERT above returns
    // before this line, so the directory and its run.log remain for inspection.
    fs::remove_all(dir, ec);
}

}  // namespace
