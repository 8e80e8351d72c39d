// The translation module's switches, its text helpers and the dispatch hook
// with the in-place sweeps it runs every 512th call.
#include "host/text/text_xlate.h"

#include <cstdlib>
#include <filesystem>
#include <cstring>

#include "common/env_registry.h"
#include "host/text/text_xlate_state.h"
#include "psx_bios.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_env_flag.h"
#include "psx_memory.h"

namespace xlate {

// Built on first use, so code that runs during static initialisation can already reach it.
State& state() {
    static State s;
    return s;
}

// Every CPU-to-VRAM upload reaches the glyph swaps (they return at once without patches).
[[maybe_unused]] const bool s_upload_hook = (gpu_set_vram_upload_hook(text_xlate_vram_upload), true);

// The hook is handed over only while capturing or applying is on, else null. After switching
// either flag on, this must run again for dispatches to be seen.
void update_dispatch_watch() {
    const State& S = state();
    fntrace_set_xlate(S.capture_on.load() || S.apply_armed.load() ? text_xlate_on_dispatch : nullptr);
}

// Lenient decoder for one character. i must be below the size, or left would wrap. Bytes it cannot
// decode give a space, and i moves on by at least one, so callers' loops end.
uint32_t utf8_next(const std::string& s, size_t& i) {
    const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b = at(i);
    const size_t left = s.size() - i - 1;
    if (b < 0x80) return ++i, b;
    if (b >= 0xC0 && b <= 0xDF && left >= 1) {
        const uint32_t c = (b & 0x1Fu) << 6 | (at(i + 1) & 0x3Fu);
        i += 2;
        return c;
    }
    if (b >= 0xE0 && b <= 0xEF && left >= 2) {
        const uint32_t c = (b & 0x0Fu) << 12 | (at(i + 1) & 0x3Fu) << 6 | (at(i + 2) & 0x3Fu);
        i += 3;
        return c;
    }
    ++i;
    return 0x20;
}

// Maps a character to its two-byte full-width Shift-JIS code. Full-width input is first folded to
// ASCII: U+FF22 becomes 'B', then 0x8260 + 1 = 0x8261. Whatever has no entry becomes the
// full-width space, so each character yields exactly one code.
uint16_t fullwidth_code(uint32_t u) {
    if (u >= 0xFF01 && u <= 0xFF5E) u -= 0xFEE0;
    else if (u == 0x3000) u = 0x20;
    if (u >= 0x7F) u = 0x20;
    if (u >= '0' && u <= '9') return static_cast<uint16_t>(0x824F + (u - '0'));
    if (u >= 'A' && u <= 'Z') return static_cast<uint16_t>(0x8260 + (u - 'A'));
    if (u >= 'a' && u <= 'z') return static_cast<uint16_t>(0x8281 + (u - 'a'));
    switch (u) {
    case '!': return 0x8149;
    case '"': return 0x8168;
    case '$': return 0x8190;
    case '%': return 0x8193;
    case '&': return 0x8195;
    case '\'': return 0x8166;
    case '(': return 0x8169;
    case ')': return 0x816A;
    case '*': return 0x8196;
    case '+': return 0x817B;
    case ',': return 0x8143;
    case '-': return 0x817C;
    case '.': return 0x8144;
    case '/': return 0x815E;
    case ':': return 0x8146;
    case ';': return 0x8147;
    case '<': return 0x8183;
    case '=': return 0x8181;
    case '>': return 0x8184;
    case '?': return 0x8148;
    case '@': return 0x8197;
    case '[': return 0x816D;
    case ']': return 0x816E;
    case '_': return 0x8151;
    default: return 0x8140;  // full-width space
    }
}

}  // namespace xlate

using namespace xlate;

