// The software menu renderer: a framed panel over the darkened game with a
// 5 x 7 bitmap font scaled by whole numbers, into a 32-bit ARGB image, and
// the pointer hit test over the same layout.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/menu/menu_theme.h"
#include "host/menu/runtime_ui_model.h"

namespace {

// Codes 32..95; row r is bits 5r..5r+4, bit 4 the leftmost column.
const uint64_t kGlyphs[64] = {
    0x0,         0x100421084, 0x100420A2E, 0x15F52BEA,  0x100420A2E, 0x460821051, 0x100420A2E, 0x884,
    0x88842082,  0x208210888, 0x100420A2E, 0x84F9080,   0x10C600000, 0xF8000,     0x18C000000, 0x410820841,
    0x3A39ACE2E, 0x388421184, 0x7D041062E, 0x78217043E, 0x85F928C2,  0x7821F421F, 0x3A31F420E, 0x21082083F,
    0x3A317462E, 0x38217C62E, 0x8401080,   0x100420A2E, 0x88882082,  0x1F07C00,   0x208208888, 0x10041062E,
    0x100420A2E, 0x4631FC62E, 0x7A31F463E, 0x3A308422E, 0x7A318C63E, 0x7E10F421F, 0x4210F421F, 0x3E31BC22E,
    0x4631FC631, 0x38842108E, 0x325210847, 0x4654C5251, 0x7E1084210, 0x4631AD771, 0x46319D731, 0x3A318C62E,
    0x4210F463E, 0x36558C62E, 0x4654F463E, 0x78217420F, 0x10842109F, 0x3A318C631, 0x11518C631, 0x2AB5AC631,
    0x462A22A31, 0x108422A31, 0x7E082083F, 0x39084210E, 0x100420A2E, 0x38421084E, 0x100420A2E, 0x7C0000000,
};

struct Img {
    uint32_t* px;
    int w, h, stride;  // stride in pixels
    uint32_t* row(int y) const { return px + size_t(y) * size_t(stride); }
};

// Exact x / 255 rounded down for the 0..65025 that blending can produce, without overflowing 32
// bits: 254 gives 0 and 255 gives 1.
uint32_t div255(uint32_t x) { return (x * 0x8081u) >> 23; }

// Channels are clamped to 0..1 and cut, not rounded, so 0.5 becomes 127. The alpha byte stays 0;
// rect adds the opaque one.
uint32_t rgb_of(const LauncherThemeColor& c) {
    auto ch = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

// Every drawing helper ends up here, so this clipping is what keeps glyphs and frames inside the
// image. Pixels always come out with alpha 255; the alpha argument only weighs the colour against
// what was there.
void rect(const Img& im, int x, int y, int w, int h, uint32_t rgb, int alpha) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0), x1 = std::min(x + w, im.w), y1 = std::min(y + h, im.h);
    // Also drops empty and negative sizes, which the layout can produce in a very small image.
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t a = uint32_t(std::clamp(alpha, 0, 255)), na = 255 - a;
    const uint32_t r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    for (int yy = y0; yy < y1; yy++) {
        uint32_t* p = im.row(yy);
        if (a == 255) {
            std::fill(p + x0, p + x1, 0xFF000000u | rgb);
            continue;
        }
        // Both products are summed before the one division, so only one rounding is lost: 200 over
        // 100 at alpha 238 is (47600 + 1700) / 255 = 193.
        for (int xx = x0; xx < x1; xx++) {
            const uint32_t o = p[xx];
            p[xx] = 0xFF000000u | div255(r * a + ((o >> 16) & 255) * na) << 16 |
                div255(g * a + ((o >> 8) & 255) * na) << 8 | div255(b * a + (o & 255) * na);
        }
    }
}

// The frame grows inwards from the given box. Corners are painted twice, which doesn't show
// because the colour is opaque.
void outline(const Img& im, int x, int y, int w, int h, int t, uint32_t rgb) {
    rect(im, x, y, w, t, rgb, 255);
    rect(im, x, y + h - t, w, t, rgb, 255);
    rect(im, x, y, t, h, rgb, 255);
    rect(im, x + w - t, y, t, h, rgb, 255);
}

