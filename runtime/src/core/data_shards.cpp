// Data shards. A shard file is "PDS1", version, key, entry pc, cycle credit,
// write count, the writes {address, value, size}, and a word sum over all
// that; a file that does not add up is not replayed.
#include "psx_data_shards.h"
#include "platform/plat_file_stream.h"
#include "vantro_atomic_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/bytes.h"

namespace {

constexpr char MAGIC[4] = {'P', 'D', 'S', '1'};
constexpr uint32_t VERSION = 1;
// Magic plus five words: version, key, entry pc, cycle credit and write count.
constexpr size_t HEADER_BYTES = 24;
constexpr size_t WRITE_BYTES = 12;
constexpr size_t SUM_BYTES = 4;
// The largest file a valid shard can make; loading gives up on anything longer instead of reading
// it all into memory.
constexpr size_t MAX_FILE_BYTES = HEADER_BYTES + DS_MAX_WRITES * WRITE_BYTES + SUM_BYTES;

struct DsStats {
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail, shards;
    uint64_t bytes_replayed, cyc_credited;
    uint32_t last_key, last_poison_key;
    uint64_t poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
};

// An empty folder means there is no storage: ds_shard_save and ds_shard_load both refuse until
// ds_init has set one.
struct DsState {
    int enabled = 0;
    std::string folder;
    DsStats st{};
};

DsState s_ds;

// Adds little-endian words modulo 2^32. A tail shorter than a word would be left out, but header
// and writes are both multiples of 4 bytes, so a shard has none.
uint32_t word_sum(const uint8_t* p, size_t len) {
    uint32_t s = 0;
    for (size_t i = 0; i + 4 <= len; i += 4) s += le32(p + i);
    return s;
}

// The key is padded to eight hex digits, so 0x1A2B gives 00001A2B.pds1 and each key has one file
// name.
std::string shard_path(uint32_t key) {
    char name[32];
    std::snprintf(name, sizeof name, "%08X.pds1", key);
    return s_ds.folder + "/" + name;
}

}  // namespace

extern "C" {

void ds_init(const char* cache_folder, const char* game_id) {
    // Cleared before any check, so a failed call leaves storage off rather than pointing at the
    // previous game's folder.
    s_ds.folder.clear();
    if (!cache_folder || !*cache_folder || !game_id || !*game_id) return;
    // The identifier names one folder level: nothing that climbs or nests.
    const std::string id(game_id);
    if (id == "." || id == ".." || id.find_first_of("/\\") != std::string::npos) return;
    const std::string folder = std::string(cache_folder) + "/" + game_id + "/datashards";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) s_ds.folder = folder;
}

void ds_set_enabled(int on) { s_ds.enabled = on != 0; }
int ds_is_enabled(void) { return s_ds.enabled; }

// Writes a run of JSON members without the enclosing braces, for the caller to place in an object.
// The result is snprintf's: a value of size or more means the text was cut short.
int ds_stats_json(char* buf, size_t size) {
    const DsStats& s = s_ds.st;
    using ull = unsigned long long;
    return std::snprintf(
        buf, size,
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%llu,\"bytes_replayed\":%llu,"
        "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":%u,\"last_poison_key\":%u,\"poison_mmio\":%llu,"
        "\"poison_dma\":%llu,\"poison_thread\":%llu,\"poison_budget\":%llu,\"poison_stale\":%llu",
        s_ds.enabled, ull(s.enters), ull(s.replays), ull(s.captures_armed), ull(s.captures_ok),
        ull(s.captures_poisoned), ull(s.verify_fail), ull(s.shards), ull(s.bytes_replayed), ull(s.cyc_credited), 0,
        s.last_key, s.last_poison_key, ull(s.poison_mmio), ull(s.poison_dma), ull(s.poison_thread),
        ull(s.poison_budget), ull(s.poison_stale));
}

}  // extern "C"

const std::string& ds_folder() { return s_ds.folder; }

