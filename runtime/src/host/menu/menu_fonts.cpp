#include "host/menu/menu_fonts.h"

#include <imgui.h>
#include <unistd.h>

namespace {

// Found at run time: fonts-dejavu-core, else any packaged Noto Sans.
const char* const kMenuFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

// Latin with the punctuation the menus' texts use (dashes, quotes, ellipsis, bullets) and arrows.
const ImWchar kMenuGlyphs[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2030, 0x205E, 0x2190, 0x21FF, 0};

}  // namespace

int menu_fonts_build(ImGuiIO& io, float scale) {
    for (const char* path : kMenuFonts)
        if (::access(path, R_OK) == 0 && io.Fonts->AddFontFromFileTTF(path, 18.0f * scale, nullptr, kMenuGlyphs))
            return 1;
    ImFontConfig cfg;
    cfg.SizePixels = 13.0f * scale;
    io.Fonts->AddFontDefault(&cfg);
    return 0;
}
