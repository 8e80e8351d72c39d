// The ISO9660 view of a mounted disc: primary volume descriptor, directory
// listings one level deep, file reads, and the image identity chain.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/bytes.h"
#include "disc/disc_image.h"
#include "psx_digest.h"

namespace vantro_image {

namespace {

// ISO9660 puts the primary volume descriptor in sector 16, after the system area.
constexpr uint32_t kPvdLba = 16;
// Bound on the size a directory record may claim, so a corrupt size cannot make ListFilesByLBA
// allocate a huge buffer. 64 MiB is 32768 sectors.
constexpr uint32_t kMaxDirectoryBytes = 64u * 1024 * 1024;

// S = SHA-256(S || SHA-256(bytes) || n as u32 LE)
void identity_absorb(uint8_t state[32], const void* bytes, uint32_t n) {
    // 32 bytes of old state, 32 of digest and 4 of length make 68. The copy lets the last hash
    // write its result straight back into state.
    uint8_t chain[68];
    std::memcpy(chain, state, 32);
    psx_sha256_compute(bytes, n, chain + 32);
    put32(chain + 64, n);
    psx_sha256_compute(chain, sizeof(chain), state);
}

void identity_absorb_u32(uint8_t state[32], uint32_t v) {
    uint8_t b[4];
    put32(b, v);
    identity_absorb(state, b, 4);
}

}  // namespace

uint32_t ImageReader::Read733(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Listings and lookups start from the root_ set here, so this has to succeed before ListFiles or
// FindFile can find anything. On false, volume_id_ and root_ keep their earlier values.
bool ImageReader::ParseVolumeDescriptor() {
    uint8_t s[kUserSectorBytes];
    if (!ReadSector(kPvdLba, s)) return false;
    if (s[0] != 1 || std::memcmp(s + 1, "CD001", 5) != 0) return false;
    volume_id_.clear();
    // The identifier field is 32 bytes padded with spaces. Spaces inside the name are dropped too,
    // so "MY DISC" becomes "MYDISC".
    for (int i = 40; i < 72; ++i)
        if (s[i] != 0x00 && s[i] != 0x20) volume_id_.push_back(static_cast<char>(s[i]));
    // The root directory record is embedded at byte 156, so 158 and 166 are its offsets 2 and 10,
    // the same fields ParseDirectoryRecord reads.
    root_.lba = Read733(s + 158);
    root_.size = Read733(s + 166);
    return true;
}

// The caller must make sure that rec[0] bytes are readable; ListFilesByLBA checks this first. Use
// entry only on true, because an empty identifier fails after lba, size and directory have been
// written.
bool ImageReader::ParseDirectoryRecord(const uint8_t* rec, ISOFileEntry* entry) {
    const uint32_t len = rec[0];
    // The fixed part of a record is 33 bytes. Rejecting 32 and less also keeps the unsigned len -
    // 33 below from wrapping.
    if (len <= 32) return false;
    const uint32_t id_len = rec[32];
    if (len - 33 < id_len) return false;
    entry->lba = Read733(rec + 2);
    entry->size = Read733(rec + 10);
    entry->directory = (rec[25] & 0x02) != 0;
    if (id_len == 0) return false;
    if (id_len == 1 && rec[33] == 0x00) entry->name = ".";
    else if (id_len == 1 && rec[33] == 0x01) entry->name = "..";
    else {
        // Cuts the version suffix: "SYSTEM.CNF;1" is stored as "SYSTEM.CNF". An identifier that
        // starts with ';' leaves an empty name, which ListFilesByLBA drops.
        entry->name.clear();
        for (uint32_t i = 0; i < id_len && rec[33 + i] != ';'; ++i)
            entry->name.push_back(static_cast<char>(rec[33 + i]));
    }
    return true;
}

std::vector<ISOFileEntry> ImageReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> out;
    if (size == 0 || lba == 0 || !open_) return out;
    // Rounds up to whole sectors in 64 bits, so a size near the 32-bit limit cannot wrap; 2049
    // bytes give 2 sectors.
    const uint64_t n = (uint64_t(size) + kUserSectorBytes - 1) / kUserSectorBytes;
    const uint64_t total = GetSectorCount();
    // lba >= total is tested before total - lba is formed, which keeps the subtraction from going
    // below zero.
    if (n > total || lba >= total || size > kMaxDirectoryBytes || n > total - lba) return out;
    std::vector<uint8_t> buf(static_cast<size_t>(n) * kUserSectorBytes, 0);
    // One unreadable sector discards the whole listing, so callers do not get a partial directory.
    for (uint64_t i = 0; i < n; ++i)
        if (!ReadSector(static_cast<uint32_t>(lba + i), buf.data() + i * kUserSectorBytes)) return {};
    uint64_t off = 0;
    while (off < size) {
        const uint32_t len = buf[off];
        // Records do not cross sectors, so a zero length is padding up to the next one: from off
        // 2000 the walk resumes at 2048. A zero at the very start of a sector ends the listing.
        if (len == 0) {
            if (off % kUserSectorBytes == 0) break;
            off = (off / kUserSectorBytes + 1) * kUserSectorBytes;
            if (off >= size) break;
            continue;
        }
        if (len <= 32) break;
        // A record must end inside size and inside its own sector. With off 2040 and len 34 the
        // last byte is 2073, in the next sector, so the walk stops and keeps what it has.
        if (off + len > size || off / kUserSectorBytes != (off + len - 1) / kUserSectorBytes) break;
        ISOFileEntry e;
        if (ParseDirectoryRecord(buf.data() + off, &e) && !e.name.empty() && e.name != "." && e.name != "..")
            out.push_back(std::move(e));
        off += len;
    }
    return out;
}

// An empty path lists the root; otherwise path is the name of one directory directly under it. An
// unknown name and an empty directory both give an empty list.
std::vector<ISOFileEntry> ImageReader::ListFiles(const std::string& path) {
    if (!open_) return {};
    if (path.empty()) return ListFilesByLBA(root_.lba, root_.size);
    const std::string want = disc_upper(path);
    // ListFilesByLBA refuses size 0, so a directory recorded with no size is read as one sector.
    for (const ISOFileEntry& e : ListFilesByLBA(root_.lba, root_.size))
        if (e.directory && disc_upper(e.name) == want) return ListFilesByLBA(e.lba, e.size ? e.size : kUserSectorBytes);
    return {};
}

// Splits at the first '/', or at the first '\\' when there is no '/'. Only one level is resolved:
// "A/B/C" looks for an entry named "B/C" in A. A leading separator means the root. The match may
// be a directory, and entry is left untouched on false.
bool ImageReader::FindFile(const std::string& path, ISOFileEntry* entry) {
    if (!open_ || !entry) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::vector<ISOFileEntry> list;
    std::string name;
    if (sep == std::string::npos) {
        list = ListFiles("");
        name = path;
    } else {
        list = ListFiles(path.substr(0, sep));
        name = path.substr(sep + 1);
    }
    const std::string want = disc_upper(name);
    for (const ISOFileEntry& e : list)
        if (disc_upper(e.name) == want) {
            *entry = e;
            return true;
        }
    return false;
}

// Returns the bytes copied, which is less than asked at the end of the file or after a failed
// sector. Offset 5000 with length 3000 in a large enough file starts at the entry's third sector,
// byte 904, and copies 1144 and then 1856 bytes.
uint64_t ImageReader::ReadFile(const ISOFileEntry& entry, uint64_t offset, uint8_t* dst, uint64_t length) {
    if (!dst || entry.directory || offset >= entry.size) return 0;
    const uint64_t count = std::min<uint64_t>(length, entry.size - offset);
    const uint64_t first = uint64_t(entry.lba) + offset / kUserSectorBytes;
    if (count == 0 || first > 0xFFFFFFFFull) return 0;
    uint8_t sector[kUserSectorBytes];
    uint64_t done = 0;
    uint64_t lba = first;
    uint64_t in_sector = offset % kUserSectorBytes;
    while (done < count) {
        const uint64_t piece = std::min<uint64_t>(kUserSectorBytes - in_sector, count - done);
        // ReadSector delivers a full 2048 bytes, so only whole sectors go straight to dst. A
        // partial piece passes through the local buffer, or it would write past the caller's
        // length.
        if (piece == kUserSectorBytes) {
            if (!ReadSector(static_cast<uint32_t>(lba), dst + done)) break;
        } else {
            if (!ReadSector(static_cast<uint32_t>(lba), sector)) break;
            std::memcpy(dst + done, sector + in_sector, piece);
        }
        done += piece;
        in_sector = 0;
        // Stops before lba can leave the 32-bit range that ReadSector takes.
        if (lba >= 0xFFFFFFFEull) break;
        ++lba;
    }
    return done;
}

uint64_t ImageReader::ReadFile(const std::string& path, uint8_t* dst, uint64_t length) {
    ISOFileEntry e;
    if (!dst || !FindFile(path, &e)) return 0;
    return ReadFile(e, 0, dst, length);
}

// 0 stands for both a missing file and an empty one.
uint32_t ImageReader::GetFileSize(const std::string& path) {
    ISOFileEntry e;
    return FindFile(path, &e) ? e.size : 0;
}

// The hash depends on the exact order and width of each absorbed item, so any change here gives
// the same image a different identity. out is written only on success.
bool ImageReader::Identity(uint8_t out[32]) {
    if (!out || !open_) return false;
    uint8_t s[32];
    static const char kSeed[] = "vantro-image-identity-v1";
    psx_sha256_compute(kSeed, sizeof(kSeed) - 1, s);
    const uint32_t count = GetSectorCount();
    identity_absorb_u32(s, count);
    identity_absorb_u32(s, static_cast<uint32_t>(TrackCount()));
    for (int i = 1; i <= TrackCount(); ++i) {
        identity_absorb_u32(s, static_cast<uint32_t>(i));
        identity_absorb_u32(s, TrackStartLBA(i));
        identity_absorb_u32(s, TrackPregapLBA(i));
        identity_absorb_u32(s, TrackIsAudio(i) ? 1u : 0u);
    }
    uint8_t sector[kRawSectorBytes];
    for (uint32_t lba = 0; lba < count; ++lba) {
        // Raw bytes are preferred, with user data for sectors that have no raw form.
        // identity_absorb also hashes the length, which keeps the two forms distinct.
        if (ReadRawSector(lba, sector)) identity_absorb(s, sector, kRawSectorBytes);
        else if (ReadSector(lba, sector)) identity_absorb(s, sector, kUserSectorBytes);
        else return false;
        // 12 record bytes plus a constant 1. synth only satisfies the call and does not enter the
        // hash.
        uint8_t q[13];
        bool synth = false;
        if (!ReadSubChannelQ(lba, q, &synth)) return false;
        q[12] = 1;
        identity_absorb(s, q, 13);
    }
    std::memcpy(out, s, 32);
    return true;
}

}  // namespace vantro_image
