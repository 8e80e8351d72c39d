// Texture banks: defining, forgetting and resolving banks within the texel
// budget, packet memory, and the recognition of bank packets and their
// precision trailer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mods/runtime/mod_texture_banks.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"

namespace {

// Each test starts with fresh guest memory, a new session and no banks. The reset must report 1,
// since it returns 0 while a bank is being resolved.
struct TextureBanks : ::testing::Test {
    void SetUp() override {
        memory_init();
        psx_mod_memory_begin_session(1);
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    }
    // Banks and the resolver live outside the fixture, so they are dropped here as well and do not
    // reach tests of other fixtures.
    void TearDown() override { mod_texture_banks_reset_session(); }
};

// Makes a repeatable pattern in steps of 7 that wraps at 16 bits: seed 1 gives 1, 8, 15 and so on.
// Neighbouring texels differ, so a shifted or shortened copy would show in the comparison.
std::vector<uint16_t> texels(uint32_t count, uint16_t seed) {
    std::vector<uint16_t> t(count);
    for (uint32_t i = 0; i < count; ++i) t[i] = uint16_t(seed + i * 7);
    return t;
}

TEST_F(TextureBanks, ABankIsDefinedOnceAndOnlyForgettingMakesRoomForOtherTexels) {
    const auto a = texels(8 * 4, 1);
    auto b = a;
    // One flipped bit, from 36 to 37 in texel 5, is enough to make this a different bank.
    b[5] ^= 1;
    EXPECT_EQ(psx_mod_define_texture_bank(5, 8, 4, a.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(0x10005, 8, 4, a.data()), 1);  // the same bank: its number is 16 bits
    // 8 * 4 texels of two bytes are 64 bytes. Defining the same bank a second time succeeded but
    // was not counted twice.
    EXPECT_EQ(mod_texture_bank_bytes(), 64);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 8, 4, b.data()), 0);
    // The same 32 texels in another shape are refused too: width and height are part of what makes
    // a bank the same.
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 8, a.data()), 0);
    int32_t w = 0, h = 0;
    const uint16_t* px = mod_texture_bank_pixels(5, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(std::memcmp(px, a.data(), 64), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);

    // Number 0 is not a bank, and the sizes lie just outside the allowed 1 to 1024 by 1 to 512.
    struct Size {
        uint32_t number, width, height;
    } refused[] = {{0, 8, 4}, {6, 0, 4}, {6, 1025, 1}, {6, 1, 513}, {6, 8, 0}};
    // Large enough for the biggest of the refused sizes, so the pointer is valid in all these
    // calls and the refusal comes from the number or the size.
    const auto big = texels(1025 * 513, 3);
    for (const Size& s : refused)
        EXPECT_EQ(psx_mod_define_texture_bank(s.number, s.width, s.height, big.data()), 0)
            << s.number << " " << s.width;
    EXPECT_EQ(psx_mod_define_texture_bank(6, 8, 4, nullptr), 0);

    // A range must start above 0, hold at least one number and end by 0xFFFF, so 0xFFFF with count
    // 2 fails. Forgetting a number that was never defined still succeeds. 0x10005 is cut to 16
    // bits and removes bank 5.
    struct Forget {
        uint32_t first, count;
        int ok;
    } forgets[] = {{0, 1, 0}, {7, 0, 0}, {0xFFFF, 2, 0}, {0xFFFF, 1, 1}, {0x10005, 1, 1}};
    for (const Forget& f : forgets) EXPECT_EQ(psx_mod_forget_texture_bank_range(f.first, f.count), f.ok) << f.first;
    EXPECT_EQ(mod_texture_bank_bytes(), 0);
    EXPECT_EQ(mod_texture_bank_pixels(5, &w, &h), nullptr);
    // A failed lookup also clears the size, so the 8 from the earlier lookup does not linger.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 8, 4, b.data()), 1);
}

TEST_F(TextureBanks, TheTexelBudgetRefusesTheBankThatWouldPassIt) {
    const auto full = texels(1024 * 512, 9);
    uint32_t n = 1;
    // One bank of 1024 * 512 texels takes 1 MiB, so 256 of them fill the budget of 0x10000000
    // bytes exactly. The loop leaves n at 257, an unused number for the next calls.
    for (; n <= 256; ++n) ASSERT_EQ(psx_mod_define_texture_bank(n, 1024, 512, full.data()), 1) << n;
    EXPECT_EQ(mod_texture_bank_bytes(), 0x10000000);
    EXPECT_EQ(psx_mod_define_texture_bank(n, 1, 1, full.data()), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 1), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(n, 1, 1, full.data()), 1);
}

