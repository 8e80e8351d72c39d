// The range manifest of a unit library: for every entry function its guest
// address, the CRC-32 its RAM ranges had when it was compiled, and those
// ranges. The compile side writes it; it is outside input here, so any line
// that breaks a rule rejects the whole manifest and leaves the library to the
// interpreter.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "psx_overlay.h"
#include "platform/plat_file.h"

namespace {

// The two limits differ because bytes after a carriage return do not count against the 128: 128
// bytes of text, a carriage return and 30 blanks make 159 and still pass, while a line without a
// carriage return is held to 128.
constexpr size_t LINE_KEEP = 159;   // bytes of a line looked at
constexpr size_t LINE_LIMIT = 128;  // bytes allowed before the first carriage return
constexpr size_t MANIFEST_MAX = 64u << 20;
constexpr int FIRST_CAP = 1024;
constexpr char HEADER[] = "# psxvantro overlay provenance ";
constexpr size_t HEADER_LEN = sizeof HEADER - 1;  // 31
// The 31 bytes of HEADER and a nine-byte tag. A line of exactly this length lets header() compare
// nine bytes without running past the line.
constexpr size_t HEADER_LINE_LEN = 40;
constexpr uint32_t PHYS_MASK = 0x1FFFFFFFu;
constexpr uint32_t WINDOW = 0x800000u;

// Points at string literals only, so it stays good after the Parse that set it is gone and nobody
// frees it. Both parse functions write it, and a successful parse sets it back to the empty
// string.
const char* s_last_error = "";

// The carriage return counts as a blank, so a CRLF line ends cleanly in FieldReader::finish.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line's fields after the record letter.
struct FieldReader {
    const char* p;
    const char* end;
    const char* error = nullptr;

    // A field: at least one blank, then 1..limit hexadecimal digits.
    bool number(int limit, uint64_t& out) {
        if (p >= end || !is_blank(*p)) {
            error = "missing field";
            return false;
        }
        while (p < end && is_blank(*p)) p++;
        if (p >= end) {
            error = "missing field";
            return false;
        }
        int n = 0;
        uint64_t v = 0;
        while (p < end && hex_digit(*p) >= 0) {
            // Leading zeros count as digits, so nine zeros fail a limit of 8. The limits used, 8
            // and 16, keep v within 32 and 64 bits, which is why the callers' casts to uint32_t
            // lose nothing.
            if (++n > limit) {
                error = "number too long";
                return false;
            }
            v = (v << 4) | uint64_t(hex_digit(*p));
            p++;
        }
        if (n == 0) {
            error = "not a hexadecimal number";
            return false;
        }
        // The digits must end at a blank or at the line's end: "0x10" stops at the x and is
        // refused, not read as 0. out is written only after this test.
        if (p < end && !is_blank(*p)) {
            error = "not a hexadecimal number";
            return false;
        }
        out = v;
        return true;
    }
    bool finish() {
        while (p < end && is_blank(*p)) p++;
        if (p != end) {
            error = "text after the last field";
            return false;
        }
        return true;
    }
};

// The state of one manifest while its lines are read. line() is called for each in file order,
// sorts out headers and hands records to record(); end_checks() then decides whether the whole is
// accepted. A failure does not stop the reading, it only sets error, so entries may be used only
// after end_checks() returned true.
struct Parse {
    std::vector<OverlayManifestEntry> entries;
    uint32_t segment = 0x80000000u;
    bool seen_s = false, seen_f = false, seen_p = false;
    int headers = 0;
    int provenance = 0;
    uint64_t pair_id = 0;
    const char* error = nullptr;

    void fail(const char* why) {
        // The first reason stays: later lines may fail as a consequence of it and would hide the
        // cause.
        if (!error) error = why;
    }

