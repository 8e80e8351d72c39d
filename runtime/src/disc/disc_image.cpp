/*
 * Presents a cue sheet with its files, a single image file or a CHD as one run of sectors numbered
 * from LBA 0. Mounting builds a list of tracks and a list of spans; a span maps a range of LBAs to
 * stored sectors or to a silent gap. Reads look up the span of their LBA and fetch user data or a
 * raw sector, while the Q subchannel is computed from the track list. A failed mount closes
 * everything and keeps its reason. Reads move shared file positions and reuse one decoded CHD
 * hunk, so calls on one reader must not overlap.
 */
#include "disc/disc_image.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "disc/disc_chd.h"
#include "platform/plat_file.h"

namespace vantro_image {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// One past the largest uint32_t. Lengths are summed in 64 bits and checked against this before
// they are narrowed to an LBA.
constexpr uint64_t kLbaLimit = 0x100000000ull;

// Where a CHD frame of each track mode keeps its 2048 user bytes. Cooked
// modes store their bytes from frame offset 0: the Mode 2 ones after the
// 8-byte subheader, the 2048-byte ones directly.
uint32_t chd_user_offset(CHDTrackMode m) {
    switch (m) {
    case CHD_MODE1:
    case CHD_MODE2_FORM1:
    case CHD_MODE2_FORM2: return 0;
    case CHD_MODE2:
    case CHD_MODE2_FORM_MIX: return 8;
    // A raw sector opens with 12 sync bytes and a 4-byte header.
    case CHD_MODE1_RAW: return 16;
    default: return 24;  // MODE2_RAW and AUDIO
    }
}

// In these modes a frame holds a whole 2352-byte sector; the others keep just a part of it.
bool chd_mode_is_raw(CHDTrackMode m) { return m == CHD_MODE1_RAW || m == CHD_MODE2_RAW || m == CHD_AUDIO; }

bool chd_mode_from_text(const char* t, CHDTrackMode* m) {
    // The index is cast to CHDTrackMode, so the order here must match the order of the
    // enumerators.
    static const char* const names[] = {"MODE1",       "MODE1_RAW",      "MODE2",     "MODE2_FORM1",
                                        "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(t, names[i]) == 0) {
            *m = static_cast<CHDTrackMode>(i);
            return true;
        }
    return false;
}

// Subtracting the start, once lba is known not to lie below it, avoids the overflow that start +
// count could have near the top of the LBA range.
const CHDSpan* chd_span_for(const CHDState& chd, uint32_t lba) {
    for (const CHDSpan& s : chd.spans)
        if (lba >= s.start && lba - s.start < s.count) return &s;
    return nullptr;
}

// Reads the frame of lba as stored (no byte swap) and points at it.
const uint8_t* chd_frame(CHDState& chd, uint32_t lba, const CHDSpan** span_out) {
    // The span is handed out before any return, so a caller can tell three cases apart: no span
    // means past the end, a span without data means a gap, and a null frame on a data span means a
    // failed read.
    const CHDSpan* s = chd_span_for(chd, lba);
    *span_out = s;
    if (!s || !s->has_data) return nullptr;
    // With a span that starts at LBA 150 and frame 1000, LBA 170 is frame 1020; at 8 frames per
    // hunk that is hunk 127, frame 4 within it.
    const uint64_t frame = s->first_frame + (lba - s->start);
    const uint64_t hunk = frame / chd.frames_per_hunk;
    // The cache keeps the hunk number as int32_t with -1 for none, so larger numbers are refused.
    if (hunk > 0x7FFFFFFFull) return nullptr;
    const uint64_t offset = (frame % chd.frames_per_hunk) * kChdFrameBytes;
    if (offset + kRawSectorBytes > chd.hunk.size()) return nullptr;
    // Neighbouring sectors mostly share a hunk, so sequential reading decompresses it once.
    if (static_cast<int32_t>(hunk) != chd.cached_hunk) {
        ++chd.hunk_decodes;
        if (chd_read(chd.file, static_cast<uint32_t>(hunk), chd.hunk.data()) != CHDERR_NONE) {
            // The failed read may have overwritten the buffer, so the hunk cached before can no
            // longer be trusted.
            chd.cached_hunk = -1;
            return nullptr;
        }
        chd.cached_hunk = static_cast<int32_t>(hunk);
    }
    // Points into the shared hunk buffer; the next call may overwrite it, so callers copy at once.
    return chd.hunk.data() + offset;
}

// CHD stores audio samples high byte first, while readers expect the low byte first as in a BIN.
// The buffers must not overlap, and an odd last byte would not be copied.
void swap16_copy(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) {
        dst[i] = src[i + 1];
        dst[i + 1] = src[i];
    }
}

