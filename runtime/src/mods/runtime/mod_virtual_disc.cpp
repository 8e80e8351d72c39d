// The virtual disc: every sector the drive reads is answered from the
// extents plugins append after the image, or from the image with the
// plan's file replacements, guarded writes and overlays laid over it; a
// file-level view of that disc for plugins and resident packs.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "common/bytes.h"
#include "disc/disc_image.h"
#include "disc/disc_faces.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "mods/runtime/mod_virtual_disc.h"
#include "psx_cdrom.h"
#include "common/log.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

// Serves sectors and files from three layers: the stock image, extents appended behind it, and
// patches laid over a sector once it is read. Plugins add extents, file replacements and audio
// tracks while activation is open; they are kept in RuntimeMods, where the drive's callbacks and
// the file queries both find them. Both sides patch through patch_committed_disc_sector. It finds
// writes and overlays by the per-LBA indexes of build_disc_index, which must therefore be rebuilt
// when the resolution changes. One failed guard sets disc_overlay_rejected, and while that is set
// no sector is patched.
constexpr uint32_t kBody = 2336;
constexpr uint32_t kRaw = 2352;
constexpr uint32_t kUser = 2048;
// With the 150 sectors of the MSF offset added this is 450000, exactly 100 minutes at 75 sectors a
// second, which a two-digit minute can no longer express.
constexpr uint32_t kMaxLba = 449850;
constexpr uint32_t kMaxAudioTracks = 98;
// This equals 360000 sectors of 2048 bytes.
constexpr uint32_t kMaxFileBytes = 737280000u;

void (*g_progress_hook)() = nullptr;
const char* (*g_mounted_disc_path)() = nullptr;
int (*g_mounted_disc_index)() = nullptr;

// Per thread, so one thread's session neither shares nor closes a reader used by another. It keeps
// one image open at a time, for the path last asked for.
struct ModDiscReadSessionState {
    uint32_t depth = 0;
    std::string path;
    std::unique_ptr<vantro_image::ImageReader> reader;
};
thread_local ModDiscReadSessionState t_read_session;

void read_session_open() { ++t_read_session.depth; }
void read_session_close() {
    // Sessions nest, and only the outermost close drops the reader. Each close needs an earlier
    // open, since depth is unsigned and would wrap below zero.
    if (--t_read_session.depth == 0) {
        t_read_session.reader.reset();
        t_read_session.path.clear();
    }
}

fs::path effective_image(const RuntimeMods& m) {
    return m.effective_disc_path.empty() ? m.disc_path : m.effective_disc_path;
}

// Relies on the extents being appended in rising order without gaps, so the last one marks the
// end. Returns 0 when there are none.
uint32_t extents_end(const RuntimeMods& m) {
    return m.disc_extents.empty() ? 0 : m.disc_extents.back().first_lba + m.disc_extents.back().count;
}

const RuntimeMods::DiscExtent* extent_at(const RuntimeMods& m, uint32_t lba) {
    for (const auto& e : m.disc_extents)
        if (lba >= e.first_lba && lba - e.first_lba < e.count) return &e;
    return nullptr;
}

// An error, such as a path that doesn't exist, counts as not the same file instead of throwing.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// One pass over a sector of one stream: the file-replacement patches (user
// data only), the guarded writes (all or none) and the overlays.
bool patch_pass(RuntimeMods& m, uint32_t lba, bool raw, uint8_t* buf, size_t size) {
    const ModResolution& r = m.resolution;
    // Patch offsets count bytes from the start of the disc in the stream being patched: LBA 16
    // begins at 32768 in the user stream of 2048-byte sectors, but at 37632 in the raw stream of
    // 2352-byte ones.
    const uint64_t off = uint64_t(lba) * size, end = off + size;
    if (!raw)
        for (const auto& p : m.derived_disc_patches) {
            const uint64_t a = std::max(off, p.offset), b = std::min(end, p.offset + p.bytes.size());
            if (a < b) std::memcpy(buf + (a - off), p.bytes.data() + (a - p.offset), size_t(b - a));
        }
    const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    const auto& writes = raw ? m.raw_write_index : m.user_write_index;
    if (auto it = writes.find(lba); it != writes.end()) {
        auto takes_part = [&](const ModResolution::Write& w) {
            // A write takes part only when its expected bytes lie wholly inside this sector.
            return w.target == target && w.address >= off && w.address + w.expected.size() <= end;
        };
        // Each guard is compared before any write is made, so one write can't alter the bytes
        // another expects. The guards see the sector with the file replacements already in it.
        for (uint64_t i : it->second) {
            const auto& w = r.writes[i];
            if (!takes_part(w)) continue;
            if (std::memcmp(buf + (w.address - off), w.expected.data(), w.expected.size()) != 0) {
                PSX_E(MAIN,
                      "disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                      "overlay disabled)\n",
                      r.fingerprint.c_str(), lba, size_t(w.address - off));
                m.disc_overlay_rejected = true;
                return false;
            }
        }
        for (uint64_t i : it->second) {
            const auto& w = r.writes[i];
            if (!takes_part(w)) continue;
            // Separate fields are used only when the write has no whole replacement. Bytes between
            // the fields then keep their value from the disc.
            if (w.fields.empty() || !w.replace.empty()) {
                std::memcpy(buf + (w.address - off), w.replace.data(), w.replace.size());
            } else {
                for (const auto& f : w.fields)
                    std::memcpy(buf + (w.address - off) + f.offset, f.bytes.data(), f.bytes.size());
            }
        }
    }
    // Overlays come after the guarded writes and carry no guard, so they win where both touch the
    // same bytes. Among overlays the later one in the plan wins.
    const auto& overlays = raw ? m.raw_overlay_index : m.user_overlay_index;
    if (auto it = overlays.find(lba); it != overlays.end())
        for (uint64_t i : it->second) {
            const auto& o = r.overlays[i];
            // The payload is clipped to this sector. An overlay at user offset 4000 with 200 bytes
            // gives LBA 1 its first 96 bytes, placed at 1952, and LBA 2 the other 104, placed at
            // 0.
            const uint64_t a = std::max(off, o.offset), b = std::min(end, o.offset + o.payload.size());
            if (a < b) std::memcpy(buf + (a - off), o.payload.data() + (a - o.offset), size_t(b - a));
        }
    return true;
}

