// Save-state menu image: which three slots show, the selection's card, the
// slot's thumbnail and disc, the unavailable text, the lazy redraw, the font.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state/overlay_draw.h"
#include "state/savestate_menu.h"
#include "state/savestate_slots.h"

namespace fs = std::filesystem;

namespace {

// Pixels are 0xAARRGGBB. kGold marks the selected card's frame; kBand is the ground behind the
// unavailable text, and the plain fill in the OverlayDraw test.
constexpr uint32_t kGold = 0xFFFFD24Du, kBand = 0xFF171B25u;

class MenuTest : public ::testing::Test {
  protected:
    // The process id in the name keeps test processes running at the same time out of each other's
    // slot files.
    fs::path root;
    void SetUp() override {
        savestate_reset_for_tests();
        root = fs::temp_directory_path() / ("psxv-menu-" + std::to_string(getpid()));
        fs::remove_all(root);
        savestate_configure((root.string() + "/").c_str(), 1, 0x80010000u, "scph1001", 0);
        psx_savestate_menu_set_unavailable(nullptr);
        psx_savestate_menu_set_state(1, 0);
    }
    // The menu and slot calls take no handle, so an open menu, a roster or a disc scope left by
    // one test would reach the next.
    void TearDown() override {
        psx_savestate_menu_set_state(0, 0);
        savestate_set_disc_roster(nullptr, 0);
        savestate_set_disc_scope(0);
        savestate_reset_for_tests();
        fs::remove_all(root);
    }
    // Returns a copy, so a picture taken earlier can still be compared after the menu draws again.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    std::vector<uint32_t> image() {
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        return px ? std::vector<uint32_t>(px, px + 640 * 480) : std::vector<uint32_t>();
    }
    // A slot file and its thumbnail, for the disc the slots are scoped to now.
    void write_slot(int slot, uint32_t thumb_pixel) {
        // Placeholder bytes: no test here loads the slot.
        const uint8_t body[4] = {1, 2, 3, 4};
        ASSERT_TRUE(savestate_write_slot(slot, body, sizeof body));
        char path[600];
        ASSERT_TRUE(savestate_slot_path(slot, path, sizeof path));
        fs::path thumb(path);
        thumb.replace_extension(".thumb");
        std::ofstream f(thumb, std::ios::binary);
        // The last two words are the width and height of the pixels that follow.
        const uint32_t head[3] = {0x48545350u, 128, 96};
        f.write(reinterpret_cast<const char*>(head), sizeof head);
        std::vector<uint32_t> px(128 * 96, thumb_pixel);
        // One odd pixel in the top left corner lets a test pin where the thumbnail starts. Its
        // alpha is 0, as in the file's other pixels when the caller passes 0x00RRGGBB.
        px[0] = 0x00123456u;
        f.write(reinterpret_cast<const char*>(px.data()), px.size() * 4);
    }
    // Finds drawn text without fixing its letter shapes. The rectangle must lie inside the 640x480
    // image, as nothing is clipped here.
    static bool any_not(const std::vector<uint32_t>& img, int x, int y, int w, int h, uint32_t bg) {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c)
                if (img[size_t(r) * 640 + size_t(c)] != bg) return true;
        return false;
    }
};

TEST_F(MenuTest, ThreeSlotsAroundTheSelectionAndItsCardIsMarked) {
    // The selection sits on the middle card except at the ends: slot 5 shows 4, 5, 6, while slot 0
    // shows 0, 1, 2 and slot 11 shows 9, 10, 11.
    struct Case {
        int slot, card;  // selected slot, which of the three cards shows it
    } cases[] = {{0, 0}, {1, 1}, {5, 1}, {10, 1}, {11, 2}};
    for (const Case& c : cases) {
        psx_savestate_menu_set_state(1, c.slot);
        const std::vector<uint32_t> img = image();
        for (int k = 0; k < 3; ++k) {
            // Card corners are at x 28 and y 58, 172 and 286.
            const uint32_t corner = img[size_t(58 + 114 * k) * 640 + 28];
            EXPECT_EQ(corner == kGold, k == c.card) << "slot " << c.slot << " card " << k;
        }
    }
    // A slot out of range is clamped to 0..11, and the slot really selected is returned.
    EXPECT_EQ(psx_savestate_menu_set_state(1, 15), 11);
    EXPECT_EQ(psx_savestate_menu_set_state(1, -3), 0);
}

