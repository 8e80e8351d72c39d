// Replay file writer, reader and END checkpoint. The reader checks every
// length against what remains before it trusts it and copies its result to
// the caller only when the whole file passed.
#include "replay_file.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/bytes.h"
#include "psx_digest.h"

namespace {

// The two formats differ in record size: the first has 12-byte frame records, the second 20-byte
// ones with two mouse values at the end. The version number in the header must agree with the
// magic.
constexpr char MAGIC3[8] = {'P', 'S', 'X', 'V', 'T', 'I', '3', 0};
constexpr char MAGIC4[8] = {'P', 'S', 'X', 'V', 'T', 'I', '4', 0};

// The top bit tells the reader what to do with a tag it does not know: with the bit set the entry
// is skipped, without it the file is refused. Tags from 0x80000100 to 0x800001FF are an exception
// and must be known although they have the bit.
enum : uint32_t {
    TAG_ANCHOR = 0x301,
    TAG_SETTINGS = 0x302,
    TAG_DIGESTS = 0x303,
    TAG_POWER_ON = 0x306,
    TAG_CARDS = 0x307,
    TAG_BUILD = 0x80000101u,
    TAG_SERIAL = 0x80000102u,
    TAG_DISC = 0x80000103u,
    TAG_BIOS = 0x80000104u,
    TAG_BOOT = 0x80000105u,
    TAG_MARKER = 0x80000110u,
    TAG_CHECKPOINT = 0x80000111u,
    TAG_THUMB = 0x80000304u,
    TAG_NAME = 0x80000305u,
    TAG_PRODUCT = 0x80000308u,
    TAG_CODE_SET = 0x80000309u,
    TAG_CODE_LOG = 0x8000030Au,
};

// Applies to markers and to checkpoints separately.
constexpr uint32_t MAX_MARKS = 256;

// Bytes needed to reach a multiple of 4: a length of 5 gives 3. The outer mask turns the 4 that a
// length of 8 would give into 0.
uint32_t pad4(uint64_t n) { return uint32_t((4 - (n & 3)) & 3); }

// The length field holds the payload without its padding, so a reader has to work out the padding
// again with pad4. With len 0 only the 8 header bytes are written, and data may be null.
int put_entry(std::FILE* f, uint32_t tag, const void* data, uint32_t len) {
    uint8_t h[8];
    put32(h, tag);
    put32(h + 4, len);
    static const uint8_t zero[4] = {};
    if (std::fwrite(h, 1, 8, f) != 8) return 0;
    if (len && std::fwrite(data, 1, len, f) != len) return 0;
    const uint32_t p = pad4(len);
    return !p || std::fwrite(zero, 1, p, f) == p;
}

// Entry of tag 0x300 + n whose payload is a value followed by data.
int put_entry32(std::FILE* f, uint32_t n, uint32_t value, const void* data, uint32_t len) {
    uint8_t h[12];
    put32(h, 0x300 + n);
    put32(h + 4, 4 + len);
    put32(h + 8, value);
    static const uint8_t zero[4] = {};
    if (std::fwrite(h, 1, 12, f) != 12) return 0;
    if (len && std::fwrite(data, 1, len, f) != len) return 0;
    const uint32_t p = pad4(len);
    return !p || std::fwrite(zero, 1, p, f) == p;
}

bool lines_ok(const char* s, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        const uint8_t c = uint8_t(s[i]);
        if (c != 10 && (c < 32 || c > 126)) return false;
    }
    return true;
}

// The size an entry takes in the file, which must agree with what put_entry writes: 5 bytes of
// payload give 8 + 5 + 3 = 16. The 64-bit type keeps a huge length from wrapping before the limit
// is tested.
uint64_t entry_bytes(uint64_t len) { return 8 + len + pad4(len); }

