// The sampler audit: while armed (PSX_GL_SAMPLER_AUDIT, or the debug
// server's "on"), every audited draw checks each active sampler of the
// program it draws with against the texture bound to its unit, and keeps up
// to 32 distinct findings with their counts. Draws may run on the render
// thread while a report is asked for on the emulation thread: the counters
// are atomics and the records sit behind a spin flag.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "gl/gl_module.h"
#include "gl/gl_renderer.h"

// While armed, each audited draw reads the current program's samplers back from GL, inspects the
// texture on each sampler's unit, and files every broken rule as a finding before the draw is
// issued. Control runs from audited_draw_at() through audit_program(), inspect() and check() to
// note(), which merges repeats into one record. The draw goes ahead whatever was found.
// gl_sampler_audit_json() arms, disarms or clears the audit and prints the records under the same
// lock that note() takes. The GL queries need a current context on the calling thread, while the
// report only tests whether their entry points exist.
extern "C" uint64_t s_frame_count;

namespace gl {

namespace {

enum : GLenum {
    kActiveUniforms = 0x8B86,
    kSampler2D = 0x8B5E,
    kSampler2DShadow = 0x8B62,
    kIntSampler2D = 0x8DCA,
    kUintSampler2D = 0x8DD2,
    kTexWidth = 0x1000,
    kTexInternalFormat = 0x1003,
    kCompareMode = 0x884C,
    kCompareRefToTexture = 0x884E,
    kBaseLevel = 0x813C,
    kMaxLevel = 0x813D,
    kLinear = 0x2601,
};

// One distinct finding. Site, line, program, sampler name, unit and reason identify it; the
// texture fields hold what the latest occurrence saw, and first_frame stays at the first. The
// reason is kept as a pointer, so its text must outlive the record.
struct Record {
    char site[48];
    int line;
    GLuint program;
    char sampler[32];
    GLenum sampler_type;
    int unit;
    GLuint texture;
    GLint internal_format, min_filter, mag_filter, width;
    const char* reason;
    uint32_t first_frame;
    uint64_t count;
};

// armed is -1 until the environment has been read, then 0 or 1. rec and nrec may be touched only
// between lock() and unlock(); the counters are atomics and need no lock.
struct Audit {
    std::atomic<int> armed{-1};
    std::atomic<uint64_t> draws{0}, violations{0}, dropped{0};
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    Record rec[32];
    int nrec = 0;
};
Audit s_audit;

// Not recursive: a thread that holds the flag and calls note() or lock() again spins forever. The
// acquire here pairs with the release in unlock(), so a reader sees whole records.
void lock(void) {
    while (s_audit.lock.test_and_set(std::memory_order_acquire)) {}
}
void unlock(void) { s_audit.lock.clear(std::memory_order_release); }

bool armed(void) {
    int a = s_audit.armed.load(std::memory_order_relaxed);
    // The variable is read on first use. Unset, empty or exactly "0" leaves the audit off; any
    // other text, even "00", arms it.
    if (a < 0) {
        const char* e = psx_env_get("PSX_GL_SAMPLER_AUDIT");
        a = (e && *e && std::strcmp(e, "0") != 0) ? 1 : 0;
        int unread = -1;
        // Stores the default only if the state is still undecided, so an "on" or "off" that
        // arrives from another thread in between wins; the reload below picks that value up.
        s_audit.armed.compare_exchange_strong(unread, a);
        a = s_audit.armed.load();
    }
    return a == 1;
}

// If one of these entry points is null, audit_program() returns at once: draws are still counted,
// but no findings can appear.
bool queries_available(void) {
    return p_glGetActiveUniform && p_glGetUniformiv && p_glGetTexLevelParameteriv && p_glGetTexParameteriv;
}

// A format in neither this list nor the signed one is treated as non-integer: it passes the format
// test on a float sampler and fails it on an integer one.
bool is_uint_format(GLint f) {
    switch (f) {
    case 0x8232:
    case 0x8234:
    case 0x8236:
    case 0x8238:
    case 0x823A:
    case 0x823C:
    case 0x8D70:
    case 0x8D71:
    case 0x8D76:
    case 0x8D77:
    case 0x8D7C:
    case 0x8D7D:
    case 0x906F: return true;
    default: return false;
    }
}
bool is_int_format(GLint f) {
    switch (f) {
    case 0x8231:
    case 0x8233:
    case 0x8235:
    case 0x8237:
    case 0x8239:
    case 0x823B:
    case 0x8D82:
    case 0x8D83:
    case 0x8D88:
    case 0x8D89:
    case 0x8D8E:
    case 0x8D8F: return true;
    default: return false;
    }
}
bool is_depth_format(GLint f) {
    switch (f) {
    case 0x1902:
    case 0x81A5:
    case 0x81A6:
    case 0x81A7:
    case 0x88F0:
    case 0x8CAC:
    case 0x8CAD: return true;
    default: return false;
    }
}
bool is_mip_filter(GLint f) { return f >= 0x2700 && f <= 0x2703; }

const char* base_name(const char* path) {
    const char* s = std::strrchr(path, '/');
    return s ? s + 1 : path;
}

// What the texture on the unit looks like, for the checks and the record.
struct Bound {
    GLuint texture = 0;
    GLint internal_format = 0, min_filter = 0, mag_filter = 0, width = 0, level1 = 0, base = 0, max = 1000;
    GLint compare = 0;
};

// Leaves the given unit active, so the caller has to select the unit it wants afterwards. With no
// texture bound the other fields keep their defaults, and check() stops at its first rule.
Bound inspect(int unit) {
    Bound b;
    GLint name = 0;
    p_glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    b.texture = GLuint(name);
    if (!name) return b;
    p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, kTexWidth, &b.width);
    p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, kTexInternalFormat, &b.internal_format);
    p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, kTexWidth, &b.level1);
    p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &b.min_filter);
    p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &b.mag_filter);
    p_glGetTexParameteriv(GL_TEXTURE_2D, kBaseLevel, &b.base);
    p_glGetTexParameteriv(GL_TEXTURE_2D, kMaxLevel, &b.max);
    p_glGetTexParameteriv(GL_TEXTURE_2D, kCompareMode, &b.compare);
    return b;
}

