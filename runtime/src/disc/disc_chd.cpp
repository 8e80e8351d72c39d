/*
 * Reads hunks of a CHD image through a handle that owns the open file, the parsed header, the hunk
 * map and an index of the metadata. Opening parses the header first, because the map loaders need
 * its sizes and offsets, then loads the plain or the compressed map and walks the metadata list. A
 * read looks up the map entry and, for a compressed image, follows copies to the hunk holding the
 * data, decodes it if needed and compares its CRC. Failures leave a text in the handle, or in a
 * per-thread string when opening fails. Reads share the handle's file position and buffer, so
 * calls on one handle must not overlap.
 */
#include "disc/disc_chd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disc/disc_chd_codec.h"
#include "platform/plat_file.h"

namespace {

constexpr uint32_t kHeaderBytes = 124;
constexpr uint32_t kMaxHunkBytes = 16u * 1024 * 1024;
// 4,194,304 hunks, which caps the plain map at 16 MB and the 12-byte records of the compressed map
// at 48 MB.
constexpr uint64_t kMaxHunks = 1u << 22;

// Hunk kinds of the compressed map.
enum : uint8_t {
    // Kinds 0 to 3 index the header's compression array. Kinds 7 to 13 are shorthand of the bit
    // stream and are resolved while the map loads, so chd_read meets only 0 to 3, MAP_NONE and
    // MAP_SELF.
    MAP_CODEC0 = 0,
    MAP_CODEC3 = 3,
    MAP_NONE = 4,
    MAP_SELF = 5,
    MAP_PARENT = 6,
    MAP_RLE_SMALL = 7,
    MAP_RLE_LARGE = 8,
    MAP_SELF_0 = 9,
    MAP_SELF_1 = 10,
    MAP_PARENT_SELF = 11,
    MAP_PARENT_0 = 12,
    MAP_PARENT_1 = 13,
};

// The meaning of offset depends on type: a byte position in the file for coded and stored hunks, a
// hunk number for MAP_SELF, a unit number in the parent for MAP_PARENT. The last two kinds keep
// length and crc at zero, and the map CRC counts on that.
struct MapEntry {
    uint64_t offset = 0;
    uint32_t length = 0;
    uint16_t crc = 0;
    uint8_t type = 0;
};

// Only the position of the payload is kept; chd_get_metadata reads the bytes from the file on
// demand.
struct MetaEntry {
    uint32_t tag = 0;
    uint8_t flags = 0;
    uint32_t length = 0;
    uint64_t data_offset = 0;
};

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }
uint64_t be48(const uint8_t* p) { return (uint64_t(p[0]) << 40) | (uint64_t(p[1]) << 32) | be32(p + 2); }
uint32_t be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

// MSB-first bit reader; reads past the end give zeros and mark an overrun.
struct BitReader {
    const uint8_t* data;
    uint64_t len;
    uint64_t pos = 0;  // bits consumed
    // n may be at most 32, the width of the result.
    uint32_t read(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            const uint64_t byte = pos >> 3;
            const unsigned bit = 7 - unsigned(pos & 7);
            v = (v << 1) | (byte < len ? ((data[byte] >> bit) & 1u) : 0u);
            ++pos;
        }
        return v;
    }
    // Restores the position, so looking ahead beyond the last code does not count as an overrun.
    uint32_t peek8() {
        const uint64_t save = pos;
        const uint32_t v = read(8);
        pos = save;
        return v;
    }
    // Ending exactly on the last bit is no overrun; only consuming a bit beyond it is.
    bool overrun() const { return pos > len * 8; }
};

// The 16-symbol Huffman code of the map's hunk kinds, lengths up to 8 bits.
struct MapHuffman {
    uint8_t bits[16] = {};
    uint16_t lookup[256] = {};  // symbol << 4 | length; length 0 = no code