// The next character the bitmap font draws, moving past it: ASCII as it is, a
// dash (U+2010..U+2015) as '-', any other character none (-1).
int next_char(const char*& t) {
    // Moves on without testing for the terminator, so callers check *t first. The unsigned cast
    // keeps bytes above 127 from comparing as negative.
    const uint8_t c = uint8_t(*t++);
    if (c < 0x80) return c;
    // The tests run left to right and stop at the first mismatch, so a string that ends inside the
    // sequence is not read past its terminator.
    if (c == 0xE2 && uint8_t(t[0]) == 0x80 && uint8_t(t[1]) >= 0x90 && uint8_t(t[1]) <= 0x95) {
        t += 2;
        return '-';
    }
    while ((uint8_t(*t) & 0xC0) == 0x80) ++t;
    return -1;
}

// Counts exactly the characters draw_text gives a cell to, so measured and drawn widths agree;
// skipped characters count nothing and null gives 0.
int ascii_len(const char* t) {
    int n = 0;
    while (t && *t) n += next_char(t) >= 0;
    return n;
}

// Draws up to the right limit; returns the x after the last character.
int draw_text(const Img& im, int x, int y, int s, uint32_t rgb, const char* text, int right_limit) {
    for (const char* t = text; t && *t;) {
        int c = next_char(t);
        if (c < 0) continue;
        // Only the five glyph columns have to fit; the blank sixth may pass the limit.
        if (x + 5 * s > right_limit) break;
        if (c >= 'a' && c <= 'z') c -= 32;
        // Lower case has been folded to upper case by now. Whatever is still outside 32..95
        // becomes '?', which keeps the table index within 0..63.
        if (c < 32 || c > 95) c = '?';
        const uint64_t g = kGlyphs[c - 32];
        for (int r = 0; r < 7; r++)
            for (int col = 0; col < 5; col++)
                if (g >> (5 * r + 4 - col) & 1) rect(im, x + col * s, y + r * s, s, s, rgb, 255);
        x += 6 * s;
    }
    return x;
}

// Includes the blank column after the last character, so callers that align to the right or centre
// add s back.
int text_width(const char* t, int s) { return ascii_len(t) * 6 * s; }

// Word-wrapped over at most max_lines lines of 9 * s; a word longer than a line is cut there.
void draw_wrapped(const Img& im, int x, int y, int s, uint32_t rgb, const char* text, int right, int max_lines) {
    // The last character needs no gap, hence the added s: a width of 17 * s holds (17 + 1) / 6 = 3
    // characters. At least 1, even when right lies before x.
    const int per_line = std::max(1, (right - x + s) / (6 * s));
    std::string rest = text ? text : "";
    for (int line = 0; line < max_lines && !rest.empty(); ++line) {
        size_t cut = rest.size();
        if (ascii_len(rest.c_str()) > per_line) {
            // The last space that keeps the line within its width.
            cut = 0;
            // Positions are bytes but the length is in drawn characters, so UTF-8 text still wraps
            // by its visible width. A space byte never occurs inside a multi-byte character.
            for (size_t i = 0; i < rest.size(); ++i)
                if (rest[i] == ' ' && ascii_len(rest.substr(0, i).c_str()) <= per_line) cut = i;
            if (cut == 0) cut = rest.size();
        }
        draw_text(im, x, y + line * 9 * s, s, rgb, rest.substr(0, cut).c_str(), right);
        // Swallows the spaces at the break so the next line starts with a word. After the last
        // line this finds nothing and the loop ends.
        const size_t next = rest.find_first_not_of(' ', cut);
        rest = next == std::string::npos ? "" : rest.substr(next);
    }
}

// Pixel geometry of one frame, in image coordinates. The renderer and the pointer test each build
// it through runtime_layout, so a change made there moves the drawing and the hit areas together.
struct Layout {
    int s, pad, pointer, header_extra, header, content_bottom, row_h, visible;
    int panel_x, panel_y, panel_w, panel_h;
    int bx[4], by, bw, bh;
    uint64_t rows, first;
    char subtitle[256];
};

