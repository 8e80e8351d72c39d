// Distant characters: the full model kept at the title's model choice while
// the primitive buffer has room, the per-blank measurement of frame use that
// starts and ends a hold, a state load ending it, and the "kw1_dc" command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cpu_state.h"
#include "mods/runtime/mod_runtime_state.h"
#include "mods/builtin/modules/gm_modules.h"
#include "psx_memory.h"
#include "gm_plan_util.h"
#include "tests/gte/pgxp_guest_util.h"

// Places a frame's buffer state in guest memory, then calls the model-choice hook or the per-blank
// callback and reads the outcome from register 3 and the command's reply. The blank callback
// measures how much of the buffer a frame used and may start a hold, and the choice hook obeys
// both that hold and the room left at the moment. The measurement, hold and counters live in the
// module across calls, so the sequence of blanks in a test decides its numbers. The last test runs
// the same site through the interpreter.
extern "C" void psx_machine_power_on(void);

using namespace PSXVantroV4;

namespace {

constexpr const char* kId = "kw1.distant-characters";
// The second buffer starts exactly where the first one ends, so a pointer past the end of one lies
// inside the other and must still be refused for the wrong parity.
constexpr uint32_t kB0 = 0x80140000u, kB1 = 0x80150000u, kSize = 0x10000u;
constexpr uint32_t kFull = 0x1111u, kSimple = 0x2222u;

nlohmann::json reply(const char* args = "") {
    char out[1024];
    kw1_dc_command(args, out, sizeof out);
    return nlohmann::json::parse(out, nullptr, false);
}

struct Distant : gm_test::ModulePlan {
    CPUState cpu{};
    ModInstructionCallback hook = nullptr;
    void SetUp() override {
        ModulePlan::SetUp();
        unsetenv("KW1_FULL_MODELS");
        psx_machine_power_on();
        kw1_register_distant_characters();
        for (const auto& h : mod_instruction_hooks(kId)) hook = h.instruction;
        ASSERT_NE(hook, nullptr);
        // A state load drops any hold or open frame left by an earlier test. The command's reset
        // clears the counters, and the two settings are then put back to known values.
        mod_invoke_savestate_plugin(kId);
        reply("reset"), reply("full1"), reply("margin 16384");
        buffers(0, kB0 + 0x100);
    }
    void TearDown() override {
        unsetenv("KW1_FULL_MODELS");
        ModulePlan::TearDown();
    }
    // Writes what the module reads from guest memory: which of the two buffers is in use, both
    // base addresses, their size, and the pointer to the next free byte.
    static void buffers(uint32_t parity, uint32_t pointer, uint32_t size = kSize) {
        psx_write_word(0x80116460u, parity);
        psx_write_word(0x801168B8u, kB0);
        psx_write_word(0x801168BCu, kB1);
        psx_write_word(0x801164A4u, size);
        psx_write_word(0x8012C8A0u, pointer);
    }
    // One model choice: the model the move will take.
    uint32_t choose() {
        // The simpler model is already in register 3 and the full one in register 30. The hook
        // keeps the full model by overwriting register 3, and leaves it alone otherwise.
        cpu.gpr[3] = kSimple, cpu.gpr[30] = kFull;
        hook(&cpu, 0x800D08E0u);
        return cpu.gpr[3];
    }
    // One vertical blank. A parity different from the last blank's closes the previous frame,
    // while the same parity continues it.
    static void blank(uint32_t parity, uint32_t pointer) {
        buffers(parity, pointer);
        mod_invoke_vblank_plugin(kId);
    }
};

TEST_F(Distant, TheFullModelNeedsThirtyTwoKilobytesOfRoom) {
    // Room is base + size - pointer. The first row leaves exactly 0x8000 bytes and passes, and one
    // byte less fails. The size 0x100001 is refused although the subtraction alone would leave
    // ample room.
    struct Case {
        uint32_t parity, pointer, size;
        uint32_t want;
    } cases[] = {
        {0, kB0 + kSize - 0x8000, kSize, kFull},
        {0, kB0 + kSize - 0x7FFF, kSize, kSimple},
        {1, kB1 + 0x100, kSize, kFull},
        {1, kB0 + 0x100, kSize, kSimple},  // pointer outside buffer 1
        {0, kB0 + 0x100, 0, kSimple},
        {0, kB0 + 0x100, 0x100001, kSimple},
        {0, kB0 + kSize + 4, kSize, kSimple},
    };
    for (const Case& c : cases) {
        buffers(c.parity, c.pointer, c.size);
        EXPECT_EQ(choose(), c.want) << std::hex << c.pointer << " " << c.size;
    }
    nlohmann::json j = reply();
    EXPECT_EQ(j["far_draws"], 7);
    EXPECT_EQ(j["far_differ"], 7);
    EXPECT_EQ(j["full_kept"], 2);
    EXPECT_EQ(j["low_for_room"], 5);
    // An unusable pointer or size counts as no room at all, so the minimum is 0 rather than the
    // 0x7FFF of the second row.
    EXPECT_EQ(j["min_room"], 0);
    // Switched off: counted, nothing written.
    reply("full0");
    buffers(0, kB0);
    EXPECT_EQ(choose(), kSimple);
    j = reply();
    EXPECT_EQ(j["far_draws"], 8);
    EXPECT_EQ(j["full_kept"], 2);
    EXPECT_EQ(j["low_for_room"], 5);
    // Room is still measured with the switch off: the pointer stands at the base, so the whole
    // buffer is free.
    EXPECT_EQ(j["room"], kSize);
}

TEST_F(Distant, AFrameNearlyFillingTheBufferHoldsTheSimplerModelForSixtyBlanks) {
    blank(0, kB0 + 0x4000);  // first frame: nothing to close yet
    blank(1, kB1 + 0xC001);  // closes 0x4000; the new frame grows to 0xC001
    EXPECT_EQ(reply()["frames"], 1);
    blank(0, kB0 + 0x100);  // closes 0xC001: 0xC001 + 16384 is past the size
    // 0xC001 + 0x4000 is 0x10001, one byte past the size, so the hold starts. The frame is still
    // more than 5 KiB short of the end, so it does not count as near the limit.
    nlohmann::json j = reply();
    EXPECT_EQ(j["last_use"], 0xC001);
    EXPECT_EQ(j["hold"], 60);
    EXPECT_EQ(j["over_margin"], 1);
    EXPECT_EQ(j["near_limit"], 0);
    EXPECT_EQ(j["max_grow"], 0xC001 - 0x4000);
    EXPECT_EQ(j["peak_use"], 0xC001);
    EXPECT_EQ(choose(), kSimple) << "room enough, but held";
    blank(0, kB0 + 0x200);  // same frame: the hold starts again at 60
    EXPECT_EQ(reply()["hold"], 60);
    blank(1, kB1 + 0x300);  // closes 0x200: the hold runs down
    EXPECT_EQ(reply()["hold"], 59);
    // These blanks keep the parity, so the last closed use stays 0x200 and each one takes 1 off
    // the hold: 59 - 58 leaves 1.
    for (int i = 0; i < 58; ++i) blank(1, kB1 + 0x300 + 4 * uint32_t(i + 1));
    EXPECT_EQ(reply()["hold"], 1);
    EXPECT_EQ(choose(), kSimple);
    blank(1, kB1 + 0x400);
    j = reply();
    EXPECT_EQ(j["hold"], 0);
    EXPECT_EQ(j["hold_vbl"], 2 + 59);  // two starts, then each blank that left the hold still on
    EXPECT_EQ(choose(), kFull);
    // A use within 5 KiB of the size counts as near the limit too.
    blank(0, kB0 + kSize - 100);
    blank(1, kB1);
    EXPECT_EQ(reply()["near_limit"], 1);
    // A margin as large as the word holds never wraps into a small one.
    reply("reset"), reply("margin 0xFFFFFFFF");
    // In 32 bits, 0x10 + 0xFFFFFFFF would wrap to 0xF and look harmless. This blank closes the
    // empty frame left open above, which the reset did not discard, and the next one closes the
    // 16-byte frame.
    blank(0, kB0 + 0x10);
    blank(1, kB1 + 0x10);
    j = reply();
    EXPECT_EQ(j["over_margin"], 2) << "the frames of 0 and of 16 bytes";
    EXPECT_EQ(j["hold"], 60);
}

TEST_F(Distant, AStateLoadEndsTheHoldAndRestartsTheMeasurement) {
    // A use of 0xF000 plus the 0x4000 margin exceeds the size, so the next blank closes the frame
    // and gives the load a running hold to end.
    blank(0, kB0 + 0xF000);
    blank(1, kB1 + 0x100);
    ASSERT_EQ(reply()["hold"], 60);
    mod_invoke_savestate_plugin(kId);
    nlohmann::json j = reply();
    EXPECT_EQ(j["hold"], 0);
    EXPECT_EQ(j["last_use"], 0);
    EXPECT_EQ(choose(), kFull) << "full models return at once";
    const int frames = j["frames"];
    blank(1, kB1 + 0x10);  // a new frame begins without closing one
    EXPECT_EQ(reply()["frames"], frames);
    EXPECT_EQ(reply()["hold"], 0);
}

TEST_F(Distant, CommandAndActivation) {
    // The number follows C notation: 0x100 is hexadecimal and 010 is octal, giving 8.
    EXPECT_EQ(reply("margin 0x100")["margin"], 256);
    EXPECT_EQ(reply("margin 010")["margin"], 8);
    EXPECT_EQ(reply("margin")["margin"], 8) << "no blank, no number";
    buffers(0, kB0);
    choose();
    EXPECT_EQ(reply()["min_room"], kSize);
    nlohmann::json j = reply("reset");
    // After a reset -1 stands for no measurement yet, which keeps it apart from a real minimum of
    // 0.
    EXPECT_EQ(j["min_room"], -1);
    EXPECT_EQ(j["far_draws"], 0);
    EXPECT_EQ(reply("full0")["full_models"], 0);
    EXPECT_EQ(reply("fullx")["full_models"], 0);
    EXPECT_EQ(reply("full1")["full_models"], 1);

    declare(kId, {{"full_models", {"true", "false"}}});
    // The variable decides over the option when both are given: "false" with "1" turns full models
    // on, and "true" with "0" turns them off.
    struct Case {
        const char* option;
        const char* var;
        int want;
    } cases[] = {{"true", nullptr, 1}, {"false", nullptr, 0}, {"false", "1", 1}, {"true", "0", 0}, {"false", "", 0}};
    for (const Case& c : cases) {
        if (c.var) setenv("KW1_FULL_MODELS", c.var, 1);
        else unsetenv("KW1_FULL_MODELS");
        testing::internal::CaptureStderr();
        activate({{"full_models", c.option}});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply()["full_models"], c.want) << c.option << " " << (c.var ? c.var : "-");
        EXPECT_NE(log.find(c.want ? "kw1: distant characters full model\n"
                                  : "kw1: distant characters simpler model (original)\n"),
                  std::string::npos)
            << log;
    }
    // The last row left full models off, so the live change has something to turn on, and with the
    // variable gone the option is the one source.
    unsetenv("KW1_FULL_MODELS");
    EXPECT_EQ(change("full_models", "true"), 1);
    EXPECT_EQ(reply()["full_models"], 1);
}