// Succeeds only if n bytes arrive in full; on a short read dst may already be partly changed. The
// flags are cleared so that one failed read does not mark the stream for later ones.
bool file_read_at(std::FILE* f, uint64_t offset, void* dst, size_t n) {
    std::clearerr(f);
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) {
        std::clearerr(f);
        return false;
    }
    const size_t got = std::fread(dst, 1, n, f);
    std::clearerr(f);
    return got == n;
}

}  // namespace

CHDState::~CHDState() {
    // Owning the handle here lets mount_chd return early at any later check without leaking it.
    if (file) chd_close(file);
}

// Writes a number as two decimal digits in hex places: 74 becomes 0x74. Values over 99 lose their
// hundreds.
uint8_t disc_bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) % 10) * 16 + v % 10); }

// A second has 75 frames and a minute 60 * 75 = 4500. 166 frames are 0 minutes, 2 seconds and 16
// frames, written 00 02 16.
void disc_msf_bcd(uint32_t frames, uint8_t* out3) {
    out3[0] = disc_bcd(frames / 4500);
    out3[1] = disc_bcd((frames / 75) % 60);
    out3[2] = disc_bcd(frames % 75);
}

// CRC-16 with polynomial 0x1021 and start value 0 over the first ten bytes, stored inverted with
// the high byte first. r needs 12 bytes, and the first ten must be final before the call.
void disc_subq_finish_crc(uint8_t* r) {
    uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        crc ^= static_cast<uint16_t>(r[i] << 8);
        for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : (crc << 1));
    }
    crc = static_cast<uint16_t>(~crc);
    r[10] = static_cast<uint8_t>(crc >> 8);
    r[11] = static_cast<uint8_t>(crc);
}

// A gap succeeds with zeros whatever its track mode. mode is set as soon as the LBA lies on the
// disc, even when the read then returns false.
bool read_chd_raw(CHDState& chd, uint32_t lba, uint8_t* buffer, CHDTrackMode* mode) {
    const CHDSpan* s = nullptr;
    const uint8_t* f = chd_frame(chd, lba, &s);
    if (!s) return false;
    if (mode) *mode = s->mode;
    if (!s->has_data) {
        std::memset(buffer, 0, kRawSectorBytes);
        return true;
    }
    if (!f) return false;
    // Cooked frames hold no raw sector, and none is made up.
    if (!chd_mode_is_raw(s->mode)) return false;
    if (s->mode == CHD_AUDIO) swap16_copy(buffer, f, kRawSectorBytes);
    else std::memcpy(buffer, f, kRawSectorBytes);
    return true;
}

// hint is the sector size the cue declares, 0 if it declares none and -1 if its tracks disagree.
// On false *raw is not set.
bool stored_file_is_raw(std::FILE* stream, uint64_t size, int hint, bool* raw) {
    if (hint == -1 || hint == 2336) return false;
    // Without a declared size the sync pattern at the start of the file decides. The file size is
    // consulted only if those 12 bytes cannot be read.
    if (hint == 0) {
        uint8_t head[12];
        std::clearerr(stream);
        size_t got = 0;
        if (std::fseek(stream, 0, SEEK_SET) == 0) got = std::fread(head, 1, sizeof(head), stream);
        std::clearerr(stream);
        *raw = got == sizeof(head) ? std::memcmp(head, kSync, sizeof(kSync)) == 0 : size % kRawSectorBytes == 0;
        return true;
    }
    *raw = hint == 2352;
    return true;
}