    // Reads the 16 code lengths, then builds the lookup table. Fails on a run past the last
    // symbol, a length above 8 or lengths that do not form a proper code.
    bool import(BitReader& br) {
        int node = 0;
        while (node < 16) {
            uint32_t nb = br.read(4);
            // The value 1 is an escape. 1 followed by 1 means a single length of 1; 1 followed by
            // another value repeats that value 3 to 18 times.
            if (nb != 1) {
                bits[node++] = uint8_t(nb);
                continue;
            }
            nb = br.read(4);
            if (nb == 1) {
                bits[node++] = 1;
                continue;
            }
            uint32_t rep = br.read(4) + 3;
            if (node + rep > 16) return false;
            while (rep--) bits[node++] = uint8_t(nb);
        }
        for (int i = 0; i < 16; ++i)
            if (bits[i] > 8) return false;
        // Canonical codes are handed out from the longest length down.
        uint32_t histo[9] = {};
        for (int i = 0; i < 16; ++i) histo[bits[i]]++;
        uint32_t start = 0;
        // Turns each count into the first code of that length. With one 1-bit and two 2-bit
        // symbols, length 2 starts at 0 and length 1 at (0 + 2) / 2 = 1, giving the codes 00, 01
        // and 1.
        for (int len = 8; len > 0; --len) {
            const uint32_t next = (start + histo[len]) >> 1;
            // Codes of one length must pair up under the next shorter one, so an odd total is a
            // damaged table. Length 1 has no shorter level to fit.
            if (len != 1 && next * 2 != start + histo[len]) return false;
            histo[len] = start;
            start = next;
        }
        std::memset(lookup, 0, sizeof(lookup));
        for (int s = 0; s < 16; ++s) {
            const unsigned n = bits[s];
            if (!n) continue;
            // From here histo holds the next free code of each length, so symbols of equal length
            // get their codes in symbol order.
            const uint32_t code = histo[n]++;
            if (code >= (1u << n)) return false;
            // Every 8-bit value that begins with the code gets the entry, so one lookup decodes
            // any length. Code 01 of length 2 fills 64 to 127.
            const uint32_t lo = code << (8 - n), hi = ((code + 1) << (8 - n));
            for (uint32_t i = lo; i < hi; ++i) lookup[i] = uint16_t((s << 4) | n);
        }
        return true;
    }
    // Returns the symbol, or -1 when the next bits match no code. Only the bits of the code itself
    // are consumed, not the eight that were peeked.
    int decode(BitReader& br) {
        const uint16_t e = lookup[br.peek8()];
        if (!(e & 0xF)) return -1;
        br.pos += e & 0xF;
        return e >> 4;
    }
};

// Per thread: identification runs on launcher workers as well as the main thread.
thread_local std::string s_open_error;

}  // namespace

// Owns everything behind a handle. chd_open fills it in and deletes it on failure, so the
// destructor must also cope with a handle that never got a file or codecs.
struct chd_file {
    std::FILE* fp = nullptr;
    std::string path;
    uint64_t file_size = 0;
    chd_header header;
    uint32_t hunkcount = 0;
    // Selects which map is filled: map_plain when false, map when true. The other stays empty.
    bool compressed = false;
    std::vector<uint32_t> map_plain;  // uncompressed map: hunk offset / hunkbytes
    std::vector<MapEntry> map;
    std::vector<MetaEntry> meta;
    // Holds the coded bytes of one hunk; sized once for the longest entry of the map, so reads do
    // not allocate.
    std::vector<uint8_t> compbuf;
    ChdCdCodecs* codecs = nullptr;
    std::string error;

    ~chd_file() {
        if (fp) std::fclose(fp);
        chd_codecs_destroy(codecs);
    }
    // Fails unless all n bytes lie inside the file and arrive. The first comparison keeps the
    // subtraction in the second from wrapping.
    bool read_at(uint64_t offset, void* dst, uint64_t n) {
        if (offset > file_size || n > file_size - offset) return false;
        if (std::fseek(fp, static_cast<long>(offset), SEEK_SET) != 0) return false;
        return std::fread(dst, 1, n, fp) == n;
    }
    // Stores the text with the image path in front and hands the code back, so callers can return
    // it in one statement.
    chd_error fail(chd_error e, const std::string& what) {
        error = path + ": " + what;
        return e;
    }
};