Layout runtime_layout(const VantroRuntimeUi* ui, int width, int height) {
    Layout L{};
    // Whole-number scale, at least 1. An image 720 high gives 3, so the panel is at most 732 wide
    // and is 684 high.
    L.s = height < 224 ? 1 : height / 224;
    const int s = L.s;
    L.pad = 8 * s;
    L.pointer = ui->desc.layout_flags & 1;
    L.panel_w = std::max(1, std::min(244 * s, width - 12 * s));
    L.panel_x = (width - L.panel_w) / 2;
    L.panel_y = 6 * s;
    L.panel_h = height - 12 * s;
    if (ui->folder[0]) vantro_ui::breadcrumb(ui, L.subtitle, sizeof L.subtitle);
    else std::snprintf(L.subtitle, sizeof L.subtitle, "%s", ui->desc.subtitle ? ui->desc.subtitle : "");
    const char* title = ui->desc.title ? ui->desc.title : "Settings";
    // Title and subtitle share a line if they fit with a gap of 4 * s; otherwise the subtitle gets
    // a second line and the header grows. At s = 1 and a 244 panel the room is 228, so 37
    // characters together fit (226) and 38 don't (232).
    if (L.subtitle[0] && L.panel_w - 16 * s < 4 * s + (ascii_len(title) + ascii_len(L.subtitle)) * 6 * s)
        L.header_extra = 10 * s;
    // The y of the first row's text, measured from the image top and not from the panel.
    L.header = L.header_extra + 38 * s;
    L.content_bottom = L.panel_y + L.panel_h - (L.pointer ? 32 : 34) * s;
    L.row_h = (L.pointer ? 26 : 15) * s;
    // For height 720 without the pointer layout: (600 - 114) / 45 gives 10 rows. At least 1, so
    // the selected row is still drawn in a tiny image.
    L.visible = std::max(1, (L.content_bottom - L.header) / L.row_h);
    // The 28 is 8 on either side plus three gaps of 4 between the four buttons.
    L.bw = (L.panel_w - 28 * s) / 4;
    L.bh = 22 * s;
    L.by = L.content_bottom + s;
    for (int i = 0; i < 4; i++) L.bx[i] = L.panel_x + 8 * s + i * (L.bw + 4 * s);
    L.rows = vantro_runtime_ui_view_row_count(ui);
    const uint64_t sel = vantro_runtime_ui_view_selected_row(ui);
    // Scrolling follows from the selection alone, so no offset is stored: with 10 visible rows and
    // row 12 selected, first is 3 and the selection is the bottom row.
    L.first = sel >= uint64_t(L.visible) ? sel - uint64_t(L.visible) + 1 : 0;
    return L;
}

// Accepts null because section and folder rows carry no item.
bool steppable(const VantroRuntimeUiItem* it) {
    return it && (it->kind == VANTRO_UI_TOGGLE || it->kind == VANTRO_UI_RANGE || it->kind == VANTRO_UI_CHOICE);
}

// The pointer layout's "+" box x and "-" box x of a row with that value text.
void step_boxes(const Layout& L, const char* value, int* plus_x, int* minus_x) {
    *plus_x = L.panel_x + L.panel_w - L.pad - 22 * L.s;
    *minus_x = *plus_x - 22 * L.s - L.s * (6 * ascii_len(value) + 8);
}

// Drawn whether or not the menu is open. The title takes one of the eight lines, leaving seven for
// the body; further body lines are dropped.
void render_toast(const VantroRuntimeUi* ui, const Img& im, int s, const LauncherTheme& th) {
    if (!vantro_runtime_ui_toast_visible(ui)) return;
    char lines[8][320];
    int n = 0;
    bool titled = false;
    if (ui->toast_title[0]) {
        std::snprintf(lines[n++], sizeof lines[0], "%s", ui->toast_title);
        titled = true;
    }
    // Blank lines in the middle are kept, but a newline at the very end adds none, since p then
    // stands on the terminator.
    for (const char* p = ui->toast_body; *p && n < 8;) {
        const char* e = std::strchr(p, '\n');
        const size_t len = e ? size_t(e - p) : std::strlen(p);
        std::snprintf(lines[n++], sizeof lines[0], "%.*s", int(len), p);
        if (!e) break;
        p = e + 1;
    }
    if (!ui->toast_body[0] && !titled) return;
    int longest = 0;
    for (int i = 0; i < n; i++) longest = std::max(longest, ascii_len(lines[i]));
    // Four cells of margin on each side of the longest line, capped to the image; draw_text cuts
    // what no longer fits. Three lines at s = 2 are 12 + 54 = 66 high.
    const int w = std::min(6 * s * longest + 8 * s, im.w - 2 * s), h = 6 * s + 9 * s * n;
    const int x = (im.w - w) / 2, y = 4 * s;
    rect(im, x, y, w, h, rgb_of(th.panel), int(ui->opacity * 230));
    outline(im, x, y, w, h, std::max(2, s) / 2, rgb_of(th.accent2));
    for (int i = 0; i < n; i++)
        draw_text(im, x + 4 * s, 8 * s + 9 * s * i, s, (i == 0 && titled) ? rgb_of(th.accent2) : rgb_of(th.text),
                  lines[i], x + w - 4 * s);
}