namespace {

// Merges the sizes declared by the tracks of one file: 2352 and 2352 give 2352, 2352 and 2048 give
// -1. Tracks of other files or without a size do not count.
int cue_hint_for(const std::vector<CueTrackRef>& refs, uint64_t file) {
    int hint = 0;
    for (const CueTrackRef& r : refs) {
        if (r.file != file || r.sector_size == 0) continue;
        if (hint == 0) hint = static_cast<int>(r.sector_size);
        else if (hint != static_cast<int>(r.sector_size)) return -1;
    }
    return hint;
}

}  // namespace

ImageReader::~ImageReader() { Close(); }

// Returns false so that a caller can report and leave in one statement. The reader is closed
// first, so no half-built mount remains.
bool ImageReader::fail(std::string why) {
    Close();
    error_ = std::move(why);
    return false;
}

// Works on a reader that was never opened. error_ is left alone, so the reason for a failed mount
// can still be read until the next Open.
void ImageReader::Close() {
    for (BinSegment& s : segments_)
        if (s.stream) std::fclose(s.stream);
    segments_.clear();
    tracks_.clear();
    spans_.clear();
    chd_.reset();
    sector_count_ = 0;
    volume_id_.clear();
    bin_path_.clear();
    root_ = {};
    open_ = false;
}

bool ImageReader::Open(const fs::path& path) {
    Close();
    error_.clear();
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return fail(path.string() + ": the disc image does not exist");
    if (fs::is_directory(st)) return fail(path.string() + ": is a folder, not a disc image");
    if (path_has_extension_ci(path, ".chd")) return mount_chd(path);
    std::vector<fs::path> files;
    std::vector<CueTrackRef> refs;
    if (path_has_extension_ci(path, ".cue")) {
        CueSheet sheet = parse_cue_sheet(path);
        // The text names the first cause that applies, from an unreadable sheet down to a single
        // bad FILE entry.
        if (!sheet.usable()) {
            std::string why = path.string() + ": the cue sheet cannot be used";
            if (!sheet.opened) why = path.string() + ": the cue sheet cannot be read";
            else if (!sheet.ok) why = path.string() + ": the cue sheet has a malformed FILE, TRACK or time line";
            else if (sheet.files.empty()) why = path.string() + ": the cue sheet names no FILE";
            else if (sheet.tracks.empty()) why = path.string() + ": the cue sheet has no TRACK with an INDEX 01";
            else
                for (const CueFileRef& f : sheet.files) {
                    if (!f.binary) {
                        why = path.string() + ": FILE \"" + f.name + "\" is not BINARY";
                        break;
                    }
                    if (!f.present) {
                        std::error_code fec;
                        // A path that exists but was not accepted as present is reported apart
                        // from one that is missing.
                        const char* what = fs::exists(f.path, fec) ? "\" is not a plain file (" : "\" is missing (";
                        why = path.string() + ": FILE \"" + f.name + what + f.path.string() + ")";
                        break;
                    }
                }
            return fail(why);
        }
        for (const CueFileRef& f : sheet.files) files.push_back(f.path);
        refs = std::move(sheet.tracks);
    } else {
        // A bare image brings no track references, so its sector size is detected from its content
        // and mount_files gives it a single data track.
        files.push_back(path);
    }
    if (!mount_files(files, refs)) return false;
    // A disc without a readable ISO9660 volume, such as an audio CD, still mounts; only the volume
    // fields are reset.
    if (!ParseVolumeDescriptor()) {
        volume_id_.clear();
        root_ = {};
    }
    return true;
}