namespace {

// Bits 23 to 28 must be clear, which leaves the first 8 MiB of a segment; the top three bits are
// ignored. 0x80010000 passes, 0x1F800000 does not.
constexpr uint32_t kRamWindowMask = 0x1F800000u;
constexpr uint32_t kScanMax = 512;
constexpr uint32_t kScratchBelowSp = 0x900;
// Spans the longest copy: 512 bytes and a two-byte terminator make 514.
constexpr uint32_t kScratchExclude = 516;
// Each substituted register of one call gets its own area, further below.
constexpr uint32_t kScratchStride = 0x210;
constexpr uint32_t kSweepEvery = 512;

bool in_window(uint32_t a) { return (a & kRamWindowMask) == 0; }
// Lead and trail ranges of a Shift-JIS pair. is_counted takes the single-byte characters:
// printable ASCII and half-width katakana.
bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool is_counted(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

// View of guest RAM through the host pointer. Segment bits are dropped and the mask folds the
// address into the RAM actually present.
struct Ram {
    uint8_t* base;
    uint32_t mask;
    // Bytes past the first 8 MiB of the segment read as 0.
    uint8_t read(uint32_t a) const {
        const uint32_t p = a & 0x1FFFFFFFu;
        return p > 0x7FFFFFu ? 0 : base[(a & 0x7FFFFFu) & mask];
    }
    // Makes no range check of its own; bless tests the address before using it.
    uint8_t* host(uint32_t a) const { return base + ((a & 0x1FFFFFFFu) & mask); }
    // Writes beyond the first 8 MiB are dropped. The others are also reported by their RAM offset,
    // so guest text should be changed through this method and not through base.
    void write(uint32_t a, uint8_t v) const {
        const uint32_t p = a & 0x1FFFFFFFu;
        if (p > 0x7FFFFFu) return;
        const uint32_t off = p & mask;
        base[off] = v;
        psx_kernel_bless_note_range(off, 1);
    }
    // The registered image of the game's code and data takes the new bytes.
    void bless(uint32_t a, uint32_t len) const {
        const uint32_t p = a & 0x1FFFFFFFu;
        if (p <= 0x7FFFFFu) dirty_ram_text_bless(p, host(a), len);
    }
    // An empty list matches at any address.
    bool equals(uint32_t a, const std::vector<uint8_t>& bytes) const {
        for (size_t i = 0; i < bytes.size(); ++i)
            if (read(a + static_cast<uint32_t>(i)) != bytes[i]) return false;
        return true;
    }
};

// Read from the environment once; later changes have no effect on the running process.
bool little_endian_codes() {
    static const bool on = psx_env_flag("PSX_XLATE_LE");
    return on;
}

bool allow_control_bytes() {
    static const bool on = psx_env_flag("PSX_XLATE_ALLOW_NUL");
    return on;
}

// Full-width text stored low byte first, as the game's fixed-address texts hold it.
void append_low_first(std::vector<uint8_t>& out, uint16_t code) {
    out.push_back(static_cast<uint8_t>(code & 0xFF));
    out.push_back(static_cast<uint8_t>(code >> 8));
}

// Patches each label once its original bytes are in RAM. Until then it counts as waiting and is
// tried again on a later sweep. The caller holds the state's mutex.
void sweep_glyph_labels(const Ram& ram) {
    State& S = state();
    int waiting = 0;
    for (GlyphLabel& g : S.glyph_labels) {
        if (g.patched || g.text.empty() || !g.width) continue;
        if (!in_window(g.addr) || !in_window(g.addr + g.width - 1) || g.src.size() > g.width ||
            !ram.equals(g.addr, g.src)) {
            ++waiting;
            continue;
        }
        // Only whole two-byte codes fit: a width of 7 gives 6 bytes, three characters. Longer text
        // is cut and shorter text is filled up with full-width spaces, so no remains of the old
        // label show in those bytes.
        const uint32_t w = g.width & ~1u;
        std::vector<uint8_t> out;
        for (size_t i = 0; i < g.text.size();) {
            const uint16_t code = fullwidth_code(utf8_next(g.text, i));
            if (out.size() + 2 <= w) append_low_first(out, code);
        }
        while (out.size() + 2 <= w) append_low_first(out, 0x8140);
        if (out.empty()) {
            ++waiting;
            continue;
        }
        for (size_t i = 0; i < out.size(); ++i) ram.write(g.addr + static_cast<uint32_t>(i), out[i]);
        ram.bless(g.addr, static_cast<uint32_t>(out.size()));
        g.patched = true;
    }
    // Recounted on each sweep; at 0 run_sweeps no longer takes the lock for labels.
    S.glyph_pending = waiting;
}

// Like the labels, but the room is the length of the original bytes, control characters become
// two-byte codes, and the terminator may be rewritten. The caller holds the mutex.
void sweep_messages(const Ram& ram) {
    State& S = state();
    int waiting = 0;
    for (MsgInplace& m : S.msg_inplace) {
        if (m.patched || m.text.empty() || m.src.empty()) continue;
        const uint32_t n = static_cast<uint32_t>(m.src.size());
        if (!in_window(m.addr) || !in_window(m.addr + n - 1) || !ram.equals(m.addr, m.src)) {
            ++waiting;
            continue;
        }
        std::vector<uint8_t> out;
        for (size_t i = 0; i < m.text.size();) {
            const uint32_t u = utf8_next(m.text, i);
            // The codes are stored low byte first like the text: 0x10, 0xFC is the halfword
            // 0xFC10.
            if (u == 0x0D) out.insert(out.end(), {0x10, 0xFC});
            else if (u == 0x0C) out.insert(out.end(), {0x30, 0xFC});
            else if (u == 0x0A) out.insert(out.end(), {0xFE, 0xFF});
            else append_low_first(out, fullwidth_code(u));
        }
        while (out.size() > n) out.resize(out.size() - 2);
        // Happens when the original is a single byte, too short for one code; marking it done
        // stops it from being counted as waiting.
        if (out.empty()) {
            m.patched = true;
            continue;
        }
        // Filling up to the old length puts the terminator where the original bytes end. With
        // TERM_NONE neither filler nor terminator is written, and the rest of the old text stays.
        if (m.term != TERM_NONE)
            while (out.size() + 2 <= n) append_low_first(out, 0x8140);
        for (size_t i = 0; i < out.size(); ++i) ram.write(m.addr + static_cast<uint32_t>(i), out[i]);
        const uint32_t e = m.addr + static_cast<uint32_t>(out.size());
        if (m.term == TERM_NUL && in_window(e)) ram.write(e, 0);
        if (m.term == TERM_FFFF && in_window(e + 1)) ram.write(e, 0xFF), ram.write(e + 1, 0xFF);
        // The two extra bytes take in the terminator.
        ram.bless(m.addr, static_cast<uint32_t>(out.size()) + 2);
        m.patched = true;
    }
    S.msg_inplace_pending = waiting;
}

// Replaces a full-width space, stored as 0x40 0x81, with the end mark 0xFFFF. While other bytes
// are at the address the entry stays waiting. The caller holds the mutex.
void msg_seps_patch_locked(const Ram& ram) {
    State& S = state();
    int waiting = 0;
    for (NulSep& s : S.msg_seps) {
        if (s.patched) continue;
        if (!in_window(s.addr) || ((s.addr + 1) & 0x800000u) || ram.read(s.addr) != 0x40 ||
            ram.read(s.addr + 1) != 0x81) {
            ++waiting;
            continue;
        }
        ram.write(s.addr, 0xFF);
        ram.write(s.addr + 1, 0xFF);
        ram.bless(s.addr, 2);
        s.patched = true;
    }
    S.msg_sep_pending = waiting;
}

// The pending counts are tested before locking, so finished sweeps cost next to nothing. The lock
// is released between the sweeps.
void run_sweeps(const Ram& ram) {
    State& S = state();
    if (S.glyph_pending > 0) {
        std::lock_guard<std::mutex> lock(S.mtx);
        sweep_glyph_labels(ram);
    }
    if (S.msg_inplace_pending > 0) {
        std::lock_guard<std::mutex> lock(S.mtx);
        sweep_messages(ram);
    }
    if (S.msg_sep_pending > 0) {
        std::lock_guard<std::mutex> lock(S.mtx);
        msg_seps_patch_locked(ram);
    }
}

// bytes holds the raw text without its terminator; doubles counts the two-byte characters and
// counted the plain single-byte ones.
struct Scanned {
    uint8_t bytes[kScanMax];
    uint32_t len = 0;
    uint32_t term = TERM_NUL;
    uint32_t doubles = 0, counted = 0;
};

// The Shift-JIS text at v; false when it runs past 511 bytes.
bool scan(const Ram& ram, uint32_t v, Scanned& t) {
    for (uint32_t i = 0;;) {
        if (i >= kScanMax) return false;
        const uint32_t a = v + i;
        // Leaving the 8 MiB window ends the text as a NUL would, since term keeps its default.
        if ((a & 0xFFFFFFu) > 0x7FFFFFu) break;
        const uint8_t b = ram.read(a);
        // Only two 0xFF bytes in a row end the text; a lone one is stored like any other byte.
        if (b == 0xFF && ((a + 1) & 0x1FFFFFFu) <= 0x7FFFFFu && ram.read(a + 1) == 0xFF) {
            t.term = TERM_FFFF;
            break;
        }
        if (b == 0) break;
        // Keeps a pair from straddling the end of the buffer. A lead byte without a valid trail is
        // stored alone, and the next byte is then judged by itself.
        if (is_lead(b) && i + 1 < kScanMax) {
            const uint8_t trail = ram.read(a + 1);
            if (is_trail(trail)) {
                t.bytes[t.len++] = b;
                t.bytes[t.len++] = trail;
                ++t.doubles;
                i += 2;
                continue;
            }
        }
        t.bytes[t.len++] = b;
        t.counted += is_counted(b) ? 1 : 0;
        ++i;
    }
    return true;
}

// Texts a translator wants listed: Japanese, and starting where a string starts.
bool worth_capturing(const Ram& ram, uint32_t v, const Scanned& t) {
    // The bytes before v must be a NUL, a 0xFFFF mark or outside the window; otherwise v points
    // into the middle of a string and would list a fragment.
    const uint32_t before = v - 1;
    if (!in_window(before) || ram.read(before) == 0) {
        if (t.len < 4) return false;
    } else if (ram.read(before) == 0xFF) {
        if (!in_window(v - 2) || ram.read(v - 2) != 0xFF || t.len < 4) return false;
    } else {
        return false;
    }
    // d counts all pairs, k those with lead bytes in the listed ranges, and j those with lead
    // 0x83, or 0x82 and a trail from 0x4F.
    uint32_t d = 0, k = 0, j = 0;
    for (uint32_t i = 0; i < t.len;) {
        const uint8_t c = t.bytes[i];
        if (i + 1 < t.len && is_lead(c) && is_trail(t.bytes[i + 1])) {
            const uint8_t tr = t.bytes[i + 1];
            ++d;
            k += (c >= 0x81 && c <= 0x83) || (c >= 0x88 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEA);
            j += c == 0x83 || (c == 0x82 && tr >= 0x4F);
            i += 2;
        } else {
            ++i;
        }
    }
    // At least four fifths of the pairs must be in k, and those pairs must make up half the bytes.
    // In 10 bytes, three such pairs pass (12 >= 10) and two fail (8 < 10).
    return j >= 2 && d >= 1 && 5 * k >= 4 * d && 4 * k >= t.len;
}

// Lists each text once under its hash. A repeat raises the count and replaces the address, pc and
// ra with the latest ones.
void capture(const Ram& ram, uint32_t v, uint32_t pc, uint32_t ra, const Scanned& t, uint64_t h) {
    if (!worth_capturing(ram, v, t)) return;
    State& S = state();
    std::lock_guard<std::mutex> lock(S.mtx);
    auto it = S.inv.find(h);
    if (it != S.inv.end()) {
        CapturedText& c = it->second;
        ++c.count, c.addr = v, c.pc = pc, c.ra = ra;
        return;
    }
    // A full list still updates the texts it holds; only new ones are turned away.
    if (S.inv.size() >= kCaptureMax) return;
    CapturedText c{};
    // At most 96 bytes are kept as a sample, while len records the full length.
    c.copied = static_cast<uint8_t>(t.len < 96 ? t.len : 96);
    std::memcpy(c.text, t.bytes, c.copied);
    c.len = static_cast<uint16_t>(t.len);
    c.addr = v, c.pc = pc, c.ra = ra, c.count = 1, c.term = t.term;
    c.xl = S.table.count(h) != 0;
    S.inv.emplace(h, c);
}

// A single control byte outside a double-byte character may be a code the callee acts on.
bool holds_control_byte(const Scanned& t) {
    for (uint32_t i = 0; i < t.len;) {
        const uint8_t c = t.bytes[i];
        if (i + 1 < t.len && is_lead(c) && is_trail(t.bytes[i + 1])) {
            i += 2;
            continue;
        }
        if (c < 0x20 && c != 0x0A && c != 0x10) return true;
        ++i;
    }
    return false;
}

// Writes the translation of t below the stack; the copy's address, or 0.
uint32_t substitute(const Ram& ram, const Scanned& t, uint64_t h, uint32_t sp, uint32_t area) {
    State& S = state();
    // Copied under the lock so that the work below can run without it, even if the tables are
    // reloaded meanwhile.
    TableEntry e;
    {
        std::lock_guard<std::mutex> lock(S.mtx);
        const auto it = S.table.find(h);
        if (it == S.table.end()) return 0;
        e = it->second;
    }
    // Texts ended by 0xFFFF are exempt from the control byte test.
    if (!allow_control_bytes() && t.term != TERM_FFFF && holds_control_byte(t)) return 0;
    const std::vector<uint8_t> coded = sj_transcode(e.text);
    if (coded.empty()) return 0;
    // TERM_NUL in the table entry means keeping the terminator found in the original.
    const uint32_t term = e.term == TERM_NUL ? t.term : e.term;
    std::vector<uint8_t> out;
    out.reserve(coded.size() + 8);
    // Full-width codes hold no byte below 0x40, so a match here can only be a control character. A
    // newline is dropped unless the text ends with 0xFFFF.
    for (const uint8_t b : coded) {
        if (b == 0x0A) {
            if (term == TERM_FFFF) out.insert(out.end(), {0xFE, 0xFF});
        } else if (b == 0x0D) {
            out.insert(out.end(), {0x10, 0xFC});
        } else if (b == 0x0C) {
            out.insert(out.end(), {0x30, 0xFC});
        } else {
            out.push_back(b);
        }
    }
    const uint32_t s = area;
    const uint32_t len = static_cast<uint32_t>(out.size());
    // The end of the copy, terminator included, must stay in the window too; on any refusal the
    // register keeps the original text.
    if (out.empty() || !in_window(s) || sp < 0x80001000u || len > kScanMax || ((s + len + 2) & 0x01800000u)) return 0;
    for (uint32_t j = 0; j < len; ++j) ram.write(s + j, out[j]);
    if (term == TERM_FFFF) ram.write(s + len, 0xFF), ram.write(s + len + 1, 0xFF);
    else ram.write(s + len, 0);
    // The last 32 copies are remembered so that in_scratch can recognise them.
    S.scratch_ring[S.scratch_pos.fetch_add(1) % 32] = s;
    S.hits.fetch_add(1);
    return s;
}

// A callee may pass its substituted text on to another call; this keeps the copy from being
// captured or translated again.
bool in_scratch(uint32_t v) {
    const State& S = state();
    for (const auto& slot : S.scratch_ring) {
        const uint32_t r = slot.load(std::memory_order_relaxed);
        // The difference is unsigned: an address below r wraps to a huge value, so one comparison
        // tests both ends. A slot of 0 is unused.
        if (r && v - r < kScratchExclude) return true;
    }
    return false;
}

}  // namespace

// Captured texts and table lookups share this hash, so changing a constant or the order of xor and
// multiply would break the match with existing keys.
uint64_t xlate_hash(const uint8_t* bytes, size_t n) {
    uint64_t h = 0x14650fb0739d0383ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

// One bad digit gives an empty list, not a partial one; an odd last digit is ignored.
std::vector<uint8_t> hex_to_bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

// Joins bytes low first: "4081" gives 0x8140. An odd number of bytes gives an empty list.
std::vector<uint16_t> hex_to_halfwords(const std::string& hex) {
    const std::vector<uint8_t> b = hex_to_bytes(hex);
    if (b.empty() || (b.size() & 1)) return {};
    std::vector<uint16_t> out(b.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return out;
}

// Line and page controls stay single bytes for the caller to turn into engine codes; everything
// else becomes a two-byte code, high byte first unless PSX_XLATE_LE is set.
std::vector<uint8_t> sj_transcode(const std::string& utf8) {
    std::vector<uint8_t> out;
    const bool le = little_endian_codes();
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t u = utf8_next(utf8, i);
        if (u == 0x0D || u == 0x0C || u == 0x0A) {
            out.push_back(static_cast<uint8_t>(u));
            continue;
        }
        const uint16_t code = fullwidth_code(u);
        const uint8_t hi = static_cast<uint8_t>(code >> 8), lo = static_cast<uint8_t>(code & 0xFF);
        if (le) out.push_back(lo), out.push_back(hi);
        else out.push_back(hi), out.push_back(lo);
    }
    return out;
}

// PSX_LANG takes precedence over the argument, and an empty value counts as not set. A capture
// setting that starts with neither 1 nor 0 leaves the flag as it was.
void text_xlate_init(const char* base_folder, const char* language) {
    State& S = state();
    const char* env = psx_env_get("PSX_LANG");
    if (env && *env) S.lang = env;
    else if (language && *language) S.lang = language;
    if (base_folder && *base_folder) S.dir = (std::filesystem::path(base_folder) / "translations").string();
    if (const char* c = psx_env_get("PSX_XLATE_CAPTURE")) {
        if (c[0] == '1') S.capture_on.exchange(1);
        else if (c[0] == '0') S.capture_on.exchange(0);
    }
    std::lock_guard<std::mutex> lock(S.mtx);
    load_tables_locked();
}

// While PSX_LANG is set it still wins over the argument. An unchanged code returns early and
// spares reloading the tables.
void text_xlate_set_language(const char* language) {
    State& S = state();
    const char* env = psx_env_get("PSX_LANG");
    const std::string code = env && *env ? env : language ? language : "";
    std::lock_guard<std::mutex> lock(S.mtx);
    if (code == S.lang) return;
    S.lang = code;
    load_tables_locked();
}

// Looks at the four MIPS argument registers, r4 to r7, for pointers to text. Each text can be
// captured and, when the tables are armed, its register is pointed at a translated copy; the
// original bytes stay untouched.
extern "C" void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc) {
    State& S = state();
    const bool capture_on = S.capture_on.load(std::memory_order_relaxed) != 0;
    const bool armed = S.apply_armed.load(std::memory_order_relaxed) != 0;
    if (!capture_on && !armed) return;
    uint8_t* base = memory_get_ram_ptr();
    if (!base) return;
    const Ram ram{base, g_psx_ram_mask};
    const uint64_t n = S.calls.fetch_add(1);
    // n starts at 0, so if the tables are armed by the first counted call, it sweeps at once; the
    // next sweep comes at call 512.
    if (armed && n % kSweepEvery == 0) run_sweeps(ram);
    const uint32_t sp = cpu->gpr[29];
    // Copies lie below the stack pointer, rounded down to 8 bytes. The first area starts 0x900
    // bytes under it.
    uint32_t area = (sp & 0xFFFFFFF8u) - kScratchBelowSp;
    for (int r = 4; r <= 7; ++r) {
        const uint32_t v = cpu->gpr[r];
        if (!in_window(v)) continue;
        const uint8_t first = ram.read(v);
        // A cheap look at the first byte spares a full scan for most arguments that are not text.
        if (!((is_counted(first)) || is_lead(first))) continue;
        if (in_scratch(v)) continue;
        Scanned t;
        if (!scan(ram, v, t)) continue;
        // Too short to be taken as text: two ASCII letters are skipped, while one pair and two
        // letters make three and pass.
        if (t.doubles < 2 && t.doubles + t.counted < 3) continue;
        const uint64_t h = xlate_hash(t.bytes, t.len);
        // Comes before the substitution, so that the list records the game's own text and address.
        if (capture_on) capture(ram, v, pc, cpu->gpr[31], t, h);
        if (!armed) continue;
        if (const uint32_t copy = substitute(ram, t, h, sp, area)) {
            cpu->gpr[r] = copy;
            // Moves down by 528 bytes, more than the longest copy of 514, so that two translated
            // arguments of one call do not overlap.
            area -= kScratchStride;
        }
    }
}

// Runs last with both flags at 0, so update_dispatch_watch takes the hook out again.
void text_xlate_reset_for_test() {
    State& S = state();
    std::lock_guard<std::mutex> lock(S.mtx);
    clear_tables_locked();
    S.inv.clear();
    S.capture_on = 0;
    S.apply_armed = 0;
    S.calls = 0;
    S.hits = 0;
    S.scratch_pos = 0;
    for (auto& r : S.scratch_ring) r = 0;
    S.lang = "en";
    S.dir.clear();
    update_dispatch_watch();
}