namespace {

chd_error chd_parse_header(chd_file* c) {
    uint8_t h[kHeaderBytes];
    if (c->file_size < kHeaderBytes || !c->read_at(0, h, kHeaderBytes))
        return c->fail(CHDERR_INVALID_FILE, "file is too short for a CHD header");
    if (std::memcmp(h, "MComprHD", 8) != 0) return c->fail(CHDERR_INVALID_FILE, "not a CHD file (no MComprHD tag)");
    chd_header& hd = c->header;
    hd.length = be32(h + 8);
    hd.version = be32(h + 12);
    // Tested before the header length, so that another version is reported as such and not as a
    // bad length.
    if (hd.version != 5)
        return c->fail(CHDERR_UNSUPPORTED_VERSION,
                       "CHD version " + std::to_string(hd.version) + " is not supported (only version 5)");
    if (hd.length != kHeaderBytes) return c->fail(CHDERR_INVALID_FILE, "bad CHD header length");
    for (int i = 0; i < 4; ++i) hd.compression[i] = be32(h + 16 + 4 * i);
    hd.logicalbytes = be64(h + 32);
    hd.mapoffset = be64(h + 40);
    hd.metaoffset = be64(h + 48);
    hd.hunkbytes = be32(h + 56);
    hd.unitbytes = be32(h + 60);
    std::memcpy(hd.rawsha1, h + 64, 20);
    std::memcpy(hd.sha1, h + 84, 20);
    std::memcpy(hd.parentsha1, h + 104, 20);
    bool parent = false;
    // Any nonzero byte in the parent hash marks a delta image.
    for (uint8_t b : hd.parentsha1) parent |= b != 0;
    if (parent)
        return c->fail(
            CHDERR_REQUIRES_PARENT,
            "this CHD is a delta image that needs its parent CHD; only stand-alone CHD images can be mounted");
    if (hd.hunkbytes == 0 || hd.hunkbytes > kMaxHunkBytes) return c->fail(CHDERR_INVALID_FILE, "bad hunk size");
    if (hd.unitbytes == 0 || hd.unitbytes > hd.hunkbytes || hd.hunkbytes % hd.unitbytes != 0)
        return c->fail(CHDERR_INVALID_FILE, "bad unit size");
    // Rounds up, so a partial last hunk counts. A logicalbytes so large that the sum wraps leaves
    // less than one hunk, which gives 0 and is refused below.
    const uint64_t hunks = (hd.logicalbytes + hd.hunkbytes - 1) / hd.hunkbytes;
    // The longest CD (99 minutes) is under half a million frames; a larger
    // count is a damaged header, refused before any map is allocated.
    if (hunks == 0 || hunks > kMaxHunks)
        return c->fail(CHDERR_INVALID_FILE, "bad logical size (too many hunks for a CD image)");
    hd.totalhunks = c->hunkcount = static_cast<uint32_t>(hunks);
    hd.unitcount = (hd.logicalbytes + hd.unitbytes - 1) / hd.unitbytes;
    // The first codec slot alone decides; it also selects the map format in chd_open.
    c->compressed = hd.compression[0] != 0;
    for (int i = 0; i < 4; ++i) {
        if (hd.compression[i] && !chd_codec_known(hd.compression[i])) {
            char tag[5] = {char(hd.compression[i] >> 24), char(hd.compression[i] >> 16), char(hd.compression[i] >> 8),
                           char(hd.compression[i]), 0};
            return c->fail(CHDERR_NOT_SUPPORTED,
                           std::string("codec '") + tag + "' is not a CD codec this reader knows");
        }
    }
    return CHDERR_NONE;
}

// Each entry is a big-endian 32-bit file position in units of hunks: 3 with 19584-byte hunks means
// byte 58752. Zero means that the hunk has no data in the file and reads as zeros, so it skips the
// range check.
chd_error chd_read_plain_map(chd_file* c) {
    const uint64_t bytes = uint64_t(c->hunkcount) * 4;
    if (c->header.mapoffset > c->file_size || bytes > c->file_size - c->header.mapoffset)
        return c->fail(CHDERR_INVALID_FILE, "hunk map lies outside the file");
    std::vector<uint8_t> raw(bytes);
    if (!c->read_at(c->header.mapoffset, raw.data(), bytes))
        return c->fail(CHDERR_READ_ERROR, "cannot read the hunk map");
    c->map_plain.resize(c->hunkcount);
    for (uint32_t i = 0; i < c->hunkcount; ++i) {
        c->map_plain[i] = be32(&raw[size_t(i) * 4]);
        const uint64_t off = uint64_t(c->map_plain[i]) * c->header.hunkbytes;
        if (c->map_plain[i] && (off > c->file_size || c->header.hunkbytes > c->file_size - off))
            return c->fail(CHDERR_INVALID_FILE, "hunk " + std::to_string(i) + " lies outside the file");
    }
    return CHDERR_NONE;
}

// Packs an entry as the 12-byte big-endian record that the map CRC covers: type, 24-bit length,
// 48-bit offset and CRC.
void crc_entry(uint8_t* e12, const MapEntry& e) {
    e12[0] = e.type;
    e12[1] = uint8_t(e.length >> 16);
    e12[2] = uint8_t(e.length >> 8);
    e12[3] = uint8_t(e.length);
    for (int i = 0; i < 6; ++i) e12[4 + i] = uint8_t(e.offset >> (40 - 8 * i));
    e12[10] = uint8_t(e.crc >> 8);
    e12[11] = uint8_t(e.crc);
}

// The bit stream holds the code table, then the kinds of all hunks, then the fields of all hunks.
// That order forces two passes, and the second needs the kinds from the first. Entries are checked
// against the file only after the CRC of the whole map agrees.
chd_error chd_read_compressed_map(chd_file* c) {
    uint8_t mh[16];
    const uint64_t mo = c->header.mapoffset;
    if (mo > c->file_size || c->file_size - mo < 16 || !c->read_at(mo, mh, 16))
        return c->fail(CHDERR_INVALID_FILE, "hunk map header lies outside the file");
    const uint32_t mapbytes = be32(mh);
    const uint64_t firstoffs = be48(mh + 4);
    const uint16_t mapcrc = uint16_t((mh[10] << 8) | mh[11]);
    const unsigned lengthbits = mh[12], selfbits = mh[13], parentbits = mh[14];
    // BitReader::read returns 32 bits, so wider fields could not be represented.
    if (lengthbits > 32 || selfbits > 32 || parentbits > 32)
        return c->fail(CHDERR_INVALID_FILE, "bad hunk map field widths");
    // Checked before the buffer is allocated, so a damaged size cannot ask for more memory than
    // the file has bytes.
    if (uint64_t(mapbytes) > c->file_size - mo - 16)
        return c->fail(CHDERR_INVALID_FILE, "hunk map runs past the end of the file");
    std::vector<uint8_t> bits(mapbytes);
    if (!c->read_at(mo + 16, bits.data(), mapbytes)) return c->fail(CHDERR_READ_ERROR, "cannot read the hunk map");

    BitReader br{bits.data(), mapbytes};
    MapHuffman huff;
    if (!huff.import(br)) return c->fail(CHDERR_INVALID_FILE, "corrupt hunk map (code table)");
    c->map.assign(c->hunkcount, MapEntry{});
    uint32_t rep = 0;
    uint8_t last = 0;
    for (uint32_t h = 0; h < c->hunkcount; ++h) {
        // Repeated hunks share only the kind; each still has its own fields in the second pass.
        if (rep > 0) {
            c->map[h].type = last;
            --rep;
            continue;
        }
        const int v = huff.decode(br);
        if (v < 0) return c->fail(CHDERR_INVALID_FILE, "corrupt hunk map (hunk kinds)");
        if (v == MAP_RLE_SMALL || v == MAP_RLE_LARGE) {
            const int a = huff.decode(br);
            const int b = v == MAP_RLE_LARGE ? huff.decode(br) : 0;
            if (a < 0 || b < 0) return c->fail(CHDERR_INVALID_FILE, "corrupt hunk map (repeat count)");
            c->map[h].type = last;
            // This hunk takes the repeated kind too, so rep counts the ones after it. A small run
            // with a = 0 covers 3 hunks; a large one with a = 1 and b = 2 gives 36 more, 37 in
            // all.
            rep = v == MAP_RLE_SMALL ? 2 + uint32_t(a) : 2 + 16 + (uint32_t(a) << 4) + uint32_t(b);
        } else {
            c->map[h].type = last = uint8_t(v);
        }
    }

    uint64_t cur = firstoffs;
    uint64_t last_self = 0, last_parent = 0;
    uint16_t crc_state = 0xFFFF;
    uint32_t max_len = 0;
    std::vector<uint8_t> rawmap(size_t(c->hunkcount) * 12);
    bool needs_parent = false;
    const uint64_t units_per_hunk = c->header.hunkbytes / c->header.unitbytes;
    for (uint32_t h = 0; h < c->hunkcount; ++h) {
        MapEntry& e = c->map[h];
        // Positions are not stored: data lies back to back in hunk order from firstoffs. With
        // firstoffs 1000, a coded hunk of 300 bytes and then a stored one of 19584 bytes start at
        // 1000 and 1300, and cur ends at 20884. Copies and parent hunks do not move cur.
        e.offset = cur;
        switch (e.type) {
        case 0:
        case 1:
        case 2:
        case 3:
            e.length = br.read(lengthbits);
            cur += e.length;
            e.crc = uint16_t(br.read(16));
            break;
        case MAP_NONE:
            e.length = c->header.hunkbytes;
            cur += e.length;
            e.crc = uint16_t(br.read(16));
            break;
        case MAP_SELF: last_self = e.offset = br.read(selfbits); break;
        case MAP_PARENT:
            e.offset = br.read(parentbits);
            last_parent = e.offset;
            break;
        // Stands for the hunk after the last one copied, so a run of copies needs no numbers:
        // after a copy of hunk 10, two of these name 11 and 12. MAP_SELF_0 names the same hunk
        // again.
        case MAP_SELF_1: ++last_self; [[fallthrough]];
        case MAP_SELF_0:
            e.type = MAP_SELF;
            e.offset = last_self;
            break;
        // The same position in the parent, counted in units: hunk 5 with 19584-byte hunks and
        // 2448-byte units is unit 40. Parent kinds are decoded in full although they are refused
        // later, because skipping their bits would misalign the fields that follow and spoil the
        // CRC.
        case MAP_PARENT_SELF:
            e.type = MAP_PARENT;
            last_parent = e.offset = (uint64_t(h) * c->header.hunkbytes) / c->header.unitbytes;
            break;
        case MAP_PARENT_1: last_parent += units_per_hunk; [[fallthrough]];
        case MAP_PARENT_0:
            e.type = MAP_PARENT;
            e.offset = last_parent;
            break;
        default: return c->fail(CHDERR_INVALID_FILE, "corrupt hunk map (kind of hunk " + std::to_string(h) + ")");
        }
        if (e.offset > 0xFFFFFFFFFFFFull || cur > 0xFFFFFFFFFFFFull)
            return c->fail(CHDERR_INVALID_FILE, "corrupt hunk map (offset of hunk " + std::to_string(h) + ")");
        // Must come after the switch, since the CRC covers the resolved kinds and offsets and not
        // the shorthand.
        crc_entry(&rawmap[size_t(h) * 12], e);
    }
    // The reader returns zeros past the end without failing, so truncation shows only here.
    if (br.overrun()) return c->fail(CHDERR_INVALID_FILE, "corrupt hunk map (truncated bit stream)");
    crc_state = chd_crc16(rawmap.data(), rawmap.size());
    if (crc_state != mapcrc) return c->fail(CHDERR_INVALID_FILE, "corrupt hunk map (CRC mismatch)");

    for (uint32_t h = 0; h < c->hunkcount; ++h) {
        const MapEntry& e = c->map[h];
        if (e.type <= MAP_CODEC3 || e.type == MAP_NONE) {
            // The kind is the index of the codec slot, and an empty slot has no decoder.
            if (e.type <= MAP_CODEC3 && c->header.compression[e.type] == 0)
                return c->fail(CHDERR_INVALID_FILE, "hunk " + std::to_string(h) + " names an unset codec");
            if (e.offset > c->file_size || e.length > c->file_size - e.offset)
                return c->fail(CHDERR_INVALID_FILE, "hunk " + std::to_string(h) + " lies outside the file");
            // A hunk that does not compress is stored as it is, so a coded
            // one is always shorter than the hunk.
            if (e.length > c->header.hunkbytes || e.length == 0)
                return c->fail(CHDERR_INVALID_FILE, "hunk " + std::to_string(h) + " has a bad compressed length");
            if (e.length > max_len) max_len = e.length;
        } else if (e.type == MAP_SELF) {
            // A copy always names an earlier hunk, so chains end.
            if (e.offset >= h)
                return c->fail(CHDERR_INVALID_FILE,
                               "hunk " + std::to_string(h) + " copies a hunk that does not precede it");
        } else if (e.type == MAP_PARENT) {
            needs_parent = true;
        }
    }
    if (needs_parent)
        return c->fail(CHDERR_REQUIRES_PARENT,
                       "hunks of this CHD live in a parent CHD; only stand-alone CHD images can be mounted");
    c->compbuf.assign(max_len, 0);
    return CHDERR_NONE;
}

// Entries form a linked list through file offsets, ended by a zero offset. The file may link an
// entry back to an earlier one, so the walk gives up after 65536 entries.
chd_error chd_read_metadata_list(chd_file* c) {
    uint64_t off = c->header.metaoffset;
    for (int guard = 0; off != 0; ++guard) {
        if (guard >= 65536) return c->fail(CHDERR_INVALID_FILE, "metadata list does not end");
        uint8_t mh[16];
        if (off > c->file_size || c->file_size - off < 16 || !c->read_at(off, mh, 16))
            return c->fail(CHDERR_INVALID_FILE, "metadata entry lies outside the file");
        MetaEntry m;
        m.tag = be32(mh);
        m.flags = mh[4];
        m.length = be24(mh + 5);
        m.data_offset = off + 16;
        if (uint64_t(m.length) > c->file_size - m.data_offset)
            return c->fail(CHDERR_INVALID_FILE, "metadata entry runs past the end of the file");
        c->meta.push_back(m);
        off = be64(mh + 8);
    }
    return CHDERR_NONE;
}

}  // namespace