// Layout: frame at 0, a reserved word at 4, cycle at 8, the RAM's SHA-256 at 16 and the page
// hashes from 48, 8 bytes each. Clearing the buffer first gives the zero that the reader demands
// in the reserved word.
void checkpoint_bytes(const ReplayCheckpoint& c, uint8_t* out) {
    std::memset(out, 0, REPLAY_CHECKPOINT_BYTES);
    put32(out, c.frame);
    put64(out + 8, c.cycle);
    std::memcpy(out + 16, c.ram_sha256, 32);
    for (uint32_t i = 0; i < REPLAY_CHECKPOINT_PAGES; ++i) put64(out + 48 + 8 * i, c.page_hash[i]);
}

// The reader's view of the stream: reads, skips and the bytes it has left.
struct In {
    std::FILE* f;
    bool read(void* p, size_t n) { return std::fread(p, 1, n, f) == n; }
    // Reads the bytes instead of seeking over them, because a seek past the end of a file can
    // succeed while a read there fails.
    bool skip(uint64_t n) {
        uint8_t buf[4096];
        while (n) {
            const size_t k = size_t(n < sizeof buf ? n : sizeof buf);
            if (!read(buf, k)) return false;
            n -= k;
        }
        return true;
    }
};

// Identity text: 1 to 127 bytes from 32 to 126.
const char* read_text(In& in, uint32_t len, char field[128]) {
    if (field[0]) return "duplicate identity tag";
    if (len < 1 || len > 127) return "identity text length";
    if (!in.read(field, len)) {
        field[0] = 0;
        return "short identity text";
    }
    field[len] = 0;
    for (uint32_t i = 0; i < len; ++i)
        if (uint8_t(field[i]) < 32 || uint8_t(field[i]) > 126) {
            field[0] = 0;
            return "identity text byte";
        }
    return nullptr;
}

// Multi-line text; any fault returns the entry's name.
const char* read_lines(In& in, uint32_t len, char* buf, size_t cap, const char* name) {
    if (buf[0] || len < 1 || len > cap || !in.read(buf, len) || !lines_ok(buf, len)) {
        buf[0] = 0;
        return name;
    }
    buf[len] = 0;
    // An embedded NUL would hide the rest of the text.
    if (std::strlen(buf) != len) {
        buf[0] = 0;
        return name;
    }
    return nullptr;
}

// Only lower-case digits pass. An empty string passes as well, so the caller checks the length
// separately.
bool is_hex(const char* s) {
    for (; *s; ++s)
        if (!((*s >= '0' && *s <= '9') || (*s >= 'a' && *s <= 'f'))) return false;
    return true;
}

bool boot_mode_ok(const char* s) {
    return !std::strcmp(s, "lle") || !std::strcmp(s, "hle-boot") || !std::strcmp(s, "hle-calls") ||
        !std::strcmp(s, "hle");
}

}  // namespace

// Each byte is widened before its shift, since shifting a promoted int by 24 could reach the sign
// bit. The bytes 01 03 00 00 give 0x301.
uint32_t replay_file_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes from 128 up pass, so UTF-8 names are possible. The cast matters for them: as signed
// characters they would be negative and fail as control characters.
int replay_file_name_ok(const char* name, size_t len) {
    if (!name || len < 1 || len > 96) return 0;
    for (size_t i = 0; i < len; ++i)
        if (uint8_t(name[i]) < 32 || uint8_t(name[i]) == 127) return 0;
    return 1;
}

