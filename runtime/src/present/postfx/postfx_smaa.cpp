// The SMAA lookup tables, generated here, and the three SMAA passes.
//
// Area table (160 x 560, two bytes a texel): for a pixel on an edge run,
// how much of it the neighbour across the edge covers once the aliased
// staircase is replaced by a line. Columns 0..79 hold the orthogonal
// patterns: a 5 x 5 grid of 16 x 16 blocks, block (e1, e2) for the crossing
// codes at the run's two ends (0 none, 1 crossing on the far side of the
// edge, 3 on the near side, 4 both), texel (i, j) for distances i^2 and j^2
// pixels to the ends (distances are stored square-rooted, so a bilinear
// lookup covers long runs). Each end with a single crossing bends the line
// half a pixel towards that side and brings it back to the edge at the
// run's middle; no crossing or both keeps it on the edge. Red is the share
// of the near pixel taken from across, green the far pixel's share. The
// seven 80-row bands are the line shifted by the sub-sample offsets; only
// the first is read without sub-sample indices. Columns 80..159 belong to
// diagonal patterns, which these passes do not detect: they stay 0.
//
// Search table (64 x 16, one byte): one bilinear fetch of the edge surface
// a quarter texel from the nearer of two pixels along a run gives each of
// the pair's edge flags (green) and crossing flags (red) its own weight,
// 3/4 and 1/4, so the value decodes to four bits. The table answers how many
// of the two pixels continue the run (0, 1, 2) and whether the search goes
// on, as (count + 3 * go_on) * 40.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "present/postfx/postfx_preset.h"

namespace {

constexpr double kOffsets[7] = {0.0, -0.25, 0.25, -0.125, 0.125, -0.375, 0.375};

// Height of the reconstructed line at x along a run covering [-d1, d2 + 1]
// (the current pixel is [0, 1]); positive bends to the far side.
double line_height(double x, int e1, int e2, double d1, double d2) {
    const auto bend = [](int e) { return e == 1 ? 0.5 : e == 3 ? -0.5 : 0.0; };
    const double left = -d1, right = d2 + 1, mid = (left + right) / 2;
    if (x <= mid) return bend(e1) * (mid - x) / (mid - left);
    return bend(e2) * (x - mid) / (right - mid);
}

void area_of(int e1, int e2, double d1, double d2, double offset, double* near_share, double* far_share) {
    constexpr int kSteps = 128;  // the kink at the middle falls on a sample boundary
    double n = 0, f = 0;
    for (int k = 0; k < kSteps; k++) {
        const double x = (k + 0.5) / kSteps;
        double h = line_height(x, e1, e2, d1, d2);
        if (h != 0) h += offset;
        if (h > 0) f += h;
        if (h < 0) n += -h;
    }
    *near_share = n / kSteps;
    *far_share = f / kSteps;
}

uint8_t byte_of(double v) {
    const double c = std::fmin(std::fmax(v, 0.0), 1.0);
    return uint8_t(std::lround(c * 255));
}

int quantise(double v) {  // nearest of 0, 1/4, 3/4, 1 as two bits: near (3/4) and far (1/4)
    const double levels[4] = {0, 0.25, 0.75, 1};
    int best = 0;
    for (int i = 1; i < 4; i++)
        if (std::fabs(v - levels[i]) < std::fabs(v - levels[best])) best = i;
    return best;  // bit 1: near, bit 0: far
}

}  // namespace

extern "C" {

void pfx_smaa_area_table(uint8_t* out) {
    std::memset(out, 0, 160 * 560 * 2);
    for (int band = 0; band < 7; band++)
        for (int e1 = 0; e1 < 5; e1++)
            for (int e2 = 0; e2 < 5; e2++)
                for (int j = 0; j < 16; j++)
                    for (int i = 0; i < 16; i++) {
                        double n = 0, f = 0;
                        area_of(e1, e2, double(i) * i, double(j) * j, kOffsets[band], &n, &f);
                        const int x = e1 * 16 + i, y = band * 80 + e2 * 16 + j;
                        out[(y * 160 + x) * 2] = byte_of(n);
                        out[(y * 160 + x) * 2 + 1] = byte_of(f);
                    }
}

void pfx_smaa_search_table(uint8_t* out) {
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 64; x++) {
            const int edges = quantise(y / 15.0), cross = quantise(x / 63.0);
            const bool near_edge = edges & 2, far_edge = edges & 1, near_cross = cross & 2, far_cross = cross & 1;
            int count = 0, go_on = 0;
            if (near_edge) {
                count = near_cross || !far_edge ? 1 : 2;
                go_on = count == 2 && !far_cross;
            }
            out[y * 64 + x] = uint8_t((count + 3 * go_on) * 40);
        }
}

}  // extern "C"

namespace {

// Luma edges: a pixel marks its left (red) and top (green) edge where the
// luma step is over the threshold and not much smaller than the largest
// step around it (local contrast adaptation).
const char* kSmaaEdges = R"(
float lum(vec2 uv) { return dot(texture(u_tex, uv).rgb, vec3(0.2126, 0.7152, 0.0722)); }
void main() {
    vec2 dx = vec2(u_rcp.x, 0.0), dy = vec2(0.0, u_rcp.y);
    float l = lum(v_uv);
    float ll = lum(v_uv - dx), lt = lum(v_uv + dy);
    vec2 d = abs(vec2(l - ll, l - lt));
    vec2 e = step(vec2(0.1), d);
    if (e.x + e.y == 0.0) { o = vec4(0.0); return; }
    float lr = lum(v_uv + dx), lb = lum(v_uv - dy);
    float lll = lum(v_uv - 2.0 * dx), ltt = lum(v_uv + 2.0 * dy);
    float m = max(max(d.x, d.y), max(max(abs(l - lr), abs(l - lb)), max(abs(ll - lll), abs(lt - ltt))));
    e *= step(vec2(m), 2.0 * d);
    o = vec4(e, 0.0, 1.0);
}
)";

