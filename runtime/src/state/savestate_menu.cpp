/*
 * Holds the menu's open flag, selected slot and unavailable text in one shared struct and paints
 * them into a fixed pixel buffer only when something has changed. The setters clear the drawn mark
 * when a value differs, and the next request for the picture while the menu is open paints a whole
 * frame and sets the mark again. Painting asks the slot code for thumbnails, dates and discs, so a
 * change in the files alone shows up only after psx_savestate_menu_note_slots_changed.
 */
#include "state/savestate_menu.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "psx_host_notices.h"
#include "state/overlay_draw.h"
#include "state/savestate_slots.h"

namespace {

constexpr int kSlots = 12, kThumbW = 128, kThumbH = 96;
constexpr int kMenuAction = 6;  // the keymap's save-state menu shortcut
constexpr uint32_t kBack = 0xFF0F1118u, kBand = 0xFF171B25u, kGold = 0xFFFFD24Du, kHint = 0xFFB8BDC8u,
                   kCaption = 0xFF7F8796u, kLabel = 0xFFE2E5EBu, kDim = 0xFF707887u;

struct Menu {
    // The menu loop writes these while it holds the main thread; its state is read from others.
    std::atomic<bool> open{false};
    std::atomic<int> sel{0};
    std::atomic<bool> blocked{false};
    // Empty means load and save are offered. A text here dims both labels and takes the place of
    // the key hints.
    char unavailable[96] = {};
    bool dirty = false;  // true once drawn for the current state
    uint32_t redraws = 0;
    uint32_t panel[SAVESTATE_MENU_W * SAVESTATE_MENU_H];
    bool have_thumb[kSlots];
    uint32_t thumbs[kSlots][kThumbW * kThumbH];
};
Menu M;

// k is the row on screen, 0 to 2, while slot is the index in the full list. The cards start at y
// 58, 172 and 286, so the last one ends at 394, above the footer band at 410.
void draw_card(const OverlayImage& img, int slot, int k) {
    const bool selected = slot == M.sel;
    const int y = 58 + 114 * k;
    overlay_fill(img, 28, y, 584, 108, selected ? 0xFF2B2830u : 0xFF191D27u);
    overlay_outline(img, 28, y, 584, 108, selected ? kGold : 0xFF303746u);
    char text[64];
    std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
    overlay_text(img, 46, y + 18, text, selected ? kGold : kLabel, 1);
    if (M.have_thumb[slot]) {
        // Nearest-neighbour scaling from 128 x 96 to 136 x 102: the last row reads 101 * 96 / 102
        // = 95 and the last column 135 * 128 / 136 = 127, so the source index stays inside the
        // thumbnail. The alpha is forced to opaque.
        for (int r = 0; r < 102; ++r)
            for (int c = 0; c < 136; ++c)
                img.put(146 + c, y + 3 + r,
                        M.thumbs[slot][(r * kThumbH / 102) * kThumbW + c * kThumbW / 136] | 0xFF000000u);
    } else {
        overlay_fill(img, 146, y + 3, 136, 102, 0xFF242A35u);
        overlay_outline(img, 146, y + 3, 136, 102, 0xFF3A4352u);
        overlay_text(img, 197, y + 46, "NEW", kDim, 1);
    }
    const uint32_t info = selected ? 0xFFFFFFFFu : 0xFFB2B8C2u;
    time_t t = 0;
    if (savestate_slot_mtime(slot, &t)) {
        std::tm tm{};
        localtime_r(&t, &tm);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    } else {
        std::snprintf(text, sizeof text, "NEW SLOT");
    }
    overlay_text(img, 306, y + 42, text, info, 1);
    const int disc = savestate_slot_disc(slot);
    // The disc is named only when the slot's state comes from another disc than the current one; 0
    // means there is no disc to name.
    if (disc > 0 && disc != savestate_disc_scope()) {
        std::snprintf(text, sizeof text, "DISC %d", disc);
        overlay_text(img, 306, y + 62, text, info, 1);
    }
    if (selected) overlay_text(img, 524, y + 82, "SELECT", kGold, 1);
}

void redraw() {
    const OverlayImage img{M.panel, SAVESTATE_MENU_W, SAVESTATE_MENU_H};
    overlay_fill(img, 0, 0, SAVESTATE_MENU_W, SAVESTATE_MENU_H, kBack);
    overlay_fill(img, 0, 0, SAVESTATE_MENU_W, 46, kBand);
    overlay_text(img, 24, 14, "SAVE STATES", kGold, 2);
    char key[64], text[96];
    psx_notice_key_label(kMenuAction, key, sizeof key);
    std::snprintf(text, sizeof text, "%s MENU", key[0] ? key : "F7");
    overlay_text(img, 432, 18, text, kHint, 1);
    // Each redraw reads all twelve thumbnails from their files, which is why a redraw is done only
    // on a change.
    for (int s = 0; s < kSlots; ++s) M.have_thumb[s] = savestate_read_thumb(s, M.thumbs[s], kThumbW, kThumbH) != 0;
    const int sel = M.sel;
    // The selection sits on the middle card except at the ends: slot 0 shows 0 to 2, slot 5 shows
    // 4 to 6, and slot 11 shows 9 to 11, captioned "10-12 / 12".
    const int first = (sel < 1 ? 1 : sel > 10 ? 10 : sel) - 1;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, kSlots);
    overlay_text(img, 24, 42, text, kCaption, 1);
    for (int k = 0; k < 3; ++k) draw_card(img, first + k, k);
    overlay_fill(img, 0, 410, SAVESTATE_MENU_W, 70, kBand);
    const bool blocked = M.unavailable[0] != 0;
    overlay_button(img, 32, 433, 'd', kBand);
    overlay_text(img, 56, 428, "SLOT", kLabel, 1);
    overlay_button(img, 132, 433, 'x', kBand);
    overlay_text(img, 156, 428, "LOAD", blocked ? kDim : kLabel, 1);
    overlay_button(img, 230, 433, 's', kBand);
    overlay_text(img, 254, 428, "SAVE", blocked ? kDim : kLabel, 1);
    overlay_button(img, 328, 433, 'o', kBand);
    overlay_text(img, 352, 428, "BACK", kLabel, 1);
    if (blocked) overlay_text(img, 32, 454, M.unavailable, kGold, 1);
    else overlay_text(img, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kHint, 1);
    M.dirty = true;
    ++M.redraws;
}

}  // namespace

