// Draws the launcher's pictures with a few shape primitives (4x4 supersampled
// coverage) and writes them as uncompressed 32-bit TGA files.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Renders ten small pictures and saves each as its own image file. Every picture function starts
// from a transparent Canvas and lays shapes on it in call order, so a later shape covers an
// earlier one. The shape methods mostly just build an inside test; fill samples that test and
// blends the colour into the pixels. Colours stay straight, not premultiplied, floats from 0 to 1
// until save turns them into bytes. main builds all the pictures in memory before it writes the
// first one.
struct Rgba {
    float r, g, b, a;
};

// Pixels are stored row by row from the top left, so (x, y) is px[y * w + x]. They start as
// transparent black, which leaves whatever no shape covers see-through in the file. Shape
// coordinates are in pixels with y growing downward.
struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_, Rgba{0, 0, 0, 0}) {}

    // Paints colour c where inside(x, y) holds, weighted by the covered share of each pixel.
    void fill(const std::function<bool(float, float)>& inside, Rgba c) {
        // The whole canvas is tested for each shape, so a shape needs no bounding box and may hang
        // over the edge.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int hits = 0;
                // The samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel on each axis, so a
                // straight edge at a whole coordinate never splits a pixel.
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
                if (!hits) continue;
                // Coverage scales the alpha: a colour of alpha 0.8 that takes 8 of the 16 samples
                // is blended with 0.4.
                const float a = c.a * hits / 16.0f;
                Rgba& d = px[size_t(y) * w + x];
                // Source-over blending for straight alpha. Alpha 0.5 painted over alpha 0.5 gives
                // 0.75, and the colour becomes a mean weighted 2 to 1 for the new paint.
                const float out = a + d.a * (1 - a);
                // A colour of alpha 0 on a still transparent pixel would divide by zero below.
                if (out <= 0) continue;
                d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
                d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
                d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
                // Stored last, because the three colour lines still need the old alpha.
                d.a = out;
            }
    }
    void circle(float cx, float cy, float r, Rgba c) {
        fill([=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, c);
    }
    // Compares squared distances, which spares a square root; the radii must not be negative, as
    // squaring drops the sign.
    void ring(float cx, float cy, float r0, float r1, Rgba c) {
        fill(
            [=](float x, float y) {
                const float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                return d >= r0 * r0 && d <= r1 * r1;
            },
            c);
    }
    // A point is inside when it lies within r of the rectangle shrunk by r on every side, so only
    // the four corner squares are cut round. r must be at most half the shorter side, or that
    // inner rectangle does not exist.
    void rrect(float x0, float y0, float x1, float y1, float r, Rgba c) {
        fill(
            [=](float x, float y) {
                if (x < x0 || x > x1 || y < y0 || y > y1) return false;
                // With x0 = 20, x1 = 236 and r = 10, x = 23 clamps to 30 while x = 100 stays as it
                // is and adds no distance on this axis.
                const float cx = x < x0 + r ? x0 + r : x > x1 - r ? x1 - r : x;
                const float cy = y < y0 + r ? y0 + r : y > y1 - r ? y1 - r : y;
                return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
            },
            c);
    }
    // A stroke of width t from a to b with round ends.
    void line(float ax, float ay, float bx, float by, float t, Rgba c) {
        fill(
            [=](float x, float y) {
                const float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
                // s is the place of the nearest point along the stroke, 0 at a and 1 at b;
                // clamping it is what rounds the ends. Equal end points take s = 0 and give a dot
                // instead of a division by zero.
                float s = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0;
                s = s < 0 ? 0 : s > 1 ? 1 : s;
                const float px_ = ax + s * dx - x, py_ = ay + s * dy - y;
                // t is the full width, so t = 5 reaches 2.5 pixels to each side, compared as 25 /
                // 4 = 6.25.
                return px_ * px_ + py_ * py_ <= t * t / 4;
            },
            c);
    }
    // pts holds x and y by turns, and the last corner joins back to the first. A point is inside
    // when a ray toward larger x crosses the outline an odd number of times, so the corners may
    // run either way round. The list is captured by reference, which works because fill is done
    // with it before this method returns.
    void polygon(const std::vector<float>& pts, Rgba c) {
        fill(
            [&pts](float x, float y) {
                bool in = false;
                const size_t n = pts.size() / 2;
                for (size_t i = 0, j = n - 1; i < n; j = i++) {
                    const float xi = pts[2 * i], yi = pts[2 * i + 1], xj = pts[2 * j], yj = pts[2 * j + 1];
                    // The half-open test on y counts a corner once where the outline passes
                    // through it. It also skips level edges, so yj - yi is never zero in the
                    // division.
                    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
                }
                return in;
            },
            c);
    }
    // A vertical blend from top to bottom over a rounded rectangle.
    void gradient(float x0, float y0, float x1, float y1, float r, Rgba top, Rgba bottom) {
        // The blend is made of 32 flat bands. Dividing by 31 gives the first band the top colour
        // and the last band the bottom one.
        for (int band = 0; band < 32; ++band) {
            const float t = band / 31.0f;
            const Rgba c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t,
                         top.a + (bottom.a - top.a) * t};
            // A band includes ya but not yb, so no sample belongs to two bands. For a height of
            // 240 each band is 7.5 pixels high.
            const float ya = y0 + (y1 - y0) * band / 32.0f, yb = y0 + (y1 - y0) * (band + 1) / 32.0f;
            fill(
                [=](float x, float y) {
                    if (y < ya || y >= yb || x < x0 || x > x1 || y < y0 || y > y1) return false;
                    const float cx = x < x0 + r ? x0 + r : x > x1 - r ? x1 - r : x;
                    const float cy = y < y0 + r ? y0 + r : y > y1 - r ? y1 - r : y;
                    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
                },
                c);
        }
    }
    // Pixels go out in stored order, which agrees with the top-left origin in the header, so no
    // row is flipped. The header holds each side in two bytes, low byte first, which limits it to
    // 65535.
    bool save(const std::string& path) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        // Uncompressed true colour, 32 bits, 8 alpha bits, top-left origin.
        unsigned char head[18] = {0,
                                  0,
                                  2,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  (unsigned char)(w & 255),
                                  (unsigned char)(w >> 8),
                                  (unsigned char)(h & 255),
                                  (unsigned char)(h >> 8),
                                  32,
                                  0x28};
        std::fwrite(head, 1, 18, f);
        for (const Rgba& p : px) {
            // The clamp keeps the result within a byte, and lround takes the nearest step: 0.5
            // becomes 127.5 and then 128.
            auto byte = [](float v) { return (unsigned char)std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 255); };
            const unsigned char bgra[4] = {byte(p.b), byte(p.g), byte(p.r), byte(p.a)};
            std::fwrite(bgra, 1, 4, f);
        }
        return std::fclose(f) == 0;
    }
};