// Runs in three passes: open and measure the files, check the tracks against them, then lay out
// LBAs. The layout relies on the checks and has no failure path. files must not be empty.
bool ImageReader::mount_files(const std::vector<fs::path>& files, const std::vector<CueTrackRef>& refs) {
    for (size_t i = 0; i < files.size(); ++i) {
        BinSegment seg;
        seg.path = files[i];
        seg.stream = plat_file_fopen_read(files[i].c_str());
        if (!seg.stream) return fail(files[i].string() + ": cannot open the disc image file");
        // Stored before the checks that follow, so that fail can close the stream through Close.
        segments_.push_back(seg);
        BinSegment& s = segments_.back();
        long size = -1;
        if (std::fseek(s.stream, 0, SEEK_END) == 0) size = std::ftell(s.stream);
        if (size < 1) return fail(files[i].string() + ": the disc image file is empty or unreadable");
        // Track references name their file by its position in files, so i must keep the order of
        // the cue sheet.
        const int hint = cue_hint_for(refs, i);
        bool raw = false;
        if (!stored_file_is_raw(s.stream, static_cast<uint64_t>(size), hint, &raw))
            return fail(files[i].string() +
                        (hint == 2336 ? ": 2336-byte sectors cannot be mounted"
                                      : ": its tracks declare different sector sizes"));
        const uint64_t sector = raw ? kRawSectorBytes : kUserSectorBytes;
        const uint64_t count = static_cast<uint64_t>(size) / sector;
        if (count == 0) return fail(files[i].string() + ": the file is smaller than one sector");
        // Raw sectors are whole: a file that ends inside one was cut short
        // (an interrupted copy or download), and its last track is incomplete.
        if (raw && static_cast<uint64_t>(size) % sector != 0)
            return fail(files[i].string() + ": the file ends inside a 2352-byte sector; the image is truncated");
        if (count >= kLbaLimit) return fail(files[i].string() + ": the file is too large for a disc");
        s.sector_count = static_cast<uint32_t>(count);
        s.raw = raw;
    }

    // Adds up stored sectors and silent gaps in 64 bits before any LBA is handed out, so the
    // narrowing casts in the layout cannot lose bits.
    uint64_t length = 0;
    for (const BinSegment& s : segments_) length += s.sector_count;
    for (size_t k = 0; k < refs.size(); ++k) {
        const CueTrackRef& r = refs[k];
        // Numbering runs on across files and must follow the order of the sheet, with at most 99
        // tracks.
        if (r.number != static_cast<int32_t>(k + 1) || r.number > 99)
            return fail("cue sheet: tracks are not numbered 1, 2, 3 ... (track " + std::to_string(r.number) + ")");
        if (r.file >= segments_.size()) return fail("cue sheet: track " + std::to_string(r.number) + " names no file");
        if (r.sector_size == 0)
            return fail("cue sheet: track " + std::to_string(r.number) + " has no usable sector size");
        // Equality is refused too: a track needs at least one stored sector at its INDEX 01.
        if (r.index1 >= segments_[r.file].sector_count)
            return fail(segments_[r.file].path.string() + ": INDEX 01 of track " + std::to_string(r.number) +
                        " lies beyond the end of the file (the file may be truncated)");
        // The two may be equal, which means an empty pregap.
        if (r.has_index0 && r.index0 > r.index1)
            return fail("cue sheet: INDEX 00 of track " + std::to_string(r.number) + " follows its INDEX 01");
        length += uint64_t(r.pregap) + r.postgap;
    }
    if (length >= kLbaLimit) return fail("the disc image is too long");

    // c is the next free LBA on the disc and p the next unmapped sector of the current file. For a
    // 1000-sector file whose track 2 has INDEX 00 at 600 and INDEX 01 at 750, sectors 0 to 599
    // form one span, track 2 gets pregap LBA 600 and start LBA 750, and the last 400 sectors form
    // the second span.
    uint64_t c = 0;
    for (size_t si = 0; si < segments_.size(); ++si) {
        BinSegment& seg = segments_[si];
        const uint32_t n = seg.sector_count;
        seg.first_lba = static_cast<uint32_t>(c);
        uint32_t p = 0;
        for (size_t k = 0; k < refs.size(); ++k) {
            const CueTrackRef& r = refs[k];
            if (r.file != si) continue;
            // A stored pregap belongs to the track it precedes, so the track's part of the file
            // begins at INDEX 00 if there is one.
            uint32_t t = r.has_index0 ? r.index0 : r.index1;
            // Clamped between p and the end of the file, so an index that steps backwards cannot
            // map a sector twice.
            t = std::min(std::max(t, p), n);
            if (t > p) {
                spans_.push_back({static_cast<uint32_t>(c), t - p, static_cast<int32_t>(si), p});
                c += t - p;
            }
            // Taken before the silent PREGAP is added, so the silence counts as part of this
            // track: with c at 600 and a PREGAP of 150, the pregap LBA is 600 and the start LBA
            // 750.
            const uint64_t g = c;
            if (r.pregap) {
                spans_.push_back({static_cast<uint32_t>(c), r.pregap, -1, 0});
                c += r.pregap;
            }
            CDTrack tr;
            tr.number = r.number;
            tr.audio = r.audio ? 1 : 0;
            // The distance from t to INDEX 01 is the stored pregap, which lies on the disc before
            // the track's start.
            tr.start_lba = static_cast<uint32_t>(c + (r.index1 >= t ? r.index1 - t : 0));
            tr.pregap_lba = static_cast<uint32_t>(g);
            tracks_.push_back(tr);
            if (r.postgap) {
                // The silence belongs after the track's last stored sector, so the track's own
                // sectors are mapped now, up to where the next track of this file begins or to the
                // end of the file.
                uint32_t e = n;
                for (size_t j = k + 1; j < refs.size(); ++j)
                    if (refs[j].file == si) {
                        e = refs[j].has_index0 ? refs[j].index0 : refs[j].index1;
                        e = std::min(std::max(e, t), n);
                        break;
                    }
                if (e > t) {
                    spans_.push_back({static_cast<uint32_t>(c), e - t, static_cast<int32_t>(si), t});
                    c += e - t;
                }
                spans_.push_back({static_cast<uint32_t>(c), r.postgap, -1, 0});
                c += r.postgap;
                // These sectors are mapped already; going on from t would place them on the disc a
                // second time.
                p = e;
            } else {
                p = t;
            }
        }
        // Maps what the tracks left over, which is the whole file if no track refers to it.
        if (n > p) {
            spans_.push_back({static_cast<uint32_t>(c), n - p, static_cast<int32_t>(si), p});
            c += n - p;
        }
    }
    sector_count_ = static_cast<uint32_t>(c);
    // Gives a bare image one data track that starts at LBA 0.
    if (tracks_.empty()) tracks_.push_back({1, 0, 0, 0});
    bin_path_ = segments_.front().path;
    open_ = true;
    return true;
}