int g_resolves = 0;
int g_inner_reset = -1, g_inner_forget = -1;
// Starts as a pointer that is not null, so the nullptr expected later proves that the lookup
// inside the resolver really answered.
const uint16_t* g_inner_pixels = reinterpret_cast<const uint16_t*>(1);

// Runs in the middle of a lookup and tries what is forbidden there: a reset, a forget and a lookup
// of another missing bank. It then defines the requested bank, which is still allowed and is what
// lets the outer lookup succeed.
void resolver(uint64_t key, int32_t*, int32_t*) {
    ++g_resolves;
    g_inner_reset = mod_texture_banks_reset_session();
    g_inner_forget = psx_mod_forget_texture_bank_range(1, 1);
    int32_t w, h;
    g_inner_pixels = mod_texture_bank_pixels(key + 1, &w, &h);  // no nested resolve
    const auto t = texels(2 * 2, uint16_t(key));
    psx_mod_define_texture_bank(uint32_t(key), 2, 2, t.data());
}

TEST_F(TextureBanks, AMissingBankIsResolvedOnceWithoutNestingOrResets) {
    psx_mod_set_texture_bank_resolver(resolver);
    int32_t w = 0, h = 0;
    const uint64_t key = 0x1234500000007ull;  // bank 7 with the caller's upper bits
    ASSERT_NE(mod_texture_bank_pixels(key, &w, &h), nullptr);
    EXPECT_EQ(g_resolves, 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(g_inner_reset, 0);
    EXPECT_EQ(g_inner_forget, 0);
    EXPECT_EQ(g_inner_pixels, nullptr);
    // The same bank is found without the upper bits, because the low 16 bits alone name it.
    mod_texture_bank_pixels(7, &w, &h);
    EXPECT_EQ(g_resolves, 1);  // defined now: no second resolve
    EXPECT_EQ(mod_texture_bank_pixels(0, &w, &h), nullptr);
    EXPECT_EQ(mod_texture_bank_pixels(7, nullptr, &h), nullptr);

    EXPECT_EQ(mod_texture_banks_reset_session(), 1);  // the reset drops the resolver too
    mod_texture_bank_pixels(8, &w, &h);
    EXPECT_EQ(g_resolves, 1);
}

TEST_F(TextureBanks, OnlyBatchableModesOfABoundBankJoinABatch) {
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);  // batching off
    psx_mod_set_texture_bank_batching(1);
    for (uint32_t mode : {0u, 1u, 3u}) EXPECT_EQ(mod_texture_bank_batchable(1, 0, mode), 1) << mode;
    // Mode 2 is the one mode from 0 to 3 that stays out of a batch. The two calls below show that
    // bank 0 and a nonzero second argument keep a draw out as well.
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 2), 0);
    EXPECT_EQ(mod_texture_bank_batchable(0, 0, 0), 0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 1, 0), 0);
}

// A shaded textured triangle naming bank 0x0203, followed by a trailer.
void write_packet(uint32_t address, uint32_t command, uint32_t tag, float weight0, float x0) {
    uint8_t* p = psx_mod_gpu_dma_host_ptr(address, 76);
    ASSERT_NE(p, nullptr);
    // The bank number is split over the top bytes of two words: 0x03 in word 3 is the low half and
    // 0x02 in word 6 the high half, giving 0x0203. The tag in word 9 starts the trailer, and nine
    // floats fill words 10 to 18, 76 bytes in all.
    uint32_t w[19] = {command << 24, 0, 0, 0x03000000u, 0, 0, 0x02000000u, 0, 0, tag};
    // Three weights come first, then x and y for three points. The last pair sits exactly on the
    // limits -2048 and 2048, which must still be accepted.
    const float f[9] = {weight0, 0.5f, 1.0f, x0, -20.0f, 30.5f, 40.0f, -2048.0f, 2048.0f};
    std::memcpy(w + 10, f, sizeof f);
    std::memcpy(p, w, sizeof w);
}

