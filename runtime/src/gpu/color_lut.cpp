// The screen model: linear light from the tube's gamma, the phosphors'
// primaries converted to the host's through XYZ (both whites D65, so white
// stays neutral), then the gain, the raised black and the sRGB encoding.
#include "gpu/color_lut.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Computes the 8-bit colour of all 32768 console colours once, so that color_lut_map555 is a plain
// table read. color_lut_create either expands the bits or runs each colour through gamma, gain, a
// 3x3 primary conversion, black lift and sRGB encoding. The matrices come from npm and invert, and
// color_lut_destroy frees the table.
struct Xy {
    double x, y;
};
struct Primaries {
    Xy r, g, b;
};
constexpr Xy kD65{0.3127, 0.329};
constexpr Primaries kSrgb{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
constexpr Primaries kP3{{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};

struct Kind {
    Primaries p;
    double gain, lift;
};
// Indexed by the kScreen values, so the order must match them and the names in
// screen_kind_from_name.
constexpr Kind kKinds[4] = {
    {kSrgb, 1, 0},
    {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}, 0.92, 0.004},
    {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}, 0.90, 0.012},
    {{{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}}, 0.95, 0.002},
};

using M3 = double[3][3];

// XYZ of a chromaticity at Y = 1; D65 gives about 0.9505, 1, 1.0891. A y of 0 would divide by
// zero.
void xyz_of(Xy c, double out[3]) {
    out[0] = c.x / c.y;
    out[1] = 1;
    out[2] = (1 - c.x - c.y) / c.y;
}

bool invert(const M3 m, M3 out) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
        m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // A singular matrix leaves out unwritten.
    if (det == 0) return false;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // The cyclic indexes bring the cofactor signs with them, and a and b following j gives
            // the transpose an inverse needs.
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            out[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return true;
}

// Normalised primary matrix: RGB to XYZ with the white at Y = 1.
void npm(const Primaries& p, M3 out) {
    double cols[3][3];
    xyz_of(p.r, cols[0]);
    xyz_of(p.g, cols[1]);
    xyz_of(p.b, cols[2]);
    M3 m;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m[i][j] = cols[j][i];
    M3 inv;
    invert(m, inv);
    double w[3], s[3];
    xyz_of(kD65, w);
    // Solves for the amount of each primary that makes RGB 1, 1, 1 land on D65; scaling the
    // columns by it keeps white neutral between two such matrices.
    for (int i = 0; i < 3; i++) s[i] = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out[i][j] = m[i][j] * s[j];
}

double srgb_encode(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

uint8_t to_byte(double c) { return c < 0 ? 0 : uint8_t(std::trunc(std::fmin(c, 1.0) * 255 + 0.5)); }

}  // namespace

extern "C" {

int32_t screen_kind_from_name(const char* name, int32_t* out) {
    static const char* const names[4] = {"raw", "crt", "composite", "trinitron"};
    if (!name || !out) return 0;
    for (int32_t i = 0; i < 4; i++)
        if (!std::strcmp(name, names[i])) return *out = i, 1;
    return 0;
}

ColorLut* color_lut_create(const ColorLutParams* params) {
    ColorLut* t = new (std::nothrow) ColorLut{};
    if (!t) return nullptr;
    const int kind = params ? params->kind : 0;
    // Null parameters and unknown kinds also take the plain expansion.
    if (kind < 1 || kind > 3) {
        for (int v = 0; v < 32768; v++) {
            const int c[3] = {v & 31, (v >> 5) & 31, v >> 10};
            // Repeats the top bits at the bottom so the range is filled: 31 gives 248 + 7 = 255,
            // and 16 gives 132.
            for (int k = 0; k < 3; k++) t->bytes[3 * v + k] = uint8_t(c[k] * 8 + c[k] / 4);
        }
        t->bytes[98304] = 1;
        return t;
    }
    const Kind& K = kKinds[kind];
    double s = params->gamma_strength;
    // A negative strength gives the composite kind a gamma of 2.5 and the CRT kind 2.4; the
    // Trinitron kind stays at 2.35 whatever the strength.
    if (s < 0) s = kind == kScreenComposite ? 0.25 : 0;
    s = std::fmin(s, 1);
    const double gamma = kind == kScreenTrinitron ? 2.35 : 2.4 + 0.4 * s;
    M3 src, dst, dst_inv, conv;
    npm(K.p, src);
    npm(params->wide_gamut == 1 ? kP3 : kSrgb, dst);
    invert(dst, dst_inv);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            conv[i][j] = dst_inv[i][0] * src[0][j] + dst_inv[i][1] * src[1][j] + dst_inv[i][2] * src[2][j];
    double level[32];
    for (int i = 0; i < 32; i++) level[i] = std::fmin(std::pow(i / 31.0, gamma) * K.gain, 1.0);
    for (int v = 0; v < 32768; v++) {
        const double rgb[3] = {level[v & 31], level[(v >> 5) & 31], level[v >> 10]};
        for (int k = 0; k < 3; k++) {
            double c = conv[k][0] * rgb[0] + conv[k][1] * rgb[1] + conv[k][2] * rgb[2];
            // Colours outside the host's gamut come out below 0 or above 1, and are clipped before
            // the lift so that black lands exactly on it. For the CRT kind, a lift of 0.004
            // encodes black as byte 13.
            c = std::fmin(std::fmax(c, 0.0), 1.0);
            c = c * (1 - K.lift) + K.lift;
            t->bytes[3 * v + k] = to_byte(srgb_encode(c));
        }
    }
    return t;
}

void color_lut_destroy(ColorLut* table) { delete table; }

int32_t color_lut_is_passthrough(const ColorLut* table) { return table ? table->bytes[98304] : 0; }

void color_lut_map555(const ColorLut* table, uint16_t value, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Bit 15 is dropped, which keeps the highest index read at 98303, just below the flag byte.
    const int i = (value & 0x7FFF) * 3;
    *r = table->bytes[i];
    *g = table->bytes[i + 1];
    *b = table->bytes[i + 2];
}

}  // extern "C"
