/*
 * Reads ZIP archives held whole in memory. zip_read_entries finds the end record, walks the
 * central directory and turns its records into ZipEntry values; zip_read_directory adds the rules
 * of a mod package. zip_entry_bytes goes from such an entry to its local header, unpacks the
 * payload and checks its CRC, and zip_extract_entries does so for file entries before writing
 * them. The name rules and the limit on total expanded size are applied only while the directory
 * is read, so the later steps rely on entries taken from there, with the same archive bytes.
 */
#include "mods/package/mod_zip.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "mods/package/mod_inflate.h"
#include "mods/package/mod_package.h"
#include "psx_digest.h"

namespace PSXVantroV4 {

namespace {

constexpr uint32_t zip_end_signature = 0x06054B50u;
constexpr uint32_t zip_central_signature = 0x02014B50u;
constexpr uint32_t zip_local_signature = 0x04034B50u;
constexpr size_t zip_end_size = 22;
constexpr size_t zip_max_comment = 65535;
constexpr size_t zip_max_entries = 4096;
constexpr uint64_t zip_max_expanded = 268435456;

uint16_t zip_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t zip_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool zip_fail(std::string* error, const std::string& message) {
    set_error(error, message);
    return false;
}

}  // namespace

bool zip_read_entries(const std::vector<uint8_t>& a, std::vector<ZipEntry>& entries, const ZipNameRules& rules,
                      std::string* error) {
    entries.clear();
    auto safe_name = rules.safe_name ? rules.safe_name : safe_archive_name;
    std::set<std::string> folded;
    const size_t size = a.size();
    if (size < zip_end_size) return zip_fail(error, "not a ZIP archive");
    // The end record is 22 bytes plus a comment of up to 65535; the match nearest the end wins.
    size_t lowest = size > zip_end_size + zip_max_comment ? size - zip_end_size - zip_max_comment : 0;
    size_t end = SIZE_MAX;
    // Starts at size - 22, the last place a whole end record fits. The decrement inside the test
    // lets the loop reach lowest itself, even 0, without wrapping: a 100-byte file is searched
    // from 78 down to 0.
    for (size_t at = size - zip_end_size + 1; at-- > lowest;)
        if (zip_u32(&a[at]) == zip_end_signature) {
            end = at;
            break;
        }
    if (end == SIZE_MAX) return zip_fail(error, "ZIP end record is missing");
    size_t count = zip_u16(&a[end + 10]);
    uint64_t dir_size = zip_u32(&a[end + 12]);
    uint64_t dir_offset = zip_u32(&a[end + 16]);
    // Both are 32-bit fields held in 64 bits, so the sum cannot wrap. Passing also puts dir_offset
    // within size, which keeps size - pos below from underflowing.
    if (count > zip_max_entries || dir_offset + dir_size > size)
        return zip_fail(error, "ZIP central directory is invalid");
    size_t pos = size_t(dir_offset);
    uint64_t expanded = 0;
    for (size_t i = 0; i < count; ++i) {
        if (size - pos < 46 || zip_u32(&a[pos]) != zip_central_signature)
            return zip_fail(error, "ZIP entry record is invalid");
        const uint8_t* r = &a[pos];
        if (zip_u16(r + 8) & 1) return zip_fail(error, "encrypted ZIP entries are not supported");
        ZipEntry e;
        e.method = zip_u16(r + 10);
        if (e.method != 0 && e.method != 8) return zip_fail(error, "ZIP compression method is not supported");
        size_t name_len = zip_u16(r + 28);
        // A record is 46 fixed bytes, then name, extra field and comment: a 13-byte name with 9
        // extra bytes and no comment makes 68. It must fit before the name is read and pos moves
        // on.
        size_t record = 46 + name_len + zip_u16(r + 30) + zip_u16(r + 32);
        if (size - pos < record) return zip_fail(error, "ZIP entry name is truncated");
        e.crc32 = zip_u32(r + 16);
        e.compressed_size = zip_u32(r + 20);
        e.uncompressed_size = zip_u32(r + 24);
        e.local_header_offset = zip_u32(r + 42);
        e.name.assign(reinterpret_cast<const char*>(r + 46), name_len);
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        e.directory = !e.name.empty() && e.name.back() == '/';
        // Without the slash, a folder "mods/" and a file "mods" give the same name to the rule and
        // to the duplicate test. The view points into e.name, so it must not be used once e is
        // moved.
        const std::string_view bare = e.directory ? std::string_view(e.name).substr(0, e.name.size() - 1) : e.name;
        const uint32_t attributes = zip_u32(r + 38);
        e.external_attr = attributes;
        // 0x400 is the Windows reparse-point attribute. The top four bits are the file type of a
        // Unix mode, where 0xA is a symbolic link: mode 0120777 is 0xA1FF.
        if (!safe_name(bare) || (rules.refuse_links && ((attributes & 0x400u) || (attributes >> 28) == 0xAu)))
            return zip_fail(error, "unsafe ZIP path: " + e.name);
        if (rules.refuse_case_duplicates) {
            std::string key(bare);
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (!folded.insert(std::move(key)).second)
                return zip_fail(error, "duplicate ZIP path: " + std::string(bare));
        }
        expanded += e.uncompressed_size;
        if (expanded > zip_max_expanded) return zip_fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
        pos += record;
    }
    return true;
}

bool zip_read_directory(const std::vector<uint8_t>& a, std::vector<ZipEntry>& entries, std::string* error) {
    // Two entries of one name (or names equal but for case) would leave which one
    // lands on disk to the unpacker, the second manifest.toml overriding the first.
    ZipNameRules rules;
    rules.refuse_case_duplicates = true;
    if (!zip_read_entries(a, entries, rules, error)) return false;
    for (const auto& e : entries)
        if (!e.directory && e.name == "manifest.toml") return true;
    return zip_fail(error, "archive root does not contain manifest.toml");
}

bool zip_entry_bytes(const std::vector<uint8_t>& a, const ZipEntry& e, std::vector<uint8_t>& out, std::string* error) {
    out.clear();
    size_t at = e.local_header_offset;
    if (at > a.size() || a.size() - at < 30 || zip_u32(&a[at]) != zip_local_signature)
        return zip_fail(error, "ZIP local entry is invalid");
    // The local header's own lengths place the payload, since its extra field may differ in size
    // from the central one. With the header at 100, a 5-byte name and no extra field, the data
    // starts at 135.
    uint64_t data = uint64_t(at) + 30 + zip_u16(&a[at + 26]) + zip_u16(&a[at + 28]);
    if (data + e.compressed_size > a.size()) return zip_fail(error, "ZIP entry payload is invalid");
    const uint8_t* p = a.data() + data;
    if (e.method == 0) {
        if (e.compressed_size != e.uncompressed_size) return zip_fail(error, "stored ZIP entry has inconsistent size");
        out.assign(p, p + e.compressed_size);
    } else if (!inflate_deflate(p, e.compressed_size, e.uncompressed_size, out)) {
        return zip_fail(error, "cannot inflate ZIP entry: " + e.name);
    }
    // On a mismatch out still holds the bytes, so callers must go by the result.
    if (crc32_compute(out.data(), out.size()) != e.crc32)
        return zip_fail(error, "ZIP entry checksum failed: " + e.name);
    return true;
}

namespace {

bool zip_write_file(const std::filesystem::path& dest, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    if (!bytes.empty()) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

bool zip_extract_entries(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                         const std::filesystem::path& destination, std::string* error) {
    namespace fs = std::filesystem;
    for (const ZipEntry& e : entries) {
        // The name's bytes are taken as UTF-8. They are not checked again here, so the entries
        // must come from a reader that applied the name rules.
        fs::path dest = destination / fs::path(std::u8string(e.name.begin(), e.name.end()));
        std::error_code ec;
        if (e.directory) {
            fs::create_directories(dest, ec);
            if (ec) return zip_fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        std::vector<uint8_t> bytes;
        // The entry is unpacked and checked before its file is opened, so a bad checksum creates
        // no file for it; entries written earlier stay.
        if (!zip_entry_bytes(archive, e, bytes, error)) return false;
        fs::create_directories(dest.parent_path(), ec);
        if (ec) return zip_fail(error, "cannot create archive parent directory: " + ec.message());
        if (!zip_write_file(dest, bytes)) return zip_fail(error, "cannot extract archive entry: " + e.name);
    }
    return true;
}

}  // namespace PSXVantroV4