// Keeps two counters: lba is the position on the disc and frame the position in the CHD data. They
// drift apart through silent gaps and padding.
bool ImageReader::mount_chd(const fs::path& path) {
    auto chd = std::make_unique<CHDState>();
    chd->cached_hunk = -1;
    chd_file* file = nullptr;
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &file) != CHDERR_NONE) return fail(chd_last_error(nullptr));
    // From here on CHDState owns the handle, and its destructor closes it on an early return.
    chd->file = file;
    const chd_header* hd = chd_get_header(file);
    if (!hd) return fail(path.string() + ": no CHD header");
    // The upper bound limits the buffer to 16 MiB. Whole frames per hunk mean that no sector
    // straddles two hunks.
    if (hd->hunkbytes < 1 || hd->hunkbytes > 16777216u || hd->hunkbytes % kChdFrameBytes != 0)
        return fail(path.string() + ": the CHD's hunks are not whole CD frames (not a CD image)");
    chd->hunk_bytes = hd->hunkbytes;
    chd->frames_per_hunk = hd->hunkbytes / kChdFrameBytes;
    chd->hunk.assign(hd->hunkbytes, 0);
    const uint64_t total_frames = hd->logicalbytes / kChdFrameBytes;

    uint64_t lba = 0;
    uint64_t frame = 0;
    for (uint32_t i = 0; i < 99; ++i) {
        char meta[256] = {};
        uint32_t len = 0;
        int track = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        bool cht2 = false;
        // The newer record, which also describes gaps, is tried first. One byte less than the
        // buffer is offered, so the text stays zero-terminated.
        chd_error e = chd_get_metadata(file, CDROM_TRACK_METADATA2_TAG, i, meta, 255, &len, nullptr, nullptr);
        if (e == CHDERR_NONE) {
            cht2 = true;
            if (std::sscanf(meta,
                            "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                            &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) < 8)
                return fail(path.string() + ": track metadata " + std::to_string(i + 1) + " cannot be parsed");
        } else {
            e = chd_get_metadata(file, CDROM_TRACK_METADATA_TAG, i, meta, 255, &len, nullptr, nullptr);
            // Running out of records is the normal end of the list; other errors fail the mount.
            if (e == CHDERR_METADATA_NOT_FOUND) break;
            if (e != CHDERR_NONE) return fail(path.string() + ": cannot read track metadata");
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &track, type, subtype, &frames) < 4)
                return fail(path.string() + ": track metadata " + std::to_string(i + 1) + " cannot be parsed");
        }
        CHDTrackMode mode = CHD_MODE1;
        if (track != static_cast<int>(i + 1) || frames < 1 || pregap < 0 || postgap < 0 ||
            !chd_mode_from_text(type, &mode))
            return fail(path.string() + ": track metadata " + std::to_string(i + 1) + " is invalid");
        // A V before the pregap type means that the pregap is stored and already counted in
        // FRAMES. With FRAMES 1000 and PREGAP 150 at LBA 5000 the track starts at 5150 both ways,
        // but the next one follows at 6000 if the pregap is stored and at 6150 if it is silent.
        const bool pregap_stored = cht2 && pregap > 0 && (pgtype[0] == 'V' || pgtype[0] == 'v');
        const uint64_t silent_pregap = (pregap > 0 && !pregap_stored) ? uint64_t(pregap) : 0;
        if (lba + uint64_t(frames) + uint64_t(postgap) + silent_pregap >= kLbaLimit)
            return fail(path.string() + ": the disc is too long");
        // The track's frames must lie inside the CHD's logical data.
        if (frame + uint64_t(frames) > total_frames)
            return fail(path.string() + ": track " + std::to_string(track) + " runs past the end of the CHD data");
        const uint64_t pregap_lba = lba;
        if (silent_pregap) {
            chd->spans.push_back({static_cast<uint32_t>(lba), static_cast<uint32_t>(silent_pregap), 0, mode, false});
            lba += silent_pregap;
        }
        chd->spans.push_back({static_cast<uint32_t>(lba), static_cast<uint32_t>(frames), frame, mode, true});
        CDTrack tr;
        tr.number = track;
        tr.audio = mode == CHD_AUDIO ? 1 : 0;
        // Limited to the frame count, so an oversized pregap cannot push the start past the
        // track's stored frames.
        tr.start_lba = static_cast<uint32_t>(lba + (pregap_stored ? std::min(pregap, frames) : 0));
        tr.pregap_lba = static_cast<uint32_t>(pregap_lba);
        tracks_.push_back(tr);
        lba += static_cast<uint64_t>(frames);
        if (postgap > 0) {
            chd->spans.push_back({static_cast<uint32_t>(lba), static_cast<uint32_t>(postgap), 0, mode, false});
            lba += static_cast<uint64_t>(postgap);
        }
        // Tracks are padded to a multiple of four frames inside a CHD: one ending at frame 1001 is
        // followed by one at 1004. The padding takes no LBA.
        frame = (frame + static_cast<uint64_t>(frames) + 3) & ~uint64_t(3);
    }
    if (tracks_.empty()) return fail(path.string() + ": the CHD lists no CD track");
    chd->sector_count = static_cast<uint32_t>(lba);
    bin_path_ = path;
    chd_ = std::move(chd);
    // Sector reads refuse to work until open_ is set, so this and the move of chd come before the
    // volume is parsed.
    open_ = true;
    if (!ParseVolumeDescriptor()) {
        volume_id_.clear();
        root_ = {};
    }
    return true;
}

