// Resident asset packs: the complete sectors of a set of disc files plus blobs
// derived from them, in one verified, cached "PSXRES01" file; lookups that
// serve file data and whole CD-ROM reads from it; and the JSON reports. The
// flat interface a product build's game module calls. The CD-ROM reads, the
// guest digest check and the event ring reach the machine, so the mod
// runtime defines them (mods/runtime/mod_resident.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PSXResidentFileRec {
    uint32_t lba, size, padded_size, stock, blob;
};

struct PSXResidentDerivedRec {
    uint32_t file, kind;
    uint8_t tag[16];
    uint32_t blob;
};

struct PSXResidentBlob {
    uint64_t offset;
    uint32_t size;
    uint8_t digest[32];
};

struct PSXResidentPack {
    std::vector<uint8_t> data;                       // contiguous storage: the whole data area
    std::vector<std::vector<uint8_t>> blob_buffers;  // separate storage: one buffer per blob
    uint64_t separate_data_size = 0;
    uint8_t storage_mode = 0;  // 1 separate, 0 contiguous
    std::vector<PSXResidentFileRec> files;
    std::vector<PSXResidentDerivedRec> derived;
    std::vector<PSXResidentBlob> blobs;
    std::vector<uint32_t> lba_order;
    uint32_t modified_count = 0;
};

struct PSXResidentSink;
typedef int32_t (*PSXResidentDeriveFn)(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes, uint32_t size,
                                       uint32_t stock, void* user);

struct PSXResidentFileSpec {
    const char* name;
    uint32_t expected_size;
    const char* expected_sha256;
};

struct PSXResidentSpec {
    uint32_t struct_size;
    const char* title;
    const char* format;
    const PSXResidentFileSpec* files;
    uint32_t file_count;
    uint32_t strict;
    uint32_t max_file_bytes;
    PSXResidentDeriveFn derive;
    void* derive_user;
    uint32_t keep_packs;
};
constexpr uint32_t PSX_RESIDENT_SPEC_MIN_SIZE = 72;

struct PSXResidentGuestRange {
    uint32_t start, end;
};

PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind, const uint8_t* tag16, const uint8_t* bytes,
                      uint32_t size);

uint32_t psx_resident_file_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* padded_size);
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack* pack);
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t sector, uint32_t length, uint32_t* file);
uint32_t psx_resident_derived_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    uint8_t* tag16, uint32_t* size);
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* sha256_hex);

int psx_mod_resident_cd_read(uint32_t guest_addr, const uint8_t* bytes, uint32_t first_sector, uint32_t count);
int psx_mod_resident_cd_sector(uint32_t sector, const uint8_t* bytes2048);

int psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served);
int psx_resident_status_json(char* buffer, size_t capacity);
int psx_resident_events_json(char* buffer, size_t capacity, uint64_t first_frame, uint64_t last_frame, uint32_t most);

// Internal pieces shared by the two resident sources.
namespace resident {
const uint8_t* blob_bytes(const PSXResidentPack& pack, uint32_t blob);
}  // namespace resident