// On success *out owns the handle until chd_close. On failure *out is null, if out was given, and
// the reason is available through chd_last_error(nullptr) on the same thread.
chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** out) {
    s_open_error.clear();
    if (out) *out = nullptr;
    if (!filename || !out || mode != CHD_OPEN_READ) {
        s_open_error = "bad arguments to chd_open";
        return CHDERR_INVALID_PARAMETER;
    }
    if (parent) {
        s_open_error = std::string(filename) + ": parent images are not supported";
        return CHDERR_INVALID_PARENT;
    }
    auto* c = new chd_file;
    c->path = filename;
    c->fp = plat_file_fopen_read(filename);
    chd_error e = CHDERR_NONE;
    if (!c->fp) {
        e = c->fail(CHDERR_FILE_NOT_FOUND, "cannot open the file");
    } else if (std::fseek(c->fp, 0, SEEK_END) != 0 || std::ftell(c->fp) < 0) {
        e = c->fail(CHDERR_READ_ERROR, "cannot read the file size");
    } else {
        c->file_size = static_cast<uint64_t>(std::ftell(c->fp));
        e = chd_parse_header(c);
        if (e == CHDERR_NONE) e = c->compressed ? chd_read_compressed_map(c) : chd_read_plain_map(c);
        if (e == CHDERR_NONE) e = chd_read_metadata_list(c);
        if (e == CHDERR_NONE && c->compressed) {
            // The CD codecs work on whole frames of 2448 bytes, 2352 of sector and 96 of
            // subchannel; a 19584-byte hunk holds 8. Uncompressed images are not held to this.
            if (c->header.hunkbytes % 2448 != 0)
                e = c->fail(CHDERR_NOT_SUPPORTED, "compressed hunks are not whole CD frames");
            else c->codecs = chd_codecs_create(c->header.hunkbytes);
        }
    }
    if (e != CHDERR_NONE) {
        // The text must be copied out before the handle that holds it is deleted.
        s_open_error = c->error;
        delete c;
        return e;
    }
    *out = c;
    return CHDERR_NONE;
}