// Hit targets of the pointer test.
enum Target { kNone = 0, kBack, kUp, kDown, kClose, kRow, kMinus, kPlus };

// Returns a Target. The row is meaningful only for kRow, kMinus and kPlus; it may have been
// written before a kNone result.
int hit(const VantroRuntimeUi* ui, const Layout& L, int x, int y, uint64_t* row) {
    if (x < L.panel_x || x >= L.panel_x + L.panel_w || y < L.panel_y || y >= L.panel_y + L.panel_h) return kNone;
    // Buttons map to targets by position, so the Target order, the bx order and the captions in
    // the renderer must stay the same.
    if (L.pointer)
        for (int i = 0; i < 4; i++)
            if (x >= L.bx[i] && x < L.bx[i] + L.bw && y >= L.by && y < L.by + L.bh) return kBack + i;
    if (x < L.panel_x + L.pad / 2 || x >= L.panel_x + L.panel_w - L.pad / 2) return kNone;
    // Rows start 3 * s above their text, the same band the renderer fills for the selection.
    const int top = L.header - 3 * L.s;
    // Must come before the division, which rounds towards zero: a point just above the list would
    // otherwise count as row 0.
    if (y < top) return kNone;
    const int k = (y - top) / L.row_h;
    if (k >= L.visible || L.first + uint64_t(k) >= L.rows) return kNone;
    *row = L.first + uint64_t(k);
    VantroRuntimeUiViewRow vr;
    if (!vantro_runtime_ui_view_row(ui, *row, &vr)) return kNone;
    // With this behaviour bit set, disabled items don't react to the pointer at all; without it
    // they can still be hit.
    if ((ui->desc.behaviour_flags & 1) && vr.item && !vr.enabled) return kNone;
    if (L.pointer && ui->in_section && steppable(vr.item)) {
        int px, mx;
        step_boxes(L, vr.value, &px, &mx);
        // The boxes are 22 * s high, 2 * s into the row, as drawn. A point beside them falls
        // through to kRow.
        const int rt = top + k * L.row_h + 2 * L.s;
        if (y >= rt && y < rt + 22 * L.s) {
            if (x >= px && x < px + 22 * L.s) return kPlus;
            if (x >= mx && x < mx + 22 * L.s) return kMinus;
        }
    }
    return kRow;
}

}  // namespace