// A sector whose guard fails is served as it was read: what the passes
// changed before the failed guard is put back, so it is never half-patched.
void patch_committed_disc_sector(RuntimeMods& m, uint32_t lba, bool raw, uint8_t* buf, size_t size) {
    if (!m.initialized || size == 0 || !buf || m.disc_overlay_rejected) return;
    if (m.derived_disc_patches.empty() && m.resolution.writes.empty() && m.resolution.overlays.empty()) return;
    uint8_t before[kRaw];
    const size_t kept = std::min<size_t>(size, kRaw);
    std::memcpy(before, buf, kept);
    bool ok = patch_pass(m, lba, raw, buf, size);
    // A raw mode 2 form 1 sector also holds user data, 2048 bytes from byte 24, so the user
    // stream's patches are applied there too. Bit 0x20 of the submode byte marks form 2, which is
    // left out. 2072 is 24 + 2048, the least length that holds that data.
    if (ok && raw && size >= 2072 && buf[15] == 2 && !(buf[18] & 0x20)) ok = patch_pass(m, lba, false, buf + 24, kUser);
    // A failure in the second pass undoes the first as well, as the copy was taken before both.
    if (!ok) std::memcpy(buf, before, kept);
}

// A raw sector around an extent's body: sync, header of LBA + 150, mode 2.
void extent_raw_sector(uint32_t lba, const uint8_t* body, uint8_t* out) {
    out[0] = 0;
    std::memset(out + 1, 0xFF, 10);
    out[11] = 0;
    vantro_image::disc_msf_bcd(lba + vantro_image::kMsfLbaOffset, out + 12);
    out[15] = 2;
    std::memcpy(out + 16, body, kBody);
}

bool read_effective_user_sector(RuntimeMods& m, vantro_image::ImageReader& reader, uint32_t lba, uint8_t* out) {
    if (const auto* e = extent_at(m, lba)) {
        // An extent body starts with the 8-byte subheader, which is skipped to reach the user
        // data.
        std::memcpy(out, e->bodies + size_t(lba - e->first_lba) * kBody + 8, kUser);
        patch_committed_disc_sector(m, lba, false, out, kUser);
        // The flag stays set after a failed guard, so this and later file reads fail instead of
        // returning a mix of patched and stock data.
        return !m.disc_overlay_rejected;
    }
    uint8_t raw[kRaw];
    if (reader.ReadRawSector(lba, raw)) {
        const uint8_t mode = raw[15];
        // Only mode 1 and mode 2 form 1 sectors carry 2048 bytes of user data; any other kind
        // makes the read fail.
        if (mode != 1 && !(mode == 2 && !(raw[18] & 0x20))) return false;
        patch_committed_disc_sector(m, lba, true, raw, kRaw);
        std::memcpy(out, raw + (mode == 1 ? 16 : 24), kUser);
        // For mode 2 the raw call above has already applied the user patches. Mode 1 is not
        // covered there, so its user data, which starts at byte 16, is patched here.
        if (mode == 1) patch_committed_disc_sector(m, lba, false, out, kUser);
    } else {
        // Used when the image can't give a raw sector. Only the user stream's patches can then be
        // applied.
        if (!reader.ReadSector(lba, out)) return false;
        patch_committed_disc_sector(m, lba, false, out, kUser);
    }
    return !m.disc_overlay_rejected;
}