    // A wrong or repeated header does not reject the manifest, it only makes provenance -1.
    // Without any header provenance stays 0.
    void header(const char* line, size_t len) {
        if (len && line[len - 1] == '\r') len--;
        if (++headers > 1) {
            provenance = -1;
            return;
        }
        if (len != HEADER_LINE_LEN) {
            provenance = -1;
            return;
        }
        const char* tail = line + HEADER_LEN;
        if (!std::memcmp(tail, "hosted-v1", 9)) provenance = 1;
        else if (!std::memcmp(tail, "orphan-v1", 9)) provenance = 2;
        else provenance = -1;
    }

    void record(char kind, FieldReader& f) {
        uint64_t a = 0, b = 0;
        switch (kind) {
        case 'S':
            if (!f.number(8, a) || !f.finish()) return fail(f.error);
            // Each F line is checked against segment as it is read, so a segment set later would
            // leave earlier entries unchecked.
            if (seen_f) return fail("segment line after an entry");
            if (seen_s) return fail("second segment line");
            if (a != 0 && a != 0x80000000u && a != 0xA0000000u)
                return fail("segment not 00000000, 80000000 or A0000000");
            seen_s = true;
            segment = uint32_t(a);
            return;
        case 'P':
            if (!f.number(16, a) || !f.finish()) return fail(f.error);
            if (seen_p) return fail("second pair line");
            seen_p = true;
            pair_id = a;
            return;
        case 'F': {
            if (!f.number(8, a) || !f.number(8, b) || !f.finish()) return fail(f.error);
            OverlayManifestEntry e{};
            e.addr = uint32_t(a);
            e.crc = uint32_t(b);
            e.valid = 1;
            // No return here: the entry is still added so that the R lines after it attach to it
            // and not to the entry before. With segment 80000000, address 00010000 has top bits 0
            // and fails.
            if ((e.addr & 0xE0000000u) != segment) fail("entry outside the manifest's segment");
            // Room is made inside the try, so that the push_back below never has to allocate and
            // running out of memory becomes an ordinary error.
            if (entries.size() == entries.capacity()) {
                try {
                    entries.reserve(entries.empty() ? FIRST_CAP : entries.size() * 2);
                } catch (...) { return fail("out of memory"); }
            }
            entries.push_back(e);
            seen_f = true;
            return;
        }
        case 'R': {
            if (!f.number(8, a) || !f.number(8, b) || !f.finish()) return fail(f.error);
            if (entries.empty()) return;  // a range before any entry belongs to nothing
            // R lines carry no address of their entry; they belong to the nearest F line above,
            // which makes the line order part of the format.
            OverlayManifestEntry& e = entries.back();
            if (b == 0) return fail("range of zero length");
            // Tested before the write, since nranges is the index into the entry's fixed arrays.
            if (e.nranges >= PSX_OVERLAY_MAX_RANGES) return fail("more than 16 ranges");
            e.range_start[e.nranges] = uint32_t(a);
            e.range_len[e.nranges] = uint32_t(b);
            e.nranges++;
            return;
        }
        }
    }

    void line(const char* data, size_t full_len) {
        // Every line, whatever it holds, must be short plain text.
        size_t before_cr = full_len;
        // Runs ahead of any look at the line's kind, so even a line that is otherwise ignored
        // rejects the manifest when it holds a zero or non-ASCII byte.
        for (size_t i = 0; i < full_len; i++) {
            const unsigned char c = uint8_t(data[i]);
            if (c >= 0x80) fail("byte of 0x80 or above");
            if (c == 0) fail("zero byte");
            if (c == '\r' && before_cr == full_len) before_cr = i;
        }
        if (before_cr > LINE_LIMIT) fail("line longer than 128 bytes");
        if (full_len > LINE_KEEP) {
            fail("line longer than 128 bytes");
            return;
        }
        if (full_len >= HEADER_LEN && !std::memcmp(data, HEADER, HEADER_LEN)) {
            header(data, full_len);
            return;
        }
        const char* p = data;
        const char* end = data + full_len;
        while (p < end && is_blank(*p)) p++;
        if (p >= end) return;
        const char k = *p;
        // Other letters are passed over without an error. That includes the H line, which
        // overlay_manifest_digest reads on its own.
        if (k != 'S' && k != 'P' && k != 'F' && k != 'R') return;
        if (p + 1 < end && !is_blank(p[1])) return;  // a word, not a record
        FieldReader f{p + 1, end};
        record(k, f);
    }