// The first rule the sampler breaks with that texture, or none.
const char* check(GLenum type, const Bound& b) {
    if (!b.texture) return "no texture bound (name 0)";
    if (b.width <= 0) return "level 0 has no image";
    const bool uint_tex = is_uint_format(b.internal_format), int_tex = is_int_format(b.internal_format);
    const bool integer = uint_tex || int_tex, depth = is_depth_format(b.internal_format);
    const bool compare = b.compare == GLint(kCompareRefToTexture);
    if (type == kSampler2D || type == kSampler2DShadow) {
        if (integer) return "integer texture on a float sampler";
    } else if ((type == kUintSampler2D && !uint_tex) || (type == kIntSampler2D && !int_tex)) {
        return "texture format does not match the integer sampler";
    }
    // GL cannot filter integer texels linearly; such a texture is incomplete. Minification may
    // therefore only be one of the two values tested here.
    if (integer && (b.mag_filter == GLint(kLinear) || (b.min_filter != GL_NEAREST && b.min_filter != 0x2700)))
        return "integer texture with a linear filter (incomplete)";
    // A mipmap filter needs further levels only when the level range goes past the base. With base
    // 0 and max 0 a single level is complete; with max 1000 and no level 1 image the texture is
    // reported.
    if (is_mip_filter(b.min_filter) && b.max > b.base && b.level1 <= 0)
        return "mipmap minification filter without mip levels (incomplete)";
    if (type == kSampler2DShadow && !(depth && compare))
        return "shadow sampler without a depth texture in compare mode";
    if (type != kSampler2DShadow && depth && compare) return "depth texture in compare mode on a non-shadow sampler";
    return nullptr;
}

void note(const char* site, int line, GLuint program, const char* sampler, GLenum type, int unit, const Bound& b,
          const char* reason) {
    // Counts every occurrence, repeats and dropped ones included, so it can be far larger than the
    // number of records.
    s_audit.violations++;
    lock();
    site = base_name(site);
    int i = 0;
    for (; i < s_audit.nrec; i++) {
        Record& r = s_audit.rec[i];
        // Reasons are compared by address, which works for check() because each rule returns its
        // own literal. The texture is not part of the match: one draw that cycles through ten bad
        // textures stays one record.
        if (r.line == line && r.program == program && r.unit == unit && r.reason == reason &&
            std::strcmp(r.site, site) == 0 && std::strcmp(r.sampler, sampler) == 0) {
            r.count++;
            r.texture = b.texture, r.internal_format = b.internal_format, r.min_filter = b.min_filter;
            r.mag_filter = b.mag_filter, r.width = b.width;
            break;
        }
    }
    if (i == s_audit.nrec) {
        if (s_audit.nrec < 32) {
            Record& r = s_audit.rec[s_audit.nrec++];
            r = Record{};
            std::snprintf(r.site, sizeof r.site, "%s", site);
            std::snprintf(r.sampler, sizeof r.sampler, "%s", sampler);
            r.line = line, r.program = program, r.sampler_type = type, r.unit = unit, r.texture = b.texture;
            r.internal_format = b.internal_format, r.min_filter = b.min_filter, r.mag_filter = b.mag_filter;
            r.width = b.width, r.reason = reason, r.first_frame = uint32_t(s_frame_count), r.count = 1;
        } else {
            // Counts occurrences, not distinct findings: a 33rd finding seen five times adds five.
            s_audit.dropped++;
        }
    }
    unlock();
}

struct Sampler {
    char name[32];
    GLenum type;
    int unit;
};