// Works in place on the finished game image. It isn't a pure read of the model, since it also
// counts down the status message.
extern "C" void vantro_runtime_ui_render_argb8888(VantroRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                                  int stride_bytes) {
    if (!ui || !pixels || width <= 0 || height <= 0 || stride_bytes < 4 * width) return;
    const Img im{pixels, width, height, stride_bytes / 4};
    LauncherTheme th;
    launcher_theme_for_game(&th, ui->desc.platform);
    const Layout L = runtime_layout(ui, width, height);
    const int s = L.s;
    // A closed menu leaves the game undarkened and shows at most a toast.
    if (!ui->open) return render_toast(ui, im, s, th);

    // The default dim (150/255) darkens by 130; full dim hides the game.
    const int a = ui->dim >= 1.0f ? 255 : std::min(255, int(ui->dim * 130.0f / 0.5882353f));
    for (int y = 0; y < height; y++) {
        uint32_t* p = im.row(y);
        if (a >= 255) {
            std::fill(p, p + width, 0xFF000000u);
            continue;
        }
        // The share of the game colour that is kept. At the default dim a is 130 and k is 125, so
        // a channel of 200 becomes 98.
        const uint32_t k = uint32_t(255 - a);
        for (int x = 0; x < width; x++) {
            const uint32_t o = p[x];
            p[x] = 0xFF000000u | div255(((o >> 16) & 255) * k) << 16 | div255(((o >> 8) & 255) * k) << 8 |
                div255((o & 255) * k);
        }
    }
    const uint32_t c_panel = rgb_of(th.panel), c_border = rgb_of(th.border), c_sel = rgb_of(th.control_hovered),
                   c_acc = rgb_of(th.accent2), c_text = rgb_of(th.text), c_muted = rgb_of(th.text_muted);
    rect(im, L.panel_x, L.panel_y, L.panel_w, L.panel_h, c_panel, int(ui->opacity * 238));
    outline(im, L.panel_x, L.panel_y, L.panel_w, L.panel_h, s, c_acc);

    const int left = L.panel_x + L.pad, right = L.panel_x + L.panel_w - L.pad;
    draw_text(im, left, L.panel_y + L.pad, s, c_acc, ui->desc.title ? ui->desc.title : "Settings", right);
    if (L.subtitle[0]) {
        // Right-aligned, but an overlong subtitle starts at the left edge and loses its end
        // instead of its beginning.
        const int sx = std::max(left, right - text_width(L.subtitle, s));
        draw_text(im, sx, L.panel_y + L.pad + (L.header_extra ? 10 * s : 0), s, c_muted, L.subtitle, right);
    }
    rect(im, left, L.panel_y + 24 * s + L.header_extra, right - left, s, c_border, 255);

    const uint64_t sel = vantro_runtime_ui_view_selected_row(ui);
    VantroRuntimeUiViewRow sel_row{};
    bool have_sel = false;
    for (int k = 0; k < L.visible && L.first + uint64_t(k) < L.rows; k++) {
        const uint64_t idx = L.first + uint64_t(k);
        VantroRuntimeUiViewRow vr;
        if (!vantro_runtime_ui_view_row(ui, idx, &vr)) continue;
        const int top = L.header - 3 * s + k * L.row_h, ty = L.header + k * L.row_h;
        const bool selected = idx == sel;
        if (selected) {
            rect(im, L.panel_x + L.pad / 2, top, L.panel_w - L.pad, L.row_h, c_sel, 255);
            // Copied because the hint below the list needs the selected row after the loop has
            // ended.
            sel_row = vr;
            have_sel = true;
        }
        if (!vr.item) {
            draw_text(im, left, ty, s, selected ? c_text : c_muted, vr.label, right - 8 * s);
            draw_text(im, right - 5 * s, ty, s, selected ? c_acc : c_muted, ">", right + s);
            continue;
        }
        // A disabled row can still be selected: it gets the highlight bar but keeps the muted
        // text.
        const bool lit = selected && vr.enabled;
        const uint32_t lc = lit ? c_text : c_muted, vc = lit ? c_acc : c_muted;
        if (L.pointer && steppable(vr.item)) {
            int px, mx;
            // The same call the hit test makes, so boxes and click areas can't drift apart.
            step_boxes(L, vr.value, &px, &mx);
            const int by = top + 2 * s;
            outline(im, px, by, 22 * s, 22 * s, s, c_border);
            outline(im, mx, by, 22 * s, 22 * s, s, c_border);
            draw_text(im, px + 8 * s, by + 7 * s, s, lc, "+", px + 22 * s);
            draw_text(im, mx + 8 * s, by + 7 * s, s, lc, "-", mx + 22 * s);
            // step_boxes leaves 6 * n + 8 cells between the boxes for n characters, so the value
            // has 4 free on each side. The minus box therefore moves as the value's length
            // changes.
            const int vx = px - 4 * s - text_width(vr.value, s);
            draw_text(im, vx, ty, s, vc, vr.value, px - 4 * s + s);
            draw_text(im, left, ty, s, lc, vr.label, mx - 4 * s);
        } else {
            // The value claims its full width first; the label is then cut 8 * s before it.
            const int vx = right - text_width(vr.value, s) + s;
            draw_text(im, vx, ty, s, vc, vr.value, right + s);
            draw_text(im, left, ty, s, lc, vr.label, vx - 8 * s);
        }
    }

    rect(im, left, L.content_bottom - 4 * s, right - left, s, c_border, 255);
    if (L.pointer) {
        static const char* const kCaps[4] = {"Back", "Up", "Down", "Close"};
        for (int i = 0; i < 4; i++) {
            outline(im, L.bx[i], L.by, L.bw, L.bh, s, c_border);
            draw_text(im, L.bx[i] + (L.bw - text_width(kCaps[i], s) + s) / 2, L.by + (L.bh - 7 * s) / 2, s, c_text,
                      kCaps[i], L.bx[i] + L.bw);
        }
    } else {
        const char* hint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
        // Item help replaces the key hint only inside a section; the section list keeps the
        // general hint.
        if (ui->in_section && have_sel) {
            if (!sel_row.item) hint = "ENTER OPEN  ESC BACK";
            else if (sel_row.item->help && *sel_row.item->help) hint = sel_row.item->help;
        }
        draw_wrapped(im, left, L.content_bottom + 3 * s, s, c_muted, hint, right, 2);
    }
    if (ui->status_ticks > 0) {
        // Placed under the buttons in the pointer layout, otherwise under the two hint lines,
        // which end 19 * s below content_bottom while this starts at 22 * s.
        const int y = L.pointer ? L.content_bottom + 24 * s : L.panel_y + L.panel_h - 12 * s;
        draw_text(im, std::max(left, right - text_width(ui->status, s) + s), y, s, c_acc, ui->status, right + s);
        // Counts frames drawn with the menu open, not time.
        ui->status_ticks--;
    }
    // Last, so the toast lies on top of the menu.
    render_toast(ui, im, s, th);
}

