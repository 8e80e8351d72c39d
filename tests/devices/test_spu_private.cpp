// Sample banks and private voices: registration rules, owners, and voices
// that play mod data without touching the guest's sound RAM.
#include "spu_test_util.h"

namespace {

using namespace spu_test;

// Each test starts on the SPU that the base fixture sets up and registers the banks it needs,
// because a private voice can only play from a registered bank. Private voices are numbered from 0
// in these calls but sit after the 24 console voices in the mixer, so private voice 0 is voice 24
// to spu_voice_on.
class SpuPrivate : public SpuTest {
  protected:
    // Four blocks of 28 samples take 16 bytes each, so the bank is 64 bytes long. It loops, so a
    // voice playing it sounds until it is stopped.
    std::vector<uint8_t> bank = adpcm_encode(sine(28 * 4, 28, 9000), loop_flags(4));
    SpuPrivateRegs regs = {0x3FFF, 0x3FFF, 0x1000, 0, 0x000F, 0x0000, 0, 0};
    // Only the addresses of these two are used, as owner tokens; their values don't matter.
    int owner_a = 0, owner_b = 0;
    void add_bank(uint32_t i) { ASSERT_EQ(spu_register_sample_bank(i, bank.data(), uint32_t(bank.size())), 1); }
};

TEST_F(SpuPrivate, BanksRegisterOnceAndAreNeverReplaced) {
    add_bank(5);
    EXPECT_EQ(spu_register_sample_bank(5, bank.data(), uint32_t(bank.size())), 1) << "same bytes again";
    std::vector<uint8_t> other = bank;
    other[20] ^= 1;
    EXPECT_EQ(spu_register_sample_bank(5, other.data(), uint32_t(other.size())), 0);
    // 0x80010 is a whole number of 16-byte blocks, so this length is refused for its size and not
    // for its alignment.
    std::vector<uint8_t> big(0x80010);
    // Index 6 is still free, so those rows fail on their own length or pointer: 24 is not a
    // multiple of 16, 0 is empty. Indexes 0 and 32 lie just outside the usable range.
    const struct {
        uint32_t index, length;
        const void* data;
    } refused[] = {{6, 24, bank.data()}, {6, 0x80010, big.data()}, {6, 0, bank.data()},
                   {0, 64, bank.data()}, {32, 64, bank.data()},    {6, 64, nullptr}};
    for (const auto& c : refused) EXPECT_EQ(spu_register_sample_bank(c.index, c.data, c.length), 0) << c.length;
    const uint32_t epoch = spu_sample_bank_epoch();
    spu_init();
    EXPECT_NE(spu_sample_bank_epoch(), epoch);
    EXPECT_NE(spu_sample_bank_epoch(), 0u);
    EXPECT_EQ(spu_register_sample_bank(5, other.data(), uint32_t(other.size())), 1) << "init discarded the banks";
}

TEST_F(SpuPrivate, OwnersClaimReleaseAndGuardTheirVoices) {
    add_bank(1);
    spu_on();
    ASSERT_EQ(spu_private_voice_play(2, 1, &regs, 0), 1);
    // A claim takes all the voices in its mask or none: 0xF includes voice 2, so voices 0, 1 and 3
    // stay unowned too.
    EXPECT_EQ(spu_private_voice_claim(&owner_a, 0xF), 0) << "voice 2 plays unowned";
    EXPECT_EQ(spu_private_voice_owner(0), nullptr) << "nothing was claimed";
    ASSERT_EQ(spu_private_voice_claim(&owner_a, 0x3), 1);
    EXPECT_EQ(spu_private_voice_claim(&owner_b, 0x2), 0);
    EXPECT_EQ(spu_private_voice_play(0, 1, &regs, 0), 0) << "owned voices need their owner";
    EXPECT_EQ(spu_private_voice_play_owned(&owner_b, 0, 1, &regs, 0), 0);
    ASSERT_EQ(spu_private_voice_play_owned(&owner_a, 0, 1, &regs, 0), 1);
    // The call succeeds even though it skips voice 0, so its result doesn't tell whether a voice
    // was stopped.
    EXPECT_EQ(spu_private_voice_stop(0x1), 1);
    EXPECT_EQ(spu_private_voice_active() & 1u, 1u) << "the unowned stop leaves owned voices";
    ASSERT_EQ(spu_private_voice_stop_owned(&owner_a, 0x1), 1);
    EXPECT_EQ(spu_private_voice_release(&owner_a, 0x1), 0) << "still in its release phase";
    // Lets voice 0's release run out; only then can its owner give it up.
    frames(200);
    EXPECT_EQ(spu_private_voice_release(&owner_a, 0x3), 1);
    EXPECT_EQ(spu_private_voice_owner(0), nullptr);
    EXPECT_EQ(spu_private_voice_volume_owned(&owner_a, 1, 1, 1), 0);
    EXPECT_EQ(spu_private_voice_volume(1, 0x1000, 0x2000), 1);
}

TEST_F(SpuPrivate, PlayRefusesWhatIsNotABankVoiceOrMode) {
    add_bank(1);
    EXPECT_EQ(spu_private_voice_play(0, 0, &regs, 0), 0) << "private voices never read sound RAM";
    EXPECT_EQ(spu_private_voice_play(0, 2, &regs, 0), 0) << "bank 2 is not registered";
    EXPECT_EQ(spu_private_voice_play(24, 1, &regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(0, 1, &regs, 4), 0);
    EXPECT_EQ(spu_private_voice_play(0, 1, nullptr, 0), 0);
    EXPECT_EQ(spu_private_voice_play_owned(nullptr, 0, 1, &regs, 0), 0);
    // The snapshot grows to 6652 bytes once a private voice has been played, so the smaller size
    // shows that no refused call switched that state on.
    EXPECT_EQ(spu_snapshot_bytes(), 3316u) << "refusals enable nothing";
}

TEST_F(SpuPrivate, APrivateVoiceSoundsFromItsBankAndEndsAtTheBanksEnd) {
    std::vector<uint8_t> once = adpcm_encode(sine(28 * 2, 28, 9000), {});  // no loop flags: runs off the end
    ASSERT_EQ(spu_register_sample_bank(4, once.data(), uint32_t(once.size())), 1);
    spu_on();
    ASSERT_EQ(spu_private_voice_play(0, 4, &regs, 0), 1);
    EXPECT_EQ(spu_snapshot_bytes(), 6652u);
    // Two blocks last about 56 frames at pitch 0x1000, so 100 frames run well past the bank's end.
    frames(100);
    bool sound = false;
    for (uint32_t f : pop_all()) sound |= left(f) != 0;
    EXPECT_TRUE(sound);
    EXPECT_FALSE(spu_voice_on(24)) << "the silent end block past the bank ends it";
    EXPECT_EQ(r(ENDX_LO), 0u) << "private voices set no end flags";
    uint8_t ram[64] = {};
    spu_ram_peek(0x1000, ram, sizeof ram);
    for (uint8_t b : ram) EXPECT_EQ(b, 0);
}

TEST_F(SpuPrivate, ABoundConsoleVoicePlaysTheBankOnlyOnItsNextKeyOn) {
    add_bank(3);
    spu_on();
    voice_at(7, 0);  // sound RAM: silent blocks; in the bank: its first block
    ASSERT_EQ(spu_bind_next_voice_bank(7, 3), 1);
    // This refused bind must also leave the earlier bind to bank 3 in place, since the key-on
    // below still plays it.
    EXPECT_EQ(spu_bind_next_voice_bank(7, 9), 0) << "not registered";
    EXPECT_EQ(spu_bind_next_voice_bank(24, 3), 0) << "console voices only";
    frames(50);
    for (uint32_t f : pop_all()) ASSERT_EQ(f, 0u) << "nothing changes before the key-on";
    w(KON_LO, 1u << 7);
    frames(50);
    bool sound = false;
    for (uint32_t f : pop_all()) sound |= f != 0;
    EXPECT_TRUE(sound) << "the bank plays";
    // The first key-on used up the bind, so this one starts at address 0 of sound RAM, which is
    // silent.
    w(KON_LO, 1u << 7);
    frames(50);
    for (uint32_t f : pop_all()) ASSERT_EQ(f, 0u) << "the next key-on reads sound RAM again";
}

}  // namespace