// A directory entry as found. The record field is the byte offset of the entry in the user stream,
// which psx_mod_replace_disc_file needs to patch it; for the root it is 0.
struct FoundFile {
    uint32_t lba = 0, size = 0;
    bool directory = false;
    uint64_t record = 0;
};

// Walks an ISO 9660 tree from the root, one path part at a time, with either slash as separator
// and without regard to case. Sectors are read through the patch layer, so an entry that was
// redirected is found at its new place. An empty path yields the root directory itself.
bool find_effective_file(RuntimeMods& m, vantro_image::ImageReader& reader, std::string_view path, FoundFile& out) {
    uint8_t sector[kUser];
    // Sector 16 must hold the primary volume descriptor: type 1 followed by CD001. The root
    // directory's own record sits in it at byte 156.
    if (!read_effective_user_sector(m, reader, 16, sector) || sector[0] != 1 ||
        std::memcmp(sector + 1, "CD001", 5) != 0)
        return false;
    FoundFile cur{le32(sector + 156 + 2), le32(sector + 156 + 10), true, 0};
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find_first_of("/\\", pos);
        if (next == std::string_view::npos) next = path.size();
        std::string part(path.substr(pos, next - pos));
        pos = next + 1;
        // Leading, doubled and trailing slashes give empty parts, which are skipped.
        if (part.empty()) continue;
        if (!cur.directory) return false;
        for (char& c : part) c = char(std::toupper(uint8_t(c)));
        const uint32_t sectors = (cur.size + kUser - 1) / kUser;
        if (sectors == 0) return false;
        bool found = false;
        for (uint32_t s = 0; s < sectors && !found; ++s) {
            if (!read_effective_user_sector(m, reader, cur.lba + s, sector)) return false;
            for (uint32_t at = 0; at < kUser;) {
                const uint8_t len = sector[at];
                // Records don't cross sectors. A zero length means the rest of this sector is
                // padding, and the search goes on in the next one.
                if (len == 0) break;
                // A record has 33 fixed bytes and at least one byte of name. Checking its length
                // against the sector and the name against the record keeps the reads below inside
                // the buffer.
                if (len < 34 || at + len > kUser || 33u + sector[at + 32] > len) return false;
                const uint8_t name_len = sector[at + 32];
                std::string name(reinterpret_cast<const char*>(sector + at + 33), name_len);
                // One-byte names 0 and 1 are the entries for the directory itself and its parent;
                // cleared, they can't match a part.
                if (name_len == 1 && (name[0] == 0 || name[0] == 1)) name.clear();
                // The version suffix is cut off, so a record named DATA.BIN;1 answers to DATA.BIN.
                if (size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
                for (char& c : name) c = char(std::toupper(uint8_t(c)));
                if (!name.empty() && name == part) {
                    // For a record at byte 96 of the directory sector at LBA 22 this gives 22 *
                    // 2048 + 96 = 45152.
                    const uint64_t record = (uint64_t(cur.lba) + s) * kUser + at;
                    cur = FoundFile{le32(sector + at + 2), le32(sector + at + 10), (sector[at + 25] & 2) != 0, record};
                    found = true;
                    break;
                }
                at += len;
            }
        }
        if (!found) return false;
    }
    out = cur;
    return true;
}

// Empty with a resolver means no disc; without one and without a commit,
// the drive's image answers (open_for_files).
fs::path mounted_disc_path(const RuntimeMods& m) {
    if (!g_mounted_disc_path) return effective_image(m);
    const char* text = g_mounted_disc_path();
    if (!text || !*text) return {};
    fs::path p = text;
    // When the drive holds the disc the mods were set up for, the effective image stands in for
    // it. Any other disc is read from its own path.
    if (!m.effective_disc_path.empty() && same_file(p, m.disc_path)) return m.effective_disc_path;
    return p;
}

// The reader for a file query on the mounted disc; owned by the caller
// unless a read session keeps it. Without a committed disc (no mods set
// up) it is the drive's own image.
vantro_image::ImageReader* open_for_files(const fs::path& path, std::unique_ptr<vantro_image::ImageReader>& owned) {
    if (path.empty()) return cdrom_mounted_image();
    owned = std::make_unique<vantro_image::ImageReader>();
    vantro_image::ImageReader* r = mod_disc_read_reader(path, *owned);
    // Inside a read session the reader belongs to the session, so the unused fallback is dropped.
    // The caller must use the returned pointer, not owned.
    if (r != owned.get()) owned.reset();
    return r;
}

