// Stereo and local pairs on the GL side: each eye pass is captured into an
// eye texture of the staging slot before it is rolled back; a complete slot
// is published (or parked for a later commit), presented side by side in
// place of the normal frame, read back for a caller, or dumped as PNG files.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"
#include "psx_clock.h"
#include "psx_png_stored.h"
#include "common/log.h"

namespace gl {
namespace {

// Bounds both the number of dumps one arming may ask for and the list of capture records.
constexpr int kMaxDumps = 100;
// Pixel limit for one eye at render scale: 16 << 20 is 16777216, so 4096 x 4096 just fits.
constexpr uint64_t kMaxEyePixels = 16u << 20;

// One pair of eye pictures with the facts needed to judge them later. rect holds x, y, width and
// height in unscaled units, while w and h are texture sizes at render scale. captured_w is the
// unscaled width eye 0 was taken with, wider than rect[2] when the margins are included.
struct PairSlot {
    GLuint tex[2] = {}, fbo[2] = {};
    int w[2] = {}, h[2] = {};
    int rect[4] = {};
    int captured_w = 0;
    // Bit 0 stands for eye 0 and bit 1 for eye 1, so 3 means both were captured.
    int staged = 0;
    uint64_t pair_id = 0, guest_cycle = 0;
    int32_t views[2][3] = {};
    bool complete(void) const { return staged == 3 && w[0] == w[1] && h[0] == h[1] && w[0] > 0; }
};

// The state shared by the whole file. Captures go to the slot that is not current, so the
// published pair stays intact until publish_staging flips the index. The parked slot trades places
// with staging by swapping, which moves GL names and never copies pixels.
struct Stereo {
    PairSlot pair[2], parked;
    int current = 0;
    bool valid = false;
    // Zero means that no pair is parked under a lease; next_lease therefore skips zero when it
    // wraps.
    uint64_t lease = 0, next_lease = 1;
    int mode = 0;
    bool local_wide = false, local_canvas = false;
    int aspect_num = 4, aspect_den = 3;
    uint64_t presents = 0;
    std::string dump_dir;
    int dump_left = 0;
    std::vector<StereoCaptureRecord> captures;
    // A scratch target for the pair readback, kept between calls and remade when the requested
    // size changes.
    GLuint cap_tex = 0, cap_fbo = 0;
    int cap_w = 0, cap_h = 0;
};
Stereo s_st;

PairSlot& staging(void) { return s_st.pair[1 - s_st.current]; }

// Forgets the pictures but keeps the GL objects and their sizes, so later captures can hand them
// to pass_make_eye again. Clearing the lease makes a parked publish that is still due fail.
void invalidate(void) {
    s_st.valid = false;
    s_st.pair[0].staged = s_st.pair[1].staged = s_st.parked.staged = 0;
    s_st.lease = 0;
}

void read_eye(const PairSlot& p, int e, std::vector<uint8_t>& rgb) {
    rgb.resize(size_t(p.w[e]) * p.h[e] * 3);
    // Rows must be packed tightly to match the buffer size. At width 321 a row is 963 bytes; the
    // GL default alignment of 4 would pad it to 964 and run past the end.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.fbo[e]);
    p_glReadPixels(0, 0, p.w[e], p.h[e], 0x1907 /* GL_RGB */, GL_UNSIGNED_BYTE, rgb.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// A new file only: a file already there (an earlier pair's, or a link
// planted in the folder) is kept as it is, and a file cut short is removed.
bool write_png(const char* path, const uint8_t* rgb, int w, int h) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        PSX_I(MAIN, "stereo dump: %s %s; pair not dumped\n", path,
              errno == EEXIST || errno == ELOOP ? "already exists" : "cannot be created");
        return false;
    }
    // From here the stream owns the descriptor, so the later fclose closes both.
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        std::remove(path);
        return false;
    }
    const bool ok = png_write_stored(f, rgb, w, h, 3);
    // Buffered bytes may reach the disk only at the close, so a failing fclose counts as a failed
    // picture too.
    if (std::fclose(f) == 0 && ok) return true;
    std::remove(path);
    return false;
}

// Both eyes and the side-by-side picture of a published pair.
void dump_pair(const PairSlot& p) {
    std::vector<uint8_t> left, right;
    try {
        read_eye(p, 0, left);
        read_eye(p, 1, right);
    } catch (const std::bad_alloc&) { return; }
    const int w = p.w[0], h = p.h[0];
    char name[512];
    std::snprintf(name, sizeof name, "%s/p%06llu_left.png", s_st.dump_dir.c_str(), (unsigned long long)p.pair_id);
    bool written = write_png(name, left.data(), w, h);
    std::snprintf(name, sizeof name, "%s/p%06llu_right.png", s_st.dump_dir.c_str(), (unsigned long long)p.pair_id);
    // The call stands before "&& written" so that this picture is still tried when the earlier one
    // failed.
    written = write_png(name, right.data(), w, h) && written;
    std::vector<uint8_t> sbs(size_t(w) * 2 * h * 3);
    for (int r = 0; r < h; r++) {
        // A joined row holds 2 * w pixels of 3 bytes, hence w * 6. With w = 320, row r starts at
        // byte r * 1920 and its right half 960 bytes further on.
        std::memcpy(&sbs[size_t(r) * w * 6], &left[size_t(r) * w * 3], size_t(w) * 3);
        std::memcpy(&sbs[size_t(r) * w * 6 + size_t(w) * 3], &right[size_t(r) * w * 3], size_t(w) * 3);
    }
    std::snprintf(name, sizeof name, "%s/p%06llu_sbs.png", s_st.dump_dir.c_str(), (unsigned long long)p.pair_id);
    written = write_png(name, sbs.data(), w * 2, h) && written;
    // Only a pair whose three pictures are its own is recorded as dumped.
    if (written && s_st.captures.size() < size_t(kMaxDumps)) {
        StereoCaptureRecord rec{p.pair_id, p.guest_cycle, uint32_t(w), uint32_t(h), {}};
        std::memcpy(rec.view_offset, p.views, sizeof rec.view_offset);
        s_st.captures.push_back(rec);
    }
}

// The common end of the direct and the parked publish. An incomplete staging slot changes nothing;
// a complete one also drops any parked pair and its lease, so an older parked pair cannot replace
// this one later.
int publish_staging(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]) {
    PairSlot& st = staging();
    if (!st.complete()) return 0;
    s_st.lease = 0;
    s_st.parked.staged = 0;
    st.pair_id = pair_id;
    st.guest_cycle = guest_cycle;
    if (views) std::memcpy(st.views, views, sizeof st.views);
    // After the flip the former picture's slot becomes the staging slot, still with its old staged
    // bits; gl_renderer_stereo_stage_reset clears them before a new pair is captured.
    s_st.current = 1 - s_st.current;
    s_st.valid = true;
    if (s_st.dump_left > 0) {
        dump_pair(s_st.pair[s_st.current]);
        // Counts attempts: a pair whose files could not be written uses up one of the armed dumps
        // as well.
        s_st.dump_left--;
    }
    return 1;
}

}  // namespace

