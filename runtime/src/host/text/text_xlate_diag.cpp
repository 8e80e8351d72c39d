// Glyph pictures swapped in VRAM uploads, and the translation diagnostics the
// debug server answers with.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "gpu/gpu_backend.h"
#include "host/text/text_xlate.h"
#include "host/text/text_xlate_state.h"

using namespace xlate;

namespace xlate {

// Compares each patch's source picture with VRAM halfword by halfword and writes the replacement
// only when all of it matches; returns how many patches were written in this call. The caller
// holds the state's mutex. force skips the rectangle test alone, never the picture comparison.
int32_t vram_patches_apply_locked(int32_t x, int32_t y, int32_t w, int32_t h, bool force) {
    int32_t written = 0;
    for (VramPatch& p : state().vram_patches) {
        // A patch must lie wholly inside the uploaded rectangle. With x 640 and w 64, a patch at
        // 700 that is 8 wide ends at 708, past 704, and is passed over.
        if (!force && (p.x < x || p.y < y || p.x + p.w > x + w || p.y + p.h > y + h)) continue;
        bool match = true;
        // Pictures are stored row by row. The loader keeps a patch only if src and dst both hold
        // exactly w * h halfwords, so r * p.w + c stays in range.
        for (int32_t r = 0; r < p.h && match; ++r)
            for (int32_t c = 0; c < p.w && match; ++c)
                match = gr_vram_read(p.x + c, p.y + r) == p.src[static_cast<size_t>(r * p.w + c)];
        // Once written, the area holds dst, so where dst differs from src the patch matches again
        // only after src is back in VRAM.
        if (!match) continue;
        for (int32_t r = 0; r < p.h; ++r)
            for (int32_t c = 0; c < p.w; ++c) gr_vram_write(p.x + c, p.y + r, p.dst[static_cast<size_t>(r * p.w + c)]);
        ++p.applied;
        ++written;
    }
    return written;
}

}  // namespace xlate

extern "C" void text_xlate_vram_upload(int32_t x, int32_t y, int32_t w, int32_t h) {
    State& S = state();
    // These atomics are read before locking, so an upload with no patches, or with translation
    // off, never waits for the mutex. The list itself is walked only under the lock.
    if (S.vram_patch_n.load(std::memory_order_relaxed) <= 0 || !S.apply_armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(S.mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}

namespace {

// Pieces formatted into what is left of the buffer; the total counts them all.
struct Answer {
    char* buf;
    int32_t size;
    int64_t total = 0;

    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        // When the buffer is full the position stays on its last byte: with size 16 and total 20,
        // pos is 15 and the room is 1, so only the terminator is written. This needs size to be at
        // least 1.
        const int64_t pos = total < size ? total : size - 1;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + pos, static_cast<size_t>(size - pos), fmt, ap);
        va_end(ap);
        // vsnprintf returns the length the piece would have had uncut, so total keeps growing
        // after the buffer is full.
        if (n > 0) total += n;
    }
};

// A table's text as a JSON string body: valid UTF-8 is kept, everything else escaped.
std::string json_text(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        size_t n = b < 0x80            ? 1
            : (b >= 0xC2 && b <= 0xDF) ? 2
            : (b >= 0xE0 && b <= 0xEF) ? 3
            : (b >= 0xF0 && b <= 0xF4) ? 4
                                       : 0;
        // A sequence cut short or with a bad continuation byte sets n to 0. Only its first byte is
        // then escaped, and reading resumes at the next one.
        for (size_t k = 1; n && k < n; ++k)
            if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) n = 0;
        if (n > 1) {
            out.append(s, i, n);
            i += n;
            continue;
        }
        char esc[8];
        if (b == '"' || b == '\\') out += '\\', out += static_cast<char>(b);
        else if (b < 0x20 || b >= 0x80) std::snprintf(esc, sizeof esc, "\\u%04x", b), out += esc;
        else out += static_cast<char>(b);
        ++i;
    }
    return out;
}

