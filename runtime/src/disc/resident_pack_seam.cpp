/*
 * Answers file, extent, counter and guest-byte requests from the mounted image and guest memory
 * whenever no stronger definition is linked. The read and extent functions share one lookup and
 * one size rule, so a file that has no extent here cannot be read either. Counters live in a fixed
 * table that adding and reading search by name.
 */
#include "disc/resident_pack_seam.h"

#include <cstring>

#include "disc/disc_image.h"
#include "psx_cdrom.h"
#include "psx_memory.h"

// A weak symbol gives way to an ordinary definition of the same function at link time, without a
// duplicate-symbol error.
#define RESIDENT_WEAK __attribute__((weak))

namespace {

constexpr uint32_t MAX_FILE_BYTES = 737280000u;
constexpr int MAX_COUNTERS = 128;

struct Counter {
    const char* name;
    uint64_t value;
};
Counter s_counters[MAX_COUNTERS];
int s_counter_count = 0;
uint64_t s_counter_overflow = 0;

// A missing image, an empty name and a directory all count as not found.
bool find_on_disc(const char* name, vantro_image::ISOFileEntry* e) {
    vantro_image::ImageReader* r = cdrom_mounted_image();
    return r && name && *name && r->FindFile(name, e) && !e->directory;
}

}  // namespace

namespace PSXVantroV4 {

RESIDENT_WEAK std::string mod_runtime_fingerprint() { return {}; }

RESIDENT_WEAK bool mod_runtime_read_disc_file_sectors(const char* name, uint32_t limit, std::vector<uint8_t>& bytes,
                                                      uint32_t* first_sector, uint32_t* size, std::string* error) {
    bytes.clear();
    // Clears the buffer on each failure, so a read that stops at a bad sector leaves no partial
    // file behind.
    auto fail = [&](const std::string& why) {
        bytes.clear();
        if (error) *error = std::string(name ? name : "") + ": " + why;
        return false;
    };
    vantro_image::ImageReader* r = cdrom_mounted_image();
    if (!r) return fail("no disc mounted");
    vantro_image::ISOFileEntry e;
    if (!find_on_disc(name, &e)) return fail("not found on the disc");
    if (e.size == 0 || e.size > MAX_FILE_BYTES || (limit && e.size > limit))
        return fail("unsupported size " + std::to_string(e.size));
    // Rounds up to whole sectors: 5000 bytes take 3 sectors, so bytes holds 6144 while size
    // reports 5000.
    const uint32_t sectors = (e.size + 2047) / 2048;
    bytes.resize(size_t(sectors) * 2048);
    for (uint32_t i = 0; i < sectors; ++i)
        if (!r->ReadSector(e.lba + i, &bytes[size_t(i) * 2048]))
            return fail("unreadable sector " + std::to_string(e.lba + i));
    if (first_sector) *first_sector = e.lba;
    if (size) *size = e.size;
    return true;
}

RESIDENT_WEAK ModDiscReadSession::ModDiscReadSession() {}
RESIDENT_WEAK ModDiscReadSession::~ModDiscReadSession() {}

}  // namespace PSXVantroV4

extern "C" {

// Both outputs are required and are zeroed first, so a failed call leaves 0 in whichever was
// given.
RESIDENT_WEAK int psx_mod_disc_file_extent(const char* name, uint32_t* first_sector, uint32_t* size) {
    if (first_sector) *first_sector = 0;
    if (size) *size = 0;
    if (!name || !*name || !first_sector || !size) return 0;
    vantro_image::ISOFileEntry e;
    if (!find_on_disc(name, &e) || e.size == 0 || e.size > MAX_FILE_BYTES) return 0;
    *first_sector = e.lba;
    *size = e.size;
    return 1;
}

RESIDENT_WEAK void psx_mod_counter_add(const char* name, uint32_t amount) {
    if (!name || !*name) return;
    for (int i = 0; i < s_counter_count; ++i)
        if (std::strcmp(s_counters[i].name, name) == 0) {
            s_counters[i].value += amount;
            return;
        }
    if (s_counter_count == MAX_COUNTERS) {
        s_counter_overflow += amount;
        return;
    }
    // Keeps the pointer, not a copy, so the name has to outlive the table, as a string literal
    // does. Once 128 names are held, amounts for new names go into the one overflow sum.
    s_counters[s_counter_count++] = Counter{name, amount};
}

RESIDENT_WEAK uint64_t psx_mod_counter_get(const char* name) {
    for (int i = 0; name && i < s_counter_count; ++i)
        if (std::strcmp(s_counters[i].name, name) == 0) return s_counters[i].value;
    return 0;
}

RESIDENT_WEAK int psx_mod_host_output_scope(void) { return 0; }

RESIDENT_WEAK uint8_t psx_mod_read_byte(uint32_t guest_addr) { return uint8_t(psx_read_byte(guest_addr)); }

}  // extern "C"