void stereo_stage_rect(int x, int y, int w, int h) {
    PairSlot& st = staging();
    st.rect[0] = x, st.rect[1] = y, st.rect[2] = w, st.rect[3] = h;
}

// The objects went with the context: forget them.
void stereo_context_lost(void) {
    // Mode, aspect and dump settings outlive the context. next_lease also keeps counting, so a
    // lease handed out before the loss does not match the next one.
    for (PairSlot& p : s_st.pair) p = PairSlot{};
    s_st.parked = PairSlot{};
    s_st.valid = false;
    s_st.lease = 0;
    s_st.cap_tex = s_st.cap_fbo = 0;
    s_st.cap_w = s_st.cap_h = 0;
}

}  // namespace gl

using namespace gl;

extern "C" {

// Captures the open pass into the staging slot if commit is set, then rolls the pass back whatever
// happened. Returns 1 when the eye was captured or when the caller asked for a discard, and 0 when
// a wanted capture failed or no pass was open.
int gl_renderer_stereo_end(int eye, int commit) {
    gr_render_thread_take("stereo_end");
    if (!pass_open()) return 0;
    // Draws still waiting in the batch must reach the target before it is copied.
    batch_flush();
    int px, py, pw, ph;
    pass_rect(&px, &py, &pw, &ph);
    const int s = pass_scale();
    // A wide local pair is captured from the native-wide target of the pass's
    // frame buffer, its margins included; in the fast centre mode the target's
    // centre gets the pass's picture first.
    GLuint src = surf().hr_fbo;
    int sx = px, sw = pw, slot = -1;
    // The cross-multiplied test asks for a display wider than 4:3 without division: 16:9 gives 48
    // > 36 and passes, 4:3 gives 12 > 12 and does not.
    if (pass_kind() == 3 && s_st.local_wide && s_st.aspect_num * 3 > s_st.aspect_den * 4 && wide_width() > pw) {
        if (const GLuint wf = wide_fbo_at(px, &slot)) {
            wide_center_into(slot, px, py, pw, ph);
            src = wf, sx = 0, sw = wide_width();
        }
    }
    PairSlot& st = staging();
    bool allowed = commit != 0;
    if (allowed && eye == 0) st.captured_w = sw;
    // Both eyes must cover the same width, or the pair could mix a wide eye with a narrow one.
    if (allowed && eye == 1 && st.captured_w != sw) allowed = false;
    if (allowed && (eye == 0 || eye == 1) && uint64_t(s * sw) * uint64_t(s * ph) <= kMaxEyePixels) {
        // Old errors are drained first, so the check after the blit reports only what the capture
        // itself caused.
        while (p_glGetError() != GL_NO_ERROR) {}
        if (pass_make_eye(s * sw, s * ph, &st.tex[eye], &st.fbo[eye], &st.w[eye], &st.h[eye])) {
            pass_blit(src, st.fbo[eye], s * sx, s * py, 0, 0, s * sw, s * ph);
            if (p_glGetError() == GL_NO_ERROR) {
                st.staged |= 1 << eye;
                transaction_restore_ex(false);
                return 1;
            }
        }
    }
    transaction_restore_ex(false);
    return commit ? 0 : 1;
}

void gl_renderer_stereo_stage_reset(void) {
    gr_render_thread_take("stereo_stage_reset");
    staging().staged = 0;
}

// Moves a complete staging pair aside and returns the lease that names it, or 0. Only one pair can
// be parked at a time, so an outstanding lease refuses the call. Staging receives the formerly
// parked objects and is marked empty for the next captures.
uint64_t gl_renderer_stereo_stage_park(void) {
    gr_render_thread_take("stereo_stage_park");
    if (!context().ctx || pass_open() || s_st.lease) return 0;
    PairSlot& st = staging();
    if (!st.complete()) return 0;
    std::swap(st, s_st.parked);
    st.staged = 0;
    s_st.lease = s_st.next_lease++;
    if (!s_st.next_lease) s_st.next_lease = 1;
    return s_st.lease;
}

void gl_renderer_stereo_parked_cancel(uint64_t lease) {
    gr_render_thread_take("stereo_parked_cancel");
    // A lease that was already published, cancelled or invalidated no longer matches, so a late
    // cancel cannot drop a newer parked pair.
    if (!lease || lease != s_st.lease) return;
    s_st.lease = 0;
    s_st.parked.staged = 0;
}

int gl_renderer_stereo_parked_publish(uint64_t lease, uint64_t pair_id, uint64_t guest_cycle,
                                      const int32_t views[2][3]) {
    gr_render_thread_take("stereo_parked_publish");
    if (!lease || lease != s_st.lease || !context().ctx || pass_open() || !s_st.parked.complete()) return 0;
    const PairSlot& p = s_st.parked;
    const int s = context().scale;
    const int cw = p.captured_w ? p.captured_w : p.rect[2];
    // The scale may have changed while the pair was parked. At scale 2, a captured width of 320
    // and a height of 240 need textures of 640 x 480; a pair taken at another scale is refused,
    // with its lease left in place.
    if (p.w[0] != s * cw || p.h[0] != s * p.rect[3]) return 0;
    // publish_staging works on the staging slot, so the parked pair is swapped in first. What
    // staging held lands in the parked slot and is marked empty.
    std::swap(staging(), s_st.parked);
    s_st.lease = 0;
    s_st.parked.staged = 0;
    return publish_staging(pair_id, guest_cycle, views);
}

int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]) {
    gr_render_thread_take("stereo_publish");
    return publish_staging(pair_id, guest_cycle, views);
}

