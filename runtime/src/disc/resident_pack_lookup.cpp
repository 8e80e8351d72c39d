// Resident pack lookups: files, sectors by LBA, derived blobs.
#include <algorithm>
#include <cstring>

#include "disc/resident_pack.h"

namespace {

const PSXResidentFileRec* file_at(const PSXResidentPack* p, uint32_t i) {
    return (p && i < p->files.size()) ? &p->files[i] : nullptr;
}

}  // namespace

uint32_t psx_resident_file_count(const PSXResidentPack* p) { return p ? uint32_t(p->files.size()) : 0; }

// The returned bytes run to the padded size, while size is the file's own length, such as 5000
// within 6144. On a null pack or bad index the outputs are not written.
const uint8_t* psx_resident_file(const PSXResidentPack* p, uint32_t i, uint32_t* size, uint32_t* padded) {
    const PSXResidentFileRec* f = file_at(p, i);
    if (!f) return nullptr;
    if (size) *size = f->size;
    if (padded) *padded = f->padded_size;
    return resident::blob_bytes(*p, f->blob);
}

uint32_t psx_resident_file_lba(const PSXResidentPack* p, uint32_t i) {
    const PSXResidentFileRec* f = file_at(p, i);
    return f ? f->lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack* p, uint32_t i) {
    const PSXResidentFileRec* f = file_at(p, i);
    return f ? f->stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* p) { return p ? p->modified_count : 0; }

const uint8_t* psx_resident_find_lba(const PSXResidentPack* p, uint32_t sector, uint32_t length, uint32_t* file) {
    if (!p || p->lba_order.empty()) return nullptr;
    // Finds the first file that starts after the sector; the one before it is the candidate. With
    // files at 100, 200 and 300, sector 250 stops at 300 and picks 200.
    const auto it = std::upper_bound(p->lba_order.begin(), p->lba_order.end(), sector,
                                     [&](uint32_t s, uint32_t i) { return s < p->files[i].lba; });
    if (it == p->lba_order.begin()) return nullptr;
    const uint32_t idx = *(it - 1);
    const PSXResidentFileRec& f = p->files[idx];
    const uint64_t offset = uint64_t(uint32_t(sector - f.lba)) * 2048;
    // length is in bytes and has to fit in this one file: 50 sectors into a file, the offset is
    // 102400. A read that runs on into the next file gets null, even if the two are adjacent.
    if (offset > f.padded_size || f.padded_size - offset < length) return nullptr;
    if (file) *file = idx;
    return resident::blob_bytes(*p, f.blob) + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* p) { return p ? uint32_t(p->derived.size()) : 0; }

// tag16 needs room for 16 bytes. Each output may be null, and none is written when the index is
// out of range.
const uint8_t* psx_resident_derived(const PSXResidentPack* p, uint32_t i, uint32_t* file, uint32_t* kind,
                                    uint8_t* tag16, uint32_t* size) {
    if (!p || i >= p->derived.size()) return nullptr;
    const PSXResidentDerivedRec& d = p->derived[i];
    if (file) *file = d.file;
    if (kind) *kind = d.kind;
    if (tag16) std::memcpy(tag16, d.tag, 16);
    if (size) *size = p->blobs[d.blob].size;
    return resident::blob_bytes(*p, d.blob);
}