void chd_close(chd_file* chd) { delete chd; }

// The header lives inside the handle, so the pointer ends with chd_close.
const chd_header* chd_get_header(chd_file* chd) { return chd ? &chd->header : nullptr; }

// The text is not cleared by a later success, so it means something only right after a failure.
// The pointer should not be kept past the next call that can change the text.
const char* chd_last_error(chd_file* chd) { return chd ? chd->error.c_str() : s_open_error.c_str(); }

chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output, uint32_t outputlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags) {
    if (!chd) return CHDERR_INVALID_PARAMETER;
    for (const MetaEntry& m : chd->meta) {
        if (searchtag != 0 && m.tag != searchtag) continue;
        // The index counts down on matching entries only, so tag CHT2 with index 1 finds the
        // second CHT2 entry. Tag 0 matches every entry.
        if (searchindex-- != 0) continue;
        const uint32_t n = m.length < outputlen ? m.length : outputlen;
        if (n && output && !chd->read_at(m.data_offset, output, n))
            return chd->fail(CHDERR_READ_ERROR, "cannot read a metadata entry");
        // Reports the full length even when the output was cut to outputlen, so a caller can
        // detect truncation.
        if (resultlen) *resultlen = m.length;
        if (resulttag) *resulttag = m.tag;
        if (resultflags) *resultflags = m.flags;
        return CHDERR_NONE;
    }
    return CHDERR_METADATA_NOT_FOUND;
}

