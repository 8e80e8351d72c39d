// The disc model: one mounted image (cue sheet with BINARY files, one raw or
// cooked file, or a CHD) seen as a linear run of CD sectors by LBA. The reader
// never logs and never throws; every failure is a false, 0 or empty answer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc_cue.h"

struct chd_file;

namespace vantro_image {

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kUserSectorBytes = 2048;
constexpr uint32_t kChdFrameBytes = 2448;  // 2352 sector bytes + 96 subcode bytes
constexpr uint32_t kMsfLbaOffset = 150;    // LBA 0 is absolute time 00:02:00

struct CDTrack {
    int32_t number = 0;
    uint8_t audio = 0;
    uint32_t start_lba = 0;   // INDEX 01
    uint32_t pregap_lba = 0;  // INDEX 00 or the first sector of a silent pregap
};

struct BinSegment {
    std::filesystem::path path;
    std::FILE* stream = nullptr;
    uint32_t first_lba = 0;
    uint32_t sector_count = 0;
    bool raw = false;
};

struct BinSpan {
    uint32_t start = 0;
    uint32_t count = 0;
    int32_t segment = -1;  // -1: a silent gap the files do not store
    uint32_t segment_sector = 0;
};

enum CHDTrackMode : uint8_t {
    CHD_MODE1 = 0,
    CHD_MODE1_RAW = 1,
    CHD_MODE2 = 2,
    CHD_MODE2_FORM1 = 3,
    CHD_MODE2_FORM2 = 4,
    CHD_MODE2_FORM_MIX = 5,
    CHD_MODE2_RAW = 6,
    CHD_AUDIO = 7,
};

struct CHDSpan {
    uint32_t start = 0;
    uint32_t count = 0;
    uint64_t first_frame = 0;
    CHDTrackMode mode = CHD_MODE1;
    bool has_data = false;
};

struct CHDState {
    chd_file* file = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    uint64_t hunk_decodes = 0;  // chd_read calls, for diagnostics and tests
    uint32_t sector_count = 0;
    std::vector<uint8_t> hunk;
    std::vector<CHDSpan> spans;
    ~CHDState();
};

struct ISOFileEntry {
    std::string name;
    uint32_t lba = 0;
    uint32_t size = 0;
    bool directory = false;
};

struct ISODirectory {
    uint32_t lba = 0;
    uint32_t size = 0;
};

// The 12-byte Q subchannel record of one position (ADR 1).
struct SubchannelQ {
    uint8_t bytes[12];
};

enum vantro_image_view : int {
    VIEW_USER_DATA = 0,    // 2048 bytes, as ReadSector
    VIEW_RAW = 1,          // 2352 bytes from offset 0
    VIEW_MODE2 = 2,        // 2336 bytes from offset 16, mode byte 2
    VIEW_MODE2_FORM2 = 3,  // 2324 bytes from offset 24, mode 2 with submode bit 0x20
};

class ImageReader {
  public:
    ImageReader() = default;
    ~ImageReader();
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    bool Open(const std::filesystem::path& path);
    void Close();
    bool IsOpen() const { return open_; }
    std::filesystem::path GetBinPath() const { return bin_path_; }
    static bool FirstFileIsRaw(const std::filesystem::path& path, bool* raw);

    // Sector reads (hot path: no allocation, no exceptions).
    bool ReadSector(uint32_t lba, uint8_t* buffer);
    bool ReadRawSector(uint32_t lba, uint8_t* buffer);
    bool ReadView(uint32_t lba, int view, uint8_t* buffer, size_t length);
    bool ReadSubChannelQ(uint32_t lba, uint8_t* record, bool* synthesised);

    uint32_t GetSectorCount() const;
    int TrackCount() const { return static_cast<int>(tracks_.size()); }
    uint32_t TrackStartLBA(int number) const;
    uint32_t TrackPregapLBA(int number) const;
    bool TrackIsAudio(int number) const;
    const BinSpan* SpanForLBA(uint32_t lba) const;
    const std::vector<CDTrack>& Tracks() const { return tracks_; }
    bool IsChd() const { return chd_ != nullptr; }
    uint64_t ChdHunkDecodes() const { return chd_ ? chd_->hunk_decodes : 0; }

    // ISO9660 view.
    bool ParseVolumeDescriptor();
    std::string GetVolumeID() const { return volume_id_; }
    ISODirectory GetRootDirectory() const { return root_; }
    static uint32_t Read733(const uint8_t* field);
    static bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& path);
    bool FindFile(const std::string& path, ISOFileEntry* entry);
    uint64_t ReadFile(const std::string& path, uint8_t* destination, uint64_t length);
    uint64_t ReadFile(const ISOFileEntry& entry, uint64_t offset, uint8_t* destination, uint64_t length);
    uint32_t GetFileSize(const std::string& path);
    bool Identity(uint8_t out[32]);

    // Why the last Open failed, for the caller's message ("" after success).
    const std::string& LastError() const { return error_; }
    // Why the last failed CHD read failed (image and hunk); "" for files.
    std::string ReadError() const;

  private:
    bool mount_files(const std::vector<std::filesystem::path>& files, const std::vector<CueTrackRef>& refs);
    bool mount_chd(const std::filesystem::path& path);
    bool fail(std::string why);
    const CDTrack* track_entry(int number) const;

    bool open_ = false;
    std::string volume_id_;
    std::filesystem::path bin_path_;
    ISODirectory root_;
    std::vector<CDTrack> tracks_;
    std::vector<BinSegment> segments_;
    std::vector<BinSpan> spans_;
    uint32_t sector_count_ = 0;
    std::unique_ptr<CHDState> chd_;
    std::string error_;
};

// The CHD raw read: 2352 bytes of the frame at lba, audio returned
// little-endian; mode receives the span's track mode.
bool read_chd_raw(CHDState& chd, uint32_t lba, uint8_t* buffer, CHDTrackMode* mode);

// The raw/cooked decision for one opened file of size bytes; hint is the
// sector size its cue tracks declare (0 none, -1 mixed).
bool stored_file_is_raw(std::FILE* stream, uint64_t size, int hint, bool* raw);

// BCD of v < 100, and d frames as minutes, seconds, frames in BCD.
uint8_t disc_bcd(uint32_t v);
void disc_msf_bcd(uint32_t frames, uint8_t* out3);
// Q record with the inverted CRC-16 in bytes 10 and 11.
void disc_subq_finish_crc(uint8_t* record);

}  // namespace vantro_image
