/*
 * Serves sector, subchannel and track queries on an opened disc image, with the disc_face layer
 * consulted over the image. When that layer has an extent, it shows up as one more track after the
 * image's last. The CD audio calls use disc_face's own track table while it has tracks and fall
 * back to the plain image calls otherwise. A handle is a heap-allocated reader that lives from
 * iso_open to iso_close. The boot executable loader at the end takes no handle: it opens its own
 * reader on the path and reads files straight from the image.
 */
#include "disc/disc_access.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "disc/disc_image.h"
#include "disc/disc_faces.h"

using vantro_image::ImageReader;

namespace {

constexpr int kSpanDiscRead = 16;

// The form of a sector read: user data or the raw sector.
int iso_read_form(IsoHandle h, uint32_t lba, uint8_t* buf, size_t len, int raw) {
    const size_t need = raw ? vantro_image::kRawSectorBytes : vantro_image::kUserSectorBytes;
    if (len < need || !buf || !h) return 0;
    const uint64_t start = disc_face::span_begin();
    // The extent is asked first; when it supplies the sector, the image is not read and no patch
    // is applied.
    if (disc_face::read_extent(lba, raw, buf, len)) {
        disc_face::span_end(kSpanDiscRead, start, lba);
        return 1;
    }
    const bool ok = raw ? h->ReadRawSector(lba, buf) : h->ReadSector(lba, buf);
    disc_face::span_end(kSpanDiscRead, start, lba);
    if (!ok) return 0;
    // Patches go over image data only after a good read, and are given the size of the sector
    // form, not the caller's possibly larger len.
    disc_face::patch_sector(lba, raw, buf, need);
    return 1;
}

}  // namespace

IsoHandle iso_open_ex(const char* path, std::string* error) {
    if (!path) return nullptr;
    auto* r = new (std::nothrow) ImageReader;
    if (!r) return nullptr;
    if (!r->Open(path)) {
        // The message is taken before the delete, since it comes from the reader. A null path or a
        // failed allocation leaves error untouched.
        if (error) *error = r->LastError();
        delete r;
        return nullptr;
    }
    return r;
}

IsoHandle iso_open(const char* path) { return iso_open_ex(path, nullptr); }

void iso_close(IsoHandle h) {
    if (!h) return;
    h->Close();
    delete h;
}

int iso_read_sector(IsoHandle h, uint32_t lba, uint8_t* buf, size_t len) { return iso_read_form(h, lba, buf, len, 0); }

int iso_read_raw_sector(IsoHandle h, uint32_t lba, uint8_t* buf, size_t len) {
    return iso_read_form(h, lba, buf, len, 1);
}

int iso_read_subq(IsoHandle h, uint32_t lba, uint8_t* r, size_t len, int* flag) {
    if (len < 12 || !r || !h || !flag) return 0;
    const uint32_t e = disc_face::extent_start();
    // Sectors inside the extent get a Q frame built here. At lba == e the track-relative time is
    // zero, while the absolute time still counts from the disc's start.
    if (e != 0 && lba >= e && lba < disc_face::sector_count(h->GetSectorCount())) {
        // Control 4 marks a data track and ADR 1 a position frame.
        r[0] = 0x41;
        r[1] = vantro_image::disc_bcd(static_cast<uint32_t>(h->TrackCount() + 1));
        r[2] = 1;
        vantro_image::disc_msf_bcd(lba - e, r + 3);
        r[6] = 0;
        vantro_image::disc_msf_bcd(lba + vantro_image::kMsfLbaOffset, r + 7);
        // Must come last, as the CRC covers the bytes filled in above.
        vantro_image::disc_subq_finish_crc(r);
        *flag = 1;
        return 1;
    }
    bool synth = false;
    if (!h->ReadSubChannelQ(lba, r, &synth)) return 0;
    *flag = synth ? 1 : 0;
    return 1;
}

uint32_t iso_sector_count(IsoHandle h) { return h ? disc_face::sector_count(h->GetSectorCount()) : 0; }

int iso_track_count(IsoHandle h) {
    if (!h) return 1;
    return h->TrackCount() + (disc_face::extent_start() != 0 ? 1 : 0);
}

uint32_t iso_track_start_lba(IsoHandle h, int track) {
    if (!h) return 0;
    const uint32_t e = disc_face::extent_start();
    // With three image tracks the extent is track 4. Its pregap query returns this same address,
    // so it has no pregap.
    if (e != 0 && track == h->TrackCount() + 1) return e;
    return h->TrackStartLBA(track);
}

uint32_t iso_track_pregap_lba(IsoHandle h, int track) {
    if (!h) return 0;
    const uint32_t e = disc_face::extent_start();
    if (e != 0 && track == h->TrackCount() + 1) return e;
    return h->TrackPregapLBA(track);
}

int iso_track_is_audio(IsoHandle h, int track) { return h && h->TrackIsAudio(track) ? 1 : 0; }

int iso_cdda_track_count(IsoHandle h) {
    const int k = disc_face::cdda_track_count();
    if (k != 0) return k;
    return iso_track_count(h);
}

uint32_t iso_cdda_track_start_lba(IsoHandle h, int track) {
    if (disc_face::cdda_track_count() != 0) return disc_face::cdda_track_start(track);
    return iso_track_start_lba(h, track);
}