TEST_F(Distant, TheModelChoiceSiteRunsThroughTheInterpreterBeforeTheMove) {
    declare(kId, {{"full_models", {"true", "false"}}});
    struct Case {
        const char* full_models;
        // The models expected in the two words the guest program stores, first with ample room and
        // then with too little.
        uint32_t ample, short_of_room;
    } cases[] = {{"true", kFull, kSimple}, {"false", kSimple, kSimple}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        activate({{"full_models", c.full_models}});
        testing::internal::GetCapturedStderr();
        ASSERT_GT(g_psx_mod_instruction_hooks, 0);
        const nlohmann::json before = reply();
        const GuestRunResult g = run_guest_in_process("gm_distant_site", 10'000'000);
        ASSERT_TRUE(g.loaded);
        ASSERT_EQ(g.cpu.gpr[2], 0x600Du);
        EXPECT_EQ(psx_read_word(0x80100000u), c.ample) << c.full_models;
        EXPECT_EQ(psx_read_word(0x80100004u), c.short_of_room) << c.full_models;
        // Both choices are counted even with full models off. The difference is used because the
        // counter carries over from one row to the next.
        EXPECT_EQ(reply()["far_draws"].get<int>() - before["far_draws"].get<int>(), 2) << c.full_models;
    }
}

}  // namespace