// A plain file of the mounted disc as the layer shows it, with the reader
// that found it; null when there is none.
vantro_image::ImageReader* find_mounted_file(RuntimeMods& m, const char* path,
                                             std::unique_ptr<vantro_image::ImageReader>& owned, FoundFile& f) {
    const fs::path image = mounted_disc_path(m);
    // An empty path is an error only when a resolver is set; without one it lets open_for_files
    // take the drive's image.
    if (image.empty() && g_mounted_disc_path) return nullptr;
    vantro_image::ImageReader* r = open_for_files(image, owned);
    if (!r || !find_effective_file(m, *r, path, f) || f.directory || f.size == 0 || f.size > kMaxFileBytes)
        return nullptr;
    return r;
}

// First LBA for new appended sectors: the image's end, or the last extent's end.
bool next_extent_lba(RuntimeMods& m, bool check_tracks, uint32_t& first, uint32_t& stock) {
    // Once an extent exists, both values come from the stored state and the image isn't opened
    // again. In that case check_tracks has no effect.
    if (!m.disc_extents.empty()) {
        first = extents_end(m);
        stock = m.stock_sector_count;
        return true;
    }
    const fs::path image = effective_image(m);
    if (image.empty()) return false;
    vantro_image::ImageReader reader;
    // A disc that already has 99 tracks is refused when check_tracks is set.
    if (!reader.Open(image) || (check_tracks && reader.TrackCount() >= 99)) return false;
    first = stock = reader.GetSectorCount();
    return first != 0;
}

}  // namespace

// Outside a session the caller's own reader is opened and returned. Inside one the kept reader is
// reused for the same path; another path replaces it, and pointers from earlier calls in the
// session then no longer hold.
vantro_image::ImageReader* mod_disc_read_reader(const fs::path& path, vantro_image::ImageReader& fallback) {
    ModDiscReadSessionState& s = t_read_session;
    if (s.depth == 0) return fallback.Open(path) ? &fallback : nullptr;
    if (s.reader && s.path == path.string()) return s.reader.get();
    s.reader.reset();
    s.path.clear();
    auto r = std::make_unique<vantro_image::ImageReader>();
    if (!r->Open(path)) return nullptr;
    s.reader = std::move(r);
    s.path = path.string();
    return s.reader.get();
}

ModDiscReadSession::ModDiscReadSession() { read_session_open(); }
ModDiscReadSession::~ModDiscReadSession() { read_session_close(); }

// The extents go together with the buffers they point into; dropping owned_sector_buffers alone
// would leave extents of replaced files pointing at freed memory.
void clear_disc_additions(RuntimeMods& m) {
    m.disc_extents.clear();
    m.derived_disc_patches.clear();
    m.owned_sector_buffers.clear();
    m.cdda_tracks.clear();
    m.stock_sector_count = 0;
}

// The indexes hold positions in resolution.writes and resolution.overlays, not copies, so they are
// stale as soon as either list changes.
void build_disc_index(RuntimeMods& m) {
    m.raw_write_index.clear();
    m.user_write_index.clear();
    m.raw_overlay_index.clear();
    m.user_overlay_index.clear();
    for (size_t i = 0; i < m.resolution.writes.size(); ++i) {
        // A write is filed only under the sector its address falls in, whereas an overlay below is
        // filed under each sector it touches.
        const auto& w = m.resolution.writes[i];
        if (w.target == ModPatchTarget::disc_user) m.user_write_index[uint32_t(w.address / kUser)].push_back(i);
        else if (w.target == ModPatchTarget::disc_raw) m.raw_write_index[uint32_t(w.address / kRaw)].push_back(i);
    }
    for (size_t i = 0; i < m.resolution.overlays.size(); ++i) {
        const auto& o = m.resolution.overlays[i];
        // An empty payload would make the last byte's offset below wrap or fall before the start.
        if (o.payload.empty()) continue;
        const uint64_t s = o.target == ModPatchTarget::disc_raw ? kRaw : kUser;
        auto& index = o.target == ModPatchTarget::disc_raw ? m.raw_overlay_index : m.user_overlay_index;
        // A user overlay at offset 4000 with 200 bytes ends at byte 4199, so it is filed under LBA
        // 1 and LBA 2.
        const uint64_t first = o.offset / s, last = (o.offset + o.payload.size() - 1) / s;
        for (uint64_t lba = first; lba <= last; ++lba) index[uint32_t(lba)].push_back(i);
    }
}

// The CD-ROM error detection code: a reflected CRC-32 that starts at 0 and isn't inverted at the
// end. The table is built on the first call.
uint32_t mod_disc_edc(const uint8_t* data, size_t length) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xD8018001u : 0);
            t[i] = c;
        }
        return t;
    }();
    uint32_t edc = 0;
    for (size_t i = 0; i < length; ++i) edc = (edc >> 8) ^ table[(edc ^ data[i]) & 0xFF];
    return edc;
}