uint32_t iso_cdda_track_pregap_lba(IsoHandle h, int track) {
    if (disc_face::cdda_track_count() != 0) return disc_face::cdda_track_start(track);
    return iso_track_pregap_lba(h, track);
}

int iso_cdda_track_is_audio(IsoHandle h, int track) {
    const int k = disc_face::cdda_track_count();
    // With k = 5, tracks 2 to 5 are audio; track 1 and anything above 5 are not.
    if (k != 0) return track > 1 && track <= k ? 1 : 0;
    return iso_track_is_audio(h, track);
}

uint32_t iso_cdda_sector_count(IsoHandle h) {
    // Track 0 stands for the end of the table's disc, used here as the sector count.
    if (disc_face::cdda_track_count() != 0) return disc_face::cdda_track_start(0);
    return iso_sector_count(h);
}

int iso_read_cdda_sector(IsoHandle h, uint32_t lba, uint8_t* buf, size_t len) {
    if (len < vantro_image::kRawSectorBytes || !buf || !h) return 0;
    if (disc_face::cdda_track_count() == 0) return iso_read_raw_sector(h, lba, buf, len);
    uint32_t source = 0;
    switch (disc_face::read_cdda_sector(lba, buf, len, &source)) {
    case 1: return 1;
    // The table pointed to a sector of the image: source holds its address, and it is read
    // directly, without the extent or patches.
    case 2: return h->ReadRawSector(source, buf) ? 1 : 0;
    default: return 0;
    }
}

namespace {

std::string boot_last_component(const std::string& p) {
    const size_t s = p.find_last_of("/\\");
    return s == std::string::npos ? p : p.substr(s + 1);
}

// Lists names to try, in order of preference. For "a/b/GAME.EXE" the first two are "GAME.EXE" and
// "b/GAME.EXE"; those from SYSTEM.CNF follow. Duplicates may occur and only cost another lookup.
std::vector<std::string> boot_candidates(ImageReader& r, const std::string& boot_path) {
    std::vector<std::string> out;
    if (!boot_path.empty()) {
        out.push_back(boot_last_component(boot_path));
        const size_t last = boot_path.find_last_of("/\\");
        if (last != std::string::npos && last > 0) {
            const size_t prev = boot_path.find_last_of("/\\", last - 1);
            const size_t from = prev == std::string::npos ? 0 : prev + 1;
            if (last > from) out.push_back(boot_path.substr(from, last - from) + "/" + boot_path.substr(last + 1));
        }
    }
    uint8_t cnf[2048];
    const uint64_t n = r.ReadFile("SYSTEM.CNF", cnf, 2047);
    if (n > 0) {
        std::string text(reinterpret_cast<const char*>(cnf), static_cast<size_t>(n));
        // Lower-casing lets "cdrom:" match in any case, so the names taken from this text are
        // lower case too.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t at = text.find("cdrom:");
        if (at != std::string::npos) {
            at += 6;
            while (at < text.size() && (text[at] == '\\' || text[at] == '/')) ++at;
            std::string prog;
            while (at < text.size() && prog.size() < 65) {
                const char c = text[at++];
                // Stopping at ';' drops the version suffix: "cdrom:\DIR\MAIN.EXE;1" yields
                // "dir/main.exe", then "main.exe".
                if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
                prog.push_back(c == '\\' ? '/' : c);
            }
            if (!prog.empty()) {
                out.push_back(prog);
                if (prog.find('/') != std::string::npos) out.push_back(boot_last_component(prog));
            }
        }
    }
    return out;
}

}  // namespace

// Returns the executable without its 2048-byte header, in a malloc buffer that the caller must
// free. On failure it returns null and leaves size and found_path unwritten.
uint8_t* psx_read_disc_boot_image(const char* boot_path, const char* disc_path, size_t* size, std::string* found_path) {
    if (!disc_path || !*disc_path) return nullptr;
    ImageReader r;
    if (!r.Open(disc_path)) return nullptr;
    vantro_image::ISOFileEntry entry;
    std::string found;
    bool have = false;
    for (const std::string& c : boot_candidates(r, boot_path ? boot_path : "")) {
        if (c.empty()) continue;
        if (r.FindFile(c, &entry) && !entry.directory) {
            found = c;
            have = true;
            break;
        }
    }
    // A file of 2048 bytes or less has nothing after the header.
    if (!have || entry.size <= 2048) return nullptr;
    // A directory record whose extent runs past the disc is damaged: refuse
    // it rather than hand back part of an executable.
    const uint64_t sectors = (uint64_t(entry.size) + 2047) / 2048;
    if (uint64_t(entry.lba) + sectors > r.GetSectorCount()) return nullptr;
    auto* whole = static_cast<uint8_t*>(std::malloc(entry.size));
    if (!whole) return nullptr;
    const uint64_t got = r.ReadFile(entry, 0, whole, entry.size);
    uint8_t* body = nullptr;
    // A short read leaves body null, and the whole-file buffer is still freed below.
    if (got == entry.size) {
        body = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(got - 2048)));
        if (body) {
            std::memcpy(body, whole + 2048, static_cast<size_t>(got - 2048));
            if (size) *size = static_cast<size_t>(got - 2048);
            if (found_path) *found_path = found;
        }
    }
    std::free(whole);
    return body;
}
