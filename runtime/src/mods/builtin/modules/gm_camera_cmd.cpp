// The camera collision module's debug command "kw1_camera": switches, tuning
// values and listings of what the camera saw, each reply well-formed even
// when the listing is cut at the end of the buffer.
#include <cmath>
#include <cstdlib>

#include "mods/builtin/modules/gm_camera.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/builtin/modules/gm_reply.h"

// Answers a text command: its first letter picks a switch, a tuning value or a listing, and the
// reply is built through one Reply. Settings and requests are stored in the shared CameraModule
// from cam(), which the listing functions also read. Face and trace listings add one record at a
// time and stop at the first one refused, so the closing brackets can still follow. Some replies
// read guest memory, but nothing here writes it.
extern "C" uint32_t psx_mod_read_word(uint32_t address);

namespace gm {
namespace {

constexpr uint32_t kListed = 12;

// Casting NaN or an out-of-range double to int32_t is undefined, so NaN becomes 0 and the rest is
// clamped: 3e9 gives INT32_MAX.
int32_t rnd(double v) {
    const double r = std::round(v);
    return r != r ? 0 : (r < -2147483648.0 ? INT32_MIN : (r > 2147483647.0 ? INT32_MAX : int32_t(r)));
}

// The first-character test turns away leading spaces and words such as "nan" that strtod would
// take; "-inf" gets past it and is stopped by isfinite. Text after the number is ignored, and out
// keeps its value on failure.
bool number_after(const char* a, double& out) {
    if (!((*a >= '0' && *a <= '9') || *a == '.' || *a == '-' || *a == '+')) return false;
    char* end = nullptr;
    const double v = std::strtod(a, &end);
    if (end == a || !std::isfinite(v)) return false;
    out = v;
    return true;
}

int32_t status(Reply& r) {
    const CameraModule& m = cam();
    // The fraction is sent in 4096ths, so 0.5 reads as 2048.
    r.add(0,
          "{\"enabled\":%d,\"steady\":%d,\"frac\":%d,\"runs\":%u,\"hits\":%u,\"faces\":%u,\"objects\":%u,\"world\":%u,"
          "\"bad\":%u,\"actor_faces\":%u}",
          m.c.enabled, m.c.steady, rnd(m.c.fraction * 4096.0), m.c.runs, m.c.hits, m.g.face_count, m.g.object_faces,
          m.g.world_faces, m.g.bad_records, 0u);
    return r.length();
}

// Follows guest pointers from ctl_gp_view to the three eye words. A pointer that fails the check
// ends the walk and leaves the eye at 0,0,0.
int32_t eye_reply(Reply& r) {
    const CameraModule& m = cam();
    int32_t eye[3] = {0, 0, 0};
    const uint32_t p1 = psx_mod_read_word(m.c.ctl_gp_view);
    // Accepts a word-aligned address with its top bit set and below the bound. The tighter bound
    // for k leaves room for the last read: the highest k is 0x801FFFDC, and k + 28 is 0x801FFFF8.
    const auto ok = [](uint32_t v, uint32_t bound) { return (v & 0x80000000u) && (v & 3u) == 0 && v < bound; };
    if (ok(p1, 0x801FFFFDu)) {
        const uint32_t p2 = psx_mod_read_word(p1);
        if (ok(p2, 0x801FFFFDu)) {
            const uint32_t k = psx_mod_read_word(p2);
            if (ok(k, 0x801FFFDDu))
                for (uint32_t i = 0; i < 3; ++i) eye[i] = int32_t(psx_mod_read_word(k + 20 + 4 * i));
        }
    }
    const double* de = m.g.drawn_eye;
    const double* pv = m.c.follow_pivot;
    r.add(0,
          "{\"calls\":%u,\"ctl\":\"%08X\",\"valid\":%d,\"from_matrix\":[%d,%d,%d],\"eye\":[%d,%d,%d],"
          "\"pivot\":[%d,%d,%d]}",
          m.c.calls, m.c.last_ctl, m.g.cam_valid, rnd(de[0]), rnd(de[1]), rnd(de[2]), eye[0], eye[1], eye[2],
          rnd(pv[0]), rnd(pv[1]), rnd(pv[2]));
    return r.length();
}

int32_t faces_reply(Reply& r, const char* a) {
    const Camera& c = cam().c;
    // "f12" starts at face 12; without digits strtoul gives 0 and the listing starts at the first
    // face.
    const uint32_t from = uint32_t(std::strtoul(a, nullptr, 10));
    if (!r.add(2, "{\"count\":%u,\"actor\":%u,\"pivot\":[%d,%d,%d],\"eye\":[%d,%d,%d],\"f\":[", c.snap_count, 0u,
               rnd(c.snap_pivot[0]), rnd(c.snap_pivot[1]), rnd(c.snap_pivot[2]), rnd(c.snap_eye[0]), rnd(c.snap_eye[1]),
               rnd(c.snap_eye[2])))
        return r.length();
    // Comparing i - from with 6, rather than i with from + 6, cannot wrap when from is huge. Later
    // faces need another command with a higher start.
    for (uint32_t i = from; i < c.snap_count && i - from < 6; ++i) {
        const Face& f = c.snap_faces[i];
        // A vertex takes at most 36 characters (a comma, three numbers of up to 11 and two commas
        // between them), so four of them fit easily.
        char text[400];
        int n = std::snprintf(text, sizeof text, "%s[", i == from ? "" : ",");
        for (uint32_t v = 0; v < f.count && v < 4; ++v)
            n += std::snprintf(text + n, sizeof text - size_t(n), "%s%d,%d,%d", v ? "," : "", rnd(f.v[v][0]),
                               rnd(f.v[v][1]), rnd(f.v[v][2]));
        if (!r.add(2, "%s]", text)) break;
    }
    r.close("]}");
    return r.length();
}

// The last twelve (or fewer) trace records, oldest first.
template <typename Row>
int32_t trace_reply(Reply& r, Row row) {
    const Camera& c = cam().c;
    // With 20 runs, n is 12 and the slots read are 8 to 15 and then 0 to 3. kListed must not
    // exceed kTraceSlots, or a slot would be listed twice.
    const uint32_t n = c.runs < kListed ? c.runs : kListed;
    if (!r.add(1, "[")) return r.length();
    for (uint32_t i = 0; i < n; ++i)
        if (!row(c.trace[(c.runs - n + i) % kTraceSlots], i ? "," : "")) break;
    r.close("]");
    return r.length();
}

int32_t matrix_reply(Reply& r) {
    const double* m = cam().g.cam_m;
    const auto row = [m](int i) {
        return std::sqrt(m[i * 3] * m[i * 3] + m[i * 3 + 1] * m[i * 3 + 1] + m[i * 3 + 2] * m[i * 3 + 2]);
    };
    // Gives the three row lengths, then the dot product of the first two rows over 4096, which is
    // 0 when they are perpendicular.
    r.add(0, "[%.1f,%.1f,%.1f,%.1f]", row(0), row(1), row(2), (m[0] * m[3] + m[1] * m[4] + m[2] * m[5]) / 4096.0);
    return r.length();
}

// The first five words each hold two signed halves, low half first: 0xFFFF0001 prints as 1,-1. The
// last three print as whole signed words, making 13 numbers, each followed by a comma.
void words_group(Reply& r, const uint32_t w[8]) {
    for (int i = 0; i < 5; ++i) r.add(0, "%d,%d,", int16_t(w[i] & 0xFFFFu), int16_t(w[i] >> 16));
    for (int i = 5; i < 8; ++i) r.add(0, "%d,", int32_t(w[i]));
}

int32_t words_reply(Reply& r) {
    const Geometry& g = cam().g;
    uint32_t a[8], b[8];
    for (uint32_t i = 0; i < 8; ++i)
        a[i] = psx_mod_read_word(0x8012DB60u + 4 * i), b[i] = psx_mod_read_word(0x8012FD48u + 4 * i);
    words_group(r, g.drawn_words);
    r.add(0, "|");
    words_group(r, g.snap_words);
    r.add(0, "|");
    words_group(r, a);
    r.add(0, "|");
    words_group(r, b);
    return r.length();
}

}  // namespace
}  // namespace gm

