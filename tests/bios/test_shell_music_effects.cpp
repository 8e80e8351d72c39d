// The music player's per-tick effects: the pass over the row's cells and
// its handlers (arpeggio, portamentos, tone portamento, vibrato, tremolo,
// volume slides, retrigger and note cut).
#include "test_shell_music_util.h"

using namespace shell_test;

namespace {

uint8_t byte_at(const Result& r, uint32_t a) { return r.ram[a & 0x1FFFFF]; }
int16_t period_of(const Result& r, int ch) {
    int16_t v;
    std::memcpy(&v, r.ram.data() + ((record(ch) + 2) & 0x1FFFFF), 2);
    return v;
}
uint16_t u16_at(const uint8_t* ram, uint32_t a) {
    uint16_t v;
    std::memcpy(&v, ram + (a & 0x1FFFFF), 2);
    return v;
}
// The voice's sample rate for a period, as the player computes it.
uint32_t rate(int period) { return uint32_t(((7093789 / (2 * period)) << 12) / 44100) & 0xFFFF; }
uint32_t voice(int ch, uint32_t reg) { return 0x1F801C00u + 16 * uint32_t(ch) + reg; }

Result pass(const std::vector<Channel>& chans, uint32_t tick = 1, uint32_t panning = 0) {
    return call(EFFECTS, [=](CPUState&, uint8_t* ram) { put_channels(ram, chans, tick, panning); });
}

constexpr uint32_t SENTINEL = 0x5EE5A5A5u;
// The pass with a marker where its frame would keep ra.
Result pass_watching_the_stack(const std::vector<Channel>& chans) {
    return call(EFFECTS, [=](CPUState&, uint8_t* ram) {
        put_channels(ram, chans, 1, 0);
        wr32(ram, bios_diff_detail::STACK - 4, SENTINEL);
    });
}

TEST(ShellMusicEffects, ThePassPushesItsFrameOnlyForChannelsWithWork) {
    Result none = pass_watching_the_stack({});
    ASSERT_TRUE(none.returned);
    EXPECT_EQ(rd32(none.ram.data(), bios_diff_detail::STACK - 4), SENTINEL) << "no channel: no frame";
    EXPECT_TRUE(none.log.empty()) << "and nothing written";

    Result idle = pass_watching_the_stack({Channel{}, Channel{}, Channel{}});
    ASSERT_TRUE(idle.returned);
    EXPECT_EQ(rd32(idle.ram.data(), bios_diff_detail::STACK - 4), SENTINEL) << "command 15 everywhere: no frame";
    EXPECT_EQ(idle.cpu.gpr[8], 3u) << "every channel walked";

    Channel slide;
    slide.command = 1;
    slide.param = 2;
    slide.period = 400;
    Result framed = pass_watching_the_stack({Channel{}, slide});
    ASSERT_TRUE(framed.returned);
    EXPECT_EQ(rd32(framed.ram.data(), bios_diff_detail::STACK - 4), bios_diff_detail::STOP) << "pushed at channel 1";
    EXPECT_EQ(framed.cpu.gpr[29], bios_diff_detail::STACK) << "and popped";
    EXPECT_EQ(period_of(framed, 1), 398);
    EXPECT_EQ(writes_to(framed, voice(1, 4)), std::vector<uint32_t>{rate(398)});
    EXPECT_TRUE(writes_to(framed, voice(0, 4)).empty());
}

TEST(ShellMusicEffects, PortamentosStepThePeriodWithinItsBounds) {
    const struct {
        uint8_t command, param;
        int16_t from, to;
    } cases[] = {
        {1, 20, 120, 108}, {1, 20, 300, 280}, {1, 0, 108, 108}, {2, 7, 900, 907}, {2, 8, 900, 907}, {2, 7, 500, 507},
    };
    for (const auto& c : cases) {
        Channel ch;
        ch.command = c.command;
        ch.param = c.param;
        ch.period = c.from;
        Result r = pass({ch});
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(period_of(r, 0), c.to) << int(c.command) << " from " << c.from << " by " << int(c.param);
        EXPECT_EQ(writes_to(r, voice(0, 4)), std::vector<uint32_t>{rate(c.to)});
    }
    // The rate's own values at the table's ends.
    EXPECT_EQ(rate(428), 769u);
    EXPECT_EQ(rate(108), 3050u);
    EXPECT_EQ(rate(907), 363u);
}

TEST(ShellMusicEffects, ArpeggioPlaysTheNoteAndTwoStepsAboveWithoutStoringThem) {
    // Note index 12 (428); x = 3, y = 7 steps up row 0 of the table.
    const struct {
        uint8_t param;
        uint32_t tick;
        int played;  // the period whose rate is written, 0 for none
    } cases[] = {
        {0x37, 3, 428}, {0x37, 4, 360}, {0x37, 5, 285}, {0x37, 6, 428}, {0x37, 259, 428},  // the counter's low byte
        {0x00, 4, 0},
    };
    for (const auto& c : cases) {
        Channel ch;
        ch.command = 0;
        ch.param = c.param;
        ch.note = 12;
        ch.period = 428;
        Result r = pass({ch}, c.tick);
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(writes_to(r, voice(0, 4)), c.played ? std::vector<uint32_t>{rate(c.played)} : std::vector<uint32_t>{})
            << "tick " << c.tick;
        EXPECT_EQ(period_of(r, 0), 428) << "the stored period stays";
        EXPECT_EQ(u16_at(r.ram.data(), PERIODS + 2 * 15), 360u) << "the table as the test reads it";
    }
}

TEST(ShellMusicEffects, VolumeSlidesAndTheirPanning) {
    const struct {
        uint8_t command, volume, param, want;
    } cases[] = {
        {10, 40, 0x05, 35}, {10, 40, 0x10, 24}, {10, 40, 0x11, 41}, {10, 40, 0xF0, 55},
        {10, 60, 0x50, 63}, {10, 3, 0x05, 0},   {5, 40, 0x05, 35},  {6, 60, 0x50, 63},
    };
    for (const auto& c : cases) {
        Channel ch;
        ch.command = c.command;
        ch.volume = c.volume;
        ch.param = c.param;
        ch.period = 400;
        ch.target = 400;
        Result r = pass({ch});
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(byte_at(r, record(0) + 7), c.want) << int(c.command) << " " << int(c.volume) << " " << int(c.param);
        EXPECT_EQ(writes_to(r, voice(0, 0)), std::vector<uint32_t>{uint32_t(c.want) << 8});
        EXPECT_EQ(writes_to(r, voice(0, 2)), std::vector<uint32_t>{uint32_t(c.want) << 8});
    }
    // With the panning switch: channels 0 and 3 on the left, the others right.
    std::vector<Channel> six(6);
    for (Channel& ch : six) {
        ch.command = 10;
        ch.volume = 32;
    }
    Result r = pass(six, 1, 1);
    ASSERT_TRUE(r.returned);
    for (int ch = 0; ch < 6; ch++) {
        const bool left = ch == 0 || ch == 3;
        EXPECT_EQ(writes_to(r, voice(ch, 0)), std::vector<uint32_t>{left ? 0x2000u : 0u}) << ch;
        EXPECT_EQ(writes_to(r, voice(ch, 2)), std::vector<uint32_t>{left ? 0u : 0x2000u}) << ch;
    }
}

// The period a channel reaches after n passes of its effect.
std::vector<int> periods_over(Channel ch, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; i++) {
        Result r = pass({ch});
        EXPECT_TRUE(r.returned);
        ch.period = period_of(r, 0);
        out.push_back(ch.period);
        EXPECT_EQ(writes_to(r, voice(0, 4)), std::vector<uint32_t>{rate(ch.period)});
    }
    return out;
}

