// Disc images: the first byte picks the reader (cue sheet with a small track
// file beside it, CHD, or a plain ISO/BIN), the rest is the file. The image is
// opened, its tracks listed, a few sectors read and the boot file looked up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "disc/disc_access.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* kNames[] = {"disc.cue", "disc.chd", "disc.iso", "disc.bin"};
    const char* name = kNames[data[0] & 3];
    if ((data[0] & 3) == 0) {
        static const std::vector<uint8_t> track(2352 * 24, 0);
        fuzz::write_scratch("track.bin", track.data(), track.size());
    }
    const std::string path = fuzz::write_scratch(name, data + 1, size - 1);
    IsoHandle h = iso_open(path.c_str());
    if (!h) return 0;
    std::vector<uint8_t> buf(2352);
    const uint32_t n = iso_sector_count(h);
    for (uint32_t lba : {0u, 16u, n ? n - 1 : 0u, n}) {
        iso_read_sector(h, lba, buf.data(), 2048);
        iso_read_raw_sector(h, lba, buf.data(), buf.size());
        int synth = 0;
        iso_read_subq(h, lba, buf.data(), 12, &synth);
    }
    const int tracks = iso_track_count(h);
    for (int t = 0; t <= tracks + 1 && t < 100; ++t) {
        iso_track_start_lba(h, t);
        iso_track_pregap_lba(h, t);
        iso_track_is_audio(h, t);
    }
    iso_close(h);
    size_t boot = 0;
    std::string found;
    if (uint8_t* img = psx_read_disc_boot_image(nullptr, path.c_str(), &boot, &found)) std::free(img);
    return 0;
}
