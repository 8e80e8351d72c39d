// Resident packs: the "PSXRES01" file layout, the loader's acceptance rules,
// the builder (files read as mods present them, derived blobs, de-duplication
// by SHA-256), publication into the per-title cache and pruning of older packs.
#include "disc/resident_pack.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "common/bytes.h"
#include "common/env_registry.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "disc/disc_faces.h"
#include "psx_digest.h"
#include "platform/plat_file.h"
#include "platform/plat_file_stream.h"
#include "vantro_atomic_file.h"

namespace fs = std::filesystem;

// The state one build shares with its derive callbacks. add_blob looks digests up in by_digest and
// adds to pack, so equal bytes from files and derived blobs end up as one blob. When add_blob
// throws during a callback, psx_resident_emit leaves the reason in error, and build reports it if
// the callback then returns 0.
struct PSXResidentSink {
    PSXResidentPack* pack;
    std::map<std::array<uint8_t, 32>, uint32_t> by_digest;
    uint32_t file_count;
    std::string error;
};

namespace resident {
namespace {

constexpr char MAGIC[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
constexpr uint64_t SIZE_LIMIT = 1ull << 31;
constexpr uint32_t DEFAULT_MAX_FILE = 737280000u;
// How many older packs prune leaves beside the one in use when the spec's keep_packs is 0, so 3
// means up to four matching files in the directory.
constexpr uint32_t DEFAULT_KEEP = 3;

// The last outcome for one title and format. The record owns the pack that psx_resident_prepare
// hands out as a plain pointer; growth of the vector moves the record and its unique_ptr, but not
// the pack itself.
struct Record {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};

std::vector<Record>& records() {
    static std::vector<Record> r;
    return r;
}

// Falls back to the built-in SHA-256 when the host's reports failure. Digests are stored in packs
// and compared on later runs, so both ways have to give the same 32 bytes.
void sha(const void* p, size_t n, uint8_t out[32]) {
    if (!PSXVantroV4::host_sha256_bytes(p, n, out)) psx_sha256_compute(p, n, out);
}

// The title becomes a directory name below the cache root, so separators, colons and dots are
// refused; a title of ".." would otherwise step out of it.
bool title_ok(const char* t) {
    if (!t || !*t) return false;
    for (const char* c = t; *c; ++c)
        if (*c == '.' || *c == '/' || *c == ':' || *c == '\\') return false;
    return true;
}

bool format_ok(const char* f) {
    if (!f || !*f) return false;
    for (const char* c = f; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '-' && *c != '.' && *c != '_') return false;
    return true;
}

// struct_size comes first so that a caller built with a shorter struct is refused before its later
// fields are read; 72 is the full size with 8-byte pointers. A hash has to be 64 characters
// because build compares it as text with 32 bytes written in hex.
bool spec_ok(const PSXResidentSpec* s) {
    if (!s || s->struct_size < PSX_RESIDENT_SPEC_MIN_SIZE || !title_ok(s->title) || !format_ok(s->format) ||
        !s->files || s->file_count < 1 || s->strict > 1)
        return false;
    for (uint32_t i = 0; i < s->file_count; ++i) {
        const PSXResidentFileSpec& f = s->files[i];
        if (!f.name || !*f.name) return false;
        if (f.expected_sha256 && std::strlen(f.expected_sha256) != 64) return false;
    }
    return true;
}

// Hashes the inputs that name a cached pack: fingerprint, title, format, strictness, size limit
// and the file list in order. derive, derive_user and keep_packs are not part of it, so a derive
// function with new output finds the old pack again unless format or another hashed field changes
// too.
void spec_key(const PSXResidentSpec& s, const std::string& fingerprint, uint8_t out[32]) {
    VmodSha256Ctx c;
    psx_sha256_init(&c);
    // The terminating NUL is hashed as well, which keeps neighbouring fields apart: "ab" then "c"
    // gives another key than "a" then "bc".
    auto text = [&](const std::string& t) { psx_sha256_update(&c, t.c_str(), t.size() + 1); };
    text("PSXRES01");
    text(fingerprint);
    text(s.title);
    text(s.format);
    text(std::to_string(s.strict) + "/" + std::to_string(s.max_file_bytes));
    for (uint32_t i = 0; i < s.file_count; ++i) {
        text(s.files[i].name);
        text(std::to_string(s.files[i].expected_size));
        text(s.files[i].expected_sha256 ? s.files[i].expected_sha256 : "");
    }
    psx_sha256_final(&c, out);
}

// PSX_RESIDENT_CACHE wins and gets the title appended; otherwise the packs go to the title's
// "seamless" directory under LOCALAPPDATA. With neither set the throw is caught in
// psx_resident_prepare, which then builds a pack held in memory.
fs::path cache_dir(const std::string& title) {
    const char* c = psx_env_get("PSX_RESIDENT_CACHE");
    if (c && *c) return fs::path(c) / title;
    const char* l = psx_env_get("LOCALAPPDATA");
    if (l && *l) return fs::path(l) / title / "seamless";
    throw std::runtime_error("no cache directory");
}

// Rebuilds what the pack file does not store, so both load_pack and build end with it. The file
// list keeps the order of the spec and only indices are sorted: files at LBA 300, 100 and 200 give
// lba_order 1, 2, 0, the order the binary search in psx_resident_find_lba needs.
void index_lba(PSXResidentPack& p) {
    p.lba_order.resize(p.files.size());
    for (uint32_t i = 0; i < p.files.size(); ++i) p.lba_order[i] = i;
    std::sort(p.lba_order.begin(), p.lba_order.end(),
              [&](uint32_t a, uint32_t b) { return p.files[a].lba < p.files[b].lba; });
    p.modified_count = 0;
    for (const PSXResidentFileRec& f : p.files)
        if (!f.stock) ++p.modified_count;
}

// The header and tables as the file holds them, without the header digest.
std::vector<uint8_t> header_and_tables(const PSXResidentPack& p, const uint8_t key[32], uint64_t data_size) {
    // The fixed part is 64 bytes: magic at 0, a format number at 8, the three counts at 12, 16 and
    // 20, the key at 24 and the data size at 56. load_pack reads these same offsets, so both have
    // to change together, along with the magic or the number.
    std::vector<uint8_t> v(MAGIC, MAGIC + 8);
    append32(v, 1);
    append32(v, uint32_t(p.files.size()));
    append32(v, uint32_t(p.derived.size()));
    append32(v, uint32_t(p.blobs.size()));
    v.insert(v.end(), key, key + 32);
    append64(v, data_size);
    for (const PSXResidentFileRec& f : p.files) {
        for (uint32_t x : {f.lba, f.size, f.padded_size, f.stock, f.blob}) append32(v, x);
    }
    for (const PSXResidentDerivedRec& d : p.derived) {
        append32(v, d.file);
        append32(v, d.kind);
        v.insert(v.end(), d.tag, d.tag + 16);
        append32(v, d.blob);
    }
    for (const PSXResidentBlob& b : p.blobs) {
        append64(v, b.offset);
        append32(v, b.size);
        // Four filler bytes bring a blob record to 48 bytes (8 + 4 + 4 + 32); load_pack steps over
        // them and takes the digest at 16.
        append32(v, 0);
        v.insert(v.end(), b.digest, b.digest + 32);
    }
    return v;
}

// Blob offsets count from the start of the data area in both storage modes, so a pack built in
// separate buffers can be written out and read back as one block.
uint64_t data_size_of(const PSXResidentPack& p) {
    return p.storage_mode ? p.separate_data_size : uint64_t(p.data.size());
}

// Null when any acceptance rule fails: the caller treats the file as absent.
std::unique_ptr<PSXResidentPack> load_pack(const fs::path& path, uint32_t want_files, const uint8_t key[32]) {
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    if (ec || size < 64 || size > SIZE_LIMIT) return nullptr;
    std::ifstream in = plat_file_ifstream(path, std::ios::binary);
    uint8_t h[64];
    if (!in.read(reinterpret_cast<char*>(h), 64)) return nullptr;
    // The file name carries half of the key, so the full 32 bytes are compared here. The file
    // count has to match too, since callers index the files by their place in the spec.
    if (std::memcmp(h, MAGIC, 8) != 0 || le32(h + 8) != 1 || le32(h + 12) != want_files ||
        std::memcmp(h + 24, key, 32) != 0)
        return nullptr;
    const uint64_t nf = le32(h + 12), nd = le32(h + 16), nb = le32(h + 20), data_size = le64(h + 56);
    // Two files, one derived blob and three blobs give 64 + 40 + 28 + 144 = 276 bytes of tables;
    // the digest takes the next 32 and the data starts at 308. The counts are widened to 64 bits
    // first so that large ones cannot wrap the sum.
    const uint64_t tables = 64 + 20 * nf + 28 * nd + 48 * nb;
    // The sizes have to add up exactly, so a truncated file or one with extra bytes is refused
    // before anything is allocated from its counts.
    if (tables + 32 > size || tables + 32 + data_size != size) return nullptr;
    std::vector<uint8_t> head(size_t(tables) + 32);
    std::memcpy(head.data(), h, 64);
    if (!in.read(reinterpret_cast<char*>(head.data() + 64), std::streamsize(head.size() - 64))) return nullptr;
    uint8_t digest[32];
    sha(head.data(), size_t(tables), digest);
    if (std::memcmp(digest, head.data() + tables, 32) != 0) return nullptr;

    auto p = std::make_unique<PSXResidentPack>();
    const uint8_t* q = head.data() + 64;
    for (uint64_t i = 0; i < nf; ++i, q += 20)
        p->files.push_back({le32(q), le32(q + 4), le32(q + 8), le32(q + 12), le32(q + 16)});
    for (uint64_t i = 0; i < nd; ++i, q += 28) {
        PSXResidentDerivedRec d{le32(q), le32(q + 4), {}, le32(q + 24)};
        std::memcpy(d.tag, q + 8, 16);
        p->derived.push_back(d);
    }
    for (uint64_t i = 0; i < nb; ++i, q += 48) {
        PSXResidentBlob b{le64(q), le32(q + 8), {}};
        std::memcpy(b.digest, q + 16, 32);
        p->blobs.push_back(b);
    }
    // The offset is tested first so that the subtraction cannot wrap. These range checks come
    // before the data is read, because the digest loop below and the later lookups use offsets and
    // indices without testing them again.
    for (const PSXResidentBlob& b : p->blobs)
        if (b.offset > data_size || data_size - b.offset < b.size) return nullptr;
    // A file's blob is its whole sectors, with less than one sector of padding: a size of 5000
    // needs a padded size of 6144, and 8192 would be refused.
    for (const PSXResidentFileRec& f : p->files)
        if (f.blob >= nb || p->blobs[f.blob].size != f.padded_size || f.padded_size % 2048 || f.size > f.padded_size ||
            f.padded_size - f.size > 2047)
            return nullptr;
    for (const PSXResidentDerivedRec& d : p->derived)
        if (d.blob >= nb || d.file >= nf) return nullptr;
    p->data.resize(size_t(data_size));
    if (data_size && !in.read(reinterpret_cast<char*>(p->data.data()), std::streamsize(data_size))) return nullptr;
    // The header digest covers the tables alone; the data is checked blob by blob against the
    // digests held in those tables.
    for (const PSXResidentBlob& b : p->blobs) {
        sha(p->data.data() + b.offset, b.size, digest);
        if (std::memcmp(digest, b.digest, 32) != 0) return nullptr;
    }
    p->storage_mode = 0;
    index_lba(*p);
    return p;
}

// Writes header, tables, their digest and then the data. Every failure throws, and
// psx_resident_prepare goes on with the pack it has in memory.
void write_pack(const PSXResidentPack& p, const fs::path& target, const uint8_t key[32]) {
    fs::create_directories(target.parent_path());
    const fs::path tmp = target.string() + "." + std::to_string(getpid()) + ".tmp";
    const uint64_t data_size = data_size_of(p);
    std::vector<uint8_t> head = header_and_tables(p, key, data_size);
    uint8_t digest[32];
    sha(head.data(), head.size(), digest);
    head.insert(head.end(), digest, digest + 32);
    // A new temporary (exclusive, no-follow), synced and renamed over the target.
    vantro_atomic_file* o = vantro_atomic_file_begin(target.c_str(), UINT64_MAX);
    if (!o) throw std::runtime_error("cannot write " + tmp.string());
    bool ok = vantro_atomic_file_write(o, head.data(), head.size()) == 1;
    if (p.storage_mode) {
        uint64_t at = 0;
        static const char zeros[16] = {};
        for (size_t i = 0; ok && i < p.blobs.size(); ++i) {
            // Separate buffers have no gaps between them, so the alignment gaps that the blob
            // offsets assume are written as zeros, at most 16 bytes at a time.
            for (uint64_t pad = p.blobs[i].offset - at; ok && pad > 0;) {
                const size_t n = pad < sizeof zeros ? size_t(pad) : sizeof zeros;
                ok = vantro_atomic_file_write(o, zeros, n) == 1;
                pad -= n;
            }
            // Takes the length from the blob record, not the buffer: an empty blob's buffer holds
            // one filler byte that must not reach the file.
            ok = ok && vantro_atomic_file_write(o, p.blob_buffers[i].data(), p.blobs[i].size) == 1;
            at = p.blobs[i].offset + p.blobs[i].size;
        }
    } else {
        ok = ok && vantro_atomic_file_write(o, p.data.data(), p.data.size()) == 1;
    }
    if (!ok) {
        vantro_atomic_file_abort(o);
        throw std::runtime_error("cannot write " + tmp.string());
    }
    if (!vantro_atomic_file_commit(o)) throw std::runtime_error("cannot publish " + target.string());
}

// Removes the oldest packs whose names start with this format and a dash. The pack in use is
// skipped before counting, so keep is the number of others that stay. Times are last use, not
// creation, because psx_resident_prepare touches a pack when it loads one.
void prune(const fs::path& pack, const std::string& format, uint32_t keep) {
    std::error_code ec;
    fs::directory_iterator it(pack.parent_path(), ec);
    if (ec) return;
    std::vector<std::pair<fs::file_time_type, fs::path>> c;
    for (const fs::directory_entry& e : it) {  // a failing step throws to the caller
        const fs::path p = e.path();
        const std::string name = p.filename().string();
        if (p == pack || name.rfind(format + "-", 0) != 0 || p.extension() != ".pack") continue;
        c.emplace_back(fs::last_write_time(p, ec), p);
    }
    if (c.size() <= keep) return;
    std::sort(c.begin(), c.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = keep; i < c.size(); ++i) fs::remove(c[i].second, ec);
}

// The digest of bytes already stored, else a new blob; UINT32_MAX on the size limit.
uint32_t add_blob(PSXResidentSink& s, const uint8_t* bytes, uint32_t size, const uint8_t* known,
                  std::vector<uint8_t>* take) {
    std::array<uint8_t, 32> d;
    // known has to be the SHA-256 of exactly these bytes; it saves hashing a file twice, and a
    // wrong one would make load_pack refuse the written pack.
    if (known) std::memcpy(d.data(), known, 32);
    else sha(bytes, size, d.data());
    const auto it = s.by_digest.find(d);
    if (it != s.by_digest.end()) return it->second;
    PSXResidentPack& p = *s.pack;
    // Rounds up to a multiple of 16: after 2148 bytes of data the next blob starts at 2160,
    // leaving 12 zero bytes between.
    const uint64_t offset = (data_size_of(p) + 15) & ~uint64_t(15);
    // Passing the limit throws instead of returning an index. From a file this ends the build;
    // from a derived blob psx_resident_emit turns it into a 0 result.
    if (offset + size > SIZE_LIMIT) throw std::runtime_error("pack size limit");
    if (p.storage_mode) {
        // Moves the caller's buffer in rather than copying it, so afterwards the caller must reach
        // the bytes through blob_bytes. With a duplicate digest the function has already returned
        // and the buffer stays with the caller.
        if (take) p.blob_buffers.push_back(std::move(*take));
        else p.blob_buffers.emplace_back(bytes, bytes + size);
        // Gives an empty blob a buffer with an address, so that blob_bytes does not return null
        // for it. The recorded size stays 0.
        if (p.blob_buffers.back().empty()) p.blob_buffers.back().push_back(0);
        p.separate_data_size = offset + size;
    } else {
        p.data.resize(size_t(offset), 0);
        p.data.insert(p.data.end(), bytes, bytes + size);
    }
    PSXResidentBlob b{offset, size, {}};
    std::memcpy(b.digest, d.data(), 32);
    p.blobs.push_back(b);
    const uint32_t index = uint32_t(p.blobs.size() - 1);
    s.by_digest.emplace(d, index);
    return index;
}

// Finds or adds the record. The reference holds until another record is added, since the vector
// may then move its elements.
Record& record_for(const PSXResidentSpec& s) {
    for (Record& r : records())
        if (r.title == s.title && r.format == s.format) return r;
    records().push_back(Record{s.title, s.format, {}, {}, {}, nullptr, 0});
    return records().back();
}

// The whole build; throws with the reason of a failure (the record's error
// may already hold a more precise one).
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& s, Record& rec) {
    auto pack = std::make_unique<PSXResidentPack>();
    // Separate buffers keep the view passed to derive in place while the callback emits more
    // blobs; in one contiguous vector each insertion could move the bytes under it.
    pack->storage_mode = 1;
    PSXResidentSink sink{pack.get(), {}, s.file_count, {}};
    const uint32_t limit = s.max_file_bytes ? s.max_file_bytes : DEFAULT_MAX_FILE;
    for (uint32_t i = 0; i < s.file_count; ++i) {
        const PSXResidentFileSpec& f = s.files[i];
        std::vector<uint8_t> bytes;
        uint32_t lba = 0, size = 0;
        if (!disc_face::read_file_sectors(f.name, limit, bytes, &lba, &size, &rec.error))
            throw std::runtime_error(rec.error);
        uint8_t d[32];
        sha(bytes.data(), bytes.size(), d);
        // The digest covers the padded sectors, not just the file's own length: a 5000-byte file
        // is hashed as 6144 bytes. An expected size of 0 accepts any size. Without an expected
        // hash a file counts as modified, but strict does not reject it.
        const bool stock = f.expected_sha256 && (f.expected_size == 0 || f.expected_size == size) &&
            text_hex(d, 32) == f.expected_sha256;
        if (s.strict && f.expected_sha256 && !stock) {
            rec.error = std::string(f.name) + ": differs from the original disc";
            throw std::runtime_error(rec.error);
        }
        // Taken before add_blob, which may move bytes away and leave it empty.
        const uint32_t padded = uint32_t(bytes.size());
        const uint32_t blob = add_blob(sink, bytes.data(), padded, d, &bytes);
        pack->files.push_back({lba, size, padded, stock ? 1u : 0u, blob});
        if (s.derive) {
            const size_t before = pack->derived.size();
            const uint8_t* view = blob_bytes(*pack, blob);
            if (!s.derive(&sink, i, view, padded, stock ? 1 : 0, s.derive_user)) {
                rec.error = !sink.error.empty() ? sink.error : std::string(f.name) + ": derive failed";
                throw std::runtime_error(rec.error);
            }
            // Looks at just the records this call added. psx_resident_emit accepts any file of the
            // spec, so the tie to the current file is enforced here.
            for (size_t k = before; k < pack->derived.size(); ++k)
                if (pack->derived[k].file != i) {
                    rec.error = std::string(f.name) + ": derived blob names another file";
                    throw std::runtime_error(rec.error);
                }
        }
    }
    index_lba(*pack);
    return pack;
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t).count()) /
        1e6;
}

}  // namespace

