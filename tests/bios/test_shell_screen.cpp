// The shell's boot-screen helpers: transition presets and the A0:3F stub.
#include "test_shell_util.h"

using namespace shell_test;

namespace {

// Runs the preset routine natively on the booted machine, with known values planted in its record
// table, then reads the 24-byte records back from the RAM copy in the Result. The markers tell a
// record the routine rewrote from one it left alone. The last test compares native and interpreted
// runs instead, without planting anything.
constexpr uint32_t PRESET = 0x80031C10, A0_3F = 0x80033B50;
constexpr uint32_t TABLE = 0x80043C74, STEP_WORD = 0x80044DD4;

// Mirrors the guest record word for word, so field order matters: preset() writes progress at
// offset 12 and step at offset 16.
struct Rec {
    uint32_t start, target, ptr, progress, step, kind;
};
Rec rec(const Result& r, int n) {
    Rec o;
    std::memcpy(&o, r.ram.data() + ((TABLE + 24 * n) & 0x1FFFFF), sizeof o);
    return o;
}

Result preset(uint32_t which) {
    return call(PRESET, [&](CPUState& c, uint8_t* ram) {
        wr32(ram, STEP_WORD, 0x111111);
        for (int n = 0; n < 7; n++) wr32(ram, TABLE + 24 * n + 16, 0x77);        // old steps
        for (int n = 0; n < 7; n++) wr32(ram, TABLE + 24 * n + 12, 0x00800000);  // old progress
        // Goes through record 0's own pointer, as the booted machine left it, so the test can see
        // the routine copy the current colour into start.
        wr32(ram, rd32(ram, TABLE + 8), 0x00112233);                             // colour A's word
        c.gpr[4] = which;
    });
}

TEST(ShellScreen, PresetsRestartTheRecordsWithTheirTargets) {
    const struct {
        uint32_t which, c0, c1, v3, v4, v5;
    } cases[] = {
        {0, 0x5B4000, 0xDADC9C, 0x3000, 0x2AAA, 0x2000},
        {5, 0x5B4000, 0xDADC9C, 0x3000, 0x2AAA, 0x2000},
        {0xFFFFFFFFu, 0x5B4000, 0xDADC9C, 0x3000, 0x2AAA, 0x2000},
        {1, 0x005B24, 0x9BE098, 0x3000, 0x2AAA, 0x2000},
        {2, 0x00123C, 0x9C9CDC, 0, 0x0AAA, 0},
    };
    for (const auto& c : cases) {
        Result r = preset(c.which);
        ASSERT_TRUE(r.returned) << c.which;
        EXPECT_EQ(rec(r, 0).target & 0xFFFFFF, c.c0) << c.which;
        EXPECT_EQ(rec(r, 1).target & 0xFFFFFF, c.c1) << c.which;
        EXPECT_EQ(rec(r, 3).target, c.v3);
        EXPECT_EQ(rec(r, 4).target, c.v4);
        EXPECT_EQ(rec(r, 5).target, c.v5);
        EXPECT_EQ(rec(r, 0).start, 0x00112233u) << "the start is the driven word's value";
        for (int n : {0, 1, 3, 4, 5}) EXPECT_EQ(rec(r, n).step, 0x111111u) << "record " << n;
        for (int n = 0; n < 6; n++) EXPECT_EQ(rec(r, n).progress, 0u) << "record " << n;
        EXPECT_EQ(rec(r, 2).step, 0x77u) << "record 2 keeps its step";
        EXPECT_EQ(rec(r, 6).step, 0x77u) << "record 6 untouched";
        EXPECT_EQ(rec(r, 6).progress, 0x00800000u);
    }
}

TEST(ShellScreen, FadePresetsUseAQuarterStep) {
    Result white = preset(3);
    for (int n : {0, 1, 2}) EXPECT_EQ(rec(white, n).target & 0xFFFFFF, 0xFFFFFFu) << n;
    // A quarter of the planted step word: 0x111111 >> 2 is 0x44444. White also drives record 6 and
    // halts 3 to 5, whereas black leaves 6 alone and runs 3 to 5 at the full step.
    for (int n : {0, 1, 2, 6}) EXPECT_EQ(rec(white, n).step, 0x111111u >> 2) << n;
    for (int n : {3, 4, 5}) EXPECT_EQ(rec(white, n).step, 0u) << n;
    Result black = preset(4);
    for (int n : {0, 1, 2}) EXPECT_EQ(rec(black, n).target & 0xFFFFFF, 0u) << n;
    for (int n : {0, 1, 2}) EXPECT_EQ(rec(black, n).step, 0x111111u >> 2) << n;
    for (int n : {3, 4, 5}) EXPECT_EQ(rec(black, n).step, 0x111111u) << n;
    EXPECT_EQ(rec(black, 6).step, 0x77u);
}

TEST(ShellScreen, AgreeWithTheInterpreter) {
    bios_diff(rom_name(PRESET),
              {{"found", [](CPUState& c, uint8_t*) { c.gpr[4] = 1; }},
               {"white", [](CPUState& c, uint8_t*) { c.gpr[4] = 3; }},
               {"black", [](CPUState& c, uint8_t*) { c.gpr[4] = 4; }}});
    bios_diff(rom_name(0x80031DAC));
    bios_diff(rom_name(A0_3F), {{"text", [](CPUState& c, uint8_t*) { c.gpr[4] = 0x80043504u; }}}, 0);
}

}  // namespace
