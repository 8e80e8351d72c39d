// The launcher's files and looks: asset names to paths, the fixed set of
// pictures the screens draw, the font atlas (the system's fonts, ImGui's own
// when none is installed), the theme as ImGui style, and the display scale.
#include <SDL.h>
#include <imgui/imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/look/launcher_cover.h"
#include "launcher/look/launcher_emoji.h"
#include "launcher/app/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/look/launcher_assets.h"
#include "platform/plat_file.h"
#include "common/log.h"

// The pictures the screens draw, filled by launcher_textures_load and emptied by
// launcher_textures_free. A blank slot has an id of 0. A picture added here also needs a line in
// both of those functions, or its texture is never loaded or never released. cover_show may later
// swap g_boxart for the downloaded cover.
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_verdict_ok, g_verdict_warn,
    g_verdict_bad, g_verdict_none, g_memcard;

namespace {

bool s_logged = false;

// Tests by really opening the file for reading, so a file that exists but is denied to this user
// counts as absent. An empty path is turned away before any open.
bool readable(const std::string& path) {
    if (path.empty()) return false;
    std::FILE* f = plat_file_fopen_read(path.c_str());
    if (f) std::fclose(f);
    return f != nullptr;
}

// The first of the candidates that can be read: the launcher's own copy
// under assets/fonts, then the fonts Debian's packages install.
std::string first_font(std::initializer_list<std::string> candidates) {
    for (const std::string& c : candidates)
        if (readable(c)) return c;
    // The empty string means no candidate could be read. apply_scale relies on that: an empty base
    // font selects ImGui's own, and an empty merge font is skipped.
    return "";
}

// The old texture is released and the slot blanked before the load, so a file that cannot be read
// leaves id 0 and not a stale handle. launcher_textures_load tests that id to choose the fallback
// brand.
void load_slot(const std::string& path, LauncherTexture* slot) {
    launcher_texture_free(slot);
    *slot = LauncherTexture{};
    launcher_texture_load(path.c_str(), slot);
}

// The pad rule: 32-bit TGA and PNG keep their alpha; 24-bit art gets a key colour.
void load_pad(const char* name, LauncherTexture* slot) {
    launcher_texture_free(slot);
    *slot = LauncherTexture{};
    // The slot is already cleared at this point, so a profile without an analog or digital picture
    // ends with a blank slot and not with the previous profile's art.
    if (!name || !*name) return;
    const std::string path = asset((std::string("assets/img/") + name).c_str());
    unsigned char head[18] = {};
    bool plain = false;
    if (std::FILE* f = plat_file_fopen_read(path.c_str())) {
        const size_t n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
        static const unsigned char kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        // Eighteen bytes is the length of a TGA header, whose byte 16 holds the bits per pixel; 32
        // means the art carries its own alpha. A shorter or unopened file leaves plain false and
        // goes to the colour-key loader, which fails on a missing file and leaves the slot blank.
        plain = n == sizeof head && (!std::memcmp(head, kPng, 8) || head[16] == 32);
    }
    if (plain) launcher_texture_load(path.c_str(), slot);
    else launcher_texture_load_colorkey(path.c_str(), slot, 24);
}

ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace

// Turns a name into a path in one of three ways: absolute names pass through, a configured assets
// directory is the base if there is one, and otherwise the program's own folder is. With a base of
// /opt/game/assets, "assets/img/pad.tga" gives /opt/game/assets/img/pad.tga, while "extra/a.tga"
// gives /opt/game/extra/a.tga. A null name is treated as empty.
std::string asset(const char* name) {
    std::string n = name ? name : "";
    for (char& c : n)
        if (c == '\\') c = '/';
    // This runs after backslashes have become slashes, so C:\art and C:/art are both seen as
    // absolute. A drive without a slash, such as C:art, is not.
    const bool absolute = (!n.empty() && n[0] == '/') ||
        (n.size() > 2 && ((n[0] >= 'a' && n[0] <= 'z') || (n[0] >= 'A' && n[0] <= 'Z')) && n[1] == ':' && n[2] == '/');
    if (absolute) return n;
    const char* dir = launcher_backend_assets_directory();
    if (dir && *dir) {
        char resolved[4096];
        // When the configured directory cannot be resolved the name goes back unchanged, which
        // leaves it relative to the working directory.
        if (!launcher_assets_dir_resolve(dir, resolved, sizeof resolved)) return n;
        std::string base = resolved;
        if (n.rfind("assets/", 0) == 0) return base + "/" + n.substr(7);
        // Names outside assets/ are taken to lie beside the assets folder, so the last component
        // of the base is cut off. A base with no slash has its parent at ".".
        const size_t cut = base.find_last_of('/');
        return (cut == std::string::npos ? std::string(".") : base.substr(0, cut)) + "/" + n;
    }
    std::string folder;
    // SDL allocates this string and the caller must release it with SDL_free. It can be null, and
    // then the name stays relative to the working directory.
    if (char* b = SDL_GetBasePath()) {
        folder = b;
        SDL_free(b);
    }
    for (char& c : folder)
        if (c == '\\') c = '/';
    if (!folder.empty() && !n.empty() && folder.back() != '/') folder += '/';
    return folder + n;
}

// Decodes to RGBA in memory, uploads, then frees the decoded pixels whether or not the upload
// worked. If decoding fails, *out is not touched, so callers blank the slot beforehand.
bool launcher_texture_load(const char* path, LauncherTexture* out) {
    LauncherImage img{};
    if (!out || !launcher_image_load_rgba(path, &img)) return false;
    const bool ok = launcher_texture_from_image(&img, out);
    launcher_image_free(&img);
    return ok;
}

bool launcher_texture_load_colorkey(const char* path, LauncherTexture* out, int tolerance) {
    LauncherImage img{};
    if (!out || !launcher_image_load_rgba(path, &img)) return false;
    // The top-left pixel is the key; every pixel within the tolerance on each channel goes clear.
    const uint8_t key[3] = {img.pixels[0], img.pixels[1], img.pixels[2]};
    for (size_t i = 0, n = size_t(img.width) * img.height; i < n; ++i) {
        uint8_t* p = img.pixels + i * 4;
        bool near = true;
        // Compares before subtracting to get the absolute difference. With a key of 255,0,255 and
        // a tolerance of 24, the pixel 240,10,250 differs by 15, 10 and 5 and is cleared;
        // 220,0,255 differs by 35 in red and stays.
        for (int c = 0; c < 3; ++c) near = near && (p[c] > key[c] ? p[c] - key[c] : key[c] - p[c]) <= tolerance;
        if (near) p[3] = 0;
    }
    const bool ok = launcher_texture_from_image(&img, out);
    launcher_image_free(&img);
    return ok;
}

// Swaps the downloaded cover in for the box art if a valid one is on disk. user_dir must end with
// a separator, because the file name is appended directly to it.
void cover_show(LauncherModel* m) {
    if (!m || !m->user_dir[0]) return;
    // The path is stored before the file is checked, since it is also the destination of a later
    // download: launcher_model_cover_offered refuses while cover_path is empty.
    std::snprintf(m->cover_path, sizeof m->cover_path, "%slauncher-cover.jpg", m->user_dir);
    if (!launcher_cover_check_file(m->cover_path, nullptr, nullptr)) return;
    // Loaded into a local first, so a picture that fails to decode leaves the current box art in
    // place. Only after success is the old texture freed and ownership moved to g_boxart.
    LauncherTexture cover{};
    if (!launcher_texture_load(m->cover_path, &cover)) return;
    launcher_texture_free(&g_boxart);
    g_boxart = cover;
    m->have_cover = 1;
}

// Fills every picture slot for the model's profile, which may be null; the defaults then apply.
// Box art has to come before cover_show, because load_slot would otherwise free the cover just
// shown.
void launcher_textures_load(LauncherModel* m) {
    const SystemProfile* prof = m->profile;
    const char* boxart = m->game.boxart_path && *m->game.boxart_path ? m->game.boxart_path : "assets/img/boxart.tga";
    load_slot(asset(boxart), &g_boxart);
    if (prof && !std::strcmp(prof->key, "psx")) cover_show(m);
    load_pad(prof && prof->pad_image && *prof->pad_image ? prof->pad_image : "pad.tga", &g_pad);
    load_pad(prof ? prof->pad_image_analog : nullptr, &g_pad_analog);
    load_pad(prof ? prof->pad_image_digital : nullptr, &g_pad_digital);
    load_slot(asset("assets/img/brand_game.tga"), &g_brand);
    // A brand picture belonging to the game wins. Only when it did not load is the profile's mark
    // tried, and brand_mark.tga when the profile names none.
    if (!g_brand.id) {
        const char* b = prof && prof->brand_image && *prof->brand_image ? prof->brand_image : "brand_mark.tga";
        load_slot(asset((std::string("assets/img/") + b).c_str()), &g_brand);
    }
    if (prof && prof->wordmark_image && *prof->wordmark_image)
        load_slot(asset((std::string("assets/img/") + prof->wordmark_image).c_str()), &g_wordmark);
    load_slot(asset("assets/img/verdict_ok.tga"), &g_verdict_ok);
    load_slot(asset("assets/img/verdict_warn.tga"), &g_verdict_warn);
    load_slot(asset("assets/img/verdict_bad.tga"), &g_verdict_bad);
    load_slot(asset("assets/img/verdict_none.tga"), &g_verdict_none);
    load_slot(asset("assets/img/memcard.tga"), &g_memcard);
    // A missing flag sheet is only logged. vantro_emoji_render then finds no cell for a flag and
    // tries the colour font.
    if (!vantro_emoji_flags_load(asset("assets/img/flags.png").c_str()))
        PSX_W(VUI, "no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void launcher_textures_free(void) {
    LauncherTexture* all[] = {&g_boxart,     &g_pad,          &g_pad_analog,  &g_pad_digital,  &g_brand,  &g_wordmark,
                              &g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard};
    for (LauncherTexture* t : all) {
        // Blanking after the free makes a second call harmless and lets launcher_textures_load
        // fill the slots again.
        launcher_texture_free(t);
        *t = LauncherTexture{};
    }
    launcher_emoji_text_forget();
}

// Searches the disk afresh on each call, so a changed assets directory takes effect the next time
// launcher_ui_apply_scale runs.
LauncherFontPaths launcher_font_paths(void) {
    LauncherFontPaths f;
    f.base = first_font({asset("assets/fonts/LatoLatin-Regular.ttf"), "/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    f.japanese = first_font({asset("assets/fonts/NotoSansJP-Subset.ttf"),
                             "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
                             "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"});
    f.symbols = first_font({asset("assets/fonts/NotoSansSymbols2-Regular.ttf"),
                            "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    f.emoji = first_font({asset("assets/fonts/OpenMoji-black-glyf.ttf")});
    return f;
}

// Rebuilds the whole font atlas and style for a content scale. It needs a live ImGui context and
// an initialised OpenGL backend. The order matters: clear, add the base font, merge the others
// into it, build, then replace the texture.
void apply_scale(const LauncherTheme* t, float scale, const LauncherFontPaths& fonts) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const float density = scale > 0 ? scale : 1.0f;
    const float size = t->font_size > 0 ? t->font_size : 18.0f;
    // Pairs of first and last code point, ended by 0. They are static because ImGui keeps the
    // pointer and reads the ranges when the atlas is built.
    static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    // Symbols within the basic plane (the atlas holds 16-bit code points).
    static const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                            0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    ImFontConfig base;
    base.OversampleH = base.OversampleV = 2;
    base.RasterizerMultiply = 1.0f;
    ImFont* font = nullptr;
    // Glyphs are rasterised at the content scale and drawn at layout size, so text stays sharp.
    if (!fonts.base.empty()) font = io.Fonts->AddFontFromFileTTF(fonts.base.c_str(), size * density, &base, kRanges);
    if (!font) {
        ImFontConfig def;
        def.SizePixels = size * density;
        font = io.Fonts->AddFontDefault(&def);
    }
    // Adds glyphs to the font added just before, so a base font must already exist. A glyph that
    // is already present is kept: Latin letters stay with the base font although the Japanese
    // ranges include them, and symbols win over emoji. Readability is tested first because ImGui
    // asserts when the file cannot be opened.
    auto merge = [&](const std::string& path, const ImWchar* ranges, bool snap) {
        if (!readable(path)) return;
        ImFontConfig c;
        c.MergeMode = true;
        c.OversampleH = c.OversampleV = 2;
        c.PixelSnapH = snap;
        io.Fonts->AddFontFromFileTTF(path.c_str(), size * density, &c, ranges);
    };
    merge(fonts.japanese, io.Fonts->GetGlyphRangesJapanese(), false);
    merge(fonts.symbols, kSymbolRanges, true);
    merge(fonts.emoji, kSymbolRanges, true);
    // Undoes the enlargement for layout: size 18 at scale 1.5 is rasterised at 27 and multiplied
    // by 1/1.5, which gives 18 again.
    io.FontGlobalScale = 1.0f / density;
    io.Fonts->Build();
    // Logged once per run, as this function runs again on each change of scale. Asking for the
    // backend name may render a test glyph, and the flags part tells only what was loaded by the
    // first call.
    if (!s_logged) {
        s_logged = true;
        PSX_I(VUI, "color emoji backend: %s; flags: %s\n", vantro_emoji_backend_name(),
              vantro_emoji_flags_available() ? "bundled sheet" : "provider");
    }
    // The texture on the GPU still holds the old atlas, so it has to be replaced after the build
    // or text would be drawn with wrong glyph coordinates.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    // Starts from a fresh style and assigns it whole at the end, so nothing of an earlier theme
    // remains. The spacings are not multiplied by the scale, because layout is in logical units.
    ImGuiStyle st;
    ImGui::StyleColorsDark(&st);
    ImVec4* c = st.Colors;
    c[ImGuiCol_Text] = col(t->text);
    c[ImGuiCol_TextDisabled] = col(t->text_muted);
    c[ImGuiCol_WindowBg] = col(t->background);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = col(t->panel);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = col(t->border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = col(t->control);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = col(t->control_hovered);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = col(t->accent);
    c[ImGuiCol_NavHighlight] = col(t->focus_ring);
    c[ImGuiCol_Tab] = col(t->control);
    c[ImGuiCol_TabHovered] = col(t->control_hovered);
    c[ImGuiCol_TabActive] = col(t->accent_dim);
    c[ImGuiCol_SliderGrab] = col(t->accent);
    c[ImGuiCol_PlotHistogram] = col(t->accent);
    st.WindowPadding = ImVec2(t->space_l, t->space_l);
    st.FramePadding = ImVec2(t->space_m, t->space_s);
    st.ItemSpacing = ImVec2(t->space_m, t->space_s);
    st.WindowRounding = st.ChildRounding = t->radius_large;
    st.FrameRounding = st.GrabRounding = t->radius_small;
    st.ChildBorderSize = st.FrameBorderSize = 1;
    ImGui::GetStyle() = st;
}

// Gives ImGui the logical size for layout and the ratio to real pixels for drawing: 1280x720
// logical on 2560x1440 pixels gives a scale of 2. The early return also keeps the divisions below
// from dividing by zero.
void apply_logical_display(LauncherPlatform* p) {
    if (!p || !p->window || p->logical_width <= 0 || p->logical_height <= 0) return;
    ImGuiIO& io = ImGui::GetIO();
    if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
        // A zero display size makes the OpenGL backend skip drawing while the window is minimised.
        io.DisplaySize = ImVec2(0, 0);
        return;
    }
    io.DisplaySize = ImVec2(float(p->logical_width), float(p->logical_height));
    io.DisplayFramebufferScale =
        ImVec2(float(p->pixel_width) / float(p->logical_width), float(p->pixel_height) / float(p->logical_height));
}

namespace {

std::string s_assets_dir;

}  // namespace

void launcher_backend_set_assets_directory(const char* dir) { s_assets_dir = dir ? dir : ""; }
// The pointer refers to the stored string and is good only until the directory is set again. An
// empty string means asset falls back to the program's folder.
const char* launcher_backend_assets_directory(void) { return s_assets_dir.c_str(); }

void launcher_ui_apply_scale(const LauncherTheme* theme, float scale) {
    g_th = theme;
    apply_scale(theme, scale, launcher_font_paths());
}

void launcher_ui_draw_background(const LauncherTheme* theme, float width, float height) {
    g_th = theme;
    draw_crt_background(ImVec2(0, 0), ImVec2(width, height));
}