// Returns whole sectors, so bytes is usually longer than the file and size tells where the file
// ends: 5000 bytes fill 3 sectors, 6144 bytes. A limit of 0 means no limit beyond kMaxFileBytes.
// On failure bytes is empty and both numbers are 0.
bool mod_runtime_read_disc_file_sectors(const char* name, uint32_t limit, std::vector<uint8_t>& bytes,
                                        uint32_t* first_sector, uint32_t* size, std::string* error) {
    bytes.clear();
    if (first_sector) *first_sector = 0;
    if (size) *size = 0;
    auto fail = [&](const std::string& why) {
        bytes.clear();
        if (error) *error = std::string(name ? name : "") + ": " + why;
        return false;
    };
    try {
        RuntimeMods& m = mods_state();
        const fs::path path = mounted_disc_path(m);
        if (path.empty() && (g_mounted_disc_path || !cdrom_mounted_image())) return fail("no disc mounted");
        std::unique_ptr<vantro_image::ImageReader> owned;
        vantro_image::ImageReader* r = open_for_files(path, owned);
        if (!r) return fail("cannot open disc");
        FoundFile f;
        if (!name || !find_effective_file(m, *r, name, f) || f.directory) return fail("not found on the disc");
        if (f.size == 0 || f.size > kMaxFileBytes || (limit && f.size > limit))
            return fail("unsupported size " + std::to_string(f.size));
        const uint32_t sectors = (f.size + kUser - 1) / kUser;
        bytes.resize(size_t(sectors) * kUser);
        for (uint32_t i = 0; i < sectors; ++i)
            if (!read_effective_user_sector(m, *r, f.lba + i, &bytes[size_t(i) * kUser]))
                return fail("unreadable sector " + std::to_string(f.lba + i));
        if (first_sector) *first_sector = f.lba;
        if (size) *size = f.size;
        // Exceptions, for instance from a failed allocation, become an ordinary failure with their
        // text as the reason.
        return true;
    } catch (const std::exception& e) { return fail(e.what()); }
}

void mod_runtime_enable_disc_patches() { mods_state().disc_patches_enabled = true; }

void mod_runtime_set_progress_hook(void (*hook)()) { g_progress_hook = hook; }

void mod_runtime_set_mounted_disc_resolver(const char* (*path)(), int (*index)()) {
    g_mounted_disc_path = path;
    g_mounted_disc_index = index;
}

}  // namespace PSXVantroV4

using PSXVantroV4::mods_state;
using PSXVantroV4::RuntimeMods;

// The drive's side: only while the disc layer is switched on.
uint32_t mod_runtime_disc_extent_start() {
    // The extents begin where the stock image ended, so its sector count is the first appended
    // LBA. 0 means nothing was appended.
    const RuntimeMods& m = mods_state();
    return m.disc_patches_enabled && !m.disc_extents.empty() ? m.stock_sector_count : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t disc_sectors) {
    const RuntimeMods& m = mods_state();
    if (!m.disc_patches_enabled || m.disc_extents.empty() || m.stock_sector_count == 0) return disc_sectors;
    // The larger value is taken, so appended sectors never make the disc look shorter than it is.
    return std::max(disc_sectors, PSXVantroV4::extents_end(m));
}

// Answers only for appended sectors and returns 0 for the rest. The body is given as stored; the
// plan's patches are applied by mod_runtime_patch_disc_sector.
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buffer, size_t length) {
    const RuntimeMods& m = mods_state();
    if (!m.disc_patches_enabled || !buffer || length < (raw ? PSXVantroV4::kRaw : PSXVantroV4::kUser)) return 0;
    const auto* e = PSXVantroV4::extent_at(m, lba);
    if (!e) return 0;
    const uint8_t* body = e->bodies + size_t(lba - e->first_lba) * PSXVantroV4::kBody;
    if (raw) PSXVantroV4::extent_raw_sector(lba, body, buffer);
    else std::memcpy(buffer, body + 8, PSXVantroV4::kUser);
    return 1;
}

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, size_t length) {
    RuntimeMods& m = mods_state();
    if (m.disc_patches_enabled) PSXVantroV4::patch_committed_disc_sector(m, lba, raw != 0, buffer, length);
}

int mod_runtime_cdda_track_count() {
    const RuntimeMods& m = mods_state();
    // The added tracks are numbered from 2, so the count is one higher than the list: 3 added
    // tracks report 4.
    return m.disc_patches_enabled && !m.cdda_tracks.empty() ? int(m.cdda_tracks.size()) + 1 : 0;
}