extern "C" int32_t kw1_camera_command(const char* args, char* out, int32_t out_size) {
    using namespace gm;
    Reply r(out, out_size);
    CameraModule& m = cam();
    Camera& c = m.c;
    const char* a = args ? args : "";
    double v = 0;
    switch (a[0]) {
    case '0':
    case '1':
    case '2':
        // Fraction and shown return to their starting values, so the boom does not resume from an
        // earlier position. The cache is not cleared here; a request is left in clear_request.
        c.enabled = a[0] - '0';
        c.clear_request = 1;
        c.fraction = 1.0;
        c.shown = -1.0;
        return status(r);
    case 'n':
    case 'o':
        c.smoothing = a[0] == 'n';
        r.add(0, "{\"smoothing\":%d}", c.smoothing);
        return r.length();
    case 't':
        if (a[1] != '0' && a[1] != '1') return status(r);
        c.steady = a[1] - '0';
        r.add(0, "{\"steady\":%d}", c.steady);
        return r.length();
    case 'k':
        // A missing or unusable number leaves the setting alone and answers with the status
        // instead.
        if (!number_after(a + 1, v)) return status(r);
        c.min_dist = v;
        r.add(0, "{\"min\":%g}", c.min_dist);
        return r.length();
    case 'p':
        if (!number_after(a + 1, v)) return status(r);
        c.pace_rate = v;
        r.add(0, "{\"pace\":%g}", c.pace_rate);
        return r.length();
    case 'z':
        // The number is a percentage: "z50" stores 0.5. Without a number the present value is
        // reported.
        if (number_after(a + 1, v)) c.force_fraction = v / 100.0;
        r.add(0, "{\"force\":%g}", c.force_fraction);
        return r.length();
    case 'r':
        // The remainder keeps the value a valid index for 32 registers: "r40" selects 8. A plain
        // "r" only reports.
        if (a[1] >= '0' && a[1] <= '9') m.g.holder_reg = int32_t(std::strtoul(a + 1, nullptr, 10) % 32);
        r.add(0, "{\"objects\":%u,\"s1\":%u,\"s4\":%u,\"reg\":%d}", m.g.objects_seen, m.g.holder_s1, m.g.holder_s4,
              m.g.holder_reg);
        return r.length();
    case 'e': return eye_reply(r);
    case 's':
        c.snap_request = 1;
        r.add(0, "ok");
        return r.length();
    case 'f': return faces_reply(r, a + 1);
    case 'l':
        // Field 11 is printed between fields 4 and 5, so the columns do not follow the order of
        // the array.
        return trace_reply(r, [&r](const int32_t* t, const char* sep) {
            return r.add(1, "%s[%u,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d]", sep, uint32_t(t[0]), t[1], t[2], t[3], t[4],
                         t[11], t[5], t[6], t[7], t[8], t[9], t[10]);
        });
    case 'v':
        return trace_reply(r, [&r](const int32_t* t, const char* sep) {
            return r.add(1, "%s[%u,%d,%d,%d,%d,%d,%d,%d,%d,%d]", sep, uint32_t(t[0]), t[12], t[13], t[14], t[15], t[16],
                         t[17], t[18], t[19], t[20]);
        });
    case 'm': return matrix_reply(r);
    case 'x': return words_reply(r);
    default: return status(r);
    }
}