// Scales both eyes to w x h, stacks them in one target and reads them with a single call. dst must
// hold w * 2h * 4 bytes: for 320 x 240 that is 614400, with eye 1 starting at byte 307200.
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t* dst) {
    gr_render_thread_take("capture_readback_pair");
    if (h < 1 || h > 512 || w < 1 || w > 1024 || !dst) return 0;
    const PairSlot& st = staging();
    if (st.staged != 3) return 0;
    if (!s_st.cap_fbo || s_st.cap_w != w || s_st.cap_h != 2 * h) {
        s_st.cap_fbo = pass_make_eye(w, 2 * h, &s_st.cap_tex, &s_st.cap_fbo, &s_st.cap_w, &s_st.cap_h);
        if (!s_st.cap_fbo) return 0;
    }
    const GLboolean scissor = p_glIsEnabled(GL_SCISSOR_TEST);
    // The scissor test also clips framebuffer blits, so it is off during the copies and put back
    // afterwards.
    p_glDisable(GL_SCISSOR_TEST);
    for (int e = 0; e < 2; e++) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, st.fbo[e]);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_st.cap_fbo);
        p_glBlitFramebuffer(0, 0, st.w[e], st.h[e], 0, e * h, w, e * h + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_st.cap_fbo);
    p_glReadPixels(0, 0, w, 2 * h, GL_RGBA, GL_UNSIGNED_BYTE, dst);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (scissor) p_glEnable(GL_SCISSOR_TEST);
    // The framebuffer bindings were changed above, so the renderer's own target is bound again
    // before returning.
    bind_target();
    return 1;
}