// The buffer must hold hunkbytes bytes, also for a partial last hunk. After a failure its contents
// are not usable, since a CRC mismatch is found only once it has been filled.
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer) {
    if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
    if (hunknum >= chd->hunkcount)
        return chd->fail(CHDERR_HUNK_OUT_OF_RANGE, "hunk " + std::to_string(hunknum) + " is out of range");
    const uint32_t hb = chd->header.hunkbytes;
    auto* dest = static_cast<uint8_t*>(buffer);
    if (!chd->compressed) {
        const uint32_t v = chd->map_plain[hunknum];
        if (v == 0) {
            std::memset(dest, 0, hb);
            return CHDERR_NONE;
        }
        if (!chd->read_at(uint64_t(v) * hb, dest, hb))
            return chd->fail(CHDERR_READ_ERROR, "cannot read hunk " + std::to_string(hunknum));
        return CHDERR_NONE;
    }
    // Each copy names a lower hunk, as checked at load, so this loop ends. The CRC and any error
    // text then belong to the hunk that holds the data, not to the one asked for.
    uint32_t h = hunknum;
    while (chd->map[h].type == MAP_SELF) h = static_cast<uint32_t>(chd->map[h].offset);
    const MapEntry& e = chd->map[h];
    if (e.type == MAP_NONE) {
        if (!chd->read_at(e.offset, dest, hb))
            return chd->fail(CHDERR_READ_ERROR, "cannot read hunk " + std::to_string(h));
    } else {
        if (!chd->read_at(e.offset, chd->compbuf.data(), e.length))
            return chd->fail(CHDERR_READ_ERROR, "cannot read hunk " + std::to_string(h));
        const char* why = "";
        const chd_error de =
            chd_codecs_decode(chd->codecs, chd->header.compression[e.type], chd->compbuf.data(), e.length, dest, &why);
        if (de != CHDERR_NONE) return chd->fail(de, "hunk " + std::to_string(h) + " does not decode (" + why + ")");
    }
    // The CRC covers the decoded bytes, so it checks stored and coded hunks alike. Uncompressed
    // images have returned above, as their map carries no CRC.
    if (chd_crc16(dest, hb) != e.crc)
        return chd->fail(CHDERR_DECOMPRESSION_ERROR, "hunk " + std::to_string(h) + " is corrupt (CRC mismatch)");
    return CHDERR_NONE;
}

// Gives a fixed text per code without the image or hunk. Codes without a case, such as
// CHDERR_NO_INTERFACE, give "error".
const char* chd_error_string(chd_error err) {
    switch (err) {
    case CHDERR_NONE: return "no error";
    case CHDERR_OUT_OF_MEMORY: return "out of memory";
    case CHDERR_INVALID_FILE: return "invalid file";
    case CHDERR_INVALID_PARAMETER: return "invalid parameter";
    case CHDERR_FILE_NOT_FOUND: return "file not found";
    case CHDERR_REQUIRES_PARENT: return "requires parent";
    case CHDERR_READ_ERROR: return "read error";
    case CHDERR_CODEC_ERROR: return "codec error";
    case CHDERR_INVALID_PARENT: return "invalid parent";
    case CHDERR_HUNK_OUT_OF_RANGE: return "hunk out of range";
    case CHDERR_DECOMPRESSION_ERROR: return "decompression error";
    case CHDERR_NOT_SUPPORTED: return "not supported";
    case CHDERR_METADATA_NOT_FOUND: return "metadata not found";
    case CHDERR_UNSUPPORTED_VERSION: return "unsupported version";
    default: return "error";
    }
}