void audit_program(const char* site, int line, GLuint program) {
    if (!program || !queries_available()) return;
    GLint n = 0;
    p_glGetProgramiv(program, kActiveUniforms, &n);
    Sampler s[16];
    int ns = 0;
    // Samplers are collected before they are judged, because the shared-unit rule compares each
    // one with all the others. At most 16 are kept.
    for (GLint i = 0; i < n && ns < 16; i++) {
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        Sampler x{};
        p_glGetActiveUniform(program, GLuint(i), sizeof x.name, &len, &size, &type, x.name);
        if (type != kSampler2D && type != kSampler2DShadow && type != kIntSampler2D && type != kUintSampler2D) continue;
        // A uniform's index is not its location, and the unit can only be read through the
        // location.
        const GLint loc = p_glGetUniformLocation(program, x.name);
        if (loc < 0) continue;
        GLint unit = 0;
        p_glGetUniformiv(program, loc, &unit);
        x.type = type, x.unit = unit;
        s[ns++] = x;
    }
    for (int i = 0; i < ns; i++) {
        const Bound b = inspect(s[i].unit);
        const char* why = nullptr;
        // GL rejects a draw when samplers of different types use one unit. Both are reported: a
        // float and an unsigned sampler on unit 0 give two findings, and check() is skipped for
        // them.
        for (int j = 0; j < ns && !why; j++)
            if (j != i && s[j].unit == s[i].unit && s[j].type != s[i].type)
                why = "samplers of different types share this unit";
        if (!why) why = check(s[i].type, b);
        if (why) note(site, line, program, s[i].name, s[i].type, s[i].unit, b, why);
    }
    // inspect() moved the active unit; unit 0 is selected again whatever was active before.
    p_glActiveTexture(GL_TEXTURE0);
}

}  // namespace

void audited_draw_at(const char* site, int line, GLenum mode, GLint first, GLsizei count) {
    if (armed()) {
        s_audit.draws++;
        GLint program = 0;
        p_glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        audit_program(site, line, GLuint(program));
    }
    p_glDrawArrays(mode, first, count);
}

// Files a finding without GL calls, whether or not the audit is armed, and leaves the draw count
// alone. The reason must stay valid as long as the record does.
void audit_note_for_test(const char* site, int unit, const char* reason) {
    note(site, 0, 0, "u_test", kSampler2D, unit, Bound{}, reason);
}

}  // namespace gl

extern "C" {

// "on" arms, "off" disarms, "reset" clears the findings and the counters;
// anything else only reports. A report that does not fit ends its array early
// and says so.
int gl_sampler_audit_json(const char* command, char* buf, int size) {
    using gl::s_audit;
    // Without a buffer the command is not carried out either.
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    gl::armed();
    if (command && std::strcmp(command, "on") == 0) s_audit.armed = 1;
    else if (command && std::strcmp(command, "off") == 0) s_audit.armed = 0;
    else if (command && std::strcmp(command, "reset") == 0) {
        // The lock keeps a draw on the other thread from adding a record while the list is
        // emptied. The armed state stays as it was.
        gl::lock();
        s_audit.nrec = 0;
        gl::unlock();
        s_audit.draws = 0;
        s_audit.violations = 0;
        s_audit.dropped = 0;
    }
    gl::TextOut o{buf, size};
    if (!o.put("\"armed\":%d,\"queries_available\":%d,\"draws_audited\":%llu,\"violations\":%llu,\"dropped\":%llu,"
               "\"records\":[",
               gl::armed() ? 1 : 0, gl::queries_available() ? 1 : 0, (unsigned long long)s_audit.draws.load(),
               (unsigned long long)s_audit.violations.load(), (unsigned long long)s_audit.dropped.load()))
        return 0;
    // Room kept for the closing text: "],\"truncated\":true".
    const int tail = 20;
    bool truncated = false;
    gl::lock();
    for (int i = 0; i < s_audit.nrec; i++) {
        const gl::Record& r = s_audit.rec[i];
        // Each record is printed against a size reduced by the tail, so the closing text still
        // fits after the last one accepted. With a 4096-byte buffer, records must end within the
        // first 4076.
        const int mark = o.len, full = o.size;
        o.size = full - tail;
        const bool ok = o.put(
            "%s{\"site\":\"%s:%d\",\"program\":%u,\"sampler\":\"%s\",\"sampler_type\":\"0x%04X\",\"unit\":%d,"
            "\"texture\":%u,\"internal_format\":\"0x%04X\",\"min_filter\":\"0x%04X\",\"mag_filter\":\"0x%04X\","
            "\"width\":%d,\"reason\":\"%s\",\"first_frame\":%u,\"count\":%llu}",
            i ? "," : "", r.site, r.line, r.program, r.sampler, unsigned(r.sampler_type), r.unit, r.texture,
            unsigned(r.internal_format), unsigned(r.min_filter), unsigned(r.mag_filter), r.width, r.reason,
            r.first_frame, (unsigned long long)r.count);
        o.size = full;
        if (!ok) {
            // Cuts back to the end of the previous record, so the array never holds half an
            // object.
            o.len = mark;
            buf[mark] = 0;
            truncated = true;
            break;
        }
    }
    gl::unlock();
    // The result is a run of members without outer braces, and the return value is its length
    // without the terminator; 0 means that it did not fit.
    if (!o.put(truncated ? "],\"truncated\":true" : "]")) return 0;
    return o.len;
}

}  // extern "C"
