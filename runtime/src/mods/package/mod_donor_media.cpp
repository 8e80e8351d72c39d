// Donor media: files and discs a mod names by size and SHA-256 but does not
// ship. They are verified and loaded whole so that plugins can take data from
// them; a Mode 2 donor keeps its sectors' full bodies, XA subheaders and all.
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/bytes.h"
#include "disc/disc_image.h"
#include "mods/package/mod_donor_media.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

// 450000 sectors of 2336 bytes; the other limit is 512 MiB, or 262144 sectors of 2048 bytes.
constexpr uint64_t kMode2Limit = 1051200000ull;
constexpr uint64_t kMediaLimit = 536870912ull;
// A raw 2352-byte sector without its 12 sync and 4 header bytes: 8 bytes of subheader come first,
// then the data.
constexpr uint32_t kBody = 2336;

[[noreturn]] void media_fail(const char* why) { throw std::runtime_error(why); }

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

// Accepts a primary volume descriptor with 2048-byte blocks. ISO9660 stores numbers in both byte
// orders, so the block size reads 00 08 then 08 00, and the two copies of the volume size must
// agree. That size may exceed the track's sectors but not fall short of them.
bool descriptor_ok(const uint8_t* d, uint32_t sectors) {
    return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1 && d[128] == 0x00 && d[129] == 0x08 &&
        d[130] == 0x08 && d[131] == 0x00 && le32(d + 80) == be32(d + 84) && le32(d + 80) >= sectors;
}

// Sectors of the first data track: it must start at 0 and not be audio.
uint32_t data_track_sectors(vantro_image::ImageReader& r) {
    // Zero means refused; callers reject it through their check for at least 17 sectors. With a
    // second track, the data ends where that track's pregap begins, otherwise at the end of the
    // disc.
    if (r.TrackCount() < 1 || r.TrackIsAudio(1) || r.TrackStartLBA(1) != 0) return 0;
    return r.TrackCount() >= 2 ? r.TrackPregapLBA(2) : r.GetSectorCount();
}

}  // namespace

// Byte 15 of a raw sector is its mode: user data starts at 16 in Mode 1 and at 24 in Mode 2, after
// the subheader. ReadSector is tried only when no raw sector can be had. out must have room for
// 2048 bytes.
void read_disc_sector(vantro_image::ImageReader& reader, uint32_t lba, uint8_t* out) {
    uint8_t raw[2352];
    if (reader.ReadRawSector(lba, raw)) {
        if (raw[15] == 1) std::memcpy(out, raw + 16, 2048);
        else if (raw[15] == 2) std::memcpy(out, raw + 24, 2048);
        else media_fail("donor volume contains a non-data sector");
        return;
    }
    if (!reader.ReadSector(lba, out)) media_fail("cannot read donor volume sector");
}