// The colour parts run from 0 to 255, but alpha runs from 0 to 1.
constexpr Rgba rgb(int r, int g, int b, float a = 1) { return Rgba{r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// A jewel case with a disc showing through, for games without a cover.
Canvas boxart() {
    Canvas c(256, 256);
    c.gradient(20, 8, 236, 248, 10, rgb(58, 66, 92), rgb(24, 28, 42));
    c.rrect(20, 8, 36, 248, 6, rgb(16, 18, 28, 0.8f));
    c.ring(146, 128, 24, 78, rgb(196, 204, 222, 0.9f));
    c.ring(146, 128, 40, 76, rgb(120, 150, 220, 0.35f));
    c.ring(146, 128, 10, 22, rgb(150, 158, 176));
    c.line(90, 74, 124, 100, 5, rgb(255, 255, 255, 0.35f));
    return c;
}

// The console mark: a ring crossed by a bar on a tilted square.
Canvas brand() {
    Canvas c(64, 64);
    c.polygon({32, 2, 62, 32, 32, 62, 2, 32}, rgb(40, 46, 66));
    c.polygon({32, 6, 58, 32, 32, 58, 6, 32}, rgb(70, 120, 220));
    c.ring(32, 32, 8, 14, rgb(236, 240, 250));
    c.line(20, 44, 44, 20, 5, rgb(90, 210, 180));
    return c;
}

// A pad seen from the front; analog adds the two sticks.
Canvas pad(bool sticks) {
    Canvas c(264, 172);
    const Rgba body = rgb(196, 198, 206), shade = rgb(150, 152, 162), dark = rgb(58, 60, 70);
    // Both grips and the box share one opaque colour, so their overlaps vanish and they read as a
    // single outline.
    c.circle(64, 112, 50, body);
    c.circle(200, 112, 50, body);
    c.rrect(30, 34, 234, 118, 40, body);
    c.rrect(44, 20, 96, 40, 10, shade);
    c.rrect(168, 20, 220, 40, 10, shade);
    c.rrect(42, 70, 90, 86, 3, dark);
    c.rrect(58, 54, 74, 102, 3, dark);
    const Rgba face[4] = {rgb(80, 200, 170), rgb(230, 90, 90), rgb(120, 140, 240), rgb(230, 130, 200)};
    const float at[4][2] = {{200, 56}, {222, 78}, {200, 100}, {178, 78}};
    for (int k = 0; k < 4; ++k) {
        c.circle(at[k][0], at[k][1], 11, dark);
        c.circle(at[k][0], at[k][1], 7, face[k]);
    }
    c.rrect(112, 74, 128, 82, 4, dark);
    c.rrect(136, 74, 152, 82, 4, dark);
    if (sticks) {
        c.circle(100, 122, 20, dark);
        c.circle(100, 122, 13, shade);
        c.circle(164, 122, 20, dark);
        c.circle(164, 122, 13, shade);
    }
    return c;
}

// kind picks colour and mark together: 0 a tick, 1 an exclamation mark, 2 a cross, 3 a question
// mark. It must be 0 to 3, as it indexes the four colours.
Canvas verdict(int kind) {
    Canvas c(48, 48);
    const Rgba ring[4] = {rgb(96, 200, 120), rgb(230, 180, 70), rgb(235, 82, 82), rgb(150, 152, 168)};
    c.circle(24, 24, 22, ring[kind]);
    c.circle(24, 24, 18, rgb(22, 26, 36));
    const Rgba mark = ring[kind];
    switch (kind) {
    case 0:
        c.line(14, 25, 21, 32, 5, mark);
        c.line(21, 32, 34, 16, 5, mark);
        break;
    case 1:
        c.line(24, 13, 24, 27, 5, mark);
        c.circle(24, 34, 3, mark);
        break;
    case 2:
        c.line(16, 16, 32, 32, 5, mark);
        c.line(32, 16, 16, 32, 5, mark);
        break;
    default:
        c.ring(24, 19, 4, 8.5f, mark);
        // Painted in the background colour, this wipes the lower left of the ring and leaves the
        // hook of the question mark. It has to come after the ring and before the stem, which it
        // would otherwise cut.
        c.polygon({12, 20, 24, 20, 24, 30, 12, 30}, rgb(22, 26, 36));
        c.line(24, 26, 24, 29, 4.5f, mark);
        c.circle(24, 35, 2.6f, mark);
        break;
    }
    return c;
}

// A memory card with its label and contacts.
Canvas memcard() {
    Canvas c(96, 120);
    c.polygon({8, 4, 74, 4, 88, 18, 88, 116, 8, 116}, rgb(72, 78, 96));
    c.polygon({12, 8, 72, 8, 84, 20, 84, 112, 12, 112}, rgb(104, 112, 136));
    c.rrect(20, 30, 76, 78, 4, rgb(226, 230, 238));
    c.rrect(26, 40, 70, 46, 2, rgb(120, 140, 220));
    c.rrect(26, 54, 58, 58, 2, rgb(150, 156, 172));
    // Six contacts, each 6 wide and 10 apart, run from 20 to 76 and so line up with both sides of
    // the label.
    for (int k = 0; k < 6; ++k) c.rrect(20 + k * 10.0f, 92, 26 + k * 10.0f, 108, 1, rgb(214, 180, 90));
    return c;
}

}  // namespace

// Exit codes are 0 when all files are written, 1 when one cannot be, and 2 for wrong arguments.
// The output folder must already exist, as nothing here creates it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: launcher_art OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    struct Item {
        const char* name;
        Canvas canvas;
    } items[] = {
        {"boxart", boxart()},         {"brand_psx", brand()},      {"pad", pad(false)},
        {"pad_analog", pad(true)},    {"pad_digital", pad(false)}, {"verdict_ok", verdict(0)},
        {"verdict_warn", verdict(1)}, {"verdict_bad", verdict(2)}, {"verdict_none", verdict(3)},
        {"memcard", memcard()},
    };
    // The first failure ends the run; pictures written before it stay in the folder.
    for (const Item& it : items)
        if (!it.canvas.save(out + "/" + it.name + ".tga")) {
            std::fprintf(stderr, "launcher_art: cannot write %s/%s.tga\n", out.c_str(), it.name);
            return 1;
        }
    return 0;
}