uint32_t mod_runtime_cdda_track_start(int n) {
    const RuntimeMods& m = mods_state();
    // Number 0 stands for the end of the last added track, and track 1 starts at LBA 0. An unknown
    // number also gives 0.
    if (n == 0) return m.cdda_tracks.empty() ? 0 : m.cdda_tracks.back().first_lba + m.cdda_tracks.back().count;
    if (n == 1) return 0;
    if (n >= 2 && size_t(n - 2) < m.cdda_tracks.size()) return m.cdda_tracks[size_t(n - 2)].first_lba;
    return 0;
}

// Returns 1 when the sector was copied from a plugin's resource, 2 when the caller has to read
// source_lba from the image itself, and 0 when no added track covers the LBA.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buffer, size_t length, uint32_t* source_lba) {
    const RuntimeMods& m = mods_state();
    if (!buffer || length < PSXVantroV4::kRaw) return 0;
    for (const auto& t : m.cdda_tracks) {
        if (lba < t.first_lba || lba - t.first_lba >= t.count) continue;
        if (t.data) {
            std::memcpy(buffer, t.data + size_t(lba - t.first_lba) * PSXVantroV4::kRaw, PSXVantroV4::kRaw);
            return 1;
        }
        // The offset into the track carries over: 10 sectors into a track whose source starts at
        // 20000 gives 20010.
        if (source_lba) *source_lba = t.source_lba + (lba - t.first_lba);
        return 2;
    }
    return 0;
}

extern "C" {

int psx_mod_current_resource_bytes(const char* id, const uint8_t** data, uint64_t* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    RuntimeMods& m = mods_state();
    if (!id || !*id || !data || !size || !m.resolution.ok || !m.initialized || !m.current_plugin) return 0;
    // A plugin can reach only the resources of its own package and feature. The pointer handed out
    // leads into the resolution's storage, so it is valid only while that resource stays loaded.
    for (const auto& r : m.resolution.resources)
        if (r.package_id == m.current_plugin->package_id && r.feature_id == m.current_plugin->feature_id &&
            r.resource_id == id && r.bytes) {
            *data = r.bytes->data();
            *size = r.bytes->size();
            return 1;
        }
    return 0;
}

int psx_mod_append_disc_extent(const char* id, uint64_t offset, uint32_t count, uint32_t* first_lba) {
    if (first_lba) *first_lba = 0;
    RuntimeMods& m = mods_state();
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!first_lba || count == 0 || !m.plugin_activation_open || !psx_mod_current_resource_bytes(id, &data, &size))
        return 0;
    // Dividing what is left avoids an overflow from count times body size. With 10000 bytes and
    // offset 1000, 9000 / 2336 allows 3 bodies.
    if (offset > size || (size - offset) / PSXVantroV4::kBody < count) return 0;
    uint32_t first = 0, stock = 0;
    if (!PSXVantroV4::next_extent_lba(m, true, first, stock)) return 0;
    if (uint64_t(first) + count > PSXVantroV4::kMaxLba) return 0;
    const uint8_t* bodies = data + offset;
    // The 4-byte subheader is stored twice in a mode 2 body, and data whose copies differ is
    // refused before anything is added.
    for (uint32_t i = 0; i < count; ++i)
        if (std::memcmp(bodies + size_t(i) * PSXVantroV4::kBody, bodies + size_t(i) * PSXVantroV4::kBody + 4, 4) != 0)
            return 0;
    // The extent borrows the resource's bytes instead of copying them, so the resource has to
    // outlive it.
    m.disc_extents.push_back({first, count, bodies});
    m.stock_sector_count = stock;
    *first_lba = first;
    return 1;
}

