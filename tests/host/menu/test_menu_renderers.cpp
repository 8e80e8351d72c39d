// The two renderers draw one model alike: the same rows of the current page
// and the same one selected. The ImGui side is read back from its draw data
// (glyph quads mapped to characters through the font atlas, the header fill
// of the selected row); the software side from its pixels.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "host/menu/menu_theme.h"
#include "host/menu/runtime_ui.h"

namespace {

// Every item reads as its own minimum, which is 0 throughout this table, and the setter below
// accepts a value without storing it. The model therefore cannot change between the two
// renderings.
int get(void*, const VantroRuntimeUiItem* it, int32_t* out) {
    *out = it->min;
    return 1;
}
int set(void*, const VantroRuntimeUiItem*, int32_t) { return 1; }

// The second field groups the items into sections. Display comes before Audio so that one step
// down reaches Audio, whose three items give a page with rows both above and below the selected
// one.
const VantroRuntimeUiItem kItems[] = {
    {"display.fullscreen", "Display", "Fullscreen", "", VANTRO_UI_TOGGLE, 0, 1, 1},
    {"audio.volume", "Audio", "Volume", "Output volume.", VANTRO_UI_RANGE, 0, 100, 5},
    {"audio.mute", "Audio", "Mute", "", VANTRO_UI_TOGGLE, 0, 1, 1},
    {"audio.boost", "Audio", "Boost", "", VANTRO_UI_TOGGLE, 0, 1, 1},
    {"system.resume", "System", "Resume", "", VANTRO_UI_ACTION},
};

// While a run grows, x is the left edge of its last letter, y0 stays the top of its first letter,
// and y1 is the lowest bottom seen so far.
struct TextRun {
    std::string text;
    float x, y0, y1;
};

// Letters drawn by ImGui, joined into runs of one line (spaces dropped).
std::vector<TextRun> imgui_texts(ImDrawData* dd, ImFont* font) {
    // ImGui copies a glyph's U0 and V0 unchanged into its quad, so exact float keys match. The
    // NoFallback lookup keeps characters the font lacks from being entered under the fallback
    // glyph.
    std::map<std::pair<float, float>, char> by_uv;
    for (int c = 33; c < 127; c++)
        if (const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(c))) by_uv[{g->U0, g->V0}] = char(c);
    std::vector<TextRun> runs;
    for (int l = 0; l < dd->CmdListsCount; l++) {
        const ImDrawList* dl = dd->CmdLists[l];
        // A quad is six indices, two triangles, with entries 0 and 2 at opposite corners. The walk
        // stays in step with the glyphs as long as whatever precedes them in the list uses a
        // multiple of six indices.
        for (int i = 0; i + 5 < dl->IdxBuffer.Size; i += 6) {
            const ImDrawVert& a = dl->VtxBuffer[dl->IdxBuffer[i]];
            const ImDrawVert& c = dl->VtxBuffer[dl->IdxBuffer[i + 2]];
            auto f = by_uv.find({std::min(a.uv.x, c.uv.x), std::min(a.uv.y, c.uv.y)});
            if (f == by_uv.end()) continue;
            const float x = std::min(a.pos.x, c.pos.x), y0 = std::min(a.pos.y, c.pos.y),
                        y1 = std::max(a.pos.y, c.pos.y);
            // Tops of tall and short letters differ, hence the tolerance in y. At a font size of
            // 13 a letter joins when its top is within 7.8 pixels and it starts less than 19.5 to
            // the right, which also bridges the gap a space leaves.
            if (!runs.empty() && std::abs(runs.back().y0 - y0) < font->FontSize * 0.6f && x > runs.back().x &&
                x - runs.back().x < font->FontSize * 1.5f) {
                runs.back().text += f->second;
                runs.back().x = x;
                runs.back().y1 = std::max(runs.back().y1, y1);
            } else {
                runs.push_back({std::string(1, f->second), x, y0, y1});
            }
        }
    }
    return runs;
}

// The top edges of rectangles filled with one colour.
std::vector<std::pair<float, float>> filled_rows(ImDrawData* dd, ImU32 color) {
    std::vector<std::pair<float, float>> out;
    for (int l = 0; l < dd->CmdListsCount; l++) {
        const ImDrawList* dl = dd->CmdLists[l];
        for (int i = 0; i + 5 < dl->IdxBuffer.Size; i += 6) {
            const ImDrawVert& a = dl->VtxBuffer[dl->IdxBuffer[i]];
            const ImDrawVert& c = dl->VtxBuffer[dl->IdxBuffer[i + 2]];
            // The height limit drops thin shapes of the same colour, such as lines, which could
            // not hold a row of text.
            if (a.col == color && c.col == color && std::abs(c.pos.y - a.pos.y) > 8)
                out.push_back({std::min(a.pos.y, c.pos.y), std::max(a.pos.y, c.pos.y)});
        }
    }
    return out;
}