// Helpers report failure by throwing, and the catch below turns that into false plus a message.
// out is reset first and set only after the digest matches, so a failed load leaves it null.
bool load_mod_media(const fs::path& path, const std::string& format, uint64_t size, const std::string& digest,
                    std::shared_ptr<const ModBytes>& out, std::string* error) {
    out.reset();
    if (error) error->clear();
    try {
        const uint64_t limit = format == "psx-mode2" ? kMode2Limit : kMediaLimit;
        // Checked before any buffer is sized from it. The digest has to be lower case because it
        // is compared as text at the end.
        if (size < 1 || size > limit || !valid_lower_sha256(digest)) media_fail("invalid donor size or SHA-256");
        auto bytes = std::make_shared<ModBytes>();
        if (format == "file" || format == "n64-rom") {
            if (fs::file_size(path) != size) media_fail("donor file size does not match");
            if (format == "n64-rom" && (size < 64 || size > 67108864 || size % 4)) media_fail("invalid N64 ROM size");
            std::ifstream in(path, std::ios::binary);
            bytes->resize(size_t(size));
            // The peek catches a file that has grown past the expected size since it was measured.
            if (!in.read(reinterpret_cast<char*>(bytes->data()), std::streamsize(size)) || in.peek() != EOF)
                media_fail("cannot read complete donor file");
            if (format == "n64-rom") {
                uint8_t* b = bytes->data();
                // Both other orders are brought to 80 37 12 40: 37 80 40 12 by swapping pairs, 40
                // 12 37 80 by reversing each group of four. The size being a multiple of 4 keeps
                // these swaps inside the buffer.
                if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
                    for (uint64_t i = 0; i < size; i += 2) std::swap(b[i], b[i + 1]);
                } else if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
                    for (uint64_t i = 0; i < size; i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
                } else if (!(b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40)) {
                    media_fail("unrecognized N64 ROM byte order");
                }
            }
        } else if (format == "psx-disc") {
            vantro_image::ImageReader reader;
            if (!reader.Open(path)) media_fail("cannot open donor disc");
            uint8_t d[2048];
            read_disc_sector(reader, 16, d);
            const uint32_t sectors = data_track_sectors(reader);
            // Tested apart from descriptor_ok so that a disc of the wrong kind gets its own
            // message; what is left for the next check is the sizes.
            if (!(d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1 && d[128] == 0 && d[129] == 8 &&
                  d[130] == 8 && d[131] == 0))
                media_fail("donor disc is not a 2048-byte ISO9660 volume");
            if (sectors < 17 || !descriptor_ok(d, sectors) || uint64_t(sectors) * 2048 != size)
                media_fail("donor data-track size does not match");
            bytes->resize(size_t(size));
            for (uint32_t i = 0; i < sectors; ++i) read_disc_sector(reader, i, bytes->data() + size_t(i) * 2048);
        } else if (format == "psx-mode2") {
            vantro_image::ImageReader reader;
            if (!reader.Open(path)) media_fail("cannot open Mode-2 donor disc");
            const uint32_t sectors = data_track_sectors(reader);
            if (sectors < 17 || uint64_t(sectors) * kBody != size)
                media_fail("Mode-2 donor data-track size does not match");
            bytes->resize(size_t(size));
            uint8_t raw[2352];
            for (uint32_t i = 0; i < sectors; ++i) {
                // Mode 2 XA sectors carry their four subheader bytes twice, and the copies must
                // match. There is no fallback to ReadSector here, as it would not deliver the
                // subheaders.
                if (!reader.ReadRawSector(i, raw) || raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0)
                    media_fail("donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
                std::memcpy(bytes->data() + size_t(i) * kBody, raw + 16, kBody);
            }
            // Sector 16 holds the volume descriptor; the extra 8 skips the subheader, giving
            // offset 37384.
            if (!descriptor_ok(bytes->data() + 16 * kBody + 8, sectors))
                media_fail("Mode-2 donor has an invalid ISO9660 volume");
        } else {
            media_fail("unsupported donor media format");
        }
        // The digest covers the bytes as loaded: a ROM after reordering, a disc's extracted
        // sectors and not its image file.
        if (sha256_hex(bytes->data(), bytes->size()) != digest) media_fail("donor SHA-256 does not match");
        out = std::move(bytes);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

// Walks the path from the root directory down, one part at a time, ignoring case. Both outputs
// stay 0 on failure.
bool ModMode2Disc::find(std::string_view path, uint32_t& lba, uint32_t& out_size) const {
    lba = out_size = 0;
    if (!data || size < 17 * kBody || size % kBody) return false;
    const uint64_t sectors = size / kBody;
    auto user = [&](uint64_t s) { return data + s * kBody + 8; };
    const uint8_t* d = user(16);
    if (d[0] != 1 || std::memcmp(d + 1, "CD001", 5) != 0 || d[6] != 1 || path.empty()) return false;
    // The root directory's record sits at byte 156 of the descriptor, with its extent at +2 and
    // its length at +10.
    uint32_t cur_lba = le32(d + 158), cur_size = le32(d + 166);
    bool directory = true;
    // Either slash separates parts, and empty parts are skipped, so leading or doubled slashes do
    // no harm. For DATA\FILE.BIN, pos goes 0, 5, 14 and the loop ends past length 13.
    for (size_t pos = 0; pos <= path.size();) {
        size_t next = path.find_first_of("/\\", pos);
        if (next == std::string_view::npos) next = path.size();
        std::string part(path.substr(pos, next - pos));
        pos = next + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") return false;
        const uint64_t dir_sectors = (uint64_t(cur_size) + 2047) / 2048;
        // The sums are 64-bit, so a huge extent from the disc cannot wrap round and pass the
        // bounds check.
        if (!directory || cur_size == 0 || cur_size > 16777216 || cur_lba + dir_sectors > sectors) return false;
        for (char& c : part) c = char(std::toupper(uint8_t(c)));
        bool found = false;
        for (uint64_t s = 0; s < dir_sectors && !found; ++s) {
            // This submode bit marks a Form 2 sector, whose payload is not laid out as 2048 bytes
            // of user data.
            if (data[(cur_lba + s) * kBody + 2] & 0x20) return false;
            const uint8_t* sec = user(cur_lba + s);
            const uint64_t left = uint64_t(cur_size) - s * 2048, span = left < 2048 ? left : 2048;
            for (uint64_t at = 0; at < span;) {
                const uint8_t len = sec[at];
                // Records do not cross sectors; a zero length means the rest of this one is
                // padding, and the search goes on in the next.
                if (len == 0) break;
                // 33 fixed bytes and a name of at least one make 34 the shortest record. Both the
                // record and its name must fit before the name is read.
                if (len < 34 || at + len > span || 33u + sec[at + 32] > len) return false;
                std::string name(reinterpret_cast<const char*>(sec + at + 33), sec[at + 32]);
                // Drops the version suffix: FILE.BIN;1 is matched as FILE.BIN.
                if (size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
                for (char& c : name) c = char(std::toupper(uint8_t(c)));
                if (name == part) {
                    if (le32(sec + at + 2) != be32(sec + at + 6) || le32(sec + at + 10) != be32(sec + at + 14))
                        return false;
                    cur_lba = le32(sec + at + 2);
                    cur_size = le32(sec + at + 10);
                    directory = (sec[at + 25] & 2) != 0;
                    found = true;
                    break;
                }
                at += len;
            }
        }
        if (!found) return false;
    }
    // Directories and empty files are refused. read() relies on this check that the whole extent
    // lies inside the data, as it tests no bounds itself.
    if (directory || cur_size == 0 || cur_lba + (uint64_t(cur_size) + 2047) / 2048 > sectors) return false;
    lba = cur_lba;
    out_size = cur_size;
    return true;
}

bool ModMode2Disc::read(std::string_view path, ModBytes& out) const {
    out.clear();
    uint32_t lba = 0, length = 0;
    if (!find(path, lba, length) || length > 16777216) return false;
    out.resize(length);
    // The last sector may be partial: a length of 5000 copies 2048, 2048 and 904 bytes.
    for (uint32_t at = 0; at < length; at += 2048) {
        const uint8_t* body = data + (uint64_t(lba) + at / 2048) * kBody;
        // find() does not look at the file's own sectors, so a file with Form 2 sectors can be
        // located there and still be refused here.
        if (body[2] & 0x20) {
            out.clear();
            return false;
        }
        std::memcpy(out.data() + at, body + 8, std::min<uint32_t>(2048, length - at));
    }
    return true;
}

}  // namespace PSXVantroV4