std::vector<uint8_t> ds_shard_encode(const DsShard& shard) {
    std::vector<uint8_t> v(MAGIC, MAGIC + 4);
    append32(v, VERSION);
    append32(v, shard.key);
    append32(v, shard.entry_pc);
    append32(v, shard.cycle_credit);
    append32(v, uint32_t(shard.writes.size()));
    for (const DsShardWrite& w : shard.writes) {
        append32(v, w.addr);
        append32(v, w.value);
        append32(v, w.size);
    }
    // The sum is computed before append32 is entered, so it covers all the bytes so far and not
    // itself.
    append32(v, word_sum(v.data(), v.size()));
    return v;
}

// Checks run from cheap to costly, each making the next one's reads valid: the minimum length
// covers the header, and the exact length covers every write. The result is built in a local, so a
// refused file leaves *out alone.
bool ds_shard_decode(const uint8_t* data, size_t len, DsShard* out) {
    if (!data || !out || len < HEADER_BYTES + SUM_BYTES || len > MAX_FILE_BYTES) return false;
    if (std::memcmp(data, MAGIC, 4) != 0 || le32(data + 4) != VERSION) return false;
    const uint32_t count = le32(data + 20);
    // The count is bounded before it is used as a size, and the length must then match exactly:
    // two writes need 24 + 24 + 4 = 52 bytes.
    if (count > DS_MAX_WRITES || len != HEADER_BYTES + size_t(count) * WRITE_BYTES + SUM_BYTES) return false;
    if (word_sum(data, len - SUM_BYTES) != le32(data + len - SUM_BYTES)) return false;
    DsShard s;
    s.key = le32(data + 8);
    s.entry_pc = le32(data + 12);
    s.cycle_credit = le32(data + 16);
    s.writes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* w = data + HEADER_BYTES + size_t(i) * WRITE_BYTES;
        const DsShardWrite sw{le32(w), le32(w + 4), le32(w + 8)};
        if (sw.size != 1 && sw.size != 2 && sw.size != 4) return false;
        // The mask only works for powers of two, which the line above has ensured. A 4-byte write
        // to 0x80010002 leaves 2 and is refused.
        if (sw.addr & (sw.size - 1)) return false;
        s.writes.push_back(sw);
    }
    *out = std::move(s);
    return true;
}

bool ds_shard_save(const DsShard& shard) {
    // The encoder does not limit the number of writes, so this check keeps out a file that
    // ds_shard_decode would refuse.
    if (s_ds.folder.empty() || shard.writes.size() > DS_MAX_WRITES) return false;
    const std::vector<uint8_t> bytes = ds_shard_encode(shard);
    // Readers see the old file or the whole new one.
    if (!vantro_atomic_file_store(shard_path(shard.key).c_str(), bytes.data(), bytes.size())) return false;
    ++s_ds.st.shards;
    return true;
}

bool ds_shard_load(uint32_t key, DsShard* out) {
    if (s_ds.folder.empty() || !out) return false;
    std::ifstream f = plat_file_ifstream(shard_path(key), std::ios::binary);
    if (!f) return false;
    std::vector<uint8_t> bytes;
    char chunk[4096];
    // The last read usually comes up short and sets the stream's fail state, yet gcount still
    // tells how many bytes arrived. Testing it too keeps that tail; the next pass reads nothing
    // and ends the loop.
    while (f.read(chunk, sizeof chunk) || f.gcount()) {
        bytes.insert(bytes.end(), chunk, chunk + f.gcount());
        if (bytes.size() > MAX_FILE_BYTES) return false;
    }
    // The stored key must match the one asked for, which catches a shard sitting under another
    // key's name. In that case *out has already been filled, so callers must go by the return
    // value. A missing file returned earlier and does not count as a verify failure.
    if (!ds_shard_decode(bytes.data(), bytes.size(), out) || out->key != key) {
        ++s_ds.st.verify_fail;
        return false;
    }
    return true;
}
