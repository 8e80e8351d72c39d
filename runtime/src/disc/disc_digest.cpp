// Two names of a disc image: the TOC fingerprint (track layout only) and the
// content digest (the data itself), and the required-disc verdict over both.
#include <cstring>

#include "disc/disc_identify.h"
#include "disc/disc_image.h"
#include "psx_digest.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

// Always 64 lower-case digits, so the byte 0xA7 becomes "a7". The lists are compared by exact
// string match and must be written the same way.
std::string disc_digest_hex(const uint8_t d[32]) {
    static const char hex[] = "0123456789abcdef";
    std::string s(64, '0');
    for (int i = 0; i < 32; ++i) {
        s[size_t(i) * 2] = hex[d[i] >> 4];
        s[size_t(i) * 2 + 1] = hex[d[i] & 15];
    }
    return s;
}

std::string disc_toc_fingerprint(vantro_image::ImageReader& reader) {
    // A reader that reports no tracks is described as having one.
    const int n = reader.TrackCount() > 0 ? reader.TrackCount() : 1;
    std::string text =
        "psxvantro-toc-v1\ntracks=" + std::to_string(n) + "\nleadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    // This text is what gets hashed, so changing a label, the order or a line break changes every
    // fingerprint.
    for (int i = 1; i <= n; ++i)
        text += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
            ",start=" + std::to_string(reader.TrackStartLBA(i)) +
            ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    return disc_digest_hex(d);
}

// An empty path returns true with out empty, so success alone does not mean there is a digest. On
// failure out stays empty as well.
bool disc_content_sha256(const fs::path& path, std::string& out, std::string* error) {
    out.clear();
    if (path.empty()) return true;
    const DiscPathResolution res = resolve_disc_path(path);
    // A CHD is hashed by its decoded sectors, so the way it was compressed does not affect the
    // digest. Other images are hashed as the bytes of their data file.
    if (vantro_image::path_has_extension_ci(res.mount_path, ".chd")) {
        vantro_image::ImageReader r;
        if (!r.Open(res.mount_path)) {
            if (error) *error = "cannot decode image fingerprint: " + res.mount_path.string();
            return false;
        }
        VmodSha256Ctx ctx;
        psx_sha256_init(&ctx);
        // Sized for the raw form, which also has room for the shorter user data.
        uint8_t sector[vantro_image::kRawSectorBytes];
        const uint32_t count = r.GetSectorCount();
        for (uint32_t lba = 0; lba < count; ++lba) {
            // A cooked track (a CHD made from an .iso) has no raw sectors:
            // its user data is what the image holds.
            size_t n = vantro_image::kRawSectorBytes;
            if (!r.ReadRawSector(lba, sector)) {
                n = vantro_image::kUserSectorBytes;
                if (!r.ReadSector(lba, sector)) {
                    if (error) *error = "cannot finish decoding image fingerprint: " + res.mount_path.string();
                    return false;
                }
            }
            psx_sha256_update(&ctx, sector, n);
        }
        uint8_t d[32];
        psx_sha256_final(&ctx, d);
        out = disc_digest_hex(d);
        return true;
    }
    uint8_t d[32];
    const int rc = psx_sha256_file(res.data_file.c_str(), d);
    // Zero is success; 1 and the other codes differ just in the message below.
    if (rc == 0) {
        out = disc_digest_hex(d);
        return true;
    }
    if (error)
        *error =
            (rc == 1 ? "cannot fingerprint image: " : "cannot finish fingerprinting image: ") + res.data_file.string();
    return false;
}

// With both lists given, the layout and the content must each match an entry. With both empty, no
// disc is read and the answer is true.
bool required_disc_content_matches(const fs::path& path, const std::vector<std::string>& sha256_list,
                                   std::string* message, const std::vector<std::string>& fingerprint_list) {
    // Returns false so that a refusal can set the message and leave in one statement.
    auto say = [&](const std::string& m) {
        if (message) *message = m;
        return false;
    };
    if (sha256_list.empty() && fingerprint_list.empty()) return true;
    // The layout goes first because it needs one sector and the track table, while the content
    // digest reads the whole image.
    if (!fingerprint_list.empty()) {
        const DiscPathResolution res = resolve_disc_path(path);
        vantro_image::ImageReader r;
        uint8_t pvd[vantro_image::kUserSectorBytes];
        // Sector 16 must hold an ISO 9660 primary volume descriptor: type 1, the identifier
        // "CD001" and version 1.
        if (path.empty() || !r.Open(res.mount_path) || !r.ReadSector(16, pvd) || pvd[0] != 1 ||
            std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1)
            return say("Cannot verify the required original disc layout. Select the original supported disc image.");
        const std::string fp = disc_toc_fingerprint(r);
        bool found = false;
        for (const std::string& f : fingerprint_list) found |= f == fp;
        if (!found)
            return say("Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.");
        // A matching layout is enough when no content digest is required.
        if (sha256_list.empty()) return true;
    }
    std::string digest, err;
    // The path is tested first because disc_content_sha256 would report success for an empty one.
    if (path.empty() || !disc_content_sha256(path, digest, &err))
        return say("Cannot verify the required original disc. " +
                   (err.empty() ? std::string("Select the original supported disc image.") : err));
    for (const std::string& s : sha256_list)
        if (s == digest) return true;
    return say("Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " +
               digest);
}

}  // namespace PSXVantroV4
