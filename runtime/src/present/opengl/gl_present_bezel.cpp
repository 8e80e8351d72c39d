// Bezel artwork from the chosen image file: read whole, decoded to RGBA and
// handed to the present code. A missing or broken file is logged and the
// run goes on without a bezel.
#include <stb/stb_image.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "enhance/hdtex/hdtex_image.h"
#include "platform/plat_path.h"
#include "present/opengl/gl_present.h"
#include "platform/plat_file_read.h"
#include "common/log.h"

namespace {

struct StbFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

}  // namespace

extern "C" int gl_present_load_bezel_artwork(const char* path) {
    if (!path || !*path) return 0;
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(plat_path_executable_dir()) / p;
    std::vector<unsigned char> bytes;
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, StbFree> px;
    // An empty file or one of a gigabyte or more is no artwork.
    const PlatReadOptions opt{.max_bytes = (uint64_t(1) << 30) - 1, .report_refusal = true};
    // A JPEG whose Huffman tables the decoder would overrun is refused first, as texture packs refuse it.
    if (plat_file_read_all(p.c_str(), &bytes, opt) && !bytes.empty() &&
        texture_jpeg_tables_usable(bytes.data(), bytes.size()))
        px.reset(stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4));
    if (!px || w <= 0 || h <= 0 || !gl_renderer_set_bezel(px.get(), w, h) || !gl_renderer_has_bezel()) {
        PSX_I(MAIN, "bezel artwork not loaded: %s\n", p.string().c_str());
        return 0;
    }
    PSX_I(MAIN, "bezel artwork %dx%d from %s\n", w, h, p.string().c_str());
    return 1;
}