// Blending weights: along each marked edge, search both ways for the run's
// ends two pixels a fetch (the search table decodes the fetch), read the
// crossing edges at the ends and look the pixel's shares up in the area table.
const char* kSmaaWeights = R"(
ivec2 clampi(ivec2 p) { return clamp(p, ivec2(0), ivec2(u_size) - 1); }
vec2 edge_at(ivec2 p) { return texelFetch(u_edges, clampi(p), 0).rg; }
// Decodes one search fetch: x the pixels that continue the run, y 1 to go on.
ivec2 decode(float edges, float cross) {
    vec2 uv = vec2(cross * 63.0 + 0.5, edges * 15.0 + 0.5) / vec2(64.0, 16.0);
    int k = int(floor(texture(u_search, uv).r * 255.0 / 40.0 + 0.5));
    return k >= 5 ? ivec2(2, 1) : ivec2(k, 0);
}
// A fetch a quarter texel from pixel a toward pixel b (b = a + step).
vec2 pair(ivec2 a, ivec2 step) {
    vec2 c = vec2(a) + 0.5 + 0.25 * vec2(step);
    return texture(u_edges, c / u_size).rg;
}
int run(ivec2 p, ivec2 step, bool horizontal, bool cross_shift) {
    int d = 0;
    for (int i = 0; i < 16; i++) {
        ivec2 a = p + step * (d + 1);
        vec2 f = pair(a, step);
        float edges = horizontal ? f.g : f.r;
        // The crossing on a pixel's far side: its own flag going left or
        // down the other way round, the next pixel's flag going right or up.
        vec2 fc = cross_shift ? pair(a + step, step) : f;
        float cross = horizontal ? fc.r : fc.g;
        ivec2 r = decode(edges, cross);
        d += r.x;
        if (r.y == 0) break;
    }
    return d;
}
vec2 area(int e1, int e2, int d1, int d2) {
    vec2 t = vec2(16.0 * float(e1), 16.0 * float(e2)) + sqrt(vec2(float(d1), float(d2))) + 0.5;
    return texture(u_area, t / vec2(160.0, 560.0)).rg;
}
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 e = edge_at(p);
    vec4 w = vec4(0.0);
    if (e.g > 0.5) {  // top edge: a horizontal run between rows p.y and p.y + 1
        int d1 = run(p, ivec2(-1, 0), true, false), d2 = run(p, ivec2(1, 0), true, true);
        ivec2 l = p - ivec2(d1, 0), r = p + ivec2(d2 + 1, 0);
        int e1 = int(edge_at(l + ivec2(0, 1)).r > 0.5) + 3 * int(edge_at(l).r > 0.5);
        int e2 = int(edge_at(r + ivec2(0, 1)).r > 0.5) + 3 * int(edge_at(r).r > 0.5);
        w.rg = area(e1, e2, d1, d2);
    }
    if (e.r > 0.5) {  // left edge: a vertical run between columns p.x - 1 and p.x
        int d1 = run(p, ivec2(0, -1), false, true), d2 = run(p, ivec2(0, 1), false, false);
        ivec2 b = p - ivec2(0, d1 + 1), t = p + ivec2(0, d2);
        int e1 = int(edge_at(b - ivec2(1, 0)).g > 0.5) + 3 * int(edge_at(b).g > 0.5);
        int e2 = int(edge_at(t - ivec2(1, 0)).g > 0.5) + 3 * int(edge_at(t).g > 0.5);
        w.ba = area(e1, e2, d1, d2);
    }
    o = w;
}
)";

// Neighbourhood blending: each pixel mixes with its neighbours by the
// shares of the edges around it, in the stronger direction only.
const char* kSmaaBlend = R"(
void main() {
    ivec2 q = ivec2(gl_FragCoord.xy) - u_org;
    ivec2 hi = ivec2(u_size) - 1;
    vec4 wq = texelFetch(u_blend, q, 0);
    float top = wq.r, left = wq.b;
    float bottom = texelFetch(u_blend, clamp(q - ivec2(0, 1), ivec2(0), hi), 0).g;
    float right = texelFetch(u_blend, clamp(q + ivec2(1, 0), ivec2(0), hi), 0).a;
    vec3 c = texelFetch(u_tex, q, 0).rgb;
    if (top + bottom + left + right < 1e-5) { o = vec4(c, 1.0); return; }
    vec3 r;
    if (max(top, bottom) >= max(left, right)) {
        float s = max(1.0, top + bottom);
        r = c * (1.0 - (top + bottom) / s) + texelFetch(u_tex, clamp(q + ivec2(0, 1), ivec2(0), hi), 0).rgb * top / s +
            texelFetch(u_tex, clamp(q - ivec2(0, 1), ivec2(0), hi), 0).rgb * bottom / s;
    } else {
        float s = max(1.0, left + right);
        r = c * (1.0 - (left + right) / s) + texelFetch(u_tex, clamp(q - ivec2(1, 0), ivec2(0), hi), 0).rgb * left / s +
            texelFetch(u_tex, clamp(q + ivec2(1, 0), ivec2(0), hi), 0).rgb * right / s;
    }
    o = vec4(r, 1.0);
}
)";

}  // namespace

const char* pfx_smaa_shader_text(const char* name) {
    if (!std::strcmp(name, "smaa_edges")) return kSmaaEdges;
    if (!std::strcmp(name, "smaa_weights")) return kSmaaWeights;
    if (!std::strcmp(name, "smaa_blend")) return kSmaaBlend;
    return nullptr;
}