// Answers without mounting and leaves the reader's state alone. For a cue it looks at the first
// FILE, even if the sheet as a whole could not be mounted. *raw counts only if the result is true.
bool ImageReader::FirstFileIsRaw(const fs::path& path, bool* raw) {
    if (!raw) return false;
    fs::path file = path;
    int hint = 0;
    if (path_has_extension_ci(path, ".cue")) {
        CueSheet sheet = parse_cue_sheet(path);
        if (!sheet.opened || sheet.files.empty()) return false;
        file = sheet.files[0].path;
        hint = cue_hint_for(sheet.tracks, 0);
    }
    std::FILE* f = plat_file_fopen_read(file.c_str());
    if (!f) return false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    bool ok = false;
    if (size > 0) ok = stored_file_is_raw(f, static_cast<uint64_t>(size), hint, raw);
    std::fclose(f);
    return ok;
}

// Only a CHD has a library error to report; other images give an empty string.
std::string ImageReader::ReadError() const {
    return chd_ && chd_->file ? std::string(chd_last_error(chd_->file)) : std::string();
}

uint32_t ImageReader::GetSectorCount() const {
    if (!open_) return 0;
    // A mounted CHD keeps its length in its own state, while sector_count_ stays 0.
    return chd_ ? chd_->sector_count : sector_count_;
}