// Leaves the old sectors alone: the new content becomes an extent behind the disc, and a 16-byte
// patch points the file's directory record to it. All checks come before the first change to the
// shared lists.
int psx_mod_replace_disc_file(const char* path, const uint8_t* data, uint32_t size, uint32_t* lba_out) {
    if (lba_out) *lba_out = 0;
    RuntimeMods& m = mods_state();
    if (!m.plugin_activation_open || !m.current_plugin || !path || !*path || !data || !lba_out || size == 0 ||
        size > PSXVantroV4::kMaxFileBytes)
        return 0;
    const std::filesystem::path image = PSXVantroV4::effective_image(m);
    vantro_image::ImageReader reader;
    PSXVantroV4::FoundFile f;
    if (image.empty() || !reader.Open(image) || !PSXVantroV4::find_effective_file(m, reader, path, f) || f.directory)
        return 0;
    uint32_t first = 0, stock = 0;
    if (!PSXVantroV4::next_extent_lba(m, false, first, stock) || stock == 0) return 0;
    const uint32_t n = (size + PSXVantroV4::kUser - 1) / PSXVantroV4::kUser;
    if (uint64_t(first) + n > PSXVantroV4::kMaxLba) return 0;
    // Byte 2 of a directory record starts the fields for location and length, 8 bytes each.
    const uint64_t p = f.record + 2;
    RuntimeMods::DerivedDiscPatch* same = nullptr;
    for (auto& d : m.derived_disc_patches) {
        // A patch on exactly the same 16 bytes means the file was replaced before, and its bytes
        // are swapped for the new ones further down. One that overlaps only in part is refused.
        if (d.offset + d.bytes.size() <= p || d.offset >= p + 16) continue;
        if (d.offset != p || d.bytes.size() != 16) return 0;
        same = &d;
    }
    auto buffer = std::make_unique<std::vector<uint8_t>>(size_t(n) * PSXVantroV4::kBody, 0);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* body = buffer->data() + size_t(i) * PSXVantroV4::kBody;
        // Both subheader copies mark a data sector; with bit 0x20 clear it is form 1, which the
        // read paths here accept.
        body[2] = body[6] = 0x08;
        const uint32_t from = i * PSXVantroV4::kUser;
        // The last sector may be short: for 5000 bytes the third one copies 904, and the rest
        // stays zero from the buffer's setup.
        std::memcpy(body + 8, data + from, std::min<uint32_t>(PSXVantroV4::kUser, size - from));
        // Form 1 takes its EDC over the subheader and the user data, 2056 bytes, so both must be
        // in place first. It follows the data, low byte first.
        const uint32_t edc = PSXVantroV4::mod_disc_edc(body, 8 + PSXVantroV4::kUser);
        for (int k = 0; k < 4; ++k) body[8 + PSXVantroV4::kUser + k] = uint8_t(edc >> (8 * k));
    }
    std::vector<uint8_t> patch(16);
    // ISO 9660 stores each number twice, low byte first and then high byte first. An LBA of
    // 200000, 0x00030D40, becomes 40 0D 03 00 00 03 0D 40.
    for (int k = 0; k < 4; ++k) {
        patch[size_t(k)] = uint8_t(first >> (8 * k));
        patch[size_t(7 - k)] = uint8_t(first >> (8 * k));
        patch[size_t(8 + k)] = uint8_t(size >> (8 * k));
        patch[size_t(15 - k)] = uint8_t(size >> (8 * k));
    }
    // The extent keeps a pointer into the buffer. Moving the unique_ptr on the next line leaves
    // the vector's storage where it is, so the pointer stays good.
    m.disc_extents.push_back({first, n, buffer->data()});
    m.owned_sector_buffers.push_back(std::move(buffer));
    if (same) same->bytes = std::move(patch);
    else m.derived_disc_patches.push_back({p, std::move(patch)});
    m.stock_sector_count = stock;
    *lba_out = first;
    return 1;
}

int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t buffer_size, uint32_t* length) {
    if (length) *length = 0;
    if (!path || !*path || !length || (buffer_size && !buffer)) return 0;
    RuntimeMods& m = mods_state();
    std::unique_ptr<vantro_image::ImageReader> owned;
    PSXVantroV4::FoundFile f;
    vantro_image::ImageReader* r = PSXVantroV4::find_mounted_file(m, path, owned, f);
    if (!r) return 0;
    // A null buffer asks only for the size, so a caller can allocate and then call again.
    if (!buffer) {
        *length = f.size;
        return 1;
    }
    // A buffer that is too small gets nothing, and length stays 0.
    if (buffer_size < f.size) return 0;
    uint8_t sector[PSXVantroV4::kUser];
    for (uint32_t at = 0; at < f.size; at += PSXVantroV4::kUser) {
        // The hook runs at the start and after each 2 MiB, that is 1024 sectors, so a long read
        // can report progress; the call after the loop marks the end.
        if (at % (2u << 20) == 0 && PSXVantroV4::g_progress_hook) PSXVantroV4::g_progress_hook();
        // A failure part way leaves the sectors read so far in the buffer, with length still 0.
        if (!PSXVantroV4::read_effective_user_sector(m, *r, f.lba + at / PSXVantroV4::kUser, sector)) return 0;
        std::memcpy(buffer + at, sector, std::min<uint32_t>(PSXVantroV4::kUser, f.size - at));
    }
    if (PSXVantroV4::g_progress_hook) PSXVantroV4::g_progress_hook();
    *length = f.size;
    return 1;
}

int psx_mod_disc_file_extent(const char* path, uint32_t* first_sector, uint32_t* size) {
    if (first_sector) *first_sector = 0;
    if (size) *size = 0;
    if (!path || !*path || !first_sector || !size) return 0;
    RuntimeMods& m = mods_state();
    std::unique_ptr<vantro_image::ImageReader> owned;
    PSXVantroV4::FoundFile f;
    vantro_image::ImageReader* r = PSXVantroV4::find_mounted_file(m, path, owned, f);
    if (!r) return 0;
    *first_sector = f.lba;
    *size = f.size;
    return 1;
}