// Returns a pointer into the pack, not a copy; it ends with the pack. An index out of range gives
// null.
const uint8_t* blob_bytes(const PSXResidentPack& p, uint32_t blob) {
    if (blob >= p.blobs.size()) return nullptr;
    if (p.storage_mode) return blob < p.blob_buffers.size() ? p.blob_buffers[blob].data() : nullptr;
    return p.data.data() + p.blobs[blob].offset;
}

std::string status_json() {
    std::string o = "[";
    bool first = true;
    for (const Record& r : records()) {
        if (!first) o += ",";
        first = false;
        const PSXResidentPack* p = r.pack.get();
        char tail[256];
        std::snprintf(
            tail, sizeof tail, ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,\"ms\":%.1f}",
            p ? unsigned(p->files.size()) : 0u, p ? p->modified_count : 0u, p ? unsigned(p->derived.size()) : 0u,
            p ? unsigned(p->blobs.size()) : 0u, (unsigned long long)(p ? data_size_of(*p) : 0), r.ms);
        o += "{\"title\":" + json_quoted(r.title, kJsonEveryControlAsU) +
            ",\"format\":" + json_quoted(r.format, kJsonEveryControlAsU) +
            ",\"state\":" + json_quoted(r.state, kJsonEveryControlAsU) +
            ",\"error\":" + json_quoted(r.error, kJsonEveryControlAsU) +
            ",\"path\":" + json_quoted(r.path, kJsonEveryControlAsU) + tail;
    }
    return o + "]";
}

}  // namespace resident

