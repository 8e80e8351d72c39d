/*
 * Reads picture files into RGBA memory, draws the disc icon in code, and hands either to OpenGL as
 * a texture. A LauncherImage owns its pixels until launcher_image_free, and making a texture from
 * it does not take them over, so image and texture are released separately. Loading checks the
 * size limits before decoding and leaves the reason for a size refusal in one shared buffer, which
 * stays until the next such refusal.
 */
#include "launcher/look/launcher_images.h"

#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/platform/launcher_gl.h"
#include "common/log.h"

namespace {
char s_refusal[1280] = "";
}  // namespace

const char* launcher_image_last_refusal() { return s_refusal; }

bool launcher_image_load_rgba(const char* path, LauncherImage* out) {
    if (!out) return false;
    std::memset(out, 0, sizeof *out);
    int w = 0, h = 0, n = 0;
    // The header first, so a file claiming a huge picture is refused unread.
    if (!path || !stbi_info(path, &w, &h, &n) || w <= 0 || h <= 0) return false;
    // The texture limit is known once the launcher's GL entry points are loaded.
    GLint most = 0;
    // If the entry point is not loaded yet, most stays 0 and the side limit is skipped; the pixel
    // limit still holds.
    if (glGetIntegerv) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
    // Widened to 64 bits before multiplying, so a huge header cannot overflow int. 4096x4096 is
    // exactly the limit and passes.
    if (int64_t(w) * h > kLauncherImageMaxPixels || (most > 0 && (w > most || h > most))) {
        // Said once per file: the screens ask for a picture every frame.
        static char last[1024];
        const char* slash = std::strrchr(path, '/');
        std::snprintf(s_refusal, sizeof s_refusal,
                      "%s is %dx%d, larger than the launcher shows (at most %lld pixels, %d a side); it is not shown",
                      slash ? slash + 1 : path, w, h, static_cast<long long>(kLauncherImageMaxPixels), int(most));
        if (std::strncmp(last, path, sizeof last - 1)) {
            std::snprintf(last, sizeof last, "%s", path);
            // The folder part is printed first because s_refusal starts with the bare file name;
            // together they give the full path.
            PSX_I(NONE, "vantro-ui: %.*s%s\n", slash ? int(slash + 1 - path) : 0, path, s_refusal);
        }
        return false;
    }
    stbi_uc* px = stbi_load(path, &w, &h, &n, 4);
    if (!px) return false;
    out->pixels = px;
    out->width = w;
    out->height = h;
    return true;
}

bool launcher_image_draw_icon(int32_t size, LauncherImage* out) {
    if (!out || size <= 0 || size > 1024) return false;
    out->pixels = static_cast<uint8_t*>(std::malloc(size_t(size) * size * 4));
    if (!out->pixels) return false;
    out->width = out->height = size;
    // For size 256 the centre is 127.5, the rim radius about 120.3 and the hole radius about 23.
    const float c = (size - 1) * 0.5f, outer = size * 0.47f, hole = size * 0.09f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = out->pixels + (size_t(y) * size + x) * 4;
            float dx = x - c, dy = y - c, r = std::sqrt(dx * dx + dy * dy);
            float ang = std::atan2(dy, dx);
            bool on = r <= outer && r >= hole;
            // A silver disc with a soft rainbow sheen that turns with the angle.
            p[0] = uint8_t(on ? 170 + 60 * std::cos(ang * 2.0f) : 0);
            // The three channels are shifted by about a third of a cycle each. Red and green stay
            // within 110 to 230 and blue within 130 to 250, so the casts cannot overflow.
            p[1] = uint8_t(on ? 170 + 60 * std::cos(ang * 2.0f + 2.1f) : 0);
            p[2] = uint8_t(on ? 190 + 60 * std::cos(ang * 2.0f + 4.2f) : 0);
            // The outermost pixel of the rim is half transparent, which softens the edge.
            p[3] = on ? (r > outer - 1.0f ? 128 : 255) : 0;
        }
    return true;
}

void launcher_image_free(LauncherImage* img) {
    if (!img) return;
    std::free(img->pixels);
    img->pixels = nullptr;
    img->width = img->height = 0;
}

bool launcher_texture_from_image(const LauncherImage* img, LauncherTexture* out) {
    if (!img || !img->pixels || !out) return false;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id) return false;
    glBindTexture(GL_TEXTURE_2D, id);
    // Without mipmaps the default minifying filter would leave the texture incomplete, so a plain
    // linear one is set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->width, img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img->pixels);
    out->id = id;
    out->width = img->width;
    out->height = img->height;
    return true;
}

void launcher_texture_free(LauncherTexture* tex) {
    // An id of 0 means no texture, so freeing twice does nothing.
    if (!tex || !tex->id) return;
    GLuint id = tex->id;
    glDeleteTextures(1, &id);
    tex->id = 0;
}
