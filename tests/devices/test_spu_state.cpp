// SPU machine-state sections 9 (registers and mixing state), 10 (sound RAM)
// and 21 (CD input queue): round trips in every layout, continuity of the mix
// across a load, and the checks that refuse a crafted section whole.
#include "spu_test_util.h"

namespace {

using namespace spu_test;

// The size depends on whether private voices are enabled, so it is asked for anew at each call,
// just before writing.
std::vector<uint8_t> section9() {
    std::vector<uint8_t> b(spu_snapshot_bytes());
    spu_snapshot_write(b.data());
    return b;
}

// The section is a 32-bit frame count followed by 4 bytes per queued frame, oldest first.
std::vector<uint8_t> section21() {
    std::vector<uint8_t> b(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(b.data());
    return b;
}

std::vector<uint8_t> sound_ram() {
    return std::vector<uint8_t>(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
}

// Offsets inside section 9.
constexpr size_t VOICE0 = 512, VOICE_SIZE = 114, GLOBALS = 3248;
// V_ offsets count from the start of one voice's record. The 24 console records fill 512 + 24 x
// 114 = 3248, which is where GLOBALS starts.
constexpr size_t V_BANK = 12, V_POS = 82, V_FRAC = 86, V_PHASE = 101;
// G_ offsets count from GLOBALS: the transfer address and the capture position, both in bytes.
constexpr size_t G_TRANSFER = 0, G_CAPTURE = 48;

// Mods keep their sample banks themselves: a state carries none.
const std::vector<uint8_t>& test_bank() {
    // Static, so the same bytes outlive each test body and can be registered again on the machine
    // a state is loaded into.
    static const std::vector<uint8_t> bank = adpcm_encode(sine(28 * 4, 20, 7000), loop_flags(4));
    return bank;
}

// Copies bytes because many fields are unaligned, such as the position at 512 + 82 = 594. T sets
// how many bytes are overwritten, so callers name it; the caller must keep at + sizeof(T) within
// the vector.
template <typename T>
void poke(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
}

class SpuState : public SpuTest {
  protected:
    // Voices with sweeps, noise, modulation and reverb, and CD audio queued.
    void busy_scene(bool with_private) {
        // Control bits for reverb, CD audio and CD audio into the reverb, with a noise shift of 3.
        spu_on(0x80 | 0x05 | (0x3 << 10));
        w(REV_BASE, 0xE000);
        for (uint32_t i = 0; i < 32; i++) w(REVERB + 2 * i, uint16_t(0x40 + 0x111 * i));
        w(REV_VOL_L, 0x3000);
        w(REV_VOL_R, 0x3000);
        upload(0x1000, adpcm_encode(sine(28 * 8, 37, 9000), loop_flags(8)));
        // Each voice gets its own pitch, 0x0800 up to 0x1700, so positions and fractions differ
        // between records and a mix-up of voices shows.
        for (uint32_t v = 0; v < 6; v++) voice_at(v, 0x1000, uint16_t(0x0800 + 0x300 * v), 0x80FF, 0x4ACF);
        w(voice_reg(2, VOL_L), 0x8000 | 0x4000 | 0x30);  // exponential sweep
        w(NON_LO, 1u << 4);
        // Voice 3 is modulated by voice 2, whose left volume is sweeping, so the saved state has
        // voices that depend on each other.
        w(PMON_LO, 1u << 3);
        w(EON_LO, 0x3F);
        w(CD_VOL_L, 0x6000);
        w(CD_VOL_R, 0x5000);
        w(KON_LO, 0x3F);
        // 3000 frames against the 1234 mixed below leave 1766 in the queue when the state is
        // taken.
        std::vector<uint32_t> cd(3000);
        for (size_t i = 0; i < cd.size(); i++) cd[i] = uint32_t(i * 0x00310077u);
        spu_cd_audio_push(cd.data(), uint32_t(cd.size()));
        if (with_private) {
            // An ASSERT in this helper returns from the helper only; the calling test goes on with
            // its failure recorded.
            ASSERT_EQ(spu_register_sample_bank(3, test_bank().data(), uint32_t(test_bank().size())), 1);
            // Ownership is keyed by this address, so it has to stay valid after the helper
            // returns. Mask 0x2 claims private voice 1.
            static int owner;
            ASSERT_EQ(spu_private_voice_claim(&owner, 0x2), 1);
            const SpuPrivateRegs regs = {0x3000, 0x2000, 0x1200, 0, 0x00FF, 0x0000, 0, 0};
            ASSERT_EQ(spu_private_voice_play_owned(&owner, 1, 3, &regs, 2), 1);
        }
        frames(1234);
        psx_cycle_count += 500;  // mid-frame
        spu_catch_up();
    }
};

TEST_F(SpuState, WrittenLoadedAndWrittenAgainGivesTheSameBytesInEveryLayout) {
    for (bool priv : {false, true}) {
        SCOPED_TRACE(priv ? "with private voices" : "console voices only");
        // Called by hand to start each pass on a fresh machine, since the framework runs it only
        // once per test.
        SetUp();
        busy_scene(priv);
        const std::vector<uint8_t> s9 = section9(), s21 = section21(), s10 = sound_ram();
        // 3316 is 3248 + 64 bytes of globals + 4 for the clock remainder. Private voices add 24
        // records of 139 bytes, 3336 more, placed before the remainder.
        ASSERT_EQ(s9.size(), priv ? 6652u : 3316u);
        uint32_t digests[3], again[3];
        spu_snapshot_part_digests(digests);
        spu_snapshot_part_digests(again);
        EXPECT_EQ(std::vector<uint32_t>(digests, digests + 3), std::vector<uint32_t>(again, again + 3));
        EXPECT_EQ(section9(), s9) << "writing twice without activity";

        SetUp();  // a fresh machine at another cycle
        // The cycle count is unlike the one at saving, so equal bytes below show that the section
        // depends on the place within a frame, not on the absolute count.
        psx_cycle_count = 987654321;
        ASSERT_EQ(spu_snapshot_read(s9.data(), uint32_t(s9.size())), 1);
        std::memcpy(spu_get_ram_ptr(), s10.data(), s10.size());
        ASSERT_EQ(spu_cd_snapshot_read(s21.data(), uint32_t(s21.size())), 1);
        EXPECT_EQ(section9(), s9);
        EXPECT_EQ(section21(), s21);

        // The layout without the clock remainder loads with the remainder 0.
        std::vector<uint8_t> old(s9.begin(), s9.end() - 4);
        ASSERT_EQ(spu_snapshot_read(old.data(), uint32_t(old.size())), 1);
        // Writing uses the current layout whichever one was loaded, so the short section comes
        // back with four zero bytes at its end.
        std::vector<uint8_t> expect = old;
        expect.insert(expect.end(), 4, 0);
        EXPECT_EQ(section9(), expect);
    }
}

TEST_F(SpuState, TheMixGoesOnFromALoadedStateAsItWouldHave) {
    busy_scene(true);
    const std::vector<uint8_t> s9 = section9(), s21 = section21(), s10 = sound_ram();
    // Drops the frames mixed before the save, so the recording starts exactly where the loaded
    // machine will.
    spu_output_flush();
    frames(3000);
    const std::vector<uint32_t> original = pop_all();

    SetUp();
    // Private voice 1 plays from bank 3, which the state does not contain; without it the voice
    // could not sound as before.
    ASSERT_EQ(spu_register_sample_bank(3, test_bank().data(), uint32_t(test_bank().size())), 1);
    // Starts 100 cycles into a frame, so the frame boundary has to come from the loaded remainder.
    psx_cycle_count = 5 * 768 + 100;
    ASSERT_EQ(spu_snapshot_read(s9.data(), uint32_t(s9.size())), 1);
    std::memcpy(spu_get_ram_ptr(), s10.data(), s10.size());
    ASSERT_EQ(spu_cd_snapshot_read(s21.data(), uint32_t(s21.size())), 1);
    // 3000 frames go past the 1766 left in the CD queue, so both its playing and its running dry
    // are compared.
    frames(3000);
    EXPECT_EQ(pop_all(), original);
}

TEST_F(SpuState, TheTrailingRemainderPlacesTheNextSampleBoundary) {
    std::vector<uint8_t> s9 = section9();
    poke<uint32_t>(s9, s9.size() - 4, 1000);  // 1000 mod 768 = 232
    psx_cycle_count = 10000;
    ASSERT_EQ(spu_snapshot_read(s9.data(), uint32_t(s9.size())), 1);
    // 536 cycles remain to the boundary; after 535 no frame may be out, and one more cycle must
    // give exactly one.
    psx_cycle_count += 768 - 232 - 1;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    psx_cycle_count += 1;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
}

TEST_F(SpuState, ACraftedSectionIsRefusedWholeAndChangesNothing) {
    busy_scene(true);
    const std::vector<uint8_t> good = section9();
    // Many of these edits use the first value past a limit: bank 32, position 56 (two blocks of 28
    // samples), fraction 0x1000, phase 4, capture 0x400. Private records start at 3312, 139 bytes
    // each: 25 bytes of their own, with the mode at 16, then a voice record of the usual 114.
    struct Case {
        const char* what;
        void (*edit)(std::vector<uint8_t>&);
    } cases[] = {
        {"bank 40", [](std::vector<uint8_t>& b) { poke<uint32_t>(b, VOICE0 + V_BANK, 40); }},
        {"next bank 32", [](std::vector<uint8_t>& b) { poke<uint32_t>(b, VOICE0 + VOICE_SIZE + 16, 32); }},
        {"negative position", [](std::vector<uint8_t>& b) { poke<int32_t>(b, VOICE0 + V_POS, -1); }},
        {"position past two blocks",
         [](std::vector<uint8_t>& b) { poke<int32_t>(b, VOICE0 + 3 * VOICE_SIZE + V_POS, 56); }},
        {"fraction of 13 bits", [](std::vector<uint8_t>& b) { poke<uint32_t>(b, VOICE0 + V_FRAC, 0x1000); }},
        {"phase 4", [](std::vector<uint8_t>& b) { b[VOICE0 + V_PHASE] = 4; }},
        {"capture past its buffer", [](std::vector<uint8_t>& b) { poke<uint32_t>(b, GLOBALS + G_CAPTURE, 0x400); }},
        {"odd capture position", [](std::vector<uint8_t>& b) { poke<uint32_t>(b, GLOBALS + G_CAPTURE, 0x101); }},
        {"transfer address past sound RAM",
         [](std::vector<uint8_t>& b) { poke<uint32_t>(b, GLOBALS + G_TRANSFER, 0xFFFFFFFFu); }},
        {"private mode 4", [](std::vector<uint8_t>& b) { b[3312 + 139 * 5 + 16] = 4; }},
        {"private voice position",
         [](std::vector<uint8_t>& b) { poke<int32_t>(b, 3312 + 139 * 1 + 25 + V_POS, 9999); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case leaves a single bad field, so the refusal can come only from
        // the check of that field.
        std::vector<uint8_t> bad = good;
        c.edit(bad);
        EXPECT_EQ(spu_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(section9(), good);
    }
    // These lengths sit beside the accepted 3312 and 6652. The vector holds 6652 bytes, so 7000
    // has to be refused before any data is read.
    for (uint32_t size : {0u, 3311u, 3313u, 6651u, 7000u}) {
        EXPECT_FALSE(spu_snapshot_len_ok(size)) << size;
        EXPECT_EQ(spu_snapshot_read(good.data(), size), 0) << size;
    }
    EXPECT_EQ(spu_snapshot_read(nullptr, 3316), 0);
}

TEST_F(SpuState, AStateWithoutPrivateVoicesStopsTheModsVoices) {
    // Taken before private voices are enabled, so it is the short layout with no private records.
    const std::vector<uint8_t> plain = section9();
    busy_scene(true);
    // Makes sure a private voice is running, or the zero after the load would prove nothing.
    ASSERT_NE(spu_private_voice_active(), 0u);
    ASSERT_EQ(spu_snapshot_read(plain.data(), uint32_t(plain.size())), 1);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu_private_voice_owner(1), nullptr);
    EXPECT_EQ(spu_snapshot_bytes(), 3316u) << "private voices are disabled";
}

TEST_F(SpuState, CdQueueKeepsTheNewestFramesAndItsSectionIsChecked) {
    std::vector<uint32_t> big(400000);
    // Each frame holds its own index, so the oldest one left tells how many were dropped: 400000 -
    // 352800 = 47200.
    for (size_t i = 0; i < big.size(); i++) big[i] = uint32_t(i);
    spu_cd_audio_push(big.data(), uint32_t(big.size()));
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frame_count, SPU_CD_RING_FRAMES);
    EXPECT_EQ(info.cd_overflow_frames, 47200u);
    std::vector<uint8_t> s21 = section21();
    uint32_t oldest;
    std::memcpy(&oldest, &s21[4], 4);
    EXPECT_EQ(oldest, 47200u) << "the last 352,800 frames were kept";

    // The reset also clears the overflow count; otherwise the next check would see 47200 more.
    spu_cd_audio_reset();
    std::vector<uint32_t> fill(352500, 7);
    spu_cd_audio_push(fill.data(), uint32_t(fill.size()));
    // 588 frames are one CD audio sector. 352500 + 588 is 288 more than the queue holds, so a push
    // that only partly fits drops just the excess.
    std::vector<uint32_t> sector(588, 9);
    spu_cd_audio_push(sector.data(), 588);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_overflow_frames, 288u);
    EXPECT_EQ(info.cd_frame_count, SPU_CD_RING_FRAMES);

    const uint8_t one[8] = {1, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(spu_cd_snapshot_read(one, 8), 1);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 8u);
    // The count says one frame, but 12 bytes hold two; 3 bytes are too few even for the count.
    const uint8_t bad[12] = {1, 0, 0, 0};
    EXPECT_EQ(spu_cd_snapshot_read(bad, 12), 0);
    EXPECT_EQ(spu_cd_snapshot_read(bad, 3), 0);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 8u) << "a refused section changes nothing";
}

TEST_F(SpuState, CdFramesDrainOnePerOutputFrameAndUnderflowsCountOnlyWhenTheyMatter) {
    w(CTRL, 0x8000);  // CD input disabled
    std::vector<uint32_t> cd(100, 0x01000100u);
    spu_cd_audio_push(cd.data(), 100);
    // The last 50 frames find the queue empty, but with CD input disabled they are not counted as
    // underflow.
    frames(150);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frame_count, 0u) << "drained though disabled";
    EXPECT_EQ(info.cd_underflow_frames, 0u);
    w(CTRL, 0x8001);
    frames(10);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_underflow_frames, 10u);
    // Clears the underflow count and also holds counting off until something is pushed again.
    spu_cd_audio_reset();
    frames(10);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_underflow_frames, 0u) << "no push since the reset";
    // Capture buffers 0 and 1 hold the CD input as it was taken.
    spu_cd_audio_push(cd.data(), 1);
    frames(1);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    // The capture position already points past the stored sample, so step back 2 bytes; the mask
    // turns 0 into 0x3FE, the buffer's last sample.
    const uint32_t at = (gs.capture_pos - 2) & 0x3FF;
    uint16_t l = 0, rr = 0;
    spu_ram_peek(at, &l, 2);
    spu_ram_peek(0x400 + at, &rr, 2);
    EXPECT_EQ(l, 0x0100);
    EXPECT_EQ(rr, 0x0100);
}

}  // namespace