void stats(Answer& a) {
    State& S = state();
    size_t glyph_patched = 0, msg_patched = 0;
    for (const auto& g : S.glyph_labels) glyph_patched += g.patched;
    for (const auto& m : S.msg_inplace) msg_patched += m.patched;
    unsigned long long vram_applied = 0;
    for (const auto& p : S.vram_patches) vram_applied += p.applied;
    a.put(
        "{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%llu,"
        "\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,"
        "\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d,"
        "\"skipped_files\":%llu}",
        json_text(S.lang).c_str(), S.apply_armed ? "true" : "false", S.capture_on ? "true" : "false", S.table.size(),
        S.inv.size(), static_cast<unsigned long long>(S.calls.load()), static_cast<unsigned long long>(S.hits.load()),
        S.glyph_labels.size(), glyph_patched, S.glyph_pending.load(), S.vram_patches.size(), vram_applied,
        S.msg_inplace.size(), msg_patched, S.msg_inplace_pending.load(),
        static_cast<unsigned long long>(S.skipped_files));
}

void glyphs(Answer& a) {
    a.put("[");
    bool first = true;
    for (const GlyphLabel& g : state().glyph_labels) {
        // Stopping early leaves room for the closing bracket. A buffer under 256 bytes makes the
        // limit negative, so the answer is just [].
        if (a.total > a.size - 256) break;
        a.put("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"%s\"}", first ? "" : ",", g.addr, g.width,
              g.patched ? "true" : "false", json_text(g.text).c_str());
        first = false;
    }
    a.put("]");
}

void vpatch(Answer& a) {
    State& S = state();
    // With force set the zero rectangle is ignored, and every patch is tried against what VRAM
    // holds now.
    const int32_t now = S.apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    a.put("{\"applied_now\":%d,\"patches\":[", now);
    bool first = true;
    for (const VramPatch& p : S.vram_patches) {
        if (a.total > a.size - 160) break;
        a.put("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y, p.w, p.h,
              static_cast<unsigned long long>(p.applied));
        first = false;
    }
    a.put("]}");
}

void capture_list(Answer& a, bool todo) {
    a.put("[");
    bool first = true;
    // Records come in hash map order, not in the order of capture.
    for (const auto& [h, c] : state().inv) {
        if (todo && c.xl) continue;
        if (a.total > a.size - 512) break;
        a.put(
            "%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
            "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
            first ? "" : ",", static_cast<unsigned long long>(h), c.addr, c.pc, c.ra, c.len,
            static_cast<unsigned long long>(c.count), c.term == TERM_FFFF ? "ffff" : "nul", c.xl ? "true" : "false");
        for (uint32_t i = 0; i < c.copied && a.total < a.size - 4; ++i) a.put("%02x", c.text[i]);
        a.put("\"}");
        first = false;
    }
    a.put("]");
}

}  // namespace

int32_t text_xlate_debug_json(const char* sub, char* out, int32_t size) {
    // Answer::put relies on this check, since it always writes at least a terminator.
    if (!out || size < 1) return 0;
    out[0] = '\0';
    const std::string cmd = sub ? sub : "stats";
    State& S = state();
    // Held for the whole answer: the helpers walk the shared lists, and the reload replaces them.
    std::lock_guard<std::mutex> lock(S.mtx);
    Answer a{out, size};
    if (cmd == "stats") {
        stats(a);
    } else if (cmd == "glyph") {
        glyphs(a);
    } else if (cmd == "todo") {
        capture_list(a, true);
    } else if (cmd == "reload") {
        // A reload also resets the patches' applied counts, while captured texts stay and get
        // their xl flag worked out afresh.
        load_tables_locked();
        a.put("{\"reloaded\":true,\"entries\":%zu}", S.table.size());
    } else if (cmd == "vpatch") {
        vpatch(a);
    } else {
        capture_list(a, false);
    }
    // A result equal to or above size means the text in out was cut.
    return static_cast<int32_t>(a.total > INT32_MAX ? INT32_MAX : a.total);
}