    bool end_checks() {
        if (error) return false;
        if (entries.empty()) {
            fail("no F line");
            return false;
        }
        // The specific tests come before man_structurally_valid so that the error names the rule
        // broken; that function only answers yes or no.
        for (size_t i = 0; i < entries.size(); i++) {
            const OverlayManifestEntry& e = entries[i];
            if (e.nranges < 1) {
                fail("entry without ranges");
                return false;
            }
            const uint32_t ep = e.addr & PHYS_MASK;
            bool inside = false;
            for (int r = 0; r < e.nranges; r++) {
                const uint32_t s = e.range_start[r] & PHYS_MASK;
                // Written as a subtraction because s plus a length near FFFFFFFF would wrap. The
                // first half guarantees that WINDOW - s is at least 1.
                if (s > WINDOW - 1 || e.range_len[r] > WINDOW - s) {
                    fail("range outside the 8 MiB window");
                    return false;
                }
                if (ep >= s && ep - s < e.range_len[r]) inside = true;
            }
            if (!inside) {
                fail("entry address outside its ranges");
                return false;
            }
            // Alignment, overlaps and the rest the loader relies on, for every entry.
            if (!man_structurally_valid(&e)) {
                fail("entry fails the structural check");
                return false;
            }
            // Entries need not be sorted, so each is compared with all before it, by physical
            // address.
            for (size_t j = 0; j < i; j++)
                if ((entries[j].addr & PHYS_MASK) == ep) {
                    fail("two entries for one address");
                    return false;
                }
        }
        return true;
    }
};

}  // namespace

extern "C" {

const char* overlay_manifest_last_error(void) { return s_last_error; }

// Needs no earlier checks by the caller: null, an unset valid flag and a bad range count all give
// 0. Positions are compared as offsets in the 8 MiB window, because the entry may be in any of
// three segments while its ranges must be written as 80000000 to 807FFFFF.
int man_structurally_valid(const OverlayManifestEntry* e) {
    if (!e || !e->valid || e->nranges < 1 || e->nranges > PSX_OVERLAY_MAX_RANGES) return 0;
    const uint32_t seg = e->addr & 0xE0000000u;
    if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) return 0;
    // These are the address bits between the window's offset and the segment: 80800000 leaves
    // 00800000 here and is refused.
    if (e->addr & 0x1F800000u) return 0;
    if (e->addr & 3) return 0;
    const uint32_t eoff = e->addr & 0x7FFFFFu;
    bool covered = false;
    for (int i = 0; i < e->nranges; i++) {
        const uint32_t s = e->range_start[i], len = e->range_len[i];
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3)) return 0;
        if (len < 4 || (len & 3)) return 0;
        const uint32_t off = s & 0x7FFFFFu;
        // Summed in 64 bits: offset 4 with length FFFFFFFC would wrap to 0 in 32 and pass.
        if (uint64_t(off) + len > WINDOW) return 0;
        for (int j = 0; j < i; j++) {
            const uint32_t o2 = e->range_start[j] & 0x7FFFFFu;
            // Ranges are half open, so one that ends at offset 1100 and one that starts there do
            // not overlap. Neither sum wraps, as both ranges have passed the window test.
            if (off < o2 + e->range_len[j] && o2 < off + len) return 0;
        }
        // The entry's whole first instruction must lie in the range: for offset 10000 and length
        // 20 (hexadecimal) the last entry accepted is 1001C. len is at least 4 here, so len - 4
        // cannot wrap.
        if (off <= eoff && eoff - off <= len - 4) covered = true;
    }
    return covered ? 1 : 0;
}