// Spaces produce no glyph quads, so a label must lose its own before it can equal a run's text.
std::string squeeze(const char* s) {
    std::string out;
    for (; *s; s++)
        if (*s != ' ') out += *s;
    return out;
}

TEST(MenuRenderers, SoftwareAndImGuiDrawTheSameRowsAndSelection) {
    VantroRuntimeUiDesc d{};
    d.items = kItems;
    d.item_count = 5;
    d.get = get;
    d.set = set;
    d.platform = "psx";
    VantroRuntimeUi* ui = vantro_runtime_ui_create(&d);
    vantro_runtime_ui_open(ui);
    vantro_runtime_ui_handle_input(ui, VANTRO_UI_IN_DOWN, 1, 0);
    vantro_runtime_ui_handle_input(ui, VANTRO_UI_IN_CONFIRM, 1, 0);  // into Audio
    vantro_runtime_ui_handle_input(ui, VANTRO_UI_IN_DOWN, 1, 0);     // Mute selected
    const uint64_t rows = vantro_runtime_ui_view_row_count(ui), selected = vantro_runtime_ui_view_selected_row(ui);
    ASSERT_EQ(rows, 3u);
    ASSERT_EQ(selected, 1u);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");

    // Software: 640 x 480 (s = 2); the lit row is the selected one, and every row has text.
    std::vector<uint32_t> px(640 * 480, 0xFF000000u);
    vantro_runtime_ui_render_argb8888(ui, px.data(), 640, 480, 640 * 4);
    // The channels are truncated to bytes, not rounded (0.5 gives 127). The pixels are compared
    // for equality, so this has to agree with the renderer's own conversion.
    const uint32_t lit = 0xFF000000u | uint32_t(th.control_hovered.r * 255) << 16 |
        uint32_t(th.control_hovered.g * 255) << 8 | uint32_t(th.control_hovered.b * 255);
    const uint32_t text =
        0xFF000000u | uint32_t(th.text.r * 255) << 16 | uint32_t(th.text.g * 255) << 8 | uint32_t(th.text.b * 255);
    const uint32_t muted = 0xFF000000u | uint32_t(th.text_muted.r * 255) << 16 | uint32_t(th.text_muted.g * 255) << 8 |
        uint32_t(th.text_muted.b * 255);
    // One more pass than there are rows: k = 3 checks that nothing is lit or written below the
    // last one.
    for (uint64_t k = 0; k < 4; k++) {
        const int top = 76 - 6 + int(k) * 30, label_y = 76 + int(k) * 30;
        EXPECT_EQ(px[size_t(top + 1) * 640 + 90] == lit, k == selected) << k;
        bool label = false;
        for (int y = label_y; y < label_y + 14; y++)
            for (int x = 92; x < 300; x++) label |= px[size_t(y) * 640 + x] == (k == selected ? text : muted);
        EXPECT_EQ(label, k < rows) << k;
    }

    // ImGui: the same labels in the page column, and the selected one on the header fill.
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file no window layout from an earlier run is loaded. The mouse at -FLT_MAX
    // counts as absent, so hovering cannot light another row.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    unsigned char* atlas;
    int aw, ah;
    // The atlas has to be built before NewFrame, and this call builds it, adding the default font
    // if there is none. The texture id is a mere placeholder, since the draw data is read here and
    // not sent to a GPU.
    io.Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
    io.Fonts->SetTexID(ImTextureID(intptr_t(1)));
    ImGui::NewFrame();
    vantro_runtime_ui_render_imgui(ui);
    ImGui::Render();
    const std::vector<TextRun> texts = imgui_texts(ImGui::GetDrawData(), io.Fonts->Fonts[0]);
    auto find = [&](const std::string& s) {
        for (const TextRun& t : texts)
            if (t.text == s) return &t;
        return static_cast<const TextRun*>(nullptr);
    };
    const ImU32 header = ImGui::GetColorU32(
        ImVec4(th.control_hovered.r, th.control_hovered.g, th.control_hovered.b, th.control_hovered.a));
    const auto fills = filled_rows(ImGui::GetDrawData(), header);
    for (uint64_t k = 0; k < rows; k++) {
        VantroRuntimeUiViewRow vr;
        vantro_runtime_ui_view_row(ui, k, &vr);
        const TextRun* t = find(squeeze(vr.label));
        ASSERT_NE(t, nullptr) << vr.label;
        bool on_fill = false;
        // Only the vertical extent is compared: the text must lie wholly between the top and
        // bottom of one fill.
        for (const auto& f : fills) on_fill |= t->y0 >= f.first && t->y1 <= f.second;
        EXPECT_EQ(on_fill, k == selected) << vr.label;
    }
    ImGui::DestroyContext(ctx);
    vantro_runtime_ui_destroy(ui);
}

}  // namespace