int gl_renderer_stereo_set_presentation(int mode) {
    gr_render_thread_take("stereo_set_presentation");
    if (mode != 0 && mode != 1) return 0;
    if (s_st.local_wide) invalidate();
    s_st.local_wide = s_st.local_canvas = false;
    s_st.mode = mode;
    return 1;
}

int gl_renderer_local_pair_set_presentation(int value) {
    gr_render_thread_take("local_pair_set_presentation");
    if (value < 0 || value > 2) return 0;
    const int mode = value ? 2 : 0;
    // Drops the held pair when mode 2 is entered or left, or when the wide setting changes. Going
    // from value 1 to 2 keeps mode 2 but turns local_wide on, so the pair goes; repeating the same
    // value keeps it.
    if ((mode != s_st.mode && (mode == 2 || s_st.mode == 2)) || s_st.local_wide != (value == 2)) invalidate();
    s_st.mode = mode;
    s_st.local_wide = value == 2;
    s_st.local_canvas = value != 0;
    return 1;
}

void gl_renderer_stereo_set_display_aspect(int num, int den) {
    gr_render_thread_take("stereo_display_aspect");
    const bool ok = num > 0 && den > 0;
    s_st.aspect_num = ok ? num : 4, s_st.aspect_den = ok ? den : 3;
}

int gl_renderer_local_pair_presentation_active(void) { return s_st.local_canvas ? 1 : 0; }

int gl_renderer_stereo_reset(void) {
    gr_render_thread_take("stereo_reset");
    // Read before the flags are cleared, since the return value tells whether the local canvas was
    // in use.
    const int was = s_st.local_canvas ? 1 : 0;
    invalidate();
    s_st.mode = 0;
    s_st.local_wide = s_st.local_canvas = false;
    s_st.dump_left = 0;
    s_st.captures.clear();
    s_st.presents = 0;
    return was;
}