// Phase above 0 is pointer down or held, 0 is release and below 0 cancels. Returns nonzero while
// the menu takes the pointer, including for points that hit nothing and for the release that
// closes it.
extern "C" int vantro_runtime_ui_handle_pointer(VantroRuntimeUi* ui, int width, int height, int x, int y, int phase) {
    if (!ui) return 0;
    if (phase < 0 || !ui->open) {
        ui->pressed = 0;
        return ui->open;
    }
    if (width <= 0 || height <= 0) {
        ui->pressed = 0;
        return 1;
    }
    const Layout L = runtime_layout(ui, width, height);
    uint64_t row = 0;
    const int target = hit(ui, L, x, y, &row);
    if (phase > 0) {
        // The first target touched stays armed while the pointer is held, so sliding off and back
        // still clicks. A press that began on nothing arms the first target it slides onto.
        if (!ui->pressed && target != kNone) {
            ui->pressed = 1;
            ui->pressed_kind = target;
            ui->pressed_row = row;
        }
        return 1;
    }
    // A click counts only if it is released on the armed target. Rows are compared for row targets
    // alone, as buttons have none.
    const bool same =
        target != kNone && ui->pressed && ui->pressed_kind == target && (target < kRow || ui->pressed_row == row);
    ui->pressed = 0;
    if (!same) return 1;
    switch (target) {
    case kBack:
    case kUp:
    // Back, Up and Down become input codes 1, 2 and 3 through their enum order.
    case kDown: vantro_runtime_ui_handle_input(ui, target - kBack + 1, 1, 0); break;
    case kClose: vantro_runtime_ui_close(ui); break;
    case kRow:
    case kMinus:
    case kPlus: {
        // In the section list rows are sections, and hit reports only kRow for them.
        if (!ui->in_section) {
            vantro_runtime_ui_enter_section(ui, row);
            break;
        }
        // Set before the adjust calls, which take no row argument.
        ui->selected = row;
        VantroRuntimeUiViewRow vr;
        if (!vantro_runtime_ui_view_row(ui, row, &vr)) break;
        // Clicking the row itself opens a folder, or triggers an action or toggle. For a range or
        // choice it only moves the selection; the value changes through the boxes.
        if (!vr.item) vantro_runtime_ui_enter_folder(ui, row);
        else if (target == kMinus) vantro_runtime_ui_adjust_current(ui, -1, 0, 0);
        else if (target == kPlus) vantro_runtime_ui_adjust_current(ui, 1, 0, 0);
        else if (vr.item->kind == VANTRO_UI_ACTION || vr.item->kind == VANTRO_UI_TOGGLE)
            vantro_runtime_ui_adjust_current(ui, 1, 1, 0);
        break;
    }
    default: break;
    }
    return 1;
}