// Returns an array from malloc that the caller releases with free, or null with the reason in
// s_last_error. Each output pointer may be null; after a failure the outputs hold the defaults set
// first. The text needs no terminating zero, and null data ends as "no F line".
OverlayManifestEntry* parse_manifest_text(const uint8_t* data, size_t len, int* count, uint64_t* pair_id, int* has_pair,
                                          int* provenance, uint32_t* segment) {
    if (count) *count = 0;
    if (segment) *segment = 0x80000000u;
    if (pair_id) *pair_id = 0;
    if (has_pair) *has_pair = 0;
    if (provenance) *provenance = 0;
    Parse ps;
    const char* text = reinterpret_cast<const char*>(data);
    size_t pos = 0;
    while (data && pos < len) {
        size_t eol = pos;
        while (eol < len && text[eol] != '\n') eol++;
        ps.line(text + pos, eol - pos);
        // A last line without a newline has eol == len, so pos passes len and the loop ends.
        pos = eol + 1;
    }
    if (!ps.end_checks()) {
        s_last_error = ps.error;
        return nullptr;
    }
    auto* out = static_cast<OverlayManifestEntry*>(std::malloc(ps.entries.size() * sizeof(OverlayManifestEntry)));
    if (!out) {
        s_last_error = "out of memory";
        return nullptr;
    }
    std::memcpy(out, ps.entries.data(), ps.entries.size() * sizeof(OverlayManifestEntry));
    s_last_error = "";
    if (count) *count = int(ps.entries.size());
    if (segment) *segment = ps.segment;
    if (pair_id) *pair_id = ps.pair_id;
    // Tells a pair id of 0 that was given from none at all.
    if (has_pair) *has_pair = ps.seen_p ? 1 : 0;
    if (provenance) *provenance = ps.provenance;
    return out;
}

// Reads the digest recorded in the text, it computes none. Exactly one H line must exist, starting
// in the first column with one space and 64 digits; none, a second or a malformed one gives 0. out
// is written only on success, and s_last_error is left alone.
int overlay_manifest_digest(const uint8_t* data, size_t len, uint8_t out[32]) {
    const char* text = reinterpret_cast<const char*>(data);
    int found = 0;
    uint8_t digest[32];
    for (size_t pos = 0; data && pos < len;) {
        size_t eol = pos;
        while (eol < len && text[eol] != '\n') eol++;
        size_t n = eol - pos;
        if (n && text[pos + n - 1] == '\r') n--;
        if (n >= 2 && text[pos] == 'H' && text[pos + 1] == ' ') {
            // The length is settled first, so the digit loop stays within the line's 66 bytes.
            if (n != 2 + 64 || ++found > 1) return 0;
            for (int i = 0; i < 32; i++) {
                const int hi = hex_digit(text[pos + 2 + 2 * i]), lo = hex_digit(text[pos + 3 + 2 * i]);
                if (hi < 0 || lo < 0) return 0;
                digest[i] = uint8_t(hi << 4 | lo);
            }
        }
        pos = eol + 1;
    }
    if (found != 1) return 0;
    std::memcpy(out, digest, 32);
    return 1;
}

OverlayManifestEntry* parse_manifest(const char* path, int* count, uint64_t* pair_id, int* has_pair, int* provenance,
                                     uint32_t* segment) {
    // Set here as well, because a failed open or read returns before parse_manifest_text gets to
    // set them.
    if (count) *count = 0;
    if (segment) *segment = 0x80000000u;
    if (pair_id) *pair_id = 0;
    if (has_pair) *has_pair = 0;
    if (provenance) *provenance = 0;
    std::FILE* f = path ? plat_file_fopen_read(path) : nullptr;
    if (!f) {
        s_last_error = "cannot open";
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before the bytes are added, so the buffer never grows past the limit; a file of
        // exactly 64 MiB still passes.
        if (bytes.size() + n > MANIFEST_MAX) {
            too_big = true;
            break;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    // fread returns 0 at the end of the file and on an error alike; the stream's flag tells them
    // apart and must be read before fclose.
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (too_big || read_error) {
        s_last_error = too_big ? "manifest too large" : "cannot read";
        return nullptr;
    }
    return parse_manifest_text(bytes.data(), bytes.size(), count, pair_id, has_pair, provenance, segment);
}

}  // extern "C"
