// Text whose emoji runs are drawn as colour pictures from the emoji renderer,
// each run's picture made once and kept as a texture while the window lives.
#include <imgui/imgui.h>

#include <cstring>
#include <map>
#include <string>

#include "launcher/look/launcher_emoji.h"
#include "launcher/look/launcher_images.h"
#include "launcher/app/launcher_screens.h"

namespace {

std::map<std::string, LauncherTexture> s_runs;

const LauncherTexture* run_texture(const std::string& run, int size) {
    auto it = s_runs.find(run);
    if (it != s_runs.end()) return it->second.id ? &it->second : nullptr;
    LauncherTexture tex{};
    EmojiImage img{};
    if (vantro_emoji_render(run.data(), run.size(), size, &img)) {
        const LauncherImage pic{img.pixels, img.width, img.height};
        if (!launcher_texture_from_image(&pic, &tex)) tex = LauncherTexture{};
    }
    vantro_emoji_free(&img);
    // A run that cannot be drawn is remembered too, so it is not tried every frame.
    return (s_runs[run] = tex).id ? &s_runs[run] : nullptr;
}

}  // namespace

void launcher_emoji_text(const char* text, uint32_t colour) {
    if (!text) return;
    const size_t len = std::strlen(text);
    const ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    const float h = ImGui::GetTextLineHeight();
    size_t at = 0, start = 0, run = 0;
    bool first = true;
    const auto words = [&](size_t from, size_t to) {
        if (to <= from) return;
        if (!first) ImGui::SameLine(0, 0);
        ImGui::PushStyleColor(ImGuiCol_Text, c);
        ImGui::TextUnformatted(text + from, text + to);
        ImGui::PopStyleColor();
        first = false;
    };
    while (vantro_emoji_scan(text, len, at, &start, &run)) {
        words(at, start);
        const LauncherTexture* tex = run_texture(std::string(text + start, run), int(h));
        if (tex) {
            if (!first) ImGui::SameLine(0, 0);
            ImGui::Image((ImTextureID)(intptr_t)tex->id, ImVec2(h * float(tex->width) / float(tex->height), h));
            first = false;
        } else {
            words(start, start + run);
        }
        at = start + run;
    }
    words(at, len);
    if (first) ImGui::TextUnformatted("");
}

void launcher_emoji_text_forget(void) {
    for (auto& [run, tex] : s_runs) launcher_texture_free(&tex);
    s_runs.clear();
}