extern "C" {

// Clamps the slot to the list and returns the one in use, so 15 gives 11. The comparison must come
// before the stores, or no change would be noticed.
int psx_savestate_menu_set_state(int open, int slot) {
    const int s = slot < 0 ? 0 : slot >= kSlots ? kSlots - 1 : slot;
    if ((open != 0) != M.open || s != M.sel) M.dirty = false;
    M.open = open != 0;
    M.sel = s;
    return s;
}

int psx_savestate_menu_set_unavailable(const char* text) {
    const char* t = text ? text : "";
    char cut[sizeof M.unavailable];
    // The text is cut to the buffer before it is compared, so a long text handed in repeatedly
    // counts as unchanged after the first time.
    std::snprintf(cut, sizeof cut, "%s", t);
    if (std::strcmp(cut, M.unavailable) == 0) return 0;
    std::memcpy(M.unavailable, cut, sizeof cut);
    M.blocked = cut[0] != 0;
    M.dirty = false;
    // Returns the length of the new text. 0 therefore means either no change or a text that was
    // just cleared.
    return int(std::strlen(M.unavailable));
}

void psx_savestate_menu_get_state(int* open, int* slot, int* unavailable) {
    if (open) *open = M.open;
    if (slot) *slot = M.sel;
    if (unavailable) *unavailable = M.blocked;
}

void psx_savestate_menu_note_slots_changed(void) { M.dirty = false; }

int psx_savestate_menu_needs_present(void) { return M.open; }

int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (M.open && !M.dirty) redraw();
    return overlay_hand_out(M.open ? M.panel : nullptr, SAVESTATE_MENU_W, SAVESTATE_MENU_H, pixels, width, height);
}

uint32_t psx_savestate_menu_redraws(void) { return M.redraws; }

}  // extern "C"
