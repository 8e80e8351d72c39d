// Memory card files: the summary reader and the slot loader (image, tail and
// the save that writes them back) over an arbitrary file.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "psx_sio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::write_scratch("card.mcd", data, size);
    MemcardSummary s{};
    memcard_summary_path(path.c_str(), &s);
    MemcardBinding b{};
    b.path1 = path.c_str();
    b.enabled1 = 1;
    memcard_init_slots(nullptr, &b);
    if (memcard_is_present(0)) {
        uint8_t sector[MEMCARD_SECTOR_BYTES] = {};
        memcard_read_sector(0, size % MEMCARD_SECTORS, sector);
        sector[0] ^= 0x5A;
        memcard_write_sector(0, size % MEMCARD_SECTORS, sector);
        memcard_flush(0);
    }
    return 0;
}