using namespace resident;

// Loads the cached pack if it passes every check, else builds one and tries to cache it. The
// record keeps ownership, so the pointer is good until the next call with the same title and
// format, which frees the old pack first even if it then fails. An invalid spec returns null and
// leaves the records alone.
PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec) {
    if (!spec_ok(spec)) {
        disc_face::count("resident.invalid_spec", 1);
        return nullptr;
    }
    const PSXResidentSpec& s = *spec;
    disc_face::ReadSession session;
    Record& rec = record_for(s);
    rec.pack.reset();
    rec.error.clear();
    rec.path.clear();
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<PSXResidentPack> pack;
    bool verified = false;
    try {
        const std::string fingerprint = disc_face::fingerprint();
        uint8_t key[32];
        spec_key(s, fingerprint, key);
        // An empty fingerprint turns the cache off both ways: no pack is looked for and none is
        // written.
        bool caching = !fingerprint.empty();
        std::string memory_only;
        fs::path path;
        if (caching) {
            try {
                path = cache_dir(s.title) / (std::string(s.format) + "-" + text_hex(key, 16) + ".pack");
                rec.path = path.string();
                pack = load_pack(path, s.file_count, key);
                if (pack) {
                    // The pack's own digests prove it intact, not that it still fits the disc, so
                    // each file's LBA and size are compared with the disc's present answer. One
                    // mismatch drops the pack and leads to a new build.
                    for (uint32_t i = 0; i < s.file_count && pack; ++i) {
                        uint32_t lba = 0, size = 0;
                        if (!disc_face::file_extent(s.files[i].name, &lba, &size) || lba != pack->files[i].lba ||
                            size != pack->files[i].size)
                            pack.reset();
                    }
                }
                if (pack) {
                    // Set before the pruning, so that a throw from prune keeps the loaded pack
                    // instead of starting a build.
                    verified = true;
                    rec.state = "verified";
                    std::error_code ec;
                    // Marks the pack as just used, which moves it to the front of prune's
                    // newest-first order for other packs of the format.
                    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
                    disc_face::count("resident.verified", 1);
                    prune(path, s.format, s.keep_packs ? s.keep_packs : DEFAULT_KEEP);
                } else {
                    std::error_code ec;
                    if (fs::exists(path, ec)) disc_face::count("resident.cache_rejected", 1);
                }
            } catch (const std::exception& e) {
                memory_only = e.what();
                caching = false;
            }
        }
        if (!verified) {
            pack = build(s, rec);
            if (caching) {
                // A failed write or pruning does not lose the pack: it is still returned, and the
                // reason goes into the state text.
                try {
                    write_pack(*pack, path, key);
                    prune(path, s.format, s.keep_packs ? s.keep_packs : DEFAULT_KEEP);
                } catch (const std::exception& e) { memory_only = e.what(); }
            }
            if (!memory_only.empty()) {
                rec.state = "prepared (memory only: " + memory_only + ")";
                disc_face::count("resident.cache_write_failed", 1);
            } else {
                rec.state = caching ? "prepared" : "prepared (uncached: no mod plan)";
            }
            disc_face::count("resident.prepared", 1);
        }
    } catch (const std::exception& e) {
        pack.reset();
        rec.state = "failed";
        // build may have stored a message naming the file; the exception's text fills in only when
        // there is none.
        if (rec.error.empty()) rec.error = e.what();
        disc_face::count("resident.prepare_failed", 1);
    }
    rec.pack = std::move(pack);
    rec.ms = ms_since(t0);
    return rec.pack.get();
}

// Called from inside a derive callback to add one blob for a file. Null bytes are accepted with
// size 0, and a null tag is stored as 16 zero bytes. Equal bytes share a blob, yet each call adds
// its own derived record. Returns 0 on failure.
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind, const uint8_t* tag, const uint8_t* bytes,
                      uint32_t size) {
    if (!sink || file >= sink->file_count || (!bytes && size)) return 0;
    static const uint8_t none = 0;
    uint32_t blob;
    try {
        blob = add_blob(*sink, bytes ? bytes : &none, size, nullptr, nullptr);
    } catch (const std::exception& e) {
        sink->error = e.what();
        return 0;
    }
    PSXResidentDerivedRec d{file, kind, {}, blob};
    if (tag) std::memcpy(d.tag, tag, 16);
    sink->pack->derived.push_back(d);
    return 1;
}

// Needs room for the text and its NUL, so the empty list "[]" takes a capacity of 3. If it does
// not fit, the buffer is left untouched and 0 is returned.
int psx_resident_status_json(char* buffer, size_t capacity) {
    const std::string t = status_json();
    if (!buffer || t.size() >= capacity) return 0;
    std::memcpy(buffer, t.c_str(), t.size() + 1);
    return 1;
}