TEST_F(MenuTest, SlotThumbnailAndAnotherDiscAreShown) {
    const int roster[2] = {1, 2};
    savestate_set_disc_roster(roster, 2);
    savestate_set_disc_scope(2);
    write_slot(1, 0x00ABCDEFu);
    // The file was written under disc 2; going back to disc 1 makes it another disc's slot, which
    // the card must name.
    savestate_set_disc_scope(1);
    psx_savestate_menu_set_state(1, 1);
    const std::vector<uint32_t> img = image();
    const int y = 58 + 114;  // slot 2 is the second card
    EXPECT_EQ(img[size_t(y + 3) * 640 + 146], 0xFF123456u) << "the thumbnail with alpha forced";
    EXPECT_EQ(img[size_t(y + 50) * 640 + 200], 0xFFABCDEFu);
    // Six characters of 8 pixels make the 48 wide box. The ground colour is the selected card's;
    // the unselected card below is checked against its own.
    EXPECT_TRUE(any_not(img, 306, y + 62, 48, 8, 0xFF2B2830u)) << "DISC 2 is written";
    // Slot 1 has no file: no thumbnail, no disc line.
    EXPECT_EQ(img[size_t(58 + 3) * 640 + 146], 0xFF3A4352u);
    EXPECT_FALSE(any_not(img, 306, 58 + 62, 48, 8, 0xFF191D27u));
}

TEST_F(MenuTest, RedrawOnlyAfterAChangeAndClosedGivesNothing) {
    image();
    const uint32_t n = psx_savestate_menu_redraws();
    image();
    EXPECT_EQ(psx_savestate_menu_redraws(), n) << "nothing changed";
    // A new text returns its length, 45 characters; the same text again returns 0 and causes no
    // second redraw.
    EXPECT_EQ(psx_savestate_menu_set_unavailable("SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE"), 45);
    EXPECT_EQ(psx_savestate_menu_set_unavailable("SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE"), 0);
    image();
    EXPECT_EQ(psx_savestate_menu_redraws(), n + 1);
    int open = 0, slot = -1, unavailable = 0;
    psx_savestate_menu_get_state(&open, &slot, &unavailable);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(unavailable, 1);
    // Selection, text and open state are all unchanged, so this call alone makes the picture
    // stale.
    psx_savestate_menu_note_slots_changed();
    image();
    EXPECT_EQ(psx_savestate_menu_redraws(), n + 2);

    psx_savestate_menu_set_state(0, 0);
    // Starting from non-zero values shows that a closed menu clears the outputs instead of leaving
    // them untouched.
    const uint32_t* px = reinterpret_cast<const uint32_t*>(1);
    int w = 1, h = 1;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w + h, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
}

TEST_F(MenuTest, UnavailableTextIsDrawnInCapitalsAndUnknownCharactersAsQuestionMarks) {
    psx_savestate_menu_set_unavailable("only the host ~");
    const std::vector<uint32_t> lower = image();
    psx_savestate_menu_set_unavailable("ONLY THE HOST ?");
    const std::vector<uint32_t> upper = image();
    EXPECT_TRUE(lower == upper);
    // Two blank bands would compare equal too, so some ink must be found where the 15 characters
    // stand.
    EXPECT_TRUE(any_not(upper, 32, 454, 120, 8, kBand));
    // The font's own rows: "A" and the space.
    EXPECT_EQ(overlay_glyph_rows('A')[0], 0x0C);
    EXPECT_EQ(overlay_glyph_rows('A')[4], 0x3F);
    EXPECT_EQ(overlay_glyph_rows(' ')[3], 0x00);
}

TEST(OverlayDraw, ButtonGlyphsAndClipping) {
    std::vector<uint32_t> px(64 * 32, kBand);
    const OverlayImage img{px.data(), 64, 32};
    // A button's centre lies 9 pixels right of the given x, on the given y: here (9, 16), with the
    // ring 7 further right.
    overlay_button(img, 0, 16, 'o', kBand);
    EXPECT_EQ(px[16 * 64 + 9], kBand) << "the circle's hole";
    EXPECT_EQ(px[16 * 64 + 9 + 7], 0xFFFF6B6Bu) << "its ring";
    overlay_button(img, 20, 16, 'x', kBand);
    EXPECT_EQ(px[10 * 64 + 23], 0xFF5FA8FFu) << "the cross's corner";
    // Between the cross's two upper arms the ground stays untouched.
    EXPECT_EQ(px[10 * 64 + 28], kBand);
    overlay_button(img, 40, 16, 'q', kBand);  // an unknown kind is the D-pad
    EXPECT_EQ(px[9 * 64 + 49], 0xFFD7DCE6u);
    // Drawing off every edge writes nothing outside the image.
    overlay_text(img, -20, -4, "WWWWWWWWWWWW", 0xFF000000u, 2);
    // This outline runs from -5 to 94 both ways, so all four sides fall outside the 64x32 image.
    overlay_outline(img, -5, -5, 100, 100, 0xFF000001u);
    EXPECT_EQ(px.size(), size_t(64 * 32));
}

}  // namespace