const CDTrack* ImageReader::track_entry(int number) const {
    for (const CDTrack& t : tracks_)
        if (t.number == number) return &t;
    return nullptr;
}

// Gives 0 for an unknown track, which is also a valid start, so the number must be known to exist.
uint32_t ImageReader::TrackStartLBA(int number) const {
    const CDTrack* t = track_entry(number);
    return t ? t->start_lba : 0;
}

uint32_t ImageReader::TrackPregapLBA(int number) const {
    const CDTrack* t = track_entry(number);
    return t ? t->pregap_lba : 0;
}

bool ImageReader::TrackIsAudio(int number) const {
    const CDTrack* t = track_entry(number);
    return t && t->audio != 0;
}

// Null means past the end of the disc. A span with segment -1 is a silent gap and must not be used
// as an index into segments_.
const BinSpan* ImageReader::SpanForLBA(uint32_t lba) const {
    for (const BinSpan& s : spans_)
        if (lba >= s.start && lba - s.start < s.count) return &s;
    return nullptr;
}

// Writes 2048 bytes, zeros for a gap. On failure a file-backed read may leave the buffer partly
// changed.
bool ImageReader::ReadSector(uint32_t lba, uint8_t* buffer) {
    if (!buffer || !open_) return false;
    if (chd_) {
        const CHDSpan* s = nullptr;
        const uint8_t* f = chd_frame(*chd_, lba, &s);
        if (!s) return false;
        if (!s->has_data) {
            std::memset(buffer, 0, kUserSectorBytes);
            return true;
        }
        if (!f) return false;
        const uint8_t* user = f + chd_user_offset(s->mode);
        if (s->mode == CHD_AUDIO) swap16_copy(buffer, user, kUserSectorBytes);
        else std::memcpy(buffer, user, kUserSectorBytes);
        return true;
    }
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(buffer, 0, kUserSectorBytes);
        return true;
    }
    BinSegment& seg = segments_[static_cast<size_t>(span->segment)];
    // The offset within the span plus the span's first file sector gives the position in the file,
    // which differs from the LBA once gaps or earlier files come before it.
    const uint64_t sector = uint64_t(lba - span->start) + span->segment_sector;
    if (!seg.raw) return file_read_at(seg.stream, sector * kUserSectorBytes, buffer, kUserSectorBytes);
    // Byte 15 of a raw sector is its mode. Mode 1 data follows the 16-byte header directly;
    // otherwise the 8-byte subheader is skipped as well, giving offset 24. For file sector 2 the
    // mode byte lies at 2 * 2352 + 15 = 4719.
    uint8_t mode = 0;
    if (!file_read_at(seg.stream, sector * kRawSectorBytes + 15, &mode, 1)) return false;
    return file_read_at(seg.stream, sector * kRawSectorBytes + (mode == 1 ? 16 : 24), buffer, kUserSectorBytes);
}

