// Disc identification: boot serial, region, table of contents, optional
// CRC-32 and the netplay verdict of one chosen image.
#include "disc/disc_identify.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "disc/disc_cue.h"
#include "disc/disc_image.h"
#include "psx_digest.h"
#include "platform/plat_file.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

// Largest part of a plain image file that is held in memory for the serial search; a smaller file
// is read whole.
constexpr uint64_t kScanBytes = 0x1000000;  // 16 MiB
// 8192 sectors of 2048 user bytes are again 16 MiB, so a CHD is searched to the same buffer size
// as a plain file.
constexpr uint32_t kScanSectors = 8192;
constexpr size_t kCrcChunk = 0x100000;

// The identifier alone is not enough, because other ISO9660 volume descriptors carry CD001 too;
// type 1 marks the primary one. Needs 7 readable bytes.
bool is_pvd(const uint8_t* b) { return b[0] == 1 && std::memcmp(b + 1, "CD001", 5) == 0 && b[6] == 1; }

// The field is 32 bytes at offset 40, padded on the right. Inner and leading blanks are kept, and
// an all-blank field gives an empty string.
std::string volume_id_of(const uint8_t* pvd) {
    std::string v(reinterpret_cast<const char*>(pvd + 40), 32);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    return v;
}

// An empty needle is refused first, since std::search would report it as found at the very start.
bool contains(const std::vector<uint8_t>& hay, const std::string& needle) {
    if (needle.empty() || needle.size() > hay.size()) return false;
    const auto* p = reinterpret_cast<const char*>(hay.data());
    return std::search(p, p + hay.size(), needle.begin(), needle.end()) != p + hay.size();
}

// Accepts the expected serial in its dashed form, in the form of a boot file name, or as the
// serial already found. The byte search is case-sensitive.
void decide_serial_match(DiscIdentity& id, const std::string& expected, const std::vector<uint8_t>& scan) {
    const std::string e = vantro_image::disc_upper(expected);
    std::string a = e;
    // Boot files split the digits differently: SLUS-01234 becomes SLUS_012.34. An expected serial
    // of another shape is searched for as it stands.
    if (e.size() == 10 && e[4] == '-') a = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    // The last test covers a serial that was read from SYSTEM.CNF while its text lies outside the
    // scanned bytes.
    id.serial_matches = contains(scan, e) || contains(scan, a) || (!id.serial.empty() && id.serial == e);
}

// A serial found on the disc outranks the expected one, so with none found the region reflects
// what the caller expected, not what the disc said.
void decide_region(DiscIdentity& id, const std::string& expected) {
    id.region = region_from_serial(!id.serial.empty() ? id.serial : expected);
}

// Applies the closing inversion of CRC-32 to a running value that began at 0xFFFFFFFF. Without an
// expected value crc_matches keeps its default of false.
void finish_crc(DiscIdentity& id, uint32_t crc, uint32_t expected_crc) {
    id.crc32 = ~crc;
    id.crc_computed = true;
    if (id.expected_crc_given) id.crc_matches = expected_crc == id.crc32;
}

// Works on the bytes of res.data_file, not through ImageReader. The TOC fields of id must be
// filled in beforehand, because the netplay verdict reached at each exit is judged from them.
void probe_file(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected, uint32_t expected_crc,
                bool compute_crc, const NetplayDiscExpect* expect) {
    // A folder opens as a stream on Linux; only a regular file can be an image.
    std::error_code ec;
    if (fs::is_directory(res.data_file, ec)) {
        id.message = res.data_file.string() + ": is a folder, not a disc image";
        if (expect) apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_mounted) id.netplay_ok = false;
        return;
    }
    std::FILE* f = plat_file_fopen_read(res.data_file.c_str());
    // Stays -1 unless both the seek and ftell succeed, so one test below covers a failed open and
    // an unknown size.
    long sz = -1;
    if (f && std::fseek(f, 0, SEEK_END) == 0) sz = std::ftell(f);
    if (!f || sz < 0) {
        if (f) std::fclose(f);
        id.message =
            !res.message.empty() ? res.message : "Could not open the disc image or its CUE-referenced BIN file.";
        if (expect) apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_mounted) id.netplay_ok = false;
        return;
    }
    id.opened = true;
    const uint64_t size = static_cast<uint64_t>(sz);
    uint8_t pvd[2048];
    // Counts a short read as failure; dst may then be partly overwritten. The lambda moves the
    // shared file position, so later sequential reads must seek first.
    auto read_at = [&](uint64_t off, void* dst, size_t n) {
        std::clearerr(f);
        return std::fseek(f, static_cast<long>(off), SEEK_SET) == 0 && std::fread(dst, 1, n, f) == n;
    };
    // Sector 16 of a raw image: 16 * 2352 = 37632, plus 24 bytes of sync, header and subheader,
    // gives 37656. The descriptor's last byte is then 39703, hence the size test.
    if (size > 39703 && read_at(37656, pvd, 2048) && is_pvd(pvd)) id.iso9660 = true;
    // The same sector in an image of 2048-byte sectors: 16 * 2048 = 0x8000, ending at 0x8800. It
    // is tried second, so pvd holds the matching descriptor once iso9660 is true.
    if (!id.iso9660 && size >= 0x8800 && read_at(0x8000, pvd, 2048) && is_pvd(pvd)) id.iso9660 = true;
    if (!id.iso9660) {
        std::fclose(f);
        id.message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected);
        if (expect) apply_netplay_disc_expect(id, *expect);
        return;
    }
    id.volume_id = volume_id_of(pvd);
    std::vector<uint8_t> scan(static_cast<size_t>(std::min(size, kScanBytes)));
    // A failed scan leaves a message but does not end the probe; the region and the CRC are still
    // worked out.
    if (!read_at(0, scan.data(), scan.size())) {
        id.message = "The ISO header is present, but the image could not be scanned.";
    } else {
        // A serial taken from SYSTEM.CNF during the mount is kept; the raw scan is the fallback.
        if (id.serial.empty()) id.serial = scan_boot_serial(scan.data(), scan.size());
        if (id.expected_serial_given) decide_serial_match(id, expected, scan);
    }
    decide_region(id, expected);
    if (compute_crc) {
        std::clearerr(f);
        std::vector<uint8_t> chunk(kCrcChunk);
        // The CRC covers the stored bytes of this one data file, sector headers included, so the
        // other files of a multi-file cue do not enter it.
        uint32_t crc = 0xFFFFFFFFu;
        if (std::fseek(f, 0, SEEK_SET) == 0) {
            for (;;) {
                const size_t got = std::fread(chunk.data(), 1, chunk.size(), f);
                if (got == 0) break;
                crc = crc32_update(crc, chunk.data(), got);
                if (got < chunk.size()) break;
            }
        }
        finish_crc(id, crc, expected_crc);
    }
    std::fclose(f);
    if (expect) apply_netplay_disc_expect(id, *expect);
}