// ram must cover REPLAY_CHECKPOINT_RAM bytes and all the 4096-byte pages. The portable SHA-256
// runs only when the host routine reports that it did not do the work.
void replay_file_checkpoint(uint32_t frame, const uint8_t* ram, uint64_t cycle, ReplayCheckpoint* out) {
    out->frame = frame;
    out->cycle = cycle;
    if (!PSXVantroV4::host_sha256_bytes(ram, REPLAY_CHECKPOINT_RAM, out->ram_sha256))
        psx_sha256_compute(ram, REPLAY_CHECKPOINT_RAM, out->ram_sha256);
    for (uint32_t p = 0; p < REPLAY_CHECKPOINT_PAGES; ++p) {
        // Each page is hashed by itself with 64-bit FNV-1a: xor the byte in, then multiply. The
        // start value is set again for every page, so a change in one page leaves the other hashes
        // as they were.
        uint64_t h = 0xCBF29CE484222325ull;
        const uint8_t* b = ram + size_t(p) * 4096;
        for (uint32_t i = 0; i < 4096; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
        out->page_hash[p] = h;
    }
}

// Returns null on success or a short reason. All parts are checked and the extension size is
// worked out before the first byte goes out, so a refused input leaves the stream untouched. A
// write error can leave a partial file behind.
const char* replay_file_write(std::FILE* f, const ReplayParts* p) {
    if (!f || !p || !p->identity || !p->frames || !p->end) return "missing replay parts";
    if (p->frame_count < 1 || p->frame_count > REPLAY_MAX_FRAMES) return "frame count";
    if (p->end->frame != p->frame_count) return "END checkpoint frame";
    // Either a pointer or a size counts as an anchor, so that half of one is reported below
    // instead of being ignored.
    const bool anchor = p->anchor != nullptr || p->anchor_size != 0;
    if (anchor == p->power_on) return "replay needs exactly one of an anchor and a power-on start";
    if (anchor && (!p->anchor || p->anchor_size == 0)) return "replay anchor length";
    if (p->card_mask > 3 || (p->card_mask && !p->cards)) return "replay cards";
    struct Text {
        const char* s;
        size_t cap;
        const char* why;
        size_t len;
    } texts[] = {{p->settings, 4096, "replay settings", 0},
                 {p->product, 1024, "replay product", 0},
                 {p->code_set, 4096, "replay code set", 0},
                 {p->code_log, REPLAY_MAX_CODE_LOG, "replay code log", 0}};
    for (Text& t : texts) {
        // The code log comes with its own length because its text may go on past the part meant
        // for the file. The other texts end at their NUL.
        t.len = !t.s ? 0 : (&t == &texts[3] ? p->code_log_len : std::strlen(t.s));
        if (t.len > t.cap || (t.len && !lines_ok(t.s, t.len))) return t.why;
    }
    const size_t name_len = p->name ? std::strlen(p->name) : 0;
    if (name_len && !replay_file_name_ok(p->name, name_len)) return "replay name";
    // Multiplied in 64 bits. The limit of 65536 pixels makes at most 262144 bytes, the same limit
    // the reader sets for the pixel data.
    const uint64_t thumb_px = uint64_t(p->thumb_w) * p->thumb_h;
    if (thumb_px > 65536) return "replay thumbnail size";
    const bool thumb = p->thumbnail && thumb_px;
    // Frames 0 to frame_count can each have one digest, hence the + 1. The loop below demands
    // strictly rising frames, which also rules out duplicates.
    if (p->digest_count > uint64_t(p->frame_count) + 1 || (p->digest_count && !p->digests)) return "replay digests";
    for (uint32_t i = 0; i < p->digest_count; ++i)
        if (p->digests[i].frame > p->frame_count || (i && p->digests[i].frame <= p->digests[i - 1].frame))
            return "replay digest order";
    const ReplayIdentity& id = *p->identity;
    const char* id_texts[4] = {id.build, id.serial, id.bios, id.boot_mode};
    size_t id_len[4];
    for (int i = 0; i < 4; ++i) {
        // strnlen stops at 128, so a field without a NUL in its 128 bytes is refused and not read
        // past its end.
        id_len[i] = strnlen(id_texts[i], 128);
        if (id_len[i] == 0 || id_len[i] >= 128) return "identity text";
    }
    if (id_len[0] != 40) return "build length";

    uint32_t cards_n = (p->card_mask & 1) + (p->card_mask >> 1 & 1);
    // The header states this size before any entry is written, so every term here needs the same
    // condition as its write below. If one differs, the reader's file size test fails. For
    // example, the disc entry with its 36 bytes adds 44.
    uint64_t ext = 0;
    for (size_t n : id_len) ext += entry_bytes(n);
    ext += entry_bytes(36);
    if (anchor) ext += entry_bytes(p->anchor_size);
    if (p->power_on) ext += entry_bytes(4);
    // A power-on replay always gets a card entry, even with no cards: the payload is then just the
    // mask 0.
    if (p->power_on || p->cards) ext += entry_bytes(4 + uint64_t(REPLAY_CARD_BYTES) * cards_n);
    for (const Text& t : texts)
        if (t.len) ext += entry_bytes(t.len);
    if (p->digest_count) ext += entry_bytes(4 + 20ull * p->digest_count);
    if (thumb) ext += entry_bytes(4 + 4 * thumb_px);
    if (name_len) ext += entry_bytes(name_len);
    ext += entry_bytes(8) + entry_bytes(REPLAY_CHECKPOINT_BYTES);
    if (ext > REPLAY_MAX_EXTENSION) return "extension size";

    bool mouse = false;
    // One frame with mouse movement is enough to give all records the 20-byte form.
    for (uint32_t i = 0; i < p->frame_count && !mouse; ++i) mouse = p->frames[i].mouse_x || p->frames[i].mouse_y;
    const uint32_t rec = mouse ? 20 : 12;
    uint8_t h[28];
    // The 28 header bytes are the magic, version, record size, frame count, flags as 0 and
    // extension size.
    std::memcpy(h, mouse ? MAGIC4 : MAGIC3, 8);
    put32(h + 8, mouse ? 4 : 3);
    put32(h + 12, rec);
    put32(h + 16, p->frame_count);
    put32(h + 20, 0);
    put32(h + 24, uint32_t(ext));
    if (std::fwrite(h, 1, 28, f) != 28) return "write header";
    uint8_t disc[36] = {};
    disc[0] = id.digest_kind;
    std::memcpy(disc + 4, id.digest, 32);
    if (!put_entry(f, TAG_BUILD, id.build, uint32_t(id_len[0])) ||
        !put_entry(f, TAG_SERIAL, id.serial, uint32_t(id_len[1])) ||
        !put_entry(f, TAG_BIOS, id.bios, uint32_t(id_len[2])) ||
        !put_entry(f, TAG_BOOT, id.boot_mode, uint32_t(id_len[3])) || !put_entry(f, TAG_DISC, disc, 36))
        return "write identity";
    if (anchor && !put_entry(f, TAG_ANCHOR, p->anchor, uint32_t(p->anchor_size))) return "write replay anchor";
    const uint32_t cards_len = REPLAY_CARD_BYTES * cards_n;
    if (p->power_on) {
        if (!put_entry32(f, TAG_POWER_ON - 0x300, 0, nullptr, 0)) return "write replay power-on";
        if (!put_entry32(f, TAG_CARDS - 0x300, p->card_mask, p->cards, cards_len)) return "write replay cards";
    } else if (p->cards && !put_entry32(f, TAG_CARDS - 0x300, p->card_mask, p->cards, cards_len)) {
        return "write replay cards";
    }
    const uint32_t text_tags[4] = {TAG_SETTINGS, TAG_PRODUCT, TAG_CODE_SET, TAG_CODE_LOG};
    const char* text_fail[4] = {"write replay settings", "write replay product", "write replay code set",
                                "write replay code log"};
    // Product, code set, code log, then settings.
    for (int i : {1, 2, 3, 0})
        if (texts[i].len && !put_entry(f, text_tags[i], texts[i].s, uint32_t(texts[i].len))) return text_fail[i];
    if (p->digest_count) {
        // Each digest takes 20 bytes, five 32-bit words starting with its frame. They are gathered
        // in one buffer because the entry's length is written ahead of them.
        std::vector<uint8_t> d(20ull * p->digest_count);
        for (uint32_t i = 0; i < p->digest_count; ++i) {
            const ReplayDigestRecord& r = p->digests[i];
            const uint32_t v[5] = {r.frame, r.core, r.av, r.aux, r.ext};
            for (int k = 0; k < 5; ++k) put32(&d[20ull * i + 4 * k], v[k]);
        }
        if (!put_entry32(f, TAG_DIGESTS - 0x300, p->digest_count, d.data(), uint32_t(d.size())))
            return "write replay digests";
    }
    if (thumb) {
        std::vector<uint8_t> t(4 * thumb_px);
        for (uint64_t i = 0; i < thumb_px; ++i) put32(&t[4 * i], p->thumbnail[i]);
        uint8_t hdr[12];
        put32(hdr, TAG_THUMB);
        put32(hdr + 4, uint32_t(4 + t.size()));
        // Width goes in the low half and height in the high half: 320 x 200 becomes 0x00C80140.
        // With 4 bytes per pixel the payload is already aligned, so no padding follows.
        put32(hdr + 8, uint32_t(p->thumb_w) | uint32_t(p->thumb_h) << 16);
        if (std::fwrite(hdr, 1, 12, f) != 12 || std::fwrite(t.data(), 1, t.size(), f) != t.size())
            return "write replay thumbnail";
    }
    if (name_len && !put_entry(f, TAG_NAME, p->name, uint32_t(name_len))) return "write replay name";
    // The marker has kind 3 and the last frame's number. It must come before the checkpoint,
    // because the reader accepts a checkpoint only for the frame of the latest marker.
    uint8_t marker[8] = {};
    put32(marker, p->frame_count);
    marker[4] = 3;
    if (!put_entry(f, TAG_MARKER, marker, 8)) return "write marker";
    std::unique_ptr<uint8_t[]> cp(new (std::nothrow) uint8_t[REPLAY_CHECKPOINT_BYTES]);
    if (!cp) return "out of memory";
    checkpoint_bytes(*p->end, cp.get());
    if (!put_entry(f, TAG_CHECKPOINT, cp.get(), REPLAY_CHECKPOINT_BYTES)) return "write checkpoint";
    for (uint32_t i = 0; i < p->frame_count; ++i) {
        const ReplayFrameEntry& e = p->frames[i];
        // Records are numbered from 1 and carry the buttons low byte first, so 0x1234 is stored as
        // 34 12. Bytes 10 and 11 stay 0. The mouse values are always put in the buffer, but a
        // 12-byte record ends before them.
        uint8_t r[20] = {};
        put32(r, i + 1);
        r[4] = uint8_t(e.buttons);
        r[5] = uint8_t(e.buttons >> 8);
        std::memcpy(r + 6, e.sticks, 4);
        put32(r + 12, uint32_t(e.mouse_x));
        put32(r + 16, uint32_t(e.mouse_y));
        if (std::fwrite(r, 1, rec, f) != rec) return "write record";
    }
    // Buffered data may fail only when it is flushed, so success is not reported before this.
    if (std::fflush(f) != 0 || std::ferror(f)) return "write error";
    return nullptr;
}

// The replay may begin anywhere in a seekable stream; the offsets it returns count from that
// beginning. Large payloads are not loaded, only located. out is written on success alone, but
// steps may already be partly filled when a record turns out to be bad.
const char* replay_file_read(std::FILE* f, ReplayContents* out, ReplayStep* steps, size_t capacity) {
    if (!f || !out || !steps) return "unseekable replay";
    const long start = std::ftell(f);
    if (start < 0) return "unseekable replay";
    std::unique_ptr<ReplayContents> c(new (std::nothrow) ReplayContents{});
    if (!c) return "out of memory";
    In in{f};
    uint8_t h[28];
    if (!in.read(h, 28)) return "short header";
    const bool v3 = !std::memcmp(h, MAGIC3, 8), v4 = !std::memcmp(h, MAGIC4, 8);
    if (!v3 && !v4) return "not a replay file";
    const uint32_t version = replay_file_le32(h + 8);
    if (version != (v3 ? 3u : 4u)) return "not a replay file";
    const uint32_t rec = replay_file_le32(h + 12);
    if (rec != (v3 ? 12u : 20u)) return "record size";
    const uint32_t n = replay_file_le32(h + 16);
    if (n < 1 || n > REPLAY_MAX_FRAMES) return "frame count";
    if (replay_file_le32(h + 20)) return "flags";
    const uint32_t ext = replay_file_le32(h + 24);
    // Every entry is padded to 4 bytes, so a sum that is not a multiple of 4 cannot be right.
    if ((ext & 3) || ext > REPLAY_MAX_EXTENSION) return "extension size";
    if (std::fseek(f, 0, SEEK_END) != 0) return "unseekable replay";
    const long end = std::ftell(f);
    if (end < 0 || std::fseek(f, start + 28, SEEK_SET) != 0) return "unseekable replay";
    // The size must match exactly. 60 frames of 12 bytes with an extension of 1000 need 28 + 1000
    // + 720 = 1748 bytes.
    if (uint64_t(end - start) != 28ull + ext + uint64_t(n) * rec) return "file size";
    c->version = version;
    c->frame_count = n;

    bool have[5] = {};  // build, serial, disc, BIOS, boot mode
    bool settings = false, digests = false, power = false, thumb = false, name = false, code_log = false;
    uint32_t marks = 0, checks = 0, last_mark = 0, last_mark_kind = 0, last_check = 0;
    // left counts the extension bytes still to be read and pos is the place in the stream. Both
    // move together past header, payload and padding, so a case has to consume exactly len bytes.
    uint64_t left = ext, pos = uint64_t(start) + 28;
    while (left) {
        uint8_t eh[8];
        if (left < 8 || !in.read(eh, 8)) return "short extension entry";
        left -= 8;
        pos += 8;
        const uint32_t tag = replay_file_le32(eh), len = replay_file_le32(eh + 4);
        // The sum is made in 64 bits, so a length near the 32-bit limit cannot wrap and pass.
        if (len > left || uint64_t(len) + pad4(len) > left) return "extension length";
        const uint64_t at = pos - uint64_t(start);
        const char* err = nullptr;
        switch (tag) {
        case TAG_ANCHOR:
            if (c->anchor_present) return "duplicate replay anchor";
            if (!len) return "replay anchor length";
            c->anchor_present = true;
            c->anchor_offset = at;
            c->anchor_len = len;
            if (!in.skip(len)) return "short replay anchor";
            break;
        case TAG_SETTINGS:
            if (settings) return "duplicate replay settings";
            settings = true;
            err = read_lines(in, len, c->settings, 4096, "replay settings");
            break;
        case TAG_DIGESTS: {
            if (digests) return "duplicate replay digests";
            uint8_t b[4];
            if (len < 4) return "replay digests length";
            if (!in.read(b, 4)) return "short replay digests";
            const uint32_t count = replay_file_le32(b);
            // The count has to agree with the entry's length as well as with the frame count. The
            // 64-bit factor keeps the product from wrapping.
            if (count > uint64_t(n) + 1 || len != 4 + 20ull * count) return "replay digests length";
            digests = true;
            c->digest_count = count;
            c->digest_offset = at + 4;
            if (!in.skip(len - 4)) return "short replay digests";
            break;
        }
        case TAG_POWER_ON: {
            if (power) return "duplicate replay power-on";
            if (len != 4) return "replay power-on length";
            uint8_t b[4];
            if (!in.read(b, 4)) return "short extension payload";
            if (replay_file_le32(b)) return "replay power-on vblank";
            power = true;
            break;
        }
        case TAG_CARDS: {
            if (c->cards_present) return "duplicate replay cards";
            uint8_t b[4];
            if (len < 4) return "replay cards length";
            if (!in.read(b, 4)) return "short replay cards";
            const uint32_t mask = replay_file_le32(b);
            // With the mask at most 3, the two terms are its two bits: mask 2 stands for one card
            // image and mask 3 for two.
            if (mask > 3 || len != 4 + REPLAY_CARD_BYTES * ((mask & 1) + (mask >> 1))) return "replay cards length";
            c->cards_present = true;
            c->card_mask = mask;
            c->cards_offset = at + 4;
            if (!in.skip(len - 4)) return "short replay cards";
            break;
        }
        case TAG_BUILD:
            if ((err = read_text(in, len, c->identity.build))) return err;
            have[0] = true;
            if (std::strlen(c->identity.build) != 40) return "build length";
            if (!is_hex(c->identity.build)) return "build hex";
            break;
        case TAG_SERIAL:
            err = read_text(in, len, c->identity.serial);
            have[1] = !err;
            break;
        case TAG_BIOS:
            err = read_text(in, len, c->identity.bios);
            have[3] = !err;
            break;
        case TAG_BOOT:
            if ((err = read_text(in, len, c->identity.boot_mode))) return err;
            have[4] = true;
            if (!boot_mode_ok(c->identity.boot_mode)) return "boot mode";
            break;
        case TAG_DISC: {
            if (have[2]) return "duplicate identity tag";
            if (len != 36) return "disc digest length";
            uint8_t b[36];
            if (!in.read(b, 36)) return "short extension payload";
            if ((b[0] != 1 && b[0] != 2) || b[1] || b[2] || b[3]) return "disc digest kind";
            c->identity.digest_kind = b[0];
            std::memcpy(c->identity.digest, b + 4, 32);
            have[2] = true;
            break;
        }
        case TAG_MARKER: {
            if (len != 8) return "marker length";
            uint8_t b[8];
            if (!in.read(b, 8)) return "short extension payload";
            const uint32_t frame = replay_file_le32(b);
            if (b[4] < 1 || b[4] > 3 || b[5] || b[6] || b[7]) return "marker kind";
            if (frame > n) return "marker frame";
            // Frames must rise strictly, so a frame has at most one marker. The first marker may
            // be at frame 0.
            if (marks && frame <= last_mark) return "marker order";
            if (marks == MAX_MARKS) return "marker capacity";
            ++marks;
            last_mark = frame;
            last_mark_kind = b[4];
            break;
        }
        case TAG_CHECKPOINT: {
            if (len != REPLAY_CHECKPOINT_BYTES) return "checkpoint length";
            if (checks == MAX_MARKS) return "checkpoint capacity";
            std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[REPLAY_CHECKPOINT_BYTES]);
            if (!b) return "out of memory";
            if (!in.read(b.get(), REPLAY_CHECKPOINT_BYTES)) return "short checkpoint";
            const uint32_t frame = replay_file_le32(b.get());
            if (replay_file_le32(b.get() + 4)) return "checkpoint reserved";
            if (frame > n) return "checkpoint frame";
            if (checks && frame <= last_check) return "checkpoint order";
            if (!marks || frame != last_mark) return "checkpoint without marker";
            ++checks;
            last_check = frame;
            // Each checkpoint overwrites the one before it, so the last one remains. The tests
            // after the loop make sure that it belongs to the END marker.
            ReplayCheckpoint& e = c->end;
            e.frame = frame;
            e.cycle = le64(b.get() + 8);
            std::memcpy(e.ram_sha256, b.get() + 16, 32);
            for (uint32_t i = 0; i < REPLAY_CHECKPOINT_PAGES; ++i) e.page_hash[i] = le64(b.get() + 48 + 8 * i);
            break;
        }
        case TAG_THUMB: {
            if (thumb) return "duplicate replay thumbnail";
            uint8_t b[4];
            if (len < 4 || len - 4 > 262144) return "replay thumbnail length";
            if (!in.read(b, 4)) return "short replay thumbnail";
            // Taken apart as the writer packed them, width from the low half. A zero side is
            // refused, so an entry present always has pixels.
            const uint16_t w = uint16_t(replay_file_le32(b)), hh = uint16_t(replay_file_le32(b) >> 16);
            if (!w || !hh || len != 4 + 4ull * w * hh) return "replay thumbnail length";
            thumb = true;
            c->thumb_w = w;
            c->thumb_h = hh;
            c->thumb_offset = at + 4;
            if (!in.skip(len - 4)) return "short replay thumbnail";
            break;
        }
        case TAG_NAME:
            if (name) return "duplicate replay name";
            if (len < 1 || len > 96 || !in.read(c->name, len)) return "replay name length";
            c->name[len] = 0;
            if (!replay_file_name_ok(c->name, len)) return "replay name byte";
            name = true;
            break;
        case TAG_PRODUCT: err = read_lines(in, len, c->product, 1024, "replay product"); break;
        case TAG_CODE_SET: err = read_lines(in, len, c->code_set, 4096, "replay code set"); break;
        case TAG_CODE_LOG:
            if (code_log) return "duplicate replay code log";
            if (len < 1 || len > REPLAY_MAX_CODE_LOG) return "replay code log length";
            code_log = true;
            c->code_log_offset = at;
            c->code_log_len = len;
            if (!in.skip(len)) return "short replay code log";
            break;
        default:
            if (!(tag & 0x80000000u)) return "unsupported mandatory extension tag";
            if ((tag & 0xFFFFFF00u) == 0x80000100u) return "unsupported identity or marker tag";
            if (!in.skip(len)) return "short extension payload";
            break;
        }
        if (err) return err;
        const uint32_t p = pad4(len);
        uint8_t z[4] = {1, 1, 1, 1};
        // Only the p padding bytes that were read are tested, and each must be 0.
        if (p && (!in.read(z, p) || z[0] | (p > 1 ? z[1] : 0) | (p > 2 ? z[2] : 0))) return "extension padding";
        left -= uint64_t(len) + p;
        pos += uint64_t(len) + p;
    }
    const int ids = have[0] + have[1] + have[2] + have[3] + have[4];
    if (ids == 0) return "replay identity missing";
    if (ids != 5) return "partial identity";
    if (c->anchor_present && power) return "replay has an anchor and a power-on start";
    // Together with the test before it this leaves exactly one kind of start, the rule the writer
    // keeps too.
    if (!c->anchor_present && !power) return "replay anchor missing";
    if (power && !c->cards_present) return "replay cards missing";
    // The last marker has to be of kind 3 and at the final frame. Earlier markers may be of any
    // accepted kind.
    if (!marks || last_mark_kind != 3 || last_mark != n) return "replay END marker missing";
    if (!checks || last_check != last_mark) return "replay END checkpoint missing";
    c->power_on = power;

    uint32_t nsteps = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Cleared for each record, so that the 12-byte form gives mouse values of 0 below.
        uint8_t r[20] = {};
        if (!in.read(r, rec)) return "short record";
        if (replay_file_le32(r) != i + 1) return "record sequence";
        if (r[10] > 1) return "record button";
        if (r[11]) return "record reserved";
        ReplayStep s{};
        s.count = 1;
        s.buttons = uint16_t(r[4] | r[5] << 8);
        std::memcpy(s.sticks, r + 6, 4);
        s.flag = r[10];
        s.mouse_x = int32_t(replay_file_le32(r + 12));
        s.mouse_y = int32_t(replay_file_le32(r + 16));
        if (nsteps) {
            ReplayStep& l = steps[nsteps - 1];
            // Equal frames in a row become one step: three frames with the same input give a
            // single step with count 3.
            if (l.buttons == s.buttons && !std::memcmp(l.sticks, s.sticks, 4) && l.flag == s.flag &&
                l.mouse_x == s.mouse_x && l.mouse_y == s.mouse_y) {
                ++l.count;
                continue;
            }
        }
        // Tested only when a new step is needed, so a full array can still take repeats of its
        // last step. A capacity of frame_count is always enough.
        if (nsteps == capacity) return "step capacity";
        steps[nsteps++] = s;
    }
    uint8_t extra;
    // Reading one more byte has to fail at the end of the stream; a byte here means that there is
    // more than the size test saw.
    if (std::fread(&extra, 1, 1, f) != 0 || std::ferror(f)) return "trailing bytes or read error";
    c->step_count = nsteps;
    *out = *c;
    return nullptr;
}
