// The renderer's diagnostics: the status members for the debug server, the
// sampler audit of the renderer's draws, and the minimal window present.
#include <SDL.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"

namespace gl {

namespace {

// Sampler audit. Draws may run on the render thread while a report is asked
// for on the emulation thread: the counters are atomics and the records sit
// behind a spin flag.
struct AuditRecord {
    const char* site;
    GLuint program;
    int unit;
    const char* reason;
    uint64_t count;
};

struct Audit {
    int armed = -1;
    std::atomic<uint64_t> draws{0}, violations{0}, dropped{0};
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    AuditRecord rec[32];
    int nrec = 0;
};
Audit s_audit;

bool audit_armed(void) {
    if (s_audit.armed < 0) {
        const char* e = std::getenv("PSX_GL_SAMPLER_AUDIT");
        s_audit.armed = (e && *e && std::strcmp(e, "0") != 0) ? 1 : 0;
    }
    return s_audit.armed == 1;
}

void audit_note(const char* site, GLuint program, int unit, const char* reason) {
    s_audit.violations++;
    while (s_audit.lock.test_and_set(std::memory_order_acquire)) {
    }
    int i = 0;
    for (; i < s_audit.nrec; i++) {
        AuditRecord& r = s_audit.rec[i];
        if (r.site == site && r.program == program && r.unit == unit && r.reason == reason) {
            r.count++;
            break;
        }
    }
    if (i == s_audit.nrec) {
        if (s_audit.nrec < 32) s_audit.rec[s_audit.nrec++] = AuditRecord{site, program, unit, reason, 1};
        else s_audit.dropped++;
    }
    s_audit.lock.clear(std::memory_order_release);
}

// Appends to a bounded buffer; false (and nothing written) when it does not fit.
struct Out {
    char* buf;
    int size, len = 0;
    bool put(const char* fmt, ...) {
        if (size <= 0) return false;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf + len, size_t(size - len), fmt, ap);
        va_end(ap);
        if (n < 0 || len + n >= size) {
            buf[len] = 0;
            return false;
        }
        len += n;
        return true;
    }
};

}  // namespace

// Draws with the audit: the units the renderer's programs sample must hold a
// texture.
void audited_draw(const char* site, GLuint program, int units, GLsizei count) {
    if (audit_armed()) {
        s_audit.draws++;
        for (int u = 0; u < 2; u++) {
            if (!(units & (1 << u))) continue;
            GLint name = 0;
            p_glActiveTexture(GL_TEXTURE0 + GLenum(u));
            p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
            if (name == 0) audit_note(site, program, u, "no texture bound (name 0)");
        }
        p_glActiveTexture(GL_TEXTURE0);
    }
    p_glDrawArrays(GL_TRIANGLES, 0, count);
}

void audit_note_for_test(const char* site, int unit, const char* reason) { audit_note(site, 0, unit, reason); }

}  // namespace gl

using gl::g;

extern "C" {

int gl_renderer_status_json(char* buf, int size) {
    gl::Out o{buf, size};
    const gl::Counters& c = g.stats;
    o.put("\"renderer\":\"opengl\",\"ready\":%s,\"scale\":%d,\"requested_scale\":%d,\"max_dim\":%d,"
          "\"draws\":%llu,\"prims\":%llu,\"flushes\":%llu,\"packs\":%llu,\"readbacks\":%llu,\"uploads\":%llu,"
          "\"fills\":%llu,\"copies\":%llu,\"stencil_rebuilds\":%llu",
          g.raster_ok ? "true" : "false", g.scale, g.req_scale, g.max_dim,
          (unsigned long long)c.draws.load(), (unsigned long long)c.prims.load(),
          (unsigned long long)c.flushes.load(), (unsigned long long)c.packs.load(),
          (unsigned long long)c.readbacks.load(), (unsigned long long)c.uploads.load(),
          (unsigned long long)c.fills.load(), (unsigned long long)c.copies.load(),
          (unsigned long long)c.stencil_rebuilds.load());
    return o.len;
}

void gl_renderer_batch_diag(uint64_t* out) {
    if (!out) return;
    const gl::Counters& c = g.stats;
    const uint64_t v[9] = {c.draws.load(), c.prims.load(), c.flushes.load(), c.packs.load(), c.readbacks.load(),
                           c.uploads.load(), c.fills.load(), c.copies.load(), c.stencil_rebuilds.load()};
    for (int i = 0; i < 9; i++) out[i] = v[i];
}

int gl_renderer_perf_prim_split(double* share) {
    const uint64_t prims = g.stats.prims.load(), tex = g.stats.tex_prims.load();
    if (share) *share = prims ? double(tex) / double(prims) : 0.0;
    return prims ? 1 : 0;
}

// "reset" clears the records and counters; anything else reports. A report
// that does not fit ends its array early and says so.
int gl_sampler_audit_json(const char* command, char* buf, int size) {
    using gl::s_audit;
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    if (command && std::strcmp(command, "reset") == 0) {
        while (s_audit.lock.test_and_set(std::memory_order_acquire)) {
        }
        s_audit.nrec = 0;
        s_audit.lock.clear(std::memory_order_release);
        s_audit.draws = 0;
        s_audit.violations = 0;
        s_audit.dropped = 0;
    }
    gl::Out o{buf, size};
    if (!o.put("\"armed\":%s,\"draws\":%llu,\"violations\":%llu,\"dropped\":%llu,\"records\":[",
               gl::audit_armed() ? "true" : "false", (unsigned long long)s_audit.draws.load(),
               (unsigned long long)s_audit.violations.load(), (unsigned long long)s_audit.dropped.load()))
        return 0;
    // Room kept for the closing text: "],\"truncated\":true".
    const int tail = 20;
    bool truncated = false;
    while (s_audit.lock.test_and_set(std::memory_order_acquire)) {
    }
    for (int i = 0; i < s_audit.nrec; i++) {
        const gl::AuditRecord& r = s_audit.rec[i];
        const int mark = o.len;
        const int full = o.size;
        o.size = full - tail;
        bool ok = o.put("%s{\"site\":\"%s\",\"program\":%u,\"unit\":%d,\"reason\":\"%s\",\"count\":%llu}",
                        i ? "," : "", r.site, r.program, r.unit, r.reason, (unsigned long long)r.count);
        o.size = full;
        if (!ok) {
            o.len = mark;
            buf[mark] = 0;
            truncated = true;
            break;
        }
    }
    s_audit.lock.clear(std::memory_order_release);
    if (!o.put(truncated ? "],\"truncated\":true" : "]")) return 0;
    return o.len;
}

void gl_renderer_present_area(int x, int y, int w, int h) {
    if (!g.raster_ok || !g.win || w <= 0 || h <= 0) return;
    gl::batch_flush();
    x &= 1023;
    y &= 511;
    w = w > 1024 - x ? 1024 - x : w;
    h = h > 512 - y ? 512 - y : h;
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(g.win, &ww, &wh);
    int s = g.scale;
    GLuint src = g.hr_fbo;
    if (gl::hiw_on()) {
        // The window's tile at full detail; the 1x surface where none fits.
        if (gl::hiw_source(x, w, &src, &x)) s = gl::out_scale();
        else src = g.hr_fbo;
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glViewport(0, 0, ww, wh);
    p_glClearColor(0, 0, 0, 1);
    p_glClear(GL_COLOR_BUFFER_BIT);
    // VRAM row 0 is the surface's first row; the window's first row is its top.
    p_glBlitFramebuffer(x * s, y * s, (x + w) * s, (y + h) * s, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(g.win);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // extern "C"
