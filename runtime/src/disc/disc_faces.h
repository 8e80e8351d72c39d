// What the disc layer asks of the layers above it, through slots they fill
// in before main: the mod runtime's view of the disc (the extent it appends,
// its sector patches and audio tracks, the files and counters of resident
// packs) and the diagnostics' timing spans. An empty slot answers as a disc
// without mods and records nothing, so the layer links and is tested alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DiscModFace {
    // First LBA of the mod data extent appended after the disc, 0 for none.
    uint32_t (*extent_start)();
    // The disc's sector count raised to the end of the mod extent.
    uint32_t (*sector_count)(uint32_t disc_sectors);
    // 1 when the extent served the sector (raw: 2352-byte form, else 2048).
    int (*read_extent)(uint32_t lba, int raw, uint8_t* buffer, size_t length);
    // Patches a sector read from the disc in place.
    void (*patch_sector)(uint32_t lba, int raw, uint8_t* buffer, size_t length);
    // Tracks of the mod audio view (its audio tracks plus the data track), 0 for none.
    int (*cdda_track_count)();
    // Start LBA of track n in the mod audio view; n = 0 gives its end.
    uint32_t (*cdda_track_start)(int n);
    // 1 served from mod audio, 2 play *source_lba of the mounted disc, 0 failure.
    int (*read_cdda_sector)(uint32_t lba, uint8_t* buffer, size_t length, uint32_t* source_lba);

    // The plan's fingerprint (empty: no plan, nothing is cached).
    std::string (*fingerprint)();
    // A file of the disc as mods present it, in whole sectors.
    bool (*read_file_sectors)(const char* name, uint32_t limit, std::vector<uint8_t>& bytes, uint32_t* first_sector,
                              uint32_t* size, std::string* error);
    // 1 with the file's first sector and size on the disc as mods present it.
    int (*file_extent)(const char* name, uint32_t* first_sector, uint32_t* size);
    // Between open and close, disc queries of the thread share one image.
    void (*read_session_open)();
    void (*read_session_close)();
    void (*counter_add)(const char* name, uint32_t amount);
};

struct DiscSpanFace {
    uint64_t (*begin)();
    void (*end)(int kind, uint64_t start, uint64_t arg);
};

extern DiscModFace g_disc_mod_face;
extern DiscSpanFace g_disc_span_face;
// Each takes the filler's slots in place of the ones before (null: none).
void disc_mod_face_set(const DiscModFace* face);
void disc_span_face_set(const DiscSpanFace* face);

// The disc layer's side: each answers as the filled slot, or as no mods.
namespace disc_face {

inline uint32_t extent_start() { return g_disc_mod_face.extent_start ? g_disc_mod_face.extent_start() : 0; }
inline uint32_t sector_count(uint32_t disc_sectors) {
    return g_disc_mod_face.sector_count ? g_disc_mod_face.sector_count(disc_sectors) : disc_sectors;
}
inline int read_extent(uint32_t lba, int raw, uint8_t* buffer, size_t length) {
    return g_disc_mod_face.read_extent ? g_disc_mod_face.read_extent(lba, raw, buffer, length) : 0;
}
inline void patch_sector(uint32_t lba, int raw, uint8_t* buffer, size_t length) {
    if (g_disc_mod_face.patch_sector) g_disc_mod_face.patch_sector(lba, raw, buffer, length);
}
inline int cdda_track_count() { return g_disc_mod_face.cdda_track_count ? g_disc_mod_face.cdda_track_count() : 0; }
inline uint32_t cdda_track_start(int n) {
    return g_disc_mod_face.cdda_track_start ? g_disc_mod_face.cdda_track_start(n) : 0;
}
inline int read_cdda_sector(uint32_t lba, uint8_t* buffer, size_t length, uint32_t* source_lba) {
    return g_disc_mod_face.read_cdda_sector ? g_disc_mod_face.read_cdda_sector(lba, buffer, length, source_lba) : 0;
}
inline std::string fingerprint() { return g_disc_mod_face.fingerprint ? g_disc_mod_face.fingerprint() : std::string(); }
inline bool read_file_sectors(const char* name, uint32_t limit, std::vector<uint8_t>& bytes, uint32_t* first_sector,
                              uint32_t* size, std::string* error) {
    if (g_disc_mod_face.read_file_sectors)
        return g_disc_mod_face.read_file_sectors(name, limit, bytes, first_sector, size, error);
    bytes.clear();
    if (error) *error = std::string(name ? name : "") + ": no disc mounted";
    return false;
}
inline int file_extent(const char* name, uint32_t* first_sector, uint32_t* size) {
    return g_disc_mod_face.file_extent ? g_disc_mod_face.file_extent(name, first_sector, size) : 0;
}
inline void count(const char* name, uint32_t amount = 1) {
    if (g_disc_mod_face.counter_add) g_disc_mod_face.counter_add(name, amount);
}
inline uint64_t span_begin() { return g_disc_span_face.begin ? g_disc_span_face.begin() : 0; }
inline void span_end(int kind, uint64_t start, uint64_t arg) {
    if (g_disc_span_face.end) g_disc_span_face.end(kind, start, arg);
}

// While alive, the thread's disc queries share one image.
struct ReadSession {
    ReadSession() {
        if (g_disc_mod_face.read_session_open) g_disc_mod_face.read_session_open();
    }
    ~ReadSession() {
        if (g_disc_mod_face.read_session_close) g_disc_mod_face.read_session_close();
    }
    ReadSession(const ReadSession&) = delete;
    ReadSession& operator=(const ReadSession&) = delete;
};

}  // namespace disc_face