TEST(ShellMusicEffects, TonePortamentoStopsAtItsTarget) {
    Channel down;
    down.command = 3;
    down.period = 500;
    down.target = 400;
    down.speed = 30;
    EXPECT_EQ(periods_over(down, 5), (std::vector<int>{470, 440, 410, 400, 400}));
    Channel up = down;
    up.period = 400;
    up.target = 500;
    EXPECT_EQ(periods_over(up, 5), (std::vector<int>{430, 460, 490, 500, 500}));
    // Command 5 slides the volume first, then the same portamento.
    Channel both = down;
    both.command = 5;
    both.param = 0x02;
    both.volume = 10;
    Result r = pass({both});
    EXPECT_EQ(period_of(r, 0), 470);
    EXPECT_EQ(byte_at(r, record(0) + 7), 8);
}

TEST(ShellMusicEffects, VibratoMovesThePitchNotThePeriod) {
    const struct {
        const char* what;
        uint8_t wave, vib;
        int8_t pos;
        int played;
        int8_t next;
    } cases[] = {
        {"square, depth 15", 2, 0xF5, 30, 400 + 29, -29},
        {"square, negative", 2, 0xF0, -32, 400 - 29, -32},
        {"ramp at 31", 1, 0xF0, 31, 400 + (15 * 248 >> 7), 31},
        {"ramp at -16", 1, 0xF0, -16, 400 - (15 * 127 >> 7), -16},
        {"ramp at 0", 1, 0xF1, 0, 400, 1},
        {"the table at 16", 0, 0x84, 16, 400 + (8 * 255 >> 7), 20},
        {"the table, selection 3", 3, 0x84, 8, 400 + (8 * 180 >> 7), 12},
    };
    for (const auto& c : cases) {
        Channel ch;
        ch.command = 4;
        ch.period = 400;
        ch.vib = c.vib;
        ch.wave = c.wave;
        ch.vib_pos = c.pos;
        Result r = pass({ch});
        ASSERT_TRUE(r.returned) << c.what;
        EXPECT_EQ(writes_to(r, voice(0, 4)), std::vector<uint32_t>{rate(c.played)}) << c.what;
        EXPECT_EQ(period_of(r, 0), 400) << c.what;
        EXPECT_EQ(int8_t(byte_at(r, record(0) + 9)), c.next) << c.what;
    }
}