// Follows the steps of probe_file, but takes sectors from ImageReader, because the bytes of a CHD
// file are compressed and have no fixed sector offsets.
void probe_chd(DiscIdentity& id, const fs::path& mount, const std::string& expected, uint32_t expected_crc,
               bool compute_crc) {
    vantro_image::ImageReader r;
    if (!r.Open(mount)) {
        id.message = "Could not open or decode the CHD disc image.";
        return;
    }
    id.opened = true;
    uint8_t pvd[2048];
    if (r.ReadSector(16, pvd) && is_pvd(pvd)) id.iso9660 = true;
    if (!id.iso9660) {
        id.message = "No ISO9660 CD001 header was found in the CHD data track.";
        id.region = region_from_serial(expected);
        return;
    }
    id.volume_id = volume_id_of(pvd);
    const uint32_t n = std::min(r.GetSectorCount(), kScanSectors);
    std::vector<uint8_t> scan(size_t(n) * 2048);
    bool ok = true;
    // Stops at the first unreadable sector; the partly filled buffer is then not searched.
    for (uint32_t i = 0; i < n && ok; ++i) ok = r.ReadSector(i, scan.data() + size_t(i) * 2048);
    if (!ok) {
        id.message = "The CHD header is present, but its data track could not be scanned.";
    } else {
        if (id.serial.empty()) id.serial = scan_boot_serial(scan.data(), scan.size());
        if (id.expected_serial_given) decide_serial_match(id, expected, scan);
    }
    decide_region(id, expected);
    if (compute_crc) {
        uint32_t crc = 0xFFFFFFFFu;
        uint8_t sector[vantro_image::kRawSectorBytes];
        const uint32_t count = r.GetSectorCount();
        for (uint32_t lba = 0; lba < count; ++lba) {
            // A cooked track (made from an .iso) has only its user data.
            size_t bytes = sizeof(sector);
            // The buffer has room for a raw sector, so the 2048-byte fallback fits as well. bytes
            // must follow whichever read succeeded, or stale buffer contents would enter the CRC.
            if (!r.ReadRawSector(lba, sector)) {
                bytes = vantro_image::kUserSectorBytes;
                if (!r.ReadSector(lba, sector)) {
                    // The running value covers just part of the disc here, so it is dropped and
                    // crc32 keeps its default.
                    id.crc_computed = false;
                    id.message = "The CHD opened, but a raw sector could not be decoded.";
                    return;
                }
            }
            crc = crc32_update(crc, sector, bytes);
        }
        finish_crc(id, crc, expected_crc);
    }
}

}  // namespace

// Judges by the first four characters alone: SLES-01234 gives PAL. A shorter string or an unknown
// prefix gives an empty region, which callers read as not known.
std::string region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return {};
    const std::string p = vantro_image::disc_upper(serial.substr(0, 4));
    if (p == "SCUS" || p == "SLUS" || p == "LSP9") return "NTSC-U";
    if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED") return "PAL";
    if (p == "SCPS" || p == "SLPS" || p == "SLPM" || p == "SCPM" || p == "ESPM") return "NTSC-J";
    return {};
}