void gl_renderer_stereo_diag(StereoDiag* out) {
    gr_render_thread_take("stereo_diag");
    if (!out) return;
    const PairSlot& c = s_st.pair[s_st.current];
    *out = StereoDiag{c.pair_id,        c.guest_cycle, s_st.presents, s_st.valid ? 1 : 0,
                      staging().staged, s_st.mode,     c.w[0],        c.h[0]};
}

void gl_renderer_stereo_dump_arm(const char* dir, int count) {
    gr_render_thread_take("stereo_dump_arm");
    if (dir && *dir && count > 0) {
        // The length limit leaves room in dump_pair's 512-byte name: 400 plus at most 32 for "/p",
        // 20 digits and "_right.png".
        s_st.dump_dir.assign(dir, strnlen(dir, 400));
        s_st.dump_left = std::min(count, kMaxDumps);
        s_st.captures.clear();
    } else {
        s_st.dump_left = 0;
    }
}

// With a null dst it returns how many records exist, otherwise how many were copied, at most max.
uint32_t gl_renderer_stereo_capture_records(StereoCaptureRecord* dst, uint32_t max) {
    gr_render_thread_take("stereo_capture_records");
    const uint32_t n = std::min<uint32_t>(max, uint32_t(s_st.captures.size()));
    if (dst && n) std::memcpy(dst, s_st.captures.data(), n * sizeof *dst);
    return dst ? n : uint32_t(s_st.captures.size());
}

int render_pass_stereo_pair_fresh(uint64_t pair, uint64_t now, uint64_t cycles_per_vblank) {
    // The order test comes first because the unsigned subtraction would wrap for a pair stamped
    // later than now. With 1000 cycles per vblank, a pair from cycle 50000 is fresh up to and
    // including 74000.
    return now >= pair && now - pair <= 24 * cycles_per_vblank ? 1 : 0;
}

// Hands out the published pair only if it can stand in for a frame of a x b now: presentation on,
// no pass open, recent enough, and same size and scale. A refusal leaves out untouched.
int gl_renderer_stereo_shown(int a, int b, GlStereoShown* out) {
    if (!out || !s_st.valid || !s_st.mode || pass_open() || !context().win) return 0;
    const PairSlot& p = s_st.pair[s_st.current];
    if (!render_pass_stereo_pair_fresh(p.guest_cycle, psx_get_cycle_count(), g_psx_vblank_cycles)) return 0;
    if (p.rect[2] != a || p.rect[3] != b) return 0;
    // Rejects a pair captured before a scale change, as its textures no longer match the current
    // scale.
    if (p.w[0] != context().scale * (p.captured_w ? p.captured_w : a)) return 0;
    if ((s_st.mode == 2 ? gl_renderer_local_pair_unavailable() : gl_renderer_stereo_unavailable()) != 0) return 0;
    *out = GlStereoShown{{p.tex[0], p.tex[1]},
                         p.w[0],
                         p.h[0],
                         context().scale,
                         {p.rect[0], p.rect[1]},
                         p.captured_w ? p.captured_w : a,
                         s_st.mode,
                         p.pair_id,
                         p.guest_cycle};
    return 1;
}

void gl_renderer_stereo_note_presented(void) { s_st.presents++; }

// Needs only a valid published pair: unlike gl_renderer_stereo_shown, it checks neither age, mode
// nor scale.
int gl_renderer_stereo_published_eye(int eye, GlStereoEye* out) {
    if (!out || eye < 0 || eye > 1 || !s_st.valid || !context().ctx) return 0;
    const PairSlot& p = s_st.pair[s_st.current];
    if (!p.fbo[eye]) return 0;
    *out = GlStereoEye{p.tex[eye], p.fbo[eye], p.w[eye], p.h[eye]};
    return 1;
}

uint64_t gl_renderer_perf_ticks(void) { return SDL_GetPerformanceCounter(); }
uint64_t gl_renderer_perf_frequency(void) { return SDL_GetPerformanceFrequency(); }

}  // extern "C"
