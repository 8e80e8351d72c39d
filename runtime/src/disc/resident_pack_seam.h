// What the resident packs ask of the mod runtime (the disc as mods present
// it, the plan fingerprint, named counters, guest bytes). The weak defaults
// in resident_pack_seam.cpp read the disc mounted in the CD-ROM drive with no
// mods, report no plan and keep the counters themselves; the mod runtime
// overrides them with its own definitions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace PSXVantroV4 {

std::string mod_runtime_fingerprint();
bool mod_runtime_read_disc_file_sectors(const char* name, uint32_t limit, std::vector<uint8_t>& bytes,
                                        uint32_t* first_sector, uint32_t* size, std::string* error);

// While one is alive on a thread, disc queries of that thread share one image.
struct ModDiscReadSession {
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession&) = delete;
    ModDiscReadSession& operator=(const ModDiscReadSession&) = delete;
};

}  // namespace PSXVantroV4

extern "C" {
int psx_mod_disc_file_extent(const char* name, uint32_t* first_sector, uint32_t* size);
void psx_mod_counter_add(const char* name, uint32_t amount);
// The value of a named counter (0 when never added to).
uint64_t psx_mod_counter_get(const char* name);
int psx_mod_host_output_scope(void);
uint8_t psx_mod_read_byte(uint32_t guest_addr);
}
