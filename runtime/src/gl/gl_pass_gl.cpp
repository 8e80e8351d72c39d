// The GL side of a render pass: the backups of the pass rectangle (scaled
// surface with its stencil, native surface, CPU copy), the policy and journal
// for writes outside it, and the rollback that puts all three images back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"

namespace gl {
namespace {

// Slots for areas written outside the pass rectangle. The last one is special: with 63 entries
// used, render_pass_vram_policy widens the next area to all of VRAM, so later writes lie inside it
// and need no slot.
constexpr int kJournal = 64;

// A framebuffer on a colour texture (with a depth-stencil renderbuffer when
// asked), kept and reused while its size fits.
struct ColorFbo {
    GLuint tex = 0, rb = 0, fbo = 0;
    int w = 0, h = 0;
    // There is no destructor, so a copied ColorFbo shares its GL names and only an explicit drop
    // frees them. Afterwards every field is zero, which makes a second drop do nothing.
    void drop(void) {
        if (fbo) p_glDeleteFramebuffers(1, &fbo);
        if (rb) p_glDeleteRenderbuffers(1, &rb);
        if (tex) p_glDeleteTextures(1, &tex);
        *this = ColorFbo{};
    }
};

// One saved area in VRAM units: its CPU rows, the scaled image with stencil and the native image.
// The buffers outlive the pass, so a later entry of the same size in this slot allocates nothing.
struct JournalEntry {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> cpu;
    ColorFbo hr, raw;
};

// The coherence and present bookkeeping beside the pixels.
struct Bookkeeping {
    BlockGrid pack_dirty, cpu_dirty, present_dirty;
    bool stencil_valid = true;
    int stencil_box[4] = {1, 1, 0, 0};
};

// State of the single transaction that can be open at a time. The backups stay allocated between
// passes, and after a rollback they may serve the next begin as they are.
struct Pass {
    bool active = false, local = false;
    int kind = 0;
    int x = 0, y = 0, w = 0, h = 0;
    // A running total of refused pieces. It is not cleared when a pass begins, so a caller that
    // wants the leaks of one pass has to compare two readings.
    uint32_t leaks = 0;
    int force_refuse = -1;
    uint64_t local_commits = 0, allocs = 0, reused = 0, journaled = 0;
    int last_fbo_status = 0;
    // Backups and their key; the band of the native-wide target covering the
    // rectangle's column with the framebuffer it was taken from.
    ColorFbo b_hr, b_raw, b_wide;
    GLuint b_wide_src = 0;
    std::vector<uint16_t> b_cpu;
    Bookkeeping b_book;
    bool b_valid = false;
    // Rectangle and scale the backups were taken at; together with b_wide_src they form the key
    // that decides whether a reuse request can be honoured.
    int bx = 0, by = 0, bw = 0, bh = 0, bs = 0;
    int journal_count = 0;
    JournalEntry journal[kJournal];
    // Verification.
    int verify = -1;
    std::vector<uint8_t> v_hr0, v_raw0, v_hr1, v_raw1;
    uint64_t v_cpu_hash = 0;
    int v_ok = 1;
    RenderPassGlDiag diag{};
};
Pass s_p;

bool make_color_fbo(ColorFbo& c, bool depth_stencil, int w, int h, GLint ifmt, GLenum fmt, GLenum type) {
    // Only the size is compared, not the format, so each ColorFbo must be asked for with the same
    // format and stencil choice every time.
    if (c.fbo && c.w == w && c.h == h) return true;
    // Older errors are drained first, with the first one kept in the diagnostics, so that the
    // error read after the creation calls belongs to them.
    GLenum e = p_glGetError();
    s_p.diag.gl_error_before = int(e);
    while (e != GL_NO_ERROR) e = p_glGetError();
    s_p.diag.fbo_status = 0;
    s_p.diag.gl_error = 0;
    c.drop();
    // Counts attempts, including those that fail further down.
    s_p.allocs++;
    c.tex = make_texture(ifmt, w, h, fmt, type);
    if (depth_stencil) {
        p_glGenRenderbuffers(1, &c.rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, c.rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    c.fbo = make_fbo(c.tex, c.rb);
    s_p.last_fbo_status = s_p.diag.fbo_status = c.fbo ? int(GL_FRAMEBUFFER_COMPLETE) : 0;
    s_p.diag.gl_error = int(p_glGetError());
    while (p_glGetError() != GL_NO_ERROR) {}
    if (!c.fbo) {
        // Frees whatever was created before the failure, so the size stays zero and the next
        // request tries again.
        c.drop();
        return false;
    }
    c.w = w, c.h = h;
    return true;
}

// Copies one to one, since source and destination have the same size. Nearest filtering is
// required by GL for stencil and integer colour. The scissor test would clip the destination, so
// it is turned off and stays off; both bindings end at 0, which is why callers finish with
// bind_target.
void blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// VRAM rows are 1024 halfwords apart while the buffer is packed: the pixel at x 10, y 2 comes from
// offset 2 * 1024 + 10 = 2058. The caller guarantees an area inside VRAM; the resize may throw
// bad_alloc.
void rows_out(const uint16_t* vram, int x, int y, int w, int h, std::vector<uint16_t>& out) {
    out.resize(size_t(w) * h);
    for (int r = 0; r < h; r++) std::memcpy(&out[size_t(r) * w], vram + (y + r) * 1024 + x, size_t(w) * 2);
}

void rows_in(uint16_t* vram, int x, int y, int w, int h, const std::vector<uint16_t>& in) {
    for (int r = 0; r < h; r++) std::memcpy(vram + (y + r) * 1024 + x, &in[size_t(r) * w], size_t(w) * 2);
}

// The CPU rows of an area into a journal buffer; -1 when it cannot be had.
int journal_rows(std::vector<uint16_t>& buf, const uint16_t* vram, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return -1;
    // Without a CPU copy there is nothing to save, which counts as success; the rollback skips the
    // CPU rows under the same condition.
    if (!vram) return 0;
    try {
        rows_out(vram, x, y, w, h, buf);
    } catch (const std::bad_alloc&) { return -1; }
    return 0;
}

// Folds the whole CPU copy, not just the rectangle, so a stray write anywhere shows up. Each step
// takes four pixels: 131,072 steps of 8 bytes cover the 1 MiB.
uint64_t cpu_hash(void) {
    if (!coh_state.vram) return 0;
    uint64_t h = 0x14650FB0739D0383ull;
    for (int i = 0; i < 1024 * 512 / 4; i++) {
        uint64_t w;
        std::memcpy(&w, coh_state.vram + i * 4, 8);
        h = (h ^ w) * 0x100000001B3ull;
    }
    return h;
}

void verify_read(std::vector<uint8_t>& hr, std::vector<uint8_t>& raw) {
    const int s = context().scale;
    hr.resize(size_t(s) * s * s_p.w * s_p.h * 4);
    raw.resize(size_t(s_p.w) * s_p.h * 2);
    // Rows must be packed tightly to fit the vectors. At the default alignment of 4, a native row
    // 3 pixels wide would take 8 bytes instead of 6 and run past the end.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, surf().hr_fbo);
    p_glReadPixels(s * s_p.x, s * s_p.y, s * s_p.w, s * s_p.h, GL_RGBA, GL_UNSIGNED_BYTE, hr.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, surf().raw_fbo);
    p_glReadPixels(s_p.x, s_p.y, s_p.w, s_p.h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

bool verify_on(void) {
    // The environment is read once, on first use, and the answer kept; -1 means not read yet.
    if (s_p.verify < 0) { s_p.verify = psx_env_on("PSX_RENDER_PASS_VERIFY") ? 1 : 0; }
    return s_p.verify == 1;
}

bool force_refused(void) {
    // A value set earlier through gl_renderer_pass_force_refuse is no longer negative, so the
    // environment is then not consulted and nothing is logged.
    if (s_p.force_refuse < 0) {
        s_p.force_refuse = psx_env_on("PSX_RENDER_PASS_REFUSE") ? 1 : 0;
        if (s_p.force_refuse) PSX_E(MAIN, "render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return s_p.force_refuse == 1;
}

// 1 when the renderer cannot run passes at all.
int base_unavailable(bool check_depth) {
    if (!context().ctx || !context().raster_ok || !surf().hr_fbo) return 1;
    if (check_depth && gpu_display_is_depth24()) return 1;
    return 0;
}

void flush_all(void) { batch_flush(); }

// Whether (x, y, w, h), already inside VRAM, lies inside a journaled area.
bool journaled(int x, int y, int w, int h) {
    for (int i = 0; i < s_p.journal_count; i++) {
        const JournalEntry& e = s_p.journal[i];
        // The area must fit in a single entry. One that is covered only by two neighbouring
        // entries together is journaled again, which the newest-first rollback copes with.
        if (x >= e.x && y >= e.y && x + w <= e.x + e.w && y + h <= e.y + e.h) return true;
    }
    return false;
}

// Saves the area into the next journal entry; false when it cannot.
bool journal_area(int x, int y, int w, int h) {
    if (s_p.journal_count >= kJournal) return false;
    JournalEntry& e = s_p.journal[s_p.journal_count];
    const int s = context().scale;
    if (!make_color_fbo(e.hr, true, s * w, s * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) return false;
    if (!make_color_fbo(e.raw, false, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT)) return false;
    // Queued draws have to reach the surfaces before they are copied, or the entry would miss
    // them.
    flush_all();
    if (journal_rows(e.cpu, coh_state.vram, x, y, w, h) < 0) return false;
    blit(surf().hr_fbo, e.hr.fbo, s * x, s * y, 0, 0, s * w, s * h, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(surf().raw_fbo, e.raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    e.x = x, e.y = y, e.w = w, e.h = h;
    // The entry counts only once everything is saved. After an earlier failure the slot is simply
    // taken again by the next attempt, and the rollback never sees a half-filled one.
    s_p.journal_count++;
    s_p.journaled++;
    bind_target();
    return true;
}

// One piece of a write, inside VRAM: false when it is refused.
bool guard_piece(int x, int y, int w, int h) {
    // The policy clips the piece and may widen it to all of VRAM, so the area journaled below can
    // be larger than the one asked for.
    int pol = render_pass_vram_policy(s_p.journal_count, s_p.x, s_p.y, s_p.w, s_p.h, &x, &y, &w, &h,
                                      [](int ax, int ay, int aw, int ah) { return journaled(ax, ay, aw, ah) ? 1 : 0; });
    if (pol == 0) return true;
    if (pol == 1 && journal_area(x, y, w, h)) return true;
    // Reached when the policy refuses the piece or when journaling it fails.
    s_p.leaks++;
    return false;
}

}  // namespace

bool pass_open(void) { return s_p.active; }

// Must be called before the write happens, because the journal copies what is there now.
// Coordinates wrap at the VRAM edges, so a write is split into up to four pieces: x 1000 with
// width 100 becomes 24 columns at 1000 and 76 at 0. False means at least one piece was refused.
bool pass_guard_write(int x, int y, int w, int h) {
    if (!s_p.active) return true;
    if (w <= 0 || h <= 0) return true;
    x &= 1023, y &= 511;
    w = std::min(w, 1024), h = std::min(h, 512);
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    bool ok = guard_piece(x, y, w0, h0);
    // The guard call stands left of the && so that it runs even after a refusal; the remaining
    // pieces are still journaled or counted.
    if (w0 < w) ok = guard_piece(0, y, w - w0, h0) && ok;
    if (h0 < h) ok = guard_piece(x, 0, w0, h - h0) && ok;
    if (w0 < w && h0 < h) ok = guard_piece(0, 0, w - w0, h - h0) && ok;
    return ok;
}

int pass_scale(void) { return context().scale; }

void pass_rect(int* x, int* y, int* w, int* h) { *x = s_p.x, *y = s_p.y, *w = s_p.w, *h = s_p.h; }

int pass_kind(void) { return s_p.kind; }

// Closes the pass. A rollback restores everything; a commit keeps only the scaled colours of the
// rectangle and its wide band, while stencil, native image, CPU rows and dirty grids still return
// to their state at begin.
void transaction_restore_ex(bool commit) {
    if (!s_p.active) return;
    // Draws the pass left in the queue must land now; flushed later, they would paint over the
    // restored images.
    flush_all();
    const int s = context().scale;
    // Newest first: where entries overlap, the older one holds the earlier pixels and has to be
    // written last. The rectangle follows after all entries, since an entry overlapping it may
    // hold pixels the pass had already changed.
    for (int i = s_p.journal_count - 1; i >= 0; i--) {
        const JournalEntry& e = s_p.journal[i];
        blit(e.hr.fbo, surf().hr_fbo, 0, 0, s * e.x, s * e.y, s * e.w, s * e.h,
             GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        blit(e.raw.fbo, surf().raw_fbo, 0, 0, e.x, e.y, e.w, e.h, GL_COLOR_BUFFER_BIT);
        if (coh_state.vram) rows_in(coh_state.vram, e.x, e.y, e.w, e.h, e.cpu);
    }
    s_p.journal_count = 0;
    blit(s_p.b_hr.fbo, surf().hr_fbo, 0, 0, s * s_p.x, s * s_p.y, s * s_p.w, s * s_p.h,
         commit ? GL_STENCIL_BUFFER_BIT : (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    blit(s_p.b_raw.fbo, surf().raw_fbo, 0, 0, s_p.x, s_p.y, s_p.w, s_p.h, GL_COLOR_BUFFER_BIT);
    int slot = -1;
    // The band goes back only if the column still maps to the framebuffer it was copied from. A
    // zero source means there was no wide target at begin.
    if (s_p.b_wide_src && wide_fbo_at(s_p.x, &slot) == s_p.b_wide_src) {
        blit(s_p.b_wide.fbo, s_p.b_wide_src, 0, 0, 0, s * s_p.y, s_p.b_wide.w, s * s_p.h,
             commit ? GL_STENCIL_BUFFER_BIT : (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
        wide_stale(slot, 0, s_p.y, wide_width(), s_p.y + s_p.h);
    }
    if (coh_state.vram) rows_in(coh_state.vram, s_p.x, s_p.y, s_p.w, s_p.h, s_p.b_cpu);
    // These assignments replace whole grids, so marks made during the pass disappear everywhere.
    // The commit's own mark below has to come after them or it would be lost as well.
    coh_state.pack_dirty = s_p.b_book.pack_dirty;
    coh_state.cpu_dirty = s_p.b_book.cpu_dirty;
    coh_state.present_dirty = s_p.b_book.present_dirty;
    coh_state.stencil_valid = s_p.b_book.stencil_valid;
    std::memcpy(coh_state.stencil_box, s_p.b_book.stencil_box, sizeof coh_state.stencil_box);
    s_p.active = false;
    s_p.local = false;
    s_p.kind = 0;
    // After a rollback the surfaces equal the backups again, so the next begin may reuse them.
    // After a commit the colours differ and a fresh capture is needed.
    s_p.b_valid = !commit;
    if (commit) {
        // The mark takes inclusive corners: x 0 with width 320 ends at column 319.
        const int x1 = std::min(s_p.x + s_p.w, 1024) - 1, y1 = std::min(s_p.y + s_p.h, 512) - 1;
        coh_state.present_dirty.mark(s_p.x, s_p.y, x1, y1);
        s_p.v_ok = 1;
    } else if (verify_on()) {
        verify_read(s_p.v_hr1, s_p.v_raw1);
        // Compares against the images read at begin. A commit changes pixels on purpose, so it
        // reports 1 without comparing.
        s_p.v_ok = (s_p.v_hr0 == s_p.v_hr1 && s_p.v_raw0 == s_p.v_raw1 && cpu_hash() == s_p.v_cpu_hash) ? 1 : 0;
    }
    bind_target();
}

// kind 1 stereo, 2 local view, 3 local pair.
int transaction_begin(int x, int y, int w, int h, int reuse, int kind) {
    RenderPassGlDiag& d = s_p.diag;
    d = RenderPassGlDiag{};
    const int code = kind == 2 ? gl_renderer_local_view_unavailable()
        : kind == 3            ? gl_renderer_local_pair_unavailable()
                               : gl_renderer_stereo_unavailable();
    const int s = context().scale;
    d.status = code;
    d.active = s_p.active ? 1 : 0;
    d.hr_scale = s;
    d.out_scale = out_scale();
    auto refuse = [&](const char* why) {
        d.reason = why;
        return 0;
    };
    if (code) return refuse("gl_status");
    if (s_p.active) return refuse("gl_active");
    // Unlike guarded writes, the rectangle may not wrap: x 1000 with width 100 is refused.
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return refuse("rect_range");
    d.requested_w = d.capture_w = s * w;
    d.requested_h = d.capture_h = s * h;
    // Draws queued before the pass belong in the backup. Left pending, they would land after the
    // capture and be undone by the rollback.
    flush_all();
    if (kind != 2) stereo_stage_rect(x, y, w, h);
    const GLuint wide_src = wide_fbo_at(x, nullptr);
    if (!(reuse && s_p.b_valid && s_p.bx == x && s_p.by == y && s_p.bw == w && s_p.bh == h && s_p.bs == s &&
          s_p.b_wide_src == wide_src)) {
        // Cleared before any buffer is touched, so a capture that fails halfway cannot be taken
        // for a valid one by a later reuse.
        s_p.b_valid = false;
        d.resource = "backup_hr";
        if (!make_color_fbo(s_p.b_hr, true, s * w, s * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE))
            return refuse("backup_hr");
        d.resource = "backup_raw";
        if (!make_color_fbo(s_p.b_raw, false, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT))
            return refuse("backup_raw");
        blit(surf().hr_fbo, s_p.b_hr.fbo, s * x, s * y, 0, 0, s * w, s * h,
             GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        blit(surf().raw_fbo, s_p.b_raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
        s_p.b_wide_src = wide_src;
        if (wide_src) {
            d.resource = "backup_wide";
            if (!make_color_fbo(s_p.b_wide, true, s * wide_width(), s * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) {
                // The failed allocation has already dropped the band's buffer, so the source is
                // forgotten along with it.
                s_p.b_wide_src = 0;
                return refuse("backup_wide");
            }
            blit(wide_src, s_p.b_wide.fbo, 0, s * y, 0, 0, s * wide_width(), s * h,
                 GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        d.resource = "backup_cpu";
        try {
            if (coh_state.vram) rows_out(coh_state.vram, x, y, w, h, s_p.b_cpu);
        } catch (const std::bad_alloc&) {
            bind_target();
            return refuse("backup_cpu");
        }
        // Filled by position, so the order here must follow the member order of Bookkeeping.
        s_p.b_book = Bookkeeping{
            coh_state.pack_dirty,
            coh_state.cpu_dirty,
            coh_state.present_dirty,
            coh_state.stencil_valid,
            {coh_state.stencil_box[0], coh_state.stencil_box[1], coh_state.stencil_box[2], coh_state.stencil_box[3]}};
        s_p.bx = x, s_p.by = y, s_p.bw = w, s_p.bh = h, s_p.bs = s;
    } else {
        s_p.reused++;
    }
    d.resource = nullptr;
    s_p.x = x, s_p.y = y, s_p.w = w, s_p.h = h;
    // Read from the live surfaces at every begin, reused backups included, so each rollback is
    // measured against what this pass really started from.
    if (verify_on()) {
        verify_read(s_p.v_hr0, s_p.v_raw0);
        s_p.v_cpu_hash = cpu_hash();
    }
    s_p.journal_count = 0;
    s_p.active = true;
    // Only a local pass can be closed through gl_renderer_local_view_end. A pair counts as local
    // just when cpu_auth_dual is set.
    s_p.local = kind == 2 || (kind == 3 && settings().cpu_auth_dual);
    s_p.kind = kind;
    bind_target();
    return 1;
}

// The objects went with the context: forget them.
void pass_context_lost(void) {
    // Handles are cleared without delete calls: in a new context the same numbers could name
    // unrelated objects.
    s_p.b_hr = s_p.b_raw = s_p.b_wide = ColorFbo{};
    s_p.b_wide_src = 0;
    for (JournalEntry& e : s_p.journal) e.hr = e.raw = ColorFbo{};
    s_p.b_valid = false;
    s_p.active = false;
    s_p.journal_count = 0;
}

// Makes the next begin capture afresh even if its caller asks for reuse.
void pass_backup_invalidate(void) { s_p.b_valid = false; }

bool pass_verify_enabled(void) { return verify_on(); }

// The caller owns the texture and framebuffer and passes them in again each time. A matching size
// returns them unchanged; any other size deletes the old pair first, so copies of the old names
// become stale. On failure all four values are zero.
GLuint pass_make_eye(int eye_slot_w, int eye_slot_h, GLuint* tex, GLuint* fbo, int* w, int* h) {
    ColorFbo c{*tex, 0, *fbo, *w, *h};
    if (!make_color_fbo(c, false, eye_slot_w, eye_slot_h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) {
        *tex = *fbo = 0, *w = *h = 0;
        return 0;
    }
    *tex = c.tex, *fbo = c.fbo, *w = c.w, *h = c.h;
    return c.fbo;
}

void pass_blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h) {
    blit(src, dst, sx, sy, dx, dy, w, h, GL_COLOR_BUFFER_BIT);
    bind_target();
}

}  // namespace gl

using namespace gl;

extern "C" {

// Decides about one write and clips it in place: 0 needs no action (empty, inside the rectangle or
// already journaled), 1 means save the area first, 2 means refuse. It reads no pass state, only
// its arguments and the callback.
int render_pass_vram_policy(int journal_count, int px, int py, int pw, int ph, int* x, int* y, int* w, int* h,
                            int (*inside_journaled)(int x, int y, int w, int h)) {
    if (*w <= 0 || *h <= 0) return 0;
    // Cutting the left edge also shortens the width: x -4 with width 10 becomes x 0 with width 6.
    if (*x < 0) *w += *x, *x = 0;
    if (*y < 0) *h += *y, *y = 0;
    *w = std::min(*w, 1024 - *x);
    *h = std::min(*h, 512 - *y);
    if (*w <= 0 || *h <= 0) return 0;
    if (*x >= px && *y >= py && *x + *w <= px + pw && *y + *h <= py + ph) return 0;
    if (!inside_journaled) return 2;
    if (inside_journaled(*x, *y, *w, *h)) return 0;
    if (journal_count >= kJournal) return 2;
    if (journal_count == kJournal - 1) *x = 0, *y = 0, *w = 1024, *h = 512;
    return 1;
}

// All three checks answer 0 for available, 1 when the renderer cannot run passes and 2 when a mode
// or the debug switch rules them out. They differ on cpu_auth_dual: stereo refuses it, the local
// view requires it and the local pair accepts both.
int gl_renderer_stereo_unavailable(void) {
    if (const int b = base_unavailable(!gr_render_thread_running())) return b;
    if (wide_active() || force_refused() || settings().hd_native || settings().cpu_auth_dual || hiw_on()) return 2;
    return 0;
}

int gl_renderer_local_pair_unavailable(void) {
    if (const int b = base_unavailable(true)) return b;
    if (settings().hd_native || force_refused() || hiw_on()) return 2;
    return 0;
}

int gl_renderer_local_view_unavailable(void) {
    if (const int b = base_unavailable(true)) return b;
    if (force_refused() || !settings().cpu_auth_dual || hiw_on()) return 2;
    return 0;
}

int gl_renderer_pass_unavailable(void) { return 1; }

int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse) {
    gr_render_thread_take("stereo_begin");
    return transaction_begin(x, y, w, h, reuse, 1);
}

int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse) {
    gr_render_thread_take("local_pair_begin");
    // Has to run before the transaction, which copies the CPU rows into its backup. It is skipped
    // when the begin would be refused for its status or an open pass.
    if (!s_p.active && !gl_renderer_local_pair_unavailable()) ensure_cpu_all();
    return transaction_begin(x, y, w, h, reuse, 3);
}

int gl_renderer_local_view_begin(int x, int y, int w, int h) {
    gr_render_thread_take("local_view_begin");
    return transaction_begin(x, y, w, h, 0, 2);
}

int gl_renderer_local_view_end(int commit) {
    gr_render_thread_take("local_view_end");
    // An end without an open local pass changes no pixels and returns 0, and a stereo pass cannot
    // be closed by mistake here.
    if (!s_p.active || !s_p.local) return 0;
    flush_all();
    transaction_restore_ex(commit != 0);
    if (commit) s_p.local_commits++;
    return 1;
}

int gl_renderer_pass_begin(void) { return 0; }
void gl_renderer_pass_end(int alpha, int commit) { (void)alpha, (void)commit; }

uint32_t gl_renderer_pass_leaks(void) { return s_p.leaks; }
int gl_renderer_pass_verify_vram(void) { return s_p.v_ok; }

// The record is reset at each begin, but later buffer allocations, such as those for the journal,
// still update its GL fields. Read it straight after the begin it should describe.
void gl_renderer_pass_begin_diag(RenderPassGlDiag* out) {
    if (out) *out = s_p.diag;
}

int gl_renderer_pass_force_refuse(int flag) {
    gr_render_thread_take("pass_force_refuse");
    s_p.force_refuse = flag ? 1 : 0;
    return s_p.force_refuse;
}

void gl_renderer_pass_note_cost(uint64_t ticks) { (void)ticks; }

int gl_renderer_pass_active(void) { return s_p.active ? 1 : 0; }

// All values are running totals except the last, which is the number of journal entries in use now
// and returns to 0 when the pass closes.
void gl_renderer_pass_counters(GlPassCounters* out) {
    if (!out) return;
    *out = GlPassCounters{s_p.leaks,  s_p.local_commits, s_p.allocs,
                          s_p.reused, s_p.journaled,     uint32_t(s_p.journal_count)};
}

}  // extern "C"