// Returns the first boot path whose file name has the shape of a serial, written like SLUS-01234,
// or an empty string. A tag with an unsuitable name after it does not end the search.
std::string scan_boot_serial(const uint8_t* data, size_t len) {
    if (!data || len <= 6) return {};
    // The bound keeps the six tag bytes inside the buffer and leaves at least one byte after them.
    for (size_t i = 0; i + 6 < len; ++i) {
        static const char kTag[] = "cdrom:";
        bool hit = true;
        for (int k = 0; k < 6 && hit; ++k) hit = std::tolower(data[i + k]) == kTag[k];
        if (!hit) continue;
        // In cdrom:\SLUS_012.34;1 the leading slashes are skipped and the semicolon ends the
        // token, which drops the file version.
        size_t j = i + 6;
        while (j < len && (data[j] == '\\' || data[j] == '/')) ++j;
        std::string token;
        while (j < len) {
            const uint8_t c = data[j];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            token.push_back(static_cast<char>(c));
            ++j;
            // Caps the token at 33 characters, so a chance tag inside binary data cannot collect a
            // long run of bytes.
            if (token.size() > 32) break;
        }
        // The boot file may lie in a folder, so only the part after the last separator is kept.
        const size_t sep = token.find_last_of("/\\");
        if (sep != std::string::npos) token = token.substr(sep + 1);
        std::string n = vantro_image::disc_alnum_upper(token);
        // Ten characters with a letter after a known prefix hold one letter too many: SLUSP01234
        // becomes SLUS01234 and then passes as a serial.
        if (n.size() == 10 && std::isalpha(static_cast<unsigned char>(n[4])) && !region_from_serial(n).empty())
            n.erase(4, 1);
        if (vantro_image::disc_serial_shape(n)) return n.substr(0, 4) + "-" + n.substr(4, 5);
    }
    return {};
}

// Starts from a clean verdict, so it can be applied again to the same record. The first rule that
// fails supplies the message. A track count of 0 or less and an empty fingerprint mean that no
// such rule is set.
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& x) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    auto refuse = [&](const std::string& m) {
        id.netplay_ok = false;
        id.netplay_message = m;
    };
    char buf[160];
    // Must come first: without a mounted TOC the track count, lead-out and fingerprint are still
    // defaults, and comparing them would give a misleading reason.
    if (!id.toc_mounted) {
        refuse("Disc TOC could not be opened for netplay.");
    } else if (x.require_cue && (!id.via_cue || id.cue_fallback)) {
        refuse("Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
    } else if (x.required_tracks > 0 && id.track_count != x.required_tracks) {
        std::snprintf(buf, sizeof(buf),
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      id.track_count, x.required_tracks);
        refuse(buf);
    } else if (x.has_required_leadout && id.leadout_lba != x.required_leadout_lba) {
        std::snprintf(buf, sizeof(buf), "Disc lead-out LBA %u != required %u.", id.leadout_lba, x.required_leadout_lba);
        refuse(buf);
    } else if (!x.required_disc_fp.empty() && id.toc_fingerprint != x.required_disc_fp) {
        refuse("Disc TOC fingerprint does not match this build's required dump.");
    }
}

// Resolves the path, mounts the image for its TOC and SYSTEM.CNF, then probes the content. A
// failed mount does not stop the probe, so a record can have opened set while toc_mounted is
// false.
DiscIdentity identify_disc(const fs::path& path, const std::string& expected_serial, uint32_t expected_crc,
                           bool has_expected_crc, bool compute_crc, const NetplayDiscExpect* expect) {
    DiscIdentity id;
    id.expected_serial_given = !expected_serial.empty();
    id.expected_crc_given = has_expected_crc;
    const DiscPathResolution res = resolve_disc_path(path);
    id.via_cue = res.via_cue;
    id.cue_fallback = res.cue_fallback;
    id.cue_upgraded = res.cue_upgraded;
    {
        // The block ends this reader's life, and so closes its files, before the probe opens the
        // image again.
        vantro_image::ImageReader r;
        if (r.Open(res.mount_path)) {
            id.toc_mounted = true;
            uint8_t pvd[2048];
            if (r.ReadSector(16, pvd) && is_pvd(pvd)) {
                std::vector<uint8_t> cnf(4096, 0);
                const uint64_t n = r.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
                // Just the n bytes reported as read are searched, not the zero filling behind
                // them.
                id.serial = scan_boot_serial(cnf.data(), static_cast<size_t>(n));
            }
            id.track_count = r.TrackCount() >= 2 ? r.TrackCount() : 1;
            id.leadout_lba = r.GetSectorCount();
            id.toc_fingerprint = disc_toc_fingerprint(r);
        } else {
            // Provisional: a later failure in the probe replaces this text.
            id.message = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
        }
    }
    // Taken from the resolved mount path rather than from the path the user chose, and lowercased
    // so that .CHD counts too.
    std::string ext = res.mount_path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".chd") probe_chd(id, res.mount_path, expected_serial, expected_crc, compute_crc);
    else probe_file(id, res, expected_serial, expected_crc, compute_crc, expect);
    return id;
}

}  // namespace PSXVantroV4