bool ImageReader::ReadRawSector(uint32_t lba, uint8_t* buffer) {
    if (!buffer || !open_) return false;
    if (chd_) return read_chd_raw(*chd_, lba, buffer, nullptr);
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(buffer, 0, kRawSectorBytes);
        return true;
    }
    BinSegment& seg = segments_[static_cast<size_t>(span->segment)];
    // A file of 2048-byte sectors has no headers or error correction to return, so callers must
    // fall back to ReadSector.
    if (!seg.raw) return false;
    const uint64_t sector = uint64_t(lba - span->start) + span->segment_sector;
    return file_read_at(seg.stream, sector * kRawSectorBytes, buffer, kRawSectorBytes);
}

bool ImageReader::ReadView(uint32_t lba, int view, uint8_t* buffer, size_t length) {
    if (!buffer || !open_ || lba >= GetSectorCount()) return false;
    if (view == VIEW_USER_DATA) return length >= kUserSectorBytes && ReadSector(lba, buffer);
    // Both tables are indexed by view: length needed and first byte within the raw sector. View 2
    // takes 2336 bytes from offset 16, view 3 takes 2324 from offset 24.
    static constexpr size_t need[4] = {2048, 2352, 2336, 2324};
    static constexpr size_t from[4] = {0, 0, 16, 24};
    if (view < 1 || view > 3 || length < need[view]) return false;
    uint8_t raw[kRawSectorBytes];
    if (!ReadRawSector(lba, raw)) return false;
    // These views exist only in Mode 2 sectors. View 3 also needs the Form 2 bit in the submode
    // byte, because a Form 1 sector carries 2048 user bytes followed by error correction.
    if (view >= 2 && raw[15] != 2) return false;
    if (view == 3 && !(raw[18] & 0x20)) return false;
    std::memcpy(buffer, raw + from[view], need[view]);
    return true;
}

// Computes the 12 bytes from the track list instead of reading stored subchannel data, and reports
// that through synthesised. An LBA beyond the last track is counted as part of it.
bool ImageReader::ReadSubChannelQ(uint32_t lba, uint8_t* r, bool* synthesised) {
    if (!r || !synthesised || !open_) return false;
    int track = 1;
    if (!tracks_.empty() && lba >= tracks_[0].pregap_lba) {
        // Finds the last track whose pregap begins at or before lba, which relies on tracks_ being
        // in ascending order.
        size_t i = 0;
        while (i + 1 < tracks_.size() && tracks_[i + 1].pregap_lba <= lba) ++i;
        track = tracks_[i].number;
    }
    const CDTrack* entry = track_entry(track);
    const uint32_t start = entry ? entry->start_lba : 0;
    // The low digit 1 marks position data, and the high digit 4 marks a data track.
    r[0] = (entry && entry->audio) ? 0x01 : 0x41;
    r[1] = disc_bcd(static_cast<uint32_t>(track));
    // Index 0 is the pregap, index 1 the track proper.
    r[2] = lba >= start ? 1 : 0;
    // Time within the track counts down to zero in the pregap and up after it: with a start of
    // 750, LBA 740 gives 00 00 10 and LBA 750 gives 00 00 00.
    disc_msf_bcd(lba >= start ? lba - start : start - lba, r + 3);
    r[6] = 0;
    // Disc time does not begin at LBA 0, hence the offset.
    disc_msf_bcd(static_cast<uint32_t>(uint64_t(lba) + kMsfLbaOffset), r + 7);
    // Must stay last, since the checksum covers the ten bytes written above.
    disc_subq_finish_crc(r);
    *synthesised = true;
    return true;
}

}  // namespace vantro_image
