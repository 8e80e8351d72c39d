// The on-screen display: message wrapping read back from the composed image,
// the volume bar, the present handshake and the lazy composition.
#include <gtest/gtest.h>

#include <string>

#include "host/menu/hotkeys.h"
#include "host/menu/osd.h"

namespace {

uint32_t g_now = 1000;
uint32_t fake_now() { return g_now; }

struct Osd : ::testing::Test {
    void SetUp() override {
        g_now = 1000;
        host_osd_set_clock(fake_now);
        host_osd_reset();
    }
    void TearDown() override { host_osd_reset(); }
};

// The characters drawn per line: a 16-pixel cell at scale 2 is lit if any glyph pixel is.
std::vector<int> line_lengths(const uint32_t* px, int w, int h) {
    std::vector<int> out;
    for (int l = 0; 4 + 20 * l + 16 <= h; l++) {
        int last = -1;
        for (int c = 0; 4 + 16 * c + 16 <= w; c++)
            for (int y = 4 + 20 * l; y < 4 + 20 * l + 16 && last < c; y++)
                for (int x = 4 + 16 * c; x < 4 + 16 * c + 16; x++)
                    if (px[size_t(y) * w + x] == 0xFFFFFFFFu) {
                        last = c;
                        break;
                    }
        out.push_back(last + 1);
    }
    return out;
}

TEST_F(Osd, MessagesWrapIntoThreeLinesOfThirtyEight) {
    struct Case {
        std::string text;
        std::vector<int> lines;
    } cases[] = {
        {std::string(38, 'A'), {38}},
        {std::string(19, 'A') + " " + std::string(19, 'B'), {19, 19}},
        // A 12-character title, its colon on line 1, the rest wrapped below: 60 characters in all.
        {"Memory card: the card in slot one is full, free some blocks.", {12, 34, 12}},
        {std::string(50, 'W'), {38, 12}},
    };
    for (const Case& c : cases) {
        host_osd_push(c.text.c_str(), 1000);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
        EXPECT_EQ(h, int(20 * c.lines.size() + 4)) << c.text;
        EXPECT_EQ(line_lengths(px, w, h), c.lines) << c.text;
    }
}

TEST_F(Osd, VolumeBarFillsItsShareOfTheRows) {
    host_volume_set(50);
    host_osd_show_volume(host_volume_get(), 2000);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 240);
    int rows = 0;
    for (int y = 4; y < 236; y++) rows += px[size_t(y) * w + 16] == 0xFFFFFFFFu;
    EXPECT_EQ(rows, 116);
    EXPECT_EQ(px[size_t(235) * w + 16], 0xFFFFFFFFu);  // filled from the bottom
    EXPECT_EQ(px[size_t(4) * w + 16], 0xFF202020u);
    EXPECT_EQ(px[0], 0xFFE0E0E0u);

    // At 100 a step up stays 100 and still shows the bar for two seconds.
    host_volume_set(100);
    EXPECT_EQ(host_volume_adjust(5), 100);
    g_now += 1999;
    EXPECT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    g_now += 1;
    EXPECT_EQ(host_osd_volume_image(&px, &w, &h), 0);
}

TEST_F(Osd, PresentsWhileVisibleAndOnceMoreToErase) {
    EXPECT_EQ(host_osd_needs_present(), 0);
    host_osd_push("First", 500);
    host_osd_push("Second", 800);  // replaces the first, with its own time
    const uint32_t* px;
    int w, h;
    host_osd_image(&px, &w, &h);
    EXPECT_EQ(w, 16 * 6 + 8);
    g_now += 799;
    EXPECT_EQ(host_osd_needs_present(), 1);
    host_osd_present_done();
    g_now += 1;
    EXPECT_EQ(host_osd_needs_present(), 1);  // the erasing present
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(Osd, StatisticsComposeOnlyWhenTheyChange) {
    EXPECT_EQ(host_osd_set_stats("fps 60\nvps 60"), 1);
    const uint32_t* px;
    int w, h;
    host_osd_image(&px, &w, &h);
    const uint32_t n = host_osd_compositions();
    EXPECT_EQ(host_osd_set_stats("fps 60\nvps 60"), 0);
    host_osd_image(&px, &w, &h);
    EXPECT_EQ(host_osd_compositions(), n);
    EXPECT_EQ(host_osd_set_stats(nullptr), 0);
    EXPECT_EQ(host_osd_needs_present(), 1);  // the erase
}

TEST(SaveStateMenu, HeldDirectionStepsAtOnceThenEvery160Ms) {
    savestate_menu_slot = 9;
    EXPECT_EQ(savestate_menu_step(1, 5000), 1);
    EXPECT_EQ(savestate_menu_slot, 10);
    EXPECT_EQ(savestate_menu_step(1, 5159), 0);
    EXPECT_EQ(savestate_menu_step(1, 5160), 1);
    EXPECT_EQ(savestate_menu_slot, 11);
    EXPECT_EQ(savestate_menu_step(1, 5320), 1);
    EXPECT_EQ(savestate_menu_slot, 0);  // 11 wraps to 0
    // A new direction steps at once; releasing and pressing again too.
    EXPECT_EQ(savestate_menu_step(-1, 5321), 1);
    EXPECT_EQ(savestate_menu_slot, 11);
    savestate_menu_step(0, 5322);
    EXPECT_EQ(savestate_menu_step(-1, 5323), 1);
    EXPECT_EQ(savestate_menu_slot, 10);
}

}  // namespace
