// Bezel artwork from the chosen image file: read whole, decoded to RGBA and
// handed to the present code. A missing or broken file is logged and the
// run goes on without a bezel.
#include <stb/stb_image.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/plat_path.h"
#include "present/opengl/gl_present.h"
#include "platform/plat_file.h"

namespace {

struct StbFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

bool read_whole(const std::string& path, std::vector<unsigned char>* out) {
    FILE* f = plat_file_fopen_read(path.c_str());
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size > 0 && size < (1L << 30) && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out->resize(size_t(size));
        ok = std::fread(out->data(), 1, out->size(), f) == out->size();
    }
    std::fclose(f);
    return ok;
}

}  // namespace

extern "C" int gl_present_load_bezel_artwork(const char* path) {
    if (!path || !*path) return 0;
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(plat_path_executable_dir()) / p;
    std::vector<unsigned char> bytes;
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, StbFree> px;
    if (read_whole(p.string(), &bytes))
        px.reset(stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4));
    if (!px || w <= 0 || h <= 0 || !gl_renderer_set_bezel(px.get(), w, h) || !gl_renderer_has_bezel()) {
        std::printf("psxvantro: bezel artwork not loaded: %s\n", p.string().c_str());
        return 0;
    }
    std::printf("psxvantro: bezel artwork %dx%d from %s\n", w, h, p.string().c_str());
    return 1;
}