// Adds all entries or none. An entry names either a resource with raw sectors or an audio track of
// the effective image, and the new tracks follow one another without gaps.
int psx_mod_append_cdda_tracks(const DEREviCddaTrack* entries, uint32_t count, uint32_t* first_lbas,
                               uint32_t* sector_counts) {
    if (count == 0 || count > PSXVantroV4::kMaxAudioTracks || !first_lbas || !sector_counts) return 0;
    // The outputs are cleared before the remaining checks, so those failures report zeros. The
    // count is checked before this because it sets the length cleared.
    std::memset(first_lbas, 0, count * sizeof(uint32_t));
    std::memset(sector_counts, 0, count * sizeof(uint32_t));
    RuntimeMods& m = mods_state();
    if (!entries || !m.plugin_activation_open || m.cdda_tracks.size() + count > PSXVantroV4::kMaxAudioTracks) return 0;
    const size_t before = m.cdda_tracks.size();
    // The first track starts at LBA 150 and each later one where the one before it ends. Its place
    // is written to the caller's arrays at the entry's own index.
    auto append = [&](uint32_t n, uint32_t source, const uint8_t* data, uint32_t i) {
        const uint32_t first =
            m.cdda_tracks.empty() ? 150 : m.cdda_tracks.back().first_lba + m.cdda_tracks.back().count;
        if (n == 0 || uint64_t(first) + n > PSXVantroV4::kMaxLba - 1) return false;
        m.cdda_tracks.push_back({first, n, source, data});
        first_lbas[i] = first;
        sector_counts[i] = n;
        return true;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const DEREviCddaTrack& e = entries[i];
        bool ok = false;
        if (e.resource_id) {
            const uint8_t* data = nullptr;
            uint64_t size = 0;
            // A resource entry must leave track at 0. The offset is compared with the size before
            // the subtraction, which would otherwise wrap.
            ok = e.track == 0 && e.sector_count >= 1 && psx_mod_current_resource_bytes(e.resource_id, &data, &size) &&
                e.offset <= size && (size - e.offset) / PSXVantroV4::kRaw >= e.sector_count &&
                append(e.sector_count, 0, data + e.offset, i);
        } else if (e.offset == 0 && e.sector_count == 0 && e.track >= 1) {
            vantro_image::ImageReader reader;
            const std::filesystem::path image = PSXVantroV4::effective_image(m);
            if (!image.empty() && reader.Open(image) && int(e.track) <= reader.TrackCount() &&
                reader.TrackIsAudio(int(e.track))) {
                const uint32_t start = reader.TrackStartLBA(int(e.track));
                // The track ends where the next one's pregap begins, so that gap isn't taken
                // along; the last track runs to the end of the image.
                const uint32_t end = int(e.track) < reader.TrackCount() ? reader.TrackPregapLBA(int(e.track) + 1)
                                                                        : reader.GetSectorCount();
                ok = end > start && append(end - start, start, nullptr, i);
            }
        }
        if (!ok) {
            // Drops the tracks added by this call and keeps those of earlier calls.
            m.cdda_tracks.resize(before);
            std::memset(first_lbas, 0, count * sizeof(uint32_t));
            std::memset(sector_counts, 0, count * sizeof(uint32_t));
            return 0;
        }
    }
    return 1;
}

int psx_mod_mounted_disc(void) { return PSXVantroV4::g_mounted_disc_index ? PSXVantroV4::g_mounted_disc_index() : 0; }

}  // extern "C"

namespace {

// The disc layer asks through its slots; filled before main, so the first
// disc opened already reads through the plan. The mods' registration point names this
// unit, so the slots are filled wherever the disc layer is linked with mods.
[[maybe_unused]] const bool s_disc_face = [] {
    const DiscModFace face{mod_runtime_disc_extent_start,
                           mod_runtime_disc_sector_count,
                           mod_runtime_read_disc_extent,
                           mod_runtime_patch_disc_sector,
                           mod_runtime_cdda_track_count,
                           mod_runtime_cdda_track_start,
                           mod_runtime_read_cdda_sector,
                           PSXVantroV4::mod_runtime_fingerprint,
                           PSXVantroV4::mod_runtime_read_disc_file_sectors,
                           psx_mod_disc_file_extent,
                           PSXVantroV4::read_session_open,
                           PSXVantroV4::read_session_close,
                           psx_mod_counter_add};
    disc_mod_face_set(&face);
    return true;
}();

}  // namespace