TEST_F(TextureBanks, BankPacketsAreRecognisedOnlyInsidePacketMemory) {
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(160, 4);
    ASSERT_NE(arena, 0u);
    write_packet(arena, 0x34, 0x48545031u, 0.25f, 10.0f);
    uint32_t words[9];
    std::memcpy(words, psx_mod_gpu_dma_host_ptr(arena, 36), 36);
    EXPECT_EQ(mod_texture_packet_bank(arena, words, 9), 0x0203u);
    EXPECT_EQ(mod_texture_packet_bank(arena | 0x20000000u, words, 9), 0x0203u);  // any segment of the area
    EXPECT_EQ(mod_texture_packet_bank(arena, words, 8), 0u);
    EXPECT_EQ(mod_texture_packet_bank(arena, nullptr, 9), 0u);
    // The last place where nine words fit: 124 + 36 = 160. The words are passed separately, so the
    // address is used here just to decide whether the packet lies inside the area.
    EXPECT_EQ(mod_texture_packet_bank(arena + 160 - 36, words, 9), 0x0203u);
    EXPECT_EQ(mod_texture_packet_bank(arena + 160 - 35, words, 9), 0u);
    EXPECT_EQ(mod_texture_packet_bank(arena - 4, words, 9), 0u);
    uint32_t quad[9];
    std::memcpy(quad, words, 36);
    quad[0] = 0x38000000u;  // a shaded four-point polygon is never one
    EXPECT_EQ(mod_texture_packet_bank(arena, quad, 9), 0u);
    quad[0] = 0x37000000u;
    EXPECT_EQ(mod_texture_packet_bank(arena, quad, 9), 0x0203u);
    uint32_t plain[9];
    std::memcpy(plain, words, 36);
    // With both bank bytes at zero the packet names bank 0, which is no bank, so it is treated as
    // an ordinary one.
    plain[3] = plain[6] = 0;
    EXPECT_EQ(mod_texture_packet_bank(arena, plain, 9), 0u);

    // Sixteen areas at most.
    uint32_t made = 1;
    while (psx_mod_alloc_texture_packet_memory(40, 4)) ++made;
    // The count starts at one for the area allocated at the top of the test, so the loop adds
    // fifteen more before it is refused.
    EXPECT_EQ(made, 16u);
}

TEST_F(TextureBanks, ThePrecisionTrailerIsTakenOnlyWhenEveryValueIsUsable) {
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(arena, 0u);
    // A weight must be above 0 and at most 1, and a position must lie within 2048 either way and
    // be a number. The last case has usable values but a different tag.
    struct Case {
        uint32_t tag;
        float weight0, x0;
        int ok;
    } cases[] = {
        {0x48545031u, 0.25f, 10.0f, 1}, {0x48545031u, 0.0f, 10.0f, 0},   {0x48545031u, 1.0f, 10.0f, 1},
        {0x48545031u, 1.01f, 10.0f, 0}, {0x48545031u, 0.5f, 2048.5f, 0}, {0x48545031u, 0.5f, NAN, 0},
        {0x48545032u, 0.25f, 10.0f, 0},
    };
    for (const Case& c : cases) {
        write_packet(arena, 0x34, c.tag, c.weight0, c.x0);
        float weights[3] = {}, positions[6] = {};
        EXPECT_EQ(mod_texture_packet_precision(arena, weights, positions), c.ok) << c.weight0 << " " << c.x0;
        if (c.ok) {
            EXPECT_EQ(weights[0], c.weight0);
            EXPECT_EQ(positions[0], c.x0);
            EXPECT_EQ(positions[5], 2048.0f);
        }
    }
    float weights[3], positions[6];
    // The trailer check wants 80 bytes from the packet's address on, and from here 76 remain.
    EXPECT_EQ(mod_texture_packet_precision(arena + 4, weights, positions), 0);  // trailer past the area's end
    const uint32_t small = psx_mod_alloc_texture_packet_memory(76, 4);          // room for both, but under 80 bytes
    ASSERT_NE(small, 0u);
    write_packet(small, 0x34, 0x48545031u, 0.25f, 10.0f);
    EXPECT_EQ(mod_texture_packet_precision(small, weights, positions), 0);
}

}  // namespace
