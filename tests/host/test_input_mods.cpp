// Pad input services for modules: the controller source, the pad transform
// and the press-accurate digital reader.
#include <gtest/gtest.h>

#include <cstring>

#include "host/input/mod_input.h"
#include "host/input/pad_sampler.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_sio.h"

namespace {

class ModInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        memory_init();
        interrupts_init();
        sio_init();
        // The slot is replaced as a whole, so no field set by an earlier test survives. With no
        // key held, this keyboard player gives a released pad whenever no source is registered.
        g_players[0] = PlayerInput{};
        g_players[0].kind = PK_KEYBOARD;
        g_players[0].mode = 2;
        sio_set_pad_connected(0, 1);
    }
    void TearDown() override {
        // Removing the source is not enough, because a removal leaves one released frame pending.
        // The reset, the new frame and the sample use it up here, so that the next test does not
        // receive it.
        psx_mod_set_controller_source(0, nullptr);
        mod_controller_source_reset();
        mod_controller_source_begin_frame();
        DEREviControllerState s;
        int r;
        mod_controller_source_sample(0, &s, &r);  // drains a pending release
        psx_mod_set_pad_transform(0, nullptr);
        DEREviPadFrame f{44, 0, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0};
        DEREviPadOutput o;
        mod_pad_transform_run(0, &f, nullptr, &o);
        g_players[0] = PlayerInput{};
    }
    // Each call is a new host frame, which is why calling it three times tests three frames. It
    // uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    static PsxNetPad frame() {
        mod_controller_source_begin_frame();
        PsxNetPad f{};
        const PadExtOps ops = pad_ext_default_ops();
        EXPECT_EQ(pad_ext_resolve(&ops, 0, &f), 1);
        return f;
    }
    // Static because the source callback takes only the state to fill and so cannot reach the
    // fixture object. A test changes it between frames to change what the source reports.
    static inline DEREviControllerState s_next;
    static int source(DEREviControllerState* st) {
        *st = s_next;
        return 1;
    }
};

TEST_F(ModInputTest, SourceStatesAreCheckedAndARemovalGivesOneReleasedFrame) {
    // Buttons are active low: 0xBFFF is 0xFFFF with bit 14 cleared, so only cross is held. The
    // stick value 200 is there to be discarded.
    s_next = {28, 0xBFFF, 200, 128, 128, 128, 0};
    ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
    EXPECT_EQ(psx_mod_set_controller_source(1, source), 0);
    PsxNetPad f = frame();
    EXPECT_EQ(f.buttons, 0xBFFF) << "cross from the source";
    EXPECT_EQ(f.lx, 0x80) << "a digital state's sticks are centred";
    // Buttons 0x0000 would mean that everything is pressed, so the 0xFFFF read below can only come
    // from the state being refused.
    s_next = {32, 0x0000, 0, 0, 0, 0, 1};
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame().buttons, 0xFFFF) << "an invalid state is neutral";
    const std::string log = testing::internal::GetCapturedStdout();
    // Equal first and last positions mean that the message was not printed a second time during
    // the three frames.
    EXPECT_EQ(log.find("invalid state"), log.rfind("invalid state")) << "logged once per 600";
    ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
    f = frame();
    EXPECT_EQ(f.buttons, 0xFFFF);
    // The pad stays connected for this frame, so the game sees the buttons let go instead of a pad
    // being pulled out.
    EXPECT_EQ(f.connected, 1) << "one released frame";
    DEREviControllerState st;
    int released = 0;
    mod_controller_source_begin_frame();
    EXPECT_EQ(mod_controller_source_sample(0, &st, &released), 0) << "then the local device alone";
}

int transform_to_negcon(const DEREviPadFrame*, DEREviPadOutput* cand, const DEREviPadOutput*, DEREviPadOutput*) {
    cand->type = 3;
    cand->buttons = 0x0000;
    return 1;
}

TEST_F(ModInputTest, TransformOutputOfADisallowedTypeIsNeutral) {
    // The mask 0x3 has bits 0 and 1 set, which allows types 0 and 1. The callback's type 3 and the
    // bad record's initial type 2 both fall outside it.
    DEREviPadTransform reg{24, 0x3, 0, 0, transform_to_negcon};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &reg), 1);
    DEREviPadTransform bad = reg;
    bad.initial_type = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_pad_transform(0, &bad), 0) << "initial type not allowed";
    testing::internal::GetCapturedStdout();
    // The incoming frame has a button down and its sticks off centre. The neutral output therefore
    // shows that a refused result does not fall back to the frame's own input; only its type is
    // kept.
    DEREviPadFrame fr{44, 0, 0xFFFE, 0x10, 0x20, 0x30, 0x40, 1, 0, 0, 0};
    DEREviPadOutput out{};
    testing::internal::CaptureStdout();
    ASSERT_EQ(mod_pad_transform_run(0, &fr, nullptr, &out), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(out.type, 1u) << "the frame's type";
    EXPECT_EQ(out.lx, 0x80u);
}

TEST(DigitalPadReader, ShortTapsAreDeliveredOneFrameEach) {
    PSXResolvedDigitalPad pad{};
    pad.generation = 5;
    DEREviDigitalPadReader r{};
    r.struct_size = 152;
    uint32_t w = 0;
    // There is no earlier count to compare with yet, so the call returns 0 and takes the current
    // counters as its starting point.
    EXPECT_EQ(digital_pad_reader_read(&r, pad, 10, 0, &w), 0) << "first call synchronises";
    pad.counters[14] = 1;  // cross pressed and released within frame 11
    ASSERT_EQ(digital_pad_reader_read(&r, pad, 11, 0, &w), 1);
    EXPECT_EQ(w, 1u << 14);
    ASSERT_EQ(digital_pad_reader_read(&r, pad, 11, 0, &w), 1);
    EXPECT_EQ(w, 1u << 14) << "asked twice in a frame: the same word";
    ASSERT_EQ(digital_pad_reader_read(&r, pad, 12, 0, &w), 1);
    EXPECT_EQ(w, 0u);
    // The counter goes from 1 to 3, which is two new presses. They are spread over frames 13 and
    // 15 with a released frame between them, as otherwise they would look like one long press.
    pad.counters[14] = 3;  // two taps within frame 13
    std::vector<uint32_t> seq;
    for (uint64_t f = 13; f < 16; ++f) {
        ASSERT_EQ(digital_pad_reader_read(&r, pad, f, 0, &w), 1);
        seq.push_back(w);
    }
    EXPECT_EQ(seq, (std::vector<uint32_t>{1u << 14, 0, 1u << 14})) << "pressed, released, pressed";
    // The last frame read was 15, so 20 is neither the same frame nor the next one.
    EXPECT_EQ(digital_pad_reader_read(&r, pad, 20, 0, &w), 0) << "a skipped frame resynchronises";
}

}  // namespace