TEST(ShellMusicEffects, TremoloTakesChannelZerosWaveAndIndex) {
    // Volume 10, depth 15, the square wave and a negative own position: 10 - 59.
    Channel ch;
    ch.command = 7;
    ch.volume = 10;
    ch.wave = 0xF2;
    ch.trem_pos = -3;
    ch.trem = 0x02;
    Result r = pass({ch});
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(writes_to(r, voice(0, 0)), std::vector<uint32_t>{uint32_t(uint16_t(-49 * 256))}) << "handed on below 0";
    EXPECT_EQ(byte_at(r, record(0) + 7), 10) << "the stored volume stays";
    EXPECT_EQ(int8_t(byte_at(r, record(0) + 10)), -1) << "the own position steps by the speed";

    // Channel 1's tremolo follows channel 0's waveform and position; its own
    // waveform byte is not read, its position only for the sign and the step.
    const struct {
        uint8_t wave0;
        int8_t pos0;
        uint32_t want;
    } cases[] = {
        {0xF1, 31, 4 + (15 * 248 >> 6)},  // channel 0's ramp at index 31
        {0xF1, 2, 4 + (15 * 16 >> 6)},    // at index 2
        {0xF2, 2, 4 + 59},                // channel 0's square
    };
    for (const auto& c : cases) {
        Channel zero;  // no work of its own
        zero.wave = c.wave0;
        zero.trem_pos = c.pos0;
        Channel one;
        one.command = 7;
        one.volume = 4;
        one.wave = 0x01;  // would be the ramp with depth 0
        one.trem_pos = 5;
        Result t = pass({zero, one});
        ASSERT_TRUE(t.returned);
        EXPECT_EQ(writes_to(t, voice(1, 0)), std::vector<uint32_t>{c.want << 8}) << int(c.pos0);
    }
}

TEST(ShellMusicEffects, RetriggerAndNoteCutFollowTheTickCounter) {
    const struct {
        uint8_t param;
        uint32_t tick;
        bool keyed, cut;
    } cases[] = {
        {0x93, 0, true, false},  {0x93, 3, true, false}, {0x93, 6, true, false},  {0x93, 4, false, false},
        {0x91, 5, true, false},  {0xC2, 2, false, true}, {0xC2, 1, false, false}, {0xC0, 0, false, true},
        {0x12, 0, false, false},  // other extended commands do nothing per tick
    };
    for (const auto& c : cases) {
        Channel other;
        other.command = 14;
        other.param = c.param;
        other.volume = 33;
        Result r = pass({Channel{}, Channel{}, other}, c.tick);
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(writes_to(r, 0x1F801D88u), c.keyed ? std::vector<uint32_t>{4} : std::vector<uint32_t>{})
            << std::hex << int(c.param) << " at " << c.tick;
        EXPECT_EQ(writes_to(r, 0x1F801D8Au), c.keyed ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
        EXPECT_EQ(byte_at(r, record(2) + 7), c.cut ? 0 : 33);
        EXPECT_EQ(writes_to(r, voice(2, 0)), c.cut ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
        EXPECT_EQ(writes_to(r, voice(2, 2)), c.cut ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
    }
    // Channel 17's key-on bit lands in the high half.
    std::vector<Channel> many(18);
    many[17].command = 14;
    many[17].param = 0x91;
    Result r = pass(many, 0);
    EXPECT_EQ(writes_to(r, 0x1F801D88u), std::vector<uint32_t>{0});
    EXPECT_EQ(writes_to(r, 0x1F801D8Au), std::vector<uint32_t>{2});
}

TEST(ShellMusicEffects, AZeroDivisorIsTheGuestsBreak) {
    // A stored period of 0 played by the arpeggio, a retrigger every 0 ticks.
    Channel arp;
    arp.command = 0;
    arp.param = 0x11;
    Channel retrig;
    retrig.command = 14;
    retrig.param = 0x90;
    for (const Channel& ch : {arp, retrig}) {
        Result r = pass({ch}, 3);
        EXPECT_FALSE(r.returned) << "the break is taken as a guest exception";
        EXPECT_EQ((r.cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, 9u) << "Bp";
    }
}

// Every handler runs inside the pass: one row holds them all, played at
// ticks that take each of their paths.
TEST(ShellMusicEffects, AgreeWithTheInterpreter) {
    const std::vector<Channel> row = every_effect_row();
    std::vector<BiosDiffCase> cases;
    for (uint32_t tick : {1u, 2u, 3u, 4u})
        for (uint32_t pan : {0u, 1u})
            cases.push_back(
                {"a row of every effect", [=](CPUState&, uint8_t* ram) { put_channels(ram, row, tick, pan); }});
    bios_diff(rom_name(EFFECTS), cases, 0);
}

}  // namespace
